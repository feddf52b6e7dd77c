// The payload index on a real database file: caps in all and per contact,
// repeats, and a damaged index moved aside.
#include <gtest/gtest.h>

#include "korvo/contact/payload.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

using payload::StoreOutcome;

// The number fills bytes 12 to 15 in big-endian order and the rest stay zero, so different numbers
// give different ids.
ContactIdBytes id_of(std::uint32_t n) {
    ContactIdBytes id{};
    crypto::put_u32_be(id.data() + 12, n);
    return id;
}

class PayloadIndex : public ::testing::Test {
  protected:
    store::testing::TempDir dir;
    store::WalletStore db = store::testing::open_store(dir / "wallet.sqlite3");

    // Payload numbers are shifted by 1'000'000 to keep their ids apart from the contacts': payload
    // 1 becomes id_of(1'000'001). The default time ends in 999'999'999 ns to show that
    // milliseconds are cut and not rounded: it is stored as 1700000000999.
    StoreOutcome put(std::uint32_t contact, std::uint32_t payload, crypto::Bytes bytes = {1, 2},
                     crypto::TimePoint now = {1'700'000'000, 999'999'999}) {
        auto r = store::testing::write(db, [&](store::StoreTx& tx) {
            return payload::store_payload(tx, id_of(contact), id_of(1'000'000 + payload), bytes, now);
        });
        EXPECT_TRUE(r) << r.error().message();
        // Only a fallback for a failed write; the expectation above has already failed the test by
        // then.
        return r.value_or(StoreOutcome::IndexFull);
    }
    std::optional<std::string> setting(std::string_view key) {
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        return tx->get_setting(key).value();
    }
};

TEST_F(PayloadIndex, EntriesRepeatsAndTheirDocument) {
    EXPECT_EQ(put(1, 1), StoreOutcome::Stored);
    // The index checked below lists this payload once, so the repeat added no second entry.
    EXPECT_EQ(put(1, 1), StoreOutcome::AlreadyStored);
    EXPECT_EQ(put(2, 2, {}), StoreOutcome::Stored);
    EXPECT_EQ(setting("contact.payload." + crypto::to_hex(id_of(1'000'001))),
              R"({"received_at":1700000000999,"payload":"0102"})");
    EXPECT_EQ(setting("contact.payload." + crypto::to_hex(id_of(1'000'002))),
              R"({"received_at":1700000000999,"payload":""})");
    auto index = setting("contact.payloads");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, "[[\"" + crypto::to_hex(id_of(1'000'001)) + "\",\"" + crypto::to_hex(id_of(1)) + "\"],[\"" +
                          crypto::to_hex(id_of(1'000'002)) + "\",\"" + crypto::to_hex(id_of(2)) + "\"]]");
}

TEST_F(PayloadIndex, CapsPerContactAndInAll) {
    for (std::uint32_t i = 0; i < payload::kMaxPayloadsPerContact; ++i) ASSERT_EQ(put(1, i), StoreOutcome::Stored);
    // One contact cannot take the whole index.
    EXPECT_EQ(put(1, 999), StoreOutcome::ContactFull);
    EXPECT_EQ(put(2, 999), StoreOutcome::Stored);
    std::uint32_t next = 2000;
    // The sum works for a per-contact cap of 64: contact 1 holds 64, contact 2 one, contacts 3 and
    // 4 64 each, and contact 5 stops at 63, which makes 256. Numbers from 2000 on keep each
    // payload new, so none counts as a repeat.
    for (std::uint32_t c = 3; c < 6; ++c)
        for (std::uint32_t i = 0; i < payload::kMaxPayloadsPerContact && (c < 5 || i < 63); ++i)
            ASSERT_EQ(put(c, next++), StoreOutcome::Stored) << c << " " << i;
    // 256 held: the next is refused even from a contact with none stored.
    EXPECT_EQ(put(7, next++), StoreOutcome::IndexFull);
}

TEST_F(PayloadIndex, ADamagedIndexIsMovedAsideNotAPermanentBlock) {
    // A JSON array broken off after its first element, which cannot be parsed.
    ASSERT_TRUE(
        store::testing::write(db, [](store::StoreTx& tx) { return tx.set_setting("contact.payloads", "[1,"); }));
    EXPECT_EQ(put(1, 1), StoreOutcome::Stored);
    EXPECT_EQ(setting("contact.payloads.damaged"), "[1,");
    // Locked only here, because the setting helper above takes the same lock itself.
    auto lock = db.lock();
    auto tx = store::StoreTx::begin_read(*lock);
    auto index = payload::read_payload_index(*tx);
    ASSERT_TRUE(index);
    // The fresh index starts empty and holds just the payload stored above.
    EXPECT_EQ(index->size(), 1u);
}

}  // namespace
}  // namespace korvo::contact
