#pragma once
// Contact keys: the key checks of the contact formats (X25519 keys not of
// small order, Ed25519 keys canonical and not of small order, strict
// signature verification), Ed25519 signing keys, and the derivations of a
// wallet's contact keys per slot and of a private pairing's slot keys.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/contact/errors.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::contact {

using crypto::Bytes;
using crypto::ByteView;
using Key32 = std::array<std::uint8_t, 32>;
using Signature64 = std::array<std::uint8_t, 64>;

/// An Ed25519 signing key: the 32-byte seed and its public key. Never printed.
class SigningKey {
  public:
    static SigningKey from_seed(ByteView seed32);
    const Key32& public_key() const noexcept { return public_; }
    Signature64 sign(ByteView message) const;

  private:
    crypto::SecretBytes<64> secret_;  // seed and public key, as the signing code takes them
    Key32 public_{};
};

namespace keys {

/// The key as an X25519 public key, or nullopt when it is not 32 bytes or of small order.
std::optional<Key32> x25519_public(ByteView bytes) noexcept;
/// The key as an Ed25519 verifying key, or `WeakSigKey` when it is not a
/// canonical encoding of a point of the prime-order group.
std::expected<Key32, ContactError> ed25519_public(ByteView bytes) noexcept;
/// Strict verification (canonical S, R and key not of small order).
bool verify(const Key32& key, ByteView message, ByteView signature) noexcept;
/// The X25519 public key of a secret key.
Key32 x25519_public_of(const crypto::SecretBytes<32>& secret) noexcept;

/// How a derivation failed.
enum class DeriveError : std::uint8_t { Expand, NoValidKey, PublicKey };
std::string message(DeriveError e);

/// HKDF-Expand with SHA-256 to 32 bytes of `prk` and the concatenated parts.
std::expected<crypto::SecretBytes<32>, DeriveError> expand(ByteView prk, std::initializer_list<ByteView> info);

/// The keys of one slot.
struct SlotKeys {
    crypto::SecretBytes<32> encryption;  // an X25519 secret
    SigningKey signing;
    crypto::SecretBytes<32> hint;
    crypto::SecretKey mailbox;
    crypto::PublicKey mailbox_public;
    Key32 encryption_public() const noexcept { return x25519_public_of(encryption); }
};

/// The contact root of a wallet secret and a domain byte.
crypto::SecretBytes<32> contact_root(const crypto::SecretBytes<32>& wallet_secret, std::uint8_t domain);
std::expected<SlotKeys, DeriveError> slot_keys(const crypto::SecretBytes<32>& root, std::uint32_t slot,
                                               const crypto::SecretBytes<16>& value);
std::expected<SlotKeys, DeriveError> private_slot_keys(const crypto::SecretBytes<32>& secret,
                                                       const crypto::SecretBytes<32>& value, std::uint32_t slot);
std::expected<crypto::SecretBytes<32>, DeriveError> hint_key(const crypto::SecretBytes<32>& root, std::uint32_t slot);
std::expected<crypto::SecretBytes<32>, DeriveError> reply_key(const crypto::SecretBytes<32>& root,
                                                              const crypto::SecretBytes<16>& value);
/// The first valid secp256k1 secret of Expand(prk, label, domain byte, counter) for counters 0 to 255.
std::expected<crypto::SecretKey, DeriveError> derive_secp256k1(ByteView prk, ByteView label, std::uint8_t domain);

/// The mailbox identity of a mailbox secret on a relay ("host" or "host:port").
std::expected<transport::RelayIdentity, DeriveError> mailbox_address(const crypto::SecretKey& secret,
                                                                     std::string_view relay,
                                                                     transport::RelayNetwork network);

/// Slots a key check can name: 0 to 65,535.
inline constexpr std::uint32_t kKeyCheckSlots = 65'536;
/// The slot whose key-check digest of (hint key, first, second) equals `digest`.
std::optional<std::uint32_t> find_slot(const crypto::SecretBytes<32>& root, const Key32& first, const Key32& second,
                                       const Key32& digest);

}  // namespace keys
}  // namespace korvo::contact
