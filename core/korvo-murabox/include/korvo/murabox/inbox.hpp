#pragma once
// The wallet's own mailbox, kept subscribed by one long-running worker per
// subscription: what the relay delivers waits in a shared inbox until the
// wallet takes it, and is acknowledged to the relay once the wallet says it
// is settled. Redeliveries, floods and unwanted senders are handled here so
// that the wallet sees each message once and memory stays bounded.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/session.hpp"

namespace korvo::murabox {

/// Limits of the shared inbox.
inline constexpr std::size_t kMaxWaitingRecords = 64;
inline constexpr std::uint64_t kMaxWaitingBytes = 16'777'216;
inline constexpr std::size_t kMaxAcknowledgedIds = 4096;
inline constexpr std::size_t kMaxQueuedAcks = 64;
/// How long a route change may wait for in-flight work before reconnecting.
inline constexpr std::chrono::seconds kRouteGrace{30};
inline constexpr std::string_view kLocalKeyPrefix = "local:";

enum class WorkerStatus : std::uint8_t {
    Connecting = 0,
    Subscribed = 1,
    Retrying = 2,
    Stopped = 3,
    Drained = 4,
    Failed = 5
};

/// The status cell: the latest status with its data.
struct StatusValue {
    WorkerStatus status{WorkerStatus::Connecting};
    std::uint32_t attempt{0};
    std::chrono::nanoseconds retry_delay{0};
    bool operator==(const StatusValue&) const = default;
};

struct LastFailure {
    std::string error;
    std::chrono::nanoseconds retry_delay{0};
    bool operator==(const LastFailure&) const = default;
};

/// A message that opened: the text and the verified sender.
struct Delivery {
    std::string key{};
    std::optional<std::string> relay_id{};
    std::string payload{};
    std::string content_type{"application/json"};
    /// The canonical text of the sender address the signature was checked against.
    std::string sender{};
    /// The frame as the relay delivered it (what a re-post needs).
    std::string from{}, str{}, signature{};
    bool operator==(const Delivery&) const = default;
};

/// A message that did not open, with the reason code:
/// 0 sender, 1 signature, 2 another key, 3 not decryptable, 4 other.
struct Rejection {
    std::string key{};
    std::optional<std::string> relay_id{};
    std::optional<std::string> sender{};
    std::uint8_t reason{4};
    std::string error{};
    bool operator==(const Rejection&) const = default;
};
using InboxMessage = std::variant<Delivery, Rejection>;
const std::string& message_key(const InboxMessage& m) noexcept;
const std::optional<std::string>& message_relay_id(const InboxMessage& m) noexcept;

/// The reason code of an opening failure.
std::uint8_t rejection_reason(const RelayMessageError& e) noexcept;

/// Wakes every task waiting on it, on each task's own executor.
class Notifier {
  public:
    std::uint64_t generation() const;
    void notify();
    /// Returns at once when the generation moved past `seen`; else at the
    /// next notify or at the deadline.
    asio::awaitable<void> wait(std::uint64_t seen, SteadyClock::time_point deadline = SteadyClock::time_point::max());

  private:
    struct Waiter;
    mutable std::mutex mu_;
    std::uint64_t generation_{0};
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

/// The relay's answer to one acknowledgement request, filled by the worker.
struct AckReply {
    std::optional<std::expected<void, MuraboxError>> result;
    /// The connection that carried the request ended before an answer.
    bool dropped{false};
};
struct AckRequest {
    std::string message_id;
    std::shared_ptr<AckReply> reply;
};

/// The state shared by the worker, the subscription and the wallet side.
struct InboxShared {
    mutable std::mutex mu;
    Notifier notifier;
    std::deque<Delivery> deliveries;
    std::deque<Rejection> rejections;
    /// Message key → relay message id of what the wallet took and did not acknowledge.
    std::map<std::string, std::optional<std::string>> handed_out;
    /// Copies of handed-out deliveries, for a re-post of the same message.
    std::map<std::string, Delivery> kept;
    std::set<std::string> acknowledged;
    std::deque<std::string> acknowledged_order;
    std::uint64_t local_sequence{0};
    std::uint64_t queued_bytes{0};
    std::uint64_t received{0}, prefilter_dropped{0}, accepted{0};
    StatusValue status{};
    bool busy{false};
    std::optional<LastFailure> last_failure;
    /// Requests of the subscription to the worker.
    std::deque<AckRequest> requests;
    bool requests_closed{false};
    bool stop{false};
    /// Set when the route to the relay differs from the one the live
    /// connection took; the worker reconnects once it is idle (or 30 s on).
    bool route_changed{false};
    /// Set when the wallet let go of a message: the relay offers it again
    /// only on a new subscription, which the live connection sends then.
    std::optional<SteadyClock::time_point> resubscribe_at;
    bool worker_done{false};
    std::optional<MuraboxError> worker_error;
    /// The connection the worker waits on, to wake it for a request.
    std::weak_ptr<Connection> live;

    /// Wakes the worker and every waiter; call after a change, without the lock.
    void changed();
    /// Whether nothing waits, nothing is handed out.
    bool idle_locked() const noexcept;
    void record_acknowledged_locked(const std::string& id);
};

enum class RequestKind : std::uint8_t { Ack = 0, AckWithReply = 1, Subscribe = 2 };
struct InboxRequest {
    RequestKind kind{RequestKind::Subscribe};
    std::string message_id{};
    std::uint64_t generation{0};
    std::shared_ptr<AckReply> reply{};
    SteadyClock::time_point deadline{};
};

/// What the worker knows of one connection; the frame handling reads and
/// changes only this and the shared inbox.
struct ConnectionInbox {
    std::optional<RelaySession> session;
    std::optional<InboxRequest> pending;
    std::string challenge;
    std::uint64_t generation{0};
    std::deque<InboxRequest> queue;
    std::optional<SteadyClock::time_point> challenge_deadline;
    std::optional<SteadyClock::time_point> subscribed_at;
    /// Armed at a route change: the connection closes once idle, or then.
    std::optional<SteadyClock::time_point> route_grace;
    std::shared_ptr<InboxShared> shared;
    std::shared_ptr<const RelayClient> client;
    bool drain{false};
};

namespace client_inbox {

ConnectionInbox new_connection_inbox(std::optional<RelaySession> session, std::string challenge,
                                     std::shared_ptr<InboxShared> shared, std::shared_ptr<const RelayClient> client,
                                     bool drain);
/// Handles one relay frame; an error ends the connection.
std::expected<void, MuraboxError> handle_frame(ConnectionInbox& c, const RelayFrame& frame);
void queue_ack(ConnectionInbox& c, const std::string& message_id);
void mark_subscribed(ConnectionInbox& c);
/// Nothing pending, nothing queued, nothing waiting or handed out.
bool is_idle(const ConnectionInbox& c);
/// Subscribed, nothing pending or queued, no challenge awaited, inbox idle.
bool is_drained(const ConnectionInbox& c);

enum class ConnectionEnd : std::uint8_t { Stopped, Drained };
/// Serves one open connection of the worker until it is stopped, drained,
/// or ends with an error. A refused subscription ends it only once the
/// acknowledgements already on it have their answers.
asio::awaitable<std::expected<ConnectionEnd, MuraboxError>> serve_connection(ConnectionInbox& c);

/// The retry delay of attempt n: base = min(first × 2^(n−1), ceiling),
/// then base/2 + (base − base/2) × r ÷ (2^32 − 1).
std::chrono::nanoseconds retry_delay(std::uint32_t attempt, std::chrono::nanoseconds first,
                                     std::chrono::nanoseconds ceiling, std::optional<std::uint32_t> r);

}  // namespace client_inbox

/// What waiting on a subscription gives.
struct InboxEvent {
    enum class Kind : std::uint8_t { Message, Status, End, Timeout };
    Kind kind{Kind::End};
    std::optional<InboxMessage> message{};
    StatusValue status{};
};

/// The owner's side of one running worker.
class Subscription {
  public:
    Subscription(std::shared_ptr<InboxShared> shared, std::shared_ptr<const RelayClient> client, bool drain,
                 std::chrono::nanoseconds answer_limit)
        : shared_(std::move(shared)), client_(std::move(client)), drain_(drain), answer_limit_(answer_limit) {}
    const std::shared_ptr<InboxShared>& shared() const noexcept { return shared_; }
    const RelayClient& client() const noexcept { return *client_; }
    bool drain() const noexcept { return drain_; }
    std::chrono::nanoseconds answer_limit() const noexcept { return answer_limit_; }

  private:
    std::shared_ptr<InboxShared> shared_;
    std::shared_ptr<const RelayClient> client_;
    bool drain_;
    std::chrono::nanoseconds answer_limit_;
};

namespace client_inbox {

/// Starts the worker on a strand of the executor: listening until stopped,
/// or draining the mailbox once.
std::expected<std::shared_ptr<Subscription>, MuraboxError> listen(std::shared_ptr<const RelayClient> client,
                                                                  asio::any_io_executor executor, bool drain);
inline std::expected<std::shared_ptr<Subscription>, MuraboxError> start_listen(
    std::shared_ptr<const RelayClient> client, asio::any_io_executor executor) {
    return listen(std::move(client), std::move(executor), false);
}
inline std::expected<std::shared_ptr<Subscription>, MuraboxError> start_drain(std::shared_ptr<const RelayClient> client,
                                                                              asio::any_io_executor executor) {
    return listen(std::move(client), std::move(executor), true);
}
/// The oldest waiting message (deliveries first), handed out; none without waiting.
std::optional<InboxMessage> take_next(Subscription& s);
asio::awaitable<InboxEvent> next_event(Subscription& s);
/// The same with a deadline (`Timeout`); without `notices` only messages and
/// the worker's end are reported.
asio::awaitable<InboxEvent> next_event(Subscription& s, SteadyClock::time_point deadline, bool notices);
/// Lets go of a handed-out message without acknowledging it: the relay's
/// next offer of it is taken as new.
void release(Subscription& s, const std::string& key);
std::optional<std::string> relay_id_of(const Subscription& s, const std::string& key);
/// Acknowledges a handed-out message to the relay (locally for one without a relay id).
asio::awaitable<std::expected<void, MuraboxError>> acknowledge(Subscription& s, const std::string& key);
StatusValue status(const Subscription& s);
/// Waits until the status differs from `seen`, or the worker ended.
asio::awaitable<StatusValue> status_change(Subscription& s, StatusValue seen);
std::optional<LastFailure> last_failure(const Subscription& s);
/// A copy of a handed-out delivery, for posting it again.
std::optional<Delivery> kept_post(const Subscription& s, const std::string& key);
/// Asks the worker to stop and waits until it ended; its error, when it failed.
asio::awaitable<std::optional<MuraboxError>> stop(Subscription& s);

}  // namespace client_inbox
}  // namespace korvo::murabox
