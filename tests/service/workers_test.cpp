// The long-lived workers' loops: a pass that fails costs that pass only, and a worker whose
// thread could not be made at its start is made by a later watch.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

#include "service/alerts/CScanAlertsEmail.h"
#include "service/alerts/CScanAlertsRun.h"
#include "service/alerts/CScanAlertsSnmp.h"
#include "service/alerts/CScanAlertsSyslog.h"
#include "service/exports/CScanExportHtml.h"
#include "service/exports/CScanExportSql.h"
#include "service/Workers.h"
#include "tests/service/blocking/BlockingFixture.h"
#include "tests/platform/smtp/SmtpFixture.h"
#include "tests/service/exports/SqlBackends.h"
#include "tests/support/RunningService.h"

// While not negative, that many more threads start in this program and then none:
// pthread_create answers EAGAIN, as it does when the system's thread or memory limits are reached.
static std::atomic<int> threadsLeft{-1};
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    for (int left = threadsLeft.load(); left >= 0;)
        if (left == 0) return EAGAIN;
        else if (threadsLeft.compare_exchange_weak(left, left - 1)) break;
    return real(thread, attr, start, arg);
}

namespace tarvell {
namespace {

using std::make_shared;
using testing::WaitUntil;
using WorkersTest = blockingtest::BlockingFixture;

// Memory that ran out once ended an export, an alert channel or the blocking for good, silently;
// a worker whose thread could not be made at the start never ran.
TEST_F(WorkersTest, EachWorkerStartsLaterSurvivesAFailedPassAndWorksAgain) {
    const std::string folder = JoinPath(root, "www"),
                      connect = "DRIVER={Tarvell SQLite3};Database=" + JoinPath(root, "x.db") + ";",
                      sqlite = exporttest::OdbcDrivers::Get().sqlite;  // drivers set up first
    CTarvellDoc doc = ProgramSettings();  // the block program stands for the switch
    doc.HtmlExportOn = doc.SqlExportOn = doc.EmailAlertsEnabled = doc.SnmpAlertsOn = 1;
    doc.SyslogAlertsOn = doc.RunAlertsEnabled = 1;
    std::tie(doc.HtmlFolder, doc.SqlDatabase) = std::tie(folder, connect);
    doc.HtmlEventsPage = doc.SqlEventsTable = "Events";
    doc.HtmlEventsColumns = doc.SqlEventsColumns = {"Port"};
    UseSettings(doc);
    ASSERT_TRUE(MakeDirectories(folder));
    Event(1, "", "admin@LAB");                           // a port to block
    engine->QueueAlert(std::make_unique<CAlertItem>());  // an alert for each channel
    const auto sent = [this](ObjectMap<CAlertItem>& q) -> std::function<bool()> {
        return [this, &q] { return !engine->DeliveredMark(q).empty(); };
    };
    const std::tuple<std::string, std::shared_ptr<WorkerThread>, std::function<bool()>> rows[] = {
        {"CScanBlocking", std::move(blocking), [&] { return !Current().Extra.empty(); }},
        {"CScanExportHtml", make_shared<CScanExportHtml>(*engine, 20),
         [&] { return FileExists(JoinPath(folder, "Events.htm")); }},
        {"CScanExportSql", make_shared<CScanExportSql>(*engine, 20),
         [&] { return !!exporttest::Query(connect, "SELECT 1 FROM Events"); }},
        {"CScanAlertsEmail", make_shared<CScanAlertsEmail>(*engine, 20), sent(engine->EmailQueue)},
        {"CScanAlertsSnmp", make_shared<CScanAlertsSnmp>(*engine, 20), sent(engine->SnmpQueue)},
        {"CScanAlertsSyslog", make_shared<CScanAlertsSyslog>(*engine, 9, 20),
         sent(engine->SyslogQueue)},
        {"CScanAlertsRun", make_shared<CScanAlertsRun>(*engine, 20), sent(engine->RunQueue)},
    };
    std::atomic<const std::string*> failing = nullptr;  // the worker whose passes fail
    WorkerThread::SetPassProbe([&](const std::string& name) {
        if (const std::string* f = failing; f && name == *f) throw std::bad_alloc();
    });
    for (const auto& [name, worker, done] : rows) {
        if (sqlite.empty() && name == "CScanExportSql") continue;
        failing = &name;
        worker->SetLog([this](const std::string& line) { engine->Log(line); });
        threadsLeft = 0;  // at the start and at a watch; the next watch starts it
        EXPECT_FALSE(worker->Start(name) || worker->StartAgainIfEnded()) << name;
        threadsLeft = -1;
        ASSERT_TRUE(worker->StartAgainIfEnded()) << name;
        const auto fail = "Pass of worker " + name + " could not be completed (out of memory)";
        ASSERT_TRUE(WaitUntil([&] { return LogCount(fail) == 1; }, 5000)) << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // passes go on failing
        EXPECT_FALSE(done()) << name;
        failing = nullptr;
        EXPECT_TRUE(WaitUntil(done, 2500)) << name;  // two passes (1 s for the blocking)
        EXPECT_TRUE(WaitUntil([&] { return LogCount(name + " complete again") == 1; }, 5000));
        worker->StopAndJoin();
        EXPECT_EQ(LogCount(fail), 1) << name;  // said once while it lasted
        EXPECT_EQ(LogCount("Passes of worker " + name + " complete again"), 1);
    }
    WorkerThread::SetPassProbe({});

    // The service's starter keeps the watch of a slot whose thread was refused at the start, and
    // of the threads a worker starts itself: the run channel's reaper (made in the channel's
    // constructor, it ended the engine) and the e-mail lanes (missing for good, their mails sent
    // one after another by the channel: a recipient whose server hangs held every other's). With
    // one lane running at the start every recipient went to it, and stayed behind the hanging
    // dialogue after the others were back.
    smtp::test::MailServers servers(root, {{"plain", "plain", "none", "-", 0}});
    ASSERT_TRUE(servers.Ready()) << servers.Log();
    doc = CTarvellDoc();
    doc.SetDefaults();
    doc.EmailAlertsEnabled = 1, doc.DailyReport = doc.WeeklyReport = 0;
    doc.SmtpServer = "127.0.0.1", doc.SmtpPort = std::to_string(servers.Port("plain"));
    doc.SmtpSender = "tarvell@test.local", doc.SmtpSecurity = "", doc.SmtpTimeout = "30";
    doc.EmailRecipients = {"stall@test.local", "a@test.local", "b@test.local"};
    UseSettings(doc);
    const WorkerStarter start = MakeWorkerStarter({});
    threadsLeft = 0;
    WorkerStop html = start(WorkerSlot::ExportHtml, *engine);
    threadsLeft = 1;  // the channel's own thread only
    WorkerStop run = start(WorkerSlot::AlertsRun, *engine);
    ASSERT_TRUE(WaitUntil(
        [&] { return LogCount("Worker ProcessReaper could not be started (") == 1; }, 5000));
    threadsLeft = 2;  // the channel's and lane 1
    WorkerStop mail = start(WorkerSlot::AlertsEmail, *engine);
    ASSERT_TRUE(
        WaitUntil([&] { return LogCount("it is tried again at the next pass") == 9; }, 5000));
    EXPECT_EQ(LogCount("Worker E-mail lane 8 could not be started (Resource temporarily"), 1);
    engine->QueueAlert(std::make_unique<CAlertItem>());
    ASSERT_TRUE(WaitUntil(  // taken, and its mails on the one lane
        [&] {
            RecursiveGuard lock(engine->AlertLock);
            return engine->EmailQueue.empty();
        },
        5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stalled dialogue begins
    threadsLeft = -1;
    for (const WorkerStop* slot : {&html, &run, &mail}) slot->watch();
    EXPECT_EQ(LogCount("Worker thread CScanExportHtml is started now"), 2);  // the row's, this
    EXPECT_EQ(LogCount("Worker thread ProcessReaper is started now"), 1);
    EXPECT_EQ(LogCount("Worker thread E-mail lane "), static_cast<int>(kMailLanes) - 1);
    engine->QueueAlert(std::make_unique<CAlertItem>());
    // The other recipients' mails well within the stalled dialogue's 30 s.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return servers.MessagesTo("plain", "a@test.local").size() == 2 &&
                   servers.MessagesTo("plain", "b@test.local").size() == 2;
        },
        10'000));
    for (const WorkerStop* slot : {&mail, &run, &html}) slot->join();
    EXPECT_TRUE(servers.MessagesTo("plain", "stall@test.local").empty());
}

}  // namespace
}  // namespace tarvell
