/*
 * Counts every byte handed out through the global operator new and delete forms, and lets a
 * MemoryCap scope put a ceiling on that count. Each block is taken from malloc with a header
 * holding the requested size, so any delete form can subtract exactly what was added. The live,
 * peak, limit and base counters are process-wide atomics. A MemoryCap sets the limit to the bytes
 * already live plus its budget and resets peak. While the limit is nonzero, an allocation that
 * would cross it fails. A second MemoryCap overwrites the same globals.
 */
#include "memorycap.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every block carries its size in a header, so that the unsized forms of
// delete can take it off the count too.

namespace {

// Keeps the returned pointer as aligned as malloc's own; with a 16-byte alignment, a 10-byte
// request mallocs 26 bytes and returns the block plus 16.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_limit{0};  // 0: no cap
std::atomic<std::size_t> g_base{0};

void* allocate(std::size_t n) noexcept {
    // Refusing more than half the size range keeps n + kHeader from wrapping.
    if (n > static_cast<std::size_t>(-1) / 2)
        return nullptr;
    // Reserving before checking lets concurrent allocations see each other's bytes; every failure
    // path below gives the reservation back.
    const std::size_t live = g_live.fetch_add(n) + n;
    const std::size_t limit = g_limit.load();
    if (limit != 0 && live > limit) {
        g_live.fetch_sub(n);
        return nullptr;
    }
    // Peak is only tracked while a cap is set; the loop retries with the reloaded peak until live
    // is no longer larger or the exchange succeeds.
    if (limit != 0) {
        std::size_t peak = g_peak.load();
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    void* p = std::malloc(n + kHeader);
    if (!p) {
        g_live.fetch_sub(n);
        return nullptr;
    }
    *static_cast<std::size_t*>(p) = n;
    return static_cast<char*>(p) + kHeader;
}

void release(void* p) noexcept {
    if (!p)
        return;
    void* block = static_cast<char*>(p) - kHeader;
    // Relies on p having come from allocate, so that the header before it holds the size.
    g_live.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

void* allocateOrThrow(std::size_t n) {
    void* p = allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace gantrel::test {

// With 1000 bytes live and a budget of 500, the limit is 1500 and peak() starts at 0.
MemoryCap::MemoryCap(std::size_t bytes) {
    const std::size_t base = g_live.load();
    g_base = base;
    g_peak = base;
    g_limit = base + bytes;
}

// Zero turns the cap off; peak stops updating until the next cap.
MemoryCap::~MemoryCap() { g_limit = 0; }

std::size_t MemoryCap::peak() const { return g_peak.load() - g_base.load(); }

}  // namespace gantrel::test
