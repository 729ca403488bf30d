// A memory shortage on one thread: while a FailingAllocation lives, allocations through operator
// new on the thread that made it throw std::bad_alloc at the chosen count, as they would when
// memory runs out; other threads allocate as usual. It replaces the program's operator new and
// delete, so exactly one source file of a test program includes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarvell::test {

struct AllocationCounter {
    bool armed = false;
    std::uint64_t left = 0;   // allocations that succeed before the next failure
    std::uint64_t every = 0;  // then every this many fails; 0: that one only
    std::uint64_t failed = 0;
};
inline thread_local AllocationCounter allocationCounter;

// The `first`th allocation from now fails (first >= 1), then every `every`th (1: all; 0: none).
struct FailingAllocation {
    FailingAllocation(std::uint64_t first, std::uint64_t every) {
        allocationCounter = {true, first - 1, every, 0};
    }
    ~FailingAllocation() { allocationCounter.armed = false; }
    std::uint64_t Failed() const { return allocationCounter.failed; }
};

}  // namespace tarvell::test

void* operator new(std::size_t size) {
    tarvell::test::AllocationCounter& c = tarvell::test::allocationCounter;
    if (c.armed && c.left-- == 0) {
        ++c.failed;
        c.armed = c.every != 0;
        c.left = c.every - 1;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
