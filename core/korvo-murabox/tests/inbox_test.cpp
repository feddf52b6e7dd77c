// The listener worker and the shared inbox: the handling of each relay
// frame on a connection that is never opened (requests only queue), the
// retry delays, and the subscription against the relay stand-in: messages
// pushed while subscribed, acknowledgements, a flood held to the inbox's
// limits, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "korvo/log/span.hpp"
#include "korvo/murabox/inbox.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "korvo/wallet/runtime.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using K = MuraboxError::Kind;
using FK = RelayFrame::Kind;

RelayFrame challenge(std::string text) { return RelayFrame{FK::Challenge, std::move(text)}; }
RelayFrame ok() { return RelayFrame{FK::Ok}; }
RelayFrame error() { return RelayFrame{FK::Error, {}, RelayErrorKind{RelayErrorKind::Kind::InvalidChallenge}}; }

/// A connection inbox of one wallet, with a sender that seals to it.
struct Frames {
    tp::RelayIdentity own = identity_on("relay.test", std::nullopt);
    tp::RelayIdentity sender = identity_on("relay.test", std::nullopt);
    std::shared_ptr<InboxShared> shared = std::make_shared<InboxShared>();
    std::shared_ptr<const RelayClient> client;
    ConnectionInbox c;
    explicit Frames(RelayClient::Prefilter prefilter = {}) {
        client = std::make_shared<const RelayClient>(
            client::new_config(tp::address::relay_endpoint("relay.test", 443, false), Tuning{}), own, nullptr,
            crypto::os_random(), std::move(prefilter));
        c = client_inbox::new_connection_inbox(std::nullopt, "first", shared, client, false);
    }
    RelayFrame slate(std::string_view text, std::optional<std::string> id) const {
        auto sealed = client::seal_message(text, own.address(), sender, *crypto::os_random()).value();
        RelayFrame f{FK::Slate};
        f.slate = SlateFrame{
            tp::address::format_address(sender.address()), sealed.json, sealed.signature, "c", std::move(id), "3.0.0"};
        return f;
    }
    /// Sends the queued request as the worker would.
    void send_next() {
        ASSERT_FALSE(c.queue.empty());
        c.pending = c.queue.front();
        c.pending->generation = c.generation;
        c.queue.pop_front();
    }
    std::size_t waiting() const {
        std::lock_guard l(shared->mu);
        return shared->deliveries.size() + shared->rejections.size();
    }
    std::size_t subscribes() const {
        return std::count_if(c.queue.begin(), c.queue.end(),
                             [](const InboxRequest& r) { return r.kind == RequestKind::Subscribe; });
    }
    std::vector<std::string> acks() const {
        std::vector<std::string> out;
        for (const auto& r : c.queue)
            if (r.kind == RequestKind::Ack) out.push_back(r.message_id);
        return out;
    }
};

TEST(InboxFrames, ChallengesAndAnswersToSubscriptions) {
    Frames f;
    ASSERT_EQ(f.subscribes(), 1u);
    // A second challenge while the first Subscribe waits queues no second one.
    ASSERT_TRUE(client_inbox::handle_frame(f.c, challenge("second")));
    EXPECT_EQ(f.subscribes(), 1u);
    EXPECT_EQ(f.c.challenge, "second");
    EXPECT_EQ(f.c.generation, 1u);

    // A refusal of a Subscribe signed for an older challenge is ignored ...
    f.send_next();
    ASSERT_TRUE(client_inbox::handle_frame(f.c, challenge("third")));
    EXPECT_TRUE(client_inbox::handle_frame(f.c, error()));
    EXPECT_FALSE(f.c.pending);
    // ... the same refusal for the current one ends the connection.
    f.send_next();
    auto refused = client_inbox::handle_frame(f.c, error());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::Relay);

    // Ok and Error with nothing pending change nothing.
    EXPECT_TRUE(client_inbox::handle_frame(f.c, ok()));
    EXPECT_TRUE(client_inbox::handle_frame(f.c, error()));
    EXPECT_FALSE(f.c.subscribed_at);
}

TEST(InboxFrames, ASlateWhileSubscribingCountsAsSubscribedAndOpens) {
    Frames f;
    f.send_next();
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("hello", "m1")));
    EXPECT_TRUE(f.c.subscribed_at);
    EXPECT_EQ(f.shared->status.status, WorkerStatus::Subscribed);
    // The relay's answer still follows the waiting messages: nothing else is
    // sent before it, so it is never taken as another request's answer.
    ASSERT_TRUE(f.c.pending);
    EXPECT_EQ(f.c.pending->kind, RequestKind::Subscribe);
    ASSERT_TRUE(client_inbox::handle_frame(f.c, ok()));
    EXPECT_FALSE(f.c.pending);
    ASSERT_EQ(f.shared->deliveries.size(), 1u);
    const auto& d = f.shared->deliveries.front();
    EXPECT_EQ(d.key, "m1");
    EXPECT_EQ(d.payload, "hello");
    EXPECT_EQ(d.sender, tp::address::format_address(f.sender.address()));
    EXPECT_EQ(f.shared->queued_bytes, 5u);
}

TEST(InboxFrames, RedeliveriesAreIgnoredWhileHeldAndAcknowledgedAgainOnceSettled) {
    Frames f;
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));  // waiting
    EXPECT_EQ(f.waiting(), 1u);
    f.shared->handed_out["m1"] = "m1";
    f.shared->deliveries.clear();
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));  // handed out
    EXPECT_EQ(f.waiting(), 0u);
    EXPECT_TRUE(f.acks().empty());

    // The wallet's acknowledgement is answered Ok: the id is remembered.
    f.c.queue.clear();
    f.c.pending = InboxRequest{RequestKind::Ack, "m1"};
    ASSERT_TRUE(client_inbox::handle_frame(f.c, ok()));
    EXPECT_TRUE(f.c.challenge_deadline);
    EXPECT_FALSE(f.shared->handed_out.contains("m1"));
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));
    EXPECT_EQ(f.waiting(), 0u);
    EXPECT_EQ(f.acks(), std::vector<std::string>{"m1"});
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));  // queued once only
    EXPECT_EQ(f.acks(), std::vector<std::string>{"m1"});

    // The 4097th remembered id pushes the first out: it is new again.
    for (int i = 0; i < 4096; ++i) f.shared->record_acknowledged_locked("x" + std::to_string(i));
    f.c.queue.clear();
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("one", "m1")));
    EXPECT_EQ(f.waiting(), 1u);
}

TEST(InboxFrames, TheInboxDefersPastSixtyFourRecordsOrSixteenMebibytes) {
    Frames f;
    for (int i = 0; i < 63; ++i) f.shared->rejections.push_back(Rejection{"r" + std::to_string(i)});
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("63rd", "a")));
    EXPECT_EQ(f.waiting(), 64u);
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("64th", "b")));
    EXPECT_EQ(f.waiting(), 64u);
    EXPECT_TRUE(f.acks().empty()) << "a deferred message is neither kept nor acknowledged";

    // Bytes: a message past the limit waits while a delivery waits, and is
    // taken when none does.
    Frames g;
    auto big = g.slate("x", "big");
    g.shared->deliveries.push_back(Delivery{"d"});
    g.shared->queued_bytes = kMaxWaitingBytes - big.slate.str.size() + 1;
    ASSERT_TRUE(client_inbox::handle_frame(g.c, big));
    EXPECT_EQ(g.waiting(), 1u);
    g.shared->queued_bytes = kMaxWaitingBytes - big.slate.str.size();
    ASSERT_TRUE(client_inbox::handle_frame(g.c, big));
    EXPECT_EQ(g.waiting(), 2u);
    g.shared->deliveries.clear();
    g.shared->queued_bytes = kMaxWaitingBytes;
    ASSERT_TRUE(client_inbox::handle_frame(g.c, big));
    EXPECT_EQ(g.waiting(), 1u);
}

TEST(InboxFrames, MessagesWithoutIdsGetLocalKeysAndFailuresBecomeRejections) {
    Frames f;
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("a", std::nullopt)));
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("a", std::nullopt)));
    ASSERT_EQ(f.shared->deliveries.size(), 2u);
    EXPECT_EQ(f.shared->deliveries[0].key, "local:1");
    EXPECT_EQ(f.shared->deliveries[1].key, "local:2");

    auto tampered = f.slate("b", "t");
    tampered.slate.signature = f.slate("c", "t").slate.signature;
    ASSERT_TRUE(client_inbox::handle_frame(f.c, tampered));
    ASSERT_EQ(f.shared->rejections.size(), 1u);
    EXPECT_EQ(f.shared->rejections[0].reason, 1);
    EXPECT_EQ(f.shared->rejections[0].sender, tp::address::format_address(f.sender.address()));
    EXPECT_EQ(f.shared->rejections[0].key, "t");
}

TEST(InboxFrames, APrefilterDropsAndAcknowledgesItsSenders) {
    Frames f([](const tp::RelayAddress&) { return true; });
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("spam", "s1")));
    ASSERT_TRUE(client_inbox::handle_frame(f.c, f.slate("spam", std::nullopt)));
    EXPECT_EQ(f.waiting(), 0u);
    EXPECT_EQ(f.acks(), std::vector<std::string>{"s1"});
    EXPECT_EQ(f.shared->prefilter_dropped, 2u);
}

/// A relay connection played by the test: what the client writes is
/// answered at once from a small script. The first subscription is
/// refused; every acknowledgement is answered Ok and a new challenge.
class ScriptedRelay final : public Connection {
  public:
    std::vector<std::string> made;
    std::size_t subscribes{0};

    asio::awaitable<std::optional<WsMessage>> next(SteadyClock::time_point deadline) override {
        if (!incoming_.empty()) {
            auto text = std::move(incoming_.front());
            incoming_.pop_front();
            co_return WsMessage{WsMessage::Kind::Text, std::move(text)};
        }
        asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        co_return std::nullopt;
    }
    asio::awaitable<std::expected<void, MuraboxError>> write_text(std::string text, SteadyClock::time_point) override {
        if (text.find(R"("type":"Subscribe")") != std::string::npos) {
            if (++subscribes == 1)
                incoming_.push_back(R"({"type":"Error","kind":"InvalidChallenge","description":"refused"})");
        } else if (auto at = text.find(R"("muraboxmsgid":")"); at != std::string::npos) {
            const auto from = at + 16;
            made.push_back(text.substr(from, text.find('"', from) - from));
            incoming_.push_back(R"({"type":"Ok"})");
            incoming_.push_back(R"({"type":"Challenge","str":"next)" + std::to_string(made.size()) + R"("})");
        }
        co_return std::expected<void, MuraboxError>{};
    }
    asio::awaitable<std::expected<void, MuraboxError>> ping(SteadyClock::time_point) override {
        co_return std::expected<void, MuraboxError>{};
    }
    asio::awaitable<void> close(std::chrono::milliseconds) override { co_return; }
    void abort() noexcept override {}
    SteadyClock::time_point last_traffic() const noexcept override { return SteadyClock::now(); }

  private:
    std::deque<std::string> incoming_;
};

TEST(InboxConnection, ARefusedSubscriptionLetsTheAcknowledgementsOnTheConnectionFinish) {
    // Three acknowledgements the wallet asked for wait behind the
    // subscription the relay refuses: they are still sent and answered, then
    // the connection ends, with no new subscription on it.
    Frames f;
    auto relay = std::make_shared<ScriptedRelay>();
    f.c.session.emplace(relay, SessionConfig{});
    std::vector<std::shared_ptr<AckReply>> replies;
    {
        std::lock_guard l(f.shared->mu);
        for (const char* id : {"m1", "m2", "m3"}) {
            replies.push_back(std::make_shared<AckReply>());
            f.shared->requests.push_back(AckRequest{id, replies.back()});
        }
    }
    auto end = run(client_inbox::serve_connection(f.c));
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, K::Relay);
    for (const auto& r : replies) {
        ASSERT_TRUE(r->result) << "never answered";
        EXPECT_TRUE(*r->result);
    }
    EXPECT_EQ(relay->made, (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(relay->subscribes, 1u);
}

TEST(InboxRetry, DelaysGrowToTheCeilingWithinHalfTheirBase) {
    using namespace std::chrono;
    const std::vector<int> bases{2, 4, 8, 16, 32, 60, 60};
    for (std::uint32_t n = 1; n <= bases.size(); ++n) {
        const nanoseconds base = seconds(bases[n - 1]);
        EXPECT_EQ(client_inbox::retry_delay(n, 2s, 60s, std::nullopt), base) << n;  // no randomness: the base
        EXPECT_EQ(client_inbox::retry_delay(n, 2s, 60s, 0u), base / 2) << n;
        const auto mid = client_inbox::retry_delay(n, 2s, 60s, 0x8000'0000u);
        EXPECT_GT(mid, base / 2);
        EXPECT_LT(mid, base);
    }
    EXPECT_EQ(client_inbox::retry_delay(0, 2s, 60s, std::nullopt), 2s);  // attempt 0 takes the first delay
    EXPECT_EQ(client_inbox::retry_delay(4'000'000'000u, 2s, 60s, std::nullopt), 60s);
}

// ----------------------------------------------------------- with the relay

/// Runs the subscription's calls on a thread pool of their own.
class Listening : public RelayTest {
  protected:
    asio::thread_pool pool{2};
    tp::RelayIdentity a = identity_on("127.0.0.1", relay().plain_port());
    tp::RelayIdentity b = identity_on("127.0.0.1", relay().plain_port());
    std::shared_ptr<const RelayClient> alice = plain_client(a);
    std::shared_ptr<const RelayClient> bob = plain_client(b);
    std::string to_b() const { return tp::address::format_address(b.address()); }
    ~Listening() override { pool.join(); }

    template <class T>
    T on_pool(asio::awaitable<T> aw) {
        return asio::co_spawn(asio::make_strand(pool), std::move(aw), asio::use_future).get();
    }
    /// Takes messages until `n` were handed out (acknowledging each).
    std::vector<std::string> take(Subscription& s, std::size_t n, bool ack = true) {
        std::vector<std::string> texts;
        while (texts.size() < n) {
            auto e = on_pool(client_inbox::next_event(s, deadline_after(30s), false));
            if (e.kind != InboxEvent::Kind::Message) break;
            const auto& d = std::get<Delivery>(*e.message);
            texts.push_back(d.payload);
            if (ack) {
                auto r = on_pool(client_inbox::acknowledge(s, d.key));
                EXPECT_TRUE(r) << r.error().chain();
            }
        }
        return texts;
    }
};

TEST_F(Listening, MessagesPostedWhileSubscribedArePushedAndAcknowledged) {
    auto sub = client_inbox::start_listen(bob, pool.get_executor()).value();
    // Wait for the subscription before posting.
    StatusValue st = client_inbox::status(*sub);
    while (st.status != WorkerStatus::Subscribed) st = on_pool(client_inbox::status_change(*sub, st));

    ASSERT_TRUE(run(client::post(*alice, to_b(), "pushed one")));
    ASSERT_TRUE(run(client::post(*alice, to_b(), "pushed two")));
    EXPECT_EQ(take(*sub, 2), (std::vector<std::string>{"pushed one", "pushed two"}));

    // A key handed out once is acknowledged once; an unknown one never.
    auto unknown = on_pool(client_inbox::acknowledge(*sub, "never-handed-out"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, K::NotHandedOut);

    EXPECT_EQ(on_pool(client_inbox::stop(*sub)), std::nullopt);
    EXPECT_EQ(client_inbox::status(*sub).status, WorkerStatus::Stopped);

    // Everything was acknowledged: a drain finds the mailbox empty.
    auto drain = client_inbox::start_drain(bob, pool.get_executor()).value();
    auto e = on_pool(client_inbox::next_event(*drain));
    EXPECT_EQ(e.kind, InboxEvent::Kind::Status);
    EXPECT_EQ(on_pool(client_inbox::stop(*drain)), std::nullopt);
    EXPECT_EQ(client_inbox::status(*drain).status, WorkerStatus::Drained);
}

TEST_F(Listening, AFloodIsHeldToSixtyFourAndTheRestComesLater) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(run(client::post_message(*alice, b.address(), "m" + std::to_string(i))));
    auto sub = client_inbox::start_drain(bob, pool.get_executor()).value();
    // Nothing is taken until the relay has offered all of them once.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard l(sub->shared()->mu);
            if (sub->shared()->received >= 100) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard l(sub->shared()->mu);
        EXPECT_EQ(sub->shared()->deliveries.size(), kMaxWaitingRecords);
        EXPECT_LE(sub->shared()->queued_bytes, kMaxWaitingBytes);
    }
    auto texts = take(*sub, 100);
    ASSERT_EQ(texts.size(), 100u);
    std::set<std::string> distinct(texts.begin(), texts.end());
    EXPECT_EQ(distinct.size(), 100u) << "each message once";
    on_pool(client_inbox::stop(*sub));
}

TEST_F(Listening, AReleasedMessageIsOfferedAgainOnTheSameConnection) {
    // The relay offers a message again only on a new subscription: one the
    // wallet let go of comes back without the connection being dropped.
    EventCapture connecting("murabox connecting");
    auto cfg = bob->config();
    cfg.first_retry = std::chrono::milliseconds(50);
    auto quick = std::make_shared<const RelayClient>(cfg, b, bob->tunnel_handle(), crypto::os_random());
    auto sub = client_inbox::start_listen(quick, pool.get_executor()).value();
    StatusValue st = client_inbox::status(*sub);
    while (st.status != WorkerStatus::Subscribed) st = on_pool(client_inbox::status_change(*sub, st));
    ASSERT_TRUE(run(client::post(*alice, to_b(), "held for a while")));

    auto first = on_pool(client_inbox::next_event(*sub, deadline_after(30s), false));
    ASSERT_EQ(first.kind, InboxEvent::Kind::Message);
    const auto key = message_key(*first.message);
    client_inbox::release(*sub, key);
    auto again = on_pool(client_inbox::next_event(*sub, deadline_after(30s), false));
    ASSERT_EQ(again.kind, InboxEvent::Kind::Message) << "not offered again";
    EXPECT_EQ(message_key(*again.message), key);
    EXPECT_EQ(std::get<Delivery>(*again.message).payload, "held for a while");
    auto acked = on_pool(client_inbox::acknowledge(*sub, key));
    EXPECT_TRUE(acked) << acked.error().chain();

    EXPECT_EQ(client_inbox::status(*sub).status, WorkerStatus::Subscribed);
    EXPECT_EQ(connecting.events().size(), 1u) << "the connection was dropped";
    EXPECT_EQ(on_pool(client_inbox::stop(*sub)), std::nullopt);
}

TEST_F(Listening, AStopWhileRetryingEndsStoppedAndAcknowledgementsAreRefused) {
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", 1, true), quick_tuning());
    cfg.first_retry = std::chrono::hours(1);
    cfg.retry_ceiling = std::chrono::hours(2);
    auto unreachable = std::make_shared<const RelayClient>(cfg, b, bob->tunnel_handle(), crypto::os_random());
    auto sub = client_inbox::start_listen(unreachable, pool.get_executor()).value();
    StatusValue st = client_inbox::status(*sub);
    while (st.status != WorkerStatus::Retrying) st = on_pool(client_inbox::status_change(*sub, st));
    EXPECT_EQ(st.attempt, 1u);
    EXPECT_EQ(st.retry_delay <= std::chrono::hours(1) && st.retry_delay >= std::chrono::minutes(30), true);
    ASSERT_TRUE(client_inbox::last_failure(*sub));
    EXPECT_EQ(on_pool(client_inbox::stop(*sub)), std::nullopt);
    EXPECT_EQ(client_inbox::status(*sub).status, WorkerStatus::Stopped);
    auto e = on_pool(client_inbox::next_event(*sub));
    EXPECT_EQ(e.kind, InboxEvent::Kind::Status);
}

TEST_F(Listening, ADrainThatCannotConnectFailsWithTheError) {
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", 1, true), quick_tuning());
    auto unreachable = std::make_shared<const RelayClient>(cfg, b, bob->tunnel_handle(), crypto::os_random());
    auto sub = client_inbox::start_drain(unreachable, pool.get_executor()).value();
    auto e = on_pool(client_inbox::next_event(*sub));
    EXPECT_EQ(e.kind, InboxEvent::Kind::End);
    auto err = on_pool(client_inbox::stop(*sub));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, K::Connect);
}

// An answer meant for the wallet's other installation goes back to the
// mailbox in a call of its own: the post's events are in the span
// "murabox_requeue" with the transport and the relay, and the copy waits on
// the relay for the next subscription.
TEST_F(Listening, ARequeuedMessageIsPostedAgainInItsOwnSpan) {
    wallet::TaskRuntime rt(1);
    auto on_rt = [&]<class T>(asio::awaitable<T> aw) {
        return asio::co_spawn(rt.executor(), std::move(aw), asio::use_future).get();
    };
    ASSERT_TRUE(run(client::post(*alice, to_b(), "an answer for the other install")));
    auto source = open_source(bob, rt.executor(), true).value();
    auto e = on_rt(source->next_event(deadline_after(30s)));
    ASSERT_EQ(e.kind, wallet::inbox::SourceEvent::Kind::Message);
    ASSERT_TRUE(e.message);
    const auto key = e.message->key;

    EventCapture posted("murabox message posted");
    auto again = on_rt(source->repost(key));
    ASSERT_TRUE(again) << again.error();
    const auto seen = posted.events();
    ASSERT_EQ(seen.size(), 1u);
    const korvo::log::EventSpan want{"murabox_requeue", {{"transport", "murabox"}, {"relay", "127.0.0.1"}}};
    EXPECT_EQ(seen[0].spans, std::vector<korvo::log::EventSpan>{want});

    // The original is settled; the copy is offered to the next drain.
    auto acked = on_rt(source->acknowledge(key));
    EXPECT_TRUE(acked) << acked.error();
    source->request_stop();
    on_rt(source->finished());
    auto next = client_inbox::start_listen(bob, pool.get_executor()).value();
    EXPECT_EQ(take(*next, 1), std::vector<std::string>{"an answer for the other install"});
    on_pool(client_inbox::stop(*next));
}

// A post runs in the span "murabox_post", and the worker of a drain in
// "murabox_drain", both with the transport and the relay; a drain started
// inside the wallet's own drain stays in that one span, the relay added.
TEST_F(Listening, PostsAndWorkersRunInTheirSpans) {
    std::mutex mu;
    std::vector<korvo::log::Event> seen;
    auto previous = korvo::log::set_sink([&](const korvo::log::Event& e) {
        std::lock_guard l(mu);
        seen.push_back(e);
    });
    auto events_of = [&](std::string_view message) {
        std::lock_guard l(mu);
        std::vector<korvo::log::Event> out;
        for (const auto& e : seen)
            if (e.message == message) out.push_back(e);
        return out;
    };
    const std::vector<korvo::log::Field> relay_fields{{"transport", "murabox"}, {"relay", "127.0.0.1"}};

    ASSERT_TRUE(run(client::post(*alice, to_b(), "in a span")));
    const auto posted = events_of("murabox message posted");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].spans, (std::vector<korvo::log::EventSpan>{{"murabox_post", relay_fields}}));

    wallet::TaskRuntime rt(1);
    auto drain_once = [&] {
        auto sub = client_inbox::start_drain(bob, rt.executor()).value();
        auto on_rt = [&]<class T>(asio::awaitable<T> aw) {
            return asio::co_spawn(rt.executor(), std::move(aw), asio::use_future).get();
        };
        for (;;) {
            auto e = on_rt(client_inbox::next_event(*sub, deadline_after(30s), false));
            if (e.kind != InboxEvent::Kind::Message) break;
            EXPECT_TRUE(on_rt(client_inbox::acknowledge(*sub, message_key(*e.message))));
        }
        EXPECT_EQ(on_rt(client_inbox::stop(*sub)), std::nullopt);
    };
    drain_once();
    for (const auto* message : {"murabox connecting", "murabox drained"}) {
        const auto found = events_of(message);
        ASSERT_EQ(found.size(), 1u) << message;
        EXPECT_EQ(found[0].spans, (std::vector<korvo::log::EventSpan>{{"murabox_drain", relay_fields}})) << message;
    }

    {
        std::lock_guard l(mu);
        seen.clear();
    }
    {
        const korvo::log::SpanGuard outer("murabox_drain", {{"wallet", "w"}, {"transport", "murabox"}});
        drain_once();
    }
    const auto inner = events_of("murabox drained");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].spans,
              (std::vector<korvo::log::EventSpan>{
                  {"murabox_drain", {{"wallet", "w"}, {"transport", "murabox"}, {"relay", "127.0.0.1"}}}}));
    korvo::log::set_sink(std::move(previous));
}

}  // namespace
}  // namespace korvo::murabox
