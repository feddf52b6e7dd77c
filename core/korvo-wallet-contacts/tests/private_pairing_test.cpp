// A private pairing between two wallets, made through the pairing steps: its
// payloads go both ways through the private mailboxes, an envelope sealed
// under another channel key is dropped, and a pairing whose keys record is
// gone is neither collected nor sealed to.
#include <gtest/gtest.h>

#include "contacts_fixture.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/wallet/contact_payloads.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "korvo/wallet_contacts/payload.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;

// Each wallet keeps its own record of the other: b_at_a is read with A's store and keys, a_at_b
// with B's. Swapping them would address the wrong wallet's contact.
struct PrivatePair : ::testing::Test {
    ContactsEnv env;
    std::unique_ptr<TestWallet> a = env.wallet(), b = env.wallet();
    sc::ContactRecord b_at_a, a_at_b;

    void SetUp() override { std::tie(b_at_a, a_at_b) = env.pair(*a, *b, true, true); }

    // A failed run marks the test as failed and yields an empty report, so the checks after it
    // still run and show their own values.
    ContactCollectReport collect(TestWallet& t) {
        auto r = env.run(contacts_collect_only(env.ctx, *t.cw, CollectTrigger::Pull, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : ContactCollectReport{};
    }
    // Hands the result back unchecked, because one test expects a refusal. On success the id is
    // the payload's, the same one the receiver stores.
    Result<store::ContactId> post(TestWallet& from, const sc::ContactRecord& to, const std::string& text) {
        return env.run(contact_post_payload(env.ctx, *from.cw, to.id, crypto::Bytes(text.begin(), text.end())));
    }
    static std::vector<wallet::db_tasks::PayloadView> payloads(TestWallet& t) {
        return wallet::db_tasks::read_contact_payloads(t.env()).value();
    }
    /// A's payload for B, sealed by hand with A's private slot keys under `psk`.
    std::string sealed_for_b(const contact::Key32& psk, const std::string& text) {
        auto keys = a->cw->keys().value();
        auto secrets = secrets_of_a();
        // Two sources meet here: the signing key comes from A's own mailbox for this record, while
        // the encryption key and the mailbox address come from the card B gave A.
        auto own = contact::pairing::mailbox_for_record(keys, b_at_a, secrets).value();
        auto peer = contact::card::decode_card(b_at_a.card->card, keys.network).value();
        ContactMessage m;
        m.kind = ContactMessageKind::Payload;
        m.payload.assign(text.begin(), text.end());
        // The id is the same for every envelope sealed here. A receiver that cannot open one never
        // learns its id, so a later envelope with this id still counts as new.
        m.id = std::string(32, 'e');
        auto contents = envelope_contents(m, static_cast<std::uint64_t>(env.clock->secs()));
        crypto::OsRandom rng;
        auto sealed = contact::envelope::seal(keys.network, peer.fields.encryption_key,
                                              contact::SealHint::for_card(peer), contents, &own.signing, &psk, rng);
        EXPECT_TRUE(sealed);
        // Put straight into B's mailbox on the relay, past A's outbox, so the test alone decides
        // which channel key the envelope was sealed under.
        env.relay->put(peer.fields.mailbox, env.ctx.relay_network, contact::envelope::armor(*sealed));
        return text;
    }
    /// What A keeps of the pairing's keys.
    contact::contacts::PrivateKeysReading secrets_of_a() {
        return a
            ->read([&](store::StoreTx& s) -> store::StoreResult<contact::contacts::PrivateKeysReading> {
                auto r = contact::contacts::load_private_keys(s, b_at_a);
                // The read callback must return a store error, while loading the keys fails with a
                // wider error type. A failure without a store error inside becomes a default one,
                // and value() below then throws.
                if (!r) return std::unexpected(r.error().store.value_or(store::StoreError{}));
                return std::move(*r);
            })
            .value();
    }
    contact::Key32 channel_key_of_a() {
        auto secrets = secrets_of_a();
        // The key is copied out because secrets ends with this function. The caller gets a value
        // of its own and may alter it without touching what A keeps.
        return contact::contacts::copy_key(*secrets.keys->fourth);
    }
};

TEST_F(PrivatePair, PayloadsGoBothWaysThroughThePrivateMailboxes) {
    // Slots from kSlotLimit up are the private ones, so this guards against the test passing over
    // an ordinary pairing.
    ASSERT_GE(b_at_a.slot, sc::kSlotLimit);
    ASSERT_EQ(b_at_a.state, store::ContactState::Verified);
    auto sent = post(*a, b_at_a, "to the laptop");
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(env.relay->held(), 1u) << "delivered at once to B's private mailbox";
    collect(*b);
    auto at_b = payloads(*b);
    ASSERT_EQ(at_b.size(), 1u);
    // B files the payload under its own record of A, not under the id A used when posting.
    EXPECT_EQ(at_b[0].contact, a_at_b.id);
    EXPECT_EQ(at_b[0].payload_id, *sent);
    EXPECT_EQ(std::string(at_b[0].payload.begin(), at_b[0].payload.end()), "to the laptop");
    EXPECT_EQ(b->count(WalletEventKind::ContactPayload), 1u);

    ASSERT_TRUE(post(*b, a_at_b, "to the desk"));
    collect(*a);
    auto at_a = payloads(*a);
    ASSERT_EQ(at_a.size(), 1u);
    EXPECT_EQ(std::string(at_a[0].payload.begin(), at_a[0].payload.end()), "to the desk");
    // Collecting also acknowledges: both envelopes have left the relay once each side has read its
    // own.
    EXPECT_EQ(env.relay->held(), 0u);
}

TEST_F(PrivatePair, OnlyTheChannelKeyOpensAPrivateEnvelope) {
    struct Row {
        const char* what;
        bool right_key;
    };
    // The order matters because stored payloads add up over the rows. With the wrong key first the
    // counts are 0, then 1; the other way round, the refused row would still see the payload
    // stored before it.
    for (const Row& row : {Row{"under another key", false}, Row{"under the channel key", true}}) {
        SCOPED_TRACE(row.what);
        contact::Key32 psk = channel_key_of_a();
        // One flipped bit is enough to make it a different key.
        if (!row.right_key) psk[0] ^= 1;
        sealed_for_b(psk, row.what);
        auto r = collect(*b);
        // The report counts an envelope taken from the mailbox even when it does not open.
        EXPECT_EQ(r.messages, 1u);
        EXPECT_EQ(env.relay->held(), 0u) << "acknowledged either way";
        EXPECT_EQ(payloads(*b).size(), row.right_key ? 1u : 0u);
    }
}

TEST_F(PrivatePair, WithoutItsKeysRecordAPairingIsNeitherCollectedNorSealedTo) {
    // Sealed while both sides still have their keys, so that an envelope is already waiting when B
    // loses its record.
    sealed_for_b(channel_key_of_a(), "waits");
    // Only the private keys record is deleted. B's contact entry is left alone, and the refusals
    // below come from the missing keys.
    ASSERT_TRUE(b->write(
        [&](store::StoreTx& s) { return s.delete_private_context(a_at_b.id, contact::pairing::kPrivateParticipant); }));
    auto r = collect(*b);
    EXPECT_EQ(r.mailboxes, 0u);
    EXPECT_EQ(env.relay->held(), 1u) << "its mailbox has no keys to be drained with";
    auto refused = post(*b, a_at_b, "nowhere");
    ASSERT_FALSE(refused);
    // Posting answers as if the contact did not exist, though its entry was not removed.
    EXPECT_EQ(refused.error().message(), "no such contact");
}

// Two devices linked on a loopback relay; one of them then moves to another
// loopback relay. The pairing's mailboxes stay on the first relay, which the
// moved device no longer has as its own: payloads still go both ways.
TEST(PrivatePairMoved, PayloadsGoBothWaysAfterOneDeviceMovedToAnotherRelay) {
    ContactsEnv env;
    // Set before pairing, since the mailboxes are created on the relay that is the wallets' own at
    // that moment.
    env.ctx.relays.own = transport::address::relay_endpoint("127.0.0.1", 40101, true);
    auto a = env.wallet(), b = env.wallet();
    auto [b_at_a, a_at_b] = env.pair(*a, *b, true, true);
    ASSERT_GE(a_at_b.slot, sc::kSlotLimit);
    // A copy that differs only in its own relay. B acts through it after the move, while A goes on
    // with env.ctx.
    ContactsContext moved = env.ctx;
    moved.relays.own = transport::address::relay_endpoint("127.0.0.1", 40102, true);
    // The context is a parameter so that each call can act as the moved or the unmoved device.
    auto post = [&](const ContactsContext& ctx, TestWallet& from, const sc::ContactRecord& to, std::string text) {
        return env.run(contact_post_payload(ctx, *from.cw, to.id, crypto::Bytes(text.begin(), text.end())));
    };
    auto collect = [&](const ContactsContext& ctx, TestWallet& t) {
        auto r = env.run(contacts_collect_only(ctx, *t.cw, CollectTrigger::Pull, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
    };
    auto texts = [](TestWallet& t) {
        std::vector<std::string> out;
        const auto kept = wallet::db_tasks::read_contact_payloads(t.env()).value();
        for (const auto& p : kept) out.emplace_back(p.payload.begin(), p.payload.end());
        return out;
    };

    auto to_b = post(env.ctx, *a, b_at_a, "Desktop A renamed");
    ASSERT_TRUE(to_b) << to_b.error().message();
    // B's own relay is now the second one, yet it must still look for the pairing's mailbox on the
    // first.
    collect(moved, *b);
    EXPECT_EQ(texts(*b), std::vector<std::string>{"Desktop A renamed"});

    auto to_a = post(moved, *b, a_at_b, "Desktop B2");
    ASSERT_TRUE(to_a) << to_a.error().message();
    collect(env.ctx, *a);
    EXPECT_EQ(texts(*a), std::vector<std::string>{"Desktop B2"});
    EXPECT_EQ(env.relay->held(), 0u);
    // Covers B's reply too, which was posted under the moved context: it follows the pairing's
    // relay and not the sender's own.
    for (const auto& relay : env.relay->posted_to) EXPECT_EQ(relay, "127.0.0.1:40101");
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
