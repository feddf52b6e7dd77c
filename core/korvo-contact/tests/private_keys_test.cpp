// The keys of a private pairing: the record's exact shape, refusals of
// every other shape, and reading them back for a contact from a real
// database file, where only a private-slot contact has any.
#include <gtest/gtest.h>

#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/private_keys.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

using contacts::PrivateKeysReading;
using contacts::PrivateSlotKeys;

// One repeated byte for a whole key lets a test see from a single byte which key lies at an
// offset.
crypto::SecretBytes<32> filled(std::uint8_t b) {
    Bytes v(32, b);
    return crypto::SecretBytes<32>(v);
}

PrivateSlotKeys keys(bool third, bool fourth) {
    PrivateSlotKeys k{filled(1), filled(2), std::nullopt, std::nullopt};
    if (third) k.third = filled(3);
    if (fourth) k.fourth = filled(4);
    return k;
}

Bytes bytes_of(const crypto::SecretVec& v) { return Bytes(v.data(), v.data() + v.size()); }

TEST(PrivateKeysRecord, ItsLengthFollowsTheOptionalKeysAndItReadsBack) {
    struct Case {
        bool third, fourth;
        std::size_t length;
    };
    // A version byte, two keys of 32 bytes and two flag bytes make 1 + 64 + 2 = 67. Each optional
    // key adds 32, so one gives 99 and both give 131.
    for (const Case& c :
         std::vector<Case>{{false, false, 67}, {true, false, 99}, {false, true, 99}, {true, true, 131}}) {
        const auto k = keys(c.third, c.fourth);
        const auto record = bytes_of(contacts::encode_private_keys(k));
        ASSERT_EQ(record.size(), c.length);
        EXPECT_EQ(record[0], 1);
        EXPECT_EQ(record[1], 1);
        EXPECT_EQ(record[33], 2);
        EXPECT_EQ(record[65], c.third ? 1 : 0);
        // The second flag follows the third key when there is one: the first flag is at 65, the
        // key fills 66 to 97 and the flag lands at 98. Without that key it comes directly after
        // the first flag, at 66.
        EXPECT_EQ(record[c.third ? 98 : 66], c.fourth ? 1 : 0);
        EXPECT_EQ(contacts::decode_private_keys(record), k) << c.length;
    }
}

TEST(PrivateKeysRecord, EveryOtherShapeIsRefused) {
    const auto good = bytes_of(contacts::encode_private_keys(keys(true, false)));
    const auto plain = bytes_of(contacts::encode_private_keys(keys(false, false)));
    // These helpers take the record by value, so each case starts from an unchanged `plain` or
    // `good`.
    auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    auto grown = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes record;
    };
    // In `plain` no key separates the two flags, so they are at offsets 65 and 66. A flag may only
    // be 0 or 1, and a record must end exactly where its flags say, with nothing missing and
    // nothing after it.
    const std::vector<Case> cases{
        {"another version", with(plain, 0, 2)},
        {"version 0", with(plain, 0, 0)},
        {"a flag of 2", with(plain, 65, 2)},
        {"a second flag of 2", with(plain, 66, 2)},
        {"a byte short", cut(plain, 1)},
        {"a flag without its key", cut(good, 1)},
        {"a byte left over", grown(plain)},
        {"a byte left over after a key", grown(good)},
        {"nothing", {}},
    };
    for (const auto& c : cases) EXPECT_FALSE(contacts::decode_private_keys(c.record)) << c.what;
}

TEST(PrivateKeysRecord, OnlyAPrivateSlotContactHasKeysInTheStore) {
    store::testing::TempDir dir;
    auto db = store::testing::open_store(dir / "wallet.sqlite3");
    auto in_tx = [&](auto&& f) { return store::testing::write(db, f); };
    using Kind = PrivateKeysReading::Kind;
    store::contacts::ContactRecord ordinary, priv;
    ordinary.id = store::ContactId{1};
    // The last ordinary slot and, below, the first private one. The slot number decides the class,
    // whether or not a record exists under the id.
    ordinary.slot = store::contacts::kSlotLimit - 1;
    priv.id = store::ContactId{2};
    priv.slot = store::contacts::kSlotLimit;
    // A failed transaction makes value() throw, so an Unreadable result comes from the record and
    // not from the database.
    auto read = [&](const store::contacts::ContactRecord& c) {
        return in_tx([&](store::StoreTx& tx) { return contacts::load_private_keys(tx, c); }).value();
    };

    // Stored under the ordinary contact's id too, but never read for it.
    const auto k = keys(false, true);
    ASSERT_TRUE(in_tx([&](store::StoreTx& tx) { return contacts::store_private_keys(tx, ordinary.id, k); }));
    EXPECT_EQ(read(ordinary).kind, Kind::NotPrivate);
    EXPECT_EQ(read(priv).kind, Kind::Unreadable) << "no record yet";

    ASSERT_TRUE(in_tx([&](store::StoreTx& tx) { return contacts::store_private_keys(tx, priv.id, k); }));
    auto got = read(priv);
    ASSERT_EQ(got.kind, Kind::Keys);
    EXPECT_EQ(got.keys, k);

    // A record of another shape under the same id reads as unusable, not as a failure.
    auto odd = bytes_of(contacts::encode_private_keys(k));
    odd[0] = 9;
    // Written directly to the place the loader reads, because store_private_keys takes only
    // well-formed keys and could not produce this record.
    ASSERT_TRUE(
        in_tx([&](store::StoreTx& tx) { return tx.put_private_context(priv.id, pairing::kPrivateParticipant, odd); }));
    EXPECT_EQ(read(priv).kind, Kind::Unreadable);

    // A good record is put back first, so that the Unreadable after the deletion is due to the
    // deletion and not to the odd record.
    ASSERT_TRUE(in_tx([&](store::StoreTx& tx) { return contacts::store_private_keys(tx, priv.id, k); }));
    ASSERT_TRUE(in_tx([&](store::StoreTx& tx) { return contacts::delete_private_keys(tx, priv.id); }));
    EXPECT_EQ(read(priv).kind, Kind::Unreadable);
}

}  // namespace
}  // namespace korvo::contact
