#include "shared/TrustedFiles.h"

#include "shared/HandOverFile.h"

namespace tarvell {

FileTrustRule ServiceFileRule() { return FileTrustRule{}; }

FileTrustRule ReadOnceFileRule() {
    FileTrustRule rule;
    rule.openModeAllowed = true;
    rule.held = FileTrustRule::Held::NotAsked;
    return rule;
}

FileTrustRule SecretFileRule() {
    FileTrustRule rule;
    rule.othersMayRead = false;
    rule.held = FileTrustRule::Held::Nobody;
    return rule;
}

FileTrustRule HandOverFileRule(const std::string& group) {
    FileTrustRule rule;
    rule.ownerTrusted = [group](uid_t owner) { return IsHandOverOwnerTrusted(owner, group); };
    rule.ownerRefused = "neither root nor an administrator";
    return rule;
}

}  // namespace tarvell
