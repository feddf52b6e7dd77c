#pragma once
// Hash functions beyond BLAKE2b (which lives with the curve operations).
#include <array>
#include <cstdint>

#include "korvo/crypto/bytes.hpp"

namespace korvo::crypto {

std::array<std::uint8_t, 32> sha256(ByteView data) noexcept;
std::array<std::uint8_t, 20> ripemd160(ByteView data) noexcept;
std::array<std::uint8_t, 32> sha3_256(ByteView data) noexcept;
/// HMAC-SHA512; the result is secret material in most uses, so it wipes itself.
SecretBytes<64> hmac_sha512(ByteView key, ByteView message) noexcept;
/// HMAC-SHA256.
SecretBytes<32> hmac_sha256(ByteView key, ByteView message) noexcept;
/// BLAKE2b with a 32-byte output keyed with `key` (1 to 64 bytes).
std::array<std::uint8_t, 32> blake2b_256_keyed(ByteView key, ByteView data) noexcept;

/// SHA-256 over data given in pieces.
class Sha256Stream {
  public:
    Sha256Stream() noexcept;
    void update(ByteView data) noexcept;
    /// The digest of everything given so far; the stream starts afresh.
    std::array<std::uint8_t, 32> finish() noexcept;

  private:
    alignas(16) std::uint8_t state_[128];
};

}  // namespace korvo::crypto
