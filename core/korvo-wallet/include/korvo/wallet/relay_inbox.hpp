#pragma once
// The wallet's own relay mailbox: each message the relay side hands out is
// claimed, handled (a payment received and answered, an answer finalized
// and posted, a notice recorded), recorded and acknowledged, one at a time.
// A message that cannot be settled yet is held: it is tried again later
// while the messages behind it go on, and after its last try it is left on
// the relay, which offers it again.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvo/store/types.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/events.hpp"
#include "korvo/wallet/murabox_notice.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::inbox {

using SteadyClock = std::chrono::steady_clock;

/// One message as the relay side hands it out.
struct InboxMessage {
    /// What acknowledging takes.
    std::string key{};
    /// The relay's id of the message; none when the relay gave none.
    std::optional<std::string> msg_id{};
    /// The sender address whose signature the relay side checked.
    std::optional<std::string> sender{};
    std::string payload{};
    /// The payload carries this wallet software's marker.
    bool marked{false};
    /// Set when the relay side could not open the message: why.
    std::optional<std::string> rejection{};
};

/// The status numbers of the relay side's worker.
enum class WorkerState : std::uint8_t {
    Connecting = 0,
    Subscribed = 1,
    Retrying = 2,
    Stopped = 3,
    Drained = 4,
    Failed = 5
};
/// The relay connection as wallet events report it.
using TransportState = ConnectionState;
TransportState transport_state(WorkerState s) noexcept;

struct SourceEvent {
    enum class Kind : std::uint8_t { Message, Ended, Failed, Timeout, Status };
    Kind kind{Kind::Ended};
    std::optional<InboxMessage> message{};
};

/// The relay side of one subscription to the wallet's mailbox.
class InboxSource {
  public:
    virtual ~InboxSource() = default;
    /// True for a one-shot drain.
    virtual bool drain() const = 0;
    virtual std::optional<InboxMessage> take_next() = 0;
    /// A message, the worker's end, or the deadline; a drain also reports
    /// that its mailbox looks empty (`Status`).
    virtual boost::asio::awaitable<SourceEvent> next_event(SteadyClock::time_point deadline) = 0;
    /// Acknowledges a handed-out message to the relay; the error's text otherwise.
    virtual boost::asio::awaitable<std::expected<void, std::string>> acknowledge(const std::string& key) = 0;
    /// Lets go of a handed-out message without acknowledging it, so that the
    /// relay's next offer of it is taken again.
    virtual void release(const std::string& key) = 0;
    /// Posts a handed-out message again to the same mailbox.
    virtual boost::asio::awaitable<std::expected<void, std::string>> repost(const std::string& key) = 0;
    virtual WorkerState status() const = 0;
    virtual boost::asio::awaitable<WorkerState> status_change(WorkerState seen) = 0;
    virtual std::optional<std::string> last_failure() const = 0;
    /// How long the worker waits before its next connection attempt after
    /// the last failure; none when it does not say.
    virtual std::optional<std::chrono::nanoseconds> retry_delay() const { return std::nullopt; }
    /// Asks the worker to stop; does not wait.
    virtual void request_stop() = 0;
    /// Waits until the worker ended.
    virtual boost::asio::awaitable<void> finished() = 0;
};

/// The wallet events that tell the relay connection's state as `source`
/// has it now: the state, and for a lost connection its reason after it.
/// What the listener reports at every change, and what a reader that lost
/// events to a full channel tells again.
std::vector<WalletEvent> connection_events(const InboxSource& source);

/// The listener state cell: 0 while the listener may run, 2 once a stop
/// was asked for. Marking it stopped also stops every source it watches.
class ListenerState {
  public:
    std::uint8_t value() const noexcept { return value_.load(); }
    bool stop_asked() const noexcept { return value() != 0; }
    void mark_stopped();
    /// Calls `on_stop` at the stop (at once when it was asked already).
    void watch(std::function<void()> on_stop);

  private:
    std::atomic<std::uint8_t> value_{0};
    std::mutex mu_;
    std::vector<std::function<void()>> watchers_;
};

// ------------------------------------------------------------ notices

enum class NoticeReadingKind : std::uint8_t { Notice, NotANotice, UnknownNotice, Oversize, Malformed };
struct NoticeReading {
    NoticeReadingKind kind{NoticeReadingKind::NotANotice};
    murabox_notice::RelayNotice notice{};
    bool operator==(const NoticeReading&) const = default;
};
inline constexpr std::size_t kMaxNoticeLen = 512;
inline constexpr std::size_t kMaxPayloadLen = 8'388'608;
/// The size limit is checked before the notice's fields are parsed.
NoticeReading read_notice(std::string_view payload);
NoticeReading parse_notice(std::string_view text);
/// The text after its leading Unicode white space.
std::string_view after_white_space(std::string_view text) noexcept;

/// How recording a notice from a relay peer ended (the event it raises).
enum class NoticeMode : std::uint8_t {
    InvoicePosted = 0,
    PaymentPosted = 1,
    PaymentCancelled = 2,
    InvoiceDeclined = 3,
    InvoiceWithdrawn = 4,
    Unchanged = 5,
    NoMatch = 6,
};

// ------------------------------------------------------------ handling

enum class Outcome : std::uint8_t {
    Received = 0,
    Finalized = 1,
    AlreadySettled = 2,
    Rejected = 3,
    InvoiceReturned = 4,
    NoticeIgnored = 5,
    NoticeRecorded = 6,
    Requeued = 7,
};

/// The handler's answer for one message.
struct Settled {
    std::uint8_t outcome{0};
};
struct Rejected {
    std::string reason;
};
struct Held {
    std::string error;
    /// Held for another installation of this wallet (logged quietly).
    bool for_other_install{false};
};
struct Requeue {
    store::SlateStage stage{store::SlateStage::S2};
    store::SlateId slate_id{};
    std::string error;
};
using HandlerResult = std::variant<Settled, Rejected, Held, Requeue>;

/// Display texts of the rejections and holds.
namespace texts {
inline constexpr std::string_view kNoReplyAddress = "message carries no reply address";
inline constexpr std::string_view kDecode = "slate could not be decoded";
inline constexpr std::string_view kSlateIdReused = "slate id was received before with another slate";
inline constexpr std::string_view kReceive = "slate was not received";
inline constexpr std::string_view kFinalize = "slate was not finalized";
inline constexpr std::string_view kInvoice = "invoice was not finalized";
inline constexpr std::string_view kOpenReceipts = "open receipts are at the cap and none could be cancelled";
inline constexpr std::string_view kOpenReceiptsFromSender = "sender already has the most open receipts allowed";
inline constexpr std::string_view kWallet = "wallet operation failed";
inline constexpr std::string_view kReply = "reply was not delivered";
inline constexpr std::string_view kUnknownSlate = "answer for an unknown slate held for another install";
inline constexpr std::string_view kNotRequeued = "answer for an unknown slate not requeued";
inline constexpr std::string_view kInvoiceOverCap = "invoice dropped over the parking cap";
}  // namespace texts

/// What one message means, and the wallet work it asks for.
boost::asio::awaitable<HandlerResult> handle_message(Wallet& w, const InboxMessage& m, std::uint32_t attempt);

/// The hold window of a message: the third try and later, no id, or a first
/// receipt over 60 s ahead or 180 s or more behind now.
boost::asio::awaitable<std::expected<bool, errors::WalletError>> hold_expired(Wallet& w,
                                                                              const std::optional<std::string>& msg_id,
                                                                              std::uint32_t attempt);

/// What the intake of one message decided.
struct IntakeResult {
    std::optional<std::uint8_t> outcome;  // none: held
};

/// Requeue posts are paced, so that what strangers send cannot drive the
/// relay traffic of the wallet: one every 30 seconds, 200 a day.
inline constexpr std::chrono::seconds kRequeueSpacing{30};
inline constexpr std::uint32_t kMaxRequeuesPerDay = 200;

/// The state of one run (drain or listen).
struct RunState {
    std::optional<store::Timestamp> last_prune;
    std::optional<SteadyClock::time_point> last_requeue;
    SteadyClock::time_point requeue_day{};
    std::uint32_t requeues_today{0};
};

/// Takes the run's turn for one requeue post at `now`: refused while the
/// last one is under `kRequeueSpacing` old or `kMaxRequeuesPerDay` went out
/// within the run's day; a turn taken is counted.
bool take_requeue_turn(RunState& run, SteadyClock::time_point now) noexcept;

/// Claims the message, handles it, runs a requeue and records the status.
boost::asio::awaitable<IntakeResult> intake_message(Wallet& w, InboxSource& source, const InboxMessage& m,
                                                    RunState& run, std::uint32_t attempt);

// ------------------------------------------------------------ listener

/// The listener's report: messages by outcome (c0 to c9) and whether its
/// event wait failed.
struct InboxCounters {
    std::array<std::uint32_t, 10> c{};
    bool ended_on_failure{false};
    bool operator==(const InboxCounters&) const = default;
};
/// The counter of an outcome (0→c0, 1→c1, 2→c2, 3→c3, 4→c6, 5→c7, 6→c8, 7→c9, others c1).
std::size_t counter_of(std::uint8_t outcome) noexcept;
inline constexpr std::size_t kUnprocessed = 4;

struct ListenInput {
    std::shared_ptr<InboxSource> source;
    /// Absent for a one-shot drain.
    std::shared_ptr<ListenerState> stop;
    std::chrono::milliseconds first_retry{std::chrono::seconds(5)};
    std::chrono::milliseconds retry_ceiling{std::chrono::seconds(300)};
    /// How long a held message is tried again, counted from its first try.
    std::chrono::milliseconds hold_window{std::chrono::seconds(180)};
    /// The most tries of one held message within a run.
    std::uint32_t max_tries{6};
    /// What takes each message in; `intake_message` when empty (tests put
    /// a scripted intake here to drive the loop).
    std::function<boost::asio::awaitable<IntakeResult>(Wallet&, InboxSource&, const InboxMessage&, RunState&,
                                                       std::uint32_t)>
        intake;
};

/// The delay before retry n (n ≥ 1): first × 2^(n−1), at most the ceiling.
std::chrono::milliseconds retry_delay(std::uint32_t n, std::chrono::milliseconds first,
                                      std::chrono::milliseconds ceiling) noexcept;

/// The message loop and the connection watcher, joined; returns when both ended.
boost::asio::awaitable<InboxCounters> listen_and_watch(Wallet& w, ListenInput input);
/// `listen_and_watch` inside the span of the listener.
boost::asio::awaitable<InboxCounters> run_listener(Wallet& w, ListenInput input);

}  // namespace korvo::wallet::inbox

namespace korvo::wallet {
/// The listener state cell of a session: new (0), read, stop asked, stop.
std::shared_ptr<inbox::ListenerState> new_listener_state();
std::uint8_t listener_state(const inbox::ListenerState& cell) noexcept;
bool listener_flag_set(const inbox::ListenerState& cell) noexcept;
void mark_listener_stopped(inbox::ListenerState& cell);
}  // namespace korvo::wallet
