#include "platform/WorkerThread.h"

#include <pthread.h>
#include <string.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "platform/EventLog.h"
#include "platform/Trouble.h"

namespace tarvell {

namespace {

void NameCurrentThread(const std::string& name) {
    if (name.empty()) return;
    // The system keeps 15 bytes and the terminator.
    char shown[16] = {};
    std::snprintf(shown, sizeof shown, "%s", name.c_str());
    ::pthread_setname_np(::pthread_self(), shown);
}

std::mutex probeMutex;
std::function<void(const std::string&)> passProbe;  // [probeMutex]
std::atomic<bool> passProbeSet{false};

// What ended a pass or a thread, for its line, copied into `out` (cut to fit). Call only inside
// a handler; it makes nothing on the heap.
template <std::size_t N>
void CopyCause(char (&out)[N]) {
    std::snprintf(out, N, "%s", CurrentExceptionCause());
}

// The system's text of an error number, in `out`, without the heap.
template <std::size_t N>
void CopyErrnoText(char (&out)[N], int error) {
    char scratch[N];
    std::snprintf(out, N, "%s", ::strerror_r(error, scratch, sizeof scratch));
}

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void WorkerThread::SetPassProbe(std::function<void(const std::string& worker)> probe) {
    std::lock_guard<std::mutex> lock(probeMutex);
    passProbeSet = static_cast<bool>(probe);
    passProbe = std::move(probe);
}

std::thread StartNamedThread(const std::string& name, std::function<void()> body) {
    return std::thread([name, body = std::move(body)] {
        NameCurrentThread(name);
        body();
    });
}

WorkerThread::~WorkerThread() { StopAndJoin(); }

bool WorkerThread::Start(std::string name) {
    std::lock_guard<std::mutex> lock(threadMutex_);
    // A start that failed is the watch's to try again: the name stays as its lines read it.
    if (started_ || startFailing_) return false;
    name_ = std::move(name);
    if (MakeThread()) return true;
    startFailing_ = true;  // the owner's watch tries again
    return false;
}

bool WorkerThread::StartWatched(std::string name) {
    std::unique_lock<std::mutex> lock(threadMutex_);
    if (started_ || startFailing_) return running_.load();
    name_ = std::move(name);
    if (MakeThread()) return true;
    startFailing_ = true;
    // The watch, on another thread, may try again as soon as the lock is free.
    char why[kCauseBytes];
    std::memcpy(why, startFailure_, sizeof why);
    std::memcpy(startCause_, startFailure_, sizeof startCause_);
    lock.unlock();
    // A line that cannot be had for memory is said by the watch (SayStartUnsaid).
    startLineUnsaid_ = !SayStartFailed(why);
    return false;
}

bool WorkerThread::SayStartFailed(const char* why) const {
    return Say("Worker %s could not be started (%s); it is tried again at the next pass",
               name_.empty() ? "thread" : name_.c_str(), why);
}

// A new thread runs Main; false (with startFailure_ set) when none could be made: std::thread
// throws std::system_error when the system refuses and std::bad_alloc when its own state cannot
// be made.
bool WorkerThread::MakeThread() {
    finished_ = false;
    running_ = true;
    bool made = false;
    try {
        thread_ = std::thread(&WorkerThread::Main, this);
        made = true;
    } catch (const std::system_error& e) {
        CopyErrnoText(startFailure_, e.code().value());
    } catch (const std::bad_alloc&) {
        std::snprintf(startFailure_, sizeof startFailure_, "%s", "out of memory");
    }
    if (made) {
        startFailure_[0] = '\0';
        started_ = true;
    } else {
        running_ = false;
    }
    return made;
}

void WorkerThread::SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

// The line is made in a fixed buffer; only the log's own string may need the heap, and a line
// that cannot be had for want of memory is left out: the state it reports is kept all the same.
bool WorkerThread::Say(const char* format, ...) const {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    try {
        if (log_) log_(std::string(line));
        else std::fprintf(stderr, "%s\n", PrintableLogText(line).c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool WorkerThread::SayPassesFail() const {
    return Say("Pass of %s%s could not be completed (%s); the worker tries again at its next pass",
               WorkerWord(), name_.c_str(), passCause_);
}

bool WorkerThread::SayThreadEnded() const {
    return Say("Worker thread%s%s %s %s; it is started again", SpaceBeforeName(), name_.c_str(),
               endHow_, endCause_);
}

void WorkerThread::Main() {
    NameCurrentThread(name_);
    // An exception must not end the whole process: the thread ends and says why, unless the
    // worker's trouble was said already; its owner starts it again. A Run that returns without a
    // stop request is said by the owner's watch when it starts the thread again, as a one-shot
    // thread that nobody watches (a session) ends that way by design.
    bool thrown = false, returned = false;
    try {
        Run();
        returned = !stop_.IsSet();
        if (returned) std::snprintf(endCause_, sizeof endCause_, "%s", "its loop returned");
    } catch (...) {
        thrown = true;
        CopyCause(endCause_);
    }
    int none = kNoTrouble;
    if ((thrown || returned) && trouble_.compare_exchange_strong(none, kThreadEnded)) {
        endHow_ = thrown ? "ended by an exception:" : "ended:";
        endLineUnsaid_ = returned || !SayThreadEnded();
    }
    finished_ = true;
    running_ = false;
}

bool WorkerThread::RunPassOf(void (*call)(void*), void* pass) {
    hasPasses_ = true;
    char cause[kCauseBytes];
    bool failed = false;
    try {
        if (passProbeSet.load()) {
            std::function<void(const std::string&)> probe;
            {
                std::lock_guard<std::mutex> lock(probeMutex);
                probe = passProbe;
            }
            if (probe) probe(name_);
        }
        call(pass);
    } catch (...) {
        CopyCause(cause);
        failed = true;
    }
    const std::int64_t nowMs = SteadyMs();
    if (failed) {
        lastFailureMs_ = nowMs;
        int none = kNoTrouble;
        if (trouble_.compare_exchange_strong(none, kPassesFail)) {
            std::memcpy(passCause_, cause, sizeof passCause_);
            passLineUnsaid_ = !SayPassesFail();
        } else if (passLineUnsaid_ && trouble_.load() == kPassesFail) {
            passLineUnsaid_ = !SayPassesFail();
        }
        return false;
    }
    if (trouble_.load() == kPassesFail && nowMs - lastFailureMs_ < kTroubleEndsAfterMs)
        return true;  // not over yet
    switch (trouble_.exchange(kNoTrouble)) {
        case kPassesFail:
            if (std::exchange(passLineUnsaid_, false)) SayPassesFail();
            // An end that cannot be said keeps the trouble, so that a failure before the next
            // completed pass (which says it) does not begin it a second time.
            if (!Say("Passes of %s%s complete again", WorkerWord(), name_.c_str())) {
                lastFailureMs_ = nowMs - kTroubleEndsAfterMs;
                trouble_ = kPassesFail;
            }
            break;
        case kThreadEnded:
            Say("Worker thread%s%s works again after it ended", SpaceBeforeName(), name_.c_str());
            break;
        default: break;
    }
    return true;
}

bool WorkerThread::StartAgainIfEnded() {
    const bool runs = WatchOwnThread();
    WatchOwnThreads();
    return runs;
}

bool WorkerThread::WatchOwnThread() {
    std::unique_lock<std::mutex> lock(threadMutex_);
    if (started_) {
        if (endLineUnsaid_.load() && finished_.load() && endLineUnsaid_.exchange(false))
            SayThreadEnded();  // its own thread had no memory for it
        if (stop_.IsSet()) return true;
        if (!finished_.load()) {
            // A worker without passes has nothing else to show that it works again.
            if (restartedInTrouble_ && !hasPasses_.load()) {
                restartedInTrouble_ = false;
                int ended = kThreadEnded;
                if (trouble_.compare_exchange_strong(ended, kNoTrouble)) {
                    lock.unlock();
                    Say("Worker thread%s%s works again after it ended", SpaceBeforeName(),
                        name_.c_str());
                }
            }
            return true;
        }
        if (thread_.joinable()) thread_.join();  // Run has returned: at once
    } else if (!startFailing_ || stop_.IsSet()) {
        return false;  // never asked to start, or stopped before it could be
    }
    const bool wasStarted = started_;
    if (MakeThread()) {
        const bool hadFailed = startFailing_;
        startFailing_ = false;
        restartedInTrouble_ = wasStarted;
        lock.unlock();
        if (hadFailed && std::exchange(startLineUnsaid_, false))
            Say("Worker thread%s%s could not be started (%s) and is started now", SpaceBeforeName(),
                name_.c_str(), startCause_);
        else if (hadFailed)
            Say("Worker thread%s%s is started now", SpaceBeforeName(), name_.c_str());
        return true;
    }
    // Still not running: the next call tries again. A start refused at the very start was said
    // by the owner; a restart refused is said once while it lasts.
    if (wasStarted) finished_ = true;
    const bool sayIt = wasStarted && !startFailing_;
    startFailing_ = true;
    lock.unlock();
    if (startLineUnsaid_) startLineUnsaid_ = !SayStartFailed(startFailure_);
    if (sayIt)
        Say("Worker thread%s%s could not be started again (%s); it is tried again at the next "
            "watch",
            SpaceBeforeName(), name_.c_str(), startFailure_);
    return false;
}

void WorkerThread::RequestStop() { stop_.Set(); }

void WorkerThread::Join() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
}

void WorkerThread::StopAndJoin() {
    RequestStop();
    Join();
}

}  // namespace tarvell
