/*
 * Seals bytes under a wallet's keychain and opens them again, checking both the round trip and
 * which error each kind of bad input gives. Every keychain is rebuilt from a phrase or fixed
 * entropy, and salt and nonce are constants, so runs repeat exactly. Checks on damaged files start
 * from a good sealed file and alter a copy, so one cause stands behind each error.
 */
#include "korvo/keychain/app_data.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvo::keychain {
namespace {

using crypto::Bytes;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

Keychain app_keychain_of(std::string_view phrase) {
    auto seed = mnemonic::parse_phrase(crypto::Secret(phrase));
    EXPECT_TRUE(seed.has_value());
    auto kc = Keychain::from_seed(*seed, crypto::Chain::Mainnet);
    EXPECT_TRUE(kc.has_value());
    return std::move(*kc);
}

Keychain other_keychain() {
    // Sixteen bytes is the shortest entropy accepted, and the value differs from the all-zero
    // entropy behind kPhrase, so this is a valid but unrelated wallet.
    Bytes e(16, 0x42);
    auto seed = mnemonic::entropy_from_bytes(e);
    EXPECT_TRUE(seed.has_value());
    return std::move(*Keychain::from_seed(*seed, crypto::Chain::Mainnet));
}

const app_data::Salt kSalt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const app_data::Nonce kNonce{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

TEST(AppData, OpensInARestoredWalletAndNotInAnotherOne) {
    const Bytes data{'h', 'i', 's', 't', 'o', 'r', 'y'};
    auto sealed = app_data::seal(app_keychain_of(kPhrase), kSalt, kNonce, data);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // The 66 bytes of overhead are magic 4, version 1, key derivation 1, salt 16, check 16, nonce
    // 12 and tag 16; the ciphertext is as long as the data.
    EXPECT_EQ(sealed->size(), data.size() + 66);
    EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "VORA");

    // The same phrase, typed again with other spacing, makes a fresh keychain.
    auto restored = app_keychain_of(
        "abandon  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    auto opened = app_data::open(restored, *sealed);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, data);

    auto foreign = app_data::open(other_keychain(), *sealed);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().message(), "app data file belongs to another wallet");
}

TEST(AppData, EmptyDataSealsTo66Bytes) {
    const auto kc = app_keychain_of(kPhrase);
    auto sealed = app_data::seal(kc, kSalt, kNonce, {});
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 66u);
    auto opened = app_data::open(kc, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->empty());
}

TEST(AppData, DamageIsToldApartFromAnotherWallet) {
    const auto kc = app_keychain_of(kPhrase);
    const Bytes good = *app_data::seal(kc, kSalt, kNonce, Bytes(100, 9));
    struct Row {
        const char* what;
        std::size_t offset;
        const char* text;
    };
    // The check value is derived from the wallet and the salt. Changing either the salt or the
    // stored check makes the two disagree, which looks the same as a foreign wallet. The later
    // fields leave the check matching, so only decryption fails.
    const Row rows[] = {
        {"salt", 6, "app data file belongs to another wallet"},
        {"check", 30, "app data file belongs to another wallet"},
        {"nonce", 40, "app data file is damaged"},
        {"ciphertext", 60, "app data file is damaged"},
        {"tag", good.size() - 1, "app data file is damaged"},
    };
    for (const auto& row : rows) {
        Bytes f = good;
        // XOR with 1 changes the byte whatever it held; assigning a constant might leave it as it
        // was.
        f[row.offset] ^= 0x01;
        auto r = app_data::open(kc, f);
        ASSERT_FALSE(r.has_value()) << row.what;
        EXPECT_EQ(r.error().message(), row.text) << row.what;
    }
    // A file of this wallet cut below the overhead is damaged, not foreign.
    auto cut = app_data::open(kc, crypto::ByteView(good).first(60));
    // 60 bytes hold the whole 50-byte header but fall short of 66.
    EXPECT_EQ(cut.error().message(), "app data file is damaged");
}

TEST(AppData, FormatAndSizeChecks) {
    const auto kc = app_keychain_of(kPhrase);
    Bytes good = *app_data::seal(kc, kSalt, kNonce, Bytes{1});
    // One byte less than the 50-byte header.
    EXPECT_EQ(app_data::open(kc, crypto::ByteView(good).first(49)).error().message(), "not an app data file");
    Bytes magic = good;
    magic[0] = 'W';
    EXPECT_EQ(app_data::open(kc, magic).error().message(), "not an app data file");
    Bytes version = good;
    version[4] = 2;
    EXPECT_EQ(app_data::open(kc, version).error().message(),
              "app data format version 2 with key derivation 1 is not supported");
    Bytes kdf = good;
    kdf[5] = 0;
    EXPECT_EQ(app_data::open(kc, kdf).error().message(),
              "app data format version 1 with key derivation 0 is not supported");

    const Bytes too_much(33554433, 0);
    auto big = app_data::seal(kc, kSalt, kNonce, too_much);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "app data of 33554433 bytes exceeds the limit of 33554432 bytes");
    // One byte over 33554432 + 66. The file is all zeros and has no magic, so this message also
    // shows that the size is checked before the format.
    const Bytes file(33554499, 0);
    EXPECT_EQ(app_data::open(kc, file).error().message(),
              "app data of 33554499 bytes exceeds the limit of 33554498 bytes");
}

// The labels decide whether files sealed today open tomorrow: pin them
// (values checked against an independent HKDF-SHA256 of RFC 5869).
TEST(AppData, DerivationLabelsArePinned) {
    EXPECT_EQ(app_data::kKeyLabel, "korvo-app-data-file-key-1");
    EXPECT_EQ(app_data::kCheckLabel, "korvo-app-data-file-check-1");
    const Bytes ikm(32, 0x0b);
    // Starts from given key material, so this pins the labels and the salt step, not how a
    // keychain yields that material.
    auto keys = app_data::derive_keys_from_ikm(ikm, kSalt);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(crypto::to_hex(keys->check), "79edb461f6eaf85f13da8f4d485076c8");
    EXPECT_EQ(crypto::to_hex(keys->key.view()), "88538ec06b7a141834390ef0c1dbbbb0a2d1d1d41a3c1063cce514970c5f0fb3");
}

}  // namespace
}  // namespace korvo::keychain
