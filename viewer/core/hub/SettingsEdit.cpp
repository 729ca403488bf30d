#include "viewer/core/hub/SettingsEdit.h"

#include <mutex>

#include "platform/RecursiveLock.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/hub/SettingsMerge.h"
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

enum class EditStep { Unchanged, Changed, Refused };

// The rounds of an edit. `edit` answers Unchanged when it changed nothing: then nothing is saved
// and `wrote` stays false, unless a copy this machine cannot judge waits: the settings reloaded
// are not the base that copy will make, so the save waits for it and the edit is built again.
// Refused: nothing is saved and the fields are put back to what was reloaded.
EditResult RunEdit(CTarvellApp& app, const std::function<EditStep(CTarvellDoc&)>& edit,
                   bool& wrote) {
    ViewerDocument& document = app.Document();
    RecursiveGuard guard(document.DocumentLock);
    SaveOutcome saved = SaveOutcome::Rebuild;
    wrote = false;
    for (int round = 0; round < kDocumentAttempts && saved == SaveOutcome::Rebuild; ++round) {
        if (!app.ReloadDocument()) return EditResult::ReloadFailed;
        const CTarvellDoc reloaded = document.Fields();
        const EditStep step = edit(document.Fields());
        if (step == EditStep::Refused) {
            document.Fields() = reloaded;
            return EditResult::Conflict;
        }
        if (step == EditStep::Unchanged && !document.LastTrust().copyUnjudged)
            return EditResult::Saved;
        saved = app.SaveFields();
        if (saved != SaveOutcome::Saved) document.Fields() = reloaded;
    }
    wrote = saved == SaveOutcome::Saved;
    return ResultOf(saved);
}

// A request or rule is saved even when it changes nothing (a save that waits again for the
// service is one).
std::function<EditStep(CTarvellDoc&)> AlwaysSaved(const std::function<void(CTarvellDoc&)>& edit) {
    return [&edit](CTarvellDoc& doc) {
        if (edit) edit(doc);
        return EditStep::Changed;
    };
}

// One round of a screen's save on `doc`, the settings as reloaded.
EditStep MergeScreenEdit(const SaveRules& rules, const CTarvellDoc& loaded,
                         const CTarvellDoc& edited, CTarvellDoc& doc) {
    const CTarvellDoc reloaded = doc;
    CTarvellDoc current = doc;
    if (rules.asShown) rules.asShown(loaded, edited, current);
    if (EditsRemovedRows(loaded, edited, current)) return EditStep::Refused;
    doc = current;
    if (!MergeUserChanges(loaded, edited, doc)) {
        doc = reloaded;  // what a screen shows for an empty list is written only with a change
        return EditStep::Unchanged;
    }
    if (rules.broken && rules.broken(SaveRound{loaded, edited, current, doc}))
        return EditStep::Refused;
    return EditStep::Changed;
}

void Announce(CTarvellApp& app, EditResult result, bool wrote) {
    if (result == EditResult::ReloadFailed) return;
    app.NotifyHub(wrote ? HubChange::SettingsSaved : HubChange::SettingsReloaded);
}

}  // namespace

EditResult EditSettings(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit) {
    bool wrote = false;
    const EditResult result = RunEdit(app, AlwaysSaved(edit), wrote);
    Announce(app, result, wrote);
    return result;
}

EditResult EditSettingsQuietly(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit) {
    bool wrote = false;
    return RunEdit(app, AlwaysSaved(edit), wrote);
}

EditResult SaveScreenEdit(CTarvellApp& app, const CTarvellDoc& screen,
                          const std::function<void(CTarvellDoc&)>& store) {
    // A copy: `screen` may be the document's own fields, which each round reloads.
    const CTarvellDoc loaded = screen;
    CTarvellDoc edited = loaded;
    if (store) store(edited);
    bool wrote = false;
    const EditResult result = RunEdit(
        app,
        [&](CTarvellDoc& doc) { return MergeScreenEdit(app.ScreenRules(), loaded, edited, doc); },
        wrote);
    Announce(app, result, wrote);
    return result;
}

unsigned EditResultMessage(EditResult result) {
    switch (result) {
        case EditResult::Saved: return 0;
        case EditResult::ReloadFailed: return str::kSettingsReloadFailed;
        case EditResult::SaveFailed: return str::kSettingsSaveFailed;
        case EditResult::NotServerFolder: return str::kSaveNotServerFolder;
        case EditResult::CopyWaiting: return str::kSaveCopyWaiting;
        case EditResult::SaveUnanswered: return str::kSaveUnanswered;
        case EditResult::Conflict: return str::kSaveConflict;
    }
    return 0;
}

}  // namespace tarvell
