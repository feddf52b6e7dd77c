// Which relay frame answers which request: an `Ok` or `Error` that was
// already waiting when the wallet wrote a request answers nothing it awaits,
// on a kept post connection and while an acknowledgement waits alike.
#include <gtest/gtest.h>

#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "korvo/log/log.hpp"
#include "korvo/murabox/session.hpp"
#include "post_exchange.hpp"
#include "relay_process.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;

constexpr const char* kOk = R"({"type":"Ok"})";
constexpr const char* kError = R"({"type":"Error","kind":"InvalidRequest","description":"refused"})";

/// A relay connection played by the test: frames the relay sent before
/// the next request, and the frames it answers that request with.
class Script final : public Connection {
  public:
    std::deque<WsMessage> incoming;
    std::vector<std::string> answer;
    std::uint64_t writes{0};

    void before(const char* text) { incoming.push_back(WsMessage{WsMessage::Kind::Text, text, 0, writes}); }

    asio::awaitable<std::optional<WsMessage>> next(SteadyClock::time_point) override {
        if (incoming.empty()) co_return std::nullopt;  // every frame was scripted: nothing more comes
        auto m = std::move(incoming.front());
        incoming.pop_front();
        co_return m;
    }
    asio::awaitable<std::expected<void, MuraboxError>> write_text(std::string, SteadyClock::time_point) override {
        ++writes;
        for (const auto& a : answer) incoming.push_back(WsMessage{WsMessage::Kind::Text, a, 0, writes});
        answer.clear();
        co_return std::expected<void, MuraboxError>{};
    }
    asio::awaitable<std::expected<void, MuraboxError>> ping(SteadyClock::time_point) override {
        co_return std::expected<void, MuraboxError>{};
    }
    asio::awaitable<void> close(std::chrono::milliseconds) override { co_return; }
    void abort() noexcept override {}
    SteadyClock::time_point last_traffic() const noexcept override { return SteadyClock::now(); }
    std::uint64_t writes_begun() const noexcept override { return writes; }
};

template <typename T>
T run(asio::awaitable<T> a) {
    asio::io_context io;
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    io.run();
    return f.get();
}

TEST(RelayAnswers, AnOkOrErrorWaitingBeforeAPostIsNotItsAnswer) {
    struct Case {
        const char* stray;
        const char* answer;
        bool posted;
    };
    const Case cases[] = {
        {kError, kOk, true},   // a stray refusal must not fail a stored post
        {kOk, kError, false},  // a stray Ok must not pass for a refused post
    };
    for (const auto& c : cases) {
        auto script = std::make_shared<Script>();
        RelaySession s(script, SessionConfig{});
        // The kept connection's previous post, answered.
        script->answer = {kOk};
        auto first = run(detail::post_and_wait(s, PostSlate{"a", "b", "{}", "sig"}, std::chrono::seconds(5)));
        ASSERT_TRUE(first.result);
        script->before(c.stray);
        script->answer = {c.answer};
        auto second = run(detail::post_and_wait(s, PostSlate{"a", "b", "{}", "sig"}, std::chrono::seconds(5)));
        EXPECT_TRUE(second.answered) << c.stray;
        EXPECT_EQ(second.result.has_value(), c.posted) << c.stray;
        EXPECT_TRUE(script->incoming.empty()) << c.stray;
    }
}

TEST(RelayAnswers, AStrayErrorIsNotTheRefusalOfAnAcknowledgement) {
    const auto box = identity_on("relay.test", std::nullopt);
    auto script = std::make_shared<Script>();
    RelaySession s(script, SessionConfig{});
    script->before(kError);
    script->answer = {kOk, R"({"type":"Challenge","str":"fresh1"})"};
    auto acked = run(relay_session::acknowledge(s, box, "m1", deadline_after(std::chrono::seconds(5))));
    ASSERT_TRUE(acked) << acked.error().message();
    EXPECT_EQ(*acked, AckOutcome::Acknowledged);
    EXPECT_EQ(s.challenge, "fresh1");

    // A challenge that comes while the answer is awaited replaces the
    // session's and does not end the wait: it is kept even when no
    // challenge follows the answer.
    auto between = std::make_shared<Script>();
    RelaySession t(between, SessionConfig{});
    t.challenge = "first";
    between->answer = {R"({"type":"Challenge","str":"between"})", kOk};
    std::vector<std::string> ignored;
    auto previous = korvo::log::set_sink([&](const korvo::log::Event& e) {
        if (e.message == "murabox frame ignored while an acknowledgement was awaited") ignored.push_back(e.message);
    });
    auto ack = run(relay_session::acknowledge(t, box, "m3", deadline_after(std::chrono::seconds(5))));
    korvo::log::set_sink(std::move(previous));
    EXPECT_FALSE(ack) << "no challenge came after the answer";
    EXPECT_EQ(t.challenge, "between");
    EXPECT_TRUE(ignored.empty()) << "a challenge is no frame to ignore";

    // The relay's own refusal, after the request, is one.
    script->answer = {kError};
    auto refused = run(relay_session::acknowledge(s, box, "m2", deadline_after(std::chrono::seconds(5))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, AckOutcome::Refused);
}

}  // namespace
}  // namespace korvo::murabox
