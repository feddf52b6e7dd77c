/*
 * Checks the store's tables through StoreTx: round trips, uniqueness, references between rows,
 * numeric limits and the text of each error. The fixture gives each test a fresh database file
 * with account 0 saved and one write transaction open. raw_exec writes through that transaction's
 * own connection to plant rows the typed calls would not produce. Where a test inspects the file
 * through RawDb, it calls commit_and_continue first, because another connection cannot see
 * uncommitted rows.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::RawDb;
using testing::TempDir;

SlateId slate(std::uint8_t b) {
    SlateId s{};
    s.fill(b);
    return s;
}

// Every byte but the first is b, and the first is fixed at 0x08, so commitments sort in the order
// of b. The listing tests rely on that.
CommitmentBytes commit(std::uint8_t b) {
    CommitmentBytes c{};
    c.fill(b);
    c[0] = 0x08;
    return c;
}

KeyId key_id(std::uint32_t child) { return KeyId::from_path(3, {0, 0, child, 0}); }

// A valid record for the given direction, with the state chosen to match. The id is left for the
// store to assign.
TxRecord tx_record(TxDirection dir, std::optional<SlateId> s = std::nullopt, std::uint32_t account = 0) {
    TxRecord t;
    t.account = account;
    t.direction = dir;
    t.state = dir == TxDirection::Incoming ? TxStatus::Received : TxStatus::Sent;
    t.slate_id = s;
    t.transport = "relay";
    t.amount_credited = 5;
    // SQLite integers are signed 64-bit, so this largest unsigned value is stored as -1 and has to
    // be read back as unsigned.
    t.amount_debited = 18446744073709551615ull;  // the stored 64 bits come back
    t.fee = 7;
    // Two seconds before the epoch plus half a second is -1.5 s, or -1500000000 ns. Reading it
    // back needs division that rounds down; rounding toward zero would give second -1 and a
    // negative remainder.
    t.created_at = {-2, 500000000};
    t.updated_at = {1700000000, 1};
    return t;
}

// Commitment, key id, amount and index all follow from b, so two outputs with different b share
// none of them. For example, output(3, ...) has amount 1003.
WalletOutputRecord output(std::uint8_t b, OutputStatus status, std::optional<std::uint32_t> tx = std::nullopt) {
    WalletOutputRecord o;
    o.commitment = commit(b);
    o.features = 1;
    o.key_id = key_id(b);
    o.account = 0;
    o.amount = 1000u + b;
    o.status = status;
    o.height = 10;
    o.lock_height = 20;
    o.mmr_index = b;
    o.tx_id = tx;
    return o;
}

// Holds one write transaction open for the length of a test, so rows written by typed calls and by
// raw_exec are visible to each other without a commit.
class TablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_ / "wallet.sqlite3";
        store_.emplace(testing::open_store(path_));
        lock_.emplace(*store_->lock());
        tx_.emplace(*StoreTx::begin_write(*lock_));
        // The records built above belong to account 0, and the store refuses a transaction or
        // output whose account does not exist.
        ASSERT_TRUE(tx_->save_account({0, "default", 0}).has_value());
    }
    void TearDown() override {
        // The transaction has to end before the lock it was begun on is released. Whatever was not
        // committed by then is not kept.
        tx_.reset();
        lock_.reset();
    }
    /// Commits the running transaction and starts a new one.
    void commit_and_continue() {
        // begin_write runs while the old StoreTx still sits in tx_, so the commit has to end its
        // transaction before a new one can begin on the same connection.
        ASSERT_TRUE(tx_->commit().has_value());
        tx_.emplace(*StoreTx::begin_write(*lock_));
    }
    StoreTx& tx() { return *tx_; }
    void raw_exec(const std::string& sql) {
        // A failed ASSERT in a helper returns from the helper only; the calling test is marked
        // failed but goes on.
        ASSERT_TRUE(detail::exec(tx_->connection().raw(), sql.c_str()).has_value());
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed after the
    // store has closed its file.
    TempDir dir_;
    std::filesystem::path path_;
    std::optional<WalletStore> store_;
    std::optional<StoreLock> lock_;
    std::optional<StoreTx> tx_;
};

TEST_F(TablesTest, AccountLabelsStayUnique) {
    EXPECT_EQ(tx().save_account({1, "default", 0}).error().message(),
              "account label is already used by another account");
    // An account does not clash with its own label, so saving index 0 again updates the row.
    ASSERT_TRUE(tx().save_account({0, "default", 9}).has_value());
    EXPECT_EQ(tx().get_account(0)->value(), (AccountRecord{0, "default", 9}));
    ASSERT_TRUE(tx().save_account({5, "five", 0}).has_value());
    ASSERT_TRUE(tx().save_account({2, "two", 0}).has_value());
    // Renaming onto another account's label is refused just as creating one is, while the rename
    // to a free label below goes through.
    EXPECT_FALSE(tx().save_account({2, "five", 0}).has_value());
    ASSERT_TRUE(tx().save_account({2, "second", 1}).has_value());
    auto all = tx().list_accounts();
    ASSERT_TRUE(all.has_value());
    // Index 5 was saved before 2, yet the list comes back as 0, 2, 5: ordered by index, not by
    // insertion. The refused saves added no row.
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].idx, 0u);
    EXPECT_EQ((*all)[1].label, "second");
    EXPECT_EQ((*all)[2].idx, 5u);
    // Label lookup is case-sensitive: "Second" finds nothing although "second" exists.
    EXPECT_EQ(tx().find_account_by_label("Second")->has_value(), false);
    EXPECT_EQ(tx().find_account_by_label("second")->value().idx, 2u);
    raw_exec("UPDATE accounts SET next_child = -1 WHERE idx = 5");
    // One malformed row fails the whole list; it is not skipped.
    EXPECT_EQ(tx().list_accounts().error().message(), "stored account has a malformed next child");
}

TEST_F(TablesTest, SettingsAreExactKeyValueRows) {
    EXPECT_FALSE(tx().get_setting("wallet.network")->has_value());
    ASSERT_TRUE(tx().set_setting("wallet.network", "mainnet").has_value());
    ASSERT_TRUE(tx().set_setting("wallet.network", "zevadev").has_value());
    EXPECT_EQ(**tx().get_setting("wallet.network"), "zevadev");
    // Keys match in full, so a prefix of a stored key finds nothing.
    EXPECT_FALSE(tx().get_setting("wallet.")->has_value());
    // Text with quotes and SQL reaches the table as data, not as statements.
    const std::string hostile = "x'); DROP TABLE settings; --";
    ASSERT_TRUE(tx().set_setting(hostile, hostile).has_value());
    EXPECT_EQ(**tx().get_setting(hostile), hostile);
    ASSERT_TRUE(tx().delete_setting("wallet.network").has_value());
    // Deleting a key that was never stored succeeds, so callers need not look first.
    ASSERT_TRUE(tx().delete_setting("never.there").has_value());
    EXPECT_FALSE(tx().get_setting("wallet.network")->has_value());
}

TEST_F(TablesTest, TransactionIdsNeverComeBack) {
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(*tx().create_transaction(tx_record(TxDirection::Outgoing)), i);
    // The last id handed out is kept as decimal text in an ordinary setting, apart from the
    // transaction rows.
    EXPECT_EQ(**tx().get_setting("store.last_transaction_id"), "5");
    ASSERT_TRUE(tx().delete_transaction(5).has_value());
    // With row 5 gone the highest remaining id is 4, so taking the highest row plus one would hand
    // out 5 again. The setting still says 5, which makes the next id 6.
    EXPECT_EQ(*tx().create_transaction(tx_record(TxDirection::Outgoing)), 6u);

    struct Case {
        const char* setting;
        std::uint32_t rows_up_to;  // rows 1..n exist
        std::optional<std::uint32_t> next;
    };
    // The next id is one more than the larger of the setting and the highest row: setting 9 with
    // rows up to 3 gives 10, setting 2 with rows up to 7 gives 8. A leading plus sign is accepted,
    // so "+7" gives 8. A negative number, trailing letters and 4294967296, one past the 32-bit
    // range, are malformed.
    const Case cases[] = {
        {"9", 3, 10},
        {"2", 7, 8},
        {"+7", 0, 8},
        {"-1", 0, std::nullopt},
        {"7a", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"4294967296", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Clears the rows of the previous case, so the highest stored id is exactly rows_up_to.
        raw_exec("DELETE FROM transactions");
        for (std::uint32_t id = 1; id <= c.rows_up_to; ++id) {
            raw_exec(
                "INSERT INTO transactions (id, account, direction, state, amount_credited, amount_debited, "
                "created_at, updated_at) VALUES (" +
                std::to_string(id) + ", 0, 'outgoing', 'sent', 0, 0, 0, 0)");
        }
        ASSERT_TRUE(tx().set_setting("store.last_transaction_id", c.setting).has_value());
        auto id = tx().create_transaction(tx_record(TxDirection::Outgoing));
        if (c.next) {
            ASSERT_TRUE(id.has_value()) << id.error().message();
            EXPECT_EQ(*id, *c.next);
        } else {
            ASSERT_FALSE(id.has_value());
            EXPECT_EQ(id.error().message(), "stored setting has a malformed last transaction id");
        }
    }
    // 4294967295 is the largest 32-bit value, so it still parses; it is the id after it that does
    // not fit. Hence a range error here and not a malformed setting.
    ASSERT_TRUE(tx().set_setting("store.last_transaction_id", "4294967295").has_value());
    EXPECT_EQ(tx().create_transaction(tx_record(TxDirection::Outgoing)).error().message(),
              "transaction id is outside the storable range");
}

TEST_F(TablesTest, TransactionRowsRoundTripAndKeepSlateDirectionsUnique) {
    // Uniqueness covers slate and direction together: one slate may have an incoming and an
    // outgoing row, but not two incoming ones.
    auto in = tx().create_transaction(tx_record(TxDirection::Incoming, slate(1)));
    auto out = tx().create_transaction(tx_record(TxDirection::Outgoing, slate(1)));
    ASSERT_TRUE(in && out);
    auto dup = tx().create_transaction(tx_record(TxDirection::Incoming, slate(1)));
    EXPECT_EQ(dup.error().message(), "transaction is already stored");
    EXPECT_EQ(tx().create_transaction(tx_record(TxDirection::Incoming, std::nullopt, 9)).error().message(),
              "account 9 does not exist");

    auto got = tx().get_transaction(*in);
    ASSERT_TRUE(got.has_value() && got->has_value());
    auto want = tx_record(TxDirection::Incoming, slate(1));
    // The store assigned the id, so the expected record has to take it over before the two can
    // compare equal.
    want.id = *in;
    EXPECT_EQ(**got, want);
    EXPECT_EQ(tx().find_transaction_by_slate(slate(1), TxDirection::Outgoing)->value().id, *out);
    EXPECT_FALSE(tx().find_transaction_by_slate(slate(2), TxDirection::Outgoing)->has_value());

    auto changed = want;
    changed.state = TxStatus::Confirmed;
    ASSERT_TRUE(tx().update_transaction(*in, changed).has_value());
    EXPECT_EQ(tx().get_transaction(*in)->value().state, TxStatus::Confirmed);
    EXPECT_EQ(tx().update_transaction(77, changed).error().message(), "transaction does not exist");
    // Updating the incoming row to outgoing would make it collide with the other row of slate 1,
    // so the uniqueness rule holds for updates as well.
    auto clash = tx_record(TxDirection::Outgoing, slate(1));
    EXPECT_EQ(tx().update_transaction(*in, clash).error().message(), "transaction is already stored");

    auto bad_time = tx_record(TxDirection::Incoming);
    // Times are stored as nanoseconds in a signed 64-bit integer. 9223372037 s is
    // 9223372037000000000 ns, just above the maximum of 9223372036854775807.
    bad_time.created_at = {9223372037, 0};
    EXPECT_EQ(tx().create_transaction(bad_time).error().message(), "timestamp is outside the storable range");

    // A height not yet set and a transaction that does not exist read the same, as empty. The
    // setter below does tell them apart and fails for an unknown id.
    EXPECT_FALSE(tx().confirmed_height(*in)->has_value());
    EXPECT_FALSE(tx().confirmed_height(999)->has_value());
    ASSERT_TRUE(tx().set_confirmed_height(*in, 1234).has_value());
    EXPECT_EQ(**tx().confirmed_height(*in), 1234u);
    EXPECT_EQ(tx().set_confirmed_height(999, 1).error().message(), "transaction 999 does not exist");
    EXPECT_FALSE(tx().transaction_counterparty(*in)->has_value());
    ASSERT_TRUE(tx().set_counterparty(*in, "relay:abc").has_value());
    EXPECT_EQ(**tx().transaction_counterparty(*in), "relay:abc");
    EXPECT_EQ(tx().set_counterparty(999, "x").error().message(), "transaction 999 does not exist");
    // A whole-row update leaves both single columns alone.
    ASSERT_TRUE(tx().update_transaction(*in, changed).has_value());
    EXPECT_EQ(**tx().confirmed_height(*in), 1234u);

    auto list = tx().list_transactions(0);
    // Two rows only: the duplicate, the unknown account and the bad timestamp were refused without
    // leaving a row behind.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_LT((*list)[0].id, (*list)[1].id);
}

TEST_F(TablesTest, MalformedTransactionRowsNameTheirField) {
    auto id = *tx().create_transaction(tx_record(TxDirection::Outgoing, slate(3)));
    // State names match exactly, so a capital letter is enough to be malformed. The slate id has 2
    // bytes where 16 are needed, and 4294967296 is one more than a 32-bit account can hold.
    const std::pair<const char*, const char*> cases[] = {
        {"state = 'Confirmed'", "stored transaction has a malformed state"},
        {"direction = 'sideways'", "stored transaction has a malformed direction"},
        {"slate_id = x'0102'", "stored transaction has a malformed slate id"},
        {"account = 4294967296", "stored transaction has a malformed account"},
    };
    for (const auto& [set, error] : cases) {
        // The savepoint lets each case break the row and then restore it, so the next case starts
        // from a good one. Foreign key checks are deferred because account 4294967296 does not
        // exist and the UPDATE would otherwise fail before the read is tested.
        raw_exec("PRAGMA defer_foreign_keys = ON; SAVEPOINT s;");
        raw_exec(std::string("UPDATE transactions SET ") + set + " WHERE id = " + std::to_string(id));
        auto r = tx().get_transaction(id);
        ASSERT_FALSE(r.has_value()) << set;
        EXPECT_EQ(r.error().message(), error);
        raw_exec("ROLLBACK TO s; RELEASE s;");
    }
}

TEST_F(TablesTest, DeletingATransactionTakesItsTrackingRowsButNotWhileOutputsReferToIt) {
    auto id = *tx().create_transaction(tx_record(TxDirection::Outgoing, slate(4)));
    // This output names the transaction in its tx_id, and that reference is what blocks the
    // deletion further down.
    ASSERT_TRUE(tx().save_output(output(1, OutputStatus::Spent, id)).has_value());
    TxMarks marks;
    marks.withdrawn_answered = true;
    ASSERT_TRUE(tx().put_tx_marks(id, marks).has_value());
    ASSERT_TRUE(tx().put_tx_watch(id, TxWatch{WatchPhase::Kernel, commit(9), 1, 2, {{commit(8), {}, 3}}}).has_value());
    ASSERT_TRUE(tx().put_other_wallet_spend(id, OtherWalletSpend{1, 2, true, {commit(7)}, {commit(6)}}).has_value());
    ASSERT_TRUE(tx().put_scan_found(id, ScanFindRecord{commit(5), ScanDuring::Restore, true}).has_value());
    // The contact and import tables are filled with plain SQL so that rows exist in them too when
    // the transaction is deleted.
    raw_exec("INSERT INTO contact_transactions (tx_id, contact_id) VALUES (" + std::to_string(id) + ", x'00')");
    raw_exec(
        "INSERT INTO imported_transactions (tx_id, source_id, kind, input_count, output_count, chain_check) "
        "VALUES (" +
        std::to_string(id) + ", 1, 'sent', 1, 1, 'unchecked')");
    raw_exec("INSERT INTO imported_messages (tx_id, position, participant, text) VALUES (" + std::to_string(id) +
             ", 0, 0, 'hi')");

    auto refused = tx().delete_transaction(id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "transaction is still referred to by another record");
    // The refused deletion changed nothing: the tracking rows are still there, not half removed.
    EXPECT_TRUE(tx().get_tx_watch(id)->has_value());

    ASSERT_TRUE(tx().delete_output(commit(1)).has_value());
    ASSERT_TRUE(tx().delete_transaction(id).has_value());
    // Marks of a transaction that has none, or is gone, read as an empty TxMarks, whereas the
    // other getters return an empty optional.
    EXPECT_TRUE(tx().get_tx_marks(id)->empty());
    EXPECT_FALSE(tx().get_tx_watch(id)->has_value());
    EXPECT_FALSE(tx().get_other_wallet_spend(id)->has_value());
    EXPECT_FALSE(tx().get_scan_found(id)->has_value());
    RawDb raw(path_, SQLITE_OPEN_READONLY);
    // The raw connection was opened on the same file but sees the deletions only once they are
    // committed.
    commit_and_continue();
    // Counts cannot be negative, so a sum of zero means that each of the five tables is empty.
    EXPECT_EQ(raw.dump("SELECT (SELECT count(*) FROM tx_watch_outputs) + (SELECT count(*) FROM other_wallet_outputs) + "
                       "(SELECT count(*) FROM contact_transactions) + (SELECT count(*) FROM imported_transactions) + "
                       "(SELECT count(*) FROM imported_messages)"),
              "0\n");
    // Deleting a transaction that is not there is an error, unlike deleting a missing setting or
    // output.
    EXPECT_EQ(tx().delete_transaction(id).error().message(), "transaction " + std::to_string(id) + " does not exist");
}

TEST_F(TablesTest, AwaitingStageListsOnlyReceivedPaymentsWithAStoredAnswer) {
    // Only a meets every condition. b has just an S1 slate stored, c is outgoing, and d is already
    // finalized although its S2 slate is stored.
    auto a = *tx().create_transaction(tx_record(TxDirection::Incoming, slate(1)));
    auto b = *tx().create_transaction(tx_record(TxDirection::Incoming, slate(2)));
    auto c = *tx().create_transaction(tx_record(TxDirection::Outgoing, slate(3)));
    auto finalized = tx_record(TxDirection::Incoming, slate(4));
    finalized.state = TxStatus::Finalized;
    auto d = *tx().create_transaction(finalized);
    for (auto s : {slate(1), slate(3), slate(4)}) {
        ASSERT_TRUE(tx().put_slate({s, SlateStage::S2, "legacy-v3", {1}}).has_value());
    }
    ASSERT_TRUE(tx().put_slate({slate(2), SlateStage::S1, "legacy-v3", {1}}).has_value());
    ASSERT_TRUE(tx().set_counterparty(a, "bob").has_value());
    auto list = tx().transactions_awaiting_stage("relay");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<AwaitingStage>{{a, "bob"}}));
    // All four records use the transport "relay", so asking for another transport finds none.
    EXPECT_TRUE(tx().transactions_awaiting_stage("file")->empty());
    (void)b;
    (void)c;
    (void)d;
}

TEST_F(TablesTest, OutputsSaveInsertListAndDelete) {
    ASSERT_TRUE(tx().save_output(output(3, OutputStatus::Unspent)).has_value());
    auto locked = output(3, OutputStatus::Locked);
    // save_output replaces the row with the same commitment, here turning Unspent into Locked.
    ASSERT_TRUE(tx().save_output(locked).has_value());
    EXPECT_EQ(tx().get_output(commit(3))->value(), locked);
    // insert_output refuses an existing commitment and leaves the stored row as it was, so the
    // status below is still Locked and not Spent.
    EXPECT_EQ(tx().insert_output(output(3, OutputStatus::Spent)).error().message(), "output is already stored");
    EXPECT_EQ(tx().get_output(commit(3))->value().status, OutputStatus::Locked);

    // An output may refer only to a transaction and an account that exist, and the message names
    // the missing one.
    auto orphan = output(4, OutputStatus::Unspent, 42);
    EXPECT_EQ(tx().save_output(orphan).error().message(), "transaction 42 does not exist");
    auto other_account = output(4, OutputStatus::Unspent);
    other_account.account = 3;
    EXPECT_EQ(tx().save_output(other_account).error().message(), "account 3 does not exist");

    ASSERT_TRUE(tx().insert_output(output(1, OutputStatus::Unspent)).has_value());
    ASSERT_TRUE(tx().insert_output(output(2, OutputStatus::Locked)).has_value());
    auto all = tx().list_outputs(0, std::nullopt);
    ASSERT_EQ(all->size(), 3u);
    // Outputs were stored in the order 3, 1, 2 but are listed by commitment.
    EXPECT_EQ((*all)[0].commitment, commit(1));
    EXPECT_EQ((*all)[2].commitment, commit(3));
    auto only_locked = tx().list_outputs(0, OutputStatus::Locked);
    ASSERT_EQ(only_locked->size(), 2u);
    EXPECT_TRUE(tx().list_outputs(1, std::nullopt)->empty());

    auto id = *tx().create_transaction(tx_record(TxDirection::Outgoing));
    // Saving output 2 again attaches it to the transaction, which is how it comes to be listed
    // there.
    ASSERT_TRUE(tx().save_output(output(2, OutputStatus::Locked, id)).has_value());
    EXPECT_EQ(tx().list_transaction_outputs(id)->size(), 1u);

    // Commitment 9 was never stored; deleting it still succeeds.
    ASSERT_TRUE(tx().delete_output(commit(9)).has_value());
    ASSERT_TRUE(tx().delete_output(commit(1)).has_value());
    EXPECT_FALSE(tx().get_output(commit(1))->has_value());
}

TEST_F(TablesTest, MalformedOutputRowsFailEveryRead) {
    ASSERT_TRUE(tx().save_output(output(1, OutputStatus::Unspent)).has_value());
    // 256 is one more than a byte can hold, and status names match exactly. The two key ids fail
    // at different steps: x'00' is refused as a key id, while the longer value gets past that
    // check and is refused as an identifier.
    const std::pair<const char*, const char*> cases[] = {
        {"features = 256", "stored output has a malformed features"},
        {"status = 'Unspent'", "stored output has a malformed status"},
        {"key_id = x'00'", "stored output has a malformed key id"},
        {"key_id = x'0900000000000000000000000000000000'", "stored output has a malformed identifier"},
        {"tx_id = -1", "stored output has a malformed transaction"},
    };
    for (const auto& [set, error] : cases) {
        raw_exec("PRAGMA defer_foreign_keys = ON; SAVEPOINT s;");
        // No WHERE clause is needed, as the table holds a single output.
        raw_exec(std::string("UPDATE outputs SET ") + set);
        auto one = tx().get_output(commit(1));
        ASSERT_FALSE(one.has_value()) << set;
        EXPECT_EQ(one.error().message(), error);
        // The list fails as a whole too, so a damaged output cannot quietly drop out of it.
        EXPECT_FALSE(tx().list_outputs(0, std::nullopt).has_value());
        raw_exec("ROLLBACK TO s; RELEASE s;");
    }
}

TEST_F(TablesTest, SlatesAreWrittenOncePerStageAndListInTextOrder) {
    // A slate id has one row per stage. The stages go in as S2, I1, S1 so that insertion order
    // differs from the order expected of the list.
    ASSERT_TRUE(tx().put_slate({slate(1), SlateStage::S2, "legacy-v3", {2}}).has_value());
    ASSERT_TRUE(tx().put_slate({slate(1), SlateStage::I1, "legacy-v2", {3}}).has_value());
    ASSERT_TRUE(tx().put_slate({slate(1), SlateStage::S1, "legacy-v3", {1}}).has_value());
    // Other content for a stored stage is refused, not taken as a replacement, and the read below
    // still finds the first record.
    EXPECT_EQ(tx().put_slate({slate(1), SlateStage::S1, "other", {9}}).error().message(), "slate is already stored");
    EXPECT_EQ(tx().get_slate(slate(1), SlateStage::S1)->value(),
              (SlateRecord{slate(1), SlateStage::S1, "legacy-v3", {1}}));
    auto list = tx().list_slates(slate(1));
    ASSERT_EQ(list->size(), 3u);
    // Stages sort by their names as text, so I1 comes before S1 and S2.
    EXPECT_EQ((*list)[0].stage, SlateStage::I1);
    EXPECT_EQ((*list)[1].stage, SlateStage::S1);
    EXPECT_EQ((*list)[2].stage, SlateStage::S2);
    EXPECT_TRUE(tx().list_slates(slate(2))->empty());
    EXPECT_FALSE(tx().get_slate(slate(2), SlateStage::S1)->has_value());
}

// The list's one pass over every stored slate merges the slates' keys with
// the facts table: each slate id reads as it does alone, facts and all, also
// beside a facts row of a slate gone, one that is no blob, and ids that
// differ in their last byte only.
TEST_F(TablesTest, AllSlateSummariesReadAsEachSlateIdAlone) {
    // near differs from slate(3) only in its last byte and sorts right after it, so a comparison
    // that stopped early would take the two for one slate.
    SlateId near = slate(3);
    near.back() = 0x04;
    // The optional fifth field holds the facts. Four of the eight rows have them, and slate 1
    // mixes rows with and without.
    const std::vector<SlateRecord> rows = {
        {slate(1), SlateStage::S1, "v3", {1}, crypto::Bytes{0x11}},
        {slate(1), SlateStage::S2, "v3", {2}},
        {slate(1), SlateStage::I1, "v3", {3}, crypto::Bytes{0x13}},
        {slate(2), SlateStage::S1, "v3", {4}},
        {slate(2), SlateStage::S2, "v3", {5}},
        {slate(3), SlateStage::S3, "v3", {6}, crypto::Bytes{0x36}},
        {near, SlateStage::S3, "v3", {7}},
        {slate(0x80), SlateStage::I2, "v3", {8}, crypto::Bytes{0x82}},
    };
    for (const auto& r : rows) ASSERT_TRUE(tx().put_slate(r).has_value());
    // Neither row has a slate: the repeated digits give ids of 0x99 and 0x22 bytes, and 0x22 is
    // not slate(2). In id order 0x22 falls between near and slate(0x80), and 0x99 comes after the
    // last slate, so the merge has to step over a stray row both midway and at the end.
    raw_exec("INSERT INTO slate_facts (slate_id, stage, facts) VALUES (x'" + std::string(32, '9') +
             "', 'S1', x'99'), (x'" + std::string(32, '2') + "', 'S2', 'not a blob')");

    auto all = extra::list_all_slate_summaries(tx());
    ASSERT_TRUE(all.has_value()) << all.error().message();
    std::vector<SlateRecord> alone;
    // The ids are listed in ascending unsigned byte order. 0x80 has to come last; compared as a
    // signed byte it would come first.
    for (const auto& id : {slate(1), slate(2), slate(3), near, slate(0x80)}) {
        auto one = extra::list_slate_summaries(tx(), id);
        ASSERT_TRUE(one.has_value());
        alone.insert(alone.end(), one->begin(), one->end());
    }
    ASSERT_EQ(*all, alone);
    // Facts are compared on their own as well, so the check does not depend on whether the
    // equality of SlateRecord covers them.
    for (std::size_t i = 0; i < alone.size(); ++i) EXPECT_EQ((*all)[i].facts, alone[i].facts) << i;
    // Rows with facts come without their bytes; the others in full.
    EXPECT_EQ(std::count_if(all->begin(), all->end(), [](const auto& r) { return r.facts.has_value(); }), 4);
    EXPECT_EQ(std::count_if(all->begin(), all->end(), [](const auto& r) { return !r.bytes.empty(); }), 4);
}

TEST_F(TablesTest, PrivateContextsAreSealedReplacedAndDeleted) {
    crypto::Bytes first{1, 2, 3}, second{4, 5};
    ASSERT_TRUE(tx().put_private_context(slate(1), 0, first).has_value());
    ASSERT_TRUE(tx().put_private_context(slate(1), 1, first).has_value());
    // The slate id and participant together select the row, so this replaces participant 0's
    // context and leaves participant 1's alone.
    ASSERT_TRUE(tx().put_private_context(slate(1), 0, second).has_value());
    auto zero = tx().get_private_context(slate(1), 0);
    ASSERT_TRUE(zero.has_value() && zero->has_value());
    EXPECT_EQ(crypto::Bytes((*zero)->view().begin(), (*zero)->view().end()), second);
    auto one = tx().get_private_context(slate(1), 1);
    EXPECT_EQ(crypto::Bytes((*one)->view().begin(), (*one)->view().end()), first);
    // The plaintext never reaches the file.
    RawDb raw(path_, SQLITE_OPEN_READONLY);
    commit_and_continue();
    // Participant 1's context is still 01 02 03, so an unsealed copy would be found by this byte
    // search.
    EXPECT_EQ(raw.dump("SELECT count(*) FROM private_contexts WHERE instr(sealed, x'010203') > 0"), "0\n");
    ASSERT_TRUE(tx().delete_private_context(slate(1), 0).has_value());
    // The second deletion finds no row and still succeeds.
    ASSERT_TRUE(tx().delete_private_context(slate(1), 0).has_value());
    EXPECT_FALSE(tx().get_private_context(slate(1), 0)->has_value());
}

TEST_F(TablesTest, MarksWatchesSpendsAndFinds) {
    auto id = *tx().create_transaction(tx_record(TxDirection::Outgoing));
    // The transaction is looked up even when the marks are empty and there would be nothing to
    // store.
    EXPECT_EQ(tx().put_tx_marks(0, TxMarks{}).error().message(), "transaction 0 does not exist");
    TxMarks marks;
    marks.local_cutoff = -5;
    // Second -1 plus 999999999 ns is one nanosecond before the epoch, which checks rounding on the
    // negative side.
    marks.sender_posted_at = Timestamp{-1, 999999999};
    marks.cancelled_answered = true;
    ASSERT_TRUE(tx().put_tx_marks(id, marks).has_value());
    EXPECT_EQ(*tx().get_tx_marks(id), marks);
    TxMarks only_withdrawn;
    only_withdrawn.withdrawn_answered = true;
    ASSERT_TRUE(tx().put_tx_marks(id, only_withdrawn).has_value());
    EXPECT_EQ(*tx().get_tx_marks(id), only_withdrawn);  // replaced, not merged
    // Storing empty marks removes the row, as the count below confirms, so no blank rows pile up.
    ASSERT_TRUE(tx().put_tx_marks(id, TxMarks{}).has_value());
    RawDb raw(path_, SQLITE_OPEN_READONLY);
    commit_and_continue();
    EXPECT_EQ(raw.dump("SELECT count(*) FROM tx_marks"), "0\n");
    TxMarks overflow;
    overflow.sender_cancelled_at = Timestamp{9223372037, 0};
    EXPECT_EQ(tx().put_tx_marks(id, overflow).error().message(), "timestamp is outside the storable range");

    TxWatch three{
        WatchPhase::Outputs, commit(1), 5, 6, {{commit(2), {1}, 1}, {commit(3), {2}, 2}, {commit(4), {3}, 3}}};
    ASSERT_TRUE(tx().put_tx_watch(id, three).has_value());
    EXPECT_EQ(tx().get_tx_watch(id)->value(), three);
    // Replacing a watch of three outputs with one of a single output has to drop the old child
    // rows as well.
    TxWatch one{WatchPhase::Kernel, commit(1), 5, 6, {{commit(9), {9}, 9}}};
    ASSERT_TRUE(tx().put_tx_watch(id, one).has_value());
    auto watches = tx().list_tx_watches();
    ASSERT_EQ(watches->size(), 1u);
    EXPECT_EQ((*watches)[0], std::make_pair(id, one));
    commit_and_continue();
    // Only position 0 is left. Had the earlier rows stayed, positions 1 and 2 would show here too.
    EXPECT_EQ(raw.dump("SELECT position FROM tx_watch_outputs"), "0\n");
    ASSERT_TRUE(tx().delete_tx_watch(id).has_value());
    ASSERT_TRUE(tx().delete_tx_watch(id).has_value());
    EXPECT_FALSE(tx().get_tx_watch(id)->has_value());

    OtherWalletSpend spend{10, 20, true, {commit(0xA), commit(0xB)}, {commit(0xC)}};
    ASSERT_TRUE(tx().put_other_wallet_spend(id, spend).has_value());
    EXPECT_EQ(tx().get_other_wallet_spend(id)->value(), spend);
    // Fewer outputs in one list and none in the other: again the old child rows must go for the
    // record to read back equal.
    OtherWalletSpend smaller{10, 21, false, {commit(0xB)}, {}};
    ASSERT_TRUE(tx().put_other_wallet_spend(id, smaller).has_value());
    EXPECT_EQ(tx().list_other_wallet_spends()->at(0).second, smaller);

    EXPECT_FALSE(tx().get_scan_found(id)->has_value());
    // The output is optional, so a find without one has to come back without one.
    ScanFindRecord found{std::nullopt, ScanDuring::Rescan, true};
    ASSERT_TRUE(tx().put_scan_found(id, found).has_value());
    EXPECT_EQ(tx().get_scan_found(id)->value(), found);
}

TEST_F(TablesTest, MalformedTrackingRowsNameTheirField) {
    auto id = std::to_string(*tx().create_transaction(tx_record(TxDirection::Outgoing)));
    // The phase is valid and the excess has a single byte, so the message has to name the excess.
    raw_exec("INSERT INTO tx_watch VALUES (" + id + ", 'kernel', x'01', 1, 2)");
    EXPECT_EQ(tx().get_tx_watch(std::stoul(id)).error().message(),
              "stored transaction record has a malformed watch excess");
    raw_exec("INSERT INTO scan_found VALUES (" + id + ", x'0102', NULL, 0)");
    EXPECT_EQ(tx().get_scan_found(std::stoul(id)).error().message(),
              "stored transaction record has a malformed scan found output");
}

TEST_F(TablesTest, ImportedTransactionsComeBackWithTheirMessagesInPositionOrder) {
    auto id = *tx().create_transaction(tx_record(TxDirection::Outgoing));
    const auto sid = std::to_string(id);
    EXPECT_FALSE(extra::get_imported_transaction(tx(), id)->has_value());
    raw_exec(
        "INSERT INTO imported_transactions (tx_id, source_id, kind, slate_id, confirmed_at, input_count, "
        "output_count, kernel_excess, kernel_lookup_min_height, ttl_cutoff_height, chain_check) VALUES (" +
        sid + ", 12, 'sent-cancelled', x'" + std::string(32, 'a') +
        "', 1700000000000000007, 2, 3, x'0102', 40, 50, "
        "'cancelled-but-on-chain')");
    // The messages go in with position 1 first, so the expected order, participant 1 and then 0,
    // can only come from sorting by position.
    raw_exec("INSERT INTO imported_messages (tx_id, position, participant, text) VALUES (" + sid +
             ", 1, 0, 'second'), (" + sid + ", 0, 1, 'first')");
    auto r = extra::get_imported_transaction(tx(), id);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_TRUE(r->has_value());
    const auto& rec = **r;
    EXPECT_EQ(rec.source_id, 12u);
    EXPECT_EQ(rec.kind, ImportedTxKind::SentCancelled);
    EXPECT_EQ(rec.slate_id, slate(0xaa));
    // 1700000000000000007 ns splits into 1700000000 s and 7 ns.
    EXPECT_EQ(rec.confirmed_at, (Timestamp{1700000000, 7}));
    EXPECT_EQ(rec.input_count, 2u);
    EXPECT_EQ(rec.output_count, 3u);
    EXPECT_EQ(rec.kernel_excess, (crypto::Bytes{1, 2}));
    EXPECT_EQ(rec.kernel_lookup_min_height, 40u);
    EXPECT_EQ(rec.ttl_cutoff_height, 50u);
    EXPECT_EQ(rec.chain_check, ChainCheck::CancelledButOnChain);
    EXPECT_EQ(rec.messages, (std::vector<extra::ImportedMessageRow>{{1, "first"}, {0, "second"}}));

    // Participants 0 and 1 were read without trouble above; 2 is refused.
    raw_exec("UPDATE imported_messages SET participant = 2 WHERE position = 1 AND tx_id = " + sid);
    EXPECT_EQ(extra::get_imported_transaction(tx(), id).error().message(),
              "stored imported transaction has a malformed message participant");
    // The bad message participant is still in place, yet the kind is what gets reported: the
    // transaction row is checked before its messages.
    raw_exec("UPDATE imported_transactions SET kind = 'Sent' WHERE tx_id = " + sid);
    EXPECT_EQ(extra::get_imported_transaction(tx(), id).error().message(),
              "stored imported transaction has a malformed kind");
}

TEST_F(TablesTest, RelayInboxReplacesAndPrunesByReceiveTime) {
    InboxRecord first{"m1", InboxStatus::Received, {100, 0}, {100, 0}};
    ASSERT_TRUE(tx().put_inbox_message(first).has_value());
    // The same message id replaces the earlier record, status and both times included.
    InboxRecord second{"m1", InboxStatus::Processed, {100, 5}, {200, 0}};
    ASSERT_TRUE(tx().put_inbox_message(second).has_value());
    EXPECT_EQ(tx().get_inbox_message("m1")->value(), second);
    EXPECT_FALSE(tx().get_inbox_message("m2")->has_value());
    // Pruning removes messages received strictly before the given time. One received at exactly
    // {100, 5} stays, and a cutoff one nanosecond later removes it. The later second time of 200 s
    // plays no part.
    EXPECT_EQ(*tx().prune_inbox({100, 5}), 0u);
    EXPECT_EQ(*tx().prune_inbox({100, 6}), 1u);
    EXPECT_FALSE(tx().get_inbox_message("m1")->has_value());
    raw_exec("INSERT INTO relay_inbox VALUES ('bad', 'lost', 0, 0)");
    EXPECT_EQ(tx().get_inbox_message("bad").error().message(), "stored inbox message has a malformed status");
}

// Writes n into the last four bytes, highest byte first, so ids sort by number. For 500, which is
// 0x1F4, bytes 12 to 15 are 00 00 01 F4.
SlateId numbered(std::uint32_t n) {
    SlateId s{};
    for (int i = 0; i < 4; ++i) s[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return s;
}

// An invoice whose id, time and slate text all follow from n, so a record read back can be matched
// to its number.
extra::PendingInvoiceRecord parked(std::uint32_t n, std::string sender) {
    return {
        {numbered(n), sender, sender + "@relay.test", {static_cast<std::int64_t>(n), 0}, PendingInvoiceStatus::Parked},
        "v3",
        "{\"invoice\":" + std::to_string(n) + "}"};
}

TEST_F(TablesTest, ParkedInvoicesAreSealedPerSenderAndCappedPerSenderAndInAll) {
    // Ten from one sender; the eleventh is refused while others still fit.
    for (std::uint32_t n = 0; n < 10; ++n) ASSERT_TRUE(extra::park_invoice(tx(), parked(n, "s0"))) << n;
    auto eleventh = extra::park_invoice(tx(), parked(10, "s0"));
    ASSERT_FALSE(eleventh);
    EXPECT_EQ(eleventh.error().message(), "per-sender cap on parked invoices is reached");
    // Slate 0 is already stored for s0. Another sender cannot park the same slate id, and the
    // error is Duplicate although s9 is far from its cap.
    EXPECT_EQ(extra::park_invoice(tx(), parked(0, "s9")).error().kind, StoreErrorKind::Duplicate);

    auto back = extra::get_pending_invoice(tx(), numbered(3));
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->slate, "{\"invoice\":3}");
    EXPECT_EQ((*back)->row, parked(3, "s0").row);
    EXPECT_EQ((*back)->codec, "v3");
    // The slate is bound to its sender: moved to another sender's row it no longer opens.
    raw_exec("UPDATE pending_invoices SET sender_key = 'other' WHERE slate_id = zeroblob(16)");
    // zeroblob(16) above is the id numbered(0). The row still exists, so this is a failure to open
    // and not an empty result.
    EXPECT_FALSE(extra::get_pending_invoice(tx(), numbered(0)));

    // 100 parked in all stop any sender; a paid one makes no room, a deleted one does.
    for (std::uint32_t n = 100; n < 190; ++n)
        ASSERT_TRUE(extra::park_invoice(tx(), parked(n, "s" + std::to_string(n % 20 + 1)))) << n;
    // The 90 invoices above are spread over s1 to s20, at most 5 each, so none meets the
    // per-sender cap of 10. Together with the first 10 they make 100. "fresh" has none of its own,
    // so only the total can stop it.
    EXPECT_EQ(extra::park_invoice(tx(), parked(500, "fresh")).error().message(),
              "total cap on parked invoices is reached");
    // Once invoice 100 is marked Paid, 99 are still Parked, so 500 is accepted and the count is
    // back at 100. That is why 501 is refused until 101 is deleted.
    ASSERT_TRUE(extra::set_pending_invoice_status(tx(), numbered(100), PendingInvoiceStatus::Paid));
    EXPECT_TRUE(extra::park_invoice(tx(), parked(500, "fresh")));
    EXPECT_FALSE(extra::park_invoice(tx(), parked(501, "fresh")));
    ASSERT_TRUE(extra::delete_pending_invoice(tx(), numbered(101)));
    EXPECT_TRUE(extra::park_invoice(tx(), parked(501, "fresh")));
}

TEST_F(TablesTest, PeerFactsAreKeptTogetherAndThePeerListIsBounded) {
    using extra::PeerCapabilityRow;
    ASSERT_TRUE(extra::set_peer_capability(tx(), PeerCapabilityRow{"p", std::string(extra::kSupportKorvo), {1, 0}}));
    ASSERT_TRUE(
        extra::set_peer_capability(tx(), PeerCapabilityRow{"p", std::string(extra::kSupportNoInvoices), {2, 0}}));
    auto both = extra::peer_capability(tx(), "p");
    ASSERT_TRUE(both && *both);
    EXPECT_TRUE(extra::support_runs_korvo((*both)->support)) << "a later fact does not erase an earlier one";
    EXPECT_TRUE(extra::support_refuses_invoices((*both)->support));
    // Learning a known fact again keeps the other one: the stored value is still the combination
    // of both.
    ASSERT_TRUE(extra::set_peer_capability(tx(), PeerCapabilityRow{"p", std::string(extra::kSupportKorvo), {3, 0}}));
    EXPECT_EQ(extra::peer_capability(tx(), "p")->value().support, extra::kSupportKorvoNoInvoices);
    // The combined value is something the store builds itself; passed in by a caller it is
    // refused.
    EXPECT_FALSE(
        extra::set_peer_capability(tx(), PeerCapabilityRow{"q", std::string(extra::kSupportKorvoNoInvoices), {3, 0}}))
        << "callers add one fact at a time";

    // At the cap a new peer forgets the one learned longest ago.
    for (std::size_t i = 1; i < extra::kMaxPeerCapabilities; ++i) {
        ASSERT_TRUE(extra::set_peer_capability(tx(), PeerCapabilityRow{"k" + std::to_string(i),
                                                                       std::string(extra::kSupportKorvo),
                                                                       {static_cast<std::int64_t>(10 + i), 0}}));
    }
    ASSERT_TRUE(
        extra::set_peer_capability(tx(), PeerCapabilityRow{"newest", std::string(extra::kSupportKorvo), {99999, 0}}));
    EXPECT_FALSE(extra::peer_capability(tx(), "p")->has_value()) << "the oldest peer went";
    // "k1" is the next oldest, and it stays: one new peer pushes out one old peer.
    EXPECT_TRUE(extra::peer_capability(tx(), "k1")->has_value());
    EXPECT_TRUE(extra::peer_capability(tx(), "newest")->has_value());
}

TEST_F(TablesTest, RelayOutboxEntries) {
    OutboxRecord e{0, "murabox", "addr", slate(1), SlateStage::S1, OutboxStatus::Pending, 0, {1, 0}, {1, 0}};
    auto a = tx().add_outbox_entry(e);
    // The same entry may be queued twice. The store ignores the 0 in the record and assigns rising
    // ids.
    auto b = tx().add_outbox_entry(e);
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b);
    auto pending = tx().list_outbox(false);
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[0].id, *a);
    auto delivered = e;
    delivered.status = OutboxStatus::Delivered;
    delivered.attempts = 3;
    ASSERT_TRUE(tx().update_outbox_entry(*a, delivered).has_value());
    // The flag selects one group or the other: false lists entries still to be delivered, true
    // lists the delivered ones, not both together.
    EXPECT_EQ(tx().list_outbox(false)->size(), 1u);
    ASSERT_EQ(tx().list_outbox(true)->size(), 1u);
    EXPECT_EQ(tx().list_outbox(true)->at(0).attempts, 3u);

    // A negative id is refused for its range, on update and on delete, and is not reported as a
    // missing message.
    EXPECT_EQ(tx().update_outbox_entry(-1, e).error().message(), "outbox id is outside the storable range");
    EXPECT_EQ(tx().delete_outbox_entry(-1).error().message(), "outbox id is outside the storable range");
    EXPECT_EQ(tx().update_outbox_entry(999, e).error().message(), "outbox message does not exist");
    // Updating a missing entry is an error, but deleting one succeeds.
    ASSERT_TRUE(tx().delete_outbox_entry(999).has_value());
    ASSERT_TRUE(tx().delete_outbox_entry(*a).has_value());
    EXPECT_TRUE(tx().list_outbox(true)->empty());
    // 4294967296 is one past the 32-bit range. Entry b is the one row left, so the list has to
    // fail on it.
    raw_exec("UPDATE relay_outbox SET attempts = 4294967296");
    EXPECT_EQ(tx().list_outbox(false).error().message(), "stored outbox message has a malformed attempts");
}

}  // namespace
}  // namespace korvo::store
