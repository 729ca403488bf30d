#include "shared/TrustedFiles.h"

#include <sys/stat.h>

#include <cstdio>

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

std::string TrustMend(const std::string& path, const FileTrustRule& rule, const std::string& chown,
                      unsigned mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "put a file of " + chown + " there";
    if (S_ISLNK(st.st_mode)) return "put the file itself there in place of the symbolic link";
    if (!S_ISREG(st.st_mode)) return "remove it and put a file of " + chown + " there";
    if (st.st_nlink != 1)
        return "remove its other name (find -samefile " + path +
               " shows it), or copy it to a new file and use the copy";
    struct stat oneName = st;
    oneName.st_nlink = 1;
    if (TrustProblemOfStatus(oneName, rule).empty())
        return "end the process that holds it (fuser -v " + path + " names it)";
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    return "chown " + chown + " and chmod " + octal + " it";
}

}  // namespace tarvell
