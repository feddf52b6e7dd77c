#pragma once
// Range-proof nonces derived from the wallet's keys, the proof message
// layouts, proof creation and recognition of the wallet's own outputs.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/keychain.hpp"

namespace korvo::keychain::proof {

struct ProofError {
    /// `IdentifierNotCarried`: the curve library carries only the first 16
    /// message bytes, so an identifier with a non-zero fourth child number
    /// could not be read back from its proof; such outputs are refused.
    enum class Kind : std::uint8_t { Keychain, Crypto, NonceNotAKey, IdentifierNotCarried };
    Kind kind{Kind::Crypto};
    KeychainError keychain{};
    crypto::CryptoError crypto{};
    std::string message() const;
    bool operator==(const ProofError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ProofError& e) { return os << e.message(); }

class ProofBuilder {
  public:
    ProofBuilder(std::shared_ptr<const Keychain> kc, crypto::SecretBytes<32> rewind_hash,
                 crypto::SecretBytes<32> private_hash)
        : keychain_(std::move(kc)), rewind_hash_(rewind_hash), private_hash_(private_hash) {}
    std::expected<crypto::SecretKey, ProofError> rewind_nonce(const crypto::Commitment& c) const;
    std::expected<crypto::SecretKey, ProofError> private_nonce(const crypto::Commitment& c) const;
    const Keychain& keychain() const noexcept { return *keychain_; }

  private:
    std::shared_ptr<const Keychain> keychain_;
    crypto::SecretBytes<32> rewind_hash_;
    crypto::SecretBytes<32> private_hash_;
};

class LegacyProofBuilder {
  public:
    LegacyProofBuilder(std::shared_ptr<const Keychain> kc, crypto::SecretBytes<32> root_hash)
        : keychain_(std::move(kc)), root_hash_(root_hash) {}
    std::expected<crypto::SecretKey, ProofError> nonce(const crypto::Commitment& c) const;
    const Keychain& keychain() const noexcept { return *keychain_; }

  private:
    std::shared_ptr<const Keychain> keychain_;
    crypto::SecretBytes<32> root_hash_;
};

struct Builders {
    ProofBuilder current;
    LegacyProofBuilder legacy;
};

std::expected<Builders, ProofError> builders(std::shared_ptr<const Keychain> keychain);

/// Current message layout: 0, 0, switch, then the 17-byte identifier.
crypto::ProofMessage message(const Identifier& id, SwitchType sw) noexcept;

/// How many leading message bytes a proof carries (the curve library's limit).
inline constexpr std::size_t kCarriedMessageLen = 16;

/// An output built with the current builder: its commitment and proof.
/// Refuses (IdentifierNotCarried) an identifier whose fourth child number is
/// not zero, since it would not be readable from the proof.
struct BuiltOutput {
    crypto::Commitment commitment;
    crypto::RangeProof proof;
};
std::expected<BuiltOutput, ProofError> create(const Builders& b, std::uint64_t amount, const Identifier& id,
                                              SwitchType sw);

struct Mine {
    std::uint64_t amount{0};
    Identifier identifier;
    SwitchType switch_type{SwitchType::Regular};
    bool operator==(const Mine&) const = default;
};
struct NotMine {
    bool operator==(const NotMine&) const = default;
};
using Recognition = std::variant<Mine, NotMine>;

std::expected<Recognition, ProofError> recognise(const Builders& b, const crypto::Commitment& commitment,
                                                 const crypto::RangeProof& proof);

}  // namespace korvo::keychain::proof
