#pragma once
// HPKE with DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and ChaCha20-Poly1305,
// in the base and pre-shared-key modes (RFC 9180), and the HKDF-SHA256 steps
// it is built from (RFC 5869).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::crypto {

/// HKDF-Extract with SHA-256.
SecretBytes<32> hkdf_extract_sha256(ByteView salt, ByteView ikm) noexcept;
/// HKDF-Expand with SHA-256; `out` at most 255 * 32 bytes (else false).
bool hkdf_expand_sha256(ByteView prk, ByteView info, std::span<std::uint8_t> out) noexcept;

namespace hpke {

inline constexpr std::size_t kKeyLen = 32;  // X25519 keys and encapsulated keys
inline constexpr std::size_t kTagLen = 16;  // AEAD tag
inline constexpr std::uint16_t kKemId = 0x0020;
inline constexpr std::uint16_t kKdfId = 0x0001;
inline constexpr std::uint16_t kAeadId = 0x0003;

enum class HpkeError {
    BadPublicKey,  // not 32 bytes, or the key agreement gave the all-zero value
    BadSecretKey,  // not 32 bytes
    BadPsk,        // pre-shared key and identifier not both given, or empty
    Seal,          // encryption failed or the sequence number ran out
    Open,          // the ciphertext does not open
};
const char* message(HpkeError e) noexcept;

using PublicKeyBytes = std::array<std::uint8_t, kKeyLen>;

/// A pre-shared key and its identifier (mode psk).
struct Psk {
    ByteView key;
    ByteView id;
};

/// The X25519 public key of a secret key.
std::expected<PublicKeyBytes, HpkeError> public_of(ByteView secret) noexcept;

/// DeriveKeyPair of the KEM: the secret key and its public key from `ikm`.
struct KeyPair {
    SecretBytes<kKeyLen> secret;
    PublicKeyBytes pub{};
};
KeyPair derive_key_pair(ByteView ikm) noexcept;

/// One encryption context (sender or receiver side).
class Context {
  public:
    std::expected<Bytes, HpkeError> seal(ByteView aad, ByteView plaintext);
    std::expected<Bytes, HpkeError> open(ByteView aad, ByteView ciphertext);

  private:
    friend struct ContextAccess;
    SecretBytes<32> key_;
    std::array<std::uint8_t, 12> base_nonce_{};
    std::uint64_t seq_{0};
    bool nonce_for(std::array<std::uint8_t, 12>& out) const noexcept;
};

struct SenderSetup {
    PublicKeyBytes enc{};
    Context context;
};

/// Sender setup: the ephemeral key is DeriveKeyPair of 32 bytes drawn from
/// `random`. With `psk` the mode is psk, else base.
std::expected<SenderSetup, HpkeError> setup_sender(ByteView recipient_public, ByteView info, std::optional<Psk> psk,
                                                   RandomSource& random);
/// Receiver setup from the encapsulated key and the own secret key.
std::expected<Context, HpkeError> setup_receiver(ByteView enc, ByteView own_secret, ByteView info,
                                                 std::optional<Psk> psk);

}  // namespace hpke
}  // namespace korvo::crypto
