#pragma once
// The secret vault: a list of named secrets sealed under a key stretched
// from a password (Argon2id), encrypted with XChaCha20-Poly1305 with the
// blob's header as associated data. The blob lives in a storage slot; the
// core holds an opened vault only in memory and wipes it when dropped.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/crypto/secret.hpp"

namespace korvo::keychain {

namespace vault {
inline constexpr std::array<std::uint8_t, 8> kMagic{'Z', 'O', 'D', 'E', 'R', 'U', 'V', 'I'};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint8_t kKdfArgon2id = 1;
inline constexpr std::size_t kHeaderLen = 62;
inline constexpr std::size_t kSaltLen = 16;
inline constexpr std::size_t kNonceLen = 24;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kMaxSecrets = 64;
inline constexpr std::size_t kMaxNameLen = 64;
inline constexpr std::size_t kMaxValueLen = 4096;
inline constexpr std::size_t kMinBlobLen = kHeaderLen + 2 + kTagLen;  // 80
inline constexpr std::size_t kMaxBlobLen =
    kHeaderLen + 2 + kMaxSecrets * (1 + kMaxNameLen + 4 + kMaxValueLen) + kTagLen;  // 266,640

// Bounds an open accepts in a blob's header; new vaults are held to them too.
inline constexpr std::uint32_t kMaxMemoryKib = 131072;
inline constexpr std::uint32_t kMaxIterations = 4;
inline constexpr std::uint32_t kMaxParallelism = 8;
// Strength floor of a new vault's key unless weak parameters are allowed.
inline constexpr std::uint32_t kMinNewMemoryKib = 19456;
inline constexpr std::uint64_t kMinNewMemoryTimesIterations = 38912;

/// The secret that holds the wallet's seed entropy.
inline constexpr std::string_view kSeedSecret = "wallet/seed";
/// The secret of a PIN sealed text: the wallet password.
inline constexpr std::string_view kWalletPasswordSecret = "app/wallet-password";
}  // namespace vault

/// Key-derivation parameters carried with a vault.
struct KdfParams {
    std::uint32_t memory_kib{65536};
    std::uint32_t iterations{3};
    std::uint32_t parallelism{1};
    /// Skips the strength floor of a new vault (never the open bounds).
    bool allow_weak{false};

    static KdfParams defaults() noexcept { return KdfParams{}; }
    bool operator==(const KdfParams&) const = default;
};

struct KdfParamsError {
    std::uint32_t memory_kib{0};
    std::uint32_t iterations{0};
    std::uint32_t parallelism{0};
    bool operator==(const KdfParamsError&) const = default;
};

/// The error of the vault. Carries lengths, versions and parameters only.
struct VaultError {
    enum class Kind : std::uint8_t {
        NotFound = 0,
        AlreadyExists = 1,
        TooLong = 2,
        Truncated = 3,
        NotAVault = 4,
        UnsupportedVersion = 5,
        UnsupportedKdf = 6,
        KdfParams = 7,
        WeakKdf = 8,
        Kdf = 9,
        Encryption = 10,
        Decryption = 11,
        CorruptPayload = 12,
        TooManySecrets = 13,
        SecretTooLarge = 14,
        Storage = 15,
    };
    Kind kind{Kind::CorruptPayload};
    std::size_t actual{0};    // TooLong, Truncated, SecretTooLarge
    std::size_t limit{0};     // TooLong (max), Truncated (min), TooManySecrets, SecretTooLarge (max)
    std::uint32_t number{0};  // UnsupportedVersion (version), UnsupportedKdf (kdf)
    KdfParamsError params{};  // KdfParams; WeakKdf uses memory_kib and iterations
    std::string source{};     // Kdf, Storage: the failing layer's own text

    static VaultError of(Kind k) { return VaultError{.kind = k}; }
    static VaultError storage(std::string src) { return VaultError{.kind = Kind::Storage, .source = std::move(src)}; }
    static VaultError kdf(std::string src) { return VaultError{.kind = Kind::Kdf, .source = std::move(src)}; }

    std::string message() const;
    bool operator==(const VaultError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const VaultError& e) { return os << e.message(); }

/// Why a text is not a secret name.
struct SecretNameError {
    enum class Kind : std::uint8_t { Length, Byte };
    Kind kind{Kind::Length};
    std::size_t value{0};  // length | 0-based position of the first bad byte
    std::string message() const;
    bool operator==(const SecretNameError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const SecretNameError& e) { return os << e.message(); }

/// What readers and writers of secrets see.
struct SecretStoreError {
    enum class Kind : std::uint8_t { Locked, SecretTooLarge, TooManySecrets, Backend, BadName };
    Kind kind{Kind::Backend};
    std::size_t actual{0};
    std::size_t max{0};
    VaultError source{};     // Backend
    SecretNameError name{};  // BadName

    static SecretStoreError from(const VaultError& e);
    std::string message() const;
    bool operator==(const SecretStoreError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const SecretStoreError& e) { return os << e.message(); }

/// Where a sealed blob lives between operations.
class VaultStorage {
  public:
    virtual ~VaultStorage() = default;
    /// The current blob, absent when none is stored; an error text on failure.
    virtual std::expected<std::optional<crypto::Bytes>, std::string> read() = 0;
    /// Replaces the blob.
    virtual std::expected<void, std::string> write(crypto::Bytes blob) = 0;
};

/// A slot owned by one vault: the blob of a text the caller hands in or gets back.
class PrivateSlot final : public VaultStorage {
  public:
    PrivateSlot() = default;
    explicit PrivateSlot(crypto::Bytes blob) : blob_(std::move(blob)) {}
    std::expected<std::optional<crypto::Bytes>, std::string> read() override;
    std::expected<void, std::string> write(crypto::Bytes blob) override;

  private:
    std::optional<crypto::Bytes> blob_;
};

/// A slot shared between an open wallet and its port to the application's
/// store. Every write bumps a generation and marks the slot dirty; the mutex
/// is held only while the buffer is copied.
class SharedSlot final : public VaultStorage {
  public:
    struct Snapshot {
        crypto::Bytes blob;
        std::uint64_t generation{0};
    };

    std::expected<std::optional<crypto::Bytes>, std::string> read() override;
    std::expected<void, std::string> write(crypto::Bytes blob) override;

    /// Replaces the blob with what the application's store holds; clean afterwards.
    void load(std::optional<crypto::Bytes> blob);
    /// The blob to persist when it changed since the last persist.
    std::optional<Snapshot> dirty_snapshot() const;
    /// Clears the dirty flag if the blob is still the one of `generation`.
    void mark_persisted(std::uint64_t generation);
    bool dirty() const;

  private:
    mutable std::mutex mu_;
    std::optional<crypto::Bytes> blob_;
    bool dirty_{false};
    std::uint64_t generation_{0};
};

/// The parsed 62-byte header of a blob.
struct VaultHeader {
    std::uint8_t version{vault::kVersion};
    std::uint8_t kdf{vault::kKdfArgon2id};
    std::uint32_t memory_kib{0};
    std::uint32_t iterations{0};
    std::uint32_t parallelism{0};
    std::array<std::uint8_t, vault::kSaltLen> salt{};
    std::array<std::uint8_t, vault::kNonceLen> nonce{};
    bool operator==(const VaultHeader&) const = default;
};

using VaultKey = crypto::SecretBytes<vault::kKeyLen>;
using SecretMap = std::map<std::string, crypto::SecretVec>;

/// An open vault in memory. Used by one operation at a time; dropping it
/// wipes the key and the secret values. Its slot always holds the sealing of
/// exactly the secrets in memory.
class UnlockedVault {
  public:
    UnlockedVault(UnlockedVault&&) noexcept = default;
    UnlockedVault& operator=(UnlockedVault&&) noexcept = default;
    UnlockedVault(const UnlockedVault&) = delete;
    UnlockedVault& operator=(const UnlockedVault&) = delete;

    /// A copy of the value; absent names (and invalid names) give nothing.
    std::optional<crypto::SecretVec> get(std::string_view name) const;
    /// Inserts or replaces a secret and reseals at once.
    std::expected<void, SecretStoreError> put(std::string_view name, crypto::ByteView value);
    /// Reseals under a key from a new password, salt and parameters.
    std::expected<void, VaultError> change_password(crypto::ByteView new_password, const KdfParams& params);
    /// The slot's current blob (nothing when the slot holds none or fails).
    std::optional<crypto::Bytes> sealed_blob() const;

    const KdfParams& params() const noexcept { return params_; }
    std::size_t size() const noexcept { return secrets_.size(); }
    std::vector<std::string> names() const;
    /// Same names and, for every name, the same value (compared in constant time).
    bool same_secrets(const UnlockedVault& other) const;
    const std::shared_ptr<VaultStorage>& storage() const noexcept { return storage_; }

    /// A copy with the same key and secrets over a new private slot that holds
    /// this vault's current blob. Used to reseal without touching this vault.
    std::expected<UnlockedVault, VaultError> private_copy() const;
    /// Takes over the key, salt, parameters and secrets of `other` (a resealed
    /// copy whose blob has been stored), writing its blob into this vault's
    /// slot. Used after a password change so later reseals use the new key.
    std::expected<void, VaultError> adopt(UnlockedVault&& other);

  private:
    friend struct VaultAccess;
    UnlockedVault(std::shared_ptr<VaultStorage> storage, std::shared_ptr<crypto::RandomSource> rng, KdfParams params,
                  std::array<std::uint8_t, vault::kSaltLen> salt, VaultKey key, SecretMap secrets);
    std::expected<void, VaultError> reseal();

    std::shared_ptr<VaultStorage> storage_;
    std::shared_ptr<crypto::RandomSource> rng_;
    KdfParams params_;
    std::array<std::uint8_t, vault::kSaltLen> salt_{};
    VaultKey key_;
    SecretMap secrets_;
};

namespace vault {

/// Checks a name: 1 to 64 bytes of a-z, 0-9, '-', '_', '.', '/'.
std::expected<std::string, SecretNameError> secret_name(std::string_view text);

/// The bounds an open accepts in a header.
std::expected<void, VaultError> check_header_params(std::uint32_t memory_kib, std::uint32_t iterations,
                                                    std::uint32_t parallelism);
/// The parameters of a new key: the open bounds, then the strength floor
/// unless `allow_weak`.
std::expected<void, VaultError> check_new_params(const KdfParams& params);

/// Argon2id (version 0x13) of the password with the salt, 32 bytes.
std::expected<VaultKey, VaultError> derive_vault_key(crypto::ByteView password, const KdfParams& params,
                                                     std::span<const std::uint8_t, kSaltLen> salt);

struct ParsedBlob {
    VaultHeader header;
    crypto::ByteView sealed;  // ciphertext followed by the tag, a view into the blob
};
std::expected<ParsedBlob, VaultError> parse_header(crypto::ByteView blob);
std::array<std::uint8_t, kHeaderLen> header_bytes(const VaultHeader& header);
/// The blob header ‖ ciphertext ‖ tag of the secrets.
std::expected<crypto::Bytes, VaultError> seal(const VaultHeader& header, const VaultKey& key, const SecretMap& secrets);
std::expected<SecretMap, VaultError> unseal(const VaultHeader& header, crypto::ByteView sealed, const VaultKey& key);

/// Creates an empty vault in an empty slot.
std::expected<UnlockedVault, VaultError> create(std::shared_ptr<VaultStorage> storage, crypto::ByteView password,
                                                const KdfParams& params,
                                                std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());
/// Opens the vault in the slot with the password.
std::expected<UnlockedVault, VaultError> open(std::shared_ptr<VaultStorage> storage, crypto::ByteView password,
                                              std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

/// The bytes of a text password (unchanged, no normalisation).
inline crypto::ByteView password_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline crypto::ByteView password_bytes(const crypto::Secret& password) noexcept {
    return password_bytes(password.view());
}

}  // namespace vault
}  // namespace korvo::keychain
