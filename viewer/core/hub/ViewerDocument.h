// The viewer's copy of the service's settings (the settings document of the current server) and
// the viewer's only channel to the service: a screen reloads the document, edits it and saves
// it; the save lands in the server's hand-over folder, where the service takes it over within
// one pass. Until then a reload reads that pending copy back, so the viewer sees its own edits.
//
// Threads: the user-interface thread owns the fields (Fields()). DocumentLock is held for each
// whole load and save. Other threads never read the fields: they take Snapshot(), a copy made
// after each successful load or save. Snapshot, Title, Loaded and LastTrust take only a leaf lock
// of their own, never DocumentLock: a save stuck on a hung share holds nobody else up.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "shared/CTarvellDoc.h"
#include "shared/HandOverFile.h"

namespace tarvell {

inline constexpr std::string_view kNotConnectedTitle = "Not Connected";
inline constexpr int kDocumentAttempts = 5;
inline constexpr std::int64_t kDocumentRetryMs = 1000;
// The hand-over copy may be written only by its owner: the service refuses a copy that a group
// other than the administrators' could write, and the folder's group is not always theirs.
inline constexpr unsigned kHandOverFileMode = 0640;

// What a save of this viewer left as the waiting copy of one server folder: the file as this
// machine sees it right after the save. Through a mount the owner is the server's account the
// mount writes as, which this machine's user database may not know.
struct OwnCopy {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// How the viewer takes a waiting copy it found: its own (a save of this viewer, or a file of
// this user nobody else can write), one the service takes over (judged by the hand-over rule,
// where this machine knows the server's users), one the service refuses, or one of someone this
// machine cannot judge (the server's users unknown here).
enum class CopyTrust { Own, Taken, Refused, Unjudged };

// The settings as read from a server folder, with what the viewer decided about each file.
struct SettingsRead {
    CTarvellDoc doc;
    bool fromCopy = false;       // doc is the waiting copy (Own or Taken)
    bool copyUnjudged = false;   // a copy this machine cannot judge waits; doc is not built on it
    std::string inForceRefused;  // why the service does not take Tarvell.ini; doc then holds the
                                 // defaults the service runs on
    dev_t folderDevice = 0;      // the device of the server folder the settings were read from
};

// What a save of a copy came to.
enum class SaveOutcome {
    Saved,
    Failed,           // no attempt could write the copy
    NotServerFolder,  // no handover/ folder there, or not the file system the settings came from
    OtherWaiting,     // a copy this machine cannot judge still waits after the last attempt
    Rebuild,          // such a copy waited and is gone: nothing written, the edit is to be built
                      // again on the settings now in force, which may hold that copy's changes
    Withdrawn,        // given up by its caller before the copy was put in place: nothing written
    Unanswered,       // given up while the copy was being put in place: it may still land
};

// Shared by a save on a worker and the thread that waits for it, which may give up at its bound:
// whichever of the two comes first decides whether the copy is put in place. Any thread.
class SaveTicket {
public:
    // The saving side, right before the copy is put in place: false when it was given up.
    bool BeginPlacing() {
        State open = State::Open;
        return state_.compare_exchange_strong(open, State::Placing);
    }
    // The waiting side: true when the copy will never be put in place, false when its placing
    // has begun (the outcome can no longer be known here).
    bool GiveUp() {
        State open = State::Open;
        return state_.compare_exchange_strong(open, State::GivenUp) || open == State::GivenUp;
    }
    bool GivenUp() const { return state_.load() == State::GivenUp; }

private:
    enum class State { Open, Placing, GivenUp };
    std::atomic<State> state_{State::Open};
};

// Why the service does not take the settings file in force: empty when it does. The service
// reads only a regular file of its own account that neither its group nor others can write; its
// account owns the service folder (`folder`, the status of the folder that holds the file).
std::string InForceRefusal(const struct stat& file, const struct stat& folder);

// The one judgement of a waiting copy (`st`, the status of the opened file). `own`: what this
// viewer's last save there left; `canJudge`: this machine's user database is the server's (the
// hand-over folder's group is the administrators' group known here).
CopyTrust JudgeCopy(const struct stat& st, const std::optional<OwnCopy>& own, bool canJudge,
                    const std::string& group, std::string* why = nullptr);

class ViewerDocument {
public:
    // `handOverGroup`: the administrators' group, whose members' hand-over copies count.
    explicit ViewerDocument(std::string version, Clock& clock = DefaultClock(),
                            std::string handOverGroup = kHandOverGroup);

    // Reloads the settings of the server: <folder>/handover/Tarvell.ini when a viewer left one
    // there that the service has not taken yet and would take (LoadHandOverFile: a copy of
    // anyone else is nobody's settings), else <folder>/Tarvell.ini, chosen anew at each of
    // up to 5 attempts 1000 ms apart (the service may take the copy over in between). The file is
    // read into a fresh document taken over only when all of it was read: true, and the title
    // becomes the server's name. False leaves every field and the title as they were (the title
    // is "Not Connected" until a first load succeeds).
    bool OnNewDocument(const std::string& serverName, const std::string& serverFolder);

    // The reading half of OnNewDocument, for any thread: the fields are not touched and
    // DocumentLock is not held while the attempts run. nullopt after five failures. A copy this
    // machine cannot judge, and a Tarvell.ini the service does not take, are never the base of
    // what is returned (ReadSettings tells which was met).
    std::optional<CTarvellDoc> ReadServerFile(const std::string& serverFolder) const;
    std::optional<SettingsRead> ReadSettings(const std::string& serverFolder,
                                             int attempts = kDocumentAttempts) const;
    // What the last ReadSettings of the current document met.
    SettingsRead LastTrust() const;
    // The taking-over half (user-interface thread): the fields become `doc`, the title `title`.
    void Adopt(CTarvellDoc doc, const std::string& title);
    // The same keeping what the read met (LastTrust).
    void Adopt(SettingsRead read, const std::string& title);

    // Writes the whole document to <folder>/handover/Tarvell.ini, mode 0640 whether created or
    // replaced (a temporary file renamed over it, so the service never copies half a file). Up
    // to 5 attempts 1000 ms apart; false after five failures. Neither the folder nor handover/ is
    // ever made: a folder without handover/ (an empty mount point) or on another file system than
    // the one the settings were last read from is not the server's, and nothing is written there.
    // A waiting copy that is not this viewer's and that this machine cannot judge is never
    // replaced, and a save the service would refuse (judged here) is taken back and fails.
    bool OnSaveDocument(const std::string& serverFolder);
    // The writing half of OnSaveDocument, for any thread: writes `doc` (a copy of the fields) and
    // remembers it as this viewer's waiting copy; the fields and the snapshot are not touched.
    // `device`: the folder's device when the settings were read (0: not checked). When a copy
    // this machine cannot judge waits, the attempts wait for it to go and then write nothing
    // (Rebuild: `doc` was built before it was taken). `ticket` (optional): the caller may give
    // the save up; it is then never put in place unless its placing had already begun.
    SaveOutcome SaveCopy(const CTarvellDoc& doc, const std::string& serverFolder, dev_t device = 0,
                         SaveTicket* ticket = nullptr);
    // For tests: runs on the saving thread once a copy is whole, before the ticket is asked
    // (`placing` false) and, when it let the save go on, right before the rename (true).
    void SetPlacingHook(std::function<void(bool placing)> hook) { placingHook_ = std::move(hook); }
    // The taking-over half: `doc` was saved and becomes the snapshot.
    void MarkSaved(const CTarvellDoc& doc);
    // What this viewer's last save into the server folder left there (any thread); nullopt
    // before the first save there.
    std::optional<OwnCopy> LastSave(const std::string& serverFolder) const {
        return OwnCopyOf(serverFolder);
    }

    // User-interface thread only.
    CTarvellDoc& Fields() { return doc_; }
    const CTarvellDoc& Fields() const { return doc_; }
    // Any thread.
    std::shared_ptr<const CTarvellDoc> Snapshot() const;
    std::string Title() const;
    bool Loaded() const;

    static std::string SettingsPath(const std::string& serverFolder);
    static std::string HandOverPath(const std::string& serverFolder);
    // Any thread: set once at construction.
    const std::string& HandOverGroup() const { return handOverGroup_; }

    mutable std::recursive_mutex DocumentLock;

private:
    std::optional<OwnCopy> OwnCopyOf(const std::string& serverFolder) const;
    bool CanJudge(const std::string& serverFolder) const;

    const std::string version_;
    Clock& clock_;
    const std::string handOverGroup_;
    std::function<void(bool)> placingHook_;        // set before any save
    CTarvellDoc doc_;                              // user-interface thread
    mutable std::mutex stateLock_;                 // a leaf: nothing is taken under it
    std::shared_ptr<const CTarvellDoc> snapshot_;  // [stateLock_]
    std::string title_{kNotConnectedTitle};        // [stateLock_]
    bool loaded_ = false;                          // [stateLock_]
    SettingsRead lastTrust_;                       // [stateLock_] doc left empty
    mutable std::mutex ownLock_;
    std::map<std::string, OwnCopy> own_;  // [ownLock_] by server folder
};

}  // namespace tarvell
