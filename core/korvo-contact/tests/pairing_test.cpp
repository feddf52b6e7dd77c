// Pairing payloads, short authentication words and key-check proofs.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/pairing.hpp"

namespace korvo::contact {
namespace {

using test::hex;
using test::Party;

// A confirm is either one refusal byte or a longer acceptance. The reason is the byte less 2, so 2
// reads as reason 0 and 3 as reason 1, while 5 is out of range and fails.
TEST(PairingPayloads, ConfirmReading) {
    Party alice(1);
    const Id16 id{1, 2, 3};
    auto accept = pairing::encode_confirm(id, alice.card());
    // A true acceptance with its last byte changed to zero, so the ending alone is what makes it
    // fail.
    Bytes ends_in_zero = accept;
    ends_in_zero.back() = 0;
    struct Case {
        const char* what;
        Bytes bytes;
        // Each case sets one of these two. The loop looks at the error first and reads the reason
        // only when there is none.
        std::optional<std::uint8_t> reason;
        std::optional<ContactError> error;
    };
    const Case cases[] = {
        {"refusal 3", {3}, 1, std::nullopt},
        {"refusal 2", {2}, 0, std::nullopt},
        {"refusal 5", {5}, std::nullopt, codec(CodecErrorKind::Body)},
        {"empty", {}, std::nullopt, codec(CodecErrorKind::Body)},
        {"17 bytes", Bytes(17, 1), std::nullopt, codec(CodecErrorKind::Body)},
        {"18 bytes ending in 0", Bytes(18, 0), std::nullopt, codec(CodecErrorKind::Body)},
        {"acceptance ending in 0", ends_in_zero, std::nullopt, codec(CodecErrorKind::Body)},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        auto r = pairing::decode_confirm(c.bytes, kMainNetwork);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(std::get<std::uint8_t>(*r), *c.reason);
        }
    }
    // The untouched acceptance is read outside the table because its result carries an id and a
    // card, not a reason byte.
    auto a = pairing::decode_confirm(accept, kMainNetwork);
    ASSERT_TRUE(a) << a.error();
    const auto& acc = std::get<pairing::Acceptance>(*a);
    EXPECT_TRUE(pairing::same_id(acc.invite_id, id));
    EXPECT_EQ(acc.card, alice.card());
}

TEST(PairingPayloads, RepliesAndTheInviteCommitment) {
    Party alice(1), bob(2);
    const Id16 id{9}, r1{1}, r2{2};
    // The second random value is checked on its own below because mixing up the two would change
    // the authentication code.
    auto reply = pairing::decode_reply(pairing::encode_reply(id, r1, r2, bob.card()), kMainNetwork);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->invite_id, id);
    EXPECT_EQ(reply->second, r2);
    // A reply opens with three ids of 16 bytes, 48 in all. At 47 bytes it breaks off inside them,
    // which is reported as truncated and not as a bad body.
    EXPECT_EQ(pairing::decode_reply(Bytes(47, 0), kMainNetwork).error(),
              ContactError(codec(CodecErrorKind::Truncated)));

    InviteFields f;
    f.name = "Alice";
    f.invite_id = id;
    // The invite carries a commitment made from the id and the card. The confirm that arrives
    // later must fit it, so the inviter cannot swap in another card without being noticed.
    f.commitment = pairing::commit(id, alice.card());
    f.reply_key = alice.enc_public;
    f.relay = "relay.example";
    auto invite = invite::encode(0, f);
    ASSERT_TRUE(invite);
    // The id and the card must both fit: the first call passes, the second fails on the id alone
    // and the third on the card alone.
    EXPECT_TRUE(pairing::confirm_matches_invite(pairing::Acceptance{id, alice.card()}, *invite));
    EXPECT_FALSE(pairing::confirm_matches_invite(pairing::Acceptance{Id16{8}, alice.card()}, *invite));
    EXPECT_FALSE(pairing::confirm_matches_invite(pairing::Acceptance{id, bob.card()}, *invite));
    EXPECT_EQ(pairing::pair_id(*invite), pairing::pair_id(id));
    // The two ids differ in their last byte only, so a comparison that stops early would wrongly
    // call them equal.
    EXPECT_FALSE(pairing::same_id(Id16{}, Id16{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ShortAuthentication, WordsAgreeOnBothSides) {
    Party alice(1), bob(2);
    auto a = alice.card(), b = bob.card();
    // Each side puts its own card first, so the code must not depend on the order of the cards, or
    // the two screens would show different words.
    EXPECT_EQ(pairing::in_person_sas(0, a, b), pairing::in_person_sas(0, b, a));
    EXPECT_NE(pairing::in_person_sas(0, a, b), pairing::in_person_sas(1, a, b));
    const Id16 v1{1}, v2{2};
    // The two random values do have an order. Each side must pass them in the same one, whichever
    // of them is its own.
    EXPECT_NE(pairing::sas(0, a, b, v1, v2), pairing::sas(0, a, b, v2, v1));
    // The private form also takes two keys, and they must change the code even when everything
    // else is equal.
    EXPECT_NE(pairing::sas(0, a, b, v1, v2), pairing::private_sas(0, a, b, v1, v2, test::key32(1), test::key32(2)));
    // Each of the four bytes picks one word. Bytes 0 and 255 reach both ends of the range, where
    // an index that is off by one would show.
    auto rows = pairing::sas_words(Sas{0, 1, 254, 255});
    EXPECT_EQ(rows[0].word, "kitty");
    EXPECT_EQ(rows[3].word, "boba");
}

TEST(KeyChecks, AnswerReading) {
    // A found answer is the kind byte 2, the card length in two bytes with the high byte first,
    // the card, and a 64-byte signature. Here that makes 1 + 2 + 3 + 64 = 70 bytes.
    Bytes found = {2, 0, 3, 'a', 'b', 'c'};
    found.resize(found.size() + 64, 7);
    // One byte less than the length field and the signature call for, 69 in place of 70.
    Bytes short_found(found.begin(), found.end() - 1);
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    // Lengths must fit exactly: a byte after the "none" kind is refused just like a missing one.
    // The card "abc" passes because decoding looks at the layout; cards and signatures are judged
    // by the proof functions.
    const Case cases[] = {
        {"none", {1}, true},
        {"none with more", {1, 0}, false},
        {"found", found, true},
        {"found one short", short_found, false},
        {"length 0", Bytes{2, 0, 0}, false},
        {"kind 4", Bytes{4}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = keycheck::decode_answer(c.bytes);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error(), ContactError(codec(CodecErrorKind::Body)));
        } else {
            // Encoding the decoded answer must give back the same bytes, so no part of it is lost
            // or changed in reading.
            EXPECT_EQ(*keycheck::encode_answer(*r), c.bytes);
        }
    }
}

TEST(KeyChecks, FoundAndRestoredProofs) {
    Party alice(1), stranger(9);
    const auto stored = alice.card();
    const Bytes context = hex("c0ffee");
    const Key32 k1 = test::key32(1), k2 = test::key32(2);
    // Card, kind and signer can be chosen freely, so a test can build an answer that is wrong in a
    // single respect. The signature covers the context, both keys and the card, with a separate
    // message form for each kind.
    auto answer_with = [&](const ContactCard& card, keycheck::KeyCheckAnswer::Kind kind, const SigningKey& signer) {
        keycheck::KeyCheckAnswer a;
        a.kind = kind;
        a.card = card.bytes;
        auto msg = kind == keycheck::KeyCheckAnswer::Kind::Found
                       ? keycheck::found_message(context, k1, k2, card.bytes)
                       : keycheck::restored_message(context, k1, k2, card.bytes);
        a.signature = signer.sign(msg);
        return a;
    };
    auto f = alice.fields();
    // The same keys with a raised sequence number: a found answer has to bring a newer card than
    // the stored one.
    f.sequence = 2;
    const auto refreshed = *card::encode_card(0, f, alice.signing);
    using Kind = keycheck::KeyCheckAnswer::Kind;
    const ContactError not_proven(ContactErrorKind::KeyCheckNotProven);

    // On success the proof hands back the decoded new card.
    auto good = keycheck::found_proof(answer_with(refreshed, Kind::Found, alice.signing), context, k1, k2, stored);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->fields.sequence, 2u);
    // Same sequence number: nothing proven.
    EXPECT_EQ(keycheck::found_proof(answer_with(stored, Kind::Found, alice.signing), context, k1, k2, stored).error(),
              not_proven);
    // Other context, other keys, the restored form: nothing proven.
    EXPECT_EQ(
        keycheck::found_proof(answer_with(refreshed, Kind::Found, alice.signing), hex("00"), k1, k2, stored).error(),
        not_proven);
    EXPECT_EQ(
        keycheck::found_proof(answer_with(refreshed, Kind::Found, alice.signing), context, k2, k1, stored).error(),
        not_proven);
    EXPECT_EQ(
        keycheck::found_proof(answer_with(refreshed, Kind::Restored, alice.signing), context, k1, k2, stored).error(),
        not_proven);
    // A card with other keys is never a found answer.
    EXPECT_EQ(
        keycheck::found_proof(answer_with(stranger.card(), Kind::Found, stranger.signing), context, k1, k2, stored)
            .error(),
        not_proven);
    // A broken card in the answer.
    auto broken = answer_with(refreshed, Kind::Found, alice.signing);
    // The flip comes after signing, so the signature no longer fits either. The body error shows
    // that the card is decoded before the proof is judged.
    broken.card[17] ^= 1;
    EXPECT_EQ(keycheck::found_proof(broken, context, k1, k2, stored).error(),
              ContactError(codec(CodecErrorKind::Body)));

    // Restored: any new card, signed by its own key over the bound values.
    auto restored = keycheck::restored_proof(answer_with(stranger.card(), Kind::Restored, stranger.signing), context,
                                             k1, k2, kMainNetwork);
    ASSERT_TRUE(restored) << restored.error();
    // Alice's signature does not count for the stranger's card. A restored proof is given no
    // stored card to compare with, so it shows that the sender holds the new card's key and says
    // nothing about an earlier contact.
    EXPECT_EQ(keycheck::restored_proof(answer_with(stranger.card(), Kind::Restored, alice.signing), context, k1, k2,
                                       kMainNetwork)
                  .error(),
              not_proven);
}

}  // namespace
}  // namespace korvo::contact
