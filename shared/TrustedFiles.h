// Whose files the service takes as written by a trusted hand: the one rule of FileTrustRule
// (platform/Files.h) with the owners this system trusts. Its own files (settings, state files,
// marks, lists, the link secret, support files, archives, the registry's hives, the sibling
// product's database) are root's, that is the service's user's; a settings file handed over is
// root's or that of a user who is a member of the administrators' group now, as the group
// database has it (a session that still carries the group after its user was taken out of it
// does not count). A file that fails is not read: the service sets its own aside by a rename.
#pragma once

#include <string>

#include "platform/Files.h"

namespace tarvell {

// A file the service keeps or reads again: its own, one link, nobody else may write it, and no
// other process holds it open for writing.
FileTrustRule ServiceFileRule();
// A state file read once at the start and written anew before it is read again: its own and
// one link, whatever its mode and whoever holds it (an earlier version may have left it open).
FileTrustRule ReadOnceFileRule();
// A secret: as ServiceFileRule, and nobody else may read it or hold it open at all.
FileTrustRule SecretFileRule();
// A settings file in the hand-over folder: root's or a current member's of `group` (when the
// group does not exist, root's only), one link, nobody else may write it, and no other process
// holds it open for writing.
FileTrustRule HandOverFileRule(const std::string& group);

// The mend, in a few words for an advice line, that makes the file at `path` pass `rule`, as
// what the name holds now shows (it is not opened): the link, folder or other kind replaced by
// the file itself, a second name removed, the owner (`chown`, as "root:tarvell-admin") and the
// mode (`mode`) given, or, when the status passes, the process that holds it ended.
std::string TrustMend(const std::string& path, const FileTrustRule& rule, const std::string& chown,
                      unsigned mode);

}  // namespace tarvell
