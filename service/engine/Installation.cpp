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

enum class Replacement { Done, Gone, Failed, TooLarge };

// Replaces the file `name` in the folder by a copy of it with `mode` and `gid`, written through
// the atomic writer and renamed over the name. A descriptor someone opened while the file was
// open to them then reaches a file that nobody reads any more; changing the mode of the file
// itself would leave it working. Gone: the name no longer holds the file that was seen (it was
// written anew meanwhile, or removed); any other failure to open it is a failure. TooLarge: the
// file is (or grew while it was copied) larger than a state file may be; it is not copied, no
// reader takes it, and a sparse one would cost its whole length in writes. Anyone who holds a
// descriptor reaches that bound for free, so it says nothing about the room left.
Replacement ReplaceWithCopy(int dir, const std::string& folder, const std::string& name,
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
    const UniqueFd old(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!old.Valid()) return errno == ENOENT ? Replacement::Gone : Replacement::Failed;
    if (::fstat(old.Get(), &held) != 0) return Replacement::Failed;
    if (held.st_dev != seen.st_dev || held.st_ino != seen.st_ino) return Replacement::Gone;
    try {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(old.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Replacement::Failed;
            if (n == 0) break;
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

// The state files that the service reads once, at its start, and writes anew (a new file)
// before anything reads them again. Only these may stay in force when they could not be
// replaced: every other file is read again during the run (the settings file at every pass),
// and a descriptor opened while it was open to others would reach what is read then.
bool IsReadOnlyAtStart(std::string_view name) {
    return name == kEventDatabaseName || name == kAlertLogName || name == kReportStoreName;
}

// The small files the service reads again during the run, or first long after its start (the
// settings at every pass, the used action links and the boot counter at their first use, the
// support files whenever they are wanted), and the channels' mark, read at every start: each is
// written anew at every start even when its mode is right, as a descriptor opened while it was
// open (before an earlier start closed it in place, or an administrator by hand) would reach
// what is read otherwise.
bool IsRenewedAtStart(std::string_view name) {
    constexpr std::string_view kNames[] = {
        CTarvellDoc::kFileName, kDeliveredMarkName, kBootCounterName, kUsedLinksFileName,
        "ActionLink.key",       "smtp-ca.pem",      "ListView.lpk",   "MSCOMCTL.cab"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// What can be done for a state file that could not be replaced: its mode and group are closed
// in place, so nobody opens it anew; a descriptor opened before still reaches it until the
// service writes the file anew.
void CloseInPlace(int dir, const std::string& name, const struct stat& seen, unsigned mode,
                  gid_t gid) {
    const UniqueFd fd(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!fd.Valid() || ::fstat(fd.Get(), &held) != 0 || held.st_dev != seen.st_dev ||
        held.st_ino != seen.st_ino)
        return;
    const int saved = errno;
    if (held.st_gid != gid) ::fchown(fd.Get(), static_cast<uid_t>(-1), gid);
    ::fchmod(fd.Get(), mode);
    errno = saved;
}

// What stands at a name the service reads and is not the service's goes aside by a rename (a
// link itself, never what it points at); the service starts as it would without it. `line`
// says what it is, `asideAs` leads to the new name.
void SetStrangerAside(const std::string& path, const std::string& line, const char* asideAs,
                      PreparationReport& report) {
    const std::string aside = MoveAside(path);
    if (!aside.empty()) {
        report.problems.push_back(line + asideAs + aside +
                                  ", which the service does not read; it starts without it");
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

ConformedFiles ConformFolderFiles(const std::string& folder) {
    ConformedFiles result;
    const UniqueFd dir(OpenFolderAt(AT_FDCWD, folder));
    struct stat dst {};
    if (!dir.Valid() || ::fstat(dir.Get(), &dst) != 0) return result;
    for (const Entry& e : ListEntries(dir.Get())) {
        if (!IsServiceFileName(e.name)) continue;
        if (!S_ISREG(e.st.st_mode)) {
            result.notFiles.push_back({e.name, S_ISLNK(e.st.st_mode)  ? "a symbolic link"
                                               : S_ISDIR(e.st.st_mode) ? "a folder"
                                                                       : "not a regular file"});
            continue;
        }
        // A file of another owner is never copied into one of the service's: its owner may
        // have put anything there.
        if (e.st.st_uid != ::geteuid()) {
            result.notOwn.push_back({e.name, e.st.st_uid});
            continue;
        }
        const unsigned mode = ModeInFolder(folder, e.st.st_mode & 07777) & ~unsigned{S_IWGRP};
        const gid_t gid = (dst.st_mode & S_ISGID) ? dst.st_gid : e.st.st_gid;
        const bool closed = mode == (e.st.st_mode & 07777) && gid == e.st.st_gid;
        if (closed && !IsRenewedAtStart(e.name)) continue;
        const Replacement r = ReplaceWithCopy(dir.Get(), folder, e.name, e.st, mode, gid);
        if (r == Replacement::Done) (closed ? result.renewed : result.replaced).push_back(e.name);
        if (r == Replacement::Done || r == Replacement::Gone) continue;
        if (r == Replacement::TooLarge) {
            result.failed.push_back({e.name,
                                     "larger than " + std::to_string(kMaxStateFileBytes) +
                                         " bytes, which no file of the service may be",
                                     mode, false, false});
            continue;
        }
        const int error = errno;
        // A file closed already stays as the starts before this one left it.
        const bool inForce = closed || (IsWantOfResource(error) && IsReadOnlyAtStart(e.name));
        if (inForce && !closed) CloseInPlace(dir.Get(), e.name, e.st, mode, gid);
        result.failed.push_back({e.name, ErrnoText(error), mode, inForce, closed});
    }
    return result;
}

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
    if (!layout.registryFolder.empty() && !IsDirectory(layout.registryFolder)) {
        if (MakeDirectories(layout.registryFolder))
            report.changes.push_back("Folder " + layout.registryFolder +
                                     " made for the registry store");
        else
            report.problems.push_back("Folder " + layout.registryFolder +
                                      " could not be created (" + ErrnoText(errno) + ")");
    }
    if (!folder.Valid()) return report;
    ClearWritersNames(folder.Get(), layout.serviceFolder, report);
    if (handOverFd.Valid())
        SetAsideRefusedHandOvers(handOverFd.Get(), handOver, layout.group, report);
    const ConformedFiles files = ConformFolderFiles(layout.serviceFolder);
    struct stat st {};
    ::fstat(folder.Get(), &st);
    if (!files.replaced.empty()) {
        std::string names;
        for (std::size_t i = 0; i < files.replaced.size() && i < kNamesInReport; ++i)
            names += (i ? ", " : "") + files.replaced[i];
        if (files.replaced.size() > kNamesInReport)
            names += " and " + std::to_string(files.replaced.size() - kNamesInReport) + " more";
        report.changes.push_back(std::to_string(files.replaced.size()) +
                                 (files.replaced.size() == 1 ? " file" : " files") +
                                 " of an earlier version in " + layout.serviceFolder +
                                 " replaced by copies closed to others, group " +
                                 GroupName(st.st_gid) + ": " + names);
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
    for (const auto& [name, why, mode, inForce, renewal] : files.failed) {
        const std::string path = JoinPath(layout.serviceFolder, name);
        if (renewal) {
            report.problems.push_back("File " + path + " could not be written anew (" + why +
                                      "); it stays in force as it is");
            continue;
        }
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
        const std::string aside = MoveAside(path);
        if (!aside.empty()) {
            const std::string meanwhile = name == CTarvellDoc::kFileName
                                              ? "; the service runs on the default settings"
                                              : "; the service starts without it";
            report.problems.push_back(line + "; kept as " + aside +
                                      ", which the service does not read" + meanwhile +
                                      ": once it is checked (and there is room), close it "
                                      "(chown root:" +
                                      GroupName(st.st_gid) + ", chmod " + Octal(mode) +
                                      ") and rename it back while the service is stopped");
        } else {
            report.problems.push_back(line + " nor moved aside (" + ErrnoText(errno) +
                                      "); the service does not start while it is there");
            report.stillOpen.push_back(path);
        }
    }
    return report;
}

}  // namespace tarvell
