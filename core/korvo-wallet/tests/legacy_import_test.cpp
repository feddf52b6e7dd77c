// The history import of an older wallet: the proof of its outputs, their
// assignment to its transactions, and the store step that writes them.
#include <gtest/gtest.h>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/imported_history.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/legacy_history.hpp"
#include "wallet_env_fixture.hpp"

#include <sqlite3.h>

namespace korvo::wallet::legacy_history {
namespace {

namespace kc = keychain;
using store::TxStatus;
using store::legacy::LegacyOutput;
using store::legacy::LegacyOutputStatus;
using store::legacy::LegacyTransaction;
using store::legacy::LegacyTxType;

// Takes an older wallet's history through proof, assignment and storing, each with input of its
// own. prove_outputs picks the outputs whose commitments the keychain reproduces, assign_outputs
// ties proved outputs to transactions, and import_rows writes the result inside a write
// transaction. Proved outputs are passed on as positions in History::outputs, so that vector must
// keep its order between the steps. The small builders derive keys and heights from a child
// number, which is where expected values such as height 140 come from.
kc::Identifier parent(std::uint32_t a) { return kc::Identifier::from_path(2, {a, 0, 0, 0}); }
// The child sits in the third place, below the account's path of depth 2: key(0, 4) belongs to
// parent(0).
kc::Identifier key(std::uint32_t a, std::uint32_t child) { return kc::Identifier::from_path(3, {a, 0, child, 0}); }

// Leaves confirmation, kernel excess and address unset; a test that depends on one sets it
// afterwards.
LegacyTransaction tx(std::uint32_t id, LegacyTxType type, std::uint32_t outputs, std::uint64_t credited,
                     std::uint32_t account = 0) {
    LegacyTransaction t;
    t.parent_key_id = parent(account);
    t.id = id;
    t.type = type;
    t.output_count = outputs;
    t.amount_credited = credited;
    t.created_at = {1'600'000'000, 0};
    return t;
}

// Child 9 gives height 109, so an expected height tells which output it came from. No commitment
// is set, and prove_outputs passes over such an output without counting it as unproved.
LegacyOutput out(std::uint32_t child, std::uint64_t value, std::optional<std::uint32_t> tx_entry,
                 LegacyOutputStatus status = LegacyOutputStatus::Unspent, std::uint32_t account = 0) {
    LegacyOutput o;
    o.root_key_id = parent(account);
    o.key_id = key(account, child);
    o.n_child = child;
    o.value = value;
    o.status = status;
    o.height = 100 + child;
    o.tx_log_entry = tx_entry;
    return o;
}

// Takes the place of prove_outputs where a test is about later steps, so outputs need no
// commitment from real keys. The unproved count stays as ProvedOutputs starts it.
ProvedOutputs all_proved(const History& h) {
    ProvedOutputs p;
    for (std::size_t i = 0; i < h.outputs.size(); ++i) p.positions.insert(i);
    return p;
}

TEST(LegacyAssignment, LinksMatchByAmountAndUnlinkedOutputsTakeOneTransactionEach) {
    History h;
    // Ids matter as well as amounts. An output that names a transaction it does not fit may still
    // go to a receive with a lower id: the one worth 3 names 5 and goes to 3, but the one worth 9
    // names 12 and cannot go to 20. The cancelled receive 7 has a matching amount and is still
    // passed over.
    h.transactions = {tx(3, LegacyTxType::TxReceived, 1, 3),  tx(5, LegacyTxType::TxSent, 1, 7),
                      tx(6, LegacyTxType::TxReceived, 1, 5),  tx(7, LegacyTxType::TxReceivedCancelled, 1, 5),
                      tx(8, LegacyTxType::TxReceived, 1, 5),  tx(12, LegacyTxType::TxSent, 0, 0),
                      tx(20, LegacyTxType::TxReceived, 1, 9), tx(30, LegacyTxType::TxReceived, 1, 1)};
    h.outputs = {
        out(4, 3, 5),  // linked to the send, not its amount: unlinked, claimed by 5
        out(9, 7, 5),  // the send's change
        out(10, 5, std::nullopt),
        out(11, 5, std::nullopt),
        out(12, 5, std::nullopt),  // no third free receive of 5
        out(13, 9, 12),            // claimed by 12: transaction 20 is too late
        out(14, 1, 30),            // a receive takes what is linked to it
    };
    h.outputs.push_back(out(15, 1, 30));
    // Value and link are the same as for the output before it, so it must neither appear in the
    // assignment nor lift the height of transaction 30 from 114 to 115.
    h.outputs.back().root_key_id = kc::Identifier::from_path(3, {0, 0, 0, 0});  // of no account
    const auto a = assign_outputs(h, all_proved(h));
    // Maps a position in h.outputs to an account and transaction id. Positions 2 and 3, both worth
    // 5 and unlinked, take 6 and 8 in turn, which leaves nothing for position 4.
    const std::map<std::size_t, TxKey> expected = {{0, {0, 3}}, {1, {0, 5}}, {2, {0, 6}}, {3, {0, 8}}, {6, {0, 30}}};
    EXPECT_EQ(a.positions, expected);
    // The height of the change, 100 + 9, and not the 104 of the output that merely names this
    // send.
    EXPECT_EQ(a.heights.at({0, 5}), 109u);
    EXPECT_EQ(a.heights.at({0, 30}), 114u);

    // A send with no output count assigns nothing by its links.
    History none;
    // Amount and link both fit the output below, so the zero count alone decides.
    none.transactions = {tx(1, LegacyTxType::TxSent, 0, 7)};
    none.outputs = {out(1, 7, 1)};
    EXPECT_TRUE(assign_outputs(none, all_proved(none)).positions.empty());
}

TEST(LegacyProof, OnlyOutputsTheKeysReproduceCount) {
    auto seed = kc::mnemonic::parse_phrase(crypto::Secret(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"));
    ASSERT_TRUE(seed);
    auto keys = kc::Keychain::from_seed(*seed, crypto::Chain::Mainnet);
    ASSERT_TRUE(keys);
    // The first output is spent and still has to be proved: status plays no part, or the history
    // would lose the outputs already used.
    std::vector<LegacyOutput> outputs = {out(1, 50, std::nullopt, LegacyOutputStatus::Spent), out(2, 60, std::nullopt),
                                         out(3, 70, std::nullopt), out(4, 80, std::nullopt)};
    outputs[0].commit = keys->commit(50, key(0, 1), kc::SwitchType::Regular)->bytes();
    outputs[1].commit = keys->commit(60, key(0, 2), kc::SwitchType::Regular)->bytes();
    // The row says 70, so a commitment derived from the row differs from this one and the output
    // counts as unproved.
    outputs[2].commit = keys->commit(71, key(0, 3), kc::SwitchType::Regular)->bytes();  // another value
    const auto p = prove_outputs(*keys, outputs);
    EXPECT_EQ(p.positions, (std::set<std::size_t>{0, 1}));
    EXPECT_EQ(p.unproved, 1u);  // the output without a commitment is not counted
}

TEST(LegacyCounterparty, TransportWordsAndHiddenCharacters) {
    struct Case {
        std::string addr;
        std::optional<std::string> text;
        std::optional<std::string> transport;
    };
    // The address is trimmed but keeps its case, while the transport is found regardless of case,
    // and an onion host wins over the http scheme. A text that is dropped, such as "Restore", has
    // no transport either.
    const std::vector<Case> cases = {
        {"C:\\Users\\me\\slate.tx", "C:\\Users\\me\\slate.tx", "file"},
        {"  HTTPS://abc.ONION/v2  ", "HTTPS://abc.ONION/v2", "tor"},
        {"http://10.0.0.2:3415", "http://10.0.0.2:3415", "http"},
        {"alice@relay.example", "alice@relay.example", "murabox"},
        {"Restore", std::nullopt, std::nullopt},
        {"bob\xe2\x80\xae", std::nullopt, std::nullopt},  // a right-to-left override
        {"plain words", "plain words", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        auto t = tx(1, LegacyTxType::TxSent, 1, 0);
        t.public_addr = c.addr;
        EXPECT_EQ(counterparty_text(t), c.text);
        // Gets the expected text and not the result of the line above, so a fault in one function
        // does not show up as a failure of the other.
        EXPECT_EQ(transport_word(c.text), c.transport);
    }
}

// ------------------------------------------------------------ store step

struct ImportRows : ::testing::Test, testing::WalletFixture {
    // The ASSERT macros return from the function around them, which a constructor does not allow,
    // so they stand in a lambda without a result.
    ImportRows() {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.set_setting("wallet.output_key_start", "2000000"));
            ASSERT_TRUE(s.save_account({0, "default", 2000000}));
            ASSERT_TRUE(s.save_account({2, "mine", 2000000}));
        });
    }
    // import_rows runs inside one write transaction, so an error it returns takes back whatever it
    // wrote before. The fixed time lies after those in the sample.
    std::expected<LegacyImport, errors::WalletError> run(const History& h, const ProvedOutputs& p) {
        return write_transaction(*env->store, [&](store::StoreTx& s) {
            return import_rows(s, h, p, {1'800'000'000, 0});
        });
    }
    // T appears in the result alone and cannot be deduced, so callers name it.
    template <typename T, typename F>
    T read(F&& f) {
        auto r = read_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<T> { return f(s); });
        // The streamed text is evaluated when the check fails and not otherwise, so error() is not
        // asked of a result that holds a value.
        EXPECT_TRUE(r) << r.error().message();
        return *r;
    }
    std::vector<store::TxRecord> transactions(std::uint32_t account) {
        return read<std::vector<store::TxRecord>>([&](store::StoreTx& s) { return s.list_transactions(account); });
    }
    std::vector<store::AccountRecord> accounts() {
        return read<std::vector<store::AccountRecord>>([](store::StoreTx& s) { return s.list_accounts(); });
    }
};

// Input for the store tests, with rows to import next to rows to skip. Its one output carries much
// of the outcome: it proves account 0, confirms the height of transaction 2 and bounds the key
// counter.
History sample() {
    History h;
    h.fingerprint.fill(0xab);
    h.accounts = {
        {"Everyday", parent(0)}, {"mine", parent(2)}, {"Savings", parent(3)}, {std::string(65, 'x'), parent(4)}};
    auto sent = tx(1, LegacyTxType::TxSent, 1, 0);
    // An unconfirmed send with a kernel excess is expected to come out as Posted.
    sent.kernel_excess = store::CommitmentBytes{};
    sent.public_addr = "bob@relay.example";
    auto received = tx(2, LegacyTxType::TxReceived, 1, 40);
    received.confirmed = true;
    received.confirmed_at = store::Timestamp{1'600'000'500, 0};
    received.public_addr = "C:\\slates\\in.tx";
    auto cancelled = tx(3, LegacyTxType::TxReceivedCancelled, 1, 9);
    auto elsewhere = tx(4, LegacyTxType::TxReceived, 1, 9, 7);  // account 7 has no proved output
    h.transactions = {sent, received, cancelled, elsewhere};
    h.outputs = {out(40, 40, 2)};
    // Made-up bytes that no key derives, which is enough because these tests pass the proved
    // positions in themselves. The test of a restored receive also uses them to recognise the
    // output.
    h.outputs[0].commit = store::CommitmentBytes{9, 1};
    h.derivation_counters = {{parent(0), 5000}};
    // Rows dropped before the store step; import_rows adds them to its own count of skipped rows.
    h.skipped.transactions = 2;
    return h;
}

TEST_F(ImportRows, WritesTheHistoryOnceAndRefusesAnother) {
    const auto h = sample();
    ProvedOutputs p = all_proved(h);
    // Set by hand, with no matching output in the history, so that the skipped total has an
    // unproved output to include.
    p.unproved = 1;
    auto r = run(h, p);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, LegacyImportStatus::Imported);
    EXPECT_EQ(r->transactions_imported, 3u);
    EXPECT_EQ(r->outputs_imported, 1u);
    // "default" takes its older label, "mine" stays, account 3 is new; the
    // 65-byte label, account 7's transaction, the reader's 2 rows and the
    // unproved output are skipped.
    EXPECT_EQ(r->accounts_changed, 2u);
    EXPECT_EQ(r->rows_skipped, 5u);
    // The checks by index need accounts 0, 2 and 3 in this order.
    const auto acc = accounts();
    ASSERT_EQ(acc.size(), 3u);
    EXPECT_EQ(acc[0].label, "Everyday");
    EXPECT_EQ(acc[0].next_child, 2000000u);  // already past 41, and a counter lifts at most 1001 above
    EXPECT_EQ(acc[1].label, "mine");
    EXPECT_EQ(acc[2], (store::AccountRecord{3, "Savings", 2000000}));

    const auto txs = transactions(0);
    ASSERT_EQ(txs.size(), 3u);
    EXPECT_EQ(txs[0].state, TxStatus::Posted);
    EXPECT_EQ(txs[0].direction, store::TxDirection::Outgoing);
    EXPECT_FALSE(txs[0].transport);  // only ended transactions get one
    EXPECT_EQ(txs[1].state, TxStatus::Confirmed);
    EXPECT_EQ(txs[1].transport, "file");
    // The confirmation time, 500 seconds after the creation time that the builder sets.
    EXPECT_EQ(txs[1].updated_at, (store::Timestamp{1'600'000'500, 0}));
    EXPECT_EQ(txs[2].state, TxStatus::Cancelled);
    EXPECT_EQ(txs[2].direction, store::TxDirection::Incoming);
    auto facts = read<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::uint64_t>,
                                 std::optional<store::extra::ImportedTransactionRow>, std::optional<std::string>>>(
        [&](store::StoreTx& s)
            -> store::StoreResult<
                std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::uint64_t>,
                           std::optional<store::extra::ImportedTransactionRow>, std::optional<std::string>>> {
            // The star takes off the store result and leaves the optional inside, so an absent row
            // arrives as an empty optional to be checked below.
            return std::tuple{*s.transaction_counterparty(txs[0].id), *s.transaction_counterparty(txs[1].id),
                              *s.confirmed_height(txs[1].id), *store::extra::get_imported_transaction(s, txs[1].id),
                              *s.get_setting(store::settings_keys::kLegacyHistorySource)};
        });
    EXPECT_EQ(std::get<0>(facts), "bob@relay.example");
    EXPECT_FALSE(std::get<1>(facts));  // a path is no counterparty
    // Comes from the linked output, 100 + 40, since the transaction row itself has no height.
    EXPECT_EQ(std::get<2>(facts), 140u);
    ASSERT_TRUE(std::get<3>(facts));
    EXPECT_FALSE(std::get<3>(facts)->confirmed_at);  // a received payment without slate id has no trusted time
    // The older wallet's id is kept beside the new one, so an imported row can be traced to its
    // source.
    EXPECT_EQ(std::get<3>(facts)->source_id, 2u);
    // This stored fingerprint is what a later import is measured against, as the next two runs
    // show.
    EXPECT_EQ(std::get<4>(facts), crypto::to_hex(h.fingerprint));

    // The same fingerprint again is no error: the call succeeds, reports zero rows and writes no
    // transaction twice.
    auto again = run(h, p);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, LegacyImportStatus::AlreadyImported);
    EXPECT_EQ(again->transactions_imported, 0u);
    EXPECT_EQ(transactions(0).size(), 3u);

    auto other = h;
    // The rows are unchanged, so the refusal rests on the fingerprint alone.
    other.fingerprint.fill(0xcd);
    auto refused = run(other, p);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, LegacyImportStatus::OtherHistory);
    EXPECT_EQ(transactions(0).size(), 3u);
}

TEST_F(ImportRows, NothingProvedIsAnotherWalletOrNoHistory) {
    // The history has rows but none is proved, which is reported as a status and not as an error.
    auto r = run(sample(), ProvedOutputs{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, LegacyImportStatus::OtherWallet);
    History empty;
    r = run(empty, ProvedOutputs{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, LegacyImportStatus::NoHistory);
    EXPECT_TRUE(transactions(0).empty());
    // Just the two seeded accounts: "Savings" was in the sample but must not be created for a
    // wallet that is not this one.
    EXPECT_EQ(accounts().size(), 2u);
}

TEST_F(ImportRows, KeyCountersFollowTheProvedChildrenAndTheOlderCounters) {
    // The highest proved child is 40, so the next is at least 41. A counter of 5000 may lift that
    // by 1000 at most, to 1041; a counter of 20 lies below 41 and changes nothing.
    for (auto [counter, next] : {std::pair{5000u, 1041u}, {20u, 41u}}) {
        SCOPED_TRACE(counter);
        // Both resets are needed for the second round: with the source still set, the new
        // fingerprint would be refused as another history, and a counter left at 1041 would hide
        // the 41.
        testing::seed(*env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.delete_setting(store::settings_keys::kLegacyHistorySource));
            ASSERT_TRUE(s.save_account({0, "default", 0}));
        });
        History h;
        // The cast keeps the low byte, 136 for 5000 and 20 for 20, so the rounds have different
        // fingerprints.
        h.fingerprint.fill(static_cast<std::uint8_t>(counter));
        // The higher child comes first, so taking the last one would give 8 instead of 41.
        h.outputs = {out(40, 1, std::nullopt), out(7, 1, std::nullopt)};
        h.derivation_counters = {{parent(0), counter}};
        ASSERT_TRUE(run(h, all_proved(h)));
        EXPECT_EQ(accounts()[0].next_child, next);
    }
}

TEST_F(ImportRows, ARestoredReceiveMovesOverToItsImportedTransaction) {
    const auto h = sample();
    // The scan found the output as a receive of its own.
    testing::seed(*env->store, [&](store::StoreTx& s) {
        store::TxRecord found;
        found.direction = store::TxDirection::Incoming;
        found.state = TxStatus::Confirmed;
        found.amount_credited = 40;
        const auto id = *s.create_transaction(found);
        auto o = testing::output(1, 40, store::OutputStatus::Unspent, 140, 0, 0, id);
        // The commitment is what the stored output and the imported one have in common; the import
        // finds the restored receive through it.
        o.commitment = *h.outputs[0].commit;
        ASSERT_TRUE(s.save_output(o));
    });
    auto r = run(h, all_proved(h));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->outputs_moved, 1u);
    const auto txs = transactions(0);
    ASSERT_EQ(txs.size(), 3u);  // the restored receive is gone
    const auto held = read<std::optional<store::WalletOutputRecord>>(
        [&](store::StoreTx& s) { return s.get_output(*h.outputs[0].commit); });
    ASSERT_TRUE(held);
    // The output now belongs to the imported receive, source id 2, which comes second in the list.
    EXPECT_EQ(held->tx_id, txs[1].id);
}

}  // namespace
}  // namespace korvo::wallet::legacy_history

namespace korvo::wallet::legacy_history {
namespace {

TEST_F(ImportRows, AFailureLateInTheStepLeavesNothingOfIt) {
    // The database refuses the imported outputs, which come after the
    // accounts and transactions.
    sqlite3* db = nullptr;
    // A connection of its own to the same file. The trigger becomes part of the schema, so the
    // store's connection meets it too.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // ABORT undoes just the refused statement. The accounts and transactions written before it
    // disappear only if the surrounding write transaction is rolled back, which is what the checks
    // below look for.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON imported_outputs "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const auto before = accounts();
    const auto h = sample();
    auto r = run(h, all_proved(h));
    ASSERT_FALSE(r);
    // The trigger's own text stays out of this message.
    EXPECT_EQ(r.error().message(), "wallet database operation failed");
    EXPECT_EQ(accounts(), before);
    EXPECT_TRUE(transactions(0).empty());
    // Had the source been kept, a second try would answer AlreadyImported and the history would
    // stay out for good.
    EXPECT_FALSE(read<std::optional<std::string>>(
        [](store::StoreTx& s) { return s.get_setting(store::settings_keys::kLegacyHistorySource); }));
}

}  // namespace
}  // namespace korvo::wallet::legacy_history
