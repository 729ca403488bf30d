#include "viewer/core/shell/SaveRules.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Text.h"
#include "viewer/core/protection/DetectionPages.h"
#include "viewer/core/protection/PreventionPages.h"
#include "viewer/core/protection/WmiConditions.h"
#include "viewer/core/settings/AccessSettings.h"
#include "viewer/core/settings/AlertTargets.h"
#include "viewer/core/settings/RunCommands.h"
#include "viewer/core/settings/SnmpSettings.h"

namespace tarvell {

namespace {

using Rows = std::vector<std::string> CTarvellDoc::*;

// Lists whose empty state means every device, every hour, every network or everyone.
const Rows kEmptyMeansAll[] = {
    &CTarvellDoc::BlackListDevices,   &CTarvellDoc::WhiteListDevices,
    &CTarvellDoc::NodesCountDevices,  &CTarvellDoc::NewMacDevices,
    &CTarvellDoc::NewIpDevices,       &CTarvellDoc::NewNameDevices,
    &CTarvellDoc::NewUserDevices,     &CTarvellDoc::ChangedIpDevices,
    &CTarvellDoc::ChangedNameDevices, &CTarvellDoc::ChangedUserDevices,
    &CTarvellDoc::ChangedPortDevices, &CTarvellDoc::ReceiveDevices,
    &CTarvellDoc::TransmitDevices,    &CTarvellDoc::BroadcastDevices,
    &CTarvellDoc::ErrorsDevices,      &CTarvellDoc::ThreatDevices,
    &CTarvellDoc::WmiDevices,         &CTarvellDoc::LinkupScriptDevices,
    &CTarvellDoc::PreventionSchedule, &CTarvellDoc::SnmpNetworks,
    &CTarvellDoc::ViewerUsers,
};

bool EmptiedByMerge(const SaveRound& r) {
    for (const Rows list : kEmptyMeansAll)
        if ((r.merged.*list).empty() && !(r.edited.*list).empty() &&
            r.edited.*list != r.loaded.*list)
            return true;
    return false;
}

// The entries of a list as its page tells them apart; two equal names are one entry twice.
using Names = std::vector<std::string>;

bool HasTwin(const Names& names) {
    std::unordered_set<std::string> seen;
    for (const std::string& name : names)
        if (!seen.insert(ToLowerAscii(name)).second) return true;
    return false;
}

Names Keyed(const std::vector<std::string>& rows, RowKey kind) {
    Names out;
    for (const std::string& row : rows) out.emplace_back(KeyOfRow(kind, row));
    return out;
}

Names TargetNames(const CTarvellDoc& doc, TargetFamily family) {
    const TargetFamilyInfo& info = FamilyInfo(family);
    TargetList targets;
    targets.Load(doc.*info.field, info.splitAtLast);
    Names out;
    for (int row = 0; row < targets.Count(); ++row) out.push_back(targets.Target(row));
    return out;
}

Names CommandNames(const CTarvellDoc& doc) {
    RunCommandList commands;
    commands.Load(doc.RunCommands);
    return commands.Names();
}

Names UserNames(const CTarvellDoc& doc) {
    Names out;
    for (const std::string& entry : doc.ViewerUsers) out.push_back(IdentityOf(entry));
    return out;
}

bool HoldsTwin(const CTarvellDoc& doc) {
    return HasTwin(UserNames(doc)) || HasTwin(TargetNames(doc, TargetFamily::Recipients)) ||
           HasTwin(TargetNames(doc, TargetFamily::Managers)) ||
           HasTwin(TargetNames(doc, TargetFamily::Listeners)) || HasTwin(CommandNames(doc)) ||
           HasTwin(Keyed(doc.SnmpCommunities, RowKey::ToLastSlash)) ||
           HasTwin(Keyed(doc.SnmpNetworks, RowKey::ToSlash)) ||
           HasTwin(Keyed(doc.UnmanagedIps, RowKey::ToSlash)) || HasTwin(doc.UnmanagedMacs);
}

// Users listed, and none of them may open the Access settings (an empty list lets everyone).
bool AccessLost(const CTarvellDoc& doc) {
    return !doc.ViewerUsers.empty() && !AccessKept(doc.ViewerUsers, {}, false);
}

bool PreventionUnchecked(const CTarvellDoc& doc) {
    return Check(LoadPreventSnmp(doc), doc) != 0 || Check(LoadPreventSchedule(doc)) != 0 ||
           Check(LoadPreventUnblock(doc)) != 0;
}

// The script and WMI detections as their pages store them: on, with the logon their checks ask
// for where the service has no user account, and the devices their page showed (an empty list
// there is every device).
bool DetectionUnchecked(const CTarvellDoc& doc) {
    const ScriptPage script = LoadScript(doc);
    const WmiPage wmi = LoadWmi(doc);
    return Check(script, false) != 0 || Check(wmi, false) != 0 ||
           (script.master && doc.LinkupScriptDevices.empty()) ||
           (wmi.master && doc.WmiDevices.empty());
}

// A rule the merge broke: the merged result breaks it, the settings in force and the user's own
// result keep it.
template <class Rule>
bool BrokenByMerge(const SaveRound& r, Rule rule) {
    return rule(r.merged) && !rule(r.edited) && !rule(r.current);
}

}  // namespace

SaveRules ScreenSaveRules() {
    SaveRules rules;
    rules.asShown = [](const CTarvellDoc& loaded, const CTarvellDoc& edited, CTarvellDoc& current) {
        if (edited.ViewerUsers != loaded.ViewerUsers)
            current.ViewerUsers = UsersToShow(current.ViewerUsers);
    };
    rules.broken = [](const SaveRound& r) {
        return EmptiedByMerge(r) || BrokenByMerge(r, HoldsTwin) || BrokenByMerge(r, AccessLost) ||
               BrokenByMerge(r, PreventionUnchecked) || BrokenByMerge(r, DetectionUnchecked) ||
               BrokenByMerge(r, [](const CTarvellDoc& d) { return !SnmpV3Agrees(d); });
    };
    return rules;
}

}  // namespace tarvell
