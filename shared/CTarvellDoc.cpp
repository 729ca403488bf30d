#include "shared/CTarvellDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "platform/Accounts.h"
#include "platform/Files.h"
#include "platform/ErrnoText.h"
#include "platform/UniqueFd.h"
#include "shared/TrustedFiles.h"

namespace tarvell {

namespace {

// Settings files are small; anything larger is not ours.
constexpr std::size_t kMaxSettingsBytes = 64u * 1024u * 1024u;
// List entries of one document, all lists together; far above any real network's lists.
constexpr std::size_t kMaxListEntries = 1'000'000;
constexpr mode_t kNewFileMode = CTarvellDoc::kFileMode;

DocResult Failure(DocStatus status, std::string message) { return {status, std::move(message)}; }

std::string FileProblem(std::string_view what, const std::string& path) {
    const int cause = errno;  // before the text's memory is asked for
    return std::string(what) + " " + path + ": " + ErrnoText(cause);
}

enum class OpenResult { Opened, Missing, NotRegular, Failed };

// Opens `path` for reading with the checked open: a FIFO planted under the name cannot stall the
// caller, and the size is bounded by the read. No lock is taken: every writer replaces the file
// by a rename, so what is opened is whole, and a lock that a reader of the folder holds on the
// file can hold back neither a reader nor a writer.
OpenResult OpenChecked(const std::string& path, UniqueFd& handle, std::string& error) {
    handle.Reset(OpenFileForReading(path, static_cast<std::size_t>(-1), FollowLink::No));
    if (handle.Valid()) return OpenResult::Opened;
    if (errno == EINVAL || errno == EISDIR) {
        error = path + " is not a regular file";
        return OpenResult::NotRegular;
    }
    // Taken first: the text's memory may change errno (a failed try of the allocator sets it
    // even when a second one works), and a missing file was then read as unreadable.
    const int cause = errno;
    error = FileProblem("cannot open", path);
    if (cause == ELOOP) return OpenResult::NotRegular;
    // A file where a folder of the path should be: there is no such file either.
    return cause == ENOENT || cause == ENOTDIR ? OpenResult::Missing : OpenResult::Failed;
}

// Puts the finished temporary file under its final name unless a file of that name exists. A
// rename that may not replace does that atomically and keeps the file at one link (a reader
// refuses a file that another name reaches); where the file system cannot refuse the
// replacement itself (sshfs answers EINVAL), a hard link does and the temporary name goes right
// after (the service looks again at a copy it finds with both names), and without hard links
// (some network mounts) the file is renamed after a check, which leaves only a tiny window.
bool PlaceWithoutReplacing(const std::string& temp, const std::string& path) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temp.c_str(), path.c_str()) == 0) return ::unlink(temp.c_str()), true;
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS && errno != EXDEV) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

// Writes a new file under `path` without ever replacing one that exists: the bytes go to a
// unique temporary file that is then linked under the final name.
DocResult CreateNoClobber(const std::string& path, std::string_view bytes,
                          mode_t mode = kNewFileMode,
                          const CTarvellDoc::PlaceCheck& mayPlace = {}) {
    std::string temp = path + ".new-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) return Failure(DocStatus::IoError, FileProblem("cannot create", temp));
    // Private (mkostemp makes it 0600) until it is whole: only then may others open it.
    const bool written =
        WriteAllToFd(fd.Get(), bytes) && ::fsync(fd.Get()) == 0 && ::fchmod(fd.Get(), mode) == 0;
    // Closed before it is placed: a reader asks that nobody holds the file open for writing.
    fd.Reset();
    DocResult result;
    if (!written) {
        result = Failure(DocStatus::IoError, FileProblem("cannot write", temp));
    } else if (mayPlace && !mayPlace()) {
        result = Failure(DocStatus::Withdrawn, "the save of " + path + " was withdrawn");
    } else if (PlaceWithoutReplacing(temp, path)) {
        result.status = DocStatus::Created;
        return result;  // the temporary name is gone
    } else {
        result = Failure(errno == EEXIST ? DocStatus::Busy : DocStatus::IoError,
                         FileProblem("cannot create", path));
    }
    ::unlink(temp.c_str());
    return result;
}

// A stored text made fit for a log line: at most 32 bytes, printable ASCII only.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 32))
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

// A list entry costs the file one byte but memory a string in every copy of the settings, so
// the entries of all lists of one document together are bounded.
std::vector<std::string> ReadBoundedList(ArchiveReader& ar, std::size_t& entriesLeft) {
    const std::uint32_t count = ar.ReadCount();
    if (count > entriesLeft) throw ArchiveError("too many list entries");
    entriesLeft -= count;
    std::vector<std::string> list;
    for (std::uint32_t i = 0; i < count; ++i) list.push_back(ar.ReadText());
    return list;
}

void ReadStep(ArchiveReader& ar, const LayoutStep& step, CTarvellDoc& doc,
              std::size_t& entriesLeft) {
    if (!step.field) {
        doc.*step.legacy = ar.ReadWord();
        return;
    }
    const DocumentField& f = *step.field;
    switch (f.kind) {
        case FieldKind::Word: f.Word(doc) = ar.ReadWord(); break;
        case FieldKind::Text: f.Text(doc) = ar.ReadText(); break;
        case FieldKind::List: f.List(doc) = ReadBoundedList(ar, entriesLeft); break;
    }
}

}  // namespace

CTarvellDoc::CTarvellDoc() : Version(kCurrentDocumentVersion) {}

void CTarvellDoc::SetDefaults() {
    Version = std::string(kCurrentDocumentVersion);
    for (const DocumentField& f : DocumentFields()) {
        switch (f.kind) {
            case FieldKind::Word: f.Word(*this) = f.defaultWord; break;
            case FieldKind::Text: f.Text(*this) = f.defaultText ? f.defaultText : ""; break;
            case FieldKind::List: f.List(*this).clear(); break;
        }
    }
    LegacyWordA = 0;
    LegacyWordB = 0;
    LegacyWordC = 1;
}

void CTarvellDoc::Store(ArchiveWriter& ar) const {
    ar.WriteText(Version);
    for (const DocumentField& f : DocumentFields()) {
        switch (f.kind) {
            case FieldKind::Word: ar.WriteWord(f.Word(*this)); break;
            case FieldKind::Text: ar.WriteText(f.Text(*this)); break;
            case FieldKind::List: ar.WriteStringList(f.List(*this)); break;
        }
    }
}

std::string CTarvellDoc::StoreToBytes() const {
    ArchiveWriter ar;
    Store(ar);
    return ar.TakeBytes();
}

DocResult CTarvellDoc::Load(ArchiveReader& ar, CTarvellDoc& into) {
    try {
        const std::string version = ar.ReadText();
        const auto layout = LayoutForVersion(version);
        if (!layout) {
            return Failure(DocStatus::UnknownVersion,
                           "unknown settings version \"" + Printable(version) + "\"");
        }
        CTarvellDoc scratch = into;
        std::size_t entriesLeft = kMaxListEntries;
        for (const LayoutStep& step : LayoutSteps(*layout))
            ReadStep(ar, step, scratch, entriesLeft);
        into = std::move(scratch);
        return {};
    } catch (const std::bad_alloc&) {
        // Want of memory says nothing about the file, which may be whole: it is not damaged, and
        // nobody sets it aside. "out of memory" fits a string without allocating.
        DocResult result{DocStatus::IoError, "out of memory"};
        try {
            result.message =
                "no memory to read the settings (at byte " + std::to_string(ar.Position()) + ")";
        } catch (const std::bad_alloc&) {
        }
        return result;
    } catch (const std::exception& e) {
        return Failure(DocStatus::Damaged, "damaged settings at byte " +
                                               std::to_string(ar.Position()) + ": " + e.what());
    }
}

DocResult CTarvellDoc::LoadFromBytes(std::string_view bytes, CTarvellDoc& into) {
    ArchiveReader ar(bytes);
    return Load(ar, into);
}

std::string CTarvellDoc::FilePath() const { return JoinPath(folder_, kFileName); }

DocResult CTarvellDoc::LoadFromFile(const std::string& path, Clock& clock) {
    return LoadFromFile(path, clock, nullptr);
}

DocResult CTarvellDoc::LoadFromFile(const std::string& path, Clock&, const FileCheck& check) {
    UniqueFd fd;
    std::string error;
    switch (OpenChecked(path, fd, error)) {
        case OpenResult::Opened: break;
        case OpenResult::Missing: return Failure(DocStatus::Missing, error);
        case OpenResult::NotRegular:
            return Failure(check ? DocStatus::Refused : DocStatus::IoError, error);
        case OpenResult::Failed: return Failure(DocStatus::IoError, error);
    }
    if (check) {
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0)
            return Failure(DocStatus::IoError, FileProblem("cannot check", path));
        const std::string refused = check(fd.Get(), st);
        if (!refused.empty()) return Failure(DocStatus::Refused, path + " is ignored: " + refused);
    }
    const std::optional<std::string> bytes = ReadAllFromFd(fd.Get(), kMaxSettingsBytes);
    if (!bytes) {
        return Failure(DocStatus::IoError,
                       path + (errno == EFBIG ? ": file too large"
                                              : std::string(": read error: ") + ErrnoText(errno)));
    }
    DocResult result = LoadFromBytes(*bytes, *this);
    try {
        if (!result) result.message = path + ": " + result.message;
    } catch (const std::bad_alloc&) {
        // the message stays without the path
    }
    return result;
}

DocResult CTarvellDoc::LoadTrustedFile(const std::string& path, const FileTrustRule& rule) {
    std::string why;
    const UniqueFd fd(OpenTrustedFile(path, kMaxSettingsBytes, rule, &why));
    if (!fd.Valid()) {
        const int cause = errno;
        if (cause == ENOENT || cause == ENOTDIR)
            return Failure(DocStatus::Missing, FileProblem("cannot open", path));
        if (cause == EACCES || cause == ELOOP || IsRefusedFileError(cause))
            return Failure(DocStatus::Refused, why);
        return Failure(DocStatus::IoError, path + ": " + why);
    }
    const std::optional<std::string> bytes = ReadAllFromFd(fd.Get(), kMaxSettingsBytes);
    if (!bytes) return Failure(DocStatus::IoError, path + ": read error: " + ErrnoText(errno));
    DocResult result = LoadFromBytes(*bytes, *this);
    try {
        if (!result) result.message = path + ": " + result.message;
    } catch (const std::bad_alloc&) {
        // the message stays without the path
    }
    return result;
}

DocResult CTarvellDoc::LoadOwnFile(const std::string& path, Clock&) {
    return LoadTrustedFile(path, ServiceFileRule());
}

DocResult CTarvellDoc::SaveToFile(const std::string& path, bool mayCreate,
                                  std::optional<mode_t> fileMode,
                                  const PlaceCheck& mayPlace) const {
    std::string bytes;
    try {
        bytes = StoreToBytes();
    } catch (const std::exception& e) {
        return Failure(DocStatus::IoError, std::string("cannot encode the settings: ") + e.what());
    }
    UniqueFd fd;
    std::string error;
    switch (OpenChecked(path, fd, error)) {
        case OpenResult::Opened: break;
        case OpenResult::Missing:
            if (!mayCreate) return Failure(DocStatus::Missing, error);
            return CreateNoClobber(path, bytes, fileMode.value_or(kNewFileMode), mayPlace);
        case OpenResult::NotRegular:
        case OpenResult::Failed: return Failure(DocStatus::IoError, error);
    }
    struct stat old {};
    if (::fstat(fd.Get(), &old) != 0)
        return Failure(DocStatus::IoError, FileProblem("cannot stat", path));
    const mode_t mode = fileMode.value_or(old.st_mode & 07777);
    bool withdrawn = false;
    const auto mayRename = [&] { return !mayPlace || mayPlace() || (withdrawn = true, false); };
    if (!AtomicWriteFile(path, bytes, mode, mayRename)) {
        if (withdrawn)
            return Failure(DocStatus::Withdrawn, "the save of " + path + " was withdrawn");
        return Failure(DocStatus::IoError, FileProblem("cannot write", path));
    }
    // The umask may have narrowed the new file's mode: the intended bits exactly, through a
    // descriptor of the file just put in place (no link followed, its one name, this user's).
    const UniqueFd placed(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    if (placed.Valid() && ::fstat(placed.Get(), &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_nlink == 1 && now.st_uid == ::geteuid() && (now.st_mode & 07777) != mode)
        ::fchmod(placed.Get(), mode);
    return {};
}

DocResult CTarvellDoc::OnNewDocument(Clock& clock) {
    const std::string path = FilePath();
    DocResult loaded = LoadOwnFile(path, clock);
    if (loaded.status != DocStatus::Missing) return loaded;

    CTarvellDoc fresh = *this;
    fresh.SetDefaults();
    DocResult created = CreateNoClobber(path, fresh.StoreToBytes());
    if (created) {
        *this = std::move(fresh);
        return created;
    }
    // Someone else created it in the meantime: read theirs.
    if (FileExists(path)) return LoadOwnFile(path, clock);
    return created;
}

DocResult CTarvellDoc::OnSaveDocument(Clock& clock) {
    const std::string path = FilePath();
    DocResult last;
    Retry(
        kSaveAttempts, kSaveRetryMs,
        [&] {
            last = SaveToFile(path, false, kFileMode);
            return static_cast<bool>(last);
        },
        clock, true);
    return last;
}

}  // namespace tarvell
