// The viewer on another machine, end to end. The server is installed as root on the test's private
// machine (TarvellSrv -Service and -Run, a simulated switch, an sshd on 127.0.0.1). The workstation
// is a further mount namespace whose users and groups know nobody of the server's: there walice
// mounts the service folder with sshfs as alice, the server's administrator, and the viewer acts
// as walice through its own paths (this program again, `--workstation`).
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tests/support/PrivateMachine.h"
#include "viewer/core/base/CommandIds.h"
#include "viewer/core/base/Prompt.h"
#include "viewer/core/base/StringTable.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/monitors/EventRequests.h"
#include "viewer/core/service/ServiceControl.h"
#include "viewer/frame/CMainFrame.h"
#include "viewer/frame/Startup.h"
#include "viewer/settings/CSettingsPanelBase.h"
#include "viewer/settings/CSettingsWnd.h"
#include "viewer/widgets/Fonts.h"
#include "viewer/widgets/Images.h"

namespace tarvell {
namespace {

using namespace testing;
const std::string kSrv = test::ServiceProgram(), kFolder = "/var/lib/tarvell",
                  kKey = "00AABB00FF01/3", kWalice = "2000",  // her uid and gid
    kSelf = std::filesystem::read_symlink("/proc/self/exe");
constexpr int kMessageBoundMs = 30'000;  // Update Now and Save on a hung share end by then
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateMachine("remote-viewer-"));
const std::string& scratch = Machine().scratch;

ProcessResult Spawn(const std::vector<std::string>& argv) { return RunOnMachine(argv); }

// The workstation: a mount namespace held by a sleeping process, in which /etc/passwd and
// /etc/group know only root and walice, the service folder is empty (no service runs there), and
// /dev/fuse is open to users as Debian's udev leaves it. Run() acts there, as walice unless asked.
struct Workstation {
    const std::string home = scratch + "/walice", mountPoint = home + "/tarvell";
    std::unique_ptr<BackgroundProgram> holder, sshfs;

    bool Start() {
        const std::string etc = scratch + "/ws-", fuse = etc + "fuse";
        holder = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/unshare", "-m", "/usr/bin/sleep", "280"},
            ServiceEnvironment("/"), etc + "holder");
        bool ok = MakeDirectories(mountPoint) && !::mknod(fuse.c_str(), S_IFCHR, makedev(10, 229)) &&
                  !::chmod(fuse.c_str(), 0666) &&
                  AtomicWriteFile(etc + "passwd", "root:x:0:0::/:/bin/sh\nwalice:x:" + kWalice +
                                                      ":" + kWalice + "::" + home + ":/bin/sh\n") &&
                  AtomicWriteFile(etc + "group", "root:x:0:\nwalice:x:" + kWalice + ":\n") &&
                  WaitUntil([&] {  // unshare runs sleep itself once the namespace is made
                      return ReadWholeFile("/proc/" + std::to_string(holder->Pid()) + "/comm") ==
                             "sleep\n";
                  });
        for (const char* name : {"passwd", "group"})
            ok = ok && Run({"/usr/bin/mount", "--bind", etc + name, "/etc/" + std::string(name)},
                           false).Succeeded();
        return ok && Run({"/usr/bin/mount", "--bind", fuse, "/dev/fuse"}, false).Succeeded() &&
               Run({"/usr/bin/mount", "-t", "tmpfs", "tmpfs", kFolder}, false).Succeeded();
    }
    std::vector<std::string> Inside(std::vector<std::string> argv, bool asWalice = true) const {
        if (asWalice)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + kWalice,
                                       "--regid=" + kWalice, "--clear-groups", "/usr/bin/env",
                                       "-i", "HOME=" + home, "PATH=/usr/bin:/bin"});
        argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(holder->Pid()), "-m"});
        return argv;
    }
    ProcessResult Run(const std::vector<std::string>& argv, bool asWalice = true) const {
        return RunProcess({.argv = Inside(argv, asWalice), .environment = ServiceEnvironment("/"),
                           .timeLimitMs = 60'000, .captureOutput = true});
    }
    // The viewer as walice (WorkstationMain): its output, "failed" when it did not succeed.
    std::string Viewer(const std::string& action) const {
        const ProcessResult r = Run({kSelf, "--workstation", action, mountPoint});
        return r.Succeeded() ? r.out : "failed: " + r.out + r.err;
    }
    // sshfs as walice with alice's key; names and attributes are kept 1 s instead of 20, so that
    // a file the service replaced is seen within a pass. True once mounted.
    bool Mount() {
        sshfs = std::make_unique<BackgroundProgram>(
            Inside({"/usr/bin/sshfs", "-f", "-p", "2222", "-o",
                    "IdentityFile=" + home + "/.ssh/alice,BatchMode=yes,StrictHostKeyChecking=no,"
                    "UserKnownHostsFile=/dev/null,dcache_timeout=1",
                    "alice@127.0.0.1:" + kFolder, mountPoint}),
            ServiceEnvironment("/"), scratch + "/sshfs.txt");
        return WaitUntil(
            [&] { return Run({"/usr/bin/test", "-r", mountPoint + "/Tarvell.ini"}).Succeeded(); },
            10'000);
    }
};

int ServerEvents() {  // in Tarvell.db as arcdump reads it
    const std::string dump = Spawn({test::ToolProgram("arcdump"), kFolder + "/Tarvell.db"}).out;
    int count = 0;
    for (std::size_t at = 0; (at = dump.find("].EventType = ", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

TEST(RemoteViewerSystem, AWorkstationOverSshfsLosesNoEditNeverWaitsOnTheShareAndSaysItsLoss) {
    if (!Machine().skipReason.empty()) GTEST_SKIP() << Machine().skipReason;
    if (const UniqueFd fuse(::open("/dev/fuse", O_RDWR)); !fuse.Valid())
        GTEST_SKIP() << "the kernel offers no FUSE device here (" << std::strerror(errno) << ")";
    // The server as the README installs it, with one event and a switch whose port 3 is open.
    EventDatabaseFile events;
    CEventItem& event = *(events.EventMap[kKey] = std::make_unique<CEventItem>());
    event.SwitchKey = "00AABB00FF01", event.PortKey = "3", event.DeviceIp = "127.0.0.2";
    event.EventType = "Unauthorized Node", event.Category = "Detection";
    CTarvellDoc doc;
    doc.SetDefaults();
    doc.PreventionEnabled = doc.SnmpPreventionEnabled = doc.SnmpPreventionMethod =
        doc.SnmpCommunitiesEnabled = 1;
    doc.SnmpCommunities = {"public/1"};
    const std::string sibling = "/var/lib/ombrix", eventFile = scratch + "/event.txt";
    ASSERT_TRUE(SeedStateFiles(kFolder) && WriteStateFile(kFolder + "/Tarvell.db", events) &&
                doc.SaveToFile(kFolder + "/Tarvell.ini", true) &&
                Spawn({kSrv, "-Service"}).Succeeded() &&
                Spawn({"/usr/sbin/useradd", "-M", "-d", scratch + "/alice", "-G",
                       "tarvell-admin", "-p", "*", "alice"}).Succeeded() &&  // key logins only
                MakeDirectories(sibling) &&
                AtomicWriteFile(sibling + ".txt", "switch 00AABB00FF01\n SwitchIps 127.0.0.2\n "
                                                  "SwitchCommunity public\nend\n") &&
                InstallSiblingDatabase("/", sibling + ".txt", sibling));
    lab::SimSwitch sw;
    ASSERT_TRUE(sw.Start(2, {"public"}, snmptest::FixtureDir() / "switch")) << sw.Log();
    BackgroundProgram srv({kSrv, "-Run"},
                          ServiceEnvironment("/", {"TARVELL_PASS_INTERVAL_MS=1000",
                                                   "TARVELL_TEST_EVENT_FILE=" + eventFile,
                                                   "TARVELL_SNMP_AGENT_PORT=" +
                                                       std::to_string(lab::Lab().agentPort)}),
                          scratch + "/srv.txt");
    ASSERT_TRUE(srv.WaitForLineWith("Service started", 20'000)) << srv.Output();

    // Alice's key, made here for walice; the server's sshd on 127.0.0.1 of the private network.
    Workstation ws;
    const std::string key = ws.home + "/.ssh/alice", config = scratch + "/sshd_config";
    ASSERT_TRUE(ws.Start() && MakeDirectories(scratch + "/alice/.ssh") &&
                MakeDirectories(ws.home + "/.ssh") && MakeDirectories("/run/sshd") &&
                Spawn({"/usr/bin/ssh-keygen", "-q", "-N", "", "-f", scratch + "/host"}).Succeeded() &&
                Spawn({"/usr/bin/ssh-keygen", "-q", "-N", "", "-f", key}).Succeeded() &&
                !::rename((key + ".pub").c_str(), (scratch + "/alice/.ssh/authorized_keys").c_str()) &&
                Spawn({"/usr/bin/chown", "-R", kWalice + ":" + kWalice, ws.home}).Succeeded() &&
                AtomicWriteFile(config, "ListenAddress 127.0.0.1\nPort 2222\nHostKey " + scratch +
                                            "/host\nPidFile none\nUsePAM no\nStrictModes no\n"
                                            "Subsystem sftp internal-sftp\n"));
    BackgroundProgram sshd({"/usr/sbin/sshd", "-D", "-e", "-f", config}, ServiceEnvironment("/"),
                           scratch + "/sshd.txt");
    ASSERT_TRUE(sshd.WaitForLineWith("Server listening", 10'000)) << sshd.Output();
    ASSERT_TRUE(ws.Mount() && ws.Viewer("server").empty()) << ws.sshfs->Output() << sshd.Output();

    // Two saves on two panels, then a block request followed by a save, all within one pass (the
    // service held still meanwhile); each says it was saved, and all are taken.
    ASSERT_TRUE(AdminStatusIs("1") && srv.Signal(SIGSTOP));
    EXPECT_EQ(ws.Viewer("edits"), "Saved Saved Saved Saved \n");
    const std::string waiting =
        Spawn({test::ToolProgram("tarvell-ini"), "--print", kFolder + "/handover/Tarvell.ini"}).out;
    EXPECT_NE(waiting.find(kKey + ";walice@"), std::string::npos) << waiting;  // her machine's name
    ASSERT_TRUE(srv.Signal(SIGCONT));
    EXPECT_TRUE(WaitUntil([&] {
        return doc.LoadFromFile(kFolder + "/Tarvell.ini") && doc.SmtpSender == "walice2@lab.test";
    }, 10'000) && doc.SmtpPassword == "s3cret");
    EXPECT_TRUE(AdminStatusIs("2")) << srv.Output();
    std::string seen;
    const auto countsEqual = [&] {
        return (seen = ws.Viewer("counts")) == std::to_string(ServerEvents()) + " |\n";
    };
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;

    // The share hung (alice's ssh session stopped): Update Now and Save leave the window
    // answering, and each ends with its message. However the test ends, the share ends before
    // the window goes: a request sshfs has taken holds its caller until it is answered.
    BackgroundProgram window(ws.Inside({kSelf, "--workstation", "window", ws.mountPoint}),
                             ServiceEnvironment("/"), scratch + "/window.txt");
    std::vector<pid_t> sessions;
    const auto endShare = [&] {
        if (ws.sshfs->Signal(SIGKILL)) ws.sshfs->WaitForExit(5000);
        for (const pid_t session : sessions) ::kill(session, SIGCONT);
    };
    const std::unique_ptr<void, std::function<void(void*)>> atEnd(&sessions,
                                                                  [&](void*) { endShare(); });
    ASSERT_TRUE(window.WaitForLineWith("ready", 60'000)) << window.Output();
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        if (ReadWholeFile(entry.path() / "cmdline").value_or("").rfind("sshd: alice@", 0) == 0)
            sessions.push_back(std::stoi(entry.path().filename()));
    for (const pid_t session : sessions) ::kill(session, SIGSTOP);
    ASSERT_TRUE(!sessions.empty() && AtomicWriteFile(ws.mountPoint + ".hung", ""));
    EXPECT_TRUE(window.WaitForLineWith("save ", 2 * kMessageBoundMs + 15'000)) << window.Output();
    for (const std::string command : {"update", "save"})
        EXPECT_EQ(window.LinesWith(command + " answered ").size(), 1u) << window.Output();

    // The share ended: the state says the files are unreadable at once, and the right counts
    // return after a remount, with the event recorded meanwhile.
    endShare();
    std::string unreadable(LoadString(str::kServerUnreachableState));  // "... Since %1"
    unreadable = " |" + unreadable.substr(0, unreadable.find("%1"));
    EXPECT_NE((seen = ws.Viewer("counts")).find(unreadable), std::string::npos) << seen;
    ASSERT_TRUE(AtomicWriteFile(eventFile, "SwitchKey 00AABB00FF01\nPortKey 5\n"
                                           "SourceMac 001122334455\nEventType Unauthorized Node\n") &&
                srv.WaitForLineWith("Test event recorded 00AABB00FF01/5", 10'000));
    ASSERT_TRUE(ws.Run({"/usr/bin/fusermount3", "-u", "-z", ws.mountPoint}).Succeeded() &&
                ws.Mount()) << ws.sshfs->Output();
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;
}

// --workstation <action> <mount>: the viewer as walice. server: the mount added as her default
// server (Settings > Local); edits: in one session a sender saved, a password saved, a block
// request, another sender saved, each outcome printed; counts: "<events> |<state text>"; window:
// the window offscreen, an alert setting edited; it prints "ready" and waits for <mount>.hung,
// then runs Update Now and Save, each until its message, timing the window's thread, and prints
// "<command> answered|waited <largest gap between ticks> <ms until the message> <message>":
// answered when the thread never waited 0.2 s and the message came within kMessageBoundMs.
int WorkstationMain(const std::string& action, const std::string& mount) {
    int argc = 1;
    char* argv[] = {const_cast<char*>("Tarvell"), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ViewerEnvironment env;
    env.programFolder = kFolder;
    CTarvellApp app(env);
    if (action == "server") {
        app.SetServers({{"Local", {0, kFolder}}, {"Server", {1, mount}}});
        return app.SaveSettings() ? 0 : 3;
    }
    app.ReadIdentity();
    const bool settings = app.ReloadDocument(), loaded = app.LoadEvents() && settings;
    if (action == "counts")
        std::cout << app.EventCounts().total << " |" << HealthStateText(app.Health()) << "\n";
    if (action == "edits" && loaded) {
        const auto sender = [&](const std::string& to) {
            return EditSettings(app, [&](CTarvellDoc& d) { d.SmtpSender = to; });
        };
        for (const EditResult r :
             {sender("walice@lab.test"),
              EditSettings(app, [&](CTarvellDoc& d) { d.SmtpPassword = "s3cret"; }),
              BlockEvents(app, {kKey}), sender("walice2@lab.test")})
            std::cout << (r == EditResult::Saved ? "Saved" : "NotSaved") << " ";
        std::cout << "\n";
    }
    if (action != "window") return loaded || action == "counts" ? 0 : 3;

    InstallFontSubstitutes(), BuildViewerImages();
    ServiceControl service([&app] { return app.Server().Machine; }, [](const std::string& host) {
        return MakeServiceBackend(host, ServiceProgramPath());
    });
    PromptRecorder prompt;
    FrameOptions options;
    options.splashMs = 10;
    CMainFrame frame(app, service, prompt, options);
    frame.Open(), frame.Router().Send(cmd::kSettings), frame.Router().Send(cmd::kSettingsAlerts);
    frame.findChild<CSettingsWnd*>()->VisiblePanel()->findChild<QCheckBox*>()->click();
    std::cout << "ready" << std::endl;
    const auto runUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        for (t.start(); !done() && t.elapsed() < ms;) qapp.processEvents(QEventLoop::AllEvents, 10);
    };
    runUntil([&] { return FileExists(mount + ".hung"); }, 60'000);
    QElapsedTimer sinceTick, took;
    qint64 largestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
    for (const auto& [name, command] :
         {std::pair{"update", cmd::kUpdateNow}, {"save", cmd::kSettingsSave}}) {
        const std::size_t asked = prompt.Requests().size();
        sinceTick.start(), took.start(), largestGap = 0, ticks.start(20);
        QTimer::singleShot(0, &frame, [&frame, command] { frame.Router().Send(command); });
        runUntil([&] { return prompt.Requests().size() > asked; }, kMessageBoundMs + 5'000);
        ticks.stop();
        const bool said = prompt.Requests().size() > asked;
        std::cout << name << (largestGap < 200 && took.elapsed() < kMessageBoundMs && said
                                  ? " answered " : " waited ")
                  << largestGap << " " << took.elapsed() << " "
                  << (said ? prompt.Requests().back().text : "-") << std::endl;
    }
    std::_Exit(0);  // as the program ends: without joining a read the share still holds
}

}  // namespace
}  // namespace tarvell

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--workstation")
        return tarvell::WorkstationMain(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
