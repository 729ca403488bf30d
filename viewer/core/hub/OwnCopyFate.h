// What became of the settings copy this viewer's last save left in a server's hand-over folder:
// still waiting there, gone (the service took it over, or someone removed it), or set aside by
// the service, which renames a copy it will not take to handover/Tarvell.ini.bad-<seconds>[-<n>]
// and goes on with the settings in force. The hub asks once per reader pass while the answer can
// still change; what it finds is the summary's state and the settings screen's notice.
//
// Input: the server's folder as this machine sees it (a mount of another machine's folder, where
// names, owners and inode numbers are what the mount makes of them). Nothing is changed there.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "viewer/core/hub/ViewerDocument.h"

namespace tarvell {

enum class CopyFate { Waiting, Gone, SetAside };

struct OwnCopyFate {
    CopyFate fate = CopyFate::Gone;
    std::string keptAs;  // SetAside: the path of the copy as this machine sees it
};

// True when `st` is the file `own` describes, seen again under the same or another name: a
// rename keeps the size, modification time and owner, while a mount may give the renamed file
// another inode number (sshfs numbers the names it has seen).
bool IsSameCopy(const struct stat& st, const OwnCopy& own);
// The same save: what two records of this viewer's saves tell apart.
bool SameSave(const OwnCopy& a, const OwnCopy& b);

// Looks for `own` in <serverFolder>/handover: as Tarvell.ini (Waiting), as a copy the service
// kept aside (SetAside), or nowhere (Gone). At most kMaxHandOverEntries names of the folder are
// looked at. nullopt when the folder cannot be read (a share that ended or refuses): nothing is
// known then.
inline constexpr int kMaxHandOverEntries = 1000;
std::optional<OwnCopyFate> FindOwnCopy(const std::string& serverFolder, const OwnCopy& own);

}  // namespace tarvell
