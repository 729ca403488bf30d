#include "viewer/core/hub/OwnCopyFate.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

#include "platform/Files.h"
#include "shared/CTarvellDoc.h"

namespace tarvell {
namespace {

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool IsSameCopy(const struct stat& st, const OwnCopy& own) {
    return S_ISREG(st.st_mode) && st.st_size == own.size && ModifiedNs(st) == own.mtimeNs &&
           st.st_uid == own.owner;
}

bool SameSave(const OwnCopy& a, const OwnCopy& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs &&
           a.owner == b.owner && a.group == b.group;
}

std::optional<OwnCopyFate> FindOwnCopy(const std::string& serverFolder, const OwnCopy& own) {
    const std::string folder = JoinPath(serverFolder, "handover");
    struct stat st {};
    if (::lstat(ViewerDocument::HandOverPath(serverFolder).c_str(), &st) == 0) {
        if (IsSameCopy(st, own)) return OwnCopyFate{CopyFate::Waiting, {}};
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    OwnCopyFate fate;
    bool failed = false;
    for (int seen = 0; seen < kMaxHandOverEntries; ++seen) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;  // the share failed midway: what was not seen is not known
            break;
        }
        if (!IsBadCopyName(entry->d_name, CTarvellDoc::kFileName)) continue;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsSameCopy(st, own)) {
            fate = OwnCopyFate{CopyFate::SetAside, JoinPath(folder, entry->d_name)};
            break;
        }
    }
    ::closedir(dir);
    if (failed) return std::nullopt;
    return fate;
}

}  // namespace tarvell
