// Payment steps across two wallet databases, and the cancel step's guard
// against a state change made between its read and its write.
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/finalize.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::OutputStatus;
using store::SlateStage;
using store::TxStatus;
using testing::output;
using testing::WalletFixture;

// Both wallets store their side of the payment under this one id. rows_of lists slates by it
// alone, so a slate stored under another id does not show up in a snapshot.
const store::SlateId kPaymentSlate{0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A snapshot of four kinds of rows, so that a refused step can be shown to have left them as they
// were. The defaulted comparison goes vector by vector, with order and every field's own equality
// counting. Settings, counterparties and private contexts are not in it and need a read of their
// own.
struct Rows {
    std::vector<store::TxRecord> txs;
    std::vector<store::WalletOutputRecord> outputs;
    std::vector<store::SlateRecord> slates;
    std::vector<store::OutboxRecord> outbox;
    bool operator==(const Rows&) const = default;
};

// Takes all four lists inside one read transaction, so they describe the same moment even when
// another connection writes in between. A failed read marks the test as failed but does not stop
// it: the caller then gets empty Rows.
Rows rows_of(store::WalletStore& st) {
    auto r = read_transaction(st, [](store::StoreTx& s) -> store::StoreResult<Rows> {
        Rows out;
        auto t = s.list_transactions(0);
        if (!t) return std::unexpected(t.error());
        out.txs = *t;
        // Without a status the list holds outputs of every state. The tests rely on this to see
        // locked, unconfirmed and unspent rows side by side.
        auto o = s.list_outputs(0, std::nullopt);
        if (!o) return std::unexpected(o.error());
        out.outputs = *o;
        auto sl = s.list_slates(kPaymentSlate);
        if (!sl) return std::unexpected(sl.error());
        out.slates = *sl;
        auto ob = s.list_outbox(false);
        if (!ob) return std::unexpected(ob.error());
        out.outbox = *ob;
        return out;
    });
    EXPECT_TRUE(r.has_value());
    return r.value_or(Rows{});
}

class Payments : public ::testing::Test {
  protected:
    // Shared by both wallets, and declared first because the fixtures below take it in their
    // initializers; members are initialized in declaration order.
    std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(4);
    WalletFixture a{runtime};
    WalletFixture b{runtime};
    store::WalletOutputRecord in1 = output(1, 600, OutputStatus::Unspent, 10);
    store::WalletOutputRecord in2 = output(2, 500, OutputStatus::Unspent, 12);
    // Not stored by SetUp. It reaches the database only through a send plan, and its amount closes
    // the sum: 600 + 500 = 1000 sent + 10 fee + 90 change.
    store::WalletOutputRecord change = output(3, 90, OutputStatus::Unconfirmed);

    void SetUp() override {
        for (auto* w : {&a, &b}) {
            testing::seed(*w->env->store, [&](store::StoreTx& s) {
                ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
                ASSERT_TRUE(s.set_setting("refresh.last_confirmed_height", "100").has_value());
            });
        }
        // Only the first wallet gets funds. The second starts with no outputs, so what a receive
        // writes there stands alone in its snapshot.
        testing::seed(*a.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.insert_output(in1).has_value());
            ASSERT_TRUE(s.insert_output(in2).has_value());
        });
    }

    // Returns the callback that build_send runs against the open store. It only reads and
    // describes the send; the rows are written by build_send from the plan. The callback holds a
    // pointer to the fixture and must not outlive it.
    db_tasks::SendBuilder sender(std::string s1 = "S1 of the send") {
        return [this, s1](store::StoreOps& s, const store::Timestamp&) -> db_tasks::Result<db_tasks::SendPlan> {
            auto spendable = errors::lift(s.list_outputs(0, OutputStatus::Unspent));
            if (!spendable) return std::unexpected(spendable.error());
            db_tasks::SendPlan p;
            p.slate_id = kPaymentSlate;
            // Takes whatever is unspent at the time of the call, here 600 and 500. After one send
            // both are locked, so a second call would find no inputs to name.
            for (const auto& o : *spendable) p.inputs.push_back(o.commitment);
            p.change = {change};
            p.amount = 1000;
            p.fee = 10;
            p.transport = "murabox";
            p.destination = "peer@relay.example";
            p.slate = {kPaymentSlate, SlateStage::S1, "legacy-v2", crypto::Bytes(s1.begin(), s1.end())};
            p.context = crypto::SecretVec(crypto::Bytes{9, 9, 9});
            return p;
        };
    }

    // Runs the send as a store job on the wallet's runtime. A failure is recorded with its
    // message, but the test goes on with an empty record, so later checks may fail as a
    // consequence of the first.
    db_tasks::SendRecord send() {
        auto r =
            a.run(run_store_job(a.env, [b = sender()](const WalletEnv& env) { return db_tasks::build_send(env, b); }));
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
        return r.value_or(db_tasks::SendRecord{});
    }

    // Turns the sender's stored S1 into what the other wallet would be handed: the same id, stage,
    // codec and bytes, plus a sender address. The bytes must stay exact, since a receive compares
    // them to tell a repeat from a reused id.
    static db_tasks::IncomingSlate incoming(const store::SlateRecord& s1) {
        return {s1.slate_id, s1.stage, s1.codec, s1.bytes, std::string("sender@relay.example")};
    }

    // The counter shows whether the callback ran at all, which the result of a receive alone would
    // not prove. It is held by pointer, so the caller's int must live as long as the callback.
    static db_tasks::ReceiveBuilder receiver(int* calls) {
        return [calls](store::StoreOps&, const db_tasks::IncomingSlate& in,
                       const store::Timestamp&) -> std::expected<db_tasks::ReceivePlan, ReceiveError> {
            ++*calls;
            db_tasks::ReceivePlan p;
            p.output = output(7, 1000, OutputStatus::Unconfirmed);
            p.amount = 1000;
            p.transport = "murabox";
            const std::string answer = "S2 answer";
            // The answer keeps the incoming id and codec and only moves the stage on to S2.
            p.answer = {in.slate_id, SlateStage::S2, in.codec, crypto::Bytes(answer.begin(), answer.end())};
            p.context = crypto::SecretVec(crypto::Bytes{1, 2, 3});
            return p;
        };
    }
};

TEST_F(Payments, SendLocksInputsAndReceiveAnswersOnceForTheSameSlate) {
    const auto sent = send();
    const Rows after_send = rows_of(*a.env->store);
    ASSERT_EQ(after_send.txs.size(), 1u);
    EXPECT_EQ(after_send.txs[0].state, TxStatus::Sent);
    // Both inputs count in full, 600 + 500 = 1100, and the change is credited back as 90. The
    // difference, 1010, is the amount plus the fee.
    EXPECT_EQ(after_send.txs[0].amount_debited, 1100u);
    EXPECT_EQ(after_send.txs[0].amount_credited, 90u);
    for (const auto& o : after_send.outputs) {
        EXPECT_EQ(o.tx_id, std::optional<std::uint32_t>(sent.tx_id));
        // The change is recognised by its amount: 90 differs from both inputs, 600 and 500.
        EXPECT_EQ(o.status, o.amount == 90 ? OutputStatus::Unconfirmed : OutputStatus::Locked);
    }
    ASSERT_EQ(after_send.outbox.size(), 1u);
    EXPECT_EQ(after_send.outbox[0].destination, "peer@relay.example");
    EXPECT_EQ(sent.outbox_id, after_send.outbox[0].id);
    // The counterparty an answer must come from is written in the send's own transaction.
    EXPECT_EQ(db_tasks::read_counterparty(*a.env, sent.tx_id).value(), "peer@relay.example");

    int calls = 0;
    auto first = db_tasks::save_slate_counterparty(*b.env, incoming(sent.slate), receiver(&calls));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_FALSE(first->repeated);
    const Rows after_receive = rows_of(*b.env->store);
    ASSERT_EQ(after_receive.txs.size(), 1u);
    EXPECT_EQ(after_receive.txs[0].direction, store::TxDirection::Incoming);
    EXPECT_EQ(db_tasks::read_counterparty(*b.env, first->tx_id).value(), "sender@relay.example");

    // Same id and same bytes: the stored answer comes back under the same transaction. The count
    // staying at 1 shows that no second answer was built.
    auto again = db_tasks::save_slate_counterparty(*b.env, incoming(sent.slate), receiver(&calls));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->repeated);
    EXPECT_EQ(again->tx_id, first->tx_id);
    EXPECT_EQ(again->answer, first->answer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rows_of(*b.env->store), after_receive);

    // One extra byte under the known id makes it a different slate. It has to be refused, not
    // answered with the stored S2.
    auto other = sent.slate;
    other.bytes.push_back('!');
    auto refused = db_tasks::save_slate_counterparty(*b.env, incoming(other), receiver(&calls));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ReceiveError::Kind::SlateIdReused);
    EXPECT_EQ(refused.error().message(), "slate id was received before with another slate");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rows_of(*b.env->store), after_receive);

    // The read-only check tells the same three cases apart.
    EXPECT_TRUE(db_tasks::read_receive_check(*b.env, incoming(sent.slate)).value()->repeated);
    EXPECT_FALSE(db_tasks::read_receive_check(*b.env, incoming(other)).has_value());
    // The sender's own S1 is refused by its own receive, with its own error.
    auto own = db_tasks::save_slate_counterparty(*a.env, incoming(sent.slate), receiver(&calls));
    ASSERT_FALSE(own.has_value());
    EXPECT_EQ(own.error().kind, ReceiveError::Kind::OwnSlate);
    EXPECT_EQ(own.error().message(), "slate " + transport::slate_id_text(kPaymentSlate) +
                                         " was sent by this wallet as transaction " + std::to_string(sent.tx_id));
    EXPECT_EQ(db_tasks::read_receive_check(*a.env, incoming(sent.slate)).error().kind, ReceiveError::Kind::OwnSlate);
    EXPECT_EQ(rows_of(*a.env->store), after_send);
    EXPECT_EQ(calls, 1);
}

TEST_F(Payments, FailedBuilderAndSpentInputsWriteNothing) {
    const Rows before = rows_of(*a.env->store);
    auto failing = [](store::StoreOps& s, const store::Timestamp&) -> db_tasks::Result<db_tasks::SendPlan> {
        (void)s.set_setting("written.before.failure", "1");
        return std::unexpected(errors::WalletError::restore_scan_required());
    };
    // The builder's own error has to reach the caller with its text intact.
    auto r = db_tasks::build_send(*a.env, failing);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "a restore scan must complete before new outputs are created");
    EXPECT_EQ(rows_of(*a.env->store), before);

    send();
    const Rows after = rows_of(*a.env->store);
    // A second send naming the now locked inputs is refused as a whole.
    auto stale = [this](store::StoreOps&, const store::Timestamp&) -> db_tasks::Result<db_tasks::SendPlan> {
        // The plan names the input by hand because a list of unspent outputs would no longer
        // contain it. It also uses a fresh slate id, so a clash with the first send's id cannot be
        // what gets it refused.
        db_tasks::SendPlan p;
        p.slate_id = store::SlateId{7};
        p.inputs = {in1.commitment};
        p.slate = {p.slate_id, SlateStage::S1, "legacy-v2", {1}};
        return p;
    };
    EXPECT_FALSE(db_tasks::build_send(*a.env, stale).has_value());
    EXPECT_EQ(rows_of(*a.env->store), after);
}

TEST_F(Payments, CancelRefusesAStateChangedSinceItsReadAndOtherwiseUndoesTheSend) {
    const auto sent = send();
    auto candidate = db_tasks::read_cancel_candidate(*a.env, sent.tx_id);
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->tx.state, TxStatus::Sent);
    // The two locked inputs and the unconfirmed change, all tied to this transaction.
    EXPECT_EQ(candidate->outputs.size(), 3u);

    // A finalize slips in between the cancel's read and its write.
    auto other = a.second_connection();
    testing::seed(*other, [&](store::StoreTx& s) {
        auto tx = s.get_transaction(sent.tx_id);
        ASSERT_TRUE(tx && *tx);
        auto rec = **tx;
        rec.state = TxStatus::Finalized;
        ASSERT_TRUE(s.update_transaction(rec.id, rec).has_value());
    });
    const Rows finalized = rows_of(*other);
    // The candidate still says Sent while the row now says Finalized. write_cancel compares the
    // state it is given with the stored one and must stop before touching anything.
    auto changed = a.run(run_store_job(a.env, [&](const WalletEnv& env) {
        return db_tasks::write_cancel(env, sent.tx_id, candidate->tx.state, std::nullopt);
    }));
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message(), "transaction 1 changed while it was being cancelled");
    EXPECT_EQ(changed.error().kind(), errors::WalletErrorKind::ChangedDuringCancel);
    EXPECT_EQ(rows_of(*other), finalized);

    // With the state it read, the cancel undoes the send in one transaction.
    auto done = a.run(run_store_job(a.env, [&](const WalletEnv& env) {
        return db_tasks::write_cancel(env, sent.tx_id, TxStatus::Finalized, std::nullopt);
    }));
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(*done, (std::vector<tx_state::StateChange>{{sent.tx_id, TxStatus::Finalized, TxStatus::Cancelled}}));
    const Rows cancelled = rows_of(*other);
    ASSERT_EQ(cancelled.txs.size(), 1u);
    EXPECT_EQ(cancelled.txs[0].state, TxStatus::Cancelled);
    // Three outputs became two: the change is deleted, and the inputs return to Unspent, giving
    // 1100 to spend again.
    ASSERT_EQ(cancelled.outputs.size(), 2u);
    for (const auto& o : cancelled.outputs) EXPECT_EQ(o.status, OutputStatus::Unspent);
    EXPECT_TRUE(cancelled.outbox.empty());
    // The snapshot does not cover private contexts, hence this extra read. The outer value says
    // that the read worked, the inner one whether a context is left.
    auto context = read_transaction(*other, [](store::StoreTx& s) { return s.get_private_context(kPaymentSlate, 0); });
    ASSERT_TRUE(context.has_value());
    EXPECT_FALSE(context->has_value());

    // Cancelling again changes nothing.
    EXPECT_TRUE(db_tasks::write_cancel(*a.env, sent.tx_id, TxStatus::Cancelled, std::nullopt)->empty());
}

TEST_F(Payments, PostedSendIsNeverCancelledAndMissingOneDoesNotExist) {
    const auto sent = send();
    ASSERT_FALSE(db_tasks::mark_posted(*a.env, sent.tx_id).has_value());  // sent cannot jump to posted
    // Puts the row into Finalized directly, the state from which mark_posted accepts the step.
    testing::seed(*a.env->store, [&](store::StoreTx& s) {
        auto rec = **s.get_transaction(sent.tx_id);
        rec.state = TxStatus::Finalized;
        ASSERT_TRUE(s.update_transaction(rec.id, rec).has_value());
    });
    auto posted = db_tasks::mark_posted(*a.env, sent.tx_id);
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(**posted, (tx_state::StateChange{sent.tx_id, TxStatus::Finalized, TxStatus::Posted}));
    // Marking twice is a success with no change to report, unlike the refused jump from Sent
    // above.
    EXPECT_EQ(db_tasks::mark_posted(*a.env, sent.tx_id).value(), std::nullopt);
    const Rows before = rows_of(*a.env->store);
    // The state passed in matches the stored one, so the guard against a concurrent change does
    // not apply. The refusal comes from the rule on allowed state moves, shown as the cause in the
    // error chain.
    auto r = db_tasks::write_cancel(*a.env, sent.tx_id, TxStatus::Posted, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain(), "transaction state change rejected: transaction cannot move from posted to cancelled");
    EXPECT_EQ(rows_of(*a.env->store), before);
    EXPECT_EQ(db_tasks::write_cancel(*a.env, 77, TxStatus::Sent, std::nullopt).error().message(),
              "transaction 77 does not exist");
}

TEST_F(Payments, ReleaseOfASelfSendEndsBothHalvesAndWatchesThem) {
    // Two halves of a self-send: the outgoing one with its locked input and
    // change, the incoming one with its received output.
    std::uint32_t out_id = 0;
    std::uint32_t in_id = 0;
    testing::seed(*a.env->store, [&](store::StoreTx& s) {
        store::TxRecord half;
        half.slate_id = kPaymentSlate;
        half.transport = "self";
        half.state = TxStatus::Finalized;
        out_id = *s.create_transaction(half);
        // The same record is reused, so the incoming half carries the same slate id and the same
        // "self" transport as the outgoing one. The release is given only the outgoing id and must
        // find its partner from what is stored.
        half.direction = store::TxDirection::Incoming;
        half.state = TxStatus::Received;
        in_id = *s.create_transaction(half);
        auto locked = in1;
        locked.status = OutputStatus::Locked;
        locked.tx_id = out_id;
        // SetUp already stored this output, so the locked version replaces that row instead of
        // adding one.
        ASSERT_TRUE(s.save_output(locked).has_value());
        auto received = output(9, 590, OutputStatus::Unconfirmed, 0, 0, 0, in_id);
        ASSERT_TRUE(s.insert_output(received).has_value());
    });
    tx_state::WatchInfo watch;
    watch.excess.fill(0x09);
    watch.min_height = 90;
    watch.ended_at = 1530;
    auto r = db_tasks::write_release(*a.env, out_id, TxStatus::Finalized, watch);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The expected state is checked for the named half only. The other one is in Received and is
    // cancelled in the same call, listed second.
    EXPECT_EQ(*r, (std::vector<tx_state::StateChange>{{out_id, TxStatus::Finalized, TxStatus::Cancelled},
                                                      {in_id, TxStatus::Received, TxStatus::Cancelled}}));
    const Rows after = rows_of(*a.env->store);
    EXPECT_EQ(after.outputs.size(), 2u);  // the received output is gone, the input is back
    auto watched = read_transaction(*a.env->store, [](store::StoreTx& s) { return s.list_tx_watches(); });
    ASSERT_TRUE(watched.has_value());
    // One watch for each half, though the caller passed a single one.
    ASSERT_EQ(watched->size(), 2u);
    EXPECT_EQ((*watched)[0].second.excess, watch.excess);
    EXPECT_EQ((*watched)[0].second.min_height, 90u);
    // A release whose transaction changed meanwhile records nothing.
    EXPECT_EQ(db_tasks::write_release(*a.env, out_id, TxStatus::Finalized, watch).error().message(),
              "transaction 1 changed while it was being cancelled");
}

}  // namespace
}  // namespace korvo::wallet
