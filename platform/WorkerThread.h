// Base of the worker threads. The owner creates the object, sets its members (the pointers into
// the engine, the queue, ...), then calls Start; Run executes on the new thread. A stop request
// signals an event that Run may wait on; Join waits for Run to return. The object must outlive
// its thread: Run never deletes its own object.
//
// A long-lived worker is started with StartWatched and runs each pass of its loop through
// RunPass, so that an exception (memory that runs out among them) costs that pass only and the
// worker tries again at its next one. A thread that ends all the same, or that could not be made
// at its start, is started by its owner's watch (StartAgainIfEnded), which looks at the threads
// the worker starts itself as well (WatchOwnThreads: the e-mail channel's lanes, the run
// channel's program reaper); no worker makes a thread in its constructor. What the thread has to
// say goes to the log set before Start, else to standard error: one line when a start fails and
// one when the watch has started it; one when the worker's trouble begins (a failed pass or an
// ended thread) and one when it ends. Those lines are made in fixed buffers, without the heap,
// so that memory that runs out costs at most the line, never the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <memory>

#include "platform/ManualResetEvent.h"

namespace tarvell {

class WorkerThread {
public:
    static constexpr std::int64_t kTroubleEndsAfterMs = 2000;

    WorkerThread() = default;
    // Stops and joins a thread that still runs. A derived class whose Run uses the derived
    // class's members must call StopAndJoin in its own destructor, before those members go.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts Run on a new thread; false when it was started (or tried) before or no thread could
    // be made (the name is kept and StartAgainIfEnded tries again). `name` names the thread to the
    // system (its first 15 bytes: ps, top, a core dump) and in the line written when an exception
    // ends it.
    bool Start(std::string name = {});
    // Start of a worker that its owner watches: when no thread can be had now, one line says so
    // ("Worker <name> could not be started (<why>); it is tried again at the next pass") and
    // the watch starts it later, which says it once more. False when it does not run now.
    bool StartWatched(std::string name);
    // Where the lines about failed passes and an ended thread go (the service's event log). Set
    // before Start; without one they go to standard error.
    void SetLog(std::function<void(const std::string&)> log);
    const std::string& Name() const { return name_; }
    // Asks Run to end: sets the stop event. Does not wait.
    void RequestStop();
    bool StopRequested() const { return stop_.IsSet(); }
    // Waits until Run has returned; does nothing when the thread was never started, was joined
    // before, or when called from the thread itself.
    void Join();
    void StopAndJoin();
    // Started and Run has not yet returned.
    bool IsRunning() const { return running_.load(); }
    // Run has returned (the thread may still need a Join).
    bool Finished() const { return finished_.load(); }
    // The owner's watch, on the owner's thread: when Run returned without a stop request (an
    // exception ended it), the thread is joined and Run started again on a new one; a thread
    // that Start could not make is made now. A start that fails is said once while it keeps
    // failing, and the next call tries again. A worker without passes whose thread was started
    // again and still runs at the next call is said to run again. True when the thread runs (or
    // was stopped) after the call. Then the worker's own threads are watched (WatchOwnThreads).
    bool StartAgainIfEnded();
    // Why the last start failed ("Resource temporarily unavailable", "out of memory"); empty
    // after a start that worked. Owner's thread.
    const char* StartFailure() const { return startFailure_; }

    // Tests: `probe` runs at the start of every pass of every worker (RunPass) with the worker's
    // name; what it throws fails that pass as the pass's own exception would. Empty: none.
    static void SetPassProbe(std::function<void(const std::string& worker)> probe);

protected:
    virtual void Run() = 0;
    // The owner's watch of the threads this worker starts and stops itself, which it calls
    // StartAgainIfEnded of (on the owner's thread, after this worker's own thread was seen to).
    virtual void WatchOwnThreads() {}
    // The stop event, for Run to wait on; also for a thread that must share it with others.
    ManualResetEvent& StopEvent() { return stop_; }
    // Waits up to ms for a stop request: true when stopping. The pause of a worker's loop.
    bool WaitForStop(std::int64_t ms) { return stop_.WaitFor(ms); }
    // One pass of a long-lived worker's loop (worker thread). An exception ends the pass only:
    // the first pass that fails says so in one line naming the worker and the cause, the passes
    // that fail after it say nothing, and the first that completes kTroubleEndsAfterMs or more
    // after the last failure says so in one line (a shortage that fails every few passes is one
    // trouble, not a line pair each time).
    // True when the pass completed. `pass` is called in place, never copied.
    template <class Pass>
    bool RunPass(Pass&& pass) {
        return RunPassOf([](void* p) { (*static_cast<std::remove_reference_t<Pass>*>(p))(); },
                         const_cast<void*>(static_cast<const void*>(std::addressof(pass))));
    }

private:
    // The fixed-size texts of the failure path (a cause cut to fit).
    static constexpr std::size_t kCauseBytes = 192;
    enum Trouble : int { kNoTrouble = 0, kPassesFail = 1, kThreadEnded = 2 };

    bool RunPassOf(void (*call)(void*), void* pass);
    bool WatchOwnThread();
    void Main();
    bool MakeThread();  // [threadMutex_] held
    // Writes a line made with snprintf; false when it could not be written (the log's own text
    // needs memory), and the caller may say it later.
    bool Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool SayPassesFail() const;
    bool SayStartFailed(const char* why) const;
    bool SayThreadEnded() const;
    // "worker <name>" (or "a worker") and " <name>" (or nothing), as two %s%s arguments.
    const char* WorkerWord() const { return name_.empty() ? "a worker" : "worker "; }
    const char* SpaceBeforeName() const { return name_.empty() ? "" : " "; }

    ManualResetEvent stop_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    bool started_ = false;
    std::string name_;                             // set before the thread starts, constant after
    std::function<void(const std::string&)> log_;  // set before the thread starts
    std::atomic<int> trouble_{kNoTrouble};  // a Trouble; the worker's and the owner's threads
    std::atomic<bool> hasPasses_{false};    // Run went through RunPass at least once
    bool restartedInTrouble_ = false;       // the owner's thread only
    // A begin line that could not be written when the trouble began is said later: a pass's at
    // the next pass (worker thread), an ended thread's by the owner's watch.
    bool passLineUnsaid_ = false;       // worker thread only
    std::int64_t lastFailureMs_ = 0;    // worker thread only: the last failed pass, steady ms
    char passCause_[kCauseBytes] = {};  // worker thread only
    std::atomic<bool> endLineUnsaid_{false};
    const char* endHow_ = "";              // written before finished_ is set
    char endCause_[kCauseBytes] = {};      // why Run last ended; written before finished_ is set
    char startFailure_[kCauseBytes] = {};  // the owner's thread only
    bool startFailing_ = false;            // the owner's thread only
    // StartWatched's line could not be had for memory: the watch says it while the start still
    // fails, or with the line that the thread is started, with the first start's cause.
    bool startLineUnsaid_ = false;       // the owner's thread only
    char startCause_[kCauseBytes] = {};  // the owner's thread only
};

// A plain thread of a pool (the polls, the linkup checks), named to the system as WorkerThread
// names its own before `body` runs. Throws std::system_error as std::thread does.
std::thread StartNamedThread(const std::string& name, std::function<void()> body);

}  // namespace tarvell
