// Composite payment writes, invoice links, invite slots and the seed-file task.
#include <sqlite3.h>

#include "korvo/store/extra_links.hpp"
#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/invite.hpp"
#include "korvo/wallet/db_tasks/invoice.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/self_send.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/db_tasks/wallet_keys.hpp"
#include "korvo/wallet/tx_state.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::OutputStatus;
using store::SlateStage;
using store::TxStatus;
using testing::output;
using testing::WalletFixture;

// The bytes are 0x33, 0x01 and then zeros, which the parked invoice test spells out by hand in its
// SQL literal, so the two have to change together.
const store::SlateId kSlate{0x33, 1};
const store::ContactId kContact{0xc1};
const store::ContactId kOther{0xc2};

// Runs one integer query in its own read transaction. A query that fails is reported through the
// EXPECT and then counts as 0, so a check against 0 may look satisfied while the test is still
// marked as failed.
std::size_t count(store::WalletStore& st, const char* sql) {
    auto r = read_transaction(st, [&](store::StoreTx& s) -> store::StoreResult<std::size_t> {
        auto n = store::testing::query_i64(s, sql);
        if (!n) return std::unexpected(n.error());
        return static_cast<std::size_t>(*n);
    });
    EXPECT_TRUE(r.has_value());
    return r.value_or(0);
}

// The ASSERT returns from this helper and not from the test that called it, so after a failed
// statement the test is marked failed but goes on running.
void exec(store::WalletStore& st, const char* sql) {
    auto r = write_transaction(st, [&](store::StoreTx& s) { return store::testing::exec_sql(s, sql); });
    ASSERT_TRUE(r.has_value()) << r.error().message();
}

class SelfSend : public ::testing::Test {
  protected:
    WalletFixture w;
    // The output that SetUp stores and that build later locks. Its unspent state is what the
    // failure test expects to find again.
    store::WalletOutputRecord in = output(1, 600, OutputStatus::Unspent, 10);

    void SetUp() override {
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
            ASSERT_TRUE(s.insert_output(in).has_value());
        });
    }

    // Makes the three callbacks that self_send is given. The build step captures the fixture
    // pointer, so the returned object must not be used after the fixture is gone.
    db_tasks::SelfSendSteps steps(bool fail_finalize) {
        db_tasks::SelfSendSteps st;
        // The sending half: a transaction, the input locked for it and the S1 slate. These are
        // separate writes through the same StoreOps, so undoing them depends on the transaction
        // that self_send runs them in.
        st.build = [this](store::StoreOps& s, const store::Timestamp& now) -> db_tasks::Result<db_tasks::SendRecord> {
            store::TxRecord tx;
            tx.slate_id = kSlate;
            tx.transport = "self";
            tx.created_at = tx.updated_at = now;
            auto id = errors::lift(s.create_transaction(tx));
            if (!id) return std::unexpected(id.error());
            // A copy is changed, so the fixture's own record keeps its unspent status. The copy
            // needs the new transaction's id, which is why the transaction is created first.
            auto locked = in;
            locked.status = OutputStatus::Locked;
            locked.tx_id = *id;
            if (auto r = errors::lift(s.save_output(locked)); !r) return std::unexpected(r.error());
            store::SlateRecord s1{kSlate, SlateStage::S1, "legacy-v3", {1}};
            if (auto r = errors::lift(s.put_slate(s1)); !r) return std::unexpected(r.error());
            return db_tasks::SendRecord{*id, s1, std::nullopt};
        };
        // The receiving half adds a second transaction under the same slate id, told apart from
        // the first by its Incoming direction. The S2 slate is handed back in the answer and not
        // stored here.
        st.receive = [](store::StoreOps& s, const db_tasks::SendRecord&,
                        const store::Timestamp& now) -> db_tasks::Result<db_tasks::ReceiveAnswer> {
            store::TxRecord tx;
            tx.direction = store::TxDirection::Incoming;
            tx.state = TxStatus::Received;
            tx.slate_id = kSlate;
            tx.transport = "self";
            tx.created_at = tx.updated_at = now;
            auto id = errors::lift(s.create_transaction(tx));
            if (!id) return std::unexpected(id.error());
            if (auto r = errors::lift(s.insert_output(output(2, 590, OutputStatus::Unconfirmed, 0, 0, 0, *id))); !r) {
                return std::unexpected(r.error());
            }
            return db_tasks::ReceiveAnswer{*id, {kSlate, SlateStage::S2, "legacy-v3", {2}}, false};
        };
        // When told to fail, it returns before writing anything itself, so whatever has to be
        // undone came from the two earlier steps.
        st.finalize = [fail_finalize](store::StoreOps& s, const db_tasks::SendRecord& sent,
                                      const db_tasks::ReceiveAnswer&,
                                      const store::Timestamp& now) -> db_tasks::Result<TxId> {
            if (fail_finalize) return std::unexpected(errors::WalletError::keychain("signature did not verify"));
            // The sender's transaction is the one moved to Finalized, and its id is the result, so
            // the success test reads that row back.
            auto c = tx_state::set_state(s, sent.tx_id, TxStatus::Finalized, now);
            if (!c) return std::unexpected(c.error());
            return sent.tx_id;
        };
        return st;
    }
};

TEST_F(SelfSend, FailedFinalizationLeavesNeitherHalfAndNoLockedInput) {
    // The steps are moved into the job's closure, so the job owns them while it runs.
    auto r =
        w.run(run_store_job(w.env, [s = steps(true)](const WalletEnv& env) { return db_tasks::self_send(env, s); }));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, db_tasks::SelfSendStage::Finalizing);
    EXPECT_EQ(r.error().error.chain(), "key derivation failed: signature did not verify");
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM transactions"), 0u);
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM slates"), 0u);
    // Without a rollback this would be 0, because build had locked the only seeded output, and the
    // total below would be 2 with the received 590 added. One unspent output out of one shows that
    // both writes were undone.
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM outputs WHERE status = 'unspent'"), 1u);
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM outputs"), 1u);
}

TEST_F(SelfSend, BothHalvesCommitTogether) {
    auto r = db_tasks::self_send(*w.env, steps(false));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM transactions WHERE transport = 'self'"), 2u);
    EXPECT_EQ(db_tasks::read_transaction_row(*w.env, *r).value()->state, TxStatus::Finalized);
}

TEST(InvoicePayment, ParkedInvoiceIsMarkedPaidWithThePayment) {
    WalletFixture w;
    testing::seed(*w.env->store, [](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0}).has_value()); });
    exec(*w.env->store,
         "INSERT INTO pending_invoices (slate_id, sender_key, sender_address, received_at, status, codec, sealed) "
         "VALUES (x'33010000000000000000000000000000', 'key', 'sender@relay', 0, 'parked', 'legacy-v2', x'00')");
    // Captured by reference, so the count carries over between calls of pay: the first attempt
    // uses slate id 0x70, 1 and the second 0x70, 2.
    std::uint8_t n = 0;
    auto pay = [&n](store::StoreOps& s, const store::Timestamp&) -> db_tasks::Result<db_tasks::PaidInvoice> {
        store::TxRecord tx;
        tx.slate_id = store::SlateId{0x70, ++n};  // one payer transaction per attempt
        auto id = errors::lift(s.create_transaction(tx));
        if (!id) return std::unexpected(id.error());
        return db_tasks::PaidInvoice{*id, {kSlate, SlateStage::I2, "legacy-v2", {5}}};
    };
    // With no sender given, the payment goes through, no counterparty is recorded and the parked
    // row stays parked, even though it has the same slate id.
    auto not_parked = db_tasks::pay_invoice(*w.env, kSlate, std::nullopt, pay);
    ASSERT_TRUE(not_parked.has_value()) << not_parked.error().chain();
    EXPECT_EQ(db_tasks::read_counterparty(*w.env, not_parked->tx_id).value(), std::nullopt);
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM pending_invoices WHERE status = 'parked'"), 1u);

    // Naming the sender ties the payment to the parked row: the address becomes the transaction's
    // counterparty and the row turns to paid.
    auto parked = db_tasks::pay_invoice(*w.env, kSlate, "sender@relay", pay);
    ASSERT_TRUE(parked.has_value()) << parked.error().chain();
    EXPECT_EQ(db_tasks::read_counterparty(*w.env, parked->tx_id).value(), "sender@relay");
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM pending_invoices WHERE status = 'paid'"), 1u);

    // A payment step that fails leaves the parked invoice as it was.
    exec(*w.env->store, "UPDATE pending_invoices SET status = 'parked'");
    auto failing = [](store::StoreOps&, const store::Timestamp&) -> db_tasks::Result<db_tasks::PaidInvoice> {
        return std::unexpected(errors::WalletError::locked());
    };
    EXPECT_FALSE(db_tasks::pay_invoice(*w.env, kSlate, "sender@relay", failing).has_value());
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM pending_invoices WHERE status = 'parked'"), 1u);

    // A parked invoice purged between its read and the payment stops the
    // payment: nothing of it is committed.
    exec(*w.env->store, "DELETE FROM pending_invoices");
    // Two transactions exist by now, from the two payments that succeeded. If the refused payment
    // left its own behind, the later count would be 3.
    const auto before = count(*w.env->store, "SELECT count(*) FROM transactions");
    auto gone = db_tasks::pay_invoice(*w.env, kSlate, "sender@relay", pay);
    ASSERT_FALSE(gone.has_value());
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(gone.error().store_error(), nullptr);
    EXPECT_EQ(gone.error().store_error()->message(), "pending invoice does not exist");
    EXPECT_EQ(count(*w.env->store, "SELECT count(*) FROM transactions"), before);
}

TEST(InvoiceLinks, AnotherContactsSlateKeepsItsHolderAndTheTransactionIsLinked) {
    WalletFixture w;
    std::uint32_t tx = 0;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        tx = *s.create_transaction(store::TxRecord{});
        ASSERT_TRUE(store::extra::link_slate_contact(s, kSlate, kOther).has_value());
    });
    // The slate is already linked to kOther, so that link is kept and the call still succeeds,
    // while the transaction itself is linked to kContact.
    ASSERT_TRUE(db_tasks::link_issued_invoice(*w.env, kSlate, kContact, tx).has_value());
    EXPECT_EQ(db_tasks::read_notice_contact(*w.env, kSlate).value(), kOther) << "the holder's link stays";
    auto linked =
        read_transaction(*w.env->store, [&](store::StoreTx& s) { return store::extra::contact_of_transaction(s, tx); });
    EXPECT_EQ(linked.value(), kContact);
    const store::SlateId fresh{0x44};
    // Nobody holds this slate yet, so it gets kOther. For a slate the first link wins, for a
    // transaction the last one does.
    ASSERT_TRUE(db_tasks::link_issued_invoice(*w.env, fresh, kOther, tx).has_value());
    EXPECT_EQ(db_tasks::read_notice_contact(*w.env, fresh).value(), kOther);
    linked =
        read_transaction(*w.env->store, [&](store::StoreTx& s) { return store::extra::contact_of_transaction(s, tx); });
    EXPECT_EQ(linked.value(), kOther) << "a later link of the transaction replaces the earlier one";
    EXPECT_FALSE(db_tasks::link_issued_invoice(*w.env, fresh, kContact, 999).has_value()) << "no such transaction";
}

TEST(InviteKeys, SlotsOfTheCurrentAndPreviousWindow) {
    // Slots are 600 seconds long, numbered by whole division and listed with the current one
    // first. 599 / 600 is 0, which has no predecessor, so a single slot comes back; 600 / 600 is
    // 1, followed by 0.
    EXPECT_EQ(db_tasks::invite_slots(599), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(db_tasks::invite_slots(600), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(db_tasks::invite_slots(1'800'000'000), (std::vector<std::uint64_t>{3'000'000, 2'999'999}));
    std::vector<std::uint64_t> asked;
    // Records the order in which slots are requested and marks each key with its slot number, so
    // the check on the first key proves that it belongs to the current slot, 1.
    auto keys = db_tasks::derive_invite_keys(600, [&](std::uint64_t slot) -> db_tasks::Result<db_tasks::InviteKey> {
        asked.push_back(slot);
        db_tasks::InviteKey k;
        k.data()[0] = static_cast<std::uint8_t>(slot);
        return k;
    });
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(keys->at(0).data()[0], 1);
}

// A password that does not decrypt the seed must come back as WrongPassword and not as the
// WalletSeedFile kind, so that a caller can tell a mistyped password from a rejected file.
TEST(SeedFileTask, WrongPasswordIsNotAFileError) {
    WalletFixture w;
    keychain::WalletSeedJson file;
    file.encrypted_seed.assign(32, 0x5c);
    auto r = db_tasks::decrypt_wallet_seed(*w.env, file, crypto::Secret("not the password"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "password did not unlock the wallet");
    EXPECT_EQ(r.error().kind(), errors::WalletErrorKind::WrongPassword);
}

}  // namespace
}  // namespace korvo::wallet
