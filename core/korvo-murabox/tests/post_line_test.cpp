// Posts of one client keep their greeted connection to the relay: a run of
// posts greets once, a connection the relay dropped between posts is
// replaced once without posting anything twice, and a post the relay
// refused is not repeated.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "korvo/murabox/seal.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;
namespace http = boost::beast::http;

/// How many sessions the stand-in greeted since it started.
std::uint64_t greetings() {
    asio::io_context io;
    boost::beast::tcp_stream s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay().plain_port()));
    http::request<http::empty_body> req{http::verb::get, "/admin/stats", 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    boost::beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    return nlohmann::json::parse(res.body()).at("greetings").get<std::uint64_t>();
}

/// Every text in B's mailbox, taken and acknowledged.
asio::awaitable<std::vector<std::string>> take_all(const RelayClient& c) {
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    auto s = co_await relay_session::greet(std::move(conn.value()), c.config().session(), WalletMode::Listener);
    auto got = co_await relay_session::subscribe(s.value(), c.identity(), deadline_after(std::chrono::seconds(30)));
    std::vector<std::string> texts;
    for (const auto& f : got.value()) {
        if (auto plain = seal::open_slate(f, c.identity(), tp::RelayNetwork::Zevadev)) texts.push_back(*plain);
        (void)co_await relay_session::acknowledge(s.value(), c.identity(), *f.muraboxmsgid,
                                                  deadline_after(std::chrono::seconds(30)));
    }
    co_await relay_session::close_connection(s.value());
    co_return texts;
}

class KeptPostLine : public RelayTest {
  protected:
    tp::RelayIdentity a = identity_on("127.0.0.1", relay().plain_port());
    tp::RelayIdentity b = identity_on("127.0.0.1", relay().plain_port());
    RunningContext context;
    std::shared_ptr<const RelayClient> alice = with_post_lines(*plain_client(a));
    std::shared_ptr<const RelayClient> bob = plain_client(b);
    std::string to_b() const { return tp::address::format_address(b.address()); }

    std::expected<void, MuraboxError> post(const std::string& text) {
        return context.run(client::post(*alice, to_b(), text));
    }
    std::vector<std::string> mailbox() { return context.run(take_all(*bob)); }
};

TEST_F(KeptPostLine, ARunOfPostsGreetsTheRelayOnce) {
    const auto before = greetings();
    for (int i = 0; i < 5; ++i) {
        auto r = post("message " + std::to_string(i));
        ASSERT_TRUE(r) << r.error().chain();
    }
    EXPECT_EQ(greetings() - before, 1u);
    EXPECT_EQ(mailbox(), (std::vector<std::string>{"message 0", "message 1", "message 2", "message 3", "message 4"}));
}

TEST_F(KeptPostLine, AConnectionDroppedBetweenPostsIsReplacedOnceAndNothingIsPostedTwice) {
    struct Case {
        const char* name;
        std::function<void()> before_first;  // the stand-in drops the connection once "first" is answered
        std::function<void()> after_first;
    };
    const std::vector<Case> cases{
        {"dropped after its answer", [] { relay().fault("drop-after-post"); }, [] {}},
        {"relay restarted", [] {}, [] { relay().restart(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alice = with_post_lines(*alice);  // a line of its own for each case
        c.before_first();
        ASSERT_TRUE(post("first"));
        c.after_first();
        const auto before = greetings();
        auto r = post("after the drop");
        ASSERT_TRUE(r) << r.error().chain();
        ASSERT_TRUE(post("on the fresh one"));
        EXPECT_EQ(greetings() - before, 1u);
        EXPECT_EQ(mailbox(), (std::vector<std::string>{"first", "after the drop", "on the fresh one"}));
    }
}

TEST_F(KeptPostLine, APostTheRelayRefusedIsNotRepeatedAndTheConnectionStaysInUse) {
    auto sealed = client::seal_message("refused", b.address(), a, *crypto::os_random());
    ASSERT_TRUE(sealed);
    auto frame = frames::post_slate(a.address(), b.address(), std::move(*sealed));
    frame.signature = std::string(frame.signature.size(), '0');
    ASSERT_TRUE(post("before"));
    const auto before = greetings();
    auto refused = context.run(client::post_prepared(*alice, frame));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MuraboxError::Kind::Relay);
    ASSERT_TRUE(post("after"));
    EXPECT_EQ(greetings(), before);
    EXPECT_EQ(mailbox(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(KeptPostLine, AnErrorAnswerAfterTheMessageWasKeptIsToldApartFromARefusal) {
    // The stand-in keeps the post and then answers it with an unnamed Error:
    // the message is in B's mailbox, so the error may not read as a refusal.
    relay().fault("error-after-keep");
    auto kept = post("kept");
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, MuraboxError::Kind::Relay);
    EXPECT_TRUE(kept.error().may_have_kept()) << kept.error().chain();
    relay().fault("clear");
    EXPECT_EQ(mailbox(), (std::vector<std::string>{"kept"}));

    // A post the relay refused by name was not kept.
    auto sealed = client::seal_message("refused", b.address(), a, *crypto::os_random());
    ASSERT_TRUE(sealed);
    auto frame = frames::post_slate(a.address(), b.address(), std::move(*sealed));
    frame.signature = std::string(frame.signature.size(), '0');
    auto refused = context.run(client::post_prepared(*alice, frame));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().may_have_kept()) << refused.error().chain();
    EXPECT_TRUE(mailbox().empty());

    // Other failures than an answer are no sign of a kept message.
    for (const auto& e : {MuraboxError::of(MuraboxError::Kind::Closed), MuraboxError::timeout(Awaiting::Answer),
                          MuraboxError::relay_error(RelayErrorKind::from_text("InvalidRequest")),
                          MuraboxError::relay_error(RelayErrorKind::from_text("TooManySubscriptions"))}) {
        EXPECT_FALSE(e.may_have_kept()) << e.chain();
    }
    EXPECT_TRUE(MuraboxError::relay_error(RelayErrorKind::from_text("SomethingNew")).may_have_kept());
}

}  // namespace
}  // namespace korvo::murabox
