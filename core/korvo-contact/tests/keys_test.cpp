// Key checks and contact key derivations.
#include <gtest/gtest.h>
#include <sodium.h>

#include "fixtures.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/contact/pairing.hpp"

namespace korvo::contact {
namespace {

using test::hex;

// The text must be exactly 64 hex digits, because the copy fills k with as many bytes as were
// decoded.
Key32 k32(std::string_view h) {
    Key32 k;
    auto b = hex(h);
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

// Ed25519 signatures are deterministic, so signing must reproduce the published signature byte for
// byte and not merely one that verifies.
TEST(Ed25519, Rfc8032Vectors) {
    struct Case {
        const char *secret, *pub, *msg, *sig;
    };
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        auto key = SigningKey::from_seed(hex(c.secret));
        EXPECT_EQ(crypto::to_hex(key.public_key()), c.pub);
        auto sig = key.sign(hex(c.msg));
        EXPECT_EQ(crypto::to_hex(sig), c.sig);
        EXPECT_TRUE(keys::verify(key.public_key(), hex(c.msg), sig));
        // A zero byte is added to the message; for the first case this tells an empty message from
        // one holding a single zero byte.
        auto other = hex(c.msg);
        other.push_back(0);
        EXPECT_FALSE(keys::verify(key.public_key(), other, sig));
    }
}

TEST(Ed25519, StrictVerificationRefusesMalleableAndWeakInput) {
    auto key = SigningKey::from_seed(hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    // The seed is that of the first vector and the message is empty, so this is a valid signature
    // for the changed copies below to start from.
    auto sig = key.sign({});
    // S + L, the same signature in a non-canonical form.
    const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Signature64 malleable = sig;
    unsigned carry = 0;
    // Adds byte by byte from the least significant end. For example 0xED + 0x20 is 0x10D, so 0x0D
    // is stored and 1 carried. S is below L, so S + L fits in 32 bytes and no carry is left over.
    // The sum equals S modulo L and would satisfy the curve equation, so it takes a range check on
    // S to refuse it.
    for (int i = 0; i < 32; ++i) {
        unsigned v = malleable[32 + i] + order[i] + carry;
        malleable[32 + i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    EXPECT_FALSE(keys::verify(key.public_key(), {}, malleable));
    // A small-order R.
    Signature64 weak_r = sig;
    // R is the first half of the signature; a 1 followed by zeros encodes the identity point.
    std::fill(weak_r.begin(), weak_r.begin() + 32, 0);
    weak_r[0] = 1;
    EXPECT_FALSE(keys::verify(key.public_key(), {}, weak_r));
    // Keys: the identity, a point of order 2, a non-canonical encoding and a
    // point off the prime-order group are refused.
    for (const char* bad_key : {"0100000000000000000000000000000000000000000000000000000000000000",
                                "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                                "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                                "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"}) {
        EXPECT_EQ(keys::ed25519_public(hex(bad_key)).error(), ContactError(ContactErrorKind::WeakSigKey)) << bad_key;
        EXPECT_FALSE(keys::verify(k32(bad_key), {}, sig));
    }
    // An ordinary key must still pass, otherwise a check that refuses everything would satisfy the
    // cases above.
    EXPECT_TRUE(keys::ed25519_public(key.public_key()));
}

// With a small-order public key the X25519 result does not depend on the private key, so such keys
// have to be refused before they are used in an exchange.
TEST(X25519, SmallOrderKeysAreRefused) {
    for (const char* p : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
                          "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
                          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"})
        EXPECT_FALSE(keys::x25519_public(hex(p))) << p;
    EXPECT_TRUE(keys::x25519_public(hex("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a")));
    // A key of 31 bytes is refused for its length.
    EXPECT_FALSE(keys::x25519_public(Bytes(31, 9)));
}

TEST(ContactKeys, DerivationsAreStableAndSeparate) {
    const auto wallet = test::secret32(0x11);
    const auto root0 = keys::contact_root(wallet, 0);
    EXPECT_EQ(root0, keys::contact_root(wallet, 0));
    EXPECT_FALSE(root0 == keys::contact_root(wallet, 1));
    // Both slots get the same value, so the differences checked below can come from nothing but
    // the slot number.
    const crypto::SecretBytes<16> value;
    auto s0 = keys::slot_keys(root0, 0, value);
    auto s1 = keys::slot_keys(root0, 1, value);
    ASSERT_TRUE(s0 && s1);
    EXPECT_FALSE(s0->encryption == s1->encryption);
    EXPECT_NE(s0->signing.public_key(), s1->signing.public_key());
    EXPECT_FALSE(s0->hint == s1->hint);
    EXPECT_NE(s0->mailbox_public, s1->mailbox_public);
    // The hint follows from root and slot number alone, without the value. The slot search further
    // down depends on this, since it has just the root to work from.
    EXPECT_EQ(s0->hint, *keys::hint_key(root0, 0));
    auto p = keys::private_slot_keys(test::secret32(1), test::secret32(2), 0);
    ASSERT_TRUE(p);
    // Slot number 0 is used on both sides, so a private slot and an ordinary slot with the same
    // number must still have different keys.
    EXPECT_FALSE(p->encryption == s0->encryption);
    EXPECT_FALSE(*keys::reply_key(root0, value) == s0->hint);
}

TEST(ContactKeys, MailboxIdentityOnARelay) {
    const auto root = keys::contact_root(test::secret32(3), 0);
    auto s = keys::slot_keys(root, 7, crypto::SecretBytes<16>{});
    ASSERT_TRUE(s);
    // The relay text is split at the colon into domain and port, and the address carries the
    // public half of the mailbox key passed in.
    auto id = keys::mailbox_address(s->mailbox, "relay.example:8443", transport::RelayNetwork::Mainnet);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->address().domain, "relay.example");
    EXPECT_EQ(id->address().port, 8443);
    EXPECT_EQ(id->address().key, s->mailbox_public);
}

TEST(ContactKeys, KeyCheckSlotSearchStopsAtTheLastNamedSlot) {
    const auto root = keys::contact_root(test::secret32(5), 0);
    const Key32 a = test::key32(1), b = test::key32(2);
    // Builds the label the other side would send for a slot: that slot's hint key combined with a
    // and b. The hint is copied into a Key32 because proof_label takes that type.
    auto digest_for = [&](std::uint32_t slot) {
        auto hint = keys::hint_key(root, slot);
        Key32 h;
        std::copy(hint->data(), hint->data() + 32, h.begin());
        return keycheck::proof_label(h, a, b);
    };
    EXPECT_EQ(keys::find_slot(root, a, b, digest_for(3)), 3u);
    EXPECT_EQ(keys::find_slot(root, a, b, digest_for(65'535)), 65'535u);
    // A hint key can be derived for 65'536 too, so the label is a real one; nullopt shows that the
    // search ends at 65'535.
    EXPECT_EQ(keys::find_slot(root, a, b, digest_for(65'536)), std::nullopt);
    // The two keys have fixed places in the label, so swapping them finds nothing even for a slot
    // within the range.
    EXPECT_EQ(keys::find_slot(root, b, a, digest_for(3)), std::nullopt);
}

}  // namespace
}  // namespace korvo::contact
