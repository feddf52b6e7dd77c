// The writers of an older wallet's imported history: import records with
// their messages, imported outputs by status, and the chain check.
#include <gtest/gtest.h>

#include "korvo/store/imported_history.hpp"
#include "korvo/store/wallet_store.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::TempDir;

// Each test works inside one write transaction that SetUp opens and no test commits. Store, lock
// and transaction are each made from the one before, so TearDown lets go of the transaction first
// and then of the lock.
class ImportedHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.emplace(testing::open_store(dir_ / "wallet.sqlite3"));
        lock_.emplace(*store_->lock());
        tx_.emplace(*StoreTx::begin_write(*lock_));
        ASSERT_TRUE(tx_->save_account({0, "default", 0}).has_value());
        TxRecord t;
        t.direction = TxDirection::Incoming;
        t.state = TxStatus::Confirmed;
        t.amount_credited = 10;
        // Import records and imported outputs hang on an existing transaction. This is the only
        // one created, so the tests use id_ + 1 as an id that does not exist.
        id_ = *tx_->create_transaction(t);
    }
    void TearDown() override {
        tx_.reset();
        lock_.reset();
    }
    StoreTx& tx() { return *tx_; }
    // The one byte sets commitment, height and amount together: output(3, ...) has 0x09 followed
    // by bytes of 0x03, height 103 and amount 1003. The first byte is the same for all, so
    // commitments sort by b.
    static extra::ImportedOutputRow output(std::uint8_t b, ImportedOutputStatus status, std::uint32_t tx_id) {
        extra::ImportedOutputRow o;
        o.commitment.fill(b);
        o.commitment[0] = 0x09;
        o.tx_id = tx_id;
        o.status = status;
        o.height = 100u + b;
        o.amount = 1000u + b;
        return o;
    }

    TempDir dir_;
    std::optional<WalletStore> store_;
    std::optional<StoreLock> lock_;
    std::optional<StoreTx> tx_;
    std::uint32_t id_{0};
};

TEST_F(ImportedHistory, RecordsReplaceTheirMessagesAndKeepTheirChainCheck) {
    extra::ImportedTransactionRow row;
    row.source_id = 4;
    row.kind = ImportedTxKind::Received;
    row.confirmed_at = Timestamp{1'600'000'000, 5};
    row.input_count = 1;
    row.output_count = 2;
    row.kernel_excess = crypto::Bytes(33, 0x08);
    row.kernel_lookup_min_height = 90;
    // The numbers run 1 then 0 on purpose: the record must read back equal to the row, so the
    // messages keep the order given and are not sorted by number.
    row.messages = {{1, "thanks"}, {0, "for lunch"}};
    ASSERT_TRUE(extra::put_imported_transaction(tx(), id_, row).has_value());
    EXPECT_EQ(extra::get_imported_transaction(tx(), id_).value(), row);

    // Storing the record again replaces its message list: one message is left, not three.
    row.messages = {{0, "only one"}};
    ASSERT_TRUE(extra::put_imported_transaction(tx(), id_, row).has_value());
    ASSERT_TRUE(extra::set_chain_check(tx(), id_, ChainCheck::UnspentNotOnChain).has_value());
    auto again = extra::get_imported_transaction(tx(), id_).value();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->messages, row.messages);
    EXPECT_EQ(again->chain_check, ChainCheck::UnspentNotOnChain);

    // Neither writer accepts a transaction that does not exist. The two messages are compared with
    // each other, so the test asks for the same refusal from both without fixing its words.
    EXPECT_EQ(extra::put_imported_transaction(tx(), id_ + 1, row).error().message(),
              extra::put_imported_output(tx(), output(1, ImportedOutputStatus::Unspent, id_ + 1)).error().message());
    row.confirmed_at = Timestamp{std::numeric_limits<std::int64_t>::max(), 0};
    EXPECT_EQ(extra::put_imported_transaction(tx(), id_, row).error().message(),
              "timestamp is outside the storable range");
}

TEST_F(ImportedHistory, RecordsHoldAtMostTwoMessagesOfBoundedLength) {
    extra::ImportedTransactionRow row;
    row.kind = ImportedTxKind::Sent;
    // Exactly at the limit, and used for both messages, so the largest allowed record is known to
    // be accepted before the refusals are tried.
    const std::string longest(1024, 'a');
    row.messages = {{0, longest}, {1, longest}};
    ASSERT_TRUE(extra::put_imported_transaction(tx(), id_, row).has_value());

    struct Case {
        const char* name;
        std::vector<extra::ImportedMessageRow> messages;
    };
    // Each case breaks one limit only: a single message one byte too long, or three messages of
    // one byte each.
    const Case refused[] = {
        {"a text over 1024 bytes", {{0, std::string(1025, 'a')}}},
        {"three messages", {{0, "a"}, {1, "b"}, {0, "c"}}},
    };
    for (const auto& c : refused) {
        // Starting from the accepted row leaves the messages as the only possible reason for the
        // refusal.
        auto bad = row;
        bad.messages = c.messages;
        auto r = extra::put_imported_transaction(tx(), id_, bad);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), "imported message is outside the storable range") << c.name;
        // The record stored before stays as it was.
        EXPECT_EQ(extra::get_imported_transaction(tx(), id_).value()->messages, row.messages) << c.name;
    }
}

TEST_F(ImportedHistory, OutputsAreListedByStatusInCommitmentOrder) {
    // Written in the order 3, 1, 2, so that a listing in commitment order, 1 before 3, differs
    // from the order of insertion.
    for (auto [b, status] : {std::pair{3, ImportedOutputStatus::Unspent},
                             {1, ImportedOutputStatus::Unspent},
                             {2, ImportedOutputStatus::Spent}}) {
        ASSERT_TRUE(extra::put_imported_output(tx(), output(static_cast<std::uint8_t>(b), status, id_)).has_value());
    }
    auto unspent = extra::imported_outputs_with_status(tx(), ImportedOutputStatus::Unspent).value();
    ASSERT_EQ(unspent.size(), 2u);
    EXPECT_EQ(unspent[0], output(1, ImportedOutputStatus::Unspent, id_));
    EXPECT_EQ(unspent[1], output(3, ImportedOutputStatus::Unspent, id_));
    // A second write of the same commitment replaces the row.
    ASSERT_TRUE(extra::put_imported_output(tx(), output(3, ImportedOutputStatus::Deleted, id_)).has_value());
    // output() serves here only to make the commitment for the lookup; the status passed to it has
    // no part in that.
    EXPECT_EQ(extra::imported_output(tx(), output(3, ImportedOutputStatus::Deleted, id_).commitment).value(),
              output(3, ImportedOutputStatus::Deleted, id_));
    // Output 3 is now Deleted and 2 was Spent from the start, which leaves output 1.
    EXPECT_EQ(extra::imported_outputs_with_status(tx(), ImportedOutputStatus::Unspent).value().size(), 1u);
}

}  // namespace
}  // namespace korvo::store

namespace korvo::store {
namespace {

TEST_F(ImportedHistory, KernelsAndTimesStillToLearnAndNoChainCheckWithoutARecord) {
    // The transaction itself exists, but no import record has been stored for it yet, and the
    // chain check needs one.
    EXPECT_EQ(extra::set_chain_check(tx(), id_, ChainCheck::OnChain).error().message(),
              "imported transaction does not exist");
    extra::ImportedTransactionRow row;
    row.kernel_excess = crypto::Bytes(33, 0x08);
    row.kernel_lookup_min_height = 12;
    ASSERT_TRUE(extra::put_imported_transaction(tx(), id_, row).has_value());
    // The record holds the excess as crypto::Bytes while the listing returns it as
    // CommitmentBytes, so the same bytes are built again in that type.
    CommitmentBytes excess{};
    excess.fill(0x08);
    EXPECT_EQ(extra::imported_kernels_without_height(tx()).value(),
              (std::vector<extra::ImportedKernel>{{id_, excess, 12}}));
    // With no confirmed height the transaction waits for its kernel to be found, and is not yet
    // listed as lacking a time.
    EXPECT_TRUE(extra::imported_transactions_without_time(tx()).value().empty());

    // The height is set on the transaction, not on the import record, yet it moves the entry from
    // the first list to the second. Setting the time then takes it off the second list too.
    ASSERT_TRUE(tx().set_confirmed_height(id_, 40).has_value());
    EXPECT_TRUE(extra::imported_kernels_without_height(tx()).value().empty());
    EXPECT_EQ(extra::imported_transactions_without_time(tx()).value(), (std::vector<extra::ImportedHeight>{{id_, 40}}));
    ASSERT_TRUE(extra::set_imported_confirmed_at(tx(), id_, Timestamp{1'700'000'000, 0}).has_value());
    EXPECT_TRUE(extra::imported_transactions_without_time(tx()).value().empty());
    EXPECT_EQ(extra::get_imported_transaction(tx(), id_).value()->confirmed_at, (Timestamp{1'700'000'000, 0}));
    EXPECT_FALSE(extra::set_imported_confirmed_at(tx(), id_ + 1, Timestamp{1, 0}));
}

}  // namespace
}  // namespace korvo::store
