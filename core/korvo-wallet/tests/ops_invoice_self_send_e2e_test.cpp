// Invoices by file and self-sends against the node stand-in: B issues, A
// pays, B finalizes and posts, the block confirms both sides to the unit;
// consolidate and split reshape A's coins; a refused post leaves the
// self-send finalized with its inputs locked until it is cancelled.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "korvo/store/extra_links.hpp"
#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/invoice_sweep.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/self_send.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "sync_wallets_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::state_of;
using ops_testing::total_of;

void write_text(const std::filesystem::path& p, const transport::SlatePayload& payload) {
    auto text = transport::payload_text(payload);
    ASSERT_TRUE(text);
    std::ofstream(p) << *text;
}

std::vector<store::WalletOutputRecord> outputs_of(const Wallet& w) {
    auto rows = read_transaction(*w.open_state().value()->env->store,
                                 [](store::StoreTx& s) { return s.list_outputs(0, std::nullopt); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<store::WalletOutputRecord>{};
}

std::size_t count_status(const Wallet& w, store::OutputStatus st) {
    auto rows = outputs_of(w);
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const auto& o) { return o.status == st; }));
}

std::optional<tx_kernels::SlateKernel> kernel_of(const Wallet& w, const store::SlateId& id) {
    auto k = read_transaction(*w.open_state().value()->env->store,
                              [&](store::StoreTx& s) { return tx_kernels::final_slate_kernel(s, id); });
    EXPECT_TRUE(k);
    return k ? *k : std::nullopt;
}

TEST(InvoicesOnStandIn, IssuedPaidFinalizedAndConfirmedOnBothSides) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    const std::uint64_t a_before = total_of(*t.a);
    constexpr std::uint64_t kAmount = 123'000'000;

    const auto i1 = t.files.path / "invoice.slate";
    InvoiceRequest req;
    req.amount = kAmount;
    req.time_to_live = 1440;
    req.message = "for the lamp";
    req.target = SlateTarget::export_to("file", i1);
    auto issued = t.env.run(issue_invoice(*t.b, req));
    ASSERT_TRUE(issued) << issued.error().chain();
    EXPECT_EQ(state_of(*t.b, issued->tx_id), store::TxStatus::Received);

    PayInvoiceRequest pay{"file", i1.string(), kAmount - 1, SendParams{}, std::nullopt, std::nullopt};
    auto wrong = t.env.run(pay_invoice(*t.a, pay));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, InvoiceFlowError::Kind::AmountMismatch);

    pay.approved_amount = kAmount;
    auto paid = t.env.run(pay_invoice(*t.a, pay));
    ASSERT_TRUE(paid) << paid.error().chain();
    EXPECT_EQ(paid->slate_id, issued->slate_id);
    EXPECT_EQ(state_of(*t.a, paid->tx_id), store::TxStatus::Sent);
    auto twice = t.env.run(pay_invoice(*t.a, pay));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, InvoiceFlowError::Kind::AlreadyPaid);
    EXPECT_EQ(twice.error().f.tx_id, paid->tx_id);

    const auto i2 = t.files.path / "invoice.slate.response";
    write_text(i2, paid->answer);
    // An I1 handed to the finalizing side is the wrong stage.
    auto early = t.env.run(finalize_invoice(*t.b, {"file", i1.string()}));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, InvoiceFlowError::Kind::WrongStage);

    auto done = t.env.run(finalize_invoice(*t.b, {"file", i2.string()}));
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(done->tx_id, issued->tx_id);
    EXPECT_EQ(state_of(*t.b, issued->tx_id), store::TxStatus::Posted);
    // The payer never holds the final slate; its I2 gives the same kernel.
    ASSERT_TRUE(done->final_slate.kernel);
    auto payer_kernel = kernel_of(*t.a, paid->slate_id);
    ASSERT_TRUE(payer_kernel);
    EXPECT_EQ(payer_kernel->excess, done->final_slate.kernel->excess.bytes());
    // Finalizing the same answer again posts again and changes nothing.
    auto again = t.env.run(finalize_invoice(*t.b, {"file", i2.string()}));
    ASSERT_TRUE(again) << again.error().chain();
    // The issued invoice's final slate can be posted again like a send's.
    auto repost = t.env.run(post(*t.b, issued->tx_id, false));
    ASSERT_TRUE(repost) << repost.error().chain();

    t.node.mine(1);
    completed(t.env, *t.a);
    completed(t.env, *t.b);
    EXPECT_EQ(state_of(*t.a, paid->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(state_of(*t.b, issued->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*t.a), a_before - kAmount - paid->fee);
    EXPECT_EQ(total_of(*t.b), kAmount);
}

// The payer's answer file is written inside the payment's write transaction,
// before it commits: an answer that cannot be written, an answer file already
// there (left as it was) and a payment that does not commit after its answer
// was written each leave no payment, no locked coins and no answer; the
// payment after them is stored with its answer in its file.
TEST(InvoicesOnStandIn, AnInvoicePaymentIsStoredOnlyWithItsAnswerFile) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    const auto i1 = t.files.path / "invoice.slate";
    InvoiceRequest req;
    req.amount = 70'000'000;
    req.time_to_live = 1440;
    req.target = SlateTarget::export_to("file", i1);
    auto issued = t.env.run(issue_invoice(*t.b, req));
    ASSERT_TRUE(issued) << issued.error().chain();
    auto& a_store = *t.a->open_state().value()->env->store;
    auto sql = [&](const std::string& text) {
        auto r =
            write_transaction(a_store, [&](store::StoreTx& s) { return store::testing::exec_sql(s, text.c_str()); });
        ASSERT_TRUE(r) << r.error().message();
    };
    std::string slate_hex;
    for (auto b : issued->slate_id) slate_hex += fmt::format("{:02x}", b);
    // A payment of a parked invoice marks it paid in the same transaction,
    // after the answer is written: refusing that mark stops the commit.
    sql("INSERT INTO pending_invoices (slate_id, sender_key, sender_address, received_at, status, codec, sealed) "
        "VALUES (x'" +
        slate_hex + "', 'key', 'payee@relay', 0, 'parked', 'legacy-v3', x'00')");
    sql("CREATE TRIGGER refuse_paid BEFORE UPDATE ON pending_invoices BEGIN SELECT RAISE(ABORT, 'refused'); END");

    auto list = [&] {
        auto txs = read_transaction(a_store, [](store::StoreTx& s) { return s.list_transactions(0); });
        EXPECT_TRUE(txs);
        return txs ? txs->size() : 0u;
    };
    const auto before = list();
    const auto there = t.files.path / "there.response";
    std::ofstream(there) << "an earlier file";
    struct Case {
        const char* name;
        std::filesystem::path answer;
        std::optional<std::string> parked_sender;
        std::optional<InvoiceFlowError::Kind> kind;
    };
    const Case cases[] = {
        {"a folder nobody may write in", "/sys/kernel/invoice.slate.response", std::nullopt,
         InvoiceFlowError::Kind::NotWritten},
        {"a file already there", there, std::nullopt, InvoiceFlowError::Kind::NotWritten},
        {"a payment that does not commit", t.files.path / "uncommitted.response", "payee@relay", std::nullopt},
    };
    for (const auto& c : cases) {
        PayInvoiceRequest pay{"file", i1.string(), req.amount, SendParams{}, c.parked_sender, c.answer};
        auto refused = t.env.run(pay_invoice(*t.a, pay));
        ASSERT_FALSE(refused) << c.name;
        if (c.kind) {
            EXPECT_EQ(refused.error().kind, *c.kind) << c.name << ": " << refused.error().chain();
        }
        EXPECT_EQ(list(), before) << c.name << ": the payment was stored";
        EXPECT_EQ(count_status(*t.a, store::OutputStatus::Locked), 0u) << c.name;
        if (c.answer != there) {
            EXPECT_FALSE(std::filesystem::exists(c.answer)) << c.name << ": an answer was left";
        }
    }
    std::ifstream kept(there);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier file");

    // A full disk: nothing is paid, and the error says so rather than a
    // payment stored but not delivered.
    ASSERT_FALSE(t.env.registry->register_transport(
        std::make_shared<ops_testing::FaultyFiles>("file-full", ops_testing::disk_full)));
    const auto full = t.files.path / "full.response";
    PayInvoiceRequest on_full{"file-full", i1.string(), req.amount, SendParams{}, std::nullopt, full};
    auto refused = t.env.run(pay_invoice(*t.a, on_full));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, InvoiceFlowError::Kind::NotWritten);
    EXPECT_EQ(refused.error().message(), "nothing was paid: the disk is full");
    EXPECT_NE(refused.error().chain().find("No space left on device"), std::string::npos) << refused.error().chain();
    EXPECT_EQ(list(), before);
    EXPECT_EQ(count_status(*t.a, store::OutputStatus::Locked), 0u);
    EXPECT_FALSE(std::filesystem::exists(full));
    EXPECT_FALSE(std::filesystem::exists(transport::file::temp_path(full)));

    const auto answer = t.files.path / "invoice.slate.response";
    PayInvoiceRequest pay{"file", i1.string(), req.amount, SendParams{}, std::nullopt, answer};
    auto paid = t.env.run(pay_invoice(*t.a, pay));
    ASSERT_TRUE(paid) << paid.error().chain();
    EXPECT_EQ(state_of(*t.a, paid->tx_id), store::TxStatus::Sent);
    EXPECT_GT(count_status(*t.a, store::OutputStatus::Locked), 0u);
    std::ifstream written(answer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), *transport::payload_text(paid->answer));
    auto done = t.env.run(finalize_invoice(*t.b, {"file", answer.string()}));
    EXPECT_TRUE(done) << done.error().chain();
}

// A stop between the payer's answer file and the payment's commit leaves an
// answer of no payment: the next open moves it aside under a marked name and
// no coin stays locked; the invoice is then paid, and finalized, as any.
TEST(InvoicesOnStandIn, AStopBeforeAPaymentIsStoredLeavesItsAnswerMarkedAtTheNextOpen) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    const auto i1 = t.files.path / "request-0badc0de.tx";
    InvoiceRequest req;
    req.amount = 70'000'000;
    req.time_to_live = 1440;
    req.target = SlateTarget::export_to("file", i1);
    ASSERT_TRUE(t.env.run(issue_invoice(*t.b, req)));
    ASSERT_FALSE(t.env.registry->register_transport(std::make_shared<ops_testing::StoppingFiles>()));
    const auto answer = transport::file::response_path(i1);
    PayInvoiceRequest stopped{"file-stop", i1.string(), req.amount, SendParams{}, std::nullopt, answer};
    EXPECT_FALSE(t.env.run(pay_invoice(*t.a, stopped)));
    ASSERT_TRUE(std::filesystem::exists(answer)) << "the stop leaves the whole answer";

    const auto secrets = t.a->context().secrets;
    const auto node = t.a->context().node;
    auto reopen = [&] {
        t.a->lock();
        t.a = t.env.wallet(t.fa.path, secrets, node, Network::Zevadev);
        ASSERT_TRUE(t.env.run(open(*t.a, crypto::Secret("pass-word-a"))));
    };
    reopen();
    auto unsent = answer;
    unsent += ".unsent";
    EXPECT_FALSE(std::filesystem::exists(answer));
    EXPECT_TRUE(std::filesystem::exists(unsent));
    EXPECT_EQ(count_status(*t.a, store::OutputStatus::Locked), 0u);

    // A stop while the answer is written leaves the whole answer under the
    // writer's temporary name: the next open moves that aside too, under the
    // answer's own marked name.
    ASSERT_FALSE(t.env.registry->register_transport(
        std::make_shared<ops_testing::FaultyFiles>("file-cut", ops_testing::stop_while_written)));
    const auto cut_answer = t.files.path / "cut.response";
    PayInvoiceRequest cut{"file-cut", i1.string(), req.amount, SendParams{}, std::nullopt, cut_answer};
    EXPECT_FALSE(t.env.run(pay_invoice(*t.a, cut)));
    const auto temp = transport::file::temp_path(cut_answer);
    ASSERT_TRUE(std::filesystem::exists(temp)) << "the stop leaves the whole answer in the temporary file";
    ASSERT_FALSE(std::filesystem::exists(cut_answer));
    reopen();
    auto cut_unsent = cut_answer;
    cut_unsent += ".unsent";
    EXPECT_FALSE(std::filesystem::exists(temp));
    ASSERT_TRUE(std::filesystem::exists(cut_unsent));
    EXPECT_TRUE(transport::file::read_slate_file(cut_unsent)) << "the answer moved aside whole";
    EXPECT_EQ(count_status(*t.a, store::OutputStatus::Locked), 0u);

    PayInvoiceRequest pay{"file", i1.string(), req.amount, SendParams{}, std::nullopt, answer};
    auto paid = t.env.run(pay_invoice(*t.a, pay));
    ASSERT_TRUE(paid) << paid.error().chain();
    auto done = t.env.run(finalize_invoice(*t.b, {"file", answer.string()}));
    EXPECT_TRUE(done) << done.error().chain();
}

TEST(InvoicesOnStandIn, SweepDeletesOldParkedInvoicesAndCancelsAnExpiredIssuedOne) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    const auto i1 = t.files.path / "old.slate";
    InvoiceRequest req;
    req.amount = 50'000'000;
    req.time_to_live = 20;
    req.target = SlateTarget::export_to("file", i1);
    auto issued = t.env.run(issue_invoice(*t.b, req));
    ASSERT_TRUE(issued) << issued.error().chain();
    auto paid =
        t.env.run(pay_invoice(*t.a, {"file", i1.string(), req.amount, SendParams{}, std::nullopt, std::nullopt}));
    ASSERT_TRUE(paid) << paid.error().chain();

    // Parked invoices: one received exactly at the cutoff goes, one a
    // nanosecond later stays, a paid one stays however old.
    auto& store = *t.b->open_state().value()->env->store;
    const store::Timestamp cutoff{1'000, 5};
    auto park = [&](std::uint8_t tag, std::int64_t nanos, const char* status) {
        auto r = write_transaction(store, [&](store::StoreTx& s) {
            const std::string sql =
                "INSERT INTO pending_invoices (slate_id, sender_key, sender_address, received_at, "
                "status, codec, sealed) VALUES (x'" +
                std::string(30, '0') + fmt::format("{:02x}", tag) + "', 'key', 'addr', " + std::to_string(nanos) +
                ", '" + status + "', 'legacy-v3', x'00')";
            return store::testing::exec_sql(s, sql.c_str());
        });
        ASSERT_TRUE(r) << r.error().message();
    };
    park(1, cutoff.as_nanos(), "parked");
    park(2, cutoff.as_nanos() + 1, "declined");
    park(3, 0, "paid");
    park(4, 0, "declined");
    auto expired =
        write_transaction(store, [&](store::StoreTx& s) { return murabox_invoice::expire_parked_invoices(s, cutoff); });
    ASSERT_TRUE(expired) << expired.error().message();
    ASSERT_EQ(expired->size(), 2u);
    EXPECT_EQ((*expired)[0][15], 4);  // listed by arrival
    EXPECT_EQ((*expired)[1][15], 1);
    auto left = write_transaction(store, [](store::StoreTx& s) { return store::extra::list_pending_invoices(s); });
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2u);
    park(5, 0, "parked");

    // An hour: the two old parked invoices go, the paid one stays; the
    // issued invoice is not an hour old.
    auto hour = t.env.run(murabox_invoice::sweep_invoices(*t.b, {3600, 0}));
    ASSERT_TRUE(hour) << hour.error().message();
    EXPECT_TRUE(hour->expired_issued.empty());
    ASSERT_EQ(hour->expired_parked.size(), 2u);
    EXPECT_EQ(hour->expired_parked[0][15], 5);
    EXPECT_EQ(hour->expired_parked[1][15], 2);
    // With the shortest expiry the issued invoice is old enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto swept = t.env.run(murabox_invoice::sweep_invoices(*t.b, {0, 1}));
    ASSERT_TRUE(swept) << swept.error().message();
    EXPECT_EQ(swept->expired_issued, std::vector<TxId>{issued->tx_id});
    EXPECT_TRUE(swept->expired_parked.empty());
    EXPECT_EQ(state_of(*t.b, issued->tx_id), store::TxStatus::Cancelled);
    EXPECT_EQ(total_of(*t.b), 0u);
    // The payer's answer to the cancelled invoice is no longer finalized.
    const auto i2 = t.files.path / "old.slate.response";
    write_text(i2, paid->answer);
    auto late = t.env.run(finalize_invoice(*t.b, {"file", i2.string()}));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, InvoiceFlowError::Kind::NotFinalizable);
    EXPECT_EQ(late.error().message(),
              fmt::format("transaction {} is cancelled and cannot be finalized", issued->tx_id));

    // A's payment, had it gone by relay, is abandoned once the chain is 10
    // blocks past its TTL cutoff and the node has its kernel nowhere; the
    // kernel comes from A's signed answer, as A holds no final slate.
    auto& a_store = *t.a->open_state().value()->env->store;
    auto moved = write_transaction(a_store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        const std::string sql =
            "UPDATE transactions SET transport = 'murabox' WHERE id = " + std::to_string(paid->tx_id);
        if (auto r = store::testing::exec_sql(s, sql.c_str()); !r) return r;
        return s.set_setting("refresh.last_confirmed_height", "1000");
    });
    ASSERT_TRUE(moved) << moved.error().message();
    auto payer = t.env.run(murabox_invoice::sweep_invoices(*t.a, {3600, 0}));
    ASSERT_TRUE(payer) << payer.error().message();
    EXPECT_EQ(payer->cancellable, std::vector<TxId>{paid->tx_id});
    EXPECT_EQ(state_of(*t.a, paid->tx_id), store::TxStatus::Sent);  // reported, never cancelled here
}

/// A payer's answer to an invoice B withdrew is owed the one withdrawn
/// notice only when it really pays that invoice: a changed signature, the
/// payment of another invoice (under its own id or this one's), a slate of
/// another stage, an invoice still open or a notice already sent are not.
TEST(InvoicesOnStandIn, OnlyAGenuineLatePaymentOfAWithdrawnInvoiceIsOwedItsNotice) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    std::vector<IssuedInvoice> issued;
    std::vector<transport::Slate> answers;
    for (int i = 0; i < 2; ++i) {
        const auto i1 = t.files.path / fmt::format("invoice-{}.slate", i);
        InvoiceRequest req;
        req.amount = 40'000'000 + i;
        req.time_to_live = 1440;
        req.target = SlateTarget::export_to("file", i1);
        auto made = t.env.run(issue_invoice(*t.b, req));
        ASSERT_TRUE(made) << made.error().chain();
        auto paid =
            t.env.run(pay_invoice(*t.a, {"file", i1.string(), req.amount, SendParams{}, std::nullopt, std::nullopt}));
        ASSERT_TRUE(paid) << paid.error().chain();
        auto answer = payments::policy_for("file").inspect(payments::transport_codecs("file"), paid->answer);
        ASSERT_TRUE(answer) << answer.error().message();
        issued.push_back(std::move(*made));
        answers.push_back(std::move(*answer));
    }
    // Cancelled with no relay to tell the payer: the notice is still owed.
    ASSERT_TRUE(t.env.run(cancel::cancel(*t.b, issued[0].tx_id)));
    ASSERT_EQ(state_of(*t.b, issued[0].tx_id), store::TxStatus::Cancelled);

    const auto& genuine = answers[0];
    auto forged_signature = genuine;
    forged_signature.sender->part_sig = answers[1].sender->part_sig;
    auto other_under_this_id = answers[1];
    other_under_this_id.id = genuine.id;
    auto other_stage = genuine;
    other_stage.stage = transport::SlateStage::S2;
    struct Case {
        const char* what;
        TxId tx;
        const transport::Slate* incoming;
        bool owed;
    };
    const std::vector<Case> cases = {
        {"the genuine late payment", issued[0].tx_id, &genuine, true},
        {"the payer's signature changed", issued[0].tx_id, &forged_signature, false},
        {"another invoice's payment", issued[0].tx_id, &answers[1], false},
        {"another invoice's payment under this id", issued[0].tx_id, &other_under_this_id, false},
        {"a slate of another stage", issued[0].tx_id, &other_stage, false},
        {"an invoice still open", issued[1].tx_id, &answers[1], false},
    };
    auto env = t.b->open_state().value()->env;
    const auto owed = [&](TxId tx, const transport::Slate& incoming) {
        auto r = read_transaction(*env->store,
                                  [&](store::StoreTx& s) { return notices::withdrawn_payment(s, tx, incoming); });
        EXPECT_TRUE(r) << r.error().message();
        return r && *r;
    };
    for (const auto& c : cases) EXPECT_EQ(owed(c.tx, *c.incoming), c.owed) << c.what;
    // Once the notice went out, nothing is owed any more.
    ASSERT_TRUE(db_tasks::mark_withdrawn_answered(*env, issued[0].tx_id));
    EXPECT_FALSE(owed(issued[0].tx_id, genuine));
}

/// A send's local expiry becomes its local cutoff mark, tip plus the
/// blocks asked for, and finalizing at that height is refused as expired
/// although the slate carries no TTL; a send without one has no mark.
TEST(SendsOnStandIn, ALocalExpiryEndsTheSendAtItsOwnCutoff) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    auto env = t.a->open_state().value()->env;
    const auto marks_of = [&](TxId id) { return db_tasks::read_transaction_details(*env, id).value().marks; };

    SendParams plain;
    plain.amount = 10'000'000;
    auto without = t.env.run(send(*t.a, plain, SlateTarget::export_to("file", t.files.path / "plain.slate")));
    ASSERT_TRUE(without) << without.error().chain();
    EXPECT_FALSE(marks_of(without->tx_id).local_cutoff);

    auto params = plain;
    params.local_expiry = 3;
    const auto s1 = t.files.path / "local.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    std::ifstream in(s1);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto slate =
        payments::policy_for("file").inspect(payments::transport_codecs("file"), transport::SlatePayload{text});
    ASSERT_TRUE(slate) << slate.error().message();
    EXPECT_FALSE(slate->ttl_cutoff_height) << "the local expiry stays with this wallet";
    const auto cutoff = static_cast<std::int64_t>(slate->height + 3);
    EXPECT_EQ(marks_of(sent->tx_id).local_cutoff, cutoff);

    ASSERT_TRUE(t.env.run(receive_file(*t.b, s1)));
    t.node.mine(3);
    auto late = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), false));
    ASSERT_FALSE(late);
    EXPECT_TRUE(
        late.error().message().starts_with(fmt::format("slate expired at height {}, the chain tip is at ", cutoff)))
        << late.error().message();

    // Cleared, the cutoff goes and every other mark stays.
    ASSERT_TRUE(db_tasks::mark_withdrawn_answered(*env, sent->tx_id));
    auto cleared = write_transaction(
        *env->store, [&](store::StoreTx& s) { return marks::set_local_cutoff(s, sent->tx_id, std::nullopt); });
    ASSERT_TRUE(cleared) << cleared.error().message();
    const auto after = marks_of(sent->tx_id);
    EXPECT_FALSE(after.local_cutoff);
    EXPECT_TRUE(after.withdrawn_answered);
}

TEST(SelfSendOnStandIn, ConsolidateThenSplitToTheLastUnit) {
    TwoWallets t;
    t.fund();
    t.open(t.node.process->url(), t.node.process->url());
    const std::uint64_t before = total_of(*t.a);
    const auto spendable = count_status(*t.a, store::OutputStatus::Unspent);
    ASSERT_GE(spendable, 2u);

    auto merged = t.env.run(self_send(*t.a, 0, 1));
    ASSERT_TRUE(merged) << merged->tx_id << " " << merged.error().chain();
    EXPECT_EQ(merged->outputs, 1u);
    EXPECT_EQ(merged->fee, std::max<std::uint64_t>(1, 4 + 1 - merged->inputs) * kBaseFee);
    EXPECT_EQ(state_of(*t.a, merged->tx_id), store::TxStatus::Posted);
    t.node.mine(1);
    completed(t.env, *t.a);
    EXPECT_EQ(state_of(*t.a, merged->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*t.a), before - merged->fee);

    auto split = t.env.run(self_send(*t.a, 3, 1));
    ASSERT_TRUE(split) << split.error().chain();
    EXPECT_EQ(split->outputs, 3u);
    EXPECT_EQ(split->fee, (4 * 3 + 1 - split->inputs) * kBaseFee);
    t.node.mine(1);
    completed(t.env, *t.a);
    EXPECT_EQ(total_of(*t.a), before - merged->fee - split->fee);
    // The three new outputs: equal values, the remainder on the last.
    std::vector<std::uint64_t> made;
    for (const auto& o : outputs_of(*t.a)) {
        const bool mine = o.tx_id && (*o.tx_id == split->tx_id || *o.tx_id == split->tx_id + 1);
        if (mine && o.status == store::OutputStatus::Unspent) made.push_back(o.amount);  // not its spent input
    }
    ASSERT_EQ(made.size(), 3u);
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made[0], made[1]);
    EXPECT_LE(made[2] - made[0], 2u);
    EXPECT_EQ(made[0] + made[1] + made[2], split->amount);
}

TEST(SelfSendOnStandIn, ARefusedPostLeavesItFinalizedAndCancelEndsBothHalves) {
    TwoWallets t;
    t.fund();
    HidingNode proxy(static_cast<unsigned short>(t.node.process->port()));
    t.open(proxy.url(), t.node.process->url());
    const std::uint64_t before = total_of(*t.a);
    proxy.refuse("push_transaction");
    auto r = t.env.run(self_send(*t.a, 0, 1));
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().built);
    const TxId id = *r.error().built;
    EXPECT_TRUE(std::holds_alternative<FinalizeTxError>(r.error().error));
    EXPECT_EQ(state_of(*t.a, id), store::TxStatus::Finalized);
    EXPECT_EQ(state_of(*t.a, id + 1), store::TxStatus::Received);
    EXPECT_GE(count_status(*t.a, store::OutputStatus::Locked), 2u);

    auto c = t.env.run(cancel::cancel(*t.a, id));
    ASSERT_TRUE(c) << c.error().chain();
    EXPECT_EQ(state_of(*t.a, id), store::TxStatus::Cancelled);
    EXPECT_EQ(state_of(*t.a, id + 1), store::TxStatus::Cancelled);
    EXPECT_EQ(count_status(*t.a, store::OutputStatus::Locked), 0u);
    EXPECT_EQ(total_of(*t.a), before);
}

}  // namespace
}  // namespace korvo::wallet
