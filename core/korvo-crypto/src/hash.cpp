/*
 * Computes one-shot digests and HMACs and an incremental SHA-256, all returned by value at fixed
 * sizes. BLAKE2b and the incremental SHA-256 run on libsodium, the rest on OpenSSL. The free
 * functions share no state. Only the stream carries state from call to call: its constructor
 * starts a hash, update adds bytes in order, and finish gives the digest and starts over.
 */
#include "korvo/crypto/hash.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include "korvo/crypto/curve.hpp"

namespace korvo::crypto {

Hash blake2b_256(ByteView data) noexcept {
    Hash out{};
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return out;
}

std::array<std::uint8_t, 32> blake2b_256_keyed(ByteView key, ByteView data) noexcept {
    std::array<std::uint8_t, 32> out{};
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), key.data(), key.size());
    return out;
}

std::array<std::uint8_t, 32> sha256(ByteView data) noexcept {
    std::array<std::uint8_t, 32> out{};
    SHA256(data.data(), data.size(), out.data());
    return out;
}

// The stream reaches libsodium's state by casting raw storage, so the build must stop if that
// state outgrows 128 bytes.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);

Sha256Stream::Sha256Stream() noexcept { crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_)); }

void Sha256Stream::update(ByteView data) noexcept {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_), data.data(), data.size());
}

std::array<std::uint8_t, 32> Sha256Stream::finish() noexcept {
    std::array<std::uint8_t, 32> out{};
    auto* st = reinterpret_cast<crypto_hash_sha256_state*>(state_);
    crypto_hash_sha256_final(st, out.data());
    // Final leaves the state spent; starting it again lets the same object hash the next message.
    crypto_hash_sha256_init(st);
    return out;
}

std::array<std::uint8_t, 20> ripemd160(ByteView data) noexcept {
    std::array<std::uint8_t, 20> out{};
    unsigned int len = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    if (md == nullptr) {
        // Providers without RIPEMD-160 in the default set have it in the legacy one.
        md = EVP_MD_fetch(nullptr, "RIPEMD160", "provider=legacy");
    }
    if (md != nullptr) {
        EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
        // A fetched digest belongs to the caller and must be released, unlike the shared object
        // that EVP_sha3_256 hands out.
        EVP_MD_free(md);
    }
    return out;
}

std::array<std::uint8_t, 32> sha3_256(ByteView data) noexcept {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha3_256(), nullptr);
    return out;
}

SecretBytes<64> hmac_sha512(ByteView key, ByteView message) noexcept {
    SecretBytes<64> out;
    unsigned int len = 64;
    HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &len);
    return out;
}

SecretBytes<32> hmac_sha256(ByteView key, ByteView message) noexcept {
    SecretBytes<32> out;
    unsigned int len = 32;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &len);
    return out;
}

}  // namespace korvo::crypto
