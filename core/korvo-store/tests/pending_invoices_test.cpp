// The invoice group beside parking: status moves, the purge, a listing
// that survives a damaged row, and the invoice address.
#include <gtest/gtest.h>

#include <variant>

#include "korvo/store/pending_invoices.hpp"
#include "sqlite/connection.hpp"
#include "store_test_util.hpp"

namespace korvo::store::extra {
namespace {

using testing::TempDir;

// Ids differ only in their last byte, so a test can name an invoice by a small number.
SlateId numbered(std::uint8_t n) {
    SlateId s{};
    s[15] = n;
    return s;
}

PendingInvoiceRecord invoice(std::uint8_t n, std::int64_t received, std::string sender = "s") {
    return {{numbered(n), sender, sender + "@relay.test", {received, 0}, PendingInvoiceStatus::Parked},
            "legacy-v3",
            "{\"n\":" + std::to_string(n) + "}"};
}

// Runs each test inside one write transaction that is never committed. The members are declared in
// the order they depend on each other, because C++ destroys them in reverse.
class PendingInvoices : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.emplace(testing::open_store(dir_ / "wallet.sqlite3"));
        lock_.emplace(*store_->lock());
        tx_.emplace(*StoreTx::begin_write(*lock_));
    }
    // The transaction must end while the lock is still held, so it goes first. Without a commit
    // its rows are rolled back.
    void TearDown() override {
        tx_.reset();
        lock_.reset();
    }
    StoreTx& tx() { return *tx_; }
    // Uses the transaction's own connection. A second connection would not see the uncommitted
    // rows and could not write while this transaction is open.
    void raw_exec(const std::string& sql) {
        ASSERT_TRUE(detail::exec(tx_->connection().raw(), sql.c_str()).has_value());
    }
    // An empty optional means there is no row with that id. A failed lookup is not handled, so
    // this is for rows that can be read.
    std::optional<PendingInvoiceStatus> status(std::uint8_t n) { return *pending_invoice_status(tx(), numbered(n)); }

    TempDir dir_;
    std::optional<WalletStore> store_;
    std::optional<StoreLock> lock_;
    std::optional<StoreTx> tx_;
};

// Parked is the only status that can be left, and just once. Even setting Paid on a paid invoice
// is refused, so a caller cannot repeat the call and expect success. Each case parks an invoice of
// its own, numbers 1 to 5.
TEST_F(PendingInvoices, AStatusChangesOnceFromParkedToPaidOrDeclined) {
    using S = PendingInvoiceStatus;
    struct Case {
        const char* name;
        S first;
        std::optional<S> second;  // a second change, refused
    };
    const Case cases[] = {
        {"parked to paid", S::Paid, std::nullopt},  {"parked to declined", S::Declined, std::nullopt},
        {"paid to declined", S::Paid, S::Declined}, {"declined to paid", S::Declined, S::Paid},
        {"paid to paid", S::Paid, S::Paid},
    };
    std::uint8_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(park_invoice(tx(), invoice(++n, 1)));
        auto first = set_pending_invoice_status(tx(), numbered(n), c.first);
        ASSERT_TRUE(first);
        if (c.second) {
            auto again = set_pending_invoice_status(tx(), numbered(n), *c.second);
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error().message(), "pending invoice cannot take the requested status");
        }
        // Holds after a refused second change too: the first status stays.
        EXPECT_EQ(status(n), c.first);
    }
    ASSERT_TRUE(park_invoice(tx(), invoice(++n, 1)));
    // Parked cannot be requested, not even for an invoice that is still parked.
    EXPECT_FALSE(set_pending_invoice_status(tx(), numbered(n), S::Parked));
    EXPECT_EQ(status(n), S::Parked);
    // A slate id without a row is refused, whatever the status asked for.
    for (const auto asked : {S::Paid, S::Declined, S::Parked}) {
        // Asking for Parked would be refused on an existing row as well. The message shows that
        // the missing row is noticed before the status is judged.
        auto missing = set_pending_invoice_status(tx(), numbered(200), asked);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "pending invoice does not exist");
    }
}

// Invoice 1, received at 99, is the only one that is both parked and older than 100. Invoice 2
// sits exactly on the cut-off, and 3 and 4 are older still but already settled.
TEST_F(PendingInvoices, PurgeRemovesOnlyParkedRowsReceivedBeforeTheCutoff) {
    ASSERT_TRUE(park_invoice(tx(), invoice(1, 99)));
    ASSERT_TRUE(park_invoice(tx(), invoice(2, 100)));
    ASSERT_TRUE(park_invoice(tx(), invoice(3, 50)));
    ASSERT_TRUE(park_invoice(tx(), invoice(4, 50)));
    ASSERT_TRUE(set_pending_invoice_status(tx(), numbered(3), PendingInvoiceStatus::Paid));
    ASSERT_TRUE(set_pending_invoice_status(tx(), numbered(4), PendingInvoiceStatus::Declined));
    auto removed = purge_parked_invoices(tx(), {100, 0});
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1u);
    EXPECT_FALSE(status(1));
    EXPECT_EQ(status(2), PendingInvoiceStatus::Parked) << "a row received at the cut-off stays";
    EXPECT_EQ(status(3), PendingInvoiceStatus::Paid);
    EXPECT_EQ(status(4), PendingInvoiceStatus::Declined);
    // Times are stored as nanoseconds in 64 bits, so this many seconds would overflow when
    // multiplied by 1,000,000,000. It must come back as an error and not wrap into some other
    // cut-off.
    EXPECT_EQ(purge_parked_invoices(tx(), {INT64_MAX, 0}).error().message(), "timestamp is outside the storable range");
}

TEST_F(PendingInvoices, ADamagedRowIsReportedInItsPlaceAndTheOthersStillShow) {
    ASSERT_TRUE(park_invoice(tx(), invoice(1, 10)));
    ASSERT_TRUE(park_invoice(tx(), invoice(2, 20)));
    ASSERT_TRUE(park_invoice(tx(), invoice(3, 30)));
    ASSERT_TRUE(park_invoice(tx(), invoice(4, 40)));
    ASSERT_TRUE(set_pending_invoice_status(tx(), numbered(4), PendingInvoiceStatus::Declined));
    // Row 2 no longer opens (moved to another sender); row 3's status is unknown.
    raw_exec("UPDATE pending_invoices SET sender_key = 'other' WHERE received_at = 20000000000");
    // Times are stored in nanoseconds, so the 30 seconds of invoice 3 are 30000000000 here.
    raw_exec("UPDATE pending_invoices SET status = 'lost' WHERE received_at = 30000000000");
    // The listing as a whole succeeds although two rows are bad; each of those takes its place as
    // a DamagedInvoice, so positions 0 to 3 match invoices 1 to 4.
    auto all = list_pending_invoice_records(tx());
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_EQ(all->size(), 4u);
    ASSERT_TRUE(std::holds_alternative<PendingInvoiceRecord>((*all)[0]));
    EXPECT_EQ(std::get<PendingInvoiceRecord>((*all)[0]).slate, "{\"n\":1}");
    // std::get throws when the entry is of the other kind, so a row wrongly listed as intact fails
    // the test here.
    const auto& second = std::get<DamagedInvoice>((*all)[1]);
    // The id can be read without decrypting the row, so a caller can still tell which invoice is
    // damaged.
    EXPECT_EQ(second.slate_id, numbered(2));
    EXPECT_EQ(second.error.message(), "stored pending invoice could not be decrypted");
    EXPECT_EQ(std::get<DamagedInvoice>((*all)[2]).error.message(), "stored pending invoice has a malformed status");
    const auto& declined = std::get<PendingInvoiceRecord>((*all)[3]);
    EXPECT_EQ(declined.row.status, PendingInvoiceStatus::Declined);
    EXPECT_EQ(declined.codec, "legacy-v3");
}

// Setting the address again replaces the row: after 5 and 9 only 9 is left. The largest index is
// 4,294,967,295, the top of 32 bits, and 0 is refused.
TEST_F(PendingInvoices, TheInvoiceAddressIsOneRowOfAPositiveIndex) {
    EXPECT_EQ(*get_invoice_address(tx()), std::nullopt);
    ASSERT_TRUE(set_invoice_address(tx(), 5));
    ASSERT_TRUE(set_invoice_address(tx(), 9));
    EXPECT_EQ(*get_invoice_address(tx()), 9u);
    ASSERT_TRUE(set_invoice_address(tx(), 4'294'967'295u));
    EXPECT_EQ(*get_invoice_address(tx()), 4'294'967'295u);
    EXPECT_EQ(set_invoice_address(tx(), 0).error().kind, StoreErrorKind::Database);
    // The table itself accepts 2^32, so the upper limit has to be checked on reading. Cut to 32
    // bits the value would turn into 0.
    raw_exec("UPDATE invoice_address SET idx = 4294967296");
    EXPECT_EQ(get_invoice_address(tx()).error().message(), "stored invoice address has a malformed index");
}

}  // namespace
}  // namespace korvo::store::extra
