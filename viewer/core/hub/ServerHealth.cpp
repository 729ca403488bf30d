#include "viewer/core/hub/ServerHealth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/ErrnoText.h"
#include "platform/Files.h"
#include "viewer/core/base/StringTable.h"
#include "viewer/core/hub/ViewerDocument.h"

namespace tarvell {
namespace {

// `text` with "%1" and "%2" replaced once each by the two values (a value is not searched again).
std::string Fill(std::string_view text, const std::string& first, const std::string& second = {}) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ClockText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    char text[32] = {};
    if (!::localtime_r(&t, &local) || std::strftime(text, sizeof text, "%H:%M:%S", &local) == 0)
        return std::to_string(seconds);
    return text;
}

}  // namespace

FileReach ReachStateFile(const std::string& folder, const std::string& name, std::string* why) {
    const auto unreachable = [&](int error) {
        if (why) *why = ErrnoText(error);
        return FileReach::Unreachable;
    };
    if (folder.empty()) return FileReach::Missing;
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return unreachable(errno);
        struct stat ini {};
        if (::lstat(ViewerDocument::SettingsPath(folder).c_str(), &ini) == 0)
            return FileReach::Missing;
        if (errno != ENOENT) return unreachable(errno);
        if (why) *why = "no server files at " + folder;
        return FileReach::Unreachable;
    }
    if (!S_ISREG(st.st_mode)) return FileReach::Present;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileReach::Missing : unreachable(errno);
    ::close(fd);
    return FileReach::Present;
}

bool HandOverOverdue(const std::string& folder, std::int64_t nowSeconds) {
    if (folder.empty()) return false;
    struct stat st {};
    if (::lstat(ViewerDocument::HandOverPath(folder).c_str(), &st) != 0) return false;
    return nowSeconds - static_cast<std::int64_t>(st.st_mtime) > kHandOverOverdueSeconds;
}

bool StateFilePresent(const std::string& folder, const std::string& name) {
    struct stat st {};
    return !folder.empty() && ::lstat(JoinPath(folder, name).c_str(), &st) == 0;
}

std::string CountsStateText(const ServerHealth& health) {
    if (health.unreachableSince == 0) return {};
    return Fill(LoadString(str::kServerUnreachableState), ClockText(health.unreachableSince));
}

std::string CountsDetailText(const ServerHealth& health) {
    if (health.unreachableSince == 0) return {};
    return Fill(LoadString(str::kServerUnreachable), ClockText(health.unreachableSince),
                health.unreachableWhy);
}

std::string SavedCopyStateText(const ServerHealth& health) {
    if (health.copySetAside.empty()) return {};
    return std::string(LoadString(str::kCopySetAsideState));
}

std::string SavedCopyDetailText(const ServerHealth& health) {
    if (health.copySetAside.empty()) return {};
    return Fill(LoadString(str::kCopySetAside), health.copySetAside);
}

std::string HealthStateText(const ServerHealth& health) {
    if (health.unreachableSince != 0) return CountsStateText(health);
    if (!health.unreadableFile.empty())
        return Fill(LoadString(str::kFilesUnreadableState), health.unreadableFile);
    if (!health.settingsRefused.empty())
        return std::string(LoadString(str::kSettingsFileRefusedState));
    if (!health.copySetAside.empty()) return SavedCopyStateText(health);
    if (health.handOverRefused) return std::string(LoadString(str::kHandOverRefusedState));
    if (health.copyUnjudged) return std::string(LoadString(str::kCopyUnjudgedState));
    return {};
}

std::string HealthDetailText(const ServerHealth& health) {
    if (health.unreachableSince != 0) return CountsDetailText(health);
    if (!health.unreadableFile.empty())
        return Fill(LoadString(str::kFilesUnreadable), health.unreadableFile);
    if (!health.settingsRefused.empty())
        return Fill(LoadString(str::kSettingsFileRefused), health.settingsRefused);
    if (!health.copySetAside.empty()) return SavedCopyDetailText(health);
    if (health.handOverRefused) return std::string(LoadString(str::kHandOverRefused));
    if (health.copyUnjudged) return std::string(LoadString(str::kCopyUnjudged));
    return {};
}

std::string NoAnswerText(std::int64_t boundMs) {
    return Fill(LoadString(str::kServerNoAnswer), std::to_string((boundMs + 999) / 1000));
}

std::string ConnectFailureText(const std::string& name, const std::string& folder) {
    if (folder.empty() || !IsDirectory(folder))
        return Fill(LoadString(str::kConnectFolderMissing), name, folder);
    const std::string pending = ViewerDocument::HandOverPath(folder);
    const std::string file = FileExists(pending) ? pending : ViewerDocument::SettingsPath(folder);
    return Fill(LoadString(str::kConnectFilesUnreadable), name, file);
}

}  // namespace tarvell
