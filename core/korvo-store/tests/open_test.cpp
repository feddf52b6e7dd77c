/*
 * Drives the opening of the SQLite wallet store through new, missing, damaged, newer and
 * half-migrated files, then its locks, transactions and statement cache. A test brings a file into
 * the wanted state either through the store itself or behind its back, with a raw SQLite
 * connection or plain file writes. It then opens the file and compares error texts, modes, bytes
 * and rows. Work on a store has a fixed order: take the lock, begin a transaction on it, and let
 * the transaction go before the lock. A clock stopped at one second makes the names of files moved
 * aside predictable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::file_mode;
using testing::FixedClock;
using testing::RawDb;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Whole seconds since the epoch. The tests build the expected ".damaged-1700000000" names from it.
constexpr std::int64_t kNow = 1700000000;

// Each call makes a new clock stopped at the same second, so two opens in one test compete for the
// same damaged name.
OpenOptions at_fixed_time() { return OpenOptions{std::make_shared<FixedClock>(kNow), nullptr}; }

// Returns the first column of the first row as text. It takes the store's lock itself, so the
// calling thread must not hold one already. Locals go in reverse order: the statement ends before
// its transaction, and the transaction before the lock.
std::string pragma(WalletStore& store, const char* sql) {
    auto lock = store.lock();
    auto tx = StoreTx::begin_read(*lock);
    auto st = tx->connection().prepare(sql);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and does
    // not compile in a function that returns a string.
    EXPECT_TRUE(st.has_value());
    auto row = st->step();
    EXPECT_TRUE(row.has_value() && *row);
    return st->text(0);
}

TEST(OpenTest, NewFileIsOwnerOnlyWalFullSyncWithForeignKeysAtVersion13) {
    TempDir dir;
    // The umask of 0022 would leave a file created with mode 0666 at 0644, so the 0600 expected
    // below cannot come from the umask.
    auto path = dir / "wallet.sqlite3";
    ::umask(0022);
    auto store = open_or_create(path, testing::test_key());
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(pragma(*store, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma(*store, "PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(pragma(*store, "PRAGMA foreign_keys"), "1");
    // group_concat puts a comma between rows too, so a second row would lengthen the result, as in
    // "1,13,2,13". One comparison thus checks the version and that there is a single row.
    EXPECT_EQ(pragma(*store, "SELECT group_concat(id || ',' || version) FROM schema_version"), "1,13");
    // The log files SQLite creates take the database file's mode.
    testing::write(*store, [](StoreTx& tx) { return tx.set_setting("a", "b"); });
    // Checked while the store is still open: SQLite normally deletes both files when the last
    // connection closes.
    EXPECT_EQ(file_mode(path.string() + "-wal"), 0600u);
    EXPECT_EQ(file_mode(path.string() + "-shm"), 0600u);
}

TEST(OpenTest, WiderModesAreRestrictedBeforeTheOpen) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    { auto s = testing::open_store(path); }
    {
        // This connection stays open across the store's open. Closing it would normally checkpoint
        // and delete the log files, leaving nothing with a wide mode to restrict. Switching off
        // the automatic checkpoint keeps the inserted row in the log.
        RawDb raw(path);
        raw.exec(
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
        ::chmod(path.c_str(), 0644);
        ::chmod((path.string() + "-wal").c_str(), 0666);
        ::chmod((path.string() + "-shm").c_str(), 0644);
        auto s = open_existing(path, testing::test_key());
        // Two layers are checked: the outer one says the open did not fail, the inner one that
        // there was a file to open.
        ASSERT_TRUE(s.has_value() && s->has_value());
        EXPECT_EQ(file_mode(path), 0600u);
        EXPECT_EQ(file_mode(path.string() + "-wal"), 0600u);
        EXPECT_EQ(file_mode(path.string() + "-shm"), 0600u);
    }
}

// A missing file is an answer and not an error: the outer result holds a value, and the optional
// inside it is empty. The empty directory at the end shows that no database, log or other file was
// left by the attempt.
TEST(OpenTest, OpenExistingOfAMissingFileIsAbsentAndCreatesNothing) {
    TempDir dir;
    auto s = open_existing(dir / "wallet.sqlite3", testing::test_key());
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->has_value());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenTest, FailedOpenWipesTheKeyItWasGiven) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    // Text that lacks the SQLite file header, so the open fails after the key has been handed
    // over.
    write_file(path, std::string(4096, 'x'));
    auto key = testing::test_key();
    auto s = open_existing(path, std::move(key));
    ASSERT_FALSE(s.has_value());
    // The moved-from variable is read on purpose. The caller's own copy has to be cleared on the
    // failure path, not just the one inside the store.
    EXPECT_EQ(key, StoreKey{});
}

// Logs without a database may belong to a lost one, and the new database would use these very
// names for its own. They are moved under the damaged name first, and the same call then goes on
// to create the store.
TEST(OpenTest, StrayLogsOfAMissingDatabaseAreMovedAsideFirst) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    write_file(path.string() + "-wal", "stray log");
    write_file(path.string() + "-shm", "stray index");
    auto s = open_or_create(path, testing::test_key(), at_fixed_time());
    ASSERT_TRUE(s.has_value()) << s.error().message();
    std::string aside = path.string() + ".damaged-" + std::to_string(kNow);
    EXPECT_EQ(read_file(aside + "-wal"), "stray log");
    EXPECT_EQ(read_file(aside + "-shm"), "stray index");
    // Only the logs had anything to move, so the damaged name without a suffix stays free.
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(pragma(*s, "SELECT version FROM schema_version"), "13");
}

// One kind of damage: the label shown when a check fails, and the whole content of the database
// file.
struct DamageCase {
    const char* name;
    std::string bytes;
};

// Builds a file that still starts like a real database but ends too early. 400 values of 200
// characters, 80,000 in all, spread it over many pages, so the first half keeps the header page
// and loses pages the header still counts.
std::string truncated_database(const fs::path& scratch) {
    {
        // The store has to close before the file is read. Until a checkpoint, which the last close
        // normally runs, the rows may be only in the log, and the main file alone would be nearly
        // empty.
        auto s = testing::open_store(scratch);
        testing::write(s, [](StoreTx& tx) -> StoreResult<void> {
            for (int i = 0; i < 400; ++i) {
                if (auto r = tx.set_setting("k" + std::to_string(i), std::string(200, 'v')); !r) return r;
            }
            return {};
        });
    }
    auto full = read_file(scratch);
    return full.substr(0, full.size() / 2);
}

// The two ways to open treat damage differently. open_existing reports it and leaves the file
// alone; open_or_create moves it aside and still fails, so the caller hears of the loss before an
// empty wallet takes its place. A further open_or_create then finds no file and creates one.
TEST(OpenTest, DamagedFilesAreMovedAsideWithTheirBytesAndModes) {
    TempDir dir;
    std::string random_bytes(8192, '\0');
    // A fixed pattern instead of a random source, so a failure repeats. The first bytes are 13,
    // 151 and 38, which is not how a SQLite file starts.
    for (std::size_t i = 0; i < random_bytes.size(); ++i) random_bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    const DamageCase cases[] = {
        {"random bytes", random_bytes},
        {"truncated database", truncated_database(dir / "scratch.sqlite3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        auto path = d / "wallet.sqlite3";
        write_file(path, c.bytes);
        ::chmod(path.c_str(), 0644);

        auto existing = open_existing(path, testing::test_key(), at_fixed_time());
        ASSERT_FALSE(existing.has_value());
        EXPECT_EQ(existing.error().message(), "database file is damaged");
        EXPECT_SAME_BYTES(read_file(path), c.bytes);  // stays in place, untouched

        // A name already taken (only its log exists) pushes the move to "-1".
        std::string base = path.string() + ".damaged-" + std::to_string(kNow);
        write_file(base + "-wal", "older damage");
        // The base name counts as taken although only its "-wal" exists. Using it would pair the
        // moved database with a log from older damage, or overwrite that log.
        auto created = open_or_create(path, testing::test_key(), at_fixed_time());
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error().message(), "database file is damaged and was moved aside");
        EXPECT_SAME_BYTES(read_file(base + "-1"), c.bytes);
        // The file was 0644 when it was moved, so the move has to narrow the mode as well.
        EXPECT_EQ(file_mode(base + "-1"), 0600u);
        EXPECT_EQ(read_file(base + "-wal"), "older damage");
        EXPECT_FALSE(fs::exists(path));

        // The next open starts afresh.
        auto fresh = open_or_create(path, testing::test_key(), at_fixed_time());
        ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
        EXPECT_EQ(pragma(*fresh, "SELECT version FROM schema_version"), "13");
        EXPECT_SAME_BYTES(read_file(base + "-1"), c.bytes);
    }
}

// The suffix goes after the damaged name, giving base + "-wal" and base + "-shm". Those are the
// names SQLite looks for beside base, so the three files still belong together after the move.
TEST(OpenTest, DamagedSidecarsMoveWithTheDatabase) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    write_file(path, std::string(2048, 'z'));
    write_file(path.string() + "-wal", "old log");
    write_file(path.string() + "-shm", "old index");
    auto r = open_or_create(path, testing::test_key(), at_fixed_time());
    ASSERT_FALSE(r.has_value());
    std::string base = path.string() + ".damaged-" + std::to_string(kNow);
    EXPECT_EQ(read_file(base), std::string(2048, 'z'));
    EXPECT_SAME_BYTES(read_file(base + "-wal"), "old log");
    EXPECT_SAME_BYTES(read_file(base + "-shm"), "old index");
    EXPECT_EQ(file_mode(base + "-wal"), 0600u);
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
    EXPECT_FALSE(fs::exists(path.string() + "-shm"));
}

// There are a thousand candidates for each second: the plain name and "-1" to "-999". The plain
// file and the loop's 998 files take 999 of them, which leaves just "-999".
TEST(OpenTest, DamagedNamesRunOutAfterAThousand) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    FixedClock clock(kNow);
    std::string base = path.string() + ".damaged-" + std::to_string(kNow);
    write_file(base, "");
    for (int n = 1; n <= 998; ++n) write_file(base + "-" + std::to_string(n), "");
    auto last = name_damaged(path, clock);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->string(), base + "-999");
    // A lone "-shm" is enough to use up the last candidate, since a name is free only when the
    // database and both log names are.
    write_file(base + "-999-shm", "");
    auto none = name_damaged(path, clock);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "could not name the damaged database");
    EXPECT_EQ(none.error().os_error, std::make_error_code(std::errc::file_exists));
    // A clock before the epoch names second 0.
    auto early = name_damaged(path, FixedClock(-5));
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->string(), path.string() + ".damaged-0");
}

// A plain POSIX rename silently replaces its target, which here could destroy an earlier damaged
// database. The helper has to fail and leave the target's content as it was.
TEST(OpenTest, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    auto r = rename_if_present(dir / "a", dir / "b");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "could not move the damaged database aside");
    EXPECT_EQ(read_file(dir / "b"), "B");
    // A missing source counts as success, because a damaged database need not have either log
    // file.
    EXPECT_TRUE(rename_if_present(dir / "missing", dir / "c").has_value());
}

TEST(OpenTest, NewerSchemaIsRefusedAndLeftByteIdentical) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    { auto s = testing::open_store(path); }
    {
        RawDb raw(path);
        // One above the supported 13, the smallest version that must be refused.
        raw.exec("UPDATE schema_version SET version = 14");
    }
    {
        RawDb raw(path);
        // Copies what is in the log into the main file and cuts the log to zero bytes. Without it,
        // removing the logs below could lose the change to 14, and the bytes kept for comparison
        // would not hold it.
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // fs::remove returns false for a file that is already gone, so it does not matter whether
    // closing the connection deleted the logs.
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    auto before = read_file(path);
    auto e = open_existing(path, testing::test_key());
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), "database schema version 14 is newer than the supported version 13");
    auto c = open_or_create(path, testing::test_key(), at_fixed_time());
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, StoreErrorKind::SchemaTooNew);
    EXPECT_SAME_BYTES(read_file(path), before);
    // A newer schema is not damage. open_or_create must not move the file aside, or a newer
    // program would find its wallet gone.
    EXPECT_FALSE(fs::exists(path.string() + ".damaged-" + std::to_string(kNow)));
}

// The journal mode is recorded in the file's header, so switching to WAL would change its bytes.
// Equal bytes therefore show that the version is checked before the switch. The file holds nothing
// but the version table, so the refusal rests on that table alone.
TEST(OpenTest, NewerSchemaInARollbackJournalFileIsNotSwitchedToWal) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    {
        RawDb raw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        raw.exec(
            "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);"
            "INSERT INTO schema_version VALUES (1, 40)");
    }
    auto before = read_file(path);
    auto e = open_existing(path, testing::test_key());
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), "database schema version 40 is newer than the supported version 13");
    EXPECT_SAME_BYTES(read_file(path), before);
}

// The column accepts all three values: INTEGER affinity keeps text that does not look like a
// number as text. 4294967296 is 2^32, one more than 32 bits hold; cut to 32 bits it would read as
// version 0. It is reported as malformed and not as a newer schema.
TEST(OpenTest, MalformedVersionRowsAreRefused) {
    for (const char* value : {"-1", "4294967296", "'eleven'"}) {
        TempDir dir;
        auto path = dir / "wallet.sqlite3";
        { auto s = testing::open_store(path); }
        {
            RawDb raw(path);
            raw.exec(std::string("UPDATE schema_version SET version = ") + value);
        }
        auto e = open_existing(path, testing::test_key());
        ASSERT_FALSE(e.has_value()) << value;
        EXPECT_EQ(e.error().message(), "stored schema version has a malformed version") << value;
    }
}

// The existing contact_slot_counters table makes a CREATE TABLE of the migration fail. The version
// must still be 4 and no contacts table may remain, so the schema changes and the version number
// stand or fall together.
TEST(OpenTest, FailedMigrationLeavesTheOldVersion) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    {
        RawDb raw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A version-4 file that already has a table named like one step 5 makes.
        raw.exec(
            "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);"
            "INSERT INTO schema_version VALUES (1, 4);"
            "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE allowed_peers (key TEXT);"
            "CREATE TABLE contact_slot_counters (x);"
            "CREATE TABLE transactions (id INTEGER PRIMARY KEY);"
            "CREATE TABLE outputs (commitment BLOB PRIMARY KEY, tx_id INTEGER);");
    }
    auto e = open_existing(path, testing::test_key());
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), "database operation failed");
    // A new connection sees only what was committed to the file. dump ends each row with a
    // newline, hence "4\n".
    RawDb raw(path);
    EXPECT_EQ(raw.dump("SELECT version FROM schema_version"), "4\n");
    EXPECT_EQ(raw.dump("SELECT count(*) FROM sqlite_schema WHERE name = 'contacts'"), "0\n");
}

TEST(OpenTest, SchemaObjectCountOfAnEmptyDatabaseIsZero) {
    TempDir dir;
    RawDb raw(dir / "empty.sqlite3", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    auto n = schema_object_count(raw.get());
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0);
    raw.exec("CREATE TABLE a (x); CREATE INDEX a_x ON a (x);");
    // The table and its index count separately. Table a has no primary key or unique column, so
    // SQLite adds no index of its own.
    EXPECT_EQ(*schema_object_count(raw.get()), 2);
}

// Three keys are written and each transaction ends differently. A read transaction accepts the
// write but drops it at its end, and a write transaction without a commit does the same. Only the
// committed key may be found afterwards.
TEST(OpenTest, ReadTransactionsRollBackAndWritesCommitWhole) {
    TempDir dir;
    auto store = testing::open_store(dir / "wallet.sqlite3");
    {
        auto lock = store.lock();
        auto tx = StoreTx::begin_read(*lock);
        ASSERT_TRUE(tx->set_setting("read", "x").has_value());
    }  // dropped: rolled back
    {
        auto lock = store.lock();
        auto tx = StoreTx::begin_write(*lock);
        ASSERT_TRUE(tx->set_setting("half", "x").has_value());
        // no commit: the write is dropped
    }
    testing::write(store, [](StoreTx& tx) { return tx.set_setting("whole", "y"); });
    auto lock = store.lock();
    auto tx = StoreTx::begin_read(*lock);
    // A key that is not stored gives an empty optional inside a successful result, so the first
    // arrow passes the error layer and has_value asks about the key.
    EXPECT_FALSE(tx->get_setting("read")->has_value());
    EXPECT_FALSE(tx->get_setting("half")->has_value());
    EXPECT_EQ(**tx->get_setting("whole"), "y");
}

// A deferred write's commit skips the wait for the disk, and only its own.
TEST(OpenTest, ADeferredWriteLeavesTheWritesAfterItSynced) {
    // The three ways a deferred write can end: committed, dropped without a commit, or refused
    // before it began. After each one the connection must sync fully again.
    enum class End { Commit, Drop, Busy };
    for (End end : {End::Commit, End::Drop, End::Busy}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir dir;
        auto path = dir / "wallet.sqlite3";
        auto store = testing::open_store(path);
        std::optional<RawDb> other;
        if (end == End::Busy) {
            // Another writer holds the file, so the deferred write cannot begin.
            {
                auto lock = store.lock();
                auto tx = StoreTx::begin_read(*lock);
                // The timeout belongs to the connection and outlasts this transaction. At 0 the
                // refused begin below returns at once instead of waiting.
                ASSERT_EQ(sqlite3_busy_timeout(tx->connection().raw(), 0), SQLITE_OK);
            }
            other.emplace(path);
            other->exec("BEGIN IMMEDIATE");
        }
        {
            auto lock = store.lock();
            // SQLite does not allow synchronous to change inside a transaction. The level must be
            // lowered before the begin and raised after the end, and also when the begin fails.
            auto tx = StoreTx::begin_write(*lock, Durability::Deferred);
            if (end == End::Busy) {
                EXPECT_FALSE(tx.has_value());
            } else {
                ASSERT_TRUE(tx.has_value()) << tx.error().message();
                auto st = tx->connection().prepare("PRAGMA synchronous");
                ASSERT_TRUE(st && st->step().value_or(false));
                EXPECT_EQ(st->text(0), "1");  // NORMAL
                ASSERT_TRUE(tx->set_setting("deferred", "x").has_value());
                if (end == End::Commit) {
                    EXPECT_TRUE(tx->commit().has_value());
                }
            }
        }
        // Frees the file for the synced write below, which would otherwise fail at once because
        // the busy timeout is still 0.
        if (other) other->exec("ROLLBACK");
        // A begin that was refused is an ordinary error and must leave the store usable.
        EXPECT_FALSE(store.poisoned());
        EXPECT_EQ(pragma(store, "PRAGMA synchronous"), "2");  // FULL
        testing::write(store, [](StoreTx& tx) { return tx.set_setting("synced", "y"); });
        auto lock = store.lock();
        auto tx = StoreTx::begin_read(*lock);
        // Only the Commit case keeps the row; Drop rolled it back and Busy never wrote it.
        EXPECT_EQ(tx->get_setting("deferred")->has_value(), end == End::Commit);
        EXPECT_EQ(**tx->get_setting("synced"), "y");
    }
}

// The throw destroys the transaction and then the lock while the stack unwinds. The write is
// rolled back, and a lock released this way marks the store as poisoned, so later calls to lock
// fail.
TEST(OpenTest, AnExceptionWhileHoldingTheConnectionPoisonsTheStore) {
    TempDir dir;
    auto store = testing::open_store(dir / "wallet.sqlite3");
    try {
        auto lock = store.lock();
        auto tx = StoreTx::begin_write(*lock);
        (void)tx->set_setting("k", "v");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(store.poisoned());
    auto again = store.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "store is unusable after a panic in another thread");
    // Reopening gives a usable store without the half-done write.
    auto reopened = open_existing(dir / "wallet.sqlite3", testing::test_key());
    ASSERT_TRUE(reopened.has_value() && reopened->has_value());
    auto lock = (*reopened)->lock();
    auto tx = StoreTx::begin_read(*lock);
    EXPECT_FALSE(tx->get_setting("k")->has_value());
}

TEST(OpenTest, AWriterOutsideTheHandleMakesWritesWaitForTheBusyTimeout) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    auto store = testing::open_store(path);
    RawDb other(path);
    // Taken before the thread starts, so the file is certainly locked when begin_write runs.
    other.exec("BEGIN IMMEDIATE");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    auto lock = store.lock();
    auto tx = StoreTx::begin_write(*lock);  // waits instead of failing at once
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    release.join();
    ASSERT_TRUE(tx.has_value()) << tx.error().message();
}

TEST(OpenTest, AJournalModeOtherThanWalIsRefused) {
    // SQLite keeps ":memory:" in memory, where the journal mode stays "memory".
    TempDir dir;
    auto cwd = fs::current_path();
    // The name is also a valid relative path, so anything the store creates under it lands in the
    // temporary directory.
    fs::current_path(dir.path());
    auto r = open_or_create(":memory:", testing::test_key());
    // Restored before the assertions, so a failure does not leave later tests in a directory that
    // is about to be deleted.
    fs::current_path(cwd);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "database did not switch to write-ahead logging");
}

// Four threads add 1 to the same number 25 times each, so it must end at 100. Reading and writing
// happen under one lock and in one write transaction; if another thread could get between them,
// two would read the same number and the sum would fall short.
TEST(OpenTest, TheConnectionServesOneHolderAtATime) {
    TempDir dir;
    auto store = testing::open_store(dir / "wallet.sqlite3");
    // The threads convert the stored text without checking that it is there, so it has to exist
    // before they start.
    testing::write(store, [](StoreTx& tx) { return tx.set_setting("n", "0"); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto r = testing::write(store, [](StoreTx& tx) -> StoreResult<void> {
                    auto n = tx.get_setting("n");
                    if (!n) return std::unexpected(n.error());
                    return tx.set_setting("n", std::to_string(std::stoi(**n) + 1));
                });
                EXPECT_TRUE(r.has_value());
            }
        });
    }
    for (auto& t : threads) t.join();
    auto lock = store.lock();
    auto tx = StoreTx::begin_read(*lock);
    EXPECT_EQ(**tx->get_setting("n"), "100");
}

TEST(SqlFunctionsTest, UnhexAndOctetLengthBehaveAsInNewerSqlite) {
    TempDir dir;
    RawDb raw(dir / "f.sqlite3", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(detail::register_functions(raw.get()).has_value());
    struct Case {
        const char* expr;
        const char* result;
    };
    // An odd number of digits or a foreign character gives NULL, while empty text gives an empty
    // blob. The second argument of unhex lists characters to skip, but only between pairs: '12-34
    // 56' passes, while '1-234' splits the pair 12 and gives NULL. octet_length counts bytes, so
    // 'é' is 2 in UTF-8, and a number is measured by its text, 5 for 12345.
    const Case cases[] = {
        {"hex(unhex('0123456789ABCDEF'))", "0123456789ABCDEF"},
        {"hex(unhex('abcdef'))", "ABCDEF"},
        {"typeof(unhex(''))", "blob"},
        {"length(unhex(''))", "0"},
        {"unhex('ABC') IS NULL", "1"},
        {"unhex('hello') IS NULL", "1"},
        {"unhex('123456x7') IS NULL", "1"},
        {"unhex('0xff') IS NULL", "1"},
        {"unhex(NULL) IS NULL", "1"},
        {"hex(unhex('12-34 56', ' -'))", "123456"},
        {"unhex('1-234', '-') IS NULL", "1"},
        {"octet_length('abc')", "3"},
        {"octet_length('é')", "2"},
        {"octet_length(x'0001ff')", "3"},
        {"octet_length(12345)", "5"},
        {"octet_length(NULL) IS NULL", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw.dump(std::string("SELECT ") + c.expr), std::string(c.result) + "\n") << c.expr;
    }
}

}  // namespace
}  // namespace korvo::store

namespace korvo::store {
namespace {

// The statement cache is keyed by the statement's text: a text the caller
// built and then reused for another statement must not find the first one.
TEST(StatementCache, ATextTheCallerBuiltIsKeptByTheCacheItself) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    detail::Connection c(db);
    std::string sql = "SELECT 1";
    {
        // The inner block ends the use of this statement, so the cache can hand it out again.
        auto st = c.prepare(sql);
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->step().value());
        EXPECT_EQ(st->i64(0), 1);
    }
    // Index 7 is the digit, and the change happens in place. A cache that kept only a view of this
    // buffer would now have the key "SELECT 2" on the statement that returns 1, and the next
    // prepare would find it.
    sql[7] = '2';  // the caller's buffer now holds another statement
    auto other = c.prepare("SELECT 2");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->step().value());
    EXPECT_EQ(other->i64(0), 2);
    // The first text must still work as well, and must not lead to the statement prepared for the
    // second.
    auto again = c.prepare("SELECT 1");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->step().value());
    EXPECT_EQ(again->i64(0), 1);
}

}  // namespace
}  // namespace korvo::store
