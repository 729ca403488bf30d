// A real installation as root in private mount and network namespaces: /etc, /var and /run are
// overlays or empty, so groups, users, folders and the unit exist only for this program. The
// viewer's side runs as users made here, through the program itself (`--viewer`).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "service/actionlinks/LinkToken.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/PrivateMachine.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/hub/SettingsEdit.h"
#include "viewer/core/monitors/EventRequests.h"

namespace tarvell {
namespace {

using namespace testing;
const std::string kSrv = test::ServiceProgram(), kFolder = "/var/lib/tarvell",
                  kKey = "00AABB00FF01/3";
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateMachine("installation-"));
const std::string &scratch = Machine().scratch, &skipReason = Machine().skipReason;

ProcessResult Spawn(const std::vector<std::string>& argv) { return RunServiceTool("/", argv); }
std::string Access(const std::string& path) {  // "owner:group mode"
    struct stat st {};
    char mode[8];
    std::snprintf(mode, sizeof mode, " %04o",
                  ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
    return std::string(::getpwuid(st.st_uid)->pw_name) + ":" + ::getgrgid(st.st_gid)->gr_name +
           mode;
}
// This program as `user` through setpriv, to act as the viewer (ViewerMain) does; true: saved.
bool AsUser(const std::string& user, const std::string& action, const std::string& value) {
    const std::string home = scratch + "/" + user,
                      self = std::filesystem::read_symlink("/proc/self/exe");
    MakeDirectories(home), ::chown(home.c_str(), ::getpwnam(user.c_str())->pw_uid, 0);
    return Spawn({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                  "/usr/bin/env", "HOME=" + home, self, "--viewer", action, value})
        .Succeeded();
}
// The action-link listener's status for a link for an event nobody recorded ("200": taken, "403":
// refused), signed with `secret`; asked again each second for 10 s while nothing listens.
std::string LinkStatus(const std::string& secret) {
    LinkSecret key;
    std::memcpy(key.bytes.data(), secret.data(), std::min(secret.size(), key.bytes.size()));
    const std::string url =
        MakeActionLink("127.0.0.1", key, kKey, "None", std::to_string(std::time(nullptr)) + ".1");
    return Spawn({"/usr/bin/curl", "-sg", "--retry", "10", "--retry-connrefused", "--retry-delay",
                  "1", "-o/dev/null", "-w%{http_code}", url})
        .out;
}
bool SenderIs(const std::string& sender) {
    CTarvellDoc doc;
    return WaitUntil(
        [&] { return doc.LoadFromFile(kFolder + "/Tarvell.ini") && doc.SmtpSender == sender; },
        10'000);
}

TEST(InstallationSystem, AMemberHandsOverThroughTheGroupAndNobodyElseReadsOrHandsOver) {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_TRUE(Spawn({"/usr/sbin/useradd", "-M", "bob"}).Succeeded());
    const uid_t bob = ::getpwnam("bob")->pw_uid;
    // An earlier version's files, open to every user.
    ASSERT_TRUE(SeedStateFiles(kFolder));
    EventDatabaseFile events;
    CEventItem& event = *(events.EventMap[kKey] = std::make_unique<CEventItem>());
    event.SwitchKey = "00AABB00FF01", event.PortKey = "3", event.DeviceIp = "127.0.0.2";
    event.EventType = "Unauthorized Node", event.Category = "Detection";
    ASSERT_TRUE(WriteStateFile(JoinPath(kFolder, kEventDatabaseName), events));
    CTarvellDoc doc;
    doc.SetDefaults();
    doc.PreventionEnabled = doc.SnmpPreventionEnabled = doc.SnmpPreventionMethod =
        doc.SnmpCommunitiesEnabled = 1;
    doc.SnmpCommunities = {"public/1"};
    const std::string exported = "/var/lib/tarvell-html";
    doc.HtmlExportOn = 1, doc.HtmlFolder = exported, doc.HtmlEventsPage = "events";
    doc.HtmlEventsColumns = {"", "", "DeviceIp"};
    ASSERT_TRUE(doc.SaveToFile(kFolder + "/Tarvell.ini", true));
    // The folder was open to every user too, and one of them left a link where the hand-over
    // folder goes, a name that writes to the terminal, descriptors of the temporary file the
    // settings' next save is written through and of two state files, and a link and a folder of
    // his at the two state files' temporary names.
    const std::string victim = "/var/lib/victim", forged = "\x1b[2J\nTarvellSrv is registered";
    ASSERT_TRUE(MakeDirectories(victim) && ::chmod(kFolder.c_str(), 0777) == 0 &&
                ::symlink(victim.c_str(), (kFolder + "/handover").c_str()) == 0 &&
                AtomicWriteFile(kFolder + "/" + forged, "", 0666) &&
                AtomicWriteFile(kFolder + "/Tarvell.ini.tmp", "", 0666));
    for (const char* name : {forged.c_str(), "Tarvell.ini.tmp", "Tarvell.db", "Tarvell.eml"})
        ::chmod((kFolder + "/" + name).c_str(), 0666);
    const std::string files[] = {"Tarvell.ini", "Tarvell.db", "Tarvell.eml", "Tarvell.ini.tmp"};
    std::vector<UniqueFd> planted;
    for (const std::string& name : files)
        if (name != "Tarvell.ini")
            planted.emplace_back(::open((kFolder + "/" + name).c_str(), O_WRONLY));
    // Links of his at two support files, one to a file only root may read.
    ASSERT_TRUE(MakeDirectories(exported) && AtomicWriteFile(victim + "/key", "root only", 0600) &&
                ::symlink((victim + "/key").c_str(), (kFolder + "/ListView.lpk").c_str()) == 0 &&
                ::symlink(victim.c_str(), (kFolder + "/smtp-ca.pem").c_str()) == 0 &&
                ::symlink((victim + "/db").c_str(), (kFolder + "/Tarvell.db.tmp").c_str()) == 0 &&
                ::mkdir((kFolder + "/Tarvell.eml.tmp").c_str(), 0700) == 0 &&
                ::chown((kFolder + "/Tarvell.eml.tmp").c_str(), bob, bob) == 0);
    const auto plant = [&] {
        for (const UniqueFd& fd : planted)
            ASSERT_TRUE(::pwrite(fd.Get(), "[Alerts]\nRunCommands=planted\n", 29, 0) == 29);
    };
    const auto noneHasIt = [&](const std::string& text) {  // of the files the service reads
        return std::none_of(files, files + 3, [&](const std::string& name) {
            return ReadWholeFile(kFolder + "/" + name).value_or(text).find(text) != std::string::npos;
        });
    };

    const ProcessResult service = Spawn({kSrv, "-Service"});
    ASSERT_TRUE(service.Succeeded()) << service.err;
    const std::string aside = kFolder +
                              "/handover was a symbolic link, not a folder: moved "
                              "aside to " +
                              kFolder + "/handover.bad-";
    EXPECT_NE(service.out.find(aside), std::string::npos) << service.out;
    EXPECT_EQ(Access(kFolder + "/" + forged), "root:root 0666");  // not a name the service reads
    for (const char* line : {"/Tarvell.db.tmp was a symbolic link, not a file of the service",
                             "/Tarvell.eml.tmp was a folder, not a file of the service"})
        EXPECT_NE(service.out.find(kFolder + line), std::string::npos) << service.out;
    EXPECT_EQ(service.out.find('\x1b'), std::string::npos);
    for (const char* name : {"/ListView.lpk", "/smtp-ca.pem"})
        EXPECT_FALSE(std::filesystem::is_symlink(kFolder + name)) << name;
    const std::string expected[][2] = {{kFolder, "root:tarvell-admin 2750"},
                                       {kFolder + "/handover", "root:tarvell-admin 3770"},
                                       {kFolder + "/Tarvell.db", "root:tarvell-admin 0640"},
                                       {kFolder + "/Tarvell.ini", "root:tarvell-admin 0640"},
                                       {victim, "root:root 0755"},
                                       {"/etc/tarvell/registry", "root:root 0755"}};
    for (const auto& [path, access] : expected) EXPECT_EQ(Access(path), access) << path;
    plant();
    EXPECT_TRUE(noneHasIt("planted") && !FileExists(victim + "/db"));
    const auto unit = ReadWholeFile("/etc/systemd/system/tarvellsrv.service");
    EXPECT_EQ(Spawn({kSrv, "-Service"}).out,
              "TarvellSrv is registered and prepared already: nothing changed\n");
    EXPECT_EQ(ReadWholeFile("/etc/systemd/system/tarvellsrv.service"), unit);

    // A copy restored from an old backup is closed again at start, in one line. The hand-over
    // folder was opened again, and bob left a temporary file there with a link of his elsewhere.
    ::chmod((kFolder + "/Tarvell.log").c_str(), 0664);
    const std::string handOverTmp = kFolder + "/handover/Tarvell.ini.tmp", bobs = "/var/lib/bob";
    ASSERT_TRUE(::chmod((kFolder + "/handover").c_str(), 0777) == 0 &&
                AtomicWriteFile(handOverTmp, "bob's") && ::chmod(handOverTmp.c_str(), 0666) == 0 &&
                ::chown(handOverTmp.c_str(), bob, bob) == 0 &&
                ::link(handOverTmp.c_str(), bobs.c_str()) == 0);
    const std::string sibling = "/var/lib/ombrix", switches =
                                                       "switch 00AABB00FF01\n SwitchIps "
                                                       "127.0.0.2\n SwitchCommunity public\nend\n";
    ASSERT_TRUE(MakeDirectories(sibling) && AtomicWriteFile(sibling + ".txt", switches) &&
                InstallSiblingDatabase("/", sibling + ".txt", sibling));
    lab::SimSwitch sw;
    ASSERT_TRUE(sw.Start(2, {"public"}, snmptest::FixtureDir() / "switch")) << sw.Log();
    const std::string port = "TARVELL_SNMP_AGENT_PORT=" + std::to_string(lab::Lab().agentPort);
    BackgroundProgram srv({kSrv, "-Run"},
                          ServiceEnvironment("/", {"TARVELL_PASS_INTERVAL_MS=300", port}),
                          scratch + "/srv.txt");
    ASSERT_TRUE(srv.WaitForLineWith("Service started", 20'000)) << srv.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few passes
    EXPECT_EQ(srv.LinesWith("of an earlier version").size(), 1u) << srv.Output();
    EXPECT_EQ(srv.LinesWith(handOverTmp + " is refused by the hand-over rule").size(), 1u);
    EXPECT_EQ(Access(bobs), "bob:bob 0666");  // set aside by a rename: his file as it was
    plant();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(noneHasIt("planted"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFolder))
        // What was kept aside stays as it was found, out of others' reach in the closed folders.
        if (entry.path().string().find(".bad-") == std::string::npos &&
            entry.path() != kFolder + "/" + forged)
            EXPECT_EQ(Access(entry.path()).back() & 04, 0) << Access(entry.path()) << entry.path();

    ASSERT_TRUE(Spawn({"/usr/sbin/useradd", "-M", "-G", "tarvell-admin", "alice"}).Succeeded());
    ASSERT_TRUE(AsUser("alice", "save", "alice@lab.test"));
    EXPECT_TRUE(SenderIs("alice@lab.test")) << srv.Output();
    ASSERT_TRUE(AdminStatusIs("1") && AsUser("alice", "block", kKey));
    EXPECT_TRUE(AdminStatusIs("2")) << srv.Output();
    ASSERT_TRUE(AsUser("alice", "unblock", kKey));
    EXPECT_TRUE(AdminStatusIs("1")) << srv.Output();

    // Two saves of hers within one pass (the service held still meanwhile): the second goes
    // through a temporary file, which neither bob's link nor what he writes through it reaches.
    ASSERT_TRUE(WriteAllToFd(UniqueFd(::open(bobs.c_str(), O_WRONLY)).Get(), "planted"));
    ASSERT_TRUE(srv.Signal(SIGSTOP));
    EXPECT_TRUE(AsUser("alice", "password", "s3cret-of-alice") && AsUser("alice", "save", "alice2@lab.test"));
    EXPECT_EQ(ReadWholeFile(kFolder + "/handover/Tarvell.ini").value_or("planted").find("planted"),
              std::string::npos);
    ASSERT_TRUE(srv.Signal(SIGCONT));
    EXPECT_TRUE(SenderIs("alice2@lab.test") && doc.LoadFromFile(kFolder + "/Tarvell.ini") &&
                doc.SmtpPassword == "s3cret-of-alice" && noneHasIt("planted"));
    EXPECT_EQ(ReadWholeFile(bobs).value_or("s3cret").find("s3cret"), std::string::npos);
    // A session that still carries the group although bob is no member may not write the settings.
    const ProcessResult write =
        Spawn({"/usr/bin/setpriv", "--reuid=bob", "--regid=bob",
               "--groups=" + std::to_string(::getgrnam("tarvell-admin")->gr_gid), "/usr/bin/tee",
               "-a", kFolder + "/Tarvell.ini"});
    EXPECT_NE(write.err.find("Permission denied"), std::string::npos) << write.err;

    // Bob may not even read the settings; a file of his found in the folder is refused and set
    // aside, so that no member's later save hands his values over.
    EXPECT_FALSE(AsUser("bob", "save", "bob@lab.test"));
    doc.SmtpSender = "bob@lab.test";
    const std::string copy = kFolder + "/handover/Tarvell.ini";
    ASSERT_TRUE(doc.SaveToFile(copy, true, 0640));
    ::chown(copy.c_str(), ::getpwnam("bob")->pw_uid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // several passes
    EXPECT_EQ(srv.LinesWith("owner bob (uid").size(), 1u) << srv.Output();
    EXPECT_TRUE(SenderIs("alice2@lab.test") && !FileExists(copy)) << srv.Output();

    // Fixed fault: a stale session's locks (a writer's leftover too) stalled passes and saves.
    const std::string mine = kFolder + "/handover/alices",
                      groups = "--groups=" + std::to_string(::getgrnam("tarvell-admin")->gr_gid);
    ASSERT_TRUE(AtomicWriteFile(kFolder + "/Tarvell.ini.tmp", "left", 0640) &&
                MakeDirectories(mine) && !::chown(mine.c_str(), ::getpwnam("alice")->pw_uid, -1));
    EXPECT_FALSE(Spawn({"/usr/bin/setpriv", "--reuid=bob", "--regid=bob", groups, "/usr/bin/mv",
                        mine, copy + ".bad-1"}).Succeeded());  // the sticky bit
    BackgroundProgram stale({"/usr/bin/setpriv", "--reuid=bob", "--regid=bob", groups,
                             std::filesystem::read_symlink("/proc/self/exe"), "--hold", kFolder},
                            {}, scratch + "/stale.txt");
    ASSERT_TRUE(stale.WaitForLineWith("holding") && AsUser("alice", "save", "alice3@lab.test") &&
                AsUser("alice", "password", "second-of-alice"));
    EXPECT_TRUE(WaitUntil([&] {  // three passes, and half a second for the leftover
        return doc.LoadFromFile(kFolder + "/Tarvell.ini") && doc.SmtpSender == "alice3@lab.test" &&
               doc.SmtpPassword == "second-of-alice";
    }, 3 * 300 + 500)) << srv.Output();

    ASSERT_TRUE(Spawn({"/usr/sbin/useradd", "-M", "carol"}).Succeeded());
    // Fixed fault: a white-list file of bob's, a link to it or a second name was read: no more.
    const uid_t carol = ::getpwnam("carol")->pw_uid, carols = ::getpwnam("carol")->pw_gid;
    ASSERT_TRUE(AtomicWriteFile("/var/lib/b", "x") && AtomicWriteFile("/var/lib/1", "x") &&
                !::chown("/var/lib/b", ::getpwnam("bob")->pw_uid, 0) &&
                !::link("/var/lib/1", "/var/lib/2") && !::symlink("/var/lib/b", "/var/lib/l"));
    for (const std::string file : {"/var/lib/b", "/var/lib/l", "/var/lib/2"}) {  // bob's, a link
        doc.WhiteListImportFile = file, doc.SmtpSender = "root@lab.test" + file;
        ASSERT_TRUE(doc.SaveToFile(copy, true, 0640) && SenderIs(doc.SmtpSender));
        const std::string line = "Node list file " + file + " of ";
        EXPECT_TRUE(srv.WaitForLineWith(line, 5000)) << srv.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a few passes more
        EXPECT_EQ(srv.LinesWith(line).size(), 1u) << srv.Output();
    }
    // Fixed fault: carol's lease on a hand-over file of hers failed every save and named nobody.
    stale.Signal(SIGKILL), stale.WaitForExit(2000);  // its opens would break the lease
    const test::LeaseHolder lease(copy, carol, carols, {::getgrnam("tarvell-admin")->gr_gid},
                                  "[Alerts]\nRunCommands=planted\n");
    EXPECT_TRUE(WaitUntil([&] {  // set aside, then said, within a pass or two
        return !FileExists(copy) && srv.LinesWith("is ignored: its owner carol (uid").size() == 1;
    }, 5000)) << srv.Output();
    EXPECT_EQ(lease.State(), "ACTIVE");
    EXPECT_TRUE(AsUser("alice", "save", "alice3@lab.test") && SenderIs("alice3@lab.test"))
        << srv.Output();
    // Fixed fault: a stale session of carol's (out of the group) re-making the hand-over file for
    // 20 s was said at every pass; now at most twice. A member's save meanwhile fails and says
    // so, or lands when it finds the name free between two of hers (a race on a loaded machine);
    // nothing of hers is taken.
    BackgroundProgram remake({"/usr/bin/setpriv", "--reuid=carol", "--regid=carol", groups,
                              std::filesystem::read_symlink("/proc/self/exe"), "--remake", copy},
                             {}, scratch + "/remake.txt");
    bool landed = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(17);
         remake.WaitForLineWith("remaking") && std::chrono::steady_clock::now() < end;)
        landed = AsUser("alice", "save", "alice4@lab.test") || landed;
    const std::size_t said = remake.WaitForExit(10'000) ? srv.LinesWith("carol (uid").size() : 0;
    EXPECT_TRUE(said >= 1 && said <= 2 && SenderIs(landed ? "alice4@lab.test" : "alice3@lab.test"))
        << srv.Output() << remake.Output();
    EXPECT_TRUE(noneHasIt("planted"));
    // No copy of what bob's link pointed at reached the pages' folder.
    EXPECT_TRUE(WaitUntil([&] { return FileExists(exported + "/events.htm"); }, 15'000) &&
                !FileExists(exported + "/ListView.lpk"));
    EXPECT_TRUE(IsDirectory(mine) && srv.Signal(SIGTERM) && srv.WaitForExit(2000));
}

TEST(InstallationSystem, TheInstalledProgramIsTheOneTheUnitRuns) {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    const std::string prefix = scratch + "/prefix";
    ASSERT_TRUE(
        Spawn({TARVELL_CMAKE, "--install", TARVELL_BINARY_DIR, "--prefix", prefix}).Succeeded());
    for (const char* file : {"Tarvell", "tarvell-ini", "tarvell-wmi-helper.py",
                             "../share/icons/hicolor/scalable/apps/tarvell.svg"})
        EXPECT_TRUE(FileExists(prefix + "/bin/" + file)) << file;
    const auto entry = ReadWholeFile(prefix + "/share/applications/Tarvell.desktop");
    EXPECT_NE(entry.value_or("").find("Exec=\"" + prefix + "/bin/Tarvell\"\nIcon=tarvell\n"),
              std::string::npos);
    ASSERT_TRUE(Spawn({prefix + "/bin/TarvellSrv", "-Service"}).Succeeded());
    const auto unit = ReadWholeFile("/etc/systemd/system/tarvellsrv.service");
    EXPECT_NE(unit.value_or("").find("ExecStart=\"" + prefix + "/bin/TarvellSrv\"\n"),
              std::string::npos);
    // A /tmp of its own: a driver's log or a run command's file is out of other users' reach.
    EXPECT_NE(unit.value_or("").find("\nPrivateTmp=yes\n"), std::string::npos);
}

// Fixed faults: short of room, Tarvell.db was set aside (no events) and renamed at every start;
// bob's Tarvell.ini was in force, his long name stopped starts; -Service failed yet succeeded.
TEST(InstallationSystem, AStartShortOfRoomKeepsItsEventsAndTakesNothingOfAnotherUser) {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_TRUE(::getpwnam("bob") || Spawn({"/usr/sbin/useradd", "-M", "bob"}).Succeeded());
    const uid_t bob = ::getpwnam("bob")->pw_uid;
    const std::string db = kFolder + "/Tarvell.db",
                      names[] = {kFolder + "/Tarvell.ini", kFolder + "/" + std::string(253, 'n'),
                                 kFolder + "/notes.txt"};
    EventDatabaseFile events;
    for (int i = 0; i < 4000; ++i)
        events.EventMap["00AABB00FF01/" + std::to_string(i)] = std::make_unique<CEventItem>();
    // An earlier version's folder open to all, with room for half a copy of Tarvell.db.
    const auto room = "mode=0777,size=" + std::to_string(EncodeStateFile(events).size() * 3 / 2);
    ASSERT_TRUE(RemoveTree(kFolder) && MakeDirectories(kFolder) &&
                ::mount("tmpfs", kFolder.c_str(), "tmpfs", 0, room.c_str()) == 0 &&
                SeedStateFiles(kFolder) && WriteStateFile(db, events) &&
                !::chmod(db.c_str(), 0664) && AtomicWriteFile(names[0], "[Alerts]") &&
                !::close(::creat(names[1].c_str(), 0)) && !::close(::creat(names[2].c_str(), 0)) &&
                !::truncate(names[2].c_str(), 1ll << 40));
    for (const std::string& name : names)  // his, open to all
        ASSERT_TRUE(!::chown(name.c_str(), bob, bob) && !::chmod(name.c_str(), 0666));
    const std::string noRoom = "(No space left on device); the service reads it once";
    std::set<std::filesystem::path> first;
    for (int start = 1; start <= 5; ++start) {
        const ProcessResult r = Spawn({kSrv, "-Service"});
        const std::set<std::filesystem::path> now(std::filesystem::directory_iterator(kFolder), {});
        if (start == 1) first = now;
        EXPECT_TRUE(r.Succeeded() && now == first &&
                    (r.err.find(noRoom) != std::string::npos) == (start == 1))
            << start << r.err;
    }
    // The service starts on every event and on defaults of its own, not his settings.
    BackgroundProgram srv({kSrv, "-Run"}, ServiceEnvironment("/"), scratch + "/short.txt");
    EXPECT_TRUE(WaitUntil([&] { return Access(names[0]) == "root:tarvell-admin 0640"; }, 20'000) &&
                ReadStateFile(db, events) && events.EventMap.size() == 4000 &&
                Access(db) == "root:tarvell-admin 0640")
        << srv.Output();
    // His file at a name the service reads that cannot move (a mount point): -Service fails.
    ASSERT_EQ(::mount(names[1].c_str(), db.c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_FALSE(Spawn({kSrv, "-Service"}).Succeeded());
    EXPECT_TRUE(srv.Signal(SIGTERM) && srv.WaitForExit(5000));
    ::umount2(db.c_str(), MNT_DETACH), ::umount2(kFolder.c_str(), MNT_DETACH);

    // Fixed faults: an earlier version's Tarvell.ini (0660 root:tarvell-admin) with a descriptor
    // of carol's kept from then stayed in force, with room (copied with what she had written) or
    // a full disk (left in place): what she wrote through it ran as root. Her hard links to it in
    // handover/ took what she wrote after the start into force. A descriptor she kept on
    // ActionLink.key read the secret the listener went on signing links with.
    ASSERT_TRUE(::getpwnam("carol") || Spawn({"/usr/sbin/useradd", "-M", "carol"}).Succeeded());
    const gid_t admins = ::getgrnam("tarvell-admin")->gr_gid;
    const std::string ini = kFolder + "/Tarvell.ini", key = kFolder + "/ActionLink.key",
                      handOver = kFolder + "/handover", ran = scratch + "/ran";
    const auto asCarol = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=carol", "--regid=carol",
                                   "--groups=" + std::to_string(admins)});
        return Spawn(argv).Succeeded();
    };
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "room");
        CTarvellDoc doc;
        doc.SetDefaults();
        const std::string secret(kLinkSecretBytes, full ? 'f' : 'r');
        ASSERT_TRUE(RemoveTree(kFolder) && MakeDirectories(kFolder) &&
                    ::mount("tmpfs", kFolder.c_str(), "tmpfs", 0, "mode=0777,size=1m") == 0 &&
                    MakeDirectories(handOver) && !::chown(handOver.c_str(), 0, admins) &&
                    !::chmod(handOver.c_str(), 03770) && doc.SaveToFile(ini, true) &&
                    !::chown(ini.c_str(), 0, admins) && !::chmod(ini.c_str(), 0660) &&
                    AtomicWriteFile(key, secret, 0600));
        const UniqueFd keptIni(::open(ini.c_str(), O_RDWR | O_CLOEXEC)),
            keptKey(::open(key.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(asCarol({"/usr/bin/ln", ini, handOver + "/Tarvell.ini"}) &&
                    asCarol({"/usr/bin/ln", ini, handOver + "/spare"}));
        UniqueFd filler(
            ::open((kFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(!full ||
                    (!WriteAllToFd(filler.Get(), std::string(2 << 20, 'x')) && errno == ENOSPC));
        BackgroundProgram srv({kSrv, "-Run"},
                              ServiceEnvironment("/", {"TARVELL_PASS_INTERVAL_MS=300"}),
                              scratch + "/kept.txt");
        ASSERT_TRUE(srv.WaitForLineWith("Service started", 20'000)) << srv.Output();
        filler.Reset();  // room again for root's hand-over
        ASSERT_TRUE(RemoveFile(kFolder + "/filler"));
        CTarvellDoc links = doc;
        links.SmtpSender = "root@lab.test", links.EmailUnblockLink = 1;
        ASSERT_TRUE(WaitUntil([&] { return !FileExists(handOver + "/Tarvell.ini"); }, 5000));
        ASSERT_TRUE(links.SaveToFile(handOver + "/Tarvell.ini", true, 0640));
        ASSERT_TRUE(SenderIs("root@lab.test") &&
                    WaitUntil([&] { return !FileExists(handOver + "/Tarvell.ini"); }, 5000))
            << srv.Output();
        // What she writes now: through her descriptor, and into her second name (set aside at
        // the start, still open to her group) linked as the hand-over file.
        doc.SmtpSender = "stale@lab.test", doc.RunCommands = {"x;/usr/bin/touch;" + ran + ";;;"};
        doc.RunAlertsEnabled = doc.PreventStatusAlerts = doc.PreventionEnabled = 1;
        const std::string bytes = doc.StoreToBytes();
        ASSERT_TRUE(!::ftruncate(keptIni.Get(), 0) &&
                    ::pwrite(keptIni.Get(), bytes.data(), bytes.size(), 0) ==
                        static_cast<ssize_t>(bytes.size()));
        std::string spare;
        for (const auto& e : std::filesystem::directory_iterator(handOver))
            if (e.path().filename().string().rfind("spare.bad-", 0) == 0) spare = e.path();
        ASSERT_TRUE(!spare.empty() && AtomicWriteFile(scratch + "/hers", bytes, 0644) &&
                    asCarol({"/usr/bin/cp", scratch + "/hers", spare}) &&
                    asCarol({"/usr/bin/ln", spare, handOver + "/Tarvell.ini"}));
        EXPECT_FALSE(SenderIs("stale@lab.test") || FileExists(ran)) << srv.Output();
        // A link signed with the secret she read is refused; one signed with the service's new
        // secret is taken (made once there was room).
        std::string read(kLinkSecretBytes, '\0');
        ASSERT_EQ(::pread(keptKey.Get(), read.data(), read.size(), 0), 32);
        EXPECT_EQ(LinkStatus(read), "403");
        const std::optional<std::string> made = ReadWholeFile(key);
        EXPECT_TRUE(made && *made != secret) << srv.Output();
        if (made) EXPECT_EQ(LinkStatus(*made), "200");
        EXPECT_TRUE(srv.Signal(SIGTERM) && srv.WaitForExit(5000));
        ::umount2(kFolder.c_str(), MNT_DETACH);
    }
}

// --viewer <save sender | password text | block key | unblock key>: the viewer's core on the
// service folder.
int ViewerMain(const std::string& action, const std::string& value) {
    ViewerEnvironment env;
    env.programFolder = kFolder;
    CTarvellApp app(env);
    app.ReadIdentity();
    if (!app.ReloadDocument() || !app.LoadEvents()) return 3;
    const EditResult r =
        action == "save"       ? EditSettings(app, [&](CTarvellDoc& d) { d.SmtpSender = value; })
        : action == "password" ? EditSettings(app, [&](CTarvellDoc& d) { d.SmtpPassword = value; })
        : action == "block"
            ? BlockEvents(app, {value})
            : UnblockEvents(app, {{value}, {UnblockRemoval::MoveToDetection}, false, {}}).result;
    return r == EditResult::Saved ? 0 : 4;
}

// --hold <folder>: a stale session that locks every file it can open there and in handover/.
int HoldMain(const std::string& folder) {
    std::vector<UniqueFd> held;
    for (int round = 0;; ++round, ::usleep(1000)) {
        for (std::error_code ec; const std::string& dir : {folder, folder + "/handover"})
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                if (UniqueFd fd(::open(e.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
                    !::flock(fd.Get(), LOCK_EX | LOCK_NB) || !::flock(fd.Get(), LOCK_SH | LOCK_NB))
                    held.push_back(std::move(fd));
        if (round == 0) std::puts("holding"), std::fflush(stdout);
    }
}

// --remake <path>: a stale session that makes the file again whenever it is gone, for 20 s.
int RemakeMain(const std::string& path) {
    std::puts("remaking"), std::fflush(stdout);
    int made = 0, error = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end; ::usleep(200))
        if (UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640)); fd.Valid())
            made += WriteAllToFd(fd.Get(), "[Alerts]\nRunCommands=planted\n");
        else if (errno != EEXIST)
            error = errno;
    std::printf("made %d; last error %s\n", made, error ? std::strerror(error) : "none");
    return 0;
}

}  // namespace
}  // namespace tarvell

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--remake") return tarvell::RemakeMain(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--viewer")
        return tarvell::ViewerMain(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--hold") return tarvell::HoldMain(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
