// Two wallets' contact identities on the relay stand-in: A seals an envelope
// to B's contact mailbox and posts it; B finds the recipient by its hint and
// opens it; a forged unsigned envelope claiming to come from A is refused.
#ifdef KORVO_RELAY_BIN
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/lookup.hpp"
#include "korvo/contact/pairing_murabox.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/session.hpp"
#include "korvo/store/contacts.hpp"
#include "relay_fixture.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

namespace mt = murabox::testing;
namespace sc = store::contacts;

// Hashes the wallet byte followed by the big-endian account, so wallet 2, account 0 gives the same
// secret when B's keys are made and again when the recipient cache asks for it.
crypto::SecretBytes<32> wallet_secret(std::uint8_t wallet, std::uint32_t account) {
    std::uint8_t b[5] = {wallet};
    crypto::put_u32_be(b + 1, account);
    auto h = crypto::sha256(b);
    return crypto::SecretBytes<32>(h);
}

// B takes what its contact mailbox holds and acknowledges it.
murabox::asio::awaitable<std::expected<std::vector<std::string>, murabox::MuraboxError>> take(
    const murabox::RelayClient& c) {
    using namespace murabox;
    // The steps build on each other: connect, greet as a listener, subscribe, then acknowledge. A
    // failure in one of the first three ends the drain with that step's error.
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    if (!conn) co_return std::unexpected(conn.error());
    auto s = co_await relay_session::greet(std::move(*conn), c.config().session(), WalletMode::Listener);
    if (!s) co_return std::unexpected(s.error());
    auto got = co_await relay_session::subscribe(*s, c.identity(), deadline_after(c.config().answer_limit));
    if (!got) co_return std::unexpected(got.error());
    std::vector<std::string> texts;
    for (const auto& f : *got) {
        auto plain = seal::open_slate(f, c.identity(), transport::RelayNetwork::Zevadev);
        // A slate that does not open is left out of the result but still acknowledged below, so
        // the count of texts can be lower than the count of messages.
        if (plain) texts.push_back(*plain);
        // Only a message with an id can be acknowledged. The result is dropped on purpose: a
        // failed acknowledgement does not undo texts already read. Each one gets a fresh deadline.
        if (f.muraboxmsgid)
            (void)co_await relay_session::acknowledge(*s, c.identity(), *f.muraboxmsgid,
                                                      deadline_after(c.config().answer_limit));
    }
    co_await relay_session::unsubscribe_and_close(*s, c.identity().address());
    co_return texts;
}

class ContactRelay : public mt::RelayTest {};

TEST_F(ContactRelay, SealedEnvelopeReachesTheContactAndAForgeryIsRefused) {
    // The relay's port is known only at run time, and both mailbox addresses are built from this
    // text.
    const std::string relay_text = "127.0.0.1:" + std::to_string(mt::relay().plain_port());
    const auto net = transport::RelayNetwork::Zevadev;
    // Each wallet's slot for the other, and the cards they exchanged at pairing.
    std::array<std::uint8_t, 16> salt_a{}, salt_b{};
    salt_a.fill(0xA1);
    salt_b.fill(0xB2);
    auto root_a = keys::contact_root(wallet_secret(1, 0), kTestNetwork);
    auto root_b = keys::contact_root(wallet_secret(2, 0), kTestNetwork);
    auto slot_a = *keys::slot_keys(root_a, 4, crypto::SecretBytes<16>(salt_a));
    // Account 0, slot 9 and salt_b return in B's contact record below. They must agree, or B would
    // derive other keys from its record and not find itself as the recipient.
    auto slot_b = *keys::slot_keys(root_b, 9, crypto::SecretBytes<16>(salt_b));
    auto id_a = *keys::mailbox_address(slot_a.mailbox, relay_text, net);
    auto id_b = *keys::mailbox_address(slot_b.mailbox, relay_text, net);
    // Signs each card with the signing key of the slot it describes, so the keys and the mailbox
    // on it belong together.
    auto card_of = [&](const keys::SlotKeys& s, const transport::RelayIdentity& id, std::string name) {
        CardFields f;
        f.name = std::move(name);
        f.encryption_key = s.encryption_public();
        f.signature_key = s.signing.public_key();
        std::copy(s.hint.data(), s.hint.data() + 32, f.hint_key.begin());
        f.mailbox = transport::address::format_address(id.address());
        f.flags = 7;
        f.sequence = 1;
        return *card::encode_card(kTestNetwork, f, s.signing);
    };
    const auto card_a = card_of(slot_a, id_a, "Alice");
    const auto card_b = card_of(slot_b, id_b, "Bob");

    // B's wallet knows A as a contact on its account 0, slot 9.
    store::testing::TempDir dir;
    auto db = store::testing::open_store(dir / "wallet.sqlite3");
    // A as B's wallet sees it: own_card is the card B gave to A, while card is the one received
    // from A.
    sc::ContactRecord a_at_b;
    a_at_b.id.fill(0x0A);
    a_at_b.label = "Alice";
    a_at_b.state = store::ContactState::Paired;
    a_at_b.created_at = a_at_b.updated_at = {1'700'000'000, 0};
    a_at_b.slot = 9;
    a_at_b.box_salt = salt_b;
    a_at_b.own_card = card_b.bytes;
    // Filled by position, with the signature key before the encryption key. The signature key is
    // the one the loop below demands of the sender.
    a_at_b.card = sc::CardRecord{card_a.bytes,
                                 card_a.fields.signature_key,
                                 card_a.fields.encryption_key,
                                 card_a.fields.hint_key,
                                 1,
                                 store::ContactKind::Person,
                                 "Alice"};
    ASSERT_TRUE(store::testing::write(db, [&](store::StoreTx& tx) { return sc::put_contact(tx, a_at_b); }));

    // A seals to B's card and posts to B's mailbox; a forger posts an
    // unsigned envelope carrying A's card.
    crypto::OsRandom rng;
    EnvelopeContents c;
    c.type = MessageType::Payload;
    c.kind = 0;
    c.payload = {'s', 'l', 'a', 't', 'e'};
    // Both envelopes share these contents, A's card included, so the signing key passed to seal is
    // the only input that sets them apart.
    c.sender_card = card_a;
    auto sealed = envelope::seal(kTestNetwork, card_b.fields.encryption_key, SealHint::for_card(card_b), c,
                                 &slot_a.signing, nullptr, rng);
    ASSERT_TRUE(sealed) << sealed.error();
    // Without a signing key sealing still succeeds, as it needs only B's card. The refusal has to
    // come when B opens the envelope.
    auto forged = envelope::seal(kTestNetwork, card_b.fields.encryption_key, SealHint::for_card(card_b), c, nullptr,
                                 nullptr, rng);
    ASSERT_TRUE(forged);
    auto alice = mt::plain_client(id_a);
    const auto to_b = card_b.fields.mailbox;
    // The genuine envelope goes first, and the outcomes are checked by that position. Both are
    // posted by A's client, so the relay connection does not tell them apart.
    ASSERT_TRUE(mt::run(murabox::client::post(*alice, to_b, envelope::armor(*sealed))));
    ASSERT_TRUE(mt::run(murabox::client::post(*alice, to_b, envelope::armor(*forged))));

    auto bob = mt::plain_client(id_b);
    auto texts = mt::run(take(*bob));
    ASSERT_TRUE(texts) << texts.error().chain();
    // Both texts arrive, which shows that the relay layer does not filter the forgery; it also
    // makes the two indexed outcomes below valid.
    ASSERT_EQ(texts->size(), 2u);

    collect::RecipientCache cache([](std::uint32_t a) { return wallet_secret(2, a); }, kTestNetwork);
    std::vector<std::optional<ContactError>> outcomes;
    for (const auto& t : *texts) {
        auto bytes = envelope::unarmor(t);
        ASSERT_TRUE(bytes) << bytes.error();
        auto h = envelope::parse_header(*bytes, kTestNetwork);
        ASSERT_TRUE(h) << h.error();
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        // Only the header's enc and hint are used, so the recipient is known before anything is
        // decrypted. At this point the sender is still unproven.
        auto who = collect::find_recipient(*tx, cache, h->enc, h->hint);
        ASSERT_TRUE(who) << who.error().message();
        // Yields null when the recipient is of another kind than contacts, which the assertion
        // below turns into a failure.
        auto* group = std::get_if<collect::ContactsRecipient>(&*who);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->contacts.size(), 1u);
        const auto& contact = group->contacts.front();
        // The expected signer comes from B's stored record and not from the card in the envelope,
        // so carrying A's card does not help the forgery.
        Key32 contact_key = contact.card->sig_key;
        auto opened = envelope::open_from_contact(*h, group->keys.encryption, contact_key);
        if (opened) {
            EXPECT_EQ(opened->payload, c.payload);
            EXPECT_EQ(opened->signer, card_a.fields.signature_key);
            // An empty outcome stands for an envelope that opened; a refused one leaves its error.
            outcomes.push_back(std::nullopt);
        } else {
            outcomes.push_back(opened.error());
        }
    }
    EXPECT_EQ(outcomes[0], std::nullopt);
    EXPECT_EQ(outcomes[1], ContactError(codec(CodecErrorKind::Unsigned, 1)));
}

// A drain that a relay cut before it answered (it never greets) is a failed
// drain, not an empty mailbox; a relay that answers gives an empty one.
TEST_F(ContactRelay, APairingDrainTheRelayNeverAnsweredFails) {
    const auto live = transport::address::relay_endpoint("127.0.0.1", mt::relay().plain_port(), true);
    auto cfg = murabox::client::new_config(live, mt::quick_tuning());
    auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings(mt::relay().root_pem()).value(),
                                              nullptr, nullptr, {});
    MuraboxPairingRelay relay(cfg, tunnel, crypto::os_random());
    const auto box = mt::identity_on("127.0.0.1", mt::relay().plain_port());
    // Would accept any text, but the mailbox is expected to be empty, so the results below depend
    // on the drain alone.
    PairingRelay::Handler nothing = [](std::size_t, std::string) -> asio::awaitable<bool> { co_return true; };
    // Passed as the drain's limit, so that the relay that stays silent leads to a failure soon.
    const std::chrono::milliseconds small(300);
    for (const char* fault : {"silent", "close"}) {
        // The comparison goes through std::string because two char pointers would be compared by
        // address and not by text.
        mt::relay().fault(fault, fault == std::string("close") ? "nocode" : "1");
        auto r = mt::run(relay.take(live, {box}, nothing, small));
        EXPECT_FALSE(r) << fault;
        // The relay object is shared, so the fault must be lifted before the next round and the
        // last drain. EXPECT above, unlike ASSERT, lets a failed check still reach this line.
        mt::relay().fault("clear");
    }
    // The same relay, mailbox and limit now succeed, which ties the two failures to the faults and
    // not to the setup.
    auto r = mt::run(relay.take(live, {box}, nothing, small));
    EXPECT_TRUE(r) << r.error();
}

}  // namespace
}  // namespace korvo::contact
#endif
