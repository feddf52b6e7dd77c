// The event ring and the conversion of events for the application.
#include "korvo/wallet/events.hpp"

#include <utility>

namespace korvo::wallet {

// Fans wallet events out to several receivers through one shared ring guarded by a mutex. Sending
// appends an event, drops the oldest one once the ring exceeds kSlots, and wakes waiting readers;
// each receiver keeps its own cursor, so reading takes nothing out of the ring. A receiver whose
// cursor fell behind the ring is first told how many events it lost and then goes on with the
// oldest one kept. After a close, receivers still drain what the ring holds before they see the
// end.
struct EventReceiver::State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<WalletEvent> ring;
    std::uint64_t first_seq{0};  // sequence number of ring.front()
    // Number the next sent event will get. next_seq - first_seq equals ring.size(): with 5 and 8
    // the ring holds events 5, 6 and 7.
    std::uint64_t next_seq{0};
    // Receivers that still hold this state; at zero, send drops events without numbering them.
    std::size_t receivers{0};
    bool closed{false};
};

WalletEvent WalletEvent::session(SessionState s) {
    WalletEvent e;
    e.kind = WalletEventKind::Session;
    e.session_state = s;
    return e;
}

WalletEvent WalletEvent::changed(std::uint32_t tx, store::TxStatus from, store::TxStatus to) {
    WalletEvent e;
    e.kind = WalletEventKind::Transaction;
    e.tx_id = tx;
    e.previous_status = from;
    e.status = to;
    return e;
}

WalletEvent WalletEvent::received(std::uint32_t tx, std::string transport) {
    WalletEvent e;
    e.kind = WalletEventKind::Transaction;
    e.tx_id = tx;
    e.status = store::TxStatus::Received;
    e.transport = std::move(transport);
    return e;
}

WalletEvent WalletEvent::repeated_receipt(std::string transport, std::string slate_id, std::uint32_t tx) {
    WalletEvent e;
    e.kind = InternalEvent::RepeatedReceipt;
    e.transport = std::move(transport);
    e.slate_id = std::move(slate_id);
    e.tx_id = tx;
    return e;
}

WalletEvent WalletEvent::unknown_slate(std::string slate_id, std::string stage, std::string via) {
    WalletEvent e;
    e.kind = WalletEventKind::UnknownSlate;
    e.slate_id = std::move(slate_id);
    e.stage = std::move(stage);
    e.via = std::move(via);
    return e;
}

WalletEvent WalletEvent::missed_events(std::uint64_t n) {
    WalletEvent e;
    e.kind = WalletEventKind::Missed;
    e.missed = n;
    return e;
}

std::optional<WalletEvent> to_bridge(const WalletEvent& e) {
    // Internal events stop here, before std::get, which throws when kind holds the other type.
    if (e.is_internal()) return std::nullopt;
    WalletEvent out = e;
    const auto kind = std::get<WalletEventKind>(e.kind);
    if (kind == WalletEventKind::Balance && out.summary) out.summary->flag = true;
    if (kind == WalletEventKind::Transaction) out.transport.reset();
    return out;
}

EventReceiver::EventReceiver(std::shared_ptr<State> s, std::uint64_t next) : state_(std::move(s)), next_(next) {}
// The moved-from receiver is left with a null state, so its destructor skips the count and the
// number of receivers stays right.
EventReceiver::EventReceiver(EventReceiver&& o) noexcept : state_(std::move(o.state_)), next_(o.next_) {}
EventReceiver& EventReceiver::operator=(EventReceiver&& o) noexcept {
    if (this != &o) {
        // The old channel loses a receiver. The lock ends with this block, before state_ is
        // replaced, because that assignment may destroy the mutex.
        if (state_) {
            std::lock_guard lock(state_->mu);
            --state_->receivers;
        }
        state_ = std::move(o.state_);
        next_ = o.next_;
    }
    return *this;
}
EventReceiver::~EventReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    --state_->receivers;
}

namespace {
template <typename State>
EventRead take(State& s, std::uint64_t& next) {
    // With first_seq 5 and a cursor at 2, this call returns Lagged{3} and sets the cursor to 5;
    // the next call returns event 5.
    if (next < s.first_seq) {
        const std::uint64_t lost = s.first_seq - next;
        next = s.first_seq;
        return Lagged{lost};
    }
    if (next < s.next_seq) {
        EventRead out = s.ring[static_cast<std::size_t>(next - s.first_seq)];
        ++next;
        return out;
    }
    // Tested only after the ring is drained, so events sent before the close are still delivered.
    if (s.closed) return ChannelClosed{};
    return NoEvent{};
}
}  // namespace

EventRead EventReceiver::try_read() {
    std::lock_guard lock(state_->mu);
    return take(*state_, next_);
}

EventRead EventReceiver::read(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mu);
    // A lagging cursor also satisfies the condition, so a loss is reported without waiting. On a
    // timeout take returns NoEvent.
    state_->cv.wait_for(lock, limit, [&] { return next_ < state_->next_seq || state_->closed; });
    return take(*state_, next_);
}

EventChannel::EventChannel() : state_(std::make_shared<EventReceiver::State>()) {}
EventChannel::~EventChannel() { close(); }

void EventChannel::send(WalletEvent e) {
    {
        std::lock_guard lock(state_->mu);
        if (state_->receivers == 0 || state_->closed) return;
        state_->ring.push_back(std::move(e));
        ++state_->next_seq;
        if (state_->ring.size() > kSlots) {
            state_->ring.pop_front();
            ++state_->first_seq;
        }
    }
    state_->cv.notify_all();
}

EventReceiver EventChannel::subscribe() {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
    // The cursor starts at next_seq, so a new receiver sees only events sent after it subscribed.
    return EventReceiver(state_, state_->next_seq);
}

void EventChannel::close() {
    {
        std::lock_guard lock(state_->mu);
        state_->closed = true;
    }
    state_->cv.notify_all();
}

}  // namespace korvo::wallet
