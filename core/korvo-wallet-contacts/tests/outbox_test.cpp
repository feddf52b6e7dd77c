// The contact outbox between two paired wallets on a relay kept in memory,
// under a clock the test moves: delivery, the retry table while the relay is
// down, giving up after a day, catch-up runs, resending, and the relay mode.
#include <gtest/gtest.h>

#include "contacts_fixture.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/outbox.hpp"

namespace korvo::wallet_contacts {
namespace {

using namespace testing;
using wallet::WalletEventKind;

class Outbox : public ::testing::Test {
  protected:
    ContactsEnv t;
    std::unique_ptr<TestWallet> a = t.wallet();
    std::unique_ptr<TestWallet> b = t.wallet();
    sc::ContactRecord bob_at_a;

    void SetUp() override { bob_at_a = t.pair(*a, *b).first; }

    /// Queues a declined notice for B about a fresh slate id; its entry id.
    std::uint64_t queue_notice(std::uint8_t tag) {
        store::SlateId slate{};
        slate.fill(tag);
        wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Declined, slate, std::nullopt};
        auto q = t.run(invoices::queue_notice_for_contact(*a->cw, bob_at_a.id, store::SlateStage::I1, n));
        EXPECT_TRUE(q) << q.error();
        return entries().back().id;
    }
    std::vector<sc::ContactOutboxEntry> entries() {
        return a->read([&](store::StoreTx& s) { return sc::list_contact_outbox(s, bob_at_a.id); }).value();
    }
    OutboxReport run_due(bool catch_up = false) {
        auto r = t.run(outbox::deliver_due(t.ctx, *a->cw, catch_up));
        EXPECT_TRUE(r) << r.error();
        return r.value_or(OutboxReport{});
    }
};

TEST_F(Outbox, RetriesFollowTheTableUntilStuckAfterADayThenAResendDelivers) {
    const std::int64_t queued_at = t.clock->secs();
    const auto id = queue_notice(1);
    t.relay->down.insert("relay.example:443");
    a->take_events();

    // Each failure schedules the next try by the attempts counted so far.
    struct Step {
        std::int64_t at;  // seconds after queueing
        std::uint32_t attempts;
        std::int64_t next;  // next try, seconds after queueing
    };
    const std::vector<Step> steps = {
        {0, 1, 30}, {30, 2, 150}, {150, 3, 750}, {750, 4, 2'550}, {2'550, 5, 4'350},
    };
    for (const auto& s : steps) {
        t.clock->set(queued_at + s.at);
        EXPECT_EQ(run_due(), (OutboxReport{0, 1, 0})) << s.at;
        const auto e = entries().back();
        EXPECT_EQ(e.attempts, s.attempts);
        EXPECT_EQ(e.next_try_at.secs, queued_at + s.next);
        EXPECT_EQ(e.state, store::ContactOutboxState::Queued);
        // Not due before its time.
        t.clock->set(queued_at + s.next - 1);
        EXPECT_EQ(run_due(), (OutboxReport{}));
    }
    EXPECT_EQ(a->count(WalletEventKind::OutboxStuck), 0u);

    // The first failure a day after queueing gives the entry up.
    t.clock->set(queued_at + 86'400);
    EXPECT_EQ(run_due(), (OutboxReport{0, 1, 1}));
    EXPECT_EQ(entries().back().state, store::ContactOutboxState::Stuck);
    EXPECT_EQ(a->count(WalletEventKind::OutboxStuck), 1u);
    t.clock->advance(3'600);
    EXPECT_EQ(run_due(), (OutboxReport{}));

    // Back up: a resend posts the stuck entry, without an event.
    t.relay->down.clear();
    auto again = t.run(contact_outbox_resend(t.ctx, *a->cw, id));
    ASSERT_TRUE(again) << again.error();
    const auto done = entries().back();
    EXPECT_EQ(done.state, store::ContactOutboxState::Delivered);
    EXPECT_EQ(done.attempts, 7u);
    EXPECT_EQ(t.relay->held(), 1u);
    EXPECT_EQ(a->count(WalletEventKind::OutboxDelivered), 0u);
}

TEST_F(Outbox, DeliveryEmitsAfterTheWriteAndCatchUpTakesWhatIsDueWithinADay) {
    queue_notice(1);
    queue_notice(2);
    EXPECT_EQ(run_due(), (OutboxReport{2, 0, 0}));
    EXPECT_EQ(a->count(WalletEventKind::OutboxDelivered), 2u);
    for (const auto& e : entries()) EXPECT_EQ(e.state, store::ContactOutboxState::Delivered);

    t.relay->down.insert("relay.example:443");
    queue_notice(3);
    EXPECT_EQ(run_due(), (OutboxReport{0, 1, 0}));
    t.relay->down.clear();
    // Due in 30 s: a plain run leaves it, a catch-up run takes it.
    EXPECT_EQ(run_due(), (OutboxReport{}));
    EXPECT_EQ(run_due(true), (OutboxReport{1, 0, 0}));
    EXPECT_EQ(t.relay->held(), 3u);
}

TEST_F(Outbox, RunsAndResendsNeedTheRelayOnlineButQueueingDoesNot) {
    const auto id = queue_notice(1);
    const std::size_t posts = t.relay->posts;
    for (auto mode : {ContactRelayMode::Offline, ContactRelayMode::MuraboxOff}) {
        auto ctx = t.ctx;
        ctx.mode = mode;
        const auto expected =
            mode == ContactRelayMode::Offline ? ContactsErrorKind::Offline : ContactsErrorKind::MuraboxOff;
        auto run = t.run(outbox::deliver_due(ctx, *a->cw, false));
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().kind(), expected);
        auto resend = t.run(contact_outbox_resend(ctx, *a->cw, id));
        ASSERT_FALSE(resend);
        EXPECT_EQ(resend.error().kind(), expected);
        // Queued and delivered later: the immediate delivery stays quiet.
        t.run(invoices::queue_and_deliver(ctx, *a->cw));
    }
    EXPECT_EQ(entries().back().attempts, 0u);
    EXPECT_EQ(t.relay->posts, posts);
    auto unknown = t.run(contact_outbox_resend(t.ctx, *a->cw, id + 100));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), ContactsErrorKind::UnknownTransaction);
}

TEST_F(Outbox, AnAnswerUnderASlateAnotherContactHoldsIsRefusedAndQueuesNothing) {
    auto c = t.wallet();
    const auto carol_at_a = t.pair(*a, *c).first;
    store::SlateId slate{};
    slate.fill(7);
    ASSERT_TRUE(a->write([&](store::StoreTx& s) { return store::extra::link_slate_contact(s, slate, carol_at_a.id); }));
    const auto before = entries().size();
    auto queued = t.run(invoices::queue_answer_for_contact(
        *a->cw, bob_at_a, invoices::ContactAnswer{"{}", slate, store::SlateStage::S2, 1}));
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error().kind(), ContactsErrorKind::NotForThisInstall);
    EXPECT_EQ(queued.error().message(), "sealed for another wallet or install");
    EXPECT_EQ(entries().size(), before);
}

TEST(OutboxRetryTable, DelaysByAttempts) {
    EXPECT_EQ(outbox::retry_delay(0), 30);
    EXPECT_EQ(outbox::retry_delay(1), 30);
    EXPECT_EQ(outbox::retry_delay(2), 120);
    EXPECT_EQ(outbox::retry_delay(3), 600);
    EXPECT_EQ(outbox::retry_delay(4), 1'800);
    EXPECT_EQ(outbox::retry_delay(1'000), 1'800);
}

}  // namespace
}  // namespace korvo::wallet_contacts
