#pragma once
// The wallet's key tree: master key from the seed, child derivation, 17-byte
// key identifiers and the purpose keys built on them.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/error.hpp"
#include "korvo/keychain/mnemonic.hpp"

namespace korvo::keychain {

inline constexpr std::size_t kIdentifierLen = 17;
inline constexpr std::uint8_t kMaxIdentifierDepth = 4;
/// HMAC key of the master-key step.
inline constexpr std::string_view kMasterKeyLabel = "PcvIyaaqurnj";

/// The address of a key: depth byte then four big-endian child numbers.
class Identifier {
  public:
    Identifier() { bytes_.fill(0); }  // the root identifier (depth 0)
    static Identifier root() { return Identifier{}; }
    /// A depth over 4 is taken as 4 (an identifier holds four levels).
    static Identifier from_path(std::uint8_t depth, std::array<std::uint32_t, 4> path);
    std::uint8_t depth() const noexcept { return bytes_[0]; }
    std::uint32_t path(std::size_t i) const noexcept;
    std::array<std::uint32_t, 4> paths() const noexcept;
    const std::array<std::uint8_t, kIdentifierLen>& bytes() const noexcept { return bytes_; }
    std::string hex() const { return crypto::to_hex(bytes_); }
    bool operator==(const Identifier&) const = default;
    auto operator<=>(const Identifier&) const = default;

  private:
    friend struct IdentifierAccess;
    std::array<std::uint8_t, kIdentifierLen> bytes_;
};

struct IdentifierError {
    enum class Kind : std::uint8_t { WrongLength, NotHex, DepthTooLarge };
    Kind kind{Kind::NotHex};
    std::size_t value{0};  // actual length | depth
    std::string message() const;
    bool operator==(const IdentifierError&) const = default;
};

namespace identifier {
/// `path_bytes` are the 16 bytes of the four child numbers.
std::expected<Identifier, IdentifierError> make(std::uint8_t depth, crypto::ByteView path_bytes);
std::expected<Identifier, IdentifierError> from_bytes(crypto::ByteView bytes);
std::expected<Identifier, IdentifierError> from_hex(std::string_view text);
}  // namespace identifier

enum class SwitchType : std::uint8_t { None = 0, Regular = 1 };

struct DerivationError {
    enum class Kind : std::uint8_t { Crypto, InvalidDerivedKey, DepthOverflow, ChildIndexOutOfRange };
    Kind kind{Kind::InvalidDerivedKey};
    crypto::CryptoError crypto{};
    std::uint32_t index{0};
    std::string message() const;
    bool operator==(const DerivationError&) const = default;
};

struct KeychainError {
    enum class Kind : std::uint8_t {
        Mnemonic,
        Derivation,
        Crypto,
        AddressParentTooDeep,
        NotAnAccountPath,
        UnknownSwitchType
    };
    Kind kind{Kind::Crypto};
    MnemonicError mnemonic{};
    DerivationError derivation{};
    crypto::CryptoError crypto{};
    std::uint8_t value{0};  // depth | switch code
    std::string message() const;
    bool operator==(const KeychainError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const KeychainError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const DerivationError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const IdentifierError& e) { return os << e.message(); }

/// Parses the one-byte switch type (0 none, 1 regular).
std::expected<SwitchType, KeychainError> switch_type_from(std::uint8_t code);

/// One node of the key tree.
struct ExtendedKey {
    crypto::SecretKey secret_key;
    crypto::SecretBytes<32> chain_code;
    std::array<std::uint8_t, 4> parent_fingerprint{};
    std::uint32_t child_number{0};
    std::uint8_t depth{0};
};

namespace bip32 {
std::expected<ExtendedKey, DerivationError> derive_child(const ExtendedKey& parent, std::uint32_t index);
/// First 4 bytes of RIPEMD-160(SHA-256(compressed public key)).
std::expected<std::array<std::uint8_t, 4>, DerivationError> fingerprint(const crypto::SecretKey& key);
}  // namespace bip32

/// An Ed25519 key pair: the secret in its 64-byte form (seed, then public
/// key) and the public key.
struct Ed25519KeyPair {
    crypto::SecretBytes<64> secret;
    std::array<std::uint8_t, 32> public_key{};
    /// The 32-byte seed the pair was made from.
    crypto::ByteView seed() const noexcept { return secret.view().first<32>(); }
};

/// A wallet's key tree, made from its seed and shared read-only.
class Keychain {
  public:
    static std::expected<Keychain, KeychainError> from_seed(const Seed& seed, crypto::Chain chain);
    static std::expected<ExtendedKey, DerivationError> master_key(crypto::ByteView seed_bytes);

    crypto::Chain chain() const noexcept { return chain_; }
    const ExtendedKey& master() const noexcept { return master_; }

    std::expected<ExtendedKey, DerivationError> derive_path(const Identifier& id) const;
    std::expected<crypto::SecretKey, KeychainError> derive_key(std::uint64_t amount, const Identifier& id,
                                                               SwitchType sw) const;
    std::expected<crypto::Commitment, KeychainError> commit(std::uint64_t amount, const Identifier& id,
                                                            SwitchType sw) const;
    /// Whether `c` equals commit(amount, id, sw), at the cost of one
    /// commitment also for the regular switch type.
    std::expected<bool, KeychainError> commits_to(std::uint64_t amount, const Identifier& id, SwitchType sw,
                                                  const crypto::Commitment& c) const;
    /// The wallet fingerprint: 4 bytes of the master public key's fingerprint.
    std::array<std::uint8_t, 4> fingerprint() const noexcept { return fingerprint_; }
    /// The master public key, compressed.
    const crypto::PublicKey& master_public_key() const noexcept { return master_public_; }

    /// m/a/1/index from an account path m/a/0 (parent depth at most 3).
    static std::expected<Identifier, KeychainError> address_path(const Identifier& parent, std::uint32_t index);
    /// BLAKE2b-256 of the key at address_path, as a secret key.
    std::expected<crypto::SecretKey, KeychainError> address_key(const Identifier& parent, std::uint32_t index) const;
    /// The Ed25519 key pair whose 32-byte seed is the address key.
    std::expected<Ed25519KeyPair, KeychainError> address_keypair_ed25519(const Identifier& parent,
                                                                         std::uint32_t index) const;
    /// m/a/2/0 from an account path m/a/0.
    static std::expected<Identifier, KeychainError> contact_path(const Identifier& account);
    std::expected<crypto::SecretKey, KeychainError> contact_key(const Identifier& account) const;

  private:
    struct ParentCache;
    Keychain(ExtendedKey master, crypto::PublicKey pub, std::array<std::uint8_t, 4> fp, crypto::Chain chain);
    /// The key at `id` without the fingerprints of its parents, starting from
    /// a recently used parent when one is kept.
    std::expected<ExtendedKey, DerivationError> derive_for_key(const Identifier& id) const;
    ExtendedKey master_;
    // Parent nodes of recent key paths, shared by copies of this keychain and
    // wiped with it.
    std::shared_ptr<ParentCache> parents_;
    crypto::PublicKey master_public_;
    std::array<std::uint8_t, 4> fingerprint_{};
    crypto::Chain chain_{crypto::Chain::Mainnet};
};

}  // namespace korvo::keychain
