// Golden values of the wallet's own labels and key paths, and of the stored
// private-context record. A change here makes stored wallets unreadable.
#include <gtest/gtest.h>

#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/wallet.hpp"

using namespace korvo;
using namespace korvo::wallet;

// Compares label texts, key ids, a seed check value and the private-context record with fixed
// literals, so a changed derivation or layout fails here. Key ids are 17 bytes: a first byte of 2
// for a branch or 3 for a key, then four big-endian 32-bit path elements. Output child 0x01020304
// under 2 is therefore 03, 00000002, 00000000, 01020304, 00000000. Address paths carry 1 in the
// second element where output ids carry 0, which keeps child 5 of each apart.
TEST(Labels, FixedTextsAndPaths) {
    EXPECT_EQ(labels::kSeedCheck, "korvo-wallet/seed-check/v1");
    EXPECT_EQ(labels::kSeedSecret, "wallet/seed");
    EXPECT_EQ(labels::kDefaultAccount, "default");
    EXPECT_EQ(labels::kStoredCodec, "legacy-v3");
    EXPECT_EQ(labels::kBaseFee, 100000u);
    EXPECT_EQ(labels::output_key_id(0, 5).hex(), "0300000000000000000000000500000000");
    EXPECT_EQ(labels::output_key_id(2, 0x01020304).hex(), "0300000002000000000102030400000000");
    EXPECT_EQ(labels::branch_key_id(0).hex(), "0200000000000000000000000000000000");
    EXPECT_EQ(labels::branch_key_id(7).hex(), "0200000007000000000000000000000000");
    EXPECT_EQ(labels::kMaxOutputChild, 2147483647u);
    EXPECT_EQ(labels::address_key_parent().hex(), "0200000000000000000000000000000000");
    EXPECT_EQ(keychain::Keychain::address_path(labels::address_key_parent(), 5)->hex(),
              "0300000000000000010000000500000000");
    EXPECT_EQ(labels::kProofAddressIndex, 0u);
    EXPECT_EQ(labels::kOnionKeyIndex, 0u);
    EXPECT_EQ(labels::kRelayKeyIndex, 0u);
}

TEST(Labels, SeedCheckOfAFixedSeed) {
    // Sixteen fixed bytes are the entropy of a 12-word phrase; with no randomness in the chain,
    // the seed check can be compared with a literal.
    const crypto::Bytes entropy(16, 0x01);
    auto seed = keychain::mnemonic::entropy_from_bytes(entropy);
    ASSERT_TRUE(seed);
    auto keys = keychain::Keychain::from_seed(*seed, crypto::Chain::Mainnet);
    ASSERT_TRUE(keys);
    const auto id = lifecycle::identity_values(*keys, *seed);
    EXPECT_EQ(crypto::to_hex(crypto::ByteView(id.seed_check.data(), id.seed_check.size())),
              "ae2367c676a323c3cf1adbfa8394ba46c50388d1aa8507af0f34f35e2037ed72");
    EXPECT_EQ(id.fingerprint.size(), 8u);
    EXPECT_EQ(id.fingerprint, lifecycle::fingerprint_text(*keys));
}

TEST(PrivateContext, LayoutAndRefusals) {
    crypto::Bytes k1(32, 0), k2(32, 0);
    // The scalars 1 and 2 are valid secret keys, and they differ so that swapping excess and nonce
    // would show in the round trip.
    k1[31] = 1;
    k2[31] = 2;
    private_context::Context c{0x01020304, *crypto::SecretKey::from_bytes(k1), *crypto::SecretKey::from_bytes(k2), 9};
    const auto rec = private_context::encode(c);
    ASSERT_EQ(rec.size(), 74u);
    const auto hex = crypto::to_hex(rec.view());
    EXPECT_EQ(hex.substr(0, 10), "0101020304");
    // Hex offset 138 is byte 69: after the version byte, 4 account bytes and two 32-byte keys
    // comes a flag of 1, then index 9 in big-endian.
    EXPECT_EQ(hex.substr(138, 10), "0100000009");
    auto back = private_context::parse(rec.view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account, 0x01020304u);
    EXPECT_EQ(back->excess, c.excess);
    EXPECT_EQ(back->nonce, c.nonce);
    EXPECT_EQ(back->index, 9u);

    struct Case {
        const char* what;
        std::function<void(crypto::Bytes&)> edit;
    };
    const std::vector<Case> bad = {
        {"73 bytes", [](crypto::Bytes& b) { b.pop_back(); }},
        {"75 bytes", [](crypto::Bytes& b) { b.push_back(0); }},
        {"version 2", [](crypto::Bytes& b) { b[0] = 2; }},
        {"flag 2", [](crypto::Bytes& b) { b[69] = 2; }},
        {"zero excess", [](crypto::Bytes& b) { std::fill(b.begin() + 5, b.begin() + 37, 0); }},
    };
    for (const auto& x : bad) {
        // Each case edits a fresh copy of the good record, so a refusal comes from that one
        // change.
        crypto::Bytes b(rec.view().begin(), rec.view().end());
        x.edit(b);
        EXPECT_FALSE(private_context::parse(b)) << x.what;
    }
}
