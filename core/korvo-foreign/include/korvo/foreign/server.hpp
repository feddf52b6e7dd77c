#pragma once
// The wallet's foreign API listener: the HTTP server other wallets call to
// pay this one directly ("receive_tx") or to ask which slate versions it
// speaks ("check_version"). Built for hostile input from the open network:
// every connection, request and receive is bounded by counts, per-minute
// windows, body sizes and time limits, and every refusal is a fixed status
// or a fixed answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "korvo/transport/payload.hpp"

namespace korvo::foreign {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;

/// Which names a request's Host header may give.
enum class HostNames : std::uint8_t {
    /// localhost, a loopback address, the bound address, or a name ending in
    /// ".onion" (Tor hands such a listener the senders of an onion service,
    /// and no page can have its name resolve to one): a listener that only
    /// this computer reaches. A web page that rebinds its own name to
    /// 127.0.0.1 is refused.
    Loopback,
    /// Any name (a listener exposed to the internet).
    Any,
};

/// The listener's tuning (each value above zero).
struct ServerConfig {
    std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds body_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds answer_timeout{std::chrono::seconds(10)};
    std::uint64_t max_connections{64};
    std::uint64_t max_connections_per_address{4};
    std::uint32_t requests_per_minute{120};
    std::uint32_t receives_per_minute{20};
    /// Time from the accept to the first byte of the request head (at most
    /// `header_timeout`): a sender writes its request as soon as it is connected.
    std::chrono::milliseconds first_byte_timeout{std::chrono::seconds(5)};
    /// The windows of one peer address (an IPv6 address counts by its /64),
    /// taken before the shared windows so that one peer cannot use them up.
    /// Peers behind a loopback address (local programs, Tor) cannot be told
    /// apart and count only in the shared windows.
    std::uint32_t peer_requests_per_minute{30};
    std::uint32_t peer_receives_per_minute{5};
    /// Bytes of request bodies larger than `small_body` held at once, by all
    /// connections together (four bodies of the largest size); a small body
    /// is always read (all of them together stay below max_connections *
    /// small_body).
    std::uint64_t large_body_bytes{4 * std::uint64_t{8454144}};
    std::uint64_t small_body{64 * 1024};
    HostNames hosts{HostNames::Loopback};
    /// The pace a body keeps: once `body_grace` has passed since its head,
    /// a body that has come slower on average than `body_min_rate` bytes a
    /// second gives its slot to a new connection at the connection limit
    /// (the slowest first), so that bodies trickled a byte at a time cannot
    /// keep senders out for the whole body time.
    std::uint64_t body_min_rate{16 * 1024};
    std::chrono::milliseconds body_grace{std::chrono::seconds(2)};
    /// A connection still reading its head keeps its slot this long before a
    /// newer one may take it: a flood of new connections cannot drop a
    /// sender whose head is on its way.
    std::chrono::milliseconds head_grace{std::chrono::seconds(1)};
};

/// The tuning of the listener behind the onion service: Tor hands it every
/// sender's connection from 127.0.0.1, so one address may use the whole
/// connection limit.
inline ServerConfig onion_listener_limits(ServerConfig http) {
    http.max_connections_per_address = http.max_connections;
    return http;
}

/// Why a slate was not received; its answer text.
struct Refusal {
    bool not_ready{false};
    std::string_view text() const noexcept { return not_ready ? "wallet not ready" : "slate refused"; }
    bool operator==(const Refusal&) const = default;
};

/// Who a request came from, as the listener saw it.
struct PeerInfo {
    /// The peer's IP address, IPv4-mapped IPv6 written as IPv4.
    asio::ip::address address;
};

/// What the listener hands a slate to (the wallet session's handler).
class ForeignHandler {
  public:
    virtual ~ForeignHandler() = default;
    /// Takes the slate's place in the listener's receive windows; false
    /// when they are full (the listener then answers "wallet not ready").
    using Admit = std::function<bool()>;
    /// The reply slate, or why it was not received. `held` is the slate's
    /// share of the listener's budget of large bodies: whatever goes on
    /// with the slate after the request has ended keeps it until it ends.
    virtual asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive(
        transport::SlatePayload slate, PeerInfo peer, std::shared_ptr<const void> held) = 0;
    /// `receive` of a slate that takes a place in the receive windows only
    /// once `admit` answers true: a handler that checks its slates calls it
    /// (once, before it returns) after the slate held its checks, so that
    /// slates which do not verify never use up the places of genuine
    /// payments. By default a slate is admitted before anything else.
    virtual asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive_admitted(
        transport::SlatePayload slate, PeerInfo peer, std::shared_ptr<const void> held, Admit admit) {
        if (!admit()) co_return std::unexpected(Refusal{true});
        auto receiving = receive(std::move(slate), peer, std::move(held));
        co_return co_await std::move(receiving);
    }
    /// A receive was turned away before it reached the wallet; reason 1 is
    /// the receive limit.
    virtual void refused(std::int32_t reason) = 0;
};

/// A fixed window of 60 seconds.
class MinuteWindow {
  public:
    using Clock = std::function<SteadyClock::time_point()>;
    explicit MinuteWindow(Clock clock);
    /// The window's start when a slot was taken, none when it is full.
    std::optional<SteadyClock::time_point> take(std::uint32_t limit);
    /// Gives a slot back to the window it was taken from (not to a later one).
    void give_back(SteadyClock::time_point started);
    /// Gives the slot of a refused slate back, at most `limit` times a window.
    void return_refused(SteadyClock::time_point started, std::uint32_t limit);
    std::uint32_t used() const;
    /// Whether a slot could be taken now (nothing is taken).
    bool has_room(std::uint32_t limit) const;
    /// Whether the window's 60 seconds have passed (its counts no longer hold).
    bool stale() const;

  private:
    Clock clock_;
    mutable std::mutex mu_;
    SteadyClock::time_point started_;
    std::uint32_t used_{0};
    std::uint32_t returned_{0};
};

/// How a request got in.
struct Admission {
    enum class Kind : std::uint8_t { General, Reserve };
    Kind kind{Kind::General};
};

/// The key of the per-address count: IPv4-mapped IPv6 counts as IPv4.
asio::ip::address address_key(const asio::ip::address& a);
/// The key of a peer's windows: the address key, an IPv6 address cut to its /64.
asio::ip::address peer_key(const asio::ip::address& a);

/// The request and receive windows of one peer.
struct PeerWindows {
    explicit PeerWindows(const MinuteWindow::Clock& clock) : requests(clock), receives(clock) {}
    MinuteWindow requests;
    MinuteWindow receives;
};

/// The state one running listener shares with its connections.
struct ServerShared {
    ServerShared(ServerConfig c, std::shared_ptr<ForeignHandler> h, MinuteWindow::Clock clock);
    ServerConfig config;
    std::shared_ptr<ForeignHandler> handler;
    MinuteWindow::Clock clock;
    MinuteWindow requests;
    MinuteWindow reserve;
    MinuteWindow receives;
    std::mutex addresses_mu;
    std::map<asio::ip::address, std::uint64_t> addresses;
    std::atomic<std::uint64_t> connections{0};
    /// The address the listener is bound to, a name its Host header may give.
    std::optional<asio::ip::address> bound;

    /// The windows of a peer (none for a loopback or unknown address).
    std::shared_ptr<PeerWindows> peer_windows(const asio::ip::address& peer);
    std::mutex peers_mu;
    std::map<asio::ip::address, std::shared_ptr<PeerWindows>> peers;

    /// Bytes of large bodies held now, and the most held at once.
    std::atomic<std::uint64_t> large_bytes{0};
    std::atomic<std::uint64_t> large_bytes_peak{0};
    /// Bodies being read of requests let in past the request window.
    std::atomic<std::uint64_t> late_bodies{0};

    /// Connections still reading their request head, oldest first, each with
    /// what closes it: when every connection slot is taken, the oldest of
    /// them gives its slot to a new connection.
    struct Head {
        asio::ip::address address;
        std::function<void()> close;
        SteadyClock::time_point since{};
    };
    std::mutex heads_mu;
    std::map<std::uint64_t, Head> heads;
    std::uint64_t next_head{0};
    std::uint64_t add_head(asio::ip::address address, std::function<void()> close);
    void remove_head(std::uint64_t id);
    /// Closes the oldest connection still reading its head for longer than
    /// `head_grace` (of that address, when one is given); false when there
    /// is none.
    bool drop_oldest_head(std::optional<asio::ip::address> of = std::nullopt);

    /// Requests whose body is being read, each with its bytes so far and
    /// what closes it.
    struct BodyProgress {
        std::atomic<std::uint64_t> received{0};
        std::atomic<bool> done{false};
    };
    struct Body {
        asio::ip::address address;
        std::shared_ptr<BodyProgress> progress;
        std::function<void()> close;
        SteadyClock::time_point since{};
    };
    std::mutex bodies_mu;
    std::map<std::uint64_t, Body> bodies;
    std::uint64_t next_body{0};
    std::uint64_t add_body(asio::ip::address address, std::shared_ptr<BodyProgress> progress,
                           std::function<void()> close);
    void remove_body(std::uint64_t id);
    /// Closes the slowest body below the pace (`body_min_rate` after
    /// `body_grace`; of that address, when one is given); false when none is.
    bool drop_slowest_body(std::optional<asio::ip::address> of = std::nullopt);

    /// Every open connection with what closes it: a listener that stops
    /// closes them all, and a connection that comes after the stop is
    /// closed at once (`add_open` answers none).
    std::mutex open_mu;
    std::map<std::uint64_t, std::function<void()>> open;
    std::uint64_t next_open{0};
    bool stopped{false};
    std::optional<std::uint64_t> add_open(std::function<void()> close);
    void remove_open(std::uint64_t id);
    void close_all();
};

/// A connection's share of its address's count; dropping it lowers the count.
class AddressSlot {
  public:
    AddressSlot(std::shared_ptr<ServerShared> s, asio::ip::address a) : shared_(std::move(s)), address_(a) {}
    AddressSlot(const AddressSlot&) = delete;
    AddressSlot& operator=(const AddressSlot&) = delete;
    ~AddressSlot();

  private:
    std::shared_ptr<ServerShared> shared_;
    asio::ip::address address_;
};

namespace server {

/// The outcome of reading a request body.
struct ParsedCall {
    enum class Kind : std::uint8_t { ReceiveTx, CheckVersion, Failure };
    Kind kind{Kind::Failure};
    std::string_view slate;  // ReceiveTx: the first param's raw text, in the body
    std::string id{"null"};  // the request's id as received, or null
    int code{0};             // Failure: the JSON-RPC error code
};

ParsedCall parse_call(std::string_view body);
/// Whether a slate text reads as a payment: an object with the members
/// id, amount and participant_data, each once.
bool plausible_payment(std::string_view slate);

std::string check_version_answer(std::string_view id);
std::string received_answer(std::string_view id, std::string_view reply);
std::string refused_answer(std::string_view id, const Refusal& r);
std::string failure_answer(std::string_view id, int code);
/// Whether a reply slate may be embedded: UTF-8, one JSON value, beginning with "{".
bool embeddable_reply(std::string_view reply);

/// A slot of the peer's request window, then of the request window, else a
/// place of the reserve window while it has room (its slot is taken once
/// the body reads as a payment, so a body still coming holds none), else none.
std::optional<Admission> admit(ServerShared& shared, const asio::ip::address& peer);
/// `beyond_limit`: taken even when the address is at its limit (a connection
/// of that address was just closed to make room).
std::unique_ptr<AddressSlot> take_address_slot(const std::shared_ptr<ServerShared>& shared,
                                               const asio::ip::address& address, bool beyond_limit = false);

/// A plain HTTP answer: status, and a body for status 200.
struct Answer {
    unsigned status{200};
    std::string body;
};

/// One request after its head was read: admission, routing, the body within
/// its limits and time, the call and the wallet hand-over.
/// `read_body` reads the whole body (nullopt: over the limit or unreadable).
struct RequestHead {
    std::string method;                           // the HTTP method
    std::string target;                           // path and query
    std::optional<std::uint64_t> content_length;  // when the header reads as a number
    std::optional<std::string> content_type;
    std::optional<std::string> host;
    /// Headers only a web browser sends: a page's request carries Origin
    /// (every POST of a page does) and Sec-Fetch-Site.
    bool origin{false};
    std::optional<std::string> sec_fetch_site;
};
/// Whether a Content-Type names JSON ("application/json", parameters allowed).
bool json_content_type(std::string_view value);
/// Whether a Host header's name (its port aside) is one the listener answers.
bool allowed_host(std::string_view host, HostNames names, const std::optional<asio::ip::address>& bound);
using BodyReader = std::function<asio::awaitable<std::optional<std::string>>(std::uint64_t limit)>;
asio::awaitable<Answer> serve_request(RequestHead head, BodyReader read_body, PeerInfo peer,
                                      std::shared_ptr<ServerShared> shared);

}  // namespace server

/// Why a listener could not start.
struct ListenError {
    enum class Kind : std::uint8_t { PortInUse, CannotListen };
    Kind kind{Kind::CannotListen};
    std::uint16_t port{0};
    std::string cause;  // the operating system's text (not part of the message)
    std::string message() const;
};

/// What a listener is started with.
struct ListenerConfig {
    ServerConfig server;
    std::uint16_t port{0};        // 0: any free port
    bool public_exposure{false};  // 0.0.0.0 instead of 127.0.0.1
    /// Where to bind instead of the two addresses above (tests bind a
    /// second loopback address).
    std::optional<asio::ip::address> bind_address;
    std::shared_ptr<ForeignHandler> handler;
    /// Gives a fresh strand for the accept loop and for each connection.
    std::function<asio::any_io_executor()> executors;
    MinuteWindow::Clock clock;  // steady clock when empty
};

/// A running listener: its bound address, its stop signal and its end.
class RunningListener {
  public:
    ~RunningListener();
    asio::ip::tcp::endpoint local_endpoint() const { return endpoint_; }
    std::uint16_t port() const { return endpoint_.port(); }
    bool public_exposure() const { return public_; }
    /// Signals the accept loop to stop; open connections finish on their own.
    void stop();
    /// Whether the accept loop has ended.
    bool ended() const;
    /// Completes when the accept loop has ended.
    asio::awaitable<void> wait_ended();
    const std::shared_ptr<ServerShared>& shared() const { return shared_; }

    struct State;

  private:
    friend std::expected<std::shared_ptr<RunningListener>, ListenError> start_listener(ListenerConfig config);
    RunningListener() = default;
    asio::ip::tcp::endpoint endpoint_;
    bool public_{false};
    std::shared_ptr<ServerShared> shared_;
    std::shared_ptr<State> state_;
};

/// Binds and starts serving; logs "foreign api listening".
std::expected<std::shared_ptr<RunningListener>, ListenError> start_listener(ListenerConfig config);

}  // namespace korvo::foreign
