// The control connection against a scripted control port.
#include <gtest/gtest.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>

#include "helpers.hpp"
#include "korvo/tor/control.hpp"
#include "korvo/tor/onion.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
using K = ControlError::Kind;
namespace asio = boost::asio;
namespace sys = boost::system;
using tcp = asio::ip::tcp;
using test::Loop;
using test::ScriptedControl;

tcp::endpoint local(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// The scripted peer hashes with its own cookie option, so the 32 bytes of 7 passed here must equal
// its default for the server's proof to hold.
TEST(ControlConnection, SafeCookieAuthenticates) {
    Loop loop;
    ScriptedControl peer({});
    // The closure is a temporary that lives to the end of this statement. Its captures stay valid
    // because run returns only with the finished result; the tests below depend on this too.
    auto r = loop.run([&]() -> asio::awaitable<std::expected<void, ControlError>> {
        auto c = co_await control::connect(local(peer.port()), 5s);
        if (!c) co_return std::unexpected(c.error());
        co_return co_await c->connection->authenticate(crypto::Bytes(32, 7));
    }());
    EXPECT_TRUE(r) << r.error().message();
    auto got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    // The client nonce is 32 bytes, sent as 64 hex digits.
    EXPECT_EQ(got[0].size(), std::string("AUTHCHALLENGE SAFECOOKIE ").size() + 64);
    EXPECT_TRUE(got[1].starts_with("AUTHENTICATE "));
    // "AUTHENTICATE " has 13 characters, and a 32-byte hash in hex adds 64.
    EXPECT_EQ(got[1].size(), 13u + 64u);
}

// The peer changes one hex digit of its hash, which keeps length and form valid. The failure is
// therefore CookieMismatch and not Malformed.
TEST(ControlConnection, AWrongServerHashSendsNoAuthenticate) {
    Loop loop;
    ScriptedControl::Options o;
    o.wrong_server_hash = true;
    ScriptedControl peer(o);
    auto r = loop.run([&]() -> asio::awaitable<std::expected<void, ControlError>> {
        auto c = co_await control::connect(local(peer.port()), 5s);
        if (!c) co_return std::unexpected(c.error());
        co_return co_await c->connection->authenticate(crypto::Bytes(32, 7));
    }());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::CookieMismatch);
    EXPECT_EQ(r.error().message(), "the control port did not prove it knows the cookie");
    // The prefix does not match the AUTHCHALLENGE line that was sent, so this proves that the
    // client's own hash never left.
    EXPECT_FALSE(peer.saw("AUTHENTICATE"));
}

// The replies are, in order, a hash one digit short, one with no hash, one with neither field, and
// one of the right length whose digits are not hex. Each must end as Malformed, before any
// comparison of hashes could report CookieMismatch.
TEST(ControlConnection, ChallengeRepliesThatAreNotUsable) {
    Loop loop;
    const std::string nonce(64, 'a');
    for (const std::string& reply : std::vector<std::string>{
             "250 AUTHCHALLENGE SERVERHASH=" + std::string(63, 'a') + " SERVERNONCE=" + nonce + "\r\n",
             "250 AUTHCHALLENGE SERVERNONCE=" + nonce + "\r\n", std::string("250 OK\r\n"),
             "250 AUTHCHALLENGE SERVERHASH=" + std::string(64, 'g') + " SERVERNONCE=" + nonce + "\r\n"}) {
        ScriptedControl::Options o;
        // Scripted replies are looked up before the built-in ones, so this text replaces the
        // computed challenge answer.
        o.replies["AUTHCHALLENGE"] = reply;
        ScriptedControl peer(o);
        auto r = loop.run([&]() -> asio::awaitable<std::expected<void, ControlError>> {
            auto c = co_await control::connect(local(peer.port()), 5s);
            if (!c) co_return std::unexpected(c.error());
            co_return co_await c->connection->authenticate(crypto::Bytes(32, 7));
        }());
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error().kind, K::Malformed) << reply;
    }
}

// Runs several commands over one connection without a successful authentication, which the
// scripted peer does not demand. A refused command must leave the connection usable for the next.
TEST(ControlConnection, RefusalsEventsAndArguments) {
    Loop loop;
    ScriptedControl::Options o;
    o.replies["AUTHENTICATE"] = "515 Authentication failed\r\n";
    // The event line stands in front of the reply in the same write, so the client has to sort the
    // two apart by status code.
    o.replies["GETINFO version"] = "650 STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED\r\n250-version=0.4.7\r\n250 OK\r\n";
    // The first listener is not on loopback and must be passed over, which is why port 9150 is
    // expected below and not 9050.
    o.replies["GETINFO net/listeners/socks"] =
        "250-net/listeners/socks=\"0.0.0.0:9050\" \"127.0.0.1:9150\"\r\n250 OK\r\n";
    ScriptedControl peer(o);
    loop.run([&]() -> asio::awaitable<void> {
        auto c = co_await control::connect(local(peer.port()), 5s);
        EXPECT_TRUE(c);
        if (!c) co_return;
        auto& conn = *c->connection;
        auto refused = co_await conn.command("AUTHENTICATE 00");
        EXPECT_EQ(refused.error().kind, K::Refused);
        EXPECT_EQ(refused.error().message(), "tor refused the command with status 515");
        // A 650 before the reply goes to the events, not to the command.
        auto v = co_await conn.getinfo("version");
        EXPECT_EQ(v.value_or("?"), "0.4.7");
        sys::error_code ec;
        auto ev = co_await c->events->async_receive(asio::redirect_error(asio::use_awaitable, ec));
        EXPECT_FALSE(ec);
        // STATUS_CLIENT has no event type of its own here and arrives as OtherEvent.
        EXPECT_EQ(ev.event, ControlEvent{OtherEvent{}});
        auto socks = co_await conn.socks_listener();
        EXPECT_TRUE(socks);
        if (socks) {
            EXPECT_EQ(socks->port(), 9150);
        }
        // These arguments must be refused before anything is written: an empty key, a key with a
        // space, a line break that would make two commands out of one, and a service id of 55
        // characters where 56 are needed.
        EXPECT_EQ((co_await conn.getinfo("")).error().kind, K::InvalidArgument);
        EXPECT_EQ((co_await conn.getinfo("a b")).error().kind, K::InvalidArgument);
        EXPECT_EQ((co_await conn.command("SIGNAL\r\nHALT")).error().kind, K::InvalidArgument);
        EXPECT_EQ((co_await conn.del_onion(std::string(55, 'a'))).error().kind, K::InvalidArgument);
    }());
    // The returned error alone would not show that nothing was sent; the peer's record does.
    EXPECT_FALSE(peer.saw("GETINFO a"));
    EXPECT_FALSE(peer.saw("DEL_ONION"));
}

// The values fail for different reasons: the first address is not loopback, the second is loopback
// but has port 0. A reply of sound form without a usable listener counts as Malformed.
TEST(ControlConnection, ListenerWithoutLoopbackIsMalformed) {
    Loop loop;
    for (const std::string value : {"\"0.0.0.0:9050\"", "\"127.0.0.1:0\""}) {
        ScriptedControl::Options o;
        o.replies["GETINFO net/listeners/socks"] = "250-net/listeners/socks=" + value + "\r\n250 OK\r\n";
        ScriptedControl peer(o);
        auto r = loop.run([&]() -> asio::awaitable<std::expected<tcp::endpoint, ControlError>> {
            auto c = co_await control::connect(local(peer.port()), 5s);
            if (!c) co_return std::unexpected(c.error());
            co_return co_await c->connection->socks_listener();
        }());
        ASSERT_FALSE(r) << value;
        EXPECT_EQ(r.error().kind, K::Malformed);
    }
}

// The limit given to connect also applies to each command, so the silent peer costs 300 ms. The
// connection must then stay closed, since a late reply could otherwise be taken for the answer to
// the next command.
TEST(ControlConnection, TimeoutClosesTheConnectionForGood) {
    Loop loop;
    ScriptedControl::Options o;
    // The peer treats an empty reply as scripted and writes nothing, so its default 250 OK is not
    // sent either.
    o.replies["SLOW"] = "";  // never answered
    ScriptedControl peer(o);
    loop.run([&]() -> asio::awaitable<void> {
        auto c = co_await control::connect(local(peer.port()), 300ms);
        EXPECT_TRUE(c);
        if (!c) co_return;
        auto r = co_await c->connection->command("SLOW");
        EXPECT_EQ(r.error().kind, K::Timeout);
        // The peer would answer this one with 250 OK, so Closed shows that the client itself gave
        // up the connection.
        auto later = co_await c->connection->command("SIGNAL ACTIVE");
        EXPECT_EQ(later.error().kind, K::Closed);
    }());
}

TEST(ControlConnection, OversizedLineEndsTheConnection) {
    Loop loop;
    // 8192 is the longest line accepted. "250 " gives 4 characters, the filler 8187 and the
    // carriage return 1, which makes 8192; one more x makes 8193 and must fail.
    for (std::size_t n : {std::size_t{8192}, std::size_t{8193}}) {
        ScriptedControl::Options o;
        // The line before its line feed, carriage return included, is n bytes long.
        o.replies["BIG"] = "250 " + std::string(n - 5, 'x') + "\r\n";
        ScriptedControl peer(o);
        auto r = loop.run([&]() -> asio::awaitable<std::expected<ControlReply, ControlError>> {
            auto c = co_await control::connect(local(peer.port()), 5s);
            if (!c) co_return std::unexpected(c.error());
            co_return co_await c->connection->command("BIG");
        }());
        if (n == 8192) {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, K::LineTooLong);
        }
    }
}

// The kind is InvalidArgument, not Timeout or Io, so the address itself was turned down and no
// attempt to reach it was reported.
TEST(ControlConnection, RefusesAddressesOffLoopbackWithoutConnecting) {
    Loop loop;
    auto r = loop.run(control::connect(tcp::endpoint(asio::ip::make_address("10.0.0.1"), 9051), 5s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::InvalidArgument);
}

TEST(ControlConnection, CookieFileLengths) {
    // The process id in the name keeps test runs at the same time out of each other's files.
    auto dir = std::filesystem::temp_directory_path() / ("korvo-cookie-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (std::size_t n : {31u, 32u, 33u}) {
        auto f = dir / "c";
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // file before it is read. Opening it again truncates what the round before wrote.
        std::ofstream(f, std::ios::binary) << std::string(n, 'c');
        auto r = control::read_cookie_now(f);
        if (n == 32) {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, K::CookieLength);
        }
    }
    // A file that cannot be opened is told apart from one of the wrong length.
    EXPECT_EQ(control::read_cookie_now(dir / "missing").error().kind, K::Io);
    std::filesystem::remove_all(dir);
}

// Publishes with a key and the service id expected for it, while the peer answers with that id,
// another id or none. Both come from one seed, so the first row is a true match.
TEST(Publication, OwnIdPublishesAnotherIsRemovedAndNoIdIsMalformed) {
    Loop loop;
    crypto::SecretBytes<32> seed;
    auto own = OnionAddress::from_public_key(onion::public_key(seed)).service_id();
    auto key = onion::expanded_secret_key(seed);
    // Has the 56 characters of a real service id, so the removal is not refused as an invalid
    // argument.
    const std::string foreign(56, 'b');
    struct Row {
        std::optional<std::string> answered;
        bool ok;
        bool other;
    };
    for (const Row& row : {Row{own, true, false}, Row{foreign, false, true}, Row{std::nullopt, false, false}}) {
        ScriptedControl::Options o;
        if (row.answered)
            o.service_id = *row.answered;
        else
            o.replies["ADD_ONION"] = "250 OK\r\n";
        // When no id is answered, the scripted "250 OK" takes the place of the built-in reply that
        // carries ServiceID.
        ScriptedControl peer(o);
        auto r = loop.run([&]() -> asio::awaitable<std::expected<void, onion::PublishError>> {
            auto c = co_await control::connect(local(peer.port()), 5s);
            if (!c) co_return std::unexpected(onion::PublishError{false, c.error()});
            co_return co_await onion::publish(*c->connection, key, own, 4000);
        }());
        EXPECT_EQ(bool(r), row.ok);
        if (!r) {
            EXPECT_EQ(r.error().other_service, row.other);
            if (!row.other) {
                EXPECT_EQ(r.error().control.kind, K::Malformed);
            }
        }
        // Checked in each row: the removal goes out for the foreign id and for nothing else.
        EXPECT_EQ(peer.saw("DEL_ONION " + foreign), row.other);
    }
}

}  // namespace
}  // namespace korvo::tor
