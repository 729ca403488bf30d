#include "platform/WorkerThread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "platform/EventLog.h"

namespace tarvell {

namespace {

void NameCurrentThread(const std::string& name) {
    if (name.empty()) return;
    // The system keeps 15 bytes and the terminator.
    const std::string shown = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), shown.c_str());
}

std::mutex probeMutex;
std::function<void(const std::string&)> passProbe;  // [probeMutex]
std::atomic<bool> passProbeSet{false};

// What ended a pass or a thread, for its line: memory by its usual name, anything else by what
// the exception says.
std::string CauseOf(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "an exception without a text";
    } catch (...) {
        return "an unknown exception";
    }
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
    if (started_) return false;
    name_ = std::move(name);
    running_ = true;
    try {
        thread_ = std::thread(&WorkerThread::Main, this);
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    started_ = true;
    return true;
}

void WorkerThread::SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

std::string WorkerThread::Who() const {
    return name_.empty() ? std::string("Worker thread") : "Worker thread " + name_;
}

// A line that cannot be made for want of memory is left out: the state it reports is kept all
// the same.
void WorkerThread::Say(const std::string& line) const {
    try {
        if (log_) log_(line);
        else std::fprintf(stderr, "%s\n", PrintableLogText(line).c_str());
    } catch (...) {
    }
}

void WorkerThread::Main() {
    NameCurrentThread(name_);
    // An exception must not end the whole process: the thread ends and says why; its owner may
    // start it again.
    std::string cause = "its loop returned";
    try {
        Run();
    } catch (...) {
        cause = CauseOf(std::current_exception());
        Say(Who() + " ended by an exception: " + cause);
    }
    endCause_ = std::move(cause);
    finished_ = true;
    running_ = false;
}

bool WorkerThread::RunPass(const std::function<void()>& pass) {
    std::exception_ptr failure;
    try {
        if (passProbeSet.load()) {
            std::function<void(const std::string&)> probe;
            {
                std::lock_guard<std::mutex> lock(probeMutex);
                probe = passProbe;
            }
            if (probe) probe(name_);
        }
        pass();
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string who = name_.empty() ? std::string("a worker") : "worker " + name_;
    if (failure && !passFailing_) {
        Say("Pass of " + who + " could not be completed (" + CauseOf(failure) +
            "); the worker tries again at its next pass");
    } else if (!failure && passFailing_) {
        Say("Passes of " + who + " complete again");
    }
    passFailing_ = static_cast<bool>(failure);
    return !failure;
}

bool WorkerThread::StartAgainIfEnded() {
    std::unique_lock<std::mutex> lock(threadMutex_);
    if (!started_) return false;
    if (!finished_.load() || stop_.IsSet()) return true;
    if (thread_.joinable()) thread_.join();  // Run has returned: at once
    const std::string cause = endCause_;
    finished_ = false;
    running_ = true;
    try {
        thread_ = std::thread(&WorkerThread::Main, this);
    } catch (const std::system_error& e) {
        running_ = false;
        finished_ = true;
        const bool first = !startAgainFailing_;
        startAgainFailing_ = true;
        lock.unlock();
        if (first)
            Say(Who() + " had ended (" + cause + ") and could not be started again (" +
                e.code().message() + "); it is tried again later");
        return false;
    }
    startAgainFailing_ = false;
    lock.unlock();
    Say(Who() + " had ended (" + cause + "); it was started again");
    return true;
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
