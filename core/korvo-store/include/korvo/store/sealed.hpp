#pragma once
// Sealed columns: secrets stored under the store key with XChaCha20-Poly1305,
// bound to the identity of their row by associated data.
//
// Stored form: version byte 1, 24-byte nonce, ciphertext, 16-byte tag.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <system_error>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/store/error.hpp"
#include "korvo/store/types.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::store {

inline constexpr std::uint8_t kSealVersion = 1;
inline constexpr std::size_t kSealNonceLen = 24;
inline constexpr std::size_t kSealTagLen = 16;
inline constexpr std::size_t kSealOverhead = 1 + kSealNonceLen + kSealTagLen;

/// Labels that tell the sealed columns apart (never stored).
inline constexpr std::string_view kPrivateContextLabel = "korvo-store private-context v1";
inline constexpr std::string_view kPairingLabel = "korvo-store pairing v1";
inline constexpr std::string_view kPendingInvoiceLabel = "korvo-store pending-invoice v1";
static_assert(kPrivateContextLabel.size() == 30);
static_assert(kPairingLabel.size() == 22);
static_assert(kPendingInvoiceLabel.size() == 30);

enum class SealFailure : std::uint8_t { Randomness, Encryption };
enum class OpenFailure : std::uint8_t { Malformed, Authentication };

struct SealError {
    SealFailure failure{SealFailure::Encryption};
    std::error_code cause;  // Randomness
};

/// Seals `plaintext` under the key with a fresh nonce from `random`.
std::expected<crypto::Bytes, SealError> seal(const StoreKey& key, crypto::ByteView aad, crypto::ByteView plaintext,
                                             crypto::RandomSource& random);
/// Opens a sealed value; the plaintext wipes itself.
std::expected<crypto::SecretVec, OpenFailure> open_sealed(const StoreKey& key, crypto::ByteView aad,
                                                          crypto::ByteView sealed);

/// Associated data of each sealed column.
crypto::Bytes private_context_aad(const SlateId& slate_id, std::uint8_t participant);
crypto::Bytes pairing_aad(const PairingId& pairing_id, const InviteId& invite_id);
crypto::Bytes pending_invoice_aad(const SlateId& slate_id, std::string_view sender_key);

/// Four optional 16-byte secrets of a pending pairing, in the record's order.
using PairingSecrets = std::array<std::optional<crypto::SecretBytes<16>>, 4>;
inline constexpr std::size_t kPairingSecretsLen = 68;

// Column operations with their store errors.
std::expected<crypto::Bytes, StoreError> seal_private_context(const StoreKey& key, crypto::RandomSource& random,
                                                              const SlateId& slate_id, std::uint8_t participant,
                                                              crypto::ByteView plaintext);
std::expected<crypto::SecretVec, StoreError> open_private_context(const StoreKey& key, const SlateId& slate_id,
                                                                  std::uint8_t participant, crypto::ByteView sealed);
std::expected<crypto::Bytes, StoreError> seal_pairing_secrets(const StoreKey& key, crypto::RandomSource& random,
                                                              const PairingId& pairing_id, const InviteId& invite_id,
                                                              const PairingSecrets& secrets);
std::expected<PairingSecrets, StoreError> open_pairing_secrets(const StoreKey& key, const PairingId& pairing_id,
                                                               const InviteId& invite_id, crypto::ByteView sealed);
std::expected<crypto::Bytes, StoreError> seal_pending_invoice(const StoreKey& key, crypto::RandomSource& random,
                                                              const SlateId& slate_id, std::string_view sender_key,
                                                              crypto::ByteView plaintext);
std::expected<crypto::SecretVec, StoreError> open_pending_invoice(const StoreKey& key, const SlateId& slate_id,
                                                                  std::string_view sender_key, crypto::ByteView sealed);

}  // namespace korvo::store
