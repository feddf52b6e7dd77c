// The restore scan's store steps for an older wallet's imported history:
// confirming an imported transaction by an output found on chain, the
// legacy check after a full scan, and dating a found transaction.
#include <gtest/gtest.h>

#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/imported_history.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/scan.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::ChainCheck;
using store::ImportedOutputStatus;
using store::TxStatus;
using testing::WalletFixture;

// Hands back whatever write_transaction gives, so a failed step shows up only when the caller
// checks the result.
template <typename Body>
auto write(WalletFixture& f, Body&& body) {
    return write_transaction(*f.env->store, std::forward<Body>(body));
}

// One tag gives the same bytes wherever it is used. That is how an imported output, a stored
// output and a scanned output are made to be the same one. The first byte is fixed, so two tags
// differ from the second byte on.
store::CommitmentBytes commitment(std::uint8_t tag) {
    store::CommitmentBytes c{};
    c.fill(tag);
    c[0] = 0x09;
    return c;
}

/// A wallet with accounts 0 and 1 and imported transactions made through
/// the store.
struct Imported : WalletFixture {
    // Both accounts exist before any transaction, because add() can place one in account 1 to test
    // that accounts are kept apart.
    Imported() {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            ASSERT_TRUE(s.save_account({1, "savings", 0}));
        });
    }
    /// An imported incoming transaction of `account` in `state`, with its
    /// chain check, confirmed height and one imported output.
    TxId add(TxStatus state, ChainCheck check, std::optional<std::uint64_t> confirmed, std::uint8_t tag,
             ImportedOutputStatus status = ImportedOutputStatus::Unspent, std::uint32_t account = 0) {
        // Set from inside the lambda, which has to return void for the ASSERT macros in it to
        // compile.
        TxId id = 0;
        testing::seed(*env->store, [&](store::StoreTx& s) {
            store::TxRecord t;
            t.account = account;
            t.direction = store::TxDirection::Incoming;
            t.state = state;
            // The amount follows the tag (tag 4 gives 1004), and the imported output below carries
            // the same figure.
            t.amount_credited = 1000 + tag;
            // Well before the `now` the tests pass in, so a refreshed updated_at can be told from
            // the original.
            t.created_at = t.updated_at = {1'600'000'000, 0};
            id = *s.create_transaction(t);
            // With nullopt no height is written at all, so the transaction starts without one.
            if (confirmed) {
                ASSERT_TRUE(s.set_confirmed_height(id, *confirmed));
            }
            store::extra::ImportedTransactionRow row;
            row.kind = store::ImportedTxKind::Received;
            // Has to agree with the single imported output put below.
            row.output_count = 1;
            row.chain_check = check;
            ASSERT_TRUE(store::extra::put_imported_transaction(s, id, row));
            // Ties the commitment to the transaction id; finding this commitment on chain is what
            // leads back to the transaction.
            ASSERT_TRUE(store::extra::put_imported_output(s, {commitment(tag), id, status, 40, 1000u + tag}));
        });
        return id;
    }
    // The parts of a transaction that the scan steps may change, gathered from three separate
    // store look-ups.
    struct Seen {
        TxStatus state;
        ChainCheck check;
        std::optional<std::uint64_t> confirmed;
        store::Timestamp updated;
    };
    // Reads all parts in one read transaction, so they belong to the same moment. The first
    // look-up that fails ends the read with its error.
    Seen seen(TxId id) {
        auto r = read_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<Seen> {
            auto tx = s.get_transaction(id);
            if (!tx) return std::unexpected(tx.error());
            auto rec = store::extra::get_imported_transaction(s, id);
            if (!rec) return std::unexpected(rec.error());
            // The result wraps an optional: a failed read is an error, while a transaction with no
            // height is a success holding nullopt.
            auto h = s.confirmed_height(id);
            if (!h) return std::unexpected(h.error());
            return Seen{(*tx)->state, (*rec)->chain_check, *h, (*tx)->updated_at};
        });
        EXPECT_TRUE(r) << r.error().message();
        return *r;
    }
};

TEST(ScanImported, ConfirmingByAFoundOutput) {
    const store::Timestamp now{1'800'000'000, 5};
    struct Case {
        TxStatus state;
        // `held` is the check stored beforehand, `given` the one passed to the call; they may
        // disagree, and check_after tells which one stays.
        ChainCheck held;
        std::optional<std::uint64_t> confirmed;
        ChainCheck given;
        TxStatus state_after;
        ChainCheck check_after;
        // Not optional, since each case ends with a height: none becomes 50, 60 and 70 drop to 50,
        // and 40 stays because it is below 50.
        std::uint64_t confirmed_after;
    };
    // Found at height 50. The lowest height wins; an ended transaction stays
    // ended; "cancelled-but-on-chain" is never given up.
    const std::vector<Case> cases = {
        {TxStatus::Received, ChainCheck::Unchecked, std::nullopt, ChainCheck::OnChain, TxStatus::Confirmed,
         ChainCheck::OnChain, 50},
        {TxStatus::Posted, ChainCheck::Unchecked, 60, ChainCheck::OnChain, TxStatus::Confirmed, ChainCheck::OnChain,
         50},
        {TxStatus::Confirmed, ChainCheck::UnspentNotOnChain, 40, ChainCheck::OnChain, TxStatus::Confirmed,
         ChainCheck::OnChain, 40},
        {TxStatus::Cancelled, ChainCheck::Unchecked, std::nullopt, ChainCheck::CancelledButOnChain, TxStatus::Cancelled,
         ChainCheck::CancelledButOnChain, 50},
        {TxStatus::Expired, ChainCheck::OnChain, std::nullopt, ChainCheck::CancelledButOnChain, TxStatus::Expired,
         ChainCheck::CancelledButOnChain, 50},
        {TxStatus::Confirmed, ChainCheck::CancelledButOnChain, 70, ChainCheck::OnChain, TxStatus::Confirmed,
         ChainCheck::CancelledButOnChain, 50},
    };
    for (const auto& c : cases) {
        // A new wallet for each case, so tag 1 can be used again and no earlier result carries
        // over.
        Imported f;
        const auto id = f.add(c.state, c.held, c.confirmed, 1);
        auto r =
            write(f, [&](store::StoreTx& s) { return scan::confirm_imported_transaction(s, id, 50, c.given, now); });
        ASSERT_TRUE(r) << r.error().message();
        const auto after = f.seen(id);
        const auto label = ::testing::PrintToString(static_cast<int>(c.state));
        EXPECT_EQ(after.state, c.state_after) << label;
        EXPECT_EQ(after.check, c.check_after) << label;
        EXPECT_EQ(after.confirmed, c.confirmed_after) << label;
        // A change is reported only when the state itself moves. The last case starts Confirmed
        // with height 70: its height drops to 50, yet the call returns nullopt.
        if (c.state != c.state_after) {
            EXPECT_EQ(*r, (tx_state::StateChange{id, c.state, c.state_after})) << label;
            EXPECT_EQ(after.updated, now) << label;
        } else {
            EXPECT_EQ(*r, std::nullopt) << label;
        }
    }
}

TEST(ScanImported, MatchNeedsTheImportedTransactionOfTheOutputsAccount) {
    Imported f;
    const store::Timestamp now{1'800'000'000, 0};
    const auto received = f.add(TxStatus::Received, ChainCheck::Unchecked, std::nullopt, 1);
    const auto cancelled = f.add(TxStatus::Cancelled, ChainCheck::Unchecked, std::nullopt, 2);
    const auto other =
        f.add(TxStatus::Received, ChainCheck::Unchecked, std::nullopt, 3, ImportedOutputStatus::Unspent, 1);
    // Looks up one tag as if found at height 44 for `account`. A store failure also comes back as
    // nullopt, but the EXPECT has recorded it by then, so it can't pass for a plain "no match".
    auto match = [&](std::uint8_t tag, std::uint32_t account) {
        auto r = write(
            f, [&](store::StoreTx& s) { return scan::match_imported_output(s, commitment(tag), account, 44, now); });
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::nullopt;
    };
    EXPECT_EQ(match(1, 0), (scan::ImportedMatch{
                               received, tx_state::StateChange{received, TxStatus::Received, TxStatus::Confirmed}}));
    EXPECT_EQ(f.seen(received).check, ChainCheck::OnChain);
    // Still a match, so the caller learns the transaction, but without a state change because a
    // cancelled one stays cancelled. No check is passed in: the call picks CancelledButOnChain
    // here and OnChain for the received one.
    EXPECT_EQ(match(2, 0), (scan::ImportedMatch{cancelled, std::nullopt}));
    EXPECT_EQ(f.seen(cancelled).check, ChainCheck::CancelledButOnChain);
    // Another account's imported output, or no imported output: no match,
    // nothing changes.
    EXPECT_EQ(match(3, 0), std::nullopt);
    // Tag 3 belongs to account 1 and was asked for under account 0, so its row must be as add()
    // left it.
    EXPECT_EQ(f.seen(other).check, ChainCheck::Unchecked);
    EXPECT_EQ(f.seen(other).state, TxStatus::Received);
    EXPECT_EQ(match(9, 0), std::nullopt);
}

// One look-up tells the stored spent outputs and the heights whose block
// time a new output needs: an imported output takes its transaction's date,
// a stored one keeps its own.
TEST(ScanImported, FoundImportedOutputsNeedNoBlockTime) {
    Imported f;
    f.add(TxStatus::Received, ChainCheck::Unchecked, std::nullopt, 1);
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        using Stored = std::pair<std::uint8_t, store::OutputStatus>;
        for (auto [tag, status] : {Stored{4, store::OutputStatus::Spent}, Stored{5, store::OutputStatus::Unspent}}) {
            auto o = testing::output(tag, 1000u + tag, status, 30, 30);
            // Replaces the commitment made by the helper, so that found(4, ...) and found(5, ...)
            // meet these stored rows.
            o.commitment = commitment(tag);
            ASSERT_TRUE(s.insert_output(o));
        }
    });
    auto found = [](std::uint8_t tag, std::uint64_t height) {
        scan::ScannedOutput o;
        o.commitment = commitment(tag);
        o.height = height;
        o.key_id = keychain::Identifier::from_path(3, {0, 0, tag, 0});
        return o;
    };
    // Tag 1 is imported and tags 4 and 5 are stored, so heights 10, 50 and 60 are not asked for.
    // Tags 2 and 3 are unknown and share height 20, which the set holds once.
    auto stored = write(f, [&](store::StoreTx& s) {
        return scan::look_up_stored(
            s, {found(1, 10), found(4, 50), found(2, 20), found(5, 60), found(3, 20), found(4, 50)});
    });
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->new_heights, (std::set<std::uint64_t>{20}));
    // Tag 4 was passed twice and is listed twice: spent outputs are not merged. Tag 5 is stored
    // but unspent, so it is left out.
    EXPECT_EQ(stored->spent, (std::vector<store::CommitmentBytes>{commitment(4), commitment(4)}));
}

TEST(ScanImported, LegacyCheckAfterAFullScan) {
    Imported f;
    // The first two have an unspent imported output and no stored one, so both end as
    // UnspentNotOnChain, even the one that was OnChain before.
    const auto unchecked = f.add(TxStatus::Confirmed, ChainCheck::Unchecked, 30, 1);
    const auto on_chain = f.add(TxStatus::Confirmed, ChainCheck::OnChain, 30, 2);
    // Also lacks a stored output, but its CancelledButOnChain must outlast the check.
    const auto cancelled = f.add(TxStatus::Cancelled, ChainCheck::CancelledButOnChain, 30, 3);
    const auto held = f.add(TxStatus::Confirmed, ChainCheck::OnChain, 30, 4);
    // Its imported output is already spent, so having no stored output says nothing against it and
    // OnChain stays.
    const auto spent = f.add(TxStatus::Confirmed, ChainCheck::OnChain, 30, 5, ImportedOutputStatus::Spent);
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        // Stored as Spent on purpose: the output only has to be present under this commitment for
        // `held` to keep OnChain, not to be unspent.
        auto o = testing::output(4, 1004, store::OutputStatus::Spent, 30, 30, 0, held);
        o.commitment = commitment(4);
        ASSERT_TRUE(s.insert_output(o));
        // Both settings are in place for the first check. Only this one is removed later, so it
        // alone accounts for the different outcome.
        ASSERT_TRUE(s.set_setting(db_tasks::kRestoreScanRequiredKey, "true"));
        ASSERT_TRUE(s.set_setting(chain::kGenesisCompletedKey, "1"));
    });
    auto check = [&] {
        auto r = write(f, [&](store::StoreTx& s) { return scan::check_imported_outputs(s); });
        ASSERT_TRUE(r) << r.error().message();
    };
    // Skipped while a restore scan is still required.
    check();
    // This transaction shows the skip, as the same call turns it into UnspentNotOnChain once the
    // setting is gone.
    EXPECT_EQ(f.seen(unchecked).check, ChainCheck::Unchecked);
    testing::seed(*f.env->store,
                  [&](store::StoreTx& s) { ASSERT_TRUE(s.delete_setting(db_tasks::kRestoreScanRequiredKey)); });
    check();
    EXPECT_EQ(f.seen(unchecked).check, ChainCheck::UnspentNotOnChain);
    EXPECT_EQ(f.seen(on_chain).check, ChainCheck::UnspentNotOnChain);
    EXPECT_EQ(f.seen(cancelled).check, ChainCheck::CancelledButOnChain);
    EXPECT_EQ(f.seen(held).check, ChainCheck::OnChain);
    EXPECT_EQ(f.seen(spent).check, ChainCheck::OnChain);
}

TEST(ScanImported, DatingAFoundTransaction) {
    WalletFixture f;
    testing::seed(*f.env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0})); });
    // `during` is the kind of scan that found the transaction, if known; `dated` is the flag held
    // before the call.
    struct Case {
        std::optional<store::ScanDuring> during;
        bool dated;
        bool dated_after;
    };
    // Either kind of scan leads to a dated row, and a row already dated stays so. Without a kind
    // the row is left undated.
    const std::vector<Case> cases = {{store::ScanDuring::Restore, false, true},
                                     {store::ScanDuring::Rescan, false, true},
                                     {store::ScanDuring::Rescan, true, true},
                                     {std::nullopt, false, false}};
    for (const auto& c : cases) {
        // The cases share one wallet, so each makes its own transaction and reads back the row
        // under that id.
        TxId id = 0;
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            store::TxRecord t;
            t.direction = store::TxDirection::Incoming;
            t.state = TxStatus::Confirmed;
            id = *s.create_transaction(t);
            ASSERT_TRUE(s.put_scan_found(id, {commitment(1), c.during, c.dated}));
        });
        auto r = write(f, [&](store::StoreTx& s) { return scan::date_found_transaction(s, id); });
        ASSERT_TRUE(r) << r.error().message();
        auto row = read_transaction(*f.env->store, [&](store::StoreTx& s) { return s.get_scan_found(id); });
        // The first test is for the read having worked, the second for a row being there; both are
        // needed before the fields are read.
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->dated_by_block, c.dated_after);
        // Dating must not alter which scan is recorded as the finder.
        EXPECT_EQ((*row)->during, c.during);
    }
    // A transaction the scan did not find has nothing to date.
    auto none = write(f, [&](store::StoreTx& s) { return scan::date_found_transaction(s, 999); });
    // No transaction has id 999, and the call still succeeds, so callers need not check for a row
    // first.
    EXPECT_TRUE(none);
}

}  // namespace
}  // namespace korvo::wallet
