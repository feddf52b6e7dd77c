#pragma once
// Sealed app data: a block of the application's own data sealed so that only
// a wallet of the same seed opens it again. The key and a 16-byte check
// value come from the wallet's master key and a per-file salt (HKDF-SHA256);
// the data is encrypted with ChaCha20-Poly1305 under the 50-byte header.
#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/keychain.hpp"

namespace korvo::keychain {

namespace app_data {
inline constexpr std::array<std::uint8_t, 4> kMagic{'V', 'O', 'R', 'A'};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint8_t kKdf = 1;
inline constexpr std::size_t kSaltLen = 16;
inline constexpr std::size_t kCheckLen = 16;
inline constexpr std::size_t kNonceLen = 12;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kHeaderLen = 4 + 1 + 1 + kSaltLen + kCheckLen + kNonceLen;  // 50
inline constexpr std::size_t kOverhead = kHeaderLen + kTagLen;                           // 66
inline constexpr std::size_t kMaxDataLen = 33554432;                                     // 32 MiB
inline constexpr std::size_t kMaxFileLen = kMaxDataLen + kOverhead;
/// HKDF info of the file key (25 bytes) and of the check value (27 bytes).
/// Files sealed under one pair open only with the same pair: never change them.
inline constexpr std::string_view kKeyLabel = "korvo-app-data-file-key-1";
inline constexpr std::string_view kCheckLabel = "korvo-app-data-file-check-1";
static_assert(kKeyLabel.size() == 25 && kCheckLabel.size() == 27);
}  // namespace app_data

struct AppDataError {
    enum class Kind : std::uint8_t {
        NotAppData,
        Unsupported,
        AnotherWallet,
        Damaged,
        TooLarge,
        KeyDerivation,
        Encryption
    };
    Kind kind{Kind::Damaged};
    std::uint8_t version{0};   // Unsupported
    std::uint8_t kdf{0};       // Unsupported
    std::size_t len{0};        // TooLarge
    std::size_t max{0};        // TooLarge
    KeychainError keychain{};  // KeyDerivation, when the keychain failed

    std::string message() const;
    bool operator==(const AppDataError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const AppDataError& e) { return os << e.message(); }

struct AppDataKeys {
    crypto::SecretBytes<32> key;
    std::array<std::uint8_t, app_data::kCheckLen> check{};
};

namespace app_data {

using Salt = std::array<std::uint8_t, kSaltLen>;
using Nonce = std::array<std::uint8_t, kNonceLen>;

/// The file key and check value of a salt, for this keychain's master key.
std::expected<AppDataKeys, AppDataError> derive_keys(const Keychain& keychain, const Salt& salt);
/// The same from the 32 input bytes (the master key's switch blinding factor for 0).
std::expected<AppDataKeys, AppDataError> derive_keys_from_ikm(crypto::ByteView ikm, const Salt& salt);
/// header ‖ ciphertext ‖ tag; the caller draws the salt and the nonce.
std::expected<crypto::Bytes, AppDataError> seal(const Keychain& keychain, const Salt& salt, const Nonce& nonce,
                                                crypto::ByteView data);
/// The data of a sealed file.
std::expected<crypto::Bytes, AppDataError> open(const Keychain& keychain, crypto::ByteView file);

}  // namespace app_data
}  // namespace korvo::keychain
