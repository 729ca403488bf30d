// What the viewer knows is wrong with the current server's files beyond what the service state
// says: the server's files that cannot be reached at all (a share gone, hung or refused), a state
// file that exists but cannot be read, a settings file in force that the service does not take, a
// copy of another user waiting that this machine cannot judge, a saved settings copy that the
// service leaves lying in its hand-over folder, and one it set aside (it refuses a copy it does not
// trust).
#pragma once

#include <cstdint>
#include <string>

namespace tarvell {

struct ServerHealth {
    std::string unreadableFile;  // "Tarvell.db" or "Tarvell.log"; empty when both were read
    bool handOverRefused = false;
    std::int64_t unreachableSince = 0;  // seconds since 1970; 0 while the files can be read
    std::string unreachableWhy;         // the system's words, or that a read did not end
    std::string settingsRefused;        // why the service does not take Tarvell.ini; empty: it does
    bool copyUnjudged = false;
    std::string copySetAside;  // where the service kept this viewer's last save aside; empty: it
                               // did not
    bool operator==(const ServerHealth&) const = default;
};

// The service takes a hand-over copy over within one pass of 10 s; a copy older than two passes
// was refused.
inline constexpr std::int64_t kHandOverOverdueSeconds = 20;

// True when <folder>/handover/Tarvell.ini exists and was last written more than
// kHandOverOverdueSeconds before `nowSeconds` (seconds since 1970).
bool HandOverOverdue(const std::string& folder, std::int64_t nowSeconds);

// True when <folder>/<name> exists (a read of it failed for another reason than its absence).
bool StateFilePresent(const std::string& folder, const std::string& name);

// Whether a state file of the server can be reached, apart from its content. Unreachable: the
// system refuses or fails the look-up or the opening (ENOTCONN, EIO, ESTALE, EACCES, ...), or the
// folder holds neither the file nor Tarvell.ini (a share that is not mounted leaves its empty
// mount point). Missing: the folder is the server's and the file is not written yet.
enum class FileReach { Present, Missing, Unreachable };
FileReach ReachStateFile(const std::string& folder, const std::string& name,
                         std::string* why = nullptr);

// A read of the server's files that has not ended after this long counts as a hung share.
inline constexpr std::int64_t kReadStallSeconds = 15;

// The summary's state text for a problem, empty when there is none. Unreachable files come
// first, then an unreadable file: they also hide the events or alerts the page would count.
std::string HealthStateText(const ServerHealth& health);
// The long text of the problem, for a tool tip; empty when there is none.
std::string HealthDetailText(const ServerHealth& health);
// What a page of counts (the monitor and alerts summaries, the lists' headers) says beside them:
// the summary's "Server Files Unreadable Since ..." while the server's files cannot be reached,
// since its counts are then those read before; empty while they can. Its long text for a tool tip.
std::string CountsStateText(const ServerHealth& health);
std::string CountsDetailText(const ServerHealth& health);
// What the settings screen says beside Save: that the service set this viewer's last save aside
// (the summary's state for it), empty otherwise; and its long text for a tool tip.
std::string SavedCopyStateText(const ServerHealth& health);
std::string SavedCopyDetailText(const ServerHealth& health);

// How long the window waits for a connect or Update Now on the server's files before it goes on
// without them (the reading retries an unreadable file for some 5 s per file).
inline constexpr std::int64_t kServerWorkBoundMs = 20'000;
// The message when a bound of `boundMs` ended the wait.
std::string NoAnswerText(std::int64_t boundMs = kServerWorkBoundMs);

// The message after a failed connect to `name` at `folder`: a missing folder, or the settings
// file that could not be read.
std::string ConnectFailureText(const std::string& name, const std::string& folder);

}  // namespace tarvell
