#include "viewer/core/hub/ViewerDocument.h"

#include <cerrno>
#include <unistd.h>

#include "platform/Accounts.h"
#include "platform/Files.h"
#include "platform/RecursiveLock.h"

namespace tarvell {
namespace {

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string InForceRefusal(const struct stat& file, const struct stat& folder) {
    if (!S_ISREG(file.st_mode)) return "not a regular file";
    if (file.st_uid != folder.st_uid) {
        return "its owner " + DescribeUser(file.st_uid) + " is not the service's account " +
               DescribeUser(folder.st_uid);
    }
    if (file.st_mode & S_IWOTH) return "it is writable by others";
    if (file.st_mode & S_IWGRP) return "it is writable by its group";
    return {};
}

CopyTrust JudgeCopy(const struct stat& st, const std::optional<OwnCopy>& own, bool canJudge,
                    const std::string& group, std::string* why) {
    const auto refuse = [&](CopyTrust trust, std::string reason) {
        if (why) *why = std::move(reason);
        return trust;
    };
    // Where the server's users are this machine's, the service's own rule decides, for a copy of
    // this viewer as for any other.
    if (canJudge) {
        if (!IsHandOverFileAcceptable(st, group, why)) return CopyTrust::Refused;
        return st.st_uid == ::geteuid() ? CopyTrust::Own : CopyTrust::Taken;
    }
    if (!S_ISREG(st.st_mode)) return refuse(CopyTrust::Refused, "not a regular file");
    if (st.st_mode & S_IWOTH) return refuse(CopyTrust::Refused, "it is writable by others");
    if (own) {
        if (st.st_dev == own->dev && st.st_ino == own->ino && st.st_size == own->size &&
            ModifiedNs(st) == own->mtimeNs)
            return CopyTrust::Own;
        // Written as the account this viewer's saves land as there, and nobody else may write it.
        if (st.st_uid == own->owner && (!(st.st_mode & S_IWGRP) || st.st_gid == own->group))
            return CopyTrust::Own;
    }
    if (st.st_uid == ::geteuid() && !(st.st_mode & S_IWGRP)) return CopyTrust::Own;
    return refuse(CopyTrust::Unjudged, "its owner uid " + std::to_string(st.st_uid) +
                                           " is not known on this machine");
}

ViewerDocument::ViewerDocument(std::string version, Clock& clock, std::string handOverGroup)
    : version_(std::move(version)), clock_(clock), handOverGroup_(std::move(handOverGroup)) {
    doc_.Version = version_;
    snapshot_ = std::make_shared<const CTarvellDoc>(doc_);
}

std::string ViewerDocument::SettingsPath(const std::string& serverFolder) {
    return JoinPath(serverFolder, "Tarvell.ini");
}

std::string ViewerDocument::HandOverPath(const std::string& serverFolder) {
    return JoinPath(JoinPath(serverFolder, "handover"), "Tarvell.ini");
}

bool ViewerDocument::OnNewDocument(const std::string& serverName, const std::string& serverFolder) {
    RecursiveGuard guard(DocumentLock);
    std::optional<SettingsRead> fresh = ReadSettings(serverFolder);
    if (!fresh) return false;
    Adopt(std::move(*fresh), serverName);
    return true;
}

void ViewerDocument::Adopt(SettingsRead read, const std::string& title) {
    RecursiveGuard guard(DocumentLock);
    Adopt(std::move(read.doc), title);
    read.doc = CTarvellDoc();
    std::lock_guard<std::mutex> state(stateLock_);
    lastTrust_ = std::move(read);
}

std::optional<CTarvellDoc> ViewerDocument::ReadServerFile(const std::string& serverFolder) const {
    std::optional<SettingsRead> read = ReadSettings(serverFolder);
    if (!read) return std::nullopt;
    return std::move(read->doc);
}

std::optional<OwnCopy> ViewerDocument::OwnCopyOf(const std::string& serverFolder) const {
    std::lock_guard<std::mutex> guard(ownLock_);
    const auto it = own_.find(serverFolder);
    if (it == own_.end()) return std::nullopt;
    return it->second;
}

bool ViewerDocument::CanJudge(const std::string& serverFolder) const {
    struct stat folder {};
    if (::stat(JoinPath(serverFolder, "handover").c_str(), &folder) != 0) return false;
    const std::optional<gid_t> admins = FindGroupId(handOverGroup_);
    return admins && *admins == folder.st_gid;
}

std::optional<SettingsRead> ViewerDocument::ReadSettings(const std::string& serverFolder,
                                                         int attempts) const {
    if (serverFolder.empty()) return std::nullopt;
    const std::shared_ptr<const CTarvellDoc> base = Snapshot();
    const std::string pending = HandOverPath(serverFolder);
    const std::optional<OwnCopy> own = OwnCopyOf(serverFolder);
    const bool canJudge = CanJudge(serverFolder);
    // Each failed attempt of a retried read is followed by its wait; a single one is not.
    const std::int64_t wait = attempts > 1 ? kDocumentRetryMs : 0;
    for (int attempt = 0; attempt < attempts; ++attempt, wait && (clock_.SleepMs(wait), true)) {
        SettingsRead read;
        read.doc = *base;
        CopyTrust trust = CopyTrust::Refused;
        const DocResult copy =
            read.doc.LoadFromFile(pending, clock_, [&](int, const struct stat& st) {
                std::string why;
                trust = JudgeCopy(st, own, canJudge, handOverGroup_, &why);
                return trust == CopyTrust::Own || trust == CopyTrust::Taken ? std::string() : why;
            });
        if (copy) {
            // What the service runs on meanwhile still matters to the summary.
            struct stat file {};
            struct stat folder {};
            if (::stat(serverFolder.c_str(), &folder) == 0) {
                read.folderDevice = folder.st_dev;
                if (::lstat(SettingsPath(serverFolder).c_str(), &file) == 0)
                    read.inForceRefused = InForceRefusal(file, folder);
            }
            read.fromCopy = true;
            return read;
        }
        // A copy being written is waited for. Any other copy that cannot be read (none, one the
        // service refuses or this machine cannot judge, a folder, a damaged or unreadable file),
        // and one still being written at the last attempt, leaves the service's own file to be
        // shown; the summary says that a copy is waiting and not taken over.
        if (copy.status == DocStatus::Busy && attempt + 1 < attempts) continue;
        read.copyUnjudged = copy.status == DocStatus::Refused && trust == CopyTrust::Unjudged;
        struct stat folder {};
        if (::stat(serverFolder.c_str(), &folder) != 0) continue;
        read.folderDevice = folder.st_dev;
        read.doc = *base;
        const DocResult inForce = read.doc.LoadFromFile(
            SettingsPath(serverFolder), clock_, [&](int, const struct stat& st) {
                read.inForceRefused = InForceRefusal(st, folder);
                return read.inForceRefused;
            });
        if (inForce) return read;
        // A folder, a link or a FIFO there is no settings file to read; a file that is not the
        // service's makes it run on the defaults: nothing of it is shown or saved again.
        if (inForce.status != DocStatus::Refused || read.inForceRefused.empty()) continue;
        read.doc = CTarvellDoc();
        read.doc.SetDefaults();
        return read;
    }
    return std::nullopt;
}

SettingsRead ViewerDocument::LastTrust() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return lastTrust_;
}

void ViewerDocument::Adopt(CTarvellDoc doc, const std::string& title) {
    RecursiveGuard guard(DocumentLock);
    doc_ = std::move(doc);
    doc_.Version = version_;
    std::lock_guard<std::mutex> state(stateLock_);
    title_ = title;
    loaded_ = true;
    snapshot_ = std::make_shared<const CTarvellDoc>(doc_);
}

bool ViewerDocument::OnSaveDocument(const std::string& serverFolder) {
    RecursiveGuard guard(DocumentLock);
    if (SaveCopy(doc_, serverFolder, LastTrust().folderDevice) != SaveOutcome::Saved) return false;
    MarkSaved(doc_);
    return true;
}

SaveOutcome ViewerDocument::SaveCopy(const CTarvellDoc& doc, const std::string& serverFolder,
                                     dev_t device, SaveTicket* ticket) {
    if (serverFolder.empty()) return SaveOutcome::Failed;
    const std::string folder = JoinPath(serverFolder, "handover");
    const std::string pending = HandOverPath(serverFolder);
    // Asked once the copy is whole: a save given up meanwhile is never put in place.
    const CTarvellDoc::PlaceCheck mayPlace = [&] {
        if (placingHook_) placingHook_(false);
        if (ticket && !ticket->BeginPlacing()) return false;
        if (placingHook_) placingHook_(true);
        return true;
    };
    bool waited = false;  // another's copy was waited for at an earlier attempt
    bool waiting = false;
    for (int attempt = 0; attempt < kDocumentAttempts;
         ++attempt, clock_.SleepMs(kDocumentRetryMs)) {
        if (ticket && ticket->GivenUp()) return SaveOutcome::Withdrawn;
        // The service makes its handover/ folder; one missing is a folder that is not the
        // server's (a share that ended leaves its empty mount point), and one on another file
        // system than the settings came from is another folder under the same name.
        struct stat top {};
        struct stat handOver {};
        if (::stat(serverFolder.c_str(), &top) != 0) continue;
        if (::stat(folder.c_str(), &handOver) != 0 && errno != ENOENT && errno != ENOTDIR) continue;
        if (!S_ISDIR(handOver.st_mode) || (device != 0 && top.st_dev != device))
            return SaveOutcome::NotServerFolder;
        const bool canJudge = CanJudge(serverFolder);
        // Another's copy that this machine cannot judge waits for the service to take or set it
        // aside: replaced, it would be handed over again under this user's name. Once it is
        // gone, `doc` may undo what the service took from it: it is built again first.
        struct stat other {};
        waiting = ::lstat(pending.c_str(), &other) == 0 &&
                  JudgeCopy(other, OwnCopyOf(serverFolder), canJudge, handOverGroup_) ==
                      CopyTrust::Unjudged;
        if (waiting) {
            waited = true;
            continue;
        }
        if (waited) return SaveOutcome::Rebuild;
        const DocResult written = doc.SaveToFile(pending, true, kHandOverFileMode, mayPlace);
        if (written.status == DocStatus::Withdrawn) return SaveOutcome::Withdrawn;
        if (!written) continue;
        struct stat saved {};
        if (::lstat(pending.c_str(), &saved) != 0) continue;
        // A copy the service would refuse is no save: taken back, so nobody builds on it.
        if (canJudge && !IsHandOverFileAcceptable(saved, handOverGroup_)) {
            RemoveFile(pending);
            return SaveOutcome::Failed;
        }
        std::lock_guard<std::mutex> own(ownLock_);
        own_[serverFolder] = OwnCopy{saved.st_dev, saved.st_ino, saved.st_size,
                                     ModifiedNs(saved), saved.st_uid, saved.st_gid};
        return SaveOutcome::Saved;
    }
    return waiting ? SaveOutcome::OtherWaiting : SaveOutcome::Failed;
}

void ViewerDocument::MarkSaved(const CTarvellDoc& doc) {
    auto snapshot = std::make_shared<const CTarvellDoc>(doc);
    std::lock_guard<std::mutex> state(stateLock_);
    lastTrust_.fromCopy = true;
    lastTrust_.copyUnjudged = false;
    snapshot_ = std::move(snapshot);
}

std::shared_ptr<const CTarvellDoc> ViewerDocument::Snapshot() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return snapshot_;
}

std::string ViewerDocument::Title() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return title_;
}

bool ViewerDocument::Loaded() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return loaded_;
}

}  // namespace tarvell
