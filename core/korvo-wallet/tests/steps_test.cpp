// Identity, inbox, notice and refresh store steps.
#include <nlohmann/json.hpp>

#include "korvo/keychain/app_data.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/finalize.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/db_tasks/time_text.hpp"
#include "korvo/wallet/db_tasks/wallet_keys.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/refresh_passes.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::OutputStatus;
using store::SlateStage;
using store::TxStatus;
using testing::WalletFixture;

// Reads one settings row in a read transaction of its own. A missing row and a failed read both
// come back as none, but the failed read also fails the running test, so the two are not confused.
std::optional<std::string> setting(const WalletFixture& w, std::string_view key) {
    auto r = read_transaction(*w.env->store, [&](store::StoreTx& s) { return s.get_setting(key); });
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
}

// Builds an identity whose 32 seed check bytes all have one value. Two calls with the defaults
// give the same wallet, and changing one argument gives a wallet that differs in that part alone.
db_tasks::WalletIdentity identity(std::string fp = "a1b2c3d4", std::uint8_t check = 0x0a) {
    db_tasks::WalletIdentity id;
    id.fingerprint = std::move(fp);
    id.seed_check.fill(check);
    return id;
}

// The first half stamps an empty store and opens it again; the second half reuses the stamped
// store, so the refusals below are judged against "mainnet", "a1b2c3d4" and the 0x0a seed check.
TEST(Identity, PrepareOnOpenStampsAFreshDatabaseAndRefusesAnotherWallet) {
    WalletFixture w;
    // An empty store reads as Fresh; the same call returns Matching once the stamps below are in
    // place.
    EXPECT_EQ(db_tasks::read_wallet_meta(*w.env, identity()).value(), db_tasks::WalletMetaState::Fresh);
    ASSERT_TRUE(db_tasks::prepare_wallet_database(*w.env, identity(), 1'234'567).has_value());
    EXPECT_EQ(setting(w, "wallet.network"), "mainnet");
    EXPECT_EQ(setting(w, "wallet.fingerprint"), "a1b2c3d4");
    // The 64 zeros are replaced in full, so the expected text is "0a" 32 times: each seed check
    // byte is stored as two hex digits, its leading zero kept.
    EXPECT_EQ(setting(w, "wallet.seed_check"), std::string(64, '0').replace(0, 64, [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += "0a";
        return s;
    }()));
    EXPECT_EQ(setting(w, "wallet.output_key_start"), "1234567");
    EXPECT_EQ(setting(w, "wallet.restore_scan_required"), "true");
    EXPECT_TRUE(db_tasks::read_restore_scan_required(*w.env).value());
    EXPECT_EQ(db_tasks::read_wallet_meta(*w.env, identity()).value(), db_tasks::WalletMetaState::Matching);

    // A later open keeps the stored start.
    ASSERT_TRUE(db_tasks::prepare_wallet_database(*w.env, identity(), 2'000'000).has_value());
    EXPECT_EQ(setting(w, "wallet.output_key_start"), "1234567");

    struct Refusal {
        const char* name;
        db_tasks::WalletIdentity id;
        Network network;
        std::string text;
        errors::WalletErrorKind kind;
    };
    // Each row departs from the stored stamp in one point only, so a refusal can be traced to that
    // point. A differing fingerprint and a differing seed check give the same text and kind.
    const Refusal refusals[] = {
        {"other fingerprint", identity("ffffffff"), Network::Mainnet,
         "wallet database belongs to a wallet with another seed", errors::WalletErrorKind::ForeignDatabase},
        {"other seed check", identity("a1b2c3d4", 0x0b), Network::Mainnet,
         "wallet database belongs to a wallet with another seed", errors::WalletErrorKind::ForeignDatabase},
        {"other network", identity(), Network::Zevadev,
         "wallet database belongs to a mainnet wallet, the configuration says zevadev",
         errors::WalletErrorKind::NetworkMismatch},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // The fixture's network is set anew for each row, so a row does not inherit the network of
        // the one before it.
        w.env->network = r.network;
        auto before = setting(w, "wallet.fingerprint");
        auto e = db_tasks::prepare_wallet_database(*w.env, r.id, 1'500'000);
        ASSERT_FALSE(e.has_value());
        EXPECT_EQ(e.error().message(), r.text);
        EXPECT_EQ(e.error().kind(), r.kind);
        // A refused open must leave the stored fingerprint as it was; otherwise a second try with
        // the wrong seed could pass as the owner.
        EXPECT_EQ(setting(w, "wallet.fingerprint"), before);
    }
}

// Three stores are used: one with an account but no stamps, one for a newly made wallet, and one
// for a restored wallet that is then prepared a second time.
TEST(Identity, AccountsWithoutFingerprintAndNewWalletRecords) {
    WalletFixture w;
    // Only the account is written, without any wallet settings. A store that already holds an
    // account is not Fresh, so with no fingerprint to compare it counts as another wallet's.
    testing::seed(*w.env->store, [](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 5}).has_value()); });
    EXPECT_EQ(db_tasks::read_wallet_meta(*w.env, identity()).error().message(),
              "wallet database belongs to a wallet with another seed");
    EXPECT_FALSE(db_tasks::prepare_wallet_database(*w.env, identity(), 1'500'000).has_value());
    // The refusal came before any stamping: the network row is still missing.
    EXPECT_EQ(setting(w, "wallet.network"), std::nullopt);

    WalletFixture fresh;
    ASSERT_TRUE(
        db_tasks::prepare_new_wallet_database(*fresh.env, identity(), 1'500'000, db_tasks::FirstScan::NothingBefore)
            .has_value());
    // With NothingBefore no restore scan is owed, so the row is absent altogether rather than
    // stored as "false".
    EXPECT_EQ(setting(fresh, "wallet.restore_scan_required"), std::nullopt);
    // A phrase made just now: the refresh scans the blocks after it.
    EXPECT_EQ(setting(fresh, "scan.genesis_completed"), "1");
    auto acct = read_transaction(*fresh.env->store, [](store::StoreTx& s) { return s.get_account(0); });
    ASSERT_TRUE(acct.has_value() && acct->has_value());
    EXPECT_EQ((*acct)->label, "default");
    // Account 0 was not seeded here; the preparation creates it, and its next child starts at the
    // output key start passed in instead of 0.
    EXPECT_EQ((*acct)->next_child, 1'500'000u);
    EXPECT_EQ(db_tasks::read_wallet_meta(*fresh.env, identity()).value(), db_tasks::WalletMetaState::Matching);

    WalletFixture restored;
    ASSERT_TRUE(
        db_tasks::prepare_new_wallet_database(*restored.env, identity(), 1'500'000, db_tasks::FirstScan::Restore)
            .has_value());
    // Restore is the mirror image of NothingBefore: the scan is owed, and the full scan is not
    // marked as completed.
    EXPECT_EQ(setting(restored, "wallet.restore_scan_required"), "true");
    EXPECT_EQ(setting(restored, "scan.genesis_completed"), std::nullopt);

    // The seed's own database again: a restore scan still owed stays owed
    // and no full scan is claimed.
    ASSERT_TRUE(
        db_tasks::prepare_new_wallet_database(*restored.env, identity(), 1'500'000, db_tasks::FirstScan::AsStored)
            .has_value());
    EXPECT_EQ(setting(restored, "wallet.restore_scan_required"), "true");
    EXPECT_EQ(setting(restored, "scan.genesis_completed"), std::nullopt);
}

// The first stored output key start raises the accounts that lie below it,
// but not an account of an index of 2^31 or more, whose keys start at 0; the
// restore scan it owes is noted at DEBUG.
TEST(Identity, TheKeyStartRaisesOnlyAccountsBelowTheTopIndex) {
    // The two seeded accounts lie on either side of the 2^31 limit: index 1 is below it, and
    // 0x80000001 is 2^31 + 1. Both begin at child 5, below the key start of 1,500,000.
    WalletFixture w;
    testing::seed(*w.env->store, [](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({1, "one", 5}).has_value());
        ASSERT_TRUE(s.save_account({0x80000001u, "top", 5}).has_value());
    });
    std::vector<store::LogEvent> events;
    // The sink captures a local vector by reference, so it is removed right after the call and
    // before the first assertion that can leave the test.
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    auto r = db_tasks::prepare_new_wallet_database(*w.env, identity(), 1'500'000, db_tasks::FirstScan::Restore);
    store::set_log_sink({});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // A missing account fails the expectation and yields 0, which equals none of the values
    // expected below, so the comparison fails as well.
    auto next_of = [&](std::uint32_t idx) {
        auto a = read_transaction(*w.env->store, [&](store::StoreTx& s) { return s.get_account(idx); });
        EXPECT_TRUE(a.has_value() && a->has_value());
        return a && *a ? (*a)->next_child : 0u;
    };
    EXPECT_EQ(next_of(1), 1'500'000u);
    EXPECT_EQ(next_of(0x80000001u), 5u);
    // Account 0 is created by the call rather than raised, and starts at the same key start.
    EXPECT_EQ(next_of(0), 1'500'000u);
    auto it =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.message == "restore scan required"; });
    ASSERT_NE(it, events.end());
    EXPECT_EQ(it->level, store::LogLevel::Debug);
    EXPECT_EQ(it->target, "korvo_wallet::lifecycle");
}

// The first and last bytes are set to tell order and padding apart: byte 0 must fill digits 0 and
// 1 as "0a", not "a", and byte 31 must fill digits 62 and 63.
TEST(Identity, SeedCheckIsStoredAsSixtyFourHexDigits) {
    WalletFixture w;
    std::array<std::uint8_t, 32> digest{};
    digest[0] = 0x0a;
    digest[31] = 0xff;
    ASSERT_TRUE(db_tasks::store_seed_check(*w.env, digest).has_value());
    auto v = setting(w, "wallet.seed_check");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->size(), 64u);
    EXPECT_EQ(v->substr(0, 2), "0a");
    EXPECT_EQ(v->substr(62), "ff");
}

// Recording returns the status the message had before, so none means it is new and a value means
// it was already seen. A caller can tell a repeat from a first delivery by this one call.
TEST(Inbox, MessageIdIsRecordedOnceAndPrunedAfterAWeek) {
    WalletFixture w;
    EXPECT_EQ(db_tasks::record_inbox_message(*w.env, "m1").value(), std::nullopt);
    EXPECT_EQ(db_tasks::record_inbox_message(*w.env, "m1").value(), store::InboxStatus::Received);
    ASSERT_TRUE(db_tasks::acknowledge_relay_message(*w.env, "m1").has_value());
    // The acknowledgement changes the status and keeps the time of receipt, which is the fixture
    // clock's starting time and the time pruning goes by.
    auto row = db_tasks::read_inbox_message(*w.env, "m1").value();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, store::InboxStatus::Acknowledged);
    EXPECT_EQ(row->received_at.secs, 1'800'000'000);

    // 604,800 seconds are seven days. Pruning removes what is older than that, so an age of
    // exactly 604,800 stays and 604,801 goes.
    w.clock->set(1'800'000'000 + 604'800);
    EXPECT_EQ(db_tasks::record_inbox_message(*w.env, "m2").value(), std::nullopt);
    EXPECT_EQ(db_tasks::prune_relay_inbox(*w.env).value(), 0u);  // exactly a week old is kept
    w.clock->set(1'800'000'000 + 604'801);
    // The count of 1 is m1 alone; m2 was recorded a second earlier and remains.
    EXPECT_EQ(db_tasks::prune_relay_inbox(*w.env).value(), 1u);
    EXPECT_EQ(db_tasks::read_inbox_message(*w.env, "m1").value(), std::nullopt);
}

// A claim both asks and records: when granted, it stores the current time, and the next claim is
// measured from there. The steps below move the clock around the 60-second limit.
TEST(Inbox, TipRefreshIsClaimedAtMostOnceAMinute) {
    WalletFixture w;
    EXPECT_TRUE(db_tasks::claim_tip_refresh(*w.env).value());
    const auto stored = setting(w, "inbox.tip_refreshed_at");
    EXPECT_EQ(stored, "2027-01-15T08:00:00Z");
    w.clock->set(1'800'000'000 + 59);
    EXPECT_FALSE(db_tasks::claim_tip_refresh(*w.env).value());
    // A refused claim must not move the stored time. If it did, a caller asking every few seconds
    // would push the next refresh back without end.
    EXPECT_EQ(setting(w, "inbox.tip_refreshed_at"), stored);
    w.clock->set(1'800'000'000 + 60);
    EXPECT_TRUE(db_tasks::claim_tip_refresh(*w.env).value());
    // A stored time in the future does not block the claim; otherwise no refresh would be granted
    // until the clock had caught up.
    w.clock->set(1'700'000'000);  // the clock went back
    EXPECT_TRUE(db_tasks::claim_tip_refresh(*w.env).value());
    // Text that does not parse as a time counts as no earlier claim, so a damaged row cannot stop
    // the refreshes.
    testing::seed(*w.env->store, [](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting("inbox.tip_refreshed_at", "not a time").has_value());
    });
    EXPECT_TRUE(db_tasks::claim_tip_refresh(*w.env).value());
    // The fraction is converted both ways: ".5" is 500,000,000 nanoseconds, and writing drops the
    // trailing zeros again.
    EXPECT_EQ(db_tasks::parse_rfc3339("2027-01-15T08:00:00.5Z"), (store::Timestamp{1'800'000'000, 500'000'000}));
    EXPECT_EQ(db_tasks::rfc3339({1'800'000'000, 500'000'000}), "2027-01-15T08:00:00.5Z");
}

// Follows the stored list through its life: a first sight, a repeat, the hourly limit, the end of
// the day's window, the removal of old records and a damaged row. The verdict's flag is true for a
// new record and when its window has ended, and false for a repeat or a refusal.
TEST(Inbox, UnknownSlateAnswersAreHeldForADayAndCapped) {
    WalletFixture w;
    const std::int64_t t0 = 1'800'000'000;
    auto id = [](std::uint8_t n) {
        store::SlateId s{};
        s[0] = n;
        return s;
    };
    // This call passes a time, which is stored as first_seen, and the verdict's first member is 0.
    // Calls without a time take the clock's, as the ages checked further down show.
    auto first = db_tasks::answer_unknown_slate(*w.env, id(1), SlateStage::S2, t0);
    EXPECT_EQ(first.value(), (db_tasks::TwinVerdict{0, true}));
    auto list = nlohmann::json::parse(*setting(w, "inbox.twin_answers"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["slate_id"], "01000000-0000-0000-0000-000000000000");
    EXPECT_EQ(list[0]["stage"], "S2");
    EXPECT_EQ(list[0]["first_seen"], t0);
    EXPECT_EQ(list[0]["requeued"], 0);

    w.clock->set(t0 + 100);
    EXPECT_EQ(db_tasks::answer_unknown_slate(*w.env, id(1), SlateStage::S2, std::nullopt).value(),
              (db_tasks::TwinVerdict{1, false}));
    // Counting returns the new total. For a slate that has no record it returns 0 and adds none:
    // id 9 is not among the four records counted later.
    EXPECT_EQ(db_tasks::count_requeue(*w.env, id(1), SlateStage::S2).value(), 1u);
    EXPECT_EQ(db_tasks::count_requeue(*w.env, id(9), SlateStage::S2).value(), 0u);

    // Four seen within the hour: a fifth new answer is refused.
    for (std::uint8_t n = 2; n <= 4; ++n) {
        // Ids 2 to 4 are first seen at t0 + 100. Together with id 1, seen at t0, they make up the
        // four new records allowed within an hour.
        EXPECT_TRUE(db_tasks::answer_unknown_slate(*w.env, id(n), SlateStage::S2, std::nullopt)->flag);
    }
    EXPECT_EQ(db_tasks::answer_unknown_slate(*w.env, id(5), SlateStage::S2, std::nullopt).value(),
              (db_tasks::TwinVerdict{2, false}));
    // The refused fifth answer is not stored, so it takes no place in the list.
    EXPECT_EQ(nlohmann::json::parse(*setting(w, "inbox.twin_answers")).size(), 4u);

    // A day after its first sight the answer's window is over.
    w.clock->set(t0 + 86'400);
    // The limit is inclusive: at an age of exactly 86,400 seconds id 1 is over and leaves the
    // list. Ids 2 to 4 are 86,300 seconds old and remain, which gives the three records counted
    // next.
    EXPECT_EQ(db_tasks::answer_unknown_slate(*w.env, id(1), SlateStage::S2, std::nullopt).value(),
              (db_tasks::TwinVerdict{2, true}));
    // The others were first seen later and stay.
    EXPECT_EQ(nlohmann::json::parse(*setting(w, "inbox.twin_answers")).size(), 3u);

    // Once they are a day old too they are dropped; removing the last entry
    // deletes the row rather than storing an empty list.
    w.clock->set(t0 + 100 + 86'400);
    // Answering id 6 also clears out the three records that are now exactly a day old. Had one
    // stayed, the row would still exist after id 6 is forgotten.
    EXPECT_TRUE(db_tasks::answer_unknown_slate(*w.env, id(6), SlateStage::I2, std::nullopt)->flag);
    ASSERT_TRUE(db_tasks::forget_unknown_answer(*w.env, id(6), SlateStage::I2).has_value());
    EXPECT_EQ(setting(w, "inbox.twin_answers"), std::nullopt);

    testing::seed(*w.env->store,
                  [](store::StoreTx& s) { ASSERT_TRUE(s.set_setting("inbox.twin_answers", "{broken").has_value()); });
    // A row that is not valid JSON is read as an empty list, so the answer counts as new, and the
    // row is overwritten with a list of this one record.
    EXPECT_TRUE(db_tasks::answer_unknown_slate(*w.env, id(7), SlateStage::S2, std::nullopt)->flag);
    EXPECT_EQ(nlohmann::json::parse(*setting(w, "inbox.twin_answers")).size(), 1u);
}

// A stored record reads as an object of its five members or as an array of
// them in that order; one record of the wrong form makes the whole list
// unreadable, which is logged and read as empty.
TEST(Inbox, UnknownSlateRecordsReadAsObjectsOrArrays) {
    WalletFixture w;
    const std::int64_t t0 = 1'800'000'000;
    w.clock->set(t0);
    store::SlateId id{};
    id[0] = 1;
    // This is the text form of the id above, whose first byte is 1. They have to agree, or a
    // readable record would not be found and would look like an unreadable one.
    const std::string text = "01000000-0000-0000-0000-000000000000";
    // Ten seconds before the clock: the record is well within its day, so a readable case meets a
    // live record and not an expired one.
    const auto seen = std::to_string(t0 - 10);
    struct Case {
        const char* what;
        std::string stored;
        bool readable;
    };
    // The array form holds the slate id, stage, first sight, last sight and requeue count in this
    // order. The refused rows lack the count, make it negative, or stop after four members.
    const std::vector<Case> cases{
        {"an array record", "[[\"" + text + "\",\"S2\"," + seen + "," + seen + ",3]]", true},
        {"an object record",
         "[{\"slate_id\":\"" + text + "\",\"stage\":\"S2\",\"first_seen\":" + seen + ",\"last_seen\":" + seen +
             ",\"requeued\":3}]",
         true},
        {"no requeue count",
         "[{\"slate_id\":\"" + text + "\",\"stage\":\"S2\",\"first_seen\":" + seen + ",\"last_seen\":" + seen + "}]",
         false},
        {"a negative requeue count", "[[\"" + text + "\",\"S2\"," + seen + "," + seen + ",-1]]", false},
        {"an array of four", "[[\"" + text + "\",\"S2\"," + seen + "," + seen + "]]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole row, including what the case before it left behind, so
        // the cases do not depend on their order.
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.set_setting("inbox.twin_answers", c.stored).has_value());
        });
        std::vector<store::LogEvent> events;
        store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
        auto verdict = db_tasks::answer_unknown_slate(*w.env, id, SlateStage::S2, std::nullopt);
        store::set_log_sink({});
        ASSERT_TRUE(verdict.has_value()) << verdict.error().message();
        // A known record is seen again; an unreadable list starts afresh.
        EXPECT_EQ(*verdict, (db_tasks::TwinVerdict{1, !c.readable}));
        // A readable record goes on from its stored count, 3 + 1 = 4. An unreadable list was
        // replaced by a new record with count 0 in the call above, so the result is 1.
        EXPECT_EQ(db_tasks::count_requeue(*w.env, id, SlateStage::S2).value(), c.readable ? 4u : 1u);
        auto warned = std::find_if(events.begin(), events.end(),
                                   [](const auto& e) { return e.message == "unknown slate answers unreadable"; });
        // The warning must appear exactly when the list is unreadable; a readable list in either
        // form must not cause it.
        EXPECT_EQ(warned != events.end(), !c.readable);
        if (warned != events.end()) {
            EXPECT_EQ(warned->level, store::LogLevel::Warn);
            EXPECT_EQ(warned->target, "korvo_wallet::twin_answer");
        }
    }
}

// The hourly budget of new records counts every answer, whoever sent it;
// 4 an hour fill the 32 records in eight hours, and then none is taken.
TEST(Inbox, UnknownSlateRecordsAreBoundedInAll) {
    WalletFixture w;
    const std::int64_t t0 = 1'800'000'000;
    // The loop uses five ids an hour for eight hours and the last call one more, 41 in all. That
    // fits a byte, so no id repeats and each call brings an unknown slate.
    std::uint8_t next = 0;
    auto fresh = [&] {
        store::SlateId s{};
        s[0] = ++next;
        return s;
    };
    for (int hour = 0; hour < 8; ++hour) {
        // Each round starts exactly 3,600 seconds after the last, and by then the previous four no
        // longer count towards the hour. Sooner than that, the first answer of the round would be
        // refused.
        w.clock->set(t0 + hour * 3'600);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(db_tasks::answer_unknown_slate(*w.env, fresh(), SlateStage::S2, std::nullopt)->flag);
        EXPECT_EQ(db_tasks::answer_unknown_slate(*w.env, fresh(), SlateStage::S2, std::nullopt).value(),
                  (db_tasks::TwinVerdict{2, false}))
            << "the fifth within hour " << hour;
    }
    // At eight hours the hourly budget is free again, and the oldest record is 28,800 seconds old,
    // far from a day. Only the limit of 32 records can refuse the next answer.
    w.clock->set(t0 + 8 * 3'600);
    EXPECT_EQ(nlohmann::json::parse(*setting(w, "inbox.twin_answers")).size(), 32u);
    EXPECT_EQ(db_tasks::answer_unknown_slate(*w.env, fresh(), SlateStage::S2, std::nullopt).value(),
              (db_tasks::TwinVerdict{2, false}));
}

// Covers three kinds of small record: the marks of a transaction, whether a peer supports
// invoices, and the contact stamp. They share one store but do not depend on each other.
TEST(Notices, MarksCapabilitiesAndStampsOnlyRecord) {
    WalletFixture w;
    std::uint32_t id = 0;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        id = *s.create_transaction(store::TxRecord{});
    });
    ASSERT_TRUE(db_tasks::mark_cancelled_answered(*w.env, id).has_value());
    ASSERT_TRUE(db_tasks::mark_withdrawn_answered(*w.env, id).has_value());
    ASSERT_TRUE(db_tasks::mark_spent_elsewhere(*w.env, id).has_value());
    // The second call must succeed like the first, so a caller may repeat the mark without
    // checking for it.
    ASSERT_TRUE(db_tasks::mark_spent_elsewhere(*w.env, id).has_value());
    auto marks = read_transaction(*w.env->store, [&](store::StoreTx& s) { return s.get_tx_marks(id); });
    ASSERT_TRUE(marks.has_value());
    store::TxMarks expected;
    expected.cancelled_answered = true;
    expected.withdrawn_answered = true;
    expected.inputs_spent_elsewhere = true;
    // The whole record is compared, so this also shows that each call kept the marks set before it
    // and touched no others.
    EXPECT_EQ(*marks, expected);

    EXPECT_FALSE(db_tasks::read_peer_capability(*w.env, "peer").value());
    ASSERT_TRUE(db_tasks::record_no_invoices(*w.env, "peer").has_value());
    // An unknown peer and a peer noted as taking no invoices both read as false. Support recorded
    // later replaces that note, and the answer turns true.
    EXPECT_FALSE(db_tasks::read_peer_capability(*w.env, "peer").value());
    ASSERT_TRUE(db_tasks::record_peer_support(*w.env, "peer").has_value());
    EXPECT_TRUE(db_tasks::read_peer_capability(*w.env, "peer").value());

    ASSERT_TRUE(db_tasks::mark_contact_stamped(*w.env, "contact.stamped.00").has_value());
    testing::seed(*w.env->store,
                  [](store::StoreTx& s) { ASSERT_TRUE(s.set_setting("contact.stamped.01", "kept").has_value()); });
    // Stamping writes "1" only where no row exists. The value "kept" stands for an earlier stamp,
    // which must survive.
    ASSERT_TRUE(db_tasks::mark_contact_stamped(*w.env, "contact.stamped.01").has_value());
    EXPECT_EQ(setting(w, "contact.stamped.00"), "1");
    EXPECT_EQ(setting(w, "contact.stamped.01"), "kept");
}

// Two entries are twins, with the same slate, stage and destination; the third differs in its
// stage. Delivering one twin must settle the other and leave the third pending.
TEST(Outbox, DeliveryAttemptCountsSaturatesAndClearsTwins) {
    WalletFixture w;
    std::vector<std::int64_t> ids;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        store::TxRecord tx;
        tx.slate_id = store::SlateId{3};
        ASSERT_TRUE(s.create_transaction(tx).has_value());
        for (auto stage : {SlateStage::S1, SlateStage::S1, SlateStage::S3}) {
            store::OutboxRecord e;
            e.transport = "murabox";
            e.destination = "peer";
            e.slate_id = *tx.slate_id;
            e.stage = stage;
            // The list of ids is empty only for the first entry, so that one starts at the highest
            // count and the other two at 0.
            e.attempts = ids.empty() ? UINT32_MAX : 0;
            ids.push_back(*s.add_outbox_entry(e));
        }
    });
    // A failed attempt on the full counter must hold it at UINT32_MAX; plain unsigned addition
    // would wrap to 0 and make the entry look untried.
    ASSERT_TRUE(db_tasks::record_delivery_attempt(*w.env, ids[0], false).has_value());
    ASSERT_TRUE(db_tasks::record_delivery_attempt(*w.env, ids[0], true).has_value());
    // An id without an entry is accepted and changes nothing, so an attempt may be recorded after
    // its entry has gone.
    ASSERT_TRUE(db_tasks::record_delivery_attempt(*w.env, 999, true).has_value());
    auto pending = read_transaction(*w.env->store, [](store::StoreTx& s) { return s.list_outbox(false); });
    auto delivered = read_transaction(*w.env->store, [](store::StoreTx& s) { return s.list_outbox(true); });
    ASSERT_TRUE(pending && delivered);
    // Of the three entries one is pending and one delivered. The second S1 is in neither list, so
    // it cannot be sent again.
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ((*pending)[0].stage, SlateStage::S3);
    ASSERT_EQ(delivered->size(), 1u);
    EXPECT_EQ((*delivered)[0].attempts, UINT32_MAX);
    EXPECT_EQ((*delivered)[0].updated_at.secs, 1'800'000'000);
}

// One call takes both the transactions whose kernel was looked for in vain and those whose kernel
// was found, and applies the two lists together. The transactions cover a posted, a cancelled and
// a finalized one, and an id that does not exist.
TEST(Refresh, KernelChecksAndConfirmationsAreOneStep) {
    WalletFixture w;
    std::uint32_t sent = 0, cancelled = 0, gone = 0, marked = 0;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        store::TxRecord tx;
        tx.state = TxStatus::Posted;
        sent = *s.create_transaction(tx);
        tx.state = TxStatus::Cancelled;
        cancelled = *s.create_transaction(tx);
        tx.state = TxStatus::Finalized;
        marked = *s.create_transaction(tx);
        // The same marks go to the posted and the finalized transaction, to compare what
        // confirmation clears with what a failed kernel check keeps. The cancelled one gets none.
        store::TxMarks m;
        m.receive_seen_at = 50;
        m.receive_inputs_unspent = true;
        m.finalized_at = 60;
        ASSERT_TRUE(s.put_tx_marks(sent, m).has_value());
        ASSERT_TRUE(s.put_tx_marks(marked, m).has_value());
    });
    gone = 999;
    std::vector<store::LogEvent> events;
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    const store::Timestamp now{1'800'000'000, 0};
    // The first list holds the absent kernels, the second pairs of transaction and block height,
    // and 120 is the height stored with each absent kernel. The cancelled transaction is in both
    // lists, and the unknown id must not make the step fail.
    auto r = db_tasks::settle_overdue(*w.env, {marked, cancelled, gone}, {{sent, 110}, {cancelled, 111}, {gone, 112}},
                                      120, now);
    store::set_log_sink({});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // Only the posted transaction changes state. The cancelled one stays cancelled although its
    // kernel is on chain, and the unknown id is passed over.
    EXPECT_EQ(*r, (std::vector<tx_state::StateChange>{{sent, TxStatus::Posted, TxStatus::Confirmed}}));
    auto check = read_transaction(*w.env->store, [&](store::StoreTx& s) -> store::StoreResult<bool> {
        auto h = s.confirmed_height(sent);
        auto m = s.get_tx_marks(sent);
        auto km = s.get_tx_marks(marked);
        auto cm = s.get_tx_marks(cancelled);
        // The confirmed height is that of the kernel's own block, 110, not the 120 the check was
        // made at.
        EXPECT_EQ(h.value(), std::optional<std::uint64_t>(110));
        // Confirmation clears both receive marks, which were set on this transaction before the
        // call.
        EXPECT_FALSE(m->receive_seen_at.has_value());
        EXPECT_FALSE(m->receive_inputs_unspent);
        EXPECT_EQ(km->kernel_absent_at, std::optional<std::int64_t>(120));
        EXPECT_EQ(km->finalized_at, std::optional<std::int64_t>(60));  // the other marks stay
        // A transaction without marks gets its first one.
        EXPECT_EQ(cm->kernel_absent_at, std::optional<std::int64_t>(120));
        return true;
    });
    EXPECT_TRUE(check.has_value());
    auto found = std::count_if(events.begin(), events.end(),
                               [](const auto& e) { return e.message == "ended transaction found on chain"; });
    // The one event is for the cancelled transaction: the posted one was confirmed in the normal
    // way, and the unknown id has no transaction that could have ended.
    EXPECT_EQ(found, 1);
    auto absent = std::count_if(events.begin(), events.end(),
                                [](const auto& e) { return e.message == "kernel still not on chain"; });
    // One event for each id in the absent list, the unknown one included.
    EXPECT_EQ(absent, 3);

    // An expired transaction found on chain stays expired.
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        // The first star unwraps the store's result and the second the optional record; the
        // transaction was created above, so both hold a value.
        auto rec = **s.get_transaction(marked);
        rec.state = TxStatus::Expired;
        ASSERT_TRUE(s.update_transaction(rec.id, rec).has_value());
    });
    auto ok = db_tasks::confirm_kernels(*w.env, {{marked, 130}}, now);
    // The result lists state changes, so an empty list with success means the transaction was left
    // as Expired.
    EXPECT_TRUE(ok.has_value() && ok->empty());
}

// A stored slate that no longer decodes counts as absent; the warning names
// the transaction of the slate and why it does not decode.
TEST(Refresh, AnUnreadableStoredSlateNamesItsTransactionAndCountsAsAbsent) {
    WalletFixture w;
    store::SlateId slate{};
    slate[0] = 7;
    std::uint32_t tx = 0;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        store::TxRecord t;
        t.state = TxStatus::Finalized;
        t.slate_id = slate;
        tx = *s.create_transaction(t);
        // The body is the two bytes "{}", an object with none of a slate's members, so the row
        // exists but cannot be decoded.
        ASSERT_TRUE(s.put_slate({slate, SlateStage::S3, "legacy-v3", crypto::Bytes{'{', '}'}}).has_value());
    });
    std::vector<store::LogEvent> events;
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    auto kernel =
        read_transaction(*w.env->store, [&](store::StoreTx& s) { return tx_kernels::final_slate_kernel(s, slate); });
    store::set_log_sink({});
    ASSERT_TRUE(kernel.has_value()) << kernel.error().message();
    // The outer result succeeds and the inner optional is empty. One damaged slate thus reads like
    // a missing one and does not fail the surrounding transaction.
    EXPECT_FALSE(kernel->has_value());
    auto it = std::find_if(events.begin(), events.end(),
                           [](const auto& e) { return e.message == "stored slate unreadable"; });
    ASSERT_NE(it, events.end());
    EXPECT_EQ(it->level, store::LogLevel::Warn);
    EXPECT_EQ(it->target, "korvo_wallet::refresh");
    auto field = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& f : it->fields)
            if (f.name == name) return f.value;
        return std::nullopt;
    };
    // The call was given only the slate id, so the transaction's id in the warning had to be
    // looked up in the store by that slate.
    EXPECT_EQ(field("tx_id"), std::to_string(tx));
    EXPECT_EQ(field("slate_id"), transport::slate_id_text(slate));
    ASSERT_TRUE(field("error"));
    EXPECT_FALSE(field("error")->empty());
}

TEST(Refresh, ScanStateReads) {
    WalletFixture w;
    // On an empty store no full scan is claimed and there is no open spend, so the height is none
    // rather than 0.
    EXPECT_EQ(db_tasks::read_refresh_scan_state(*w.env).value(), (db_tasks::RefreshScanState{false, std::nullopt}));
    EXPECT_EQ(db_tasks::read_last_scanned(*w.env).value(), std::nullopt);
    testing::seed(*w.env->store, [](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting("scan.genesis_completed", "1").has_value());
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        // The heights are stored out of order so that the expected 120 has to be the lowest, and
        // not the first or last one written. The ranges are 300 to 310, 120 to 130 and 180 to 190.
        for (std::uint64_t after : {300u, 120u, 180u}) {
            auto id = *s.create_transaction(store::TxRecord{});
            store::OtherWalletSpend sp;
            sp.after_height = after;
            sp.to_height = after + 10;
            sp.open = true;
            ASSERT_TRUE(s.put_other_wallet_spend(id, sp).has_value());
        }
        // The row is one line of text separated by spaces: the height comes first, then a hash of
        // 64 hex digits and two more numbers.
        ASSERT_TRUE(s.set_setting("scan.last_scanned", "5 " + std::string(64, 'a') + " 1 2").has_value());
    });
    EXPECT_EQ(db_tasks::read_refresh_scan_state(*w.env).value(), (db_tasks::RefreshScanState{true, 120}));
    EXPECT_EQ(db_tasks::read_last_scanned(*w.env).value()->height, 5u);
    // Blocks 100 to 200 cover the ranges 120 to 130 and 180 to 190 in full, so two spends close.
    // The range from 300 lies outside and is not counted.
    EXPECT_EQ(db_tasks::close_covered_spends(*w.env, 100, 200).value(), 2u);
    EXPECT_EQ(db_tasks::read_other_wallet_spends(*w.env, 200 + 1440 - 1).value().size(), 0u);
}

TEST(Lookups, CommitmentListsAndOpenReceipts) {
    WalletFixture w;
    // Output a has height 7 and b has none; the third is built but not inserted, so its commitment
    // is unknown to the store.
    const auto a = testing::output(1, 10, OutputStatus::Unspent, 7);
    const auto b = testing::output(2, 20, OutputStatus::Unconfirmed);
    const auto missing = testing::output(3, 30, OutputStatus::Unspent);
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        ASSERT_TRUE(s.insert_output(a).has_value());
        ASSERT_TRUE(s.insert_output(b).has_value());
    });
    // The list answer follows the request: order and repeats are kept, and only the unknown
    // commitment drops out. A caller must therefore not pair the two lists by position.
    EXPECT_EQ(db_tasks::read_outputs_by_commitment_list(*w.env,
                                                        {a.commitment, missing.commitment, b.commitment, a.commitment})
                  .value(),
              (std::vector<store::CommitmentBytes>{a.commitment, b.commitment, a.commitment}));
    EXPECT_TRUE(db_tasks::read_outputs_by_commitment_list(*w.env, {}).value().empty());
    // The map answer folds the repeated commitment into one entry and leaves out b, which has no
    // height.
    auto heights = db_tasks::read_outputs_by_commitment(*w.env, {a.commitment, b.commitment, a.commitment});
    EXPECT_EQ(heights.value(), (std::map<store::CommitmentBytes, std::uint64_t>{{a.commitment, 7}}));
    EXPECT_EQ(db_tasks::read_slate_s3(*w.env, store::SlateId{1}).value(), std::nullopt);
    auto rows =
        db_tasks::read_scan_rows(*w.env, {a.commitment, b.commitment, missing.commitment}, OutputStatus::Unspent);
    ASSERT_TRUE(rows.has_value());
    // Found is limited to the status asked for, so b, being unconfirmed, is missing from it.
    // Stored counts both inserted outputs whatever their status.
    EXPECT_EQ(rows->found, std::vector<store::WalletOutputRecord>{a});
    EXPECT_EQ(rows->stored.size(), 2u);
    EXPECT_TRUE(rows->imported.empty());
    EXPECT_EQ(db_tasks::read_open_receipts(*w.env, std::nullopt, "murabox").value()->size(), 0u);
}

// Seals the same bytes twice and opens both results, then tries a file that is too short and data
// that is too long.
TEST(BlockingWork, AppDataSealsFreshEachTime) {
    WalletFixture w;
    std::array<std::uint8_t, 16> entropy{};
    entropy.fill(7);
    auto keys = keychain::Keychain::from_seed(*keychain::mnemonic::entropy_from_bytes(entropy), crypto::Chain::Mainnet);
    ASSERT_TRUE(keys.has_value());
    const crypto::Bytes data{1, 2, 3, 4};
    auto one = db_tasks::seal_app_data(*w.env, *keys, data);
    auto two = db_tasks::seal_app_data(*w.env, *keys, data);
    ASSERT_TRUE(one && two);
    // Equal data under equal keys must still give different files, so two files cannot be compared
    // to learn that their content is the same.
    EXPECT_NE(*one, *two);
    EXPECT_EQ(db_tasks::open_app_data(*w.env, *keys, *one).value(), data);
    EXPECT_EQ(db_tasks::open_app_data(*w.env, *keys, *two).value(), data);
    // Two bytes cannot be a sealed file. The failure comes back as an error value with a general
    // message, not as empty data.
    auto bad = db_tasks::open_app_data(*w.env, *keys, crypto::Bytes{1, 2});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "app data file rejected");
    // One byte above the limit is the smallest size that must be refused: 33,554,432 + 1 =
    // 33,554,433, the first number in the message below.
    crypto::Bytes too_big(keychain::app_data::kMaxDataLen + 1, 0);
    auto big = db_tasks::seal_app_data(*w.env, *keys, too_big);
    ASSERT_FALSE(big.has_value());
    // The chain joins the general message with its cause, so the sizes can be checked here;
    // message() in the case above gives the general part alone.
    EXPECT_EQ(big.error().chain(),
              "app data file rejected: app data of 33554433 bytes exceeds the limit of 33554432 bytes");
}

}  // namespace
}  // namespace korvo::wallet
