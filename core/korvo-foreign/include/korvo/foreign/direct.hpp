#pragma once
// The open wallet's side of direct payments: its own HTTP listener (start,
// stop, status, the receipt handler that hands a slate to the wallet under
// the open-receipt cap, the listener's events) and the sends to another
// wallet's listener (send, resend, the handling of the answer that came back
// in the same exchange). The bridge session wraps one of these per wallet.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/cancellation_signal.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "korvo/foreign/server.hpp"
#include "korvo/foreign/transport.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::foreign::direct {

enum class HttpExposure : std::uint8_t { localOnly = 0, internet = 1 };
enum class HttpRefusal : std::uint8_t { rejected = 0, unavailable = 1 };

struct HttpListenerEvent {
    enum class Kind : std::uint8_t {
        started = 0,
        portInUse = 1,
        bindFailed = 2,
        received = 3,
        refused = 4,
        stopped = 5
    };
    Kind kind{Kind::started};
    std::optional<std::uint16_t> port{};
    std::optional<HttpExposure> exposure{};
    std::optional<std::uint32_t> tx_id{};  // received
    std::optional<std::uint64_t> value{};  // received: not filled by this wallet's receive
    bool flag{false};                      // received: the slate was answered before
    std::optional<HttpRefusal> refusal{};
    bool operator==(const HttpListenerEvent&) const = default;
};

/// How a receive that failed is told to the other wallet: `unavailable` when
/// this wallet cannot take slates now (its node, its lock, a busy or restoring
/// wallet, its database failing), `rejected` when the slate or the request is
/// at fault.
HttpRefusal refusal_for(const wallet::ReceiveError& e) noexcept;

/// Where a listener's events go; its stream ends when the last holder lets go.
using EventSink = std::function<void(const HttpListenerEvent&)>;

/// A failure of a direct payment: a refusal of this side (`Kind`), or the
/// wallet's own error of the step that failed; `message` is its error-chain
/// text.
struct DirectError {
    enum class Kind : std::uint8_t {
        /// The destination is not an address a direct payment goes to.
        UrlInvalid,
        /// Plain http to another computer without the sender's consent.
        PlainHttpNeedsConsent,
        /// The other wallet's answer was not kept.
        AnswerNotKept,
        /// A resend of a transaction that is not a send waiting for its answer.
        NotAwaitingAnswer,
    };
    using Cause = std::variant<Kind, wallet::errors::WalletError, wallet::SendError, wallet::FinalizeTxError>;
    Cause cause;
    std::string message;
    bool operator==(const DirectError&) const = default;
};

struct HttpSentTx {
    std::uint32_t tx_id{0};
    std::string slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    bool posted{false};
};

struct HttpResentTx {
    std::uint32_t tx_id{0};
    std::string slate_id;
    bool posted{false};
};

struct DirectSettings {
    ServerConfig server;
    /// Fresh strands of the session's runtime.
    std::function<boost::asio::any_io_executor()> executors;
    /// Binds there instead of 127.0.0.1 / 0.0.0.0 (tests).
    std::optional<boost::asio::ip::address> bind_address;
    MinuteWindow::Clock clock;
    /// Whether the calling thread is one of the runtime's own.
    std::function<bool()> on_own_thread;
};

/// Checks a destination before anything is built: plainHttpNotAllowed, or
/// httpUrlInvalid with the parser's text.
std::expected<ForeignDestination, DirectError> check_destination(std::string_view url, bool allow_plain_http);

class DirectPayments : public std::enable_shared_from_this<DirectPayments> {
  public:
    static std::shared_ptr<DirectPayments> make(std::shared_ptr<wallet::Wallet> wallet,
                                                std::shared_ptr<HttpTransport> transport, DirectSettings settings);

    /// Fails only with `locked`; a failed bind is the event portInUse or bindFailed.
    boost::asio::awaitable<std::expected<void, DirectError>> start_http_listener(HttpExposure exposure,
                                                                                 std::uint16_t port,
                                                                                 std::shared_ptr<EventSink> sink);
    /// Returns at once; the listener's sink gets `stopped` when it has ended.
    void stop_http_listener();
    std::optional<std::pair<std::uint16_t, HttpExposure>> http_listener_status() const;

    boost::asio::awaitable<std::expected<HttpSentTx, DirectError>> send_http(wallet::SendParams params, std::string url,
                                                                             bool allow_plain_http);
    boost::asio::awaitable<std::expected<HttpResentTx, DirectError>> resend_http(std::uint32_t tx_id, std::string url,
                                                                                 bool allow_plain_http);
    /// Finalizes and posts a kept answer; false when the node did not take it.
    boost::asio::awaitable<std::expected<bool, DirectError>> finish_with_answer(
        std::optional<transport::SlatePayload> answer, std::string transport);

    /// Takes the answer kept for a direct send out of the box and finishes with it.
    boost::asio::awaitable<std::expected<bool, DirectError>> finish_direct_send(std::string slate_id);

    /// The handler a listener hands its slates to ("http" here, "tor" for the
    /// listener behind the onion service).
    std::shared_ptr<ForeignHandler> receipt_handler(std::shared_ptr<EventSink> sink, std::string transport);

    /// A listener outside the slot, on 127.0.0.1 at any free port, its
    /// slates handed to `receipt_handler(sink, transport)` (the listener
    /// behind the wallet's onion service). Its owner stops it.
    std::expected<std::shared_ptr<RunningListener>, ListenError> start_local_listener(std::shared_ptr<EventSink> sink,
                                                                                      std::string transport);

    /// Ends every receive a listener began that is still running (they run
    /// as tasks of their own, past their requests' end): each is cancelled
    /// on its strand and gives up the wallet's open state at its next step,
    /// and the call returns once every one of them has ended, so that
    /// nothing of the open wallet outlives the session's lock, which calls
    /// it. On one of the runtime's own threads (`on_own_thread`) it cannot
    /// wait; it then answers whether none was running.
    bool end_receives();
    /// Receives a listener began that have not ended yet.
    std::size_t receives_running() const;

    /// Keeps a receive's cancellation until it ends (`end_receives`); its id.
    std::uint64_t track_receive(boost::asio::any_io_executor strand,
                                std::shared_ptr<boost::asio::cancellation_signal> signal);
    void untrack_receive(std::uint64_t id);

    const std::shared_ptr<wallet::Wallet>& wallet() const noexcept { return wallet_; }
    /// The wallet's operation lock: direct sends hold it from first step to last.
    wallet::AsyncLock& operation_lock() noexcept { return operation_lock_; }

  private:
    DirectPayments(std::shared_ptr<wallet::Wallet> w, std::shared_ptr<HttpTransport> t, DirectSettings s)
        : wallet_(std::move(w)), transport_(std::move(t)), settings_(std::move(s)) {}

    struct Running {
        std::shared_ptr<RunningListener> listener;
        std::shared_ptr<EventSink> sink;
        HttpExposure exposure{HttpExposure::localOnly};
    };
    struct Slot {
        enum class State : std::uint8_t { Idle, Starting, Running };
        State state{State::Idle};
        std::uint64_t generation{0};
        Running running;
    };

    std::shared_ptr<wallet::Wallet> wallet_;
    std::shared_ptr<HttpTransport> transport_;
    DirectSettings settings_;
    mutable std::mutex slot_mu_;
    Slot slot_;
    std::atomic<std::uint64_t> generation_{0};
    wallet::AsyncLock operation_lock_;
    struct Receive {
        boost::asio::any_io_executor strand;
        std::shared_ptr<boost::asio::cancellation_signal> signal;
    };
    mutable std::mutex receives_mu_;
    std::condition_variable receives_ended_;
    std::map<std::uint64_t, Receive> receives_;
    std::uint64_t next_receive_{0};
};

}  // namespace korvo::foreign::direct
