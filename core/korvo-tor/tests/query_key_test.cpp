// The key check of the control connection's information query: only keys of
// the fixed alphabet are ever written to Tor.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "korvo/tor/control.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
using test::Loop;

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
