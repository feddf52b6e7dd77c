// Sealed-slate gate, slate ownership and summaries of contacts.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/contact_rules.hpp"
#include "korvo/store/extra_links.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

namespace sc = store::contacts;
using Tag = PairingError::Tag;

// Leaves `seal` and `last_sealed_in` at their defaults, which the tests below rely on: the gate
// opens for such a record, and staleness counts from created_at.
sc::ContactRecord paired(std::uint32_t slot = 3) {
    sc::ContactRecord r;
    r.id.fill(1);
    r.state = store::ContactState::Paired;
    r.slot = slot;
    r.created_at = r.updated_at = {1'700'000'000, 0};
    return r;
}

// The steps share one record, so each change stays in force for the next. The last argument lifts
// SealState::Off, but it helps neither when the second argument is false nor when the keys have
// changed.
TEST(SealedSlateGate, ClassStateAndSwitches) {
    auto r = paired();
    EXPECT_TRUE(contacts::sealed_slate_gate(r, true, false));
    EXPECT_EQ(contacts::sealed_slate_gate(r, false, true).error(), PairingError(Tag::NoSealedSlates));
    r.seal = store::SealState::Off;
    EXPECT_EQ(contacts::sealed_slate_gate(r, true, false).error(), PairingError(Tag::NoSealedSlates));
    EXPECT_TRUE(contacts::sealed_slate_gate(r, true, true));
    r.state = store::ContactState::KeysChanged;
    EXPECT_EQ(contacts::sealed_slate_gate(r, true, true).error(), PairingError(Tag::NoSuchContact));
    // A private-slot contact, whatever its state.
    auto p = paired(70'000);
    // The record is in the Paired state, so the slot number alone leads to OtherClass.
    EXPECT_EQ(contacts::sealed_slate_gate(p, true, true).error(), PairingError(Tag::OtherClass));
    EXPECT_EQ(PairingError(Tag::OtherClass).message(), "the pairing is of another class");
}

TEST(ContactSummaries, StaleAfterNinetyDays) {
    auto r = paired();
    r.sas = std::array<std::uint8_t, 4>{0, 1, 2, 3};
    // The limit is inclusive: stale at exactly this second, not yet one nanosecond earlier.
    const std::int64_t day90 = r.created_at.secs + contacts::kStaleAfter;
    EXPECT_TRUE(contacts::contact_summary(r, std::nullopt, {day90, 0}, false).stale);
    EXPECT_FALSE(contacts::contact_summary(r, std::nullopt, {day90 - 1, 999'999'999}, false).stale);
    // A sealed message received later takes the place of created_at, so the same moment no longer
    // counts as stale.
    r.last_sealed_in = store::Timestamp{day90, 0};
    auto s = contacts::contact_summary(r, "hello", {day90, 0}, true);
    EXPECT_FALSE(s.stale);
    ASSERT_TRUE(s.sas_words);
    // The first sas byte is 0, so its word is the one in row 0 of the word table.
    EXPECT_EQ((*s.sas_words)[0].word, "kitty");
    EXPECT_EQ(s.text, "hello");
    // Adding the stale period to this time would overflow a signed 64-bit integer. A wrapped,
    // negative limit would make the contact look stale, so the comparison has to avoid that sum.
    r.last_sealed_in = store::Timestamp{std::numeric_limits<std::int64_t>::max() - 5, 0};
    EXPECT_FALSE(contacts::contact_summary(r, std::nullopt, {day90, 0}, false).stale);
    EXPECT_EQ(collect::envelope_digest(Bytes{}), crypto::blake2b_256(Bytes{}));
}

// Covers three slates: one linked to a contact, one with no record at all and one known only
// through a transaction.
TEST(SlateOwnership, LinksAndTransactions) {
    store::testing::TempDir dir;
    auto db = store::testing::open_store(dir / "wallet.sqlite3");
    const store::ContactId a{0xA}, b{0xB};
    const store::SlateId linked{1}, loose{2}, sent{3};
    auto r = store::testing::write(db, [&](store::StoreTx& tx) -> std::expected<void, PairingError> {
        if (auto s = tx.save_account({0, "default", 0}); !s) return std::unexpected(PairingError(s.error()));
        if (auto l = store::extra::link_slate_contact(tx, linked, a); !l)
            return std::unexpected(PairingError(l.error()));
        store::TxRecord t;
        t.slate_id = sent;
        t.direction = store::TxDirection::Outgoing;
        t.created_at = t.updated_at = {1'700'000'000, 0};
        auto id = tx.create_transaction(t);
        if (!id) return std::unexpected(PairingError(id.error()));
        if (auto l = store::extra::link_transaction_contact(tx, *id, b); !l)
            return std::unexpected(PairingError(l.error()));
        EXPECT_EQ(contacts::slate_belongs_to(tx, linked, a, store::TxDirection::Outgoing), true);
        EXPECT_EQ(contacts::slate_belongs_to(tx, linked, b, store::TxDirection::Outgoing), false);
        // Nothing is stored about this slate, so an incoming one is accepted from any contact.
        EXPECT_EQ(contacts::slate_belongs_to(tx, loose, b, store::TxDirection::Incoming), true);
        // With a transaction behind the slate, both its contact and its direction must match; the
        // next two checks each break one of them.
        EXPECT_EQ(contacts::slate_belongs_to(tx, sent, b, store::TxDirection::Outgoing), true);
        EXPECT_EQ(contacts::slate_belongs_to(tx, sent, b, store::TxDirection::Incoming), false);
        EXPECT_EQ(contacts::slate_belongs_to(tx, sent, a, store::TxDirection::Outgoing), false);
        return {};
    });
    // Errors from the setup steps inside the lambda surface here, as it returns them instead of
    // asserting.
    EXPECT_TRUE(r) << r.error();
}

}  // namespace
}  // namespace korvo::contact
