// What the service needs around it on this machine, made by registration (-Service) and checked
// again at every start, so that the foreground service (-Run) works without a registration too:
// - the administrators' group tarvell-admin: its members read the service's state and hand
//   settings and requests over; nobody else does either;
// - the service folder, root:tarvell-admin 2750 (a tighter mode an administrator chose is
//   kept): the set-group-ID bit gives every file made there the group, and ModeInFolder
//   (platform/Files.h) keeps others out of each new file;
// - the hand-over folder <service folder>/handover, root:tarvell-admin 3770 (the sticky bit: a
//   member can rename or remove only her own entries, never another's); something else
//   under that name (a link, a file) is moved aside to handover.bad-<seconds> first;
// - the registry store's machine folder.
// Both folders are opened without following a link and changed through their descriptors.
// What an earlier version let others leave in them is dealt with before anything is written
// there: whatever stands at a name the service's writers use beside a state file and is not the
// service's own (a link, a folder, another user's file) is removed or, a folder, moved aside;
// every entry of the hand-over folder but the settings file that the hand-over rule refuses is
// moved aside. Then the files the service reads or writes are judged (ConformFolderFiles): what
// is not the service's, or another may have written or may still write, is moved aside by a
// rename (the service starts as it would without it; the settings file: on the defaults; the
// link secret is made anew), and what an earlier version left open is closed. Every other name
// in the folder is left as it is. The registry store's machine folder is closed like the
// service folder (root's, 0755), and a hive in it that fails the rule is moved aside. Nothing is
// made or changed when all is as it should be, so a second run reports nothing. The group is only
// ever made on this machine itself (TARVELL_ROOT "/"), as root; under a test root an existing group
// is used and a missing one left alone.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell {

inline constexpr unsigned kServiceFolderMode = 02750;
inline constexpr unsigned kHandOverFolderMode = 03770;

struct InstallationLayout {
    std::string serviceFolder;   // empty: nothing is prepared
    std::string registryFolder;  // the machine hives; empty: left alone
    std::string group;           // the administrators' group
    bool mayMakeGroup = false;
    // Makes the group; true when it exists afterwards. nullptr: groupadd --system.
    std::function<bool(const std::string& group)> makeGroup;

    // This process's layout: TARVELL_ROOT, TARVELL_HOME and the effective user.
    static InstallationLayout FromProcess();
};

struct PreparationReport {
    std::vector<std::string> changes;   // what was made or changed, one line each
    std::vector<std::string> problems;  // what could not be done, one line each
    // Files at a name the service reads that are another user's or may still be changed by
    // others, and could be neither replaced nor moved aside: the service must not start on them
    // (-Service then exits non-zero, -Run and the unit do not start).
    std::vector<std::string> stillOpen;
};

PreparationReport PrepareInstallation(const InstallationLayout& layout);

// What the start does with each regular file directly in `folder` that the service reads or
// writes (its state files, daily archives, settings, marks, the action links' key and log...).
// Trust is decided first, on the file opened without following a link, before anything is
// copied or changed: anything at those names that is not a regular file (notFiles), a file of
// another user (notOwn) and one that another name reaches as well (a second link) are never
// the service's. Of its own files, one that the group or others may write or that another
// process holds open for writing (asked of the kernel, FileTrustRule) is refused, and the caller
// sets it aside by a rename, when the service reads it again during the run (the settings,
// marks, lists, the boot counter, support files, today's daily archive): what another may have
// written or may still write is never read. The link secret is refused also when the group or
// others may read it or another process holds it open at all. A state file read only at the
// start (Tarvell.db, Tarvell.log, Tarvell.eml) or a file the service only writes (past daily
// archives, Http.log) is replaced by a closed copy instead, renamed over its name, so that a
// descriptor opened while the file was open reaches nothing the service reads; no copy is
// longer than a state file may be (kMaxStateFileBytes). A copy of a state file read only at the
// start that fails for want of a resource (room, memory, a working disk, a file-size limit)
// leaves the file in force, closed in place. A file that passes is brought to what the folder
// asks of a new file (see ModeInFolder; with the set-group-ID bit, the folder's group too)
// through its descriptor. Every other name is left alone (kept-aside copies among them); a
// folder that is a link is not entered.
struct ConformedFiles {
    struct Failure {
        std::string name, why;
        unsigned mode;  // the one asked of it
        bool inForce;   // for want of a resource: left at its name, mode closed in place
    };
    struct Refused {
        std::string name, why;
        bool secret;  // the link secret: replaced by a new one
    };
    struct NotOwn {
        std::string name;
        uid_t owner;
    };
    struct NotFile {
        std::string name, kind;  // kind: "a symbolic link", "a folder", ...
    };
    std::vector<std::string> replaced;  // by closed copies; names, in the folder's order
    std::vector<std::string> closed;    // given the folder's group and mode in place
    std::vector<Failure> failed;
    std::vector<Refused> refused;  // to be set aside, decided before anything was copied
    std::vector<NotOwn> notOwn;
    std::vector<NotFile> notFiles;
};
ConformedFiles ConformFolderFiles(const std::string& folder);

// Why a machine hive of the registry store in `folder` must not be read: the rule for the
// service's files (ServiceFileRule) fails for it, or for a folder above it (FolderChainProblem).
// Empty when it may be read or there is no such file.
std::string RegistryHiveProblem(const std::string& hiveFile);

// The names the service's writers make beside a file of the service folder and remove again:
// "<name>.tmp" of the settings file, a state file, the boot counter, the alert channels' mark,
// the used action links or a daily archive, and the settings file's "Tarvell.ini.new-XXXXXX" of
// a first start. A writer killed meanwhile leaves one behind.
bool IsOwnTemporaryName(std::string_view name);
// "<name>.bad-<seconds>[-<n>]" of one of those files: a copy MoveAside kept.
bool IsKeptAsideName(std::string_view name);

}  // namespace tarvell
