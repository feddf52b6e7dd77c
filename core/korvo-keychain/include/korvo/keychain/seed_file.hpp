#pragma once
// The seed file of older wallets, `wallet.seed`: a small JSON document with
// the seed encrypted under the wallet password (PBKDF2-HMAC-SHA512, then
// ChaCha20-Poly1305). It is only ever read, for import.
#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/mnemonic.hpp"

namespace korvo::keychain {

inline constexpr std::size_t kWalletSeedMaxFileLen = 4096;
inline constexpr std::size_t kWalletSeedSaltLen = 8;
inline constexpr std::size_t kWalletSeedNonceLen = 12;
inline constexpr std::size_t kWalletSeedMaxEncryptedLen = 48;
inline constexpr std::size_t kWalletSeedTagLen = 16;
inline constexpr std::uint32_t kWalletSeedPbkdf2Rounds = 100;

/// The decoded members of a seed file.
struct WalletSeedJson {
    crypto::Bytes encrypted_seed;  // ciphertext ‖ 16-byte tag, 17 to 48 bytes
    std::array<std::uint8_t, kWalletSeedSaltLen> salt{};
    std::array<std::uint8_t, kWalletSeedNonceLen> nonce{};
};

struct WalletSeedError {
    enum class Kind : std::uint8_t { TooLarge, NotJson, NotHex, WrongLength, Decryption, UnusableSeed };
    enum class Field : std::uint8_t { EncryptedSeed, Salt, Nonce };
    Kind kind{Kind::NotJson};
    Field field{Field::EncryptedSeed};
    std::size_t len{0};        // TooLarge
    std::size_t max{0};        // TooLarge
    std::size_t expected{0};   // WrongLength
    std::size_t actual{0};     // WrongLength
    MnemonicError mnemonic{};  // UnusableSeed

    std::string message() const;
    bool operator==(const WalletSeedError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const WalletSeedError& e) { return os << e.message(); }

/// Checks the document (object with `encrypted_seed`, `salt`, `nonce`, or an
/// array of those three strings) and decodes its members.
std::expected<WalletSeedJson, WalletSeedError> parse_wallet_seed(crypto::ByteView bytes);
/// Derives the key from the password and decrypts the seed.
std::expected<Seed, WalletSeedError> decrypt_wallet_seed(const WalletSeedJson& decoded, const crypto::Secret& password);

}  // namespace korvo::keychain
