// The "tor" slate transport against a scripted SOCKS proxy that serves the
// other wallet's foreign API itself.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "helpers.hpp"
#include "korvo/tor/transport.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using TK = TorTransportError::Kind;

// Version 2 is listed second, so the sender has to search the whole list and not just look at its
// first entry.
const std::string kVersionBoth =
    R"({"jsonrpc":"2.0","id":1,"result":{"Ok":{"foreign_api_version":2,"supported_slate_versions":["V3","V2"]}}})";
const std::string kVersionV3 =
    R"({"jsonrpc":"2.0","id":1,"result":{"Ok":{"foreign_api_version":2,"supported_slate_versions":["V3"]}}})";
const std::string kSlateId = "0436430c-2b02-624c-2032-570501212b00";
// The smallest slate these tests need: an id, under which the answer is filed, and a version.
const std::string kSlate = R"({"id":")" + kSlateId + R"(","version_info":{"version":2}})";

// The id goes into the JSON as it is, without escaping, so pass only characters that need none.
std::string receive_answer(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"Ok":{"id":")" + id + R"(","version_info":{"version":2}}}})";
}

/// One connection's fate.
struct Step {
    // Silent takes the greeting and never replies, Refuse goes through the SOCKS login and then
    // turns the CONNECT down, and Http accepts it and sends `answer` for one request.
    enum class Mode { Silent, Refuse, Http };
    Mode mode{Mode::Http};
    std::uint8_t reply{0};  // Refuse: the CONNECT reply code
    std::string answer;     // Http: the whole HTTP answer
    // The length is computed from the body, so an empty body with status 404 is still a complete
    // answer. For an answer whose header and body disagree, use raw().
    static Step json(const std::string& body, int status = 200) {
        return Step{Mode::Http, 0,
                    "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
    }
    static Step raw(std::string a) { return Step{Mode::Http, 0, std::move(a)}; }
    static Step silent() { return Step{Mode::Silent, 0, {}}; }
    static Step refuse(std::uint8_t code) { return Step{Mode::Refuse, code, {}}; }
};

// Connection number i plays steps[i], and connections beyond the list are silent. Each one has its
// own thread with blocking calls, so the context is never run. Declare the proxy before the client
// that uses it: its destructor waits for workers that end when the client closes its sockets.
class OnionProxy {
  public:
    explicit OnionProxy(std::vector<Step> steps) : steps_(std::move(steps)) {
        acceptor_.open(tcp::v4());
        acceptor_.bind({asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        thread_ = std::thread([this] {
            for (std::size_t i = 0;; ++i) {
                tcp::socket s(ctx_);
                boost::system::error_code ec;
                acceptor_.accept(s, ec);
                // The flag is looked at after accept returns, because the destructor ends a
                // blocked accept with a connection of its own, which must not be served.
                if (ec || done_) return;
                // The list of workers needs no lock: this thread alone adds to it, and the
                // destructor reads it after joining this thread.
                workers_.emplace_back([this, i, s = std::move(s)]() mutable { serve(i, s); });
            }
        });
    }
    ~OnionProxy() {
        // Set before the connection is made; in the other order the accept loop could take it for
        // a client and block again, and join would hang.
        done_ = true;
        boost::system::error_code ec;
        tcp::socket poke(ctx_);
        poke.connect(endpoint(), ec);
        thread_.join();
        // Joined after the accept thread, when no further worker can be added.
        for (auto& w : workers_) w.join();
    }
    tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), acceptor_.local_endpoint().port()}; }
    std::vector<std::string> users() {
        std::lock_guard l(mu_);
        return users_;
    }
    std::vector<std::string> hosts() {
        std::lock_guard l(mu_);
        return hosts_;
    }
    std::vector<std::string> bodies() {
        std::lock_guard l(mu_);
        return bodies_;
    }
    // Counts the connections that got as far as naming their target. Silent ones are not included,
    // while refused ones are.
    std::size_t connections() {
        std::lock_guard l(mu_);
        return users_.size();
    }

  private:
    void serve(std::size_t i, tcp::socket& s) {
        boost::system::error_code ec;
        Step step = i < steps_.size() ? steps_[i] : Step::silent();
        // Exactly three bytes: the version, the count of methods and one method. A client offering
        // more methods would leave bytes behind and shift everything read after this.
        std::array<std::uint8_t, 3> hello{};
        asio::read(s, asio::buffer(hello), ec);
        if (ec) return;
        if (step.mode == Step::Mode::Silent) {
            std::array<std::uint8_t, 1> sink{};
            asio::read(s, asio::buffer(sink), ec);  // until the client gives up
            return;
        }
        // Picks method 2, user name and password. Tor separates circuits by these credentials, so
        // they are what the tests compare.
        asio::write(s, asio::buffer(std::array<std::uint8_t, 2>{5, 2}), ec);
        std::array<std::uint8_t, 2> head{};
        asio::read(s, asio::buffer(head), ec);
        // The second byte of the login head is the length of the name; the password follows in the
        // same form, one length byte and then the text.
        std::string user(head[1], '\0');
        asio::read(s, asio::buffer(user), ec);
        std::array<std::uint8_t, 1> plen{};
        asio::read(s, asio::buffer(plen), ec);
        std::string pass(plen[0], '\0');
        asio::read(s, asio::buffer(pass), ec);
        asio::write(s, asio::buffer(std::array<std::uint8_t, 2>{1, 0}), ec);
        // Version, command, reserved byte, address type and one length byte. This fits a target
        // given by name, the form an onion address needs, as it has no IP address.
        std::array<std::uint8_t, 5> req{};
        asio::read(s, asio::buffer(req), ec);
        std::string host(req[4], '\0');
        asio::read(s, asio::buffer(host), ec);
        std::array<std::uint8_t, 2> port{};
        asio::read(s, asio::buffer(port), ec);
        {
            // Recorded before the reply goes out, so the entry exists by the time the client's
            // call returns.
            std::lock_guard l(mu_);
            users_.push_back(user + ":" + pass);
            // The port comes with its high byte first: 0 and 80 give 0 * 256 + 80 = 80.
            hosts_.push_back(host + ":" + std::to_string(port[0] * 256 + port[1]));
        }
        if (step.mode == Step::Mode::Refuse) {
            // A reply has ten bytes with an IPv4 address: version, code, reserved, type 1, four
            // for the address and two for the port. The client needs the full length even for a
            // refusal.
            asio::write(s, asio::buffer(std::array<std::uint8_t, 10>{5, step.reply, 0, 1, 0, 0, 0, 0, 0, 0}), ec);
            return;
        }
        asio::write(s, asio::buffer(std::array<std::uint8_t, 10>{5, 0, 0, 1, 127, 0, 0, 1, 0, 80}), ec);
        boost::beast::flat_buffer buf;
        http::request<http::string_body> r;
        http::read(s, buf, r, ec);
        {
            std::lock_guard l(mu_);
            // One text of path, Host header and body, parted by blanks. It is stored before the
            // answer is sent, so a test can read it as soon as its send returns.
            bodies_.push_back(std::string(r.target()) + " " + std::string(r[http::field::host]) + " " + r.body());
        }
        asio::write(s, asio::buffer(step.answer), ec);
        // Closes the sending side only and then waits for the client to close. Closing at once
        // could reset the connection and lose part of the answer.
        s.shutdown(tcp::socket::shutdown_send, ec);
        std::array<std::uint8_t, 1> sink{};
        asio::read(s, asio::buffer(sink), ec);
    }
    asio::io_context ctx_;
    tcp::acceptor acceptor_{ctx_};
    std::vector<Step> steps_;
    std::mutex mu_;
    std::vector<std::string> users_, hosts_, bodies_;
    std::vector<std::thread> workers_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

const std::string& onion_text() {
    // Any valid address will do, since the proxy looks nothing up; it is computed once and shared
    // by the tests.
    static const std::string t = OnionAddress::from_public_key(onion::public_key(crypto::SecretBytes<32>())).text();
    return t;
}

struct Fixture {
    test::Loop loop;
    std::shared_ptr<foreign::AnswerBox> box = std::make_shared<foreign::AnswerBox>();
    std::shared_ptr<TorTransport> transport;
    explicit Fixture(std::optional<tcp::endpoint> proxy, std::chrono::milliseconds connect = 2s) {
        TorTransportSettings s;
        s.connect_timeout = connect;
        s.request_timeout = 10s;
        transport = std::make_shared<TorTransport>(s, box);
        // Without a proxy no source is installed, and the transport behaves as if Tor were not
        // running.
        if (proxy) transport->install_socks_source([p = *proxy] { return p; });
    }
    std::expected<void, TorTransportError> send(std::string to = onion_text(), std::string slate = kSlate) {
        return loop.run(transport->send_over_tor(std::move(to), transport::SlatePayload::text(slate)));
    }
};

TEST(TorTransport, PaysAnOnionOverOneCircuit) {
    OnionProxy proxy({Step::json(kVersionBoth), Step::json(receive_answer(kSlateId))});
    Fixture f(proxy.endpoint());
    // Blanks, an upper-case scheme, the default port and the closing slash are all accepted; the
    // checks below expect the bare onion name on the wire.
    auto r = f.send("  HTTP://" + onion_text() + ":80/ ");
    ASSERT_TRUE(r) << r.error().chain();
    auto users = proxy.users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0], users[1]);  // both requests travel the same circuit
    // Name, colon and password: 64 characters of credentials and the separator.
    EXPECT_EQ(users[0].size(), 65u);
    EXPECT_EQ(proxy.hosts(), (std::vector<std::string>{onion_text() + ":80", onion_text() + ":80"}));
    auto bodies = proxy.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The Host header carries the onion name without ":80": the blank has to follow the name
    // directly.
    EXPECT_TRUE(bodies[0].starts_with("/v2/foreign " + onion_text() + " ")) << bodies[0];
    EXPECT_NE(bodies[0].find("check_version"), std::string::npos);
    EXPECT_NE(bodies[1].find("receive_tx"), std::string::npos);
    EXPECT_TRUE(f.box->take(kSlateId));
}

TEST(TorTransport, FailuresBeforeTheNetworkSendNothing) {
    // The proxy has no steps and serves as a witness: its count must still be zero after all the
    // failed sends.
    OnionProxy proxy({});
    {
        Fixture f(proxy.endpoint());
        auto bad = f.send("not-an-onion.onion");
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, TK::Address);
        EXPECT_EQ(bad.error().message(), "invalid onion address");
        auto not_json = f.send(onion_text(), "{nope");
        ASSERT_FALSE(not_json);
        EXPECT_EQ(not_json.error().kind, TK::Rpc);
        // An id of 65 characters is too long and is turned down before any connection is made.
        auto long_id = f.send(onion_text(), R"({"id":")" + std::string(65, 'a') + R"("})");
        ASSERT_FALSE(long_id);
        EXPECT_EQ(long_id.error().kind, TK::Rpc);
    }
    Fixture off(std::nullopt);
    auto r = off.send();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TK::NotRunning);
    EXPECT_EQ(r.error().message(), "tor is not running");
    EXPECT_EQ(proxy.connections(), 0u);
}

TEST(TorTransport, AnswerTable) {
    struct Row {
        std::vector<Step> steps;
        TK want;
        std::string text;
    };
    // The third answer announces 9000000 bytes and sends none, so the limit has to act on the
    // header alone; 8454144 is 8 MiB plus 64 KiB. In the fifth row the returned id differs from
    // the sent one in its last two digits, so it is not an answer to this slate.
    const std::vector<Row> rows = {
        {{Step::json("", 404)}, TK::NotFound, "the other wallet has no foreign api at this address"},
        {{Step::json("", 500)}, TK::Status, "the other wallet answered with http status 500"},
        {{Step::raw("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n")},
         TK::ResponseTooLarge,
         "the answer is larger than 8454144 bytes"},
        {{Step::json(kVersionV3)}, TK::NoCommonVersion, "the other wallet offers no slate version this wallet sends"},
        {{Step::json(kVersionBoth), Step::json(receive_answer("0436430c-2b02-624c-2032-570501212bff"))},
         TK::Rpc,
         "the answer could not be read"},
        {{Step::refuse(0xF0)}, TK::Socks, "could not reach the other wallet over tor"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        OnionProxy proxy(rows[i].steps);
        Fixture f(proxy.endpoint());
        auto r = f.send();
        ASSERT_FALSE(r) << "row " << i;
        EXPECT_EQ(r.error().kind, rows[i].want) << "row " << i;
        EXPECT_EQ(r.error().message(), rows[i].text) << "row " << i;
        // A failed send must leave nothing in the box, or a later lookup could take it for a valid
        // answer.
        EXPECT_EQ(f.box->size(), 0u) << "row " << i;
        if (rows[i].want == TK::Socks) {
            EXPECT_EQ(r.error().socks.reply.kind, node::dial::SocksReplyKind::OnionNotFound);
            EXPECT_EQ(proxy.connections(), 1u);  // a refusal is not retried
        }
    }
}

TEST(TorTransport, AnUpperCaseReplyIdIsTheSameSlate) {
    std::string upper = kSlateId;
    // Digits and hyphens stay as they are. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    OnionProxy proxy({Step::json(kVersionBoth), Step::json(receive_answer(upper))});
    Fixture f(proxy.endpoint());
    ASSERT_TRUE(f.send());
    // The answer is found under the spelling that was sent, not the one that came back.
    EXPECT_TRUE(f.box->take(kSlateId));
}

TEST(TorTransport, AFirstCircuitTimeOutIsRetriedOnceWithNewCredentials) {
    {
        // Silent first, then served: the retry succeeds on new credentials.
        OnionProxy proxy({Step::silent(), Step::json(kVersionBoth), Step::json(receive_answer(kSlateId))});
        // The short connect time-out ends the silent attempt quickly; it is also the time the
        // served connections have to get through SOCKS.
        Fixture f(proxy.endpoint(), 300ms);
        auto r = f.send();
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(proxy.connections(), 2u);  // the silent one never got to its credentials
    }
    {
        // Two silent connections use up the first attempt and its single retry, so the served
        // third step is never reached and the send reports the time-out.
        OnionProxy proxy({Step::silent(), Step::silent(), Step::json(kVersionBoth)});
        Fixture f(proxy.endpoint(), 300ms);
        auto r = f.send();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, TK::Socks);
        EXPECT_EQ(r.error().socks.kind, node::dial::SocksError::Kind::Timeout);
        EXPECT_EQ(r.error().chain(), "could not reach the other wallet over tor: the connection was not made in time");
    }
}

}  // namespace
}  // namespace korvo::tor
