#pragma once
// Arithmetic that stops at the type's limits instead of wrapping: heights,
// amounts and times read from outside input may sit at the top of their range.
#include <concepts>
#include <cstdint>
#include <limits>

namespace korvo::crypto {

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

/// a + b for counts kept in a narrower unsigned type, stopping at its top.
template <std::unsigned_integral T>
requires(sizeof(T) < sizeof(std::uint64_t)) constexpr T sat_add(T a, T b) noexcept {
    T r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<T>::max() : r;
}

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

/// One more, except at the top of the range.
template <std::unsigned_integral T>
constexpr T sat_inc(T v) noexcept {
    return v == std::numeric_limits<T>::max() ? v : static_cast<T>(v + 1);
}

/// a - b, clamped to the range of a signed 64-bit number.
constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

}  // namespace korvo::crypto
