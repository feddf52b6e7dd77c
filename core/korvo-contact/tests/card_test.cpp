// Contact cards and invite bodies: writing, strict reading, links.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/pairing.hpp"

namespace korvo::contact {
namespace {

using test::hex;
using test::Party;

// Writes card fields as given (tag, value) and signs them with `key` the
// way a card is signed, so a test can hand the reader any card.
Bytes raw_card(const std::vector<std::pair<std::uint8_t, Bytes>>& fs, const SigningKey& key,
               std::optional<Bytes> signature = std::nullopt) {
    // The results of put are dropped on purpose, since a test may hand over values a real card
    // would not hold.
    fields::Writer w;
    for (const auto& [tag, v] : fs) (void)w.put(tag, v);
    // The message is copied before field 14 is written, so the signature covers the label and the
    // given fields but not itself.
    Bytes msg(labels::kCard.begin(), labels::kCard.end());
    msg.insert(msg.end(), w.bytes().begin(), w.bytes().end());
    auto sig = key.sign(msg);
    (void)w.put(14, signature ? *signature : Bytes(sig.begin(), sig.end()));
    return w.take();
}

// The fields of a valid card in ascending tag order, without tags 9 and 10, which the "good" case
// shows to be optional. Tag 2 holds 0, matching the network StrictReading reads with, and tag 13
// is a four-byte sequence number, here 5.
std::vector<std::pair<std::uint8_t, Bytes>> good_fields(const Party& p) {
    auto b = [](const Key32& k) { return Bytes(k.begin(), k.end()); };
    auto s = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    return {{1, {1}},
            {2, {0}},
            {3, {1}},
            {4, s("Alice")},
            {5, b(p.enc_public)},
            {6, b(p.signing.public_key())},
            {7, b(p.hint_key)},
            {8, s("key@relay.example")},
            {11, {0, 8}},
            {12, {1}},
            {13, {0, 0, 0, 5}}};
}

// Works on its own copy and changes the value in place, so the tag order survives. An empty `v`
// removes the field. A tag that is not in the list leaves everything as it was, so a case has to
// name one that good_fields contains.
std::vector<std::pair<std::uint8_t, Bytes>> replace(std::vector<std::pair<std::uint8_t, Bytes>> fs, std::uint8_t tag,
                                                    std::optional<Bytes> v) {
    for (auto it = fs.begin(); it != fs.end(); ++it)
        if (it->first == tag) {
            if (v)
                it->second = *v;
            else
                fs.erase(it);
            // Returning at once is required after the erase, which leaves `it` invalid for the
            // loop's increment.
            return fs;
        }
    return fs;
}

TEST(Cards, WrittenCardsReadBack) {
    Party alice(1);
    // The name mixes one-, two- and four-byte UTF-8 characters, so the round trip also covers text
    // whose byte count differs from its character count.
    auto f = alice.fields("Ålice \xF0\x9F\x90\xB1");
    f.second_mailbox = "other@relay2.example";
    f.relay = "relay.example:443";
    f.flags = kFixedHintFlag;
    auto c = card::encode_card(kTestNetwork, f, alice.signing);
    ASSERT_TRUE(c) << c.error();
    auto back = card::decode_card(c->bytes, kTestNetwork);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->fields, f);
    EXPECT_EQ(back->flags_and_keys(), std::make_pair(true, alice.hint_key));
    auto via_link = card::read_contact_link(card::contact_link(*c), kTestNetwork);
    ASSERT_TRUE(via_link) << via_link.error();
    EXPECT_EQ(via_link->bytes, c->bytes);
    // A valid card for the other network gives WrongNetwork, whereas StrictReading expects a codec
    // error for a network byte the reader does not know.
    EXPECT_EQ(card::decode_card(c->bytes, kMainNetwork).error(), ContactError(ContactErrorKind::WrongNetwork));
}

TEST(Cards, WritingRefusals) {
    Party alice(1), bob(2);
    // The fields carry Alice's signature key, so signing with Bob's must be refused rather than
    // produce a card that no reader could verify.
    EXPECT_EQ(card::encode_card(0, alice.fields(), bob.signing).error(), SealError(SealErrorKind::SigKeyMismatch));
    auto f = alice.fields();
    // These four texts take 128 + 255 + 128 + 48 = 559 bytes, which leaves 465 for the keys, the
    // signature, the small fields and the framing.
    f.second_mailbox = std::string(128, 'm');
    f.relay = std::string(255, 'r');
    f.mailbox = std::string(128, 'x');
    f.name = std::string(48, 'n');
    auto big = card::encode_card(0, f, alice.signing);
    ASSERT_TRUE(big);  // every field at its longest still fits 1024 bytes
    EXPECT_LE(big->bytes.size(), 1024u);
}

TEST(Cards, StrictReading) {
    Party alice(1);
    const auto& sk = alice.signing;
    // A card with this key is still signed by `sk`, so its signature would not match either.
    // Expecting WeakSigKey pins the order: the key is judged before the signature is verified.
    const Bytes identity = hex("0100000000000000000000000000000000000000000000000000000000000000");
    // Tag 1, a two-byte length of 1 and the value 2, followed by bytes that form no field. The
    // reader must report the newer version without parsing what comes after it.
    Bytes newer_garbage = {1, 0, 1, 2, 0xFF, 0xFF};
    auto good = raw_card(good_fields(alice), sk);
    Bytes flipped = good;
    // Three fields of 4 bytes take offsets 0 to 11 and the name's tag and length take 12 to 14, so
    // "Alice" starts at 15 and offset 17 is its "i". The flip makes it "h", still valid text, so
    // only the signature can fail.
    flipped[17] ^= 1;  // inside the name
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<ContactError> error;
    };
    // The cases with a bad field value are signed over that value, so a codec error shows that the
    // field itself was refused. Only the last two are well-formed cards whose signature does not
    // match.
    const Case cases[] = {
        {"good", good, std::nullopt},
        {"1025 bytes", Bytes(1025, 1), ContactError::oversized(1024, 1025)},
        {"newer, rest garbage", newer_garbage, ContactError::newer(2)},
        {"version 0", raw_card(replace(good_fields(alice), 1, Bytes{0}), sk), codec(CodecErrorKind::Version, 0)},
        {"network byte 2", raw_card(replace(good_fields(alice), 2, Bytes{2}), sk), codec(CodecErrorKind::Network, 2)},
        {"kind 4", raw_card(replace(good_fields(alice), 3, Bytes{4}), sk), codec(CodecErrorKind::FieldValue, 3)},
        {"49-byte name", raw_card(replace(good_fields(alice), 4, Bytes(49, 'a')), sk),
         codec(CodecErrorKind::FieldValue, 4)},
        {"name not UTF-8", raw_card(replace(good_fields(alice), 4, Bytes{'a', 0xC3}), sk),
         codec(CodecErrorKind::FieldValue, 4)},
        {"small-order encryption key", raw_card(replace(good_fields(alice), 5, Bytes(32, 0)), sk),
         codec(CodecErrorKind::FieldValue, 5)},
        {"identity point as signature key", raw_card(replace(good_fields(alice), 6, identity), sk),
         ContactError(ContactErrorKind::WeakSigKey)},
        {"short hint key", raw_card(replace(good_fields(alice), 7, Bytes(31, 1)), sk),
         codec(CodecErrorKind::FieldLength, 7)},
        {"mailbox without an at sign", raw_card(replace(good_fields(alice), 8, Bytes{'a', 'b'}), sk),
         codec(CodecErrorKind::FieldValue, 8)},
        {"flags 32", raw_card(replace(good_fields(alice), 11, Bytes{0, 32}), sk),
         codec(CodecErrorKind::FieldValue, 11)},
        {"tag 12 zero", raw_card(replace(good_fields(alice), 12, Bytes{0}), sk), codec(CodecErrorKind::FieldValue, 12)},
        {"no sequence", raw_card(replace(good_fields(alice), 13, std::nullopt), sk),
         codec(CodecErrorKind::MissingField, 13)},
        {"63-byte signature", raw_card(good_fields(alice), sk, Bytes(63, 1)), codec(CodecErrorKind::FieldLength, 14)},
        {"changed byte", flipped, ContactError(ContactErrorKind::BadSignature)},
        {"signed by another key", raw_card(good_fields(alice), Party(2).signing),
         ContactError(ContactErrorKind::BadSignature)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = card::decode_card(c.bytes, kMainNetwork);
        if (c.error) {
            // This has to be the fatal form, because error() may not be called on a result that
            // holds a value. A failure here ends the test, and the trace names the case.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error) << r.error();
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
}

// The result has neither a mailbox nor a private secret, so a test can add either one to get a
// valid invite of that sort.
InviteFields invite_fields(const Party& p) {
    InviteFields f;
    f.pairing_class = 1;
    f.name = "Alice";
    f.expires_at = 1'800'000'000;
    f.invite_id.fill(0x42);
    // The commitment is computed from the invite id, so the id must be filled in first.
    f.commitment = pairing::commit(f.invite_id, p.card());
    f.reply_key = p.enc_public;
    f.relay = "relay.example";
    return f;
}

TEST(Invites, WrittenInvitesReadBack) {
    Party alice(1);
    auto f = invite_fields(alice);
    f.mailbox = "key@relay.example";
    f.second_relay = "relay2.example:8443";
    auto b = invite::encode(kMainNetwork, f);
    ASSERT_TRUE(b) << b.error();
    auto back = invite::read_pair_link(invite::pair_link(*b), kMainNetwork);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->fields, f);
    EXPECT_FALSE(back->private_flag());

    auto p = invite_fields(alice);
    p.private_secret = test::key32(9);
    auto priv = invite::encode(kMainNetwork, p);
    ASSERT_TRUE(priv);
    auto pb = invite::decode(priv->bytes, kMainNetwork);
    ASSERT_TRUE(pb) << pb.error();
    EXPECT_TRUE(pb->private_flag());
    EXPECT_EQ(pb->fields.private_secret, p.private_secret);

    // The same invite was accepted a moment ago; the mailbox alone makes it fail, since a private
    // secret and a mailbox exclude each other.
    p.mailbox = "key@relay.example";
    EXPECT_EQ(invite::encode(kMainNetwork, p).error(), SealError(SealErrorKind::PairingClass));
    // A contact link reader never takes a pair link.
    EXPECT_EQ(card::read_contact_link(invite::pair_link(*b), kMainNetwork).error(),
              ContactError(codec(CodecErrorKind::LinkPrefix)));
}

TEST(Invites, ExtensionRules) {
    Party alice(1);
    auto base = invite::encode(kMainNetwork, invite_fields(alice))->bytes;
    // Appends a raw field behind an already encoded invite, which gets past the encoder's own
    // checks and leaves the decision to decode.
    auto with = [&](std::uint8_t tag, Bytes v, bool mailbox = false) {
        auto f = invite_fields(alice);
        if (mailbox) f.mailbox = "key@relay.example";
        Bytes b = invite::encode(kMainNetwork, f)->bytes;
        fields::Writer w;
        (void)w.put(tag, v);
        b.insert(b.end(), w.bytes().begin(), w.bytes().end());
        return b;
    };
    // Tag 128 is refused at 31 bytes, and at 32 bytes too once the invite names a mailbox. Tag 129
    // below is accepted and does not make the invite private.
    EXPECT_EQ(invite::decode(with(128, Bytes(31, 1)), 0).error(), ContactError(codec(CodecErrorKind::FieldValue, 128)));
    EXPECT_EQ(invite::decode(with(128, Bytes(32, 1), true), 0).error(),
              ContactError(codec(CodecErrorKind::FieldValue, 128)));
    auto not_private = invite::decode(with(129, Bytes(32, 1)), 0);
    ASSERT_TRUE(not_private);
    EXPECT_FALSE(not_private->private_flag());
    auto small = invite_fields(alice);
    small.reply_key = Key32{};
    // The encoder's result is used unchecked, so it has to accept this reply key; the refusal
    // under tag 8 must come from decode.
    EXPECT_EQ(invite::decode(invite::encode(0, small)->bytes, 0).error(),
              ContactError(codec(CodecErrorKind::FieldValue, 8)));
    auto no_relay = fields::split(base, 11, 0);
    ASSERT_TRUE(no_relay);
}

}  // namespace
}  // namespace korvo::contact
