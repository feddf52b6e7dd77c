// What the collection does with each message in a contact mailbox: invoices
// from a verified contact allowed to send them, sealed by hand with the
// send time, signer and framing each row names, are parked or dropped;
// every one is acknowledged either way.
#ifdef KORVO_MURA_BIN
#include <gtest/gtest.h>

#include "contacts_fixture.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "sync_fixture.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;

// Own signs with the key A's pairing record with B derives, None passes no key at all, and Other
// signs with a key of the same wallet but from a different slot.
enum class Signer { Own, None, Other };

// A is the sender and B the collector in every test here. The wallets are declared after the node
// and env, so they are destroyed before them.
struct Paired : ::testing::Test {
    wallet::sync_testing::StandIn node{wallet::sync_testing::kPhraseP};
    ContactsEnv env;
    std::unique_ptr<TestWallet> a, b;
    sc::ContactRecord b_at_a, a_at_b;
    wallet::ops_testing::Folder files;
    int issued{0};

    void SetUp() override {
        ASSERT_EQ(node.mine(5), 5u);
        a = env.wallet(node.wallet_client());
        b = env.wallet(node.wallet_client());
        std::tie(b_at_a, a_at_b) = env.pair(*a, *b);
        // Without this permission B would refuse A's invoices, and the rows expected to be kept
        // would raise no InvoiceFromContact event.
        ASSERT_TRUE(wallet::db_tasks::set_contact_allow_invoices(b->env(), a_at_b.id, true));
    }

    /// A's new invoice for B, sealed and armoured as A's wallet would seal
    /// it save for the row's changes.
    std::string payload_envelope(std::optional<std::int64_t> stamp, Signer signer) {
        wallet::InvoiceRequest req;
        // The counter makes each invoice distinct: the first is 1'000'000 in i0.slate, the second
        // 1'000'001 in i1.slate. It is raised only when the file name is built, so the amount must
        // be set before that.
        req.amount = 1'000'000 + static_cast<std::uint64_t>(issued);
        req.time_to_live = 1440;
        req.target = wallet::SlateTarget::export_to("file", files.path / ("i" + std::to_string(issued++) + ".slate"));
        auto inv = env.run(wallet::issue_invoice(*a->w, req));
        EXPECT_TRUE(inv) << inv.error().chain();
        const auto& slate_text = std::get<std::string>(inv->slate.body);
        auto keys = a->cw->keys().value();
        auto peer = contact::card::decode_card(b_at_a.card->card, keys.network).value();
        auto own = contact::pairing::mailbox_for_record(keys, b_at_a).value();
        // Same account and salt as the real pairing, with only the slot moved by 7, so the
        // signature is well formed but made by a key B doesn't expect from this contact.
        auto other = contact::pairing::mailbox_for_slot(keys, b_at_a.account, b_at_a.slot + 7, b_at_a.box_salt).value();
        ContactMessage m;
        m.kind = ContactMessageKind::Slate;
        m.purpose = SlatePurpose::Request;
        m.payload.assign(slate_text.begin(), slate_text.end());
        auto contents = envelope_contents(m, 0);
        // Replaces the 0 given to envelope_contents in both cases: an absent stamp leaves the
        // field empty, which is not the same as a stamp of zero.
        contents.stamp = stamp ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*stamp)) : std::nullopt;
        // The pointer refers into own or other, so both must outlive the seal call below. Null
        // means the envelope is left unsigned.
        const contact::SigningKey* key = signer == Signer::Own     ? &own.signing
                                         : signer == Signer::Other ? &other.signing
                                                                   : nullptr;
        crypto::OsRandom rng;
        auto sealed = contact::envelope::seal(keys.network, peer.fields.encryption_key,
                                              contact::SealHint::for_card(peer), contents, key, nullptr, rng);
        EXPECT_TRUE(sealed);
        return contact::envelope::armor(*sealed);
    }
    // Writes straight to B's mailbox on the relay, bypassing A's outbox, so a test can deliver
    // plain words or the same envelope twice.
    void put_for_b(const std::string& text) {
        auto peer = contact::card::decode_card(b_at_a.card->card, a->cw->keys().value().network).value();
        env.relay->put(peer.fields.mailbox, env.ctx.relay_network, text);
    }
    ContactCollectReport collect_b(CollectTrigger t = CollectTrigger::Pull) {
        auto r = env.run(contacts_collect_only(env.ctx, *b->cw, t, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        // A failed run yields an empty report, so the caller's checks on it still run.
        return r ? *r : ContactCollectReport{};
    }
};

// The rows share one pairing and depend on their order: an unstamped envelope is taken only until
// a stamped one has been accepted, so the same kind of row is kept near the top and dropped at the
// end.
TEST_F(Paired, IntakeKeepsOrDropsEachMessageAndAcknowledgesAll) {
    const std::int64_t now = env.clock->secs();
    constexpr std::int64_t hour = 3600, day = 86'400;
    std::string stamped_now;
    struct Row {
        const char* what;
        // A function and not a string, so each envelope is made when its row is reached. The
        // repeat row needs this, as stamped_now is filled only by the row before it.
        std::function<std::string()> text;
        bool kept;
    };
    // The stamps bracket the accepted window from both sides: 23 h ahead passes and 25 h does not,
    // 29 days back passes and 31 does not.
    const std::vector<Row> rows = {
        {"plain text", [] { return std::string("just some words"); }, false},
        {"unstamped before any stamped one", [&] { return payload_envelope(std::nullopt, Signer::Own); }, true},
        {"stamped now", [&] { return stamped_now = payload_envelope(now, Signer::Own); }, true},
        {"the same envelope again", [&] { return stamped_now; }, false},
        {"25 h ahead", [&] { return payload_envelope(now + 25 * hour, Signer::Own); }, false},
        {"23 h ahead", [&] { return payload_envelope(now + 23 * hour, Signer::Own); }, true},
        {"31 days old", [&] { return payload_envelope(now - 31 * day, Signer::Own); }, false},
        {"29 days old", [&] { return payload_envelope(now - 29 * day, Signer::Own); }, true},
        {"signed by another key", [&] { return payload_envelope(now, Signer::Other); }, false},
        {"unsigned", [&] { return payload_envelope(now, Signer::None); }, false},
        {"unstamped once the contact stamped", [&] { return payload_envelope(std::nullopt, Signer::Own); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        put_for_b(row.text());
        auto r = collect_b();
        // A dropped message counts as handled too, and the empty relay shows it was acknowledged,
        // so it won't be fetched again.
        EXPECT_EQ(r.messages, 1u);
        EXPECT_EQ(env.relay->held(), 0u);
        // The count has to cover only events since the previous call, or a dropped row would see
        // the invoice of an earlier one.
        EXPECT_EQ(b->count(WalletEventKind::InvoiceFromContact), row.kept ? 1u : 0u);
    }
    // Badly signed, stale or repeated mail must not cost the contact its verified state.
    EXPECT_EQ(b->only_contact().state, store::ContactState::Verified);
}

// A contact that never stamped: its unstamped envelopes are taken only
// while the pairing is younger than the seen-hash memory, so none that
// could be a replay with a forgotten hash gets through after that.
TEST_F(Paired, UnstampedEnvelopeIsRefusedOncePastTheSeenMemory) {
    const auto replay = payload_envelope(std::nullopt, Signer::Own);
    put_for_b(replay);
    collect_b();
    EXPECT_EQ(b->count(WalletEventKind::InvoiceFromContact), 1u);
    // The identical text is put back while its hash is still remembered, so it is dropped as a
    // repeat although unstamped mail is still taken.
    put_for_b(replay);
    collect_b();
    EXPECT_EQ(b->count(WalletEventKind::InvoiceFromContact), 0u);

    env.clock->advance(33 * 86'400);
    // A fresh invoice, not the replay, so no remembered hash can explain the refusal: what counts
    // is the pairing's age, now 33 days.
    put_for_b(payload_envelope(std::nullopt, Signer::Own));
    collect_b();
    EXPECT_EQ(env.relay->held(), 0u);
    EXPECT_EQ(b->count(WalletEventKind::InvoiceFromContact), 0u);
    // A stamped one still gets through.
    put_for_b(payload_envelope(env.clock->secs(), Signer::Own));
    // The stamp was read after the clock moved. One taken at the start of the test would be 33
    // days old and dropped as too old.
    collect_b();
    EXPECT_EQ(b->count(WalletEventKind::InvoiceFromContact), 1u);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
#endif
