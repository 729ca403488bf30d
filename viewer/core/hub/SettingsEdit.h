// The one way to change the settings of the current server: reload them, change the fields,
// save them, all under the document's lock, so two edits never interleave and an edit never
// lands on a copy older than the server's file. An edit is applied to the settings as reloaded:
// when the save had to wait for another's copy, they are read again and the same edit applied to
// them, so what the service took from that copy meanwhile is kept. A request or a rule (a block,
// a note, defaults filled in) is a function of the settings; what a user changed on a screen is
// the pair (settings the screen was filled from, those settings with the user's changes), merged
// into the reloaded ones (SettingsMerge.h), so a save never puts back what another changed since
// the screen was filled. Where both changed a field, the later save wins.
#pragma once

#include <functional>

namespace tarvell {

class CTarvellApp;
class CTarvellDoc;

enum class EditResult {
    Saved,
    ReloadFailed,
    SaveFailed,
    NotServerFolder,  // the server's folder holds no handover/ (its share is not mounted there)
    CopyWaiting,      // a copy saved earlier, this machine cannot tell by whom, still waits
    SaveUnanswered,   // given up at its bound while being put in place: it may still be taken
    Conflict,  // a screen's change, merged with another's, would break a screen's rule: not saved
};

// Holds DocumentLock from the reload through `edit` to the save, and through each round that is
// built again after a wait (up to kDocumentAttempts; `edit` must give the same result on the same
// settings, as it runs once per round). ReloadFailed: `edit` did not run and nothing changed.
// Any other failure: the fields are put back to what was reloaded. Each successful reload and
// save renews CTarvellApp::ReaderSettings().
// Afterwards (no lock held) the hub's listeners hear SettingsSaved, or SettingsReloaded when the
// save failed (the fields are the reloaded ones then).
EditResult EditSettings(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit);
// The same without telling the listeners, for the hub's mutators: they hold a hub lock during
// the edit and, once it is released, announce their own change (which covers the save).
EditResult EditSettingsQuietly(CTarvellApp& app, const std::function<void(CTarvellDoc&)>& edit);

// A screen's save: `store` writes what the screen holds into a copy of `loaded`, the settings the
// screen was filled from; what that changed is merged (MergeUserChanges) into the settings
// reloaded at the save and after each wait, as EditSettings does with an edit. When they already
// hold all of it, nothing is written: Saved, and the listeners hear SettingsReloaded. `loaded`
// is copied first (it may be the document's own fields).
// Conflict, with nothing written and the fields as reloaded (the listeners hear SettingsReloaded):
// the user changed a row another removed since the screen was filled (EditsRemovedRows), or the
// merged result breaks a rule of the screens (CTarvellApp::ScreenRules) that this user's screen
// kept. Asked in every round, on the settings as they would be saved.
EditResult SaveScreenEdit(CTarvellApp& app, const CTarvellDoc& loaded,
                          const std::function<void(CTarvellDoc&)>& store);

// The message of a failed edit: 20040 after a failed reload, 20041 after a failed save, 20120
// to 20122 for a folder that is not the server's, a copy still waiting and a save that may still
// be taken, 20123 when another's change meanwhile conflicts; 0 when saved.
unsigned EditResultMessage(EditResult result);

}  // namespace tarvell
