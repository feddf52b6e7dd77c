// The history of an older wallet brought into a wallet through the bridge
// call alone: the older database is built here from the wallet's own
// outputs on the node stand-in, imported, and checked as the application
// would see it (origin, times from the blocks, the restored receives taken
// over); a second import, another history, files that are no database and
// a locked wallet change nothing; no work folder is left behind.
#include <sys/stat.h>
#include <utime.h>

#include <chrono>

#include "bridge_wallets.hpp"
#include "legacy_db_fixture.hpp"

namespace bridge_e2e {
namespace {

using LS = b::LegacyImportStatus;
using korvo::store::testing::key_hex;
using korvo::store::testing::LegacyRow;

class LegacyHistory : public BridgeWallets {
  protected:
    static Reply import(std::uint64_t w, const fs::path& folder) {
        return call_port(*lib, b::calls::DodiVoviru_import_legacy_history::id, encode_args(wallet(w), folder.string()));
    }
    static b::LegacyImport imported(std::uint64_t w, const fs::path& folder) {
        auto r = import(w, folder);
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::LegacyImport>() : b::LegacyImport{};
    }
    static b::List<b::TransactionDetails> transactions(std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_transactions::id, encode_args(wallet(w)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::List<b::TransactionDetails>>()
                                          : b::List<b::TransactionDetails>{};
    }
    static b::List<b::WalletOutput> outputs(std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_outputs::id, encode_args(wallet(w)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::List<b::WalletOutput>>() : b::List<b::WalletOutput>{};
    }
    /// Names of the import work folders in a wallet folder.
    static std::set<std::string> work_folders(const fs::path& dir) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with("legacy-import-")) out.insert(e.path().filename().string());
        return out;
    }
    /// The wallet's transactions as a comparable text.
    static std::string fingerprint_of(const b::List<b::TransactionDetails>& list) {
        std::string out;
        for (const auto& t : list)
            out += std::to_string(t.tx_id) + ":" + std::to_string(static_cast<int>(t.status)) + ":" +
                   std::to_string(static_cast<int>(t.origin)) + ";";
        return out;
    }
};

/// The older wallet's records of the given outputs: each one the payment
/// that received it (without slate id, so its time comes from the block),
/// and one send whose kernel the chain never saw.
std::vector<LegacyRow> older_records(const b::List<b::WalletOutput>& outs) {
    std::vector<LegacyRow> rows;
    rows.push_back({"a", "a0", nlohmann::json{{"label", "Everyday"}, {"path", key_hex(2, {0, 0, 0, 0})}}.dump()});
    std::uint32_t id = 1;
    for (const auto& o : outs) {
        auto t = korvo::store::testing::wire_tx(0, id, "TxReceived", o.value, 0);
        t["confirmed"] = true;
        t["confirmation_ts"] = "2020-01-01T00:00:00Z";
        t["public_addr"] = "http://127.0.0.1:3415";
        rows.push_back({"t", "t" + std::to_string(id), t.dump()});
        auto w = korvo::store::testing::wire_output(0, static_cast<std::uint32_t>(o.height), o.value, "Unspent",
                                                    o.commitment);
        w["height"] = o.height;
        w["tx_log_entry"] = id;
        rows.push_back({"o", "o" + std::to_string(id), w.dump()});
        ++id;
    }
    auto sent = korvo::store::testing::wire_tx(0, id, "TxSent", 0, 5);
    sent["kernel_excess"] = "08" + std::string(64, '1');
    rows.push_back({"t", "t" + std::to_string(id), sent.dump()});
    rows.push_back({"d", "[100, 58, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]", std::string("5000")});
    return rows;
}

TEST_F(LegacyHistory, AnOlderHistoryIsImportedOnceWithBlockTimesAndTheRestoredReceivesTakenOver) {
    Node node;
    ASSERT_NE(node.port(), 0);
    ASSERT_TRUE(node.mine(40));
    const auto dir = dirs->path / "legacy-a";
    const auto w = create(config(dir, node.url()), 81, b::Opt<b::Text>(kPhrase));
    ASSERT_TRUE(w);
    ASSERT_TRUE(scan_and_refresh(w));
    auto outs = outputs(w);
    ASSERT_GE(outs.size(), 3u);
    outs.resize(3);
    const auto before = transactions(w);

    // Leftovers of earlier imports: a folder two hours old goes, a recent
    // one and a plain file of that name stay.
    fs::create_directories(dir / "legacy-import-old");
    fs::create_directories(dir / "legacy-import-recent");
    std::ofstream(dir / "legacy-import-file") << "x";
    const auto two_hours_ago = std::chrono::file_clock::now() - std::chrono::hours(2);
    fs::last_write_time(dir / "legacy-import-old", two_hours_ago);

    const auto older = dirs->path / "older-a";
    korvo::store::testing::write_legacy_db(korvo::store::testing::legacy_db_path(older), older_records(outs));
    const auto first = imported(w, older);
    EXPECT_EQ(first.status, LS::imported);
    EXPECT_EQ(first.transactions_imported, 4u);
    EXPECT_EQ(first.outputs_imported, 3u);
    EXPECT_EQ(first.accounts_changed, 1u);  // "default" became "Everyday"
    EXPECT_EQ(first.outputs_moved, 3u);     // the scan's receives of those outputs moved over
    EXPECT_EQ(first.rows_skipped, 0u);
    EXPECT_EQ(first.times_set, 3u);  // block times of the three receives
    EXPECT_EQ(work_folders(dir), (std::set<std::string>{"legacy-import-file", "legacy-import-recent"}));

    const auto after = transactions(w);
    EXPECT_EQ(after.size(), before.size() - 3 + 4);
    const auto recent = std::chrono::duration_cast<std::chrono::milliseconds>(
                            (std::chrono::system_clock::now() - std::chrono::hours(1)).time_since_epoch())
                            .count();
    int imported_receives = 0;
    for (const auto& t : after) {
        if (t.origin != b::TxOrigin::imported) continue;
        ASSERT_TRUE(t.imported);
        if (t.imported->kind != b::ImportedTxKind::received) {
            EXPECT_EQ(t.status, b::TxStatus::posted);  // the send whose kernel the chain never saw
            continue;
        }
        ++imported_receives;
        EXPECT_EQ(t.status, b::TxStatus::confirmed);
        ASSERT_TRUE(t.confirmed_at);
        EXPECT_GT(*t.confirmed_at, recent) << "the block's time, not the older wallet's restore time";
        EXPECT_EQ(t.counterparty, b::Opt<b::Text>("http://127.0.0.1:3415"));
        EXPECT_EQ(t.transport, b::Opt<b::Text>("http"));
    }
    EXPECT_EQ(imported_receives, 3);
    for (const auto& o : outputs(w)) {
        for (const auto& mine : outs)
            if (mine.commitment == o.commitment) {
                ASSERT_TRUE(o.tx_id);
                const auto t = transaction(w, *o.tx_id);
                EXPECT_EQ(t.origin, b::TxOrigin::imported);
            }
    }

    // Again: nothing new. Another history, or files that are no database
    // of the older wallet: refused, nothing changes.
    const auto again = imported(w, older);
    EXPECT_EQ(again.status, LS::alreadyImported);
    EXPECT_EQ(again.transactions_imported, 0u);
    const auto settled = fingerprint_of(transactions(w));

    const auto other = dirs->path / "older-other";
    auto rows = older_records(outs);
    rows.push_back({"a", "a9", nlohmann::json{{"label", "More"}, {"path", key_hex(2, {9, 0, 0, 0})}}.dump()});
    korvo::store::testing::write_legacy_db(korvo::store::testing::legacy_db_path(other), rows);
    const auto damaged = dirs->path / "older-damaged";
    fs::create_directories(korvo::store::testing::legacy_db_path(damaged).parent_path());
    std::ofstream(korvo::store::testing::legacy_db_path(damaged)) << std::string(4096, '\x17');
    const auto lmdb = dirs->path / "older-lmdb";
    fs::create_directories(lmdb / "wallet_data" / "db" / "lmdb");
    const std::vector<std::pair<fs::path, LS>> refusals = {{other, LS::otherHistory},
                                                           {damaged, LS::unreadable},
                                                           {lmdb, LS::oldFormat},
                                                           {dirs->path / "no-such-folder", LS::noHistory}};
    for (const auto& [folder, status] : refusals) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(imported(w, folder).status, status);
        EXPECT_EQ(fingerprint_of(transactions(w)), settled);
    }
    EXPECT_EQ(work_folders(dir), (std::set<std::string>{"legacy-import-file", "legacy-import-recent"}));

    // A locked wallet reads nothing.
    call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(wallet(w)));
    auto locked = import(w, older);
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    EXPECT_EQ(work_folders(dir), (std::set<std::string>{"legacy-import-file", "legacy-import-recent"}));
}

}  // namespace
}  // namespace bridge_e2e
