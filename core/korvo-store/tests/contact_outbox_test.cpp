// The contact outbox on a real database file: ids, the due order, the
// destination rewrite, missing rows and contacts, and a malformed row.
#include <gtest/gtest.h>

#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/contacts.hpp"
#include "sqlite/connection.hpp"
#include "store_test_util.hpp"

namespace korvo::store::contacts {
namespace {

using testing::TempDir;

// The byte fills the whole id and is also the slot, so contact(1) and contact(2) share neither.
// entry() fills its contact id the same way, which is how an entry made with 1 comes to belong to
// contact(1).
ContactRecord contact(std::uint8_t id) {
    ContactRecord r;
    r.id.fill(id);
    r.label = "c";
    r.state = ContactState::Paired;
    r.created_at = {1'700'000'000, 0};
    r.updated_at = r.created_at;
    r.slot = id;
    r.own_card = {1};
    return r;
}

// Only contact ids 1 and 2 can be inserted, since SetUp stores just those two contacts. The slate
// id and stage are the same in each entry, so tests that insert several for one contact also show
// that such repeats are accepted. The entry's own id is left alone here, because
// insert_contact_outbox returns the id it gave.
ContactOutboxEntry entry(std::uint8_t contact_id, ContactOutboxState state, std::int64_t next_try,
                         std::string destination = "X") {
    ContactOutboxEntry e;
    e.contact_id.fill(contact_id);
    e.slate_id.fill(9);
    e.stage = SlateStage::S1;
    e.payload = "payload";
    e.destination = std::move(destination);
    e.next_try_at = {next_try, 0};
    e.state = state;
    e.created_at = {1'700'000'000, 0};
    return e;
}

// The store is declared after the directory and so is destroyed before it. What a successful
// in_write body stores is there for the next in_write call, and an error returned by the body
// comes back as the result of the call.
class ContactOutbox : public ::testing::Test {
  protected:
    TempDir dir;
    WalletStore db = testing::open_store(dir / "wallet.sqlite3");
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test starts without its
        // two contacts.
        ASSERT_TRUE(testing::write(db, [](StoreTx& tx) -> StoreResult<void> {
            if (auto r = put_contact(tx, contact(1)); !r) return r;
            return put_contact(tx, contact(2));
        }));
    }
    template <typename F>
    auto in_write(F&& body) {
        return testing::write(db, std::forward<F>(body));
    }
};

TEST_F(ContactOutbox, DueEntriesAreQueuedOnesWhoseTimeHasComeOldestFirst) {
    constexpr std::int64_t T = 1'800'000'000;
    auto r = in_write([&](StoreTx& tx) -> StoreResult<void> {
        // At time T only a and b qualify. c comes due one second later, while d and e have earlier
        // times but are Stuck and Delivered, so it is their state alone that keeps them out.
        auto a = insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, T - 1));
        auto b = insert_contact_outbox(tx, entry(2, ContactOutboxState::Queued, T - 1));
        auto c = insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, T + 1));
        auto d = insert_contact_outbox(tx, entry(1, ContactOutboxState::Stuck, T - 5));
        auto e = insert_contact_outbox(tx, entry(1, ContactOutboxState::Delivered, T - 9));
        EXPECT_TRUE(a && b && c && d && e);
        // a and b have the same due time, so the expected order below rests on the tie going to
        // the lower id.
        EXPECT_LT(*a, *b);
        auto due = due_contact_outbox(tx, {T, 0});
        EXPECT_TRUE(due.has_value());
        std::vector<std::uint64_t> ids;
        for (const auto& x : *due) ids.push_back(x.id);
        EXPECT_EQ(ids, (std::vector<std::uint64_t>{*a, *b}));
        // Listing: every state, in id order.
        auto listed = list_contact_outbox(tx, entry(1, ContactOutboxState::Queued, 0).contact_id);
        // Contact 1 owns a, c, d and e; b belongs to contact 2. By due time the four would come as
        // e, d, a, c, so the check below tells id order from time order.
        EXPECT_EQ(listed->size(), 4u);
        EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(), [](auto& x, auto& y) { return x.id < y.id; }));
        return {};
    });
    ASSERT_TRUE(r);
}

TEST_F(ContactOutbox, RedirectMovesUndeliveredEntriesOnly) {
    auto r = in_write([&](StoreTx& tx) -> StoreResult<void> {
        (void)insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, 1));
        (void)insert_contact_outbox(tx, entry(1, ContactOutboxState::Stuck, 1));
        auto delivered = insert_contact_outbox(tx, entry(1, ContactOutboxState::Delivered, 1));
        ContactId c;
        c.fill(1);
        // The count covers rows whose destination changed: the Queued and the Stuck one. Repeating
        // the call finds both at "Y" already and reports 0, and the Delivered entry keeps the "X"
        // it was sent to.
        EXPECT_EQ(redirect_contact_outbox(tx, c, "Y").value(), 2u);
        EXPECT_EQ(redirect_contact_outbox(tx, c, "Y").value(), 0u);
        EXPECT_EQ(get_contact_outbox(tx, *delivered).value()->destination, "X");
        return {};
    });
    ASSERT_TRUE(r);
}

TEST_F(ContactOutbox, MissingRowsContactsAndIdsOutOfRange) {
    auto r = in_write([&](StoreTx& tx) -> StoreResult<void> {
        auto id = insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, 1));
        auto changed = entry(1, ContactOutboxState::Delivered, 2);
        changed.attempts = 3;
        changed.delivered_at = Timestamp{1'700'000'005, 0};
        EXPECT_TRUE(update_contact_outbox(tx, *id, changed));
        // The update took the row's id from its argument. The id is set in the record only now, so
        // that it can equal the entry read back, which carries its id.
        changed.id = *id;
        EXPECT_EQ(get_contact_outbox(tx, *id).value(), std::optional<ContactOutboxEntry>(changed));
        EXPECT_TRUE(delete_contact_outbox(tx, *id));
        // A missing row is an error for an update but not for a delete, which may be repeated.
        EXPECT_EQ(update_contact_outbox(tx, *id, changed).error().message(), "contact outbox entry does not exist");
        EXPECT_TRUE(delete_contact_outbox(tx, *id));  // again: no error
        EXPECT_EQ(insert_contact_outbox(tx, entry(7, ContactOutboxState::Queued, 1)).error().message(),
                  "contact does not exist");
        // 2^63 is one more than the largest signed 64-bit integer, the widest integer SQLite
        // stores. Reading, deleting and updating refuse such an id with the same range error, not
        // as a missing row.
        constexpr std::uint64_t big = std::uint64_t{1} << 63;
        for (auto e : {get_contact_outbox(tx, big).error(), delete_contact_outbox(tx, big).error(),
                       update_contact_outbox(tx, big, changed).error()})
            EXPECT_EQ(e.message(), "outbox id is outside the storable range");
        return {};
    });
    ASSERT_TRUE(r);
}

TEST_F(ContactOutbox, DeletingTheContactTakesItsEntries) {
    ContactId c;
    c.fill(1);
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        (void)insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, 1));
        (void)delete_contact(tx, c);
        // A contact that is gone gives an empty list, not an error.
        EXPECT_TRUE(list_contact_outbox(tx, c)->empty());
        return {};
    }));
}

TEST_F(ContactOutbox, AnAttemptCountPast32BitsIsMalformed) {
    std::uint64_t id = 0;
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        id = *insert_contact_outbox(tx, entry(1, ContactOutboxState::Queued, 1));
        return {};
    }));
    ASSERT_TRUE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        // Raw SQL puts in a value that the entry's own type could not carry: 4294967296 is 2^32,
        // one past the largest 32-bit count. The table holds one row, so no WHERE is needed.
        return detail::exec(tx.connection().raw(), "UPDATE contact_outbox SET attempts = 4294967296");
    }));
    ASSERT_FALSE(in_write([&](StoreTx& tx) -> StoreResult<void> {
        auto got = get_contact_outbox(tx, id);
        EXPECT_EQ(got.error().message(), "stored contact outbox entry has a malformed attempts");
        // The row's next try is at second 1, so it is due by then. One malformed row fails the
        // whole query; it is not skipped.
        auto due = due_contact_outbox(tx, {1'900'000'000, 0});
        EXPECT_FALSE(due.has_value());
        // Handing the read error back makes in_write itself fail, which the ASSERT_FALSE around it
        // expects.
        return std::unexpected(got.error());
    }));
}

}  // namespace
}  // namespace korvo::store::contacts
