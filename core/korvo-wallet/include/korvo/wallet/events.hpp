#pragma once
// Wallet events: what happens to an open wallet, sent on a broadcast ring of
// 256 slots that any number of listeners read. A send never waits; a listener
// that falls more than 256 events behind learns how many it lost.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "korvo/store/types.hpp"

namespace korvo::wallet {

/// The kinds the bridge carries, with their indices.
enum class WalletEventKind : std::uint8_t {
    Session = 0,
    Balance = 1,
    Transaction = 2,
    Sync = 3,
    Transport = 4,
    Missed = 5,
    InvoiceReceived = 6,
    InvoiceFinalized = 7,
    InvoiceExpired = 8,
    InvoicePosted = 9,
    InvoiceDeclined = 10,
    InvoiceWithdrawn = 11,
    InvoiceBounced = 12,
    SelfSend = 13,
    UnknownSlate = 14,
    ReceiveSuperseded = 15,
    PaymentPosted = 16,
    PairingReplied = 17,
    PairingConfirmed = 18,
    PairingFailed = 19,
    ContactUpdated = 20,
    HomeRelayUnreachable = 21,
    ContactKeysRestored = 22,
    ContactKeysChanged = 23,
    InvoiceFromContact = 24,
    WithdrawalFromContact = 25,
    SealedReceived = 26,
    SealedUnopenable = 27,
    OutboxDelivered = 28,
    OutboxStuck = 29,
    ContactPaymentFinalized = 30,
    ContactUnpaired = 31,
    ContactPayload = 32,
    PaymentCancelled = 33,
    /// An invoice from a contact this wallet does not take invoices from:
    /// nothing was parked, and the issuer was told it was declined.
    InvoiceFromContactRefused = 34,
};

/// Events that stay inside the core: the bridge drops them.
enum class InternalEvent : std::uint8_t { RepeatedReceipt, RelayAnswerHandled, TransportFailed };

enum class SessionState : std::uint8_t { Unlocked = 0, Locked = 1, Closed = 2 };
/// The relay connection's state, as the bridge numbers it.
enum class ConnectionState : std::uint8_t { Connecting = 0, Connected = 1, Disconnected = 2, Stopped = 3 };
/// Which of the relay's connections a transport event is about.
enum class TransportConnection : std::uint8_t { Listener = 0, PaymentsDrain = 1, InvoicesDrain = 2 };

/// The balances of one account.
struct EventSummary {
    std::array<std::uint64_t, 8> amounts{};
    bool flag{false};
    bool operator==(const EventSummary&) const = default;
};

/// One event as the core sends it: its kind (or internal kind) and the
/// fields its producer fills.
struct WalletEvent {
    std::variant<WalletEventKind, InternalEvent> kind{WalletEventKind::Session};
    std::optional<SessionState> session_state;
    std::optional<std::uint32_t> account;
    std::optional<EventSummary> summary;
    std::optional<std::uint32_t> tx_id;
    std::optional<store::TxStatus> previous_status;
    std::optional<store::TxStatus> status;
    std::optional<std::uint64_t> height;
    std::optional<std::uint64_t> tip_height;
    std::optional<std::string> transport;
    std::optional<std::uint64_t> missed;
    std::optional<std::string> slate_id;
    std::optional<std::uint64_t> amount;
    std::optional<std::string> kernel_excess;
    std::optional<std::string> via;
    std::optional<std::string> stage;
    std::optional<std::string> contact_id;
    /// Why a pairing failed: 0 to 2 the refusals, 3 a card changed on the
    /// way, 4 expired, 5 not confirmed.
    std::optional<std::uint8_t> pairing_failure;
    /// A transport event: the connection's new state and which connection.
    std::optional<ConnectionState> transport_state;
    std::optional<TransportConnection> transport_connection;
    /// The relay that could not be reached.
    std::optional<std::string> relay;
    /// An invoice from a contact: its purpose (the bridge's numbers), its
    /// reference, its expiry and its message.
    std::optional<std::uint8_t> slate_purpose;
    std::optional<std::string> note;
    std::optional<std::uint64_t> number;
    std::optional<std::string> note2;
    /// A lost relay connection: milliseconds until the next attempt.
    std::optional<std::uint64_t> retry_in_ms;
    bool operator==(const WalletEvent&) const = default;

    static WalletEvent session(SessionState s);
    static WalletEvent changed(std::uint32_t tx, store::TxStatus from, store::TxStatus to);
    /// A new receipt; the core keeps the transport it came by.
    static WalletEvent received(std::uint32_t tx, std::string transport);
    static WalletEvent repeated_receipt(std::string transport, std::string slate_id, std::uint32_t tx);
    static WalletEvent unknown_slate(std::string slate_id, std::string stage, std::string via);
    static WalletEvent missed_events(std::uint64_t n);
    bool is_internal() const noexcept { return std::holds_alternative<InternalEvent>(kind); }
};

/// The record the application sees: nothing for an internal event; the
/// summary of a balance event has its flag set; a received transaction does
/// not carry the transport.
std::optional<WalletEvent> to_bridge(const WalletEvent& e);

/// What one read of a listener gives.
struct Lagged {
    std::uint64_t missed{0};
};
struct NoEvent {};
struct ChannelClosed {};
using EventRead = std::variant<WalletEvent, Lagged, NoEvent, ChannelClosed>;

class EventChannel;

/// One listener; reads every event sent after it was made, in order.
class EventReceiver {
  public:
    EventReceiver(EventReceiver&&) noexcept;
    EventReceiver& operator=(EventReceiver&&) noexcept;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver();
    /// Does not wait.
    EventRead try_read();
    /// Waits up to `limit` for an event.
    EventRead read(std::chrono::milliseconds limit);

  private:
    friend class EventChannel;
    struct State;
    EventReceiver(std::shared_ptr<State> s, std::uint64_t next);
    std::shared_ptr<State> state_;
    std::uint64_t next_{0};
};

class EventChannel {
  public:
    static constexpr std::size_t kSlots = 256;
    EventChannel();
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;
    /// Never waits; with no listener the event is dropped.
    void send(WalletEvent e);
    EventReceiver subscribe();
    /// Listeners read what is left, then learn the channel is closed.
    void close();

  private:
    std::shared_ptr<EventReceiver::State> state_;
};

}  // namespace korvo::wallet
