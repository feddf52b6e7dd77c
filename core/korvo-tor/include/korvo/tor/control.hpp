#pragma once
// The client side of Tor's control protocol: the loopback connection, the
// cookie and its SAFECOOKIE proof, commands matched to their replies, and
// the background reader that separates asynchronous events (status 650)
// from replies. A connection lives on the executor of the task that opened
// it: its reader runs there, and its commands are awaited there.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/secret.hpp"

namespace korvo::tor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline constexpr std::size_t kMaxControlLine = 8192;
inline constexpr std::size_t kMaxReplyLines = 512;
inline constexpr std::size_t kMaxDataBlock = 262143;
inline constexpr std::size_t kReplyQueue = 4;
inline constexpr std::size_t kEventQueue = 256;
inline constexpr std::size_t kDroppedUploads = 8;

/// The entries of Tor's working folder.
struct TorPaths {
    std::filesystem::path root, torrc, defaults, control_port_file, cookie_file, data;
    static TorPaths in(const std::filesystem::path& folder);
};

struct ControlReply {
    std::uint16_t status{0};
    std::vector<std::string> lines;
    std::uint64_t sequence{0};
    bool operator==(const ControlReply&) const = default;
};

struct ControlError {
    enum class Kind : std::uint8_t {
        Unreachable,
        Io,
        Closed,
        Timeout,
        LineTooLong,
        ReplyTooLong,
        Malformed,
        Refused,
        InvalidArgument,
        CookieLength,
        CookieMismatch,
        Random,
    };
    Kind kind{Kind::Closed};
    std::uint16_t status{0};  // Refused
    std::string os{};         // Unreachable, Io: the system's error text
    static ControlError of(Kind k) { return ControlError{.kind = k}; }
    std::string message() const;
    bool operator==(const ControlError&) const = default;
};

// --- events -------------------------------------------------------------------------

struct BootstrapStatus {
    std::uint8_t progress{0};
    std::string tag;
    std::optional<std::string> warning;
    bool operator==(const BootstrapStatus&) const = default;
};

enum class OnionUploadAction : std::uint8_t { Upload, Uploaded, Failed, Other };

struct ClockSkew {
    std::int64_t seconds{0};
    bool operator==(const ClockSkew&) const = default;
};
struct OnionUpload {
    OnionUploadAction action{OnionUploadAction::Other};
    std::string service_id;
    /// The directory the event names ("$" and its fingerprint, without a
    /// nickname); empty when the event names none.
    std::string directory{};
    bool operator==(const OnionUpload&) const = default;
};
struct OtherEvent {
    bool operator==(const OtherEvent&) const = default;
};
using ControlEvent = std::variant<BootstrapStatus, ClockSkew, OnionUpload, OtherEvent>;

using Arguments = std::vector<std::pair<std::string, std::string>>;

namespace control {
/// The first line of a 650 reply (without status and separator); never fails.
ControlEvent parse_event(std::string_view line);
Arguments parse_arguments(std::string_view text);
std::optional<std::string> find_keyword(const Arguments& args, std::string_view key);
/// The answer to GETINFO status/bootstrap-phase.
std::optional<BootstrapStatus> parse_bootstrap_phase(std::string_view value);
std::optional<BootstrapStatus> parse_bootstrap_status(std::string_view severity, std::string_view arguments);
/// 56 characters of a to z and 2 to 7.
bool is_service_id(std::string_view text) noexcept;
/// IPv4 127.0.0.0/8 or exactly ::1.
bool is_loopback(const asio::ip::address& a) noexcept;
/// "address:port", IPv6 in brackets.
std::optional<tcp::endpoint> parse_address(std::string_view text);
/// The bytes as UTF-8 text: each invalid sequence becomes U+FFFD.
std::string utf8_text(std::string_view raw);
/// Every byte is an ASCII letter or digit, "/", "-", "_" or ".": the only
/// keys an information query sends to Tor.
bool query_key_allowed(std::string_view key) noexcept;
}  // namespace control

// --- reply assembly --------------------------------------------------------------------

/// Puts reply lines (without their line ends) together into replies.
class ReplyAssembler {
  public:
    /// A complete reply (without sequence), nothing yet, or the failure that
    /// ends the connection.
    std::expected<std::optional<ControlReply>, ControlError> push(std::string_view line);

  private:
    std::vector<std::string> lines_;
    std::optional<std::uint16_t> status_;
    std::optional<std::string> block_;
};

// --- the connection ---------------------------------------------------------------------

struct EventItem {
    std::uint64_t sequence{0};
    ControlEvent event;
};
using EventChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, EventItem)>;

struct DroppedUpload {
    std::string service_id;
    std::uint64_t sequence{0};
};

class ControlConnection {
  public:
    struct Shared;
    explicit ControlConnection(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    ~ControlConnection();
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    /// One command line; the reply has a status from 200 to 299.
    asio::awaitable<std::expected<ControlReply, ControlError>> command(std::string text);
    /// A command line that carries a secret (a key, a proof): written from
    /// the secret's own pages, never copied.
    asio::awaitable<std::expected<ControlReply, ControlError>> command(crypto::Secret line);
    /// "GETINFO key" and the key's value; an empty key, or one that fails
    /// the key check, is refused (InvalidArgument) without writing anything.
    asio::awaitable<std::expected<std::string, ControlError>> getinfo(std::string key);
    asio::awaitable<std::expected<tcp::endpoint, ControlError>> socks_listener();
    asio::awaitable<std::expected<void, ControlError>> set_network_enabled(bool enabled);
    /// SAFECOOKIE: proves the cookie to Tor after checking Tor's own proof.
    asio::awaitable<std::expected<void, ControlError>> authenticate(crypto::ByteView cookie);
    asio::awaitable<std::expected<void, ControlError>> del_onion(std::string service_id);

    bool closed() const noexcept;
    /// Marks the connection closed and ends its reader.
    void close() noexcept;
    std::vector<DroppedUpload> dropped_uploads() const;

  private:
    asio::awaitable<std::expected<ControlReply, ControlError>> send_line(std::string_view text);
    std::shared_ptr<Shared> s_;
};

struct Connected {
    std::unique_ptr<ControlConnection> connection;
    std::shared_ptr<EventChannel> events;
};

namespace control {
/// Connects to a loopback control port within the time-out.
asio::awaitable<std::expected<Connected, ControlError>> connect(tcp::endpoint address,
                                                                std::chrono::milliseconds timeout);
/// The 32-byte cookie file, read on the blocking executor.
asio::awaitable<std::expected<crypto::SecretBytes<32>, ControlError>> read_cookie(std::filesystem::path file,
                                                                                  asio::any_io_executor blocking);
/// The same reading, done in place.
std::expected<crypto::SecretBytes<32>, ControlError> read_cookie_now(const std::filesystem::path& file);
/// The SAFECOOKIE hashes of cookie, client nonce and server nonce.
crypto::SecretBytes<32> server_hash(crypto::ByteView cookie, crypto::ByteView client_nonce,
                                    crypto::ByteView server_nonce);
crypto::SecretBytes<32> client_hash(crypto::ByteView cookie, crypto::ByteView client_nonce,
                                    crypto::ByteView server_nonce);
}  // namespace control

}  // namespace korvo::tor
