#pragma once
// The sending side of a direct payment: the destination a user typed, the
// JSON-RPC calls to another wallet's foreign API and the readers of its
// answers, all under fixed size and time limits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "korvo/node/dial.hpp"
#include "korvo/node/http.hpp"
#include "korvo/transport/payload.hpp"

namespace korvo::foreign {

/// The largest request or answer body of the foreign API: 8 MiB + 64 KiB.
inline constexpr std::uint64_t kMaxMessage = 8454144;
/// The path of the foreign API under a destination.
inline constexpr std::string_view kForeignPath = "/v2/foreign";
/// Longest slate id text the transport reads back.
inline constexpr std::size_t kMaxIdText = 64;
/// Most slate versions a version answer may list.
inline constexpr std::size_t kMaxVersions = 16;
inline constexpr std::uint16_t kDefaultHttpPort = 3415;

/// A checked destination.
struct ForeignDestination {
    std::string host;  // ASCII letters lower-cased, IPv6 literals in brackets
    std::string path;  // the path the calls go to: "/v2/foreign" or "/<prefix>/v2/foreign"
    std::uint16_t port{0};
    bool https{false};
    /// The path the calls go under: "" or "/<prefix>".
    std::string prefix() const;
    bool operator==(const ForeignDestination&) const = default;
};

enum class DestinationError : std::uint8_t {
    NotHttp,
    NoHost,
    ExtraParts,
    InvalidPort,
    PlainHttpNotAllowed,
    OnionNeedsTor
};
std::string_view message(DestinationError e) noexcept;

enum class RpcError : std::uint8_t { BodyTooLarge, NotAnAnswer, SlateNotJson, Refused, ApiTooOld };
std::string_view message(RpcError e) noexcept;

struct ForeignClientError {
    enum class Kind : std::uint8_t {
        Url,
        TlsConfig,
        Unreachable,
        Timeout,
        Status,
        NotFound,
        ResponseTooLarge,
        Rpc,
        NoCommonVersion,
    };
    Kind kind{Kind::Unreachable};
    DestinationError url{DestinationError::NotHttp};  // Url
    RpcError rpc{RpcError::NotAnAnswer};              // Rpc
    std::uint16_t status{0};                          // Status
    std::uint64_t max{0};                             // ResponseTooLarge
    std::optional<std::string> source{};              // TlsConfig, Unreachable: the lower error's text

    static ForeignClientError of(Kind k) { return ForeignClientError{.kind = k}; }
    static ForeignClientError of_rpc(RpcError e) { return ForeignClientError{.kind = Kind::Rpc, .rpc = e}; }
    static ForeignClientError of_url(DestinationError e) { return ForeignClientError{.kind = Kind::Url, .url = e}; }
    std::string message() const;
    /// The carried error's text, when there is one.
    std::optional<std::string> source_message() const;
    /// The display text followed by ": " and the carried error's text.
    std::string chain() const;
    bool operator==(const ForeignClientError&) const = default;
};

/// What check_version tells.
struct VersionAnswer {
    std::uint16_t foreign_api_version{0};
    bool v3{false};
    bool v2{false};
    bool operator==(const VersionAnswer&) const = default;
};

namespace client {

/// Reads a destination text; plain http to a host that is not loopback
/// needs the sender's consent.
std::expected<ForeignDestination, DestinationError> parse_destination(std::string_view text, bool plain_http_consent);
/// scheme "://" host ":" port path.
std::string destination_url(const ForeignDestination& d);
/// What a send records and hands to its transport: the scheme, host, port
/// and, behind a path prefix, that prefix (so an answer and a resend go to
/// the same endpoint).
std::string destination_text(const ForeignDestination& d);

std::string check_version_body();
/// SlateNotJson for a slate that is not UTF-8 or not a single JSON value.
std::expected<std::string, RpcError> receive_tx_body(const transport::SlatePayload& slate);

/// The raw text of the "Ok" value of an answer.
std::expected<std::string, RpcError> read_envelope(std::string_view body);
std::expected<VersionAnswer, RpcError> read_version_answer(std::string_view body);
std::expected<transport::SlatePayload, RpcError> read_receive_answer(std::string_view body);

}  // namespace client

/// How the client reaches other wallets. The dial is the seam of other
/// routes (Tor); without one, hosts are reached by plain TCP.
struct ForeignClientSettings {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
    std::uint64_t max_answer{kMaxMessage};
    std::shared_ptr<node::dial::Dial> dial;
    /// Extra trust anchors (PEM) beside the system's, for tests; peers are
    /// always verified.
    std::optional<std::string> extra_root_pem;
};

/// One per wallet session; calls are independent and may run at once.
class ForeignClient {
  public:
    static std::expected<std::shared_ptr<ForeignClient>, ForeignClientError> make(ForeignClientSettings settings);

    /// One JSON-RPC call; the answer body, bounded by `max_answer` and by
    /// `request_timeout` as a whole.
    boost::asio::awaitable<std::expected<std::string, ForeignClientError>> post_call(
        const ForeignDestination& destination, std::string body) const;

    const ForeignClientSettings& settings() const noexcept { return settings_; }

  private:
    explicit ForeignClient(ForeignClientSettings s, std::shared_ptr<boost::asio::ssl::context> tls)
        : settings_(std::move(s)), tls_(std::move(tls)) {}
    ForeignClientSettings settings_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace korvo::foreign
