// Migration golden tests: a database built at an older schema version, seeded
// with settings rows of the kinds older versions kept, is opened by the store
// and its schema and moved rows are compared with a golden file. Set
// KORVO_UPDATE_GOLDEN=1 to rewrite the golden files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "korvo/store/codec.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/log.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/schema.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::RawDb;
using testing::TempDir;
namespace fs = std::filesystem;

// 66 hex digits, a prefix byte and 32 more; the commitments below have the same length.
const std::string kExcess = "08" + std::string(64, 'a');
const std::string kCommit1 = "09" + std::string(64, 'b');
const std::string kCommit2 = "08" + std::string(64, 'C');  // upper case reads too
// 34 hex digits are 17 bytes, the length of a key identifier.
const std::string kKeyId = "03" + std::string(32, '1');
const std::string kSlateA = "11111111-1111-1111-1111-111111111111";
// Transactions 6 and 8 in seed both carry this slate id, one incoming and one outgoing.
const std::string kSlateB = "22222222-2222-2222-2222-222222222222";
const std::string kContact = "abcdefabcdefabcdefabcdefabcdef01";

// Settings rows as earlier versions wrote them (one table for every version).
const std::pair<std::string, std::string> kSeedSettings[] = {
    {"wallet.network", "mainnet"},
    {"contact.seen", "[1,2,3]"},
    {"send.local_cutoff.5", "812"},
    {"tx.inputs_spent_elsewhere.5", "anything"},
    {"send.local_cutoff.99", "1"},
    {"send.local_cutoff.+5", "3"},
    {"send.local_cutoff.5a", "3"},
    {"release.finalized_height.7", "abc"},
    {"refresh.receive_seen.7", "+15"},
    {"refresh.receive_inputs_unspent.7", ""},
    {"release.late.6", kExcess + " 100 200 " + kCommit1 + ":" + kKeyId + ":5000 " + kCommit2 + ":" + kKeyId + ":7"},
    {"release.released.6", kExcess + " 1 2"},
    {"release.released.7", kExcess + " 10 20"},
    {"release.released.8", kExcess + "  10 20"},
    {"tx.other_wallet.7",
     R"({"spent":[")" + kCommit1 + R"(","zz"],"change":[")" + kCommit2 + R"("],"after":10,"to":20})"},
    {"tx.other_wallet.8", R"({"spent":[],"change":[],"after":-1,"to":20})"},
    {"tx.other_wallet.6", R"( {"spent":[],"change":[],"after":1,"to":2,"extra":true} )"},
    {"tx.other_wallet.open", "[7, 9]"},
    {"scan.found.5", "rescan block"},
    {"scan.found.7", "rescan  block"},
    {"scan.found.8", "restore Block"},
    {"scan.found.6", "restore scan"},
    {"scan.found_output.5", kCommit1},
    {"contact.slate." + kSlateA, kContact},
    {"contact.slate.bad", kContact},
    {"contact.slate." + kSlateB, "not hex"},
    {"contact.tx.7", kContact},
    {"contact.tx.07x", kContact},
    {"contact.tx.98", kContact},
    {"notice.withdrawn_answered." + kSlateB, "1"},
    {"notice.withdrawn_answered.zz", "1"},
    {"notice.posted_reported.abc", "1"},
    {"invoice.origin.abc", "x"},
};

// Quotes a value as an sql string by doubling the single quotes: it's becomes 'it''s'. The double
// quotes in the json seeds need no change.
std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// A database at version `v`: steps 0 to v - 1 and nothing else.
void build_at_version(const fs::path& path, std::uint32_t v) {
    sqlite3* raw = nullptr;
    // An ASSERT returns from this helper but not from the test that called it, and it compiles
    // only in a function that returns void.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // conn holds the handle from here on, while raw stays usable for the direct calls below.
    detail::Connection conn(raw);
    // Comes before migrate, so that sql functions the steps may use are known to this connection.
    ASSERT_TRUE(detail::register_functions(raw).has_value());
    // migrate is called inside a transaction that its caller opens and commits. IMMEDIATE takes
    // the write lock at the start instead of at the first write.
    ASSERT_TRUE(detail::exec(raw, "BEGIN IMMEDIATE").has_value());
    auto r = detail::migrate(conn, v);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_TRUE(detail::exec(raw, "COMMIT").has_value());
}

// Fills the tables by named columns, so one set of inserts fits the different versions it is used
// with. Transactions 5 to 8 exist; settings keys that name 98 or 99 therefore point at no
// transaction.
void seed(const fs::path& path, std::uint32_t v) {
    if (v == 0) return;  // no tables yet
    RawDb raw(path);
    raw.exec("INSERT INTO accounts (idx, label, next_child) VALUES (0, 'default', 3)");
    const char* tx =
        "INSERT INTO transactions (id, account, direction, state, slate_id, transport, amount_credited, "
        "amount_debited, fee, created_at, updated_at) VALUES ";
    // The blob is kSlateA without its dashes, so a settings key written with that slate id names
    // this transaction.
    raw.exec(std::string(tx) +
             "(5, 0, 'outgoing', 'sent', x'11111111111111111111111111111111', 'file', 0, 10, 1, 1, 2)");
    raw.exec(std::string(tx) +
             "(6, 0, 'incoming', 'received', x'22222222222222222222222222222222', 'file', 10, 0, NULL, 1, 2)");
    // Neither slate id nor transport, so a key that goes by slate id cannot lead to this row.
    raw.exec(std::string(tx) + "(7, 0, 'outgoing', 'posted', NULL, NULL, 0, 10, 1, 1, 2)");
    raw.exec(std::string(tx) +
             "(8, 0, 'outgoing', 'sent', x'22222222222222222222222222222222', 'file', 0, 10, 1, 1, 2)");
    // The same rows go into each version, including malformed ones, so the golden files show which
    // are moved, dropped or left in settings.
    for (const auto& [k, val] : kSeedSettings) {
        raw.exec("INSERT INTO settings (key, value) VALUES (" + sql_text(k) + ", " + sql_text(val) + ")");
    }
}

// Writes the layout and the tables the migration fills as one text. It opens the file read-only,
// so looking cannot change it, and sorts the rows because sqlite promises no order without ORDER
// BY.
std::string dump(const fs::path& path) {
    RawDb raw(path, SQLITE_OPEN_READONLY);
    std::string out;
    auto section = [&](const std::string& title, const std::string& sql) {
        out += "== " + title + "\n" + raw.dump(sql);
    };
    // Includes the stored sql of tables and indexes, so a change in the wording of a statement
    // alone changes the golden text.
    section("schema", "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    section("schema_version", "SELECT * FROM schema_version");
    // Whatever is still listed here was not moved or dropped by the migration.
    section("settings", "SELECT key, value FROM settings ORDER BY key");
    section("tx_marks", "SELECT * FROM tx_marks ORDER BY tx_id");
    section("tx_watch", "SELECT * FROM tx_watch ORDER BY tx_id");
    section("tx_watch_outputs", "SELECT * FROM tx_watch_outputs ORDER BY tx_id, position");
    section("other_wallet_spends", "SELECT * FROM other_wallet_spends ORDER BY tx_id");
    section("other_wallet_outputs", "SELECT * FROM other_wallet_outputs ORDER BY tx_id, role, position");
    section("scan_found", "SELECT * FROM scan_found ORDER BY tx_id");
    section("contact_slates", "SELECT * FROM contact_slates ORDER BY slate_id");
    section("contact_transactions", "SELECT * FROM contact_transactions ORDER BY tx_id");
    return out;
}

// The parameter is the schema version at which the database starts.
class MigrationGolden : public ::testing::TestWithParam<std::uint32_t> {};

// Builds and seeds a database at the version, opens it once with the store while collecting
// events, then compares the dump followed by those events.
TEST_P(MigrationGolden, OpenMigratesToTheGoldenLayoutAndRows) {
    std::uint32_t v = GetParam();
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    build_at_version(path, v);
    seed(path, v);

    std::mutex mu;
    std::string events;
    // The sink refers to mu and events, which are local to the test, so it has to be cleared
    // before they go out of scope.
    set_log_sink([&](const LogEvent& e) {
        std::lock_guard lock(mu);
        // One line per event: the target in brackets, the message, then name=value for its fields
        // in their order.
        events += "[" + e.target + "] " + e.message;
        for (const auto& f : e.fields) events += " " + f.name + "=" + f.value;
        events += "\n";
    });
    {
        // The inner scope closes the store before the dump opens the file on a connection of its
        // own.
        auto store = open_existing(path, testing::test_key());
        // Cleared before the checks, because a failing ASSERT leaves the test at once. It also
        // keeps events that come after the open out of the golden text.
        set_log_sink({});
        ASSERT_TRUE(store.has_value()) << store.error().message();
        // The result has two layers: the outer one tells whether the open failed, the inner one
        // whether there is a store.
        ASSERT_TRUE(store->has_value());
    }
    std::string got = dump(path) + "== log\n" + events;

    // One file per starting version, for example migrate_from_v7.txt for version 7.
    auto golden = fs::path(KORVO_TEST_DATA_DIR) / ("migrate_from_v" + std::to_string(v) + ".txt");
    // The test is for presence, so a variable set to 0 or to nothing also rewrites the files.
    if (std::getenv("KORVO_UPDATE_GOLDEN")) {
        testing::write_file(golden, got);
        // Skipped rather than passed, because a run that writes the expected text has compared
        // nothing.
        GTEST_SKIP() << "golden file written";
    }
    auto want = testing::read_file(golden);
    EXPECT_EQ(got, want);
}

// Each version listed needs its own golden file. The name generator makes the tests end in v0, v3
// and so on instead of a plain index.
INSTANTIATE_TEST_SUITE_P(FromVersions, MigrationGolden, ::testing::Values(0u, 3u, 5u, 7u, 8u, 10u),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// Uses databases without seeded rows, so it covers the layout at the starting versions that have
// no golden file too.
TEST(MigrationTest, EveryStartingVersionEndsInTheSameLayout) {
    std::string first;
    // Includes kSchemaVersion itself, where no step is left to run, and starts at 0, whose layout
    // becomes the one the others are held against.
    for (std::uint32_t v = 0; v <= kSchemaVersion; ++v) {
        TempDir dir;
        auto path = dir / "wallet.sqlite3";
        build_at_version(path, v);
        {
            auto s = open_existing(path, testing::test_key());
            ASSERT_TRUE(s.has_value() && s->has_value()) << v;
        }
        RawDb raw(path, SQLITE_OPEN_READONLY);
        auto layout = raw.dump("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
        // The dump separates columns with a bar and ends each row with a line break, so this also
        // checks that the table has exactly one row, with id 1.
        EXPECT_EQ(raw.dump("SELECT id, version FROM schema_version"), "1|" + std::to_string(kSchemaVersion) + "\n");
        if (v == 0) {
            first = layout;
        } else {
            EXPECT_EQ(layout, first) << "from version " << v;
        }
    }
}

TEST(MigrationTest, MovedMarksMatchTheOlderKeys) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    build_at_version(path, 7);
    seed(path, 7);
    {
        auto s = open_existing(path, testing::test_key());
        ASSERT_TRUE(s.has_value() && s->has_value());
    }
    RawDb raw(path, SQLITE_OPEN_READONLY);
    // 812 comes from the key send.local_cutoff.5. The seeds also hold 3 under the endings +5 and
    // 5a, and neither replaces it.
    EXPECT_EQ(raw.dump("SELECT * FROM tx_marks WHERE tx_id = 5"), "5|812|NULL|NULL|NULL|0|1|NULL|0|NULL|0\n");
    // The late watch wins over the released one of the same transaction.
    EXPECT_EQ(raw.dump("SELECT phase, min_height, ended_at FROM tx_watch WHERE tx_id = 6"), "outputs|100|200\n");
    // Transaction 5 has "rescan block" and a found output, so its output is not null and the last
    // column is 1. Transaction 6 has "restore scan" and no output. The entries for 7, with two
    // spaces, and 8, with a capital B, give no row, so the text has to match exactly.
    EXPECT_EQ(raw.dump("SELECT tx_id, output IS NULL, during, dated_by_block FROM scan_found ORDER BY tx_id"),
              "5|0|rescan|1\n6|1|restore|0\n");
    // The older keys are gone whether or not their values could be read.
    EXPECT_EQ(raw.dump("SELECT count(*) FROM settings WHERE key LIKE 'send.local%' OR key LIKE 'scan.%' OR "
                       "key LIKE 'release.%' OR key LIKE 'tx.%' OR key LIKE 'refresh.%'"),
              "0\n");
}

TEST(MigrationTest, KeysNamingOneRowTwiceAndAnUnreadableOpenListDoNotStopTheOpen) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    build_at_version(path, 7);
    {
        RawDb raw(path);
        raw.exec("INSERT INTO accounts VALUES (0, 'default', 0)");
        // Transaction 7 must exist, as the contact and other-wallet keys below name it.
        raw.exec(
            "INSERT INTO transactions (id, account, direction, state, amount_credited, amount_debited, "
            "created_at, updated_at) VALUES (7, 0, 'outgoing', 'sent', 0, 0, 0, 0)");
        // Two pairs of keys name one row each: 7 and 07, and a slate id ending in A or a. In key
        // order 07 comes before 7 and A before a, so the contact of zeros wins for the transaction
        // and kContact for the slate.
        raw.exec("INSERT INTO settings VALUES ('contact.tx.7', '" + kContact + "'), ('contact.tx.07', '" +
                 std::string(32, '0') + "'), ('contact.slate.1111111111111111111111111111111A', '" + kContact +
                 "'), ('contact.slate.1111111111111111111111111111111a', '" + std::string(32, '0') +
                 "'), ('tx.other_wallet.open', 'oops'), ('tx.other_wallet.7', '{\"spent\":[],\"change\":[],"
                 "\"after\":1,\"to\":2,\"to\":3}')");
    }
    std::vector<std::string> messages;
    set_log_sink([&](const LogEvent& e) { messages.push_back(e.message); });
    // The store stays open to the end of the test, so the reads below go through a second
    // connection beside it.
    auto store = open_existing(path, testing::test_key());
    set_log_sink({});
    ASSERT_TRUE(store.has_value()) << store.error().message();
    RawDb raw(path, SQLITE_OPEN_READONLY);
    // The first key in key order wins; the second is dropped with the rest.
    EXPECT_EQ(raw.dump("SELECT tx_id, hex(contact_id) FROM contact_transactions"), "7|" + std::string(32, '0') + "\n");
    EXPECT_EQ(raw.dump("SELECT count(*) FROM contact_slates"), "1\n");
    // Keys that lost to another and keys with unreadable values are removed like the ones that
    // were moved.
    EXPECT_EQ(raw.dump("SELECT count(*) FROM settings"), "0\n");
    EXPECT_EQ(raw.dump("SELECT count(*) FROM other_wallet_spends"), "0\n");  // "to" twice
    // Two messages, for the open list "oops" and for the record with "to" twice. The keys that
    // lost to an earlier one are dropped without a message.
    EXPECT_EQ(messages, (std::vector<std::string>{"open entries of another wallet's spends unreadable, dropped",
                                                  "unreadable transaction record dropped"}));
}

// Slates of a file from before derived facts were kept read as they were
// stored, without facts; facts are then kept once, only for the row as read.
TEST(MigrationTest, OlderSlatesReadTheSameAndTakeTheirFactsOnce) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    build_at_version(path, 11);
    {
        RawDb raw(path);
        // 32 times the digit a is 16 bytes of 0xaa, the id filled in below. The two stages hold 2
        // and 3 bytes; the cases further down depend on those sizes.
        raw.exec("INSERT INTO slates (slate_id, stage, codec, bytes) VALUES (x'" + std::string(32, 'a') +
                 "', 'S1', 'v3', x'0102'), (x'" + std::string(32, 'a') + "', 'S2', 'v3', x'030405')");
    }
    auto store = testing::open_store(path);
    SlateId id{};
    id.fill(0xaa);
    const crypto::Bytes facts{9, 9};
    testing::write(store, [&](StoreTx& tx) -> StoreResult<void> {
        auto rows = tx.list_slates(id);
        EXPECT_TRUE(rows.has_value());
        EXPECT_EQ(*rows, (std::vector<SlateRecord>{{id, SlateStage::S1, "v3", {1, 2}},
                                                   {id, SlateStage::S2, "v3", {3, 4, 5}}}));
        for (const auto& r : *rows) EXPECT_FALSE(r.facts.has_value());

        // What a caller claims to have read: stage, codec and number of bytes. kept tells whether
        // the facts must be taken for it.
        struct Case {
            SlateStage stage;
            std::string codec;
            std::size_t size;
            bool kept;
        };
        // The order matters. The first three miss the stored row by codec, by size and by stage,
        // and must leave it without facts. The fourth matches and is kept. The fifth repeats it
        // and is refused, because the row has its facts by then.
        for (const auto& c : {Case{SlateStage::S1, "v2", 2, false}, Case{SlateStage::S1, "v3", 3, false},
                              Case{SlateStage::S3, "v3", 2, false}, Case{SlateStage::S1, "v3", 2, true},
                              Case{SlateStage::S1, "v3", 2, false}}) {
            auto kept = extra::set_slate_facts(tx, id, c.stage, c.codec, c.size, facts);
            EXPECT_TRUE(kept.has_value());
            EXPECT_EQ(*kept, c.kept) << to_text(c.stage) << " " << c.codec << " " << c.size;
        }
        auto s1 = tx.get_slate(id, SlateStage::S1);
        EXPECT_EQ((*s1)->facts, std::optional<crypto::Bytes>(facts));
        // Keeping facts leaves the stored bytes alone, and the other stage of the same slate gets
        // none.
        EXPECT_EQ((*s1)->bytes, (crypto::Bytes{1, 2}));
        EXPECT_FALSE((*tx.get_slate(id, SlateStage::S2))->facts.has_value());
        return {};
    });
}

// A file from before the refresh's indexes gains them: the open transactions
// and the ended sends are read through them, and what the three reads of a
// refresh visit does not grow with confirmed and ended rows.
TEST(MigrationTest, OpenTransactionsEndedSendsAndLiveOutputsReadWithoutTheHistory) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    build_at_version(path, 12);
    // Row times are stored in nanoseconds, while list_ended_sends takes its bound in seconds.
    const std::int64_t sec = 1'000'000'000;
    // Counts on across the calls of add_outputs, so that no two outputs share a commitment.
    int next_output = 0;
    // Every state in both directions, in accounts 1 and 0 by turns, last
    // changed at second 100 + id; an output of every status per account.
    auto add_rows = [&](RawDb& raw, int first_id, const std::vector<std::string>& states) {
        // Starting at 1, incoming rows get odd ids and account 1, outgoing rows even ids and
        // account 0. With all_states below, ids 1 to 8 are open, 9 and 10 confirmed, 11 and 12
        // cancelled, 13 and 14 expired.
        int id = first_id;
        for (const auto& state : states) {
            for (const char* dir : {"incoming", "outgoing"}) {
                raw.exec(
                    "INSERT INTO transactions (id, account, direction, state, amount_credited, amount_debited, "
                    "created_at, updated_at) VALUES (" +
                    std::to_string(id) + ", " + std::to_string(id % 2) + ", '" + dir + "', '" + state + "', 1, 0, 0, " +
                    std::to_string((100 + id) * sec) + ")");
                ++id;
            }
        }
    };
    auto add_outputs = [&](RawDb& raw, const std::vector<std::string>& statuses) {
        for (const auto& status : statuses) {
            for (int account : {0, 1}) {
                char hex[8];
                // Counts down from ffffff, so rows added later have smaller commitments. Reading
                // them back in insertion order would therefore fail the check for rising
                // commitments.
                std::snprintf(hex, sizeof hex, "%06x", 0xffffff - next_output++);
                raw.exec(
                    "INSERT INTO outputs (commitment, features, key_id, account, amount, status, height, "
                    "lock_height) VALUES (x'09" +
                    std::string(hex) + std::string(58, '0') + "', 0, x'" + kKeyId + "', " + std::to_string(account) +
                    ", 5, '" + status + "', 1, 1)");
            }
        }
    };
    const std::vector<std::string> all_states = {"sent",      "received",  "finalized", "posted",
                                                 "confirmed", "cancelled", "expired"};
    {
        RawDb raw(path);
        raw.exec("INSERT INTO accounts VALUES (0, 'default', 0), (1, 'second', 0)");
        add_rows(raw, 1, all_states);
        // Four statuses in two accounts make eight outputs; without the spent one, three remain
        // per account, the number read_all expects.
        add_outputs(raw, {"unconfirmed", "unspent", "locked", "spent"});
    }
    // The raw connection is closed by now; this open brings the file from version 12 to the
    // current layout.
    auto store = testing::open_store(path);
    auto ids = [](const std::vector<TxRecord>& txs) {
        std::vector<std::uint32_t> out;
        for (const auto& t : txs) out.push_back(t.id);
        return out;
    };
    struct Steps {
        std::int64_t open, ended, live;
    };
    // Runs the three reads in one transaction, checks their rows and returns the steps each took.
    // The counter runs on from read to read, so a cost is the difference between its values before
    // and after.
    auto read_all = [&](std::vector<std::uint32_t> want_open) {
        Steps steps{};
        testing::write(store, [&](StoreTx& tx) -> StoreResult<void> {
            auto at = tx.statement_steps();
            auto open = tx.list_open_transactions();
            steps.open = tx.statement_steps() - at;
            EXPECT_TRUE(open.has_value());
            EXPECT_EQ(ids(*open), want_open);
            at = tx.statement_steps();
            // A bound of 0 takes in the ended sends of the small file, which makes this cost the
            // yardstick for the read at the end.
            auto ended = tx.list_ended_sends(0, 0);
            steps.ended = tx.statement_steps() - at;
            EXPECT_TRUE(ended.has_value());
            at = tx.statement_steps();
            auto live = tx.list_live_outputs(1);
            steps.live = tx.statement_steps() - at;
            EXPECT_TRUE(live.has_value());
            EXPECT_EQ(live->size(), 3u);
            for (std::size_t i = 0; i < live->size(); ++i) {
                EXPECT_NE((*live)[i].status, OutputStatus::Spent);
                EXPECT_EQ((*live)[i].account, 1u);
                if (i > 0) {
                    // Strictly rising, so a repeated commitment would fail as well.
                    EXPECT_LT((*live)[i - 1].commitment, (*live)[i].commitment);
                }
            }
            return {};
        });
        return steps;
    };
    // Account 0 (even ids) first, then account 1, each by id.
    const std::vector<std::uint32_t> want_open = {2, 4, 6, 8, 1, 3, 5, 7};
    // Measured while the file holds only the first rows, to compare with the same reads after the
    // history is added.
    const auto before = read_all(want_open);

    // The ended sends of account 0 (ids 12 cancelled, 14 expired) by the
    // second they last changed.
    struct Case {
        // The bound is in seconds and inclusive. Id 12 changed at second 112 and id 14 at 114, so
        // 112 still gives both, 113 only 14, and 115 none.
        std::int64_t since;
        std::vector<std::uint32_t> want;
    };
    // The two int64 extremes would overflow when multiplied up to nanoseconds, yet they have to
    // mean everything and nothing.
    for (const auto& c :
         {Case{std::numeric_limits<std::int64_t>::min(), {12, 14}}, Case{0, {12, 14}}, Case{112, {12, 14}},
          Case{113, {14}}, Case{114, {14}}, Case{115, {}}, Case{std::numeric_limits<std::int64_t>::max(), {}}}) {
        testing::write(store, [&](StoreTx& tx) -> StoreResult<void> {
            auto ended = tx.list_ended_sends(0, c.since);
            EXPECT_TRUE(ended.has_value());
            EXPECT_EQ(ids(*ended), c.want) << c.since;
            return {};
        });
    }

    // A long ended history (confirmed, cancelled, expired and spent rows)
    // is not visited by any of the three.
    {
        RawDb raw(path);
        // One transaction around the 800 inserts, 600 transactions and 200 outputs, instead of a
        // commit for each.
        raw.exec("BEGIN");
        for (int round = 0; round < 100; ++round) {
            // Six ids per round keep the rounds apart: they run from 100 to 699, and the last row
            // changed at second 799.
            add_rows(raw, 100 + round * 6, {"confirmed", "cancelled", "expired"});
            add_outputs(raw, {"spent"});
        }
        raw.exec("COMMIT");
    }
    const auto after = read_all(want_open);
    // Equal, not merely close: one added row visited by the read would raise the count. The ended
    // read is left out here and gets its own check below.
    EXPECT_EQ(after.open, before.open);
    EXPECT_EQ(after.live, before.live);
    // The ended sends of the history all changed before second 1000: a read
    // of those changed since visits none of them.
    testing::write(store, [&](StoreTx& tx) -> StoreResult<void> {
        auto at = tx.statement_steps();
        // 1000 lies past second 799, the latest change in the file, so the result is empty.
        auto ended = tx.list_ended_sends(0, 1000);
        EXPECT_TRUE(ended.has_value());
        EXPECT_TRUE(ended->empty());
        // At most the earlier cost, not equal to it, since that read returned two rows and this
        // one returns none.
        EXPECT_LE(tx.statement_steps() - at, before.ended);
        return {};
    });
}

}  // namespace
}  // namespace korvo::store
