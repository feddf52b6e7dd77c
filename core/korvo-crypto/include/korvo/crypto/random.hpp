#pragma once
// Injected sources of time and randomness, so tests can drive them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace korvo::crypto {

/// A source of random bytes. Implementations are thread-safe.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual void fill(std::span<std::uint8_t> out) = 0;
};

/// The operating system's random source (libsodium).
class OsRandom final : public RandomSource {
  public:
    void fill(std::span<std::uint8_t> out) override;
};

/// A deterministic source for tests: ChaCha20 keystream of a 32-byte seed.
class SeededRandom final : public RandomSource {
  public:
    explicit SeededRandom(std::uint64_t seed);
    void fill(std::span<std::uint8_t> out) override;

  private:
    std::mutex mu_;
    std::uint8_t key_[32]{};
    std::uint64_t counter_{0};
};

std::shared_ptr<RandomSource> os_random();

/// Wall-clock time as signed seconds and nanoseconds since the Unix epoch.
struct TimePoint {
    std::int64_t secs{0};
    std::uint32_t nanos{0};
    auto operator<=>(const TimePoint&) const = default;
    /// Signed 64-bit nanoseconds since the epoch (saturating).
    std::int64_t as_nanos() const noexcept;
    static TimePoint from_nanos(std::int64_t ns) noexcept;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
  public:
    TimePoint now() const override;
};

std::shared_ptr<Clock> system_clock();

}  // namespace korvo::crypto
