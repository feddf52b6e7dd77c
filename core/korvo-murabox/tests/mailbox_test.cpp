// Draining several mailboxes of one relay over one session: what the
// handler keeps stays on the relay while the messages behind it go on, each
// mailbox is unsubscribed before the next, the request's limits, and a
// hostile relay: a flood held within bounds, a silent relay within the
// drain's deadline.
#include <gtest/gtest.h>

#include "korvo/murabox/mailbox.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;
using S = MailboxDrainStatus;

// Each test gets a fresh fixture with three mailboxes on one relay, addressed by their index in
// boxes. That index is also the number the handler receives and the position of the mailbox in the
// drain's report.
class MailboxDrain : public RelayTest {
  protected:
    // Must stay declared above client: members are initialised in declaration order, and client is
    // built from poster.
    tp::RelayIdentity poster = identity_on("127.0.0.1", relay().plain_port());
    std::vector<tp::RelayIdentity> boxes{identity_on("127.0.0.1", relay().plain_port()),
                                         identity_on("127.0.0.1", relay().plain_port()),
                                         identity_on("127.0.0.1", relay().plain_port())};
    std::shared_ptr<const RelayClient> client = plain_client(poster);
    // Returned by value, so a test can change the limits of its own copy without touching the
    // others.
    MailboxClient settings() const { return MailboxClient{client->config(), 10, std::chrono::seconds(60)}; }
    // A failed ASSERT here leaves only this helper. The calling test records the failure but runs
    // on to its drain.
    void post(std::size_t box, std::string text) {
        auto r = run(mailbox::post_to_mailbox(*client, boxes[box].address(), text));
        ASSERT_TRUE(r) << r.error().message();
    }
    // Each offer in order, as mailbox index and text, kept messages included. A test that drains
    // twice clears it in between.
    std::vector<std::pair<std::size_t, std::string>> seen;
    // The lambda is a coroutine, and its captures live in the handler object, not in the
    // coroutine's frame. The returned handler must therefore outlive the drain, which is why tests
    // hold it in a local until run returns.
    MailboxHandler handler(std::function<MailboxMessageVerdict(std::size_t, const std::string&)> decide) {
        return [this, decide](const OpenedMailboxMessage& m, const std::string&,
                              std::size_t p) -> asio::awaitable<MailboxMessageVerdict> {
            // Null when the message holds something other than a string. It is then recorded under
            // a marker, so a comparison with the expected texts fails, while decide is given an
            // empty string.
            const auto* text = std::get_if<std::string>(&m);
            seen.emplace_back(p, text ? *text : std::string("<unopened>"));
            co_return decide(p, text ? *text : std::string());
        };
    }
};

TEST_F(MailboxDrain, AKeptMessageStaysAndTheNextMailboxesGoOn) {
    post(0, "a1");
    post(0, "a2");
    post(1, "b1");
    auto keep_first = handler([](std::size_t p, const std::string&) {
        return p == 0 ? MailboxMessageVerdict::Keep : MailboxMessageVerdict::Done;
    });
    auto r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), boxes, keep_first));
    ASSERT_TRUE(r) << r.error().message();
    // A report reads as messages offered, messages done, and how the mailbox ended. Mailbox 0
    // offered a1 and a2 and finished neither, giving 2 and 0; mailbox 2 was never posted to, yet
    // is still visited and reported.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{2, 0, S::Kept}, {1, 1, S::Emptied}, {0, 0, S::Emptied}}));

    seen.clear();
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), boxes, take_all));
    ASSERT_TRUE(r) << r.error().message();
    // b1 was done in the first drain, so mailbox 1 is now empty, while both kept messages come
    // back in their old order.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{2, 2, S::Emptied}, {0, 0, S::Emptied}, {0, 0, S::Emptied}}));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "a1"}, {0, "a2"}}));
}

TEST_F(MailboxDrain, AKeptMessageDoesNotHoldBackTheOnesBehindIt) {
    post(0, "a1");
    post(0, "a2");
    post(0, "a3");
    // The verdict goes by text so that the oldest message is the one kept and a2 and a3 have to
    // get past it.
    auto keep_a1 = handler([](std::size_t, const std::string& text) {
        return text == "a1" ? MailboxMessageVerdict::Keep : MailboxMessageVerdict::Done;
    });
    auto r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), {boxes[0]}, keep_a1));
    ASSERT_TRUE(r) << r.error().message();
    // One kept message out of three is enough for Kept, even though the other two were done.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{3, 2, S::Kept}}));

    // The kept one is offered again by the next drain, alone.
    seen.clear();
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), {boxes[0]}, take_all));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 1, S::Emptied}}));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "a1"}}));
}

TEST_F(MailboxDrain, AMailboxIsUnsubscribedBeforeTheNext) {
    // A relay that holds one subscription a session refuses the next
    // mailbox's while the last one's stands.
    relay().fault("one-subscription");
    post(0, "a1");
    // Mailbox 1 stays empty on purpose: its subscription must be ended too, or mailbox 2 would be
    // refused.
    post(2, "c1");
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    auto r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), boxes, take_all));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 1, S::Emptied}, {0, 0, S::Emptied}, {1, 1, S::Emptied}}));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "a1"}, {2, "c1"}}));
}

TEST_F(MailboxDrain, ARelayThatLeavesTheUnsubscribeUnansweredCostsOnlyTheSession) {
    relay().fault("unsubscribe-silent");
    // With both faults on, the old subscription may still stand after the unanswered unsubscribe,
    // so mailboxes 1 and 2 can be reached only over a new session.
    relay().fault("one-subscription");
    post(0, "a1");
    post(1, "b1");
    post(2, "c1");
    // The short answer limit ends each wait for the missing reply well inside the 60 seconds
    // allowed for the drain.
    auto brief = plain_client(poster, std::chrono::milliseconds(500));
    MailboxClient s{brief->config(), 10, std::chrono::seconds(60)};
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    auto r = run(mailbox::drain_mailboxes(s, brief->tunnel(), boxes, take_all));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 1, S::Emptied}, {1, 1, S::Emptied}, {1, 1, S::Emptied}}));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "a1"}, {1, "b1"}, {2, "c1"}}));
}

TEST_F(MailboxDrain, AFloodIsHeldWithinBoundsAndTakenInRounds) {
    // The relay sends far more than the hold takes before each answer; the
    // rest waits and comes in the next round, up to the message limit.
    struct Case {
        const char* name;
        std::string flood, size;
        std::size_t held_messages, held_bytes;
        std::uint64_t limit;
        std::size_t most_held;
    };
    const std::vector<Case> cases{
        {"by count", "300", "16", kMaxHeldMessages, kMaxHeldBytes, 150, kMaxHeldMessages},
        {"by bytes", "8", "524288", kMaxHeldMessages, 1'049'600, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay().fault("flood", c.flood);
        relay().fault("flood-size", c.size);
        // Made anew for each case and before the drain, so events[0] belongs to this case's first
        // round.
        EventCapture rounds("murabox mailbox messages left for another round");
        auto s = settings();
        s.message_limit = c.limit;
        s.held_messages = c.held_messages;
        s.held_bytes = c.held_bytes;
        std::uint64_t handed = 0;
        MailboxHandler count = [&](const OpenedMailboxMessage&, const std::string&,
                                   std::size_t) -> asio::awaitable<MailboxMessageVerdict> {
            ++handed;
            co_return MailboxMessageVerdict::Done;
        };
        auto r = run(mailbox::drain_mailboxes(s, client->tunnel(), {boxes[0]}, count));
        ASSERT_TRUE(r) << r.error().message();
        // The status is Limit, not Emptied, because the relay still had messages to send when the
        // limit was reached.
        EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{c.limit, c.limit, S::Limit}}));
        EXPECT_EQ(handed, c.limit);
        // Every round held at most the bound; the first filled it.
        const auto events = rounds.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(EventCapture::field(events[0], "held"), c.most_held);
        for (const auto& e : events) {
            EXPECT_LE(EventCapture::field(e, "held"), c.most_held);
            EXPECT_LE(EventCapture::field(e, "bytes"), c.held_bytes);
            // The event stands for messages left over, so a round that reports it must have passed
            // at least one by.
            EXPECT_GT(EventCapture::field(e, "passed"), 0u);
        }
        // Faults stay set on the relay until cleared, and the next case sets its own flood.
        relay().fault("clear");
    }
}

TEST_F(MailboxDrain, AFloodWithoutAnAnswerEndsAtTheDeadline) {
    relay().fault("flood", "500");
    relay().fault("flood-no-ok");
    EventCapture rounds("murabox mailbox messages left for another round");
    auto s = settings();
    // Takes the message limit out of play, so only the two-second deadline can end this drain.
    s.message_limit = std::numeric_limits<std::uint64_t>::max();
    s.drain_limit = std::chrono::seconds(2);
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    auto r = run(mailbox::drain_mailboxes(s, client->tunnel(), {boxes[0], boxes[1]}, take_all));
    ASSERT_TRUE(r) << r.error().message();
    // Messages are handed over only once the relay has answered. The hold filled up, yet the
    // handler saw nothing and the counts stay at zero.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{0, 0, S::Stopped}, {0, 0, S::NotVisited}}));
    EXPECT_TRUE(seen.empty());
    const auto events = rounds.events();
    // Exactly one event: without an answer the first round never finishes, so no second one
    // starts.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(EventCapture::field(events[0], "held"), kMaxHeldMessages);
    EXPECT_GT(EventCapture::field(events[0], "passed"), 0u);
}

TEST_F(MailboxDrain, ASilentRelayEndsTheDrainAtItsDeadline) {
    // The relay takes the connection and never greets: the drain's deadline
    // covers connecting and greeting, far shorter than the answer limit.
    relay().fault("silent");
    auto patient = plain_client(poster, std::chrono::minutes(5));
    MailboxClient s{patient->config(), 10, std::chrono::milliseconds(500)};
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    const auto t0 = SteadyClock::now();
    auto r = run(mailbox::drain_mailboxes(s, patient->tunnel(), {boxes[0], boxes[1]}, take_all));
    ASSERT_TRUE(r) << r.error().message();
    // Running out of time is not an error of the call. The mailbox in progress is Stopped and
    // those after it NotVisited.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{0, 0, S::Stopped}, {0, 0, S::NotVisited}}));
    // Far below the five minutes the greeting would have been given.
    EXPECT_LT(SteadyClock::now() - t0, std::chrono::minutes(1));
}

TEST_F(MailboxDrain, LimitsOfTheRequest) {
    post(2, "c1");
    post(2, "c2");
    auto settings_one = settings();
    settings_one.message_limit = 1;
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    auto r = run(mailbox::drain_mailboxes(settings_one, client->tunnel(), {boxes[2]}, take_all));
    ASSERT_TRUE(r) << r.error().message();
    // c2 is still on the relay, which is why one message done ends in Limit.
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 1, S::Limit}}));

    // A limit of zero is accepted and reported as Limit, not treated as unlimited.
    settings_one.message_limit = 0;
    r = run(mailbox::drain_mailboxes(settings_one, client->tunnel(), {boxes[2]}, take_all));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].status, S::Limit);

    // The same mailbox 51 times over: the length of the list is what counts, and the whole request
    // is refused with an error in place of reports.
    std::vector<tp::RelayIdentity> many(51, boxes[0]);
    r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), many, take_all));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MailboxError::Kind::TooManyMailboxes);
    EXPECT_EQ(r.error().count, 51u);
}

}  // namespace
}  // namespace korvo::murabox
