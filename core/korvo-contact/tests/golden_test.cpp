// Golden vectors: every record and derived value with the fixed labels, from
// fixed keys and a fixed random source. A change here means wallets already
// paired could no longer read each other; these values never change.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/pairing.hpp"
#include "korvo/contact/words.hpp"
#include "korvo/crypto/hash.hpp"

namespace korvo::contact {
namespace {

using test::Party;

// Short outputs such as hints, keys and sas values are pinned as full hex, so a mismatch shows the
// bytes themselves. Long records go through digest instead, which keeps the expected text at 64
// digits but tells only that something in the record moved.
std::string h(ByteView b) { return crypto::to_hex(b); }
std::string digest(ByteView b) { return crypto::to_hex(crypto::sha256(b)); }

// The constants are joined with "|" in a fixed order, so one comparison covers 18 labels and also
// fails when two of them trade places. A new label is not noticed here until it is added to both
// the joined text and the expected one.
TEST(Golden, Labels) {
    EXPECT_EQ(std::string(labels::kSeal) + "|" + std::string(labels::kSealSignature) + "|" +
                  std::string(labels::kFixedHint) + "|" + std::string(labels::kReplyHint) + "|" +
                  std::string(labels::kPrivateSlot) + "|" + std::string(labels::kPrivateReply) + "|" +
                  std::string(labels::kCard) + "|" + std::string(labels::kPairingWords) + "|" +
                  std::string(labels::kPairingHint) + "|" + std::string(labels::kCommit) + "|" +
                  std::string(labels::kChannel) + "|" + std::string(labels::kSas) + "|" +
                  std::string(labels::kPrivateSas) + "|" + std::string(labels::kFound) + "|" +
                  std::string(labels::kRestored) + "|" + std::string(labels::kKeyCheck) + "|" +
                  std::string(labels::kContact) + "|" + std::string(labels::kPrivateKeys),
              "mura-seal/1|mura-seal-sig/1|mura-hint-fixed/1|mura-hint-reply/1|mura-private/1|"
              "mura-private-reply/1|mura-card/1|mura-pair-words/1|mura-pair-id/1|mura-pair-commit/1|"
              "mura-private-channel/1|mura-pair-sas/1|mura-private-sas/1|mura-keycheck-found-sign/1|"
              "mura-keycheck-restored-sign/1|mura-keycheck-slot/1|mura-contact/1|mura-private-keys/1");
}

// gtest builds a new fixture for each test, so both parties and the card start from the same seeds
// whatever ran before.
class GoldenRecords : public ::testing::Test {
  protected:
    Party alice{0x10};
    Party bob{0x20};
    // Members are initialised in declaration order, so alice has to stay above the card that is
    // made from her keys.
    ContactCard card = alice.card();
    InviteBody invite() const {
        InviteFields f;
        f.pairing_class = 0;
        f.name = "Alice";
        // An absolute time, not one counted from the clock, keeps the encoded bytes the same on
        // every run.
        f.expires_at = 1'800'000'000;
        f.invite_id.fill(0x42);
        // The commitment covers the invite id and the card, so the id must be filled in first.
        // PairingValues pins the same commit(id, card) value on its own.
        f.commitment = pairing::commit(f.invite_id, card);
        f.reply_key = alice.enc_public;
        f.relay = "relay.example";
        return *invite::encode(kMainNetwork, f);
    }
};

TEST_F(GoldenRecords, CardInviteAndLinks) {
    EXPECT_EQ(digest(card.bytes), "935bf43870030189da5cda586bc290dcc77f9011aeaec90356b644aeac9f7f67");
    EXPECT_EQ(digest(invite().bytes), "9b82c8ce50bd2ae0171c0fb84264c0e0e232119a2c84f4d680ca19aa81cb388f");
    // contact_link runs twice, once for the pointer and once for the size. Both texts live until
    // the whole expression ends, and digest has returned its own string by then. The two calls
    // must give equal text, which a link built from the fixed card does.
    EXPECT_EQ(digest(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(card::contact_link(card).data()),
                                      card::contact_link(card).size())),
              "db5444c273fa6e204163d3f66729fc1c72978853f7cccc5acee083af04ed9af7");
    EXPECT_EQ(invite::pair_link(invite()).substr(0, 40), "ravideri://pair/1/AQABAQIAAQADAAEBBAAFQW");
}

TEST_F(GoldenRecords, Envelopes) {
    EnvelopeContents c;
    c.type = MessageType::Payload;
    c.payload = {1, 2, 3};
    c.kind = 1;
    // Both seals below draw from this one source, so keep their order and add no other draw
    // between them.
    test::FillRandom rng(0x33);
    // The first envelope uses the main network, a keyed hint and nullptr where the second one
    // passes its psk.
    auto keyed =
        envelope::seal(kMainNetwork, bob.enc_public, SealHint::keyed(bob.hint_key), c, &alice.signing, nullptr, rng);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(digest(*keyed), "4871ef047ef3293f31f2a82d730205f6fda718fdf5b38dbef3776f124aecf48b");
    // The first 48 bytes are also pinned as 96 hex digits. When the digest above fails too, this
    // line tells whether the start of the envelope changed or something further in.
    EXPECT_EQ(h(ByteView(*keyed).first(48)),
              "894d534501000100bbbaf323e2524cc1a04588b74683334f6e7670db45cca1288fc2c1499d78715d9456f5d99261a823");
    const Key32 psk = test::key32(0x44);
    // Network, hint form and psk all differ from the first seal while contents, recipient and
    // signer stay the same, so the two digests cover both variants of the format.
    auto priv =
        envelope::seal(kTestNetwork, bob.enc_public, SealHint::fixed(bob.hint_key), c, &alice.signing, &psk, rng);
    ASSERT_TRUE(priv);
    EXPECT_EQ(digest(*priv), "2a7c25b4384aeac935ba396c958143762bb8d280cc2363273769a37949526202");
    // A reply hint is 8 bytes, 16 hex digits, made from the recipient's encryption key and a
    // second key.
    EXPECT_EQ(h(hints::reply(bob.enc_public, test::key32(5))), "88d292647132d719");
}

TEST_F(GoldenRecords, PairingValues) {
    const Id16 id = invite().fields.invite_id;
    EXPECT_EQ(h(pairing::pair_id(id)), "dd2bc9b5609dae2a");
    EXPECT_EQ(h(pairing::commit(id, card)), "8d8a5691fe88bc19f951c68c8b0276586aac714aa961e1572e0199f441259f1e");
    EXPECT_EQ(h(pairing::private_reply_key(test::key32(7))),
              "0791a801581ad07658daf1eb1b862cef2c1edd31550b1aa97aa0bb9ae14d719d");
    // The channel key binds the invite and the answering card as well as the two keys, so changing
    // a field of the invite fixture changes this value too.
    EXPECT_EQ(h(pairing::channel_key(test::key32(1), test::key32(2), invite(), bob.card())),
              "9b54c0194e02e2110228688b11622207d1e243059ba22d45fc034efa7cc4b565");
    // The sas is 4 bytes, 8 hex digits, over both cards and both ids. private_sas below takes the
    // same inputs plus two keys and must give another value.
    EXPECT_EQ(h(pairing::sas(0, card, bob.card(), id, Id16{1})), "749f55ba");
    EXPECT_EQ(h(pairing::private_sas(0, card, bob.card(), id, Id16{1}, test::key32(1), test::key32(2))), "3c105869");
    EXPECT_EQ(h(pairing::in_person_sas(1, card, bob.card())), "59f00a3d");
    EXPECT_EQ(h(keycheck::proof_label(test::key32(1), test::key32(2), test::key32(3))),
              "2b366e09b143d68c75f6494993ecdcb7fe5bf30577470eb89fc18866639fa284");
    // found_message and restored_message get identical arguments here yet have different digests,
    // so a signature made over one kind of answer does not fit the other.
    EXPECT_EQ(digest(keycheck::found_message(Bytes{1}, test::key32(1), test::key32(2), card.bytes)),
              "531509b852c801a7abb113101ff3f68bb7eaa6dd567ec185f8497349dbc9fcc2");
    EXPECT_EQ(digest(keycheck::restored_message(Bytes{1}, test::key32(1), test::key32(2), card.bytes)),
              "92b5aa745178495b587bd36201824c523037c72d38d246c8ae1ada9633754291");
}

// Contact keys are derived in a chain: wallet secret and account give the root, then root, slot
// number and a 16-byte value give the slot's keys. If the root check fails, the slot checks after
// it fail as a consequence, so look at the first mismatch.
TEST(Golden, ContactKeys) {
    const auto root = keys::contact_root(test::secret32(0x11), 0);
    EXPECT_EQ(h(root.view()), "bcdadd142daa0d04a9fed3ad7d7ff83c03fd411c62edce39a60c9055410c51e3");
    auto s = keys::slot_keys(root, 3, crypto::SecretBytes<16>(test::key32(0x22)));
    ASSERT_TRUE(s);
    EXPECT_EQ(h(s->encryption_public()), "5edbc73fc86548410ffa90a0bf02a15c5b9c100d1f0176568afe2db9dd8b863f");
    EXPECT_EQ(h(s->signing.public_key()), "49eb1bafdcb530eae4134fbe9856bca24dfc642e38c58fa2e4125db37162c15d");
    EXPECT_EQ(h(s->hint.view()), "1e06ab496f112fb582ec5391720cf1ef43c186d7cc44738fb22ba69d0c757409");
    // The mailbox key has 33 bytes, 66 hex digits, where the encryption, signing and hint values
    // have 32.
    EXPECT_EQ(h(s->mailbox_public.bytes()), "0380b08cb8ca8f4e2fc91804b9dc0aafe6b38eda56eb942baeb387a247f3c2dd95");
    // The reply key takes the root and the value but no slot number.
    EXPECT_EQ(h(keys::reply_key(root, crypto::SecretBytes<16>(test::key32(0x22)))->view()),
              "b42789eadd26264d986c95786e4170cfab45f383a79c0f1f2a1b38ce3b827b1b");
    // Private slots start from two secrets and a slot number, without the contact root.
    auto p = keys::private_slot_keys(test::secret32(1), test::secret32(2), 4);
    ASSERT_TRUE(p);
    EXPECT_EQ(h(p->encryption_public()), "5b4a7f5e6375fc94e7742e2239e5e055f76d5a023369c8a1185d4144b675b706");
    EXPECT_EQ(h(p->mailbox_public.bytes()), "02047b17af11f7c760793d0bed5f2040ce57e2322bae50e91369217bbc6e87879f");
}

// The words are parsed to bytes, stretched to a key for one network, and the invite key and
// mailbox id are both derived from that stretched key. A change in stretching therefore breaks all
// three values, while a change in one derivation breaks just its own line.
TEST(Golden, PairingWordsKey) {
    auto bytes = words::parse_words("kitty bunny vixen bear tigress");
    auto k = words::stretch_words(*bytes, kMainNetwork, 3'000'000);
    ASSERT_TRUE(k);
    EXPECT_EQ(h(k->view()), "148e2668cd2bc46d6f46c93031d096290416de9dcb6336db3897e9da16f9c66f");
    EXPECT_EQ(h(words::invite_key(*k).view()), "dcc65305d28586874ba28e87538f58afeb7897b9c45926e379553f5d0ff11340");
    EXPECT_EQ(h(words::rendezvous_mailbox_id(*k)), "c10852cdc369d19ab2abcdd1cdd97f8b");
}

}  // namespace
}  // namespace korvo::contact
