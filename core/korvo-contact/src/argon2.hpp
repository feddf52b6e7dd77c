#pragma once
// Argon2id (RFC 9106, version 0x13) over libsodium's BLAKE2b. libsodium's own
// Argon2id takes salts of exactly 16 bytes only; the pairing-words key needs
// a 26-byte salt, so the function is computed here in full.
#include <cstdint>

#include "korvo/crypto/bytes.hpp"

namespace korvo::contact::argon2 {

struct Params {
    std::uint32_t memory_kib{65'536};
    std::uint32_t passes{3};
    std::uint32_t lanes{1};
};

/// False when the parameters are out of range or memory cannot be had.
bool argon2id(crypto::ByteView password, crypto::ByteView salt, crypto::ByteView secret, crypto::ByteView ad,
              const Params& params, std::span<std::uint8_t> out);

}  // namespace korvo::contact::argon2
