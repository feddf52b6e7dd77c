/*
 * Delivers a slate to another wallet's onion address through Tor's SOCKS proxy and keeps the
 * answer. deliver runs send_over_tor, which makes one HTTP post to check the version and a second
 * to hand over the slate, each on its own connection from post_over_tor. An answer whose slate id
 * matches goes to answers_. A failure is returned as text, while its typed form waits in failure_
 * for take_failure. mu_ guards the source of the proxy address and failures_mu_ guards the stored
 * failure.
 */
#include "korvo/tor/transport.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "korvo/tor/socks.hpp"
#include "log.hpp"

namespace korvo::tor {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace boost::asio::experimental::awaitable_operators;
using TK = TorTransportError::Kind;

// Tells the failure without its cause; chain adds the cause for the kinds that carry one.
std::string TorTransportError::message() const {
    switch (kind) {
        case TK::NotRunning: return "tor is not running";
        case TK::Address: return "invalid onion address";
        case TK::Socks: return "could not reach the other wallet over tor";
        case TK::Exchange: return "the exchange with the other wallet failed";
        case TK::Timeout: return "the other wallet did not answer in time";
        case TK::Status: return fmt::format("the other wallet answered with http status {}", status);
        case TK::NotFound: return "the other wallet has no foreign api at this address";
        case TK::ResponseTooLarge: return fmt::format("the answer is larger than {} bytes", max);
        case TK::Rpc: return "the answer could not be read";
        case TK::NoCommonVersion: return "the other wallet offers no slate version this wallet sends";
    }
    return "the exchange with the other wallet failed";
}

// Address, Socks and Rpc each fill a field with the underlying error, which is appended here after
// a colon. The other kinds have no such field to tell, so their text equals message().
std::string TorTransportError::chain() const {
    switch (kind) {
        case TK::Address: return fmt::format("{}: {}", message(), tor::message(address));
        case TK::Socks: return fmt::format("{}: {}", message(), socks.message());
        case TK::Rpc: return fmt::format("{}: {}", message(), foreign::message(rpc));
        default: return message();
    }
}

// Tells a missing Tor from an unreachable onion. Neither is left for failures that point to no
// connection problem, such as a bad address, an http status or an unreadable answer.
TorErrorClass error_class(const TorTransportError& e) noexcept {
    using SK = node::dial::SocksError::Kind;
    switch (e.kind) {
        case TK::NotRunning: return TorErrorClass::TorUnavailable;
        case TK::Socks:
            // The proxy itself not there, or refusing this wallet: Tor is missing, not the onion.
            if (e.socks.kind == SK::ProxyUnreachable || e.socks.kind == SK::AuthRefused ||
                e.socks.kind == SK::Randomness)
                return TorErrorClass::TorUnavailable;
            return TorErrorClass::OnionUnreachable;
        // Here the proxy had already opened the connection, yet no complete answer came back, so
        // the onion still counts as unreachable.
        case TK::Timeout:
        case TK::Exchange: return TorErrorClass::OnionUnreachable;
        default: return TorErrorClass::Neither;
    }
}

// Hands out the stored failure once and clears it. The destination must be spelled as it was given
// to deliver; a failure stored for another one stays in place.
std::optional<TorTransportError> TorTransport::take_failure(std::string_view destination) {
    std::lock_guard l(failures_mu_);
    if (!failure_ || failure_->first != destination) return std::nullopt;
    auto f = std::move(failure_->second);
    failure_.reset();
    return f;
}

void TorTransport::install_socks_source(SocksSource source) {
    std::unique_lock l(mu_);
    source_ = std::move(source);
}
// Taking the lock exclusively waits for a call of the source made by socks_address, so none of
// those is still running when this returns. Later sends fail with NotRunning until a source is
// installed.
void TorTransport::remove_socks_source() {
    std::unique_lock l(mu_);
    source_ = nullptr;
}
// The source runs while the shared lock is held, so it must not install or remove a source on this
// transport: that would wait for the lock its own thread holds.
std::optional<tcp::endpoint> TorTransport::socks_address() const {
    std::shared_lock l(mu_);
    if (!source_) return std::nullopt;
    return source_();
}

namespace {
// Ignores letter case, so an id in upper case matches the same id in lower case. The parameters
// are unsigned char because std::tolower is undefined for negative values.
bool same_id(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Reads a decimal length with an optional plus sign: "+12" gives 12. An empty or non-numeric value
// gives nullopt, and the caller then skips its early size check.
std::optional<std::uint64_t> content_length(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        // Stops before n * 10 + 9 could overflow. The largest n let through is
        // 1844674407370955160, which becomes at most 18446744073709551609. Anything longer is
        // reported as the maximum, so it still compares as too large instead of wrapping to a
        // small number.
        if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Makes one POST on an open stream and returns the body of a 2xx answer. It has no time limit of
// its own; post_over_tor races it against a timer and owns the stream and host it refers to.
asio::awaitable<std::expected<std::string, TorTransportError>> exchange_over_tor(tcp::socket& stream,
                                                                                 const std::string& host,
                                                                                 std::string body,
                                                                                 std::uint64_t max_answer) {
    TorTransportError fail{.kind = TK::Exchange};
    http::request<http::string_body> req{http::verb::post, std::string(foreign::kForeignPath), 11};
    req.set(http::field::host, host);
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    req.prepare_payload();
    boost::system::error_code ec;
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(fail);
    // The header read may already take in the start of the body, so both reads must share this
    // buffer.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The status comes first; the size limit applies to the body read after it.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Under a lower limit, a long announced body could fail this read, and an error status would
    // then be told as Exchange.
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(fail);
    auto status = static_cast<std::uint16_t>(parser.get().result_int());
    // A 404 gets its own kind because it says the onion answered but has no foreign api at this
    // path.
    if (status == 404) co_return std::unexpected(TorTransportError{.kind = TK::NotFound});
    if (status < 200 || status > 299)
        co_return std::unexpected(TorTransportError{.kind = TK::Status, .status = status});
    auto too_large = TorTransportError{.kind = TK::ResponseTooLarge, .max = max_answer};
    // An announced length over the limit is refused without reading on: with a limit of 1000, 1000
    // passes and 1001 does not. An answer without a length, such as a chunked one, is held to the
    // limit during the read below.
    if (auto it = parser.get().find(http::field::content_length); it != parser.get().end()) {
        auto n = content_length(std::string_view(it->value().data(), it->value().size()));
        if (n && *n > max_answer) co_return std::unexpected(too_large);
    }
    parser.body_limit(max_answer);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit) co_return std::unexpected(too_large);
    if (ec) co_return std::unexpected(fail);
    co_return std::move(parser.get().body());
}
}  // namespace

// Opens a fresh connection for each call. connect_timeout bounds the way through the proxy, and
// request_timeout starts after that for the whole exchange. host and credentials are references,
// so the caller must keep them until this completes.
asio::awaitable<std::expected<std::string, TorTransportError>> TorTransport::post_over_tor(
    tcp::endpoint proxy, const std::string& host, const node::dial::SocksCredentials& credentials,
    std::string body) const {
    auto s = co_await socks::connect_via(proxy, host, 80, credentials, settings_.connect_timeout);
    if (!s) co_return std::unexpected(TorTransportError{.kind = TK::Socks, .socks = s.error()});
    tcp::socket stream = std::move(*s);
    asio::steady_timer timer(co_await asio::this_coro::executor, settings_.request_timeout);
    auto r = co_await (exchange_over_tor(stream, host, std::move(body), settings_.max_answer) ||
                       timer.async_wait(asio::use_awaitable));
    // Index 1 is the timer. The exchange was cancelled, so there is no answer to look at.
    if (r.index() == 1) co_return std::unexpected(TorTransportError{.kind = TK::Timeout});
    auto answer = std::move(std::get<0>(r));
    if (!answer)
        log(store::LogLevel::Debug, kTransportTarget, "foreign api connection ended",
            {{"transport", "tor"}, {"error", answer.error().message()}});
    co_return answer;
}

// Address and slate id are checked before anything goes over the network. Success means that an
// answer with the same slate id has been stored.
asio::awaitable<std::expected<void, TorTransportError>> TorTransport::send_over_tor(std::string destination,
                                                                                    transport::SlatePayload slate) {
    auto to = OnionAddress::parse(destination);
    if (!to) co_return std::unexpected(TorTransportError{.kind = TK::Address, .address = to.error()});
    auto id = foreign::transport_ops::slate_id_of(slate);
    if (!id) co_return std::unexpected(TorTransportError{.kind = TK::Rpc, .rpc = foreign::RpcError::SlateNotJson});
    // The address is read once and used for both posts and the retry, so a source replaced
    // meanwhile affects the next send only.
    auto proxy = socks_address();
    if (!proxy) co_return std::unexpected(TorTransportError{.kind = TK::NotRunning});
    auto host = to->text();
    // The torrc sets IsolateSOCKSAuth, so streams with different credentials do not share a
    // circuit. The version check and the slate post use the same pair.
    auto credentials = node::dial::isolation_credentials();
    if (!credentials) co_return std::unexpected(TorTransportError{.kind = TK::Socks, .socks = credentials.error()});

    auto check_version = [&]() -> asio::awaitable<std::expected<foreign::VersionAnswer, TorTransportError>> {
        auto answer = co_await post_over_tor(*proxy, host, *credentials, foreign::client::check_version_body());
        if (!answer) co_return std::unexpected(answer.error());
        auto v = foreign::client::read_version_answer(*answer);
        if (!v) co_return std::unexpected(TorTransportError{.kind = TK::Rpc, .rpc = v.error()});
        log(store::LogLevel::Debug, kTransportTarget, "foreign api version checked",
            {{"transport", "tor"}, {"v3", v->v3 ? "true" : "false"}, {"v2", v->v2 ? "true" : "false"}});
        co_return *v;
    };
    auto version = co_await check_version();
    // Only a timeout while connecting through the proxy is tried again, and only once. The slate
    // has not been sent at this point, so repeating the check cannot deliver it twice.
    if (!version && version.error().kind == TK::Socks &&
        version.error().socks.kind == node::dial::SocksError::Kind::Timeout) {
        log(store::LogLevel::Debug, kTransportTarget, "onion connect timed out, retrying",
            {{"transport", "tor"}, {"attempt", "2"}});
        // New credentials keep the second attempt off the circuit of the first. check_version
        // captures the variable by reference and so picks up the new pair.
        credentials = node::dial::isolation_credentials();
        if (!credentials) co_return std::unexpected(TorTransportError{.kind = TK::Socks, .socks = credentials.error()});
        version = co_await check_version();
    }
    if (!version) co_return std::unexpected(version.error());
    // The v3 flag is only logged; v2 alone decides whether the slate goes out.
    if (!version->v2) co_return std::unexpected(TorTransportError{.kind = TK::NoCommonVersion});

    auto body = foreign::client::receive_tx_body(slate);
    if (!body) co_return std::unexpected(TorTransportError{.kind = TK::Rpc, .rpc = body.error()});
    // This post is not repeated on failure, since an error does not tell whether the other wallet
    // has already received the slate.
    auto answer = co_await post_over_tor(*proxy, host, *credentials, std::move(*body));
    if (!answer) co_return std::unexpected(answer.error());
    auto reply = foreign::client::read_receive_answer(*answer);
    if (!reply) co_return std::unexpected(TorTransportError{.kind = TK::Rpc, .rpc = reply.error()});
    auto reply_id = foreign::transport_ops::slate_id_of(*reply);
    // An answer about another slate must not be stored under this one, so a missing or different
    // id is refused.
    if (!reply_id || !same_id(*reply_id, *id))
        co_return std::unexpected(TorTransportError{.kind = TK::Rpc, .rpc = foreign::RpcError::NotAnAnswer});
    log(store::LogLevel::Debug, kTransportTarget, "answer received", {{"transport", "tor"}, {"slate_id", *id}});
    // Stored under the id as it stands in the sent slate, even if the reply spells it in another
    // letter case.
    answers_->put(*id, std::move(*reply));
    co_return std::expected<void, TorTransportError>{};
}

// Runs the send and records its outcome in the single failure slot. With several deliveries at
// once the last to finish decides what the slot holds, and a success clears it even if the failure
// was for another destination.
asio::awaitable<std::expected<void, transport::TransportError>> TorTransport::deliver(std::string destination,
                                                                                      transport::SlatePayload payload) {
    // Copied first because the send takes the string over, and the failure is stored under it.
    auto to = destination;
    auto r = co_await send_over_tor(std::move(destination), std::move(payload));
    {
        // Locked only after the send has completed, so the mutex is never held across a
        // suspension.
        std::lock_guard l(failures_mu_);
        if (r)
            failure_.reset();
        else
            failure_.emplace(std::move(to), r.error());
    }
    if (r) co_return std::expected<void, transport::TransportError>{};
    co_return std::unexpected(transport::TransportError{.kind = transport::TransportError::Kind::Backend,
                                                        .transport = std::string(kTorTransport),
                                                        .file = nullptr,
                                                        .source = r.error().chain()});
}

}  // namespace korvo::tor
