// The node client against scripted loopback servers: retries, back-off,
// time-outs, size limits, batching, the tip watermark, address rules, the
// SOCKS5 dial and what reaches the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "fake_node.hpp"
#include "korvo/log/log.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/node/rpc.hpp"

using namespace korvo::node;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace crypto = korvo::crypto;
using test::FakeNode;
using test::Reply;
using test::SeenRequest;

namespace {

// 64 hex digits make the 32 bytes a block hash has to have, so answers built with this value pass
// the hash check that the two-digit "ab" fails in AnswersCheckedPerMethod.
const std::string kHash(64, 'a');

// Puts the record into a JSON-RPC success envelope. The record goes in as raw JSON text, so the
// caller must pass a complete JSON value; a plain string would need its own quotes.
std::string ok(const std::string& record) { return R"({"id":1,"jsonrpc":"2.0","result":{"Ok":)" + record + "}}"; }
std::string tip_body(std::uint64_t h) {
    return ok(R"({"height":)" + std::to_string(h) + R"(,"last_block_pushed":")" + kHash + R"(","total_difficulty":1})");
}
std::string method_of(const SeenRequest& r) { return nlohmann::json::parse(r.body).at("method"); }

// The attempt count includes the first request: with 3, a status that is retried reaches the node
// three times. The waits start at 20 ms so that tests with several attempts stay short, while the
// 1000 ms ceiling is too high to cut the doubling at the counts used here.
ClientSettings fast(std::uint32_t attempts) {
    ClientSettings s;
    s.retry_attempts = attempts;
    s.backoff_min = 20ms;
    s.backoff_max = 1000ms;
    return s;
}

std::shared_ptr<NodeClient> make_client(const std::string& url, ClientSettings cs, http::TransportSettings ts = {},
                                        std::shared_ptr<dial::Dial> d = nullptr) {
    auto t = http::new_transport(url, std::move(ts), nullptr, std::move(d));
    EXPECT_TRUE(t) << (t ? "" : t.error().message());
    return std::make_shared<NodeClient>(cs, *t);
}

template <class T>
using R = std::expected<T, NodeError>;

// Takes a callable that makes the awaitable, not the awaitable itself. The call returns the
// finished value, so the lambdas in the tests can capture locals by reference.
template <class T>
T run(std::function<boost::asio::awaitable<T>()> f) {
    return test::run<T>(std::move(f));
}

crypto::SecretVec secret(std::string_view s) {
    return crypto::SecretVec(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

/// Hands every logged line to a callback while it lives.
class LogCapture {
  public:
    using Callback = std::function<void(const std::string&)>;
    // Installing the sink hands back the one it replaces, which is kept for the destructor. The
    // callback runs inside the log call, on whichever thread is logging, so a callback that fills
    // shared state needs its own lock.
    explicit LogCapture(Callback cb)
        : previous_(
              korvo::log::set_sink([cb = std::move(cb)](const korvo::log::Event& e) { cb(korvo::log::line_of(e)); })) {}
    // Puts the earlier sink back. Whatever the callback refers to must outlive this object, so
    // tests declare those variables before the capture. Nested captures have to end in reverse
    // order, or an ended one would be installed again.
    ~LogCapture() { korvo::log::set_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

  private:
    korvo::log::Sink previous_;
};

}  // namespace

// The first two requests get 503 and the third a tip, so three of the four allowed attempts are
// used. The elapsed time is checked only from below, because a loaded machine can make the waits
// longer but not shorter.
TEST(Retry, ServerErrorsAreRetriedWithBackoff) {
    FakeNode node([](const SeenRequest&, int i) { return i < 2 ? Reply{.status = 503} : Reply{.body = tip_body(7)}; });
    auto c = make_client(node.url(), fast(4));
    auto start = std::chrono::steady_clock::now();
    auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->height, 7u);
    EXPECT_EQ(node.requests(), 3);
    EXPECT_GE(took, 60ms);  // 20 ms, then 40 ms
}

TEST(Retry, StatusesDecideWhatIsRetried) {
    struct Case {
        unsigned status;
        int requests;
        std::string text;
    };
    // With three attempts allowed, a count of 1 means the status is final and 3 means it was
    // retried to the end. 429 and 500 may pass with time and are retried; 401, 404 and 302 are
    // not, and the redirect is not followed either. After the last attempt the caller gets the
    // error of the status itself, not a general one about retries.
    const Case cases[] = {
        {401, 1, "node rejected the api secret"},       {404, 1, "node answered with http status 404"},
        {429, 3, "node answered with http status 429"}, {500, 3, "node answered with http status 500"},
        {302, 1, "node answered with http status 302"},
    };
    for (const auto& cs : cases) {
        FakeNode node([&](const SeenRequest&, int) { return Reply{.status = cs.status}; });
        auto c = make_client(node.url(), fast(3));
        auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), cs.text);
        EXPECT_EQ(node.requests(), cs.requests) << cs.status;
    }
}

// The second argument is the number of the attempt about to be made, so 2 is the first retry and
// gets the minimum. Attempt 3 doubles it to 1000 ms, and attempt 4 would give 2000 ms but is held
// at 1500 ms. Attempt 1 has no wait before it, and asking for it gives the minimum instead of half
// of it.
TEST(Retry, BackoffDoublesUpToTheMaximum) {
    ClientSettings s;
    s.backoff_min = 500ms;
    s.backoff_max = 1500ms;
    NodeClient a(s, nullptr);
    EXPECT_EQ(client::backoff_delay(a, 2), 500ms);
    EXPECT_EQ(client::backoff_delay(a, 3), 1000ms);
    EXPECT_EQ(client::backoff_delay(a, 4), 1500ms);
    EXPECT_EQ(client::backoff_delay(a, 1), 500ms);
    s.backoff_min = 1ms;
    s.backoff_max = 1000000ms;
    NodeClient b(s, nullptr);
    // Attempt 18 has doubled 1 ms sixteen times, which gives 65536 ms. Attempt 25 gives the same
    // although the maximum is far higher, so the number of doublings itself stops at sixteen.
    EXPECT_EQ(client::backoff_delay(b, 18), 65536ms);
    EXPECT_EQ(client::backoff_delay(b, 25), 65536ms);
    // Half the largest 64-bit count overflows on its second doubling. The delay has to stop at the
    // maximum instead of wrapping to a negative wait, which would end at once.
    s.backoff_min = std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max() / 2);
    s.backoff_max = std::chrono::milliseconds::max();
    NodeClient d(s, nullptr);
    EXPECT_EQ(client::backoff_delay(d, 10), std::chrono::milliseconds::max());
}

// A push that timed out may still have reached the node, so sending it again could submit the
// transaction twice. Four attempts are allowed here, which shows that the single request comes
// from the method and not from the settings.
TEST(Timeouts, HangingPushIsSentExactlyOnce) {
    FakeNode node([](const SeenRequest&, int) { return Reply{.hang = true}; });
    http::TransportSettings ts;
    ts.request_timeout = 300ms;
    auto c = make_client(node.url(), fast(4), std::move(ts));
    crypto::tx::Transaction tx;
    auto r = run<R<void>>([&] { return client::push_transaction(*c, tx, true); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NodeErrorKind::Timeout);
    // The first back-off is 20 ms, so 200 ms is long enough for a retry left running in the
    // background to show up in the count.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(node.requests(), 1);

    // Any other method retries its time-outs.
    auto t = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "node did not answer within the request timeout");
    // One push plus the four attempts of get_tip.
    EXPECT_EQ(node.requests(), 5);
}

// Checks that dropping a call during its back-off also drops the attempts still to come. The timer
// is set to the end of time, so it completes only when it is cancelled, which makes it a signal
// the test can give by hand.
TEST(Timeouts, DroppedCallSendsNothingMore) {
    FakeNode node([](const SeenRequest&, int) { return Reply{.status = 503}; });
    ClientSettings s = fast(5);
    s.backoff_min = 100ms;
    auto c = make_client(node.url(), s);
    // The call is dropped as soon as it starts waiting between attempts,
    // then the runtime runs on past that wait.
    boost::asio::steady_timer drop(test::runtime(), boost::asio::steady_timer::time_point::max());
    // The cancel is posted and not made inside the sink, so it runs as a handler of the runtime
    // that owns the timer, after the log call, and does not touch the timer from within the
    // logging code.
    LogCapture capture([&](const std::string& message) {
        if (message.find("node call failed, retrying") != std::string::npos)
            boost::asio::post(test::runtime(), [&] { drop.cancel(); });
    });
    auto r = run<int>([&]() -> boost::asio::awaitable<int> {
        // The operator || waits for the first side that succeeds, and a cancelled wait would
        // normally throw, which does not count as success. as_tuple turns the cancellation into a
        // plain value, so the timer side wins with index 1 and get_tip is cancelled.
        auto v = co_await (client::get_tip(*c) || drop.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
        EXPECT_EQ(v.index(), 1u);
        // Three times the minimum is 300 ms, well past the 100 ms wait before attempt 2. An
        // attempt that survived the drop would be counted before the number is returned.
        boost::asio::steady_timer past(co_await boost::asio::this_coro::executor, 3 * s.backoff_min);
        co_await past.async_wait(boost::asio::use_awaitable);
        co_return node.requests();
    });
    EXPECT_EQ(r, 1);
}

TEST(Limits, OversizedAnswerRefusedBeforeTheBody) {
    // The announced length is 8388608 + 1, one byte over the limit, and the body does not follow.
    // The refusal can therefore come only from the header.
    FakeNode node(
        [](const SeenRequest&, int) { return Reply{.raw_headers = "Content-Length: 8388609\r\n", .head_only = true}; });
    http::TransportSettings ts;
    ts.request_timeout = 5s;
    auto c = make_client(node.url(), fast(3), std::move(ts));
    auto start = std::chrono::steady_clock::now();
    auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "node response exceeds the limit of 8388608 bytes");
    // Two seconds lies well below the request timeout of 5 s, so a client that waited for the body
    // would fail here even if it reported the right error in the end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // no wait for a body that never comes
    EXPECT_EQ(node.requests(), 1);
}

// Pads a valid tip with trailing spaces, which JSON allows, so that size is the one thing that
// differs between the two answers: exactly the limit, then one byte more. One attempt per call
// keeps request 0 for the first call and request 1 for the second.
TEST(Limits, AnswerOfExactlyTheLimitIsRead) {
    std::string body = tip_body(3);
    body.append(http::kResponseLimit - body.size(), ' ');
    FakeNode node([&](const SeenRequest&, int i) {
        if (i == 0) return Reply{.body = body};
        return Reply{.body = body + " "};
    });
    auto c = make_client(node.url(), fast(1));
    auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    ASSERT_TRUE(r) << r.error().chain();
    auto over = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, NodeErrorKind::ResponseTooLarge);
}

TEST(Batching, OutputQueriesBoundedInFlight) {
    std::mutex mu;
    std::vector<std::size_t> sizes;
    // Answers a batch by echoing each commitment it asked for. The outputs share mmr_index 1,
    // which get_outputs accepts, while the listing of unspent outputs refuses a repeated index.
    // The batch sizes are noted under a lock because two requests may be handled at once.
    FakeNode node([&](const SeenRequest& req, int) {
        auto j = nlohmann::json::parse(req.body);
        // get_outputs also asks for the tip. That request has to be answered separately, or it
        // would be counted as a batch.
        if (j["method"] == "get_tip") return Reply{.body = tip_body(10)};
        nlohmann::json outs = nlohmann::json::array();
        for (const auto& c : j["params"][0])
            outs.push_back({{"output_type", "Transaction"},
                            {"commit", c},
                            {"spent", false},
                            {"block_height", 4},
                            {"mmr_index", 1}});
        {
            std::lock_guard l(mu);
            sizes.push_back(j["params"][0].size());
        }
        // The delay keeps a batch open long enough for the next to arrive. Without it the requests
        // might not overlap, and the in-flight maximum of 2 would not be reached.
        return Reply{.body = ok(outs.dump()), .delay = 80ms};
    });
    ClientSettings s = fast(1);
    s.outputs_per_request = 100;
    s.concurrent_requests = 2;
    auto c = make_client(node.url(), s);
    std::vector<crypto::Commitment> commits;
    for (int i = 0; i < 250; ++i)
        commits.push_back(*crypto::commit(static_cast<std::uint64_t>(i), crypto::SecretKey::random()));
    // 280 commitments are asked for, the last 30 repeating the first 30. Without the repeats 250
    // remain, which at 100 per request gives batches of 100, 100 and 50.
    auto asked = commits;
    asked.insert(asked.end(), commits.begin(), commits.begin() + 30);  // duplicates are sent once
    auto r = run<R<std::vector<ChainOutput>>>([&] { return client::get_outputs(*c, asked); });
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->size(), 250u);
    // Concurrent batches arrive in no fixed order, so the sizes are sorted before they are
    // compared.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 100, 100}));
    EXPECT_EQ(node.max_in_flight(), 2);

    auto none = run<R<std::vector<ChainOutput>>>([&] { return client::get_outputs(*c, {}); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(node.requests(), 4);  // three batches and one get_tip, nothing for the empty list
}

// Batches run one at a time here, so the second request is the second of five batches. Its error
// ends the call: the other three batches are not sent and neither is the request for the tip,
// which leaves two requests. The first batch's empty list is no error, since an output the node
// does not know is simply absent.
TEST(Batching, FirstFailingBatchEndsTheCall) {
    FakeNode node([&](const SeenRequest& req, int i) {
        auto j = nlohmann::json::parse(req.body);
        if (i == 1) return Reply{.body = R"({"result":{"Err":{"Internal":"disk"}}})"};
        nlohmann::json outs = nlohmann::json::array();
        (void)j;
        return Reply{.body = ok(outs.dump()), .delay = 20ms};
    });
    ClientSettings s = fast(1);
    s.outputs_per_request = 10;
    s.concurrent_requests = 1;
    auto c = make_client(node.url(), s);
    std::vector<crypto::Commitment> commits;
    // The value is the same each time but the blinding key is random, so the commitments differ.
    // Equal ones would be merged and leave a single batch.
    for (int i = 0; i < 50; ++i) commits.push_back(*crypto::commit(1, crypto::SecretKey::random()));
    auto r = run<R<std::vector<ChainOutput>>>([&] { return client::get_outputs(*c, commits); });
    ASSERT_FALSE(r);
    // The node's own detail, "disk", does not appear in the message; the caller sees a fixed text
    // for this kind of error.
    EXPECT_EQ(r.error().message(), "node rejected get_outputs: internal error");
    EXPECT_EQ(node.requests(), 2);
}

TEST(Batching, CancelledSiblingIsNeitherRetriedNorLogged) {
    // The first batch to arrive hangs; the second is refused for good, which
    // cancels the first while it waits for its answer.
    FakeNode node([](const SeenRequest&, int i) { return i == 0 ? Reply{.hang = true} : Reply{.status = 404}; });
    std::vector<std::string> messages;
    std::mutex mu;
    LogCapture capture([&](const std::string& message) {
        std::lock_guard l(mu);
        messages.push_back(message);
    });
    // One commitment per request and two at a time put both batches in flight together. Three
    // attempts are allowed, so a cancelled batch that was mistaken for a failed one would be sent
    // again and raise the count above two.
    ClientSettings s = fast(3);
    s.outputs_per_request = 1;
    s.concurrent_requests = 2;
    auto c = make_client(node.url(), s);
    std::vector<crypto::Commitment> commits{*crypto::commit(1, crypto::SecretKey::random()),
                                            *crypto::commit(2, crypto::SecretKey::random())};
    auto r = run<R<std::vector<ChainOutput>>>([&] { return client::get_outputs(*c, commits); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "node answered with http status 404");
    EXPECT_EQ(node.requests(), 2);
    std::lock_guard l(mu);
    for (const auto& m : messages) EXPECT_EQ(m.find("retrying"), std::string::npos) << m;
}

// A head whose body length cannot be read is refused at once, the same way
// on every attempt it would get.
TEST(Limits, UnreadableContentLengthIsAMalformedAnswer) {
    // The lengths are, in turn, not a number, negative, two numbers in one field, too large for 64
    // bits, and two fields that contradict each other. The body "{}" would be readable by itself,
    // so the refusal comes from the header. Column 0 in the message means that not one character
    // of the body was read.
    for (const char* header :
         {"Content-Length: abc\r\n", "Content-Length: -1\r\n", "Content-Length: 1 2\r\n",
          "Content-Length: 99999999999999999999999\r\n", "Content-Length: 2\r\nContent-Length: 3\r\n"}) {
        FakeNode node([&](const SeenRequest&, int) { return Reply{.body = "{}", .raw_headers = header}; });
        auto c = make_client(node.url(), fast(3));
        auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
        ASSERT_FALSE(r) << header;
        EXPECT_EQ(r.error().kind, NodeErrorKind::MalformedResponse) << header;
        EXPECT_EQ(r.error().chain(), "node response to get_tip is not the expected json: read error at line 1 column 0")
            << header;
        EXPECT_EQ(node.requests(), 1) << header;
    }
}

TEST(Methods, AnswersCheckedPerMethod) {
    // The handler looks up the answer by method name, and the test swaps entries between calls. An
    // entry stays in force until it is replaced, so the order of the steps below matters: the tip
    // set to 9 is what later headers and kernels are measured against.
    std::map<std::string, std::string> answers;
    FakeNode node([&](const SeenRequest& req, int) { return Reply{.body = answers[method_of(req)]}; });
    auto c = make_client(node.url(), fast(1));
    // A version of 65 bytes is refused and one of 64 is accepted, which puts the limit at 64
    // inclusive.
    answers["get_version"] = ok(R"({"node_version":")" + std::string(65, 'v') + R"(","block_header_version":2})");
    EXPECT_EQ(run<R<NodeVersion>>([&] { return client::get_version(*c); }).error().chain(),
              "node response to get_version has an invalid node_version: value is longer than 64 bytes");
    answers["get_version"] = ok(R"({"node_version":")" + std::string(64, 'v') + R"(","block_header_version":2})");
    EXPECT_TRUE(run<R<NodeVersion>>([&] { return client::get_version(*c); }));
    answers["get_tip"] = ok(R"({"height":9,"last_block_pushed":"ab"})");
    EXPECT_EQ(run<R<ChainTip>>([&] { return client::get_tip(*c); }).error().chain(),
              "node response to get_tip has an invalid last_block_pushed: value is not a valid hash: "
              "hex value has 1 bytes, expected 32");
    EXPECT_FALSE(c->watermark());  // a refused answer records nothing
    // From here on the node's tip is 9. The calls for headers and kernels compare the heights they
    // are given with it.
    answers["get_tip"] = tip_body(9);
    // NotFound is an answer and not a failure: the call succeeds and yields an empty optional.
    // Callers have to check both levels, as "good && *good" does below.
    answers["get_header"] = R"({"result":{"Err":"NotFound"}})";
    auto none = run<R<std::optional<ChainHeader>>>([&] { return client::get_header(*c, 3); });
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // Sets the height in the answer independently of the height a call asks for, so a test can
    // make the two disagree.
    auto header = [&](std::uint64_t h, const std::string& ts) {
        answers["get_header"] =
            ok(R"({"height":)" + std::to_string(h) + R"(,"hash":")" + kHash + R"(","timestamp":")" + ts + "\"}");
    };
    header(3, "2019-01-01T00:00:00Z");
    auto good = run<R<std::optional<ChainHeader>>>([&] { return client::get_header(*c, 3); });
    ASSERT_TRUE(good && *good);
    EXPECT_EQ((*good)->timestamp, 1546300800);
    // One second before the start of 2019, which is the earliest time accepted and was read as
    // 1546300800 just above.
    header(3, "2018-12-31T23:59:59Z");
    EXPECT_EQ(
        run<R<std::optional<ChainHeader>>>([&] { return client::get_header(*c, 3); }).error().chain(),
        "node response to get_header has an invalid timestamp: timestamp lies before the first block of any chain");
    header(10, "2020-01-01T00:00:00Z");  // above the node's tip of 9
    EXPECT_EQ(run<R<std::optional<ChainHeader>>>([&] { return client::get_header(*c, 10); }).error().chain(),
              "node response to get_header has an invalid height: height lies above the node's tip");
    // The answer is for height 4 and the question was for 5. Both lie below the tip, so what is
    // wrong is the mismatch itself, which is reported as a contradiction.
    header(4, "2020-01-01T00:00:00Z");
    EXPECT_EQ(run<R<std::optional<ChainHeader>>>([&] { return client::get_header(*c, 5); }).error().problem.kind,
              FieldProblem::Kind::Contradiction);

    auto excess = *crypto::commit(0, crypto::SecretKey::random());
    const std::string sig = crypto::to_hex(std::vector<std::uint8_t>(64, 0x11));
    // One kernel at height 201 serves three refusals, because the checks come in an order. With
    // the range 100 to 200 it is one block too high, and the range is reported although the height
    // is also above the tip of 9. With another excess, the excess is reported before the tip. With
    // neither fault, the tip check is the one left to refuse it.
    answers["get_kernel"] = ok(R"({"tx_kernel":{"features":{"Plain":{"fee":5}},"excess":")" + excess.hex() +
                               R"(","excess_sig":")" + sig + R"("},"height":201,"mmr_index":3})");
    // Folds the three outcomes, a kernel, none, and an error, into one string so that they can be
    // compared in one line.
    auto kernel = [&](const crypto::Commitment& e, std::optional<std::uint64_t> lo, std::optional<std::uint64_t> hi) {
        auto r = run<R<std::optional<LocatedKernel>>>([&] { return client::get_kernel(*c, e, lo, hi); });
        return r ? std::string(*r ? "found" : "none") : r.error().chain();
    };
    EXPECT_EQ(kernel(excess, 100, 200),
              "node response to get_kernel has an invalid height: value lies outside the requested range");
    EXPECT_EQ(kernel(*crypto::commit(1, crypto::SecretKey::random()), std::nullopt, std::nullopt),
              "node response to get_kernel has an invalid excess: value was not requested");
    EXPECT_EQ(kernel(excess, std::nullopt, std::nullopt),
              "node response to get_kernel has an invalid height: height lies above the node's tip");
    answers["get_kernel"] = R"({"result":{"Err":"NotFound"}})";
    EXPECT_EQ(kernel(excess, std::nullopt, std::nullopt), "none");
    answers["get_kernel"] = R"({"result":{"Err":{"Internal":"db"}}})";
    EXPECT_EQ(kernel(excess, std::nullopt, std::nullopt), "node rejected get_kernel: internal error");

    // The code -32601 says the node does not have this method, which is taken as an unknown
    // readiness and not as an error. Another code, such as -32600 below, remains an Rpc error.
    answers["ready_for_txs"] = R"({"error":{"code":-32601,"message":"Method not found"}})";
    EXPECT_EQ(*run<R<PoolReadiness>>([&] { return client::ready_for_txs(*c); }), PoolReadiness::Unknown);
    answers["ready_for_txs"] = R"({"error":{"code":-32600}})";
    EXPECT_EQ(run<R<PoolReadiness>>([&] { return client::ready_for_txs(*c); }).error().kind, NodeErrorKind::Rpc);

    // The two listings judge their indices differently. For get_pmmr_indices the last index may
    // lie above the highest, as 11 over 10 does, but it may not lie before the start of 1 that was
    // asked for. get_unspent_outputs refuses 4 over 3, yet accepts 0 and 0 with no outputs as an
    // empty listing.
    answers["get_pmmr_indices"] = ok(R"({"highest_index":10,"last_retrieved_index":11,"outputs":[]})");
    EXPECT_TRUE(run<R<PmmrRange>>([&] { return client::get_pmmr_indices(*c, 1, std::nullopt); }));
    answers["get_pmmr_indices"] = ok(R"({"highest_index":10,"last_retrieved_index":0,"outputs":[]})");
    EXPECT_FALSE(run<R<PmmrRange>>([&] { return client::get_pmmr_indices(*c, 1, std::nullopt); }));

    answers["get_unspent_outputs"] = ok(R"({"highest_index":0,"last_retrieved_index":0,"outputs":[]})");
    EXPECT_TRUE(run<R<UnspentListing>>([&] { return client::get_unspent_outputs(*c, 1, std::nullopt, 10); }));
    answers["get_unspent_outputs"] = ok(R"({"highest_index":3,"last_retrieved_index":4,"outputs":[]})");
    EXPECT_EQ(
        run<R<UnspentListing>>([&] { return client::get_unspent_outputs(*c, 1, std::nullopt, 10); }).error().field,
        "last_retrieved_index");
    // A spent entry is left out but still counts for the duplicate check.
    answers["get_unspent_outputs"] = ok(
        R"({"highest_index":9,"last_retrieved_index":5,"outputs":[{"output_type":"Coinbase","commit":"x","spent":true,"mmr_index":5},{"output_type":"Coinbase","commit":"x","spent":true,"mmr_index":5}]})");
    // The commit "x" is not a commitment, yet the complaint is about index 5 appearing twice. The
    // duplicate check therefore does not depend on the entries being decoded.
    EXPECT_EQ(
        run<R<UnspentListing>>([&] { return client::get_unspent_outputs(*c, 1, std::nullopt, 10); }).error().chain(),
        "node response to get_unspent_outputs has an invalid mmr_index: value appears twice");

    // The pool's kernels are bounded.
    std::string entry = R"({"tx":{"body":{"kernels":[)";
    // A transaction without kernels is valid and adds nothing, so the pool reads as empty and not
    // as malformed.
    answers["get_unconfirmed_transactions"] = ok("[" + entry + "]}}}]");
    auto pool = run<R<std::vector<crypto::tx::Kernel>>>([&] { return client::get_unconfirmed_transactions(*c); });
    ASSERT_TRUE(pool);
    EXPECT_TRUE(pool->empty());
}

TEST(Methods, PoolOfMoreThan50000KernelsRefused) {
    // Builds one transaction holding n kernels. An entry with its comma takes 54 bytes, so 50001
    // of them come to about 2.7 MB, well under the answer limit, and the count is what gets
    // refused. The values "e" and "s" cannot be decoded, so the field named in the error tells
    // which check was reached.
    auto body = [](std::size_t n) {
        std::string k = R"({"features":"Coinbase","excess":"e","excess_sig":"s"})";
        std::string kernels;
        for (std::size_t i = 0; i < n; ++i) kernels += (i ? "," : "") + k;
        return ok(R"([{"tx":{"body":{"kernels":[)" + kernels + "]}}}]");
    };
    auto over = client::judge_unconfirmed(body(50001));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().chain(),
              "node response to get_unconfirmed_transactions has an invalid kernels: more entries than requested");
    auto at = client::judge_unconfirmed(body(50000));
    ASSERT_FALSE(at);  // within the bound, so the kernels are decoded (and these are not curve values)
    EXPECT_EQ(at.error().field, "excess");
}

TEST(Watermark, RefusesImplausibleGrowth) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // The clock is passed in and shared through a pointer, so the test moves time forward by
    // changing the value. The null transport is enough because check_tip sends nothing.
    NodeClient c(ClientSettings{}, nullptr, [now] { return *now; });
    EXPECT_TRUE(client::check_tip(c, 100000));
    *now += 60s;
    // A lower tip is accepted but does not lower the watermark. It does not restart the clock
    // either: the full 60 s since 100000 still count in the next checks.
    EXPECT_TRUE(client::check_tip(c, 99000));
    EXPECT_EQ(c.watermark()->tip, 100000u);
    // The allowance is 1440 blocks plus one per 15 seconds since the watermark was set. After 60 s
    // that is 1440 + 4, so 101444 is the highest tip accepted and 101445 is one too many.
    auto e = client::check_tip(c, 101445);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "node reported tip 101445, implausibly far above tip 100000 seen before");
    EXPECT_TRUE(client::check_tip(c, 101444));
    EXPECT_EQ(c.watermark()->tip, 101444u);

    // Seeding replaces the watermark even with a lower tip, here 10 as seen a day ago. A day adds
    // 86400 / 15 = 5760 blocks to the fixed 1440, so the limit is 7210. Had the old 101444 stayed,
    // 7211 would have passed as a lower tip.
    client::seed_tip(c, 10, std::chrono::hours(24));
    EXPECT_FALSE(client::check_tip(c, 10 + 5760 + 1441));
    EXPECT_TRUE(client::check_tip(c, 10 + 5760 + 1440));
}

TEST(Addresses, PlainHttpOnlyToLoopbackAndOnion) {
    struct Case {
        std::string address;
        bool with_dial;
        std::string result;  // "ok", or the error text
    };
    const std::string bad_url = "node url is invalid";
    const std::string plain = "node url uses plain http to a host that is not loopback";
    // Loopback covers the whole 127 range, ::1 and IPv4 loopback written as IPv6, regardless of
    // case and of spaces around the address. An onion host may use plain http once a dial is
    // given, and https may go to any host. User names, queries, fragments, other schemes, a
    // missing scheme or host, and a port above 65535 make the url invalid whatever the host.
    const Case cases[] = {
        {"http://localhost:3413", false, "ok"},
        {"http://LOCALHOST", false, "ok"},
        {"  http://127.0.0.1:3413/  ", false, "ok"},
        {"http://127.1.2.3", false, "ok"},
        {"http://[::1]:3413", false, "ok"},
        {"http://[::ffff:127.0.0.1]", false, "ok"},
        {"http://192.168.1.10:3413", false, plain},
        {"http://[::2]", false, plain},
        {"http://localhost.localhost", false, plain},
        {"http://node.example.ONION", true, "ok"},
        {"http://node.example.onion", false, plain},
        {"https://192.168.1.10", false, "ok"},
        {"https://[::2]:443/node/", false, "ok"},
        {"http://user@127.0.0.1", false, bad_url},
        {"http://127.0.0.1/?a=1", false, bad_url},
        {"http://127.0.0.1/#frag", false, bad_url},
        {"ftp://127.0.0.1", false, bad_url},
        {"127.0.0.1:3413", false, bad_url},
        {"http://", false, bad_url},
        {"http://127.0.0.1:99999", false, bad_url},
    };
    for (const auto& c : cases) {
        std::shared_ptr<dial::Dial> d;
        // The presence of a dial is what the address rule looks at, not its kind: a direct dial is
        // enough for the onion address to be accepted here. Whether the host can be reached is
        // decided later, when connecting.
        if (c.with_dial) d = std::make_shared<dial::DirectDial>(1s);
        auto t = http::new_transport(c.address, {}, nullptr, d);
        EXPECT_EQ(t ? std::string("ok") : t.error().message(), c.result) << c.address;
    }
    // Both trailing slashes are dropped from the base, so the path joined to it gives
    // /node/v2/foreign without an empty segment.
    auto t = http::new_transport("https://node.example:8443/node//", {}, nullptr, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->base, "https://node.example:8443/node");
    auto req = http::build_request(**t, http::kForeignPath, "{}");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target(), "/node/v2/foreign");
    // Without an api secret the header is left out altogether, not sent empty.
    EXPECT_EQ(req->count(boost::beast::http::field::authorization), 0u);
}

TEST(Addresses, HostRules) {
    for (const char* h : {"localhost", "LocalHost", "127.0.0.1", "127.255.0.9", "[::1]", "::1", "::ffff:127.9.9.9"})
        EXPECT_TRUE(dial::is_loopback_host(h)) << h;
    // Names are compared whole: a trailing dot or a label in front of localhost is enough to lose
    // loopback status, and an empty host does not have it either.
    for (const char* h : {"localhost.", "a.localhost", "128.0.0.1", "::2", "::ffff:10.0.0.1", "example.com", ""})
        EXPECT_FALSE(dial::is_loopback_host(h)) << h;
    // The last label decides and case does not matter, so the bare name "onion" counts, while a
    // name that merely contains it does not.
    for (const char* h : {"x.onion", "X.ONION", "onion"}) EXPECT_TRUE(dial::is_onion_host(h)) << h;
    for (const char* h : {"x.onion.com", "onionx", "x.oni0n"}) EXPECT_FALSE(dial::is_onion_host(h)) << h;
}

TEST(Logging, AddressAndSecretNeverLogged) {
    std::vector<std::string> lines;
    std::mutex lines_mu;
    // Held in an optional so that the capture can be ended before the lines are read. After the
    // reset the callback receives nothing more, and the checks below can use the lines without the
    // lock.
    std::optional<LogCapture> capture(std::in_place, [&](const std::string& l) {
        std::lock_guard lock(lines_mu);
        lines.push_back(l);
    });

    FakeNode node([](const SeenRequest&, int i) { return i == 0 ? Reply{.status = 500} : Reply{.body = tip_body(1)}; });
    http::TransportSettings ts;
    ts.api_secret = secret("s3cr3t-value");
    auto c = make_client(node.url(), fast(3), std::move(ts));
    auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
    capture.reset();
    ASSERT_TRUE(r);

    // "mura:s3cr3t-value" in Base64.
    const std::string auth = "Basic bXVyYTpzM2NyM3QtdmFsdWU=";
    // Covers both attempts: the retry has to carry the credentials as well as the first request.
    for (const auto& seen : node.seen()) EXPECT_EQ(seen.authorization, auth);
    // One line for the failed attempt and one for the answered one. They name the node by a fixed
    // text, which is what keeps host and port out of them.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("get_tip{node=configured node}: node call failed, retrying attempt=1"), std::string::npos);
    EXPECT_NE(lines[0].find("error=node answered with http status 500"), std::string::npos);
    EXPECT_NE(lines[1].find("node call answered attempt=2"), std::string::npos);
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("127.0.0.1"), std::string::npos) << l;
        EXPECT_EQ(l.find(std::to_string(node.port())), std::string::npos) << l;
        EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
        // The start of the Base64 form, the encoding of "mura:s". Searching for the plain secret
        // alone would miss a logged header.
        EXPECT_EQ(l.find("bXVyYTpz"), std::string::npos) << l;
    }
}

namespace {

// A loopback SOCKS5 proxy that accepts user name and password, records the
// host asked for and connects every CONNECT to one local port.
class FakeSocks {
  public:
    // Port 0 lets the system choose a free port, which is read back before the thread starts. The
    // accept loop has to be spawned before run() is called, because an io_context without work
    // returns at once and the proxy would not serve anyone.
    explicit FakeSocks(unsigned short target)
        : target_(target), acceptor_(io_, test::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() makes run() return even though coroutines are still waiting, and the join has to come
    // before the members the thread uses are destroyed.
    ~FakeSocks() {
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return port_; }
    // Returns a copy taken under the lock, since the proxy's thread may add entries while the test
    // reads.
    std::vector<std::string> hosts() {
        std::lock_guard l(mu_);
        return hosts_;
    }
    std::set<std::string> users() {
        std::lock_guard l(mu_);
        return users_;
    }

  private:
    boost::asio::awaitable<void> accept() {
        for (;;) {
            auto s = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            boost::asio::co_spawn(io_, serve(std::move(s)), boost::asio::detached);
        }
    }
    // Copies one direction until the read or the write fails, and the end of the stream counts as
    // such a failure. It then passes the end on by closing the sending side of the other socket,
    // so the opposite direction can still finish. Both sockets are borrowed and must outlive the
    // coroutine.
    static boost::asio::awaitable<void> pipe(test::tcp::socket& from, test::tcp::socket& to) {
        std::array<char, 4096> buf;
        try {
            for (;;) {
                auto n = co_await from.async_read_some(boost::asio::buffer(buf), boost::asio::use_awaitable);
                co_await boost::asio::async_write(to, boost::asio::buffer(buf, n), boost::asio::use_awaitable);
            }
        } catch (...) {
        }
        boost::system::error_code ec;
        to.shutdown(test::tcp::socket::shutdown_send, ec);
    }
    // Plays the proxy's side of one SOCKS5 connection. The messages have no frame around them, so
    // each read must take exactly the bytes its length field announces, or the next field would be
    // read from the wrong place. A client that breaks off raises an exception, which ends this
    // connection and leaves the others running.
    boost::asio::awaitable<void> serve(test::tcp::socket s) {
        using boost::asio::buffer;
        using boost::asio::use_awaitable;
        try {
            std::array<std::uint8_t, 2> hi;
            co_await boost::asio::async_read(s, buffer(hi), use_awaitable);
            std::vector<std::uint8_t> methods(hi[1]);
            co_await boost::asio::async_read(s, buffer(methods), use_awaitable);
            // Version 5 and method 2, user name and password. It is chosen without looking at what
            // the client offered, so the client has to supply credentials.
            std::array<std::uint8_t, 2> choice{5, 2};
            co_await boost::asio::async_write(s, buffer(choice), use_awaitable);
            std::array<std::uint8_t, 2> ah;
            co_await boost::asio::async_read(s, buffer(ah), use_awaitable);
            std::string user(ah[1], '\0');
            co_await boost::asio::async_read(s, buffer(user), use_awaitable);
            std::array<std::uint8_t, 1> pl;
            co_await boost::asio::async_read(s, buffer(pl), use_awaitable);
            // The password is read to move past it and is not checked; the answer below accepts
            // whatever was sent.
            std::string pass(pl[0], '\0');
            co_await boost::asio::async_read(s, buffer(pass), use_awaitable);
            std::array<std::uint8_t, 2> okay{1, 0};
            co_await boost::asio::async_write(s, buffer(okay), use_awaitable);
            // Version, command, reserved byte, address type and the length of the host name.
            // Taking the fifth byte as a length holds only for requests that send a name, which is
            // what this test is about.
            std::array<std::uint8_t, 5> req;
            co_await boost::asio::async_read(s, buffer(req), use_awaitable);
            std::string host(req[4], '\0');
            co_await boost::asio::async_read(s, buffer(host), use_awaitable);
            std::array<std::uint8_t, 2> port;
            co_await boost::asio::async_read(s, buffer(port), use_awaitable);
            {
                // Recorded before the reply goes out, so a test whose call has been answered finds
                // its entry. The block ends the lock before the next co_await. The port comes high
                // byte first: 0 and 80 give 0 * 256 + 80 = 80.
                std::lock_guard l(mu_);
                hosts_.push_back(host + ":" + std::to_string(port[0] * 256 + port[1]));
                users_.insert(user);
            }
            test::tcp::socket up(io_);
            // The requested host plays no part in the connection, which lets a made-up onion name
            // lead to the local fake node.
            co_await up.async_connect({boost::asio::ip::make_address("127.0.0.1"), target_}, use_awaitable);
            // Code 0 reports success, and type 1 announces an IPv4 address, four bytes followed by
            // two for the port.
            std::array<std::uint8_t, 10> reply{5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
            co_await boost::asio::async_write(s, buffer(reply), use_awaitable);
            using namespace boost::asio::experimental::awaitable_operators;
            // Waits for both directions, which keeps the two sockets alive while the pipes borrow
            // them. As pipe swallows its own errors, the end of one direction does not cancel the
            // other.
            co_await (pipe(s, up) && pipe(up, s));
        } catch (...) {
        }
    }

    unsigned short target_;
    // Declared before the acceptor, which is built from it and has to be destroyed first.
    boost::asio::io_context io_;
    test::tcp::acceptor acceptor_;
    unsigned short port_{0};
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> hosts_;
    std::set<std::string> users_;
};

}  // namespace

TEST(Socks, OnionNodeReachedThroughTheProxy) {
    FakeNode node([](const SeenRequest&, int) { return Reply{.body = tip_body(2)}; });
    FakeSocks socks(node.port());
    dial::SocksSettings ss;
    ss.proxy_port = socks.port();
    ss.timeout = 2s;
    auto d = std::make_shared<dial::NodeDial>(1s, ss);
    http::TransportSettings ts;
    ts.idle_timeout = 0ms;  // a new connection, and so new credentials, for every call
    auto c = make_client("http://abcdefghijklmnop.onion", fast(1), std::move(ts), d);
    for (int i = 0; i < 2; ++i) {
        auto r = run<R<ChainTip>>([&] { return client::get_tip(*c); });
        ASSERT_TRUE(r) << r.error().chain();
    }
    // The proxy is given the name itself, not an address, so the onion host is not looked up
    // locally. The port is the default of plain http.
    EXPECT_EQ(socks.hosts(), (std::vector<std::string>{"abcdefghijklmnop.onion:80", "abcdefghijklmnop.onion:80"}));
    // The users are kept in a set, so two entries mean that the two connections used different
    // user names.
    EXPECT_EQ(socks.users().size(), 2u);

    // Without a proxy an onion host is never dialled directly.
    auto direct = std::make_shared<dial::NodeDial>(1s, std::nullopt);
    auto c2 = make_client("http://abcdefghijklmnop.onion", fast(1), {}, direct);
    auto r = run<R<ChainTip>>([&] { return client::get_tip(*c2); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "could not connect to the node: onion hosts are reached only through tor");
}

TEST(Transport, ReplacedTransportUsedByTheNextCall) {
    FakeNode a([](const SeenRequest&, int) { return Reply{.body = tip_body(1)}; });
    FakeNode b([](const SeenRequest&, int) { return Reply{.body = tip_body(2)}; });
    auto c = make_client(a.url(), fast(1));
    EXPECT_EQ(run<R<ChainTip>>([&] { return client::get_tip(*c); })->height, 1u);
    // The client object stays the same; calls that start after this line use the new transport.
    // The different heights show which node answered.
    c->replace_transport(*http::new_transport(b.url(), {}, nullptr, nullptr));
    EXPECT_EQ(run<R<ChainTip>>([&] { return client::get_tip(*c); })->height, 2u);
    EXPECT_EQ(run<R<ChainTip>>([&] { return client::get_tip(*c); })->height, 2u);
    EXPECT_EQ(b.connections(), 1);  // answered connections are pooled and reused
}

TEST(Timeouts, DroppedCallAbandonsARunningExchange) {
    // The call is dropped once the node holds its request.
    boost::asio::steady_timer drop(test::runtime(), boost::asio::steady_timer::time_point::max());
    // The handler runs when the request has arrived, so the cancel meets an exchange that is
    // waiting for its answer, not one still connecting. It is posted because the timer belongs to
    // the runtime.
    FakeNode node([&](const SeenRequest&, int) {
        boost::asio::post(test::runtime(), [&] { drop.cancel(); });
        return Reply{.hang = true};
    });
    http::TransportSettings ts;
    ts.request_timeout = 30s;
    auto c = make_client(node.url(), fast(3), std::move(ts));
    auto start = std::chrono::steady_clock::now();
    auto r = run<int>([&]() -> boost::asio::awaitable<int> {
        auto v = co_await (client::get_tip(*c) || drop.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
        co_return static_cast<int>(v.index());
    });
    EXPECT_EQ(r, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, ts.request_timeout);  // not ended by the time-out
    EXPECT_EQ(node.requests(), 1);
    // The connection must not go back to the pool. Its answer is still outstanding, and a later
    // call that reused it could read that answer as its own.
    EXPECT_EQ(http::idle_connections(*c->transport()), 0u);
}

TEST(Transport, IdleConnectionClosedAfterTheIdleTimeout) {
    FakeNode node([](const SeenRequest&, int) { return Reply{.body = tip_body(1)}; });
    http::TransportSettings ts;
    ts.idle_timeout = 150ms;
    auto c = make_client(node.url(), fast(1), std::move(ts));
    auto idle = run<std::size_t>([&]() -> boost::asio::awaitable<std::size_t> {
        auto r = co_await client::get_tip(*c);
        EXPECT_TRUE(r);
        // Right after the answer the connection is in the pool. This makes the zero at the end
        // mean that it was closed, not that it was never kept.
        EXPECT_EQ(http::idle_connections(*c->transport()), 1u);
        // 400 ms is well past the idle timeout of 150 ms. The wait suspends the coroutine instead
        // of blocking the thread, so the runtime is free to close the connection meanwhile.
        boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 400ms);
        co_await t.async_wait(boost::asio::use_awaitable);
        co_return http::idle_connections(*c->transport());
    });
    EXPECT_EQ(idle, 0u);
    EXPECT_TRUE(run<R<ChainTip>>([&] { return client::get_tip(*c); }));
    // The second call still succeeds, over a new connection, so closing the idle one costs the
    // caller no failed request.
    EXPECT_EQ(node.connections(), 2);
}

TEST(Socks, ErrorTexts) {
    using K = dial::SocksError::Kind;
    EXPECT_EQ((dial::SocksError{K::Refused, {}, dial::SocksReply::from_code(0xF0)}).message(),
              "the socks proxy could not connect: OnionNotFound");
    EXPECT_EQ((dial::SocksError{K::Refused, {}, dial::SocksReply::from_code(0x05)}).message(),
              "the socks proxy could not connect: ConnectionRefused");
    // A code without a name of its own is shown in decimal: 0x42 is 66.
    EXPECT_EQ((dial::SocksError{K::Refused, {}, dial::SocksReply::from_code(0x42)}).message(),
              "the socks proxy could not connect: Other(66)");
    EXPECT_EQ((dial::SocksError{K::HostTooLong, {}, {}}).message(), "the host name is too long for socks");

    // A proxy that is not there.
    dial::SocksSettings ss;
    ss.proxy_port = 1;
    ss.timeout = 1s;
    // The name has 306 characters, while SOCKS5 sends its length in one byte and so ends at 255.
    // Nothing is expected to listen on port 1, yet the error is about the length, which shows that
    // it is checked before the proxy is contacted. The short name below gets past that check and
    // fails at the connection.
    auto r = run<std::expected<test::tcp::socket, dial::SocksError>>(
        [&] { return dial::socks5_connect(ss, std::string(300, 'a') + ".onion", 80); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::HostTooLong);
    auto r2 = run<std::expected<test::tcp::socket, dial::SocksError>>(
        [&] { return dial::socks5_connect(ss, "x.onion", 80); });
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message(), "could not reach the socks proxy");
}
