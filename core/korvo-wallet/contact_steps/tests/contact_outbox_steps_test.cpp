// Contact outbox steps on a real database: overdue flags, resend checks,
// queueing with the transport fix-up, and which entries pruning removes.
#include <variant>

#include "contact_steps_fixture.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"

namespace korvo::wallet {
namespace {

using store::ContactOutboxState;
using store::ContactState;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using namespace testing;  // NOLINT
namespace sc = store::contacts;

// No test here sets the clock, so this has to equal the second the fixture's clock reads. A
// freshly queued entry is expected to have a next_try_at of exactly this value.
constexpr std::int64_t kNow = 1'800'000'000;

// Each test gets its own fixture with account 0 and the verified contacts 1 and 2, both with
// mailboxes. Transactions are left to the tests, because whether a payment exists, and in which
// status, is what most of the steps decide on.
class OutboxSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
            add_contact(s, contact_row(1, ContactState::Verified));
            add_contact(s, contact_row(2, ContactState::Verified));
        });
    }
    // Writes the row through the store directly instead of through queue_contact_outbox, so that a
    // test can pick any state and any age. The created time doubles as next_try_at. The slate
    // needs no transaction: several tests insert entries whose payment does not exist.
    std::uint64_t entry(std::uint8_t slate, SlateStage stage, ContactOutboxState state, std::int64_t created,
                        std::optional<std::int64_t> delivered = std::nullopt, std::uint8_t contact = 1) {
        sc::ContactOutboxEntry e;
        e.contact_id = cid(contact);
        e.slate_id = sid(slate);
        e.stage = stage;
        e.payload = "armour";
        e.destination = "peer";
        e.next_try_at = {created, 0};
        e.state = state;
        e.created_at = {created, 0};
        if (delivered) e.delivered_at = store::Timestamp{*delivered, 0};
        std::uint64_t id = 0;
        seed(*w.env->store, [&](store::StoreTx& s) { id = sc::insert_contact_outbox(s, e).value(); });
        return id;
    }
};

// Overdue takes three things together: the entry is Delivered, at least 7,200 seconds have passed
// since delivery, and its payment is still Sent. Slate 10 at 7,199 seconds is one second short,
// slate 11 at 7,200 is overdue, and slate 12 is older still but its payment is Finalized.
TEST_F(OutboxSteps, ADeliveredEntryIsOverdueTwoHoursOnWhileItsSendWaits) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        add_tx(s, sid(10), TxDirection::Outgoing, TxStatus::Sent);
        add_tx(s, sid(11), TxDirection::Outgoing, TxStatus::Sent);
        add_tx(s, sid(12), TxDirection::Outgoing, TxStatus::Finalized);
    });
    entry(10, SlateStage::S1, ContactOutboxState::Delivered, kNow - 9000, kNow - 7'199);
    entry(11, SlateStage::S1, ContactOutboxState::Delivered, kNow - 9000, kNow - 7'200);
    entry(12, SlateStage::S1, ContactOutboxState::Delivered, kNow - 9000, kNow - 9'000);
    // Shares slate 11 with the overdue entry but is still Queued with no delivery time. It stays
    // false, so the flag belongs to the entry and not to the slate, and the 9,000 seconds since
    // creation do not count.
    entry(11, SlateStage::S1, ContactOutboxState::Queued, kNow - 9000);
    auto views = db_tasks::read_contact_outbox(*w.env, cid(1));
    ASSERT_TRUE(views.has_value()) << views.error().message();
    std::vector<bool> overdue;
    for (const auto& v : *views) overdue.push_back(std::get<db_tasks::OutboxView>(v).overdue);
    // The views are compared by position, so this also relies on entries coming back in the order
    // they were inserted.
    EXPECT_EQ(overdue, (std::vector<bool>{false, true, false, false}));
}

// A row that cannot be decoded takes its own place in the list as a DamagedOutboxEntry carrying
// its id and error. The call as a whole still succeeds, and the entries before and after it come
// back as normal views.
TEST_F(OutboxSteps, ARowThatDoesNotReadHidesNoOtherEntry) {
    entry(10, SlateStage::S1, ContactOutboxState::Queued, kNow);
    entry(11, SlateStage::S2, ContactOutboxState::Queued, kNow);
    entry(12, SlateStage::S1, ContactOutboxState::Queued, kNow);
    // Raw SQL is needed because the typed insert takes a SlateStage value. The id 2 is the second
    // entry inserted above, which holds as long as the test starts from an empty outbox.
    raw(*w.env->store, "UPDATE contact_outbox SET stage = 'S9' WHERE id = 2");
    auto views = db_tasks::read_contact_outbox(*w.env, cid(1));
    ASSERT_TRUE(views.has_value()) << views.error().message();
    ASSERT_EQ(views->size(), 3u);
    EXPECT_TRUE(std::holds_alternative<db_tasks::OutboxView>((*views)[0]));
    const auto& bad = std::get<sc::DamagedOutboxEntry>((*views)[1]);
    EXPECT_EQ(bad.id, 2u);
    EXPECT_EQ(bad.error.message(), "stored contact outbox entry has a malformed stage");
    EXPECT_EQ(std::get<db_tasks::OutboxView>((*views)[2]).entry.slate_id, sid(12));
}

// Every entry here is Delivered at the present second, so only the payment's status can change the
// answer. An entry that should not be resent comes back as a success holding an empty optional,
// not as an error.
TEST_F(OutboxSteps, AnEntryIsResentOnlyWhileItsPaymentHasNotMovedOn) {
    struct Case {
        const char* name;
        TxDirection direction;
        TxStatus state;
        bool resent;
    };
    const Case cases[] = {
        {"outgoing still sent", TxDirection::Outgoing, TxStatus::Sent, true},
        {"received the other way", TxDirection::Incoming, TxStatus::Received, true},
        {"finalized", TxDirection::Incoming, TxStatus::Finalized, false},
        {"cancelled", TxDirection::Outgoing, TxStatus::Cancelled, false},
    };
    std::uint8_t slate = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own slate, 21 to 24, so no case finds the transaction of an earlier
        // one.
        ++slate;
        seed(*w.env->store, [&](store::StoreTx& s) { add_tx(s, sid(slate), c.direction, c.state); });
        auto id = entry(slate, SlateStage::S1, ContactOutboxState::Delivered, kNow, kNow);
        auto got = db_tasks::read_outbox_entry(*w.env, id);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->has_value(), c.resent);
    }
    // An unknown id is answered the same way as a payment that has moved on: success with nothing
    // in it.
    EXPECT_FALSE(db_tasks::read_outbox_entry(*w.env, 999).value().has_value());
}

// All three entries are queued for contact 1, yet only the transaction linked to contact 1 has its
// transport rewritten. One linked to contact 2 and one with no link keep theirs, although queueing
// succeeds for them as well.
TEST_F(OutboxSteps, QueueingMarksOnlyThisContactsTransactionAsTravellingByMailbox) {
    TxId mine = 0, other = 0, unlinked = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        // The transport is passed explicitly because add_tx defaults to "murabox", the very value
        // queueing writes. With the default, the checks below could not tell a rewritten row from
        // an untouched one.
        mine = add_tx(s, sid(30), TxDirection::Outgoing, TxStatus::Sent, cid(1), "relay");
        other = add_tx(s, sid(31), TxDirection::Outgoing, TxStatus::Sent, cid(2), "relay");
        unlinked = add_tx(s, sid(32), TxDirection::Incoming, TxStatus::Received, std::nullopt, "relay");
    });
    for (auto slate : {30, 31, 32}) {
        auto id = db_tasks::queue_contact_outbox(*w.env, "armour", cid(1), sid(static_cast<std::uint8_t>(slate)),
                                                 SlateStage::S1);
        ASSERT_TRUE(id.has_value()) << id.error().message();
    }
    auto transport = [&](TxId id) {
        return peek(*w.env->store, [&](store::StoreTx& s) { return s.get_transaction(id); })->transport;
    };
    EXPECT_EQ(transport(mine), "murabox");
    EXPECT_EQ(transport(other), "relay");
    EXPECT_EQ(transport(unlinked), "relay");
    auto queued = peek(*w.env->store, [&](store::StoreTx& s) { return sc::list_contact_outbox(s, cid(1)); });
    ASSERT_EQ(queued.size(), 3u);
    // The caller passes no destination. It is looked up from the contact's stored mailboxes, where
    // add_contact wrote "peer-1" for contact 1.
    EXPECT_EQ(queued[0].destination, "peer-1");
    EXPECT_EQ(queued[0].state, ContactOutboxState::Queued);
    // A new entry is due at once, with no initial delay.
    EXPECT_EQ(queued[0].next_try_at, (store::Timestamp{kNow, 0}));

    // Contact 3 has a row but no mailboxes, so there is no destination to queue for. The step
    // reports it exactly like a contact that does not exist.
    seed(*w.env->store, [&](store::StoreTx& s) { add_contact(s, contact_row(3, ContactState::Paired), false); });
    auto refused = db_tasks::queue_contact_outbox(*w.env, "armour", cid(3), sid(30), SlateStage::S1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "no such contact");
}

// Each case gets its own slate and entry, then a single prune runs over all of them together. That
// shows both which rows go and that removing one leaves its neighbours alone.
TEST_F(OutboxSteps, PruningRemovesEntriesOfSettledPaymentsAndOldOnesNeverALivePaymentsQueuedEntry) {
    // Seven days in seconds, 7 * 86,400. The limit is inclusive: an entry aged exactly this much
    // is removed, one aged 604,799 seconds is kept.
    constexpr std::int64_t kWeek = 604'800;
    struct Case {
        const char* name;
        std::optional<std::pair<TxDirection, TxStatus>> tx;
        SlateStage stage;
        ContactOutboxState state;
        std::int64_t created;
        std::optional<std::int64_t> delivered;
        bool removed;
    };
    // Confirmed and Expired payments lose their queued entry at once, whatever its age. For a
    // cancelled payment only the outgoing S1 goes; the outgoing S3 and the incoming S2 stay. Age
    // matters only for Delivered and Stuck entries without a live payment: a Sent payment keeps
    // both, even after three weeks, and a Queued entry without a payment does not age out. The
    // case one second short was created a full week ago, so a delivered entry's age runs from
    // delivery, not creation.
    const Case cases[] = {
        {"queued, payment sent",
         {{TxDirection::Outgoing, TxStatus::Sent}},
         SlateStage::S1,
         ContactOutboxState::Queued,
         kNow - 2 * kWeek,
         std::nullopt,
         false},
        {"queued, payment received",
         {{TxDirection::Incoming, TxStatus::Received}},
         SlateStage::S2,
         ContactOutboxState::Queued,
         kNow - 2 * kWeek,
         std::nullopt,
         false},
        {"queued, payment posted",
         {{TxDirection::Outgoing, TxStatus::Posted}},
         SlateStage::S3,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         false},
        {"queued, payment confirmed",
         {{TxDirection::Outgoing, TxStatus::Confirmed}},
         SlateStage::S1,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         true},
        {"queued, payment expired",
         {{TxDirection::Incoming, TxStatus::Expired}},
         SlateStage::S2,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         true},
        {"queued, incoming cancelled",
         {{TxDirection::Incoming, TxStatus::Cancelled}},
         SlateStage::S2,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         false},
        {"queued S3, outgoing cancelled",
         {{TxDirection::Outgoing, TxStatus::Cancelled}},
         SlateStage::S3,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         false},
        {"queued S1, outgoing cancelled",
         {{TxDirection::Outgoing, TxStatus::Cancelled}},
         SlateStage::S1,
         ContactOutboxState::Queued,
         kNow,
         std::nullopt,
         true},
        {"delivered a week ago", std::nullopt, SlateStage::S1, ContactOutboxState::Delivered, kNow - kWeek,
         kNow - kWeek, true},
        {"delivered a week less a second ago", std::nullopt, SlateStage::S1, ContactOutboxState::Delivered,
         kNow - kWeek, kNow - kWeek + 1, false},
        {"delivered long ago, payment still sent",
         {{TxDirection::Outgoing, TxStatus::Sent}},
         SlateStage::S1,
         ContactOutboxState::Delivered,
         kNow - 3 * kWeek,
         kNow - 3 * kWeek,
         false},
        {"stuck a week, no payment", std::nullopt, SlateStage::S1, ContactOutboxState::Stuck, kNow - kWeek,
         std::nullopt, true},
        {"stuck a week, payment sent",
         {{TxDirection::Outgoing, TxStatus::Sent}},
         SlateStage::S1,
         ContactOutboxState::Stuck,
         kNow - kWeek,
         std::nullopt,
         false},
        {"queued long ago, no payment", std::nullopt, SlateStage::S1, ContactOutboxState::Queued, kNow - 3 * kWeek,
         std::nullopt, false},
    };
    std::vector<std::uint64_t> ids;
    std::uint8_t slate = 40;
    for (const auto& c : cases) {
        ++slate;
        // Cases without a transaction leave the slate unknown to the wallet, which is how the age
        // rules are reached without a payment status deciding first.
        if (c.tx) seed(*w.env->store, [&](store::StoreTx& s) { add_tx(s, sid(slate), c.tx->first, c.tx->second); });
        ids.push_back(entry(slate, c.stage, c.state, c.created, c.delivered));
    }
    auto removed = db_tasks::prune_contact_outbox(*w.env);
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto left = peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact_outbox(s, ids[i]); });
        EXPECT_EQ(!left.has_value(), cases[i].removed);
        // The bool adds 1 for each case marked as removed, 5 in this table, and the count returned
        // by the step has to match the rows that are really gone.
        expected += cases[i].removed;
    }
    EXPECT_EQ(*removed, expected);
    // With the clock unchanged, a second run finds nothing more, so nothing kept by the first run
    // was merely postponed.
    EXPECT_EQ(db_tasks::prune_contact_outbox(*w.env).value(), 0u);
}

// Contact 3 exists without mailboxes and contact 9 does not exist at all. Both give the same
// error, so a caller that gets a contact can rely on its mailboxes being there.
TEST_F(OutboxSteps, AContactIsReadWithItsMailboxesOrNotAtAll) {
    seed(*w.env->store, [&](store::StoreTx& s) { add_contact(s, contact_row(3, ContactState::Paired), false); });
    auto got = db_tasks::read_contact_with_mailboxes(*w.env, cid(1));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->mailboxes.peer_mailbox, "peer-1");
    EXPECT_EQ(db_tasks::read_contact_with_mailboxes(*w.env, cid(3)).error().message(), "no such contact");
    EXPECT_EQ(db_tasks::read_contact_with_mailboxes(*w.env, cid(9)).error().message(), "no such contact");
}

}  // namespace
}  // namespace korvo::wallet
