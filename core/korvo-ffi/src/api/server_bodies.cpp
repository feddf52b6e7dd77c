// Bodies of the server calls: the tip of a node named by a configuration,
// with or without an open wallet, and the switch of an open wallet's node
// and relay. An open wallet's node traffic, probes included, goes by the
// session's node route: while Tor is expected it waits for Tor (within the
// request's own limit) and never goes direct.
#include <chrono>
#include <filesystem>

#include "korvo/log/log.hpp"

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "korvo/node/client.hpp"
#include "korvo/tor/socks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "logging/hub.hpp"
#include "session/tuning.hpp"

namespace korvo::ffi::glue {

namespace {

using Kind = bridge::WalletErrorKind;
namespace fs = std::filesystem;

/// The host part of a node address for the log: after "://", up to the
/// first "/", "?" or "#", without any user information.
std::string node_host(std::string_view url) {
    if (const auto at = url.find("://"); at != std::string_view::npos) url.remove_prefix(at + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return std::string(url);
}

/// Whether the configuration names the open wallet: same chain, and a folder
/// that resolves to the wallet's own.
bool same_wallet(const session::Session& s, const b::WalletConfig& c) {
    if (c.chain != s.config().chain) return false;
    std::error_code ec;
    const auto canonical = fs::canonical(c.data_dir, ec);
    return !ec && canonical == fs::path(s.folder());
}

}  // namespace

BodyResult<b::calls::node_tip> Body<b::calls::node_tip>::run(RuntimeArg, b::WalletConfig config) {
    auto tuning = session::check_tuning(config.net);
    if (!tuning) co_return std::unexpected(tuning.error());
    // No session, no Tor: a route that stays off, so that an onion node is
    // refused rather than looked up directly.
    auto dial = std::make_shared<tor::TorNodeDial>(std::make_shared<tor::TorRouteCell>(tuning->tor.connect_timeout),
                                                   tuning->node.connect_timeout, tuning->node.request_timeout);
    auto client = session::build_node_client(config, *tuning, std::move(dial));
    if (!client) co_return std::unexpected(client.error());
    co_return co_await session::node_tip(**client);
}

BodyResult<b::calls::DodiVoviru_node_tip_for> Body<b::calls::DodiVoviru_node_tip_for>::run(WalletArg w,
                                                                                           b::WalletConfig config) {
    if (auto ok = w->require_unlocked(); !ok) co_return std::unexpected(ok.error());
    std::shared_ptr<node::NodeClient> client;
    {
        std::lock_guard lk(w->probe_mutex());
        auto key = std::make_pair(config.node_url, config.node_api_secret);
        if (w->probe_key == key && w->probe_client) {
            client = w->probe_client;
        } else {
            auto made = session::build_node_client(config, w->tuning(), w->network().node_dial);
            if (!made) co_return std::unexpected(made.error());
            // The probe weighs its first tip against what the wallet's own
            // client holds (seeded at the open from the stored tip): a new
            // client would take any tip as its first, a jump included.
            if (const auto& own = w->wallet().context().node)
                if (const auto mark = own->watermark()) {
                    const auto now = own->now();
                    const auto since = now > mark->recorded_at ? now - mark->recorded_at : std::chrono::nanoseconds(0);
                    node::client::seed_tip(**made, mark->tip, mark->allowance + since);
                }
            w->probe_key = std::move(key);
            w->probe_client = *made;
            client = *made;
        }
    }
    co_return co_await session::node_tip(*client);
}

BodyResult<b::calls::DodiVoviru_set_servers> Body<b::calls::DodiVoviru_set_servers>::run(WalletArg w,
                                                                                         b::WalletConfig config) {
    // Alone on the wallet: running operations end first, new ones wait.
    auto hold = co_await w->servers_gate().exclusive();
    if (auto ok = w->require_unlocked(); !ok) co_return std::unexpected(ok.error());
    if (!same_wallet(*w, config))
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "servers are switched for the open wallet only"));
    auto client = session::build_node_client(config, w->tuning(), w->network().node_dial);
    if (!client) co_return std::unexpected(client.error());
    const bool has_relay = w->relay() != nullptr;
    if (has_relay != !config.murabox_domain.empty())
        co_return std::unexpected(boundary::wallet_error_static(
            Kind::invalidArgument, "murabox is turned on or off by opening the wallet again"));
    if (has_relay) {
        auto endpoint = session::check_murabox_domain(config);
        if (!endpoint) co_return std::unexpected(endpoint.error());
        if (!(*endpoint == w->relay()->handle()->config().endpoint)) {
            auto switched = co_await w->switch_relay(config);
            if (!switched) co_return std::unexpected(switched.error());
            korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::session::servers", "murabox relay switched",
                             {{"relay", config.murabox_domain}});
        }
    }
    w->node()->replace_transport((*client)->transport());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::session::servers", "node switched",
                     {{"node", node_host(config.node_url)}});
    co_return b::Unit{};
}

}  // namespace korvo::ffi::glue
