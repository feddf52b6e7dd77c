#pragma once
// Curve operations: the only place the wallet core touches elliptic-curve
// code. Every value is a fixed-size byte array checked before the library
// sees it; every failure is a CryptoError.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/error.hpp"

namespace korvo::crypto {

template <typename T>
using Result = std::expected<T, CryptoError>;

inline constexpr std::size_t kSecretKeyLen = 32;
inline constexpr std::size_t kPublicKeyLen = 33;
inline constexpr std::size_t kCommitmentLen = 33;
inline constexpr std::size_t kSignatureLen = 64;
inline constexpr std::size_t kRangeProofMax = 675;
inline constexpr std::size_t kProofMessageLen = 20;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kMaxBlindSumKeys = 40000;
inline constexpr std::size_t kMaxSignatureSum = 40000;
inline constexpr std::size_t kMaxProofBatch = 1904;
inline constexpr std::size_t kEcdsaDerMin = 8;
inline constexpr std::size_t kEcdsaDerMax = 72;

using Hash = std::array<std::uint8_t, kHashLen>;
using ProofMessage = std::array<std::uint8_t, kProofMessageLen>;

/// A secp256k1 secret key: non-zero and below the group order. Wiped when dropped.
class SecretKey {
  public:
    using korvo_secret = void;  // never a log field
    /// Checks length (32) and range.
    static Result<SecretKey> from_bytes(ByteView bytes);
    /// Draws a uniformly random valid key from the OS random source.
    static SecretKey random();
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::span<const std::uint8_t, kSecretKeyLen> view() const noexcept { return bytes_.view(); }
    bool operator==(const SecretKey& o) const noexcept { return bytes_ == o.bytes_; }

  private:
    SecretKey() = default;
    SecretBytes<kSecretKeyLen> bytes_;
};

/// A valid curve point in compressed form.
class PublicKey {
  public:
    const std::array<std::uint8_t, kPublicKeyLen>& bytes() const noexcept { return bytes_; }
    bool operator==(const PublicKey&) const = default;
    auto operator<=>(const PublicKey&) const = default;

  private:
    friend struct CurveAccess;
    std::array<std::uint8_t, kPublicKeyLen> bytes_{};
};

/// A valid Pedersen commitment in its 33-byte serialised form.
class Commitment {
  public:
    const std::array<std::uint8_t, kCommitmentLen>& bytes() const noexcept { return bytes_; }
    std::string hex() const { return to_hex(bytes_); }
    bool operator==(const Commitment&) const = default;
    auto operator<=>(const Commitment&) const = default;

  private:
    friend struct CurveAccess;
    std::array<std::uint8_t, kCommitmentLen> bytes_{};
};

/// A 64-byte compact signature accepted by the library's compact parser.
class Signature {
  public:
    const std::array<std::uint8_t, kSignatureLen>& bytes() const noexcept { return bytes_; }
    std::string hex() const { return to_hex(bytes_); }
    bool operator==(const Signature&) const = default;

  private:
    friend struct CurveAccess;
    std::array<std::uint8_t, kSignatureLen> bytes_{};
};

/// A DER-encoded ECDSA signature (8 to 72 bytes), stored normalised.
class EcdsaSignature {
  public:
    const Bytes& der() const noexcept { return der_; }
    bool operator==(const EcdsaSignature&) const = default;

  private:
    friend struct CurveAccess;
    Bytes der_;
};

/// A bullet range proof: a 675-byte buffer and the length used (1 to 675).
class RangeProof {
  public:
    ByteView bytes() const noexcept { return {buf_.data(), len_}; }
    std::size_t size() const noexcept { return len_; }
    std::string hex() const { return to_hex(bytes()); }
    bool operator==(const RangeProof& o) const noexcept {
        return len_ == o.len_ && std::equal(buf_.begin(), buf_.begin() + len_, o.buf_.begin());
    }

  private:
    friend struct CurveAccess;
    std::array<std::uint8_t, kRangeProofMax> buf_{};
    std::size_t len_{0};
};

/// What a rewound proof gives back.
struct RewoundProof {
    std::uint64_t value{0};
    ProofMessage message{};
};

// --- hashing --------------------------------------------------------------
Hash blake2b_256(ByteView data) noexcept;

// --- parsing and forms ----------------------------------------------------
Result<PublicKey> public_key_from_bytes(ByteView bytes);
Result<PublicKey> public_key_from_hex(std::string_view text);
std::array<std::uint8_t, kPublicKeyLen> public_key_bytes(const PublicKey& key) noexcept;
Result<PublicKey> public_key_of(const SecretKey& secret);
/// Sum of public keys (1 or more).
Result<PublicKey> public_key_sum(std::span<const PublicKey> keys);
/// x coordinate of public × secret (32 bytes).
Result<std::array<std::uint8_t, 32>> shared_x(const PublicKey& pub, const SecretKey& secret);

Result<Commitment> commitment_from_hex(std::string_view text);
Result<Commitment> commitment_from_bytes(ByteView bytes);
Result<PublicKey> commitment_to_public_key(const Commitment& c);

Result<SecretKey> secret_key_from_hex(std::string_view text);

Result<RangeProof> range_proof_from_bytes(ByteView bytes);
Result<RangeProof> range_proof_from_hex(std::string_view text);
ByteView range_proof_bytes(const RangeProof& proof) noexcept;

std::array<std::uint8_t, kSignatureLen> signature_to_compact(const Signature& sig) noexcept;
Result<Signature> signature_from_compact(ByteView bytes);
Result<Signature> signature_from_hex(std::string_view text);

// --- commitments and blinding ----------------------------------------------
/// value × H + blind × G.
Result<Commitment> commit(std::uint64_t value, const SecretKey& blind);
/// value × H with a zero blinding factor (used for fee commitments).
Result<Commitment> commit_value(std::uint64_t value);
/// The switch-commitment blinding factor for (value, blind).
Result<SecretKey> blind_switch(std::uint64_t value, const SecretKey& blind);
/// Whether `commitment` is the commitment of `value` to the switch blinding
/// factor of (value, blind), i.e. commit(value, blind_switch(value, blind)),
/// found with one commitment instead of the two that building it takes.
Result<bool> switch_commitment_matches(std::uint64_t value, const SecretKey& blind, const Commitment& commitment);
/// Sum of positive keys minus sum of negative keys.
Result<SecretKey> blind_sum(std::span<const SecretKey> positive, std::span<const SecretKey> negative);
/// Sum of positive commitments minus negative ones.
Result<Commitment> commit_sum(std::span<const Commitment> positive, std::span<const Commitment> negative);

// --- range proofs -----------------------------------------------------------
Result<RangeProof> create_range_proof(std::uint64_t value, const SecretKey& blind, const SecretKey& rewind_nonce,
                                      const SecretKey& private_nonce, const ProofMessage& message);
Result<void> verify_range_proof(const Commitment& commitment, const RangeProof& proof);
Result<void> verify_range_proofs(std::span<const std::pair<Commitment, RangeProof>> batch);
Result<RewoundProof> rewind_range_proof(const RangeProof& proof, const Commitment& commitment, const SecretKey& nonce);

// --- aggregate signatures ---------------------------------------------------
using Message32 = std::array<std::uint8_t, 32>;
Result<Signature> sign_single(const Message32& msg, const SecretKey& secret, const SecretKey& secret_nonce,
                              const PublicKey& public_nonce_sum);
Result<Signature> sign_partial(const Message32& msg, const SecretKey& secret, const SecretKey& secret_nonce,
                               const PublicKey& public_nonce_sum, const PublicKey& public_key_sum);
Result<Signature> add_signatures(std::span<const Signature> partials, const PublicKey& public_nonce_sum);
Result<void> verify_partial(const Signature& sig, const Message32& msg, const PublicKey& public_nonce,
                            const PublicKey& public_key, const PublicKey& public_key_sum);
Result<void> verify_signature(const Signature& sig, const Message32& msg, const PublicKey& public_key);
Result<void> verify_kernel_signature(const Signature& sig, const Message32& msg, const Commitment& excess);

// --- ECDSA ------------------------------------------------------------------
Result<EcdsaSignature> ecdsa_sign(const Message32& msg, const SecretKey& secret);
Result<void> ecdsa_verify(const EcdsaSignature& sig, const Message32& msg, const PublicKey& key);
Result<EcdsaSignature> ecdsa_signature_from_der(ByteView bytes);

/// Creates the shared library context now (it is otherwise made on first use).
/// Fails with ContextAlreadyCreated when the context exists already, so a
/// caller that wants it randomised with its own seed learns it was too late.
Result<void> init_context(const std::array<std::uint8_t, 32>& randomise_seed);

}  // namespace korvo::crypto
