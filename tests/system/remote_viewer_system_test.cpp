// The viewer on another machine, end to end. The server is installed as root on the test's private
// machine (TarvellSrv -Service and -Run, a simulated switch, an sshd on 127.0.0.1). The workstation
// is a further mount namespace whose users and groups know nobody of the server's: there walice
// mounts the service folder with sshfs as alice, the server's administrator, and the viewer acts
// as walice through its own save and request paths (this program again, `--workstation`).
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>

#include <cstring>

#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>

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
                  kKey = "00AABB00FF01/3", kServer = "Server";
const std::string kWalice = "2000";  // her uid and gid on the workstation
constexpr int kSshPort = 2222;
constexpr int kPassMs = 1000;
constexpr int kMessageBoundMs = 30'000;  // Update Now and Save on a hung share end by then
// sshfs keeps names and attributes this long here (20 s by default), so that a file the service
// has replaced is seen within about one pass.
const std::string kCacheOption = "dcache_timeout=1";
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateMachine("remote-viewer-"));
const std::string& scratch = Machine().scratch;

ProcessResult Spawn(const std::vector<std::string>& argv) { return RunOnMachine(argv); }

// The sessions the server's sshd runs for alice (their command lines begin "sshd: alice@").
std::vector<pid_t> SessionsOfAlice() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ReadWholeFile(entry.path() / "cmdline").value_or("").rfind("sshd: alice@", 0) == 0)
            found.push_back(std::stoi(name));
    }
    return found;
}

// The workstation: a mount namespace held by a sleeping process, in which /etc/passwd and
// /etc/group know only root and walice, the service folder is an empty folder (no service runs
// there), and /dev/fuse is open to users as Debian's udev leaves it.
class Workstation {
public:
    const std::string home = scratch + "/walice", mountPoint = home + "/tarvell";

    bool Start() {
        const std::string passwd = scratch + "/ws-passwd", group = scratch + "/ws-group",
                          fuse = scratch + "/ws-fuse";
        if (!MakeDirectories(home + "/.ssh") || !MakeDirectories(mountPoint) ||
            !AtomicWriteFile(passwd, "root:x:0:0:root:/root:/bin/sh\nwalice:x:" + kWalice +
                                         ":" + kWalice + "::" + home + ":/bin/sh\n") ||
            !AtomicWriteFile(group, "root:x:0:\nwalice:x:" + kWalice + ":\n") ||
            ::mknod(fuse.c_str(), S_IFCHR | 0666, makedev(10, 229)) != 0 ||
            ::chmod(fuse.c_str(), 0666) != 0)
            return false;
        holder_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private",
                                     "/usr/bin/sleep", "280"},
            ServiceEnvironment("/"), scratch + "/ws-holder.txt");
        // unshare runs sleep in its own process once the namespace is there.
        const std::string comm = "/proc/" + std::to_string(holder_->Pid()) + "/comm";
        if (!WaitUntil([&] { return ReadWholeFile(comm) == "sleep\n"; }, 5000))
            return false;
        for (const auto& [what, where] : {std::pair{passwd, "/etc/passwd"},
                                          {group, "/etc/group"}, {fuse, "/dev/fuse"}})
            if (!Enter({"/usr/bin/mount", "--bind", what, where}).Succeeded()) return false;
        return Enter({"/usr/bin/mount", "-t", "tmpfs", "tmpfs", kFolder}).Succeeded();
    }
    // `argv` in the workstation as root.
    ProcessResult Enter(const std::vector<std::string>& argv, int limitMs = 30'000) const {
        ProcessOptions options;
        options.argv = Inside(argv);
        options.environment = ServiceEnvironment("/");
        options.timeLimitMs = limitMs;
        options.captureOutput = true;
        return RunProcess(options);
    }
    // The argument vector that runs `argv` in the workstation.
    std::vector<std::string> Inside(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(holder_->Pid()), "-m"});
        return argv;
    }
    // The argument vector that runs `argv` there as walice in her own environment.
    std::vector<std::string> AsWalice(const std::vector<std::string>& argv) const {
        std::vector<std::string> all{"/usr/bin/setpriv", "--reuid=" + kWalice, "--regid=" + kWalice,
                                     "--clear-groups", "/usr/bin/env", "-i", "HOME=" + home,
                                     "USER=walice", "PATH=/usr/bin:/bin"};
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }
    // The viewer as walice (WorkstationMain): its output, or nullopt when it did not succeed.
    std::optional<std::string> Viewer(const std::string& action) const {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        const ProcessResult r = Enter(AsWalice({self, "--workstation", action, mountPoint}));
        if (!r.Succeeded()) {
            std::cerr << "viewer " << action << " failed: " << r.out << r.err << "\n";
            return std::nullopt;
        }
        return r.out;
    }
    // sshfs as walice in the foreground, alice's key from walice's home; true once mounted.
    bool Mount() {
        sshfs_ = std::make_unique<BackgroundProgram>(
            Inside(AsWalice({"/usr/bin/sshfs", "-f", "-p", std::to_string(kSshPort), "-o",
                             "IdentityFile=" + home + "/.ssh/alice,BatchMode=yes,"
                             "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null," +
                                 kCacheOption,
                             "alice@127.0.0.1:" + kFolder, mountPoint})),
            ServiceEnvironment("/"), scratch + "/sshfs.txt");
        return WaitUntil(
            [&] { return Enter(AsWalice({"/usr/bin/test", "-r", mountPoint + "/Tarvell.ini"}))
                      .Succeeded(); },
            10'000);
    }
    // The share ends as when sshfs is killed: the mount stays, and every use of it fails.
    void KillShare() {
        if (sshfs_) sshfs_->Signal(SIGKILL), sshfs_->WaitForExit(5000);
    }
    bool Unmount() const {
        return Enter(AsWalice({"/usr/bin/fusermount3", "-u", "-z", mountPoint})).Succeeded();
    }
    std::string SshfsOutput() const { return sshfs_ ? sshfs_->Output() : ""; }

private:
    std::unique_ptr<BackgroundProgram> holder_, sshfs_;
};

// The events in the server's Tarvell.db as arcdump reads it.
int ServerEvents() {
    const ProcessResult dump =
        Spawn({test::ToolProgram("arcdump"), kFolder + "/" + std::string(kEventDatabaseName)});
    int count = 0;
    for (std::size_t at = 0; (at = dump.out.find("].EventType = ", at)) != std::string::npos; ++at)
        ++count;
    return dump.Succeeded() ? count : -1;
}
bool AdminStatusIs(const char* status) {  // ifAdminStatus.3 of the simulated switch
    const std::string agent = "127.0.0.2:" + std::to_string(lab::Lab().agentPort);
    return WaitUntil(
        [&] {
            return Spawn({"/usr/bin/snmpget", "-v1", "-cpublic", "-Oqv", agent,
                          "1.3.6.1.2.1.2.2.1.7.3"})
                       .out == std::string(status) + "\n";
        },
        20'000);
}
CTarvellDoc InForce() {
    CTarvellDoc doc;
    doc.LoadFromFile(kFolder + "/Tarvell.ini");
    return doc;
}

TEST(RemoteViewerSystem, AWorkstationOverSshfsLosesNoEditNeverWaitsOnTheShareAndSaysItsLoss) {
    if (!Machine().skipReason.empty()) GTEST_SKIP() << Machine().skipReason;
    if (const UniqueFd fuse(::open("/dev/fuse", O_RDWR)); !fuse.Valid())
        GTEST_SKIP() << "the kernel offers no FUSE device here (" << std::strerror(errno) << ")";
    // The server as the README installs it, with one event and a switch whose port 3 is open.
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
    ASSERT_TRUE(doc.SaveToFile(kFolder + "/Tarvell.ini", true));
    ASSERT_TRUE(Spawn({kSrv, "-Service"}).Succeeded());
    ASSERT_TRUE(Spawn({"/usr/sbin/useradd", "-M", "-d", scratch + "/alice", "-G",
                       "tarvell-admin", "alice"}).Succeeded() &&
                Spawn({"/usr/sbin/usermod", "-p", "*", "alice"}).Succeeded());  // key logins
    const std::string sibling = "/var/lib/ombrix";
    ASSERT_TRUE(MakeDirectories(sibling) &&
                AtomicWriteFile(sibling + ".txt", "switch 00AABB00FF01\n SwitchIps 127.0.0.2\n "
                                                  "SwitchCommunity public\nend\n") &&
                InstallSiblingDatabase("/", sibling + ".txt", sibling));
    lab::SimSwitch sw;
    ASSERT_TRUE(sw.Start(2, {"public"}, snmptest::FixtureDir() / "switch")) << sw.Log();
    const std::string eventFile = scratch + "/event.txt";
    BackgroundProgram srv(
        {kSrv, "-Run"},
        ServiceEnvironment("/", {"TARVELL_PASS_INTERVAL_MS=" + std::to_string(kPassMs),
                                 "TARVELL_TEST_EVENT_FILE=" + eventFile,
                                 "TARVELL_SNMP_AGENT_PORT=" + std::to_string(lab::Lab().agentPort)}),
        scratch + "/srv.txt");
    ASSERT_TRUE(srv.WaitForLineWith("Service started", 20'000)) << srv.Output();

    // Alice's key, made here; the server's sshd on 127.0.0.1 of the private network.
    Workstation ws;
    ASSERT_TRUE(ws.Start());
    const std::string key = ws.home + "/.ssh/alice", config = scratch + "/sshd_config";
    ASSERT_TRUE(MakeDirectories(scratch + "/alice/.ssh") && MakeDirectories("/run/sshd"));
    for (const std::string& file : {scratch + "/host", key})
        ASSERT_TRUE(Spawn({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", file})
                        .Succeeded());
    ASSERT_TRUE(::rename((key + ".pub").c_str(),
                         (scratch + "/alice/.ssh/authorized_keys").c_str()) == 0 &&
                Spawn({"/usr/bin/chown", "-R", kWalice + ":" + kWalice, ws.home}).Succeeded() &&
                AtomicWriteFile(config, "ListenAddress 127.0.0.1\nPort " +
                                            std::to_string(kSshPort) + "\nHostKey " + scratch +
                                            "/host\nPidFile none\nUsePAM no\nStrictModes no\n"
                                            "PasswordAuthentication no\n"
                                            "Subsystem sftp internal-sftp\n"));
    BackgroundProgram sshd({"/usr/sbin/sshd", "-D", "-e", "-f", config}, ServiceEnvironment("/"),
                           scratch + "/sshd.txt");
    ASSERT_TRUE(sshd.WaitForLineWith("Server listening", 10'000)) << sshd.Output();
    ASSERT_TRUE(ws.Mount()) << ws.SshfsOutput() << sshd.Output();
    // Settings > Local: the mount added as a server and made the default.
    ASSERT_TRUE(ws.Viewer("server"));

    // Two saves on two panels, then a block request followed by a save, all within one pass (the
    // service held still meanwhile); each says it was saved, and all are taken.
    ASSERT_TRUE(AdminStatusIs("1"));
    ASSERT_TRUE(srv.Signal(SIGSTOP));
    EXPECT_EQ(ws.Viewer("edits"), "Saved Saved Saved Saved \n");
    const ProcessResult waiting =
        Spawn({test::ToolProgram("tarvell-ini"), "--print", kFolder + "/handover/Tarvell.ini"});
    EXPECT_NE(waiting.out.find(kKey + ";walice@"), std::string::npos) << waiting.out;
    ASSERT_TRUE(srv.Signal(SIGCONT));
    EXPECT_TRUE(WaitUntil([] { return InForce().SmtpSender == "walice2@lab.test"; }, 10'000))
        << srv.Output();
    EXPECT_EQ(InForce().SmtpPassword, "s3cret");
    EXPECT_TRUE(AdminStatusIs("2")) << srv.Output();
    // The counts equal the server's files.
    std::string seen;
    const auto countsEqual = [&] {
        seen = ws.Viewer("counts").value_or("");
        return seen == std::to_string(ServerEvents()) + " |\n";
    };
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;

    // The share hung (alice's ssh session stopped): Update Now and Save leave the window
    // answering, and each ends with its message.
    const std::string flag = ws.home + "/hung",
                      self = std::filesystem::read_symlink("/proc/self/exe");
    BackgroundProgram window(ws.Inside(ws.AsWalice({self, "--window", flag, ws.mountPoint})),
                             ServiceEnvironment("/"), scratch + "/window.txt");
    // However the test ends, the share ends before the window goes: a request sshfs has taken
    // holds its caller until it is answered or the share is gone.
    std::vector<pid_t> sessions;
    const struct Resume {
        std::function<void()> then;
        ~Resume() { then(); }
    } resume{[&] {
        ws.KillShare();
        for (const pid_t session : sessions) ::kill(session, SIGCONT);
    }};
    ASSERT_TRUE(window.WaitForLineWith("ready", 60'000)) << window.Output();
    sessions = SessionsOfAlice();
    ASSERT_FALSE(sessions.empty());
    for (const pid_t session : sessions) ::kill(session, SIGSTOP);
    ASSERT_TRUE(AtomicWriteFile(flag, ""));
    EXPECT_EQ(window.WaitForExit(2 * kMessageBoundMs + 15'000), 0) << window.Output();
    for (const char* command : {"update ", "save "}) {
        const auto line = window.LinesWith(command);
        int gapMs = -1, tookMs = -1;
        ASSERT_EQ(line.size(), 1u) << window.Output();
        std::sscanf(line[0].c_str() + std::strlen(command), "%d %d", &gapMs, &tookMs);
        EXPECT_TRUE(gapMs >= 0 && gapMs < 200 && tookMs < kMessageBoundMs &&
                    line[0].find(" -") == std::string::npos) << line[0];
    }
    // The share ended: the state names the unreadable files at once, and the right counts
    // return after a remount, with the event recorded meanwhile.
    resume.then();
    const auto counts = ws.Viewer("counts");
    std::string unreadable(LoadString(str::kServerUnreachableState));  // "... Since %1"
    unreadable.resize(unreadable.find("%1"));
    EXPECT_NE(counts.value_or("").find(" |" + unreadable), std::string::npos) << *counts;
    ASSERT_TRUE(AtomicWriteFile(eventFile, "SwitchKey 00AABB00FF01\nPortKey 5\nSourceMac "
                                           "001122334455\nEventType Unauthorized Node\n") &&
                srv.WaitForLineWith("Test event recorded 00AABB00FF01/5", 10'000));
    ASSERT_TRUE(ws.Unmount() && ws.Mount()) << ws.SshfsOutput();
    EXPECT_TRUE(WaitUntil(countsEqual, 20'000)) << seen;
    EXPECT_EQ(ServerEvents(), 2);
}

// --workstation <action> <mount>: the viewer's core as walice, the mount as her default server.
// Actions: server (adds the mount as the default server, as Settings > Local does); edits (in one
// session: a sender saved, a password saved, a block request, another sender saved; prints each
// outcome); counts (prints "<events> |<state text>").
int WorkstationMain(const std::string& action, const std::string& mount) {
    ViewerEnvironment env;
    env.programFolder = kFolder;  // empty here: no service runs on this machine
    CTarvellApp app(env);
    if (action == "server") {
        app.SetServers({{"Local", {0, kFolder}}, {kServer, {1, mount}}});
        return app.SaveSettings() ? 0 : 3;
    }
    if (app.Server().Name != kServer) return 3;
    app.ReadIdentity();
    const bool loaded = app.ReloadDocument() && app.LoadEvents();
    if (action == "counts") {
        std::cout << app.EventCounts().total << " |" << HealthStateText(app.Health()) << "\n";
        return 0;
    }
    if (!loaded) return 3;
    const auto sender = [&](const std::string& to) {
        return EditSettings(app, [&](CTarvellDoc& d) { d.SmtpSender = to; });
    };
    for (const EditResult r :
         {sender("walice@lab.test"),
          EditSettings(app, [&](CTarvellDoc& d) { d.SmtpPassword = "s3cret"; }),
          BlockEvents(app, {kKey}), sender("walice2@lab.test")})
        std::cout << (r == EditResult::Saved ? "Saved" : "NotSaved") << " ";
    std::cout << "\n";
    return 0;
}

// --window <flag> <mount>: the viewer's window (offscreen) as walice. With an alert setting
// edited and waiting for Save, it prints "ready" and waits for <flag>; then Update Now and Save,
// each until its message, with a timer on the window's thread. Prints a line for each:
// "<command> <largest gap between ticks, ms> <ms until its message> <message>".
int WindowMain(int argc, char** argv, const std::string& flag) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    InstallFontSubstitutes(), BuildViewerImages();
    ViewerEnvironment env;
    env.programFolder = kFolder;
    CTarvellApp app(env);
    ServiceControl service([&app] { return app.Server().Machine; },
                           [](const std::string& machine) {
                               return MakeServiceBackend(machine, ServiceProgramPath());
                           });
    PromptRecorder prompt;
    app.ReloadDocument();
    FrameOptions options;
    options.splashMs = 10;
    CMainFrame frame(app, service, prompt, options);
    bool opened = false;
    QObject::connect(&frame, &CMainFrame::splashFinished, [&] { opened = true; });
    frame.Open();
    const auto runUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) qapp.processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    if (!runUntil([&] { return opened; }, 20'000)) return 5;
    frame.Router().Send(cmd::kSettings), frame.Router().Send(cmd::kSettingsAlerts);
    auto* settings = frame.findChild<CSettingsWnd*>();
    if (!settings || !settings->VisiblePanel()) return 6;
    settings->VisiblePanel()->findChild<QCheckBox*>()->click();
    std::cout << "ready" << std::endl;
    if (!runUntil([&] { return FileExists(flag); }, 60'000)) return 7;

    constexpr int kTickMs = 20;
    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        largestGap = std::max(largestGap, sinceTick.restart());
    });
    for (const auto& [name, command] :
         {std::pair{"update", cmd::kUpdateNow}, {"save", cmd::kSettingsSave}}) {
        const std::size_t asked = prompt.Requests().size();
        sinceTick.start(), largestGap = 0, ticks.start(kTickMs);
        QElapsedTimer took;
        took.start();
        QTimer::singleShot(0, &frame, [&frame, command] { frame.Router().Send(command); });
        runUntil([&] { return prompt.Requests().size() > asked; }, kMessageBoundMs + 5'000);
        ticks.stop();
        std::cout << name << " " << largestGap << " " << took.elapsed() << " "
                  << (prompt.Requests().size() > asked ? prompt.Requests().back().text : "-")
                  << std::endl;
    }
    return 0;
}

}  // namespace
}  // namespace tarvell

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--workstation")
        return tarvell::WorkstationMain(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--window") return tarvell::WindowMain(1, argv, argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
