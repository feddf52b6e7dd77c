// Key-check markers and the one-day rule on a real database file.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

namespace sc = store::contacts;
using keycheck::before_day;

// before_day takes the start first and the time to test second, both as seconds and nanoseconds.
TEST(KeyCheckMarkers, OneDayRuleAndKeys) {
    // 86'399 seconds and 999'999'999 nanoseconds after the start is the last moment inside the
    // day; one nanosecond more gives the false case below.
    EXPECT_TRUE(before_day({1000, 0}, {1000 + 86'399, 999'999'999}));
    EXPECT_FALSE(before_day({1000, 0}, {1000 + 86'400, 0}));
    // The start has 5 nanoseconds and the tested time 4, so one nanosecond is still missing
    // although the seconds are a full day apart.
    EXPECT_TRUE(before_day({1000, 5}, {1000 + 86'400, 4}));
    // A start at kMaxTime leaves no room to add a day; the answer is false even though the tested
    // time is far earlier.
    EXPECT_FALSE(before_day({keycheck::kMaxTime, 0}, {0, 0}));
    sc::ContactRecord r;
    EXPECT_EQ(settings_keys::kc_slot_key(r, 65'535), "contact.kc.slot.0.65535");
    store::ContactId id{};
    // The first byte is zero to show that leading zeros are kept: "00ab" and 28 more zeros make
    // the full 32 digits.
    id[0] = 0x00;
    id[1] = 0xAB;
    EXPECT_EQ(settings_keys::contact_key(store::settings_keys::kKeyCheckSent, id),
              "contact.kc.sent.00ab" + std::string(28, '0'));
    // Stamps need exactly 32 hex digits. The refused lengths 30 and 34 are even, so a parser that
    // merely decodes whole bytes would accept them.
    EXPECT_TRUE(contacts::parse_stamp(std::string(32, 'a')));
    EXPECT_FALSE(contacts::parse_stamp(std::string(30, 'a')));
    EXPECT_FALSE(contacts::parse_stamp(std::string(34, 'a')));
    EXPECT_FALSE(contacts::parse_stamp_2("abc"));
    // Documents: optional members, required ones, repeated ones.
    auto a = keycheck::parse_found_answer(R"({"slot":5,"salt":"aa","card":"bb","envelope":"cc"})");
    ASSERT_TRUE(a);
    // A document without record and at reads as nullopt and 0, and writing it out and parsing it
    // again must give an equal value.
    EXPECT_EQ(a->record, std::nullopt);
    EXPECT_EQ(a->at, 0);
    EXPECT_EQ(*keycheck::parse_found_answer(keycheck::found_answer_json(*a)), *a);
    EXPECT_FALSE(keycheck::parse_found_answer(R"({"salt":"aa","card":"bb","envelope":"cc"})"));
    // The repeated slot has two different values; the document is refused so that neither has to
    // be chosen.
    EXPECT_FALSE(keycheck::parse_found_answer(R"({"slot":5,"slot":6,"salt":"aa","card":"bb","envelope":"cc"})"));
}

// The directory is declared before the database because members are destroyed in reverse order:
// the database is closed before its directory goes.
class KeyCheckRows : public ::testing::Test {
  protected:
    store::testing::TempDir dir;
    store::WalletStore db = store::testing::open_store(dir / "wallet.sqlite3");
    store::ContactId id{0x42};
    template <typename F>
    auto write(F&& f) {
        return store::testing::write(db, std::forward<F>(f));
    }
};

// A marker that cannot be read as a time counts as not fresh and is not an error, so the read has
// to succeed for all of these texts.
TEST_F(KeyCheckRows, SlotMarkersCountOnlyWellFormedRecentTimes) {
    sc::ContactRecord r;
    r.account = 2;
    const crypto::TimePoint now{1'800'000'000, 0};
    struct Case {
        const char* stored;
        bool fresh;
    };
    // With now at 1'800'000'000, 1799999999 is one second old and fresh, while 1799913600 is
    // exactly 86'400 seconds old and no longer so. The last text has 20 digits and does not fit a
    // signed 64-bit time.
    const Case cases[] = {{"1799999999", true}, {"+1799999999", true}, {"1799913600", false},
                          {"-5", false},        {"+", false},          {"-", false},
                          {"", false},          {"12a", false},        {"99999999999999999999", false}};
    for (const auto& c : cases) {
        // The marker is written and read back in one transaction, and each case overwrites the one
        // before under the same key.
        auto r2 = write([&](store::StoreTx& tx) -> std::expected<bool, PairingError> {
            if (auto s = tx.set_setting(settings_keys::kc_slot_key(r, 9), c.stored); !s)
                return std::unexpected(PairingError(s.error()));
            return keycheck::read_slot_marker(tx, r, 9, now);
        });
        ASSERT_TRUE(r2);
        EXPECT_EQ(*r2, c.fresh) << c.stored;
    }
}

TEST_F(KeyCheckRows, FoundAnswersExpireAfterADayAndSentChecksStay) {
    // The last member is the time the day is counted from: the first read comes 86'399 seconds
    // after it and still returns the answer, the second comes at 86'400 and returns nothing.
    keycheck::FoundAnswer a{1, "aa", "bb", "cc", std::nullopt, 1'800'000'000};
    ASSERT_TRUE(write([&](store::StoreTx& tx) {
        return tx.set_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckFound, id),
                              keycheck::found_answer_json(a));
    }));
    auto fresh = write([&](store::StoreTx& tx) { return keycheck::read_found_marker(tx, id, {1'800'086'399, 0}); });
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, a);
    auto stale = write([&](store::StoreTx& tx) { return keycheck::read_found_marker(tx, id, {1'800'086'400, 0}); });
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale, std::nullopt);
    // The expired read also removed the row, so reading a found marker can write and needs a write
    // transaction.
    auto gone = write([&](store::StoreTx& tx) {
        return tx.get_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckFound, id));
    });
    EXPECT_EQ(gone.value(), std::nullopt);

    // Id and bytes are stored as hex text and come back decoded: "0102" becomes the bytes 1 and 2.
    const keycheck::SentCheck s{crypto::to_hex(store::ContactId{7}), "0102", 1'800'000'000};
    ASSERT_TRUE(write([&](store::StoreTx& tx) {
        return tx.set_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckSent, id),
                              keycheck::sent_check_json(s));
    }));
    auto sent = write([&](store::StoreTx& tx) { return keycheck::read_sent_marker(tx, id, {1'800'000'100, 0}); });
    ASSERT_TRUE(sent && *sent);
    EXPECT_EQ((*sent)->first, store::ContactId{7});
    EXPECT_EQ((*sent)->second, (Bytes{1, 2}));
    // 90'000 seconds after the check was sent, more than the 86'400 of a day, the marker reads as
    // absent.
    auto later = write([&](store::StoreTx& tx) { return keycheck::read_sent_marker(tx, id, {1'800'090'000, 0}); });
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, std::nullopt);
}

TEST_F(KeyCheckRows, MarkingKeysChangedClearsTrustAndTheSentCheck) {
    test::Party peer(3);
    sc::ContactRecord r;
    r.id = id;
    // The record starts out verified and with invoices allowed, so that the loss of each of these
    // shows in the stored record.
    r.state = store::ContactState::Verified;
    r.verified_at = store::Timestamp{1'700'000'000, 0};
    r.allow_invoices = true;
    r.created_at = r.updated_at = {1'700'000'000, 0};
    r.own_card = {1};
    auto card = peer.card();
    r.card = sc::CardRecord{card.bytes,
                            card.fields.signature_key,
                            card.fields.encryption_key,
                            card.fields.hint_key,
                            1,
                            store::ContactKind::Person,
                            "Peer"};
    // The contact is stored first, in the same transaction, so that marking works on a row that
    // exists.
    auto marked = write([&](store::StoreTx& tx) -> std::expected<sc::ContactRecord, PairingError> {
        if (auto p = sc::put_contact(tx, r); !p) return std::unexpected(PairingError(p.error()));
        return keycheck::mark_keys_changed(tx, r, crypto::to_hex(store::ContactId{9}));
    });
    ASSERT_TRUE(marked) << marked.error();
    // The result is read in a new transaction after the write has ended. The lock is declared
    // before the transaction and so is released after it.
    auto lock = db.lock();
    auto tx = store::StoreTx::begin_read(*lock);
    auto stored = sc::get_contact(*tx, id)->value();
    EXPECT_EQ(stored.state, store::ContactState::KeysChanged);
    EXPECT_EQ(stored.verified_at, std::nullopt);
    EXPECT_FALSE(stored.allow_invoices);
    // The marker holds the other contact's id, the one that resolve_changed_keys later removes
    // when the new keys are used.
    EXPECT_EQ(tx->get_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckChanged, id)).value(),
              crypto::to_hex(store::ContactId{9}));
    // The local r is still Verified, since marking changed the stored record and not this copy. A
    // contact with changed keys cannot be checked again.
    EXPECT_TRUE(keycheck::contact_checkable(r));
    EXPECT_FALSE(keycheck::contact_checkable(stored));
}

}  // namespace
}  // namespace korvo::contact
