// The engine thread: start-up, the pass every interval, and a clean stop.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/Files.h"
#include "platform/ManualResetEvent.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Trouble.h"
#include "service/engine/CTarvellFrm.h"
#include "service/engine/Installation.h"
#include "service/engine/SettingsInRange.h"
#include "service/engine/SnmpClient.h"
#include "shared/TrustedFiles.h"

namespace tarvell {

namespace {

// How often a stop looks whether the workers it waits for have ended.
constexpr std::int64_t kStopLookMs = 20;

std::int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kSiblingServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Quenmark Ombrix";

// The folder of the sibling product's program: its service entry's ImagePath up to the last
// separator. Empty when the product is not installed; nullopt when the registry store could not
// be read, or may not be: while a folder above the machine hive may be changed by others, or
// the hive fails the rule for the service's files, it names no folder (the start says why). The
// hive is read through the descriptor that passed the rule, kept in a store of its own.
std::optional<std::string> SiblingFolderFromRegistry() {
    static std::mutex mutex;
    static std::string storeFolder;
    static std::unique_ptr<Registry> store;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string folder = MachineRegistryFolder();
    if (IsDirectory(folder) && !FolderChainProblem(folder).empty()) return std::nullopt;
    if (!store || storeFolder != folder) {
        store = std::make_unique<Registry>(folder, UserRegistryFolder());
        store->SetFileCheck(ServiceFileRule());
        storeFolder = folder;
    }
    RegKey key;
    RegResult result = store->OpenKey(Hive::LocalMachine, kSiblingServiceKey, &key);
    std::string imagePath;
    if (result == kRegSuccess) result = key.QueryString("ImagePath", &imagePath);
    if (result == kRegNotFound || result == kRegWrongType) return std::string();
    if (result != kRegSuccess) return std::nullopt;
    const auto cut = imagePath.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : imagePath.substr(0, cut);
}

// What the SNMP client reads of the settings, from one snapshot.
SnmpClientSettings SnmpSettingsOf(const CTarvellDoc& doc) {
    SnmpClientSettings s;
    s.SnmpTimeout = static_cast<std::uint32_t>(doc.SnmpTimeout);
    s.SnmpRetries = static_cast<std::uint32_t>(doc.SnmpRetries);
    s.SnmpV3SecurityModel = static_cast<std::uint32_t>(doc.SnmpV3SecurityModel);
    s.SnmpV3SecurityLevel = static_cast<std::uint32_t>(doc.SnmpV3SecurityLevel);
    s.SnmpV3AuthProtocol = static_cast<std::uint32_t>(doc.SnmpV3AuthProtocol);
    s.SnmpV3PrivProtocol = static_cast<std::uint32_t>(doc.SnmpV3PrivProtocol);
    s.SnmpV3Context = doc.SnmpV3Context;
    s.SnmpV3User = doc.SnmpV3User;
    s.SnmpV3PrivPassword = doc.SnmpV3PrivPassword;
    s.SnmpV3AuthPassword = doc.SnmpV3AuthPassword;
    s.SnmpV3EngineId = doc.SnmpV3EngineId;
    s.SnmpTrapSpecific = static_cast<std::uint32_t>(doc.SnmpTrapSpecific);
    s.SnmpTrapEnterprise = doc.SnmpTrapEnterprise;
    return s;
}

std::vector<std::string> FirewallCommandFromEnvironment() {
    const char* text = std::getenv("TARVELL_FIREWALL_COMMAND");
    return text ? SplitAny(text, " ") : std::vector<std::string>{};
}

}  // namespace

EngineEnvironment SystemEngineEnvironment() {
    EngineEnvironment env;
    env.ServiceFolder = ServiceFolder();
    env.HandOverFolder = HandoverFolder();
    env.SiblingFolder = SiblingFolderFromRegistry().value_or(std::string());
    env.siblingFolderNow = SiblingFolderFromRegistry;
    env.firewallCommand = FirewallCommandFromEnvironment();
    return env;
}

void CTarvellFrm::Run(ManualResetEvent& stop) {
    StartUp(stop);
    // Said when passes begin to fail, and once they have completed for a while again.
    RecurringTrouble passTrouble;
    while (!stop.WaitFor(env_.passIntervalMs)) {
        const ResourceFailure failure = ResourceFailureOf([this] { Pass(); });
        const std::int64_t nowMs = clock().Now() * 1000;
        char line[256];
        if (!failure.Empty() && passTrouble.Failed(nowMs)) {
            std::snprintf(
                line, sizeof line,
                "The engine's pass could not be completed (%s); the next pass tries again",
                failure.text);
            if (!LogQuietly(line)) passTrouble.Unsaid();
        } else if (failure.Empty() && passTrouble.Succeeded(nowMs)) {
            std::snprintf(line, sizeof line,
                          "The engine's passes complete again; %llu could not be completed",
                          static_cast<unsigned long long>(passTrouble.Failures()));
            LogQuietly(line);
        }
    }
    ShutDown();
}

bool CTarvellFrm::LogQuietly(const char* line) const noexcept {
    try {
        Log(line);
        return true;
    } catch (...) {
        return false;
    }
}

// What ended `step` when threads or memory ran out, or an empty text when it completed. Such a
// failure passes; the engine goes on with what it has. Any other exception ends the engine. The
// text is copied without the heap.
template <class Step>
CTarvellFrm::ResourceFailure CTarvellFrm::ResourceFailureOf(Step step) {
    ResourceFailure failure;
    try {
        step();
    } catch (const std::system_error& e) {
        std::snprintf(failure.text, sizeof failure.text, "%s", e.what());
    } catch (const std::bad_alloc&) {
        std::snprintf(failure.text, sizeof failure.text, "%s", "out of memory");
    }
    return failure;
}

void CTarvellFrm::StartUp(ManualResetEvent& stop) {
    RemoveStaleTemporaryFiles();
    LoadSettingsAtStart();
    LoadAlertLog();
    LoadEventDatabase();
    LoadSiblingDatabase();
    LoadReportStore();
    ApplyViewerUpdates();
    PruneAlertLog();
    PurgeDeletedEvents();
    RequeueUndelivered(*Settings());
    CreateSnmpClient();
    AddFirewallException(stop);
    StartWorkers();
}

// A kill during a save leaves the writer's temporary file, which only a later save of the same
// file clears (a past day's archive gets none). They go at start-up, before any writer of this
// process runs. A file that another process is writing just now (it holds the
// writer's lock) is left alone; a writer's file is private (0600) until its rename, so a lock on
// one open to others is a reader's hold on a leftover and keeps nothing.
void CTarvellFrm::RemoveStaleTemporaryFiles() {
    DIR* dir = ::opendir(ServiceFolder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (IsOwnTemporaryName(entry->d_name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : stale) {
        const std::string path = JoinPath(ServiceFolder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        FileLock writer;
        if (S_ISREG(st.st_mode) && (st.st_mode & 0077) == 0 &&
            !writer.Lock(path, FileLock::Mode::Exclusive, false))
            continue;
        if (::unlink(path.c_str()) == 0)
            Log("Temporary file " + path + " left by an earlier run was removed");
    }
}

// Load "Tarvell.ini" or create it with the defaults. A file that exists but does not load
// (damaged, or a version no layout knows) is kept aside and the service starts on the defaults,
// written to a new file, rather than on a half-read or empty document. A file that could not be
// read for the moment (locked by a writer for longer than the load waits, or an I/O error) is
// not damaged: it is left as it is, the service runs on the defaults in memory, and the pass
// reloads it. So does a file that is not the service's own (written in place by someone else, or
// given away): it is neither read nor replaced, and the first pass, run by start-up next, says
// why in its one line about it.
void CTarvellFrm::LoadSettingsAtStart() {
    DocResult result = Document->OnNewDocument(clock());
    const bool refused = result.status == DocStatus::Refused;
    if (!result) {
        const std::string path = JoinPath(ServiceFolder, CTarvellDoc::kFileName);
        const bool damaged =
            result.status == DocStatus::Damaged || result.status == DocStatus::UnknownVersion;
        Document = std::make_unique<CTarvellDoc>();
        Document->Version = Version;
        Document->SetPathName(ServiceFolder);
        if (damaged) {
            const std::string aside = FileExists(path) ? MoveAside(path, clock()) : std::string();
            Log("Settings file " + path + " could not be loaded (" + result.message + ")" +
                (aside.empty() ? std::string() : "; kept as " + aside) +
                "; starting with defaults");
            const DocResult created = Document->OnNewDocument(clock());
            if (!created) {
                Log("Settings file " + path + " could not be created: " + created.message);
                Document->SetDefaults();
            }
        } else {
            if (!refused)
                Log("Settings file " + path + " could not be read (" + result.message +
                    "); running on defaults until it can be read");
            Document->SetDefaults();
            settingsOnDefaults_ = true;
        }
    }
    Document->Version = Version;
    CTarvellDoc defaults;
    defaults.SetDefaults();
    if (KeepSettingsInRange(*Document, defaults, [this](const std::string& m) { Log(m); }) &&
        !refused) {
        const DocResult saved = Document->OnSaveDocument(clock());
        if (!saved) Log("The settings file could not be saved: " + saved.message);
    }
    PublishSettings();
}

// One SNMP client for the service; it reads the current settings snapshot on every request and
// keeps its boot counter in the service folder.
void CTarvellFrm::CreateSnmpClient() {
    SnmpClientOptions options;
    options.bootCounterPath = JoinPath(ServiceFolder, kBootCounterName);
    options.trapPort = env_.trapManagerPort;
    options.agentPort = env_.snmpAgentPort;
    Snmp = std::make_unique<SnmpClient>([this] { return SnmpSettingsOf(*Settings()); }, options);
}

void CTarvellFrm::AddFirewallException(ManualResetEvent& stop) {
    if (env_.firewallCommand.empty()) return;
    ProcessOptions options;
    options.argv = env_.firewallCommand;
    options.timeLimitMs = env_.firewallTimeLimitMs;
    options.cancel = &stop;
    options.captureOutput = true;
    const ProcessResult result = RunProcess(options);
    if (result.end == ProcessEnd::TimedOut) Log("Firewall command did not finish in time");
}

const char* WorkerSlotName(WorkerSlot slot) {
    static constexpr const char* kNames[kWorkerSlots] = {"CScanBlocking",   "CScanDatabase",
                                                         "CScanSnmpTraps",  "CScanAlertsEmail",
                                                         "CScanAlertsSnmp", "CScanAlertsSyslog",
                                                         "CScanAlertsRun",  "CScanExportHtml",
                                                         "CScanExportSql",  "Http"};
    const auto index = static_cast<std::size_t>(slot);
    return index < std::size(kNames) ? kNames[index] : "a worker";
}

void CTarvellFrm::StartWorkers() {
    if (!env_.startWorker) return;
    for (int slot = 0; slot < kWorkerSlots; ++slot) StartSlot(slot);
}

// Memory or a thread that runs out while a slot's worker is made costs that slot until a later
// pass's watch makes it: said once while it fails, and once when it is made and runs. The lines
// are made in a fixed buffer; a failure line that cannot be had is said at the next try, or, when
// the slot is made first, together with the line that it is started.
void CTarvellFrm::StartSlot(int slot) {
    const char* name = WorkerSlotName(static_cast<WorkerSlot>(slot));
    char line[384];
    try {
        WorkerStop stop = env_.startWorker(static_cast<WorkerSlot>(slot), *this);
        slotsToStart_[slot] = false;
        const bool said = std::exchange(slotFailureSaid_[slot], false);
        const bool unsaid = std::exchange(slotFailureUnsaid_[slot], false);
        const bool started = stop.started;     // else the worker says its own lines
        workerStops_[slot] = std::move(stop);  // moves of std::function do not throw
        if (!started || (!said && !unsaid)) return;
        if (unsaid)
            std::snprintf(line, sizeof line,
                          "Worker %s could not be started (%s) and is started now", name,
                          slotFailureCause_[slot].data());
        else std::snprintf(line, sizeof line, "Worker %s is started now", name);
        LogQuietly(line);
    } catch (...) {
        slotsToStart_[slot] = true;
        if (slotFailureSaid_[slot]) return;
        std::snprintf(slotFailureCause_[slot].data(), slotFailureCause_[slot].size(), "%s",
                      CurrentExceptionCause());
        std::snprintf(line, sizeof line,
                      "Worker %s could not be started (%s); it is tried again at the next pass",
                      name, slotFailureCause_[slot].data());
        // A line that cannot be had is said at the next try, or with the one of its start.
        slotFailureSaid_[slot] = LogQuietly(line);
        slotFailureUnsaid_[slot] = !slotFailureSaid_[slot];
    }
}

void CTarvellFrm::StopWorkers() {
    // Every worker is asked at once; then, last started first joined, the listener goes before
    // the threads that feed it.
    for (auto it = workerStops_.rbegin(); it != workerStops_.rend(); ++it)
        if (it->request) it->request();
    for (auto it = workerStops_.rbegin(); it != workerStops_.rend(); ++it)
        if (it->join) it->join();
    workerStops_ = {};
    slotsToStart_ = {};
}

void CTarvellFrm::JoinWorkersUntil(std::int64_t deadlineMs) {
    constexpr auto kBlocking = static_cast<std::size_t>(WorkerSlot::Blocking);
    for (;;) {
        bool waiting = false;
        // The blocking slot's join also ends what the others share (polls, linkup checks): it
        // goes last, once every other worker has.
        for (std::size_t slot = workerStops_.size(); slot-- > 0;) {
            WorkerStop& worker = workerStops_[slot];
            if (!worker.join) continue;
            if ((worker.ended && !worker.ended()) || (slot == kBlocking && waiting)) {
                waiting = true;
                continue;
            }
            // Its join waits for the pools' threads without bound (a linkup script whose program
            // hangs in its start): what the workers recorded as they ended is saved before.
            if (slot == kBlocking) SaveAtStop();
            worker.join();
            worker = {};
        }
        if (!waiting) break;
        if (SteadyNowMs() >= deadlineMs) {
            char line[512];
            int used = std::snprintf(line, sizeof line, "Workers still running at the stop's end:");
            for (std::size_t slot = 0; slot < workerStops_.size(); ++slot)
                if (workerStops_[slot].join &&
                    !(workerStops_[slot].ended && workerStops_[slot].ended()) && used > 0 &&
                    used < static_cast<int>(sizeof line))
                    used += std::snprintf(line + used, sizeof line - used, " %s",
                                          WorkerSlotName(static_cast<WorkerSlot>(slot)));
            if (used > 0 && used < static_cast<int>(sizeof line))
                std::snprintf(line + used, sizeof line - used,
                              "; what the engine held was saved, and the service stops without "
                              "them");
            LogQuietly(line);
            leftBehind_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
    }
    slotsToStart_ = {};
}

// A worker whose thread ended all the same (an exception outside its passes), or could not be
// had, is started again within a pass rather than missing until the next start of the service;
// so is a slot whose worker could not be made.
void CTarvellFrm::WatchWorkers() {
    for (int slot = 0; slot < kWorkerSlots; ++slot) {
        if (slotsToStart_[slot]) StartSlot(slot);
        else if (workerStops_[slot].watch) workerStops_[slot].watch();
    }
}

void CTarvellFrm::Pass() {
    WatchWorkers();
    ApplyViewerUpdates();
    NoteSiblingFolderChange();
    LoadSiblingDatabase();
    SaveStateFiles();
    if (env_.afterPass) env_.afterPass();
}

// The sibling folder is resolved once, at start. A registration made or changed while the
// service runs is said once, so that nobody waits for data this run is not going to read.
void CTarvellFrm::NoteSiblingFolderChange() {
    if (!env_.siblingFolderNow) return;
    const std::optional<std::string> now = env_.siblingFolderNow();
    if (!now || *now == siblingFolderSeen_) return;
    siblingFolderSeen_ = *now;
    if (*now == SiblingFolder) return;  // back to the folder in use
    const std::string nextStart = " from the next start of the service";
    if (SiblingFolder.empty())
        Log("The sibling product is now registered with the folder " + *now +
            "; its database is read" + nextStart);
    else if (now->empty())
        Log("The sibling product is no longer registered; its database in " + SiblingFolder +
            " is read until the next start of the service");
    else
        Log("The sibling product is now registered with the folder " + *now +
            "; its database there is read" + nextStart + ", the one in " + SiblingFolder +
            " until then");
}

// A stop: every worker is asked to end, and what the engine holds is saved at once, whatever a
// worker still waits in (a file under its owner's lease, a program on a share that hangs). Then
// the workers are waited for within what is left of the stop's bound, and what the ones that
// ended recorded after the save is saved too (the save writes only files that changed).
void CTarvellFrm::ShutDown() {
    const std::int64_t reserveMs = std::min(kStopSaveReserveMs, env_.stopLimitMs / 4);
    const std::int64_t deadlineMs = SteadyNowMs() + env_.stopLimitMs - reserveMs;
    for (auto it = workerStops_.rbegin(); it != workerStops_.rend(); ++it)
        if (it->request) it->request();
    SaveAtStop();
    char line[256];
    const ResourceFailure failure = ResourceFailureOf([&] { JoinWorkersUntil(deadlineMs); });
    std::snprintf(line, sizeof line, "The workers could not all be stopped (%s)", failure.text);
    if (!failure.Empty()) LogQuietly(line);
    SaveAtStop();
    ReportUnarchivedAtStop();
}

void CTarvellFrm::SaveAtStop() {
    const ResourceFailure failure = ResourceFailureOf([this] { SaveStateFiles(); });
    char line[256];
    std::snprintf(line, sizeof line, "The last save could not be completed (%s)", failure.text);
    if (!failure.Empty()) LogQuietly(line);
}

void CTarvellFrm::QueueTestAlert(int controlCode) {
    switch (controlCode) {
        case 136: QueueTestAlert(AlertChannel::Email); return;
        case 137: QueueTestAlert(AlertChannel::Snmp); return;
        case 144: QueueTestAlert(AlertChannel::Syslog); return;
        case 145: QueueTestAlert(AlertChannel::Run); return;
        default: Log("Bad service request"); return;
    }
}

}  // namespace tarvell
