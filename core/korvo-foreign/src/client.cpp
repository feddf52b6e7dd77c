/*
 * Turns a typed address into a checked destination, builds and reads the JSON-RPC bodies of the
 * foreign API, and posts them over HTTP. An address passes through parse_destination first;
 * post_call then takes the resulting ForeignDestination with a body built here, and the read
 * functions unpack what comes back. Failures stay typed: a DestinationError or RpcError sits
 * inside a ForeignClientError, whose kind decides which detail field counts. A client's calls
 * share its settings and one TLS context, while each call sets up a transport of its own.
 */
#include "korvo/foreign/client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include "korvo/crypto/text.hpp"
#include "log.hpp"
#include "wire.hpp"

namespace korvo::foreign {

// Both views are copied into the event, so callers may pass temporaries.
void log(store::LogLevel level, std::string_view target, std::string_view message,
         std::vector<store::LogField> fields) {
    store::log_event(store::LogEvent{level, std::string(target), std::string(message), std::move(fields)});
}

std::string_view message(DestinationError e) noexcept {
    switch (e) {
        case DestinationError::NotHttp: return "the address is not an http or https url";
        case DestinationError::NoHost: return "the address has no host";
        case DestinationError::ExtraParts: return "the address carries credentials, a query or a fragment";
        case DestinationError::InvalidPort: return "the address has an invalid port";
        case DestinationError::PlainHttpNotAllowed: return "plain http to another computer needs the sender's consent";
        case DestinationError::OnionNeedsTor: return "onion addresses go through tor";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a text. A
    // value outside the enum ends here with an empty text, which chain() leaves out.
    return {};
}

std::string_view message(RpcError e) noexcept {
    switch (e) {
        case RpcError::BodyTooLarge: return "the body is larger than a foreign api message can be";
        case RpcError::NotAnAnswer: return "the body is not a foreign api answer";
        case RpcError::SlateNotJson: return "the slate is not json";
        case RpcError::Refused: return "the other wallet refused the request";
        case RpcError::ApiTooOld: return "the other wallet speaks a foreign api older than version 2";
    }
    return {};
}

std::string ForeignClientError::message() const {
    switch (kind) {
        case Kind::Url: return "invalid destination";
        case Kind::TlsConfig: return "tls configuration failed";
        case Kind::Unreachable: return "could not reach the other wallet";
        case Kind::Timeout: return "the other wallet did not answer in time";
        case Kind::Status: return fmt::format("the other wallet answered with http status {}", status);
        case Kind::NotFound: return "the other wallet has no foreign api at this address";
        case Kind::ResponseTooLarge: return fmt::format("the answer is larger than {} bytes", max);
        case Kind::Rpc: return "the answer could not be read";
        case Kind::NoCommonVersion: return "the other wallet offers no slate version this wallet sends";
    }
    return {};
}

// The detail beneath message(), picked by kind: a fixed text for Url and Rpc, the stored source
// for TlsConfig and Unreachable. The other kinds say everything in message() and give nullopt.
std::optional<std::string> ForeignClientError::source_message() const {
    switch (kind) {
        // The namespace is spelled out because the member message() hides the free overloads
        // inside this class.
        case Kind::Url: return std::string(foreign::message(url));
        case Kind::Rpc: return std::string(foreign::message(rpc));
        case Kind::TlsConfig:
        case Kind::Unreachable: return source;
        default: return std::nullopt;
    }
}

// A Url error with NoHost reads "invalid destination: the address has no host"; without a source,
// or with an empty one, the colon is left out too.
std::string ForeignClientError::chain() const {
    auto out = message();
    if (auto s = source_message(); s && !s->empty()) out += ": " + *s;
    return out;
}

std::string ForeignDestination::prefix() const {
    static constexpr std::string_view tail = kForeignPath;
    return path.size() > tail.size() ? path.substr(0, path.size() - tail.size()) : std::string();
}

namespace client {

namespace {

// Takes unsigned char because std::isspace is undefined for negative values, which a plain char
// above 127 can have.
bool is_space(unsigned char c) { return std::isspace(c) != 0; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Decides whether plain http may go without consent. No name is looked up: apart from the exact
// word "localhost", which the caller has already lowercased, only literal addresses count.
bool loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    // make_address does not accept the brackets that a url puts around an IPv6 address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(std::string(host), ec);
    if (ec) return false;
    if (a.is_v4()) return a.to_v4().to_bytes()[0] == 127;
    const auto v6 = a.to_v6();
    if (v6.is_loopback()) return true;
    return v6.is_v4_mapped() && boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_bytes()[0] == 127;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned, so a bad port is reported
// before a missing host. Consent lifts only the plain http rule; an onion address is refused with
// or without it, over https too.
std::expected<ForeignDestination, DestinationError> parse_destination(std::string_view text, bool plain_http_consent) {
    while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::unexpected(DestinationError::NotHttp);
    const auto scheme = lower(text.substr(0, sep));
    ForeignDestination d;
    if (scheme == "http") {
        d.https = false;
        d.port = kDefaultHttpPort;
    } else if (scheme == "https") {
        d.https = true;
        d.port = 443;
    } else {
        return std::unexpected(DestinationError::NotHttp);
    }
    auto rest = text.substr(sep + 3);
    // Runs over host, port and path together before they are split, so "user@host" is never taken
    // for a host name.
    for (char c : rest) {
        if (c == '?' || c == '#' || c == '@' || is_space(static_cast<unsigned char>(c)))
            return std::unexpected(DestinationError::ExtraParts);
    }
    const auto slash = rest.find('/');
    const auto authority = rest.substr(0, slash);
    const auto path_text = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    std::string_view host, port_text;
    bool has_port = false;
    // An IPv6 literal has colons of its own, so the port is looked for only after the closing
    // bracket: "[::1]:8080" gives host "[::1]" and port text "8080". The brackets stay in the
    // host, where destination_url needs them.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(DestinationError::NoHost);
        host = authority.substr(0, close + 1);
        const auto tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::unexpected(DestinationError::InvalidPort);
            has_port = true;
            port_text = tail.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
    }
    if (has_port) {
        const auto v = crypto::parse_plus_digits(port_text);
        // The range check must come before the cast, which would turn 65536 into 0.
        if (!v || *v == 0 || *v > 65535) return std::unexpected(DestinationError::InvalidPort);
        d.port = static_cast<std::uint16_t>(*v);
    }
    if (host.empty()) return std::unexpected(DestinationError::NoHost);
    d.host = lower(host);
    // Trailing dots are dropped for the onion test only, so "abc.onion." is caught as well; d.host
    // keeps them.
    auto bare = std::string_view(d.host);
    while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    if (bare.size() >= 6 && bare.substr(bare.size() - 6) == ".onion")
        return std::unexpected(DestinationError::OnionNeedsTor);
    if (!d.https && !plain_http_consent && !loopback_host(d.host))
        return std::unexpected(DestinationError::PlainHttpNotAllowed);
    auto path = path_text;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Both a bare host and an address that already names the API end at kForeignPath. Other paths
    // are taken as a prefix: "wallet/" loses its slash and becomes "/wallet" plus kForeignPath.
    if (path.empty() || path == "v2/foreign") {
        d.path = std::string(kForeignPath);
    } else {
        d.path = "/" + std::string(path) + std::string(kForeignPath);
    }
    return d;
}

std::string destination_url(const ForeignDestination& d) {
    return fmt::format("{}://{}:{}{}", d.https ? "https" : "http", d.host, d.port, d.path);
}

// The form without the API path, which parse_destination completes again. Consent is not part of
// the text, so parsing a plain http address to another computer needs it once more.
std::string destination_text(const ForeignDestination& d) {
    return fmt::format("{}://{}:{}{}", d.https ? "https" : "http", d.host, d.port, d.prefix());
}

std::string check_version_body() { return R"({"jsonrpc":"2.0","method":"check_version","id":1,"params":[]})"; }

std::expected<std::string, RpcError> receive_tx_body(const transport::SlatePayload& slate) {
    auto text = transport::payload_text(slate);
    // The slate text is pasted unescaped as the first of four parameters, so anything but one JSON
    // value would change the shape of the request.
    if (!text || !wire::single_json_value(*text)) return std::unexpected(RpcError::SlateNotJson);
    std::string out = R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[)";
    out += *text;
    out += ",null,null,null]}";
    return out;
}

std::expected<std::string, RpcError> read_envelope(std::string_view body) {
    auto ok = wire::envelope_ok(body);
    if (!ok) return std::unexpected(ok.error());
    return std::string(*ok);
}

std::expected<VersionAnswer, RpcError> read_version_answer(std::string_view body) {
    auto ok = wire::envelope_ok(body);
    if (!ok) return std::unexpected(ok.error());
    return wire::version_of(*ok);
}

std::expected<transport::SlatePayload, RpcError> read_receive_answer(std::string_view body) {
    auto ok = wire::envelope_ok(body);
    if (!ok) return std::unexpected(ok.error());
    // Only the first byte is tested: null, a string or an array is refused, but whether the object
    // is a slate is left to the caller.
    if (ok->empty() || ok->front() != '{') return std::unexpected(RpcError::NotAnAnswer);
    return transport::SlatePayload::text(std::string(*ok));
}

}  // namespace client

// TLS is set up even if the client will only speak plain http, so a failure there, or an extra
// root that cannot be read, means no client at all. The extra root is added to the configured
// context, not used in its place.
std::expected<std::shared_ptr<ForeignClient>, ForeignClientError> ForeignClient::make(ForeignClientSettings settings) {
    auto tls = node::dial::tls_client_config();
    auto tls_error = [](std::string text) {
        auto e = ForeignClientError::of(ForeignClientError::Kind::TlsConfig);
        e.source = std::move(text);
        return e;
    };
    if (!tls) return std::unexpected(tls_error(tls.error().chain()));
    if (settings.extra_root_pem) {
        boost::system::error_code ec;
        (*tls)->add_certificate_authority(boost::asio::buffer(*settings.extra_root_pem), ec);
        if (ec) return std::unexpected(tls_error(ec.message()));
    }
    // A dialer given in the settings is kept; the direct one is only the fallback.
    if (!settings.dial) settings.dial = std::make_shared<node::dial::DirectDial>(settings.connect_timeout);
    return std::shared_ptr<ForeignClient>(new ForeignClient(std::move(settings), std::move(*tls)));
}

// The coroutine starts suspended and holds destination by reference, so the caller must keep it,
// and the client, alive until the await ends. The body is owned by the frame.
boost::asio::awaitable<std::expected<std::string, ForeignClientError>> ForeignClient::post_call(
    const ForeignDestination& destination, std::string body) const {
    using K = ForeignClientError::Kind;
    if (destination.host.empty() || destination.port == 0)
        co_return std::unexpected(ForeignClientError::of_url(DestinationError::NoHost));
    // The path travels in two parts: the prefix with the peer here, kForeignPath with the request
    // below.
    node::http::PeerAddress peer{destination.https, destination.host, destination.port, destination.prefix()};
    node::http::TransportSettings ts;
    ts.connect_timeout = settings_.connect_timeout;
    ts.request_timeout = settings_.request_timeout;
    ts.response_limit = settings_.max_answer;
    auto transport = node::http::new_peer_transport(peer, std::move(ts), tls_, settings_.dial);
    auto unreachable = [](std::string text) {
        auto e = ForeignClientError::of(K::Unreachable);
        e.source = std::move(text);
        return e;
    };
    if (!transport) co_return std::unexpected(unreachable(transport.error().chain()));
    auto request = node::http::build_request(**transport, kForeignPath, std::move(body));
    if (!request) co_return std::unexpected(unreachable(request.error().chain()));
    // The transport lives for this one call, so the server is asked to close the connection after
    // its answer.
    request->keep_alive(false);
    const auto deadline = std::chrono::steady_clock::now() + settings_.request_timeout;
    auto answer = co_await node::http::exchange(**transport, std::move(*request), deadline);
    if (answer) co_return std::move(*answer);
    const auto& e = answer.error();
    switch (e.kind) {
        case node::NodeErrorKind::Timeout: co_return std::unexpected(ForeignClientError::of(K::Timeout));
        // 404 gets a kind of its own because it suggests a wrong address path; other statuses keep
        // their number, and Unauthorized is reported as status 401.
        case node::NodeErrorKind::HttpStatus:
            if (e.status == 404) co_return std::unexpected(ForeignClientError::of(K::NotFound));
            co_return std::unexpected(ForeignClientError{.kind = K::Status, .status = e.status});
        case node::NodeErrorKind::Unauthorized:
            co_return std::unexpected(ForeignClientError{.kind = K::Status, .status = 401});
        case node::NodeErrorKind::ResponseTooLarge:
            co_return std::unexpected(ForeignClientError{.kind = K::ResponseTooLarge, .max = settings_.max_answer});
        case node::NodeErrorKind::TlsConfig: {
            auto t = ForeignClientError::of(K::TlsConfig);
            t.source = e.source;
            co_return std::unexpected(t);
        }
        // Other node errors count as unreachable, with the source text if there is one and the
        // error's own message otherwise.
        default: co_return std::unexpected(unreachable(e.source.value_or(e.message())));
    }
}

}  // namespace korvo::foreign
