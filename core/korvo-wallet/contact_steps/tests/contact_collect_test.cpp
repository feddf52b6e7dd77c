// Collect steps on a real database: the receive cap, whose slate a contact
// may handle, seen hashes, sealed-in times, the relay back-off, folding,
// and the two text conversions.
#include "korvo/wallet/contact_collect.hpp"
#include "contact_steps_fixture.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::wallet {
namespace {

using store::ContactState;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using namespace testing;  // NOLINT
namespace sc = store::contacts;
namespace sk = store::settings_keys;

// Every expected time in these tests is an offset from this second. The back-off test expects
// kCollectNow plus a delay without setting the clock first, so the fixture's clock has to start at
// this value; changing one without the other breaks those strings.
constexpr std::int64_t kCollectNow = 1'800'000'000;

// Each test gets a new fixture object, so rows, markers and the cursor do not carry over from one
// test to the next. Contact 1 is verified and contact 2 is merely paired; both exist before the
// test body runs.
class CollectSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
            add_contact(s, contact_row(1, ContactState::Verified));
            add_contact(s, contact_row(2, ContactState::Paired));
        });
    }
    /// `n` open receipts from the contact: received, with a stored answer.
    void open_receipts(std::uint8_t contact, std::uint8_t first, int n) {
        // The slate id is built from the contact and a running number, so later calls must
        // continue where the earlier ones stopped. Calls with first 0 and n 9, then first 9 and n
        // 1, give second bytes 0 to 8 and then 9, ten distinct slates.
        seed(*w.env->store, [&](store::StoreTx& s) {
            for (int i = 0; i < n; ++i) {
                store::SlateId slate{};
                slate[0] = contact;
                slate[1] = static_cast<std::uint8_t>(first + i);
                add_tx(s, slate, TxDirection::Incoming, TxStatus::Received);
                add_slate(s, slate, SlateStage::S2, "{}");
                // The transaction is added here without a contact, so this link is what ties the
                // receipt to one. The per-contact count in the cap test depends on it.
                ASSERT_TRUE(store::extra::link_slate_contact(s, slate, cid(contact)).has_value());
            }
        });
    }
};

// Two limits are checked, ten open receipts for one contact and a hundred over all contacts. The
// answer is a plain false when a limit is reached, not an error, so value() can be read in each
// case.
TEST_F(CollectSteps, TheReceiveCapCountsOpenReceiptsOfContacts) {
    open_receipts(1, 0, 9);
    // Slate 200 is not stored, so it stands for a new receipt. With nine open it would become the
    // tenth and is let in; after the next call ten are open and the same question is refused.
    EXPECT_TRUE(db_tasks::check_contact_receive_cap(*w.env, sid(200), cid(1)).value());
    open_receipts(1, 9, 1);
    EXPECT_FALSE(db_tasks::check_contact_receive_cap(*w.env, sid(200), cid(1)).value()) << "ten from this contact";
    EXPECT_TRUE(db_tasks::check_contact_receive_cap(*w.env, sid(200), cid(2)).value());
    // This is the id of the first receipt made above, contact byte 1 and number 0. Contact 1 is
    // already at ten, so the true answer shows that a known slate is let through before the counts
    // matter.
    store::SlateId repeat{};
    repeat[0] = 1;
    EXPECT_TRUE(db_tasks::check_contact_receive_cap(*w.env, repeat, cid(1)).value()) << "a repeat is never capped";
    // Contacts 3 to 11 are nine contacts with ten receipts each, which is 90, and contact 1 holds
    // the other ten. Contact 2 has none of its own, so its refusal below can come only from the
    // total of 100.
    for (std::uint8_t c = 3; c < 12; ++c) {
        seed(*w.env->store, [&](store::StoreTx& s) { add_contact(s, contact_row(c, ContactState::Paired)); });
        open_receipts(c, 0, 10);
    }
    EXPECT_FALSE(db_tasks::check_contact_receive_cap(*w.env, sid(200), cid(2)).value()) << "a hundred in all";
}

// The check combines the slate's link, the contact on its transaction and the direction of that
// transaction. Slate 20 has only a link, 21 only a transaction with a contact, 22 a transaction
// without one, and 23 has nothing stored.
TEST_F(CollectSteps, ASlateBelongsToAContactOnlyWhenNothingSaysOtherwise) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(store::extra::link_slate_contact(s, sid(20), cid(1)).has_value());
        add_tx(s, sid(21), TxDirection::Outgoing, TxStatus::Sent, cid(1));
        add_tx(s, sid(22), TxDirection::Outgoing, TxStatus::Sent);
    });
    struct Case {
        std::uint8_t slate, contact;
        TxDirection expected;
        bool belongs;
    };
    // Slate 21 with Incoming fails although the contact is right, because the stored transaction
    // is outgoing. Slate 22 fails because a transaction that names no contact is not open to one
    // that claims it. Slate 23 passes because an unknown slate has no owner to contradict.
    const Case cases[] = {
        {20, 1, TxDirection::Outgoing, true},  {20, 2, TxDirection::Outgoing, false},
        {21, 1, TxDirection::Outgoing, true},  {21, 1, TxDirection::Incoming, false},
        {22, 1, TxDirection::Outgoing, false}, {23, 2, TxDirection::Incoming, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.slate));
        EXPECT_EQ(db_tasks::check_slate_contact(*w.env, sid(c.slate), cid(c.contact), c.expected).value(), c.belongs);
    }
}

TEST_F(CollectSteps, SeenHashesAreForgottenAfterThirtyTwoDays) {
    sc::MessageHash h{};
    h.fill(5);
    // The mark takes its time from the clock, so the clock is set back before marking. 32 days are
    // 32 * 86,400 = 2,764,800 seconds.
    w.clock->set(kCollectNow - 2'764'800);
    ASSERT_TRUE(db_tasks::mark_contact_seen(*w.env, h).has_value());
    w.clock->set(kCollectNow);
    ASSERT_TRUE(db_tasks::prune_contact_seen(*w.env).has_value());
    EXPECT_TRUE(db_tasks::read_contact_seen(*w.env, h).value()) << "seen exactly 32 days ago";
    // The limit is exclusive: a hash aged 2,764,800 seconds survived the first prune, and at
    // 2,764,801 it goes.
    w.clock->set(kCollectNow + 1);
    ASSERT_TRUE(db_tasks::prune_contact_seen(*w.env).has_value());
    EXPECT_FALSE(db_tasks::read_contact_seen(*w.env, h).value());
}

// A sealed message that arrives is proof that sealing works again, so Degraded turns to On. Off is
// a choice and must survive the same call, which is why both states are seeded.
TEST_F(CollectSteps, ASealedMessageInStampsTheContactAndRestoresADegradedSeal) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        auto c = contact_row(3, ContactState::Paired);
        c.seal = store::SealState::Degraded;
        add_contact(s, c);
        auto off = contact_row(4, ContactState::Paired);
        off.seal = store::SealState::Off;
        add_contact(s, off);
    });
    ASSERT_TRUE(db_tasks::note_contact_sealed(*w.env, cid(3)).has_value());
    ASSERT_TRUE(db_tasks::note_contact_sealed(*w.env, cid(4)).has_value());
    ASSERT_TRUE(db_tasks::note_contact_sealed(*w.env, cid(9)).has_value()) << "a missing contact is no error";
    auto c3 = *peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(3)); });
    auto c4 = *peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(4)); });
    EXPECT_EQ(c3.seal, store::SealState::On);
    // The stamp comes from the wallet's clock in whole seconds, with the second part of the
    // timestamp zero.
    EXPECT_EQ(c3.last_sealed_in, (store::Timestamp{w.clock->now().secs, 0}));
    EXPECT_EQ(c4.seal, store::SealState::Off) << "a seal the user switched off stays off";
}

// The setting holds one JSON object that maps each relay to its failure count and next try. The
// clock stands still here, so each delay is counted from the same now and not from the previous
// next try. The fifth failure keeps the 1,800 seconds of the fourth while the count goes on
// rising.
TEST_F(CollectSteps, RelayFailuresBackOffByTheCountBefore) {
    const std::pair<std::uint32_t, std::int64_t> expected[] = {{1, 30}, {2, 120}, {3, 600}, {4, 1'800}, {5, 1'800}};
    for (const auto& [failures, delay] : expected) {
        ASSERT_TRUE(db_tasks::record_relay_failure(*w.env, "relay.example:443").has_value());
        EXPECT_EQ(
            setting(*w.env->store, std::string(sk::kContactBackoff)),
            "{\"relay.example:443\":[" + std::to_string(failures) + "," + std::to_string(kCollectNow + delay) + "]}");
    }
    // Both relays share one setting, so clearing one must rewrite the object and leave the other's
    // entry as it was. The new relay starts at count 1 and 30 seconds, whatever the first had
    // reached.
    ASSERT_TRUE(db_tasks::record_relay_failure(*w.env, "other:443").has_value());
    ASSERT_TRUE(db_tasks::clear_relay_backoff(*w.env, "relay.example:443").has_value());
    EXPECT_EQ(setting(*w.env->store, std::string(sk::kContactBackoff)),
              "{\"other:443\":[1," + std::to_string(kCollectNow + 30) + "]}");
    // A reset writes an empty object and does not delete the setting.
    ASSERT_TRUE(db_tasks::reset_relay_backoff(*w.env).has_value());
    EXPECT_EQ(setting(*w.env->store, std::string(sk::kContactBackoff)), "{}");
    // A value that does not read starts afresh.
    seed(*w.env->store,
         [&](store::StoreTx& s) { ASSERT_TRUE(s.set_setting(sk::kContactBackoff, "{\"r\":[-1,0]}").has_value()); });
    // A count of -1 makes the stored value unreadable. The failure is still recorded, as the first
    // one, so a damaged value cannot block the back-off.
    ASSERT_TRUE(db_tasks::record_relay_failure(*w.env, "r").has_value());
    EXPECT_EQ(setting(*w.env->store, std::string(sk::kContactBackoff)),
              "{\"r\":[1," + std::to_string(kCollectNow + 30) + "]}");
}

// The fold marker asks for the contact's removal, but the sweep waits while a message to it is
// still queued. The sweep returns the ids it removed, so an empty list is the sign that the
// contact was held back.
TEST_F(CollectSteps, AFoldedContactGoesOnceNothingOfItIsQueued) {
    const std::string fold = contact::settings_keys::contact_key(sk::kContactFold, cid(1));
    const std::string confirm = contact::settings_keys::contact_key(sk::kContactConfirm, cid(1));
    std::uint64_t queued = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting(fold, "1").has_value());
        ASSERT_TRUE(s.set_setting(confirm, "ab").has_value());
        ASSERT_TRUE(s.put_private_context(cid(1), 193, crypto::Bytes{1, 2}).has_value());
        sc::ContactOutboxEntry e;
        e.contact_id = cid(1);
        e.slate_id = sid(9);
        e.payload = "p";
        e.destination = "d";
        e.next_try_at = {kCollectNow, 0};
        e.created_at = {kCollectNow, 0};
        // The row number is carried out of the lambda because the second step has to change this
        // same entry.
        queued = sc::insert_contact_outbox(s, e).value();
    });
    auto kept = db_tasks::sweep_contact_markers(*w.env);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_TRUE(kept->empty());
    EXPECT_TRUE(peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(1)); }).has_value());

    seed(*w.env->store, [&](store::StoreTx& s) {
        auto e = sc::get_contact_outbox(s, queued).value().value();
        // A stuck entry no longer counts as queued. Nothing else changes between the two sweeps,
        // so this state alone lets the contact go.
        e.state = store::ContactOutboxState::Stuck;
        ASSERT_TRUE(sc::update_contact_outbox(s, queued, e).has_value());
    });
    auto gone = db_tasks::sweep_contact_markers(*w.env);
    ASSERT_TRUE(gone.has_value()) << gone.error().message();
    EXPECT_EQ(*gone, std::vector<store::ContactId>{cid(1)});
    EXPECT_FALSE(peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(1)); }).has_value());
    EXPECT_FALSE(setting(*w.env->store, fold));
    EXPECT_FALSE(setting(*w.env->store, confirm));
    EXPECT_FALSE(
        peek(*w.env->store, [&](store::StoreTx& s) { return s.get_private_context(cid(1), 193); }).has_value());
    // Contact 2 has no fold marker, so the sweep leaves it although nothing is queued for it
    // either.
    EXPECT_TRUE(peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(2)); }).has_value());
}

TEST_F(CollectSteps, AKeptKeyCheckAnswerIsDroppedAfterADay) {
    const std::string key = contact::settings_keys::contact_key(sk::kKeyCheckFound, cid(2));
    // The last field is the time the age is measured from. At the first sweep the answer is 86,399
    // seconds old and stays; one second later it is 86,400 and goes. Unlike a seen hash, it is
    // dropped when it reaches its limit exactly.
    contact::keycheck::FoundAnswer a{1, "s", "c", "e", std::nullopt, kCollectNow - 86'399};
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting(key, contact::keycheck::found_answer_json(a)).has_value());
    });
    ASSERT_TRUE(db_tasks::sweep_contact_markers(*w.env).has_value());
    EXPECT_TRUE(setting(*w.env->store, key));
    w.clock->set(kCollectNow + 1);
    ASSERT_TRUE(db_tasks::sweep_contact_markers(*w.env).has_value());
    EXPECT_FALSE(setting(*w.env->store, key));
}

/// A planner over a fixed candidate list whose jobs are the candidates.
db_tasks::CollectPlanner<db_tasks::CollectCandidate> planner(std::size_t candidates, std::size_t carried,
                                                             std::vector<std::size_t> without_mailbox = {}) {
    db_tasks::CollectPlanner<db_tasks::CollectCandidate> p;
    // The lambdas capture by value because the returned planner outlives this function's
    // parameters. Carried jobs have their own relay name, so a back-off on the candidates' relays
    // does not touch them.
    p.carried = [carried](store::StoreTx&, const db_tasks::BackoffMap&) {
        return db_tasks::ContactResult<std::vector<db_tasks::CollectCandidate>>(
            std::vector<db_tasks::CollectCandidate>(carried, db_tasks::CollectCandidate{cid(0), "carried:443"}));
    };
    p.candidates = [candidates](store::StoreTx&) {
        std::vector<db_tasks::CollectCandidate> out;
        for (std::size_t i = 0; i < candidates; ++i) {
            store::ContactId id{};
            // The first id byte is the position in the list, which lets a test read the visiting
            // order from the jobs. It holds for up to 256 candidates. Number 7 alone sits on the
            // slow relay.
            id[0] = static_cast<std::uint8_t>(i);
            out.push_back({id, i == 7 ? "slow:443" : "relay:443"});
        }
        return db_tasks::ContactResult<std::vector<db_tasks::CollectCandidate>>(std::move(out));
    };
    p.job = [without_mailbox](store::StoreTx&, const db_tasks::CollectCandidate& c)
        -> db_tasks::ContactResult<std::optional<db_tasks::CollectCandidate>> {
        for (auto i : without_mailbox) {
            // An empty optional is a success that yields no job, so the round skips the candidate
            // and goes on. An error here would be a different result.
            if (c.contact[0] == i) return std::optional<db_tasks::CollectCandidate>{};
        }
        return std::optional<db_tasks::CollectCandidate>{c};
    };
    return p;
}

std::vector<int> firsts(const std::vector<db_tasks::CollectCandidate>& jobs) {
    std::vector<int> out;
    for (const auto& j : jobs) out.push_back(j.contact[0]);
    return out;
}

// The cursor is the list position where the next round starts. With 120 candidates the rounds
// start at 0, 50 and 100. The third takes 100 to 119, which is 20 jobs, then wraps to 0 to 29, so
// its job at index 20 is contact 0 and the cursor becomes 30.
TEST_F(CollectSteps, RoundsVisitTheCandidatesInTurnFiftyAtATime) {
    const std::string cursor(sk::kContactCursor);
    auto first = db_tasks::plan_collect_round(*w.env, false, planner(120, 0));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_EQ(first->size(), 50u);
    EXPECT_EQ(first->front().contact[0], 0);
    EXPECT_EQ(setting(*w.env->store, cursor), "50");
    auto second = db_tasks::plan_collect_round(*w.env, false, planner(120, 0));
    EXPECT_EQ(second->front().contact[0], 50);
    EXPECT_EQ(setting(*w.env->store, cursor), "100");
    auto third = db_tasks::plan_collect_round(*w.env, false, planner(120, 0));
    ASSERT_EQ(third->size(), 50u);
    EXPECT_EQ(third->front().contact[0], 100);
    EXPECT_EQ(third->at(20).contact[0], 0);
    EXPECT_EQ(setting(*w.env->store, cursor), "30");

    // Fifty carried over: nothing new is visited and the cursor stays.
    auto full = db_tasks::plan_collect_round(*w.env, false, planner(120, 50));
    EXPECT_EQ(full->size(), 50u);
    EXPECT_EQ(setting(*w.env->store, cursor), "30");
}

// With true the round takes the candidates as given and neither reads nor moves the cursor: it
// starts at 0 although 3 is stored. The two carried jobs come first, as contact 0 twice, then 0 to
// 9 without 4, which has no job, and 7, whose relay is backed off.
TEST_F(CollectSteps, ASelectedRoundKeepsItsOrderAndTheCursorAndBackedOffRelaysWait) {
    seed(*w.env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.set_setting(sk::kContactCursor, "3").has_value()); });
    ASSERT_TRUE(db_tasks::record_relay_failure(*w.env, "slow:443").has_value());
    auto jobs = db_tasks::plan_collect_round(*w.env, true, planner(10, 2, {4}));
    ASSERT_TRUE(jobs.has_value()) << jobs.error().message();
    EXPECT_EQ(firsts(*jobs), (std::vector<int>{0, 0, 0, 1, 2, 3, 5, 6, 8, 9}));
    EXPECT_EQ(setting(*w.env->store, std::string(sk::kContactCursor)), "3");
    // One failure sets the next try 30 seconds ahead, and the relay is open again at that very
    // second, not one later.
    w.clock->set(kCollectNow + 30);
    auto later = db_tasks::plan_collect_round(*w.env, true, planner(10, 0));
    EXPECT_EQ(later->size(), 10u) << "the relay's next try has come";
}

// One leading plus is accepted, but a minus is refused even before zero, as are spaces and
// trailing letters. The largest value is 2^64 - 1; one more gives nothing and does not wrap to 0.
// An absent text and an unreadable one give the same result.
TEST(ContactTexts, OptionalDecimalNumbers) {
    const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> cases[] = {
        {"42", 42},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", 18'446'744'073'709'551'615ull},
        {"18446744073709551616", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1a", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(db_tasks::parse_optional_u64(text), value) << text.value_or("none");
}

TEST(ContactTexts, StoredRelayValues) {
    transport::RelayAddress a;
    a.domain = "relay.example";
    EXPECT_EQ(db_tasks::format_stored_value(std::expected<transport::RelayAddress, int>(a)).value(),
              "relay.example:443");
    a.port = 8443;
    EXPECT_EQ(db_tasks::format_stored_value(std::expected<transport::RelayAddress, int>(a)).value(),
              "relay.example:8443");
    // An error given in place of an address is passed on unchanged, so the caller can still tell
    // why there was no value to store.
    EXPECT_EQ(db_tasks::format_stored_value(std::expected<transport::RelayAddress, int>(std::unexpected(7))).error(),
              7);
}

}  // namespace
}  // namespace korvo::wallet
