// Two wallets pairing through the relay stand-in on loopback: by link, with
// both sides showing the same words and a mismatch removing the contact on
// both; and by five words on two meeting relays of which one is down, with
// the finder's clock a window off.
#ifdef KORVO_RELAY_BIN
#include <gtest/gtest.h>

#include "korvo/contact/pairing_murabox.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "pairing_wallets.hpp"
#include "relay_fixture.hpp"

namespace korvo::contact {
namespace {

namespace mt = murabox::testing;
using namespace test;
// Both wallets start on this same time, so a clock difference in a test is one the test has set
// itself.
constexpr std::int64_t kStart = 1'800'000'000;

// Members are initialised in the order they are declared, and later ones use earlier ones: the
// wallets take the runtime, and context() reads both endpoints. Moving a member up can hand it
// something not yet built.
class PairingOverRelay : public mt::RelayTest {
  protected:
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(2);
    TestWallet alice{1, runtime, kStart};
    TestWallet bob{2, runtime, kStart};
    transport::RelayEndpoint live = transport::address::relay_endpoint("127.0.0.1", mt::relay().plain_port(), true);
    // Nothing listens here: a meeting relay that is down.
    transport::RelayEndpoint down = transport::address::relay_endpoint("127.0.0.1", 9, true);

    // The wallet's own mail goes to the live relay, while the meeting list puts the dead relay
    // first. A words pairing therefore meets a failing relay before the working one in the list
    // and has to cope with it. The limits bound how long a test can wait on a connection or an
    // answer.
    ContactRelayContext context() {
        auto cfg = murabox::client::new_config(live, mt::quick_tuning());
        cfg.answer_limit = std::chrono::seconds(10);
        cfg.connect_limit = std::chrono::seconds(5);
        auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings(mt::relay().root_pem()).value(),
                                                  nullptr, nullptr, {});
        ContactRelayContext c;
        c.relays.own = live;
        c.relays.meeting = {down, live};
        c.relay = std::make_shared<MuraboxPairingRelay>(cfg, tunnel, crypto::os_random());
        c.network = transport::RelayNetwork::Zevadev;
        return c;
    }
    // Stays below live and down, because its initialiser calls context(), which copies both.
    ContactRelayContext ctx = context();

    // The runtime shared by both wallets stops first, while the wallets and the base fixture still
    // exist; the base class then does its own teardown.
    void TearDown() override {
        runtime->shutdown();
        mt::RelayTest::TearDown();
    }
};

// Nothing reaches a wallet until it collects its mail, so the order is fixed: Alice invites, Bob
// posts a reply, Alice collects it, and Bob collects her confirm. Both sides then hold a contact
// with a code.
TEST_F(PairingOverRelay, LinkPairingShowsTheSameWordsAndAMismatchRemovesBothContacts) {
    auto invite = alice.run(pairing::pairing_invite(alice.w, ctx, invite_args("Alice")));
    ASSERT_TRUE(invite) << invite.error();
    auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, invite->link, "Bob", false, false));
    ASSERT_TRUE(answer) << answer.error();
    // Checked before Alice collects, since an unposted reply would leave her with nothing to
    // handle.
    ASSERT_TRUE(answer->posted);
    auto took = alice.run(pairing::collect_pairing_mail(alice.w, ctx));
    ASSERT_TRUE(took) << took.error();
    EXPECT_EQ(took->handled, 1u);
    auto confirmed = bob.run(pairing::collect_pairing_mail(bob.w, ctx));
    ASSERT_TRUE(confirmed) << confirmed.error();
    EXPECT_EQ(confirmed->handled, 1u);
    auto a = alice.contacts();
    auto b = bob.contacts();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pairing::sas_words(*a[0].sas), pairing::sas_words(*b[0].sas));

    // Bob's verdict travels through the relay like the other messages, so Alice's contact goes
    // when she collects.
    ASSERT_TRUE(bob.run(pairing::pairing_sas(bob.w, ctx, b[0].id, pairing::SasDecision::Mismatch)));
    ASSERT_TRUE(alice.run(pairing::collect_pairing_mail(alice.w, ctx)));
    EXPECT_TRUE(alice.contacts().empty());
    bool failed = false;
    // All of Alice's events are searched, as pairing raises others too. The failure code is
    // compared as an optional, so an event without a code does not match.
    for (const auto& e : alice.take_events())
        failed |= e.kind == decltype(e.kind)(wallet::WalletEventKind::PairingFailed) &&
                  e.pairing_failure == std::optional<std::uint8_t>(2);
    EXPECT_TRUE(failed);
}

TEST_F(PairingOverRelay, WordsFoundOnTheLiveMeetingRelayWithTheClockAWindowOff) {
    auto invite = alice.run(pairing::pairing_invite(alice.w, ctx, invite_args("Alice", true)));
    ASSERT_TRUE(invite) << invite.error();
    ASSERT_EQ(invite->words.size(), 5u);
    std::vector<std::string> typed;
    for (const auto& row : invite->words) typed.emplace_back(row.word);
    // Padding around one word and an emoji in place of another must still lead to the same invite
    // as the words as shown.
    typed[0] = "  " + typed[0] + " ";
    typed[1] = invite->words[1].emoji;
    // Bob's clock runs one window behind Alice's.
    bob.clock->set(kStart - static_cast<std::int64_t>(words::kWindowSeconds));
    // The finder gets the same relay list, dead one included, so a relay that fails must not end
    // the search.
    auto found = bob.run(pairing::pairing_find_words(bob.w, ctx, typed));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, invite->link);

    // Found once: the rendezvous mailbox is empty now.
    auto again = bob.run(pairing::pairing_find_words(bob.w, ctx, typed));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().tag, PairingError::Tag::NoInviteForWords);
    // With four words left the input is refused as invalid, which is a different answer from five
    // well-formed words that match no invite.
    typed.pop_back();
    EXPECT_EQ(bob.run(pairing::pairing_find_words(bob.w, ctx, typed)).error().tag, PairingError::Tag::WordsInvalid);
}

TEST_F(PairingOverRelay, WordsOfferedNowhereLeaveNoPairing) {
    // A copy, so the change stays in this test. The own relay is still live; what fails here is
    // offering the words, with no meeting relay reachable.
    auto c = ctx;
    c.relays.meeting = {down};
    auto invite = alice.run(pairing::pairing_invite(alice.w, c, invite_args("Alice", true)));
    ASSERT_FALSE(invite);
    EXPECT_EQ(invite.error().tag, PairingError::Tag::RelayFailed);
    // A failed invite must not leave a half-made contact or pairing behind for the user to find.
    EXPECT_TRUE(alice.contacts().empty());
    EXPECT_TRUE(alice.pairings().empty());
}

}  // namespace
}  // namespace korvo::contact
#endif
