// The watching allocator: every block carries its size in front of it, and
// a block freed while the watch runs is searched for each marker before it
// goes back to the system allocator.
#include "freed_blocks.hpp"

#include <malloc.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// The C library's own release function. Calling it avoids recursion into the free defined below.
extern "C" void __libc_free(void* p);

namespace korvo::testing::freed {
namespace {

constexpr std::size_t kMaxMarkers = 8;
constexpr std::size_t kMaxMarker = 256;
constexpr std::size_t kHeader = 16;  // keeps the block aligned as malloc's own

// A slot with size 0 is skipped by the scan, so the size acts as the switch that makes the bytes
// visible.
struct Marker {
    std::array<unsigned char, kMaxMarker> bytes{};
    std::atomic<std::size_t> size{0};  // set last: a scanner reads it first
};

std::array<Marker, kMaxMarkers> g_markers;
std::atomic<std::size_t> g_marker_count{0};
std::atomic<bool> g_watching{false};
// Widens the watch from blocks made by operator new to those passed to free.
std::atomic<bool> g_with_free{false};
std::atomic<std::size_t> g_freed{0};
std::atomic<std::size_t> g_holding{0};

// Runs inside the release path, so it must not allocate or free memory itself. A block counts
// once, however many markers it holds.
bool holds_marker(const unsigned char* p, std::size_t n) noexcept {
    const auto count = std::min(g_marker_count.load(std::memory_order_acquire), kMaxMarkers);
    for (std::size_t i = 0; i < count; ++i) {
        const auto len = g_markers[i].size.load(std::memory_order_acquire);
        if (len == 0 || len > n) continue;
        if (::memmem(p, n, g_markers[i].bytes.data(), len) != nullptr) return true;
    }
    return false;
}

// Returns the address 16 bytes into the block, so the result must go back through release and not
// to free directly.
void* allocate(std::size_t n) {
    auto* base = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!base) throw std::bad_alloc();
    std::memcpy(base, &n, sizeof n);
    return base + kHeader;
}

void release(void* p) noexcept {
    if (!p) return;
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    if (g_watching.load(std::memory_order_acquire)) {
        // The stored size is what the caller asked for, so the search covers the caller's bytes
        // and leaves out the header.
        std::size_t n = 0;
        std::memcpy(&n, base, sizeof n);
        g_freed.fetch_add(1, std::memory_order_relaxed);
        if (holds_marker(static_cast<unsigned char*>(p), n)) g_holding.fetch_add(1, std::memory_order_relaxed);
    }
    // Bypasses the replaced free, which would otherwise count the block a second time.
    __libc_free(base);  // looked into already
}

}  // namespace

// Empty markers and those beyond the eighth are silently ignored, and long ones are cut to their
// first 256 bytes. Calls must not overlap, since two could pick the same slot.
void add_marker(std::span<const unsigned char> bytes) noexcept {
    const auto at = g_marker_count.load(std::memory_order_relaxed);
    if (at >= kMaxMarkers || bytes.empty()) return;
    const auto len = std::min(bytes.size(), kMaxMarker);
    std::memcpy(g_markers[at].bytes.data(), bytes.data(), len);
    // The release stores publish the bytes before the size and the size before the count, matching
    // the acquire loads in holds_marker.
    g_markers[at].size.store(len, std::memory_order_release);
    g_marker_count.store(at + 1, std::memory_order_release);
}

void add_marker(std::string_view text) noexcept {
    add_marker(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// Counters are cleared before watching is switched on, so a new run starts from zero. Markers are
// left as they are and can be added beforehand.
void watch(bool with_free) noexcept {
    g_freed = 0;
    g_holding = 0;
    g_with_free.store(with_free, std::memory_order_release);
    g_watching.store(true, std::memory_order_release);
}

void released_by_free(void* p) noexcept {
    if (!p || !g_watching.load(std::memory_order_acquire) || !g_with_free.load(std::memory_order_acquire)) return;
    // These blocks have no size header, so the allocator is asked. The usable size can exceed the
    // requested one, and the search covers that slack too.
    const auto n = ::malloc_usable_size(p);
    g_freed.fetch_add(1, std::memory_order_relaxed);
    if (holds_marker(static_cast<unsigned char*>(p), n)) g_holding.fetch_add(1, std::memory_order_relaxed);
}

// Ends the run and forgets the markers, so they must be added again before the next watch.
Findings stop() noexcept {
    g_watching.store(false, std::memory_order_release);
    g_with_free.store(false, std::memory_order_release);
    Findings f{g_freed.load(), g_holding.load()};
    const auto count = std::min(g_marker_count.load(), kMaxMarkers);
    for (std::size_t i = 0; i < count; ++i) {
        // The size goes to zero before the bytes are wiped, so a scan that starts later skips the
        // slot.
        g_markers[i].size.store(0, std::memory_order_release);
        std::memset(g_markers[i].bytes.data(), 0, kMaxMarker);
    }
    g_marker_count.store(0, std::memory_order_release);
    return f;
}

}  // namespace korvo::testing::freed

namespace fb = korvo::testing::freed;

// Every block the C library gives back (a stdio buffer, a string of
// another library) passes here.
extern "C" void free(void* p) noexcept {
    fb::released_by_free(p);
    __libc_free(p);
}

void* operator new(std::size_t n) { return fb::allocate(n); }
void* operator new[](std::size_t n) { return fb::allocate(n); }
// Turns the exception from allocate into the null result that the nothrow form promises.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return fb::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return fb::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
// The delete forms here share release because the matching new forms put a header before the
// block. Replacing one side alone would make release step back 16 bytes from a block without a
// header.
void operator delete(void* p) noexcept { fb::release(p); }
void operator delete[](void* p) noexcept { fb::release(p); }
// The size argument is not needed, as the header already records it.
void operator delete(void* p, std::size_t) noexcept { fb::release(p); }
void operator delete[](void* p, std::size_t) noexcept { fb::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { fb::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { fb::release(p); }
