/*
 * Checks how values are turned into their stored form and back: enumerators as fixed texts,
 * timestamps as a signed 64-bit count of nanoseconds, and the range checks made before storing.
 * The expected texts are spelled out here, so renaming or reordering one makes a test fail.
 * Refused input must also give the exact error message, including the record and field it names.
 */
#include <gtest/gtest.h>

#include <limits>

#include "korvo/store/codec.hpp"

namespace korvo::store {
namespace {

// The position in the list is cast to the enumerator, so texts must stand in declaration order
// with values counting from 0. For TxStatus, index 2 must give "finalized". The size check catches
// a stored text that the list lacks.
template <typename E>
void expect_round_trip(std::initializer_list<std::string_view> texts) {
    auto stored = enum_texts<E>();
    ASSERT_EQ(stored.size(), texts.size());
    std::size_t i = 0;
    for (auto t : texts) {
        auto v = static_cast<E>(i++);
        EXPECT_EQ(to_text(v), t);
        auto back = from_text<E>(t, RecordKind::Transaction, "x");
        ASSERT_TRUE(back.has_value()) << t;
        EXPECT_EQ(*back, v);
    }
}

TEST(CodecTest, EveryEnumeratedTextReadsBackAsItself) {
    expect_round_trip<TxDirection>({"outgoing", "incoming"});
    expect_round_trip<TxStatus>({"sent", "received", "finalized", "posted", "confirmed", "cancelled", "expired"});
    expect_round_trip<OutputStatus>({"unconfirmed", "unspent", "locked", "spent"});
    expect_round_trip<SlateStage>({"S1", "S2", "S3", "I1", "I2", "I3"});
    expect_round_trip<ContactKind>({"person", "shop", "exchange"});
    expect_round_trip<ContactState>({"pending-invite", "pending-reply", "paired", "verified", "keys-changed"});
    expect_round_trip<SealState>({"on", "off", "degraded"});
    expect_round_trip<PairingRole>({"inviter", "invitee"});
    expect_round_trip<PairingState>({"pending-invite", "pending-reply"});
    expect_round_trip<ContactOutboxState>({"queued", "delivered", "stuck"});
    expect_round_trip<PendingInvoiceStatus>({"parked", "paid", "declined"});
    expect_round_trip<ImportedTxKind>({"coinbase", "received", "sent", "received-cancelled", "sent-cancelled",
                                       "sent-mempool", "received-mempool", "sent-created"});
    expect_round_trip<ChainCheck>({"unchecked", "on-chain", "cancelled-but-on-chain", "unspent-not-on-chain"});
    expect_round_trip<ImportedOutputStatus>({"unconfirmed", "unspent", "locked", "spent", "deleted"});
    expect_round_trip<InboxStatus>({"received", "processed", "rejected", "acknowledged"});
    expect_round_trip<OutboxStatus>({"pending", "delivered"});
}

// Matching is exact: other case, a trailing space or an empty text is an error and never falls
// back to a default.
TEST(CodecTest, OtherTextsAreMalformedNamingRecordAndField) {
    for (std::string_view bad : {"Confirmed", "CONFIRMED", "confirmed ", "", "unknown"}) {
        auto r = from_text<TxStatus>(bad, RecordKind::Transaction, "state");
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message(), "stored transaction has a malformed state");
    }
    auto s = from_text<SlateStage>("s1", RecordKind::OutboxMessage, "stage");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "stored outbox message has a malformed stage");
}

TEST(CodecTest, TimesConvertExactlyAndFloorBeforeTheEpoch) {
    struct Case {
        Timestamp time;
        std::int64_t nanos;
    };
    // nanos counts forward from secs even before the epoch, so -1.5 s is {-2, 500000000}. In the
    // smallest case secs times 10^9 alone is already below the 64-bit minimum and only adding the
    // nanos brings it back in range, so a plain multiply-then-add would overflow.
    const Case cases[] = {
        {{0, 500000000}, 500000000},
        {{0, 0}, 0},
        {{-1, 999999999}, -1},
        {{-2, 500000000}, -1500000000},
        {{9223372036, 854775807}, std::numeric_limits<std::int64_t>::max()},
        {{-9223372037, 145224192}, std::numeric_limits<std::int64_t>::min()},
        {{1700000000, 123456789}, 1700000000123456789},
    };
    for (const auto& c : cases) {
        auto n = time_to_nanos(c.time);
        ASSERT_TRUE(n.has_value()) << c.time.secs;
        EXPECT_EQ(*n, c.nanos);
        auto back = time_from_nanos(c.nanos);
        EXPECT_EQ(back, c.time) << c.nanos;
        EXPECT_LT(back.nanos, 1000000000u);
    }
}

TEST(CodecTest, UnstorableTimesAreRefused) {
    // The first two lie one nanosecond beyond either end; the last two already overflow by their
    // seconds.
    for (Timestamp t : {Timestamp{9223372036, 854775808}, Timestamp{-9223372037, 145224191},
                        Timestamp{std::numeric_limits<std::int64_t>::max(), 0},
                        Timestamp{std::numeric_limits<std::int64_t>::min(), 0}}) {
        auto n = time_to_nanos(t);
        ASSERT_FALSE(n.has_value()) << t.secs;
        EXPECT_EQ(n.error().message(), "timestamp is outside the storable range");
    }
}

TEST(CodecTest, ContactSlotAndTimeChecks) {
    // 131071 is 2^17 - 1, the last slot accepted.
    EXPECT_TRUE(check_contact_slot(131071).has_value());
    auto r = check_contact_slot(131072);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "slot is outside the storable range");
    // An absent time passes, while one unstorable time fails the whole list.
    EXPECT_TRUE(check_times({Timestamp{1, 0}, std::nullopt}).has_value());
    EXPECT_FALSE(check_times({Timestamp{1, 0}, Timestamp{9223372037, 0}}).has_value());
}

}  // namespace
}  // namespace korvo::store
