#include "viewer/core/hub/SettingsEdit.h"

#include <mutex>

#include "platform/RecursiveLock.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/base/StringTable.h"

namespace tarvell {

namespace {

EditResult ResultOf(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::Saved: return EditResult::Saved;
        case SaveOutcome::NotServerFolder: return EditResult::NotServerFolder;
        case SaveOutcome::OtherWaiting:
        case SaveOutcome::Rebuild: return EditResult::CopyWaiting;
        case SaveOutcome::Unanswered: return EditResult::SaveUnanswered;
        case SaveOutcome::Failed:
        case SaveOutcome::Withdrawn: break;
    }
    return EditResult::SaveFailed;
}

}  // namespace

EditResult EditSettings(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit) {
    const EditResult result = EditSettingsQuietly(app, edit);
    if (result == EditResult::Saved) app.NotifyHub(HubChange::SettingsSaved);
    else if (result != EditResult::ReloadFailed) app.NotifyHub(HubChange::SettingsReloaded);
    return result;
}

EditResult EditSettingsQuietly(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit) {
    ViewerDocument& document = app.Document();
    RecursiveGuard guard(document.DocumentLock);
    SaveOutcome saved = SaveOutcome::Rebuild;
    for (int round = 0; round < kDocumentAttempts && saved == SaveOutcome::Rebuild; ++round) {
        if (!app.ReloadDocument()) return EditResult::ReloadFailed;
        const CTarvellDoc reloaded = document.Fields();
        if (edit) edit(document.Fields());
        saved = app.SaveFields();
        if (saved != SaveOutcome::Saved) document.Fields() = reloaded;
    }
    return ResultOf(saved);
}

unsigned EditResultMessage(EditResult result) {
    switch (result) {
        case EditResult::Saved: return 0;
        case EditResult::ReloadFailed: return str::kSettingsReloadFailed;
        case EditResult::SaveFailed: return str::kSettingsSaveFailed;
        case EditResult::NotServerFolder: return str::kSaveNotServerFolder;
        case EditResult::CopyWaiting: return str::kSaveCopyWaiting;
        case EditResult::SaveUnanswered: return str::kSaveUnanswered;
    }
    return 0;
}

}  // namespace tarvell
