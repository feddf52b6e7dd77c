// The SOCKS5 bytes against a scripted proxy, and the route cells that keep
// Tor-bound traffic from leaving directly.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "helpers.hpp"
#include "korvo/tor/socks.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
using node::dial::SocksError;
using SK = SocksError::Kind;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// A proxy that answers one connection with fixed bytes after each client message.
class ScriptedProxy {
  public:
    /// Answers, in order, after the greeting, the auth request and the connect request.
    explicit ScriptedProxy(std::vector<crypto::Bytes> answers) : answers_(std::move(answers)) {
        // Port 0 lets the system choose a free port. It is read back and the socket is listening
        // before the thread starts, so a client may connect as soon as the constructor returns.
        tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(ep.protocol());
        acceptor_.bind(ep);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] {
            // Connections are served one after another on this thread, so the next accept waits
            // until serve has returned.
            for (;;) {
                tcp::socket s(ctx_);
                boost::system::error_code ec;
                acceptor_.accept(s, ec);
                if (ec || done_) return;
                serve(s);
            }
        });
    }
    ~ScriptedProxy() {
        // Setting the flag does not wake a blocked accept, so a connection of our own does. The
        // flag must be set first: otherwise the thread could take this connection for a client and
        // wait for a greeting, while the join below waits for the thread.
        done_ = true;
        boost::system::error_code ec;
        tcp::socket poke(ctx_);
        poke.connect({asio::ip::address_v4::loopback(), port_}, ec);
        thread_.join();
    }
    tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), port_}; }
    std::vector<crypto::Bytes> received() {
        // The proxy thread may still be appending, so the caller gets a copy made under the lock.
        std::lock_guard l(mu_);
        return received_;
    }

  private:
    void serve(tcp::socket& s) {
        boost::system::error_code ec;
        auto keep = [&](crypto::Bytes b) {
            std::lock_guard l(mu_);
            received_.push_back(std::move(b));
        };
        // Greeting: 3 bytes.
        crypto::Bytes hello(3);
        asio::read(s, asio::buffer(hello), ec);
        if (ec) return;
        keep(hello);
        std::size_t step = 0;
        auto answer = [&]() -> bool {
            // When the script has run out, serve returns and the socket closes. The client sees
            // the connection end in the middle of the handshake, which is how the row with a
            // single answer comes to expect Io.
            if (step >= answers_.size()) return false;
            asio::write(s, asio::buffer(answers_[step++]), ec);
            return !ec;
        };
        if (!answer()) return;
        // Auth request: 01 ULEN user PLEN pass.
        crypto::Bytes head(2);
        asio::read(s, asio::buffer(head), ec);
        if (ec) return;
        crypto::Bytes user(head[1]);
        asio::read(s, asio::buffer(user), ec);
        crypto::Bytes plen(1);
        asio::read(s, asio::buffer(plen), ec);
        crypto::Bytes pass(plen[0]);
        asio::read(s, asio::buffer(pass), ec);
        if (ec) return;
        // The message is put together again as it was sent, lengths included. With a user name of
        // 32 bytes the password length therefore stands at index 2 + 32 = 34.
        crypto::Bytes auth = head;
        auth.insert(auth.end(), user.begin(), user.end());
        auth.push_back(plen[0]);
        auth.insert(auth.end(), pass.begin(), pass.end());
        keep(auth);
        if (!answer()) return;
        crypto::Bytes req(5);
        asio::read(s, asio::buffer(req), ec);
        if (ec) return;
        // The first five bytes end with the length of the host name; the name and two port bytes
        // follow. For "abc.onion" that is 9 + 2 = 11 more bytes, 16 in all. This reading holds
        // only for requests that carry a host name.
        crypto::Bytes rest(std::size_t{req[4]} + 2);
        asio::read(s, asio::buffer(rest), ec);
        req.insert(req.end(), rest.begin(), rest.end());
        keep(req);
        answer();
        // Hold the connection a moment so the client reads everything.
        crypto::Bytes sink(1);
        // A client that sends nothing more keeps this read blocked until it closes its socket, so
        // that socket must be gone before the proxy's destructor joins the thread.
        asio::read(s, asio::buffer(sink), ec);
    }
    asio::io_context ctx_;
    tcp::acceptor acceptor_{ctx_};
    std::uint16_t port_{0};
    std::vector<crypto::Bytes> answers_;
    std::mutex mu_;
    std::vector<crypto::Bytes> received_;
    // Atomic because the destructor sets it on the test's thread while the proxy thread reads it.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Takes ints so that numbers and character literals can stand in one list; each is cut to its low
// eight bits.
crypto::Bytes bytes(std::initializer_list<int> v) {
    crypto::Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

std::expected<tcp::socket, SocksError> dial(test::Loop& loop, const ScriptedProxy& proxy,
                                            std::string host = "x.onion") {
    // Each call makes new credentials. They and the host stay alive for the whole dial, because
    // run blocks until the coroutine has finished.
    auto creds = node::dial::isolation_credentials();
    return loop.run(socks::connect_via(proxy.endpoint(), host, 80, *creds, 10s));
}

TEST(Socks, RequestBytes) {
    const std::string host(62, 'h');
    auto req = node::dial::connect_request(host, 80);
    ASSERT_TRUE(req);
    // Version 5, command connect, a reserved zero, address type 3 for a host name, then its
    // length: 0x3E is 62. The port follows with its high byte first, so 80 becomes 0 and 0x50.
    crypto::Bytes want = bytes({5, 1, 0, 3, 0x3E});
    want.insert(want.end(), host.begin(), host.end());
    want.push_back(0);
    want.push_back(0x50);
    EXPECT_EQ(*req, want);
    // The length travels in one byte, so 255 is the longest host that fits. An empty host is
    // refused with the same kind as one that is too long.
    EXPECT_TRUE(node::dial::connect_request(std::string(255, 'a'), 1));
    EXPECT_EQ(node::dial::connect_request(std::string(256, 'a'), 1).error().kind, SK::HostTooLong);
    EXPECT_EQ(node::dial::connect_request("", 1).error().kind, SK::HostTooLong);
    EXPECT_EQ(node::dial::auth_request({std::string(256, 'u'), "p"}).error().kind, SK::Protocol);

    // Two calls must differ in both fields. Tor run with IsolateSOCKSAuth keeps streams with
    // different credentials on separate circuits, so a repeated pair would let two connections
    // share one.
    auto a = node::dial::isolation_credentials();
    auto b = node::dial::isolation_credentials();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->username.size(), 32u);
    EXPECT_EQ(a->password.size(), 32u);
    EXPECT_EQ(a->username.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a->username, a->password);
    EXPECT_NE(a->username, b->username);
    EXPECT_NE(a->password, b->password);
}

TEST(Socks, LoopbackOnly) {
    auto ep = [](const char* a, std::uint16_t p) { return tcp::endpoint(asio::ip::make_address(a), p); };
    // The unspecified address is not loopback, and an IPv4 loopback address wrapped in IPv6 is
    // refused too. The whole 127 range counts, not just 127.0.0.1.
    EXPECT_FALSE(node::dial::loopback_only(ep("0.0.0.0", 9050)));
    EXPECT_FALSE(node::dial::loopback_only(ep("10.1.2.3", 9050)));
    EXPECT_FALSE(node::dial::loopback_only(ep("::ffff:127.0.0.1", 9050)));
    EXPECT_TRUE(node::dial::loopback_only(ep("127.0.0.1", 9150)));
    EXPECT_TRUE(node::dial::loopback_only(ep("127.9.9.9", 9150)));
    EXPECT_TRUE(node::dial::loopback_only(ep("::1", 9050)));
}

TEST(Socks, ReplyTable) {
    test::Loop loop;
    const auto ok_method = bytes({5, 2});
    const auto ok_auth = bytes({1, 0});
    struct Row {
        std::vector<crypto::Bytes> answers;
        std::optional<SK> want;  // none: connected
        std::string text;
    };
    // The answer to the credentials has its own version 1, so a 5 there is a protocol error. A
    // refusal is reported from the reply code before the address is read: the 0xF0 row stops after
    // four bytes and still gives Refused, not Io. Code 0x5B has no name and shows as its decimal
    // value, 91. In the host name reply 0x0A announces ten bytes, 1 to 10, and the port follows.
    const std::vector<Row> rows = {
        {{bytes({5, 0})}, SK::AuthRefused, "the socks proxy refused the credentials"},
        {{bytes({5, 0xFF})}, SK::AuthRefused, ""},
        {{bytes({4, 2})}, SK::Protocol, "the socks proxy answered outside the protocol"},
        {{ok_method, bytes({1, 1})}, SK::AuthRefused, ""},
        {{ok_method, bytes({5, 0})}, SK::Protocol, ""},
        {{ok_method, ok_auth, bytes({5, 0xF6, 0, 1, 0, 0, 0, 0, 0, 0})},
         SK::Refused,
         "the socks proxy could not connect: OnionAddressInvalid"},
        {{ok_method, ok_auth, bytes({5, 0x5B, 0, 1, 0, 0, 0, 0, 0, 0})},
         SK::Refused,
         "the socks proxy could not connect: Other(91)"},
        {{ok_method, ok_auth, bytes({5, 0xF0, 0, 1})}, SK::Refused, "the socks proxy could not connect: OnionNotFound"},
        {{ok_method, ok_auth, bytes({5, 0, 0, 2})}, SK::Protocol, ""},
        {{ok_method, ok_auth, bytes({4, 0, 0, 1})}, SK::Protocol, ""},
        {{ok_method}, SK::Io, "the socks connection failed"},
        {{ok_method, ok_auth, bytes({5, 0, 0, 3, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 80})}, std::nullopt, ""},
        {{ok_method, ok_auth, bytes({5, 0, 9, 1, 1, 2, 3, 4, 0, 80})}, std::nullopt, ""},  // RSV is not checked
        {{ok_method, ok_auth,
          [] {
              auto b = bytes({5, 0, 0, 4});
              // Address type 4 is IPv6: 16 address bytes and 2 port bytes follow the four bytes of
              // the header.
              b.resize(4 + 18);
              return b;
          }()},
         std::nullopt,
         ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The proxy is declared before the result, so a connected socket is closed first and the
        // proxy's last read can end. The other order would block in the proxy's destructor.
        ScriptedProxy proxy(rows[i].answers);
        auto r = dial(loop, proxy);
        if (!rows[i].want) {
            EXPECT_TRUE(r) << "row " << i << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r) << "row " << i;
        EXPECT_EQ(r.error().kind, *rows[i].want) << "row " << i;
        // An empty text means the row checks only the kind.
        if (!rows[i].text.empty()) {
            EXPECT_EQ(r.error().message(), rows[i].text) << "row " << i;
        }
        if (*rows[i].want == SK::Refused) {
            // The error keeps the raw code, which is the second byte of the last answer.
            EXPECT_EQ(r.error().reply.code, rows[i].answers.back()[1]);
        }
    }
}

TEST(Socks, BytesOnTheWireAndFreshCredentials) {
    test::Loop loop;
    std::vector<crypto::Bytes> auths;
    for (int i = 0; i < 2; ++i) {
        // A new proxy for each round, so that received() holds the three messages of one
        // connection only.
        ScriptedProxy proxy({bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})});
        ASSERT_TRUE(dial(loop, proxy, "abc.onion"));
        auto got = proxy.received();
        ASSERT_EQ(got.size(), 3u);
        // The greeting offers one method, number 2, which is user name and password. A proxy
        // therefore has no way to agree on a connection without credentials.
        EXPECT_EQ(got[0], bytes({5, 1, 2}));
        EXPECT_EQ(got[1][0], 1);
        EXPECT_EQ(got[1][1], 32);
        EXPECT_EQ(got[1][34], 32);
        auto want = bytes({5, 1, 0, 3, 9, 'a', 'b', 'c', '.', 'o', 'n', 'i', 'o', 'n', 0, 80});
        EXPECT_EQ(got[2], want);
        auths.push_back(got[1]);
    }
    // Both rounds dial the same host and port, so the credentials are the only part that can
    // differ.
    EXPECT_NE(auths[0], auths[1]);
}

TEST(Socks, ProxyThatDoesNotListen) {
    test::Loop loop;
    tcp::endpoint closed;
    {
        // The acceptor is used only to obtain a port number. It closes at the end of the block, so
        // nothing listens there when the dial starts.
        asio::io_context ctx;
        tcp::acceptor a(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closed = a.local_endpoint();
    }
    auto creds = node::dial::isolation_credentials();
    auto r = loop.run(socks::connect_via(closed, "x.onion", 80, *creds, 10s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SK::ProxyUnreachable);
}

// --- route cells ---

TEST(RouteCells, OffIsNotRoutedAndAnExpectedTorIsWaitedForUntilTheDeadline) {
    test::Loop loop;
    auto cell = std::make_shared<TorRouteCell>(5s);
    // An off cell answers at once and does not use up the ten seconds. The last argument is a
    // point in time, not a duration.
    auto off = loop.run(socks::connect(cell, "node.example", 443, std::chrono::steady_clock::now() + 10s));
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().kind, TorDialError::Kind::Off);

    cell->set_waiting();
    // A waiting cell holds the connection back until the deadline, and the error then carries a
    // timeout as its inner cause. Kind Off would tell the caller something else: that this cell
    // does not route at all.
    auto waited = loop.run(socks::connect(cell, "node.example", 443, std::chrono::steady_clock::now() + 200ms));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind, TorDialError::Kind::RelayUnreachable);
    EXPECT_EQ(waited.error().socks.kind, SK::Timeout);

    cell->set_over_tor(false);
    auto switched = loop.run(socks::connect(cell, "node.example", 443, std::chrono::steady_clock::now() + 10s));
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().kind, TorDialError::Kind::Off);
}

TEST(RouteCells, AWaitingConnectionEndsWhenTorIsStoppedWithoutExpectation) {
    test::Loop loop;
    auto cell = std::make_shared<TorRouteCell>(5s);
    cell->set_waiting();
    // The deadline is far away, so only the change of the cell can end the wait early. The pause
    // lets the coroutine reach its wait first; set_off then has to wake it from another thread. If
    // it did not, get would block for the full minute and return a different kind.
    auto fut = loop.start(socks::connect(cell, "node.example", 443, std::chrono::steady_clock::now() + 60s));
    std::this_thread::sleep_for(50ms);
    cell->set_off();
    auto r = fut.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TorDialError::Kind::Off);
}

TEST(RouteCells, NodeDialNeverSendsOnionOrTorBoundTrafficDirectly) {
    test::Loop loop;
    auto cell = std::make_shared<TorRouteCell>(5s);
    TorNodeDial dial(cell, 2s, 200ms);
    // The cell is still off here. An onion host is refused even then, since trying it directly
    // would hand the name to the ordinary resolver.
    auto onion = loop.run(dial.connect("abc.onion", 80));
    ASSERT_FALSE(onion);
    EXPECT_EQ(onion.error(), "onion hosts are reached only through tor");
    cell->set_waiting();
    // An ordinary host is held back too while Tor is expected, and the error text is that of the
    // Tor path.
    auto waiting = loop.run(dial.connect("node.example", 443));
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error(), "tor could not reach the relay: the connection was not made in time");
}

TEST(RouteCells, RelayRouteFollowsTheCell) {
    auto cell = std::make_shared<TorRouteCell>(5s);
    auto access = TorRelayAccess::make(cell, 1s);
    EXPECT_EQ(access->relay_route()->value(), 0);
    cell->set_waiting();
    // Waiting already counts as routed, so the value is 1 before Tor is up and returns to 0 once
    // the cell is switched off Tor.
    EXPECT_EQ(access->relay_route()->value(), 1);
    cell->set_over_tor(false);
    EXPECT_EQ(access->relay_route()->value(), 0);
    auto id = OnionAddress::from_public_key(onion::public_key(crypto::SecretBytes<32>())).service_id();
    // Only the canonical form counts as an onion host. Upper case and the bare id are turned down
    // here, although OnionAddress::parse accepts both.
    EXPECT_TRUE(access->is_onion_host(id + ".onion"));
    std::string upper = id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(access->is_onion_host(upper + ".onion"));
    EXPECT_FALSE(access->is_onion_host(id));
}

}  // namespace
}  // namespace korvo::tor
