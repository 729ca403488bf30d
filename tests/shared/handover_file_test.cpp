// Who may leave settings in the hand-over folder, and whose files the service reads: the one rule
// the service and the viewer apply.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "shared/HandOverFile.h"
#include "tests/support/LeaseHolder.h"

namespace tarvell {
namespace {

constexpr uid_t kNoAccount = 54321;  // no user and no group has this id

TEST(HandOverOwnerTest, RootAndMembersOfTheGroupAreTrusted) {
    EXPECT_TRUE(IsHandOverOwnerTrusted(0, "no-such-group-tarvell"));
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    EXPECT_FALSE(IsHandOverOwnerTrusted(nobody->pw_uid, "no-such-group-tarvell"));
    EXPECT_FALSE(IsHandOverOwnerTrusted(nobody->pw_uid, "root"));
    // nobody's primary group: the owner counts as a member of it.
    struct group* primary = ::getgrgid(nobody->pw_gid);
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(IsHandOverOwnerTrusted(nobody->pw_uid, primary->gr_name));
}

// A root-owned file of mode 0660 was taken over, whatever its group.
TEST(HandOverFileTest, NoGroupMayWriteTheFile) {
    const struct group* admins = ::getgrnam("root");
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(admins, nullptr);
    ASSERT_NE(nobody, nullptr);
    const gid_t other = nobody->pw_gid;
    ASSERT_NE(other, admins->gr_gid);
    const struct {
        mode_t mode;
        gid_t group;
        bool accepted;
    } cases[] = {
        {S_IFREG | 0600, other, true},           {S_IFREG | 0640, other, true},
        {S_IFREG | 0660, other, false},          {S_IFREG | 0620, other, false},
        {S_IFREG | 0660, admins->gr_gid, false}, {S_IFREG | 0662, admins->gr_gid, false},
        {S_IFIFO | 0600, admins->gr_gid, false},
    };
    for (const auto& c : cases) {
        struct stat st {};
        st.st_mode = c.mode;
        st.st_nlink = 1;
        st.st_uid = 0;
        st.st_gid = c.group;
        std::string why;
        EXPECT_EQ(IsHandOverFileAcceptable(st, "root", &why), c.accepted)
            << std::oct << c.mode << std::dec << " group " << c.group << ": " << why;
    }
    struct stat st {};
    st.st_mode = S_IFREG | 0640;
    st.st_nlink = 2;  // nor may another name reach it
    EXPECT_FALSE(IsHandOverFileAcceptable(st, "no-such-group-tarvell"));
}

// The one rule on real files, as the service opens them (hand-over files, and its own files
// through LoadOwnFile): the owner's membership as the group database has it now, who else may
// write the file, a second name, who holds it open (asked of the kernel), and only a regular
// file under the name. Each refused file is set aside by a rename that changes no file's mode.
// Fixed faults: a root-owned hand-over that the administrators' group may write (a stale
// session's way in) was taken, and a file set aside was closed through whatever name reached it.
// A stranger's file was opened before it was judged (breaking her lease); a lease named nobody.
TEST(HandOverFileTest, OnlyAFileNobodyElseMayWriteOrHoldsOpenIsLoadedAndARefusedOneIsOnlyRenamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t member = nobody->pw_uid;
    const struct group* admins = ::getgrgid(nobody->pw_gid);  // nobody is a member of it
    ASSERT_NE(admins, nullptr);
    ASSERT_NE(admins->gr_gid, 0u);
    const gid_t adminsId = admins->gr_gid;
    const std::string group = admins->gr_name;
    const struct passwd* daemon = ::getpwnam("daemon");  // and daemon is not (any more)
    ASSERT_NE(daemon, nullptr);
    ASSERT_NE(daemon->pw_gid, adminsId);
    const uid_t outsider = daemon->pw_uid;
    const std::string folder = MakeTempFolder("tarvell-handover-");
    ASSERT_FALSE(folder.empty());
    const std::string path = JoinPath(folder, "Tarvell.ini"), other = JoinPath(folder, "other");
    struct statfs fs {};
    // On overlayfs a mapping holds the layer's file, which the overlay's lease does not see.
    const bool overlay = ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == 0x794c7630;
    CTarvellDoc written;
    written.SmtpSender = "left@there";
    std::optional<test::LeaseHolder> lease;  // a process of the file's owner keeps a write lease
    const auto file = [&](uid_t uid, gid_t gid, mode_t mode, bool leased = false) {
        return [=, &written, &lease] {
            return written.SaveToFile(path, true, mode) && ::chown(path.c_str(), uid, gid) == 0 &&
                   ::chmod(path.c_str(), mode) == 0 &&
                   (!leased || lease.emplace(path, uid, 0).State() == "ACTIVE");
        };
    };
    pid_t holder = -1;  // a process that holds the file open for writing
    void* mapped = MAP_FAILED;
    const struct {
        const char* name;
        std::function<bool()> make;
        DocStatus status;
        bool own = false;  // judged as the service's own file (LoadOwnFile), not a hand-over
        std::string said = {};  // in the message; any open breaks a lease: the member's only
    } cases[] = {
        {"root", file(0, 0, 0640), DocStatus::Ok},
        {"a member", file(member, 0, 0600), DocStatus::Ok},
        {"a member, g+w for the members", file(member, adminsId, 0660), DocStatus::Refused},
        {"root, g+w for the administrators", file(0, adminsId, 0660), DocStatus::Refused},
        {"nobody's account", file(kNoAccount, 0, 0640), DocStatus::Refused},
        {"member, leased", file(member, 0, 0600, true), DocStatus::Refused, false, "nobody (uid"},
        {"removed, leased", file(outsider, 0, 0600, true), DocStatus::Refused, false,
         "daemon (uid"},
        {"a member removed from the group", file(outsider, adminsId, 0600), DocStatus::Refused},
        {"o+w", file(0, adminsId, 0642), DocStatus::Refused},
        {"a link to root's file",
         [&] {
             return written.SaveToFile(other, true, 0640) &&
                    ::symlink(other.c_str(), path.c_str()) == 0;
         },
         DocStatus::Refused},
        {"a second name",
         [&] { return file(0, 0, 0640)() && !::link(path.c_str(), other.c_str()); },
         DocStatus::Refused},
        {"another process holds a write descriptor",
         [&] {  // its standard output, opened before it runs
             posix_spawn_file_actions_t open;
             ::posix_spawn_file_actions_init(&open);
             char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
             const bool held =
                 file(0, 0, 0640)() &&
                 !::posix_spawn_file_actions_addopen(&open, 1, path.c_str(), O_WRONLY, 0) &&
                 !::posix_spawn(&holder, "/bin/sleep", &open, nullptr, argv, environ);
             ::posix_spawn_file_actions_destroy(&open);
             return held;
         },
         DocStatus::Refused},
        {"a shared writable mapping whose descriptor is closed",
         [&] {
             const UniqueFd fd(file(0, 0, 0640)() ? ::open(path.c_str(), O_RDWR) : -1);
             mapped = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
             return mapped != MAP_FAILED;
         },
         overlay ? DocStatus::Ok : DocStatus::Refused},
        {"a file of another owner as the service's own", file(member, 0, 0600), DocStatus::Refused,
         true},
        {"a FIFO, which must not stall the reader",
         [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, DocStatus::Refused},
        {"no file", [] { return true; }, DocStatus::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFile(path), RemoveFile(other);
        ASSERT_TRUE(c.make());
        struct stat named {};    // as made
        struct stat reached {};  // what the other name reaches
        ::lstat(path.c_str(), &named), ::stat(other.c_str(), &reached);
        CTarvellDoc read;
        const DocResult result =
            c.own ? read.LoadOwnFile(path) : LoadHandOverFile(path, group, read);
        EXPECT_NE(result.message.find(c.said), std::string::npos) << result.message;
        EXPECT_TRUE(c.said.empty() || lease->State() == (c.said[0] == 'n' ? "BREAKING" : "ACTIVE"));
        if (holder > 0) ::kill(holder, SIGKILL), ::waitpid(holder, nullptr, 0), holder = -1;
        if (mapped != MAP_FAILED) ::munmap(mapped, 1), mapped = MAP_FAILED;
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_EQ(read.SmtpSender, c.status == DocStatus::Ok ? "left@there" : "");
        if (result.status != DocStatus::Refused) continue;
        const std::string aside = MoveAside(path);
        struct stat now {};
        EXPECT_TRUE(!::lstat(aside.c_str(), &now) && now.st_ino == named.st_ino &&
                    now.st_mode == named.st_mode && now.st_uid == named.st_uid);
        if (!::stat(other.c_str(), &now)) EXPECT_EQ(now.st_mode, reached.st_mode);
        RemoveFile(aside);
    }
    RemoveTree(folder);
}

}  // namespace
}  // namespace tarvell
