// Routes to relays, onion routes, discovery and the discovery answer reader.
#include "korvo/murabox/tunnel.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/murabox/constants.hpp"
#include "log.hpp"
#include "utf8.hpp"

namespace korvo::murabox {

using namespace boost::asio::experimental::awaitable_operators;
namespace sys = boost::system;

namespace {

// ASCII letters only and independent of the locale: 'H' becomes 'h', while a byte such as 0xC4
// stays as it is.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first, because std::equal reads as many characters from b as a has.
bool iequal(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

/// An optional "+", then digits, no overflow of 64 bits.
std::optional<std::uint64_t> length_value(std::string_view v) noexcept { return crypto::parse_plus_digits(v); }

// The result has at least one element, even for an empty head, and answer_body relies on that when
// it calls front(). The views point into the text behind head, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view head) {
    std::vector<std::string_view> out;
    for (;;) {
        auto p = head.find("\r\n");
        out.push_back(head.substr(0, p));
        if (p == std::string_view::npos) break;
        head.remove_prefix(p + 2);
    }
    return out;
}

}  // namespace

// --- the switch cell --------------------------------------------------------------

std::uint8_t RouteCell::value() const {
    std::lock_guard l(mu_);
    return value_;
}

std::uint64_t RouteCell::version() const {
    std::lock_guard l(mu_);
    return version_;
}

// The version goes up even when the value stays the same, so each call wakes the waiters. They are
// taken out under the lock and cancelled after it is released.
void RouteCell::set(std::uint8_t value) {
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
    {
        std::lock_guard l(mu_);
        value_ = value;
        ++version_;
        waiters.swap(waiters_);
    }
    // A timer must not be used from two threads at once, so the cancel is posted to the timer's
    // own executor. A weak pointer that no longer locks belongs to a waiter that has gone.
    for (auto& w : waiters)
        if (auto t = w.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
}

// Returns the new version, at once if it already differs from seen. Getting seen back means that
// the wait was cancelled, which route_changed uses to stop.
asio::awaitable<std::uint64_t> RouteCell::wait_change(std::uint64_t seen) {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        // The timer serves as a signal: it has no real expiry, and set() ends the wait by
        // cancelling it.
        auto timer = std::make_shared<asio::steady_timer>(ex, SteadyClock::time_point::max());
        {
            // Comparing and registering happen under one lock, so a set() either shows in version_
            // here or finds the timer in the list.
            std::lock_guard l(mu_);
            if (version_ != seen) co_return version_;
            waiters_.push_back(timer);
        }
        sys::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        std::lock_guard l(mu_);
        // Woken without a change: the waiting task was cancelled.
        if (version_ == seen) co_return seen;
        co_return version_;
    }
}

// --- Tor through SOCKS ---------------------------------------------------------------

asio::awaitable<std::expected<tcp::socket, std::string>> SocksTorAccess::connect_stream(std::string host,
                                                                                        std::uint16_t port) {
    auto s = co_await node::dial::socks5_connect(socks_, std::move(host), port);
    if (!s) co_return std::unexpected(s.error().message());
    co_return std::move(*s);
}

bool SocksTorAccess::is_onion_host(std::string_view text) { return canonical_onion_v3(text); }

bool canonical_onion_v3(std::string_view text) {
    constexpr std::string_view suffix = ".onion";
    // 56 base32 characters of 5 bits are 280 bits, exactly the 35 bytes tested below: 32 of key, 2
    // of checksum and 1 of version.
    if (text.size() != 56 + suffix.size() || !text.ends_with(suffix)) return false;
    auto raw = crypto::base32_lower_decode(text.substr(0, 56));
    if (!raw || raw->size() != 35 || (*raw)[34] != 3) return false;
    constexpr std::string_view tag = ".onion checksum";
    // The buffer is filled with 3, so its last byte already holds the version. The tag takes 15
    // bytes and the key 32, which leaves byte 47 of the 48 untouched.
    crypto::Bytes check(tag.size() + 33, 3);
    std::copy(tag.begin(), tag.end(), check.begin());
    std::copy(raw->begin(), raw->begin() + 32, check.begin() + static_cast<std::ptrdiff_t>(tag.size()));
    const auto sum = crypto::sha3_256(check);
    if ((*raw)[32] != sum[0] || (*raw)[33] != sum[1]) return false;
    // Canonical: encoding the bytes again gives the same text.
    return crypto::base32_lower(*raw) == text.substr(0, 56);
}

// --- onion routes ---------------------------------------------------------------------

std::vector<OnionRoute> OnionRoutes::list() const {
    // Hands out a copy, so callers can walk the routes without holding the lock while replace()
    // swaps the list.
    std::shared_lock l(mu_);
    return routes_;
}

void OnionRoutes::replace(std::vector<OnionRoute> routes) {
    std::unique_lock l(mu_);
    routes_ = std::move(routes);
}

// --- the tunnel -------------------------------------------------------------------------

/// One relay's onion: unset, an onion, or "no onion"; filled by one attempt at a time.
struct Tunnel::Cell {
    std::mutex mu;
    // Once true, an empty onion means the relay is known to have none. It stays false after a
    // network failure, so a later connection can ask again.
    bool set{false};
    std::optional<std::pair<std::string, std::uint16_t>> onion;
    bool filling{false};
    // Weak pointers, so that a task which gave up waiting does not have its timer kept alive by
    // the cell.
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
};

Tunnel::Tunnel(TlsSettings tls, std::shared_ptr<TorAccess> tor, std::shared_ptr<OnionRoutes> routes,
               TunnelLimits limits)
    : tls_(std::move(tls)), tor_(std::move(tor)), routes_(std::move(routes)), limits_(limits) {}

std::uint64_t Tunnel::discoveries_started() const noexcept {
    std::lock_guard l(mu_);
    return discoveries_;
}

// A local host is reached directly whatever the switch says, and so is each relay when there is no
// Tor access or no switch. The switch is read anew on each call, so the answer can change between
// calls.
bool Tunnel::route_is_tor(const transport::RelayEndpoint& endpoint) const {
    if (transport::address::is_local_host(endpoint.host)) return false;
    return tor_ && tor_->relay_route() && tor_->relay_route()->value() != 0;
}

asio::awaitable<std::expected<void, IoError>> Tunnel::check_public_name(const transport::RelayEndpoint& endpoint) {
    // Over Tor the name is not looked up from here, so there is nothing to check and the call
    // succeeds.
    if (!endpoint.public_only || route_is_tor(endpoint)) co_return std::expected<void, IoError>{};
    auto checking = relay_connect::check_public_name(endpoint, lookup_);
    co_return co_await std::move(checking);
}

// Over Tor the limit is raised but never lowered: a limit of 10 s with tor_connect at 60 s gives
// 60 s, and one of 90 s stays 90 s.
std::chrono::milliseconds Tunnel::connect_limit(const transport::RelayEndpoint& endpoint,
                                                std::chrono::milliseconds limit) const {
    return route_is_tor(endpoint) ? std::max(limit, limits_.tor_connect) : limit;
}

asio::awaitable<void> Tunnel::route_changed(transport::RelayEndpoint endpoint, bool used_tor) {
    auto cell = tor_ ? tor_->relay_route() : nullptr;
    if (!cell) {
        // No switch to follow: the route never changes.
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer never(ex, SteadyClock::time_point::max());
        sys::error_code ec;
        co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        co_return;
    }
    auto seen = cell->version();
    for (;;) {
        const auto now = co_await cell->wait_change(seen);
        if (now == seen) co_return;  // cancelled
        seen = now;
        // Only a change between direct and Tor counts. A switch going from 1 to 2 wakes the loop,
        // but both values mean Tor and it waits on.
        if (route_is_tor(endpoint) != used_tor) co_return;
    }
}

// The cell is made on first use for a host and port. The shared pointer lets a connection work
// with it after mu_ is released, under the cell's own lock.
std::shared_ptr<Tunnel::Cell> Tunnel::cell_for(const transport::RelayEndpoint& endpoint) {
    std::lock_guard l(mu_);
    auto& c = cells_[{endpoint.host, endpoint.port}];
    if (!c) c = std::make_shared<Cell>();
    return c;
}

// Over Tor the target is picked in this order: a configured onion route, the given onion, the
// onion remembered or discovered for the relay, and last the relay's own host. A failed discovery
// therefore does not fail the connection.
asio::awaitable<std::expected<RelayStream, IoError>> Tunnel::connect_relay(
    const transport::RelayEndpoint& endpoint, std::optional<std::pair<std::string, std::uint16_t>> given_onion) {
    if (!route_is_tor(endpoint)) co_return co_await relay_connect::direct(endpoint, tls_, lookup_);
    // A plain endpoint is refused over Tor before any stream is opened.
    if (endpoint.plain) co_return std::unexpected(IoError{std::string(kPlainToRemoteHost), true});

    std::pair<std::string, std::uint16_t> target{endpoint.host, endpoint.port};
    bool have_target = false;
    if (auto r = tunnel::find_onion_route(*routes_, endpoint.host, endpoint.port)) {
        target = *r;
        have_target = true;
    }
    if (!have_target && given_onion) {
        // An onion with port 0 or an invalid name is treated as if none had been given, and the
        // search goes on with the cell.
        if (given_onion->second != 0 && tor_->is_onion_host(given_onion->first)) {
            target = *given_onion;
            have_target = true;
        } else {
            log::event(log::Level::Debug, log::kTunnel, "murabox onion given for the relay is not valid, ignored");
        }
    }
    if (!have_target) {
        auto cell = cell_for(endpoint);
        auto ex = co_await asio::this_coro::executor;
        // Take the right to fill the cell, or wait for the one who has it.
        for (;;) {
            std::shared_ptr<asio::steady_timer> timer;
            {
                std::lock_guard l(cell->mu);
                // The loop ends when the cell has its value, or when nobody is filling it and this
                // task takes that right. After an attempt without an answer, one woken waiter
                // takes over and the others wait again.
                if (cell->set || !cell->filling) {
                    if (!cell->set) cell->filling = true;
                    break;
                }
                timer = std::make_shared<asio::steady_timer>(ex, SteadyClock::time_point::max());
                cell->waiters.push_back(timer);
            }
            sys::error_code ec;
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        bool filling = false;
        {
            std::lock_guard l(cell->mu);
            // If the cell is still unset here, this task is the one that holds the right to fill
            // it, as the loop above ends in no other way.
            if (cell->set) {
                // A cell set without an onion leaves the target at the relay's own host and port.
                if (cell->onion) target = *cell->onion;
            } else {
                filling = true;
            }
        }
        if (filling) {
            // Whatever ends this attempt (an answer, or the caller giving up
            // on it), the right to fill the cell is handed on.
            struct Handover {
                std::shared_ptr<Cell> cell;
                // The outer optional tells whether the attempt brought an answer at all; the inner
                // one is empty when that answer was "no onion". Left empty, the cell stays unset.
                std::optional<std::optional<std::pair<std::string, std::uint16_t>>>
                    result;  // set: the cell's new value
                // A destructor does this because the coroutine can be destroyed or left by an
                // exception during discovery. Without it, filling would stay true and later
                // connections to this relay would wait for good.
                ~Handover() {
                    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
                    {
                        std::lock_guard l(cell->mu);
                        if (result) {
                            cell->set = true;
                            cell->onion = *result;
                        }
                        cell->filling = false;
                        waiters.swap(cell->waiters);
                    }
                    for (auto& w : waiters)
                        if (auto t = w.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
                }
            } handover{cell, std::nullopt};
            auto& result = handover.result;
            const auto key = std::pair{endpoint.host, endpoint.port};
            bool backing_off = false;
            {
                // While a back-off runs, discovery is skipped and the cell stays unset, so this
                // connection goes to the relay's own host through Tor.
                std::lock_guard l(mu_);
                auto it = backoff_.find(key);
                backing_off = it != backoff_.end() && it->second > SteadyClock::now();
            }
            if (!backing_off) {
                auto found = co_await discover(endpoint);
                if (found) {
                    target = *found;
                    result.emplace(*found);
                } else if (!found.error().is_network()) {
                    log::event(log::Level::Debug, log::kTunnel, "murabox relay names no onion",
                               {{"error", found.error().message()}});
                    result.emplace(std::nullopt);
                } else {
                    log::event(log::Level::Debug, log::kTunnel, "murabox relay could not be asked for its onion",
                               {{"error", found.error().message()}});
                    std::lock_guard l(mu_);
                    const auto now = SteadyClock::now();
                    // Tested by subtraction, because adding a very large discovery_retry to now
                    // would overflow the time point.
                    if (SteadyClock::time_point::max() - now > limits_.discovery_retry)
                        backoff_[key] = now + limits_.discovery_retry;
                }
            }
        }
    }
    log::event(log::Level::Debug, log::kTunnel, "murabox relay through tor",
               {{"onion", target.first.ends_with(".onion") ? "true" : "false"}});
    auto stream = co_await tor_->connect_stream(target.first, target.second);
    if (!stream) co_return std::unexpected(IoError{stream.error(), false});
    // TLS is given the relay's endpoint and not the onion target, so the onion only changes the
    // way the relay is reached.
    co_return co_await relay_connect::wrap_tls(std::move(*stream), endpoint, tls_);
}

// Fetches the raw answer, head and body, and leaves the judging to answer_body. It sets no time
// limit of its own; discover() puts one around it.
asio::awaitable<std::expected<std::string, DiscoveryError>> Tunnel::discover_onion(std::string host) {
    using K = DiscoveryError::Kind;
    {
        std::lock_guard l(mu_);
        ++discoveries_;
    }
    auto socket = co_await tor_->connect_stream(host, kDiscoveryPort);
    if (!socket) co_return std::unexpected(DiscoveryError{K::ConnectFailed});
    const transport::RelayEndpoint tls_end{host, kDiscoveryPort, false};
    auto wrapped = co_await relay_connect::wrap_tls(std::move(*socket), tls_end, tls_);
    if (!wrapped) co_return std::unexpected(DiscoveryError{K::ConnectFailed});
    auto& tls = std::get<TlsStream>(wrapped->stream);
    const std::string request = "GET " + std::string(kDiscoveryPath) + " HTTP/1.1\r\nHost: " + host +
                                "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    sys::error_code ec;
    co_await asio::async_write(tls, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(DiscoveryError{K::ConnectFailed});
    std::string answer;
    std::array<char, kDiscoveryChunk> chunk;
    for (;;) {
        const auto n = co_await tls.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        // The bytes are kept before ec is looked at, so data that arrives together with the end of
        // the stream is not lost.
        answer.append(chunk.data(), n);
        // Checked after each chunk, so the answer outgrows the limit by at most one chunk before
        // it is refused.
        if (answer.size() > kMaxDiscoveryAnswer) co_return std::unexpected(DiscoveryError{K::AnswerTooLarge});
        if (ec) {
            // A stream cut without a proper TLS close counts as the end too. If the head declared
            // a length, answer_body still refuses a body that is too short.
            if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) break;
            co_return std::unexpected(DiscoveryError{K::ConnectFailed});
        }
        // Ends the reading once the declared length has arrived, without waiting for the relay to
        // close.
        if (tunnel::answer_complete(answer)) break;
    }
    sys::error_code ignored;
    beast::get_lowest_layer(tls).socket().close(ignored);
    co_return answer;
}

asio::awaitable<std::expected<std::pair<std::string, std::uint16_t>, DiscoveryError>> Tunnel::discover(
    const transport::RelayEndpoint& endpoint) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, limits_.discovery);
    // The operator lets the exchange and the timer race and cancels the loser. Index 1 means the
    // timer finished first, so the limit covers connecting, TLS and reading together.
    auto r = co_await (discover_onion(endpoint.host) || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::unexpected(DiscoveryError{DiscoveryError::Kind::TimedOut});
    auto& raw = std::get<0>(r);
    if (!raw) co_return std::unexpected(raw.error());
    // body is a view into the string held by r, so r must stay alive until read_document is done
    // with it.
    auto body = tunnel::answer_body(*raw);
    if (!body) co_return std::unexpected(body.error());
    auto doc = tunnel::read_document(*body);
    if (!doc) co_return std::unexpected(doc.error());
    co_return tunnel::check_document(*doc, endpoint, *tor_);
}

namespace tunnel {

std::shared_ptr<Tunnel> new_tunnel(TlsSettings tls, std::shared_ptr<TorAccess> tor, std::shared_ptr<OnionRoutes> routes,
                                   TunnelLimits limits) {
    // connect_relay dereferences the routes without a test, so a null pointer is replaced by an
    // empty table.
    if (!routes) routes = std::make_shared<OnionRoutes>();
    return std::make_shared<Tunnel>(std::move(tls), std::move(tor), std::move(routes), limits);
}

std::optional<std::pair<std::string, std::uint16_t>> find_onion_route(const OnionRoutes& routes, std::string_view host,
                                                                      std::uint16_t port) {
    // The first match wins, so the order of the list matters when a relay is entered twice. Hosts
    // are compared without regard to case, ports exactly.
    for (const auto& r : routes.list())
        if (iequal(r.relay_host, host) && r.relay_port == port) return std::pair{r.onion_host, r.onion_port};
    return std::nullopt;
}

void set_onion_routes(OnionRoutes& routes, std::vector<OnionRoute> list) { routes.replace(std::move(list)); }

void set_route_value(RouteCell& cell, std::uint8_t value) { cell.set(value); }

// False means only that reading must go on: the head is unfinished, has no usable length, or the
// body is still short. It does not judge whether the answer is acceptable.
bool answer_complete(std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    std::string head(bytes.substr(0, end));
    std::transform(head.begin(), head.end(), head.begin(), lower);
    for (auto line : lines_of(head)) {
        if (!line.starts_with("content-length:")) continue;
        // 15 is the length of "content-length:" with its colon.
        auto n = length_value(trim(line.substr(15)));
        if (!n) return false;
        // With the blank line found at 40 and a declared length of 10, the answer is complete from
        // 54 bytes on. The subtraction cannot go below zero, as the four bytes at end were found.
        return bytes.size() - end - 4 >= *n;
    }
    return false;
}

// Accepts only a 200 answer whose body can be taken as it stands, and returns a view into bytes,
// so the caller must keep them alive.
std::expected<std::string_view, DiscoveryError> answer_body(std::string_view bytes) {
    using K = DiscoveryError::Kind;
    const auto not_ok = std::unexpected(DiscoveryError{K::NotOkAnswer});
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return not_ok;
    const auto head = bytes.substr(0, end);
    // Only the head is tested here; the body is passed on unchecked.
    if (!detail::valid_utf8(head)) return not_ok;
    const auto body = bytes.substr(end + 4);
    auto lines = lines_of(head);
    const auto status = lines.front();
    const auto sp = status.find(' ');
    if (sp == std::string_view::npos) return not_ok;
    const auto version = status.substr(0, sp);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return not_ok;
    auto rest = status.substr(sp + 1);
    // Takes the text up to the next space, so "200 OK" passes and so does a bare "200" without a
    // reason.
    if (rest.substr(0, rest.find(' ')) != "200") return not_ok;
    std::optional<std::uint64_t> declared;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) return not_ok;
        const auto name = lines[i].substr(0, colon);
        const auto value = trim(lines[i].substr(colon + 1));
        // Chunked or otherwise encoded bodies are not decoded here, so any such header refuses the
        // answer.
        if (iequal(name, "transfer-encoding")) return not_ok;
        if (iequal(name, "content-length")) {
            auto n = length_value(value);
            if (!n) return not_ok;
            if (*n > kMaxDiscoveryBody) return std::unexpected(DiscoveryError{K::AnswerTooLarge});
            declared = *n;
        }
    }
    // Without a declared length the body is whatever came before the stream ended.
    if (!declared) return body;
    if (body.size() < *declared) return not_ok;
    // Bytes beyond the declared length are dropped: 12 received with 10 declared gives 10.
    return body.substr(0, *declared);
}

std::expected<std::pair<std::string, std::uint16_t>, DiscoveryError> check_document(
    const Document& d, const transport::RelayEndpoint& endpoint, TorAccess& tor) {
    using K = DiscoveryError::Kind;
    // The document must name the very relay that was asked, with the same domain, TLS name and
    // port. Otherwise an onion belonging to another relay would be stored in this one's cell.
    if (!iequal(d.domain, endpoint.host) || !iequal(d.tls_name, endpoint.host) || d.port != endpoint.port)
        return std::unexpected(DiscoveryError{K::OtherRelay});
    if (d.onion_port == 0 || !tor.is_onion_host(d.onion)) return std::unexpected(DiscoveryError{K::NoValidOnion});
    return std::pair{d.onion, d.onion_port};
}

}  // namespace tunnel
}  // namespace korvo::murabox
