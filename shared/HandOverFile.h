// The settings file an administrator's viewer leaves for the service in the hand-over folder,
// and who may leave one there. The folder is shared with the administrators (group
// tarvell-admin, mode 3770). The service takes a file there over, and the viewer shows it as the
// settings about to be in force, only when it passes HandOverFileRule (shared/TrustedFiles.h): a
// regular file with one link, owned by root or one of them and writable by nobody else, not even
// by the group (the viewer writes its copies 0640). Both programs decide by that one rule, so the
// viewer never shows, nor saves again as its user's own, a file the service refuses; the service
// also asks the kernel that no other process holds the file open for writing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/Clock.h"
#include "shared/CTarvellDoc.h"

namespace tarvell {

inline constexpr const char* kHandOverGroup = "tarvell-admin";

// Root, or a user who belongs to `group` now (primary group or listed member). When the group
// does not exist only root is trusted.
bool IsHandOverOwnerTrusted(uid_t owner, const std::string& group = kHandOverGroup);

// What the status of the opened file shows of HandOverFileRule(group), so that what was checked
// is what is read. On refusal `why` (when given) says why, for the log.
bool IsHandOverFileAcceptable(const struct stat& st, const std::string& group = kHandOverGroup,
                              std::string* why = nullptr);

// Loads the hand-over file at `path` into `into` when the whole of HandOverFileRule(group) holds
// for it (the kernel asked as well); a link is not followed. DocStatus::Missing when there is none,
// DocStatus::Refused (the reason in the message) for a link, a FIFO or any other file the rule
// refuses; otherwise as CTarvellDoc::LoadFromFile.
DocResult LoadHandOverFile(const std::string& path, const std::string& group, CTarvellDoc& into,
                           Clock& clock = DefaultClock());

}  // namespace tarvell
