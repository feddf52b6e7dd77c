// Sealing and opening envelopes: header checks, strict body reading,
// signatures bound to the envelope and the recipient, per-type rules.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing.hpp"

namespace korvo::contact {
namespace {

using test::hex;
using test::Party;

// Fixture in which alice sends and bob receives. Party fills its encryption, signing and hint keys
// from seed, seed + 1 and seed + 2, so alice uses 0x10 to 0x12 and bob 0x20 to 0x22, and the gap
// between seeds keeps the two sets distinct. Tests go through the real sealer with seal(), or use
// signed_raw() and test::seal_raw_body() when they need exact control over the body bytes.
class Envelopes : public ::testing::Test {
  protected:
    Party alice{0x10};
    Party bob{0x20};
    // Real randomness, so two runs give different envelopes; checks must not depend on exact
    // ciphertext bytes. Only test::seal_raw_body() is reproducible.
    crypto::OsRandom rng;

    // Seals from alice to bob on the main network with a keyed hint. Passing sign = false gives an
    // anonymous envelope, and a non-null private_key selects the private suite.
    Bytes seal(const EnvelopeContents& c, bool sign = true, const Key32* private_key = nullptr) {
        auto e = envelope::seal(kMainNetwork, bob.enc_public, SealHint::keyed(bob.hint_key), c,
                                sign ? &alice.signing : nullptr, private_key, rng);
        // The message is streamed only when the check fails, so error() is not read from a result
        // that holds a value. The check is not fatal: after a refusal the caller goes on with the
        // empty bytes returned below, and its header parse then fails too.
        EXPECT_TRUE(e) << e.error();
        return e.value_or(Bytes{});
    }
    // Runs both reading stages and returns the error of whichever fails first, so a test can
    // compare header and body failures in the same way. It uses open_base, which accepts unsigned
    // bodies and does not ask who the signer is.
    std::expected<EnvelopeContents, ContactError> open(ByteView bytes) {
        auto h = envelope::parse_header(bytes, kMainNetwork);
        if (!h) return std::unexpected(h.error());
        return envelope::open_base(*h, bob.enc_secret);
    }
    // A body sealed as it stands, signed by alice over the fixed test prefix.
    Bytes signed_raw(Bytes body_before_signature) {
        // Four magic bytes, then version 1, network 0, suite 1, flags 0 and eight hint bytes. This
        // must match byte for byte what test::seal_raw_body() writes with its default arguments,
        // because the prefix is part of the signed message. If the two drift apart, the "signed
        // and good" case fails with BadSignature.
        const Bytes prefix = {0x89, 'M', 'S', 'E', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        auto sig = alice.signing.sign(test::envelope_signed_message(prefix, bob.enc_public, body_before_signature));
        fields::Writer w;
        (void)w.put(255, sig);
        // The signature field goes on after signing, as a signature cannot cover itself. Tag 255
        // is the highest a byte can hold, so the tags stay in rising order.
        body_before_signature.insert(body_before_signature.end(), w.bytes().begin(), w.bytes().end());
        return test::seal_raw_body(body_before_signature, bob.enc_public);
    }
};

// Sets every optional field at once, so a field that the writer drops or the reader mixes up shows
// as a single failed comparison.
TEST_F(Envelopes, EveryFieldSurvivesARoundTrip) {
    EnvelopeContents c;
    c.type = MessageType::Payload;
    c.payload = hex("deadbeef");
    c.answer_key = alice.enc_public;
    c.kind = 4;
    c.text = "for lunch \xF0\x9F\x8D\x95";
    c.stamp = 1'700'000'000;
    c.sender_card = alice.card();
    c.extension = 77;
    auto bytes = seal(c);
    auto h = envelope::parse_header(bytes, kMainNetwork);
    ASSERT_TRUE(h);
    // The hint is computed from bob's hint key and this envelope's encapsulated key. Bob can
    // therefore recompute it from the header alone, before he decrypts anything.
    EXPECT_EQ(h->hint, hints::keyed(bob.hint_key, h->enc));
    auto o = envelope::open_from_contact(*h, bob.enc_secret, alice.signing.public_key());
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->payload, c.payload);
    EXPECT_EQ(o->answer_key, c.answer_key);
    EXPECT_EQ(o->kind, c.kind);
    EXPECT_EQ(o->text, c.text);
    EXPECT_EQ(o->stamp, c.stamp);
    EXPECT_EQ(o->sender_card, c.sender_card);
    EXPECT_EQ(o->extension, c.extension);
    // The signer was not set in the contents: seal() adds it from the signing key it is given, and
    // the reader reports it back.
    EXPECT_EQ(o->signer, alice.signing.public_key());
}

// Each case breaks one thing in a good envelope and names the exact error, which also pins the
// order of the checks. The oversized input is all zero bytes and has no magic either, yet it must
// be reported as oversized, so the size check has to come first.
TEST_F(Envelopes, HeaderChecksInOrder) {
    EnvelopeContents c;
    c.payload = hex("01");
    const Bytes good = seal(c);
    // Returns a changed copy, so each case carries a single altered byte and good stays intact for
    // the next one.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The header is 48 bytes: the 16-byte prefix and the 32-byte encapsulated key. An
    // authentication tag takes 16 more, so 48 and 63 bytes hold a whole header but cannot hold any
    // valid ciphertext.
    Bytes h48(good.begin(), good.begin() + 48), h63(good.begin(), good.begin() + 63);
    struct Case {
        const char* what;
        Bytes bytes;
        ContactError error;
    };
    // Byte 4 is the version, 5 the network, 6 the suite and 7 the flags. A version above the known
    // one is reported as newer, while version 0 is malformed. In the same way network byte 1 is a
    // real network but not the expected one, whereas byte 2 is no network at all.
    const Case cases[] = {
        {"too long", Bytes(limits::kEnvelope + 1, 0),
         ContactError::oversized(limits::kEnvelope, limits::kEnvelope + 1)},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 47), codec(CodecErrorKind::Truncated)},
        {"magic", with(1, 'X'), codec(CodecErrorKind::Magic)},
        {"version 0", with(4, 0), codec(CodecErrorKind::Version, 0)},
        {"version 2", with(4, 2), ContactError::newer(2)},
        {"network byte 2", with(5, 2), codec(CodecErrorKind::Network, 2)},
        {"other network", with(5, 1), ContactError(ContactErrorKind::WrongNetwork)},
        {"suite 2", with(6, 2), ContactError::suite(2)},
        {"flags", with(7, 4), codec(CodecErrorKind::Flags, 4)},
        {"48 bytes", h48, codec(CodecErrorKind::Truncated)},
        {"63 bytes", h63, codec(CodecErrorKind::Truncated)},
    };
    // SCOPED_TRACE names the case in a failure message. A failed ASSERT leaves the whole test, so
    // the cases after it do not run.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto r = envelope::parse_header(k.bytes, kMainNetwork);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), k.error) << r.error();
    }
    // 64 bytes reach the key agreement, where they do not open.
    Bytes h64(good.begin(), good.begin() + 64);
    // The 16 bytes after the header satisfy the length check, but they are the start of a longer
    // ciphertext and not its tag. The refusal therefore comes from decryption.
    EXPECT_EQ(open(h64).error(), ContactError(ContactErrorKind::CannotOpen));
}

TEST_F(Envelopes, AnyChangeToTheHeaderOrCiphertextFailsToOpen) {
    EnvelopeContents c;
    c.payload = hex("0102");
    const Bytes good = seal(c);
    // Offsets 8, 12 and 15 lie in the hint, 20 in the encapsulated key and 50 in the ciphertext.
    // The header parser accepts all of these changes. The hint is caught because the prefix is
    // authenticated together with the ciphertext, and a changed encapsulated key leads to another
    // shared secret.
    for (std::size_t at : {8u, 12u, 15u, 20u, 50u}) {
        Bytes b = good;
        b[at] ^= 0x01;
        EXPECT_EQ(open(b).error(), ContactError(ContactErrorKind::CannotOpen)) << at;
    }
    Party carol(0x30);
    auto h = envelope::parse_header(good, kMainNetwork);
    // An intact envelope opened with the wrong secret key gives the same error as a damaged one,
    // so the reader cannot tell the two apart.
    EXPECT_EQ(envelope::open_base(*h, carol.enc_secret).error(), ContactError(ContactErrorKind::CannotOpen));
}

// Bodies are built field by field and sealed raw, which lets the cases hold orders, tags and
// lengths of their own choosing. Decryption succeeds in each case, so a reported error comes from
// reading the body.
TEST_F(Envelopes, StrictBodyReading) {
    const Key32 small_order{};  // the all-zero point
    auto sig_key = alice.signing.public_key();
    // Encodes one field as a tag byte, a two-byte big-endian length and the value.
    auto field = [](std::uint8_t tag, Bytes v) {
        fields::Writer w;
        (void)w.put(tag, v);
        return w.take();
    };
    // Joins fields in the order given without sorting or checking them, which is what allows a
    // repeated tag.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The smallest body that opens: type1 is 01 00 01 01 and pay is 02 00 01 09. Most cases add
    // one field to this pair, so the error can come only from the addition.
    const Bytes type1 = field(1, {1}), pay = field(2, {9});
    struct Case {
        const char* what;
        Bytes envelope;
        std::optional<ContactError> error;
    };
    // Several cases depend on which check runs first. The identity point is reported as a weak
    // key, not as a bad signature, so the key is judged before the signature is verified. The
    // foreign sender card travels under a genuine signature by alice, so its error comes from
    // comparing the card's key with field 8. A signature without field 8 is a missing field, since
    // there is no key to verify it with. Type 8 is refused although type 64 is accepted, so valid
    // types are not one unbroken range.
    Case cases[] = {
        {"minimal", test::seal_raw_body(cat({type1, pay}), bob.enc_public), std::nullopt},
        {"type 64", test::seal_raw_body(cat({field(1, {64}), pay}), bob.enc_public), std::nullopt},
        {"two extensions", test::seal_raw_body(cat({type1, pay, field(200, {1}), field(201, {2})}), bob.enc_public),
         std::nullopt},
        {"repeated payload", test::seal_raw_body(cat({type1, pay, pay}), bob.enc_public),
         codec(CodecErrorKind::FieldOrder, 2)},
        {"tag 9", test::seal_raw_body(cat({type1, pay, field(9, {})}), bob.enc_public),
         codec(CodecErrorKind::UnknownField, 9)},
        {"no type", test::seal_raw_body(pay, bob.enc_public), codec(CodecErrorKind::MissingField, 1)},
        {"type 8", test::seal_raw_body(cat({field(1, {8}), pay}), bob.enc_public),
         codec(CodecErrorKind::FieldValue, 1)},
        {"no payload", test::seal_raw_body(type1, bob.enc_public), codec(CodecErrorKind::MissingField, 2)},
        {"small-order answer key",
         test::seal_raw_body(cat({type1, pay, field(3, Bytes(small_order.begin(), small_order.end()))}),
                             bob.enc_public),
         codec(CodecErrorKind::FieldValue, 3)},
        {"kind 6", test::seal_raw_body(cat({type1, pay, field(4, {6})}), bob.enc_public),
         codec(CodecErrorKind::FieldValue, 4)},
        {"hidden character in the text",
         test::seal_raw_body(cat({type1, pay, field(5, {'a', 0xE2, 0x80, 0x8B})}), bob.enc_public),
         codec(CodecErrorKind::FieldValue, 5)},
        {"short stamp", test::seal_raw_body(cat({type1, pay, field(6, {1, 2})}), bob.enc_public),
         codec(CodecErrorKind::FieldLength, 6)},
        {"signed without a key", signed_raw(cat({type1, pay})), codec(CodecErrorKind::MissingField, 8)},
        {"63-byte signature",
         test::seal_raw_body(
             cat({type1, pay, field(8, Bytes(sig_key.begin(), sig_key.end())), field(255, Bytes(63, 1))}),
             bob.enc_public),
         codec(CodecErrorKind::FieldLength, 255)},
        {"signed by the identity point",
         signed_raw(
             cat({type1, pay, field(8, hex("0100000000000000000000000000000000000000000000000000000000000000"))})),
         ContactError(ContactErrorKind::WeakSigKey)},
        {"signature by another key",
         signed_raw(
             cat({type1, pay, field(8, Bytes(bob.signing.public_key().begin(), bob.signing.public_key().end()))})),
         ContactError(ContactErrorKind::BadSignature)},
        {"sender card with another signature key",
         signed_raw(cat({type1, pay, field(7, bob.card().bytes), field(8, Bytes(sig_key.begin(), sig_key.end()))})),
         codec(CodecErrorKind::FieldValue, 7)},
        {"signed and good", signed_raw(cat({type1, pay, field(8, Bytes(sig_key.begin(), sig_key.end()))})),
         std::nullopt},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto r = open(k.envelope);
        // An empty error means that the body must open.
        if (k.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *k.error) << r.error();
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
}

TEST_F(Envelopes, TheSignatureBindsTheRecipient) {
    // The same signed body sealed to carol does not verify: the signed
    // message names bob's key.
    Party carol(0x30);
    auto sig_key = alice.signing.public_key();
    fields::Writer w;
    (void)w.put_byte(1, 1);
    (void)w.put(2, hex("01"));
    (void)w.put(8, sig_key);
    // Copied before the signature is added below. The signature covers fields 1, 2 and 8 only,
    // while w goes on to hold the complete body.
    Bytes body = w.bytes();
    const Bytes prefix = {0x89, 'M', 'S', 'E', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)w.put(255, alice.signing.sign(test::envelope_signed_message(prefix, bob.enc_public, body)));
    auto to_carol = test::seal_raw_body(w.bytes(), carol.enc_public);
    auto h = envelope::parse_header(to_carol, kMainNetwork);
    // Decryption works because the body really is sealed to carol. The reader then rebuilds the
    // signed message with carol's key where alice signed bob's, so the error is BadSignature and
    // not CannotOpen. Without this binding, a recipient could pass a signed message on as if it
    // had been written to someone else.
    EXPECT_EQ(envelope::open_base(*h, carol.enc_secret).error(), ContactError(ContactErrorKind::BadSignature));
}

// Uses open_from_contact, which is stricter than open_base: an unsigned body is refused, and a
// signed one must come from the expected key. The number in the Unsigned error is the message
// type, for example 5 for a card update.
TEST_F(Envelopes, ContactMessagesMustBeSignedByTheContact) {
    EnvelopeContents c;
    c.payload = hex("01");
    struct Case {
        const char* what;
        MessageType type;
        bool signed_by_alice;
        std::optional<ContactError> error;
    };
    const Case cases[] = {
        {"signed payload", MessageType::Payload, true, std::nullopt},
        {"unsigned payload", MessageType::Payload, false, codec(CodecErrorKind::Unsigned, 1)},
        {"unsigned exchange", MessageType::Exchange, false, codec(CodecErrorKind::Unsigned, 2)},
        {"unsigned type 64", MessageType::Extended, false, codec(CodecErrorKind::Unsigned, 64)},
        {"unsigned card update", MessageType::CardUpdate, false, codec(CodecErrorKind::Unsigned, 5)},
        {"unsigned key check", MessageType::KeyCheck, false, codec(CodecErrorKind::Unsigned, 6)},
        {"unsigned key-check answer", MessageType::KeyCheckAnswer, false, codec(CodecErrorKind::Unsigned, 7)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Only the type and the signing choice vary. The payload stays 01 even for types with a
        // layout of their own, as this call does not interpret it.
        c.type = k.type;
        auto bytes = seal(c, k.signed_by_alice);
        auto h = envelope::parse_header(bytes, kMainNetwork);
        auto r = envelope::open_from_contact(*h, bob.enc_secret, alice.signing.public_key());
        if (k.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *k.error);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
    // Signed by someone else: the contact's key changed.
    auto bytes = seal(c, true);
    auto h = envelope::parse_header(bytes, kMainNetwork);
    EXPECT_EQ(envelope::open_from_contact(*h, bob.enc_secret, bob.signing.public_key()).error(),
              ContactError(ContactErrorKind::KeyChanged));
}

TEST_F(Envelopes, SealingRefusals) {
    EnvelopeContents c;
    // A field length has 16 bits, so 65,535 is the longest value and this is one byte more. The 2
    // in the error is the payload's tag.
    c.payload = Bytes(65'536, 0);
    EXPECT_EQ(envelope::seal(0, bob.enc_public, SealHint::reply(), c, nullptr, nullptr, rng).error(),
              SealError(SealErrorKind::FieldTooLong, 2));
    // The largest body a sender can build still seals, and its armour is
    // read back whole: what one wallet seals, the other can read.
    EnvelopeContents big;
    // Each variable part is at its maximum: a payload of 65,535 bytes, a card name of 48 bytes and
    // a text of 64 bytes. If a new field makes bodies larger, it belongs here as well, or this no
    // longer tests the largest body.
    big.payload = Bytes(65'535, 0x61);
    big.sender_card = alice.card(kMainNetwork, std::string(48, 'n'));
    big.answer_key = alice.enc_public;
    big.text = std::string(64, 't');
    big.kind = 0;
    big.stamp = 1;
    big.extension = 2;
    auto r = envelope::seal(0, bob.enc_public, SealHint::keyed(bob.hint_key), big, &alice.signing, nullptr, rng);
    ASSERT_TRUE(r) << r.error();
    auto back = envelope::unarmor(envelope::armor(*r));
    ASSERT_TRUE(back) << back.error();
    auto opened = open(*back);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->payload, big.payload);
    EnvelopeContents card_net;
    card_net.payload = {1};
    // A card carries its network, and this one differs from network 0 given to seal().
    card_net.sender_card = alice.card(kTestNetwork);
    EXPECT_EQ(envelope::seal(0, bob.enc_public, SealHint::reply(), card_net, nullptr, nullptr, rng).error(),
              SealError(SealErrorKind::CardNetwork));
    EnvelopeContents mismatch;
    mismatch.payload = {1};
    mismatch.sender_card = alice.card();
    // The card names alice's signature key while bob signs. The sealer refuses what the reader
    // would reject as an invalid field 7.
    EXPECT_EQ(envelope::seal(0, bob.enc_public, SealHint::reply(), mismatch, &bob.signing, nullptr, rng).error(),
              SealError(SealErrorKind::SigKeyMismatch));
    // With no signer there is no key to compare with the card, so the same contents can serve to
    // test bad recipient keys. Here the key is 31 bytes long instead of 32.
    EXPECT_EQ(envelope::seal(0, Bytes(31, 1), SealHint::reply(), mismatch, nullptr, nullptr, rng).error(),
              SealError(SealErrorKind::Encapsulation));
    EXPECT_EQ(envelope::seal(0, Key32{}, SealHint::reply(), mismatch, nullptr, nullptr, rng).error(),
              SealError(SealErrorKind::Encapsulation));
}

// The shared key is an extra input beside bob's secret key: both are needed to open the envelope,
// and the header shows which suite was used.
TEST_F(Envelopes, PrivateSuiteNeedsTheSharedKey) {
    EnvelopeContents c;
    c.payload = hex("ab");
    const Key32 psk = test::key32(0x77);
    auto bytes = seal(c, true, &psk);
    auto h = envelope::parse_header(bytes, kMainNetwork);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->suite, kSuitePrivate);
    // Opening without the shared key and opening with a wrong one give the same error, even though
    // the suite byte already tells them apart.
    EXPECT_EQ(envelope::open_base(*h, bob.enc_secret).error(), ContactError(ContactErrorKind::CannotOpen));
    EXPECT_EQ(envelope::open_private(*h, bob.enc_secret, test::key32(0x78)).error(),
              ContactError(ContactErrorKind::CannotOpen));
    auto o = envelope::open_private_from_contact(*h, bob.enc_secret, psk, alice.signing.public_key());
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->payload, c.payload);
}

// Pairing messages have their own rules on signing. A reply must be unsigned, and for a
// confirmation the rule depends on what the payload says.
TEST_F(Envelopes, PairingRepliesAndConfirms) {
    // A reply must be anonymous.
    EnvelopeContents reply;
    reply.type = MessageType::PairingReply;
    reply.payload = hex("00");
    auto signed_reply = seal(reply, true);
    auto h = envelope::parse_header(signed_reply, kMainNetwork);
    // The 3 is the type number of a pairing reply. The signature itself is valid; its mere
    // presence is the error.
    EXPECT_EQ(envelope::open_reply(*h, bob.enc_secret).error(), ContactError(codec(CodecErrorKind::Signed, 3)));
    auto anon = seal(reply, false);
    h = envelope::parse_header(anon, kMainNetwork);
    EXPECT_TRUE(envelope::open_reply(*h, bob.enc_secret));

    // A private reply: the key comes from the invite's secret; the value leads the payload.
    const Key32 secret = test::key32(0x55);
    // The sender seals with the derived key, but open_private_reply below takes the invite's
    // secret and derives the key itself. Passing it psk would derive a second time and fail to
    // open.
    const Key32 psk = pairing::private_reply_key(secret);
    reply.payload = Bytes(32, 0xAB);
    // The payload is now 33 bytes. The reader splits it after 32, giving the value of 0xAB bytes
    // as first and the single byte 01 as second.
    reply.payload.push_back(0x01);
    auto priv = seal(reply, false, &psk);
    h = envelope::parse_header(priv, kMainNetwork);
    auto pr = envelope::open_private_reply(*h, bob.enc_secret, secret);
    ASSERT_TRUE(pr) << pr.error();
    EXPECT_EQ(pr->first, test::key32(0xAB));
    EXPECT_EQ(pr->second, hex("01"));

    // A refusal is anonymous, an acceptance signed by the card it carries.
    EnvelopeContents confirm;
    confirm.type = MessageType::PairingConfirm;
    // Refusal and acceptance share message type 4, so open_confirm has to look at the payload
    // before it knows whether a signature is required or forbidden.
    confirm.payload = pairing::encode_refusal(1);
    auto signed_refusal = seal(confirm, true);
    h = envelope::parse_header(signed_refusal, kMainNetwork);
    EXPECT_EQ(envelope::open_confirm(*h, bob.enc_secret, nullptr).error(),
              ContactError(codec(CodecErrorKind::Signed, 4)));
    confirm.payload = pairing::encode_confirm(Id16{}, alice.card());
    auto unsigned_accept = seal(confirm, false);
    h = envelope::parse_header(unsigned_accept, kMainNetwork);
    EXPECT_EQ(envelope::open_confirm(*h, bob.enc_secret, nullptr).error(),
              ContactError(codec(CodecErrorKind::Unsigned, 4)));
    confirm.payload = pairing::encode_confirm(Id16{}, bob.card());  // signed by alice, carrying bob's card
    // The sealer accepts this because the card sits inside the payload. Its key comparison
    // concerns sender_card, which is empty here, so only open_confirm can notice the mismatch.
    auto wrong_card = seal(confirm, true);
    h = envelope::parse_header(wrong_card, kMainNetwork);
    EXPECT_EQ(envelope::open_confirm(*h, bob.enc_secret, nullptr).error(),
              ContactError(ContactErrorKind::BadSignature));
    confirm.payload = pairing::encode_confirm(Id16{}, alice.card());
    auto good = seal(confirm, true);
    h = envelope::parse_header(good, kMainNetwork);
    EXPECT_TRUE(envelope::open_confirm(*h, bob.enc_secret, nullptr));
}

TEST_F(Envelopes, TypedOpeningOfCardUpdatesAndKeyChecks) {
    EnvelopeContents c;
    c.type = MessageType::CardUpdate;
    auto newer = alice.fields();
    // Party::fields() starts at sequence 1, so reading back 2 shows that the card came from the
    // payload.
    newer.sequence = 2;
    c.payload = card::encode_card(0, newer, alice.signing)->bytes;
    auto bytes = seal(c);
    auto h = envelope::parse_header(bytes, kMainNetwork);
    auto card = envelope::open_card_update(*h, bob.enc_secret, alice.signing.public_key());
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->fields.sequence, 2u);

    c.payload = bob.card().bytes;  // a card of another key
    // Alice signs the envelope, so the signer check passes. The error is Body because the card
    // inside belongs to bob and not to the contact.
    bytes = seal(c);
    h = envelope::parse_header(bytes, kMainNetwork);
    EXPECT_EQ(envelope::open_card_update(*h, bob.enc_secret, alice.signing.public_key()).error(),
              ContactError(codec(CodecErrorKind::Body)));

    c.type = MessageType::KeyCheck;
    c.payload = keycheck::card_fields(9, test::key32(3));
    bytes = seal(c);
    h = envelope::parse_header(bytes, kMainNetwork);
    auto kc = envelope::open_key_check_request(*h, bob.enc_secret, alice.signing.public_key());
    ASSERT_TRUE(kc);
    EXPECT_EQ(kc->first, 9u);
    EXPECT_EQ(kc->second, test::key32(3));
    // One byte short of the fixed layout. The signature covers the shortened payload and still
    // verifies, so the length check on the body has to catch it.
    c.payload.pop_back();
    bytes = seal(c);
    h = envelope::parse_header(bytes, kMainNetwork);
    EXPECT_EQ(envelope::open_key_check_request(*h, bob.enc_secret, alice.signing.public_key()).error(),
              ContactError(codec(CodecErrorKind::Body)));
    // The wrong type for the operation.
    EXPECT_EQ(envelope::open_card_update(*h, bob.enc_secret, alice.signing.public_key()).error(),
              ContactError(codec(CodecErrorKind::FieldValue, 1)));
}

}  // namespace
}  // namespace korvo::contact
