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

// Memory that ran out once ended an export, an alert channel or the blocking for good, silently.
TEST_F(WorkersTest, EachWorkerSurvivesAFailedPassAndWorksAgain) {
    const std::string folder = JoinPath(root, "www"),
                      sqlite = exporttest::OdbcDrivers::Get().sqlite;
    const std::string connect = "DRIVER={Tarvell SQLite3};Database=" + JoinPath(root, "x.db") + ";";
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
    const auto marked = [this](ObjectMap<CAlertItem>& q) -> std::function<bool()> {
        return [this, &q] { return !engine->DeliveredMark(q).empty(); };
    };
    const struct {
        std::string name;
        std::shared_ptr<WorkerThread> worker;
        std::function<bool()> done;  // its work is done
    } rows[] = {
        {"CScanBlocking", std::move(blocking), [&] { return !Current().Extra.empty(); }},
        {"CScanExportHtml", std::make_shared<CScanExportHtml>(*engine, 20),
         [&] { return FileExists(JoinPath(folder, "Events.htm")); }},
        {"CScanExportSql", std::make_shared<CScanExportSql>(*engine, 20),
         [&] { return !!exporttest::Query(connect, "SELECT 1 FROM Events"); }},
        {"CScanAlertsEmail", std::make_shared<CScanAlertsEmail>(*engine, 20),
         marked(engine->EmailQueue)},
        {"CScanAlertsSnmp", std::make_shared<CScanAlertsSnmp>(*engine, 20),
         marked(engine->SnmpQueue)},
        {"CScanAlertsSyslog", std::make_shared<CScanAlertsSyslog>(*engine, 9, 20),
         marked(engine->SyslogQueue)},
        {"CScanAlertsRun", std::make_shared<CScanAlertsRun>(*engine, 20), marked(engine->RunQueue)},
    };
    std::atomic<bool> failing{true};
    std::string failingName;
    WorkerThread::SetPassProbe([&](const std::string& name) {
        if (failing && name == failingName) throw std::bad_alloc();
    });
    for (const auto& row : rows) {
        if (sqlite.empty() && row.name == "CScanExportSql") continue;
        failing = true;
        failingName = row.name;
        row.worker->SetLog([this](const std::string& line) { engine->Log(line); });
        ASSERT_TRUE(row.worker->Start(row.name));
        const auto fail = "Pass of worker " + row.name + " could not be completed (out of memory)";
        ASSERT_TRUE(WaitUntil([&] { return LogCount(fail) == 1; }, 5000)) << row.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // passes go on failing
        EXPECT_FALSE(row.done()) << row.name;
        failing = false;
        EXPECT_TRUE(WaitUntil(row.done, 2500)) << row.name;  // two passes (1 s for the blocking)
        row.worker->StopAndJoin();
        EXPECT_EQ(LogCount(fail), 1) << row.name;  // said once while it lasted
        EXPECT_EQ(LogCount("Passes of worker " + row.name + " complete again"), 1);
    }
    WorkerThread::SetPassProbe({});
}

}  // namespace
}  // namespace tarvell
