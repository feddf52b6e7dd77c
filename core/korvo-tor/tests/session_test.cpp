// The session's Tor expectation: the marker file and the route cells.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "korvo/tor/session.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using V = RouteState::Value;

struct Dir {
    fs::path path = fs::temp_directory_path() / ("korvo-tor-session-" + std::to_string(::getpid()));
    Dir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

TEST(TorExpectation, TheMarkerDecidesHowANewSessionsTrafficStarts) {
    test::Loop loop;
    Dir dir;
    {
        TorSession s(dir.path, 5s);
        EXPECT_EQ(s.node_route()->state().value, V::Off);
        s.expect();
        EXPECT_FALSE(s.record_expectation());
        s.routes_waiting();
        EXPECT_TRUE(fs::exists(dir.path / "tor-expected"));
        EXPECT_EQ(s.relay_route()->state().value, V::Waiting);
        // A node request through the waiting route is bounded by its deadline, never direct.
        TorNodeDial dial(s.node_route(), 1s, 200ms);
        auto r = loop.run(dial.connect("node.example", 443));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "tor could not reach the relay: the connection was not made in time");
        EXPECT_TRUE(s.take_expectation());
        EXPECT_FALSE(s.take_expectation());
    }
    // The marker survives the session: the next one starts waiting.
    TorSession again(dir.path, 5s);
    EXPECT_EQ(again.node_route()->state().value, V::Waiting);
    EXPECT_FALSE(again.expected()) << "the flag is the running session's, the file the next one's";
    EXPECT_FALSE(again.forget_expectation());
    EXPECT_FALSE(again.forget_expectation()) << "a missing file is fine";
    EXPECT_FALSE(fs::exists(dir.path / "tor-expected"));
    TorSession third(dir.path, 5s);
    EXPECT_EQ(third.node_route()->state().value, V::Off);
    EXPECT_EQ(third.relay_route()->state().value, V::Off);
}

}  // namespace
}  // namespace korvo::tor
