/*
 * Checks that the LevelDB reader returns what a real writer stored, and that damage costs no more
 * than the damaged part. The tests read folders made beforehand and compare the snapshot with JSON
 * that lists the final values and the history of each key in hex. Each snapshot has two halves:
 * the values that could be read and a list of problems in exact words, so a reworded message
 * breaks tests here. Tests that alter a folder work on a copy, as the fixtures are shared. The
 * last tests cover limits, a folder held open by another process and a folder that does not exist.
 */
#include "legacy/leveldb.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace korvo::app::legacy {
namespace {

using testing::copyOf;
using testing::fixture;
using testing::fixtureJson;
using testing::folderState;

// Two hex digits make one byte: "6b65" gives "ke". A single digit left over at the end is dropped,
// and text that is not hex makes stoi throw.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The state a complete read must give: the last value of each key, without the keys deleted by the
// end.
std::map<std::string, std::string> written() {
    std::map<std::string, std::string> out;
    const auto json = fixtureJson("plain");
    for (const auto& [k, v] : json["values"].items()) out[unhex(k)] = unhex(v.get<std::string>());
    return out;
}

// Every value each key was given, in the order written.
std::map<std::string, std::vector<std::string>> everWritten() {
    // Used for damaged folders, where an older value may legitimately come back and a comparison
    // with written() would be too strict.
    std::map<std::string, std::vector<std::string>> out;
    const auto json = fixtureJson("plain");
    for (const auto& [k, vs] : json["history"].items())
        for (const auto& v : vs) out[unhex(k)].push_back(unhex(v.get<std::string>()));
    return out;
}

// The file name is read from the JSON, not fixed here, because tests need it to build the expected
// problem texts.
std::string plainLog() { return fixtureJson("plain")["logs"][0].get<std::string>(); }

// The snapshot's values as a map; a key given twice fails the test.
std::map<std::string, std::string> asMap(const LevelDbSnapshot& s) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : s.values) EXPECT_TRUE(out.emplace(k, v).second) << "key given twice: " << k;
    return out;
}

TEST(Crc32c, PublishedVectors) {
    // The 32-byte inputs are all zero bits, all one bits, and the byte values 0 to 31 counting up
    // and then down.
    std::string zeros(32, '\0');
    std::string ones(32, '\xff');
    std::string up;
    std::string down;
    for (int i = 0; i < 32; ++i) {
        up.push_back(static_cast<char>(i));
        down.push_back(static_cast<char>(31 - i));
    }
    EXPECT_EQ(crc32c("123456789"), 0xE3069283U);
    EXPECT_EQ(crc32c(zeros), 0x8A9136AAU);
    EXPECT_EQ(crc32c(ones), 0x62A8AB43U);
    EXPECT_EQ(crc32c(up), 0x46DD794EU);
    EXPECT_EQ(crc32c(down), 0x113FDB5CU);
    // Extending a checksum gives that of the whole.
    EXPECT_EQ(crc32c("world", crc32c("hello ")), crc32c("hello world"));
    // The mask of LevelDB: rotated right by 15 bits plus its delta.
    EXPECT_EQ(maskCrc(0), 0xA282EAD8U);
    // The input has only bit 15 set. Rotating right by 15 moves it to bit 0, so the result is the
    // delta plus 1, one more than maskCrc(0) above.
    EXPECT_EQ(maskCrc(0x00008000U), 0xA282EAD9U);
}

TEST(LevelDb, ReadsWhatTheWriterLeftWithoutTouchingTheFolder) {
    const auto folder = fixture("plain");
    const auto before = folderState(folder);
    const auto snapshot = readLevelDb(folder);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list. The same holds for the other checks written this way.
    EXPECT_TRUE(snapshot.problems.empty()) << snapshot.problems.front();
    const auto got = asMap(snapshot);
    const auto want = written();
    EXPECT_EQ(got.size(), want.size());
    // Compared as a plain bool, so a mismatch does not print both maps in full; the size check
    // before it gives a first hint.
    EXPECT_TRUE(got == want);
    // A deletion in the log wins over the table's value, a later value over
    // an earlier one.
    EXPECT_FALSE(got.contains("gone-later"));
    EXPECT_EQ(got.at("changed-later"), "second value");
    EXPECT_FALSE(got.contains("key-00001"));
    EXPECT_EQ(folderState(folder), before);
}

// A damaged copy and what reading it must give. The problems are compared as a whole list, so
// their order counts and an additional one fails.
struct Damage {
    const char* folder;
    std::vector<std::string> problems;  // exact; "LOG" and "TABLE" stand for the file names
    bool allValues;                     // every written value is read
};

TEST(LevelDb, DamagedCopiesAreReadWithTheirProblems) {
    const std::string table = fixtureJson("plain-flipped-table")["table"].get<std::string>();
    const std::string log = plainLog();
    // Without a usable MANIFEST the reader falls back to reading every table and log, and here
    // that loses no value. Damage inside a table or log does lose values, so those rows set
    // allValues to false.
    const Damage cases[] = {
        {"plain-no-current",
         {"leveldb: no CURRENT file",
          "leveldb: the MANIFEST could not be read; every table and log in the folder was read"},
         true},
        {"plain-manifest-level",
         {"leveldb MANIFEST: bad level in MANIFEST",
          "leveldb: the MANIFEST could not be read; every table and log in the folder was read"},
         true},
        {"plain-manifest-tag",
         {"leveldb MANIFEST: unknown MANIFEST tag 8",
          "leveldb: the MANIFEST could not be read; every table and log in the folder was read"},
         true},
        {"plain-partial-header", {}, true},
        {"plain-flipped-table", {"leveldb " + table + ": a block at 0: a damaged block (checksum)"}, false},
        {"plain-flipped-log", {"leveldb " + log + ": a damaged record at byte 0; the rest was not read"}, false},
        {"plain-cut-table", {"leveldb " + table + ": not a table (no footer)"}, false},
    };
    const auto want = written();
    const auto ever = everWritten();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto snapshot = readLevelDb(fixture(c.folder));
        EXPECT_EQ(snapshot.problems, c.problems);
        const auto got = asMap(snapshot);
        // Whatever is read was written (damage may bring back an older value
        // that a lost block or record replaced); nothing is made up.
        for (const auto& [k, v] : got) {
            // Stops before ever.at(k), which would throw for a key that was never written.
            ASSERT_TRUE(ever.contains(k)) << k;
            EXPECT_NE(std::find(ever.at(k).begin(), ever.at(k).end(), v), ever.at(k).end()) << k;
        }
        if (c.allValues) {
            EXPECT_TRUE(got == want);
        }
    }
}

TEST(LevelDb, ADamagedBlockCostsThatBlockAndADamagedLogRecordTheRestOfTheLog) {
    const auto want = written();
    const auto table = asMap(readLevelDb(fixture("plain-flipped-table")));
    // Keys of the lost block are missing or back at the value an older table
    // holds.
    std::size_t lost = 0;
    // A key counts as lost when it is missing or holds another value than the last one written.
    for (const auto& [k, v] : want) lost += table.contains(k) && table.at(k) == v ? 0 : 1;
    // At least one key must be lost, or the damage missed the data and the test would prove
    // nothing.
    EXPECT_GT(lost, 0U);
    EXPECT_LT(lost, 200U) << "more than one 4 KiB block was lost";
    EXPECT_EQ(table.at("big"), want.at("big"));

    // The damaged record is at byte 0, so nothing of this log is used. Keys written only there are
    // missing, "changed-later" falls back to its table value, and "gone-later" reappears because
    // its deletion was in the log.
    const auto flipped = asMap(readLevelDb(fixture("plain-flipped-log")));
    EXPECT_FALSE(flipped.contains("big"));
    EXPECT_FALSE(flipped.contains("last"));
    EXPECT_EQ(flipped.at("changed-later"), "first value");
    EXPECT_EQ(flipped.at("gone-later"), "stored in a table");

    const auto cut = readLevelDb(fixture("plain-cut-log"));
    ASSERT_EQ(cut.problems.size(), 1U);
    // The byte offset is left open: only the text before and after it is checked.
    const std::string head = "leveldb " + plainLog() + ": a record is cut off at byte ";
    EXPECT_EQ(cut.problems[0].substr(0, head.size()), head);
    EXPECT_TRUE(cut.problems[0].ends_with("; the rest was not read"));
    const auto cutValues = asMap(cut);
    // Records ahead of the cut are kept, so "big" and "batch-4" survive and only the tail with
    // "last" is gone.
    EXPECT_FALSE(cutValues.contains("last"));
    EXPECT_EQ(cutValues.at("big"), want.at("big"));
    EXPECT_EQ(cutValues.at("batch-4"), want.at("batch-4"));
}

TEST(LevelDb, AnUnknownCompressionCostsItsBlockAndADamagedIndexItsTable) {
    const auto json = fixtureJson("plain-damaged-blocks");
    const std::string table = json["table"].get<std::string>();
    // The baseline here is the reader's own result for the undamaged folder, which the first
    // LevelDb test checks against the JSON.
    const auto whole = asMap(readLevelDb(fixture("plain")));

    const auto typed = readLevelDb(fixture("plain-compression-2"));
    EXPECT_EQ(typed.problems,
              (std::vector<std::string>{"leveldb " + table + ": a block at 0: compression 2 is not supported"}));
    // The table's other blocks are still read: only the first block's keys
    // differ from the whole folder's.
    const auto typedValues = asMap(typed);
    std::size_t differ = 0;
    for (const auto& [k, v] : whole) differ += typedValues.contains(k) && typedValues.at(k) == v ? 0 : 1;
    EXPECT_GT(differ, 0U);
    EXPECT_LT(differ, 200U);

    const auto index = readLevelDb(fixture("plain-flipped-index"));
    EXPECT_EQ(index.problems, (std::vector<std::string>{"leveldb " + table + ": a damaged block (checksum)"}));
    const auto indexValues = asMap(index);
    std::size_t lost = 0;
    for (const auto& [k, v] : whole) lost += indexValues.contains(k) && indexValues.at(k) == v ? 0 : 1;
    // Without its index none of the table's blocks can be found, so the loss must exceed that of
    // the single block above.
    EXPECT_GT(lost, differ) << "the whole table of " << json["blocks"] << " blocks is lost";
}

TEST(LevelDb, LogFragmentsAndBatchesOneByOne) {
    const auto snapshot = readLevelDb(fixture("plain-crafted-log"));
    // The problems come in the order the reader meets them. A short batch or an unknown tag does
    // not end the log, and the entries before the fault are kept ("short-count",
    // "before-bad-tag"); an unknown record type ends the reading of this file.
    EXPECT_EQ(snapshot.problems, (std::vector<std::string>{
                                     "leveldb 000100.log: a short write batch",
                                     "leveldb 000100.log: an unknown batch tag 7",
                                     "leveldb 000100.log: an unknown record type 9; the rest was not read",
                                 }));
    const auto got = asMap(snapshot);
    EXPECT_EQ(got.at("crafted-full"), "1");
    EXPECT_EQ(got.at("after-first"), "2");
    EXPECT_EQ(got.at("short-count"), "3");
    EXPECT_EQ(got.at("before-bad-tag"), "4");
    EXPECT_EQ(got.at("next-block"), "5");  // after the zero-filled tail of the first block
    EXPECT_FALSE(got.contains("dropped-first"));
    EXPECT_FALSE(got.contains("key-00002"));  // deleted with a higher sequence number
    // Read after the tables, with a lower sequence number.
    EXPECT_EQ(got.at("key-00003"), written().at("key-00003"));
    EXPECT_FALSE(got.contains("never"));
    EXPECT_FALSE(got.contains("stale"));  // a log below the MANIFEST's log number
}

TEST(LevelDb, ATableTheManifestListsButTheFolderLacks) {
    // A file is removed below, so this works on a copy and leaves the shared fixture whole.
    const auto folder = copyOf("plain", "missing-table");
    const auto tables = fixtureJson("plain")["tables"];
    const std::string gone = tables[0].get<std::string>();
    std::filesystem::remove(folder / gone);
    const auto snapshot = readLevelDb(folder);
    ASSERT_EQ(snapshot.problems.size(), 1U);
    // stoull reads the leading digits of the file name and stops at the dot, which also drops
    // leading zeros: "000005.ldb" would be reported as table 5.
    EXPECT_EQ(snapshot.problems[0], "leveldb: table " + std::to_string(std::stoull(gone)) + " is missing");
    const auto got = asMap(snapshot);
    EXPECT_EQ(got.at("big"), written().at("big"));
    // The other files are still read; only keys that depended on the missing table are absent.
    EXPECT_LT(got.size(), written().size());
}

TEST(LevelDb, Limits) {
    const auto folder = copyOf("plain", "many-files");
    // Each temporary stream creates an empty file and closes it at once. 250 of them exceed the
    // limit of 200 whatever else the folder holds.
    for (int i = 0; i < 250; ++i) std::ofstream(folder / ("extra-" + std::to_string(i)));
    const auto many = readLevelDb(folder);
    // The message must come once, not once for each file left out. Other problems may stand beside
    // it.
    EXPECT_EQ(std::count(many.problems.begin(), many.problems.end(),
                         "leveldb: more than 200 files; the rest were not looked at"),
              1);

    LevelDbLimits keys;
    keys.maxKeys = 100;
    const auto few = readLevelDb(fixture("plain"), keys);
    EXPECT_EQ(few.problems, (std::vector<std::string>{"leveldb: more than 100 keys; the rest were not read"}));
    EXPECT_LE(few.values.size(), 100U);
    EXPECT_FALSE(asMap(few).contains("big")) << "a file was read after the key limit";

    LevelDbLimits perFile;
    perFile.maxFileBytes = 60'000;
    const auto small = readLevelDb(fixture("plain"), perFile);
    // The message gives the true size of the log, so the expected text is built from the file
    // itself. The log must be larger than 60,000 bytes for this case to work.
    const auto logSize = std::filesystem::file_size(fixture("plain") / plainLog());
    EXPECT_NE(std::find(small.problems.begin(), small.problems.end(),
                        "leveldb " + plainLog() + ": " + std::to_string(logSize) + " bytes, larger than 60000"),
              small.problems.end());

    LevelDbLimits total;
    total.maxTotalBytes = 1000;
    const auto little = readLevelDb(fixture("plain"), total);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(little.problems.empty());
    for (const auto& p : little.problems) EXPECT_TRUE(p.ends_with(": the read limit was reached")) << p;
    EXPECT_FALSE(asMap(little).contains("big"));
}

// A real LevelDB holding the folder open, and its lock, in another process
// until the test closes its input.
testing::ChildUntilClosed heldOpen(const std::filesystem::path& folder) {
    return testing::ChildUntilClosed({KORVO_SYSTEM_PYTHON, KORVO_LEGACY_FIXTURES, "--hold", folder.string()}, "open");
}

TEST(LevelDb, AFolderAnotherProgramHoldsOpenIsReadWithoutItsLock) {
    const auto folder = copyOf("plain", "held-open");
    // Keeps the other process, and so its lock, alive until the end of the test. It must be ready
    // before the folder is read.
    const auto writer = heldOpen(folder);
    ASSERT_TRUE(writer.ready());
    const auto snapshot = readLevelDb(folder);
    EXPECT_TRUE(snapshot.problems.empty()) << snapshot.problems.front();
    const auto got = asMap(snapshot);
    EXPECT_EQ(got.at("written-while-open"), "yes");
    EXPECT_EQ(got.at("big"), written().at("big"));
    // The writer still holds the lock: the reader neither needed nor took it.
    const int fd = ::open((folder / "LOCK").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroed, so the start and length are 0, which means the whole file. The word struct is needed
    // because flock is also the name of a function.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    // F_GETLK takes no lock: it asks whether a write lock could be placed and fills in the one
    // that stands in the way. With no such lock it would set the type to F_UNLCK. Locks of the
    // asking process are not reported, so the pid must be the writer's.
    ASSERT_EQ(::fcntl(fd, F_GETLK, &query), 0);
    ::close(fd);
    EXPECT_EQ(query.l_type, F_WRLCK);
    EXPECT_EQ(query.l_pid, writer.pid());
}

TEST(LevelDb, AFolderThatIsNotThere) {
    const auto snapshot = readLevelDb(testing::fixtureFolder().scratch() / "nothing-here");
    // A missing folder is reported as a problem, not thrown, and leaves the values empty. Only the
    // start of the message is checked.
    ASSERT_EQ(snapshot.problems.size(), 1U);
    EXPECT_TRUE(snapshot.problems[0].starts_with("leveldb ")) << snapshot.problems[0];
    EXPECT_TRUE(snapshot.values.empty());
}

}  // namespace
}  // namespace korvo::app::legacy
