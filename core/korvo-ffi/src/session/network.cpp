/*
 * Builds the parts that carry a session's traffic and stops them when the wallet locks. make()
 * checks the onion routes and creates the Tor session, the two slate transports and the node and
 * relay dials; register_transports() then gives the transports to the wallet's registry, and
 * attach() adds the direct payments and the session's Tor, which need a finished wallet. The onion
 * route table and the box of answers are shared by pointer between the parts that use them.
 * stop_all() may run at any stage after make(), because it checks for what attach() has not made
 * yet.
 */
#include "session/network.hpp"

#include "api/errors.hpp"
#include "korvo/tor/onion.hpp"
#include "logging/hub.hpp"
#include "session/relay.hpp"

namespace korvo::ffi::session {

namespace fs = std::filesystem;
using Kind = bridge::WalletErrorKind;

namespace {
// A whole number of seconds converts without loss: 5 s becomes 5000 ms.
std::chrono::milliseconds ms(std::chrono::seconds s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(s);
}
}  // namespace

std::expected<std::vector<murabox::OnionRoute>, bridge::WalletError> check_onion_routes(
    const std::vector<bridge::OnionRoute>& routes) {
    const auto bad = [](std::string_view text) {
        return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, text));
    };
    // Counted before anything is reserved, so an oversized table costs no memory here: 256 routes
    // pass, 257 do not.
    if (routes.size() > kMaxOnionRoutes) return bad("too many onion routes");
    std::vector<murabox::OnionRoute> out;
    out.reserve(routes.size());
    for (const auto& r : routes) {
        if (!is_host_name(r.host)) return bad("onion route host is not a host name");
        auto onion = tor::OnionAddress::parse(r.onion);
        if (!onion) return bad("onion route onion is not an onion v3 address");
        if (r.port == 0 || r.onion_port == 0) return bad("onion route port is 0");
        murabox::OnionRoute m;
        m.relay_host = r.host;
        m.relay_port = r.port;
        // Taken from the parsed address rather than from r.onion, so the table holds the parser's
        // own spelling of it.
        m.onion_host = onion->text();
        m.onion_port = r.onion_port;
        out.push_back(std::move(m));
    }
    return out;
}

bridge::WalletError from_direct(const foreign::direct::DirectError& e) {
    return boundary::wallet_error_new(boundary::bridge_kind(e), boundary::chain_message(e.message));
}

std::expected<std::shared_ptr<SessionNetwork>, bridge::WalletError> SessionNetwork::make(
    const bridge::WalletConfig& config, const CheckedTuning& tuning) {
    auto routes = check_onion_routes(config.onion_routes);
    if (!routes) return std::unexpected(routes.error());
    auto n = std::make_shared<SessionNetwork>();
    n->onion_routes->replace(std::move(*routes));
    std::error_code ec;
    // Made absolute rather than canonical because open_session() calls make() before it creates
    // the wallet folder, and a canonical path needs a folder that exists. An empty data_dir stays
    // an empty path.
    const auto folder = config.data_dir.empty() ? fs::path() : fs::absolute(config.data_dir, ec);
    n->routes = std::make_shared<tor::TorSession>(folder, ms(tuning.tor.connect_timeout));

    foreign::ForeignClientSettings cs;
    cs.connect_timeout = ms(tuning.http.send_connect_timeout);
    cs.request_timeout = ms(tuning.http.send_request_timeout);
    cs.max_answer = tuning.http.answer_limit;
    auto client = foreign::ForeignClient::make(cs);
    if (!client)
        return std::unexpected(
            boundary::wallet_error_new(Kind::other, "the http transport cannot be made: " + client.error().message()));
    n->http = std::make_shared<foreign::HttpTransport>(*client, n->answers);

    tor::TorTransportSettings ts;
    ts.max_answer = tuning.http.answer_limit;
    ts.connect_timeout = ms(tuning.tor.connect_timeout);
    ts.request_timeout = ms(tuning.tor.request_timeout);
    n->tor_transport = std::make_shared<tor::TorTransport>(ts, n->answers);
    // The transport is also held by the wallet's registry and may outlive this object. A weak
    // pointer keeps it from holding the Tor session alive; once that session is gone the source
    // answers that there is no SOCKS address.
    std::weak_ptr<tor::TorSession> weak = n->routes;
    n->tor_transport->install_socks_source([weak]() -> std::optional<boost::asio::ip::tcp::endpoint> {
        auto r = weak.lock();
        return r ? r->socks_address() : std::nullopt;
    });

    // Tor-bound node and relay connections wait for an expected Tor at most as long as their own request may take.
    n->node_dial = std::make_shared<tor::TorNodeDial>(n->routes->node_route(), ms(tuning.node.connect_timeout),
                                                      ms(tuning.node.request_timeout), n->onion_routes);
    n->relay_tor = tor::TorRelayAccess::make(n->routes->relay_route(), ms(tuning.murabox.tor_connect_timeout));
    return n;
}

void SessionNetwork::register_transports(transport::TransportRegistry& registry,
                                         std::vector<std::string>& names) const {
    registry.register_transport(http);
    registry.register_transport(tor_transport);
    names.emplace_back(foreign::kHttpTransport);
    names.emplace_back(tor::kTorTransport);
}

void SessionNetwork::attach(std::shared_ptr<wallet::Wallet> wallet, std::shared_ptr<wallet::TaskRuntime> tasks,
                            const CheckedTuning& tuning, const fs::path& folder) {
    foreign::direct::DirectSettings ds;
    ds.server.header_timeout = ms(tuning.http.header_timeout);
    ds.server.body_timeout = ms(tuning.http.body_timeout);
    ds.server.request_timeout = ms(tuning.http.request_timeout);
    ds.server.answer_timeout = ms(tuning.http.answer_timeout);
    ds.server.max_connections = tuning.http.max_connections;
    ds.server.max_connections_per_address = tuning.http.max_connections_per_address;
    ds.server.requests_per_minute = tuning.http.requests_per_minute;
    ds.server.receives_per_minute = tuning.http.receives_per_minute;
    ds.executors = [tasks]() -> boost::asio::any_io_executor { return tasks->executor(); };
    ds.on_own_thread = [tasks] { return tasks->on_own_thread(); };
    // Made before the SessionTor below, which takes it as an argument. The wallet is passed as a
    // copy here and moved only at its last use there.
    direct = foreign::direct::DirectPayments::make(wallet, http, std::move(ds));
    SessionTor::Settings st;
    st.deadlines.bootstrap = tuning.tor.bootstrap_timeout;
    st.deadlines.cold_bootstrap = tuning.tor.cold_bootstrap_timeout;
    st.deadlines.stall = tuning.tor.stall_timeout;
    st.deadlines.cold_stall = tuning.tor.cold_stall_timeout;
    st.deadlines.publish = tuning.tor.publish_timeout;
    tor = std::make_shared<SessionTor>(st, folder, routes, std::move(wallet), direct, std::move(tasks));
}

void SessionNetwork::stop_all() {
    // Session::lock() and the session's destructor both come here, so this can run twice on one
    // session, and also before attach() when an open fails early.
    if (tor) tor->stop(SessionTor::StopMode::lock);
    if (direct) {
        // The listener stops before the receives are ended, so that it does not begin new ones
        // while the old ones are being waited for.
        direct->stop_http_listener();
        // Waits for the receives a listener began, unless called on one of
        // the runtime's threads (then they are only told to end).
        if (!direct->end_receives())
            logging::event(logging::LogLevel::warn, "korvo_ffi::servers",
                           "a listener receive still runs after the lock");
    }
}

}  // namespace korvo::ffi::session
