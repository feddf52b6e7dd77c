#pragma once
// How a node connection is dialled: the host rules (loopback, onion), the
// TLS client configuration, plain TCP and the SOCKS5 client that reaches
// hosts through Tor's SOCKS port.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "korvo/node/error.hpp"

namespace korvo::node::dial {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// Connects to host and port and gives a connected stream, or the I/O
/// error's text. Implementations bound their own connect time.
class Dial {
  public:
    virtual ~Dial() = default;
    virtual asio::awaitable<std::expected<tcp::socket, std::string>> connect(std::string host, std::uint16_t port) = 0;
};

/// "localhost" in any case, 127.0.0.0/8, ::1 and ::ffff:127.x.y.z (brackets allowed).
bool is_loopback_host(std::string_view host);
/// The last label is "onion", in any case.
bool is_onion_host(std::string_view host);

/// The shared TLS client configuration: TLS 1.2 and 1.3, peers verified
/// against the system's trust anchors, no client certificate.
std::expected<std::shared_ptr<asio::ssl::context>, NodeError> tls_client_config();

/// The connector of the pooled client: takes the target's host (without
/// brackets) and port (default 443 for https, 80 for http, 443 otherwise)
/// and hands them to the dial. A target without a host fails with
/// "url has no host".
asio::awaitable<std::expected<tcp::socket, std::string>> connect_service(Dial& dial, std::string_view target);

/// Resolves the host and connects by TCP, bounded by the timeout.
asio::awaitable<std::expected<tcp::socket, std::string>> connect_tcp(std::string host, std::uint16_t port,
                                                                     std::chrono::milliseconds timeout);

/// Connects every host directly by TCP.
class DirectDial final : public Dial {
  public:
    explicit DirectDial(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    asio::awaitable<std::expected<tcp::socket, std::string>> connect(std::string host, std::uint16_t port) override;

  private:
    std::chrono::milliseconds timeout_;
};

// --- SOCKS5 -----------------------------------------------------------------------

/// A SOCKS5 proxy's refusal of a connection.
enum class SocksReplyKind : std::uint8_t {
    GeneralFailure,
    NotAllowed,
    NetworkUnreachable,
    HostUnreachable,
    ConnectionRefused,
    TtlExpired,
    CommandNotSupported,
    AddressTypeNotSupported,
    OnionNotFound,
    OnionDescriptorInvalid,
    OnionIntroductionFailed,
    OnionRendezvousFailed,
    OnionMissingClientAuth,
    OnionWrongClientAuth,
    OnionAddressInvalid,
    OnionIntroductionTimedOut,
    Other,
};

struct SocksReply {
    SocksReplyKind kind{SocksReplyKind::GeneralFailure};
    std::uint8_t code{0};
    static SocksReply from_code(std::uint8_t code) noexcept;
    std::string name() const;
    bool operator==(const SocksReply&) const = default;
};

struct SocksError {
    enum class Kind : std::uint8_t {
        ProxyUnreachable,
        Timeout,
        Io,
        Protocol,
        AuthRefused,
        Refused,
        HostTooLong,
        Randomness
    };
    Kind kind{Kind::Protocol};
    std::string io{};    // ProxyUnreachable, Io: the I/O error's text
    SocksReply reply{};  // Refused
    std::string message() const;
    bool operator==(const SocksError&) const = default;
};

struct SocksSettings {
    std::string proxy_host{"127.0.0.1"};
    std::uint16_t proxy_port{9050};
    /// Fresh random credentials for every connection, so that Tor keeps
    /// each connection on its own circuit.
    bool isolate{true};
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

/// SOCKS user name and password, each 32 lower-case hex characters of 16
/// random bytes. Tor keeps streams with different credentials on different
/// circuits, so fresh credentials give a connection a circuit of its own.
struct SocksCredentials {
    std::string username;
    std::string password;
    bool operator==(const SocksCredentials&) const = default;
};

/// Two independent draws, user name first.
std::expected<SocksCredentials, SocksError> isolation_credentials();
/// 01, ULEN, user name, PLEN, password.
std::expected<std::vector<std::uint8_t>, SocksError> auth_request(const SocksCredentials& credentials);
/// 05 01 00 03, LEN, host, port (most significant byte first).
std::expected<std::vector<std::uint8_t>, SocksError> connect_request(std::string_view host, std::uint16_t port);
/// The address only when it is loopback (127.0.0.0/8 or exactly ::1).
std::optional<tcp::endpoint> loopback_only(const tcp::endpoint& address);
/// Greeting with user name and password, the sub-negotiation, the CONNECT
/// request and its reply; the stream then carries the caller's bytes. The
/// caller bounds it in time (abandoning it closes the connection).
asio::awaitable<std::expected<tcp::socket, SocksError>> handshake(tcp::endpoint proxy, std::vector<std::uint8_t> auth,
                                                                  std::vector<std::uint8_t> connect);

/// Opens a connection to host:port through the SOCKS5 proxy (CONNECT with
/// the host name, so names are resolved by the proxy).
asio::awaitable<std::expected<tcp::socket, SocksError>> socks5_connect(const SocksSettings& settings, std::string host,
                                                                       std::uint16_t port);

/// The node dial: loopback hosts directly by TCP; other hosts through the
/// SOCKS5 proxy when one is set; without a proxy, other hosts directly,
/// except onion hosts, which are never dialled directly.
class NodeDial final : public Dial {
  public:
    NodeDial(std::chrono::milliseconds connect_timeout, std::optional<SocksSettings> socks)
        : timeout_(connect_timeout), socks_(std::move(socks)) {}
    asio::awaitable<std::expected<tcp::socket, std::string>> connect(std::string host, std::uint16_t port) override;

  private:
    std::chrono::milliseconds timeout_;
    std::optional<SocksSettings> socks_;
};

}  // namespace korvo::node::dial
