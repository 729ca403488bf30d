#include "platform/Trouble.h"

#include <new>
#include <system_error>
#include <utility>

namespace tarvell {

const char* ExceptionCause(const std::exception& e) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    const char* what = e.what();
    return what != nullptr && *what != '\0' ? what : "an exception without a text";
}

bool IsShortage(const std::exception& e) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return true;
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    return system != nullptr && (system->code() == std::errc::resource_unavailable_try_again ||
                                 system->code() == std::errc::not_enough_memory);
}

const char* CurrentExceptionCause() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return ExceptionCause(e);
    } catch (...) {
        return "an unknown exception";
    }
}

bool RecurringTrouble::Failed(std::int64_t nowMs, std::uint64_t failures) noexcept {
    if (ended_) failures_ = 0;
    ended_ = false;
    failures_ += failures;
    lastFailureMs_ = nowMs;
    if (lasting_) return false;
    lasting_ = true;
    return true;
}

bool RecurringTrouble::Succeeded(std::int64_t nowMs) noexcept {
    if (ended_ || nowMs - lastFailureMs_ < quietMs_) return false;
    ended_ = true;
    // A trouble whose first line was never said ends without a line as well.
    return std::exchange(lasting_, false);
}

}  // namespace tarvell
