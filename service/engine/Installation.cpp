#include "service/engine/Installation.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <new>
#include <optional>

#include "platform/Accounts.h"
#include "platform/ErrnoText.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "service/engine/CTarvellFrm.h"
#include "service/engine/HandOverFile.h"
#include "shared/TrustedFiles.h"

namespace tarvell {

namespace {

constexpr std::int64_t kGroupaddLimitMs = 30'000;
constexpr std::size_t kNamesInReport = 12;  // more changed files are counted, not named
// Entries of a folder looked at, and strays dealt with, per start: a folder flooded while it was
// open costs a bounded time, and what is left waits for the next start.
constexpr std::size_t kMaxEntries = 100'000;
constexpr std::size_t kStraysPerStart = 100;

std::optional<gid_t> GroupId(const std::string& name) {
    std::vector<char> buffer(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(65536);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::string Access(const struct stat& st) {
    return UserName(st.st_uid) + ":" + GroupName(st.st_gid) + " " + Octal(st.st_mode);
}

bool RunGroupadd(const std::string& name) {
    ProcessOptions options;
    options.argv = {"groupadd", "--system", name};
    options.timeLimitMs = kGroupaddLimitMs;
    options.captureOutput = true;
    const ProcessResult result = RunProcess(options);
    return result.Succeeded() && GroupId(name).has_value();
}

std::string KindOf(int parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "gone";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISREG(st.st_mode)) return "a file";
    return "neither a folder nor a file";
}

UniqueFd OpenFolderAt(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// One folder made or brought to its owner (root, when we are root), group and mode: `name` in
// the folder `parent` (AT_FDCWD with the whole path as the name). A link is never followed, and
// every change goes through the folder's own descriptor, so that a name swapped meanwhile cannot
// hand the rights to another file. `keepTighter` keeps permission bits an administrator took
// away; with `moveAside` something other than a folder at the name is renamed out of the way
// and a folder made in its place. Returns the open folder, or an invalid descriptor when it
// cannot be had (a problem then says why).
UniqueFd PrepareFolder(int parent, const std::string& name, const std::string& path, unsigned mode,
                       bool keepTighter, bool moveAside, std::optional<gid_t> gid,
                       PreparationReport& report) {
    UniqueFd fd = OpenFolderAt(parent, name);
    if (!fd.Valid() && (errno == ELOOP || errno == ENOTDIR)) {
        const std::string kind = KindOf(parent, name);
        if (!moveAside) {
            report.problems.push_back("Folder " + path + " could not be prepared (it is " + kind +
                                      ", not a folder)");
            return fd;
        }
        const std::string aside = MoveAside(path);
        if (aside.empty()) {
            report.problems.push_back("Folder " + path + " could not be prepared (it is " + kind +
                                      " and could not be moved aside: " + ErrnoText(errno) + ")");
            return fd;
        }
        report.changes.push_back(path + " was " + kind + ", not a folder: moved aside to " + aside);
        errno = ENOENT;
    }
    const bool existed = fd.Valid();
    if (!existed && errno != ENOENT) {
        report.problems.push_back("Folder " + path + " could not be opened (" + ErrnoText(errno) +
                                  ")");
        return fd;
    }
    if (!existed) {
        if (parent == AT_FDCWD) MakeDirectories(FolderOf(path));
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            report.problems.push_back("Folder " + path + " could not be created (" +
                                      ErrnoText(errno) + ")");
            return fd;
        }
        fd = OpenFolderAt(parent, name);
    }
    struct stat before {};
    if (!fd.Valid() || ::fstat(fd.Get(), &before) != 0) {
        report.problems.push_back("Folder " + path + " could not be read (" + ErrnoText(errno) +
                                  ")");
        return UniqueFd();
    }
    const uid_t uid = ::geteuid() == 0 ? 0 : before.st_uid;
    // Only root gives a folder away; anyone else can only pass it to a group of their own.
    const gid_t group = gid && (::geteuid() == 0 || ::group_member(*gid)) ? *gid : before.st_gid;
    if ((uid != before.st_uid || group != before.st_gid) && ::fchown(fd.Get(), uid, group) != 0) {
        report.problems.push_back("Folder " + path + " could not be given to group " +
                                  GroupName(group) + " (" + ErrnoText(errno) + ")");
    }
    const unsigned bits = existed && keepTighter ? (before.st_mode & mode & 0777) : (mode & 0777);
    const unsigned want = bits | (mode & 07000);
    if (::fchmod(fd.Get(), want) != 0) {
        report.problems.push_back("Folder " + path + " could not be given mode " + Octal(want) +
                                  " (" + ErrnoText(errno) + ")");
    }
    struct stat after {};
    ::fstat(fd.Get(), &after);
    if (!existed) {
        report.changes.push_back("Folder " + path + " made: " + Access(after));
    } else if ((after.st_mode & 07777) != (before.st_mode & 07777) ||
               after.st_uid != before.st_uid || after.st_gid != before.st_gid) {
        report.changes.push_back("Folder " + path + " changed from " + Access(before) + " to " +
                                 Access(after));
    }
    return fd;
}

struct Entry {
    std::string name;
    struct stat st;
};

// The entries of the open folder `dir` with their status (links not followed), at most
// kMaxEntries.
std::vector<Entry> ListEntries(int dir) {
    std::vector<Entry> entries;
    DIR* list = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!list) return entries;
    while (const dirent* entry = ::readdir(list)) {
        Entry e{entry->d_name, {}};
        if (e.name == "." || e.name == ".." ||
            ::fstatat(dir, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back(std::move(e));
        if (entries.size() == kMaxEntries) break;
    }
    ::closedir(list);
    return entries;
}

// Lines of one kind of change: the first kNamesInReport as they come, the rest counted in one
// closing line.
struct ChangeLines {
    PreparationReport& report;
    std::size_t count = 0;
    void Add(std::string line) {
        if (count++ < kNamesInReport) report.changes.push_back(std::move(line));
    }
    void Close(const std::string& more) {
        if (count > kNamesInReport)
            report.changes.push_back(std::to_string(count - kNamesInReport) + " more " + more);
    }
};

// What stands at a name of the service's writers and is not theirs, in a few words; empty for
// what may be theirs. At a temporary name only a regular file of this user without a second
// link may be (a killed writer's, which the engine's start removes); at a kept-aside name any
// regular file or folder: a copy, closed when it was kept aside and never set aside again (no
// writer writes into it, and pruning removes a folder without following a link).
std::string StrayKind(const struct stat& st, bool temporary) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode) && !temporary) return {};
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (!S_ISREG(st.st_mode)) return "neither a folder nor a file";
    if (!temporary) return {};
    if (st.st_uid != ::geteuid()) return "a file of " + UserName(st.st_uid);
    if (st.st_nlink > 1) return "a file with " + std::to_string(st.st_nlink) + " links";
    return {};
}

// Before any copy or save is written there: what stands at a name of the service's writers in
// the service folder and is not theirs goes, so that no copy or save is written through it
// (the writer would clear it too, but silently). A folder is moved aside with what it holds,
// anything else removed.
void ClearWritersNames(int dir, const std::string& folder, PreparationReport& report) {
    ChangeLines lines{report};
    std::size_t handled = 0, left = 0;
    for (const Entry& e : ListEntries(dir)) {
        const bool temporary = IsOwnTemporaryName(e.name);
        if (!temporary && !IsKeptAsideName(e.name)) continue;
        const std::string kind = StrayKind(e.st, temporary);
        if (kind.empty()) continue;
        if (handled == kStraysPerStart) {
            ++left;
            continue;
        }
        ++handled;
        const std::string path = JoinPath(folder, e.name);
        std::string done;
        if (S_ISDIR(e.st.st_mode)) {
            const std::string aside = MoveAside(path);
            if (!aside.empty()) done = "moved aside to " + aside;
        } else if (::unlinkat(dir, e.name.c_str(), 0) == 0 || errno == ENOENT) {
            done = "removed";
        }
        if (!done.empty())
            lines.Add(path + " was " + kind + ", not a file of the service: " + done);
        else
            report.problems.push_back("Name " + path + " could not be cleared (it is " + kind +
                                      ": " + ErrnoText(errno) +
                                      "); a save through that name fails while it is there");
    }
    lines.Close("names in " + folder + " that held what was not the service's were cleared");
    if (left)
        report.problems.push_back(
            std::to_string(left) + " more names in " + folder +
            " that hold what is not the service's are left for the next start");
}

// What others could leave in the hand-over folder while an earlier version left it open: every
// entry but the settings file itself (the engine's pass judges that one) that the hand-over
// rule refuses is moved aside, so that no member's save goes through it. Copies kept aside
// before (".bad-") stay as they are.
void SetAsideRefusedHandOvers(int dir, const std::string& folder, const std::string& group,
                              PreparationReport& report) {
    ChangeLines lines{report};
    std::size_t handled = 0, left = 0;
    for (const Entry& e : ListEntries(dir)) {
        std::string why;
        if (e.name == CTarvellDoc::kFileName || e.name.find(".bad-") != std::string::npos ||
            IsHandOverFileAcceptable(e.st, group, &why))
            continue;
        if (handled == kStraysPerStart) {
            ++left;
            continue;
        }
        ++handled;
        const std::string path = JoinPath(folder, e.name);
        const std::string aside = MoveAside(path);
        if (!aside.empty()) {
            lines.Add(path + " is refused by the hand-over rule (" + why + "): moved aside to " +
                      aside);
        } else {
            report.problems.push_back("Hand-over entry " + path + " could not be moved aside (" +
                                      ErrnoText(errno) + "); it stays, refused (" + why + ")");
        }
    }
    lines.Close("entries of " + folder + " that the hand-over rule refuses were moved aside");
    if (left)
        report.problems.push_back(std::to_string(left) + " more entries of " + folder +
                                  " that the hand-over rule refuses are left for the next start");
}

enum class Replacement { Done, Failed, TooLarge };

// Replaces the file `name` in the folder, open at `old` (its status `seen`, a file of the
// service's own with one link: that was decided before), by a copy of it with `mode` and `gid`,
// written through the atomic writer and renamed over the name. A descriptor someone opened while
// the file was open to them then reaches a file that nobody reads any more; changing the mode of
// the file itself would leave it working. TooLarge: the file is (or grew while it was copied)
// larger than a state file may be; it is not copied, no reader takes it, and a sparse one would
// cost its whole length in writes. Anyone who holds a descriptor reaches that bound for free, so
// it says nothing about the room left.
Replacement ReplaceWithCopy(int dir, const std::string& folder, const std::string& name, int old,
                            const struct stat& seen, unsigned mode, gid_t gid) {
    if (static_cast<std::uint64_t>(seen.st_size) > kMaxStateFileBytes) return Replacement::TooLarge;
    AtomicFileWriter writer;
    if (!writer.Open(JoinPath(folder, name), mode & 0777)) return Replacement::Failed;
    writer.LimitSize(kMaxStateFileBytes);
    // The writer's temporary file, held under its lock from here until the rename. It gets
    // group and mode before it holds a byte.
    const UniqueFd made(
        ::openat(dir, (name + ".tmp").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!made.Valid() || ::fstat(made.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1) {
        errno = EPERM;
        return Replacement::Failed;
    }
    if ((st.st_gid != gid && ::fchown(made.Get(), static_cast<uid_t>(-1), gid) != 0) ||
        ::fchmod(made.Get(), mode) != 0)
        return Replacement::Failed;
    try {
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(old, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Replacement::Failed;
            if (n == 0) break;
            at += n;
            if (!writer.Append(std::string_view(buffer, static_cast<std::size_t>(n))))
                return writer.LimitReached() ? Replacement::TooLarge : Replacement::Failed;
        }
        return writer.Commit() ? Replacement::Done : Replacement::Failed;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;  // the writer's buffer; the file stays as it was
        return Replacement::Failed;
    }
}

// Whether a copy failed for want of room, memory or a working disk (EFBIG here is a file-size
// limit of this process), rather than for what stands at the name.
bool IsWantOfResource(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO || error == ENOMEM;
}

// Gives the service's own file open at `fd` (one link, this user's: checked on the descriptor,
// never on a name) the group and mode it should have. Best effort: errno is kept.
bool CloseInPlace(int fd, unsigned mode, gid_t gid) {
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1 ||
        held.st_uid != ::geteuid())
        return false;
    const int saved = errno;
    const bool done = (held.st_gid == gid || ::fchown(fd, static_cast<uid_t>(-1), gid) == 0) &&
                      ::fchmod(fd, mode) == 0;
    errno = saved;
    return done;
}

// What stands at a name the service reads and is not the service's goes aside by a rename (a
// link itself, never what it points at); the service starts as it would without it. `line`
// says what it is, `asideAs` leads to the new name.
// `mend` (when set) gives the advice that makes the copy kept aside pass, from what it is.
void SetStrangerAside(const std::string& path, const std::string& line, const char* asideAs,
                      PreparationReport& report,
                      const std::string& meanwhile = "; it starts without it",
                      const std::function<std::string(const std::string&)>& mend = {}) {
    const std::string aside = MoveAside(path);
    if (!aside.empty()) {
        report.problems.push_back(line + asideAs + aside + ", which the service does not read" +
                                  meanwhile + (mend ? mend(aside) : std::string()));
    } else {
        report.problems.push_back(line + " and could not be moved aside (" + ErrnoText(errno) +
                                  "); the service does not start while it is there");
        report.stillOpen.push_back(path);
    }
}

}  // namespace

InstallationLayout InstallationLayout::FromProcess() {
    InstallationLayout layout;
    layout.serviceFolder = ServiceFolder();
    layout.registryFolder = MachineRegistryFolder();
    layout.group = kHandOverGroup;
    layout.mayMakeGroup = RootFolder() == "/" && ::geteuid() == 0;
    return layout;
}

namespace {

bool IsDailyArchiveName(std::string_view name) {
    constexpr std::size_t kDigits = 8;  // %Y%m%d
    if (name.size() != kDigits + kDailyArchiveSuffix.size()) return false;
    for (std::size_t i = 0; i < kDigits; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return name.substr(kDigits) == kDailyArchiveSuffix;
}

// The files of the service folder that are written through "<name>.tmp".
bool IsWrittenThroughTemporary(std::string_view name) {
    return name == CTarvellDoc::kFileName || name == kEventDatabaseName || name == kAlertLogName ||
           name == kReportStoreName || name == kBootCounterName || name == kDeliveredMarkName ||
           name == kUsedLinksFileName || IsDailyArchiveName(name);
}

// Every file of the service folder that the service reads or writes: those above, the action
// links' key and log, the mail server's certificate authority and the two files the HTML export
// copies beside its pages (named where they are used, in the workers, which this part of the
// engine does not include).
bool IsServiceFileName(std::string_view name) {
    constexpr std::string_view kOthers[] = {"ActionLink.key", "Http.log",     "Http.log.1",
                                            "smtp-ca.pem",    "ListView.lpk", "MSCOMCTL.cab"};
    return IsWrittenThroughTemporary(name) ||
           std::find(std::begin(kOthers), std::end(kOthers), name) != std::end(kOthers);
}

}  // namespace

bool IsOwnTemporaryName(std::string_view name) {
    constexpr std::string_view kTmp = ".tmp";
    constexpr std::string_view kNew = ".new-";
    constexpr std::size_t kUniqueChars = 6;  // mkstemp's XXXXXX
    const std::string_view settings = CTarvellDoc::kFileName;
    if (name.size() == settings.size() + kNew.size() + kUniqueChars &&
        name.substr(0, settings.size()) == settings &&
        name.substr(settings.size(), kNew.size()) == kNew)
        return true;
    return name.size() > kTmp.size() && name.substr(name.size() - kTmp.size()) == kTmp &&
           IsWrittenThroughTemporary(name.substr(0, name.size() - kTmp.size()));
}

bool IsKeptAsideName(std::string_view name) {
    const std::size_t at = name.rfind(".bad-");
    return at != std::string_view::npos && IsWrittenThroughTemporary(name.substr(0, at)) &&
           IsBadCopyName(name, name.substr(0, at));
}

namespace {

// What the service does with a file of its folder during the run, which decides what the start
// does with one another may have written or may still write.
enum class FileRole {
    ReadOnce,   // a state file read at the start and written anew before it is read again
    Written,    // only written (a past day's archive, the action links' log)
    ReadAgain,  // read during the run or at every start (settings, marks, lists, support files)
    Secret,     // the action links' key
};

FileRole RoleOf(std::string_view name, std::string_view today) {
    if (name == kEventDatabaseName || name == kAlertLogName || name == kReportStoreName)
        return FileRole::ReadOnce;
    if (name == "ActionLink.key") return FileRole::Secret;
    if (name == "Http.log" || name == "Http.log.1") return FileRole::Written;
    // Today's archive is read whenever an alert is added to it; one dated later too (a clock
    // set back).
    if (IsDailyArchiveName(name)) return name < today ? FileRole::Written : FileRole::ReadAgain;
    return FileRole::ReadAgain;
}

std::string TodaysArchiveName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char name[64] = "";
    if (::localtime_r(&now, &local)) std::strftime(name, sizeof name, kDailyArchiveFormat, &local);
    return name;
}

std::string KindOfStatus(const struct stat& st) {
    return S_ISLNK(st.st_mode)   ? "a symbolic link"
           : S_ISDIR(st.st_mode) ? "a folder"
                                 : "not a regular file";
}

}  // namespace

ConformedFiles ConformFolderFiles(const std::string& folder) {
    ConformedFiles result;
    const UniqueFd dir(OpenFolderAt(AT_FDCWD, folder));
    struct stat dst {};
    if (!dir.Valid() || ::fstat(dir.Get(), &dst) != 0) return result;
    const std::string today = TodaysArchiveName();
    for (const Entry& e : ListEntries(dir.Get())) {
        if (!IsServiceFileName(e.name)) continue;
        if (!S_ISREG(e.st.st_mode)) {
            result.notFiles.push_back({e.name, KindOfStatus(e.st)});
            continue;
        }
        // Another user's file is judged on the listing, never opened: an open would break a
        // lease its owner keeps on it. The rest is judged on the file opened without following
        // a link (a FIFO or device is never opened: the listing showed a regular file, and the
        // descriptor must show the same).
        if (e.st.st_uid != ::geteuid()) {
            result.notOwn.push_back({e.name, e.st.st_uid});
            continue;
        }
        const UniqueFd fd(::openat(dir.Get(), e.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!fd.Valid() && errno == ENOENT) continue;
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
            result.refused.push_back(
                {e.name, "it could not be opened: " + ErrnoText(errno), false});
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            result.notFiles.push_back({e.name, KindOfStatus(st)});
            continue;
        }
        // A file of another owner is never copied into one of the service's: its owner may
        // have put anything there. One another name reaches is not the service's either,
        // whoever owns it: through the other name someone may change it, or it is someone
        // else's file (a system file, a secret) that a link brought here.
        if (st.st_uid != ::geteuid()) {
            result.notOwn.push_back({e.name, st.st_uid});
            continue;
        }
        const FileRole role = RoleOf(e.name, today);
        const std::string problem = TrustProblem(
            fd.Get(), st, role == FileRole::Secret ? SecretFileRule() : ServiceFileRule());
        if (st.st_nlink != 1 ||
            (!problem.empty() && (role == FileRole::ReadAgain || role == FileRole::Secret))) {
            result.refused.push_back({e.name, problem, role == FileRole::Secret});
            continue;
        }
        const unsigned mode = ModeInFolder(folder, st.st_mode & 07777) & ~unsigned{S_IWGRP};
        const gid_t gid = (dst.st_mode & S_ISGID) ? dst.st_gid : st.st_gid;
        if (problem.empty()) {
            const bool closed = mode == (st.st_mode & 07777) && gid == st.st_gid;
            if (closed) continue;
            if (CloseInPlace(fd.Get(), mode, gid)) result.closed.push_back(e.name);
            else result.failed.push_back({e.name, ErrnoText(errno), mode, true});
            continue;
        }
        // Open to others, or held open for writing by another: a copy that no descriptor from
        // before reaches.
        const Replacement r = ReplaceWithCopy(dir.Get(), folder, e.name, fd.Get(), st, mode, gid);
        if (r == Replacement::Done) {
            result.replaced.push_back(e.name);
            continue;
        }
        if (r == Replacement::TooLarge) {
            result.failed.push_back({e.name,
                                     "larger than " + std::to_string(kMaxStateFileBytes) +
                                         " bytes, which no file of the service may be",
                                     mode, false});
            continue;
        }
        const int error = errno;
        const bool inForce = IsWantOfResource(error) && role == FileRole::ReadOnce;
        if (inForce) CloseInPlace(fd.Get(), mode, gid);
        result.failed.push_back({e.name, ErrnoText(error), mode, inForce});
    }
    return result;
}

std::string RegistryHiveProblem(const std::string& hiveFile) {
    std::string why;
    const UniqueFd fd(OpenTrustedFile(hiveFile, kMaxStateFileBytes, ServiceFileRule(), &why));
    if (!fd.Valid() && errno != ENOENT) return why;
    if (!fd.Valid() && !IsDirectory(FolderOf(hiveFile))) return {};
    return FolderChainProblem(FolderOf(hiveFile));
}

namespace {

constexpr unsigned kSettingsFileMode = 0640;

// The advice for a copy kept aside: what makes it pass the rule for the service's files, as
// the copy shows what is wrong with it, and then its name back.
std::function<std::string(const std::string&)> MendOfAside(const std::string& group,
                                                           unsigned mode) {
    return [group, mode](const std::string& aside) {
        return ": once it is checked (and there is room), " +
               TrustMend(aside, ServiceFileRule(), "root:" + group, mode) +
               ", and rename it back while the service is stopped";
    };
}

// What the service goes without while a file it reads again is kept aside.
std::string CostOfSettingAside(const std::string& name) {
    if (name == CTarvellDoc::kFileName) return "the service runs on the default settings";
    if (name == kDeliveredMarkName)
        return "the alert channels start from the newest alert of the log: alerts not delivered "
               "before the start are not delivered again";
    if (name == kUsedLinksFileName)
        return "an action link carried out before may be taken once more until it expires";
    if (name == kBootCounterName) return "the SNMP engine's boot count starts again";
    if (IsDailyArchiveName(name)) return "the day's next alerts start a new archive";
    return "the service starts without it";
}

// The registry store's machine folder: made when missing, otherwise closed like the service
// folder (root's, writable by nobody else); a hive in it that fails the rule for the service's
// files is moved aside, and while a folder above it may be written by others no hive is read.
void PrepareRegistryFolder(const std::string& registryFolder, PreparationReport& report) {
    if (!IsDirectory(registryFolder)) {
        if (MakeDirectories(registryFolder))
            report.changes.push_back("Folder " + registryFolder + " made for the registry store");
        else
            report.problems.push_back("Folder " + registryFolder + " could not be created (" +
                                      ErrnoText(errno) + ")");
        return;
    }
    const UniqueFd dir = PrepareFolder(AT_FDCWD, registryFolder, registryFolder, 0755, true, false,
                                       std::nullopt, report);
    if (!dir.Valid()) return;
    if (const std::string chain = FolderChainProblem(registryFolder); !chain.empty()) {
        report.problems.push_back("Registry store " + registryFolder + " is not read (" + chain +
                                  "); the sibling product's folder is not taken from it");
        return;
    }
    for (const Entry& e : ListEntries(dir.Get())) {
        if (e.name.rfind("HKEY_", 0) != 0 || e.name.size() < 4 ||
            e.name.substr(e.name.size() - 4) != ".reg")
            continue;
        const std::string path = JoinPath(registryFolder, e.name);
        const std::string why = RegistryHiveProblem(path);
        if (why.empty()) continue;
        const std::string aside = MoveAside(path);
        if (!aside.empty())
            report.problems.push_back("Registry hive " + path + " is not taken as the service's (" +
                                      why + "): kept as " + aside +
                                      ", which the service does not read; the hive starts empty");
        else
            report.problems.push_back("Registry hive " + path + " is not taken as the service's (" +
                                      why + ") and could not be moved aside (" + ErrnoText(errno) +
                                      "); the service does not read it");
    }
}

}  // namespace

PreparationReport PrepareInstallation(const InstallationLayout& layout) {
    PreparationReport report;
    if (layout.serviceFolder.empty()) return report;
    std::optional<gid_t> gid = GroupId(layout.group);
    if (!gid && layout.mayMakeGroup) {
        const bool made =
            layout.makeGroup ? layout.makeGroup(layout.group) : RunGroupadd(layout.group);
        gid = GroupId(layout.group);
        if (made && gid) {
            report.changes.push_back("Group " + layout.group +
                                     " made (its members hand settings and requests over)");
        } else {
            report.problems.push_back("Group " + layout.group +
                                      " could not be made; only root can hand settings over");
        }
    }
    // The service folder first: once it is closed, nobody else can plant a name in it.
    const UniqueFd folder = PrepareFolder(AT_FDCWD, layout.serviceFolder, layout.serviceFolder,
                                          kServiceFolderMode, true, false, gid, report);
    const std::string handOver = JoinPath(layout.serviceFolder, "handover");
    const UniqueFd handOverFd = folder.Valid()
                                    ? PrepareFolder(folder.Get(), "handover", handOver,
                                                    kHandOverFolderMode, false, true, gid, report)
                                    : UniqueFd();
    if (!layout.registryFolder.empty()) PrepareRegistryFolder(layout.registryFolder, report);
    if (!folder.Valid()) return report;
    ClearWritersNames(folder.Get(), layout.serviceFolder, report);
    if (handOverFd.Valid())
        SetAsideRefusedHandOvers(handOverFd.Get(), handOver, layout.group, report);
    const ConformedFiles files = ConformFolderFiles(layout.serviceFolder);
    struct stat st {};
    ::fstat(folder.Get(), &st);
    const std::string group = GroupName(st.st_gid);
    // "<n> file(s)" and the first kNamesInReport names.
    const auto counted = [](const std::vector<std::string>& list) {
        std::string text;
        for (std::size_t i = 0; i < list.size() && i < kNamesInReport; ++i)
            text += (i ? ", " : "") + list[i];
        if (list.size() > kNamesInReport)
            text += " and " + std::to_string(list.size() - kNamesInReport) + " more";
        return std::make_pair(std::to_string(list.size()) + (list.size() == 1 ? " file" : " files"),
                              text);
    };
    if (!files.replaced.empty()) {
        const auto [count, list] = counted(files.replaced);
        report.changes.push_back(count + " of an earlier version in " + layout.serviceFolder +
                                 " replaced by copies closed to others, group " + group + ": " +
                                 list);
    }
    if (!files.closed.empty()) {
        const auto [count, list] = counted(files.closed);
        report.changes.push_back(count + " in " + layout.serviceFolder +
                                 " closed to others in place, group " + group + ": " + list);
    }
    // A link or anything else that is not a file at a name the service reads is followed by
    // nobody, and another user's file is not the service's.
    for (const auto& [name, kind] : files.notFiles) {
        const std::string path = JoinPath(layout.serviceFolder, name);
        SetStrangerAside(path, path + " is " + kind + ", not a file of the service's",
                         ": moved aside to ", report);
    }
    for (const auto& [name, uid] : files.notOwn) {
        const std::string path = JoinPath(layout.serviceFolder, name);
        SetStrangerAside(path, "File " + path + " of " + DescribeUser(uid) + " is not the service's",
                         ": kept as ", report);
    }
    // What another may have written, or may still write through a descriptor or a mapping kept
    // from before, is not read: set aside by a rename, never copied or changed.
    for (const auto& [name, why, secret] : files.refused) {
        const std::string path = JoinPath(layout.serviceFolder, name);
        if (secret) {
            const std::string aside = MoveAside(path);
            if (!aside.empty())
                report.problems.push_back(
                    "Link secret " + path + " may have been read by another (" + why +
                    "): kept as " + aside +
                    "; a new one is made, and the action links of earlier mails stop working");
            else {
                report.problems.push_back("Link secret " + path +
                                          " may have been read by another (" + why +
                                          ") and could not be moved aside (" + ErrnoText(errno) +
                                          "); the service does not start while it is there");
                report.stillOpen.push_back(path);
            }
            continue;
        }
        SetStrangerAside(path, "File " + path + " is not taken as the service's (" + why + ")",
                         ": kept as ", report, "; " + CostOfSettingAside(name),
                         MendOfAside(group, kSettingsFileMode));
    }
    for (const auto& [name, why, mode, inForce] : files.failed) {
        const std::string path = JoinPath(layout.serviceFolder, name);
        const std::string line = "File " + path +
                                 " of an earlier version could not be replaced by a copy closed "
                                 "to others (" +
                                 why + ")";
        // Short of room or memory, a state file read once at the start is still the service's
        // and holds what is in force: setting it aside would start the service without it. It
        // is written anew before anything reads it again.
        if (inForce) {
            report.problems.push_back(
                line +
                "; the service reads it once as it is, closed in place, and writes it anew at "
                "its first save");
            continue;
        }
        // Any other failure: a file that may still be open to others is not read as the
        // service's, it is kept aside like a damaged one.
        SetStrangerAside(
            path, line, "; kept as ", report, "; " + CostOfSettingAside(name),
            MendOfAside(group, name == CTarvellDoc::kFileName ? kSettingsFileMode : mode));
    }
    return report;
}

}  // namespace tarvell
