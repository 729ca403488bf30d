// A memory shortage on one thread: while a FailingAllocation lives, operator new on the thread
// that made it throws std::bad_alloc at the chosen counts, as when memory runs out. It replaces
// the program's operator new and delete: exactly one source file of a test program includes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarvell::test {

// Allocations that succeed before the next failure; failedAllocations: since the last arming.
inline thread_local bool failing = false;
inline thread_local std::uint64_t allocationsLeft = 0, failEvery = 0, failedAllocations = 0;

// The `first`th allocation from now fails (first >= 1), then every `every`th (1: all).
struct FailingAllocation {
    FailingAllocation(std::uint64_t first, std::uint64_t every) {
        failing = true, allocationsLeft = first - 1, failEvery = every, failedAllocations = 0;
    }
    ~FailingAllocation() { failing = false; }
};

}  // namespace tarvell::test

void* operator new(std::size_t size) {
    using namespace tarvell::test;
    if (failing && allocationsLeft-- == 0) {
        failing = failEvery != 0, allocationsLeft = failEvery - 1, ++failedAllocations;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // they come from malloc, above
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
