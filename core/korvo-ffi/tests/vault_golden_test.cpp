// The stored vault text, pinned byte for byte. The key below was computed by
// an Argon2id of its own (tests/golden/argon2id_reference.py, written from
// the algorithm's description and checked against its published vector), not
// by the library the vault uses, so a change of parameters, salt handling or
// layout shows here.
#include <gtest/gtest.h>

#include "korvo/ffi/password.hpp"
#include "korvo/ffi/vault_port.hpp"

namespace korvo::ffi {
namespace {

namespace kv = keychain::vault;

constexpr std::string_view kPassword = "golden password 1";
// argon2id_reference.py "golden password 1" 000102030405060708090a0b0c0d0e0f 64 2 1
constexpr std::string_view kKeyHex = "d1fde785aa038a7c9d4e68e1ecb74b082de9927f3b9650f34afca5b5647699c3";
constexpr std::string_view kStoredText =
    "Wk9ERVJVVkkBAQAAAEAAAAACAAAAAQABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJid8Fzt5P8v26b9n2kFT5r0XgYhPruSv0L"
    "Y2PRqJDy1EO2/1PTqAt3k7hwjqfZsuLdmA1AV7DSu7/ERhQ5l1qUIPVrs=";

keychain::VaultHeader golden_header() {
    keychain::VaultHeader h;
    h.memory_kib = 64;
    h.iterations = 2;
    h.parallelism = 1;
    for (std::uint8_t i = 0; i < h.salt.size(); ++i) h.salt[i] = i;
    for (std::uint8_t i = 0; i < h.nonce.size(); ++i) h.nonce[i] = static_cast<std::uint8_t>(0x10 + i);
    return h;
}

crypto::Bytes golden_seed() {
    crypto::Bytes seed(32);
    for (std::uint8_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xa0 + i);
    return seed;
}

TEST(VaultGolden, KeyMatchesAnIndependentArgon2id) {
    const auto h = golden_header();
    auto key =
        kv::derive_vault_key(kv::password_bytes(kPassword), {h.memory_kib, h.iterations, h.parallelism, true}, h.salt);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(crypto::to_hex(key->view()), kKeyHex);
}

TEST(VaultGolden, StoredTextIsPinned) {
    const auto h = golden_header();
    auto key_bytes = crypto::from_hex(kKeyHex);
    ASSERT_TRUE(key_bytes.has_value());
    keychain::SecretMap secrets;
    secrets.emplace(std::string(kv::kSeedSecret), crypto::SecretVec(golden_seed()));
    auto blob = kv::seal(h, keychain::VaultKey(crypto::ByteView(*key_bytes)), secrets);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(misc::encode_stored_vault(*blob), kStoredText);
}

TEST(VaultGolden, PinnedTextOpensWithItsPasswordOnly) {
    auto v = password::vault_blocking(kStoredText, crypto::Secret(kPassword));
    ASSERT_TRUE(v.has_value()) << v.error();
    auto seed = v->get(kv::kSeedSecret);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(crypto::Bytes(seed->view().begin(), seed->view().end()), golden_seed());
    EXPECT_EQ(v->names(), std::vector<std::string>{std::string(kv::kSeedSecret)});
    auto wrong = password::vault_blocking(kStoredText, crypto::Secret("golden password 2"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, bridge::WalletErrorKind::wrongPassword);
}

}  // namespace
}  // namespace korvo::ffi
