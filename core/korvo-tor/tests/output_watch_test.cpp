// What Tor writes on its output: the watch of one pipe turns problem lines
// into the last problem and a debug line each, with bounded lines; and the
// key check of the control connection's information query.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "helpers.hpp"
#include "korvo/store/log.hpp"
#include "korvo/tor/process.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
using test::Loop;

/// The debug lines "tor reported a problem" while it lives.
struct ProblemLog {
    std::mutex mu;
    std::vector<std::string> errors;
    ProblemLog() {
        store::set_log_sink([this](const store::LogEvent& e) {
            if (e.message != "tor reported a problem") return;
            EXPECT_EQ(e.level, store::LogLevel::Debug);
            std::lock_guard l(mu);
            for (const auto& f : e.fields)
                if (f.name == "error") errors.push_back(f.value);
        });
    }
    ~ProblemLog() { store::set_log_sink({}); }
    std::vector<std::string> taken() {
        std::lock_guard l(mu);
        return errors;
    }
};

struct Pipe {
    int read_end{-1}, write_end{-1};
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_write();
        if (read_end >= 0) ::close(read_end);
    }
    /// The read end, handed to a watch, which closes it.
    int take() { return std::exchange(read_end, -1); }
    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            auto n = ::write(write_end, bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

TEST(TorOutputWatch, ProblemLinesBecomeTheLastProblem) {
    const std::string long_problem(400, 'p');
    struct Row {
        const char* name;
        std::vector<std::string> writes;  // one write each
        std::optional<std::string> last;
        std::vector<std::string> logged;
    };
    const Row rows[] = {
        {"a warning with its time stamp, trimmed",
         {"Dec 17 20:00:00.000 [warn]   Could not bind to 127.0.0.1:9050: Address already in use \r\n"},
         "Could not bind to 127.0.0.1:9050: Address already in use",
         {"Could not bind to 127.0.0.1:9050: Address already in use"}},
        {"both tags: read at the warning", {"x [err] broken [warn] first\n"}, "first", {"first"}},
        {"a notice is no problem", {"Dec 17 20:00:00.000 [notice] Bootstrapped 5%\n"}, std::nullopt, {}},
        {"a notice leaves the earlier problem", {"a [err] gone\n", "b [notice] fine\n"}, "gone", {"gone"}},
        {"a newer problem replaces an older one", {"a [warn] one\nb [err] two\n"}, "two", {"one", "two"}},
        {"a long problem keeps 300 characters", {"[warn] " + long_problem + "\n"}, std::string(300, 'p'),
         {std::string(300, 'p')}},
        {"a line broken across two reads is parsed once", {"Dec 17 [wa", "rn] split line\n"}, "split line", {"split line"}},
        {"bytes that are not UTF-8 become the replacement character", {"[warn] bad \xff byte\n"},
         "bad \xEF\xBF\xBD byte", {"bad \xEF\xBF\xBD byte"}},
        {"a last line without its line feed is never parsed", {"[warn] cut off"}, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Loop loop;
        ProblemLog log;
        Pipe pipe;
        auto last = std::make_shared<process::LastTorProblem>();
        auto done = loop.start(process::tor_output_watch(pipe.take(), last));
        for (const auto& w : row.writes) {
            pipe.write(w);
            std::this_thread::sleep_for(20ms);  // separate reads
        }
        pipe.close_write();
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the end of the pipe ends the watch";
        EXPECT_EQ(last->get(), row.last);
        EXPECT_EQ(log.taken(), row.logged);
    }
}

TEST(TorOutputWatch, ALineKeepsItsFirst1024BytesAndTheNextStartsClean) {
    Loop loop;
    ProblemLog log;
    Pipe pipe;
    auto last = std::make_shared<process::LastTorProblem>();
    auto done = loop.start(process::tor_output_watch(pipe.take(), last));
    // 5000 bytes: the tag and 1017 bytes of its text fit, the rest (and the "[err]" at its end) is lost.
    const std::string head = "[warn] " + std::string(1017, 'a');
    pipe.write(head + std::string(5000 - head.size() - 9, 'b') + " [err] zz\n");
    pipe.close_write();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(last->get());
    EXPECT_EQ(*last->get(), std::string(300, 'a'));

    Loop again;
    Pipe next;
    auto after = std::make_shared<process::LastTorProblem>();
    auto ended = again.start(process::tor_output_watch(next.take(), after));
    next.write(std::string(3000, 'x') + "\n[err] next line\n");
    next.close_write();
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(after->get(), std::optional<std::string>("next line"));
}

TEST(TorOutputWatch, TheWatchesOfBothPipesShareTheLastProblem) {
    Loop loop;
    ProblemLog log;
    Pipe out, err;
    auto last = std::make_shared<process::LastTorProblem>();
    auto out_done = loop.start(process::tor_output_watch(out.take(), last));
    auto err_done = loop.start(process::tor_output_watch(err.take(), last));
    out.write("[warn] from standard output\n");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(last->get(), std::optional<std::string>("from standard output"));
    err.write("[err] from standard error\n");
    out.close_write();
    err.close_write();
    ASSERT_EQ(out_done.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(err_done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(last->get(), std::optional<std::string>("from standard error"));
}

TEST(QueryKeyCheck, OnlyKeysOfTheFixedAlphabetReachTor) {
    const std::pair<std::string, bool> rows[] = {
        {"status/bootstrap-phase", true},
        {"net/listeners/socks", true},
        {"config-file", true},
        {"onions/current", true},
        {"Version_2.x", true},
        {"a b", false},
        {"version\r", false},
        {"version\nSIGNAL HALT", false},
        {"tab\there", false},
        {"caf\xC3\xA9", false},
        {"q=1", false},
    };
    for (const auto& [key, allowed] : rows) EXPECT_EQ(control::query_key_allowed(key), allowed) << key;

    // A refused key is not sent at all; an allowed one is.
    Loop loop;
    test::ScriptedControl::Options o;
    o.replies["GETINFO version"] = "250-version=0.4.7\r\n250 OK\r\n";
    test::ScriptedControl peer(o);
    loop.run([&]() -> boost::asio::awaitable<void> {
        auto c = co_await control::connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), peer.port()), 5s);
        EXPECT_TRUE(c);
        if (!c) co_return;
        for (const std::string key : {"", "a b", "version\r", "version\nSIGNAL HALT", "v\t"})
            EXPECT_EQ((co_await c->connection->getinfo(key)).error().kind, ControlError::Kind::InvalidArgument) << key;
        EXPECT_EQ((co_await c->connection->getinfo("version")).value_or("?"), "0.4.7");
    }());
    std::size_t queries = 0;
    for (const auto& line : peer.received())
        if (line.starts_with("GETINFO")) {
            ++queries;
            EXPECT_EQ(line, "GETINFO version");
        }
    EXPECT_EQ(queries, 1u);
}

}  // namespace
}  // namespace korvo::tor
