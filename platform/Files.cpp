#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>
#include <cstdio>

#include "platform/Accounts.h"
#include "platform/ErrnoText.h"
#include "platform/UniqueFd.h"

namespace tarvell {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How long a writer gives the maker of an empty temporary file to lock it.
constexpr useconds_t kFreshTemporaryWaitUs = 2000;
// A temporary file that others may have opened is waited for at most this long: its writer holds
// it only between giving it its mode and the rename, so a lock kept longer is a reader's.
constexpr std::int64_t kOpenTemporaryWaitUs = 500'000;
// Polling steps of a wait for a lock (a lock is only ever tried, never waited for in flock).
constexpr useconds_t kLockPollFirstUs = 200;
constexpr useconds_t kLockPollMaxUs = 20'000;

// Whether `path` still names the file open at fd.
bool StillNamed(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

// A temporary file is made with no rights for the group or others, so only a writer of this
// user can open it while it is written; it gets its mode just before the rename.
bool IsPrivate(const struct stat& st) { return (st.st_mode & 0077) == 0; }

enum class TempLock { Locked, Unnamed, Held, Failed };

// Takes the exclusive lock on the temporary file open at fd without ever blocking in flock.
// While the file is private its holder can only be another writer of this user, who is waited
// for as long as the file stays under its name (Unnamed once it is put in place or removed). A
// file others may have opened can be held by any reader: it is waited for kOpenTemporaryWaitUs
// at most (Held).
TempLock LockTemporary(int fd, const std::string& tmp) {
    useconds_t step = kLockPollFirstUs;
    std::int64_t waitedOpen = 0;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TempLock::Locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return TempLock::Failed;
        struct stat held {};
        if (::fstat(fd, &held) != 0) return TempLock::Failed;
        if (!StillNamed(fd, tmp)) return TempLock::Unnamed;
        if (!IsPrivate(held) && (waitedOpen += step) > kOpenTemporaryWaitUs) return TempLock::Held;
        ::usleep(step);
        step = std::min(step * 2, kLockPollMaxUs);
    }
}

// The umask, which the final mode of a temporary file respects as open(2) would have.
mode_t CurrentUmask() {
    constexpr mode_t kFallback = 022;
    const std::optional<std::string> status = ReadWholeFile("/proc/self/status", 1 << 16);
    if (!status) return kFallback;
    const std::size_t at = status->find("\nUmask:");
    if (at == std::string::npos) return kFallback;
    return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8)) & 0777;
}

enum class Clearing { Waited, Cleared, Failed };

// Clears the temporary name of what stands there. Only a regular file of this user without a
// second link can be a writer's: a private one is waited for while its writer holds it (Waited
// when the writer then put it in place or gave up, or the name is found empty), and a file still
// under the name afterwards was left by a killed writer. A file that others could open is
// waited for only briefly (LockTemporary); one that stays locked is a reader's hold on a killed
// writer's leftover and is removed all the same. One that is still empty may be a writer's that
// has made it and not yet locked it: it is let go once (`emptySeen` remembers it) and taken for
// a killed writer's only when it is found so again. Anything else (a link, a folder, a FIFO, a
// file of another user or one linked elsewhere, through which another could read or change what
// is written) is nobody's temporary file: it is removed, a folder moved aside with what it holds.
Clearing ClearTemporaryName(const std::string& tmp, struct stat& emptySeen) {
    const auto result = [](bool ok) { return ok ? Clearing::Cleared : Clearing::Failed; };
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) != 0)
        return errno == ENOENT ? Clearing::Waited : Clearing::Failed;
    if (S_ISDIR(st.st_mode)) return result(!MoveAside(tmp).empty());
    UniqueFd fd;  // held until the file is removed, so that no writer takes it meanwhile
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) {
        fd.Reset(::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
        if (!fd.Valid() && errno == ENOENT) return Clearing::Waited;
        struct stat held {};
        if (fd.Valid()) {
            switch (LockTemporary(fd.Get(), tmp)) {
                case TempLock::Locked: break;
                case TempLock::Unnamed: return Clearing::Waited;
                case TempLock::Held: return result(RemoveFile(tmp));
                case TempLock::Failed: return Clearing::Failed;
            }
            if (::fstat(fd.Get(), &held) != 0) return Clearing::Failed;
            if (!StillNamed(fd.Get(), tmp)) return Clearing::Waited;
            if (held.st_size == 0 && !SameFile(held, emptySeen)) {
                emptySeen = held;
                fd.Reset();
                ::usleep(kFreshTemporaryWaitUs);
                return Clearing::Cleared;
            }
        }
    }
    return result(::unlink(tmp.c_str()) == 0 || errno == ENOENT);
}

// Makes the temporary file anew, private (mode 0600), never opening one that is there (O_EXCL),
// and locks it. A writer that finds the name taken clears it first (ClearTemporaryName); waiting
// for another writer does not count against the bound, as that writer got on. Another writer may
// take the new file for a killed writer's before this one has its lock; the name is then tried
// again.
UniqueFd OpenLockedTemp(const std::string& tmp) {
    struct stat emptySeen {};
    for (int rounds = 0; rounds < kTemporaryNameAttempts;) {
        UniqueFd fd(::open(tmp.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        if (!fd.Valid()) {
            if (errno != EEXIST) return fd;
            const Clearing clearing = ClearTemporaryName(tmp, emptySeen);
            if (clearing == Clearing::Failed) return UniqueFd();
            rounds += clearing == Clearing::Cleared;
            continue;
        }
        const TempLock lock = LockTemporary(fd.Get(), tmp);
        if (lock == TempLock::Failed) return UniqueFd();
        if (lock == TempLock::Locked && StillNamed(fd.Get(), tmp)) return fd;
        ++rounds;
    }
    errno = EBUSY;
    return UniqueFd();
}

// Makes a rename durable. Failures are ignored: the data is in place either way.
void SyncFolder(const std::string& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// Renames without replacing an existing file. Falls back to a checked rename on file systems
// that cannot refuse the replacement themselves.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

unsigned ModeInFolder(const std::string& folder, unsigned mode) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IXOTH) == 0)
        return mode & ~0007u;
    return mode;
}

bool WriteAllToFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // a write that makes no progress would loop for ever
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> ReadAllFromFd(int fd, std::size_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    try {
        std::string data;
        data.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) return data;
            if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
                errno = EFBIG;
                return std::nullopt;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;  // the file is whole; there is no room for it
        return std::nullopt;
    }
}

int OpenFileForReading(const std::string& path, std::size_t maxBytes, FollowLink follow,
                       struct stat* st) {
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow == FollowLink::No ? O_NOFOLLOW : 0);
    UniqueFd fd;
    do {
        fd.Reset(::open(path.c_str(), flags));
    } while (!fd.Valid() && errno == EINTR);
    if (!fd.Valid()) return -1;
    struct stat own {};
    struct stat& status = st ? *st : own;
    if (::fstat(fd.Get(), &status) != 0) return -1;
    int refusal = 0;
    if (S_ISDIR(status.st_mode)) refusal = EISDIR;
    else if (!S_ISREG(status.st_mode)) refusal = EINVAL;
    else if (static_cast<std::uint64_t>(status.st_size) > maxBytes) refusal = EFBIG;
    if (refusal == 0) {
        // A regular file never blocks; the flag goes so that later reads behave as usual.
        const int fl = ::fcntl(fd.Get(), F_GETFL);
        if (fl < 0 || ::fcntl(fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0) refusal = errno;
    }
    if (refusal != 0) {
        fd.Reset();
        errno = refusal;
        return -1;
    }
    return fd.Release();
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes,
                                         FollowLink follow) {
    const UniqueFd fd(OpenFileForReading(path, maxBytes, follow));
    if (!fd.Valid()) return std::nullopt;
    return ReadAllFromFd(fd.Get(), maxBytes);
}

namespace {

// Whether another open file of the inode (a descriptor or a mapping, of any process) holds it
// open for writing (`held` NoWriter) or at all (Nobody), asked through a lease that is given back
// at once. nullopt with errno when the kernel cannot say: no leases on this file system
// (EINVAL), or the caller neither owns the file nor may take leases (EACCES).
std::optional<bool> HeldByOthers(int fd, FileTrustRule::Held held) {
    if (held == FileTrustRule::Held::NotAsked) return false;
    // Someone opening the file in the instant the lease is held breaks it, and the kernel tells
    // the holder with a signal: SIGURG, which nothing here catches and which is ignored unless
    // caught, rather than SIGIO, which would end the process. The opener then goes on as soon
    // as the lease is given back.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
    const int type = held == FileTrustRule::Held::Nobody ? F_WRLCK : F_RDLCK;
    if (::fcntl(fd, F_SETLEASE, type) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) return true;
    return std::nullopt;
}

bool IsTrustedOwner(uid_t owner, const FileTrustRule& rule) {
    return rule.ownerTrusted ? rule.ownerTrusted(owner) : owner == ::geteuid();
}

std::string OpenRefusal(int error, std::size_t maxBytes) {
    switch (error) {
        case ENOENT: return {};
        case ELOOP: return "it is a symbolic link";
        case EISDIR: return "it is a folder";
        case EINVAL: return "it is not a regular file";
        case EFBIG: return "it is larger than " + std::to_string(maxBytes) + " bytes";
        default: return ErrnoText(error);
    }
}

// What a status alone refuses, as the errno OpenTrustedFile gives: the kind of file first, then
// the rule (links, owner, mode: EACCES), then the size. 0 when it passes.
int KindRefusal(const struct stat& st, std::size_t maxBytes, const FileTrustRule& rule);

}  // namespace

std::string TrustProblemOfStatus(const struct stat& st, const FileTrustRule& rule) {
    if (!S_ISREG(st.st_mode))
        return S_ISLNK(st.st_mode)   ? "it is a symbolic link"
               : S_ISDIR(st.st_mode) ? "it is a folder"
                                     : "it is not a regular file";
    if (st.st_nlink != 1)
        return "it has " + std::to_string(st.st_nlink) + " links (another name reaches it)";
    if (!IsTrustedOwner(st.st_uid, rule))
        return "its owner " + DescribeUser(st.st_uid) + " is " +
               (rule.ownerRefused.empty() ? "not " + DescribeUser(::geteuid()) : rule.ownerRefused);
    if (!rule.openModeAllowed && (st.st_mode & S_IWOTH)) return "it is writable by others";
    if (!rule.openModeAllowed && (st.st_mode & S_IWGRP)) return "it is writable by its group";
    if (!rule.othersMayRead && (st.st_mode & 0077)) return "its group or others may read it";
    return {};
}

std::string TrustProblem(int fd, const struct stat& st, const FileTrustRule& rule) {
    std::string problem = TrustProblemOfStatus(st, rule);
    if (!problem.empty()) return problem;
    const std::optional<bool> held = HeldByOthers(fd, rule.held);
    if (!held)
        return "who holds it open cannot be asked (" + ErrnoText(errno) +
               (errno == EINVAL ? ": its file system grants no leases" : "") + ")";
    if (*held)
        return rule.held == FileTrustRule::Held::Nobody
                   ? "another process holds it open"
                   : "another process holds it open for writing (a descriptor or a mapping)";
    return {};
}

int OpenTrustedFileAt(int dir, const std::string& name, std::size_t maxBytes,
                      const FileTrustRule& rule, std::string* why, struct stat* st) {
    struct stat own {};
    struct stat& status = st ? *st : own;
    const auto refuse = [&](int error, std::string text) {
        if (why) *why = std::move(text);
        errno = error;
        return -1;
    };
    // What the name holds is judged first, without following a link and without opening it:
    // opening alone breaks a lease its holder keeps, and a file refused for its kind, links,
    // owner or mode has nothing to tell that an open could add.
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return refuse(error, OpenRefusal(error, maxBytes));
    }
    if (const int kind = KindRefusal(status, maxBytes, rule); kind != 0)
        return refuse(kind, kind == EACCES ? TrustProblemOfStatus(status, rule)
                                           : OpenRefusal(kind, maxBytes));
    UniqueFd fd;
    do {
        fd.Reset(
            ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    } while (!fd.Valid() && errno == EINTR);
    if (!fd.Valid()) {
        const int error = errno;
        // Without blocking, an open that a lease holds back fails at once rather than waiting
        // for the holder to give it back: the file is held as by a writer.
        if (error == EWOULDBLOCK)
            return refuse(EACCES, "a process of its owner " + DescribeUser(status.st_uid) +
                                      " (or of root) holds a lease on it");
        return refuse(error, OpenRefusal(error, maxBytes));
    }
    // The file opened must be the one judged, and still pass: its name may have been given to
    // another file, or its owner or mode changed, in between.
    const struct stat judged = status;
    if (::fstat(fd.Get(), &status) != 0) return refuse(errno, ErrnoText(errno));
    if (!SameFile(status, judged)) return refuse(EACCES, "it was replaced while it was looked at");
    if (const int kind = KindRefusal(status, maxBytes, rule); kind != 0)
        return refuse(kind, kind == EACCES ? TrustProblemOfStatus(status, rule)
                                           : OpenRefusal(kind, maxBytes));
    const int fl = ::fcntl(fd.Get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return refuse(errno, ErrnoText(errno));
    if (std::string problem = TrustProblem(fd.Get(), status, rule); !problem.empty())
        return refuse(EACCES, std::move(problem));
    return fd.Release();
}

int OpenTrustedFile(const std::string& path, std::size_t maxBytes, const FileTrustRule& rule,
                    std::string* why, struct stat* st) {
    return OpenTrustedFileAt(AT_FDCWD, path, maxBytes, rule, why, st);
}

std::optional<std::string> ReadTrustedFile(const std::string& path, std::size_t maxBytes,
                                           const FileTrustRule& rule, std::string* why) {
    const UniqueFd fd(OpenTrustedFile(path, maxBytes, rule, why));
    if (!fd.Valid()) return std::nullopt;
    std::optional<std::string> bytes = ReadAllFromFd(fd.Get(), maxBytes);
    if (!bytes && why) {
        const int error = errno;
        *why = OpenRefusal(error, maxBytes);
        errno = error;
    }
    return bytes;
}

std::optional<std::string> ReadOwnFile(const std::string& path, std::size_t maxBytes,
                                       std::string* why) {
    return ReadTrustedFile(path, maxBytes, FileTrustRule{}, why);
}

std::string FolderChainProblem(const std::string& folder) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        return "folder " + folder + " cannot be resolved (" + ErrnoText(errno) + ")";
    std::string path(resolved);
    std::free(resolved);
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return "folder " + path + " cannot be read (" + ErrnoText(errno) + ")";
        if (st.st_uid != 0 && st.st_uid != ::geteuid())
            return "folder " + path + " belongs to " + DescribeUser(st.st_uid);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return "folder " + path + " may be written by " +
                   ((st.st_mode & S_IWOTH) ? "others" : "its group");
        if (path == "/") return {};
        path = FolderOf(path);
    }
}

namespace {

int KindRefusal(const struct stat& st, std::size_t maxBytes, const FileTrustRule& rule) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (!TrustProblemOfStatus(st, rule).empty()) return EACCES;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
    return 0;
}

}  // namespace

bool IsRefusedFileError(int error) { return error == EINVAL || error == EISDIR || error == EFBIG; }

bool AtomicWriteFile(const std::string& path, std::string_view bytes, unsigned mode,
                     const std::function<bool()>& mayRename) {
    AtomicFileWriter writer;
    return writer.Open(path, mode) && writer.Append(bytes) && writer.Commit(mayRename);
}

namespace {

// Small appends are gathered up to this many bytes before they are written; a piece of
// kDirectWrite bytes or more is written as it is.
constexpr std::size_t kWriterBuffer = 256u << 10;
constexpr std::size_t kDirectWrite = 64u << 10;
// Write-back of the written bytes is started whenever this many more have been written, so
// that the disk works while the writer makes the next pieces.
constexpr std::uint64_t kWriteBackStep = 2u << 20;

}  // namespace

bool AtomicFileWriter::Open(const std::string& path, unsigned mode) {
    Abandon();
    path_ = path;
    tmp_ = path + ".tmp";
    failed_ = limitReached_ = false;
    limit_ = UINT64_MAX;
    flushed_ = handedToDisk_ = 0;
    buffer_.clear();
    mode_ = ModeInFolder(FolderOf(path), mode) & ~CurrentUmask();
    // The lock is held until fd_ goes, after the clean-up or the folder's sync.
    fd_ = OpenLockedTemp(tmp_);
    return fd_.Valid();
}

// Removes the temporary file (when its name still holds it) and keeps the cause in errno.
bool AtomicFileWriter::Fail() {
    const int saved = errno;
    failed_ = true;
    if (fd_.Valid()) {
        if (StillNamed(fd_.Get(), tmp_)) ::unlink(tmp_.c_str());
        fd_.Reset();
    }
    errno = saved;
    return false;
}

bool AtomicFileWriter::Flush() {
    if (!WriteAllToFd(fd_.Get(), buffer_)) return Fail();
    flushed_ += buffer_.size();
    buffer_.clear();
    if (flushed_ - handedToDisk_ >= kWriteBackStep) {
        // Only a hint: the fsync of Commit is what makes the file durable.
        ::sync_file_range(fd_.Get(), static_cast<off_t>(handedToDisk_),
                          static_cast<off_t>(flushed_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
        handedToDisk_ = flushed_;
    }
    return true;
}

bool AtomicFileWriter::Append(std::string_view bytes) {
    if (failed_ || !fd_.Valid()) {
        errno = failed_ ? EIO : EBADF;
        return false;
    }
    if (bytes.size() > limit_ - std::min(limit_, Size())) {
        limitReached_ = true;
        errno = EFBIG;
        return Fail();
    }
    if (bytes.size() < kDirectWrite) {
        if (buffer_.size() + bytes.size() > kWriterBuffer && !Flush()) return false;
        buffer_.append(bytes);
        return true;
    }
    // A large piece goes to the file as it is, after what was buffered before it.
    if (!buffer_.empty() && !Flush()) return false;
    if (!WriteAllToFd(fd_.Get(), bytes)) return Fail();
    flushed_ += bytes.size();
    return Flush();
}

bool AtomicFileWriter::Overwrite(std::uint64_t offset, std::string_view bytes) {
    if (failed_ || !fd_.Valid()) {
        errno = failed_ ? EIO : EBADF;
        return false;
    }
    if (offset > Size() || bytes.size() > Size() - offset) {
        errno = EINVAL;
        return false;
    }
    // The part still in the buffer is changed there, the rest in the file.
    const std::uint64_t end = offset + bytes.size();
    if (end > flushed_) {
        const std::uint64_t from = std::max(offset, flushed_);
        buffer_.replace(from - flushed_, end - from, bytes.substr(from - offset));
        bytes = bytes.substr(0, from - offset);
    }
    while (!bytes.empty()) {
        const ssize_t n =
            ::pwrite(fd_.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return Fail();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit(const std::function<bool()>& mayRename) {
    if (failed_ || !fd_.Valid()) {
        errno = failed_ ? EIO : EBADF;
        return false;
    }
    if (!Flush()) return false;
    // A file taken from under its name (for a killed writer's) is not renamed: the name may hold
    // another writer's part by now.
    if (!StillNamed(fd_.Get(), tmp_)) {
        errno = EBUSY;
        return Fail();
    }
    // Whole and on disk: only now may others open it.
    if (::fsync(fd_.Get()) != 0 || ::fchmod(fd_.Get(), mode_) != 0) return Fail();
    if (mayRename && !mayRename()) {
        errno = ECANCELED;
        return Fail();
    }
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) return Fail();
    SyncFolder(FolderOf(path_));
    fd_.Reset();  // lets the lock go
    buffer_ = std::string();
    return true;
}

void AtomicFileWriter::Abandon() {
    if (!fd_.Valid()) return;
    const int saved = errno;
    Fail();
    errno = saved;
}

namespace {

// The age of a kept-aside copy from its name's tail "<seconds>" or "<seconds>-<n>"; nullopt for
// a name of another shape (never removed).
std::optional<std::pair<long long, long long>> BadCopyAge(std::string_view tail) {
    long long seconds = 0, n = 1;
    std::size_t i = 0;
    auto number = [&](long long& out) {
        const std::size_t start = i;
        out = 0;
        while (i < tail.size() && tail[i] >= '0' && tail[i] <= '9' && i - start < 18)
            out = out * 10 + (tail[i++] - '0');
        return i > start;
    };
    if (!number(seconds)) return std::nullopt;
    if (i < tail.size() && tail[i] == '-') {
        ++i;
        if (!number(n)) return std::nullopt;
    }
    if (i != tail.size()) return std::nullopt;
    return std::pair{seconds, n};
}

}  // namespace

void PruneBadCopies(const std::string& path, std::size_t keep, std::int64_t now,
                    std::string_view newest) {
    const std::string folder = FolderOf(path);
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".bad-";
    if (!newest.empty()) newest = newest.substr(newest.find_last_of('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Sorted oldest first: copies from before a clock set back, then by seconds and n.
    std::vector<std::tuple<bool, bool, std::pair<long long, long long>, std::string>> copies;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        const auto age = BadCopyAge(name.substr(prefix.size()));
        // A folder of another user is never taken apart with what it holds, whoever set it
        // aside or named it so: it stays for an administrator and counts for nothing here.
        struct stat st {};
        if (!age || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()))
            continue;
        copies.emplace_back(name == newest, age->first <= now, *age, std::string(name));
        if (copies.size() > 100'000) break;  // a folder flooded by someone else: leave it
    }
    ::closedir(dir);
    if (copies.size() <= keep) return;
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; i + keep < copies.size(); ++i)
        RemoveTree(folder + "/" + std::get<3>(copies[i]));  // a folder of ours goes too
}

bool IsBadCopyName(std::string_view name, std::string_view base) {
    const std::string_view infix = ".bad-";
    return name.size() > base.size() + infix.size() && name.substr(0, base.size()) == base &&
           name.substr(base.size(), infix.size()) == infix &&
           BadCopyAge(name.substr(base.size() + infix.size())).has_value();
}

namespace {

// The file a kept-aside copy was made of: path less every ".bad-<seconds>[-<n>]" at its end.
std::string_view KeptAsideOf(std::string_view path) {
    for (;;) {
        const std::size_t at = path.rfind(".bad-");
        const std::size_t slash = path.find_last_of('/');
        if (at == std::string_view::npos || (slash != std::string_view::npos && at < slash) ||
            !BadCopyAge(path.substr(at + 5)))
            return path;
        path = path.substr(0, at);
    }
}

}  // namespace

std::string MoveAside(const std::string& path, Clock& clock) {
    const std::int64_t now = clock.Now();
    // A copy kept aside before is named after its file again, so its name never grows.
    const std::string of(KeptAsideOf(path));
    const std::string base = of + ".bad-" + std::to_string(now);
    for (int n = 1; n <= 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (name == path) return name;  // it is that copy already
        if (RenameNoReplace(path, name)) {
            PruneBadCopies(of, kKeptBadCopies, now, name);
            SyncFolder(FolderOf(path));
            return name;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool MakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            // An existing component may merely be unwritable; only the result counts.
            if (!IsDirectory(prefix)) return false;
        }
        if (at == std::string::npos) break;
    }
    return IsDirectory(path);
}

namespace {

// Empties the folder open at `folder`. Symbolic links are unlinked as entries.
bool RemoveFolderContents(UniqueFd folder) {
    DIR* dir = ::fdopendir(folder.Get());
    if (dir == nullptr) return false;
    const int dirFd = folder.Release();  // closed with the stream
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            ok = false;
            continue;
        }
        const int child =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0 || !RemoveFolderContents(UniqueFd(child)) ||
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

bool RemoveTree(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return false;
    RemoveFolderContents(std::move(fd));
    return ::rmdir(path.c_str()) == 0;
}

std::string MakeTempFolder(const std::string& prefix, const std::string& parent) {
    std::string pattern = JoinPath(parent, prefix + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    const bool folderSlash = out.back() == '/';
    const bool nameSlash = !name.empty() && name.front() == '/';
    if (folderSlash && nameSlash) {
        name.remove_prefix(1);
    } else if (!folderSlash && !nameSlash) {
        out += '/';
    }
    out += name;
    return out;
}

bool Retry(int attempts, std::int64_t delayMs, const std::function<bool()>& attempt, Clock& clock,
           bool sleepAfterLast) {
    for (int i = 1; i <= attempts; ++i) {
        if (attempt()) return true;
        if (i < attempts || sleepAfterLast) clock.SleepMs(delayMs);
    }
    return false;
}

bool FileLock::Lock(const std::string& path, Mode mode, bool wait, unsigned createMode) {
    Unlock();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                       ModeInFolder(FolderOf(path), createMode)));
    if (!fd.Valid() && mode == Mode::Shared && (errno == EACCES || errno == EROFS)) {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!fd.Valid()) return false;
    const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    useconds_t step = kLockPollFirstUs;
    for (std::int64_t waited = 0;;) {
        if (::flock(fd.Get(), operation | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || !wait || waited >= kFileLockWaitMs * 1000) return false;
        ::usleep(step);
        waited += step;
        step = std::min(step * 2, kLockPollMaxUs);
    }
    fd_ = std::move(fd);
    return true;
}

// Closing the only descriptor of the open file releases the lock.
void FileLock::Unlock() { fd_.Reset(); }

}  // namespace tarvell
