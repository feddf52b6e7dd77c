// HPKE against the published vectors of RFC 9180, appendix A.2
// (DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20-Poly1305).
#include "korvo/crypto/hpke.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvo::crypto::hpke {
namespace {

// Takes well-formed hex only: the result is dereferenced unchecked, so pass it fixed test strings.
Bytes hex(std::string_view t) { return *from_hex(t); }

// Hands out exactly the bytes it was given, so the ephemeral key is the vector's.
class FixedRandom final : public RandomSource {
  public:
    explicit FixedRandom(Bytes b) : bytes_(std::move(b)) {}
    // Copies from the start on every call and keeps no position, so a second call repeats the same
    // bytes. When asked for more than it holds, ASSERT records a failure and returns from this
    // function only; `out` stays untouched and the test runs on.
    void fill(std::span<std::uint8_t> out) override {
        ASSERT_LE(out.size(), bytes_.size());
        std::memcpy(out.data(), bytes_.data(), out.size());
    }

  private:
    Bytes bytes_;
};

const std::string kInfo = "4f6465206f6e2061204772656369616e2055726e";
// Compared directly with to_hex output, so its digits must stay lower case.
const std::string kPlain = "4265617574792069732074727574682c20747275746820626561757479";

// One message of a vector. `ct` includes the 16-byte tag, so 29 bytes of plaintext give 45. `seq`
// serves only to label failures: the contexts count for themselves, so entries must start at 0 and
// run without gaps.
struct Encryption {
    std::uint64_t seq;
    const char* aad;
    const char* ct;
};

// A.2.1, mode base.
const Encryption kBase[] = {
    {0, "436f756e742d30", "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a28"},
    {1, "436f756e742d31", "6b53c051e4199c518de79594e1c4ab18b96f081549d45ce015be002090bb119e85285337cc95ba5f59992dc98c"},
    {2, "436f756e742d32", "71146bd6795ccc9c49ce25dda112a48f202ad220559502cef1f34271e0cb4b02b4f10ecac6f48c32f878fae86b"},
};

// The first pair is the ephemeral key and the second the recipient's in the base mode test below.
// If that test fails while this one passes, the fault lies after key derivation.
TEST(HpkeVectors, DeriveKeyPairGivesTheVectorKeys) {
    auto e = derive_key_pair(hex("909a9b35d3dc4713a5e72a4da274b55d3d3821a37e5d099e74a647db583a904b"));
    EXPECT_EQ(to_hex(e.secret.view()), "f4ea2ecb740cb31bee828acf969673a370ce3813cb55ff4c6f2739cb94dd0d96");
    EXPECT_EQ(to_hex(e.pub), "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a");
    auto r = derive_key_pair(hex("1ac01f181fdf9f352797655161c58b75c656a6cc2716dcb66372da835542e1df"));
    EXPECT_EQ(to_hex(r.secret.view()), "8057e45d9b07b6bd78cdc931b18be2d6f2edcef4624d66955a380dc772046638");
    EXPECT_EQ(to_hex(r.pub), "4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");
}

TEST(HpkeVectors, BaseModeSealsAndOpensEachSequenceNumber) {
    // These bytes are input for key derivation, not the secret key itself: `enc` must equal the
    // public key derive_key_pair gives for them above.
    FixedRandom rng(hex("909a9b35d3dc4713a5e72a4da274b55d3d3821a37e5d099e74a647db583a904b"));
    auto s = setup_sender(hex("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a"), hex(kInfo),
                          std::nullopt, rng);
    ASSERT_TRUE(s);
    EXPECT_EQ(to_hex(s->enc), "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a");
    auto r = setup_receiver(s->enc, hex("8057e45d9b07b6bd78cdc931b18be2d6f2edcef4624d66955a380dc772046638"), hex(kInfo),
                            std::nullopt);
    ASSERT_TRUE(r);
    for (const auto& e : kBase) {
        SCOPED_TRACE(e.seq);
        auto ct = s->context.seal(hex(e.aad), hex(kPlain));
        ASSERT_TRUE(ct);
        EXPECT_EQ(to_hex(*ct), e.ct);
        // Opens the vector's ciphertext instead of the one just sealed, so sender and receiver are
        // each held to the vector and cannot agree on a shared mistake.
        auto pt = r->open(hex(e.aad), hex(e.ct));
        ASSERT_TRUE(pt);
        EXPECT_EQ(to_hex(*pt), kPlain);
    }
}

TEST(HpkeVectors, PskModeMatchesTheVector) {
    // A.2.2, mode psk.
    const Bytes psk = hex("0247fd33b913760fa1fa51e1892d9f307fbe65eb171e8132c2af18555a738b82");
    const Bytes psk_id = hex("456e6e796e20447572696e206172616e204d6f726961");
    const Bytes sk_r = hex("77d114e0212be51cb1d76fa99dd41cfd4d0166b08caa09074430a6c59ef17879");
    auto pk_r = public_of(sk_r);
    ASSERT_TRUE(pk_r);
    EXPECT_EQ(to_hex(*pk_r), "13640af826b722fc04feaa4de2f28fbd5ecc03623b317834e7ff4120dbe73062");
    FixedRandom rng(hex("35706a0b09fb26fb45c39c2f5079c709c7cf98e43afa973f14d88ece7e29c2e3"));
    auto s = setup_sender(*pk_r, hex(kInfo), Psk{psk, psk_id}, rng);
    ASSERT_TRUE(s);
    EXPECT_EQ(to_hex(s->enc), "2261299c3f40a9afc133b969a97f05e95be2c514e54f3de26cbe5644ac735b04");
    const std::string ct0 =
        "4a177f9c0d6f15cfdf533fb65bf84aecdc6ab16b8b85b4cf65a370e07fc1d78d28fb073214525276f4a89608ff";
    auto ct = s->context.seal(hex("436f756e742d30"), hex(kPlain));
    ASSERT_TRUE(ct);
    EXPECT_EQ(to_hex(*ct), ct0);

    auto r = setup_receiver(s->enc, sk_r, hex(kInfo), Psk{psk, psk_id});
    ASSERT_TRUE(r);
    auto pt = r->open(hex("436f756e742d30"), hex(ct0));
    ASSERT_TRUE(pt);
    EXPECT_EQ(to_hex(*pt), kPlain);

    // The same envelope does not open without the key, or in base mode.
    auto base = setup_receiver(s->enc, sk_r, hex(kInfo), std::nullopt);
    // Setup succeeds even in the wrong mode, because nothing in `enc` reveals it. The mode and the
    // shared key go into the key schedule, so the difference only surfaces when open checks the
    // tag.
    ASSERT_TRUE(base);
    EXPECT_EQ(base->open(hex("436f756e742d30"), hex(ct0)).error(), HpkeError::Open);
}

TEST(HpkeRefusals, BadKeysAndDamagedInput) {
    OsRandom rng;
    const Bytes zero(32, 0);
    // X25519 coordinates are little-endian, so this is 1. Like 0, it is a point of small order:
    // any private key turns it into an all-zero shared secret, which must be refused.
    const Bytes one = hex("0100000000000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(setup_sender(zero, {}, std::nullopt, rng).error(), HpkeError::BadPublicKey);
    EXPECT_EQ(setup_sender(one, {}, std::nullopt, rng).error(), HpkeError::BadPublicKey);
    EXPECT_EQ(setup_sender(Bytes(31, 9), {}, std::nullopt, rng).error(), HpkeError::BadPublicKey);

    auto kp = derive_key_pair(hex("1ac01f181fdf9f352797655161c58b75c656a6cc2716dcb66372da835542e1df"));
    const Bytes empty;
    // The public key is good here, so the empty key paired with a non-empty id is the only fault.
    EXPECT_EQ(setup_sender(kp.pub, {}, Psk{empty, hex("01")}, rng).error(), HpkeError::BadPsk);
    EXPECT_EQ(setup_receiver(zero, kp.secret.view(), {}, std::nullopt).error(), HpkeError::BadPublicKey);

    auto s = setup_sender(kp.pub, hex("aa"), std::nullopt, rng);
    ASSERT_TRUE(s);
    auto ct = s->context.seal(hex("bb"), hex("cc"));
    ASSERT_TRUE(ct);
    struct Case {
        const char* what;
        Bytes info, aad, ct;
    };
    Bytes flipped = *ct;
    // The tag stands at the end, so this damages one bit of the tag and leaves the encrypted byte
    // alone.
    flipped.back() ^= 1;
    const Case cases[] = {
        {"other info", hex("ab"), hex("bb"), *ct},
        {"other aad", hex("aa"), hex("bc"), *ct},
        {"changed byte", hex("aa"), hex("bb"), flipped},
        {"shorter than a tag", hex("aa"), hex("bb"), Bytes(15, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh receiver for each case starts at sequence number 0, matching the single message
        // sealed above. Otherwise a refusal could come from the count and not from the damage
        // under test. Wrong info passes setup and is noticed only on open.
        auto r = setup_receiver(s->enc, kp.secret.view(), c.info, std::nullopt);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->open(c.aad, c.ct).error(), HpkeError::Open);
    }
}

TEST(Hkdf, Rfc5869FirstCase) {
    // The salt comes first and the input key second; swapping them compiles but gives another
    // result.
    auto prk = hkdf_extract_sha256(hex("000102030405060708090a0b0c"), Bytes(22, 0x0b));
    EXPECT_EQ(to_hex(prk.view()), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    // The caller's buffer sets the output length. 42 bytes need two SHA-256 blocks, 32 and then 10
    // of the second, so the chaining between blocks is tested too.
    Bytes okm(42);
    ASSERT_TRUE(hkdf_expand_sha256(prk.view(), hex("f0f1f2f3f4f5f6f7f8f9"), okm));
    EXPECT_EQ(to_hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

}  // namespace
}  // namespace korvo::crypto::hpke
