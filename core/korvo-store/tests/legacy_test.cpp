// The reader of an older wallet's database: finding it, copying it, the
// refusals of damaged or foreign files, and the records it takes or skips.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "korvo/crypto/hash.hpp"
#include "korvo/store/legacy.hpp"
#include "korvo/store/log.hpp"
#include "legacy_db_fixture.hpp"
#include "store_test_util.hpp"

namespace korvo::store::legacy {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::key_hex;
using testing::LegacyRow;
using testing::TempDir;
using testing::wire_output;
using testing::wire_tx;
using Kind = LegacyImportError::Kind;
using PK = LegacyRowProblem::Kind;

// Positional values, so their order must follow the member order of LegacyImportLimits. The tests
// lean on them: a row of 300 KiB has to be over the row limit, and 1001 accounts have to be one
// over the limit of 1000.
constexpr LegacyImportLimits kLimits{268435456, 262144, 250000, 500000, 1000};

/// Collects the store's events while it lives.
struct Events {
    // Guards seen, because the sink may be called on another thread than the one that reads the
    // events.
    std::mutex mu;
    std::vector<LogEvent> seen;
    Events() {
        // The sink keeps a pointer to this object, so the object must stay in place while the sink
        // is set; the mutex member already rules out copying and moving it.
        set_log_sink([this](const LogEvent& e) {
            std::lock_guard lock(mu);
            seen.push_back(e);
        });
    }
    // Clears the sink instead of putting back an earlier one, so two of these must not overlap.
    // Without it the sink would go on pointing at a destroyed object.
    ~Events() { set_log_sink({}); }
    // Gives copies, in order of arrival, of the events whose message matches exactly, so a caller
    // can look at them without holding the lock.
    std::vector<LogEvent> with(std::string_view message) {
        std::lock_guard lock(mu);
        std::vector<LogEvent> out;
        for (const auto& e : seen)
            if (e.message == message) out.push_back(e);
        return out;
    }
};

// Creates missing parent folders first, since opening an output stream does not. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// is_empty throws when the path does not exist, so this also proves that an import left the work
// directory itself in place.
bool empty_dir(const fs::path& p) { return fs::is_empty(p); }

// Gives each test its own temporary folder. SetUp creates the work directory but not the wallet
// folder, which a test fills as it needs.
class LegacyImport : public ::testing::Test {
  protected:
    // Declared first because the initializers of wallet and work are built from it.
    TempDir dir;
    fs::path wallet = dir / "older";
    fs::path work = dir / "work";
    void SetUp() override { fs::create_directories(work); }
    // Imports from wallet through work. A test can call it repeatedly only because an import
    // leaves work empty again; a leftover copy would make the next call fail for that reason
    // instead.
    ImportResult<LegacyWalletData> run(const LegacyImportLimits& limits = kLimits) {
        return import_history(wallet, work, limits);
    }
};

TEST_F(LegacyImport, FindsTheDatabaseInEitherFolderAndRefusesTheOtherFormat) {
    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        std::string pick;  // the folder handed in, under the wallet folder
        // Expected path relative to the wallet folder; nullopt means that the search must fail
        // with the kind in error.
        std::optional<std::string> found;
        Kind error;
    };
    // Two cases fix the precedence. With both formats present the sqlite file is taken and lmdb is
    // not reported. A folder that bears the database's name does not count as a database, so with
    // lmdb beside it the answer is Lmdb, and alone it is NotFound.
    const std::vector<Case> cases = {
        {"top folder", {}, {"wallet_data/db/sqlite/mura.db"}, "", "wallet_data/db/sqlite/mura.db", {}},
        {"wallet_data itself",
         {},
         {"wallet_data/db/sqlite/mura.db"},
         "wallet_data",
         "wallet_data/db/sqlite/mura.db",
         {}},
        {"no wallet_data", {}, {"db/sqlite/mura.db"}, "", "db/sqlite/mura.db", {}},
        {"lmdb only", {"wallet_data/db/lmdb"}, {}, "", std::nullopt, Kind::Lmdb},
        {"both", {"wallet_data/db/lmdb"}, {"wallet_data/db/sqlite/mura.db"}, "", "wallet_data/db/sqlite/mura.db", {}},
        {"database is a folder", {"wallet_data/db/sqlite/mura.db"}, {}, "", std::nullopt, Kind::NotFound},
        {"folder and lmdb", {"wallet_data/db/sqlite/mura.db", "wallet_data/db/lmdb"}, {}, "", std::nullopt, Kind::Lmdb},
        {"nothing", {}, {}, "", std::nullopt, Kind::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that a database left by an earlier case cannot be
        // found.
        TempDir d;
        fs::create_directories(d.path() / "w");
        for (const auto& p : c.dirs) fs::create_directories(d.path() / "w" / p);
        // One byte is enough content: the search goes by path and file type and does not check
        // that the file is a database.
        for (const auto& p : c.files) write_bytes(d.path() / "w" / p, "x");
        // With an empty pick the joined path ends in a separator, and the result must still
        // compare equal to the plain path.
        auto r = locate_database(d.path() / "w" / c.pick);
        if (c.found) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(*r, d.path() / "w" / *c.found);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, c.error);
        }
    }
}

TEST_F(LegacyImport, WorkDirectoryMustExistAndBeEmpty) {
    // A valid database is in place, so the two refusals below can come only from the state of the
    // work directory.
    testing::write_legacy_db(testing::legacy_db_path(wallet), {});
    // An empty dotfile is enough to make the directory count as not empty.
    write_bytes(work / ".hidden", "");
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "work directory is not empty");
    // The import does not create a missing work directory; it reports an Io error.
    fs::remove_all(work);
    r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Io);
}

TEST_F(LegacyImport, CopiesReadsAndRemovesItsCopyWithTheFileFingerprint) {
    const auto db = testing::legacy_db_path(wallet);
    testing::write_legacy_db(db, {{"a", "k1", testing::wire_account("savings", 1).dump()}});
    // Read before the import, to serve both as the input of the expected fingerprint and as proof
    // that the source stays unchanged.
    const auto before = testing::read_file(db);
    Events events;
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->accounts.size(), 1u);
    EXPECT_EQ(r->accounts[0].label, "savings");
    const auto bytes = std::vector<std::uint8_t>(before.begin(), before.end());
    // The fingerprint is the SHA-256 of the whole database file as it lies on disk, not of the
    // records read from it.
    EXPECT_EQ(r->fingerprint, crypto::sha256(bytes));
    EXPECT_TRUE(empty_dir(work));
    EXPECT_EQ(testing::read_file(db), before);  // the older file is only read
    ASSERT_EQ(events.with("legacy wallet history read").size(), 1u);
    // Only the field's name is compared, as the elapsed time differs from run to run.
    EXPECT_EQ(events.with("legacy wallet history read")[0].fields[0].name, "elapsed_ms");
}

TEST_F(LegacyImport, TheLimitCountsDatabaseAndLogBeforeAnythingIsRead) {
    const auto db = testing::legacy_db_path(wallet);
    testing::write_legacy_db(db, {});
    const auto size = fs::file_size(db);
    LegacyImportLimits limits = kLimits;
    // The limit is set to the exact file size, which must still pass: the bound is inclusive.
    limits.max_database_bytes = size;
    EXPECT_TRUE(import_history(wallet, work, limits));
    EXPECT_TRUE(empty_dir(work));
    write_bytes(fs::path(db.string() + "-wal"), "");  // an empty log adds nothing
    EXPECT_TRUE(import_history(wallet, work, limits));
    // One byte in the log tips the sum over the limit. With a database of 8192 bytes the limit is
    // 8192, the total is 8193, and the message names that total.
    write_bytes(fs::path(db.string() + "-wal"), "w");
    auto r = import_history(wallet, work, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("wallet database is {} bytes, more than the import allows", size + 1));
    EXPECT_TRUE(empty_dir(work));  // refused from the stamps, nothing copied
}

TEST_F(LegacyImport, ADatabaseThatKeepsChangingIsGivenUpAfterThreeAttempts) {
    const auto db = testing::legacy_db_path(wallet);
    // 4 MiB that are not a database. The size gives the writer time to hit the copy, and the
    // content does not matter because the import gives up before reading it as sqlite.
    write_bytes(db, std::string(4 << 20, 'x'));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(db.c_str(), O_WRONLY);
        // Wraps from 255 to 0, so the offsets run from 0 to 255 * 1024 = 261120 and the file keeps
        // its size. Byte b goes to the same offset on each pass, so after the first 256 writes the
        // content no longer changes either, and only the file's times show the writes.
        std::uint8_t b = 0;
        while (!stop.load()) {
            // The negation below, under the cast to void, keeps the compiler from warning about
            // the ignored result of pwrite.
            ++b;
            (void)!::pwrite(fd, &b, 1, static_cast<off_t>(b) * 1024);
        }
        ::close(fd);
    });
    Events events;
    auto r = run();
    // The writer is stopped and joined before the first ASSERT, because a failing ASSERT returns
    // from the test and destroying a thread that is still joinable ends the process.
    stop = true;
    writer.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "wallet database kept changing while it was copied");
    const auto changed = events.with("legacy database changed during copy");
    // An ASSERT, since the loop below indexes three entries. Their first field is the attempt
    // number as text: 1, 2, 3.
    ASSERT_EQ(changed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(changed[i].fields[0].value, std::to_string(i + 1));
    EXPECT_TRUE(empty_dir(work));
}

TEST_F(LegacyImport, DamagedOrForeignFilesAreRefusedAndTheCopyIsRemoved) {
    struct Case {
        const char* name;
        // Builds the file of the case at the given path, including the parent folders it needs.
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"random bytes", [](const fs::path& p) { write_bytes(p, std::string(8192, '\x5a')); },
         "file is not a readable sqlite database"},
        {"damaged header",
         [](const fs::path& p) {
             // Starts from a valid database, so that the header bytes overwritten next are the
             // sole damage.
             testing::write_legacy_db(p, {{"a", "k", testing::wire_account("x", 1).dump()}});
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(16);  // page size and the fields after it
             // The first two bytes are the page size in big-endian order, here 3, which is not a
             // power of two from 512 up, so sqlite rejects the file although its leading signature
             // is intact. The length is passed because the text starts with a zero byte.
             f.write("\x00\x03\x07\x07\x07\x07\x07\x07", 8);
         },
         "file is not a readable sqlite database"},
        {"empty database",
         [](const fs::path& p) {
             sqlite3* db = nullptr;
             fs::create_directories(p.parent_path());
             sqlite3_open(p.c_str(), &db);
             // Setting user_version makes sqlite write its first page. Without a write the file
             // would stay at zero bytes, and the case would not test a real database that has no
             // tables.
             sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "database has no mura-wallet data table"},
        {"table of another layout", [](const fs::path& p) { testing::write_legacy_db(p, {}, false); },
         "database has no mura-wallet data table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case wrote, including files sqlite may have left beside the
        // database.
        fs::remove_all(wallet);
        c.make(testing::legacy_db_path(wallet));
        auto r = run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        // A copy left behind would also make the next case fail, with the message about the work
        // directory instead of its own.
        EXPECT_TRUE(empty_dir(work));
    }
}

TEST_F(LegacyImport, TooManyRowsOfAKindAbortOversizedRowsAreCountedOnce) {
    std::vector<LegacyRow> rows;
    // Rows 0 to 899 hold 2048 spaces, over the row limit of 1024 set below, and rows 900 to 1000
    // are valid accounts. Only when both sorts are counted does the total reach 1001.
    for (int i = 0; i < 1001; ++i)
        rows.push_back(
            {"a", "k" + std::to_string(i), i < 900 ? std::string(2048, ' ') : testing::wire_account("x", 1).dump()});
    testing::write_legacy_db(testing::legacy_db_path(wallet), rows);
    LegacyImportLimits small = kLimits;
    small.max_row_bytes = 1024;  // most of the rows are too large, and still count
    auto r = run(small);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "database holds 1001 account records, more than the limit of 1000");

    fs::remove_all(wallet);
    // 300 * 1024 = 307200 bytes, more than the default row limit lets through.
    const std::string big(300 * 1024, ' ');
    const auto good = wire_tx(0, 1, "TxReceived", 5, 0).dump();
    testing::write_legacy_db(testing::legacy_db_path(wallet), {{"t", "1", good},
                                                               {"t", "2", "{" + big + "}"},
                                                               {"t", "3", "{" + big + "}"},
                                                               {"t", "4", "{" + big + "}"},
                                                               {"t", std::string(513, 'k'), good},
                                                               {"t", "5", std::int64_t{5}},
                                                               {"t", "6", std::string("{")},
                                                               {"t", "7", std::monostate{}}});
    // Set up after the first import, so that its events do not mix with those of the second.
    Events events;
    r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->transactions.size(), 1u);
    // Eight rows with one good one leave seven: three large values, a key of 513 characters, an
    // integer, a cut record and a null.
    EXPECT_EQ(r->skipped.transactions, 7u);
    const auto skipped = events.with("legacy transaction row skipped");
    std::vector<std::string> texts;
    for (const auto& e : skipped) texts.push_back(e.fields[0].value);
    // Four texts stand for seven skipped rows. The three large values and the long key share one
    // event, while the integer, the cut record and the null get their own; "row is not text"
    // appearing twice shows that other reasons are not folded.
    EXPECT_EQ(texts, (std::vector<std::string>{"row is larger than the import allows", "row is not text",
                                               "row is not the expected json (Eof)", "row is not text"}));
    EXPECT_EQ(events.with("legacy wallet history read with skipped rows").size(), 1u);
}

TEST_F(LegacyImport, RecordsComeOutInTheirFixedOrder) {
    // The two outputs differ only in n_child and are stored with 9 before 2, so the expected order
    // 2, 9 cannot come from the row keys.
    auto a = wire_output(0, 5, 1, "Unspent", std::nullopt);
    a["n_child"] = 9;
    auto b = a;
    b["n_child"] = 2;
    testing::write_legacy_db(testing::legacy_db_path(wallet), {{"o", "1", a.dump()},
                                                               {"o", "2", b.dump()},
                                                               {"t", "x", wire_tx(1, 3, "TxSent", 0, 1).dump()},
                                                               {"t", "y", wire_tx(0, 7, "TxSent", 0, 1).dump()},
                                                               {"t", "z", wire_tx(0, 2, "TxSent", 0, 1).dump()}});
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->outputs.size(), 2u);
    EXPECT_EQ(r->outputs[0].n_child, 2u);
    EXPECT_EQ(r->outputs[1].n_child, 9u);
    std::vector<std::uint32_t> ids;
    for (const auto& t : r->transactions) ids.push_back(t.id);
    // Sorted by the first argument of wire_tx and then by id. Id alone would give 2, 3, 7, and the
    // order of the row keys 3, 7, 2.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 7, 3}));
}

// ------------------------------------------------------------ records

std::optional<LegacyRowProblem> tx_problem(const json& j) {
    auto r = convert_transaction(Value(j.dump()));
    if (r) return std::nullopt;
    return r.error();
}

// Takes the record by value, so the shared base stays as it was; the key is replaced or, if
// missing, added.
json with(json j, const std::string& key, json v) {
    j[key] = std::move(v);
    return j;
}

json without(json j, const std::string& key) {
    j.erase(key);
    return j;
}

// Builds n messages. When good is false their key is "zz", which is not hex, so a test can tell
// whether the count or the keys are checked first.
json messages(std::size_t n, bool good) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(
            {{"id", "0"}, {"public_key", good ? std::string(66, 'a') : std::string("zz")}, {"message_sig", nullptr}});
    // The list sits one level down: the record's messages member is an object that has a messages
    // array of its own.
    return {{"messages", list}};
}

TEST(LegacyRecords, TransactionFormsAndChecks) {
    const json base = wire_tx(0, 4, "TxSent", 1000, 0);
    // The expected problem for text that is well-formed json but has a missing member or a value
    // of the wrong form, as opposed to Syntax and Eof.
    const auto data = LegacyRowProblem{PK::BadJson, "", LegacyRowProblem::JsonCategory::Data};
    struct Case {
        const char* name;
        json record;
        std::optional<LegacyRowProblem> problem;
    };
    // Several cases sit just past a bound: 18446744073709551616 is 2^64, 4294967296 is 2^32, 513
    // characters and 17 messages are one too many. The 17 messages also have bad keys, yet
    // TooManyMessages is reported, so the count is checked first. In a parent key id the leading
    // byte is the depth: 04 passes and 05 does not. A missing fee is refused, but a missing
    // cut-off height is not.
    const std::vector<Case> cases = {
        {"amount as string", base, std::nullopt},
        {"amount as number", with(base, "amount_credited", 1000), std::nullopt},
        {"amount with plus", with(base, "amount_credited", "+1000"), std::nullopt},
        {"negative amount text", with(base, "amount_credited", "-1"), data},
        {"fraction text", with(base, "amount_credited", "1.5"), data},
        {"empty amount", with(base, "amount_credited", ""), data},
        {"fraction number", with(base, "amount_credited", 1.5), data},
        {"amount beyond 64 bits", with(base, "amount_credited", "18446744073709551616"), data},
        {"no fee key", without(base, "fee"), data},
        {"no cut-off key", without(base, "ttl_cutoff_height"), std::nullopt},
        {"16 messages", with(base, "messages", messages(16, true)), std::nullopt},
        {"17 bad messages", with(base, "messages", messages(17, false)), LegacyRowProblem{PK::TooManyMessages}},
        {"bad message key", with(base, "messages", messages(1, false)),
         LegacyRowProblem{PK::BadHex, "message public key"}},
        {"depth 5", with(base, "parent_key_id", "05" + std::string(32, '0')),
         LegacyRowProblem{PK::TooDeep, "parent key id"}},
        {"depth 4", with(base, "parent_key_id", "04" + std::string(32, '0')), std::nullopt},
        {"33 digits", with(base, "parent_key_id", "04" + std::string(31, '0')),
         LegacyRowProblem{PK::BadHex, "parent key id"}},
        {"0x prefix", with(base, "kernel_excess", "0x" + std::string(64, 'a')),
         LegacyRowProblem{PK::BadHex, "kernel excess"}},
        {"unknown type", with(base, "tx_type", "txsent"), data},
        {"bad time", with(base, "creation_ts", "yesterday"), LegacyRowProblem{PK::BadTimestamp, "creation time"}},
        {"bad slate id", with(base, "tx_slate_id", "not-a-uuid"), LegacyRowProblem{PK::BadSlateId}},
        {"input count beyond 32 bits", with(base, "num_inputs", 4294967296ull),
         LegacyRowProblem{PK::OutOfRange, "input count"}},
        {"long address", with(base, "public_addr", std::string(513, 'a')),
         LegacyRowProblem{PK::TooLong, "public address"}},
        {"extra key", with(base, "something_else", 1), std::nullopt},
        {"not an object", json::array(), data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tx_problem(c.record), c.problem);
    }
    auto ok = convert_transaction(Value(with(base, "amount_credited", "+1000").dump()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->amount_credited, 1000u);
    // The fee key has to be present, yet the fee itself may come out empty.
    EXPECT_FALSE(ok->fee);
    EXPECT_EQ(ok->created_at, (Timestamp{1614834367, 500000000}));

    // A key given twice, text after the record, a cut record.
    const auto dup = base.dump().insert(1, "\"id\":4,");
    // Both copies of the id say 4, so it is the repetition itself that is refused, even where the
    // values agree.
    EXPECT_EQ(convert_transaction(Value(dup)).error(), data);
    EXPECT_EQ(convert_transaction(Value(base.dump() + " x")).error().message(),
              "row is not the expected json (Syntax)");
    EXPECT_EQ(convert_transaction(Value(std::string(" {\"id\": "))).error().message(),
              "row is not the expected json (Eof)");
    // A key given twice in a member nobody reads, and nesting past 128 levels.
    EXPECT_EQ(convert_transaction(Value(base.dump().insert(1, "\"x\":[{\"k\":1,\"k\":2}],"))).error(), data);
    // The 128 arrays sit inside the record's own object, which makes 129 levels, one more than the
    // reader accepts.
    EXPECT_EQ(convert_transaction(
                  Value(base.dump().insert(1, "\"x\":" + std::string(128, '[') + std::string(128, ']') + ",")))
                  .error()
                  .message(),
              "row is not the expected json (Syntax)");
    // Whitespace around the record is fine, unlike the text after it refused above.
    EXPECT_TRUE(convert_transaction(Value("\n" + base.dump() + " \t")));
}

TEST(LegacyRecords, AccountsAndOutputs) {
    std::string wide;
    // 768 bytes in all, yet accepted: the label limit counts characters, not bytes, and 257 plain
    // letters are refused.
    for (int i = 0; i < 256; ++i) wide += "\xe2\x82\xac";  // 256 characters of 3 bytes
    EXPECT_TRUE(convert_account(Value(testing::wire_account(wide, 1).dump())));
    EXPECT_EQ(convert_account(Value(testing::wire_account(std::string(257, 'a'), 1).dump())).error(),
              (LegacyRowProblem{PK::TooLong, "label"}));
    auto acc = convert_account(Value(testing::wire_account("x", 3).dump()));
    ASSERT_TRUE(acc);
    // Account 3 has a path of depth 2 with the account number as its first part; the parts past
    // the depth are zero.
    EXPECT_EQ(acc->path, keychain::Identifier::from_path(2, {3, 0, 0, 0}));

    const auto o = wire_output(0, 5, 7, "Unspent", std::string(66, 'b'));
    EXPECT_TRUE(convert_output(Value(o.dump())));
    // Status names are matched with their case, as the transaction types are.
    EXPECT_EQ(convert_output(Value(with(o, "status", "unspent").dump())).error().kind, PK::BadJson);
    EXPECT_EQ(convert_output(Value(without(o, "mmr_index").dump())).error().kind, PK::BadJson);
    // Valid hex but a single byte long: a wrong length is reported as BadHex too.
    EXPECT_EQ(convert_output(Value(with(o, "commit", "ab").dump())).error(),
              (LegacyRowProblem{PK::BadHex, "commitment"}));
    EXPECT_EQ(convert_output(Value(std::int64_t{3})).error(), LegacyRowProblem{PK::NotText});
    const auto blob = o.dump();
    // A blob that holds the same json is read like text, whereas the integer above is NotText.
    EXPECT_TRUE(convert_output(Value(Blob(blob.begin(), blob.end()))));
}

TEST(LegacyRecords, DerivationCounterKeys) {
    // Nineteen numbers: 100 and 58 in front, then the 17 bytes of an identifier. Of those, 2 is
    // the depth and the rest are four parts of four bytes, highest byte first; the second part
    // ends in 1, which gives the path {0, 1, 0, 0} checked below.
    const std::string ok = "[100, 58, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]";
    auto r = convert_derivation_counter(Value(ok), Value(std::string("7")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent_key_id, keychain::Identifier::from_path(2, {0, 1, 0, 0}));
    EXPECT_EQ(r->counter, 7u);
    const auto bad_key = LegacyRowProblem{PK::BadKey};
    struct Case {
        std::string key;
        std::string value;
        LegacyRowProblem problem;
    };
    // The bad keys are a number with leading zeros, the wrong separator, 18 numbers instead of 19,
    // and 256, which does not fit a byte. Depth 5 has the right form and so gets TooDeep.
    // 4294967296 is one past 32 bits, and a counter in quotes is a json string, not a number.
    const std::vector<Case> cases = {
        {"[100, 58, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 007]", "7", bad_key},
        {"[100; 58; 2; 0; 0; 0; 0; 0; 0; 0; 1; 0; 0; 0; 0; 0; 0; 0; 0]", "7", bad_key},
        {"[100, 58, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]", "7", bad_key},
        {"[100, 58, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 256]", "7", bad_key},
        {"[100, 58, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]", "7",
         LegacyRowProblem{PK::TooDeep, "parent key id"}},
        {ok, "4294967296", LegacyRowProblem{PK::OutOfRange, "derivation counter"}},
        {ok, "\"7\"", LegacyRowProblem{PK::BadJson, "", LegacyRowProblem::JsonCategory::Data}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        auto got = convert_derivation_counter(Value(c.key), Value(c.value));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.problem);
    }
    EXPECT_EQ(convert_derivation_counter(Value(ok), Value(Null{})).error(), LegacyRowProblem{PK::NotText});
    // A leading plus is accepted in a key, although the leading zeros in 007 are not.
    EXPECT_TRUE(convert_derivation_counter(
        Value(std::string("[100, 58, +2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]")), Value(std::string("7"))));
}

}  // namespace
}  // namespace korvo::store::legacy
