// The pages of the protection area, entered into the main view's page table, and the property
// pages of the protection list's rows.
#pragma once

#include <functional>

#include "viewer/core/hub/SettingsEdit.h"
#include "viewer/core/hub/SettingsMerge.h"
#include "viewer/core/base/CommandIds.h"

namespace tarvell {

class CPropertyPage;
class CProtectionListWnd;
class PageTable;

void RegisterProtectionPages(PageTable& table);

// Builds the property page of one row; the page reaches the settings and the service through
// list.Context() and sets its row's image with list.SetRowActive after a successful save.
using ProtectionPageMaker = std::function<CPropertyPage*(CProtectionListWnd& list)>;
// The page of row `row` (0..5) of the side of `mode` (32795 or 32796); an empty maker removes it.
void SetProtectionPage(CommandId mode, int row, ProtectionPageMaker maker);

// Opens the row's page alone in a modal property sheet captioned with the row's title and
// returns the sheet's result; 0, and nothing shown, for a row without a page.
int OpenProtectionPage(CommandId mode, int row, CProtectionListWnd& list);

// A page's OK (and Apply) as one screen edit (SaveScreenEdit): reloads the settings; `store`
// writes the page into a copy of `opened`, the settings the page was filled from, and only what
// that changed goes into the reloaded settings, which are saved. Once saved, `opened` becomes
// what was stored and the row's image follows the saved settings; a failed edit is told (20040
// or 20041) and leaves the image as it was; refused for another's change meanwhile (20123),
// `page` (when given) is filled again (OnInitDialog) from the settings in force.
EditResult SaveProtectionPage(CProtectionListWnd& list, int row, CTarvellDoc& opened,
                              const std::function<void(CTarvellDoc&)>& store,
                              CPropertyPage* page = nullptr);

}  // namespace tarvell
