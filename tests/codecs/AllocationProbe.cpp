/*
 * Replaces the program's global operator new and delete so that a test can learn the largest
 * single request made while an AllocationProbe lives. Constructing one resets the record and
 * starts watching; destroying it stops. Flag and record are global, so probes must not overlap.
 */
#include "tests/codecs/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

void *Allocate(std::size_t size) {
    if (g_watching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so a larger size from another thread is never
        // overwritten.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {}
    }
    // malloc(0) may return NULL, which would look like exhaustion.
    void *p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

AllocationProbe::AllocationProbe() {
    g_largest = 0;
    g_watching = true;
}
AllocationProbe::~AllocationProbe() { g_watching = false; }
std::size_t AllocationProbe::Largest() const { return g_largest.load(); }

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
