// What a worker says about its troubles: the cause of an exception in the words of a log line,
// and a trouble that comes and goes (a datagram that cannot be decoded, a session that fails
// while memory is short) said in two lines rather than a pair per failure. Neither makes
// anything on the heap, so a handler of memory that ran out may use them.
#pragma once

#include <cstdint>
#include <exception>

namespace tarvell {

// Memory by its usual name ("out of memory"), any other exception by what it says ("an exception
// without a text" when that is empty). The text lives as long as the exception.
const char* ExceptionCause(const std::exception& e) noexcept;
// Memory, or a thread the system refused (EAGAIN, ENOMEM): what a shortage throws.
bool IsShortage(const std::exception& e) noexcept;
// The same as ExceptionCause of the exception in flight; call only inside a handler ("an unknown
// exception" for one that is no std::exception).
const char* CurrentExceptionCause() noexcept;

// Failures that come and go within one worker. The first failure begins the trouble, and the
// owner says it in one line; failures after it are only counted; a success that comes quietMs
// or more after the last failure ends it, and the owner says so in one line with the count. So
// single failures between successes make two lines, however often they alternate, until
// the worker has gone quietMs without one. Times are the owner's milliseconds, on any clock
// that does not go back. One thread uses it (the worker's own).
class RecurringTrouble {
public:
    // As long as a recurring refused hand-over has to stay away before its end is said.
    static constexpr std::int64_t kQuietMs = 30'000;

    explicit RecurringTrouble(std::int64_t quietMs = kQuietMs) : quietMs_(quietMs) {}

    // `failures` more failed at nowMs. True when they begin the trouble: the caller says its
    // first line now, and calls Unsaid when the line could not be made.
    bool Failed(std::int64_t nowMs, std::uint64_t failures = 1) noexcept;
    // A success at nowMs. True when it ends the trouble: the caller says its last line now, with
    // Failures() (what failed since the first line, that one included).
    bool Succeeded(std::int64_t nowMs) noexcept;
    // The first line could not be made (no memory): the next failure begins the trouble again,
    // with the failures so far still counted.
    void Unsaid() noexcept { lasting_ = false; }
    bool Lasting() const noexcept { return lasting_; }
    std::uint64_t Failures() const noexcept { return failures_; }

private:
    std::int64_t quietMs_;
    bool lasting_ = false;
    bool ended_ = true;  // the last trouble was said to end: its count starts again
    std::uint64_t failures_ = 0;
    std::int64_t lastFailureMs_ = 0;
};

}  // namespace tarvell
