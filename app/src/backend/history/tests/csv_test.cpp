// The CSV form of the transaction list: header, amounts that never wrap,
// UTC times, status words and the guard on every text cell.
#include <gtest/gtest.h>

#include <QStringList>

#include <limits>

#include "history/csv.hpp"

using namespace korvo::app::history;
using korvo::app::core::ManualField;
using korvo::app::core::TxEntry;
using korvo::app::core::TxKind;
using korvo::app::core::TxStatus;

namespace {

// Thirteen columns and a closing line break. The tests below pick the amount and the fee by
// position, cells 3 and 4.
const char* kHeader =
    "date,type,status,amount_mura,fee_mura,counterparty,note,slate_id,kernel,block_height,label,method,user_fields\n";

// A confirmed row with an id but no height or time. The id matters, since a row without one can
// read as "Imported".
TxEntry row(TxKind kind, std::uint64_t credited, std::uint64_t debited, std::optional<std::uint64_t> fee = {}) {
    TxEntry r;
    r.txId = 1;
    r.kind = kind;
    r.status = TxStatus::confirmed;
    r.confirmed = true;
    r.amountCredited = credited;
    r.amountDebited = debited;
    r.fee = fee;
    return r;
}

// Cuts the first data row at every comma without regard to quotes, so it suits only rows whose
// cells hold no comma. A missing row gives a single empty cell rather than a crash.
QStringList cells(const QString& csv) {
    QStringList lines = csv.split(QLatin1Char('\n'));
    return lines.value(1).split(QLatin1Char(','));
}

}  // namespace

TEST(HistoryCsv, EmptyListIsTheHeaderAlone) { EXPECT_EQ(historyCsv({}, {}, 10), QString::fromLatin1(kHeader)); }

TEST(HistoryCsv, AmountsAreExactAndNeverWrap) {
    struct Case {
        TxEntry row;
        const char* amount;
        const char* fee;
    };
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // A received amount is credited minus debited. A sent one adds the fee back, as it has its own
    // column: 1.4 - 3.5 + 0.1 = -2. A missing fee leaves the cell empty, while a fee of 0 is
    // written out. The fifth row adds the largest 64-bit value to itself, so the sum needs more
    // than 64 bits.
    const Case cases[] = {
        {row(TxKind::received, 200000000, 0), "2.00000000", ""},
        {row(TxKind::sent, 140000000, 350000000, 10000000), "-2.00000000", "0.10000000"},
        {row(TxKind::coinbase, 5, 0), "0.00000005", ""},
        // A debit of the whole range: far below what a 64-bit amount holds.
        {row(TxKind::sent, 0, kMax, 0), "-184467440737.09551615", "0.00000000"},
        // A change larger than what was debited: the sent row turns positive, not to a wrapped huge number.
        {row(TxKind::sent, kMax, 0, kMax), "368934881474.19103230", "184467440737.09551615"},
        {row(TxKind::received, 0, kMax), "-184467440737.09551615", ""},
    };
    for (const Case& c : cases) {
        const QStringList f = cells(historyCsv({c.row}, {}, 10));
        // Checked first and fatally, because the lines below index into the list.
        ASSERT_EQ(f.size(), 13);
        EXPECT_EQ(f[3], QString::fromLatin1(c.amount));
        EXPECT_EQ(f[4], QString::fromLatin1(c.fee));
    }
    // The same row as above, but as a signed 64-bit amount: it stops at the maximum where the CSV
    // prints the full sum.
    EXPECT_EQ(netAmountClamped(row(TxKind::sent, kMax, 0, kMax)), std::numeric_limits<std::int64_t>::max());
    // The sign must survive although the whole part is 0.
    EXPECT_EQ(muraDecimal(-5), QStringLiteral("-0.00000005"));
    EXPECT_EQ(muraDecimal(0), QStringLiteral("0.00000000"));
}

// Times before 1970 must round down: -1 is the last second of the day before, not a moment in day
// 0. The cases also cover a leap day in a century year and the step below year 0, which is counted
// as a year of its own: 62167219201 - 62135596800 is 366 days and one second.
TEST(HistoryCsv, TimesInUtc) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1772356500, "2026-03-01T09:15:00Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
        {-62167219201, "-0001-12-31T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& [secs, text] : cases) EXPECT_EQ(isoUtc(secs), QString::fromLatin1(text)) << secs;
}

TEST(HistoryCsv, StatusWords) {
    struct Case {
        TxKind kind;
        TxStatus status;
        bool hasTxId;
        std::optional<std::uint64_t> height;
        std::optional<std::uint64_t> tip;
        const char* words;
    };
    // Confirmations are tip - height + 1, so height 100 at tip 101 gives 2 of 10. A tip below the
    // height counts as 0 instead of wrapping, and an unknown tip leaves a confirmed row
    // "Completed". Mining rewards don't follow the 10 passed in: at tip 1539 they have 1539 - 100
    // + 1 = 1440 and are still immature. "Cancelled" wins over a missing id.
    const Case cases[] = {
        {TxKind::received, TxStatus::confirmed, true, 100, 101, "Confirming 2/10"},
        {TxKind::received, TxStatus::confirmed, true, 100, {}, "Completed"},
        {TxKind::received, TxStatus::confirmed, true, 100, 200, "Completed"},
        {TxKind::received, TxStatus::confirmed, true, 100, 50, "Confirming 0/10"},
        {TxKind::sent, TxStatus::awaitingConfirmation, true, {}, 101, "Confirming 0/10"},
        {TxKind::received, TxStatus::awaitingConfirmation, true, {}, 101, "Waiting for sender"},
        {TxKind::sent, TxStatus::awaitingRecipient, true, {}, {}, "Waiting for recipient"},
        {TxKind::sent, TxStatus::awaitingRecipient, false, {}, {}, "Imported"},
        {TxKind::sent, TxStatus::cancelled, false, {}, {}, "Cancelled"},
        // Mining rewards read as the balance counts them: immature from
        // their first confirmation through the 1,440th (1,439 / 1,440 / 1,441).
        {TxKind::coinbase, TxStatus::confirmed, true, 100, 101, "Immature"},
        {TxKind::coinbase, TxStatus::confirmed, true, 100, 200, "Immature"},
        {TxKind::coinbase, TxStatus::confirmed, true, 100, 1538, "Immature"},
        {TxKind::coinbase, TxStatus::confirmed, true, 100, 1539, "Immature"},
        {TxKind::coinbase, TxStatus::confirmed, true, 100, 1540, "Completed"},
        {TxKind::coinbase, TxStatus::confirmed, true, 100, {}, "Completed"},
        {TxKind::coinbase, TxStatus::cancelled, true, 100, 101, "Cancelled"},
    };
    for (const Case& c : cases) {
        TxEntry r = row(c.kind, 1, 0);
        r.status = c.status;
        // Keeps the flag in step with the status, since row() sets it to true.
        r.confirmed = c.status == TxStatus::confirmed;
        if (!c.hasTxId) r.txId.reset();
        r.confirmedHeight = c.height;
        EXPECT_EQ(statusWords(r, c.tip, 10), QString::fromLatin1(c.words)) << c.words;
    }
}

// A text cell starting with =, +, -, @ or a tab gets an apostrophe in front, so that a spreadsheet
// reads it as text. Quotes are a separate step: '+1 goes without them, while the cell with inner
// quotes is wrapped and has them doubled.
TEST(HistoryCsv, EveryTextCellIsGuardedAndQuoted) {
    TxEntry r = row(TxKind::received, 1, 0);
    r.counterparty = QStringLiteral("=HYPERLINK(\"x\")");
    r.note = QStringLiteral("\tlunch, dinner");
    r.label = QStringLiteral("@SUM(A1)");
    r.slateId = QStringLiteral("+1");
    r.kernelExcess = QStringLiteral("-2");
    r.transport = QStringLiteral("=cmd|' /C calc'!A0");
    r.confirmedHeight = 7;
    // The transport field appears as "method" in the last column, and label comes before it
    // although it is listed second here.
    r.userFields = {static_cast<int>(ManualField::transport), static_cast<int>(ManualField::label)};
    const QString csv = historyCsv({r}, {}, 10);
    // The whole line is compared, as the comma inside the note would mislead cells().
    const QString line = csv.section(QLatin1Char('\n'), 1, 1);
    EXPECT_EQ(line, QStringLiteral("1970-01-01T00:00:00Z,Received,Completed,0.00000001,,"
                                   "\"'=HYPERLINK(\"\"x\"\")\",\"'\tlunch, dinner\",'+1,'-2,7,'@SUM(A1),"
                                   "'=cmd|' /C calc'!A0,label;method"));
    EXPECT_TRUE(csv.endsWith(QLatin1Char('\n')));
    // A negative amount stays a number.
    EXPECT_EQ(cells(historyCsv({row(TxKind::sent, 0, 5)}, {}, 10))[3], QStringLiteral("-0.00000005"));
    EXPECT_EQ(csvField(QStringLiteral("a\"b"), false), QStringLiteral("\"a\"\"b\""));
    // A carriage return calls for both the apostrophe and the quotes.
    EXPECT_EQ(csvField(QStringLiteral("\rx"), true), QStringLiteral("\"'\rx\""));
}

// A word outside the known four is shown unchanged, and a missing one gives an empty cell.
TEST(HistoryCsv, MethodWords) {
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {std::nullopt, ""},
        {QStringLiteral("murabox"), "Murabox"},
        {QStringLiteral("http"), "Link \u00b7 HTTP"},
        {QStringLiteral("tor"), "Link \u00b7 Tor"},
        {QStringLiteral("file"), "Direct \u00b7 File Transfer"},
        {QStringLiteral("carrier"), "carrier"},
    };
    for (const auto& [method, word] : cases) {
        TxEntry r;
        r.transport = method;
        // The middle dot takes two bytes in UTF-8, so fromLatin1 would turn it into two
        // characters.
        EXPECT_EQ(methodWord(r), QString::fromUtf8(word));
    }
    // With no method stored, a pairing alone reads as Murabox, but only while the row has no
    // counterparty.
    TxEntry paired;
    paired.pairingId = QStringLiteral("p1");
    EXPECT_EQ(methodWord(paired), QStringLiteral("Murabox"));
    paired.counterparty = QStringLiteral("alice");
    EXPECT_EQ(methodWord(paired), QString());
}
