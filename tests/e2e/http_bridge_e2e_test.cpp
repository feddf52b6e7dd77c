// A direct payment over HTTP between two wallets, through bridge calls
// only: B runs its own foreign API listener on loopback, A pays B's address
// with send_http, the answer comes back in the same exchange and A
// finalizes and posts it to the node stand-in; both see it confirmed. Also
// what is refused before any slate is built, and the node traffic of a wallet
// that expects Tor, which waits for Tor (bounded) instead of going direct.
#include <functional>

#include "bridge_wallets.hpp"

namespace bridge_e2e {
namespace {

using LK = b::HttpListenerEventKind;

class DirectHttp : public BridgeWallets {
  protected:
    static std::int64_t start_listener(std::uint64_t w, b::HttpExposure exposure, b::u16 port) {
        const auto stream = Runtime::get().open_port();
        auto r = call_port(*lib, b::calls::DodiVoviru_start_http_listener::id,
                           encode_args(wallet(w), exposure, port, b::Sink<b::HttpListenerEvent>{stream}));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return stream;
    }
    static std::optional<b::HttpListenerEvent> next_event(std::int64_t stream,
                                                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto m = Runtime::get().next(stream, limit);
        if (!m) return std::nullopt;
        auto r = split(*m);
        if (r.tag != KORVO_TAG_SUCCESS) return std::nullopt;
        return r.value<b::HttpListenerEvent>();
    }
    static b::Opt<b::HttpListenerStatus> status(std::uint64_t w) {
        return call_sync(*lib, b::calls::DodiVoviru_http_listener_status::id, encode_args(wallet(w)))
            .value<b::Opt<b::HttpListenerStatus>>();
    }
    static Reply send_http(std::uint64_t w, b::u64 amount, const std::string& url, bool plain,
                           b::Opt<b::SendOptions> options = std::nullopt) {
        return call_port(*lib, b::calls::DodiVoviru_send_http::id,
                         encode_args(wallet(w), amount, b::u64{1}, url, plain, b::Opt<b::Text>("direct"), options));
    }
};

TEST_F(DirectHttp, APaysBsOwnListenerAndBothSeeItConfirmed) {
    Node node;
    ASSERT_NE(node.port(), 0);
    ASSERT_TRUE(node.mine(40));
    const auto a = create(config(dirs->path / "http-a", node.url()), 61, b::Opt<b::Text>(kPhrase));
    const auto wb = create(config(dirs->path / "http-b", node.url()), 62, std::nullopt);
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    const auto before = summary(a).spendable;
    ASSERT_GT(before, 0u);

    const auto stream = start_listener(wb, b::HttpExposure::localOnly, 0);
    auto started = next_event(stream);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->kind, LK::started);
    ASSERT_TRUE(started->port && *started->port != 0) << "port 0 asks for any free port";
    EXPECT_EQ(started->exposure, b::Opt<b::HttpExposure>(b::HttpExposure::localOnly));
    EXPECT_EQ(status(wb),
              b::Opt<b::HttpListenerStatus>(b::HttpListenerStatus{*started->port, b::HttpExposure::localOnly}));
    // A second start while one runs: success, and its stream ends without an item.
    const auto second = start_listener(wb, b::HttpExposure::localOnly, 0);
    EXPECT_EQ(split(*Runtime::get().next(second)).tag, KORVO_TAG_CLOSE_STREAM);

    const std::string url = "http://127.0.0.1:" + std::to_string(*started->port);
    const b::u64 amount = 230'000'000;
    auto sent = send_http(a, amount, url, false);
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << text_of(sent);
    const auto tx = sent.value<b::HttpSentTx>();
    EXPECT_TRUE(tx.posted);
    EXPECT_EQ(tx.amount, amount);
    EXPECT_EQ(tx.slate_id.size(), 36u);
    auto received = next_event(stream);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->kind, LK::received);
    EXPECT_TRUE(received->tx_id.has_value());

    // Finalized: no longer a send that waits for its answer.
    auto again = call_port(*lib, b::calls::DodiVoviru_resend_http::id, encode_args(wallet(a), tx.tx_id, url, false));
    ASSERT_EQ(again.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(again.error().kind, b::WalletErrorKind::invalidArgument);
    EXPECT_EQ(again.error().message, "the transaction is not a send waiting for its answer");

    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    EXPECT_EQ(summary(wb).spendable, amount);
    // A's phrase is the miner's: the ten blocks add whole rewards of 60 coins
    // on top, found by the scan after each refresh, and the payment's fee,
    // which the reward of the block that holds the payment pays back.
    const auto after = summary(a).total;
    ASSERT_GE(after, before - amount);
    EXPECT_EQ((after - (before - amount)) % 6'000'000'000ull, 0u);  // whole rewards of 60 coins
    const auto at = transaction(a, tx.tx_id);
    EXPECT_EQ(at.status, b::TxStatus::confirmed);
    EXPECT_EQ(at.transport, b::Opt<b::Text>("http"));

    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_http_listener::id, encode_args(wallet(wb))).tag,
              KORVO_TAG_SUCCESS);
    auto stopped = next_event(stream);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind, LK::stopped);
    EXPECT_EQ(split(*Runtime::get().next(stream)).tag, KORVO_TAG_CLOSE_STREAM);
    EXPECT_FALSE(status(wb).has_value());
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

TEST_F(DirectHttp, BadAddressesAreRefusedBeforeAnySlateIsBuilt) {
    const auto w = create(config(dirs->path / "http-refusals", "http://127.0.0.1:9"), 63, std::nullopt);
    ASSERT_TRUE(w);
    const std::string onion = "http://" + std::string(56, 'a') + ".onion";
    b::SendOptions bad_change;
    bad_change.change_outputs = 0;
    struct Row {
        std::string url;
        bool plain;
        b::Opt<b::SendOptions> options;
        b::WalletErrorKind kind;
        std::string text;
    };
    const Row rows[] = {
        {"http://192.0.2.7:3415", false, bad_change, b::WalletErrorKind::invalidArgument,
         "change outputs must be from 1 to 10"},
        {"http://192.0.2.7:3415", false, std::nullopt, b::WalletErrorKind::plainHttpNotAllowed,
         "plain http to another computer needs the sender's consent"},
        {onion, true, std::nullopt, b::WalletErrorKind::httpUrlInvalid, "onion addresses go through tor"},
        {"http://user@127.0.0.1:3415", true, std::nullopt, b::WalletErrorKind::httpUrlInvalid,
         "the address carries credentials, a query or a fragment"},
        {"http://127.0.0.1:3415/?x=1", true, std::nullopt, b::WalletErrorKind::httpUrlInvalid,
         "the address carries credentials, a query or a fragment"},
        {"ftp://127.0.0.1", true, std::nullopt, b::WalletErrorKind::httpUrlInvalid,
         "the address is not an http or https url"},
    };
    for (const auto& row : rows) {
        auto r = send_http(w, 1000, row.url, row.plain, row.options);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << row.url;
        EXPECT_EQ(r.error().kind, row.kind) << row.url;
        EXPECT_EQ(r.error().message, row.text) << row.url;
    }
    // The address is looked at before the transaction.
    auto resend = call_port(*lib, b::calls::DodiVoviru_resend_http::id,
                            encode_args(wallet(w), b::u32{987654}, std::string("ftp://x"), false));
    ASSERT_EQ(resend.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(resend.error().kind, b::WalletErrorKind::httpUrlInvalid);
    auto transactions = call_port(*lib, b::calls::DodiVoviru_transactions::id, encode_args(wallet(w)));
    ASSERT_EQ(transactions.tag, KORVO_TAG_SUCCESS);
    EXPECT_TRUE(transactions.value<b::List<b::TransactionDetails>>().empty()) << "nothing was built";
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

TEST_F(DirectHttp, ABridgeCallsTableOfSmallAnswers) {
    const auto w = create(config(dirs->path / "http-small", "http://127.0.0.1:9"), 64, std::nullopt);
    ASSERT_TRUE(w);
    auto own = call_port(*lib, b::calls::DodiVoviru_onion_address::id, encode_args(wallet(w)));
    ASSERT_EQ(own.tag, KORVO_TAG_SUCCESS) << text_of(own);
    const auto valid = own.value<std::string>();
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_onion_address::id, encode_args(wallet(w))).value<std::string>(),
              valid)
        << "the wallet always has the same onion address";
    for (const auto& [text, verdict] :
         std::vector<std::pair<std::string, bool>>{{valid, true},
                                                   {"http://" + valid + ":80/v2/foreign", true},
                                                   {valid.substr(1), false},
                                                   {"", false},
                                                   {std::string(600, 'a'), false}}) {
        auto r = call_sync(*lib, b::calls::validate_onion_address::id, encode_args(text));
        ASSERT_EQ(r.tag, KORVO_TAG_SUCCESS);
        EXPECT_EQ(r.value<bool>(), verdict) << text.substr(0, 70);
    }
    // Stops answer success with nothing running; the status of a session that never started Tor is empty.
    EXPECT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_tor::id, encode_args(wallet(w))).tag, KORVO_TAG_SUCCESS);
    EXPECT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_http_listener::id, encode_args(wallet(w))).tag,
              KORVO_TAG_SUCCESS);
    EXPECT_EQ(call_sync(*lib, b::calls::DodiVoviru_tor_status::id, encode_args(wallet(w))).value<b::TorStatus>(),
              b::TorStatus{});
    EXPECT_FALSE(status(w).has_value());

    // A start on a locked wallet: one error item on the stream, then the empty success on the port.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(wallet(w))).tag, KORVO_TAG_SUCCESS);
    for (const auto id : {b::calls::DodiVoviru_start_tor::id, b::calls::DodiVoviru_start_http_listener::id}) {
        const auto stream = Runtime::get().open_port();
        const auto args =
            id == b::calls::DodiVoviru_start_tor::id
                ? encode_args(wallet(w), std::string(), b::Opt<b::Text>{}, b::Sink<b::TorEvent>{stream})
                : encode_args(wallet(w), b::HttpExposure::localOnly, b::u16{0}, b::Sink<b::HttpListenerEvent>{stream});
        EXPECT_EQ(call_port(*lib, id, args).tag, KORVO_TAG_SUCCESS);
        auto items = drain(stream, std::chrono::seconds(60));
        ASSERT_EQ(items.size(), 1u) << id;
        ASSERT_EQ(items[0].tag, KORVO_TAG_ERROR) << id;
        EXPECT_EQ(items[0].error().kind, b::WalletErrorKind::locked) << id;
    }
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// With Tor expected, node traffic never goes direct: the wallet's own
// requests, its node probes and the node it is switched to wait for Tor,
// each bounded by the node's request limit, then fail. The node host is never
// looked up or dialled. The expectation comes from an earlier session of the
// wallet, which left its marker in the folder when it closed.
TEST_F(DirectHttp, ANodeRequestWaitsForAnExpectedTorAndEndsInTime) {
    auto cfg = config(dirs->path / "http-expected", "https://node.korvo.test:3413");
    cfg.net.node.request_timeout_s = 3;
    cfg.net.node.retry_attempts = 1;
    const auto marker = dirs->path / "http-expected" / "tor-expected";
    {
        const auto earlier = create(cfg, 65, std::nullopt);
        ASSERT_TRUE(earlier);
        ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_expect_tor::id, encode_args(wallet(earlier))).tag,
                  KORVO_TAG_SUCCESS);
        ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(wallet(earlier))).tag, KORVO_TAG_SUCCESS);
        lib->lower_wallet(reinterpret_cast<const void*>(earlier));
    }
    ASSERT_TRUE(fs::exists(marker)) << "closing keeps the marker";
    auto opened =
        call_port(*lib, b::calls::DodiVoviru_open::id,
                  encode_args(borrow_runtime(), cfg, borrow_store(new_store(65)), std::string("correct-horse-65")));
    ASSERT_EQ(opened.tag, KORVO_TAG_SUCCESS) << text_of(opened);
    const auto w = opened.value<b::NewWallet>().id;

    // Each of these waits for Tor from its first request on, and ends in time.
    auto refresh_error = [&]() -> std::optional<b::WalletError> {
        const auto port = Runtime::get().open_port();
        if (call_port(*lib, b::calls::DodiVoviru_refresh::id, encode_args(wallet(w), b::Sink<b::RefreshProgress>{port}))
                .tag != KORVO_TAG_SUCCESS)
            return b::WalletError{b::WalletErrorKind::other, 0, "the refresh did not start"};
        std::optional<b::WalletError> failure;
        for (const auto& r : drain(port, std::chrono::seconds(120)))
            if (r.tag == KORVO_TAG_ERROR) failure = r.error();
        return failure;
    };
    auto probe_error = [&]() -> std::optional<b::WalletError> {
        auto r = call_port(*lib, b::calls::DodiVoviru_node_tip_for::id, encode_args(wallet(w), cfg));
        if (r.tag != KORVO_TAG_ERROR) return std::nullopt;
        return r.error();
    };
    auto switched_error = [&]() -> std::optional<b::WalletError> {
        auto other = cfg;
        other.node_url = "https://other-node.korvo.test:3413";
        auto r = call_port(*lib, b::calls::DodiVoviru_set_servers::id, encode_args(wallet(w), other));
        if (r.tag != KORVO_TAG_SUCCESS)
            return b::WalletError{b::WalletErrorKind::other, 0, "not switched: " + text_of(r)};
        return refresh_error();
    };
    const std::pair<const char*, std::function<std::optional<b::WalletError>()>> rows[] = {
        {"the wallet's refresh", refresh_error},
        {"a node probe", probe_error},
        {"the node it was switched to", switched_error},
    };
    for (const auto& [name, run] : rows) {
        SCOPED_TRACE(name);
        const auto began = std::chrono::steady_clock::now();
        const auto failure = run();
        const auto waited = std::chrono::steady_clock::now() - began;
        ASSERT_TRUE(failure);
        // The wait has no limit of its own: the request's time-out ends it.
        EXPECT_EQ(failure->kind, b::WalletErrorKind::nodeUnreachable) << failure->message;
        EXPECT_GE(waited, std::chrono::seconds(2)) << "it waited for Tor: " << failure->message;
        EXPECT_LT(waited, std::chrono::seconds(60)) << "within the request's own limit";
    }

    // The application's restart of Tor: expected, then stopped, the marker stays.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_expect_tor::id, encode_args(wallet(w))).tag, KORVO_TAG_SUCCESS);
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_tor::id, encode_args(wallet(w))).tag, KORVO_TAG_SUCCESS);
    EXPECT_TRUE(fs::exists(marker)) << "expected, then stopped: the marker stays";
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// A node probe without a wallet has no Tor: an onion node is refused, never looked up.
TEST_F(DirectHttp, ANodeProbeWithoutAWalletRefusesAnOnionNode) {
    const auto onion = "https://" + std::string(56, 'a') + ".onion";
    auto r =
        call_port(*lib, b::calls::node_tip::id, encode_args(borrow_runtime(), config(dirs->path / "probe", onion)));
    ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(r.error().kind, b::WalletErrorKind::nodeUnreachable);
    EXPECT_NE(r.error().message.find("onion hosts are reached only through tor"), std::string::npos)
        << r.error().message;
}

}  // namespace
}  // namespace bridge_e2e
