// Payments against one node stand-in shared by the tests of this binary:
// a second copy of a wallet spends an input of a send (the send is
// cancelled, marked and the wallet refreshed), a send whose time ran out is
// neither finalized nor posted again, and the post step holds the wallet's
// transaction lock. Each test spends coinbase outputs of its own heights.
#include "sync_fixture.hpp"

#include <fstream>
#include <set>

#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/tx_state.hpp"
#include "ops_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::ops_testing;

#ifdef KORVO_MURA_BIN

namespace {

constexpr std::uint64_t kCoin = sync_testing::kReward;

class SharedNode : public ::testing::Test {
  protected:
    static inline std::unique_ptr<sync_testing::StandIn> node;
    static inline std::unique_ptr<sync_testing::HidingNode> front;

    static void SetUpTestSuite() {
        node = std::make_unique<sync_testing::StandIn>(sync_testing::kPhraseP);
        // Every test's coinbase heights are mature from the start.
        ASSERT_EQ(node->mine(30), 30u);
        front = std::make_unique<sync_testing::HidingNode>(node->process->port());
    }
    static void TearDownTestSuite() {
        front.reset();
        node.reset();
    }

    Env env;
    Folder files;
    std::vector<std::unique_ptr<Folder>> folders;

    std::shared_ptr<node::NodeClient> client_through_front() const { return sync_testing::node_client(front->url()); }

    /// A copy of the phrase's wallet that knows the coinbase outputs of the
    /// given heights, as a finished restore scan would have recorded them.
    std::shared_ptr<Wallet> copy_of_phrase(std::initializer_list<std::uint32_t> heights,
                                           std::shared_ptr<node::NodeClient> client = nullptr) {
        folders.push_back(std::make_unique<Folder>());
        auto w = env.wallet(folders.back()->path, std::make_shared<MemorySecretStorage>(),
                            client ? client : node->wallet_client());
        EXPECT_TRUE(env.run(restore(*w, korvo::crypto::Secret("pw"), korvo::crypto::Secret(sync_testing::kPhraseP))));
        auto open = w->open_state().value();
        auto r = write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (auto h : heights) {
                const auto id = keychain::Identifier::from_path(3, {0, 0, h, 0});
                store::WalletOutputRecord o;
                o.commitment = open->keys->commit(kCoin, id, keychain::SwitchType::Regular)->bytes();
                o.features = 1;
                o.key_id = id;
                o.account = 0;
                o.amount = kCoin;
                o.status = store::OutputStatus::Unspent;
                o.height = h;
                o.lock_height = h + 3;
                if (auto i = s.insert_output(o); !i) return i;
            }
            return s.delete_setting(db_tasks::kRestoreScanRequiredKey);
        });
        EXPECT_TRUE(r) << r.error().message();
        return w;
    }

    std::shared_ptr<Wallet> receiver() {
        folders.push_back(std::make_unique<Folder>());
        auto w = env.wallet(folders.back()->path, std::make_shared<MemorySecretStorage>(), node->wallet_client());
        EXPECT_TRUE(env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12)));
        return w;
    }

    static std::vector<store::WalletOutputRecord> outputs_of(const Wallet& w) {
        auto rows = read_transaction(*w.open_state().value()->env->store,
                                     [](store::StoreTx& s) { return s.list_outputs(0, std::nullopt); });
        EXPECT_TRUE(rows);
        return rows.value_or(std::vector<store::WalletOutputRecord>{});
    }

    /// Sends `amount` from `from`'s output of height `h` to `to` by file and
    /// has `to` answer; the path of the answer.
    fs::path send_and_answer(Wallet& from, Wallet& to, std::uint32_t h, std::uint64_t amount, SentTx* sent,
                             std::optional<std::uint64_t> ttl = 1440) {
        SendParams p;
        p.amount = amount;
        p.time_to_live = ttl;
        for (const auto& o : outputs_of(from))
            if (o.height != h) p.excluded.push_back(o.commitment);
        const auto s1 = files.path / ("h" + std::to_string(h) + "-" + std::to_string(amount) + ".slate");
        auto r = env.run(send(from, p, SlateTarget::export_to("file", s1)));
        EXPECT_TRUE(r) << r.error().chain();
        if (r && sent) *sent = *r;
        auto got = env.run(receive_file(to, s1));
        EXPECT_TRUE(got) << got.error().chain();
        return transport::file::response_path(s1);
    }
};

}  // namespace

TEST_F(SharedNode, SpentElsewhereByASecondCopyIsCancelledMarkedAndRefreshed) {
    auto a = copy_of_phrase({1, 2});
    auto a2 = copy_of_phrase({1, 2});
    auto b = receiver();

    // The second copy spends the output of height 1 and it is mined.
    SentTx first;
    const auto answer2 = send_and_answer(*a2, *b, 1, 100'000'000, &first);
    auto posted = env.run(finalize(*a2, "file", answer2.string(), true));
    ASSERT_TRUE(posted) << posted.error().chain();
    node->mine(1);

    // A still holds that output as unspent and sends from it.
    SentTx stale;
    const auto answer = send_and_answer(*a, *b, 1, 200'000'000, &stale);
    auto events = a->subscribe();
    auto r = env.run(finalize(*a, "file", answer.string(), true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "inputs of transaction " + std::to_string(stale.tx_id) + " were spent by another wallet");
    EXPECT_EQ(r.error().kind, FinalizeTxError::Kind::InputsSpentElsewhere);

    // Cancelled and marked.
    auto details = db_tasks::read_transaction_details(*a->open_state().value()->env, stale.tx_id);
    ASSERT_TRUE(details) << details.error().message();
    EXPECT_EQ(details->tx.state, store::TxStatus::Cancelled);
    EXPECT_TRUE(details->marks.inputs_spent_elsewhere);
    bool saw_cancel = false;
    for (const auto& e : drain(events)) saw_cancel |= e.status == store::TxStatus::Cancelled && e.tx_id == stale.tx_id;
    EXPECT_TRUE(saw_cancel);

    // Refreshed: the spent coinbase is spent, the other one unspent, and no
    // change of the cancelled send is awaited.
    const auto spent_commit = [&] {
        auto open = a->open_state().value();
        return open->keys
            ->commit(kCoin, keychain::Identifier::from_path(3, {0, 0, 1, 0}), keychain::SwitchType::Regular)
            ->bytes();
    }();
    std::size_t unspent = 0;
    for (const auto& o : outputs_of(*a)) {
        EXPECT_NE(o.status, store::OutputStatus::Unconfirmed) << "phantom change of the cancelled send";
        EXPECT_NE(o.status, store::OutputStatus::Locked);
        if (o.commitment == spent_commit) {
            EXPECT_EQ(o.status, store::OutputStatus::Spent);
        } else {
            EXPECT_EQ(o.status, store::OutputStatus::Unspent);
            EXPECT_EQ(o.height, 2u);
            ++unspent;
        }
    }
    EXPECT_EQ(unspent, 1u);
    EXPECT_EQ(total_of(*a), kCoin);
}

// An exported slate is written before its send is recorded: a file that
// cannot be written leaves no send, locks nothing, and the same output pays
// the next send.
TEST_F(SharedNode, ASendWhoseFileCannotBeWrittenIsNotRecorded) {
    auto a = copy_of_phrase({1});
    SendParams p;
    p.amount = 100'000'000;
    const auto nowhere = files.path / "missing-folder" / "payment.slate";
    auto r = env.run(send(*a, p, SlateTarget::export_to("file", nowhere)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SendError::Kind::NotWritten);
    EXPECT_EQ(r.error().message(), "nothing was sent: the slate file could not be written");
    auto txs = read_transaction(*a->open_state().value()->env->store,
                                [](store::StoreTx& s) { return s.list_transactions(0); });
    ASSERT_TRUE(txs);
    EXPECT_TRUE(txs->empty());
    for (const auto& o : outputs_of(*a)) EXPECT_EQ(o.status, store::OutputStatus::Unspent);
    // On a full disk the error says why, and that nothing was sent.
    ASSERT_FALSE(env.registry->register_transport(
        std::make_shared<ops_testing::FaultyFiles>("file-full", ops_testing::disk_full)));
    const auto full = files.path / "full.slate";
    auto refused = env.run(send(*a, p, SlateTarget::export_to("file-full", full)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SendError::Kind::NotWritten);
    EXPECT_EQ(refused.error().message(), "nothing was sent: the disk is full");
    EXPECT_NE(refused.error().chain().find("No space left on device"), std::string::npos) << refused.error().chain();
    EXPECT_FALSE(fs::exists(full));
    EXPECT_FALSE(fs::exists(transport::file::temp_path(full)));
    for (const auto& o : outputs_of(*a)) EXPECT_EQ(o.status, store::OutputStatus::Unspent);
    const auto there = files.path / "payment.slate";
    auto again = env.run(send(*a, p, SlateTarget::export_to("file", there)));
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_TRUE(fs::exists(there));
}

TEST_F(SharedNode, ExpiredSendIsNeitherFinalizedNorPostedAgain) {
    auto a = copy_of_phrase({3, 4});
    auto b = receiver();

    // Finalizing after the cutoff: refused, nothing changes.
    SentTx late;
    const auto answer = send_and_answer(*a, *b, 3, 100'000'000, &late, 2);
    const auto tip = node->mine(2);
    auto r = env.run(finalize(*a, "file", answer.string(), true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "slate expired at height " + std::to_string(tip) + ", the chain tip is at " + std::to_string(tip));
    EXPECT_EQ(r.error().kind, FinalizeTxError::Kind::Expired);
    EXPECT_EQ(state_of(*a, late.tx_id), store::TxStatus::Sent);

    // Posting again after the cutoff: refused before anything is sent.
    SentTx quick;
    const auto answer2 = send_and_answer(*a, *b, 4, 100'000'000, &quick, 3);
    auto done = env.run(finalize(*a, "file", answer2.string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    const auto cutoff = *done->final_slate.ttl_cutoff_height;
    const auto now = node->mine(3);
    ASSERT_GE(now, cutoff);
    auto again = env.run(post(*a, quick.tx_id, true));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "slate expired at height " + std::to_string(cutoff) + ", the chain tip is at " + std::to_string(now));
    EXPECT_EQ(state_of(*a, quick.tx_id), store::TxStatus::Posted);
}

TEST_F(SharedNode, PostStepReadsTheStatusUnderTheTransactionLock) {
    auto a = copy_of_phrase({5}, client_through_front());
    auto b = receiver();

    // A push the node refuses leaves the send finalized.
    front->refuse("push_transaction");
    SentTx sent;
    const auto answer = send_and_answer(*a, *b, 5, 100'000'000, &sent);
    auto first = env.run(finalize(*a, "file", answer.string(), true));
    front->allow("push_transaction");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, FinalizeTxError::Kind::NotPosted) << first.error().chain();
    ASSERT_EQ(state_of(*a, sent.tx_id), store::TxStatus::Finalized);

    auto env_a = a->open_state().value()->env;
    auto row = read_transaction(*env_a->store,
                                [&](store::StoreTx& s) { return s.get_slate(sent.slate_id, store::SlateStage::S3); });
    ASSERT_TRUE(row && *row);
    const auto final_slate = payments::decode_row(**row);
    ASSERT_TRUE(final_slate && final_slate->kernel);
    const auto transaction = payments::transaction_of(*final_slate);
    ASSERT_TRUE(transaction);

    // While another step holds the lock, the post step waits; that step
    // cancels the send, so the post step must see the cancel and push nothing.
    auto guard = env.run(a->transaction_lock().acquire());
    auto pending = boost::asio::co_spawn(env.runtime->executor(),
                                         post_transaction(*a, *final_slate, *transaction, sent.tx_id, true),
                                         boost::asio::use_future);
    auto cancelled = write_transaction(*env_a->store, [&](store::StoreTx& s) {
        return tx_state::set_state(s, sent.tx_id, store::TxStatus::Cancelled, env_a->clock->now());
    });
    ASSERT_TRUE(cancelled) << cancelled.error().message();
    guard.release();
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().chain(),
        "wallet operation failed: transaction state change rejected: transaction cannot move from cancelled to posted");

    auto pooled = node->io.run(cancel::kernel_in_pool(*node->client, final_slate->kernel->excess.bytes()));
    ASSERT_TRUE(pooled) << pooled.error().chain();
    EXPECT_FALSE(*pooled) << "the post pushed a transaction its wallet had cancelled";
}

#endif
