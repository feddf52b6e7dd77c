#pragma once
// Sealing a text to a relay address and opening a delivered slate frame,
// the text signatures of the protocol and address signatures.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

/// A sealed message as it travels inside "str".
struct SealedMessage {
    std::string public_key;  // the destination's 52-character key text
    std::string domain;
    std::optional<std::uint16_t> port;
    crypto::Bytes ciphertext;  // encrypted text followed by its 16-byte tag
    std::array<std::uint8_t, 8> salt{};
    std::array<std::uint8_t, 12> nonce{};
    bool operator==(const SealedMessage&) const = default;
};

/// The source of salts and nonces; a `fill` that throws is unavailable randomness.
using RandomSource = crypto::RandomSource;

namespace seal {

/// ECDSA over SHA-256 of the text, DER in lowercase hex.
std::expected<std::string, crypto::CryptoError> sign_text(std::string_view text, const crypto::SecretKey& key);
/// Whether the hex DER signature (8 to 72 bytes) verifies over SHA-256 of the text.
bool verify_text(const crypto::PublicKey& key, std::string_view text, std::string_view signature_hex);
/// PBKDF2-HMAC-SHA512 (100 rounds) of the shared x-coordinate with the salt.
std::expected<crypto::SecretBytes<32>, RelayMessageError> message_key(const crypto::PublicKey& other,
                                                                      const crypto::SecretKey& own,
                                                                      const std::array<std::uint8_t, 8>& salt);
/// Writes `MessageJson`: destination, encrypted_message, salt, nonce.
std::string message_json_text(const SealedMessage& m);
/// Reads `MessageJson` with its limits.
std::expected<SealedMessage, RelayMessageError> read_message_json(std::string_view text);
/// Checks and opens a delivered slate frame addressed to the identity.
std::expected<std::string, RelayMessageError> open_slate(const SlateFrame& frame,
                                                         const transport::RelayIdentity& identity,
                                                         transport::RelayNetwork network);
/// Signs data with the address key under the address-signature label.
std::expected<crypto::EcdsaSignature, crypto::CryptoError> sign_address_message(crypto::ByteView data,
                                                                                const crypto::SecretKey& key);
bool verify_address_message(const crypto::PublicKey& key, crypto::ByteView data, std::string_view signature_hex);

}  // namespace seal

namespace client {
/// Seals a text for the destination and signs the sealed text. A sealed
/// text over the `MessageJson` limit is refused here, so that nothing the
/// receiver must drop is ever posted.
std::expected<SealedText, MuraboxError> seal_message(std::string_view plain, const transport::RelayAddress& destination,
                                                     const transport::RelayIdentity& identity, RandomSource& random);
}  // namespace client

}  // namespace korvo::murabox
