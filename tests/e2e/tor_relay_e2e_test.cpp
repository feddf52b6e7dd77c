// The relay client through Tor on the private loopback Tor network: the
// relay stand-in's TLS port is published as an onion service by a Tor of its
// own, and two wallets whose relay is that onion address post to it and drain
// their mailbox through the session's Tor (the same SOCKS connector as every
// other Tor-bound connection). The network has no exits, so the discovery
// document (asked for at the onion's port 443, which the service does not
// forward) cannot be fetched: the client falls back to the relay's own
// address, which here is the onion itself. Wallets that know the relay by
// its clear name reach the same service along the session's onion routes.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <cstdlib>

#include "korvo/crypto/random.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/session.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/tor/process.hpp"
#include "korvo/tor/session.hpp"
#include "korvo/tor/socks.hpp"
#include "relay_process.hpp"

namespace {

using namespace korvo;
using namespace korvo::murabox;
using namespace korvo::murabox::testing;
using namespace std::chrono_literals;

/// The relay's clear name, which no Tor of the network can reach.
constexpr std::string_view kClearName = "relay.test";

/// The network of this run (the test fixture names its folder).
std::optional<fs::path> network_client() {
    const char* d = std::getenv("KORVO_TOR_TESTNET");
    if (!d || !fs::exists(fs::path(d) / "network.json") || !fs::exists(fs::path(d) / "tor-client")) return std::nullopt;
    return fs::path(d) / "tor-client";
}

/// The relay stand-in with TLS for the onion's name, which its discovery
/// document gives on port 80.
relay_test::RelayOptions onion_relay(const std::string& onion) {
    const TestCertificate made("DNS:" + onion + ",DNS:" + std::string(kClearName), "murabox onion relay");
    relay_test::RelayOptions o;
    o.tls = relay_test::RelayTls{made.cert_pem, made.key_pem, onion, 80, onion, 80};
    return o;
}

/// One Tor of the loopback network, stopped at the end.
struct TestTor {
    std::shared_ptr<tor::TorHandle> handle;
    boost::asio::any_io_executor ex;
    TestTor(const fs::path& program, const fs::path& folder, boost::asio::thread_pool& pool) : ex(pool.get_executor()) {
        tor::TorConfig c;
        c.tor_program = program.string();
        c.tor_folder = folder.string();
        c.deadlines.stall = c.deadlines.cold_stall = 120s;
        c.deadlines.bootstrap = c.deadlines.cold_bootstrap = 180s;
        c.deadlines.publish = 180s;
        handle = tor::process::spawn(c, ex, ex);
    }
    ~TestTor() { on_pool(handle->stop()); }
    template <class T>
    T on_pool(asio::awaitable<T> aw) {
        return asio::co_spawn(ex, std::move(aw), asio::use_future).get();
    }
    void on_pool(asio::awaitable<void> aw) { asio::co_spawn(ex, std::move(aw), asio::use_future).get(); }
    template <class F>
    tor::TorPhase wait(F done) {
        auto watch = handle->phase_watch();
        return on_pool([watch, done]() -> asio::awaitable<tor::TorPhase> {
            const auto deadline = std::chrono::steady_clock::now() + 240s;
            while (true) {
                auto got = watch->get();
                if (done(got.first) || watch->ended() || std::chrono::steady_clock::now() >= deadline)
                    co_return got.first;
                co_await watch->changed(got.second, deadline);
            }
        }());
    }
};

std::string describe(const tor::TorPhase& p) {
    if (auto f = tor::status_failure(p)) return f->message();
    return "phase " + std::to_string(p.index());
}

/// Subscribes, takes every delivered message and acknowledges it.
asio::awaitable<std::expected<std::vector<std::string>, MuraboxError>> drain(const RelayClient& c) {
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    if (!conn) co_return std::unexpected(conn.error());
    auto s = co_await relay_session::greet(std::move(*conn), c.config().session(), WalletMode::Listener);
    if (!s) co_return std::unexpected(s.error());
    auto got = co_await relay_session::subscribe(*s, c.identity(), deadline_after(c.config().answer_limit));
    if (!got) co_return std::unexpected(got.error());
    std::vector<std::string> texts;
    for (const auto& f : *got) {
        auto plain = seal::open_slate(f, c.identity(), tp::RelayNetwork::Zevadev);
        if (plain) texts.push_back(*plain);
        if (f.muraboxmsgid) {
            auto ack = co_await relay_session::acknowledge(*s, c.identity(), *f.muraboxmsgid,
                                                           deadline_after(c.config().answer_limit));
            if (!ack) co_return std::unexpected(ack.error());
        }
    }
    co_await relay_session::unsubscribe_and_close(*s, c.identity().address());
    co_return texts;
}

TEST(RelayOverTor, PostAndDrainThroughTheSessionsTorAtAnOnionRelayAndAlongAnOnionRoute) {
    const auto program = network_client();
    ASSERT_TRUE(program) << "the loopback Tor network is not running";
    boost::asio::thread_pool pool(3);
    std::string tmpl = (fs::temp_directory_path() / "korvo-tor-relay-XXXXXX").string();
    const fs::path work = ::mkdtemp(tmpl.data());

    // The relay's onion: a fresh key, its address, a relay with TLS for that name.
    std::array<std::uint8_t, 32> raw{};
    crypto::os_random()->fill(raw);
    const crypto::SecretBytes<32> seed(raw);
    const auto onion = tor::OnionAddress::from_public_key(tor::onion::public_key(seed));
    const relay_test::RelayProgram relay_side(onion_relay(onion.text()));
    ASSERT_NE(relay_side.tls_port(), 0) << relay_side.log();

    // The relay's Tor forwards the onion's port 80 to the relay's TLS port.
    TestTor relay_tor(*program, work / "relay-tor", pool);
    ASSERT_TRUE(tor::carries_traffic(relay_tor.wait([](const tor::TorPhase& p) { return tor::carries_traffic(p); })));
    auto added = relay_tor.on_pool(
        relay_tor.handle->add_onion(tor::onion::expanded_secret_key(seed), onion, relay_side.tls_port()));
    ASSERT_TRUE(added) << added.error().message();
    auto published =
        relay_tor.wait([](const tor::TorPhase& p) { return std::holds_alternative<tor::PhasePublished>(p); });
    ASSERT_TRUE(std::holds_alternative<tor::PhasePublished>(published)) << describe(published);

    // The wallets' session Tor, and their relay access through it.
    TestTor wallet_tor(*program, work / "wallet-tor", pool);
    tor::TorSession session(work, 120s);
    session.launched(wallet_tor.handle);
    auto up = wallet_tor.wait([](const tor::TorPhase& p) { return tor::carries_traffic(p); });
    ASSERT_TRUE(tor::carries_traffic(up)) << describe(up);
    auto access = tor::TorRelayAccess::make(session.relay_route(), 120s);
    ASSERT_EQ(access->relay_route()->value(), 1);
    TunnelLimits limits;
    limits.tor_connect = 120s;
    limits.discovery = 90s;
    auto tunnel =
        tunnel::new_tunnel(relay_connect::tls_settings(relay_side.root_pem()).value(), access, nullptr, limits);

    const auto endpoint = tp::address::relay_endpoint(onion.text(), 80, false);
    EXPECT_TRUE(tunnel->route_is_tor(endpoint));
    Tuning t = quick_tuning();
    t.connect_timeout = 120s;
    t.response_timeout = 60s;
    auto cfg = client::new_config(endpoint, t);
    cfg.answer_limit = 60s;
    const auto a = identity_on(onion.text(), 80), b = identity_on(onion.text(), 80);
    const RelayClient alice(cfg, a, tunnel, crypto::os_random()), bob(cfg, b, tunnel, crypto::os_random());

    const std::string slate = R"({"version_info":{"version":2},"amount":"700000000"})";
    auto posted = run(client::post(alice, tp::address::format_address(b.address()), slate));
    for (int attempt = 0; attempt < 3 && !posted; ++attempt) {
        // A fresh onion service may not be reachable at the first circuit.
        std::this_thread::sleep_for(5s);
        posted = run(client::post(alice, tp::address::format_address(b.address()), slate));
    }
    ASSERT_TRUE(posted) << posted.error().chain();
    // The relay was asked for its onion once; no document came, and the
    // connection went to the relay's address all the same.
    EXPECT_EQ(tunnel->discoveries_started(), 1u);

    auto first = run(drain(bob));
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(*first, std::vector<std::string>{slate});
    auto second = run(drain(bob));
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(tunnel->discoveries_started(), 1u);

    // A relay known by its clear name, with an onion route to the same
    // service: the route is taken, nothing is asked, and TLS checks the
    // clear name. Leaving Tor towards the clear name would fail here.
    auto routes = std::make_shared<OnionRoutes>();
    tunnel::set_onion_routes(*routes, {OnionRoute{std::string(kClearName), 443, onion.text(), 80, true}});
    auto routed =
        tunnel::new_tunnel(relay_connect::tls_settings(relay_side.root_pem()).value(), access, routes, limits);
    const auto clear = tp::address::relay_endpoint(kClearName, 443, false);
    auto clear_cfg = client::for_endpoint(cfg, clear);
    const auto c = identity_on(kClearName, std::nullopt), d = identity_on(kClearName, std::nullopt);
    const RelayClient carol(clear_cfg, c, routed, crypto::os_random()), dave(clear_cfg, d, routed, crypto::os_random());
    auto routed_post = run(client::post(carol, tp::address::format_address(d.address()), slate));
    ASSERT_TRUE(routed_post) << routed_post.error().chain();
    auto routed_drain = run(drain(dave));
    ASSERT_TRUE(routed_drain) << routed_drain.error().chain();
    EXPECT_EQ(*routed_drain, std::vector<std::string>{slate});
    EXPECT_EQ(routed->discoveries_started(), 0u);

    std::error_code ec;
    fs::remove_all(work, ec);
}

}  // namespace
