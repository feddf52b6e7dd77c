// Key checks between wallets through the contact collection. A wallet
// restored from its phrase pairs again and answers for the slot of its old
// contact: both sides end on the slots the answer joined, the duplicate
// pairing goes and nothing else does. A wallet that restored its contacts
// from a backup answers from the record it holds and folds its own
// duplicate. Checks and answers carry send times, so a contact that once
// stamped an envelope still takes them, and an answer that could not be
// queued is given when the check comes again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "contacts_fixture.hpp"
#include "korvo/contact/keycheck_flow.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/manage.hpp"
#include "korvo/wallet_contacts/notice_hook.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using contact::keycheck::KeyCheckStart;
using wallet::WalletEventKind;

const std::string kCheckedPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";

std::string hex_key(std::string_view prefix, const store::ContactId& id) {
    return std::string(prefix) + crypto::to_hex(id);
}

struct KeyCheckRun : ::testing::Test {
    ContactsEnv env;
    std::unique_ptr<TestWallet> checker = env.wallet();
    std::unique_ptr<TestWallet> first = env.wallet(nullptr, kCheckedPhrase);
    sc::ContactRecord old_at_checker, old_at_first;

    void SetUp() override { std::tie(old_at_checker, old_at_first) = env.pair(*checker, *first); }

    void collect(TestWallet& t) {
        auto r = env.run(contacts_collect_only(env.ctx, *t.cw, CollectTrigger::Pull, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
    }
    std::set<store::ContactId> ids(TestWallet& t) {
        std::set<store::ContactId> out;
        for (const auto& c : t.contacts()) out.insert(c.id);
        return out;
    }
    sc::ContactRecord contact(TestWallet& t, const store::ContactId& id) {
        auto c = t.read([&](store::StoreTx& s) { return sc::get_contact(s, id); }).value();
        EXPECT_TRUE(c);
        return c.value_or(sc::ContactRecord{});
    }
    /// The contact has sent this wallet a stamped envelope, as every message
    /// of a current wallet is.
    void stamped(TestWallet& t, const store::ContactId& id) {
        ASSERT_TRUE(t.write(
            [&](store::StoreTx& s) { return s.set_setting(hex_key(store::settings_keys::kContactStamped, id), "1"); }));
    }
    void sql(TestWallet& t, const char* statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((t.folder.path / "wallet.sqlite3").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close_v2(db);
    }
    KeyCheckStart start(const store::ContactId& fresh, const store::ContactId& old) {
        auto r = env.run(contact::keycheck::send_key_check(checker->cw->pairing().value(), fresh, old));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r.value_or(KeyCheckStart::KeysChanged);
    }
    /// The events of one kind the wallet emitted since the last look.
    static std::size_t events(const std::vector<wallet::WalletEvent>& all, WalletEventKind kind) {
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.kind == decltype(e.kind)(kind); }));
    }
    /// Whether a notice `from` sends to its contact `from_id` opens at `to`
    /// as one of `to_id`.
    bool reaches(TestWallet& from, const store::ContactId& from_id, TestWallet& to, const store::ContactId& to_id) {
        env.clock->advance(60);
        ContactNotice n;
        n.notice = {wallet::murabox_notice::RelayNoticeKind::Cancelled, {}, std::nullopt};
        n.notice.slate_id.fill(0x33);
        EXPECT_TRUE(env.run(ContactNoticeHook{}.queue_contact_notice(from.w, from_id, n)));
        collect(from);
        collect(to);
        return contact(to, to_id).last_sealed_in == store::Timestamp{env.clock->secs(), 0};
    }
};

TEST_F(KeyCheckRun, ARestoredWalletMovesOntoItsOldSlotAndOnlyTheDuplicatePairingGoes) {
    auto bystander = env.wallet();
    const auto [by_at_checker, checker_at_by] = env.pair(*checker, *bystander);
    auto restored = env.wallet(nullptr, kCheckedPhrase);
    const auto [fresh_at_checker, fresh_at_restored] = env.pair(*checker, *restored);
    // Each side has had a stamped envelope on the fresh pairing already.
    stamped(*checker, fresh_at_checker.id);
    stamped(*restored, fresh_at_restored.id);

    EXPECT_EQ(start(fresh_at_checker.id, old_at_checker.id), KeyCheckStart::Sent);
    collect(*checker);   // the check goes out
    collect(*restored);  // answered; the contact moves onto the slot it answered for
    EXPECT_EQ(events(restored->take_events(), WalletEventKind::ContactUpdated), 1u);
    collect(*checker);  // the answer joins the two contacts
    EXPECT_EQ(events(checker->take_events(), WalletEventKind::ContactKeysRestored), 1u);
    collect(*checker);  // the duplicate goes, nothing of it waiting to be sent

    EXPECT_EQ(ids(*checker), (std::set{old_at_checker.id, by_at_checker.id}));
    EXPECT_EQ(ids(*restored), std::set{fresh_at_restored.id});
    EXPECT_EQ(ids(*bystander), std::set{checker_at_by.id});
    const auto joined = contact(*checker, old_at_checker.id);
    const auto moved = contact(*restored, fresh_at_restored.id);
    EXPECT_EQ(moved.slot, old_at_first.slot);
    EXPECT_EQ(joined.slot, fresh_at_checker.slot);
    ASSERT_TRUE(joined.card && moved.card);
    EXPECT_EQ(moved.own_card, joined.card->card) << "what the checker holds is the restored wallet's card";
    EXPECT_EQ(joined.own_card, moved.card->card);
    EXPECT_EQ(joined.state, store::ContactState::Verified);
    EXPECT_FALSE(restored->setting(hex_key(store::settings_keys::kKeyCheckFound, fresh_at_restored.id)));
    EXPECT_FALSE(restored->setting(hex_key(store::settings_keys::kContactFold, fresh_at_restored.id)));

    // Mail goes both ways through the joined slots; the bystander is reached as before.
    EXPECT_TRUE(reaches(*checker, old_at_checker.id, *restored, fresh_at_restored.id));
    EXPECT_TRUE(reaches(*restored, fresh_at_restored.id, *checker, old_at_checker.id));
    EXPECT_TRUE(reaches(*checker, by_at_checker.id, *bystander, checker_at_by.id));
}

TEST_F(KeyCheckRun, AWalletThatKeptItsRecordAnswersFromItAndFoldsItsDuplicate) {
    auto document = env.run(contacts_export(*first->cw));
    ASSERT_TRUE(document) << document.error().message();
    auto restored = env.wallet(nullptr, kCheckedPhrase);
    ASSERT_TRUE(env.run(contacts_import(*restored->cw, *document)));
    const auto [fresh_at_checker, fresh_at_restored] = env.pair(*checker, *restored);

    EXPECT_EQ(start(fresh_at_checker.id, old_at_checker.id), KeyCheckStart::Sent);
    collect(*checker);
    collect(*restored);  // answered from the imported record; the fresh pairing is folded once the answer is out
    collect(*checker);
    EXPECT_EQ(events(checker->take_events(), WalletEventKind::ContactKeysRestored), 1u);
    collect(*checker);
    collect(*restored);

    EXPECT_EQ(ids(*checker), std::set{old_at_checker.id});
    EXPECT_EQ(ids(*restored), std::set{old_at_first.id});
    const auto joined = contact(*checker, old_at_checker.id);
    const auto kept = contact(*restored, old_at_first.id);
    ASSERT_TRUE(joined.card);
    EXPECT_EQ(kept.own_card, joined.card->card);
    EXPECT_EQ(kept.slot, old_at_first.slot);
    EXPECT_TRUE(reaches(*checker, old_at_checker.id, *restored, old_at_first.id));
    EXPECT_TRUE(reaches(*restored, old_at_first.id, *checker, old_at_checker.id));
}

TEST_F(KeyCheckRun, AnAnswerThatCouldNotBeQueuedIsGivenWhenTheCheckComesAgain) {
    auto restored = env.wallet(nullptr, kCheckedPhrase);
    const auto [fresh_at_checker, fresh_at_restored] = env.pair(*checker, *restored);
    EXPECT_EQ(start(fresh_at_checker.id, old_at_checker.id), KeyCheckStart::Sent);
    collect(*checker);

    sql(*restored,
        "CREATE TRIGGER no_outbox BEFORE INSERT ON contact_outbox BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    collect(*restored);  // the check stays on the relay, and nothing says it was answered
    EXPECT_FALSE(restored->setting(hex_key(store::settings_keys::kKeyCheckDone, fresh_at_restored.id)));
    sql(*restored, "DROP TRIGGER no_outbox");
    collect(*restored);
    collect(*checker);
    EXPECT_EQ(events(checker->take_events(), WalletEventKind::ContactKeysRestored), 1u);
    EXPECT_EQ(contact(*checker, old_at_checker.id).slot, fresh_at_checker.slot);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
