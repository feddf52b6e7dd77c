// Payments over Tor through bridge calls only, on the private loopback Tor
// network of the test fixture (KORVO_TOR_TESTNET names its folder): B starts
// its Tor and publishes its onion service, A starts its own and pays B's
// onion address with send_tor, then delivers an unfinished send to it again
// with resend_tor; both see both payments confirmed. Then the
// expectation: expect_tor and stop_tor keep the marker, stop_tor alone
// removes it, and each Tor stream ends with `stopped`.
#include <cstdlib>

#include "bridge_wallets.hpp"

namespace bridge_e2e {
namespace {

using EK = b::TorEventKind;

class TorBridge : public BridgeWallets {
  protected:
    static std::string tor_client() {
        const char* d = std::getenv("KORVO_TOR_TESTNET");
        return d ? (fs::path(d) / "tor-client").string() : std::string();
    }
    /// The network runs while its "network.json" is there; a stopped one
    /// leaves its "tor-client", whose Tor would only stall.
    static bool network_running() {
        const char* d = std::getenv("KORVO_TOR_TESTNET");
        return d && fs::exists(fs::path(d) / "network.json") && fs::exists(fs::path(d) / "tor-client");
    }
    static b::WalletConfig tor_config(const fs::path& dir, const std::string& node_url) {
        auto c = config(dir, node_url);
        // A private network on a loaded machine: generous limits.
        c.net.tor = {300, 300, 240, 240, 300, 120, 180};
        return c;
    }
    static std::int64_t start_tor(std::uint64_t w) {
        const auto stream = Runtime::get().open_port();
        auto r = call_port(*lib, b::calls::DodiVoviru_start_tor::id,
                           encode_args(wallet(w), tor_client(), b::Opt<b::Text>{}, b::Sink<b::TorEvent>{stream}));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return stream;
    }
    /// Items of a Tor stream up to the first of `kind`, a failure or the end.
    static std::vector<b::TorEvent> until(std::int64_t stream, EK kind, bool* closed = nullptr) {
        std::vector<b::TorEvent> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(400);
        while (std::chrono::steady_clock::now() < end) {
            auto m = Runtime::get().next(stream, std::chrono::seconds(30));
            if (!m) continue;
            auto r = split(*m);
            if (r.tag == KORVO_TAG_CLOSE_STREAM) {
                if (closed) *closed = true;
                break;
            }
            if (r.tag != KORVO_TAG_SUCCESS) {
                ADD_FAILURE() << "stream error: " << text_of(r);
                break;
            }
            out.push_back(r.value<b::TorEvent>());
            if (out.back().kind == kind || out.back().kind == EK::failed) break;
        }
        return out;
    }
    /// The kinds of the items, a failure with its kind: "0 0 4(2)".
    static std::string kinds(const std::vector<b::TorEvent>& items) {
        std::string s;
        for (const auto& e : items) {
            s += std::to_string(static_cast<int>(e.kind));
            if (e.failure) s += "(" + std::to_string(static_cast<int>(*e.failure)) + ")";
            s += " ";
        }
        return s;
    }
    static b::TorStatus status(std::uint64_t w) {
        return call_sync(*lib, b::calls::DodiVoviru_tor_status::id, encode_args(wallet(w))).value<b::TorStatus>();
    }
};

TEST_F(TorBridge, APaysBsOnionOverTorAndTheStreamsEndWithStopped) {
    ASSERT_TRUE(network_running()) << "the loopback Tor network is not running";
    Node node;
    ASSERT_NE(node.port(), 0);
    ASSERT_TRUE(node.mine(40));
    const auto dir_a = dirs->path / "tor-a", dir_b = dirs->path / "tor-b";
    const auto a = create(tor_config(dir_a, node.url()), 71, b::Opt<b::Text>(kPhrase));
    const auto wb = create(tor_config(dir_b, node.url()), 72, std::nullopt);
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    const auto before = summary(a).spendable;
    auto own = call_port(*lib, b::calls::DodiVoviru_onion_address::id, encode_args(wallet(wb)));
    ASSERT_EQ(own.tag, KORVO_TAG_SUCCESS) << text_of(own);
    const auto onion_b = own.value<std::string>();

    // B: Tor up, its onion service published; the stream's items in their order.
    const auto stream_b = start_tor(wb);
    auto up_b = until(stream_b, EK::ready);
    ASSERT_FALSE(up_b.empty());
    ASSERT_EQ(up_b.back().kind, EK::ready) << kinds(up_b);
    EXPECT_EQ(up_b.back().onion_address, b::Opt<b::Text>(onion_b));
    std::size_t i = 0;
    while (i < up_b.size() && up_b[i].kind == EK::starting) ++i;
    ASSERT_EQ(up_b.size() - i, 3u) << kinds(up_b);
    EXPECT_EQ(up_b[i].kind, EK::bootstrapped);
    EXPECT_EQ(up_b[i + 1].kind, EK::publishing);
    for (auto k = i; k < up_b.size(); ++k) EXPECT_TRUE(up_b[k].socks_port.has_value()) << k;
    const auto st = status(wb);
    EXPECT_EQ(st.state, b::TorStatusKind::published);
    EXPECT_EQ(st.onion_address, b::Opt<b::Text>(onion_b));
    EXPECT_EQ(st.socks_port, up_b.back().socks_port);
    // A second start while one runs: its stream ends at once and empty.
    const auto again = start_tor(wb);
    EXPECT_EQ(split(*Runtime::get().next(again)).tag, KORVO_TAG_CLOSE_STREAM);

    // A: its own Tor, then the payment to B's onion.
    const auto stream_a = start_tor(a);
    auto up_a = until(stream_a, EK::bootstrapped);
    ASSERT_FALSE(up_a.empty());
    ASSERT_EQ(up_a.back().kind, EK::bootstrapped) << kinds(up_a);
    const b::u64 amount = 310'000'000;
    Reply sent;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // A fresh onion service may not be reachable at the first circuit.
        sent = call_port(
            *lib, b::calls::DodiVoviru_send_tor::id,
            encode_args(wallet(a), amount, b::u64{1}, onion_b, b::Opt<b::Text>("over tor"), b::Opt<b::SendOptions>{}));
        if (sent.tag == KORVO_TAG_SUCCESS || sent.error().kind != b::WalletErrorKind::onionUnreachable) break;
        std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << text_of(sent);
    const auto tx = sent.value<b::HttpSentTx>();
    EXPECT_TRUE(tx.posted);
    auto sending = until(stream_a, EK::sending);
    ASSERT_FALSE(sending.empty());
    EXPECT_EQ(sending.back().kind, EK::sending) << kinds(sending);
    auto received = until(stream_b, EK::received);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().kind, EK::received) << kinds(received);

    // An unfinished send (its slate only written to a file) delivered again to B's onion.
    const b::u64 amount2 = 120'000'000;
    auto filed = call_port(*lib, b::calls::DodiVoviru_send_file::id,
                           encode_args(wallet(a), amount2, b::u64{1}, (dir_a / "unfinished.tx").string(),
                                       b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(filed.tag, KORVO_TAG_SUCCESS) << text_of(filed);
    const auto unfinished = filed.value<b::SentTx>();
    Reply resent;
    for (int attempt = 0; attempt < 3; ++attempt) {
        resent =
            call_port(*lib, b::calls::DodiVoviru_resend_tor::id, encode_args(wallet(a), unfinished.tx_id, onion_b));
        if (resent.tag == KORVO_TAG_SUCCESS || resent.error().kind != b::WalletErrorKind::onionUnreachable) break;
        std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    ASSERT_EQ(resent.tag, KORVO_TAG_SUCCESS) << text_of(resent);
    const auto again_tx = resent.value<b::HttpResentTx>();
    EXPECT_EQ(again_tx.tx_id, unfinished.tx_id);
    EXPECT_EQ(again_tx.slate_id, unfinished.slate_id);
    EXPECT_TRUE(again_tx.posted);
    auto resending = until(stream_a, EK::sending);
    ASSERT_FALSE(resending.empty());
    EXPECT_EQ(resending.back().kind, EK::sending) << kinds(resending);
    auto received_again = until(stream_b, EK::received);
    ASSERT_FALSE(received_again.empty());
    EXPECT_EQ(received_again.back().kind, EK::received) << kinds(received_again);
    // Finalized: no longer a send that waits for its answer.
    auto twice =
        call_port(*lib, b::calls::DodiVoviru_resend_tor::id, encode_args(wallet(a), unfinished.tx_id, onion_b));
    ASSERT_EQ(twice.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(twice.error().kind, b::WalletErrorKind::invalidArgument);

    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    EXPECT_EQ(summary(wb).spendable, amount + amount2);
    // A's phrase is the miner's: the ten blocks add whole rewards of 60 coins
    // on top, found by the scan after each refresh, and the rewards of the
    // blocks that hold the two payments pay their fees back.
    const auto after = summary(a).total;
    const auto paid = amount + amount2;
    ASSERT_GE(after, before - paid);
    EXPECT_EQ((after - (before - paid)) % 6'000'000'000ull, 0u);  // whole rewards of 60 coins
    EXPECT_EQ(transaction(a, tx.tx_id).transport, b::Opt<b::Text>("tor"));
    EXPECT_EQ(transaction(a, tx.tx_id).status, b::TxStatus::confirmed);
    EXPECT_EQ(transaction(a, unfinished.tx_id).status, b::TxStatus::confirmed);

    // A restart of Tor by the application: expect, then stop: the marker stays.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_expect_tor::id, encode_args(wallet(a))).tag, KORVO_TAG_SUCCESS);
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_tor::id, encode_args(wallet(a))).tag, KORVO_TAG_SUCCESS);
    bool closed_a = false;
    auto end_a = until(stream_a, EK::stopped, &closed_a);
    ASSERT_FALSE(end_a.empty());
    EXPECT_EQ(end_a.back().kind, EK::stopped) << kinds(end_a);
    EXPECT_TRUE(fs::exists(dir_a / "tor-expected"));
    EXPECT_EQ(status(a).state, b::TorStatusKind::off);
    // Stop alone: the marker goes.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_tor::id, encode_args(wallet(wb))).tag, KORVO_TAG_SUCCESS);
    auto end_b = until(stream_b, EK::stopped);
    ASSERT_FALSE(end_b.empty());
    EXPECT_EQ(end_b.back().kind, EK::stopped) << kinds(end_b);
    EXPECT_FALSE(fs::exists(dir_b / "tor-expected"));
    // Nothing of a controller follows the shutdown's `stopped`: the streams close.
    if (!closed_a) {
        EXPECT_EQ(split(*Runtime::get().next(stream_a)).tag, KORVO_TAG_CLOSE_STREAM);
    }
    EXPECT_EQ(split(*Runtime::get().next(stream_b)).tag, KORVO_TAG_CLOSE_STREAM);
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

}  // namespace
}  // namespace bridge_e2e
