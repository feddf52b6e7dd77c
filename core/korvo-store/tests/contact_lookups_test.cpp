// The contact reads by hint key, by own mailbox and by invoice permission,
// and the purge of expired pairings, on a real database file.
#include <gtest/gtest.h>

#include <limits>

#include "korvo/store/contacts.hpp"
#include "korvo/store/pairings.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"
#include "store_test_util.hpp"

namespace korvo::store::contacts {
namespace {

using testing::TempDir;

// The id also serves as slot and signing key, so contacts made with different ids differ in these
// too. Only the creation time and the hint key are chosen freely by the test.
ContactRecord contact(std::uint8_t id, std::int64_t created, std::uint8_t hint) {
    ContactRecord r;
    r.id.fill(id);
    r.label = "c";
    r.state = ContactState::Paired;
    r.created_at = {created, 0};
    r.updated_at = r.created_at;
    r.slot = id;
    r.own_card = {1};
    CardRecord card;
    card.card = {2};
    card.sig_key.fill(id);  // each contact its own signing key
    card.hint_key.fill(hint);
    r.card = card;
    return r;
}

std::vector<std::uint8_t> ids(const std::vector<ContactRecord>& rows) {
    std::vector<std::uint8_t> out;
    // One byte is enough to tell contacts apart, because contact() fills the whole id with it.
    for (const auto& r : rows) out.push_back(r.id[0]);
    return out;
}

class ContactLookups : public ::testing::Test {
  protected:
    // Declared before the store, so the directory exists when the file is opened and is removed
    // only after the store has been closed.
    TempDir dir;
    WalletStore db = testing::open_store(dir / "wallet.sqlite3");
    template <typename F>
    auto in_write(F&& body) {
        return testing::write(db, std::forward<F>(body));
    }
};

TEST_F(ContactLookups, HintKeyFindsTheOldestCurrentCardOnly) {
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        // Two contacts share hint 7; the younger one was stored first.
        KORVO_TRY(put_contact(tx, contact(1, 1'700'000'500, 7)));
        // Contact 2 is 400 seconds older but stored second, so a lookup that went by insertion
        // order would wrongly return contact 1.
        KORVO_TRY(put_contact(tx, contact(2, 1'700'000'100, 7)));
        // Hint 9 only in an alternate card.
        auto alt = contact(3, 1'700'000'000, 8);
        CardRecord other;
        other.card = {3};
        other.sig_key.fill(33);
        other.hint_key.fill(9);
        // This contact's current card has hint 8, so hint 9 can be found only by a lookup that
        // also reads alternate cards.
        alt.alt_card = other;
        return put_contact(tx, alt);
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        std::array<std::uint8_t, 32> key{};
        key.fill(7);
        auto found = find_contact_by_hint_key(tx, key);
        // The ASSERT macros return without a value and cannot be used in a lambda that returns a
        // result. Hence EXPECT, followed by an if that guards the dereference.
        EXPECT_TRUE(found && *found);
        if (found && *found) {
            EXPECT_EQ((*found)->id[0], 2);
        }
        key.fill(9);
        auto alt = find_contact_by_hint_key(tx, key);
        // No match is a successful read with an empty optional, not an error.
        EXPECT_TRUE(alt && !*alt);
        return {};
    }));
}

TEST_F(ContactLookups, MailboxAndInvoiceReadsTakeTheirRowsInCreationOrder) {
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        for (std::uint8_t i = 1; i <= 4; ++i) {
            // A higher id means an earlier creation time, so contact 4 is the oldest. Creation
            // order is the reverse of both id and insertion order, which makes a wrong sort
            // visible.
            auto c = contact(i, 1'700'000'000 - i, i);
            c.allow_invoices = i % 2 == 0;
            KORVO_TRY(put_contact(tx, c));
        }
        auto box = [](std::uint8_t id, std::string ours, std::optional<std::string> before) {
            MailboxRecord m;
            m.contact_id.fill(id);
            m.peer_mailbox = "peer";
            m.our_mailbox = std::move(ours);
            m.home_relay = "relay";
            // The third value is our own mailbox at the old home, the one the lookup below has to
            // match.
            if (before) m.previous = PreviousHome{"old", "peer-old", *before, {1'800'000'000, 0}};
            return m;
        };
        KORVO_TRY(put_contact_mailboxes(tx, box(1, "box-a", std::nullopt)));
        KORVO_TRY(put_contact_mailboxes(tx, box(2, "box-b", "box-a")));  // moved away from box-a
        KORVO_TRY(put_contact_mailboxes(tx, box(3, "box-c", std::nullopt)));
        return {};
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        auto a = contacts_for_mailbox(tx, "box-a");
        EXPECT_TRUE(a);
        if (a) {
            // Contact 1 matches by its current mailbox and contact 2 by its previous one; contact
            // 3 has neither.
            EXPECT_EQ(ids(*a), (std::vector<std::uint8_t>{2, 1}));  // 2 is the older
        }
        auto none = contacts_for_mailbox(tx, "box-z");
        EXPECT_TRUE(none && none->empty());
        auto invoices = list_invoice_contacts(tx);
        EXPECT_TRUE(invoices);
        if (invoices) {
            // Even ids allow invoices, which leaves 2 and 4, and 4 was created earlier.
            EXPECT_EQ(ids(*invoices), (std::vector<std::uint8_t>{4, 2}));
        }
        return {};
    }));
}

TEST_F(ContactLookups, ADamagedRowEndsTheReadWithItsError) {
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        auto c = contact(1, 1'700'000'000, 1);
        // Without this the invoice list would pass over the row and never meet the damaged state.
        c.allow_invoices = true;
        return put_contact(tx, c);
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        // Plain SQL is needed because a ContactRecord can hold only states of the enumeration. The
        // table has a single row, so no condition is given.
        return detail::exec(tx.connection().raw(), "UPDATE contacts SET state = 'no such state'");
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        // The whole read fails; the damaged contact is not silently left out of the list.
        EXPECT_FALSE(list_invoice_contacts(tx));
        std::array<std::uint8_t, 32> key{};
        key.fill(1);
        EXPECT_FALSE(find_contact_by_hint_key(tx, key));
        return {};
    }));
}

TEST_F(ContactLookups, PurgeRemovesPairingsDueAtOrBeforeTheTime) {
    // The purge time. The three pairings expire one second before it, exactly at it and one
    // nanosecond after it.
    constexpr std::int64_t T = 1'800'000'000;
    auto pairing = [](std::uint8_t id, Timestamp expires) {
        PairingRecord p;
        p.id.fill(id);
        p.contact_id.fill(id);
        p.invite_key.fill(id);
        p.expires_at = expires;
        p.our_mailbox = "box";
        p.created_at = {T - 100, 0};
        p.invite = {1};
        return p;
    };
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        KORVO_TRY(put_pairing(tx, pairing(1, {T - 1, 0})));
        KORVO_TRY(put_pairing(tx, pairing(2, {T, 0})));
        KORVO_TRY(put_pairing(tx, pairing(3, {T, 1})));
        return {};
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        auto gone = purge_expired_pairings(tx, {T, 0});
        EXPECT_TRUE(gone);
        if (gone) {
            // Expiry at T - 1 and at T both count as due. The pairing at T plus 1 ns stays, which
            // shows that the comparison includes the nanoseconds.
            EXPECT_EQ(*gone, 2u);
        }
        auto left = list_pairings(tx);
        EXPECT_TRUE(left);
        if (left) {
            EXPECT_EQ(left->size(), 1u);
            if (!left->empty()) {
                EXPECT_EQ(left->front().id[0], 3);
            }
        }
        // A time the file cannot hold is refused, and nothing goes.
        auto refused = purge_expired_pairings(tx, {std::numeric_limits<std::int64_t>::max(), 0});
        // So many seconds do not fit a 64-bit count of nanoseconds. The call must fail instead of
        // wrapping round to some other time and deleting by that.
        EXPECT_FALSE(refused);
        if (!refused) {
            EXPECT_EQ(refused.error().message(), "timestamp is outside the storable range");
        }
        return {};
    }));
}

}  // namespace
}  // namespace korvo::store::contacts
