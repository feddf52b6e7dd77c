// The listener's request reading, answers, windows and admission, driven
// without sockets: a request head, a body and the scripted handler.
#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <thread>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/server.hpp"
#include "server_fixture.hpp"

using namespace korvo;
using namespace korvo::foreign;
using namespace korvo::foreign::testing;
using server::ParsedCall;

namespace {

// Carries id, amount and participant_data, the three members plausible_payment asks for, so it
// also passes where only a plausible payment is admitted.
constexpr auto kSlate = R"({"id":"0436430c-2b02-624c-2032-570501212b00","amount":"5","participant_data":[]})";

// The id and the params are spliced in as raw JSON, so a string id must bring its own quotes. The
// default id 7 is a number and comes back without quotes in the answers that the tests compare.
std::string call(std::string_view method, std::string_view params = "[]", std::string_view id = "7") {
    return std::string(R"({"jsonrpc":"2.0","method":")") + std::string(method) + R"(","id":)" + std::string(id) +
           R"(,"params":)" + std::string(params) + "}";
}

/// A request head as a sender writes it: POST of JSON.
server::RequestHead json_head(std::string method = "POST", std::string target = "/v2/foreign",
                              std::optional<std::uint64_t> length = std::nullopt) {
    // The host, origin and sec_fetch_site members keep their defaults, and a head like that is
    // accepted. The length is only what the sender declares; nothing here compares it with a body,
    // so a test can declare a large one and send a few bytes.
    server::RequestHead h;
    h.method = std::move(method);
    h.target = std::move(target);
    h.content_length = length;
    h.content_type = "application/json";
    return h;
}

}  // namespace

TEST(ParseCall, RequestsAndTheirFailures) {
    struct Case {
        std::string body;
        ParsedCall::Kind kind;
        int code;
        // The raw JSON text of the id that an answer must echo, quotes included. A nullptr skips
        // the comparison.
        const char* id;
    };
    using K = ParsedCall::Kind;
    const std::string slate = kSlate;
    // The groups fix which failure wins. A body that cannot be read as a call, which covers a
    // repeated member, an escaped spelling of a known name and 300 nested arrays, gives -32700 and
    // loses its id. A readable call with a missing, null or wrong version gives -32600 and keeps
    // its id, here 3. An unusable id gives -32600 with id null: 62 letters and two quotes make 64
    // characters and pass, 63 letters make 65 and fail. Bad params for a known method give -32602.
    const Case cases[] = {
        {call("check_version"), K::CheckVersion, 0, "7"},
        {call("check_version", "null", "\"a b\""), K::CheckVersion, 0, "\"a b\""},
        {R"({"method":"check_version","jsonrpc":"2.0"})", K::CheckVersion, 0, "null"},
        {R"({"method":"check_version","jsonrpc":"2.0","id":null,"extra":[{}]})", K::CheckVersion, 0, "null"},
        {call("receive_tx", "[" + slate + ",null,null,null]"), K::ReceiveTx, 0, "7"},
        {call("receive_tx", "[" + slate + ",\"a\"]", "1.5e3"), K::ReceiveTx, 0, "1.5e3"},
        // Parse error, id null.
        {"", K::Failure, -32700, "null"},
        {"[" + call("check_version") + "]", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","id":1})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","method":1,"id":1})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":2.0,"method":"check_version","id":1})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","method":"receive\u005ftx","id":1})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2\u002e0","method":"check_version","id":1})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","method":"check_version","method":"check_version"})", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","method":"check_version","params":{}})", K::Failure, -32700, "null"},
        {call("check_version") + " x", K::Failure, -32700, "null"},
        {R"({"jsonrpc":"2.0","method":"check_version","id":1,"params":)" + std::string(300, '[') +
             std::string(300, ']') + "}",
         K::Failure, -32700, "null"},
        // Invalid Request.
        {call("check_version", "[]", "true"), K::Failure, -32600, "null"},
        {call("check_version", "[]", "{}"), K::Failure, -32600, "null"},
        {call("check_version", "[]", "\"" + std::string(63, 'a') + "\""), K::Failure, -32600, "null"},
        {call("check_version", "[]", "\"" + std::string(62, 'a') + "\""), K::CheckVersion, 0, nullptr},
        {R"({"method":"check_version","id":3})", K::Failure, -32600, "3"},
        {R"({"jsonrpc":null,"method":"check_version","id":3})", K::Failure, -32600, "3"},
        {R"({"jsonrpc":"2.0 ","method":"check_version","id":3})", K::Failure, -32600, "3"},
        // Method not found, Invalid params.
        {call("receive_invoice"), K::Failure, -32601, "7"},
        {call("receive_tx"), K::Failure, -32602, "7"},
        {call("receive_tx", "null"), K::Failure, -32602, "7"},
        {call("receive_tx", "[\"{}\"]"), K::Failure, -32602, "7"},
        {call("receive_tx", "[" + slate + ",2]"), K::Failure, -32602, "7"},
        {call("receive_tx", "[" + slate + ",null,null,null,null]"), K::Failure, -32602, "7"},
    };
    for (const auto& c : cases) {
        auto p = server::parse_call(c.body);
        EXPECT_EQ(p.kind, c.kind) << c.body;
        // The code stays 0 for a call that parsed, so a stray failure code on a good call is
        // caught as well.
        EXPECT_EQ(p.code, c.code) << c.body;
        if (c.id) {
            EXPECT_EQ(p.id, c.id) << c.body;
        }
    }
    // The blanks around the slate belong to the array and are dropped, while the slate itself must
    // come out byte for byte rather than parsed and written again.
    auto r = server::parse_call(call("receive_tx", "[ " + slate + " ]"));
    EXPECT_EQ(r.slate, slate);  // the raw text, unchanged
}

// Ids and slates are inserted as the raw text they came in: the reply { } keeps its inner blank. A
// refused slate is still a JSON-RPC result, with the reason under Err, while a call that failed to
// parse or validate gets an error member. Refusal{true} reads as a wallet that is not ready,
// Refusal{false} as a slate that was refused.
TEST(Answers, ByteExact) {
    EXPECT_EQ(
        server::check_version_answer("7"),
        R"({"id":7,"jsonrpc":"2.0","result":{"Ok":{"foreign_api_version":2,"supported_slate_versions":["V3","V2"]}}})");
    EXPECT_EQ(server::received_answer("\"x\"", "{ }"), R"({"id":"x","jsonrpc":"2.0","result":{"Ok":{ }}})");
    EXPECT_EQ(server::refused_answer("null", Refusal{true}),
              R"({"id":null,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    EXPECT_EQ(server::refused_answer("1", Refusal{false}),
              R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})");
    EXPECT_EQ(server::failure_answer("null", -32700),
              R"({"id":null,"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})");
    EXPECT_EQ(server::failure_answer("2", -32602),
              R"({"id":2,"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid params"}})");
}

// The check looks at names and not at values, so a number, an array and an object all pass as
// members, and so does an extra member. A missing name, a second id, a body that is not an object,
// a second value after the first and a byte that is not valid UTF-8 each fail it.
TEST(PlausiblePayment, TheThreeMembersOnce) {
    EXPECT_TRUE(server::plausible_payment(kSlate));
    EXPECT_TRUE(server::plausible_payment(R"({"participant_data":0,"x":1,"amount":[],"id":{}})"));
    for (const char* s : {R"({"id":1,"amount":1})", R"({"id":1,"amount":1,"participant_data":1,"id":2})", "[]",
                          R"({"id":1,"amount":1,"participant_data":1} {})", "\xff"}) {
        EXPECT_FALSE(server::plausible_payment(s)) << s;
    }
}

// With a limit of 2 the third take fails until a slot is given back, which brings the count from 2
// to 1 and lets one more in. The value take returns names the window the slot belongs to, and both
// ways of returning a slot need it.
TEST(MinuteWindows, FixedWindowsAndGivingBack) {
    ManualClock clock;
    MinuteWindow w(clock.fn());
    auto first = w.take(2);
    ASSERT_TRUE(first);
    ASSERT_TRUE(w.take(2));
    EXPECT_FALSE(w.take(2));
    w.give_back(*first);
    EXPECT_TRUE(w.take(2));
    // Refused slates get their slot back at most `limit` times a window.
    w.return_refused(*first, 1);
    EXPECT_EQ(w.used(), 1u);
    // The allowance of 1 was spent by the call before, so this one changes nothing and the count
    // stays at 1. Without that cap a stream of refused slates would never fill the window.
    w.return_refused(*first, 1);
    EXPECT_EQ(w.used(), 1u);
    // The clock has not moved since the first take, so 59,999 ms is the last instant of the same
    // window: one slot is left, then none. One more millisecond makes 60,000 and opens a new
    // window.
    clock.advance(std::chrono::milliseconds(59'999));
    EXPECT_TRUE(w.take(2));
    EXPECT_FALSE(w.take(2));
    clock.advance(std::chrono::milliseconds(1));
    auto fresh = w.take(2);
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, *first);
    // A slot of an earlier window is not given back to this one.
    w.give_back(*first);
    // The one slot in use is the fresh take. Had the old slot counted here, this window would read
    // 0 and admit one request too many.
    EXPECT_EQ(w.used(), 1u);
}

// A slot is held by the object that take_address_slot returns and is freed when that object goes
// away. Both spellings of the address share one entry, so a and b use up the limit of 2 and the
// next take fails. Slots taken inside an EXPECT_TRUE are temporaries and are freed at once, which
// is why no entry is left after b.reset().
TEST(AddressSlots, MappedAddressesCountAsIpv4) {
    auto shared =
        std::make_shared<ServerShared>(ServerConfig{.max_connections_per_address = 2}, nullptr, ManualClock{}.fn());
    const auto v4 = asio::ip::make_address("192.0.2.7");
    const auto mapped = asio::ip::make_address("::ffff:192.0.2.7");
    EXPECT_EQ(address_key(mapped), v4);
    auto a = server::take_address_slot(shared, v4);
    auto b = server::take_address_slot(shared, mapped);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(server::take_address_slot(shared, v4));
    EXPECT_TRUE(server::take_address_slot(shared, asio::ip::make_address("192.0.2.8")));
    a.reset();
    EXPECT_TRUE(server::take_address_slot(shared, mapped));
    b.reset();
    EXPECT_EQ(shared->addresses.size(), 0u);  // entries live only while connections do
}

namespace {

// One listener's state without a socket: it feeds heads and bodies straight to serve_request. The
// clock is moved by hand, so windows change only when a test advances it, while the time-outs run
// in real time.
struct Service {
    ManualClock clock;
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::shared_ptr<ServerShared> shared;
    // Declared last and so destroyed first: the worker is joined while the handler and the shared
    // state still exist. With a single thread, the coroutines of a test do not run at the same
    // time.
    Workers workers{1};
    explicit Service(std::uint32_t requests = 2, std::uint32_t receives = 1) {
        ServerConfig c;
        c.requests_per_minute = requests;
        c.receives_per_minute = receives;
        // Much shorter than the request time-out, so a test with a stalled body shows which of the
        // two ended the request.
        c.body_timeout = std::chrono::milliseconds(200);
        c.request_timeout = std::chrono::seconds(5);
        shared = std::make_shared<ServerShared>(c, handler, clock.fn());
    }
    server::Answer serve(std::string body, std::string method = "POST", std::string target = "/v2/foreign",
                         std::optional<std::uint64_t> length = std::nullopt) {
        auto head = json_head(method, target, length);
        return serve(std::move(body), head);
    }
    server::Answer serve(std::string body, server::RequestHead head, std::string_view peer = "192.0.2.7") {
        // Stands in for the socket: a body longer than the limit it is given yields nullopt, as a
        // reader gives up on an oversized body. The closure holds the body, and run() below blocks
        // until the answer is there, so the local reader lasts long enough.
        auto reader = [body](std::uint64_t limit) -> asio::awaitable<std::optional<std::string>> {
            if (body.size() > limit) co_return std::nullopt;
            co_return body;
        };
        return workers.run(
            server::serve_request(std::move(head), reader, PeerInfo{asio::ip::make_address(peer)}, shared));
    }
    server::Answer serve_from(std::string_view peer, std::string body) {
        auto head = json_head("POST", "/v2/foreign", std::nullopt);
        return serve(std::move(body), head, peer);
    }
};

// The call carries id 7 from call(), which is why the expected answers in the tests below start
// with that id.
std::string receive(std::string_view slate = kSlate) { return call("receive_tx", "[" + std::string(slate) + "]"); }

}  // namespace

// The query string does not take part in routing, but a trailing slash makes another path. A
// declared length of 8454144 is still accepted and one byte more gives 413 from the head alone,
// since the body sent is short.
TEST(ServeRequest, RoutesAndSizes) {
    Service s(100, 100);
    struct Case {
        const char* method;
        const char* target;
        std::optional<std::uint64_t> length;
        unsigned status;
    };
    const Case cases[] = {
        {"POST", "/v2/foreign?x=1", std::nullopt, 200},
        {"POST", "/v2/foreign/", std::nullopt, 404},
        {"POST", "/", std::nullopt, 404},
        {"GET", "/v2/foreign", std::nullopt, 405},
        {"POST", "/v2/foreign", 8454144, 200},
        {"POST", "/v2/foreign", 8454145, 413},
    };
    for (const auto& c : cases) {
        auto a = s.serve(call("check_version"), c.method, c.target, c.length);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    }
    // Requests answered with 404, 405 or 413 count as well, so wrong paths and sizes are not free
    // for a sender.
    EXPECT_EQ(s.shared->requests.used(), 6u);  // each of them used a slot
    // No length is declared here, so the excess shows only while reading: the reader returns
    // nullopt and the answer is again 413.
    EXPECT_EQ(s.serve(std::string(kMaxMessage + 1, ' ')).status, 413u);
    EXPECT_TRUE(s.handler->received().empty());
}

// The limits are 2 requests and 1 receive a minute, so two check_version calls fill the request
// window and what follows depends on the reserve window.
TEST(ServeRequest, ReserveWindowAdmitsOnlyPlausiblePayments) {
    Service s(2, 1);
    ASSERT_EQ(s.serve(call("check_version")).status, 200u);
    ASSERT_EQ(s.serve(call("check_version")).status, 200u);
    // The request window is full: an unknown method and a malformed body get
    // 503, check_version (which a sender asks before it pays) its answer,
    // and none of them takes a reserve slot.
    for (const auto& [body, code] :
         {std::pair{call("check_version"), 200u}, std::pair{call("nope"), 503u}, std::pair{std::string("{"), 503u}}) {
        EXPECT_EQ(s.serve(body).status, code) << body;
        EXPECT_EQ(s.shared->reserve.used(), 0u) << body;
    }
    EXPECT_EQ(s.serve(receive(R"({"id":"x"})")).status, 503u);
    // The method is checked even with the request window full, so a wrong one gets 405 and not
    // 503, and leaves the reserve untouched.
    EXPECT_EQ(s.serve(call("check_version"), "GET").status, 405u);
    EXPECT_EQ(s.shared->reserve.used(), 0u);
    EXPECT_TRUE(s.handler->received().empty());
    // A plausible payment is handled and keeps its reserve slot.
    auto paid = s.serve(receive());
    EXPECT_EQ(paid.status, 200u);
    EXPECT_EQ(paid.body, R"({"id":7,"jsonrpc":"2.0","result":{"Ok":{"id":"x","amount":"1","participant_data":[]}}})");
    EXPECT_EQ(s.shared->reserve.used(), 1u);
    // Now no window admits anything.
    EXPECT_EQ(s.serve(receive()).status, 503u);
    // The 503 above shows that the second payment was turned away before the receive window, whose
    // own refusal has status 200 and an Err body. The handler has therefore seen one slate.
    EXPECT_EQ(s.handler->received().size(), 1u);
    // A new minute opens fresh windows.
    s.clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(s.serve(call("check_version")).status, 200u);
}

// Follows the receive window, with a limit of 2, through three minutes: slates the handler
// refuses, a full window, an accepted slate and a wallet that is not ready.
TEST(ServeRequest, ReceiveWindowAndRefusals) {
    Service s(100, 2);
    s.handler->answer = [](const std::string&) { return std::unexpected(Refusal{false}); };
    // Refused slates give their receive slots back, `receives_per_minute` times a window.
    for (int i = 0; i < 2; ++i) {
        auto a = s.serve(receive());
        EXPECT_EQ(a.body, R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})");
    }
    // Both slots came back, which uses up the allowance of 2. The next two refused slates keep
    // theirs, so the count then climbs to 2 and the fifth slate finds the window full.
    EXPECT_EQ(s.shared->receives.used(), 0u);
    s.serve(receive());
    s.serve(receive());
    EXPECT_EQ(s.shared->receives.used(), 2u);
    // The window is full: "wallet not ready", and the handler is told.
    auto full = s.serve(receive());
    EXPECT_EQ(full.status, 200u);
    EXPECT_EQ(full.body, R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    EXPECT_EQ(s.handler->refusals(), std::vector<std::int32_t>{1});
    // Four slates reached the handler; the fifth was answered for it and shows up only in
    // refusals().
    EXPECT_EQ(s.handler->received().size(), 4u);
    // A slate that is not plausible counts in the window too: refused the same way.
    EXPECT_EQ(s.serve(receive(R"({"id":"x"})")).body,
              R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    EXPECT_EQ(s.handler->received().size(), 4u);
    EXPECT_EQ(s.handler->refusals(), (std::vector<std::int32_t>{1, 1}));
    s.clock.advance(std::chrono::seconds(60));
    s.handler->answer = [](const std::string&) {
        return transport::SlatePayload::text(R"({"id":"x","amount":"1","participant_data":[]})");
    };
    // With room in the request window, a slate that lacks members is not turned away with 503 as
    // it was for the reserve window; it is answered and keeps a receive slot.
    EXPECT_EQ(s.serve(receive(R"({"id":"x"})")).status, 200u);
    EXPECT_EQ(s.shared->receives.used(), 1u);
    // A wallet that is not ready does not give its slot back.
    s.clock.advance(std::chrono::seconds(60));
    s.handler->answer = [](const std::string&) { return std::unexpected(Refusal{true}); };
    EXPECT_EQ(s.serve(receive()).body,
              R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    // The advance opened a new window, so this 1 is the slot of the request just made. Giving it
    // back would let senders retry without limit while the wallet is not ready.
    EXPECT_EQ(s.shared->receives.used(), 1u);
}

TEST(ServeRequest, SlatesThatDoNotVerifyLeaveTheWindowsToThoseThatDo) {
    // Behind the onion every sender is loopback and shares the windows.
    Service s(100, 2);
    // The default slate does not contain this word, so receive() without arguments builds a call
    // that fails the check. The scripted handler then refuses before it passes the call on for
    // admission.
    s.handler->verifies = [](const std::string& slate) { return slate.find("genuine") != std::string::npos; };
    const auto genuine = receive(R"({"id":"genuine","amount":"5","participant_data":[]})");
    const std::string refused = R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})";
    for (int i = 0; i < 50; ++i) {
        // A loopback sender has no window of its own, so 50 requests in a row are not cut short by
        // a share per address. Together with the three genuine ones they stay below the limit of
        // 100.
        auto a = s.serve(receive(), server::RequestHead(json_head()), "127.0.0.1");
        EXPECT_EQ(a.body, refused) << i;
    }
    EXPECT_EQ(s.shared->receives.used(), 0u);
    EXPECT_TRUE(s.handler->refusals().empty());
    for (int i = 0; i < 2; ++i) {
        auto a = s.serve(genuine, server::RequestHead(json_head()), "127.0.0.1");
        EXPECT_EQ(a.body, R"({"id":7,"jsonrpc":"2.0","result":{"Ok":{"id":"x","amount":"1","participant_data":[]}}})")
            << i;
    }
    EXPECT_EQ(s.shared->receives.used(), 2u);
    // Those that verify still meet the receive window.
    EXPECT_EQ(s.serve(genuine, server::RequestHead(json_head()), "127.0.0.1").body,
              R"({"id":7,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    EXPECT_EQ(s.handler->refusals(), std::vector<std::int32_t>{1});
    // Only the two admitted slates were recorded. The 50 that failed the check and the third
    // genuine one did not get as far as receive().
    EXPECT_EQ(s.handler->received().size(), 2u);
}

// The handler's reply is inserted as it stands into the Ok member, so it has to be exactly one
// JSON object. An array, two values in a row, a string and a byte that is not valid UTF-8 would
// each spoil the answer, so the sender gets 500 instead.
TEST(ServeRequest, ReplyThatCannotBeEmbeddedGives500) {
    Service s(100, 100);
    for (const char* reply : {"[1]", "{\"a\":1} {}", "\"{\"", "{\"a\":\xff}"}) {
        s.handler->answer = [reply](const std::string&) { return transport::SlatePayload::text(reply); };
        EXPECT_EQ(s.serve(receive()).status, 500u) << reply;
    }
}

TEST(ServeRequest, SlowHandlingIsCutOff) {
    Service s(100, 100);
    // The body arrives at once here, so the 100 ms can run out only while the handler waits on the
    // gate, which is set to an hour.
    s.shared->config.request_timeout = std::chrono::milliseconds(100);
    auto gate = std::make_shared<asio::steady_timer>(s.workers.io, std::chrono::hours(1));
    s.handler->delay = [gate]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    EXPECT_EQ(s.serve(receive()).status, 408u);
    // A slow body is cut off by the body time-out.
    auto head = json_head("POST", "/v2/foreign", std::nullopt);
    // Back at 5 seconds, so the 408 for the stalled body comes from the 200 ms body time-out and
    // not from this one.
    s.shared->config.request_timeout = std::chrono::seconds(5);
    auto slow = [gate](std::uint64_t) -> asio::awaitable<std::optional<std::string>> {
        boost::system::error_code ec;
        co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        co_return std::nullopt;
    };
    auto a = s.workers.run(server::serve_request(head, slow, PeerInfo{}, s.shared));
    EXPECT_EQ(a.status, 408u);
}

// Names are compared without regard to case, with one trailing dot and a numeric port allowed. A
// port that is not a number, an unclosed bracket or an empty Host fails. The onion suffix must end
// the name and have something before it.
TEST(AllowedHost, LoopbackAndOnionNamesOrAny) {
    using H = HostNames;
    const std::optional<asio::ip::address> none;
    const std::optional<asio::ip::address> bound = asio::ip::make_address("192.0.2.1");
    struct Case {
        const char* host;
        HostNames names;
        bool bound;
        bool allowed;
    };
    const Case cases[] = {
        {"localhost", H::Loopback, false, true},
        {"LocalHost.:3415", H::Loopback, false, true},
        {"127.0.0.1:3415", H::Loopback, false, true},
        {"127.9.9.9", H::Loopback, false, true},
        {"[::1]:3415", H::Loopback, false, true},
        {"[::ffff:127.0.0.1]", H::Loopback, false, true},
        // A page whose own name was rebound to 127.0.0.1 names itself.
        {"attacker.example", H::Loopback, false, false},
        {"attacker.example:3415", H::Loopback, false, false},
        {"localhost.attacker.example", H::Loopback, false, false},
        {"localhost:x", H::Loopback, false, false},
        {"[::1", H::Loopback, false, false},
        {"", H::Loopback, false, false},
        {"192.0.2.1:80", H::Loopback, false, false},
        {"192.0.2.1:80", H::Loopback, true, true},
        // Senders through an onion service name it.
        {"abcdef.onion", H::Loopback, false, true},
        {"ABCDEF.onion:80", H::Loopback, false, true},
        {".onion", H::Loopback, false, false},
        {"attacker.onion.example", H::Loopback, false, false},
        {"attacker.example", H::Any, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::allowed_host(c.host, c.names, c.bound ? bound : none), c.allowed) << c.host;
    }
    // The type is compared as a whole, without case, outer blanks or parameters; application/jsonx
    // below shows that a matching prefix is not enough.
    for (const char* t : {"application/json", "Application/JSON; charset=utf-8", " application/json "}) {
        EXPECT_TRUE(server::json_content_type(t)) << t;
    }
    for (const char* t : {"text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
                          "multipart/form-data; boundary=x", "application/jsonx", ""}) {
        EXPECT_FALSE(server::json_content_type(t)) << t;
    }
}

TEST(ServeRequest, RequestsAWebPageCanSendAreRefused) {
    Service s(100, 100);
    struct Case {
        const char* what;
        // Changes one thing on a fresh, acceptable head, so the expected status has a single
        // cause.
        std::function<void(server::RequestHead&)> change;
        unsigned status;
    };
    const Case cases[] = {
        {"a sender's request", [](server::RequestHead&) {}, 200},
        {"JSON with parameters", [](server::RequestHead& h) { h.content_type = "application/json; charset=utf-8"; },
         200},
        {"a loopback Host", [](server::RequestHead& h) { h.host = "127.0.0.1:3415"; }, 200},
        {"a page's Origin", [](server::RequestHead& h) { h.origin = true; }, 403},
        {"a cross-site fetch", [](server::RequestHead& h) { h.sec_fetch_site = "cross-site"; }, 403},
        {"a same-site fetch", [](server::RequestHead& h) { h.sec_fetch_site = "same-site"; }, 403},
        {"a rebound name", [](server::RequestHead& h) { h.host = "attacker.example:3415"; }, 403},
        {"a form post", [](server::RequestHead& h) { h.content_type = "text/plain"; }, 415},
        {"a body of no type", [](server::RequestHead& h) { h.content_type.reset(); }, 415},
    };
    for (const auto& c : cases) {
        auto head = json_head("POST", "/v2/foreign", std::nullopt);
        c.change(head);
        EXPECT_EQ(s.serve(receive(), head).status, c.status) << c.what;
    }
    // The three heads answered with 200 reach the handler and the other six do not.
    EXPECT_EQ(s.handler->received().size(), 3u);
    // A page's requests are refused before they spend a slot of any window.
    EXPECT_EQ(s.shared->requests.used(), 5u);
}

// An address has its own share of the shared windows, and these numbers show that the share runs
// out first.
TEST(ServeRequest, OnePeerCannotUseUpTheSharedWindows) {
    // The shared windows of the defaults: 120 requests and 20 receives a
    // minute. One address posts 40 payment-shaped slates that the wallet
    // rejects, and check_version calls besides.
    Service s(120, 20);
    s.handler->answer = [](const std::string& slate) -> std::expected<transport::SlatePayload, Refusal> {
        if (slate.find("genuine") == std::string::npos) return std::unexpected(Refusal{false});
        return transport::SlatePayload::text(R"({"id":"genuine","amount":"1","participant_data":[]})");
    };
    const std::string attacker = "198.51.100.1";
    for (int i = 0; i < 40; ++i) s.serve_from(attacker, receive());
    for (int i = 0; i < 40; ++i) s.serve_from(attacker, call("check_version"));
    // The address has sent 80 requests, below the shared limit of 120, so this 503 comes from its
    // own share. Unlike a full shared window, a spent share turns check_version away too.
    EXPECT_EQ(s.serve_from(attacker, call("check_version")).status, 503u);
    EXPECT_LE(s.handler->received().size(), 10u);  // its own windows, slots of refused slates given back once
    // At most 30 of the 120 shared slots are gone, which leaves 90 or more for other senders.
    EXPECT_LE(s.shared->requests.used(), 30u);
    // Another sender is served, also from the attacker's /64 neighbours when
    // the attacker is an IPv6 address: those count as one peer.
    const auto genuine = receive(R"({"id":"genuine","amount":"5","participant_data":[]})");
    EXPECT_EQ(s.serve_from("198.51.100.2", genuine).status, 200u);
    // Status 200 alone would prove little, since a refused slate has it too; the Ok member tells
    // them apart.
    EXPECT_NE(s.serve_from("198.51.100.2", genuine).body.find(R"("Ok")"), std::string::npos);
    for (int i = 0; i < 40; ++i) s.serve_from("2001:db8::1", receive());
    // Both addresses begin with the same 64 bits, so the second finds the share already spent. The
    // address 2001:db8:1::1 differs in its third group, lies in another /64 and is served.
    EXPECT_EQ(s.serve_from("2001:db8::2", receive()).status, 503u);
    EXPECT_NE(s.serve_from("2001:db8:1::1", genuine).body.find(R"("Ok")"), std::string::npos);
    // Peers behind a loopback address (Tor, local programs) cannot be told
    // apart: only the shared windows count them.
    Service local(120, 20);
    for (int i = 0; i < 40; ++i) local.serve_from("127.0.0.1", call("check_version"));
    // All 40 were counted, more than the 30 one address could use above, and no entry for a peer
    // was made.
    EXPECT_EQ(local.shared->requests.used(), 40u);
    EXPECT_TRUE(local.shared->peers.empty());
}

TEST(ServeRequest, LargeBodiesShareABoundedNumberOfBytes) {
    Service s(1000, 1000);
    s.shared->config.large_body_bytes = 3 * kMaxMessage;
    // An hour for both time-outs, so the held requests end only when the gate opens and not
    // because the test machine is slow.
    s.shared->config.body_timeout = std::chrono::hours(1);
    s.shared->config.request_timeout = std::chrono::hours(1);
    auto gate = std::make_shared<asio::steady_timer>(s.workers.io, std::chrono::hours(1));
    // Large bodies whose bytes are still coming.
    auto held_reader = [gate](std::uint64_t) -> asio::awaitable<std::optional<std::string>> {
        boost::system::error_code ec;
        co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        co_return std::string(R"({"jsonrpc":"2.0","method":"check_version"})");
    };
    std::vector<std::future<server::Answer>> held;
    auto start = [&](std::optional<std::uint64_t> length) {
        auto head = json_head("POST", "/v2/foreign", length);
        held.push_back(asio::co_spawn(asio::make_strand(s.workers.io),
                                      server::serve_request(head, held_reader, PeerInfo{}, s.shared),
                                      asio::use_future));
    };
    start(kMaxMessage);
    start(kMaxMessage);
    start(std::nullopt);  // a chunked body may grow to the largest size
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The requests start on the worker thread, so the test waits until all three have claimed
    // their bytes. The deadline turns a lost claim into a failed assertion instead of a hang.
    while (s.shared->large_bytes.load() < 3 * kMaxMessage && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(s.shared->large_bytes.load(), 3 * kMaxMessage);
    // No room for another large body; a small one is always read.
    EXPECT_EQ(s.serve(call("check_version"), "POST", "/v2/foreign", kMaxMessage).status, 503u);
    EXPECT_EQ(s.serve(call("check_version"), "POST", "/v2/foreign", 64 * 1024).status, 200u);
    EXPECT_EQ(s.serve(receive(), "POST", "/v2/foreign", receive().size()).status, 200u);
    // A timer must not be used from two threads at once. Posting the cancel runs it on the one
    // worker thread, where the waits were started.
    asio::post(s.workers.io, [gate] { gate->cancel(); });
    for (auto& f : held) EXPECT_EQ(f.get().status, 200u);
    EXPECT_EQ(s.shared->large_bytes.load(), 0u);
    // The peak equals the budget, so the request refused with 503 did not push the total past it
    // even for a moment.
    EXPECT_EQ(s.shared->large_bytes_peak.load(), 3 * kMaxMessage);
    // The bytes given back take the next large body.
    EXPECT_EQ(s.serve(call("check_version"), "POST", "/v2/foreign", kMaxMessage).status, 200u);
}
