#include "shared/HandOverFile.h"

#include <optional>

#include "platform/Accounts.h"
#include "shared/TrustedFiles.h"

namespace tarvell {

bool IsHandOverOwnerTrusted(uid_t owner, const std::string& group) {
    if (owner == 0) return true;
    const std::optional<gid_t> admins = FindGroupId(group);
    return admins && UserIsInGroup(owner, *admins);
}

bool IsHandOverFileAcceptable(const struct stat& st, const std::string& group, std::string* why) {
    std::string problem = TrustProblemOfStatus(st, HandOverFileRule(group));
    if (problem.empty()) return true;
    if (why) *why = std::move(problem);
    return false;
}

DocResult LoadHandOverFile(const std::string& path, const std::string& group, CTarvellDoc& into,
                           Clock&) {
    DocResult result = into.LoadTrustedFile(path, HandOverFileRule(group));
    if (result.status == DocStatus::Refused)
        result.message = path + " is ignored: " + result.message;
    return result;
}

}  // namespace tarvell
