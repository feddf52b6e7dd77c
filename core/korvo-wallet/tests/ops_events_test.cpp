// The event ring: a slow listener learns how many events it lost and then
// reads the newest ones in order; internal events never reach the bridge.
#include <gtest/gtest.h>

#include "korvo/wallet/events.hpp"

using namespace korvo;
using namespace korvo::wallet;

namespace {
// The number travels as tx_id, which lets a test recognise which event it has read; the two
// statuses are the same in each event.
WalletEvent numbered(std::uint32_t n) {
    return WalletEvent::changed(n, store::TxStatus::Sent, store::TxStatus::Finalized);
}
}  // namespace

TEST(Events, SlowListenerIsToldWhatItMissedThenReadsTheNewestInOrder) {
    EventChannel ch;
    // A listener starts at the moment it subscribes, so these 1000 events must not count towards
    // what it missed.
    for (std::uint32_t i = 0; i < 1000; ++i) ch.send(numbered(i));  // nobody listens: dropped
    auto rx = ch.subscribe();
    for (std::uint32_t i = 0; i < 300; ++i) ch.send(numbered(i));
    auto first = rx.try_read();
    ASSERT_TRUE(std::holds_alternative<Lagged>(first));
    // The ring keeps the newest 256 events: of the 300 sent, numbers 0 to 43 are overwritten,
    // hence 300 - 256 = 44 missed.
    EXPECT_EQ(std::get<Lagged>(first).missed, 44u);
    // The lag notice is given once and uses up no event, so the next read returns number 44, the
    // oldest one still kept.
    for (std::uint32_t i = 44; i < 300; ++i) {
        auto e = rx.try_read();
        ASSERT_TRUE(std::holds_alternative<WalletEvent>(e)) << i;
        EXPECT_EQ(std::get<WalletEvent>(e).tx_id, i);
    }
    EXPECT_TRUE(std::holds_alternative<NoEvent>(rx.try_read()));
    // An empty channel answers NoEvent while it is open and ChannelClosed after closing, so a
    // reader can tell waiting from the end.
    ch.close();
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(rx.try_read()));
}

TEST(Events, TwoListenersReadIndependently) {
    EventChannel ch;
    auto fast = ch.subscribe();
    auto slow = ch.subscribe();
    ch.send(numbered(1));
    EXPECT_EQ(std::get<WalletEvent>(fast.try_read()).tx_id, 1u);
    ch.send(numbered(2));
    // Each listener has its own position: the fast one reading event 1 does not take it from the
    // slow one.
    EXPECT_EQ(std::get<WalletEvent>(slow.try_read()).tx_id, 1u);
    EXPECT_EQ(std::get<WalletEvent>(slow.try_read()).tx_id, 2u);
    EXPECT_EQ(std::get<WalletEvent>(fast.read(std::chrono::milliseconds(10))).tx_id, 2u);
    EXPECT_TRUE(std::holds_alternative<NoEvent>(fast.read(std::chrono::milliseconds(1))));
}

TEST(Events, BridgeFormOfEvents) {
    // An empty result is how to_bridge holds back an internal event, so callers must test it
    // before use.
    EXPECT_FALSE(to_bridge(WalletEvent::repeated_receipt("file", "x", 3)));
    WalletEvent balance;
    balance.kind = WalletEventKind::Balance;
    balance.account = 0;
    balance.summary = EventSummary{};
    auto b = to_bridge(balance);
    ASSERT_TRUE(b && b->summary);
    EXPECT_TRUE(b->summary->flag);
    auto u = to_bridge(WalletEvent::unknown_slate("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "S2", "murabox"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->stage, "S2");
    EXPECT_EQ(u->via, "murabox");
    auto r = to_bridge(WalletEvent::received(4, "file"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, store::TxStatus::Received);
    // A received transaction has no earlier status to report, and the "file" given above is not
    // passed on as transport.
    EXPECT_FALSE(r->previous_status);
    EXPECT_FALSE(r->transport);
}
