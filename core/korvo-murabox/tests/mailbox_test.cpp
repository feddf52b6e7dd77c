// Draining several mailboxes of one relay over one session: what the
// handler keeps stays on the relay, later mailboxes go on on a new session,
// and the request's limits.
#include <gtest/gtest.h>

#include "korvo/murabox/mailbox.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;
using S = MailboxDrainStatus;

class MailboxDrain : public RelayTest {
  protected:
    tp::RelayIdentity poster = identity_on("127.0.0.1", relay().plain_port());
    std::vector<tp::RelayIdentity> boxes{identity_on("127.0.0.1", relay().plain_port()),
                                         identity_on("127.0.0.1", relay().plain_port()),
                                         identity_on("127.0.0.1", relay().plain_port())};
    std::shared_ptr<const RelayClient> client = plain_client(poster);
    MailboxClient settings() const { return MailboxClient{client->config(), 10, std::chrono::seconds(60)}; }
    void post(std::size_t box, std::string text) {
        auto r = run(mailbox::post_to_mailbox(*client, boxes[box].address(), text));
        ASSERT_TRUE(r) << r.error().message();
    }
    std::vector<std::pair<std::size_t, std::string>> seen;
    MailboxHandler handler(std::function<MailboxMessageVerdict(std::size_t, const std::string&)> decide) {
        return [this, decide](const OpenedMailboxMessage& m, const std::string&,
                              std::size_t p) -> asio::awaitable<MailboxMessageVerdict> {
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
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 0, S::Kept}, {1, 1, S::Emptied}, {0, 0, S::Emptied}}));

    seen.clear();
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), boxes, take_all));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{2, 2, S::Emptied}, {0, 0, S::Emptied}, {0, 0, S::Emptied}}));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "a1"}, {0, "a2"}}));
}

TEST_F(MailboxDrain, LimitsOfTheRequest) {
    post(2, "c1");
    post(2, "c2");
    auto settings_one = settings();
    settings_one.message_limit = 1;
    auto take_all = handler([](std::size_t, const std::string&) { return MailboxMessageVerdict::Done; });
    auto r = run(mailbox::drain_mailboxes(settings_one, client->tunnel(), {boxes[2]}, take_all));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<MailboxDrainReport>{{1, 1, S::Limit}}));

    settings_one.message_limit = 0;
    r = run(mailbox::drain_mailboxes(settings_one, client->tunnel(), {boxes[2]}, take_all));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].status, S::Limit);

    std::vector<tp::RelayIdentity> many(51, boxes[0]);
    r = run(mailbox::drain_mailboxes(settings(), client->tunnel(), many, take_all));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MailboxError::Kind::TooManyMailboxes);
    EXPECT_EQ(r.error().count, 51u);
}

}  // namespace
}  // namespace korvo::murabox
