// The relay listener's stream over the wallet's event ring: a reader that
// fell behind a burst (a restore's thousand found coins) still tells the
// connection's state, which the window waits on before it sends by relay.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/listener_events.hpp"

using namespace korvo;
using korvo::ffi::glue::listener::forward;
using korvo::ffi::glue::listener::ListenerEvents;
namespace wi = korvo::wallet::inbox;
using LK = korvo::bridge::ListenerEventKind;

namespace {

/// A relay side whose worker stands still in one state.
class StillSource : public wi::InboxSource {
  public:
    StillSource(wi::WorkerState s, std::optional<std::string> failure,
                std::optional<std::chrono::nanoseconds> delay = std::nullopt)
        : state_(s), failure_(std::move(failure)), delay_(delay) {}
    bool drain() const override { return false; }
    std::optional<wi::InboxMessage> take_next() override { return std::nullopt; }
    boost::asio::awaitable<wi::SourceEvent> next_event(wi::SteadyClock::time_point) override {
        co_return wi::SourceEvent{};
    }
    boost::asio::awaitable<std::expected<void, std::string>> acknowledge(const std::string&) override {
        co_return std::expected<void, std::string>{};
    }
    void release(const std::string&) override {}
    boost::asio::awaitable<std::expected<void, std::string>> repost(const std::string&) override {
        co_return std::expected<void, std::string>{};
    }
    wi::WorkerState status() const override { return state_; }
    boost::asio::awaitable<wi::WorkerState> status_change(wi::WorkerState) override { co_return state_; }
    std::optional<std::string> last_failure() const override { return failure_; }
    std::optional<std::chrono::nanoseconds> retry_delay() const override { return delay_; }
    void request_stop() override {}
    boost::asio::awaitable<void> finished() override { co_return; }

  private:
    wi::WorkerState state_;
    std::optional<std::string> failure_;
    std::optional<std::chrono::nanoseconds> delay_;
};

struct Collected {
    std::vector<bridge::ListenerEvent> items;
    void item(const bridge::ListenerEvent& e) { items.push_back(e); }
};

/// The listener's event of a state by its name; any other text is the
/// reason of a lost connection, as the internal event after it carries it.
wallet::WalletEvent stateEvent(std::string what) {
    using S = wallet::ConnectionState;
    wallet::WalletEvent e;
    e.kind = wallet::WalletEventKind::Transport;
    e.transport = "murabox";
    e.transport_connection = wallet::TransportConnection::Listener;
    if (what == "connecting")
        e.transport_state = S::Connecting;
    else if (what == "connected")
        e.transport_state = S::Connected;
    else if (what == "disconnected")
        e.transport_state = S::Disconnected;
    else if (what == "stopped")
        e.transport_state = S::Stopped;
    else {
        e.kind = wallet::InternalEvent::TransportFailed;
        e.via = std::move(what);
    }
    return e;
}

/// As many progress events as fill the ring and more.
void burst(wallet::EventChannel& ch) {
    for (std::size_t i = 0; i < wallet::EventChannel::kSlots + 50; ++i) {
        wallet::WalletEvent e;
        e.kind = wallet::WalletEventKind::Sync;
        e.height = i;
        ch.send(std::move(e));
    }
}

std::vector<LK> kinds(const Collected& c) {
    std::vector<LK> out;
    for (const auto& e : c.items) out.push_back(e.kind);
    return out;
}

}  // namespace

TEST(ListenerEvents, AStateLostInABurstIsToldAgainFromTheRelaySide) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // transport states sent before the burst
        wi::WorkerState now;
        std::optional<std::string> failure;
        std::vector<LK> told;
        std::optional<std::string> reason;  // of the last item told
    };
    const std::vector<Case> cases = {
        {"connected lost", {"connecting", "connected"}, wi::WorkerState::Subscribed, std::nullopt, {LK::connected}, {}},
        {"a drop lost",
         {"connected", "disconnected", "refused"},
         wi::WorkerState::Retrying,
         "handshake refused",
         {LK::connected, LK::disconnected},
         "handshake refused"},
        {"still connecting", {"connecting"}, wi::WorkerState::Connecting, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wallet::EventChannel ch;
        auto rx = ch.subscribe();
        ListenerEvents mapper;
        Collected sink;
        StillSource source(c.now, c.failure);
        // The first state before the reader looked once, as a listener run starts.
        ch.send(stateEvent(c.before.front()));
        ASSERT_TRUE(forward(rx, mapper, sink, source));
        for (std::size_t i = 1; i < c.before.size(); ++i) ch.send(stateEvent(c.before[i]));
        burst(ch);
        ASSERT_TRUE(forward(rx, mapper, sink, source));
        EXPECT_EQ(kinds(sink), c.told);
        if (c.reason) {
            ASSERT_FALSE(sink.items.empty());
            EXPECT_EQ(sink.items.back().reason, c.reason);
        }
    }
}

TEST(ListenerEvents, AReaderThatKeptUpTellsEachStateOnce) {
    wallet::EventChannel ch;
    auto rx = ch.subscribe();
    ListenerEvents mapper;
    Collected sink;
    StillSource source(wi::WorkerState::Subscribed, std::nullopt);
    for (const char* via : {"connecting", "connected"}) ch.send(stateEvent(via));
    ASSERT_TRUE(forward(rx, mapper, sink, source));
    ASSERT_TRUE(forward(rx, mapper, sink, source));
    EXPECT_EQ(kinds(sink), std::vector<LK>{LK::connected});
    ch.close();
    EXPECT_FALSE(forward(rx, mapper, sink, source)) << "a closed ring ends the forwarding";
}

// A lost connection tells when the relay client tries again, in whole
// milliseconds, when the relay side says; without a delay the item has none.
TEST(ListenerEvents, ALostConnectionTellsWhenTheNextAttemptComes) {
    using namespace std::chrono_literals;
    const std::vector<std::pair<std::optional<std::chrono::nanoseconds>, std::optional<std::uint64_t>>> cases = {
        {2500ms, 2500}, {1500999us, 1500}, {std::nullopt, std::nullopt}};
    for (const auto& [delay, told] : cases) {
        SCOPED_TRACE(told ? std::to_string(*told) : "none");
        wallet::EventChannel ch;
        auto rx = ch.subscribe();
        ListenerEvents mapper;
        Collected sink;
        StillSource source(wi::WorkerState::Retrying, "connection reset", delay);
        for (auto& e : wi::connection_events(source)) ch.send(std::move(e));
        ASSERT_TRUE(forward(rx, mapper, sink, source));
        ASSERT_EQ(kinds(sink), std::vector<LK>{LK::disconnected});
        EXPECT_EQ(sink.items.back().reason, std::optional<std::string>("connection reset"));
        EXPECT_EQ(sink.items.back().retry_in_ms, told);
    }
}
