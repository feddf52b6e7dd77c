// The direct transport against scripted peers: every way another wallet can
// answer badly ends in its typed error within the call's deadline, and the
// answers box keeps what came back.
#include <gtest/gtest.h>

#include "korvo/foreign/transport.hpp"
#include "peer_fixture.hpp"
#include "server_fixture.hpp"

using namespace korvo;
using namespace korvo::foreign;
using namespace korvo::foreign::testing;
using namespace std::chrono_literals;
using K = ForeignClientError::Kind;

namespace {

constexpr auto kId = "0436430c-2b02-624c-2032-570501212b00";
// The call-bytes test splices this text unchanged into the body it expects, so its spacing and key
// order matter there.
const std::string kSentSlate =
    std::string(R"({"version_info":{"version":2},"id":")") + kId + R"(","amount":"5","participant_data":[]})";

// The argument is the inside of a JSON array, quotes included: `"V3","V2"` gives `[“V3”,“V2”]` in
// the answer.
std::string version_answer(const std::string& versions) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"foreign_api_version":2,"supported_slate_versions":[)" +
           versions + "]}}}";
}
std::string reply_with_id(const std::string& id) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"id":")" + id + R"(","amount":"5"}}})";
}
bool is_version_call(const SeenRequest& r) { return r.body.find("\"check_version\"") != std::string::npos; }

// The box is shared with the transport, so a test can look at what a call left behind. Members are
// destroyed in reverse order, which lets go of the transport before the workers it ran on.
struct Sender {
    Workers workers;
    std::shared_ptr<AnswerBox> box = std::make_shared<AnswerBox>();
    std::shared_ptr<HttpTransport> transport;
    explicit Sender(std::chrono::milliseconds request_timeout = 5s) {
        ForeignClientSettings s;
        s.connect_timeout = 2s;
        s.request_timeout = request_timeout;
        auto c = ForeignClient::make(s);
        // A constructor cannot use gtest's fatal assertions, so a client that cannot be made ends
        // the whole test process.
        if (!c) std::abort();
        transport = std::make_shared<HttpTransport>(*c, box);
    }
    std::expected<void, ForeignClientError> send(const std::string& to, const std::string& slate = kSentSlate) {
        return workers.run(transport->send_over_http(to, transport::SlatePayload::text(slate)));
    }
};

}  // namespace

TEST(DirectTransport, PeerFaultsGiveTypedErrors) {
    struct Case {
        const char* what;
        std::function<Reply(const SeenRequest&)> receive;  // the answer to receive_tx
        std::function<Reply(const SeenRequest&)> version;  // the answer to check_version
        ForeignClientError expected;
        // 1 means the exchange ended at check_version, 2 that receive_tx was sent as well.
        std::size_t calls;  // requests the peer saw
    };
    // Offering V2 beside V3 gets the call past the version step, so the fault under test is the
    // one in the receive_tx answer.
    auto both = [](const SeenRequest&) { return Reply::json(version_answer(R"("V3","V2")")); };
    // Stands in where receive_tx must not be sent. If it were, the peer would count 2 requests and
    // the case would fail on its expected 1.
    auto unused = [](const SeenRequest&) { return Reply::status(500); };
    const Case cases[] = {
        {"V3 only", unused, [](const SeenRequest&) { return Reply::json(version_answer(R"("V3")")); },
         ForeignClientError::of(K::NoCommonVersion), 1},
        {"api version 1", unused,
         [](const SeenRequest&) {
             // V2 is on offer here, so the low API version alone decides the error. The answer
             // also has no id or jsonrpc member, and ApiTooOld is still expected.
             return Reply::json(R"({"result":{"Ok":{"foreign_api_version":1,"supported_slate_versions":["V2"]}}})");
         },
         ForeignClientError::of_rpc(RpcError::ApiTooOld), 1},
        {"another id",
         [](const SeenRequest&) { return Reply::json(reply_with_id("0436430c-2b02-624c-2032-570501212b01")); }, both,
         ForeignClientError::of_rpc(RpcError::NotAnAnswer), 2},
        {"refused",
         [](const SeenRequest&) {
             // The refusal arrives with HTTP 200 and inside "result", so neither the status nor a
             // top-level "error" member reveals it.
             return Reply::json(R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})");
         },
         both, ForeignClientError::of_rpc(RpcError::Refused), 2},
        {"404", unused, [](const SeenRequest&) { return Reply::status(404); }, ForeignClientError::of(K::NotFound), 1},
        {"500", unused, [](const SeenRequest&) { return Reply::status(500); },
         ForeignClientError{.kind = K::Status, .status = 500}, 1},
        {"204 on receive", [](const SeenRequest&) { return Reply::raw("HTTP/1.1 204 No Content\r\n\r\n"); }, both,
         ForeignClientError::of_rpc(RpcError::NotAnAnswer), 2},
        {"Content-Length 9000000",
         [](const SeenRequest&) { return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n{"); }, both,
         ForeignClientError{.kind = K::ResponseTooLarge, .max = kMaxMessage}, 2},
        {"growing chunked body", [](const SeenRequest&) { return Reply::endless_chunks(); }, both,
         ForeignClientError{.kind = K::ResponseTooLarge, .max = kMaxMessage}, 2},
        {"not http", [](const SeenRequest&) { return Reply::raw("hello\r\n\r\n"); }, both,
         ForeignClientError{.kind = K::Unreachable, .source = "bad version"}, 2},
    };
    for (const auto& c : cases) {
        // A new peer and a new Sender for each case keep the request count and the box free of
        // what earlier cases did.
        ScriptedPeer peer([&](const SeenRequest& r) { return is_version_call(r) ? c.version(r) : c.receive(r); });
        Sender s;
        auto r = s.send(peer.url());
        // This must come before r.error(), which is undefined on an expected that holds a value. A
        // failure here also ends the test, leaving the later cases unrun.
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what << ": " << r.error().chain();
        EXPECT_EQ(peer.seen().size(), c.calls) << c.what;
        EXPECT_EQ(s.box->size(), 0u) << c.what;
    }
}

TEST(DirectTransport, SilentPeerIsCutOffAtTheRequestTimeout) {
    // The silence covers check_version too, so the first request is already the one that runs out
    // of time.
    ScriptedPeer peer([](const SeenRequest&) { return Reply::silence(); });
    Sender s(300ms);
    const auto start = std::chrono::steady_clock::now();
    auto r = s.send(peer.url());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ForeignClientError::of(K::Timeout));
    // The lower bound rules out an early failure reported as a timeout; the upper one leaves slow
    // machines ample room beyond 300 ms.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
}

TEST(DirectTransport, AnswerIsKeptUnderTheSentIdAndCallsAreByteExact) {
    ScriptedPeer peer([](const SeenRequest& r) {
        if (is_version_call(r)) return Reply::json(version_answer(R"("V2")"));
        return Reply::json(reply_with_id("0436430C-2B02-624C-2032-570501212B00"));  // letter case differs
    });
    Sender s;
    // The trailing slash must not be doubled: "/shop/" has to become "/shop/v2/foreign".
    ASSERT_TRUE(s.send(peer.url("/shop/")));
    const auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/shop/v2/foreign");
    EXPECT_EQ(seen[0].body, client::check_version_body());
    EXPECT_EQ(seen[1].target, "/shop/v2/foreign");
    // The slate goes in as a bare JSON object, not as a quoted string, and the comparison is on
    // the exact text, so reordered keys would fail.
    EXPECT_EQ(seen[1].body,
              R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[)" + kSentSlate + ",null,null,null]}");
    auto kept = s.box->take(kId);
    ASSERT_TRUE(kept);
    // What is kept is the value of "Ok" without its JSON-RPC wrapping, and the peer's upper-case
    // id stays as sent even though the lower-case kId finds it.
    EXPECT_EQ(std::get<std::string>(kept->body), R"({"id":"0436430C-2B02-624C-2032-570501212B00","amount":"5"})");
    EXPECT_FALSE(s.box->take(kId));  // taken once
}

TEST(DirectTransport, SlateWithoutIdIsRefusedBeforeAnyConnection) {
    ScriptedPeer peer([](const SeenRequest&) { return Reply::status(500); });
    Sender s;
    // In turn: no id, an id that is not a string, text that is not JSON, and two ids joined by a
    // hyphen, which must not pass on its valid first half.
    for (const char* slate :
         {R"({"amount":"5"})", R"({"id":7})", "not json",
          R"({"id":"0436430c-2b02-624c-2032-570501212b00-0436430c-2b02-624c-2032-570501212b00"})"}) {
        auto r = s.send(peer.url(), slate);
        ASSERT_FALSE(r) << slate;
        EXPECT_EQ(r.error(), ForeignClientError::of_rpc(RpcError::SlateNotJson)) << slate;
    }
    // The default slate is a good one, so this refusal comes from the address alone.
    auto onion = s.send("http://abc.onion");
    EXPECT_EQ(onion.error(), ForeignClientError::of_url(DestinationError::OnionNeedsTor));
    EXPECT_EQ(peer.connections(), 0);
}

TEST(AnswerBox, ReplacesByIdAndDropsTheOldest) {
    AnswerBox box;
    auto reply = [](const std::string& t) { return transport::SlatePayload::text(t); };
    box.put("AB", reply("first"));
    box.put("ab", reply("second"));  // the same slate id
    EXPECT_EQ(box.size(), 1u);
    // With "ab" already inside, the 64 new ids make 65 entries against a limit of 64, so exactly
    // one has to go.
    for (int i = 0; i < 64; ++i) box.put("id-" + std::to_string(i), reply(std::to_string(i)));
    EXPECT_EQ(box.size(), 64u);
    EXPECT_FALSE(box.take("ab"));  // the 65th answer dropped the oldest
    // "id-0" is now the oldest entry and must have survived; asking for it as "ID-0" shows that
    // take ignores letter case just as put does.
    EXPECT_EQ(std::get<std::string>(box.take("ID-0")->body), "0");
    EXPECT_EQ(box.size(), 63u);
}
