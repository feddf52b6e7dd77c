// Direct payments between two wallets over their foreign APIs on loopback,
// checked by the node stand-in: the listener answers within the call, the
// sender finalizes and posts, the chain confirms both sides; a destination
// behind a path prefix, and plain http to another computer only with the
// sender's consent.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "korvo/foreign/direct.hpp"
#include "korvo/node/client.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet/wallet.hpp"
#include "ops_fixture.hpp"
#include "shared_chain.hpp"

using namespace korvo;
using namespace korvo::foreign;
using namespace korvo::foreign::direct;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kReward = 6'000'000'000;

/// The stand-in, started once for this program; its coinbases pay kPhrase.
struct Chain : mura_test::SharedChain {
    Chain() : SharedChain(kPhrase) {}
    static Chain& get() {
        static Chain chain;
        return chain;
    }
};

/// Collects a listener's events and lets the test wait for one.
struct Events {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<HttpListenerEvent> seen;
    std::shared_ptr<EventSink> sink() {
        return std::make_shared<EventSink>([this](const HttpListenerEvent& e) {
            std::lock_guard lock(mu);
            seen.push_back(e);
            cv.notify_all();
        });
    }
    std::optional<HttpListenerEvent> wait(HttpListenerEvent::Kind kind, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mu);
        std::optional<HttpListenerEvent> found;
        cv.wait_for(lock, limit, [&] {
            for (const auto& e : seen)
                if (e.kind == kind) found = e;
            return found.has_value();
        });
        return found;
    }
    std::vector<HttpListenerEvent::Kind> kinds() {
        std::lock_guard lock(mu);
        std::vector<HttpListenerEvent::Kind> out;
        for (const auto& e : seen) out.push_back(e.kind);
        return out;
    }
};

using korvo::wallet::ops_testing::Folder;
using korvo::wallet::ops_testing::test_kdf;

/// One wallet with its own direct transport and listener side.
struct Side {
    std::shared_ptr<wallet::TaskRuntime> runtime;
    Folder folder;
    std::shared_ptr<AnswerBox> box = std::make_shared<AnswerBox>();
    std::shared_ptr<HttpTransport> http;
    std::shared_ptr<wallet::Wallet> w;
    std::shared_ptr<DirectPayments> direct;

    Side(std::shared_ptr<wallet::TaskRuntime> rt, std::optional<asio::ip::address> bind = std::nullopt,
         std::optional<std::string> extra_root = std::nullopt, std::optional<std::string> node_url = std::nullopt)
        : runtime(std::move(rt)) {
        ForeignClientSettings cs;
        cs.extra_root_pem = std::move(extra_root);
        cs.connect_timeout = 5s;
        cs.request_timeout = 30s;
        http = std::make_shared<HttpTransport>(*ForeignClient::make(cs), box);
        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<transport::FileTransport>());
        registry->register_transport(http);
        auto nt = node::http::new_transport(node_url.value_or(Chain::get().process->url()), {}, nullptr, nullptr);
        wallet::WalletConfig cfg;
        cfg.name = "direct";
        cfg.network = wallet::Network::Zevadev;
        cfg.directory = folder.path;
        cfg.transports = {"file", "http"};
        cfg.kdf = test_kdf();
        wallet::WalletContext ctx;
        ctx.runtime = runtime;
        ctx.transports = registry;
        ctx.random = crypto::os_random();
        ctx.clock = std::make_shared<crypto::SystemClock>();
        ctx.secrets = std::make_shared<wallet::MemorySecretStorage>();
        ctx.node = std::make_shared<node::NodeClient>(node::ClientSettings{}, *nt);
        w = *wallet::Wallet::make(cfg, ctx);
        DirectSettings ds;
        ds.executors = [rt = runtime] { return rt->executor(); };
        ds.bind_address = bind;
        direct = DirectPayments::make(w, http, ds);
    }
    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }
    /// A wallet of kPhrase that knows the coinbases of the given heights.
    void fund(const std::vector<std::uint64_t>& heights) {
        ASSERT_TRUE(run(wallet::restore(*w, korvo::crypto::Secret("pa"), korvo::crypto::Secret(kPhrase))));
        auto open = w->open_state().value();
        auto r = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (auto h : heights) {
                const auto id = keychain::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(h), 0});
                store::WalletOutputRecord o;
                o.commitment = open->keys->commit(kReward, id, keychain::SwitchType::Regular)->bytes();
                o.features = 1;
                o.key_id = id;
                o.account = 0;
                o.amount = kReward;
                o.status = store::OutputStatus::Unspent;
                o.height = h;
                o.lock_height = h + 3;
                if (auto x = s.insert_output(o); !x) return x;
            }
            return s.delete_setting(wallet::db_tasks::kRestoreScanRequiredKey);
        });
        ASSERT_TRUE(r) << r.error().message();
    }
    void create() { ASSERT_TRUE(run(wallet::create(*w, korvo::crypto::Secret("pb"), wallet::WordCount::Words12))); }
    std::uint64_t total() {
        auto b = wallet::db_tasks::read_summary(*w->open_state().value()->env);
        std::uint64_t t = 0;
        for (const auto& a : *b) t += a.total;
        return t;
    }
    std::vector<wallet::tx_list::TransactionDetails> transactions() {
        return *wallet::tx_list::read_list(*w->open_state().value()->env, 0);
    }
    void refresh() {
        auto r = run(wallet::refresh::refresh(*w));
        ASSERT_TRUE(r) << r.error().message();
    }
};

wallet::SendParams payment(std::uint64_t amount) {
    wallet::SendParams p;
    p.amount = amount;  // no time to live: the version 2 form the transport sends has none
    return p;
}

/// B listens on loopback; A pays it; the stand-in mines and both refresh.
struct Payment {
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a;
    Side b;
    Events events;
    std::uint16_t port{0};
    explicit Payment(std::optional<asio::ip::address> bind = std::nullopt,
                     std::optional<std::string> root = std::nullopt)
        : a(runtime, std::nullopt, std::move(root)), b(runtime, bind) {}
    void start(std::uint64_t coinbases) {
        a.fund(Chain::get().take_coinbases(coinbases));
        b.create();
        ASSERT_TRUE(b.run(b.direct->start_http_listener(HttpExposure::localOnly, 0, events.sink())));
        auto started = events.wait(HttpListenerEvent::Kind::started);
        ASSERT_TRUE(started);
        port = *started->port;
        EXPECT_EQ(b.direct->http_listener_status(), std::make_pair(port, HttpExposure::localOnly));
    }
    void confirm(const HttpSentTx& sent, std::uint64_t funded) {
        confirm(sent.slate_id, sent.amount, sent.fee, funded);
    }
    void confirm(const std::string& slate_id, std::uint64_t amount, std::uint64_t fee, std::uint64_t funded) {
        Chain::get().mine(2);
        a.refresh();
        b.refresh();
        EXPECT_EQ(b.total(), amount);
        EXPECT_EQ(a.total(), funded - amount - fee);
        auto at = a.transactions();
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(at[0].status, store::TxStatus::Confirmed);
        EXPECT_EQ(at[0].transport, "http");
        auto bt = b.transactions();
        ASSERT_EQ(bt.size(), 1u);
        EXPECT_EQ(bt[0].status, store::TxStatus::Confirmed);
        EXPECT_EQ(bt[0].slate_id, slate_id);
        auto received = events.wait(HttpListenerEvent::Kind::received);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->tx_id, bt[0].id);
    }
    ~Payment() {
        b.direct->stop_http_listener();
        events.wait(HttpListenerEvent::Kind::stopped);
    }
};

/// Passes a request on to a listener on loopback and gives its answer (a
/// blocking call on the proxy's own thread; the proxies serve one request at
/// a time).
boost::beast::http::response<boost::beast::http::string_body> forward(
    boost::asio::io_context& io, std::uint16_t upstream,
    const boost::beast::http::request<boost::beast::http::string_body>& req) {
    namespace http = boost::beast::http;
    boost::beast::tcp_stream up(io);
    up.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), upstream));
    http::write(up, req);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(up, buf, res);
    res.keep_alive(false);
    return res;
}

/// A reverse proxy that serves another wallet's listener under "/shop":
/// it passes "/shop/..." on without the prefix and answers 404 to the rest.
class PrefixProxy {
  public:
    explicit PrefixProxy(std::uint16_t upstream) : upstream_(upstream) {
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    PrefixProxy(const PrefixProxy&) = delete;
    PrefixProxy& operator=(const PrefixProxy&) = delete;
    ~PrefixProxy() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::string> targets() {
        std::lock_guard lock(mu_);
        return targets_;
    }

  private:
    using tcp = boost::asio::ip::tcp;
    boost::asio::awaitable<void> accept() {
        namespace http = boost::beast::http;
        for (;;) {
            boost::system::error_code ec;
            auto s = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) co_return;
            boost::beast::flat_buffer buf;
            http::request<http::string_body> req;
            co_await http::async_read(s, buf, req, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) continue;
            const std::string target(req.target());
            {
                std::lock_guard lock(mu_);
                targets_.push_back(target);
            }
            http::response<http::string_body> res{http::status::not_found, 11};
            res.keep_alive(false);
            res.prepare_payload();
            if (target.rfind("/shop/", 0) == 0) {
                req.target(target.substr(5));  // passed on as it came, less the prefix
                res = forward(io_, upstream_, req);
            }
            co_await http::async_write(s, res, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            s.shutdown(tcp::socket::shutdown_both, ec);
        }
    }
    std::uint16_t upstream_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> targets_;
};

/// A TLS front for another wallet's listener, with a certificate of its own
/// for 127.0.0.1 made when the test starts.
class TlsFront {
  public:
    TlsFront() {
        const auto key = dir_.path / "key.pem", cert = dir_.path / "cert.pem";
        const std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=korvo-test -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key.string() + " -out " + cert.string() + " 2>/dev/null";
        made_ = std::system(cmd.c_str()) == 0;
        if (!made_) return;
        ctx_.use_certificate_chain_file(cert.string());
        ctx_.use_private_key_file(key.string(), boost::asio::ssl::context::pem);
        root_ = mura_test::slurp(cert);
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;
    ~TlsFront() {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }
    bool made() const { return made_; }
    const std::string& root_pem() const { return root_; }
    void pass_to(std::uint16_t upstream) { upstream_ = upstream; }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    using tcp = boost::asio::ip::tcp;
    boost::asio::awaitable<void> accept() {
        namespace http = boost::beast::http;
        for (;;) {
            boost::system::error_code ec;
            auto sock = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) co_return;
            boost::beast::ssl_stream<boost::beast::tcp_stream> s(std::move(sock), ctx_);
            co_await s.async_handshake(boost::asio::ssl::stream_base::server,
                                       boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) continue;  // a client that did not trust the certificate
            boost::beast::flat_buffer buf;
            http::request<http::string_body> req;
            co_await http::async_read(s, buf, req, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) continue;
            auto res = forward(io_, upstream_, req);
            co_await http::async_write(s, res, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            co_await s.async_shutdown(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        }
    }
    mura_test::TempDir dir_;
    std::atomic<std::uint16_t> upstream_{0};
    bool made_{false};
    std::string root_;
    boost::asio::io_context io_;
    boost::asio::ssl::context ctx_{boost::asio::ssl::context::tls_server};
    tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread_;
};

/// An address of the test's own on the loopback interface, which the
/// destination rules treat as another computer's.
class ExtraAddress {
  public:
    ExtraAddress() : text_("198.51.100." + std::to_string(::getpid() % 250 + 1)) {
        added_ = std::system(("ip addr add " + text_ + "/32 dev lo 2>/dev/null").c_str()) == 0;
    }
    ~ExtraAddress() {
        // A loopback address left behind is harmless; say so rather than hide it.
        if (added_ && std::system(("ip addr del " + text_ + "/32 dev lo 2>/dev/null").c_str()) != 0)
            std::fprintf(stderr, "the test address %s stays on lo\n", text_.c_str());
    }
    bool added() const { return added_; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    bool added_{false};
};

/// The node as a wallet reaches it through a gate the test closes: requests
/// wait at a closed gate until it opens.
class GatedNode {
  public:
    explicit GatedNode(std::uint16_t upstream) : upstream_(upstream) {
        thread_ = std::thread([this] { serve(); });
    }
    ~GatedNode() {
        stop_ = true;
        open();
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    void open() {
        std::lock_guard lock(mu_);
        closed_ = false;
        cv_.notify_all();
    }
    /// Waits until a request waits at the closed gate.
    bool wait_held(std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return held_ > 0; });
    }

  private:
    void serve() {
        namespace http = boost::beast::http;
        for (;;) {
            boost::asio::ip::tcp::socket s(io_);
            boost::system::error_code ec;
            acceptor_.accept(s, ec);
            if (ec || stop_) return;
            boost::beast::flat_buffer buf;
            http::request<http::string_body> req;
            http::read(s, buf, req, ec);
            if (ec) continue;
            {
                std::unique_lock lock(mu_);
                // Only a request that meets the closed gate counts as held (a new
                // wallet asks for the tip while the gate is still open).
                if (closed_) {
                    ++held_;
                    cv_.notify_all();
                    cv_.wait(lock, [&] { return !closed_; });
                }
            }
            auto res = forward(io_, upstream_, req);
            http::write(s, res, ec);
        }
    }
    std::uint16_t upstream_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::mutex mu_;
    std::condition_variable cv_;
    bool closed_{false};
    int held_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// A send whose slate did not reach the other wallet.
bool undelivered(const DirectError& e) {
    const auto* send = std::get_if<wallet::SendError>(&e.cause);
    return send && send->kind == wallet::SendError::Kind::Undelivered;
}

/// A send that was answered and posted, and B's one transaction its
/// receipt, named by the listener's event.
void expect_only_receipt(Side& b, Events& events, const std::expected<HttpSentTx, DirectError>& sent) {
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    auto received = events.wait(HttpListenerEvent::Kind::received);
    ASSERT_TRUE(received);
    const auto bt = b.transactions();
    ASSERT_EQ(bt.size(), 1u);
    EXPECT_EQ(bt[0].id, received->tx_id);
    EXPECT_EQ(bt[0].slate_id, sent->slate_id);
}

/// Keeps the slates a listener is handed and receives none of them.
class SlateRecorder final : public ForeignHandler {
  public:
    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive(transport::SlatePayload slate, PeerInfo,
                                                                             std::shared_ptr<const void>) override {
        std::lock_guard lock(mu_);
        slates_.push_back(std::move(slate));
        co_return std::unexpected(Refusal{true});
    }
    void refused(std::int32_t) override {}
    std::vector<transport::SlatePayload> slates() {
        std::lock_guard lock(mu_);
        return slates_;
    }

  private:
    std::mutex mu_;
    std::vector<transport::SlatePayload> slates_;
};

/// The slates of `n` payments of `amount` from `a`, as a listener is handed them: each
/// send goes to a listener that takes its slate without answering, so it
/// stays a send waiting for its answer, its coins locked.
std::vector<transport::SlatePayload> slates_from(Side& a, std::size_t n, std::uint64_t amount) {
    auto recorder = std::make_shared<SlateRecorder>();
    ListenerConfig lc;
    lc.handler = recorder;
    lc.executors = [rt = a.runtime] { return rt->executor(); };
    auto listener = start_listener(lc);
    EXPECT_TRUE(listener) << listener.error().message();
    if (!listener) return {};
    const auto to = "http://127.0.0.1:" + std::to_string((*listener)->port());
    for (std::size_t i = 0; i < n; ++i) {
        auto sent = a.run(a.direct->send_http(payment(amount), to, false));
        EXPECT_FALSE(sent) << "the recorder answers no slate";
    }
    (*listener)->stop();
    a.run((*listener)->wait_ended());
    auto out = recorder->slates();
    EXPECT_EQ(out.size(), n);
    return out;
}

/// An unasked receipt as a flood leaves it in the store: slate id `n` on
/// `transport`, with a sender when one is given.
void add_receipt(Side& b, std::uint8_t n, const std::string& transport, std::optional<std::string> counterparty) {
    auto open = b.w->open_state().value();
    auto r = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        store::SlateId id{};
        id[0] = n;
        id[1] = transport == "http" ? 1 : 2;
        store::TxRecord t;
        t.direction = store::TxDirection::Incoming;
        t.state = store::TxStatus::Received;
        t.slate_id = id;
        t.transport = transport;
        t.amount_credited = 1000;
        auto made = s.create_transaction(t);
        if (!made) return std::unexpected(made.error());
        if (counterparty)
            if (auto c = s.set_counterparty(*made, *counterparty); !c) return c;
        return s.put_slate(store::SlateRecord{id, store::SlateStage::S2, "v3", crypto::Bytes{'{', '}'}});
    });
    ASSERT_TRUE(r) << r.error().message();
}

/// A blocking connection to a listener on 127.0.0.1 from another loopback
/// address (loopback has the whole of 127.0.0.0/8).
struct RawClient {
    asio::io_context io;
    asio::ip::tcp::socket s{io};
    RawClient(std::uint16_t port, const asio::ip::address& from) {
        boost::system::error_code ec;
        s.open(asio::ip::tcp::v4(), ec);
        if (!ec) s.bind(asio::ip::tcp::endpoint(from, 0), ec);
        if (!ec) s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        connected = !ec;
    }
    bool connected{false};
    void write(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(s, asio::buffer(bytes), ec);
    }
    /// All the listener sent until it closed the connection.
    std::string answer() {
        std::string all;
        boost::system::error_code ec;
        char buf[4096];
        for (;;) {
            const auto n = s.read_some(asio::buffer(buf), ec);
            all.append(buf, n);
            if (ec) return all;
        }
    }
};

std::string post_of(const std::string& body) {
    return "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string receive_call(const transport::SlatePayload& slate) {
    return R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[)" + std::get<std::string>(slate.body) + "]}";
}

/// The source addresses of a flood: 127.0.0.2, 127.0.0.3, ...
asio::ip::address flood_source(std::uint32_t i) { return asio::ip::make_address_v4(0x7F000002u + i); }

/// A clock the test moves, for the listener's windows and paces.
struct MovedClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    MinuteWindow::Clock clock() const {
        return [ms = ms] { return SteadyClock::time_point(std::chrono::milliseconds(1'000'000 + ms->load())); };
    }
    void advance(std::chrono::milliseconds by) const { ms->fetch_add(by.count()); }
};

/// B's receipt handler behind a listener on 127.0.0.1: the onion's (every
/// sender one address) or the internet-facing one's limits.
std::shared_ptr<RunningListener> listen_for(Side& b, Events& events, bool internet, const MovedClock& clock) {
    ListenerConfig lc;
    lc.server = internet ? ServerConfig{} : onion_listener_limits(ServerConfig{});
    lc.public_exposure = internet;
    lc.bind_address = asio::ip::make_address("127.0.0.1");
    lc.handler = b.direct->receipt_handler(events.sink(), "http");
    lc.executors = [rt = b.runtime] { return rt->executor(); };
    lc.clock = clock.clock();
    auto started = start_listener(lc);
    EXPECT_TRUE(started) << started.error().message();
    return started ? *started : nullptr;
}

}  // namespace

TEST(DirectPayment, FromAToBOverLoopbackConfirmedByTheChain) {
    Payment p;
    p.start(1);
    auto sent =
        p.a.run(p.a.direct->send_http(payment(150'000'000), "http://127.0.0.1:" + std::to_string(p.port), false));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    EXPECT_EQ(p.a.transactions()[0].counterparty, "http://127.0.0.1:" + std::to_string(p.port));
    p.confirm(*sent, kReward);
    // The answer was taken from the box once.
    EXPECT_EQ(p.a.box->size(), 0u);
    // A resend of the finished send is refused before anything travels.
    auto again = p.a.run(p.a.direct->resend_http(sent->tx_id, "http://127.0.0.1:" + std::to_string(p.port), false));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (DirectError{DirectError::Kind::NotAwaitingAnswer,
                                          "the transaction is not a send waiting for its answer"}));
    // The URL is checked before the transaction is read.
    auto bad = p.a.run(p.a.direct->resend_http(999, "http://127.0.0.1/?q", false));
    EXPECT_EQ(bad.error().cause, DirectError::Cause(DirectError::Kind::UrlInvalid));
}

TEST(DirectPayment, RefusedDestinationsBuildNoSlate) {
    Payment p;
    p.start(1);
    struct Case {
        const char* url;
        DirectError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"http://abcdefgh.onion", DirectError::Kind::UrlInvalid, "onion addresses go through tor"},
        {"http://u@127.0.0.1:1", DirectError::Kind::UrlInvalid,
         "the address carries credentials, a query or a fragment"},
        {"http://192.0.2.1:1", DirectError::Kind::PlainHttpNeedsConsent,
         "plain http to another computer needs the sender's consent"},
    };
    for (const auto& c : cases) {
        auto r = p.a.run(p.a.direct->send_http(payment(1'000'000), c.url, false));
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error(), (DirectError{c.kind, c.message})) << c.url;
    }
    EXPECT_TRUE(p.a.transactions().empty());
    // A listener that is gone: the send is recorded and its answer was not kept.
    p.b.direct->stop_http_listener();
    ASSERT_TRUE(p.events.wait(HttpListenerEvent::Kind::stopped));
    auto r = p.a.run(p.a.direct->send_http(payment(1'000'000), "http://127.0.0.1:" + std::to_string(p.port), false));
    ASSERT_FALSE(r);
    EXPECT_TRUE(undelivered(r.error())) << r.error().message;
    ASSERT_EQ(p.a.transactions().size(), 1u);
    EXPECT_EQ(p.a.transactions()[0].status, store::TxStatus::Sent);
}

TEST(DirectPayment, PeerBehindAPathPrefix) {
    Payment p;
    p.start(1);
    PrefixProxy proxy(p.port);
    const auto url = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/shop";
    // Without the prefix the proxy has no foreign api: the send stays unanswered.
    auto lost =
        p.a.run(p.a.direct->send_http(payment(90'000'000), "http://127.0.0.1:" + std::to_string(proxy.port()), false));
    ASSERT_FALSE(lost);
    EXPECT_TRUE(undelivered(lost.error())) << lost.error().message;
    EXPECT_NE(lost.error().message.find("the other wallet has no foreign api at this address"), std::string::npos)
        << lost.error().message;
    const auto lost_tx = p.a.transactions().at(0).id;
    // Resent to the right endpoint, the same send is answered, finalized and posted.
    auto sent = p.a.run(p.a.direct->resend_http(lost_tx, url, false));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"/v2/foreign", "/shop/v2/foreign", "/shop/v2/foreign"}));
    // The recorded destination keeps the prefix.
    EXPECT_EQ(p.a.transactions().at(0).counterparty, "http://127.0.0.1:" + std::to_string(proxy.port()) + "/shop");
    p.confirm(sent->slate_id, 90'000'000, p.a.transactions().at(0).fee.value(), kReward);
}

TEST(DirectPayment, PlainHttpToAnotherComputerNeedsConsent) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding an address to the loopback interface needs root";
    ExtraAddress extra;
    if (!extra.added())
        GTEST_SKIP() << "could not add " << extra.text() << " to the loopback interface (no network admin right here)";
    Payment p(boost::asio::ip::make_address(extra.text()));
    p.start(1);
    const auto url = "http://" + extra.text() + ":" + std::to_string(p.port);
    auto refused = p.a.run(p.a.direct->send_http(payment(70'000'000), url, false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (DirectError{DirectError::Kind::PlainHttpNeedsConsent,
                                            "plain http to another computer needs the sender's consent"}));
    EXPECT_TRUE(p.a.transactions().empty());  // no slate was built
    auto sent = p.a.run(p.a.direct->send_http(payment(70'000'000), url, true));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    // The receiver counts the receipt under the address it came from.
    EXPECT_EQ(p.b.transactions().at(0).counterparty, extra.text());
    p.confirm(*sent, kReward);
}

TEST(DirectPayment, ListenerRefusalsReachTheSenderAndTheEvents) {
    Payment p;
    p.start(1);
    const auto to = "http://127.0.0.1:" + std::to_string(p.port);
    // A slate that reads as a payment but is none: the wallet rejects it.
    ForeignClientSettings cs;
    auto client = *ForeignClient::make(cs);
    const auto dest = *client::parse_destination(to, false);
    const std::string bogus =
        R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"x","amount":"1","participant_data":[]}]})";
    auto answer = p.a.run(client->post_call(dest, bogus));
    ASSERT_TRUE(answer) << answer.error().chain();
    EXPECT_EQ(*answer, R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})");
    auto refused = p.events.wait(HttpListenerEvent::Kind::refused);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, HttpRefusal::rejected);
    // A locked wallet cannot take slates now; the sender may try later.
    p.b.w->lock();
    auto sent = p.a.run(p.a.direct->send_http(payment(50'000'000), to, false));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(undelivered(sent.error())) << sent.error().message;
    EXPECT_NE(sent.error().message.find("the other wallet refused the request"), std::string::npos)
        << sent.error().message;
    const auto kinds = p.events.kinds();
    EXPECT_EQ(kinds,
              (std::vector<HttpListenerEvent::Kind>{HttpListenerEvent::Kind::started, HttpListenerEvent::Kind::refused,
                                                    HttpListenerEvent::Kind::refused}));
    EXPECT_EQ(p.events.seen.back().refusal, HttpRefusal::unavailable);
    // A locked wallet starts no listener.
    Events more;
    auto again = p.b.run(p.b.direct->start_http_listener(HttpExposure::localOnly, 0, more.sink()));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().cause, DirectError::Cause(wallet::errors::WalletError::locked()));
}

TEST(OpenReceiptCap, CountsPerTransportAndPeerAddressAndGivesUpOnlyTheOldestWithoutASender) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side b(runtime);
    b.create();
    const std::string peer = "198.51.100.9";
    auto add = [&](std::uint8_t n, const std::string& transport, std::optional<std::string> counterparty) {
        add_receipt(b, n, transport, std::move(counterparty));
    };
    using wallet::receipt_cap::CapRefusal;
    auto check = [&](std::uint8_t n, std::optional<std::string> sender) {
        store::SlateId id{};
        id[0] = n;
        id[1] = 1;
        return b.run(wallet::receipt_cap::enforce_cap(*b.w, "http", id, sender));
    };
    for (std::uint8_t i = 0; i < 9; ++i) add(i, "http", peer);
    for (std::uint8_t i = 0; i < 30; ++i) add(i, "tor", peer);  // another transport does not count
    EXPECT_TRUE(check(200, peer));
    add(9, "http", peer);
    // Ten from one address: that address is refused, others are not.
    EXPECT_EQ(check(200, peer).error().kind, CapRefusal::Kind::FromSender);
    EXPECT_TRUE(check(200, "198.51.100.10"));
    EXPECT_TRUE(check(200, std::nullopt));
    // Peer addresses have 100 receipts in all: a slate that may not make
    // room is then refused; a listener's takes the place of the oldest of
    // them, so a flood from ten addresses never keeps a new payer out.
    for (std::uint8_t i = 10; i < 100; ++i) add(i, "http", "198.51.100." + std::to_string(20 + i / 10));
    EXPECT_EQ(check(201, "198.51.100.10").error().kind, CapRefusal::Kind::AtCap);
    {
        store::SlateId id{};
        id[0] = 203;
        id[1] = 1;
        EXPECT_TRUE(b.run(wallet::receipt_cap::enforce_cap(*b.w, "http", id, std::string("198.51.100.10"),
                                                           wallet::receipt_cap::GiveWay::OldestFirst)));
    }
    // Receipts without a sender have a cap of their own (20), still open
    // beside the full cap of addresses; at it the oldest of them gives way.
    for (std::uint8_t i = 100; i < 119; ++i) add(i, "http", std::nullopt);
    EXPECT_TRUE(check(200, std::nullopt));
    add(119, "http", std::nullopt);
    EXPECT_TRUE(check(202, std::nullopt));
    // A slate already received passes, to be answered again.
    EXPECT_TRUE(check(5, std::nullopt));
    std::size_t open_receipts = 0, cancelled = 0;
    for (const auto& t : b.transactions()) {
        if (t.transport != "http") continue;
        open_receipts += t.status == store::TxStatus::Received;
        cancelled += t.status == store::TxStatus::Cancelled;
    }
    EXPECT_EQ(open_receipts, 118u);
    EXPECT_EQ(cancelled, 2u);
    for (const auto& t : b.transactions()) {
        // The oldest with an address.
        if (t.id == 1) {
            EXPECT_EQ(t.status, store::TxStatus::Cancelled);
        }
    }
}

TEST(DirectPayment, HttpsPeerIsVerifiedAgainstTheTrustAnchors) {
    TlsFront front;
    if (!front.made()) GTEST_SKIP() << "the openssl program could not make a test certificate";
    // A trusts the test's root beside the system's anchors.
    Payment p(std::nullopt, front.root_pem());
    p.start(1);
    front.pass_to(p.port);
    const auto url = "https://127.0.0.1:" + std::to_string(front.port());
    // A client with the system's anchors alone does not reach the peer.
    auto plain = *ForeignClient::make(ForeignClientSettings{});
    auto refused = p.a.run(plain->post_call(*client::parse_destination(url, false), client::check_version_body()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ForeignClientError::Kind::Unreachable) << refused.error().chain();
    auto sent = p.a.run(p.a.direct->send_http(payment(60'000'000), url, false));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    p.confirm(*sent, kReward);
}

TEST(DirectPayment, ReceiveCutOffByTheRequestLimitStandsAndIsAnsweredOnRetry) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    GatedNode node(Chain::get().process->port());
    Side a(runtime);
    Side b(runtime, std::nullopt, std::nullopt, node.url());
    a.fund(Chain::get().take_coinbases(1));
    b.create();
    DirectSettings ds;
    ds.executors = [runtime] { return runtime->executor(); };
    ds.server.request_timeout = 1s;  // B's receive waits at the gate until A has its answer
    b.direct = DirectPayments::make(b.w, b.http, ds);
    Events events;
    ASSERT_TRUE(b.run(b.direct->start_http_listener(HttpExposure::localOnly, 0, events.sink())));
    auto started = events.wait(HttpListenerEvent::Kind::started);
    ASSERT_TRUE(started);
    const auto to = "http://127.0.0.1:" + std::to_string(*started->port);
    node.close();
    auto cut = a.run(a.direct->send_http(payment(60'000'000), to, false));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(undelivered(cut.error())) << cut.error().message;
    ASSERT_TRUE(node.wait_held());  // the receive had begun
    node.open();
    // The receive goes on after its request was cut off: the receipt stands.
    auto received = events.wait(HttpListenerEvent::Kind::received);
    ASSERT_TRUE(received);
    EXPECT_FALSE(received->flag);
    EXPECT_EQ(events.kinds(), (std::vector<HttpListenerEvent::Kind>{HttpListenerEvent::Kind::started,
                                                                    HttpListenerEvent::Kind::received}));
    // The sender sends again and is answered with that receipt.
    auto resent = a.run(a.direct->resend_http(a.transactions().at(0).id, to, false));
    ASSERT_TRUE(resent) << resent.error().message;
    EXPECT_TRUE(resent->posted);
    {
        std::lock_guard lock(events.mu);
        ASSERT_EQ(events.seen.size(), 3u);
        EXPECT_EQ(events.seen[2].kind, HttpListenerEvent::Kind::received);
        EXPECT_TRUE(events.seen[2].flag);  // answered before
        EXPECT_EQ(events.seen[2].tx_id, received->tx_id);
    }
    EXPECT_EQ(b.transactions().size(), 1u);
    b.direct->stop_http_listener();
    EXPECT_TRUE(events.wait(HttpListenerEvent::Kind::stopped));
}

// A lock ends the receives a listener began, even one that runs on past
// its request: a receive waiting for the node when the wallet locks stores
// nothing once the node answers, and lets the wallet's keys go.
TEST(DirectPayment, ALockEndsAReceiveThatRunsOnPastItsRequest) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    GatedNode node(Chain::get().process->port());
    Side a(runtime);
    Side b(runtime, std::nullopt, std::nullopt, node.url());
    a.fund(Chain::get().take_coinbases(1));
    b.create();
    Events events;
    ASSERT_TRUE(b.run(b.direct->start_http_listener(HttpExposure::localOnly, 0, events.sink())));
    auto started = events.wait(HttpListenerEvent::Kind::started);
    ASSERT_TRUE(started);
    const auto to = "http://127.0.0.1:" + std::to_string(*started->port);
    node.close();
    auto sending =
        std::async(std::launch::async, [&] { return a.run(a.direct->send_http(payment(60'000'000), to, false)); });
    ASSERT_TRUE(node.wait_held());  // the receive holds the open wallet and waits for the node
    std::weak_ptr<const wallet::OpenWallet> keys = b.w->open_state().value();
    // What the session's lock does.
    b.w->lock();
    b.direct->stop_http_listener();
    // The lock returns once the receive has ended, the node still holding
    // its request: nothing of the open wallet is left when it does.
    auto ending = std::async(std::launch::async, [&] { b.direct->end_receives(); });
    const bool ended = ending.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the lock waits for the node's answer to a receive it was to end";
    EXPECT_TRUE(keys.expired()) << "the receive keeps the wallet's keys after the lock";
    EXPECT_EQ(b.direct->receives_running(), 0u);
    node.open();
    ending.get();
    EXPECT_TRUE(events.wait(HttpListenerEvent::Kind::refused));
    EXPECT_FALSE(sending.get());
    for (const auto k : events.kinds()) EXPECT_NE(k, HttpListenerEvent::Kind::received);
    ASSERT_TRUE(b.run(wallet::open(*b.w, korvo::crypto::Secret("pb"))));
    EXPECT_TRUE(b.transactions().empty()) << "the receive went on after the lock";
}

// Behind the onion, or a local proxy, every sender comes from loopback and
// all share the listener's windows. A flood of payment-shaped slates that do
// not verify, more than the receive window and the refusals it gives back
// hold, leaves a genuine payment from another wallet its place: on the local
// listener (the onion's) and on the internet-facing one alike.
TEST(DirectPayment, AFloodOfSlatesThatDoNotVerifyNeverKeepsAGenuinePaymentOut) {
    const std::string junk =
        R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"x","amount":"1","participant_data":[]}]})";
    const ServerConfig limits;
    const auto flood = 2 * limits.receives_per_minute + 5;
    ASSERT_LT(flood + 2, limits.requests_per_minute);  // the flood is let in, to the receive windows
    for (const bool internet : {false, true}) {
        SCOPED_TRACE(internet ? "internet-facing listener" : "local listener");
        auto runtime = std::make_shared<wallet::TaskRuntime>(4);
        Side a(runtime);
        Side b(runtime, asio::ip::make_address("127.0.0.1"));
        a.fund(Chain::get().take_coinbases(1));
        b.create();
        Events events;
        std::shared_ptr<RunningListener> local;
        std::uint16_t port = 0;
        if (internet) {
            ASSERT_TRUE(b.run(b.direct->start_http_listener(HttpExposure::internet, 0, events.sink())));
            auto started = events.wait(HttpListenerEvent::Kind::started);
            ASSERT_TRUE(started);
            port = *started->port;
        } else {
            auto made = b.direct->start_local_listener(events.sink(), "http");
            ASSERT_TRUE(made) << made.error().message();
            local = *made;
            port = local->port();
        }
        const auto to = "http://127.0.0.1:" + std::to_string(port);
        auto client = *ForeignClient::make(ForeignClientSettings{});
        const auto dest = *client::parse_destination(to, false);
        for (std::uint32_t i = 0; i < flood; ++i) {
            auto answer = a.run(client->post_call(dest, junk));
            ASSERT_TRUE(answer) << i << ": " << answer.error().chain();
            EXPECT_EQ(*answer, R"({"id":1,"jsonrpc":"2.0","result":{"Err":{"GenericError":"slate refused"}}})") << i;
        }
        expect_only_receipt(b, events, a.run(a.direct->send_http(payment(70'000'000), to, false)));
        if (local) {
            local->stop();
            a.run(local->wait_ended());
        } else {
            b.direct->stop_http_listener();
            EXPECT_TRUE(events.wait(HttpListenerEvent::Kind::stopped));
        }
    }
}

// The internet-facing listener counts a sender's receipts by its network:
// an IPv4 address (an IPv4-mapped one alike), an IPv6 /64, whose addresses
// a sender is free to rotate. A flood from many networks that filled the
// cap of receipts with a sender gives way oldest first, so each genuine
// payer is let in; a network at its own limit is refused whichever of its
// addresses it sends from.
TEST(OpenReceiptCap, AListenersSendersCountByTheirNetworkAndTheFloodGivesWayOldestFirst) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime);
    Side b(runtime);
    a.fund(Chain::get().take_coinbases(5));
    b.create();
    const auto slates = slates_from(a, 5, 11'000'000);
    ASSERT_EQ(slates.size(), 5u);
    using wallet::receipt_cap::kPerSender;
    using wallet::receipt_cap::kTotal;
    const std::string rotating = "2001:db8:ffff:1::";
    // The flood: receipts from kTotal - 9 networks, then nine from one /64.
    const auto others = kTotal - (kPerSender - 1);
    for (std::size_t i = 0; i < others; ++i)
        add_receipt(b, static_cast<std::uint8_t>(i), "http", "2001:db8:0:" + std::to_string(i + 1) + "::");
    for (std::size_t i = others; i < kTotal; ++i) add_receipt(b, static_cast<std::uint8_t>(i), "http", rotating);
    Events events;
    auto handler = b.direct->receipt_handler(events.sink(), "http");
    auto receive = [&](std::size_t slate, const char* from) {
        return b.run(handler->receive_admitted(slates.at(slate), PeerInfo{asio::ip::make_address(from)}, nullptr,
                                               [] { return true; }));
    };
    struct Case {
        const char* from;
        bool received;
        const char* sender;  // the receipt's counterparty
    };
    const Case cases[] = {
        {"2001:db8:ffff:1::a", true, "2001:db8:ffff:1::"},  // the tenth of its /64
        {"2001:db8:ffff:1:77::b", false, nullptr},          // another address of that /64
        {"2001:db8:eeee:2::7", true, "2001:db8:eeee:2::"},  // a network of its own
        {"::ffff:198.51.100.7", true, "198.51.100.7"},      // an IPv4 address, mapped
        {"198.51.100.7", true, "198.51.100.7"},             // the same address
    };
    std::size_t received = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.from);
        auto r = receive(i, c.from);
        ASSERT_EQ(r.has_value(), c.received);
        if (!c.received) {
            EXPECT_EQ(r.error(), Refusal{true});  // "wallet not ready": its receipts may give way
            continue;
        }
        ++received;
        auto got = events.wait(HttpListenerEvent::Kind::received);
        ASSERT_TRUE(got);
        std::optional<std::string> sender;
        for (const auto& t : b.transactions())
            if (t.id == *got->tx_id) sender = t.counterparty;
        EXPECT_EQ(sender, std::optional<std::string>(c.sender));
        std::lock_guard lock(events.mu);
        events.seen.clear();
    }
    // Each one let in took the place of the oldest receipt of the flood.
    std::size_t open_receipts = 0;
    std::vector<std::uint32_t> cancelled;
    for (const auto& t : b.transactions()) {
        open_receipts += t.status == store::TxStatus::Received;
        if (t.status == store::TxStatus::Cancelled) cancelled.push_back(t.id);
    }
    EXPECT_EQ(open_receipts, kTotal);
    std::sort(cancelled.begin(), cancelled.end());
    std::vector<std::uint32_t> oldest;
    for (std::uint32_t id = 1; id <= received; ++id) oldest.push_back(id);
    EXPECT_EQ(cancelled, oldest);
}

// A flood of slates that verify, from many loopback addresses at once, uses
// up the receive window of the minute: a genuine payment meets "wallet not
// ready" until the window's minute has passed, no longer, and is then
// received.
TEST(DirectPayment, AFloodOfVerifiedSlatesKeepsAGenuinePaymentOutForAMinuteAtMost) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime);
    Side flooder(runtime);
    Side b(runtime);
    a.fund(Chain::get().take_coinbases(1));
    flooder.fund(Chain::get().take_coinbases(1));
    b.create();
    const auto flood = slates_from(flooder, 1, 12'000'000);
    ASSERT_EQ(flood.size(), 1u);
    Events events;
    MovedClock clock;
    auto listener = listen_for(b, events, true, clock);
    ASSERT_TRUE(listener);
    const ServerConfig limits;
    const auto to = "http://127.0.0.1:" + std::to_string(listener->port());
    const auto call = post_of(receive_call(flood[0]));
    const std::string not_ready = R"("result":{"Err":{"GenericError":"wallet not ready"}})";
    std::size_t refused = 0;
    for (std::uint32_t i = 0; i < limits.receives_per_minute + 5; ++i) {
        RawClient c(listener->port(), flood_source(i));
        ASSERT_TRUE(c.connected) << i;
        c.write(call);
        refused += c.answer().find(not_ready) != std::string::npos;
    }
    EXPECT_EQ(refused, 5u) << "the slates past the receive window";
    auto kept_out = a.run(a.direct->send_http(payment(80'000'000), to, false));
    ASSERT_FALSE(kept_out);
    EXPECT_TRUE(undelivered(kept_out.error())) << kept_out.error().message;
    clock.advance(std::chrono::seconds(60));
    auto sent = a.run(a.direct->resend_http(a.transactions().at(0).id, to, false));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(sent->posted);
    const auto bt = b.transactions();
    ASSERT_EQ(bt.size(), 2u);  // the flood's slate once, and the genuine payment
    EXPECT_EQ(std::count_if(bt.begin(), bt.end(), [&](const auto& t) { return t.slate_id == sent->slate_id; }), 1);
    listener->stop();
    a.run(listener->wait_ended());
}

// A flood over raw connections from many loopback addresses that runs on
// while a genuine payment is sent: payment-shaped slates that do not
// verify, one after another, and bodies that come a byte at a time, past a
// minute's request window. The genuine payment is received all the same,
// on the local listener (the onion's) and on the internet-facing one.
TEST(DirectPayment, AGenuinePaymentIsReceivedWhileARawFloodRuns) {
    const std::string junk = post_of(
        R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"x","amount":"1","participant_data":[]}]})");
    const std::string trickle_head =
        "POST /v2/foreign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        "60000\r\n\r\n{";
    for (const bool internet : {false, true}) {
        SCOPED_TRACE(internet ? "internet-facing listener" : "local listener");
        auto runtime = std::make_shared<wallet::TaskRuntime>(4);
        Side a(runtime);
        Side b(runtime);
        a.fund(Chain::get().take_coinbases(1));
        b.create();
        Events events;
        MovedClock clock;
        auto listener = listen_for(b, events, internet, clock);
        ASSERT_TRUE(listener);
        const auto port = listener->port();
        const ServerConfig limits;
        // Each flood thread holds trickled bodies of its own (together fewer
        // than the connection limit) and then posts junk until told to stop.
        constexpr std::uint32_t kThreads = 3, kTrickles = 10;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> answered{0};
        std::mutex mu;
        std::condition_variable cv;
        std::uint32_t trickling = 0;
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::unique_ptr<RawClient>> trickles;
                for (std::uint32_t i = 0; i < kTrickles; ++i) {
                    trickles.push_back(std::make_unique<RawClient>(port, flood_source(t * kTrickles + i)));
                    trickles.back()->write(trickle_head);
                }
                {
                    std::lock_guard lock(mu);
                    ++trickling;
                    cv.notify_all();
                }
                for (std::uint32_t n = 0; !stop.load(); ++n) {
                    for (auto& c : trickles) c->write(" ");
                    RawClient c(port, flood_source(kThreads * kTrickles + (t * 7 + n) % 40));
                    if (!c.connected) continue;
                    c.write(junk);
                    c.answer();
                    ++answered;
                    cv.notify_all();
                }
            });
        }
        // The flood has used up the request window, its trickles are in, and
        // they have fallen below the pace.
        {
            std::unique_lock lock(mu);
            ASSERT_TRUE(cv.wait_for(
                lock, 60s, [&] { return trickling == kThreads && answered.load() > limits.requests_per_minute; }));
        }
        clock.advance(limits.body_grace + std::chrono::seconds(1));
        const auto before = answered.load();
        auto sent = a.run(a.direct->send_http(payment(40'000'000), "http://127.0.0.1:" + std::to_string(port), false));
        // The flood went on while the payment was sent.
        EXPECT_GT(answered.load(), before);
        stop = true;
        for (auto& th : threads) th.join();
        expect_only_receipt(b, events, sent);
        listener->stop();
        a.run(listener->wait_ended());
    }
}
