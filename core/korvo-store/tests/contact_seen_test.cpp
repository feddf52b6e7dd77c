// Seen message hashes: marking again moves the time, and the prune keeps a
// hash seen exactly at the cut-off.
#include <gtest/gtest.h>

#include "korvo/store/contact_seen.hpp"
#include "store_test_util.hpp"

// The return leaves the enclosing lambda, so that lambda must return a StoreResult. The do-while
// makes the macro a single statement and keeps r_ local to each use.
#define KORVO_STORE_TEST_TRY(expr)                                     \
    do {                                                               \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (0)

namespace korvo::store::contacts {
namespace {

TEST(ContactSeen, MarkingAgainMovesTheTimeAndThePruneKeepsTheCutoff) {
    testing::TempDir dir;
    WalletStore db = testing::open_store(dir / "wallet.sqlite3");
    MessageHash a{}, b{}, c{};
    a.fill(1);
    b.fill(2);
    c.fill(3);
    auto r = testing::write(db, [&](StoreTx& tx) -> StoreResult<std::uint64_t> {
        KORVO_STORE_TEST_TRY(mark_contact_seen(tx, a, {10, 0}));
        KORVO_STORE_TEST_TRY(mark_contact_seen(tx, b, {99, 999'999'999}));
        KORVO_STORE_TEST_TRY(mark_contact_seen(tx, c, {100, 0}));
        // Without this second mark a would still stand at 10 and be pruned along with b, making
        // the count 2. With it a stands at 200, c sits exactly on the cut-off of 100 and stays,
        // and only b, one nanosecond before it, goes.
        KORVO_STORE_TEST_TRY(mark_contact_seen(tx, a, {200, 0}));
        return prune_contact_seen(tx, {100, 0});
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, 1u);
    auto present = testing::write(db, [&](StoreTx& tx) -> StoreResult<std::array<bool, 3>> {
        std::array<bool, 3> out{};
        const MessageHash* hashes[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            auto e = contact_seen_exists(tx, *hashes[i]);
            if (!e) return std::unexpected(e.error());
            out[static_cast<std::size_t>(i)] = *e;
        }
        return out;
    });
    ASSERT_TRUE(present);
    EXPECT_EQ(*present, (std::array<bool, 3>{true, false, true}));
    // The lambda returns the result of the mark directly, so the refusal of a time too large to
    // store reaches the test as the error of the write.
    auto far = testing::write(db, [&](StoreTx& tx) { return mark_contact_seen(tx, a, {INT64_MAX, 0}); });
    EXPECT_EQ(far.error().message(), "timestamp is outside the storable range");
}

}  // namespace
}  // namespace korvo::store::contacts
