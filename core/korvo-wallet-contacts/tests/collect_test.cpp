// Collection rounds over many contacts: never more than 50 mailboxes a
// drain, the cursor carrying every contact round-robin across runs, and a
// relay that does not answer tried again after 30 s, 2 min, 10 min and then
// every 30 min, until it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "contacts_fixture.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/log/log.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/manage.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "korvo/wallet_contacts/sealed.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;

struct ManyContacts : ::testing::Test {
    ContactsEnv env;
    std::unique_ptr<TestWallet> w = env.wallet();
    std::uint32_t next{1};

    /// A paired contact whose mailboxes are on `relay` ("host:port").
    void add(const std::string& relay) {
        sc::ContactRecord c;
        c.id.fill(0);
        c.id[0] = static_cast<std::uint8_t>(next >> 8);
        c.id[1] = static_cast<std::uint8_t>(next);
        c.label = "c" + std::to_string(next);
        c.state = store::ContactState::Paired;
        c.created_at = c.updated_at = {env.clock->secs(), 0};
        c.slot = next;
        c.box_salt.fill(0x5A);
        sc::CardRecord card;
        card.card = {1, 2, 3};
        card.sig_key.fill(0);
        card.sig_key[0] = c.id[0];
        card.sig_key[1] = c.id[1];
        card.name = c.label;
        c.card = card;
        sc::MailboxRecord m;
        m.contact_id = c.id;
        m.peer_mailbox = "peer" + std::to_string(next) + "@" + relay;
        m.our_mailbox = "ours" + std::to_string(next) + "@" + relay;
        m.home_relay = relay;
        ASSERT_TRUE(w->write([&](store::StoreTx& s) -> store::StoreResult<void> {
            if (auto r = sc::put_contact(s, c); !r) return r;
            return sc::put_contact_mailboxes(s, m);
        }));
        ++next;
    }
    ContactCollectReport collect(CollectTrigger t = CollectTrigger::Foreground) {
        auto r = env.run(contacts_collect_only(env.ctx, *w->cw, t, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : ContactCollectReport{};
    }
    std::size_t drains_of(const std::string& relay, std::size_t from) {
        std::size_t n = 0;
        for (std::size_t i = from; i < env.relay->drains.size(); ++i) n += env.relay->drains[i].first == relay;
        return n;
    }
};

TEST_F(ManyContacts, RoundsDrainAtMostFiftyAndServeEveryContactInTurn) {
    for (int i = 0; i < 130; ++i) add("relay.example:443");
    struct Round {
        std::size_t mailboxes;
        const char* cursor;
    };
    for (const Round& r : std::vector<Round>{{50, "50"}, {50, "100"}, {50, "20"}, {50, "70"}}) {
        const auto before = env.relay->drains.size();
        auto report = collect();
        EXPECT_EQ(report.mailboxes, r.mailboxes);
        ASSERT_EQ(env.relay->drains.size(), before + 1);
        EXPECT_EQ(env.relay->drains.back().second, r.mailboxes);
        EXPECT_EQ(w->setting(std::string(store::settings_keys::kContactCursor)), r.cursor);
    }
    // 200 drains over 130 mailboxes: each asked for once or twice, none left out.
    ASSERT_EQ(env.relay->drained.size(), 130u);
    for (const auto& [box, n] : env.relay->drained) EXPECT_TRUE(n == 1 || n == 2) << box;
}

TEST_F(ManyContacts, ADeadRelayIsTriedAgainByTheTableAndServedOnceItAnswers) {
    const std::string dead = "dead.example:443";
    for (int i = 0; i < 3; ++i) add("relay.example:443");
    for (int i = 0; i < 2; ++i) add(dead);
    env.relay->down.insert(dead);

    auto first = collect();
    EXPECT_EQ(first.unreachable_relays, std::vector<std::string>{dead});
    std::vector<wallet::WalletEvent> told;
    for (auto& e : w->take_events())
        if (e.kind == decltype(e.kind)(WalletEventKind::HomeRelayUnreachable)) told.push_back(std::move(e));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].relay, dead) << "the relay travels in its own field";
    EXPECT_FALSE(told[0].via.has_value());
    // After each failure the relay is left alone for the table's delay and
    // tried again once it has passed; the other relay is drained every run.
    for (std::int64_t delay : {30, 120, 600, 1800, 1800}) {
        env.clock->advance(delay - 1);
        auto mark = env.relay->drains.size();
        auto skipped = collect();
        EXPECT_TRUE(skipped.unreachable_relays.empty()) << delay;
        EXPECT_EQ(drains_of(dead, mark), 0u) << delay;
        EXPECT_EQ(drains_of("relay.example:443", mark), 1u) << delay;
        env.clock->advance(1);
        mark = env.relay->drains.size();
        auto tried = collect();
        EXPECT_EQ(drains_of(dead, mark), 1u) << delay;
        EXPECT_EQ(tried.unreachable_relays, std::vector<std::string>{dead}) << delay;
    }
    // The relay answers again: it is drained and then taken every run.
    env.relay->down.clear();
    env.clock->advance(1800);
    auto back = collect();
    EXPECT_TRUE(back.unreachable_relays.empty());
    EXPECT_EQ(back.mailboxes, 5u);
    auto mark = env.relay->drains.size();
    env.clock->advance(1);
    collect();
    EXPECT_EQ(drains_of(dead, mark), 1u);
}

TEST_F(ManyContacts, APullStartsTheDeadRelaysOverAtOnce) {
    const std::string dead = "dead.example:443";
    add("relay.example:443");
    add(dead);
    env.relay->down.insert(dead);
    collect();
    auto mark = env.relay->drains.size();
    collect(CollectTrigger::Pull);
    EXPECT_EQ(drains_of(dead, mark), 1u);
}

// A collecting state that does not read is said once and replaced by an
// empty one; the relays are all tried in that run.
TEST_F(ManyContacts, AnUnreadableCollectingStateIsReplacedOnce) {
    add("relay.example:443");
    const std::string key(store::settings_keys::kContactBackoff);
    ASSERT_TRUE(w->write([&](store::StoreTx& s) { return s.set_setting(key, "{not json"); }));
    std::mutex mu;
    std::vector<log::Event> seen;
    auto previous = log::set_sink([&](const log::Event& e) {
        std::lock_guard lock(mu);
        seen.push_back(e);
    });
    const auto warned = [&] {
        std::lock_guard lock(mu);
        return std::count_if(seen.begin(), seen.end(), [](const log::Event& e) {
            return e.message == "contact collecting state not readable, started afresh" &&
                   e.level == log::Level::Warn && e.target == "korvo_wallet_contacts::collect";
        });
    };
    auto first = collect();
    EXPECT_EQ(first.mailboxes, 1u);
    EXPECT_EQ(warned(), 1);
    EXPECT_EQ(w->setting(key), "{}");
    collect();
    EXPECT_EQ(warned(), 1) << "said once, not at every run";
    log::set_sink(std::move(previous));
}

// Every line of a collection run, those of its parallel drains and of its
// store steps on the blocking pool included, is written inside the run's span.
TEST_F(ManyContacts, EveryLineOfARunIsInsideItsSpan) {
    const std::string dead = "dead.example:443";
    add("relay.example:443");
    add(dead);
    env.relay->down.insert(dead);
    ASSERT_TRUE(w->write(
        [&](store::StoreTx& s) { return s.set_setting(std::string(store::settings_keys::kContactBackoff), "[]"); }));
    std::mutex mu;
    std::vector<log::Event> seen;
    auto previous = log::set_sink([&](const log::Event& e) {
        std::lock_guard lock(mu);
        seen.push_back(e);
    });
    auto in_run = [&]() -> asio::awaitable<Result<ContactCollectReport>> {
        wallet::SpanGuard span(wallet::operation_span(w->cw->wallet(), "contacts_collect_only"));
        auto collecting = contacts_collect_only(env.ctx, *w->cw, CollectTrigger::Foreground, std::nullopt);
        co_return co_await std::move(collecting);
    };
    auto report = env.run(in_run());
    log::set_sink(std::move(previous));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->unreachable_relays, std::vector<std::string>{dead});
    std::size_t ours = 0;
    for (const auto& e : seen) {
        if (!e.target.starts_with("korvo_wallet_contacts::")) continue;
        ++ours;
        ASSERT_FALSE(e.spans.empty()) << e.message;
        EXPECT_EQ(e.spans.front().name, "contacts_collect_only") << e.message;
    }
    EXPECT_GE(ours, 3u) << "the afresh warning, the relay that did not answer and the collected count";
}

/// The relay side of the tests where the drains (and takes) of the slow
/// relays do not end before another drain began (within a generous limit,
/// after which the slow relay counts as not answering): a slow relay drained
/// one after another with the rest is seen, not waited out. A silent slow
/// relay never answers: once another drain began, its drain runs to the end
/// of its limit on the wallet clock and fails as a relay not answering.
class WaitingRelay final : public MailboxRelay {
  public:
    WaitingRelay(std::shared_ptr<MemoryRelay> inner, std::set<std::string> slow,
                 std::shared_ptr<MovableClock> silent_on = nullptr)
        : inner_(std::move(inner)), slow_(std::move(slow)), clock_(std::move(silent_on)) {}
    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity& from,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override {
        auto posting = inner_->post(relay, from, to, std::move(text));
        co_return co_await std::move(posting);
    }
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit = std::nullopt) override {
        auto draining = drain(relay, std::move(boxes), std::move(handle), limit);
        auto r = co_await std::move(draining);
        if (!r) co_return std::unexpected(r.error().text);
        co_return std::expected<void, std::string>{};
    }
    asio::awaitable<std::expected<void, RelayFailure>> drain(const transport::RelayEndpoint& relay,
                                                             std::vector<transport::RelayIdentity> boxes,
                                                             Handler handle, Limit limit = std::nullopt) override {
        const auto started = clock_ ? clock_->secs() : 0;
        ++begun_;
        if (slow_.count(MemoryRelay::key_of(relay))) {
            ++slow_begun_;
            // A slow relay waits for another drain to begin; a silent one
            // (on the clock) for every other silent one, so that none runs
            // its limit out before the others began.
            const auto begun = [&] { return clock_ ? slow_begun_.load() >= slow_.size() : begun_.load() >= 2; };
            asio::steady_timer tick(co_await asio::this_coro::executor);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!begun()) {
                if (std::chrono::steady_clock::now() >= give_up)
                    co_return std::unexpected(RelayFailure{true, "held up by the relays after it"});
                tick.expires_after(std::chrono::milliseconds(5));
                co_await tick.async_wait(asio::use_awaitable);
            }
            if (clock_) {
                {
                    std::lock_guard l(mu_);
                    silent_limits.push_back(limit);
                }
                if (limit) {
                    const auto end = started + std::chrono::ceil<std::chrono::seconds>(*limit).count();
                    if (clock_->secs() < end) clock_->set(end);
                }
                co_return std::unexpected(RelayFailure{true, "relay is not answering"});
            }
        }
        auto draining = inner_->drain(relay, std::move(boxes), std::move(handle), limit);
        co_return co_await std::move(draining);
    }

    /// The limit each drain of a silent relay was given.
    std::vector<Limit> silent_limits;

  private:
    std::shared_ptr<MemoryRelay> inner_;
    std::set<std::string> slow_;
    std::shared_ptr<MovableClock> clock_;
    std::atomic<std::size_t> begun_{0}, slow_begun_{0};
    std::mutex mu_;
};

TEST_F(ManyContacts, ASlowRelayHoldsUpNoneOfTheOthers) {
    const std::string slow = "aaa.example:443";  // first in the plan's order
    add(slow);
    add("zzz.example:443");
    env.ctx.relay = std::make_shared<WaitingRelay>(env.relay, std::set<std::string>{slow});
    auto report = collect();
    EXPECT_TRUE(report.unreachable_relays.empty());
    EXPECT_EQ(report.mailboxes, 2u);
    EXPECT_EQ(env.relay->drains.size(), 2u);
}

// B has moved its mailboxes for A to a new salt and still watches the old
// ones. A message in the old mailbox keeps the old salt's marker; only one
// that opened under the new salt drops it.
TEST(MovedMailboxes, OnlyAMessageUnderTheNewSaltDropsThePreviousSaltMarker) {
    ContactsEnv env;
    auto a = env.wallet(), b = env.wallet();
    auto [b_at_a, a_at_b] = env.pair(*a, *b);
    const auto keys_a = a->cw->keys().value();
    const auto keys_b = b->cw->keys().value();
    const std::string marker = std::string(store::settings_keys::kContactOldSalt) + id_text(a_at_b.id);

    // The move at B: a new salt, the old one kept with the previous home.
    const auto old_boxes = wallet::db_tasks::read_contact_with_mailboxes(b->env(), a_at_b.id).value().mailboxes;
    auto moved = a_at_b;
    moved.box_salt.fill(0x6E);
    auto new_slot = contact::pairing::mailbox_for_slot(keys_b, moved.account, moved.slot, moved.box_salt).value();
    auto new_card = contact::pairing::own_card(new_slot, keys_b.network, env.ctx.relays.own, 0, "Bob").value();
    sc::MailboxRecord boxes = old_boxes;
    boxes.our_mailbox = new_card.fields.mailbox;
    boxes.previous = sc::PreviousHome{
        old_boxes.home_relay, old_boxes.peer_mailbox, old_boxes.our_mailbox, {env.clock->secs() + 7 * 86'400, 0}};
    moved.own_card = new_card.bytes;
    ASSERT_TRUE(b->write([&](store::StoreTx& s) -> store::StoreResult<void> {
        if (auto r = sc::put_contact(s, moved); !r) return r;
        if (auto r = sc::put_contact_mailboxes(s, boxes); !r) return r;
        return s.set_setting(marker, "{\"salt\":\"" + crypto::to_hex(a_at_b.box_salt) + "\"}");
    }));

    // A notice from A sealed to one of B's cards, in that card's mailbox.
    auto send_to = [&](const contact::ContactCard& card) {
        ContactMessage m;
        m.kind = ContactMessageKind::Notice;
        m.payload = {'{', '}'};
        auto contents = envelope_contents(m, static_cast<std::uint64_t>(env.clock->secs()));
        auto own = contact::pairing::mailbox_for_record(keys_a, b_at_a).value();
        crypto::OsRandom rng;
        auto sealed = contact::envelope::seal(keys_a.network, card.fields.encryption_key,
                                              contact::SealHint::for_card(card), contents, &own.signing, nullptr, rng);
        ASSERT_TRUE(sealed);
        env.relay->put(card.fields.mailbox, env.ctx.relay_network, contact::envelope::armor(*sealed));
    };
    auto collect_b = [&] {
        auto r = env.run(contacts_collect_only(env.ctx, *b->cw, CollectTrigger::Pull, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? r->messages : 0;
    };
    const auto old_card = contact::card::decode_card(b_at_a.card->card, keys_a.network).value();
    auto sealed_in = [&] {
        return b->read([&](store::StoreTx& s) { return sc::get_contact(s, a_at_b.id); }).value().value().last_sealed_in;
    };
    ASSERT_FALSE(sealed_in());
    send_to(old_card);
    EXPECT_EQ(collect_b(), 1u);
    EXPECT_TRUE(sealed_in());  // it opened, under the old salt
    EXPECT_TRUE(b->setting(marker));
    send_to(new_card);
    EXPECT_EQ(collect_b(), 1u);
    EXPECT_FALSE(b->setting(marker));
    EXPECT_EQ(env.relay->held(), 0u);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;

// Housekeeping of the pairings in the run: an invite nobody answered is
// ended an hour after its deadline, reported and announced.
TEST(CollectPairings, AnInviteNobodyAnsweredEndsAnHourPastItsDeadline) {
    ContactsEnv env;
    auto a = env.wallet();
    auto pa = a->cw->pairing().value();
    contact::pairing::InviteArgs args;
    args.name = "Alice";
    auto invite = env.run(contact::pairing::pairing_invite(pa, env.ctx.pairing(), args));
    ASSERT_TRUE(invite) << invite.error();
    a->take_events();

    // Deadline: the hour of the invite and 600 s of grace; then the sweep's hour.
    env.clock->advance(3'600 + 600 + 3'599);
    auto early = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->failed_pairings.empty());
    EXPECT_EQ(a->contacts().size(), 1u);

    env.clock->advance(1);
    auto run = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_EQ(run->failed_pairings.size(), 1u);
    EXPECT_EQ(run->failed_pairings[0], (FailedPairing{invite->contact_id, contact::pairing::kCauseExpired}));
    EXPECT_TRUE(a->contacts().empty());
    bool announced = false;
    for (const auto& e : a->take_events())
        announced |= e.kind == decltype(e.kind)(WalletEventKind::PairingFailed) && e.contact_id == invite->contact_id &&
                     e.pairing_failure == contact::pairing::kCauseExpired;
    EXPECT_TRUE(announced);
}

// A pairing mailbox the run could not drain is named among the relays that
// failed, as a contact's relay is.
TEST(CollectPairings, APairingMailboxThatCouldNotBeDrainedNamesItsRelay) {
    ContactsEnv env;
    auto a = env.wallet();
    contact::pairing::InviteArgs args;
    args.name = "Alice";
    ASSERT_TRUE(env.run(contact::pairing::pairing_invite(a->cw->pairing().value(), env.ctx.pairing(), args)));
    a->take_events();
    env.relay->down.insert(std::string(kRelayHost) + ":443");
    auto run = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->unreachable_relays, std::vector<std::string>{std::string(kRelayHost) + ":443"});
    EXPECT_EQ(a->count(WalletEventKind::HomeRelayUnreachable), 1u);
}

// Pairings whose mailboxes are on relays that never answer are drained side
// by side, each within what is left of the run: their limits do not add up,
// the run ends at its limit by the wallet clock, and the contacts' mailboxes
// it had no time left for are drained by the next run. The words search
// gives each meeting relay 20 s, all of them at once.
TEST(CollectPairings, RelaysThatNeverAnswerShareTheRunsLimitSideBySide) {
    ContactsEnv env;
    auto a = env.wallet(), c = env.wallet();
    env.pair(*a, *c);
    auto at = [&](const char* host) {
        auto ctx = env.ctx;
        ctx.relays.own = transport::address::relay_endpoint(host, 443, false);
        return ctx.pairing();
    };
    contact::pairing::InviteArgs args;
    args.name = "Alice";
    for (const char* host : {"p1.example", "p2.example"}) {
        auto invite = env.run(contact::pairing::pairing_invite(a->cw->pairing().value(), at(host), args));
        ASSERT_TRUE(invite) << host << ": " << invite.error();
    }
    a->take_events();
    const std::set<std::string> silent{"p1.example:443", "p2.example:443"};
    auto relay = std::make_shared<WaitingRelay>(env.relay, silent, env.clock);
    env.ctx.relay = relay;
    env.ctx.run_limit = std::chrono::seconds(100);
    const auto start = env.clock->secs();
    auto run = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(relay->silent_limits, (std::vector<MailboxRelay::Limit>{std::chrono::milliseconds(100'000),
                                                                      std::chrono::milliseconds(100'000)}));
    EXPECT_EQ(std::set<std::string>(run->unreachable_relays.begin(), run->unreachable_relays.end()), silent);
    EXPECT_EQ(env.clock->secs(), start + 100) << "the run went past its limit";
    EXPECT_EQ(run->mailboxes, 0u) << "a drain began after the run's limit";
    env.ctx.relay = env.relay;
    auto next = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->mailboxes, 1u);
    EXPECT_TRUE(next->unreachable_relays.empty());

    // The words search, on two meeting relays that never answer.
    env.ctx.relays.meeting = {transport::address::relay_endpoint("m1.example", 443, false),
                              transport::address::relay_endpoint("m2.example", 443, false)};
    auto meeting =
        std::make_shared<WaitingRelay>(env.relay, std::set<std::string>{"m1.example:443", "m2.example:443"}, env.clock);
    env.ctx.relay = meeting;
    const auto searched = env.clock->secs();
    auto found = env.run(contact::pairing::pairing_find_words(a->cw->pairing().value(), env.ctx.pairing(),
                                                              {"kitty", "bunny", "vixen", "bear", "tigress"}));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().tag, contact::PairingError::Tag::RelayFailed) << found.error();
    EXPECT_EQ(meeting->silent_limits,
              (std::vector<MailboxRelay::Limit>{std::chrono::milliseconds(20'000), std::chrono::milliseconds(20'000)}));
    EXPECT_EQ(env.clock->secs(), searched + 20);
}

// A reply this wallet cannot take now (its own stored card for the pairing
// does not read) stays on the relay; the contacts' mailboxes are drained
// all the same and the run succeeds.
TEST(CollectPairings, AReplyThatCannotBeTakenHoldsBackNoContactMailbox) {
    ContactsEnv env;
    auto a = env.wallet(), b = env.wallet(), c = env.wallet();
    env.pair(*a, *c);
    auto pctx = env.ctx.pairing();
    contact::pairing::InviteArgs args;
    args.name = "Alice";
    auto invite = env.run(contact::pairing::pairing_invite(a->cw->pairing().value(), pctx, args));
    ASSERT_TRUE(invite) << invite.error();
    ASSERT_TRUE(
        env.run(contact::pairing::pairing_accept(b->cw->pairing().value(), pctx, invite->link, "Bob", false, false)));
    for (auto contact : a->contacts()) {
        if (contact.state == store::ContactState::Paired) continue;
        contact.own_card = {0xFF, 0x00};
        ASSERT_TRUE(a->write([&](store::StoreTx& s) { return sc::put_contact(s, contact); }));
    }
    const auto held = env.relay->held();
    auto run = env.run(contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Foreground, std::nullopt));
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->pairings, 0u);
    EXPECT_EQ(run->mailboxes, 1u) << "the contact's mailbox was drained";
    EXPECT_EQ(env.relay->held(), held) << "the reply waits for the next run";
}

// The run's drains end within its limit by the wallet clock: each is given
// what is left, and one whose turn comes later waits for the next run.
TEST_F(ManyContacts, ARunsDrainsEndWithinItsLimit) {
    for (const char* relay :
         {"r1.example:443", "r2.example:443", "r3.example:443", "r4.example:443", "r5.example:443", "r6.example:443"})
        add(relay);
    env.ctx.run_limit = std::chrono::seconds(100);
    env.relay->on_drain = [&](const std::string&) { env.clock->advance(60); };
    auto report = collect();
    ASSERT_EQ(env.relay->limits.size(), 2u);
    EXPECT_EQ(env.relay->limits[0], std::chrono::milliseconds(100'000));
    EXPECT_EQ(env.relay->limits[1], std::chrono::milliseconds(40'000));
    EXPECT_EQ(report.mailboxes, 2u);
    EXPECT_TRUE(report.unreachable_relays.empty());
    // The next run takes the others.
    env.clock->advance(1);
    env.relay->on_drain = nullptr;
    const auto before = env.relay->drains.size();
    collect();
    EXPECT_GE(env.relay->drains.size() - before, 4u);
}

// Two wallets paired in person: the first run of each moves its mailbox
// for the other and sends the card update; the other's next run takes it,
// and mail then goes to the new mailboxes.
TEST(CollectPairings, InPersonContactsMoveTheirMailboxesThroughTheRuns) {
    ContactsEnv env;
    auto a = env.wallet(), b = env.wallet();
    auto pctx = env.ctx.pairing();
    auto pa = a->cw->pairing().value();
    auto pb = b->cw->pairing().value();
    auto shown_a = env.run(contact::pairing::pairing_show_card(pa, pctx, "Alice", 0, std::nullopt));
    auto shown_b = env.run(contact::pairing::pairing_show_card(pb, pctx, "Bob", 0, std::nullopt));
    ASSERT_TRUE(shown_a && shown_b);
    ASSERT_TRUE(env.run(contact::pairing::pairing_scan_card(pa, pctx, shown_a->contact_id, shown_b->link)));
    ASSERT_TRUE(env.run(contact::pairing::pairing_scan_card(pb, pctx, shown_b->contact_id, shown_a->link)));
    const auto b_at_a = shown_a->contact_id;
    const auto a_at_b = shown_b->contact_id;
    auto boxes = [](TestWallet& t, const store::ContactId& id) {
        return wallet::db_tasks::read_contact_with_mailboxes(t.env(), id).value().mailboxes;
    };
    const auto a_before = boxes(*a, b_at_a);
    const auto b_before = boxes(*b, a_at_b);

    auto run = [&](TestWallet& t) {
        auto r = env.run(contacts_collect_only(env.ctx, *t.cw, CollectTrigger::Foreground, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : ContactCollectReport{};
    };
    EXPECT_EQ(run(*a).outbox, 1u);  // A moved and posted its card update
    EXPECT_NE(boxes(*a, b_at_a).our_mailbox, a_before.our_mailbox);
    a->take_events();
    b->take_events();
    run(*b);  // B takes A's update, then moves and posts its own
    EXPECT_EQ(boxes(*b, a_at_b).peer_mailbox, boxes(*a, b_at_a).our_mailbox);
    EXPECT_NE(boxes(*b, a_at_b).our_mailbox, b_before.our_mailbox);
    bool updated = false;
    for (const auto& e : b->take_events()) updated |= e.kind == decltype(e.kind)(WalletEventKind::ContactUpdated);
    EXPECT_TRUE(updated);
    run(*a);  // A takes B's update
    EXPECT_EQ(boxes(*a, b_at_a).peer_mailbox, boxes(*b, a_at_b).our_mailbox);
    // Nothing more to move, nothing left waiting.
    EXPECT_EQ(run(*a).outbox, 0u);
    EXPECT_EQ(run(*b).outbox, 0u);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;

// A card A attaches to a message it sends B: a pairing step or a key check
// brings it (newer name and number, same mailbox) and B takes it; a notice
// carries no card, and an attached card never moves A to another mailbox.
TEST(AttachedCards, ACardAttachedToAPairingStepOrKeyCheckRenamesTheContact) {
    struct Case {
        const char* what;
        ContactMessageKind kind;
        bool other_mailbox;
        bool taken;
    };
    const std::vector<Case> cases{
        {"pairing step", ContactMessageKind::PairingReply, false, true},
        {"notice", ContactMessageKind::Notice, false, false},
        {"pairing step naming another mailbox", ContactMessageKind::PairingReply, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ContactsEnv env;
        auto a = env.wallet(), b = env.wallet();
        auto [b_at_a, a_at_b] = env.pair(*a, *b);
        const auto keys_a = a->cw->keys().value();
        const auto own = contact::pairing::mailbox_for_record(keys_a, b_at_a).value();
        auto fields = contact::card::decode_card(b_at_a.own_card, keys_a.network).value().fields;
        const auto boxes_before = wallet::db_tasks::read_contact_with_mailboxes(b->env(), a_at_b.id).value().mailboxes;
        fields.name = "Alicia";
        ++fields.sequence;
        if (k.other_mailbox) {
            auto elsewhere =
                contact::pairing::mailbox_for_slot(keys_a, b_at_a.account, b_at_a.slot + 1, b_at_a.box_salt).value();
            fields.mailbox = contact::pairing::own_card(elsewhere, keys_a.network, env.ctx.relays.own, 0, "x")
                                 .value()
                                 .fields.mailbox;
        }
        auto renamed = contact::card::encode_card(keys_a.network, fields, own.signing);
        ASSERT_TRUE(renamed);

        ContactMessage m;
        m.kind = k.kind;
        m.payload = {'{', '}'};
        auto contents = envelope_contents(m, static_cast<std::uint64_t>(env.clock->secs()));
        contents.sender_card = *renamed;
        const auto to = contact::card::decode_card(b_at_a.card->card, keys_a.network).value();
        crypto::OsRandom rng;
        auto sealed = contact::envelope::seal(keys_a.network, to.fields.encryption_key, contact::SealHint::for_card(to),
                                              contents, &own.signing, nullptr, rng);
        ASSERT_TRUE(sealed);
        env.relay->put(to.fields.mailbox, env.ctx.relay_network, contact::envelope::armor(*sealed));
        auto r = env.run(contacts_collect_only(env.ctx, *b->cw, CollectTrigger::Pull, std::nullopt));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->messages, 1u);
        EXPECT_EQ(env.relay->held(), 0u) << "acknowledged either way";

        const auto after = b->read([&](store::StoreTx& s) { return sc::get_contact(s, a_at_b.id); }).value().value();
        ASSERT_TRUE(after.card);
        EXPECT_EQ(after.card->name, k.taken ? "Alicia" : a_at_b.card->name);
        EXPECT_EQ(after.card->seq, k.taken ? fields.sequence : a_at_b.card->seq);
        EXPECT_EQ(b->count(WalletEventKind::ContactUpdated), k.taken ? 1u : 0u);
        const auto boxes_after = wallet::db_tasks::read_contact_with_mailboxes(b->env(), a_at_b.id).value().mailboxes;
        EXPECT_EQ(boxes_after.peer_mailbox, boxes_before.peer_mailbox);
    }
}

// A sealed slate handed over by hand with A's newer card attached: opening
// it on B takes the card, as a message in the mailboxes would.
TEST(AttachedCards, ASealedSlateOpenedByHandBringsItsCardAlong) {
    ContactsEnv env;
    auto a = env.wallet(), b = env.wallet();
    auto [b_at_a, a_at_b] = env.pair(*a, *b);
    const auto keys_a = a->cw->keys().value();
    const auto own = contact::pairing::mailbox_for_record(keys_a, b_at_a).value();
    auto fields = contact::card::decode_card(b_at_a.own_card, keys_a.network).value().fields;
    fields.name = "Alicia";
    ++fields.sequence;
    auto renamed = contact::card::encode_card(keys_a.network, fields, own.signing);
    ASSERT_TRUE(renamed);

    std::ifstream in(std::filesystem::path(KORVO_SLATE_GOLDEN_DIR) / "S1.v3.json");
    const std::string slate((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(slate.empty());
    ContactMessage m;
    m.kind = ContactMessageKind::Slate;
    m.payload.assign(slate.begin(), slate.end());
    auto contents = envelope_contents(m, static_cast<std::uint64_t>(env.clock->secs()));
    contents.sender_card = *renamed;
    const auto to = contact::card::decode_card(b_at_a.card->card, keys_a.network).value();
    crypto::OsRandom rng;
    auto sealed = contact::envelope::seal(keys_a.network, to.fields.encryption_key, contact::SealHint::for_card(to),
                                          contents, &own.signing, nullptr, rng);
    ASSERT_TRUE(sealed);

    auto view = env.run(sealed_open(*b->cw, contact::envelope::armor(*sealed)));
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_EQ(view->contact, std::optional<store::ContactId>(a_at_b.id));
    const auto after = b->read([&](store::StoreTx& s) { return sc::get_contact(s, a_at_b.id); }).value().value();
    ASSERT_TRUE(after.card);
    EXPECT_EQ(after.card->name, "Alicia");
    EXPECT_EQ(b->count(WalletEventKind::ContactUpdated), 1u);
    EXPECT_TRUE(after.last_sealed_in);

    // Finalizing the same text opens it first, in the opening's own span
    // inside the call's; a payment is no answer to finalize.
    std::mutex mu;
    std::vector<log::Event> seen;
    auto previous = log::set_sink([&](const log::Event& e) {
        std::lock_guard lock(mu);
        seen.push_back(e);
    });
    auto finalize_run = [&]() -> asio::awaitable<Result<SealedFinalized>> {
        wallet::SpanGuard call(wallet::operation_span(b->cw->wallet(), "sealed_finalize"));
        auto finalizing = sealed_finalize(*b->cw, contact::envelope::armor(*sealed));
        co_return co_await std::move(finalizing);
    };
    auto finalized = env.run(finalize_run());
    log::set_sink(std::move(previous));
    ASSERT_FALSE(finalized);
    EXPECT_EQ(finalized.error().message(), "a slate at stage S1 is not taken here");
    const auto opened =
        std::find_if(seen.begin(), seen.end(), [](const log::Event& e) { return e.message == "sealed slate opened"; });
    ASSERT_NE(opened, seen.end());
    std::vector<std::string> names;
    for (const auto& sp : opened->spans) names.push_back(sp.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sealed_finalize", "sealed_open"}));
    ASSERT_FALSE(opened->spans.empty());
    EXPECT_EQ(opened->spans.back().fields.front().name, "wallet");
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing

namespace korvo::wallet_contacts::testing {
namespace {

using contact::pairing::SasDecision;
using wallet::WalletEventKind;

// The verdicts on the short words travel through the contacts' mailboxes:
// a pairing is verified on a side only once both said they match, in
// either order; a mismatch said on either side ends it on both, and the
// side told hears it as a failed pairing; a side whose peer never tells
// (an older wallet) keeps the pairing paired and unverified.
TEST(PairingWords, VerifiedOnlyWhenBothMatchedAndEndedOnBothByAMismatch) {
    struct Say {
        bool inviter;  // else the invitee
        SasDecision decision;
        bool tell;  // posts its verdict (an older wallet does not)
    };
    struct Case {
        const char* what;
        std::vector<Say> says;
        std::optional<store::ContactState> at_inviter, at_invitee;  // none: gone
    };
    using S = store::ContactState;
    const std::vector<Case> cases = {
        {"the inviter first",
         {{true, SasDecision::Match, true}, {false, SasDecision::Match, true}},
         S::Verified,
         S::Verified},
        {"the invitee first",
         {{false, SasDecision::Match, true}, {true, SasDecision::Match, true}},
         S::Verified,
         S::Verified},
        {"one side only", {{true, SasDecision::Match, true}}, S::Paired, S::Paired},
        {"an older invitee that never tells",
         {{true, SasDecision::Match, true}, {false, SasDecision::Match, false}},
         S::Paired,
         S::Verified},
        {"the invitee does not match",
         {{true, SasDecision::Match, true}, {false, SasDecision::Mismatch, true}},
         std::nullopt,
         std::nullopt},
        {"the inviter does not match",
         {{false, SasDecision::Match, true}, {true, SasDecision::Mismatch, true}},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& k : cases) {
        ContactsEnv env;
        auto a = env.wallet();
        auto b = env.wallet();
        auto [at_a, at_b] = env.pair(*a, *b, false);
        auto pctx = env.ctx.pairing();
        for (const auto& say : k.says) {
            auto& t = say.inviter ? *a : *b;
            const auto id = say.inviter ? at_a.id : at_b.id;
            const bool matched = say.decision == SasDecision::Match;
            if (say.tell && !matched) {
                EXPECT_TRUE(env.run(post_words_notice(env.ctx, *t.cw, id, false))) << k.what;
            }
            auto p = t.cw->pairing().value();
            ASSERT_TRUE(env.run(contact::pairing::pairing_sas(p, pctx, id, say.decision))) << k.what;
            if (say.tell && matched) {
                EXPECT_TRUE(env.run(post_words_notice(env.ctx, *t.cw, id, true))) << k.what;
            }
            for (auto* w : {a.get(), b.get()})
                ASSERT_TRUE(env.run(contacts_collect_only(env.ctx, *w->cw, CollectTrigger::Pull, std::nullopt)))
                    << k.what;
        }
        auto state = [](TestWallet& t, const store::ContactId& id) -> std::optional<store::ContactState> {
            auto c = t.read([&](store::StoreTx& s) { return sc::get_contact(s, id); }).value();
            if (!c) return std::nullopt;
            return c->state;
        };
        EXPECT_EQ(state(*a, at_a.id), k.at_inviter) << k.what;
        EXPECT_EQ(state(*b, at_b.id), k.at_invitee) << k.what;
        // The side that was told of the mismatch hears it as a failed pairing.
        const bool told_a = !k.at_inviter && !k.says.back().inviter;
        const bool told_b = !k.at_invitee && k.says.back().inviter;
        for (auto [t, id, told] : {std::tuple{a.get(), at_a.id, told_a}, std::tuple{b.get(), at_b.id, told_b}}) {
            bool failed = false;
            for (const auto& e : t->take_events())
                failed |= e.kind == decltype(e.kind)(WalletEventKind::PairingFailed) && e.contact_id == id_text(id) &&
                          e.pairing_failure == contact::pairing::kCauseWordsMismatch;
            EXPECT_EQ(failed, told) << k.what;
        }
    }
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
