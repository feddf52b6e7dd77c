/*
 * Checks that rows held by a BatchWriter and written at flush leave the same database as rows
 * written singly through StoreTx. found() derives a whole scan result from one number, so two
 * wallets can be fed equal data, and dump() turns the tables into text for comparison. Other tests
 * follow the transaction ids across flushes and provoke rows that must be refused. The Wallet
 * fixture keeps one write transaction open and never commits it, so its rows are rolled back at
 * the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/store/batch_writer.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::TempDir;

// Bytes 1 and 2 carry the low 16 bits of n, so values of n below 65536 give distinct commitments.
// For n = 300 they are 44 and 1.
CommitmentBytes commit(std::uint32_t n) {
    CommitmentBytes c{};
    c[0] = 0x09;
    for (std::size_t i = 1; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>((n * 31 + i * 7) >> (i % 3));
    c[1] = static_cast<std::uint8_t>(n);
    c[2] = static_cast<std::uint8_t>(n >> 8);
    return c;
}

/// What a scan writes for its n-th new output: a confirmed incoming
/// transaction, its scan find, every third one an other-wallet spend.
struct Found {
    TxRecord tx;
    std::uint64_t height;
    ScanFindRecord find;
    std::optional<OtherWalletSpend> spend;
    WalletOutputRecord output;
};

// The remainders by 2, 3, 5 and 7 switch the optional parts independently. For n = 35: account 1,
// height 10 + 8 = 18, no spend, features 1, lock height 18 + 1440 = 1458 and no mmr index. n = 0
// turns on the spend and the features and leaves the mmr index out.
Found found(std::uint32_t n) {
    Found f;
    f.tx.account = n % 2;
    f.tx.direction = TxDirection::Incoming;
    f.tx.state = TxStatus::Confirmed;
    f.tx.amount_credited = 1000 + n;
    f.tx.created_at = {1'700'000'000 + n, 0};
    f.tx.updated_at = f.tx.created_at;
    f.height = 10 + n / 4;
    f.find = {commit(n), n % 2 ? std::optional<ScanDuring>(ScanDuring::Restore) : std::nullopt, n % 3 == 0};
    if (n % 3 == 0) f.spend = OtherWalletSpend{f.height - 1, f.height, false, {}, {commit(n)}};
    f.output.commitment = commit(n);
    f.output.features = n % 5 == 0 ? 1 : 0;
    f.output.key_id = KeyId::from_path(3, {n % 2, 0, n, 0});
    f.output.account = n % 2;
    f.output.amount = 1000 + n;
    f.output.status = OutputStatus::Unspent;
    f.output.height = f.height;
    f.output.lock_height = f.height + (n % 5 == 0 ? 1440 : 0);
    f.output.mmr_index = n % 7 == 0 ? std::nullopt : std::optional<std::uint64_t>(100 + n);
    return f;
}

/// Every row of the tables a scan writes, row ids included, as text.
std::vector<std::string> dump(StoreTx& tx) {
    std::vector<std::string> rows;
    for (const char* table :
         {"transactions", "outputs", "scan_found", "other_wallet_spends", "other_wallet_outputs", "settings"}) {
        const std::string sql = std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid";
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(tx.connection().raw(), sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row = table;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* p = sqlite3_column_blob(st, c);
                row += '|';
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row += "NULL";
                } else {
                    row += std::to_string(sqlite3_column_type(st, c)) + ":";
                    // Appended by length, not as a C string, so a blob with zero bytes in it is
                    // compared whole.
                    row.append(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
    }
    return rows;
}

class BatchWriterTest : public ::testing::Test {
  protected:
    /// A store with two accounts, an older transaction and a last id above it.
    struct Wallet {
        TempDir dir;
        std::optional<WalletStore> store;
        std::optional<StoreLock> lock;
        std::optional<StoreTx> tx;
        // The last id is set to 6 before the older transaction is created, so that one takes 7 and
        // the first transaction of a test gets 8.
        Wallet() {
            store.emplace(testing::open_store(dir / "wallet.sqlite3"));
            lock.emplace(*store->lock());
            tx.emplace(*StoreTx::begin_write(*lock));
            EXPECT_TRUE(tx->save_account({0, "default", 0}));
            EXPECT_TRUE(tx->save_account({1, "account_2", 0}));
            EXPECT_TRUE(tx->set_setting("store.last_transaction_id", "6"));
            TxRecord old;
            old.direction = TxDirection::Outgoing;
            EXPECT_TRUE(tx->create_transaction(old));
        }
        // The transaction rolls back while the mutex is still held. Store and directory go
        // afterwards, as members in reverse order of declaration.
        ~Wallet() {
            tx.reset();
            lock.reset();
        }
    };
};

TEST_F(BatchWriterTest, HeldRowsAreTheRowsWrittenOneByOne) {
    // Sizes around the rows-per-statement steps.
    for (std::uint32_t count : {1u, 7u, 8u, 41u, 75u}) {
        SCOPED_TRACE(count);
        // Both start from the same rows and the same last id, so even the row ids must come out
        // equal.
        Wallet single, batch;
        for (std::uint32_t n = 0; n < count; ++n) {
            auto f = found(n);
            auto id = single.tx->create_transaction(f.tx);
            ASSERT_TRUE(id) << id.error().message();
            ASSERT_TRUE(single.tx->set_confirmed_height(*id, f.height));
            ASSERT_TRUE(single.tx->put_scan_found(*id, f.find));
            if (f.spend) {
                ASSERT_TRUE(single.tx->put_other_wallet_spend(*id, *f.spend));
            }
            f.output.tx_id = *id;
            ASSERT_TRUE(single.tx->save_output(f.output));
        }
        BatchWriter writer(*batch.tx);
        for (std::uint32_t n = 0; n < count; ++n) {
            auto f = found(n);
            // The id is handed out before the flush, so finds, spends and outputs can refer to a
            // transaction that is still held. The height goes in here instead of through
            // set_confirmed_height.
            auto id = writer.add_transaction(f.tx, f.height);
            ASSERT_TRUE(id) << id.error().message();
            writer.add_scan_found(*id, f.find);
            if (f.spend) writer.add_other_wallet_spend(*id, *f.spend);
            f.output.tx_id = *id;
            writer.add_output(f.output);
            EXPECT_TRUE(writer.holds_output(f.output.commitment));
        }
        auto w = writer.flush();
        ASSERT_TRUE(w) << w.error().message();
        EXPECT_TRUE(writer.empty());
        // commit(0) was held in every round, since n starts at 0; the flush must have let go of
        // it.
        EXPECT_FALSE(writer.holds_output(commit(0)));
        const auto want = dump(*single.tx);
        EXPECT_EQ(want.size(), dump(*batch.tx).size());
        // Compared as a plain bool, which keeps raw row bytes out of the failure message; the
        // sizes above give the first hint.
        EXPECT_TRUE(want == dump(*batch.tx));
        // The older transaction has id 7, so 41 more end at 48.
        EXPECT_EQ(**batch.tx->get_setting("store.last_transaction_id"), std::to_string(7 + count));
    }
}

TEST_F(BatchWriterTest, IdsContinueAcrossFlushesAndOtherWrites) {
    Wallet w;
    BatchWriter writer(*w.tx);
    EXPECT_TRUE(writer.empty());
    EXPECT_EQ(*writer.add_transaction(found(0).tx, 10), 8u);
    EXPECT_EQ(*writer.add_transaction(found(1).tx, 10), 9u);
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(**w.tx->get_setting("store.last_transaction_id"), "9");
    // A transaction created directly between flushes takes the next id; the
    // writer reads past it.
    EXPECT_EQ(*w.tx->create_transaction(found(2).tx), 10u);
    // The id of a deleted transaction is not given out again: the next one is 11, not 10.
    ASSERT_TRUE(w.tx->delete_transaction(10));
    EXPECT_EQ(*writer.add_transaction(found(3).tx, 12), 11u);
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(*w.tx->confirmed_height(11), std::optional<std::uint64_t>(12));
    EXPECT_EQ(**w.tx->get_setting("store.last_transaction_id"), "11");
    // Nothing held: a flush writes nothing.
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(**w.tx->get_setting("store.last_transaction_id"), "11");
}

TEST_F(BatchWriterTest, RowsThatBreakTheRulesFailTheFlush) {
    {
        Wallet w;
        ASSERT_TRUE(w.tx->set_setting("store.last_transaction_id", "4294967295"));
        BatchWriter writer(*w.tx);
        // The next id would be 4294967296, one more than 32 bits hold. It is refused when the
        // transaction is added, without waiting for a flush.
        auto id = writer.add_transaction(found(0).tx, 10);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().message(), "transaction id is outside the storable range");
    }
    // An output of an account that does not exist, and one of a transaction
    // that neither is stored nor was held.
    for (auto broken : {+[](WalletOutputRecord& o) { o.account = 9; }, +[](WalletOutputRecord& o) { o.tx_id = 500; }}) {
        // The unary plus turns both lambdas into the same function pointer type, which the braced
        // list needs, as each lambda has a type of its own.
        Wallet w;
        BatchWriter writer(*w.tx);
        auto o = found(1).output;
        broken(o);
        writer.add_output(o);
        // The broken reference is expected to show here, at the flush, not at add_output.
        EXPECT_FALSE(writer.flush());
    }
    {
        // A second transaction of a stored slate and direction.
        Wallet w;
        auto t = found(0).tx;
        t.slate_id = SlateId{};
        t.slate_id->fill(3);
        ASSERT_TRUE(w.tx->create_transaction(t));
        BatchWriter writer(*w.tx);
        auto id = writer.add_transaction(t, 10);
        ASSERT_FALSE(id);
        // The expected text comes from create_transaction itself, which refuses the same
        // duplicate, so both ways of writing must report it alike.
        EXPECT_EQ(id.error().message(), w.tx->create_transaction(t).error().message());
    }
}

}  // namespace
}  // namespace korvo::store
