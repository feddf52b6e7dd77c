// The listener over real loopback connections: the HTTP face of the limits
// (sizes, slow bodies, connections per address) and the exact answers.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/socket.h>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/direct.hpp"
#include "korvo/foreign/server.hpp"
#include "server_fixture.hpp"

using namespace korvo;
using namespace korvo::foreign;
using namespace korvo::foreign::testing;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

namespace {

struct RawAnswer {
    int status{0};
    std::string head;
    std::string body;
    bool closed_without_answer{false};
};

/// A blocking client connection that writes what the test gives.
struct Raw {
    asio::io_context io;
    tcp::socket s{io};
    /// From `from` when given (another loopback address: loopback has all of 127.0.0.0/8).
    explicit Raw(unsigned short port, std::optional<asio::ip::address> from = std::nullopt) {
        if (from) {
            s.open(tcp::v4());
            s.bind(tcp::endpoint(*from, 0));
        }
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    void end_writes() {
        boost::system::error_code ec;
        s.shutdown(tcp::socket::shutdown_send, ec);
    }
    void write(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(s, asio::buffer(bytes), ec);
    }
    /// Whether the listener has closed the connection, without waiting and
    /// without reading what it sent.
    bool closed() {
        char c = 0;
        const auto n = ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    /// Whether the listener has neither answered nor closed yet (no waiting).
    bool waiting() {
        char c = 0;
        const auto n = ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    /// Reads until the listener closes the connection.
    RawAnswer answer() {
        std::string all;
        boost::system::error_code ec;
        char buf[4096];
        for (;;) {
            auto n = s.read_some(asio::buffer(buf), ec);
            all.append(buf, n);
            if (ec) break;
        }
        RawAnswer a;
        if (all.empty()) {
            a.closed_without_answer = true;
            return a;
        }
        auto end = all.find("\r\n\r\n");
        a.head = all.substr(0, end);
        a.body = end == std::string::npos ? "" : all.substr(end + 4);
        a.status = std::stoi(all.substr(9, 3));
        return a;
    }
};

std::string post(const std::string& body, const std::string& extra = "") {
    return "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// Waits, within a generous limit, until `ready` holds.
template <class F>
bool eventually(F ready) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

/// A clock the test moves: the listener's windows and its paces read it.
struct TestClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    MinuteWindow::Clock clock() const {
        return [ms = ms] { return SteadyClock::time_point(std::chrono::milliseconds(1'000'000 + ms->load())); };
    }
    void advance(std::chrono::milliseconds by) const { ms->fetch_add(by.count()); }
};

struct Listener {
    Workers workers;
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::shared_ptr<RunningListener> running;
    explicit Listener(ServerConfig c = {}, MinuteWindow::Clock clock = {}) {
        ListenerConfig lc;
        lc.server = c;
        lc.clock = std::move(clock);
        lc.handler = handler;
        lc.executors = workers.strands();
        auto r = start_listener(lc);
        if (!r) std::abort();
        running = *r;
    }
    unsigned short port() const { return running->port(); }
};

}  // namespace

// A receive that failed tells the other wallet "wallet not ready" only when
// this wallet cannot take slates now; a fault of the slate, and a store
// refusal of what the slate asked for, are "slate refused".
TEST(Listener, ReceiveFailuresAreRefusedByWhatFailed) {
    using direct::HttpRefusal;
    using RK = wallet::ReceiveError::Kind;
    using WE = wallet::errors::WalletError;
    const auto store_failing = [](store::StoreErrorKind k) {
        store::StoreError e;
        e.kind = k;
        return wallet::ReceiveError(WE::store(e));
    };
    const struct {
        const char* what;
        wallet::ReceiveError error;
        HttpRefusal refusal;
    } cases[] = {
        {"node", wallet::ReceiveError(RK::Node), HttpRefusal::unavailable},
        {"locked", wallet::ReceiveError(WE::locked()), HttpRefusal::unavailable},
        {"busy", wallet::ReceiveError(WE::already_open()), HttpRefusal::unavailable},
        {"restoring", wallet::ReceiveError(WE::restore_scan_required()), HttpRefusal::unavailable},
        {"database io", store_failing(store::StoreErrorKind::Io), HttpRefusal::unavailable},
        {"database damaged", store_failing(store::StoreErrorKind::Damaged), HttpRefusal::unavailable},
        {"duplicate", store_failing(store::StoreErrorKind::Duplicate), HttpRefusal::rejected},
        {"missing", store_failing(store::StoreErrorKind::Missing), HttpRefusal::rejected},
        {"cap", store_failing(store::StoreErrorKind::InvoiceCapReached), HttpRefusal::rejected},
        {"unknown transaction", wallet::ReceiveError(WE::unknown_transaction(7)), HttpRefusal::rejected},
        {"undecodable", wallet::ReceiveError(RK::Decode), HttpRefusal::rejected},
        {"slate id reused", wallet::ReceiveError(RK::SlateIdReused), HttpRefusal::rejected},
    };
    for (const auto& c : cases) EXPECT_EQ(direct::refusal_for(c.error), c.refusal) << c.what;
}

TEST(Listener, AnswersCheckVersionExactly) {
    Listener l;
    EXPECT_EQ(l.running->local_endpoint().address(), asio::ip::make_address("127.0.0.1"));
    Raw c(l.port());
    c.write(post(R"({"jsonrpc":"2.0","method":"check_version","id":"a"})"));
    auto a = c.answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.head.find("Content-Type: application/json"), std::string::npos) << a.head;
    EXPECT_EQ(
        a.body,
        R"({"id":"a","jsonrpc":"2.0","result":{"Ok":{"foreign_api_version":2,"supported_slate_versions":["V3","V2"]}}})");
}

TEST(Listener, BodySizes) {
    Listener l;
    {
        // Stated too large: refused before any body is sent.
        Raw c(l.port());
        c.write(
            "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            "8454145\r\n\r\n");
        EXPECT_EQ(c.answer().status, 413);
    }
    {
        // Exactly the limit is read.
        std::string body = R"({"jsonrpc":"2.0","method":"check_version","id":1})";
        body.resize(kMaxMessage, ' ');
        Raw c(l.port());
        c.write(post(body));
        EXPECT_EQ(c.answer().status, 200);
    }
    {
        // A chunked body that grows past the limit.
        Raw c(l.port());
        c.write(
            "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: "
            "chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        for (std::uint64_t sent = 0; sent <= kMaxMessage; sent += 0x10000) c.write(chunk);
        EXPECT_EQ(c.answer().status, 413);
    }
    EXPECT_TRUE(l.handler->received().empty());
}

TEST(Listener, SlowBodyGets408) {
    ServerConfig cfg;
    cfg.body_timeout = 300ms;
    Listener l(cfg);
    Raw c(l.port());
    const auto start = std::chrono::steady_clock::now();
    c.write(
        "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        "100\r\n\r\n{\"jsonrpc\"");
    auto a = c.answer();
    EXPECT_EQ(a.status, 408);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Listener, ConnectionLimits) {
    ServerConfig cfg;
    cfg.max_connections = 3;
    cfg.max_connections_per_address = 1;
    cfg.body_grace = 1h;  // the body still coming keeps its slot here
    Listener l(cfg);
    const auto check = post(R"({"jsonrpc":"2.0","method":"check_version"})");
    // A request whose head was read, its body still coming (a connection
    // still reading its head would give its slot up, see below).
    Raw held(l.port());
    held.write(
        "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1\r\n\r\n");
    const auto& shared = l.running->shared();
    ASSERT_TRUE(eventually([&] { return shared->requests.used() == 1; }));  // admitted: its head was read
    {
        Raw second(l.port());  // the same address
        second.write(check);
        EXPECT_TRUE(second.answer().closed_without_answer);
    }
    held.write("x");
    EXPECT_EQ(held.answer().status, 200);  // a Parse error answer
    // The finished connection gives its address's slot back as it ends,
    // just after the peer sees the close.
    RawAnswer a;
    const auto until = std::chrono::steady_clock::now() + 5s;
    do {
        Raw again(l.port());
        again.write(check);
        a = again.answer();
    } while (a.closed_without_answer && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(a.status, 200);
}

TEST(Listener, BehindTheOnionAllConnectionsFromLoopbackShareOnlyTheOverallLimit) {
    ServerConfig http;
    http.max_connections = 5;
    http.max_connections_per_address = 1;
    Listener l(onion_listener_limits(http));
    // Five senders through Tor at once: each arrives from 127.0.0.1.
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(std::make_unique<Raw>(l.port()));
        held.back()->write("POST /v2/foreign HTTP/1.1\r\n");  // a head still coming
    }
    for (auto& c : held) {
        c->write("Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(c->answer().status, 200);
    }
}

TEST(Listener, StopsAcceptingAndEnds) {
    Listener l;
    const auto port = l.port();
    l.running->stop();
    l.workers.run(l.running->wait_ended());
    EXPECT_TRUE(l.running->ended());
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    EXPECT_TRUE(ec);
}

TEST(Listener, PortInUse) {
    Listener l;
    ListenerConfig lc;
    lc.port = l.port();
    lc.handler = l.handler;
    lc.executors = l.workers.strands();
    auto second = start_listener(lc);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ListenError::Kind::PortInUse);
    EXPECT_EQ(second.error().message(), "port " + std::to_string(l.port()) + " is in use");
}

TEST(Listener, LimitsOfTwoRequestsAndOneReceiveAMinute) {
    ServerConfig cfg;
    cfg.requests_per_minute = 2;
    cfg.receives_per_minute = 1;
    cfg.body_timeout = 300ms;
    Listener l(cfg);
    const std::string slate = R"({"id":"s","amount":"1","participant_data":[]})";
    const auto receive = post(R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[)" + slate + "]}");
    auto send = [&](const std::string& bytes) {
        Raw c(l.port());
        c.write(bytes);
        return c.answer();
    };
    // Both requests of the window go to payments; the second finds the
    // receive window full.
    EXPECT_EQ(send(receive).body,
              R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"id":"x","amount":"1","participant_data":[]}}})");
    auto full = send(receive);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.body, R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})");
    EXPECT_EQ(l.handler->refusals(), std::vector<std::int32_t>{1});
    // The request window is full; the reserve window takes what comes, and
    // each of these gives its slot back.
    EXPECT_EQ(send("POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                   "8454145\r\n\r\n")
                  .status,
              413);
    EXPECT_EQ(send("POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                   "50\r\n\r\n{")
                  .status,
              408);
    EXPECT_EQ(send(post(R"({"jsonrpc":"2.0","method":"check_version","id":1})")).status, 200);
    EXPECT_EQ(send(post(R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"s"}]})")).status, 503);
    // Only a plausible payment is let in by the reserve window; it keeps the
    // slot only once it has a place in the receive windows, so one that the
    // full receive window turns away gives it back to the next payment.
    const std::string not_ready = R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"wallet not ready"}}})";
    EXPECT_EQ(send(receive).body, not_ready);
    EXPECT_EQ(send(receive).body, not_ready);
    EXPECT_EQ(l.handler->received().size(), 1u);
    EXPECT_EQ(l.handler->refusals(), (std::vector<std::int32_t>{1, 1, 1}));
}

TEST(Listener, RequestsOfWebPagesAreRefused) {
    Listener l;
    const std::string receive =
        R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"s","amount":"1","participant_data":[]}]})";
    auto head = [&](const std::string& headers) {
        return "POST /v2/foreign HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(receive.size()) +
               "\r\n\r\n" + receive;
    };
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        // What a page's fetch(..., {mode: "no-cors"}) sends: a simple request
        // that needs no preflight.
        {"a cross-site form post",
         head("Host: 127.0.0.1\r\nOrigin: https://attacker.example\r\nSec-Fetch-Site: cross-site\r\n"
              "Content-Type: text/plain;charset=UTF-8\r\n"),
         403},
        {"an opaque origin", head("Host: 127.0.0.1\r\nOrigin: null\r\nContent-Type: application/json\r\n"), 403},
        // A page whose name was rebound to 127.0.0.1 posts to "itself".
        {"a rebound name", head("Host: attacker.example:3415\r\nContent-Type: application/json\r\n"), 403},
        {"two Host headers", head("Host: 127.0.0.1\r\nHost: attacker.example\r\nContent-Type: application/json\r\n"),
         403},
        {"a text body", head("Host: 127.0.0.1\r\nContent-Type: text/plain\r\n"), 415},
        {"a sender", head("Host: localhost:3415\r\nContent-Type: application/json\r\n"), 200},
    };
    for (const auto& c : cases) {
        Raw r(l.port());
        r.write(c.request);
        EXPECT_EQ(r.answer().status, c.status) << c.what;
    }
    EXPECT_EQ(l.handler->received().size(), 1u);
}

TEST(Listener, SlowHeadsGiveTheirSlotsToASender) {
    ServerConfig cfg;
    cfg.header_timeout = 1h;  // no time limit frees a slot in this test
    cfg.first_byte_timeout = 1h;
    TestClock clock;
    Listener l(onion_listener_limits(cfg), clock.clock());
    // Every connection slot held by a head that never ends.
    std::vector<std::unique_ptr<Raw>> slow;
    for (std::uint64_t i = 0; i < cfg.max_connections; ++i) {
        slow.push_back(std::make_unique<Raw>(l.port()));
        slow.back()->write("POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    ASSERT_TRUE(eventually([&] { return l.running->shared()->connections.load() == cfg.max_connections; }));
    clock.advance(cfg.head_grace);
    Raw sender(l.port());
    sender.write(post(R"({"jsonrpc":"2.0","method":"check_version","id":1})"));
    ASSERT_EQ(sender.answer().status, 200);
    // The oldest head gave its slot up; the others are still open.
    EXPECT_TRUE(slow[0]->answer().closed_without_answer);
    slow[1]->write("Content-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(slow[1]->answer().status, 200);
}

TEST(Listener, ConnectionThatSendsNothingIsClosedAtTheFirstByteLimit) {
    ServerConfig cfg;
    cfg.header_timeout = 1h;
    cfg.first_byte_timeout = 50ms;
    Listener l(cfg);
    Raw silent(l.port());
    const auto& shared = l.running->shared();
    ASSERT_TRUE(eventually([&] {  // it was accepted
        std::lock_guard lock(shared->heads_mu);
        return shared->next_head == 1;
    }));
    ASSERT_TRUE(eventually([&] { return shared->connections.load() == 0; }));
    EXPECT_TRUE(silent.answer().closed_without_answer);
}

TEST(Listener, ManyLargeBodiesFromOnePeerHoldABoundedNumberOfBytes) {
    ServerConfig cfg;
    cfg.body_timeout = 1h;
    cfg.request_timeout = 1h;
    Listener l(onion_listener_limits(cfg));
    const auto& shared = l.running->shared();
    // Bodies of 8 MB from one peer in every connection slot, their bytes
    // still coming.
    constexpr std::uint64_t kBody = 8'000'000;
    std::vector<std::unique_ptr<Raw>> large;
    for (std::uint64_t i = 0; i < cfg.max_connections; ++i) {
        large.push_back(std::make_unique<Raw>(l.port()));
        large.back()->write(
            "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(kBody) + "\r\n\r\n" + std::string(1000, ' '));
    }
    // Those over the bound are refused at once; the others keep their slots.
    const auto held = cfg.large_body_bytes / kBody;
    EXPECT_TRUE(eventually([&] { return shared->connections.load() == held; }));
    Raw sender(l.port());
    sender.write(post(R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"s","amount":"1",)"
                      R"("participant_data":[]}]})"));
    auto served = sender.answer();
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.body, R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"id":"x","amount":"1","participant_data":[]}}})");
    std::map<int, std::uint64_t> statuses;
    for (auto& c : large) {
        c->end_writes();
        ++statuses[c->answer().status];
    }
    EXPECT_EQ(statuses, (std::map<int, std::uint64_t>{{413, held}, {503, cfg.max_connections - held}}));
    EXPECT_LE(shared->large_bytes_peak.load(), cfg.large_body_bytes);
    EXPECT_EQ(shared->large_bytes.load(), 0u);
}

// A receive that goes on past its request's time limit keeps its body's
// share of the large-body budget until it ends: the bytes it holds never
// leave the budget while the request's time-out lets more bodies in.
TEST(Listener, ABodyAReceiveKeepsPastItsRequestStaysInTheBudget) {
    ServerConfig cfg;
    cfg.request_timeout = 500ms;
    Listener l(cfg);
    l.handler->keep_holds = true;
    l.handler->delay = []() -> asio::awaitable<void> {
        asio::steady_timer never(co_await asio::this_coro::executor, 1h);
        boost::system::error_code ec;
        co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    std::string slate = R"({"id":"s","amount":"1","participant_data":[],"pad":")";
    slate += std::string(200'000, 'a') + "\"}";
    const auto body = R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[)" + slate + "]}";
    const auto& shared = l.running->shared();
    Raw c(l.port());
    c.write(post(body));
    EXPECT_EQ(c.answer().status, 408);
    ASSERT_EQ(l.handler->received().size(), 1u);
    EXPECT_EQ(shared->large_bytes.load(), body.size()) << "the receive's body left the budget";
    l.handler->drop_holds();
    EXPECT_EQ(shared->large_bytes.load(), 0u);
}

// A stopped listener closes the connections it still has open, a request
// whose body is still coming among them; none waits for its own time limit.
TEST(Listener, StoppingClosesOpenConnections) {
    ServerConfig cfg;
    cfg.body_timeout = 1h;
    cfg.request_timeout = 1h;
    Listener l(cfg);
    const auto& shared = l.running->shared();
    Raw held(l.port());
    held.write(
        "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        "100\r\n\r\n{");
    ASSERT_TRUE(eventually([&] { return shared->requests.used() == 1; }));
    l.running->stop();
    l.workers.run(l.running->wait_ended());
    EXPECT_TRUE(eventually([&] { return shared->connections.load() == 0; }));
    EXPECT_TRUE(held.answer().closed_without_answer);
}

// Behind the onion every sender shares one address: bodies trickled a byte
// at a time in every slot cannot keep a sender out once they have fallen
// below the pace, the slowest giving way first; bodies that keep the pace
// keep their slots.
TEST(Listener, TrickledBodiesGiveTheirSlotsToSendersThatSend) {
    ServerConfig cfg;
    cfg.max_connections = 8;
    cfg.body_timeout = 1h;
    cfg.request_timeout = 1h;
    TestClock clock;
    Listener l(onion_listener_limits(cfg), clock.clock());
    const auto& shared = l.running->shared();
    const std::string head =
        "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        "100000\r\n\r\n";
    std::vector<std::unique_ptr<Raw>> trickles;
    for (std::uint64_t i = 0; i < cfg.max_connections; ++i) {
        trickles.push_back(std::make_unique<Raw>(l.port()));
        trickles.back()->write(head + "{");
    }
    auto bodies = [&] {
        std::lock_guard lock(shared->bodies_mu);
        return shared->bodies.size();
    };
    ASSERT_TRUE(eventually([&] { return bodies() == cfg.max_connections; }));
    // Within the grace every body keeps its slot.
    {
        Raw early(l.port());
        early.write(post(R"({"jsonrpc":"2.0","method":"check_version","id":1})"));
        EXPECT_TRUE(early.answer().closed_without_answer);
    }
    // One of them keeps the pace.
    const auto keeping = trickles.size() - 1;
    const std::string paced(cfg.body_min_rate * 4, ' ');
    trickles[keeping]->write(paced);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(shared->bodies_mu);
        for (const auto& [id, b] : shared->bodies)
            if (b.progress->received.load() > paced.size()) return true;
        return false;
    }));
    clock.advance(cfg.body_grace + std::chrono::seconds(1));
    for (int i = 0; i < 3; ++i) {
        Raw sender(l.port());
        sender.write(post(R"({"jsonrpc":"2.0","method":"check_version","id":1})"));
        EXPECT_EQ(sender.answer().status, 200) << i;
    }
    // The first sender took the slot of a trickle that kept no pace; the
    // next ones found the slot the one before them left, or, where it was
    // not given back yet, took another: never more than one each. The seven slow
    // trickles sent alike, so which of them went is the listener's to choose
    // (the order it accepted them in, not the order they connected): only
    // their number is known, and the paced body is not among them.
    const auto gone = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < keeping; ++i) n += trickles[i]->closed() ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return gone() >= 1; }));
    EXPECT_LE(gone(), 3u);
    EXPECT_FALSE(trickles[keeping]->closed());
    trickles[keeping]->write(std::string(100000 - 1 - paced.size(), ' '));
    EXPECT_EQ(trickles[keeping]->answer().status, 200);  // a Parse error answer
}

// A flood of new connections at the limit takes no slot from a sender
// whose head is still on its way: heads keep their slots for a grace.
TEST(Listener, AFloodOfNewConnectionsDropsNoHeadOnItsWay) {
    ServerConfig cfg;
    cfg.max_connections = 4;
    cfg.header_timeout = 1h;
    cfg.first_byte_timeout = 1h;
    TestClock clock;
    Listener l(onion_listener_limits(cfg), clock.clock());
    const auto& shared = l.running->shared();
    Raw sender(l.port());
    sender.write("POST /v2/foreign HTTP/1.1\r\n");
    std::vector<std::unique_ptr<Raw>> flood;
    for (std::uint64_t i = 1; i < cfg.max_connections; ++i) flood.push_back(std::make_unique<Raw>(l.port()));
    ASSERT_TRUE(eventually([&] { return shared->connections.load() == cfg.max_connections; }));
    for (int i = 0; i < 20; ++i) {
        Raw more(l.port());
        EXPECT_TRUE(more.answer().closed_without_answer);
    }
    sender.write("Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(sender.answer().status, 200);
}

// Every sender from loopback shares the windows (behind the onion, and on
// the internet-facing listener for local programs): a flood that first uses
// up the request window with payment-shaped slates that do not verify and
// then holds requests whose bodies trickle in (below the connection limit,
// so that the connection limit's pace drops none; from many loopback
// addresses where one address has few connections) still leaves a genuine
// payment its place: past the request window as many bodies are read at
// once as the reserve has slots, and at that bound one below the pace gives
// way to the newcomer.
TEST(Listener, TrickledBodiesAfterAFloodOfJunkHoldNoPlaceOfAGenuinePayment) {
    for (const bool onion : {true, false}) {
        SCOPED_TRACE(onion ? "behind the onion" : "internet-facing");
        ServerConfig cfg;
        cfg.body_timeout = 1h;
        cfg.request_timeout = 1h;
        cfg.hosts = onion ? HostNames::Loopback : HostNames::Any;
        TestClock clock;
        Listener l(onion ? onion_listener_limits(cfg) : cfg, clock.clock());
        l.handler->verifies = [](const std::string& slate) { return slate.find("genuine") != std::string::npos; };
        const auto call = [](const std::string& id) {
            return post(R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":")" + id +
                        R"(","amount":"1","participant_data":[]}]})");
        };
        const auto source = [&](std::uint32_t i) -> std::optional<asio::ip::address> {
            if (onion) return std::nullopt;
            return asio::ip::make_address_v4(0x7F000002u +
                                             i / static_cast<std::uint32_t>(cfg.max_connections_per_address));
        };
        const std::string refused = R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})";
        for (std::uint32_t i = 0; i < cfg.requests_per_minute; ++i) {
            Raw junk(l.port(), source(i));
            junk.write(call("junk"));
            ASSERT_EQ(junk.answer().body, refused) << i;
        }
        const auto& shared = l.running->shared();
        std::vector<std::unique_ptr<Raw>> trickles;
        for (std::uint32_t i = 0; i < 2 * cfg.receives_per_minute; ++i) {
            trickles.push_back(std::make_unique<Raw>(l.port(), source(i)));
            trickles.back()->write(
                "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                "60000\r\n\r\n{");
        }
        ASSERT_LT(trickles.size() + 1, cfg.max_connections);
        const auto waiting = [&] {
            std::size_t n = 0;
            for (auto& t : trickles) n += t->waiting() ? 1 : 0;
            return n;
        };
        // Half of them are read; the others are turned away at once.
        ASSERT_TRUE(eventually([&] { return waiting() == cfg.receives_per_minute; }));
        EXPECT_EQ(shared->late_bodies.load(), cfg.receives_per_minute);
        clock.advance(cfg.body_grace + std::chrono::seconds(1));
        Raw genuine(l.port());
        genuine.write(call("genuine"));
        EXPECT_EQ(genuine.answer().body,
                  R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"id":"x","amount":"1","participant_data":[]}}})");
        EXPECT_EQ(l.handler->received().size(), 1u);
        // One trickle gave way to it, no more.
        EXPECT_TRUE(eventually([&] { return waiting() == cfg.receives_per_minute - 1; }));
    }
}
