// The long-lived workers' loops: a pass that fails costs that pass only.
#include <new>

#include "service/alerts/CScanAlertsEmail.h"
#include "service/alerts/CScanAlertsRun.h"
#include "service/alerts/CScanAlertsSnmp.h"
#include "service/alerts/CScanAlertsSyslog.h"
#include "service/exports/CScanExportHtml.h"
#include "service/exports/CScanExportSql.h"
#include "tests/service/blocking/BlockingFixture.h"
#include "tests/service/exports/SqlBackends.h"
#include "tests/support/RunningService.h"

namespace tarvell {
namespace {

using testing::WaitUntil;

class WorkersTest : public blockingtest::BlockingFixture {};

// Out of memory once killed an export, an alert channel or the blocking for the rest of the run,
// with a line on standard error only.
TEST_F(WorkersTest, EachWorkerSurvivesAFailedPassAndWorksAgain) {
    const std::string folder = JoinPath(root, "www"), sqlite = exporttest::OdbcDrivers::Get().sqlite;
    const std::string connect = "DRIVER={Tarvell SQLite3};Database=" + JoinPath(root, "x.db") + ";";
    CTarvellDoc doc = ProgramSettings();
    doc.HtmlExportOn = doc.SqlExportOn = doc.EmailAlertsEnabled = doc.SnmpAlertsOn = 1;
    doc.SyslogAlertsOn = doc.RunAlertsEnabled = 1;
    std::tie(doc.HtmlFolder, doc.SqlDatabase) = std::tie(folder, connect);
    doc.HtmlEventsPage = doc.SqlEventsTable = "Events";
    doc.HtmlEventsColumns = doc.SqlEventsColumns = {"Port"};
    UseSettings(doc);
    ASSERT_TRUE(MakeDirectories(folder));
    Event(1, "", "admin@LAB");
    const auto delivered = [this](ObjectMap<CAlertItem>& queue) -> std::function<bool()> {
        engine->QueueAlert(std::make_unique<CAlertItem>());
        return [this, &queue] { return !engine->DeliveredMark(queue).empty(); };
    };
    using Thread = std::shared_ptr<WorkerThread>;
    const struct {
        const char* name;
        std::function<Thread()> make;
        std::function<std::function<bool()>()> work;  // gives the work, then tells it is done
    } rows[] = {
        {"CScanBlocking", [&] { return Thread(std::move(blocking)); },
         [&] { return [&] { return !Current().Extra.empty(); }; }},
        {"CScanExportHtml", [&] { return std::make_shared<CScanExportHtml>(*engine, 20); },
         [&] { return [&] { return FileExists(JoinPath(folder, "Events.htm")); }; }},
        {"CScanExportSql", [&] { return std::make_shared<CScanExportSql>(*engine, 20); },
         [&] { return [&] { return !!exporttest::Query(connect, "SELECT 1 FROM Events"); }; }},
        {"CScanAlertsEmail", [&] { return std::make_shared<CScanAlertsEmail>(*engine, 20); },
         [&] { return delivered(engine->EmailQueue); }},
        {"CScanAlertsSnmp", [&] { return std::make_shared<CScanAlertsSnmp>(*engine, 20); },
         [&] { return delivered(engine->SnmpQueue); }},
        {"CScanAlertsSyslog", [&] { return std::make_shared<CScanAlertsSyslog>(*engine, 9, 20); },
         [&] { return delivered(engine->SyslogQueue); }},
        {"CScanAlertsRun", [&] { return std::make_shared<CScanAlertsRun>(*engine, 20); },
         [&] { return delivered(engine->RunQueue); }},
    };
    std::atomic<bool> failing{true};
    std::string failingName;
    WorkerThread::SetPassProbe([&](const std::string& name) {
        if (failing && name == failingName) throw std::bad_alloc();
    });
    for (const auto& row : rows) {
        if (sqlite.empty() && std::string(row.name) == "CScanExportSql") continue;
        failing = true;
        failingName = row.name;
        const std::function<bool()> done = row.work();
        const Thread worker = row.make();
        worker->SetLog([this](const std::string& line) { engine->Log(line); });
        ASSERT_TRUE(worker->Start(row.name));
        const std::string failed = std::string("Pass of worker ") + row.name +
                                   " could not be completed (out of memory)";
        ASSERT_TRUE(WaitUntil([&] { return LogCount(failed) == 1; }, 5000)) << row.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // passes go on failing
        EXPECT_FALSE(done()) << row.name;
        failing = false;
        // Two passes: 1 s each for the blocking, 20 ms for the rest.
        EXPECT_TRUE(WaitUntil(done, 2500)) << row.name;
        worker->StopAndJoin();
        EXPECT_EQ(LogCount(failed), 1) << row.name;  // said once while it lasted
        EXPECT_EQ(LogCount(std::string("Passes of worker ") + row.name + " complete again"), 1);
    }
    WorkerThread::SetPassProbe({});
}

}  // namespace
}  // namespace tarvell
