/*
 * Checks relay domains, builds the client handle of a relay and keeps a wallet's listener and
 * transports pointed at the relay in use. A server switch makes a second SessionRelay and swaps it
 * into the RelaySlot; SlotTransport and SlotNoticePoster ask that slot anew on each call, so they
 * need no rebuilding. ListenerSlot passes stop tokens between the caller that starts, stops or
 * switches a listener and the loop that runs it, under its own mutex.
 */
#include "session/relay.hpp"

#include <utility>

#include "api/errors.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "session/session.hpp"

namespace korvo::ffi::session {

// Walks the name once, with label counting the bytes since the last dot. In "a-b.c" it climbs to
// 3, falls to 0 at the dot and ends at 1, which passes. A count of 0 at a dot or at the end
// catches "", ".a", "a..b" and "a."; prev catches "a-.b" and "a-". An IPv4 address passes as
// digits and dots, an IPv6 literal fails on its colon.
bool is_host_name(std::string_view d) noexcept {
    if (d.empty() || d.size() > 253) return false;
    std::size_t label = 0;
    char prev = '.';
    for (char c : d) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '.') {
            if (label == 0 || prev == '-') return false;
            label = 0;
        } else if (c == '-') {
            if (label == 0) return false;
            ++label;
        } else if (alnum) {
            ++label;
        } else {
            return false;
        }
        prev = c;
    }
    return label != 0 && prev != '-';
}

std::expected<transport::RelayEndpoint, bridge::WalletError> check_murabox_domain(const bridge::WalletConfig& config) {
    // An empty domain fails here too, so open_session() skips the relay for one, while a switch to
    // one is refused.
    if (!is_host_name(config.murabox_domain))
        return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                             "murabox domain is not a host name"));
    const bool local = transport::address::is_local_host(config.murabox_domain);
    return transport::address::relay_endpoint(config.murabox_domain, config.murabox_port, local);
}

std::expected<std::shared_ptr<SessionRelay>, bridge::WalletError> make_session_relay(
    const bridge::WalletConfig& config, const CheckedTuning& tuning, std::shared_ptr<crypto::RandomSource> random,
    std::shared_ptr<murabox::TorAccess> tor, std::shared_ptr<murabox::OnionRoutes> routes) {
    auto endpoint = check_murabox_domain(config);
    if (!endpoint) return std::unexpected(endpoint.error());
    murabox::Tuning t;
    t.connect_timeout = tuning.murabox.connect_timeout;
    t.response_timeout = tuning.murabox.response_timeout;
    t.ping_interval = tuning.murabox.ping_interval;
    t.drain_timeout = tuning.murabox.drain_timeout;
    t.reconnect_min = tuning.murabox.reconnect_min;
    t.reconnect_max = tuning.murabox.reconnect_max;
    auto tls = murabox::relay_connect::tls_settings();
    if (!tls)
        return std::unexpected(boundary::wallet_error_new(bridge::WalletErrorKind::io,
                                                          "relay connections cannot be made: " + tls.error().text));
    auto tunnel = murabox::tunnel::new_tunnel(std::move(*tls), std::move(tor), std::move(routes), {});
    const auto port = endpoint->port;
    auto handle = murabox::client::new_handle(murabox::client::new_config(*endpoint, t), std::move(tunnel), true,
                                              std::move(random));
    // Port 443 is recorded as no port at all, while another such as 8443 is kept. The port is the
    // endpoint's, as settled by the domain check.
    wallet::RelayConfig relay{network_of(config.chain), config.murabox_domain,
                              port == 443 ? std::nullopt : std::optional<std::uint16_t>(port)};
    return std::make_shared<SessionRelay>(std::move(handle), std::move(relay));
}

std::shared_ptr<wallet::inbox::ListenerState> ListenerSlot::claim() {
    std::lock_guard lk(mu_);
    // A raised token does not block a new claim, even if the loop that held it is still winding
    // down; the run lock is what keeps the two loops apart.
    if (token_ && !token_->stop_asked()) return nullptr;
    token_ = wallet::new_listener_state();
    return token_;
}

void ListenerSlot::stop() {
    // A copy of the pointer keeps the token alive after the lock is dropped, even if claim() or
    // hand_over() changes the slot meanwhile.
    std::shared_ptr<wallet::inbox::ListenerState> t;
    {
        std::lock_guard lk(mu_);
        t = token_;
    }
    if (t) t->mark_stopped();  // outside the slot lock: marking runs the token's watchers
}

bool ListenerSlot::running() const {
    std::lock_guard lk(mu_);
    return token_ && !token_->stop_asked();
}

std::shared_ptr<wallet::inbox::ListenerState> ListenerSlot::hand_over(
    std::shared_ptr<wallet::inbox::ListenerState> next) {
    std::lock_guard lk(mu_);
    if (!token_ || token_->stop_asked()) return nullptr;
    // With A running, hand_over(B) puts B in both places and returns A. A stop() that comes before
    // the loop has fetched B raises B, and take_handover() then answers none, so the stop is not
    // lost in the switch.
    handover_ = next;
    return std::exchange(token_, std::move(next));
}

std::shared_ptr<wallet::inbox::ListenerState> ListenerSlot::take_handover() {
    std::lock_guard lk(mu_);
    // Emptied before the check, so one switch's token is given out at most once, raised or not.
    auto t = std::exchange(handover_, nullptr);
    if (t && t->stop_asked()) return nullptr;
    return t;
}

std::string_view SlotTransport::name() const { return murabox::kTransportName; }

boost::asio::awaitable<std::expected<void, transport::TransportError>> SlotTransport::deliver(
    std::string destination, transport::SlatePayload payload) {
    // The local pointer keeps this relay alive across the wait, even if a switch replaces it
    // meanwhile. The slot must already hold a relay; open_session() fills it before it registers
    // this transport.
    auto relay = slot_->current();
    murabox::RelayTransport through(relay->handle());
    auto r = co_await through.deliver(std::move(destination), std::move(payload));
    co_return r;
}

boost::asio::awaitable<std::expected<wallet::SlateDeliverer::Reach, transport::TransportError>>
SlotTransport::deliver_reach(std::string destination, transport::SlatePayload payload) {
    auto relay = slot_->current();
    murabox::RelayTransport through(relay->handle());
    auto r = co_await through.deliver_reach(std::move(destination), std::move(payload));
    co_return r;
}

std::optional<std::string> SlotNoticePoster::peer_key(std::string_view destination, wallet::Network network) const {
    auto relay = slot_->current();
    return murabox::RelayNoticePoster(relay->handle()).peer_key(destination, network);
}

boost::asio::awaitable<std::expected<void, transport::TransportError>> SlotNoticePoster::post(
    std::string destination, wallet::murabox_notice::RelayNotice notice) {
    auto relay = slot_->current();
    murabox::RelayNoticePoster through(relay->handle());
    auto r = co_await through.post(std::move(destination), std::move(notice));
    co_return r;
}

}  // namespace korvo::ffi::session
