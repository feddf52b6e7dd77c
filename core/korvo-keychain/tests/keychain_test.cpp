/*
 * Checks key derivation from the single BIP32 step up to whole wallets, and the 17-byte
 * identifiers that name paths. Known answers pin the child step and the master key; after that,
 * higher calls are mostly compared with lower ones, so a path is checked against repeated child
 * steps and a commitment against its derived key. Error cases check the kind and often the exact
 * text. Most keychains come from fixed entropy through the short helpers, so each test stands
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"

namespace korvo::keychain {
namespace {

// The top bit of a child number marks a hardened step: kH + 2 is what is usually written 2'.
// Numbers below it are normal steps.
constexpr std::uint32_t kH = 0x8000'0000U;

crypto::Bytes unhex(std::string_view text) { return crypto::from_hex(text).value(); }

std::string key_hex(const crypto::SecretKey& k) { return crypto::to_hex(k.view()); }

Seed seed_of(std::string_view hex) { return mnemonic::entropy_from_bytes(unhex(hex)).value(); }

Keychain keychain_of(std::string_view hex, crypto::Chain chain = crypto::Chain::Mainnet) {
    return Keychain::from_seed(seed_of(hex), chain).value();
}

// Builds a node by hand instead of from a seed, so BIP32 values can be used without going through
// this keychain's own master key step. Parent fingerprint and child number stay zero even when a
// depth is given; the tests that use it look only at the key, chain code and depth.
ExtendedKey node(std::string_view secret_hex, std::string_view chain_hex, std::uint8_t depth = 0) {
    return ExtendedKey{
        .secret_key = crypto::SecretKey::from_bytes(unhex(secret_hex)).value(),
        .chain_code = crypto::SecretBytes<32>(unhex(chain_hex)),
        .parent_fingerprint = {},
        .child_number = 0,
        .depth = depth,
    };
}

// The master node of the first published BIP32 test tree (seed 00..0f); the
// child step is the standard one, so its published children apply.
ExtendedKey bip32_master() {
    return node("e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35",
                "873066d83256c0696e38169e44327f31079ab93ba67ff453fdaa1becb385de4a");
}

// 32 hex digits, so 16 zero bytes: the entropy of the phrase "abandon ... about".
const std::string kZeroSeed(32, '0');

TEST(Bip32, PublishedChildChain) {
    struct Step {
        std::uint32_t index;
        const char* secret;
        const char* chain;
    };
    // Each row is the child of the row before, so the list is the one path m/0'/1/2'/2/1000000000.
    // It alternates hardened and normal steps, and a wrong result stops the test or spoils the
    // rows below it.
    const std::vector<Step> steps = {
        {kH + 0, "edba9460a91b04e55de421ad2ca8be8e8f27d864bc8573dc6d9f42147ff3fd73",
         "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141"},
        {1, "3c6cb8d0f6a264c91ea8b5030fadaa8e538b020f0a387421a12de9319dc93368",
         "2a7857631386ba23dacac34180dd1983734e444fdbf774041578e9b6adb37c19"},
        {kH + 2, "cbce0d719ecf7431d88e6a89fa1483e02e35092af60c042b1df2ff59fa424dca",
         "04466b9cc8e161e966409ca52986c584f07e9dc81f735db683c3ff6ec7b1503f"},
        {2, "0f479245fb19a38a1954c5c7c0ebab2f9bdfd96a17563ef28a6a4b1a2a764ef4",
         "cfb71883f01676f587d023cc53a35bc7f88f724b1f8c2892ac1275ac822a3edd"},
        {1000000000, "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8",
         "c783e67b921d2beb8f6b389cc646d7263b4145701dadd2161548a8b078e65e9e"},
    };
    ExtendedKey cur = bip32_master();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // Taken from the parent before cur moves on, because the child must record the fingerprint
        // of the node it came from.
        auto parent_fp = bip32::fingerprint(cur.secret_key).value();
        auto child = bip32::derive_child(cur, steps[i].index);
        ASSERT_TRUE(child.has_value()) << child.error();
        EXPECT_EQ(key_hex(child->secret_key), steps[i].secret);
        EXPECT_EQ(crypto::to_hex(child->chain_code.view()), steps[i].chain);
        EXPECT_EQ(child->child_number, steps[i].index);
        // The master has depth 0, so row 0 yields depth 1.
        EXPECT_EQ(child->depth, i + 1);
        EXPECT_EQ(child->parent_fingerprint, parent_fp);
        cur = *child;
    }
    EXPECT_EQ(crypto::to_hex(bip32::fingerprint(bip32_master().secret_key).value()), "3442193e");
}

TEST(Bip32, HardenedBoundary) {
    // 2^31 - 1 is the last normal index (public-key message), 2^31 the first
    // hardened one (0x00 || secret-key message).
    const auto m = bip32_master();
    auto normal = bip32::derive_child(m, kH - 1).value();
    EXPECT_EQ(key_hex(normal.secret_key), "d49e1888cd1e764c579fc03b2dc6e5eb04617801a4c7788496e034d23df90b33");
    EXPECT_EQ(crypto::to_hex(normal.chain_code.view()),
              "9417286b9e6afe15702f17bab9bc0f6cb7d257e8438d7710cd5a4769e0895e0c");
    auto hardened = bip32::derive_child(m, kH).value();
    // The same key as the first row of the published chain, since kH + 0 is kH.
    EXPECT_EQ(key_hex(hardened.secret_key), "edba9460a91b04e55de421ad2ca8be8e8f27d864bc8573dc6d9f42147ff3fd73");
    // The largest 32-bit index is an ordinary hardened child: it must neither wrap nor be refused.
    auto last = bip32::derive_child(m, 0xFFFF'FFFFU);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->child_number, 0xFFFF'FFFFU);
}

TEST(Bip32, DepthLimit) {
    const auto at254 = node("e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35",
                            "873066d83256c0696e38169e44327f31079ab93ba67ff453fdaa1becb385de4a", 254);
    // Depth is held in one byte, so 254 leaves room for exactly one more step.
    auto at255 = bip32::derive_child(at254, 7);
    ASSERT_TRUE(at255.has_value());
    EXPECT_EQ(at255->depth, 255);
    // Both kinds of step must be refused at 255. A depth that wrapped would come back as 0 and
    // make the child look like a master node.
    for (std::uint32_t index : {0u, kH}) {
        auto r = bip32::derive_child(*at255, index);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DerivationError::Kind::DepthOverflow);
        EXPECT_EQ(r.error().message(), "derivation is deeper than 255 levels");
    }
}

TEST(Keychain, MasterKeyOfEntropy) {
    // HMAC-SHA512 keyed with the label over the 16 zero bytes of
    // "abandon ... about": pinned so the label and the input never drift.
    const auto seed =
        mnemonic::parse_phrase(
            crypto::Secret("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                           "abandon about"))
            .value();
    auto kc = Keychain::from_seed(seed, crypto::Chain::Mainnet);
    ASSERT_TRUE(kc.has_value()) << kc.error();
    EXPECT_EQ(key_hex(kc->master().secret_key), "544a80b8d7cdeec82edf106fc4634c57c39fa2483c1a4d6244372a334a58439a");
    EXPECT_EQ(crypto::to_hex(kc->master().chain_code.view()),
              "e3d1b8c9ad9a8cacd73a7d325da454f897c621f5e4c812421ff09d3a12067819");
    EXPECT_EQ(kc->master().depth, 0);
    EXPECT_EQ(kc->master().child_number, 0u);
    EXPECT_EQ(kc->master().parent_fingerprint, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(crypto::to_hex(kc->master_public_key().bytes()),
              "035cdc7ce619ed5f5b5b407f3c2ee8b0f14c6d5fa50e5d876a134f163bd2191611");
    EXPECT_EQ(crypto::to_hex(kc->fingerprint()), "a3c33cc9");

    // Taking the entropy bytes directly gives the same key, so the phrase only encodes the
    // entropy. The PBKDF2 stretch and passphrase of BIP39 do not come between the two, and a
    // wallet that applies them gets other keys from the same words.
    auto direct = Keychain::master_key(seed.view());
    ASSERT_TRUE(direct.has_value());
    EXPECT_TRUE(direct->secret_key == kc->master().secret_key);
}

TEST(Keychain, RootIdentifierIsTheMasterKey) {
    const auto kc = keychain_of(kZeroSeed);
    auto root = kc.derive_path(Identifier::root());
    // The root identifier has depth 0, so no child step is taken and the master comes back
    // unchanged, chain code included.
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->secret_key == kc.master().secret_key);
    EXPECT_TRUE(root->chain_code == kc.master().chain_code);
    EXPECT_EQ(root->depth, 0);
    // With SwitchType::None the amount plays no part, so 0 is only a filler here and in the tests
    // below.
    auto k = kc.derive_key(0, Identifier::root(), SwitchType::None);
    ASSERT_TRUE(k.has_value());
    EXPECT_TRUE(*k == kc.master().secret_key);
}

TEST(Keychain, PathWalksTheTreeInOrder) {
    const auto kc = keychain_of(kZeroSeed);
    // A hardened step sits between normal ones, and the numbers differ, so a skipped or swapped
    // step changes the key.
    const std::array<std::uint32_t, 4> path{3, kH + 1, 0, 77};
    ExtendedKey cur = kc.master();
    for (std::uint8_t depth = 1; depth <= 4; ++depth) {
        cur = bip32::derive_child(cur, path[depth - 1]).value();
        // All four numbers are passed each time and the depth picks the prefix: depth 2 walks 3,
        // then kH + 1. cur has taken the same steps one at a time.
        auto got = kc.derive_path(Identifier::from_path(depth, path));
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->secret_key == cur.secret_key) << int(depth);
        EXPECT_EQ(got->depth, depth);
    }
    // Child numbers past the depth are carried but not used.
    auto a = kc.derive_key(0, Identifier::from_path(2, {3, 4, 0, 0}), SwitchType::None).value();
    auto b = kc.derive_key(0, Identifier::from_path(2, {3, 4, 9, 9}), SwitchType::None).value();
    auto c = kc.derive_key(0, Identifier::from_path(3, {3, 4, 9, 9}), SwitchType::None).value();
    // a and b both stop at m/3/4, so the unused 9s do not matter; c goes one level further, to
    // m/3/4/9.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

// Keys start from a kept parent node when one is at hand; whatever the
// order of paths, and past the number of parents kept, every key is the one
// the full walk of the tree gives, also with hardened steps above it.
TEST(Keychain, KeysFromKeptParentsAreTheKeysOfTheFullWalk) {
    const auto kc = keychain_of(kZeroSeed);
    std::vector<Identifier> ids;
    // The rounds return to the same parents after many others have been used, so a parent may be
    // still kept or already dropped when it is needed again. In all there are 180 identifiers
    // under 49 different parents: 12 from each of the first four patterns, and the root.
    for (std::uint32_t round = 0; round < 3; ++round)
        for (std::uint32_t account = 0; account < 12; ++account) {
            // The parent is m/account/0. The last number differs by 7 from round to round, so each
            // round asks for a new child of the same parent.
            ids.push_back(Identifier::from_path(3, {account, 0, round * 7 + account, 0}));
            // Differs from the line above in the parent's second step, which is hardened here.
            // Mixing up the two parents would give a wrong key.
            ids.push_back(Identifier::from_path(3, {account, kH + 1, round, 0}));
            // The longest parent, three steps deep, with the hardened step at the top.
            ids.push_back(Identifier::from_path(4, {kH + account, 1, 2, round}));
            // The parent is a single step below the master.
            ids.push_back(Identifier::from_path(2, {account, round, 0, 0}));
            // The parent is the master itself. account + round repeats across rounds, so some of
            // these identifiers occur more than once: account 1 in round 0 and account 0 in round
            // 1 both give m/1.
            ids.push_back(Identifier::from_path(1, {account + round, 0, 0, 0}));
        }
    const auto copy = kc;  // copies share what is kept
    for (const auto& id : ids) {
        const auto walked = kc.derive_path(id).value();
        // The copy is asked straight after the original for the same identifier, so it can meet a
        // parent that the original has just stored.
        EXPECT_TRUE(kc.derive_key(0, id, SwitchType::None).value() == walked.secret_key) << id.hex();
        EXPECT_TRUE(copy.derive_key(0, id, SwitchType::None).value() == walked.secret_key) << id.hex();
    }
}

TEST(Keychain, SwitchTypesAndCommitments) {
    const auto kc = keychain_of(kZeroSeed);
    const auto id = Identifier::from_path(3, {0, 0, 5, 0});
    const auto plain = kc.derive_key(1000, id, SwitchType::None).value();
    EXPECT_TRUE(plain == kc.derive_path(id)->secret_key);
    const auto sw = kc.derive_key(1000, id, SwitchType::Regular).value();
    // A regular switch key is the plain path key passed through blind_switch together with the
    // amount. Spending an output therefore needs its amount as well as its path.
    EXPECT_TRUE(sw == crypto::blind_switch(1000, plain).value());
    EXPECT_FALSE(sw == plain);
    // The switch factor depends on the amount; the plain key does not.
    EXPECT_FALSE(kc.derive_key(1001, id, SwitchType::Regular).value() == sw);
    EXPECT_TRUE(kc.derive_key(1001, id, SwitchType::None).value() == plain);

    for (auto t : {SwitchType::None, SwitchType::Regular}) {
        auto c = kc.commit(1000, id, t);
        ASSERT_TRUE(c.has_value());
        // commit() must use the same blinding key that derive_key returns for these arguments, or
        // an output could not be matched with its key later.
        EXPECT_EQ(*c, crypto::commit(1000, kc.derive_key(1000, id, t).value()).value());
        // The check without a second commitment: only this amount, path and switch type.
        EXPECT_EQ(kc.commits_to(1000, id, t, *c), true);
        // From here each check changes one input and keeps the rest: first the amount, then the
        // last child number, then the switch type.
        EXPECT_EQ(kc.commits_to(1001, id, t, *c), false);
        EXPECT_EQ(kc.commits_to(1000, Identifier::from_path(3, {0, 0, 6, 0}), t, *c), false);
        const auto other = t == SwitchType::None ? SwitchType::Regular : SwitchType::None;
        EXPECT_EQ(kc.commits_to(1000, id, other, *c), false);
    }
}

TEST(Keychain, ChainValueDoesNotChangeKeys) {
    const std::string hex = "9e885d952ad362caeb4efe34a8e91bd2";
    // The chain is only carried along with the keychain. One phrase therefore has the same keys
    // and commitments on both chains, and nothing in a key tells which chain it was made for.
    const auto main = keychain_of(hex, crypto::Chain::Mainnet);
    const auto dev = keychain_of(hex, crypto::Chain::Zevadev);
    EXPECT_EQ(main.chain(), crypto::Chain::Mainnet);
    EXPECT_EQ(dev.chain(), crypto::Chain::Zevadev);
    EXPECT_EQ(main.fingerprint(), dev.fingerprint());
    const auto id = Identifier::from_path(4, {1, 2, 3, 4});
    for (auto t : {SwitchType::None, SwitchType::Regular})
        EXPECT_EQ(main.commit(5, id, t).value(), dev.commit(5, id, t).value());
    // And another seed gives other keys.
    EXPECT_NE(keychain_of(kZeroSeed).fingerprint(), main.fingerprint());
}

TEST(Keychain, FingerprintOfMasterPublicKey) {
    const auto kc = keychain_of("c0ba5a8e914111210f2bd131f3d5e08d");
    // The wallet fingerprint is the ordinary BIP32 fingerprint of the master node, the same value
    // its direct children carry as parent fingerprint.
    EXPECT_EQ(kc.fingerprint(), bip32::fingerprint(kc.master().secret_key).value());
    EXPECT_EQ(kc.master_public_key(), crypto::public_key_of(kc.master().secret_key).value());
}

TEST(Keychain, AddressPaths) {
    struct Case {
        Identifier parent;
        std::uint32_t index;
        Identifier expected;
    };
    // The path is the parent's with the second number set to 1, then the index written just past
    // the parent's depth, and the depth raised by one. Parent m/5/0 with index 7 gives m/5/1/7.
    // The order shows for a parent of depth 1: the index lands on the second number and replaces
    // the 1, so m/5 with 9 gives m/5/9. Under the root the 1 is stored but lies past the depth, so
    // the path walked is m/3.
    const std::vector<Case> cases = {
        {Identifier::from_path(2, {5, 0, 0, 0}), 7, Identifier::from_path(3, {5, 1, 7, 0})},
        {Identifier::from_path(2, {0, 0, 0, 0}), 0, Identifier::from_path(3, {0, 1, 0, 0})},
        {Identifier::from_path(3, {5, 0, 8, 0}), kH, Identifier::from_path(4, {5, 1, 8, kH})},
        {Identifier::from_path(1, {5, 0, 0, 0}), 9, Identifier::from_path(2, {5, 9, 0, 0})},
        {Identifier::root(), 3, Identifier::from_path(1, {3, 1, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent.hex());
        auto got = Keychain::address_path(c.parent, c.index);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected) << got->hex();
    }
    // A parent of depth 4 already fills all four numbers, so there is no place left for the index.
    auto deep = Keychain::address_path(Identifier::from_path(4, {1, 0, 0, 0}), 1);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().kind, KeychainError::Kind::AddressParentTooDeep);
    EXPECT_EQ(deep.error().message(), "address key path cannot extend a parent of depth 4");

    const auto kc = keychain_of(kZeroSeed);
    const auto account = Identifier::from_path(2, {0, 0, 0, 0});
    auto key = kc.address_key(account, 4);
    ASSERT_TRUE(key.has_value());
    // The account m/0/0 with index 4 leads to m/0/1/4, and the address key is the BLAKE2b-256 hash
    // of the plain key found there. The hash is part of the derivation: without it every address
    // would change.
    const auto base = kc.derive_key(0, Identifier::from_path(3, {0, 1, 4, 0}), SwitchType::None).value();
    EXPECT_EQ(key_hex(*key), crypto::to_hex(crypto::blake2b_256(base.view())));
    EXPECT_FALSE(kc.address_key(account, 5).value() == *key);
    // The error of address_path comes through address_key unchanged.
    EXPECT_EQ(kc.address_key(Identifier::from_path(4, {}), 0).error().kind, KeychainError::Kind::AddressParentTooDeep);
}

TEST(Keychain, AddressKeyPairIsEd25519OfTheAddressKey) {
    const auto kc = keychain_of(kZeroSeed);
    const auto account = Identifier::from_path(2, {0, 0, 0, 0});
    auto pair = kc.address_keypair_ed25519(account, 4);
    ASSERT_TRUE(pair.has_value());
    const auto key = kc.address_key(account, 4).value();
    // The address key serves as the Ed25519 seed as it stands, with no further derivation, so
    // either call is enough to restore an address.
    EXPECT_EQ(crypto::to_hex(pair->seed()), key_hex(key));
    // The 64-byte secret ends with the public key, as Ed25519 writes it.
    EXPECT_EQ(crypto::to_hex(pair->secret.view().subspan(32)), crypto::to_hex(pair->public_key));
    EXPECT_NE(kc.address_keypair_ed25519(account, 5).value().public_key, pair->public_key);
    EXPECT_EQ(kc.address_keypair_ed25519(Identifier::from_path(4, {}), 0).error().kind,
              KeychainError::Kind::AddressParentTooDeep);
}

TEST(Keychain, ContactPaths) {
    auto p = Keychain::contact_path(Identifier::from_path(2, {6, 0, 0, 0}));
    ASSERT_TRUE(p.has_value());
    // The second number goes from 0 to 2 and a third number, 0, is added, so account 6 gets
    // m/6/2/0. This keeps contact keys off the address branch, which has 1 in that place.
    EXPECT_EQ(*p, Identifier::from_path(3, {6, 2, 0, 0}));

    struct Bad {
        Identifier id;
        std::uint8_t depth;
    };
    // An account path has depth 2 and a second number of 0. The first row has the right depth but
    // the wrong number; the others have the wrong depth.
    for (const auto& b : std::vector<Bad>{{Identifier::from_path(2, {6, 1, 0, 0}), 2},
                                          {Identifier::from_path(1, {6, 0, 0, 0}), 1},
                                          {Identifier::from_path(3, {6, 0, 0, 0}), 3},
                                          {Identifier::root(), 0}}) {
        auto r = Keychain::contact_path(b.id);
        ASSERT_FALSE(r.has_value()) << b.id.hex();
        EXPECT_EQ(r.error().kind, KeychainError::Kind::NotAnAccountPath);
        // The error value is the depth in each case, so the first row reports 2 although its depth
        // is not what was wrong.
        EXPECT_EQ(r.error().value, b.depth);
    }
    EXPECT_EQ(Keychain::contact_path(Identifier::from_path(3, {})).error().message(),
              "contact key path needs an account path m/<a>/0, not a path of depth 3");

    const auto kc = keychain_of(kZeroSeed);
    auto key = kc.contact_key(Identifier::from_path(2, {6, 0, 0, 0}));
    ASSERT_TRUE(key.has_value());
    // Unlike an address key, a contact key is the plain path key with no hash over it.
    EXPECT_TRUE(*key == kc.derive_key(0, Identifier::from_path(3, {6, 2, 0, 0}), SwitchType::None).value());
}

TEST(Identifier, ByteLayout) {
    // One depth byte and four big-endian 32-bit numbers make 17 bytes. All four numbers are
    // written even though the depth is 3, so two identifiers can walk the same path and still not
    // be equal.
    const auto id = Identifier::from_path(3, {1, 0x01020304, kH, 0xFFFFFFFF});
    EXPECT_EQ(id.hex(),
              "03"
              "00000001"
              "01020304"
              "80000000"
              "ffffffff");
    EXPECT_EQ(id.depth(), 3);
    EXPECT_EQ(id.paths(), (std::array<std::uint32_t, 4>{1, 0x01020304, kH, 0xFFFFFFFF}));
    // Valid positions are 0 to 3; one past the end reads as 0 instead of failing.
    EXPECT_EQ(id.path(4), 0u);
    EXPECT_EQ(Identifier::root().hex(), std::string(34, '0'));
    EXPECT_EQ(Identifier{}, Identifier::root());
    // Four levels are all an identifier can address.
    EXPECT_EQ(Identifier::from_path(9, {}).depth(), kMaxIdentifierDepth);
}

TEST(Identifier, Parsing) {
    auto ok = identifier::from_hex("0400000001000000020000000300000004");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, Identifier::from_path(4, {1, 2, 3, 4}));
    // Capital hex digits are accepted on input, while hex() writes small ones, so text should be
    // compared only after parsing.
    auto upper = identifier::from_hex("03000000010000000200000003000000FF");
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->path(3), 0xFFu);
    EXPECT_EQ(identifier::from_hex(ok->hex()).value(), *ok);
    EXPECT_EQ(identifier::from_bytes(ok->bytes()).value(), *ok);

    struct Bad {
        std::string text;
        IdentifierError expected;
        std::string message;
    };
    using K = IdentifierError::Kind;
    // The number beside each kind is the length in bytes or the depth found, and 0 where the text
    // is not hex. Text is decoded before its length is judged: 33 digits cannot form whole bytes,
    // so that row is reported as not hex and not as a wrong length.
    const std::vector<Bad> bad = {
        {std::string(32, '0'), {K::WrongLength, 16}, "identifier has 16 bytes, expected 17"},
        {std::string(36, '0'), {K::WrongLength, 18}, "identifier has 18 bytes, expected 17"},
        {"", {K::WrongLength, 0}, "identifier has 0 bytes, expected 17"},
        {"05" + std::string(32, '0'), {K::DepthTooLarge, 5}, "identifier depth 5 exceeds the maximum of 4"},
        {"ff" + std::string(32, '0'), {K::DepthTooLarge, 255}, "identifier depth 255 exceeds the maximum of 4"},
        {"0g" + std::string(32, '0'), {K::NotHex, 0}, "identifier is not valid hex"},
        {std::string(33, '0'), {K::NotHex, 0}, "identifier is not valid hex"},
        {" 04" + std::string(32, '0'), {K::NotHex, 0}, "identifier is not valid hex"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        auto r = identifier::from_hex(b.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), b.expected);
        EXPECT_EQ(r.error().message(), b.message);
    }
}

TEST(Identifier, Make) {
    const crypto::Bytes path = unhex("00000001000000020000000300000004");
    // The depth is given apart from the 16 path bytes, which hold four big-endian numbers. Numbers
    // past the depth are kept, as the 3 and 4 show.
    EXPECT_EQ(identifier::make(2, path).value(), Identifier::from_path(2, {1, 2, 3, 4}));
    EXPECT_EQ(identifier::make(5, path).error(), (IdentifierError{IdentifierError::Kind::DepthTooLarge, 5}));
    // The error names the length the identifier would have had.
    EXPECT_EQ(identifier::make(2, crypto::Bytes(15, 0)).error(),
              (IdentifierError{IdentifierError::Kind::WrongLength, 16}));
    EXPECT_EQ(identifier::from_bytes(crypto::Bytes(18, 0)).error(),
              (IdentifierError{IdentifierError::Kind::WrongLength, 18}));
}

TEST(KeychainErrors, Texts) {
    // These codes are fixed numbers that callers pass in as bytes, so renumbering the enum would
    // change what they mean.
    EXPECT_EQ(switch_type_from(0).value(), SwitchType::None);
    EXPECT_EQ(switch_type_from(1).value(), SwitchType::Regular);
    for (std::uint8_t code : {2, 7, 255}) {
        auto r = switch_type_from(code);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, KeychainError::Kind::UnknownSwitchType);
        EXPECT_EQ(r.error().message(), "unknown switch commitment type " + std::to_string(code));
    }

    using K = KeychainError::Kind;
    // No inner error is set here, so these are the general texts used when there is no detail to
    // report.
    KeychainError e;
    e.kind = K::Mnemonic;
    EXPECT_EQ(e.message(), "mnemonic rejected");
    e.kind = K::Derivation;
    EXPECT_EQ(e.message(), "key derivation failed");
    e.kind = K::Crypto;
    EXPECT_EQ(e.message(), "key operation failed");

    using D = DerivationError::Kind;
    DerivationError d;
    d.kind = D::Crypto;
    EXPECT_EQ(d.message(), "key operation failed");
    d.kind = D::InvalidDerivedKey;
    EXPECT_EQ(d.message(), "derived key is zero or not below the curve order");
    d.kind = D::ChildIndexOutOfRange;
    // 2147483648 is 2^31, the first value that needs a 32nd bit.
    d.index = 2147483648u;
    EXPECT_EQ(d.message(), "child index 2147483648 does not fit in 31 bits");
}

}  // namespace
}  // namespace korvo::keychain
