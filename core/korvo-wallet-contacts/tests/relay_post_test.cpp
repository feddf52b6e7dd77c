// Posting straight to a contact's mailbox: refused without a connection
// when relays are not to be used or the home relay is no usable domain;
// the relay's failure comes back as it is. And the notice hook, which
// queues the wallet's notices for a contact in the outbox.
#include <gtest/gtest.h>

#include "contacts_fixture.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet_contacts/invoices.hpp"
#include "korvo/wallet_contacts/notice_hook.hpp"
#include "korvo/wallet_contacts/relay_post.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

// Each test starts with two wallets already paired with each other. b_at_a is the record A's store
// keeps of B and a_at_b the one B's store keeps of A, so an id is to be used with the wallet that
// holds the record. The environment is declared first because the wallets are made from it, and so
// it is also destroyed after them.
struct Posting : ::testing::Test {
    ContactsEnv env;
    std::unique_ptr<TestWallet> a = env.wallet(), b = env.wallet();
    sc::ContactRecord b_at_a, a_at_b;
    void SetUp() override { std::tie(b_at_a, a_at_b) = env.pair(*a, *b); }
};

// The relay's post counter tells the two kinds of refusal apart: a row refused by its mode or
// address leaves the counter alone, while the relay that is down is really tried and counted once.
TEST_F(Posting, PostsToTheHomeRelayOrRefusesBeforeAnyConnection) {
    auto keys = a->cw->keys().value();
    auto slot = contact::pairing::mailbox_for_record(keys, b_at_a).value();
    // A's own identity for the slot it shares with B. The address posted to is the other side's,
    // boxes.peer_mailbox.
    auto from = contact::pairing::mailbox_identity(slot, env.ctx.relay_network, env.ctx.relays.own).value();
    auto boxes = wallet::db_tasks::read_contact_with_mailboxes(a->env(), b_at_a.id).value().mailboxes;
    // Plain filler instead of a sealed message: posting needs no readable content, and the same
    // 100 bytes are compared with what B takes out at the end.
    const crypto::Bytes envelope(100, 0x42);

    struct Row {
        const char* what;
        ContactRelayMode mode;
        std::string relay;
        // When set, the row must fail with exactly this text and posted_at is not looked at.
        std::optional<std::string> error;
        // The endpoint the relay should have seen, with its port written out: "third.example" is
        // expected as "third.example:443". Each row without an error must set it, since the check
        // dereferences it.
        std::optional<std::string> posted_at;
    };
    // Port 8443 appears twice on purpose. far.example is refused on it, while other.example passes
    // because the loop adds that very endpoint to the allowed relays.
    const std::vector<Row> rows = {
        {"offline", ContactRelayMode::Offline, "relay.example:443", "the wallet is offline", {}},
        {"murabox off", ContactRelayMode::MuraboxOff, "relay.example:443", "murabox is switched off", {}},
        {"address digits",
         ContactRelayMode::Online,
         "127.0.0.1:443",
         "relay address is not a domain with an optional port",
         {}},
        {"localhost name",
         ContactRelayMode::Online,
         "box.localhost",
         "relay address is not a domain with an optional port",
         {}},
        {"port 0",
         ContactRelayMode::Online,
         "other.example:0",
         "relay address is not a domain with an optional port",
         {}},
        {"down", ContactRelayMode::Online, "down.example:443", "relay failed", {}},
        {"unknown relay off 443",
         ContactRelayMode::Online,
         "far.example:8443",
         "relay address is not a domain with an optional port",
         {}},
        {"allowed relay on its port", ContactRelayMode::Online, "other.example:8443", std::nullopt,
         "other.example:8443"},
        {"unknown domain", ContactRelayMode::Online, "third.example", std::nullopt, "third.example:443"},
        {"configured relay", ContactRelayMode::Online, boxes.home_relay, std::nullopt, "relay.example:443"},
    };
    env.relay->down.insert("down.example:443");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The context is copied for each row, so the mode and the allowed relay set below do not
        // pile up from row to row.
        auto ctx = env.ctx;
        ctx.mode = r.mode;
        ctx.relays.allowed.push_back(transport::address::relay_endpoint("other.example", 8443, false));
        const auto posts = env.relay->posts;
        auto got = env.run(relay::post_to_contact(ctx, from, boxes.peer_mailbox, r.relay, std::nullopt, envelope));
        if (r.error) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), *r.error);
            EXPECT_EQ(env.relay->posts, posts + (r.what == std::string("down") ? 1 : 0));
        } else {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(env.relay->posts, posts + 1);
            EXPECT_EQ(env.relay->posted_to.back(), *r.posted_at);
        }
    }
    // What was posted is the armoured envelope, whole.
    auto taken = std::vector<std::string>{};
    // B drains with the identity built from its own keys and its record of A. It finds the
    // envelopes only if this is the mailbox A addressed as its peer's, so the check covers both
    // ends of the pairing.
    ASSERT_TRUE(env.run(env.relay->drain(
        env.ctx.relays.own,
        {contact::pairing::mailbox_identity(contact::pairing::mailbox_for_record(b->cw->keys().value(), a_at_b).value(),
                                            env.ctx.relay_network, env.ctx.relays.own)
             .value()},
        [&](std::size_t, std::string t) -> asio::awaitable<bool> {
            taken.push_back(t);
            co_return true;
        })));
    // Three rows expect no error: the allowed relay, the unknown domain and the configured relay.
    ASSERT_EQ(taken.size(), 3u);  // the mailboxes are the same whichever relay took them
    EXPECT_EQ(contact::envelope::unarmor(taken[0]).value(), envelope);
}

TEST_F(Posting, NoticeHookQueuesForAContactAndReportsTheContactsRefusal) {
    const ContactNoticeHook hook;
    ContactNotice n;
    n.notice = {wallet::murabox_notice::RelayNoticeKind::Cancelled, {}, std::nullopt};
    n.notice.slate_id.fill(0x11);
    n.stage = store::SlateStage::S1;
    // The call only builds the coroutine. The outbox is read before and after env.run to show that
    // the entry is written when it runs, not when it is made.
    auto pending = hook.queue_contact_notice(a->w, b_at_a.id, n);
    EXPECT_EQ(a->read([&](store::StoreTx& s) { return sc::list_contact_outbox(s, b_at_a.id); }).value().size(), 0u);
    ASSERT_TRUE(env.run(std::move(pending)));
    EXPECT_EQ(a->read([&](store::StoreTx& s) { return sc::list_contact_outbox(s, b_at_a.id); }).value().size(), 1u);

    // An id that no contact in A's store has, so the refusal has to come from the lookup of the
    // contact.
    store::ContactId gone{};
    gone.fill(0x99);
    auto refused = env.run(hook.queue_contact_notice(a->w, gone, n));
    ASSERT_FALSE(refused);
    EXPECT_STREQ(refused.error()->what(), "no such contact");
}

// The wallet's own notice sender reaches a contact only through the slot
// the contacts layer filled; the slot is filled once.
TEST_F(Posting, TheWalletsNoticesForAContactGoThroughTheInstalledSender) {
    wallet::murabox_notice::RelayNotice notice{wallet::murabox_notice::RelayNoticeKind::Cancelled, {}, std::nullopt};
    notice.slate_id.fill(0x22);
    // The link from slate to contact is written before the first send, so that the sender is the
    // only thing that differs between the send that returns false and the one that returns true.
    ASSERT_TRUE(
        a->write([&](store::StoreTx& s) { return store::extra::link_slate_contact(s, notice.slate_id, b_at_a.id); }));
    auto outbox = [&] {
        return a->read([&](store::StoreTx& s) { return sc::list_contact_outbox(s, b_at_a.id); }).value();
    };

    // Without a sender, contacts are off: nothing is queued.
    EXPECT_FALSE(env.run(wallet::murabox_notice::send_notice(*a->w, "", notice)));
    EXPECT_TRUE(outbox().empty());

    EXPECT_TRUE(a->w->install_contact_notice_sender(std::make_shared<const ContactNoticeHook>()));
    EXPECT_FALSE(a->w->install_contact_notice_sender(std::make_shared<const ContactNoticeHook>()));
    EXPECT_TRUE(env.run(wallet::murabox_notice::send_notice(*a->w, "", notice)));
    auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].slate_id, notice.slate_id);
    EXPECT_EQ(queued[0].stage, store::SlateStage::S1);
}

// Who an invoice may be issued to: refused before any invoice exists.
TEST_F(Posting, InvoiceIsIssuedOnlyToAPairedContactOnAnOrdinarySlotThatPaysInvoices) {
    // B issues and A would pay, so the record edited below is the one B keeps of A, while the card
    // in it is signed with A's keys.
    auto keys_a = a->cw->keys().value();
    const auto original = b->read([&](store::StoreTx& s) { return sc::get_contact(s, a_at_b.id); }).value().value();
    // A's card as A would sign it, without the flag that says it pays invoices.
    auto fields = contact::card::decode_card(original.card->card, keys_a.network).value().fields;
    // The flag must be set to begin with, or clearing it would change nothing and the last row
    // would prove nothing.
    ASSERT_NE(fields.flags & 2u, 0u);
    // Clears this one bit and keeps the others, so flags of 3 become 1. The cast brings the
    // inverted mask back to the 16 bits of the field.
    fields.flags &= static_cast<std::uint16_t>(~2u);
    // The altered card is signed again with A's key for this slot, so that the row is refused for
    // the missing flag and not for a signature that no longer fits.
    auto signer = contact::pairing::mailbox_for_record(keys_a, b_at_a).value();
    auto no_invoices = contact::card::encode_card(keys_a.network, fields, signer.signing).value();

    struct Row {
        const char* what;
        std::function<void(sc::ContactRecord&)> edit;
        std::string error;
    };
    // Each edit changes one field of a contact that is otherwise in order, which ties each message
    // to one cause. The last one refers to no_invoices, which outlives the table.
    const std::vector<Row> rows = {
        {"keys changed", [](sc::ContactRecord& c) { c.state = store::ContactState::KeysChanged; }, "no such contact"},
        {"private slot", [](sc::ContactRecord& c) { c.slot = 70'000; }, "the pairing is of another class"},
        {"card without the flag", [&](sc::ContactRecord& c) { c.card = contact::pairing::card_record(no_invoices); },
         "the contact does not pay invoices"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Starting from the untouched record and storing it under the same id replaces the edit of
        // the row before.
        auto c = original;
        r.edit(c);
        ASSERT_TRUE(b->write([&](store::StoreTx& s) { return sc::put_contact(s, c); }));
        IssueInvoiceRequest req;
        req.contact = a_at_b.id;
        req.amount = 1'000;
        auto got = env.run(contact_issue_invoice(env.ctx, *b->cw, req));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), r.error);
        EXPECT_TRUE(wallet::db_tasks::read_transactions(b->env(), 0).value().empty());
    }
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
