#pragma once
// Counts live allocations made through operator new, for the memory checks
// of the answer reader, and builds answers at the size limit. It replaces
// the global operator new and delete: include it in one file of a program.
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "korvo/node/http.hpp"

namespace korvo::node::test_alloc {

inline std::atomic<bool> counting{false};
inline std::atomic<std::int64_t> live{0};
inline std::atomic<std::int64_t> peak{0};

inline void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed)) {
        const auto now = live += static_cast<std::int64_t>(malloc_usable_size(p));
        auto seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    return p;
}

inline void release(void* p) noexcept {
    if (p == nullptr) return;
    if (counting.load(std::memory_order_relaxed)) live -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

/// The peak of live allocations while `f` runs, above what was live before.
template <class F>
std::int64_t peak_of(F&& f) {
    live = 0;
    peak = 0;
    counting = true;
    f();
    counting = false;
    return peak.load();
}

/// `prefix`, then `item` repeated with commas, then `suffix`, filling the
/// answer size limit.
inline std::string filled(const std::string& prefix, const std::string& item, const std::string& suffix) {
    std::string out = prefix;
    const std::size_t room = http::kResponseLimit - prefix.size() - suffix.size();
    out.reserve(http::kResponseLimit);
    bool first = true;
    while (out.size() - prefix.size() + item.size() + 1 <= room) {
        if (!first) out.push_back(',');
        first = false;
        out += item;
    }
    return out + suffix;
}

/// The start of an answer whose "Ok" holds what follows.
inline const std::string kOk = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":)";

}  // namespace korvo::node::test_alloc

void* operator new(std::size_t n) { return korvo::node::test_alloc::allocate(n); }
void* operator new[](std::size_t n) { return korvo::node::test_alloc::allocate(n); }
void operator delete(void* p) noexcept { korvo::node::test_alloc::release(p); }
void operator delete[](void* p) noexcept { korvo::node::test_alloc::release(p); }
void operator delete(void* p, std::size_t) noexcept { korvo::node::test_alloc::release(p); }
void operator delete[](void* p, std::size_t) noexcept { korvo::node::test_alloc::release(p); }
