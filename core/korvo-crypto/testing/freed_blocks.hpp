#pragma once
// A test program's own global allocator that, while it watches, looks into
// every block as it is freed for marker bytes (a key, a proof, a phrase).
// A program links freed_blocks.cpp once (target korvo-freed-blocks); it
// replaces the program's operator new and delete, and its free, which looks
// into the blocks the C library's own buffers (stdio and the like) give back
// only when asked to.
#include <cstddef>
#include <span>
#include <string_view>

namespace korvo::testing::freed {

/// Bytes to look for in every freed block; at most 8 markers of at most
/// 256 bytes each (longer ones are cut). May be called while watching.
void add_marker(std::span<const unsigned char> bytes) noexcept;
void add_marker(std::string_view text) noexcept;

/// What the watch saw between `watch` and `stop`.
struct Findings {
    std::size_t freed{0};    // blocks freed
    std::size_t holding{0};  // of them, blocks that held a marker
};

/// Starts looking (the findings start at zero); `with_free` also looks
/// into blocks given back with free.
void watch(bool with_free = false) noexcept;
/// Stops looking, forgets the markers and answers what was seen.
Findings stop() noexcept;

}  // namespace korvo::testing::freed
