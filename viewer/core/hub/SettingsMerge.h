// What a user changed on a screen, applied to settings that others (another viewer, the service)
// may have changed since the screen was filled: the three-way merge behind every edit a screen
// saves (SettingsEdit.h). A word or text field is taken only where the user's value differs from
// the one the screen was loaded with. A list is applied by the keys of its rows: the rows of a key
// the user added, changed or removed take the place of that key's rows in the current settings,
// and every other row there stays as it is there. Where both changed the same field or the rows
// of the same key, the later save wins. With nobody else's change in between, the settings saved
// are exactly what the screen holds. Plain functions on values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/CTarvellDoc.h"

namespace tarvell {

// How the rows of a list are told apart. The one table that gives each list its kind is
// RowKeyOf; a list it does not name is keyed by its whole rows.
enum class RowKey : std::uint8_t {
    Whole,        // the row itself (device keys, addresses, schedule entries, conditions)
    Position,     // its index: tables whose places are their meaning (export columns, texts)
    ToSemicolon,  // the text before the first ";" (requests and notes by event key, run
                  // commands by name, node entries by node and origin)
    ToSlash,      // the text before the first "/" or ";" (viewer users by identity)
    ToLastSlash,  // the text before the last "/" (SNMP communities, as the service splits them)
    ToBar,        // the text before the first "|" (alert targets without their filters)
};

RowKey RowKeyOf(const DocumentField& field);
// The key of `row` in a list of that kind (the whole row where the separator is missing; empty
// for Position, whose key is the index).
std::string_view KeyOfRow(RowKey kind, std::string_view row);

// `current` with what changed from `loaded` to `edited`: words and texts that differ, lists by
// their keys (see above), Position lists slot by slot (a list the user shortened is cut to the
// user's length). The version text stays current's. True when `current` changed.
bool MergeUserChanges(const CTarvellDoc& loaded, const CTarvellDoc& edited, CTarvellDoc& current);

// One list: the keys of `edited` in its order (a key's rows together, at its first place), each
// with `edited`'s rows where they differ from `loaded`'s and with `current`'s otherwise (none when
// another removed them); `current`'s rows of keys that neither `loaded` nor `edited` has (added
// by others meanwhile) stay behind the row of a screen's key they follow in `current`.
std::vector<std::string> MergeRows(const std::vector<std::string>& loaded,
                                   const std::vector<std::string>& edited,
                                   const std::vector<std::string>& current, RowKey kind);

// The settings a screen counts its user's changes from: `stored`, the settings it was filled from,
// with what the screen then shows written into it by `store` (a clamped spin, padded slots), so
// what its user does not touch is never written. A field the screen writes as nothing (0, empty)
// is one it hides (a detection's devices while it is off, a mode's values while another is
// chosen): it keeps its stored value, so what the screen writes once its user shows it counts.
void CountFromShown(CTarvellDoc& stored, const std::function<void(CTarvellDoc&)>& store);

// Whether the user changed on the screen a row whose key another removed from `current` since the
// screen was filled (a rename is a removal and an addition): merged, the old row would come back
// beside the new one, so such a save is refused rather than guessed. Rows the user only removed
// count for nothing here; Position lists have no keys and are never such an edit.
bool EditsRemovedRows(const CTarvellDoc& loaded, const CTarvellDoc& edited,
                      const CTarvellDoc& current);

// One round of a screen's save as the rules see it: the settings the screen counts from, those
// with the user's changes, those in force (as the screen would show them) and the merged result.
struct SaveRound {
    const CTarvellDoc& loaded;
    const CTarvellDoc& edited;
    const CTarvellDoc& current;
    const CTarvellDoc& merged;
};

// The screens' own rules, which a merged save must still hold. The hub only asks them; they are
// installed by the shell, which sees every screen's rules (ScreenSaveRules). Unset parts ask
// nothing.
struct SaveRules {
    // Rewrites a list of `current` that is empty into what a screen shows for an empty list, where
    // this save changed that list (the Guest entry of the viewer users), so the user's change is
    // merged into what the screen showed.
    std::function<void(const CTarvellDoc& loaded, const CTarvellDoc& edited, CTarvellDoc& current)>
        asShown;
    // True when the merged result breaks a rule that this user's screen did not break.
    std::function<bool(const SaveRound& round)> broken;
};

}  // namespace tarvell
