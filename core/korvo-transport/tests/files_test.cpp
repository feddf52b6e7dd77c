// Slate files: limits, file types, symbolic links, atomic replacement.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "korvo/transport/files.hpp"

namespace korvo::transport {
namespace {

namespace fs = std::filesystem;
using FK = FileTransportError::Kind;

// Each test runs in its own folder under the system temporary directory. The process id and the
// test name are both in the folder's name, so tests running in parallel processes do not see each
// other's files, and entries() can be compared with exact counts.
class SlateFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvo-transport-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run that ended before TearDown may have left under the same name.
        // Without it, a reused process id could bring old files into the entry counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;

    static void put(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
    // Reads the raw bytes without going through the code under test. A file that cannot be opened
    // gives an empty string, not an error, so comparing with non-empty text also proves that the
    // file exists.
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts the direct children of the folder, hidden names and symbolic links included. A
    // leftover temporary file, whose name starts with a dot, therefore raises the count.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
};

// Checks the outer error's kind and fixed text, then hands out the file error held inside it. The
// reference points into e, so the result that owns e has to outlive every use. Calling it on a
// temporary works only within the same full expression.
const FileTransportError& file_error(const TransportError& e) {
    EXPECT_EQ(e.kind, TransportError::Kind::File);
    EXPECT_EQ(e.message(), "slate file failed");
    return *e.file;
}

TEST_F(SlateFilesTest, WriteThenReadWithOwnerOnlyMode) {
    const auto p = dir_ / "send.slate.json";
    ASSERT_TRUE(file::write_slate_file(p, "{\"a\":1}").has_value());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto r = file::read_slate_file(p);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(r->body),
              (std::vector<std::uint8_t>{'{', '"', 'a', '"', ':', '1', '}'}));
    EXPECT_EQ(r->content_type, "application/json");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
    // Replacing an existing file.
    ASSERT_TRUE(file::write_slate_file(p, "{}").has_value());
    EXPECT_EQ(get(p), "{}");
}

TEST_F(SlateFilesTest, ReplyPathAndRefusingToReplace) {
    EXPECT_EQ(file::response_path("/x/a.json"), fs::path("/x/a.json.response"));
    EXPECT_EQ(file::response_path("/x/a"), fs::path("/x/a.response"));
    const auto reply = file::response_path(dir_ / "in.json");
    // Refuse only objects to a file that is already there, so the first write succeeds. The same
    // call with the second text must then fail with Exists and leave the first text untouched.
    ASSERT_TRUE(file::write_slate_file(reply, "{\"first\":1}", ExistingFile::Refuse).has_value());
    auto again = file::write_slate_file(reply, "{\"second\":2}", ExistingFile::Refuse);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(file_error(again.error()).kind, FK::Exists);
    EXPECT_EQ(get(reply), "{\"first\":1}");
    // The refused write has to remove its own temporary file too, so only the reply remains.
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(file::write_slate_file(reply, "{\"second\":2}", ExistingFile::Replace).has_value());
    EXPECT_EQ(get(reply), "{\"second\":2}");
}

// A target name may use the full length the file system allows. A temporary name made by adding a
// suffix to the target's name would be too long here, so this passes only if the temporary name's
// length does not grow with the target's.
TEST_F(SlateFilesTest, NamesUpToTheSystemLimitAreWritten) {
    const auto limit = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
    ASSERT_GT(limit, 0u);
    for (const auto existing : {ExistingFile::Replace, ExistingFile::Refuse}) {
        // The folder is emptied for each mode, because the file written in the Replace round would
        // make the Refuse round fail with Exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const auto p = dir_ / std::string(limit, 'n');
        auto r = file::write_slate_file(p, "{}", existing);
        ASSERT_TRUE(r.has_value()) << r.error().chain();
        EXPECT_EQ(get(p), "{}");
        EXPECT_EQ(entries(), 1u);
    }
}

namespace {
// Takes the place of fsync on the folder. It follows the system call's convention of returning -1
// with the reason in errno, and the EIO set here is what the test expects to find at the end of
// the error chain.
int failing_folder_sync(int) {
    errno = EIO;
    return -1;
}
}  // namespace

TEST_F(SlateFilesTest, FailedFolderSyncSaysTheFileIsInPlace) {
    const auto p = dir_ / "reply.json";
    // An error from this call does not mean that nothing was written. The folder sync comes after
    // the file has reached its final name, so a caller that gets NotDurable must not assume the
    // target is absent; a second write with Refuse would meet the existing file.
    auto r = file::write_slate_file_syncing(p, "{\"a\":1}", ExistingFile::Refuse, failing_folder_sync);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(file_error(r.error()).kind, FK::NotDurable);
    EXPECT_EQ(r.error().chain(), "slate file failed: slate file is in place but may not be durable: " +
                                     std::error_code(EIO, std::generic_category()).message());
    // The file is there, whole, and no temporary file is left.
    EXPECT_EQ(get(p), "{\"a\":1}");
    EXPECT_EQ(entries(), 1u);
}

namespace {
struct Stop {};
// Throws where the file would be synced, which is after the text was written and before it gets
// its final name. This imitates a process stopping at that point without ending the test program.
int stopping_file_sync(int) { throw Stop{}; }
}  // namespace

// The text waits under the target's own temporary name until it is renamed
// into place, so that what a stop leaves there can be found again; a stale
// file under that name stays as it is and the write takes a random one.
TEST_F(SlateFilesTest, TheTemporaryFileIsNamedAfterTheTarget) {
    const auto p = dir_ / "send.slate";
    const auto temp = file::temp_path(p);
    EXPECT_EQ(temp.parent_path(), dir_);
    EXPECT_TRUE(temp.filename().string().starts_with(".korvo-"));
    EXPECT_EQ(temp.filename().string().size(), std::string(".korvo-0123456789abcdef.tmp").size());
    // The name depends on the path alone, with no random part or counter, so a later run can work
    // out where to look. Another target in the same folder gets another name.
    EXPECT_EQ(temp, file::temp_path(dir_ / "send.slate"));
    EXPECT_NE(temp, file::temp_path(dir_ / "other.slate"));

    // The folder sync is passed before the file sync, so the real fsync serves the folder and the
    // throwing function serves the file.
    EXPECT_THROW(
        (void)file::write_slate_file_syncing(p, "{\"a\":1}", ExistingFile::Refuse, ::fsync, stopping_file_sync), Stop);
    EXPECT_EQ(get(temp), "{\"a\":1}");
    EXPECT_FALSE(fs::exists(p));

    ASSERT_TRUE(file::write_slate_file(p, "{\"b\":2}", ExistingFile::Refuse));
    // The target holds the new text while the stale file keeps the old one. The two entries are
    // exactly these files, so the randomly named temporary file is gone.
    EXPECT_EQ(get(p), "{\"b\":2}");
    EXPECT_EQ(get(temp), "{\"a\":1}");
    EXPECT_EQ(entries(), 2u);
}

TEST_F(SlateFilesTest, ReadTable) {
    const auto at_limit = dir_ / "limit";
    const auto over = dir_ / "over";
    const auto empty = dir_ / "empty";
    const auto sub = dir_ / "sub";
    const auto link = dir_ / "link";
    // The limit is inclusive: 8388608 bytes, which is 8 * 1024 * 1024, can be read, and one byte
    // more is refused with both numbers in the message.
    put(at_limit, std::string(kMaxSlateFileLen, 'x'));
    put(over, std::string(kMaxSlateFileLen + 1, 'x'));
    put(empty, "");
    fs::create_directory(sub);
    fs::create_symlink(at_limit, link);

    auto r = file::read_slate_file(at_limit);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), kMaxSlateFileLen);
    // Reading follows a symbolic link to a regular file, while writing to a link is refused.
    EXPECT_EQ(file::read_slate_file(link).value().size(), kMaxSlateFileLen);
    // An empty file is a successful read of zero bytes. Whether the content is a slate is not
    // decided at this level.
    EXPECT_EQ(file::read_slate_file(empty).value().size(), 0u);

    auto big = file::read_slate_file(over);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(file_error(big.error()).message(), "slate file of 8388609 bytes exceeds the limit of 8388608");
    EXPECT_EQ(big.error().cause_message(),
              std::optional<std::string>("slate file of 8388609 bytes exceeds the limit of 8388608"));

    EXPECT_EQ(file_error(file::read_slate_file(sub).error()).message(), "slate path is not a regular file");
    // A character device is refused like a folder: only regular files count, even if the path
    // could be opened and read.
    EXPECT_EQ(file_error(file::read_slate_file("/dev/null").error()).kind, FK::NotAFile);
    // The result is kept: the error refers into it.
    const auto missing_read = file::read_slate_file(dir_ / "missing");
    ASSERT_FALSE(missing_read.has_value());
    const auto& missing = file_error(missing_read.error());
    EXPECT_EQ(missing.message(), "could not inspect the slate file");
    EXPECT_EQ(missing.source, std::errc::no_such_file_or_directory);
    EXPECT_EQ(missing_read.error().chain(), "slate file failed: could not inspect the slate file: " +
                                                std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Opening a pipe for reading normally blocks until a writer appears, and none ever does here. The
// call runs on another thread so that a bounded wait can tell a refusal from a hang.
TEST_F(SlateFilesTest, FifoIsRefusedWithoutBlocking) {
    const auto fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto task = std::async(std::launch::async, [&] { return file::read_slate_file(fifo); });
    ASSERT_EQ(task.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto r = task.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().file->kind, FK::NotAFile);
    // Writing over a pipe is refused as well, and never opens it.
    auto w = std::async(std::launch::async, [&] { return file::write_slate_file(fifo, "{}"); });
    ASSERT_EQ(w.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(w.get().error().file->kind, FK::NotAFile);
}

// The link is neither followed nor replaced: it is still a link afterwards, its target keeps the
// old text, and the two entries are the link and the target.
TEST_F(SlateFilesTest, WritingThroughASymlinkIsRefused) {
    const auto target = dir_ / "target";
    const auto link = dir_ / "link";
    put(target, "old");
    fs::create_symlink(target, link);
    auto r = file::write_slate_file(link, "{}");
    ASSERT_FALSE(r.has_value());
    const auto& e = file_error(r.error());
    EXPECT_EQ(e.message(), "could not create the slate file");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(entries(), 2u);
}

TEST_F(SlateFilesTest, WriteFailingHalfWayKeepsTheOldFile) {
    const auto p = dir_ / "answer.json";
    put(p, "{\"old\":true}");
    // Let the kernel refuse writes past 4 KiB for this process.
    struct sigaction ignore {
    }, previous{};
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, write returns an error instead, and that is the path under test.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft limit again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 100002 bytes, far past the 4096 allowed, so the write fails after part of it is
    // on disk. The limit and the signal action are restored before the first check on the result,
    // because a failed ASSERT returns at once and would leave both changed for later tests.
    auto r = file::write_slate_file(p, std::string(100000, ' ') + "{}");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_FALSE(r.has_value());
    const auto& e = file_error(r.error());
    EXPECT_EQ(e.message(), "could not write the slate file");
    // The partial text went to a temporary file, so the old answer is still whole, and the single
    // entry shows that the partial file was removed.
    EXPECT_EQ(get(p), "{\"old\":true}");
    EXPECT_EQ(entries(), 1u);
}

// Missing parent folders are not created on the way; the write fails at the step that creates the
// file.
TEST_F(SlateFilesTest, MissingFolderFailsAtCreate) {
    auto r = file::write_slate_file(dir_ / "no" / "such" / "file", "{}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(file_error(r.error()).message(), "could not create the slate file");
}

TEST_F(SlateFilesTest, FileTransportServesBothOperations) {
    FileTransport t;
    EXPECT_EQ(t.name(), "file");
    // The calls go through the SlateFiles interface, and through a const reference, so both
    // operations have to be const and reachable without knowing the concrete transport.
    const SlateFiles& files = t;
    const auto p = dir_ / "x.json";
    ASSERT_TRUE(files.write(p, "{}", ExistingFile::Refuse).has_value());
    EXPECT_EQ(files.read(p).value().size(), 2u);
}

}  // namespace
}  // namespace korvo::transport
