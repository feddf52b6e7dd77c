/*
 * Supplies random bytes and wall-clock time through shared source objects. The system source
 * aborts the process if libsodium cannot start, while the seeded source turns a seed and a call
 * counter into a repeatable ChaCha20 stream. Times are held as seconds plus nanoseconds and
 * convert to and from one nanosecond count.
 */
#include "korvo/crypto/random.hpp"
#include "korvo/crypto/sodium.hpp"

#include <sodium.h>

#include <chrono>
#include <limits>

namespace korvo::crypto {

bool sodium_ready() noexcept {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

namespace {
void ensure_sodium() {
    if (!sodium_ready()) std::abort();
}
}  // namespace

void OsRandom::fill(std::span<std::uint8_t> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

SeededRandom::SeededRandom(std::uint64_t seed) {
    for (int i = 0; i < 8; ++i) key_[i] = static_cast<std::uint8_t>(seed >> (8 * i));
}

void SeededRandom::fill(std::span<std::uint8_t> out) {
    // The lock keeps two threads from drawing the same counter value, which would give them the
    // same bytes.
    std::lock_guard lock(mu_);
    std::uint8_t nonce[crypto_stream_chacha20_NONCEBYTES] = {};
    // The counter serves as the nonce, so two 16-byte fills do not equal one 32-byte fill.
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
    ++counter_;
    crypto_stream_chacha20(out.data(), out.size(), nonce, key_);
}

std::shared_ptr<RandomSource> os_random() {
    static auto src = std::make_shared<OsRandom>();
    return src;
}

std::int64_t TimePoint::as_nanos() const noexcept {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Saturates a second early so that adding nanos cannot overflow: 9,223,372,036 s already gives
    // kMax.
    if (secs > kMax / 1'000'000'000 - 1) return kMax;
    if (secs < kMin / 1'000'000'000 + 1) return kMin;
    return secs * 1'000'000'000 + static_cast<std::int64_t>(nanos);
}

TimePoint TimePoint::from_nanos(std::int64_t ns) noexcept {
    // Floor division keeps the nanoseconds in 0..999,999,999 for times before 1970.
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
    // For -1 ns the division leaves 0 s and -1 ns, which becomes -1 s and 999,999,999 ns.
    if (rem < 0) {
        rem += 1'000'000'000;
        secs -= 1;
    }
    return TimePoint{secs, static_cast<std::uint32_t>(rem)};
}

TimePoint SystemClock::now() const {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return TimePoint::from_nanos(ns);
}

std::shared_ptr<Clock> system_clock() {
    static auto c = std::make_shared<SystemClock>();
    return c;
}

}  // namespace korvo::crypto
