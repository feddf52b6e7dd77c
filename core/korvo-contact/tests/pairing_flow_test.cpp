// Two wallets pairing end to end with a relay kept in memory: by link through
// the mailboxes, by pasted texts with no relay at all, and in person; the
// short-word decision on both sides, refusals and their windows.
#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>

#include "korvo/contact/link.hpp"
#include "pairing_wallets.hpp"

namespace korvo::contact {
namespace {

using namespace test;
using pairing::SasDecision;
using Tag = PairingError::Tag;
// Both wallets' clocks start here, so the expected times are this value plus an offset: an invite
// good for seven days ends at 1,800,604,800 s.
constexpr std::int64_t kStart = 1'800'000'000;

// gtest builds the fixture anew for every test, so no pairing carries over from one to the next.
// What passes between the two wallets goes through the relay in ctx or as a text that the test
// hands over itself.
class PairingFlow : public ::testing::Test {
  protected:
    // Declared above the wallets because members are built in declaration order and both wallets
    // take this pointer.
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(2);
    TestWallet alice{1, runtime, kStart};
    TestWallet bob{2, runtime, kStart};
    std::shared_ptr<MemoryRelay> memory = std::make_shared<MemoryRelay>();
    // The initializer reads memory, which therefore has to stay declared above ctx. Tests either
    // change ctx for good or change a copy, and pass one of them to each pairing call.
    ContactRelayContext ctx = [this] {
        auto c = memory_relay_context(memory);
        c.relays.meeting = {transport::address::relay_endpoint("meet-one.example", 443, false),
                            transport::address::relay_endpoint("meet-two.example", 443, false)};
        return c;
    }();

    // TearDown runs before the members are destroyed, so the runtime stops while the wallets and
    // the relay still exist.
    void TearDown() override { runtime->shutdown(); }

    // A gtest ASSERT works only in a function returning void, so a failure is recorded with EXPECT
    // and the caller goes on with an empty link.
    std::string invite(TestWallet& w, pairing::InviteArgs args = invite_args("Alice")) {
        auto r = w.run(pairing::pairing_invite(w.w, ctx, std::move(args)));
        EXPECT_TRUE(r) << r.error();
        return r ? r->link : std::string();
    }
    // Runs one mail pass and gives the number of messages it handled. A failed pass is recorded as
    // a test failure and gives 0. Messages kept for a later pass are not in this number, so a test
    // that wants them calls collect_pairing_mail itself.
    std::size_t collect(TestWallet& w) {
        auto r = w.run(pairing::collect_pairing_mail(w.w, ctx));
        EXPECT_TRUE(r) << r.error();
        return r ? r->handled : 0;
    }
    /// Alice invites, Bob answers through the relay, both collect.
    void pair_by_mail() {
        // The order matters: Alice's pass takes Bob's reply and posts her confirm, and Bob's pass
        // can only then find that confirm, one message each. An ASSERT that fails in here leaves
        // this helper but not the calling test.
        auto link = invite(alice);
        auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", false, false));
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_TRUE(answer->posted);
        ASSERT_EQ(collect(alice), 1u);
        ASSERT_EQ(collect(bob), 1u);
    }
};

TEST_F(PairingFlow, LinkPairingThroughTheMailboxesShowsTheSameWordsAndAMatchVerifies) {
    pair_by_mail();
    auto a = alice.contacts();
    auto b = bob.contacts();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].state, store::ContactState::Paired);
    EXPECT_EQ(b[0].state, store::ContactState::Paired);
    // Both codes have to be present before the next check dereferences them.
    ASSERT_TRUE(a[0].sas && b[0].sas);
    EXPECT_EQ(*a[0].sas, *b[0].sas);
    EXPECT_EQ(a[0].card->name, "Bob");
    EXPECT_EQ(b[0].card->name, "Alice");
    EXPECT_TRUE(has_event(alice.take_events(), wallet::WalletEventKind::PairingReplied));
    EXPECT_TRUE(has_event(bob.take_events(), wallet::WalletEventKind::PairingConfirmed));

    // Both sides say Match, yet this alone verifies neither contact. The state changes once the
    // other side's verdict is recorded as well.
    ASSERT_TRUE(alice.run(pairing::pairing_sas(alice.w, ctx, a[0].id, SasDecision::Match)));
    ASSERT_TRUE(bob.run(pairing::pairing_sas(bob.w, ctx, b[0].id, SasDecision::Match)));
    EXPECT_EQ(alice.contact(a[0].id)->state, store::ContactState::Paired) << "Bob's verdict has not come in";
    // Each side's "matched" arrives through the contact's mailbox.
    for (auto [party, id] : {std::pair{&alice, a[0].id}, std::pair{&bob, b[0].id}}) {
        // The store step is called directly, so no mail pass takes part here. It answers Verified
        // because this side's Match is already on record; a verdict that came in first would be
        // answered with Waiting.
        auto told = store::testing::write(
            *party->env->store, [id](store::StoreTx& tx) { return pairing::record_peer_words(tx, id, true, kStart); });
        ASSERT_EQ(told.value(), pairing::PeerWords::Verified);
    }
    EXPECT_EQ(alice.contact(a[0].id)->state, store::ContactState::Verified);
    EXPECT_EQ(bob.contact(b[0].id)->state, store::ContactState::Verified);
    EXPECT_EQ(alice.contact(a[0].id)->verified_at, (store::Timestamp{kStart, 0}));
}

TEST_F(PairingFlow, PastedTextsPairWithoutAnyRelay) {
    // With no relay in the context the texts make the whole exchange: reply_link goes from Bob to
    // Alice, and the second text of her result goes back to Bob.
    ctx.relay = nullptr;
    auto link = invite(alice);
    auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", true, false));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->posted);
    auto confirm = alice.run(pairing::pairing_enter_link(alice.w, ctx, answer->reply_link));
    ASSERT_TRUE(confirm) << confirm.error();
    ASSERT_EQ(confirm->outcome, pairing::LinkResult::Outcome::Confirm);
    ASSERT_TRUE(confirm->second);
    // The same reply entered again hands back the same confirm, with one event.
    auto again = alice.run(pairing::pairing_enter_link(alice.w, ctx, answer->reply_link));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->second, confirm->second);
    auto events = alice.take_events();
    // Entering the reply twice must announce it once, so the events are counted and not just
    // looked for. The cast turns the enumerator into whatever type the event stores its kind in.
    EXPECT_EQ(std::count_if(
                  events.begin(), events.end(),
                  [](const auto& e) { return e.kind == decltype(e.kind)(wallet::WalletEventKind::PairingReplied); }),
              1);

    auto paired = bob.run(pairing::pairing_enter_link(bob.w, ctx, *confirm->second));
    ASSERT_TRUE(paired) << paired.error();
    EXPECT_EQ(paired->outcome, pairing::LinkResult::Outcome::Paired);
    auto b = bob.contacts();
    ASSERT_EQ(b.size(), 1u);
    // When the outcome is Paired, first carries the contact's id in hex; it is no link to pass on.
    EXPECT_EQ(paired->first, crypto::to_hex(b[0].id));
    EXPECT_EQ(*b[0].sas, *alice.contacts()[0].sas);
    // An invite link is no pairing text; a reply for no pairing is ignored.
    auto wrong = bob.run(pairing::pairing_enter_link(bob.w, ctx, link));
    EXPECT_EQ(wrong.error(), PairingError(Tag::TextRefused));
    // Bob is given his own reply, a well-formed text of the right family that fits no pairing he
    // could complete. That is a success with the outcome Ignored, whereas the invite link above is
    // an error.
    auto stray = bob.run(pairing::pairing_enter_link(bob.w, ctx, answer->reply_link));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->outcome, pairing::LinkResult::Outcome::Ignored);
}

// A mismatch on either side reaches the other wallet and removes the contact on both.
class Mismatch : public PairingFlow, public ::testing::WithParamInterface<bool> {};

TEST_P(Mismatch, RemovesTheContactOnBothSides) {
    pair_by_mail();
    // The events of the pairing itself are taken out first, so that what is found at the end was
    // raised by the refusal.
    alice.take_events();
    bob.take_events();
    const bool inviter_refuses = GetParam();
    TestWallet& refuser = inviter_refuses ? alice : bob;
    TestWallet& other = inviter_refuses ? bob : alice;
    // The id is copied now because the contact it comes from is deleted by the decision below.
    const auto id = refuser.contacts()[0].id;
    ASSERT_TRUE(refuser.run(pairing::pairing_sas(refuser.w, ctx, id, SasDecision::Mismatch)));
    // The refusing wallet drops its contact and its pairing row at once; it does not wait for the
    // other side to take the refusal.
    EXPECT_TRUE(refuser.contacts().empty());
    EXPECT_TRUE(refuser.pairings().empty());

    collect(other);
    EXPECT_TRUE(other.contacts().empty());
    EXPECT_TRUE(other.pairings().empty());
    // The last argument is the cause expected with the event: 2 for a mismatch, where other tests
    // here expect 1 for a reply that came too late and 3 for a card that was not the committed
    // one.
    EXPECT_TRUE(has_event(other.take_events(), wallet::WalletEventKind::PairingFailed, 2));
}
// Bool() runs the test twice: with false Bob, who answered, refuses, and with true Alice, who
// invited.
INSTANTIATE_TEST_SUITE_P(EitherSide, Mismatch, ::testing::Bool());

TEST_F(PairingFlow, ARefusalIsTakenOnlyWithinTheWindowAndOnlyFromTheContact) {
    pair_by_mail();
    const auto a_id = alice.contacts()[0].id;
    // The comparison window has closed: Bob's refusal no longer reaches Alice,
    // Bob's own contact goes all the same.
    bob.clock->advance(10 * 86'400);
    // Both clocks move by the same 864,000 s, so the window is over in both wallets and neither is
    // ahead of the other.
    alice.clock->advance(10 * 86'400);
    ASSERT_TRUE(bob.run(pairing::pairing_sas(bob.w, ctx, bob.contacts()[0].id, SasDecision::Mismatch)));
    EXPECT_TRUE(bob.contacts().empty());
    collect(alice);
    EXPECT_TRUE(alice.contact(a_id).has_value());
}

TEST_F(PairingFlow, SkipLeavesTheContactUnverifiedAndPendingOnesAreRefused) {
    pair_by_mail();
    const auto id = alice.contacts()[0].id;
    ASSERT_TRUE(alice.run(pairing::pairing_sas(alice.w, ctx, id, SasDecision::Skip)));
    auto c = alice.contact(id);
    EXPECT_EQ(c->state, store::ContactState::Paired);
    EXPECT_FALSE(c->verified_at);

    // A pending pairing has nothing to compare yet.
    invite(alice);
    // Alice now has two contacts, the paired one with a card and the new one without. The loop
    // picks the second by its missing card, so the test does not depend on the order of the list.
    for (const auto& pending : alice.contacts()) {
        if (pending.card) continue;
        auto r = alice.run(pairing::pairing_sas(alice.w, ctx, pending.id, SasDecision::Match));
        // The contact exists, but without a card it is answered as if it did not, and its state
        // stays as it was.
        EXPECT_EQ(r.error(), PairingError(Tag::NoSuchContact));
        EXPECT_EQ(alice.contact(pending.id)->state, store::ContactState::PendingInvite);
    }
}

TEST_F(PairingFlow, AReplyAfterTheWindowIsRefusedAndTheInviteeLearnsWhy) {
    auto link = invite(alice);
    auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", false, false));
    ASSERT_TRUE(answer);
    // One hour of invite and 4,200 s of window have passed for Alice.
    alice.clock->advance(3'600 + 4'200);
    // Alice is 7,800 s past the invite while Bob's clock has not moved. His pairing has therefore
    // not run out by his own time, and its end below comes from what Alice's pass sent him.
    collect(alice);
    EXPECT_FALSE(alice.contacts().empty());
    // The late reply must leave nothing of Bob's card in Alice's contact, which stays as a
    // placeholder.
    EXPECT_FALSE(alice.contacts()[0].card);
    collect(bob);
    EXPECT_TRUE(bob.contacts().empty());
    EXPECT_TRUE(has_event(bob.take_events(), wallet::WalletEventKind::PairingFailed, 1));
}

TEST_F(PairingFlow, AConfirmWhoseCardIsNotTheCommittedOneFailsWithReasonThree) {
    ctx.relay = nullptr;
    auto link = invite(alice);
    auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", true, false));
    ASSERT_TRUE(answer);
    // Carol answers the confirm instead of Alice, with a card of her own.
    TestWallet carol{3, runtime, kStart};
    // Carol makes a real invite of her own, which gives her a contact record holding a genuine
    // card and a mailbox. The forged confirm is built from that record.
    auto carol_link = invite(carol, invite_args("Carol"));
    auto carol_invite = invite::read_pair_link(carol_link, kTestNetwork).value();
    auto carol_contact = carol.contacts()[0];
    auto carol_card = card::decode_card(carol_contact.own_card, kTestNetwork).value();
    auto slot = pairing::mailbox_for_record(carol.w.keys, carol_contact).value();
    auto bob_pending = bob.contacts()[0];
    auto bob_card = card::decode_card(bob_pending.own_card, kTestNetwork).value();
    // The id is taken from the invite Bob really answered, so the confirm names his open pairing
    // and differs from a good one by its card and signer.
    auto invite_id = invite::read_pair_link(link, kTestNetwork)->fields.invite_id;
    EnvelopeContents c;
    c.type = MessageType::PairingConfirm;
    c.payload = pairing::encode_confirm(invite_id, carol_card);
    crypto::OsRandom rng;
    // Sealed to the key on the card Bob made for this pairing, so he can open it, and signed with
    // the mailbox keys of the record Carol's card came from. The envelope itself holds together;
    // what gives it away is that the card does not match the commitment in Alice's invite.
    auto forged = envelope::seal(kTestNetwork, bob_card.fields.encryption_key, SealHint::for_card(bob_card), c,
                                 &slot.signing, nullptr, rng)
                      .value();
    auto r = bob.run(pairing::pairing_enter_link(bob.w, ctx, link::answer_link(link::Kind::PairConfirm, forged)));
    ASSERT_TRUE(r) << r.error();
    // The call succeeds and says Ignored even though the pairing has ended. The failure shows in
    // the missing contact and in the event.
    EXPECT_EQ(r->outcome, pairing::LinkResult::Outcome::Ignored);
    EXPECT_TRUE(bob.contacts().empty());
    EXPECT_TRUE(has_event(bob.take_events(), wallet::WalletEventKind::PairingFailed, 3));
    (void)carol_invite;
}

TEST_F(PairingFlow, InPersonPairingByCard) {
    // Each side shows a card first, because that creates the contact which the later scan fills.
    // The scan then takes this side's contact id and the other side's link.
    auto a = alice.run(pairing::pairing_show_card(alice.w, ctx, "Alice", 0, std::nullopt));
    auto b = bob.run(pairing::pairing_show_card(bob.w, ctx, "Bob", 0, std::nullopt));
    ASSERT_TRUE(a && b);
    auto at_alice = alice.run(pairing::pairing_scan_card(alice.w, ctx, a->contact_id, b->link));
    auto at_bob = bob.run(pairing::pairing_scan_card(bob.w, ctx, b->contact_id, a->link));
    ASSERT_TRUE(at_alice) << at_alice.error();
    ASSERT_TRUE(at_bob) << at_bob.error();
    EXPECT_EQ(at_alice->state, store::ContactState::Paired);
    // Each wallet works out the code by itself from the two cards, so equal codes show that both
    // saw the same pair.
    EXPECT_EQ(at_alice->sas, at_bob->sas);
    auto marker = alice.read([&](store::StoreTx& tx) {
        return tx.get_setting("contact.inperson." + crypto::to_hex(a->contact_id)).value();
    });
    EXPECT_EQ(marker, "1");
    auto mb = alice.read([&](store::StoreTx& tx) { return sc::get_contact_mailboxes(tx, a->contact_id).value(); });
    ASSERT_TRUE(mb);
    EXPECT_EQ(mb->home_relay, "relay.example:443");

    // The text is a function and not a string, so Bob's invite is made only when its case runs.
    struct Case {
        const char* what;
        std::function<std::string()> text;
        store::ContactId id;
        Tag expected;
    };
    // A second card gives Alice a fresh placeholder, which the last three cases need. The first
    // case scans into the contact completed above and finds no open one; scanning the same card
    // into the placeholder gets past that and meets the duplicate.
    auto c = alice.run(pairing::pairing_show_card(alice.w, ctx, "Alice", 0, std::nullopt)).value();
    const std::vector<Case> cases = {
        {"the same card again", [&] { return b->link; }, a->contact_id, Tag::NoSuchContact},
        {"this wallet's own card", [&] { return c.link; }, c.contact_id, Tag::AlreadyPaired},
        {"a card of a contact paired before", [&] { return b->link; }, c.contact_id, Tag::AlreadyPaired},
        {"an invite link", [&] { return invite(bob); }, c.contact_id, Tag::TextRefused},
    };
    for (const auto& k : cases) {
        auto r = alice.run(pairing::pairing_scan_card(alice.w, ctx, k.id, k.text()));
        ASSERT_FALSE(r) << k.what;
        EXPECT_EQ(r.error().tag, k.expected) << k.what;
    }
}

TEST_F(PairingFlow, InviteChecksComeBeforeAnythingIsStored) {
    struct Case {
        const char* what;
        pairing::InviteArgs args;
        std::function<void(ContactRelayContext&)> change;
        Tag expected;
    };
    const std::vector<Case> cases = {
        {"another network", invite_args("Alice"),
         [](ContactRelayContext& c) { c.network = transport::RelayNetwork::Mainnet; }, Tag::OtherNetwork},
        {"words for a private pairing",
         invite_args("Alice", true, pairing::InviteExpiry::OneHour, std::nullopt, true),
         {},
         Tag::OtherClass},
        {"words while offline", invite_args("Alice", true), [](ContactRelayContext& c) { c.unavailable = 1; },
         Tag::Offline},
        {"words without meeting relays", invite_args("Alice", true),
         [](ContactRelayContext& c) { c.relays.meeting.clear(); }, Tag::WordsUnavailable},
        {"a home relay that is no relay",
         invite_args("Alice", false, pairing::InviteExpiry::OneHour, std::string("a b")),
         {},
         Tag::RelayText},
    };
    for (const auto& k : cases) {
        // Each case changes its own copy, so an emptied relay list or another network does not
        // reach the next case.
        auto c = ctx;
        // An empty std::function throws when called, and the cases whose fault lies in the
        // arguments have none to call.
        if (k.change) k.change(c);
        auto r = alice.run(pairing::pairing_invite(alice.w, c, k.args));
        ASSERT_FALSE(r) << k.what;
        EXPECT_EQ(r.error().tag, k.expected) << k.what;
    }
    // Looked at once after the loop: a single case that stored or posted something before its
    // check would show here.
    EXPECT_TRUE(alice.contacts().empty());
    EXPECT_TRUE(alice.pairings().empty());
    EXPECT_EQ(memory->posts, 0u);
}

// A relay whose name answers an address of this computer is refused when an
// invitation or a card names it, and when an invitation naming it is taken,
// before anything is stored; known relays are not looked up.
TEST_F(PairingFlow, ARelayNameOnThisComputerIsRefusedBeforeAnythingIsStored) {
    // The relay in memory treats these names as answering an address of this computer, and notes
    // in names_asked each name it was asked about.
    memory->local_names = {"inside.example"};
    const auto inside = std::string("inside.example");
    auto made = alice.run(
        pairing::pairing_invite(alice.w, ctx, invite_args("Alice", false, pairing::InviteExpiry::OneHour, inside)));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().tag, Tag::RelayText);
    auto shown = alice.run(pairing::pairing_show_card(alice.w, ctx, "Alice", 0, inside));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().tag, Tag::RelayText);
    // Bob's wallet sees no harm in the name; Alice's refuses his invitation.
    auto elsewhere = ctx;
    // Bob gets a relay of his own with no local names, so his invitation goes through. It also
    // keeps his look-up and posts out of the counts taken from memory below.
    elsewhere.relay = std::make_shared<MemoryRelay>();
    auto link = bob.run(
        pairing::pairing_invite(bob.w, elsewhere, invite_args("Bob", false, pairing::InviteExpiry::OneHour, inside)));
    ASSERT_TRUE(link) << link.error();
    auto taken = alice.run(pairing::pairing_accept(alice.w, ctx, link->link, "Alice", false, false));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().tag, Tag::RelayText);
    EXPECT_TRUE(alice.contacts().empty());
    EXPECT_TRUE(alice.pairings().empty());
    EXPECT_EQ(memory->posts, 0u);
    // One look-up for each of Alice's three attempts: the invitation, the shown card and the
    // invitation she tried to take.
    EXPECT_EQ(memory->names_asked, (std::vector<std::string>{inside, inside, inside}));
    // The wallet's own relay is never looked up.
    memory->names_asked.clear();
    invite(alice);
    EXPECT_TRUE(memory->names_asked.empty());
}

TEST_F(PairingFlow, InviteLifetimesAndTheAnswerGrace) {
    auto r =
        alice.run(pairing::pairing_invite(alice.w, ctx, invite_args("Alice", false, pairing::InviteExpiry::SevenDays)));
    ASSERT_TRUE(r);
    // Seven days are 604,800 s, and the result is in milliseconds: 1,800,604,800,000.
    EXPECT_EQ(r->expires_ms, (kStart + 604'800) * 1000);
    EXPECT_TRUE(r->words.empty());
    // An invite without words is just a link, so making one posts nothing.
    EXPECT_EQ(memory->posts, 0u);

    auto link = invite(alice);  // one hour
    // Bob stands 601 s past the invite's hour and is refused. Going back 101 s puts him 500 s past
    // it, where the same link is still taken. The refused attempt must therefore leave nothing
    // behind that blocks the second.
    bob.clock->advance(3'600 + 601);
    auto late = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", true, false));
    EXPECT_EQ(late.error(), PairingError(Tag::InviteExpired));
    bob.clock->advance(-101);
    auto in_grace = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", true, false));
    ASSERT_TRUE(in_grace) << in_grace.error();
    auto twice = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", true, false));
    EXPECT_EQ(twice.error(), PairingError(Tag::AlreadyPaired));
    // Alice's clock never moved, so this new invite too is 500 s past its hour for Bob. That is
    // within the grace, and the answer is about the class and not the time.
    auto private_expected = bob.run(pairing::pairing_accept(bob.w, ctx, invite(alice), "Bob", true, true));
    EXPECT_EQ(private_expected.error(), PairingError(Tag::OtherClass));
}

TEST_F(PairingFlow, AReplyThatCouldNotBePostedStillLeavesTheLink) {
    // The relay is refused by host and port together, as the wallet's home relay is written.
    memory->refusing.insert("relay.example:443");
    auto link = invite(alice);
    auto answer = bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", false, false));
    ASSERT_TRUE(answer) << answer.error();
    // A failed post is no error of the accept: the pairing is stored and the reply can still be
    // handed over as text.
    EXPECT_FALSE(answer->posted);
    EXPECT_EQ(bob.pairings().size(), 1u);
    EXPECT_TRUE(link::read_answer_link(answer->reply_link, link::Kind::PairReply));
}

TEST_F(PairingFlow, AFailedConfirmPostKeepsTheReplyForTheNextPass) {
    auto link = invite(alice);
    ASSERT_TRUE(bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", false, false)));
    // Set after Bob's reply has reached the relay, so what fails is Alice's confirm.
    memory->refusing.insert("relay.example:443");
    collect(alice);
    EXPECT_EQ(memory->held(), 1u);  // the reply stays
    memory->refusing.clear();
    collect(alice);
    EXPECT_EQ(collect(bob), 1u);
    EXPECT_EQ(bob.contacts()[0].state, store::ContactState::Paired);
    auto events = alice.take_events();
    // The same reply is worked through in two passes but must be announced once.
    EXPECT_EQ(std::count_if(
                  events.begin(), events.end(),
                  [](const auto& e) { return e.kind == decltype(e.kind)(wallet::WalletEventKind::PairingReplied); }),
              1);
}

// A reply the store could not take is no fault of the reply: it stays in
// the mailbox, the pass goes on without it, and the next pass takes it.
TEST_F(PairingFlow, AReplyTheStoreCouldNotTakeIsKeptAndTakenOnTheNextPass) {
    auto link = invite(alice);
    ASSERT_TRUE(bob.run(pairing::pairing_accept(bob.w, ctx, link, "Bob", false, false)));
    {
        // The block closes this second connection before Alice's wallet runs its pass.
        store::testing::RawDb raw(alice.dir / "wallet.sqlite3");
        // The trigger makes one insert fail, that of a setting whose key starts with
        // "contact.confirm."; the dot keeps "contact.confirmout." keys out of the pattern. Other
        // writes go on as usual.
        raw.exec(
            "CREATE TRIGGER no_confirm BEFORE INSERT ON settings WHEN NEW.key LIKE 'contact.confirm.%' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    auto pass = alice.run(pairing::collect_pairing_mail(alice.w, ctx));
    ASSERT_TRUE(pass) << pass.error();
    EXPECT_EQ(pass->kept, 1u);
    EXPECT_EQ(pass->handled, 0u);
    EXPECT_EQ(memory->held(), 1u);  // the reply stays
    // The contact is unchanged, so nothing of the failed step stayed in the store.
    EXPECT_EQ(alice.contacts()[0].state, store::ContactState::PendingInvite);
    {
        store::testing::RawDb raw(alice.dir / "wallet.sqlite3");
        raw.exec("DROP TRIGGER no_confirm");
    }
    EXPECT_EQ(collect(alice), 1u);
    EXPECT_EQ(alice.contacts()[0].state, store::ContactState::Paired);
    EXPECT_EQ(collect(bob), 1u);
    EXPECT_EQ(bob.contacts()[0].state, store::ContactState::Paired);
}

/// A relay kept in memory, but whose posts and drains on one meeting relay
/// never end by themselves and tell when they were stopped; the other
/// relays' drains begin once that one has begun (every drain of a find runs
/// on one strand).
class StallingRelay final : public PairingRelay {
  public:
    StallingRelay(std::shared_ptr<MemoryRelay> memory, std::string stalling)
        : memory_(std::move(memory)), stalling_(std::move(stalling)) {}
    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity& from,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override {
        if (relay.host != stalling_) co_return co_await memory_->post(relay, from, to, std::move(text));
        co_await stall();
        co_return std::unexpected(std::string("stopped"));
    }
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit) override {
        // The drains share one strand, so started_ and the gate need no lock.
        auto& gate = gate_of(co_await asio::this_coro::executor);
        boost::system::error_code ec;
        if (relay.host != stalling_) {
            // Cancelling a timer wakes only the waits already pending. A drain that comes after
            // the stalling one would wait for good, so it looks at started_ first and goes
            // straight on.
            if (!started_) co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return co_await memory_->take(relay, std::move(boxes), handle, limit);
        }
        started_ = true;
        gate.cancel();
        co_await stall();
        co_return std::unexpected(std::string("stopped"));
    }
    // A promise can be set once, so a test makes its own StallingRelay and lets one call stall in
    // it.
    std::promise<void> ended;

  private:
    /// Waits until stopped, and tells when it was.
    asio::awaitable<void> stall() {
        // The destructor sets the promise whether the wait returns after a cancel or the coroutine
        // is destroyed while suspended. A statement after the wait would miss the second case.
        struct Told {
            std::promise<void>& ended;
            ~Told() { ended.set_value(); }
        } told{ended};
        asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
        boost::system::error_code ec;
        // The timer never expires by itself, so a cancel is what ends this wait; its error goes
        // into ec instead of being thrown.
        co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    asio::steady_timer& gate_of(const asio::any_io_executor& ex) {
        // A timer needs an executor, which is first known inside a drain, so whichever drain
        // arrives first creates the gate.
        if (!gate_) gate_.emplace(ex, std::chrono::steady_clock::time_point::max());
        return *gate_;
    }
    std::shared_ptr<MemoryRelay> memory_;
    std::string stalling_;
    bool started_{false};
    std::optional<asio::steady_timer> gate_;
};

// The first find stops the drains still running on the other meeting relays.
TEST_F(PairingFlow, AFindByWordsStopsTheOtherDrains) {
    ctx.relays.meeting = {transport::address::relay_endpoint("one.example", 443, false),
                          transport::address::relay_endpoint("two.example", 443, false)};
    // The offer goes through the plain relay, so it lies on both meeting relays before Bob looks
    // for it through the stalling one.
    auto offered = alice.run(pairing::pairing_invite(alice.w, ctx, invite_args("Alice", true)));
    ASSERT_TRUE(offered) << offered.error();
    std::vector<std::string> typed;
    for (const auto& row : offered->words) typed.emplace_back(row.word);

    auto stalling = std::make_shared<StallingRelay>(memory, "two.example");
    auto stalled = stalling->ended.get_future();
    auto c = ctx;
    c.relay = stalling;
    auto found = bob.run(pairing::pairing_find_words(bob.w, c, typed));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, offered->link);
    // The limit turns a drain that is never stopped into a failed check instead of a test that
    // hangs.
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the drain of the other meeting relay was left running";
}

// A words invite that one meeting relay took gives the others five more
// seconds; a post still running then is dropped.
TEST_F(PairingFlow, AWordsInviteDropsThePostsStillRunningAfterItsGrace) {
    ctx.relays.meeting = {transport::address::relay_endpoint("one.example", 443, false),
                          transport::address::relay_endpoint("two.example", 443, false)};
    auto stalling = std::make_shared<StallingRelay>(memory, "two.example");
    auto stalled = stalling->ended.get_future();
    auto c = ctx;
    c.relay = stalling;
    auto offered = alice.run(pairing::pairing_invite(alice.w, c, invite_args("Alice", true)));
    ASSERT_TRUE(offered) << offered.error();
    // One relay that took the offer is enough: the words are complete although the other post
    // never finished.
    EXPECT_EQ(offered->words.size(), 5u);
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the post to the other meeting relay was left running";
}

}  // namespace
}  // namespace korvo::contact
