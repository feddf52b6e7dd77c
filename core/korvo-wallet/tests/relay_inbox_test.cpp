// The wallet's relay inbox: reading notices (the size limit before any
// parsing), the padded notice bodies, the listener's counters and delays,
// and the message loop over a scripted source: repeats settle as already
// settled without a second effect, and a held message never holds up the
// messages behind it.
#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

#include "korvo/crypto/curve.hpp"
#include "korvo/store/log.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "ops_fixture.hpp"
#include "span_capture.hpp"

namespace korvo::wallet {
namespace {

using namespace inbox;
using namespace std::chrono_literals;
using NK = NoticeReadingKind;
using ops_testing::Env;
using ops_testing::Folder;

const std::string kSlate = "0f6a1c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

// A commitment to the value 0 under a fresh random key gives 33 valid bytes, so 66 hex digits. The
// text differs on each call, so a test must keep the result and compare against that copy.
std::string excess_hex() {
    auto key = crypto::SecretKey::random();
    return crypto::commit(0, key).value().hex();
}

// Each text goes through read_notice, and only the kind is compared. The cases cover the size
// limit, the shape of the "korvo" member, the required members and what may stand before the
// opening brace.
TEST(RelayNoticeBodies, ReadingFollowsTheLimitsAndTheMarker) {
    const std::string ex = excess_hex();
    auto notice = [](std::string body) { return body; };
    // The text before the padding is 87 bytes long and the closing quote and brace take 2, so 512
    // - 87 - 2 = 423 zeros bring the notice to exactly the limit.
    std::string at_limit = R"({"korvo":1,"type":"cancelled","slate_id":")" + kSlate + R"(","pad":")";
    at_limit += std::string(512 - at_limit.size() - 2, '0') + "\"}";
    ASSERT_EQ(at_limit.size(), 512u);
    std::string over = at_limit;
    // The extra zero goes in before the closing quote and brace. The text stays valid JSON of 513
    // bytes, so its length is the only thing that can make it fail.
    over.insert(over.size() - 2, "0");
    // This text is also longer than 512 bytes, but its "korvo" member is an object, as a slate's
    // marker is. It must come out as not a notice rather than as oversize, or large slates would
    // be refused as bad notices.
    std::string big_slate =
        R"({"version_info":{"version":2},"korvo":{"version":1},"pad":")" + std::string(600, 'x') + "\"}";
    struct Case {
        std::string text;
        NK kind;
    };
    // The order matters, because the checks after the loop read entry 8, the complete "posted"
    // notice, by its index. The later rows show that ASCII blanks and the UTF-8 forms of U+00A0,
    // U+2028 and U+3000 may precede the brace, while U+00A1, which shares its first byte with
    // U+00A0, may not.
    const std::vector<Case> cases{
        {at_limit, NK::Notice},
        {over, NK::Oversize},
        {big_slate, NK::NotANotice},
        {R"({"korvo":{"version":1},"type":"cancelled"})", NK::NotANotice},
        {R"({"korvo":2,"type":"cancelled","slate_id":")" + kSlate + "\"}", NK::UnknownNotice},
        {R"({"korvo":1.0,"type":"cancelled","slate_id":")" + kSlate + "\"}", NK::UnknownNotice},
        {R"({"korvo":1,"type":"waved","slate_id":")" + kSlate + "\"}", NK::UnknownNotice},
        {R"({"korvo":1,"type":"posted","slate_id":")" + kSlate + "\"}", NK::Malformed},
        {R"({"korvo":1,"type":"posted","slate_id":")" + kSlate + R"(","excess":")" + ex + "\"}", NK::Notice},
        {R"({"korvo":1,"type":"cancelled","slate_id":"0f6a1c2e3b4d4e5f8a9b0c1d2e3f4a5b"})", NK::Malformed},
        {" \n\t" + notice(R"({"korvo":1,"type":"withdrawn","slate_id":")" + kSlate + "\"}"), NK::Notice},
        {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\n" +
             notice(R"({"korvo":1,"type":"withdrawn","slate_id":")" + kSlate + "\"}"),
         NK::Notice},
        {"\xC2\xA1" + notice(R"({"korvo":1,"type":"withdrawn","slate_id":")" + kSlate + "\"}"), NK::NotANotice},
        {"x" + notice(R"({"korvo":1,"type":"withdrawn","slate_id":")" + kSlate + "\"}"), NK::NotANotice},
        {"{not json", NK::NotANotice},
    };
    for (const auto& c : cases) EXPECT_EQ(read_notice(c.text).kind, c.kind) << c.text.substr(0, 80);
    // The kind alone would not show that the members were read properly, so the one posted notice
    // is also compared member by member: the 33 excess bytes and the slate id must give back the
    // texts they were built from.
    auto posted = read_notice(cases[8].text);
    EXPECT_EQ(posted.notice.kind, murabox_notice::RelayNoticeKind::Posted);
    EXPECT_EQ(crypto::to_hex(crypto::ByteView(posted.notice.excess->data(), 33)), ex);
    EXPECT_EQ(transport::slate_id_text(posted.notice.slate_id), kSlate);
}

// A notice's members of the wrong type, broken text and nesting: the
// reader refuses by the place that is wrong, and a member named twice
// counts by its last value.
TEST(RelayNoticeBodies, RefusalsOfTheBoundedReader) {
    const std::string ex = excess_hex();
    const std::string slate = R"("slate_id":")" + kSlate + "\"";
    // nest(200) gives 200 opening and 200 closing brackets, which is one valid array nested 200
    // deep.
    auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    struct Case {
        std::string text;
        NK kind;
    };
    // A "korvo" that is no number means the text is not a notice, while the number -1 makes it an
    // unknown one. Once "korvo" is 1, a wrong type in a needed member is malformed. The pad's
    // value does not matter, be it deeply nested or a number too large for a double, but the text
    // must still be one whole JSON document in valid UTF-8: the byte C3 followed by 28 is a broken
    // sequence.
    const std::vector<Case> cases{
        {R"({"korvo":"1","type":"cancelled",)" + slate + "}", NK::NotANotice},
        {R"({"korvo":[1],"type":"cancelled",)" + slate + "}", NK::NotANotice},
        {R"({"korvo":-1,"type":"cancelled",)" + slate + "}", NK::UnknownNotice},
        {R"({"korvo":1,"type":5,)" + slate + "}", NK::Malformed},
        {R"({"korvo":1,"type":"cancelled","slate_id":{"id":")" + kSlate + "\"}}", NK::Malformed},
        {R"({"korvo":1,"type":"posted",)" + slate + R"(,"excess":33})", NK::Malformed},
        {R"({"korvo":1,"type":"posted",)" + slate + R"(,"excess":")" + ex + R"(","excess":null})", NK::Malformed},
        {R"({"korvo":1,"type":"waved","type":"cancelled",)" + slate + "}", NK::Notice},
        {R"({"korvo":1,"type":"cancelled",)" + slate + R"(,"pad":)" + nest(200) + "}", NK::Notice},
        {R"({"korvo":1,"type":"cancelled",)" + slate + R"(,"pad":1e99999})", NK::Notice},
        {R"({"korvo":1,"type":"cancelled",)" + slate + R"(,"pad":")" + std::string("\xc3\x28", 2) + "\"}",
         NK::NotANotice},
        {R"({"korvo":1,"type":"cancelled",)" + slate, NK::NotANotice},
        {R"({"korvo":1,"type":"cancelled",)" + slate + "} {}", NK::NotANotice},
    };
    // These texts go straight to parse_notice, so the kinds checked here are those of the parsing
    // step itself and not of read_notice around it.
    for (const auto& c : cases) EXPECT_EQ(parse_notice(c.text).kind, c.kind) << c.text.substr(0, 80);
}

TEST(RelayNoticeBodies, EveryBodyIsPaddedTo256BytesAndReadsBack) {
    using murabox_notice::RelayNoticeKind;
    // A declined notice with an all-zero slate id and no excess shows that the id is still written
    // out in full and that an absent excess leaves no member behind, not even a null one.
    murabox_notice::RelayNotice declined{RelayNoticeKind::Declined, {}, std::nullopt};
    const auto d = murabox_notice::encode_notice(declined);
    EXPECT_EQ(d.size(), 256u);
    EXPECT_TRUE(
        d.starts_with(R"({"korvo":1,"type":"declined","slate_id":"00000000-0000-0000-0000-000000000000","pad":"000)"))
        << d;
    EXPECT_EQ(d.find("excess"), std::string::npos);

    auto c = crypto::commitment_from_hex(excess_hex()).value();
    // The posted notice has one member more than the declined one, yet it must have the same 256
    // bytes, so the padding has to shrink by what the excess takes up.
    murabox_notice::RelayNotice posted{RelayNoticeKind::Posted, *transport::parse_slate_id(kSlate), c.bytes()};
    const auto p = murabox_notice::encode_notice(posted);
    EXPECT_EQ(p.size(), 256u);
    // The members have a fixed order, with the padding after those that carry meaning.
    EXPECT_LT(p.find("\"slate_id\""), p.find("\"excess\""));
    EXPECT_LT(p.find("\"excess\""), p.find("\"pad\""));
    auto back = read_notice(p);
    ASSERT_EQ(back.kind, NK::Notice);
    // Equality of the whole notice covers kind, slate id and excess together, so encoding followed
    // by reading loses nothing.
    EXPECT_EQ(back.notice, posted);

    // This body names no slate at all: the padding follows directly after the type, and the length
    // is again 256.
    const auto u = murabox_notice::unpaired_notice_body();
    EXPECT_EQ(u.size(), 256u);
    EXPECT_TRUE(u.starts_with(R"({"korvo":1,"type":"unpaired","pad":"0)"));
}

TEST(RelayListener, CountersAndRetryDelays) {
    // Pairs of outcome number and counter index. Outcomes 0 to 3 keep their number, 4 to 7 move up
    // by two, and 9 is counted together with 1. A change to this table moves the counts that the
    // loop tests below read by index.
    const std::vector<std::pair<std::uint8_t, std::size_t>> map{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6},
                                                                {5, 7}, {6, 8}, {7, 9}, {9, 1}};
    for (auto [o, c] : map) EXPECT_EQ(counter_of(o), c) << int(o);
    // The delay doubles with each try, 2^(n-1) seconds: the fifth try gives 16 s, and the sixth
    // would give 32 s but is cut to the ceiling of 30 s.
    const std::vector<int> secs{1, 2, 4, 8, 16, 30};
    for (std::uint32_t n = 1; n <= secs.size(); ++n)
        EXPECT_EQ(retry_delay(n, 1s, 30s), std::chrono::seconds(secs[n - 1])) << n;
    // Plain doubling would reach 2^39 seconds here, more than 32 bits can hold, so a large try
    // number must end at the ceiling and not wrap round to a short delay.
    EXPECT_EQ(retry_delay(40, 1s, 30s), 30s);
}

// Requeues of answers for unknown slates go out at most once every 30 s and
// 200 times a day, however many such answers strangers send.
TEST(RelayListener, RequeuePostsArePacedAndCappedEachDay) {
    RunState run;
    const auto t0 = SteadyClock::now();
    // The first turn of a fresh state is granted at once and starts the spacing at t0.
    EXPECT_TRUE(take_requeue_turn(run, t0));
    struct Row {
        std::chrono::seconds after;
        bool taken;
    };
    // The offsets count from t0, not from the row before. The turn at 30 s is granted although 29
    // s was refused, so a refused try does not push the next turn back. 45 s is only 15 s after
    // the last granted turn and is refused.
    const Row rows[] = {{0s, false}, {29s, false}, {30s, true}, {45s, false}, {60s, true}};
    for (const auto& r : rows) EXPECT_EQ(take_requeue_turn(run, t0 + r.after), r.taken) << r.after.count();

    // 200 turns within the day, then none until the day is over.
    auto at = t0 + 60s;
    // Three turns are used up by now, at 0, 30 and 60 s, so the loop starts at 3 and takes 197
    // more to reach 200, each exactly one spacing after the last.
    for (std::uint32_t n = 3; n < kMaxRequeuesPerDay; ++n)
        ASSERT_TRUE(take_requeue_turn(run, at += kRequeueSpacing)) << n;
    EXPECT_EQ(run.requeues_today, kMaxRequeuesPerDay);
    // The spacing is kept here too, so only the daily cap can refuse this turn. The next line
    // shows that waiting an hour longer does not help.
    EXPECT_FALSE(take_requeue_turn(run, at += kRequeueSpacing));
    EXPECT_FALSE(take_requeue_turn(run, at + 1h));
    // Exactly 24 h after t0 a new day has begun, and its count starts again with this turn as the
    // first.
    EXPECT_TRUE(take_requeue_turn(run, t0 + 24h));
    EXPECT_EQ(run.requeues_today, 1u);
}

TEST(RelayListener, TheStateCellReadsZeroUntilAStopAndThenWakesItsWatchers) {
    auto cell = new_listener_state();
    EXPECT_EQ(listener_state(*cell), 0);
    EXPECT_FALSE(listener_flag_set(*cell));
    int woken = 0;
    cell->watch([&] { ++woken; });
    mark_listener_stopped(*cell);
    EXPECT_EQ(listener_state(*cell), 2);
    EXPECT_TRUE(listener_flag_set(*cell));
    EXPECT_EQ(woken, 1);
    // The count goes from 1 to 2 and not to 3, so the late watcher is called once and the earlier
    // one is not called again.
    cell->watch([&] { ++woken; });  // a watcher after the stop is told at once
    EXPECT_EQ(woken, 2);
}

/// A relay side that hands out a fixed list of messages.
class ScriptedSource final : public InboxSource {
  public:
    std::deque<InboxMessage> queue;
    // Keys in the order in which the loop settled them. A key acknowledged twice is listed twice,
    // which lets the tests check repeats as well as order.
    std::vector<std::string> acknowledged, released;
    bool stopped{false};

    bool drain() const override { return false; }
    std::optional<InboxMessage> take_next() override {
        if (queue.empty()) return std::nullopt;
        auto m = queue.front();
        queue.pop_front();
        return m;
    }
    // Queued messages are handed out first, even after a stop. With an empty queue and no deadline
    // nothing could ever wake the caller, so the source ends, and that is how a test run comes to
    // its end. With a real deadline it waits and reports a time-out, which gives the loop the
    // chance to try a held message again.
    boost::asio::awaitable<SourceEvent> next_event(SteadyClock::time_point deadline) override {
        if (auto m = take_next()) co_return SourceEvent{SourceEvent::Kind::Message, std::move(m)};
        if (stopped || deadline == SteadyClock::time_point::max()) co_return SourceEvent{SourceEvent::Kind::Ended};
        boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, deadline);
        boost::system::error_code ec;
        // The error goes into ec, so a cancelled timer does not throw out of the coroutine.
        co_await t.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        co_return SourceEvent{SourceEvent::Kind::Timeout};
    }
    boost::asio::awaitable<std::expected<void, std::string>> acknowledge(const std::string& key) override {
        acknowledged.push_back(key);
        co_return std::expected<void, std::string>{};
    }
    void release(const std::string& key) override { released.push_back(key); }
    boost::asio::awaitable<std::expected<void, std::string>> repost(const std::string&) override {
        co_return std::expected<void, std::string>{};
    }
    WorkerState status() const override { return stopped ? WorkerState::Stopped : WorkerState::Subscribed; }
    // Answers at once with Stopped whatever state it is given, so a caller that watches the status
    // is never left waiting.
    boost::asio::awaitable<WorkerState> status_change(WorkerState) override { co_return WorkerState::Stopped; }
    std::optional<std::string> last_failure() const override { return std::nullopt; }
    void request_stop() override { stopped = true; }
    boost::asio::awaitable<void> finished() override { co_return; }
};

// Each call makes a new key, so two messages built with it come from different senders.
std::string relay_sender() {
    auto pub = crypto::public_key_of(crypto::SecretKey::random()).value();
    return transport::address::format_address(
        transport::address::build_address(pub, "relay.test", std::nullopt, transport::RelayNetwork::Zevadev).value());
}

// The key also serves as the message id, the one under which the inbox row is looked up later, so
// a test can use one name for both.
InboxMessage message(std::string key, std::string payload, std::optional<std::string> sender) {
    return InboxMessage{key, key, std::move(sender), std::move(payload)};
}

/// The relay transport as the registry names it; nothing is delivered here.
class NamedRelay final : public transport::Transport {
  public:
    // The name has to match the transport that the wallet's configuration names. Without such a
    // registration messages are held with a configuration error, as the test of handle_message
    // below shows.
    std::string_view name() const override { return "murabox"; }
};

struct RelayInboxLoop : ::testing::Test {
    Env env;
    Folder dir;
    std::shared_ptr<Wallet> w;
    void SetUp() override {
        env.registry->register_transport(std::make_shared<NamedRelay>());
        w = env.wallet(dir.path, std::make_shared<MemorySecretStorage>());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on an
        // open wallet.
        ASSERT_TRUE(env.run(create(*w, crypto::Secret("pw"), WordCount::Words12)));
    }
    // Gives the stored status of a message, or nothing when there is no such row. A failed read
    // also gives nothing but marks the test as failed. The wallet must be open, since value()
    // throws when there is no open state.
    std::optional<store::InboxStatus> row(const std::string& id) {
        auto r = read_transaction(*w->open_state().value()->env->store,
                                  [&](store::StoreTx& s) { return s.get_inbox_message(id); });
        EXPECT_TRUE(r);
        if (!r || !*r) return std::nullopt;
        return (*r)->status;
    }
    using Intake = decltype(ListenInput::intake);
    // Runs the listener until the source ends and returns its counters. The retry times are
    // milliseconds so that held messages come round quickly: doubling from 20 ms gives 20, 40 and
    // then the ceiling of 50.
    InboxCounters listen(std::shared_ptr<ScriptedSource> src, Intake intake = {}) {
        ListenInput in;
        in.source = src;
        in.stop = new_listener_state();
        in.first_retry = 20ms;
        in.retry_ceiling = 50ms;
        in.intake = std::move(intake);
        return env.run(listen_and_watch(*w, in));
    }
};

// A wallet without the relay transport holds every message with its
// configuration error, after refusing one that names no sender.
TEST(RelayInboxHandling, WithoutTheRelayTransportAMessageIsHeldWithTheConfigurationError) {
    Env env;
    Folder dir;
    auto w = env.wallet(dir.path, std::make_shared<MemorySecretStorage>());
    ASSERT_TRUE(env.run(create(*w, crypto::Secret("pw"), WordCount::Words12)));
    // The two messages differ in their sender. The one without a sender is rejected for good,
    // although the transport is not registered either, so the sender is checked before the
    // configuration.
    auto anonymous = env.run(handle_message(*w, message("m0", "{}", std::nullopt), 1));
    ASSERT_TRUE(std::holds_alternative<Rejected>(anonymous));
    EXPECT_EQ(std::get<Rejected>(anonymous).reason, "message carries no reply address");
    // "somebody" is no relay address, yet the message is held and not rejected: the configuration
    // error comes first, and it is the wallet's own trouble rather than the message's.
    auto r = env.run(handle_message(*w, message("m1", "{}", "somebody"), 1));
    ASSERT_TRUE(std::holds_alternative<Held>(r));
    EXPECT_EQ(std::get<Held>(r).error,
              "wallet operation failed: wallet configuration is invalid: transport murabox is configured but not "
              "registered");
}

TEST_F(RelayInboxLoop, ARepeatedMessageSettlesAsAlreadySettledWithoutASecondEffect) {
    auto src = std::make_shared<ScriptedSource>();
    src->queue.push_back(message("m1", "not a slate", relay_sender()));
    // relay_sender() gives this copy another sender than the first, so the repeat is recognised by
    // its id and not by who sent it.
    src->queue.push_back(message("m1", "not a slate", relay_sender()));
    src->queue.push_back(message("m2", "no sender", std::nullopt));
    src->queue.push_back(
        InboxMessage{"local:1", std::nullopt, std::nullopt, "", false, "message signature is invalid"});
    auto counters = listen(src);
    EXPECT_EQ(counters.c[3], 3u) << "decode, no sender, client-side rejection";
    EXPECT_EQ(counters.c[2], 1u) << "the repeat";
    // Rejected and repeated messages are acknowledged as well, in the order they came. A message
    // left unacknowledged would stay on the relay.
    EXPECT_EQ(src->acknowledged, (std::vector<std::string>{"m1", "m1", "m2", "local:1"}));
    // The repeat is written processed and then acknowledged; rejections stay rejected.
    EXPECT_EQ(row("m1"), store::InboxStatus::Acknowledged);
    EXPECT_EQ(row("m2"), store::InboxStatus::Rejected);
}

// Every run prunes first, even one that takes no message; a run of a locked
// wallet says that it could not and goes on.
TEST_F(RelayInboxLoop, EveryRunPrunesWeekOldRecordsFirst) {
    // The ages are taken from the wallet's own clock, so the rows are as old as intended in the
    // wallet's time.
    const auto now = w->context().clock->now();
    auto put = [&](const std::string& id, std::int64_t age) {
        const store::Timestamp at{now.secs - age, 0};
        auto r = write_transaction(*w->open_state().value()->env->store, [&](store::StoreTx& s) {
            return s.put_inbox_message(store::InboxRecord{id, store::InboxStatus::Acknowledged, at, at});
        });
        ASSERT_TRUE(r) << r.error().message();
    };
    // 604,800 s is seven days, so this row is one minute past the limit, while the next one is
    // only an hour old.
    put("old", 604'800 + 60);
    put("recent", 3'600);
    auto idle = std::make_shared<ScriptedSource>();
    // Stopped before it starts and with an empty queue, the source ends on its first call. Only
    // the pruning can change the rows.
    idle->stopped = true;
    listen(idle);
    EXPECT_FALSE(row("old").has_value()) << "pruned at the start of the run";
    EXPECT_EQ(row("recent"), store::InboxStatus::Acknowledged);

    std::mutex mu;
    std::vector<std::string> told;
    // The sink refers to mu and told in this frame, so it is taken out again before they go. The
    // lock is there because events may come from other threads.
    store::set_log_sink([&](const store::LogEvent& e) {
        std::lock_guard l(mu);
        told.push_back(std::string(e.message));
    });
    w->lock();
    auto locked = std::make_shared<ScriptedSource>();
    locked->stopped = true;
    // The listener returns as usual on a locked wallet, and the log line is the only sign that the
    // pruning did not happen.
    listen(locked);
    store::set_log_sink({});
    EXPECT_NE(std::find(told.begin(), told.end(), "murabox inbox not pruned"), told.end());
}

// Every event of a drain, those of its store steps included, is in the span
// "murabox_drain" with the wallet and the transport.
TEST_F(RelayInboxLoop, EveryEventOfADrainIsInItsSpan) {
    ops_testing::SpanCapture capture;
    auto src = std::make_shared<ScriptedSource>();
    src->queue.push_back(message("m1", "not a slate", relay_sender()));
    src->queue.push_back(message("m2", "no sender", std::nullopt));
    ListenInput in;
    in.source = src;
    env.run(run_listener(*w, in));
    const auto seen = capture.take();
    const std::vector<log::Field> fields = {{"wallet", w->config().name}, {"transport", "murabox"}};
    // Without this check the loop below would pass on an empty capture and prove nothing.
    ASSERT_GE(seen.size(), 2u);
    for (const auto& [e, thread] : seen) {
        // Exactly one span is expected, so no event stands outside the drain's span and none is
        // inside a further one. The assertion also guards the index on the next line.
        ASSERT_EQ(e.spans.size(), 1u) << e.message;
        EXPECT_EQ(e.spans[0], (log::EventSpan{"murabox_drain", fields})) << e.message;
    }
}

TEST_F(RelayInboxLoop, AHeldMessageIsTriedAgainWhileTheMessagesBehindItGoOn) {
    std::vector<std::string> order;
    int tries = 0;
    auto intake = [&](Wallet&, InboxSource&, const InboxMessage& m, RunState&,
                      std::uint32_t) -> boost::asio::awaitable<IntakeResult> {
        order.push_back(m.key);
        // Only "held" counts as a try, since the key is compared first. An empty result leaves the
        // message undecided: that happens on tries 1 and 2, and the third falls through to outcome
        // 6.
        if (m.key == "held" && ++tries < 3) co_return IntakeResult{};
        co_return IntakeResult{std::uint8_t{6}};
    };
    auto src = std::make_shared<ScriptedSource>();
    src->queue.push_back(message("held", "a", relay_sender()));
    src->queue.push_back(message("next", "b", relay_sender()));
    auto counters = listen(src, intake);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "held");
    EXPECT_EQ(order[1], "next") << "the held message did not hold up the next one";
    EXPECT_EQ(tries, 3);
    // Outcome 6 is counted at index 8, as the counter table above has it, once for each message.
    EXPECT_EQ(counters.c[8], 2u);
    // Acknowledgements follow the order of settling, not of arrival, so "next" comes first.
    EXPECT_EQ(src->acknowledged, (std::vector<std::string>{"next", "held"}));
}

TEST_F(RelayInboxLoop, RetriesOfAHeldMessageAreCappedAndItStaysOnTheRelay) {
    int tries = 0;
    auto intake = [&](Wallet&, InboxSource&, const InboxMessage&, RunState&,
                      std::uint32_t) -> boost::asio::awaitable<IntakeResult> {
        ++tries;
        co_return IntakeResult{};
    };
    auto src = std::make_shared<ScriptedSource>();
    src->queue.push_back(message("stuck", "a", relay_sender()));
    auto counters = listen(src, intake);
    // One first try and five retries, after which the loop gives the message up for this run.
    EXPECT_EQ(tries, 6);
    EXPECT_EQ(counters.c[kUnprocessed], 1u);
    EXPECT_TRUE(src->acknowledged.empty());
    // A message that was given up is released exactly once and never acknowledged, so the relay
    // keeps it for a later run.
    EXPECT_EQ(src->released, std::vector<std::string>{"stuck"});
}

}  // namespace
}  // namespace korvo::wallet
