// The viewer on another machine, end to end. The server (TarvellSrv -Service and -Run, an sshd on
// 127.0.0.1) is installed as root on the private machine, where walice mounts the service folder
// with sshfs as alice. The viewer runs as walice on her workstation: this program again
// (`--workstation`) in a mount namespace whose users and groups know nobody of the server's.
#include <grp.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <iostream>

#include "tests/support/PrivateMachine.h"
#include "viewer/core/base/CommandIds.h"
#include "viewer/core/base/Prompt.h"
#include "viewer/core/base/StringTable.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/monitors/EventRequests.h"
#include "viewer/core/service/ServiceControl.h"
#include "viewer/core/shell/SaveRules.h"
#include "viewer/frame/CMainFrame.h"
#include "viewer/monitors/MonitorPanels.h"
#include "viewer/settings/CSettingsPanelBase.h"
#include "viewer/settings/CSettingsWnd.h"
#include "viewer/widgets/FilesStateLabel.h"

namespace tarvell {
namespace {

using namespace testing;
const std::string kSrv = test::ServiceProgram(), kFolder = "/var/lib/tarvell",
                  kKey = "00AABB00FF01/3", kSelf = std::filesystem::read_symlink("/proc/self/exe");
constexpr uid_t kWalice = 2000;          // her uid and gid
constexpr int kMessageBoundMs = 30'000;  // Update Now and Save on a hung share end by then
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateMachine("remote-viewer-"));
const std::string& scratch = Machine().scratch;

EventDatabaseFile ServerEvents() {
    EventDatabaseFile events;
    ReadStateFile(kFolder + "/Tarvell.db", events);
    return events;
}

TEST(RemoteViewerSystem, AWorkstationOverSshfsLosesNoEditNeverWaitsOnTheShareAndSaysItsLoss) {
    if (!Machine().skipReason.empty()) GTEST_SKIP() << Machine().skipReason;
    if (const UniqueFd fuse(::open("/dev/fuse", O_RDWR)); !fuse.Valid())
        GTEST_SKIP() << "the kernel offers no FUSE device here";
    // The server as the README installs it, with one event; alice, an administrator, logs in with
    // a key only, which walice holds. /dev/fuse is open to users as Debian's udev leaves it.
    const std::string home = scratch + "/walice", share = home + "/tarvell",
                      walice = std::to_string(kWalice);
    EventDatabaseFile events;
    CEventItem& event = *(events.EventMap[kKey] = std::make_unique<CEventItem>());
    event.SwitchKey = "00AABB00FF01", event.PortKey = "3", event.EventType = "Unauthorized Node";
    const auto run = [](std::vector<std::string> argv) { return RunOnMachine(argv).Succeeded(); };
    ASSERT_TRUE(SeedStateFiles(kFolder) && WriteStateFile(kFolder + "/Tarvell.db", events) &&
                run({kSrv, "-Service"}) && MakeDirectories(share) && MakeDirectories("/run/sshd") &&
                run({"/usr/sbin/useradd", "-M", "-G", "tarvell-admin", "-p", "*", "alice"}) &&
                run({"/usr/sbin/useradd", "-M", "-N", "-u", walice, "-d", home, "walice"}) &&
                run({"/usr/bin/ssh-keygen", "-q", "-N", "", "-f", scratch + "/host"}) &&
                run({"/usr/bin/ssh-keygen", "-q", "-N", "", "-f", home + "/key"}) &&
                run({"/usr/bin/chown", "-R", walice + ":" + walice, home}) &&
                run({"/usr/bin/mknod", "-m", "666", home + ".fuse", "c", "10", "229"}) &&
                !::mount((home + ".fuse").c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr) &&
                AtomicWriteFile(home + ".passwd", "root:x:0:0::/:/bin/sh\nwalice:x:" + walice +
                                                      ":" + walice + "::" + home + ":/bin/sh\n") &&
                AtomicWriteFile(home + ".group", "root:x:0:\nwalice:x:" + walice + ":\n"));
    BackgroundProgram srv({kSrv, "-Run"},
                          ServiceEnvironment("/", {"TARVELL_PASS_INTERVAL_MS=1000",
                                                   "TARVELL_TEST_EVENT_FILE=" + home + ".event"}),
                          scratch + "/srv.txt"),
        sshd({"/usr/sbin/sshd", "-D", "-e", "-f", "/dev/null", "-oListenAddress=127.0.0.1",
              "-oPort=2222", "-oHostKey=" + scratch + "/host", "-oPidFile=none", "-oUsePAM=no",
              "-oAuthorizedKeysFile=" + home + "/key.pub", "-oStrictModes=no",
              "-oSubsystem=sftp internal-sftp"},
             ServiceEnvironment("/"), scratch + "/sshd.txt");
    // The share ends before the window goes: a request sshfs has taken holds its caller until
    // it is answered.
    std::unique_ptr<BackgroundProgram> window, sshfs;
    const auto mount = [&] {  // names kept 1 s, not 20: a file the service replaced shows in a pass
        sshfs = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{
                "/usr/bin/setpriv", "--reuid=" + walice, "--regid=" + walice, "--clear-groups",
                "/usr/bin/sshfs", "-f", "-p", "2222", "-o",
                "IdentityFile=" + home + "/key,BatchMode=yes,StrictHostKeyChecking=no,"
                "UserKnownHostsFile=/dev/null,dcache_timeout=1",
                "alice@127.0.0.1:" + kFolder, share},
            std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin"}, scratch + "/sshfs.txt");
        return WaitUntil([&] {
            const std::string mounts = ReadWholeFile("/proc/self/mountinfo").value_or("");
            return mounts.find(share) != std::string::npos;
        }, 10'000);
    };
    const auto viewer = [&](const char* action) {  // WorkstationMain: its output, or its failure
        const ProcessResult r = RunOnMachine({kSelf, "--workstation", action, home});
        return r.Succeeded() ? r.out : "failed: " + r.out + r.err;
    };
    ASSERT_TRUE(srv.WaitForLineWith("Service started", 20'000)) << srv.Output();
    ASSERT_TRUE(sshd.WaitForLineWith("Server listening", 10'000) && mount() &&
                viewer("server").empty()) << sshd.Output() << sshfs->Output();

    // Two saves, then a block request followed by a save, all within one pass (the service held
    // still meanwhile): each says it was saved, and all are taken, the request as hers.
    ASSERT_TRUE(srv.Signal(SIGSTOP));
    EXPECT_EQ(viewer("edits"), "Saved Saved Saved Saved ");
    ASSERT_TRUE(srv.Signal(SIGCONT));
    CTarvellDoc doc;
    EXPECT_TRUE(WaitUntil([&] {
        return doc.LoadFromFile(kFolder + "/Tarvell.ini") && doc.SmtpSender == "walice2@lab.test";
    }, 10'000) && doc.SmtpPassword == "s3cret");
    const bool blocked = WaitUntil([&] {  // saved at the end of the pass that took the copy
        events = ServerEvents();
        return events.EventMap.count(kKey) && events.EventMap[kKey]->Blocked == 1;
    }, 10'000);
    EXPECT_TRUE(blocked && events.EventMap[kKey]->Submitter.rfind("walice@", 0) == 0)
        << srv.Output();
    std::string seen;
    const auto countsEqual = [&] {  // the events the viewer counts are those of Tarvell.db
        const std::size_t count = ServerEvents().EventMap.size();
        return (seen = viewer("counts")) == std::to_string(count) + " |\n";
    };
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;

    // The share hung (sshfs stopped): Update Now and Save leave the window answering and each
    // ends with its message.
    window = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{kSelf, "--workstation", "window", home}, ServiceEnvironment("/"),
        scratch + "/window.txt");
    const auto stopped = [&] {  // no request on the share is answered while sshfs is stopped
        return ReadWholeFile("/proc/" + std::to_string(sshfs->Pid()) + "/stat")
                   .value_or("")
                   .find("(sshfs) T ") != std::string::npos;
    };
    ASSERT_TRUE(window->WaitForLineWith("ready", 60'000) && sshfs->Signal(SIGSTOP) &&
                WaitUntil(stopped, 5000) && AtomicWriteFile(share + ".hung", ""))
        << window->Output();
    EXPECT_TRUE(window->WaitForLineWith("save ", 2 * kMessageBoundMs + 15'000));
    EXPECT_TRUE(stopped()) << "sshfs ran again while the window was timed";
    for (const std::string command : {"update", "save"})
        EXPECT_EQ(window->LinesWith(command + " answered ").size(), 1u) << window->Output();

    // The share ended: the state names the files unreadable at once, and the right counts return
    // after a remount, with an event recorded meanwhile.
    sshfs.reset();
    std::string unreadable(LoadString(str::kServerUnreachableState));  // "... Since %1"
    unreadable = " |" + unreadable.substr(0, unreadable.find("%1"));
    EXPECT_NE((seen = viewer("counts")).find(unreadable), std::string::npos) << seen;
    ASSERT_TRUE(AtomicWriteFile(home + ".event", "SwitchKey 00AABB00FF01\nPortKey 5\n") &&
                WaitUntil([] { return ServerEvents().EventMap.size() == 2; }, 10'000) &&
                !::umount2(share.c_str(), MNT_DETACH) && mount());
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;

    // The share ends while the Monitor Summary page is shown: it says so within one reading.
    BackgroundProgram page({kSelf, "--workstation", "monitor", home}, ServiceEnvironment("/"),
                           scratch + "/monitor.txt");
    ASSERT_TRUE(page.WaitForLineWith("shown 2 |", 60'000)) << page.Output();
    sshfs.reset();
    EXPECT_TRUE(page.WaitForLineWith("shown 2" + unreadable, kReaderIntervalMs + 2000))
        << page.Output();
}

// --workstation <action> <home>: the viewer as walice, with her users and groups and no service
// folder. server: the share becomes her default server; edits: in one session a sender, a password,
// a block request and another sender; counts: "<events> |<state text>"; window: offscreen, an alert
// setting edited, "ready", then at <share>.hung Update Now and Save, each until its message with a
// timer ticking on the window's thread: "<command> answered|waited <largest gap> <message>";
// monitor: the Monitor Summary page for 60 s, "shown <total> |<files state>" at each change.
int WorkstationMain(const std::string& action, const std::string& home) {
    const std::string share = home + "/tarvell";
    if (::unshare(CLONE_NEWNS) ||
        ::mount((home + ".passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) ||
        ::mount((home + ".group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) ||
        ::mount("tmpfs", kFolder.c_str(), "tmpfs", 0, nullptr) || ::setgroups(0, nullptr) ||
        ::setresgid(kWalice, kWalice, kWalice) || ::setresuid(kWalice, kWalice, kWalice) ||
        ::clearenv() || ::setenv("HOME", home.c_str(), 1))
        return 5;
    int argc = 1;
    char* argv[] = {const_cast<char*>("Tarvell"), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ViewerEnvironment env;
    env.programFolder = kFolder;
    CTarvellApp app(env);
    app.SetSaveRules(ScreenSaveRules());  // as the viewer starts
    if (action == "server") {
        app.SetServers({{"Local", {0, kFolder}}, {"Server", {1, share}}});
        return app.SaveSettings() ? 0 : 3;
    }
    app.ReadIdentity();
    const bool settings = app.ReloadDocument(), loaded = app.LoadEvents() && settings;
    if (action == "counts")
        std::cout << app.EventCounts().total << " |" << HealthStateText(app.Health()) << "\n";
    const auto sender = [&](const std::string& to) {
        return EditSettings(app, [&](CTarvellDoc& d) { d.SmtpSender = to; });
    };
    if (action == "edits" && loaded)
        for (const EditResult r :
             {sender("walice@lab.test"),
              EditSettings(app, [&](CTarvellDoc& d) { d.SmtpPassword = "s3cret"; }),
              BlockEvents(app, {kKey}), sender("walice2@lab.test")})
            std::cout << (r == EditResult::Saved ? "Saved " : "NotSaved ");
    if (action != "window" && action != "monitor") return loaded || action == "counts" ? 0 : 3;

    ServiceControl service([&app] { return app.Server().Machine; },
                           [](const std::string& host) { return MakeServiceBackend(host, kSrv); });
    PromptRecorder prompt;
    FrameOptions options;
    options.splashMs = 10;
    CMainFrame frame(app, service, prompt, options);
    frame.Open();
    const auto runUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        for (t.start(); !done() && t.elapsed() < ms;) qapp.processEvents(QEventLoop::AllEvents, 10);
    };
    if (action == "monitor") {
        frame.Router().Send(cmd::kMonitor);
        std::string shown;
        runUntil([&] {
            const auto* page = frame.findChild<CMonitorDetailsDlg*>();
            const std::string now = page ? page->Text(ctl::kDetailsTotal).toStdString() + " |" +
                                               page->FilesState()->text().toStdString()
                                         : shown;
            if (now != shown) std::cout << "shown " << (shown = now) << std::endl;
            return false;
        }, 60'000);
        std::_Exit(0);
    }
    frame.Router().Send(cmd::kSettings), frame.Router().Send(cmd::kSettingsAlerts);
    frame.findChild<CSettingsWnd*>()->VisiblePanel()->findChild<QCheckBox*>()->click();
    std::cout << "ready" << std::endl;
    runUntil([&] { return FileExists(share + ".hung"); }, 60'000);
    QElapsedTimer sinceTick;
    qint64 gap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { gap = std::max(gap, sinceTick.restart()); });
    for (const auto& [name, command] :
         {std::pair{"update", cmd::kUpdateNow}, {"save", cmd::kSettingsSave}}) {
        const std::size_t asked = prompt.Requests().size();
        sinceTick.start(), gap = 0, ticks.start(20);
        QTimer::singleShot(0, &frame, [&frame, command] { frame.Router().Send(command); });
        runUntil([&] { return prompt.Requests().size() > asked; }, kMessageBoundMs);
        ticks.stop();
        const bool said = prompt.Requests().size() > asked;  // within the bound
        std::cout << name << (gap < 200 && said ? " answered " : " waited ") << gap << " "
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
