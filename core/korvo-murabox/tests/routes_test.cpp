// Routes to the relay: loopback always direct, the Tor route through an
// injected Tor access (a SOCKS proxy on loopback that maps names to the
// stand-in), onion discovery with its caching, onion routes and the
// switch's change signal.
#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <map>
#include <set>

#include "korvo/murabox/inbox.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;

/// A loopback SOCKS5 proxy: accepts any user name and password, records
/// each "host:port" asked for and connects the mapped ones to loopback
/// ports; unmapped targets are refused (host unreachable).
class MappingSocks {
  public:
    // Port 0 lets the system pick a free port, which is read back before the constructor returns.
    // The accept loop is queued before the thread starts, because run() would return at once on a
    // context without work.
    explicit MappingSocks(std::map<std::string, std::uint16_t> map)
        : map_(std::move(map)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~MappingSocks() {
        // stop() makes run() return even while connections are still open. The join has to come
        // before the members go, since the thread uses them.
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Returns a copy taken under the lock, because serve() appends on the proxy's thread while the
    // test reads on its own.
    std::vector<std::string> asked() {
        std::lock_guard l(mu_);
        return asked_;
    }
    // Lets a test look at the targets of its next step alone, without those of the steps before.
    void forget() {
        std::lock_guard l(mu_);
        asked_.clear();
    }

  private:
    // Serving runs in its own coroutine, so a tunnel that stays open does not hold up the next
    // accept.
    asio::awaitable<void> accept() {
        for (;;) {
            auto s = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(io_, serve(std::move(s)), asio::detached);
        }
    }
    // Copies one direction until the read or write throws, which is also how end of stream
    // arrives. Then it closes just the sending side of the target, so the opposite direction can
    // still finish. Both sockets are references and must outlive the call; serve() sees to that by
    // awaiting both pipes.
    static asio::awaitable<void> pipe(tcp::socket& from, tcp::socket& to) {
        std::array<char, 8192> buf;
        try {
            for (;;) {
                auto n = co_await from.async_read_some(asio::buffer(buf), asio::use_awaitable);
                co_await asio::async_write(to, asio::buffer(buf, n), asio::use_awaitable);
            }
        } catch (...) {
        }
        boost::system::error_code ec;
        to.shutdown(tcp::socket::shutdown_send, ec);
    }
    asio::awaitable<void> serve(tcp::socket s) {
        using asio::buffer;
        using asio::use_awaitable;
        try {
            // The SOCKS5 greeting: a version byte, then the number of methods, which follow one
            // byte each. They are read in full so that the next read starts at the login.
            std::array<std::uint8_t, 2> hi;
            co_await asio::async_read(s, buffer(hi), use_awaitable);
            std::vector<std::uint8_t> methods(hi[1]);
            co_await asio::async_read(s, buffer(methods), use_awaitable);
            // Picks method 2, user name and password, whatever the client offered, so a client has
            // to be ready to log in.
            std::array<std::uint8_t, 2> choice{5, 2};
            co_await asio::async_write(s, buffer(choice), use_awaitable);
            // Login header: its version and the length of the user name. Name and password are
            // read by their length bytes and then dropped.
            std::array<std::uint8_t, 2> ah;
            co_await asio::async_read(s, buffer(ah), use_awaitable);
            std::string user(ah[1], '\0');
            co_await asio::async_read(s, buffer(user), use_awaitable);
            std::array<std::uint8_t, 1> pl;
            co_await asio::async_read(s, buffer(pl), use_awaitable);
            std::string pass(pl[0], '\0');
            co_await asio::async_read(s, buffer(pass), use_awaitable);
            std::array<std::uint8_t, 2> okay{1, 0};
            co_await asio::async_write(s, buffer(okay), use_awaitable);
            // Version, command, reserved byte, address type and the first byte of the address. For
            // a target given by name that byte is the name's length, so this proxy serves requests
            // by name.
            std::array<std::uint8_t, 5> req;
            co_await asio::async_read(s, buffer(req), use_awaitable);
            std::string host(req[4], '\0');
            co_await asio::async_read(s, buffer(host), use_awaitable);
            std::array<std::uint8_t, 2> port;
            co_await asio::async_read(s, buffer(port), use_awaitable);
            // The port comes high byte first: the bytes 1 and 187 give 1 * 256 + 187 = 443, so the
            // entry reads "relay.test:443".
            const auto target = host + ":" + std::to_string(port[0] * 256 + port[1]);
            {
                // Recorded before the map is searched, so refused targets show up too. The block
                // ends the lock before the next co_await; a mutex must not stay held while the
                // coroutine is suspended.
                std::lock_guard l(mu_);
                asked_.push_back(target);
            }
            auto it = map_.find(target);
            if (it == map_.end()) {
                std::array<std::uint8_t, 10> refused{5, 4, 0, 1, 0, 0, 0, 0, 0, 0};
                co_await asio::async_write(s, buffer(refused), use_awaitable);
                co_return;
            }
            tcp::socket up(io_);
            // Connecting comes before the success reply, so the client hears of success once the
            // far side is open. If it fails, the exception ends serve() and the client's socket
            // closes without a reply.
            co_await up.async_connect({asio::ip::make_address("127.0.0.1"), it->second}, use_awaitable);
            std::array<std::uint8_t, 10> reply{5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
            co_await asio::async_write(s, buffer(reply), use_awaitable);
            using namespace boost::asio::experimental::awaitable_operators;
            // Waits for both directions. pipe() swallows its own errors, so the end of one
            // direction does not cancel the other, and both sockets stay alive in this frame until
            // both are done.
            co_await (pipe(s, up) && pipe(up, s));
        } catch (...) {
        }
    }

    // Not changed after construction, so the proxy's thread reads it without the lock.
    std::map<std::string, std::uint16_t> map_;
    // Declared before the acceptor, which is built on it; members are built in the order of their
    // declaration.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::uint16_t port_{0};
    std::thread thread_;
    // Guards asked_, the one member that both the test and the proxy's thread touch while the
    // proxy runs.
    std::mutex mu_;
    std::vector<std::string> asked_;
};

// Gives a test its own proxy, switch and onion table, so recorded targets and routes do not carry
// over to the next test.
class Routes : public RelayTest {
  protected:
    std::string onion_target = RelayProcess::onion() + ":443";
    // The clear name and the onion both lead to the same TLS port. A post succeeds either way, so
    // asked() is what tells the routes apart.
    MappingSocks socks{{{"relay.test:443", relay().tls_port()}, {RelayProcess::onion() + ":443", relay().tls_port()}}};
    // Starts at 1, which sends remote relays through Tor; the tests set 0 for the direct route.
    std::shared_ptr<RouteCell> switch_cell = std::make_shared<RouteCell>(1);
    std::shared_ptr<OnionRoutes> routes = std::make_shared<OnionRoutes>();

    // The tunnel's Tor access shares switch_cell with the fixture, so a test can change the route
    // of a tunnel it has already built.
    std::shared_ptr<Tunnel> tor_tunnel() {
        node::dial::SocksSettings ss;
        ss.proxy_port = socks.port();
        ss.timeout = std::chrono::seconds(10);
        auto tor = std::make_shared<SocksTorAccess>(ss, switch_cell);
        return tunnel::new_tunnel(relay_connect::tls_settings(relay().root_pem()).value(), tor, routes, TunnelLimits{});
    }
    /// The stand-in as the remote relay "relay.test" (TLS on 443).
    static transport::RelayEndpoint remote() { return {"relay.test", 443, false}; }

    // Builds a new client for the call while the caller may keep the tunnel. What a second post
    // still knows, such as a discovered onion, was therefore kept by the tunnel. The identities
    // stay on relay.test whatever endpoint is dialled.
    std::expected<void, MuraboxError> post_through(std::shared_ptr<Tunnel> t, const transport::RelayEndpoint& ep) {
        auto from = identity_on("relay.test", std::nullopt);
        auto to = identity_on("relay.test", std::nullopt);
        RelayClient c(client::new_config(ep, quick_tuning()), from, std::move(t), crypto::os_random());
        return run(client::post(c, transport::address::format_address(to.address()), "{}"));
    }
};

TEST_F(Routes, TorRouteFindsTheOnionOnceAndUsesIt) {
    auto t = tor_tunnel();
    EXPECT_TRUE(t->route_is_tor(remote()));
    // On the Tor route the limit has a floor of 60 seconds: 10 is raised to 60, while 90 on the
    // next line stays as it is.
    EXPECT_EQ(t->connect_limit(remote(), std::chrono::seconds(10)), std::chrono::seconds(60));
    EXPECT_EQ(t->connect_limit(remote(), std::chrono::seconds(90)), std::chrono::seconds(90));
    auto first = post_through(t, remote());
    ASSERT_TRUE(first) << first.error().chain();
    // The clear name is dialled once for the discovery, then the onion for the post itself.
    EXPECT_EQ(socks.asked(), (std::vector<std::string>{"relay.test:443", onion_target}));
    socks.forget();
    ASSERT_TRUE(post_through(t, remote()));
    EXPECT_EQ(socks.asked(), std::vector<std::string>{onion_target}) << "the onion is kept, not asked again";
    EXPECT_EQ(t->discoveries_started(), 1u);
}

TEST_F(Routes, TwoAttemptsTogetherCauseOneDiscovery) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto t = tor_tunnel();
    auto from = identity_on("relay.test", std::nullopt);
    auto to = identity_on("relay.test", std::nullopt);
    RelayClient c(client::new_config(remote(), quick_tuning()), from, t, crypto::os_random());
    const auto dest = transport::address::format_address(to.address());
    // The lambda is a temporary that lives to the end of this full expression, so its captures
    // stay valid while run() drives the coroutine.
    auto both = run([&]() -> asio::awaitable<bool> {
        // The operator starts both posts before waiting for either, so the second one comes while
        // the onion is still unknown.
        auto [x, y] = co_await (client::post(c, dest, "{}") && client::post(c, dest, "{}"));
        co_return x.has_value() && y.has_value();
    }());
    EXPECT_TRUE(both);
    EXPECT_EQ(t->discoveries_started(), 1u);
    // One clear-name entry for the shared discovery, then one onion entry for each of the two
    // posts.
    EXPECT_EQ(socks.asked(), (std::vector<std::string>{"relay.test:443", onion_target, onion_target}));
}

TEST_F(Routes, RelayWithoutADocumentIsReachedOnItsClearHostAndNotAskedAgain) {
    relay().fault("discovery-404");
    auto t = tor_tunnel();
    ASSERT_TRUE(post_through(t, remote()));
    // The first entry is the discovery that got no document, the second is the post falling back
    // to the same clear host.
    EXPECT_EQ(socks.asked(), (std::vector<std::string>{"relay.test:443", "relay.test:443"}));
    socks.forget();
    ASSERT_TRUE(post_through(t, remote()));
    EXPECT_EQ(socks.asked(), std::vector<std::string>{"relay.test:443"});
    EXPECT_EQ(t->discoveries_started(), 1u);
}

TEST_F(Routes, OnionRoutesWinAndMatchHostCaseButNotAnotherPort) {
    // The first route has the right name but port 444, and its onion is not mapped by the proxy,
    // so choosing it would make the post fail. The second differs from the relay in letter case
    // alone.
    tunnel::set_onion_routes(*routes, {{"RELAY.TEST", 444, "elsewhere.onion", 443, true},
                                       {"Relay.Test", 443, RelayProcess::onion(), 443, true}});
    EXPECT_EQ(tunnel::find_onion_route(*routes, "relay.test", 443),
              (std::pair{RelayProcess::onion(), std::uint16_t{443}}));
    auto t = tor_tunnel();
    ASSERT_TRUE(post_through(t, remote()));
    EXPECT_EQ(socks.asked(), std::vector<std::string>{onion_target});
    EXPECT_EQ(t->discoveries_started(), 0u);
}

TEST_F(Routes, LoopbackIsAlwaysDirectAndPlainIsOnlyForLoopback) {
    auto t = tor_tunnel();
    const transport::RelayEndpoint local{"127.0.0.1", relay().plain_port(), true};
    // The switch is on here, so it is the loopback host that makes the route direct.
    EXPECT_FALSE(t->route_is_tor(local));
    ASSERT_TRUE(post_through(t, local));
    EXPECT_TRUE(socks.asked().empty());
    auto plain_remote = post_through(t, {"relay.test", 80, true});
    ASSERT_FALSE(plain_remote);
    EXPECT_EQ(plain_remote.error().chain(),
              "could not connect to the relay: plain websocket relay is not a loopback host");
    // The same plain endpoint is tried again with Tor off, to show that the refusal does not
    // depend on the route.
    switch_cell->set(0);
    auto direct_plain = post_through(t, {"relay.test", 80, true});
    ASSERT_FALSE(direct_plain);
    EXPECT_EQ(direct_plain.error().chain(),
              "could not connect to the relay: plain websocket relay is not a loopback host");
    // Capitals and a trailing dot still count as an onion name, which is refused with Tor off
    // instead of being looked up.
    auto onion_direct = post_through(t, {"ABC.ONION.", 443, false});
    ASSERT_FALSE(onion_direct);
    EXPECT_EQ(onion_direct.error().chain(), "could not connect to the relay: an onion relay needs Tor");
    EXPECT_TRUE(socks.asked().empty());
}

TEST_F(Routes, AContactsRelayIsReachedDirectlyOnlyAtTheCheckedPublicAddresses) {
    switch_cell->set(0);
    auto t = tor_tunnel();
    // The stand-in listens on loopback: a name that leads there must not reach it.
    std::map<std::string, std::vector<std::string>> dns{
        {"loop.test", {"127.0.0.1"}},
        {"mixed.test", {"93.184.216.34", "127.0.0.1"}},
        {"compat.test", {"::127.0.0.1"}},
        {"site.test", {"fec0::1"}},
    };
    std::vector<std::string> asked;
    // Indexing the map with an unknown name inserts an empty list, which is how "nowhere.test"
    // comes to have no address.
    t->set_name_lookup([&](std::string_view host) {
        asked.emplace_back(host);
        return dns[std::string(host)];
    });
    // One address that is not public refuses the whole name: mixed.test lists a public one first
    // and is still turned down. The two IPv6 rows are loopback in its IPv4-compatible form and a
    // site-local address.
    const std::pair<const char*, std::string_view> cases[] = {
        {"loop.test", kRelayNotPublic},
        {"mixed.test", kRelayNotPublic},
        {"compat.test", kRelayNotPublic},
        {"site.test", kRelayNotPublic},
        {"nowhere.test", "could not resolve to any address"},
    };
    for (const auto& [host, error] : cases) {
        auto r = post_through(t, {host, relay().tls_port(), false, true});
        ASSERT_FALSE(r) << host;
        EXPECT_EQ(r.error().chain(), "could not connect to the relay: " + std::string(error)) << host;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"loop.test", "mixed.test", "compat.test", "site.test", "nowhere.test"}))
        << "each connection looks its name up once";
}

// The check an invitation makes of a contact's relay before anything is
// stored: the lookup its direct connection would make, on its own; over Tor
// nothing is looked up, and a known relay is never checked.
TEST_F(Routes, AContactsRelayNameIsCheckedOnItsOwnOnlyOnTheDirectRoute) {
    auto t = tor_tunnel();
    std::map<std::string, std::vector<std::string>> dns{
        {"public.test", {"93.184.216.34", "2606:2800:220:1::1"}},
        {"mixed.test", {"93.184.216.34", "10.0.0.7"}},
        {"compat.test", {"::127.0.0.1"}},
    };
    std::vector<std::string> asked;
    t->set_name_lookup([&](std::string_view host) {
        asked.emplace_back(host);
        return dns[std::string(host)];
    });
    const auto check = [&](const char* host, bool public_only) {
        return run(t->check_public_name({host, 443, false, public_only}));
    };
    EXPECT_TRUE(check("mixed.test", true)) << "over Tor the name is Tor's";
    EXPECT_TRUE(asked.empty());
    switch_cell->set(0);
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"public.test", std::nullopt},
        {"mixed.test", kRelayNotPublic},
        {"compat.test", kRelayNotPublic},
        {"nowhere.test", kRelayNoAddress},
    };
    for (const auto& [host, error] : cases) {
        auto r = check(host, true);
        // A row without an error expects success, so having a value must equal having no expected
        // error.
        EXPECT_EQ(r.has_value(), !error) << host;
        if (!r && error) {
            EXPECT_EQ(r.error().text, *error) << host;
        }
    }
    // Without the flag the same name passes, and the list below holds mixed.test once, so this
    // call looked nothing up.
    EXPECT_TRUE(check("mixed.test", false)) << "a relay of the settings";
    EXPECT_EQ(asked, (std::vector<std::string>{"public.test", "mixed.test", "compat.test", "nowhere.test"}));
}

TEST_F(Routes, OverTorAContactsRelayNameIsLeftToTor) {
    auto t = tor_tunnel();
    int lookups = 0;
    // Answers with loopback, which the check would refuse, so a stray lookup would show in the
    // result as well as in the count.
    t->set_name_lookup([&](std::string_view) {
        ++lookups;
        return std::vector<std::string>{"127.0.0.1"};
    });
    // Without a document the post goes to the clear host, so the contact's own name is what
    // reaches the proxy.
    relay().fault("discovery-404");
    auto r = post_through(t, {"relay.test", 443, false, true});
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(socks.asked(), (std::vector<std::string>{"relay.test:443", "relay.test:443"}));
}

TEST_F(Routes, SwitchChangesCompleteTheRemoteRouteWaitOnly) {
    auto t = tor_tunnel();
    using namespace boost::asio::experimental::awaitable_operators;
    // Waiters and switch changes share one context run by one thread. The waiters are queued
    // first, so they are waiting when the switch moves.
    asio::io_context io;
    bool remote_changed = false, local_changed = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await t->route_changed(remote(), true);
            remote_changed = true;
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // The local wait is expected not to complete, so this timer ends it and lets run()
            // return.
            asio::steady_timer limit(io, std::chrono::milliseconds(300));
            const transport::RelayEndpoint local{"localhost", 80, true};
            // Index 0 means the route wait finished first, index 1 that the timer did; the loser
            // is cancelled.
            auto r = co_await (t->route_changed(local, false) || limit.async_wait(asio::use_awaitable));
            local_changed = r.index() == 0;
        },
        asio::detached);
    asio::post(io, [&] { tunnel::set_route_value(*switch_cell, 1); });  // same value: the route stays
    asio::post(io, [&] { tunnel::set_route_value(*switch_cell, 0); });
    io.run();
    EXPECT_TRUE(remote_changed);
    EXPECT_FALSE(local_changed);
}

TEST_F(Routes, AListenerFollowsARouteChangeByReconnectingOverTheNewRoute) {
    // The worker runs on this single thread while the test blocks in on_pool(). Calling on_pool()
    // from the pool itself would block the one thread it waits for.
    asio::thread_pool pool(1);
    auto on_pool = [&](auto aw) { return asio::co_spawn(pool, std::move(aw), asio::use_future).get(); };
    auto cfg = client::new_config(remote(), quick_tuning());
    // Four seconds leave time to see the Retrying state and to turn the switch back on before the
    // next attempt.
    cfg.first_retry = std::chrono::seconds(4);
    cfg.retry_ceiling = std::chrono::seconds(8);
    auto client = std::make_shared<const RelayClient>(cfg, identity_on("relay.test", std::nullopt), tor_tunnel(),
                                                      crypto::os_random());
    auto sub = client_inbox::start_listen(client, pool.get_executor()).value();
    // Passes the last seen status to the wait, so it asks for a change from that value. Stopped
    // and Failed also end the loop, which makes a dead worker fail the test instead of hanging it.
    auto wait_for = [&](WorkerStatus want) {
        StatusValue st = client_inbox::status(*sub);
        while (st.status != want && st.status != WorkerStatus::Stopped && st.status != WorkerStatus::Failed)
            st = on_pool(client_inbox::status_change(*sub, st));
        return st.status == want;
    };
    ASSERT_TRUE(wait_for(WorkerStatus::Subscribed));
    // The count so far, taken as the mark that the reconnect has to exceed.
    const auto through_tor = socks.asked().size();
    ASSERT_GE(through_tor, 1u);
    // The switch goes off: the idle connection closes at once and the worker
    // takes its retry path instead of staying on the old route.
    tunnel::set_route_value(*switch_cell, 0);
    ASSERT_TRUE(wait_for(WorkerStatus::Retrying));
    ASSERT_TRUE(client_inbox::last_failure(*sub));
    // Back on before the retry: the new connection goes through Tor again.
    tunnel::set_route_value(*switch_cell, 1);
    ASSERT_TRUE(wait_for(WorkerStatus::Subscribed));
    EXPECT_GT(socks.asked().size(), through_tor);
    EXPECT_EQ(on_pool(client_inbox::stop(*sub)), std::nullopt);
}

}  // namespace
}  // namespace korvo::murabox
