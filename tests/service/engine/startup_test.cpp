// The engine's start-up with the settings file: a damaged file is kept aside and replaced by the
// defaults; a file that is only busy or unreadable for the moment is left alone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ManualResetEvent.h"
#include "tests/service/engine/EngineFixture.h"

namespace tarvell::enginetest {
namespace {

class StartUpTest : public EngineFixture {
protected:
    std::string SettingsBytes() {
        const auto bytes = ReadWholeFile(ServiceSettingsPath(), 1u << 20);
        return bytes ? *bytes : std::string();
    }

    bool SettingsKeptAside() {
        for (const auto& entry : std::filesystem::directory_iterator(serviceFolder))
            if (entry.path().filename().string().rfind("Tarvell.ini.bad-", 0) == 0) return true;
        return false;
    }

    int LogLinesWith(std::string_view text) const {
        int n = 0;
        for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
        return n;
    }

    void StartAndStop() {
        ManualResetEvent stop;
        engine->StartUp(stop);
        engine->ShutDown();
    }
};

TEST_F(StartUpTest, ADamagedSettingsFileIsKeptAsideAndTheDefaultsWritten) {
    std::ofstream(ServiceSettingsPath(), std::ios::binary) << "\x03"
                                                              "3.6"
                                                              "\x01";
    StartAndStop();
    EXPECT_TRUE(SettingsKeptAside());
    CTarvellDoc defaults;
    defaults.SetDefaults();
    EXPECT_EQ(ReadServiceSettings().StoreToBytes(), defaults.StoreToBytes());
}

// Fixed fault: a reader's lock on the settings file at start made the service run on the defaults.
TEST_F(StartUpTest, ASettingsFileLockedAtStartIsReadAtStart) {
    CTarvellDoc doc;
    doc.SetDefaults();
    doc.AlertRemoveDays = 7;
    WriteServiceSettings(doc);
    const std::string before = SettingsBytes();

    const int held = ::open(ServiceSettingsPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ManualResetEvent stop;
    engine->StartUp(stop);
    EXPECT_EQ(engine->Settings()->AlertRemoveDays, 7);
    ::close(held);

    EXPECT_FALSE(SettingsKeptAside());
    EXPECT_EQ(SettingsBytes(), before);
    engine->Pass();
    EXPECT_EQ(engine->Settings()->AlertRemoveDays, 7);
    engine->ShutDown();
}

// An engine that is let go without the clean stop (a start-up that was cut short) still stops
// its workers before its members go: they must not run on over freed state. Every pass looks
// after each worker (one that had ended stayed away until the service started again), and makes
// one that could not be made for want of a thread or memory: the run channel's, whose reaper
// made a thread in its constructor, ended the engine once the start had said it tries again.
TEST_F(StartUpTest, WorkersAreStoppedWhenTheEngineGoesWithoutAShutDown) {
    int running = 0, watched = 0;
    bool shortage = true;
    EngineEnvironment env = Environment();
    env.startWorker = [&](WorkerSlot slot, CTarvellFrm&) {
        if (shortage && slot == WorkerSlot::AlertsRun)
            throw std::system_error(EAGAIN, std::generic_category());
        if (shortage && slot == WorkerSlot::ExportSql) throw std::bad_alloc();
        ++running;
        WorkerStop stop([&] { --running; });
        stop.watch = [&] { ++watched; };
        return stop;
    };
    engine = std::make_unique<CTarvellFrm>(env);
    ManualResetEvent stop;
    engine->StartUp(stop);
    EXPECT_EQ(running, kWorkerSlots - 2);
    engine->Pass();
    shortage = false;
    engine->Pass();
    EXPECT_EQ(running, kWorkerSlots);
    EXPECT_EQ(watched, 2 * (kWorkerSlots - 2));
    engine.reset();
    EXPECT_EQ(running, 0);
    std::vector<std::string> said = log.Lines();
    std::erase_if(said, [](const std::string& line) { return !line.starts_with("Worker "); });
    EXPECT_EQ(said,
              (std::vector<std::string>{
                  "Worker CScanAlertsRun could not be started (Resource temporarily "
                  "unavailable); it is tried again at the next pass",
                  "Worker CScanExportSql could not be started (out of memory); it is "
                  "tried again at the next pass",
                  "Worker CScanAlertsRun is started now", "Worker CScanExportSql is started now"}));
}

// A stop waited for every worker before its last save, and the host ended the process when one
// was stuck (a file under its owner's lease, a program on a share that hangs): the events
// recorded since the last pass were lost.
TEST_F(StartUpTest, AStopSavesWhateverAWorkerIsStuckInAndEndsWithinItsBound) {
    ManualResetEvent release, wind;
    std::atomic<bool> wound{false};
    std::thread stuck, late;
    const auto record = [this](const char* port) {
        AddEvent("SW1", port);
        RecursiveGuard lock(engine->EngineLock);
        ++engine->EventsChanged;
    };
    EngineEnvironment env = Environment();
    env.stopLimitMs = 2000;  // the workers are waited for 1.5 s, the rest is the saves'
    env.startWorker = [&](WorkerSlot slot, CTarvellFrm&) {
        WorkerStop stop;
        if (slot == WorkerSlot::ExportSql) {  // its pass never returns
            stuck = std::thread([&] { release.Wait(); });
            stop.join = [&] { stuck.join(); };
            stop.ended = [&] { return release.IsSet(); };
        } else if (slot == WorkerSlot::AlertsRun) {  // records once more as it winds down
            late = std::thread([&] {
                wind.Wait();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                record("2");
                wound = true;
            });
            stop = WorkerStop([&] { wind.Set(); }, [&] { late.join(); });
            stop.ended = [&] { return wound.load(); };
        } else if (slot == WorkerSlot::Blocking) {  // ended, its join held back behind the stuck
            stop.join = [] {};
            stop.ended = [] { return true; };
        }
        return stop;
    };
    engine = std::make_unique<CTarvellFrm>(env);
    ManualResetEvent stop;
    engine->StartUp(stop);
    engine->Pass();
    record("1");
    const auto begun = std::chrono::steady_clock::now();
    engine->ShutDown();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(2000));
    EXPECT_TRUE(engine->LeftWorkersBehind());
    EXPECT_EQ(LogLinesWith("Workers still running at the stop's end: CScanExportSql; what the "
                           "engine held was saved"),
              1);
    CTarvellFrm next(Environment());
    next.LoadEventDatabase();
    EXPECT_EQ(next.EventMap.count("SW1/1") + next.EventMap.count("SW1/2"), 2u);
    release.Set();
    engine.reset();  // joins the worker let go
}

// ---- temporary files of killed writers

// A kill while the settings file was first created left "Tarvell.ini.new-XXXXXX" for good.
TEST_F(StartUpTest, TemporaryFilesOfTheServicesOwnNamesAreRemovedAtStart) {
    const std::vector<std::string> stale = {
        "Tarvell.ini.new-Ab12Cd", "Tarvell.ini.tmp",
        "Tarvell.db.tmp",         "Tarvell.log.tmp",
        "Tarvell.eml.tmp",        "snmpv3_boot_counter.tmp",
        "ActionLink.used.tmp",    "20240131_AutoArchive.log.tmp"};
    const std::vector<std::string> foreign = {
        "Tarvell.ini.new-Ab12Cd7",     "Tarvell.ini.new-", "Other.db.tmp",
        "2024013_AutoArchive.log.tmp", "notes.tmp",        "Tarvell.db.bad-1700000000"};
    for (const auto& name : stale)
        ASSERT_TRUE(AtomicWriteFile(JoinPath(serviceFolder, name), "half"));
    for (const auto& name : foreign)
        ASSERT_TRUE(AtomicWriteFile(JoinPath(serviceFolder, name), "keep"));
    // A FIFO under a writer's temporary name would stall every save of that file.
    ASSERT_TRUE(RemoveFile(JoinPath(serviceFolder, "Tarvell.db.tmp")));
    ASSERT_EQ(::mkfifo(JoinPath(serviceFolder, "Tarvell.db.tmp").c_str(), 0600), 0);

    ::alarm(30);  // a save blocked on the FIFO never returns: the alarm ends the program then
    StartAndStop();
    ::alarm(0);
    for (const auto& name : stale) EXPECT_FALSE(FileExists(JoinPath(serviceFolder, name))) << name;
    for (const auto& name : foreign) EXPECT_TRUE(FileExists(JoinPath(serviceFolder, name))) << name;
    EXPECT_TRUE(FileExists(ServiceSettingsPath()));
    EXPECT_EQ(LogLinesWith("left by an earlier run was removed"), static_cast<int>(stale.size()));
}

// A writer that holds its temporary file just now keeps it.
TEST_F(StartUpTest, ATemporaryFileBeingWrittenIsLeftAlone) {
    const std::string busy = JoinPath(serviceFolder, "Tarvell.eml.tmp");
    FileLock writer;
    ASSERT_TRUE(writer.Lock(busy, FileLock::Mode::Exclusive, false, 0600));
    StartAndStop();
    EXPECT_TRUE(FileExists(busy));
}

}  // namespace
}  // namespace tarvell::enginetest
