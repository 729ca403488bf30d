// The screens' rules a merged save is held to (SaveRules of the hub's edit road): each is the rule
// a page itself asks before it stores, taken from the page's own core, so a save that merges one
// administrator's change into another's never stores what neither screen would. Installed once
// into the application object before the window opens; plain functions on values, any thread.
#pragma once

#include "viewer/core/hub/SettingsMerge.h"

namespace tarvell {

// - A list whose empty state means everything (a detection's devices, the prevention schedule,
//   the SNMPv3 networks, the viewer users) is empty only when this user's screen emptied it.
// - Someone keeps the right to open the Access settings, as the Access panel's Delete and
//   Permissions ask.
// - No entry twice, as each list's page compares them (viewer users, alert targets, run
//   commands, communities, networks and excluded addresses ignoring case).
// - The prevention pages' checks across their fields (SNMP blocking needs a write community, a
//   ticked schedule its rows, a ticked automatic unblocking its minutes), the script and WMI
//   pages' (on, their logon and the devices they showed), and the SNMPv3 page's agreement of
//   protocols and security level.
// Every rule but the first counts as broken only when the settings in force and this user's own
// result both keep it, so a save is never refused for what nobody's merge made.
SaveRules ScreenSaveRules();

}  // namespace tarvell
