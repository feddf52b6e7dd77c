// The rules of invoices, self-sends and the open-receipt cap that need no
// node: the payer's chain checks, the payee's context record, the named
// outputs of a spend to self, the order in which open receipts give way,
// and the sweep's expiry.
#include <gtest/gtest.h>

#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/invoice_sweep.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/self_send.hpp"

namespace korvo::wallet {
namespace {

using IK = InvoiceFlowError::Kind;

// Calls the rule functions directly on hand-built slates, output records and receipt lists, so no
// wallet is opened and no store is read. Most checks sit on both sides of a limit, one step inside
// and one step outside, so moving a limit by a single block, byte or nanosecond fails a row. Where
// a function reports an error, its kind and the numbers or position it carries are compared too.
TEST(InvoiceChecks, PayerChecksInOrderAtTheirEdges) {
    struct Case {
        std::optional<std::uint64_t> cutoff;
        std::uint64_t lock, height, tip;
        std::optional<IK> error;
        // Expected `value` and `against` of the error; rows that pass never read them.
        std::uint64_t a{0}, b{0};
    };
    // At tip 100,000 a cutoff must lie more than 10 and at most 2,880 blocks ahead. The expiry
    // error reports the cutoff less those 10 blocks, stopping at zero: cutoff 5 gives 0, not a
    // wrapped number. At tip 600,000 the lowest plausible cutoff is 525,600 blocks back, 74,400;
    // 74,399 has also expired, so that row fixes which check comes first.
    const Case cases[] = {
        {100'010, 0, 1, 100'000, IK::Expired, 100'000, 100'000},  // expired ten blocks early
        {100'011, 0, 1, 100'000, std::nullopt},
        {102'881, 0, 1, 100'000, IK::TtlTooFarAhead, 102'881, 102'880},
        {102'880, 0, 1, 100'000, std::nullopt},
        {74'399, 0, 1, 600'000, IK::TtlTooFarBehind, 74'399, 74'400},  // before expiry is considered
        {5, 0, 1, 0, IK::Expired, 0, 0},
        {std::nullopt, 100'001, 1, 100'000, IK::LockedUntil, 100'001, 100'000},
        {std::nullopt, 0, 100'002, 100'000, IK::AheadOfTip, 100'002, 100'001},
    };
    for (const auto& c : cases) {
        transport::Slate s;
        s.ttl_cutoff_height = c.cutoff;
        s.lock_height = c.lock;
        s.height = c.height;
        // The last argument is the greatest height the slate may state, here one block past the
        // tip; the final row's 100,002 is reported against 100,001.
        auto r = invoice::check_payable(s, c.tip, c.tip + 1);
        const auto where = c.cutoff.value_or(0);
        if (!c.error) {
            EXPECT_TRUE(r) << where;
            continue;
        }
        ASSERT_FALSE(r) << where;
        EXPECT_EQ(r.error().kind, *c.error) << where;
        EXPECT_EQ(r.error().f.value, c.a) << where;
        EXPECT_EQ(r.error().f.against, c.b) << where;
    }
}

TEST(InvoiceChecks, PayeeContextIsReadOnlyInItsOwnForm) {
    std::array<std::uint8_t, 32> k1{}, k2{};
    // Two different keys, so that a parse returning them in swapped order is noticed.
    k1[31] = 1;
    k2[31] = 2;
    auto excess = crypto::SecretKey::from_bytes(k1).value();
    auto nonce = crypto::SecretKey::from_bytes(k2).value();
    auto bytes = invoice::encode_private_context(excess, nonce);
    ASSERT_EQ(bytes.size(), invoice::kPrivateContextLen);
    auto back = invoice::parse_private_context(bytes.view());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->first.view()[31] == 1 && back->second.view()[31] == 2);

    crypto::Bytes shorter(bytes.view().begin(), bytes.view().end() - 1);
    crypto::Bytes version(bytes.view().begin(), bytes.view().end());
    // Byte 0 is the form's version and the first key starts at byte 1; each bad copy changes one
    // thing only, so each refusal has a single cause.
    version[0] = 2;
    crypto::Bytes zero_key(bytes.view().begin(), bytes.view().end());
    std::fill(zero_key.begin() + 1, zero_key.begin() + 33, 0);
    for (const auto& bad : {shorter, version, zero_key}) EXPECT_FALSE(invoice::parse_private_context(bad));
}

store::WalletOutputRecord output(std::uint8_t tag, std::uint64_t amount) {
    store::WalletOutputRecord o;
    o.commitment[0] = 0x08;
    o.commitment[1] = tag;
    o.amount = amount;
    return o;
}

TEST(SpendToSelf, NamedOutputsAreCheckedInTheUsersOrder) {
    const std::vector<store::WalletOutputRecord> spendable{output(1, 500'000), output(2, 300'000), output(3, 900'000)};
    using SK = SelectionError::Kind;
    struct Case {
        std::vector<std::uint8_t> named;
        std::optional<SK> error;
        std::uint64_t position{0};
    };
    // Positions count from zero in the order named: in {3, 1, 3} the repeat at position 2 is
    // refused, not the first mention, and in {1, 9} the unknown 9 is at position 1.
    const Case cases[] = {
        {{}, SK::NoOutputsNamed},
        {{1, 9}, SK::NamedOutputUnavailable, 1},
        {{3, 1, 3}, SK::NamedOutputUnavailable, 2},
        {{3}, std::nullopt},
        {{1, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<store::CommitmentBytes> named;
        for (auto tag : c.named) named.push_back(output(tag, 0).commitment);
        auto r = self_send_ops::plan_named(spendable, named, 100'000);
        if (c.error) {
            ASSERT_FALSE(r) << c.named.size();
            EXPECT_EQ(r.error().kind, *c.error);
            EXPECT_EQ(r.error().position, c.position);
            continue;
        }
        ASSERT_TRUE(r) << c.named.size();
        // One new output weighs 4 and the kernel 1, less one per input, and never below 1. Naming
        // output 3 costs 400,000 and leaves 500,000; naming 1 and 2 costs 300,000 of 800,000. The
        // subtraction is unsigned, so rows here must name at most five outputs.
        const std::uint64_t fee = std::max<std::uint64_t>(1, 4 + 1 - c.named.size()) * 100'000;
        EXPECT_EQ(r->fee, fee);
        EXPECT_EQ(r->amount + r->fee, r->total);
        // The user's order matters for error positions only; the planned inputs come back smallest
        // first, so {1, 2} yields 300,000 before 500,000.
        EXPECT_TRUE(std::is_sorted(r->inputs.begin(), r->inputs.end(),
                                   [](const auto& a, const auto& b) { return a.amount < b.amount; }));
    }
    // A single output of 300,000 cannot pay the fee of 400,000.
    auto poor = self_send_ops::plan_named(spendable, std::vector{output(2, 0).commitment}, 100'000);
    ASSERT_FALSE(poor);
    EXPECT_EQ(poor.error().kind, SK::NotEnoughFunds);
    // The fee plus one unit, as the new output must hold something.
    EXPECT_EQ(poor.error().needed, 400'001u);
}

TEST(ReceiptCap, AFloodOfFreshSendersNeverReachesTheReceiptsBeforeIt) {
    // Ten receipts waiting from two genuine senders, then a flood of fresh
    // addresses: the newest receipts give way first, receipts without a
    // sender last, whichever sender holds more.
    std::vector<db_tasks::OpenReceipt> open;
    // Ids rise with arrival, so a higher id is a newer receipt.
    for (TxId id = 1; id <= 6; ++id) open.push_back({id, "alice", std::nullopt});
    for (TxId id = 7; id <= 8; ++id) open.push_back({id, std::nullopt, std::nullopt});
    for (TxId id = 9; id <= 10; ++id) open.push_back({id, "bob", std::nullopt});
    for (TxId id = 11; id <= 14; ++id) open.push_back({id, "fresh-" + std::to_string(id), std::nullopt});
    EXPECT_EQ(receipt_cap::eviction_order(open), (std::vector<TxId>{14, 13, 12, 11, 10, 9, 6, 5, 4, 3, 2, 1, 8, 7}));
    EXPECT_EQ(receipt_cap::count_from_sender(std::string("alice"), open), 6u);
    // Two receipts here have no sender, yet they are not counted as sharing one.
    EXPECT_EQ(receipt_cap::count_from_sender(std::nullopt, open), 0u);
    // Receipts without a sender give way among themselves, oldest first.
    EXPECT_EQ(receipt_cap::anonymous_order(open), (std::vector<TxId>{7, 8}));
}

TEST(InvoiceSweep, ExpiryIsPositiveAndAtMostTwoDays) {
    using murabox_invoice::check_expiry;
    // The arguments are seconds and nanoseconds, and the limit covers their sum: 172,800 seconds
    // pass alone but not with one nanosecond more.
    EXPECT_FALSE(check_expiry(0, 0));
    EXPECT_TRUE(check_expiry(0, 1));
    EXPECT_TRUE(check_expiry(172'800, 0));
    EXPECT_FALSE(check_expiry(172'800, 1));
    EXPECT_FALSE(check_expiry(172'801, 0));
    EXPECT_EQ(check_expiry(0, 0).error().message(), "invoice expiry must be positive and at most two days");
    // With no expiry given, the sweep uses one day.
    EXPECT_EQ(murabox_invoice::sweep_expiry(std::nullopt)->secs, 86'400u);
}

}  // namespace
}  // namespace korvo::wallet
