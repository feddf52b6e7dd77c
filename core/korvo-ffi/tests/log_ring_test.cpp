// The log ring: files, rotation, redaction, line form and the support bundle.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/ring.hpp"

using namespace korvo;
using namespace korvo::ffi::logging;
namespace fs = std::filesystem;

namespace {

// Exercises the log ring against real files in a fresh temporary folder per ring test, since size
// limits, file shifts and permissions only show on disk. The usual path is to open a ring with a
// small per-file limit, write entries and read korvo.0.log to korvo.3.log back as raw bytes. A
// clock that stands still makes each line's prefix a known length and text. Declare the folder
// before the ring, so that the ring is destroyed first and the folder is removed last.
struct RingDir {
    fs::path path;
    RingDir() {
        // mkdtemp overwrites the six X characters in this buffer, so the path may be taken only
        // after the call.
        std::string t = (fs::temp_directory_path() / "korvo-ring-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~RingDir() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Binary mode keeps every byte as written, so sizes and invalid UTF-8 can be compared. A file that
// can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Clock fixed_clock() {
    // These milliseconds are 2023-11-14T22:13:20.123Z, the time the line and bundle tests expect.
    return [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); };
}

bridge::LogEntry entry(std::string message, std::vector<bridge::LogField> fields = {}) {
    return {bridge::LogLevel::info, "korvo_ffi::test", std::move(message), {}, std::move(fields)};
}

std::shared_ptr<LogRing> open_ring(const fs::path& dir, std::uint64_t per_file) {
    auto r = LogRing::open(dir, per_file, fixed_clock());
    // ASSERT macros need a void function, so a failed open is recorded here and the caller gets
    // null.
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
}

}  // namespace

TEST(LogRing, OpeningTidiesTheFolder) {
    RingDir d;
    std::ofstream(d.path / "korvo.7.log") << "x";
    std::ofstream(d.path / "korvo.+1.log") << "small";
    // One byte over the 1024 limit is enough for opening to remove a file, even with a number
    // inside the ring.
    std::ofstream(d.path / "korvo.2.log") << std::string(1025, 'y');
    std::ofstream(d.path / "notes.txt") << "keep";
    std::ofstream(d.path / "korvo.+.log") << "lone sign";
    auto ring = open_ring(d.path, 1024);
    EXPECT_FALSE(fs::exists(d.path / "korvo.7.log"));
    EXPECT_FALSE(fs::exists(d.path / "korvo.2.log"));
    EXPECT_TRUE(fs::exists(d.path / "korvo.+1.log"));
    EXPECT_TRUE(fs::exists(d.path / "notes.txt"));
    EXPECT_TRUE(fs::exists(d.path / "korvo.+.log"));
    EXPECT_TRUE(fs::exists(d.path / "korvo.0.log"));
}

TEST(LogRing, FilesAndFolderAreOwnerOnlyWhateverTheUmask) {
    RingDir d;
    // With a umask of 0 nothing is masked off, so the modes checked below must come from the ring
    // itself. The umask belongs to the whole process and is put back before the checks.
    const auto old = ::umask(0);
    auto ring = open_ring(d.path / "a" / "b", 1024);
    ring->write(entry("hello"));
    ::umask(old);
    EXPECT_EQ(fs::status(d.path / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(d.path / "a" / "b" / "korvo.0.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LogRing, TwoThousandLinesStayInFourFilesInOrder) {
    RingDir d;
    auto ring = open_ring(d.path, 4096 / 4);
    for (int i = 0; i < 2000; ++i) ring->write(entry("line " + std::to_string(i)));
    int files = 0;
    // Starts one above the highest number written, then holds the first number of the next newer
    // file. A line here takes up to 57 bytes, so 1024 bytes hold 17 of the last ones and four
    // files keep at most 68.
    int last_seen = 2000;
    for (int n = 0; n <= 3; ++n) {
        const auto p = d.path / ("korvo." + std::to_string(n) + ".log");
        if (!fs::exists(p)) continue;
        ++files;
        EXPECT_LE(fs::file_size(p), 1024u);
        // Newer files hold later lines: every number in file n is above those in file n + 1.
        std::istringstream in(slurp(p));
        std::string line;
        int first = -1, last = -1;
        while (std::getline(in, line)) {
            const int k = std::stoi(line.substr(line.rfind(' ') + 1));
            if (first < 0) first = k;
            EXPECT_GT(k, last);
            last = k;
        }
        EXPECT_LT(last, last_seen);
        last_seen = first;
    }
    EXPECT_EQ(files, 4);
    EXPECT_NE(slurp(d.path / "korvo.0.log").find("line 1999\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(d.path / "korvo.4.log"));
}

TEST(LogRing, LineFormAndRedaction) {
    struct Case {
        std::vector<bridge::LogField> fields;
        std::string message;
        std::string tail;
    };
    // A field such as password loses its whole value and tx_id keeps it, while error loses only
    // what stands in quotes or backticks. An escaped quote doesn't end the quoted part, and an
    // unclosed one hides the rest.
    const std::vector<Case> cases = {
        {{{"password", "hunter2"}}, "m", ": m password=[redacted]"},
        {{{"error", "cannot open \"/home/x/wallet.seed\": denied"}},
         "m",
         ": m error=cannot open \"[redacted]\": denied"},
        {{{"error", "bad `secret` here"}}, "m", ": m error=bad `[redacted]` here"},
        {{{"error", "open \"never closed"}}, "m", ": m error=open \"[redacted]"},
        {{{"error", R"(a "b\"c" d)"}}, "m", ": m error=a \"[redacted]\" d"},
        {{{"tx_id", "42"}, {"phrase", "abandon"}}, "m", ": m tx_id=42 phrase=[redacted]"},
        {{}, "two\nlines\tand\x01", ": two\\nlines\\tand\\u{1}"},
    };
    for (const auto& c : cases) {
        const auto line = format_line(entry(c.message, c.fields), fixed_clock()());
        EXPECT_EQ(line, "2023-11-14T22:13:20.123Z info korvo_ffi::test" + c.tail) << c.tail;
    }
}

TEST(LogRing, LongLinesAreCutOnACharacterBoundary) {
    RingDir d;
    auto ring = open_ring(d.path, 4096);
    std::string msg;
    for (int i = 0; i < 2500; ++i) msg += "\xc3\xa4";  // 5,000 bytes of two-byte characters
    ring->write(entry(msg));
    const auto text = slurp(d.path / "korvo.0.log");
    EXPECT_LE(text.size(), 4096u);
    ASSERT_EQ(text.back(), '\n');
    // The byte before the line feed ends a whole character.
    EXPECT_EQ(static_cast<unsigned char>(text[text.size() - 2]), 0xa4);
}

TEST(LogRing, AFullFileShiftsTheRing) {
    RingDir d;
    const std::uint64_t p = 1024;
    std::ofstream(d.path / "korvo.3.log") << "oldest";
    std::ofstream(d.path / "korvo.0.log") << std::string(p - 10, 'z');
    auto ring = open_ring(d.path, p);
    // The line takes 49 bytes and 1014 + 49 is over 1024, so file 0 becomes file 1 and the old
    // file 3 goes.
    ring->write(entry("x"));  // a line of more than 10 bytes
    EXPECT_EQ(fs::file_size(d.path / "korvo.1.log"), p - 10);
    EXPECT_NE(slurp(d.path / "korvo.0.log").find(": x\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(d.path / "korvo.3.log"));
}

TEST(LogRing, SupportBundle) {
    RingDir d;
    auto ring = open_ring(d.path, 2500);
    ring->write(entry("first"));
    // Written after opening, straight into the older slot. The byte 0xff is never valid UTF-8, so
    // the bundle must carry the replacement character EF BF BD instead.
    std::ofstream(d.path / "korvo.1.log", std::ios::binary) << "older \xff line\n";
    auto b = ring->export_bundle();
    ASSERT_TRUE(b);
    const std::string head =
        "korvo support bundle\nformat: 1\nversion: 0.1.0\nexported_at: 2023-11-14T22:13:20.123Z\n"
        "ring_limit_bytes: 10000\nredacted: values of fields other than wallet, account, tx_id, slate_id, stage, "
        "codec, transport, relay, node, msg_id, height, attempt, elapsed_ms, retry_in_ms, code, error, tag\n---\n";
    ASSERT_TRUE(b->starts_with(head)) << *b;
    // Older files come first, and comparing the whole remainder shows that nothing follows file 0.
    // The limit in the head is 4 × 2500 bytes.
    EXPECT_EQ(b->substr(head.size()), "older \xEF\xBF\xBD line\n" + slurp(d.path / "korvo.0.log"));
}

TEST(LogRing, AFolderThatCannotBeMadeIsADirectoryError) {
    RingDir d;
    // A regular file as parent makes creating the folder fail whatever the user's rights.
    std::ofstream(d.path / "file") << "x";
    auto r = LogRing::open(d.path / "file" / "ring", 1024, fixed_clock());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("log ring directory " + (d.path / "file" / "ring").string() +
                                                " could not be prepared: "));
}
