// The output watch over real pipes: what Tor writes, in the pieces the pipe
// delivers it, and the last problem the supervisor is left with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "helpers.hpp"
#include "korvo/tor/process.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
using test::Loop;

/// One pipe with a watch on its read end.
struct Pipe {
    // Minus one means there is nothing left to close: close_and_wait sets it after closing, so the
    // destructor does not close the same number again.
    int write_fd{-1};
    std::future<void> done;
    Pipe(Loop& loop, std::shared_ptr<LastTorProblem> last) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        write_fd = fds[1];
        // From here the descriptor owns fds[0] and moves into the watch with it, so this struct
        // has only the write end to close.
        boost::asio::posix::stream_descriptor read_end(loop.ctx, fds[0]);
        done = loop.start(process::tor_output_watch(std::move(read_end), std::move(last)));
    }
    /// Each piece is written on its own, after the watch has read the one before.
    void write(const std::string& piece) const {
        ASSERT_EQ(::write(write_fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        // The pause gives the loop thread time to drain the pipe. Without it the kernel could hand
        // over two pieces in one read, and the split-line case would no longer test a split.
        std::this_thread::sleep_for(20ms);
    }
    // Closing the only write end gives the watch an end of file, which is what completes its
    // future. The five seconds turn a watch that hangs into a failed test.
    void close_and_wait() {
        ::close(write_fd);
        write_fd = -1;
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    }
    ~Pipe() {
        if (write_fd >= 0) ::close(write_fd);
    }
};

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::string> last;
};

TEST(OutputWatch, LinesInThePiecesThePipeGivesThem) {
    const std::string w300(300, 'w');
    // In the split case the pieces join to "May 01 [warn] split message"; no single piece holds
    // the marker. In the 1024 case the x characters fill all that is kept, so the marker behind
    // them is lost and nothing is recorded.
    const Case cases[] = {
        {"warning with time stamp",
         {"May 01 10:00:00.000 [warn]   Could not bind to 127.0.0.1:9050.  \n"},
         "Could not bind to 127.0.0.1:9050."},
        {"notice only", {"May 01 10:00:00.000 [notice] Bootstrapped 5%\n"}, std::nullopt},
        {"a notice after a warning keeps the warning", {"[warn] first\n", "[notice] later\n"}, "first"},
        {"a newer problem replaces an older one", {"[warn] first\n[err] second\n"}, "second"},
        {"a line split across reads is parsed once whole", {"May 01 [wa", "rn] split ", "message\n"}, "split message"},
        {"a problem text is cut to 300 characters", {"[warn] " + w300 + "tail\n"}, w300},
        {"a long line keeps its first 1024 bytes",
         {std::string(1024, 'x') + " [warn] beyond the limit\n"},
         std::nullopt},
        {"the line after a long one starts clean",
         {"[warn] " + std::string(5000, 'a') + "\n", "[warn] next\n"},
         "next"},
        {"a line without a line feed at the end is never parsed", {"[warn] done\n", "[warn] unfinished"}, "done"},
        {"a stray byte becomes a replacement character", {"[warn] bad \xff byte\n"}, "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own slot, so a problem left by an earlier row cannot hide a row that
        // expects none.
        Loop loop;
        auto last = std::make_shared<LastTorProblem>();
        Pipe pipe(loop, last);
        for (const auto& p : c.pieces) pipe.write(p);
        pipe.close_and_wait();
        EXPECT_EQ(last->get(), c.last);
    }
}

TEST(OutputWatch, TheTwoPipesShareTheLastProblem) {
    Loop loop;
    auto last = std::make_shared<LastTorProblem>();
    Pipe out(loop, last), err(loop, last);
    out.write("[warn] from standard output\n");
    // The watch is still running here, so this read relies on the pause inside write.
    EXPECT_EQ(last->get(), "from standard output");
    err.write("[err] from standard error\n");
    EXPECT_EQ(last->get(), "from standard error");
    out.close_and_wait();
    err.close_and_wait();
    // The watches let go of the slot when their pipes end.
    EXPECT_EQ(last.use_count(), 1);
}

}  // namespace
}  // namespace korvo::tor
