// Amount digits and typed amounts.
#include <gtest/gtest.h>

#include <QLocale>

#include "transfer_test_support.hpp"

#include "amount.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {
namespace {

// Amounts count units of 0.00000001, so 123456789 is 1.23456789. The plain form drops trailing
// zeros and has no digit groups, the display form has four decimals and the exact form eight.
// Digits are cut, not rounded: 1.23456789 displays as 1.2345, where rounding would give 1.2346.
// The minus sign goes when only zeros are left, so -1000 displays as 0.0000 while its exact form
// stays -0.00001000.
TEST(AmountDisplay, FormsOfOneAmount) {
    struct Case {
        std::int64_t amount;
        QString plain, display, exact, whole;
    };
    const Case cases[] = {
        {0, "0", "0.0000", "0.00000000", "0"},
        {123456789, "1.23456789", "1.2345", "1.23456789", "1"},
        {-123456789, "-1.23456789", "-1.2345", "-1.23456789", "-1"},
        {1, "0.00000001", "0.0000", "0.00000001", "0"},
        {-1000, "-0.00001", "0.0000", "-0.00001000", "0"},
        {123456700000000, "1234567", "1,234,567.0000", "1,234,567.00000000", "1,234,567"},
        {100000000000, "1000", "1,000.0000", "1,000.00000000", "1,000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(formatMura(c.amount), c.plain);
        EXPECT_EQ(displayMura(c.amount), c.display);
        EXPECT_EQ(exactMura(c.amount), c.exact);
        EXPECT_EQ(cutMura(c.amount, 0), c.whole);
    }
    EXPECT_EQ(formatMura(150000000, false, 4), "1.5000");
    // Asking for 12 decimals stops at the eight an amount has.
    EXPECT_EQ(formatMura(150000000, false, 12), "1.50000000");
    EXPECT_EQ(cutMura(123456789, 2), "1.23");
    // The smallest int64 has no positive counterpart, so a formatter that simply negates the
    // amount would overflow on it.
    EXPECT_EQ(formatMura(std::numeric_limits<std::int64_t>::min()), "-92233720368.54775808");
}

// A single group sign before three digits is refused as ambiguous: "1,234" where the comma groups,
// "1.234" where the dot does. "0,234" and "1234,567" are no valid grouping, so there the comma is
// read as the decimal sign. With two different signs the last is the decimal sign whatever the
// locale, so "1,234.5" and "1.234,5" both give 1234.5; "1.5,3" is refused because its group has
// one digit.
TEST(TypedAmount, NormalisedOrRefused) {
    using K = AmountTextError::Kind;
    struct Case {
        QString text;
        QChar group;
        std::optional<QString> plain;  // none: refused
        // Compared for refused texts only; the accepted cases leave it at its default.
        K kind{K::unclear};
    };
    const QChar en = QLatin1Char(','), de = QLatin1Char('.');
    const Case cases[] = {
        {QString::fromUtf8("1 234,56 MURA"), de, "1234.56"},
        {QString::fromUtf8("1\u202f234,56mura"), de, "1234.56"},
        {"1'234.5", en, "1234.5"},
        {"1,234", en, std::nullopt, K::ambiguous},
        {"1,23", en, "1.23"},
        {"0,234", en, "0.234"},
        {"1234,567", en, "1234.567"},
        {"1.234", en, "1.234"},
        {"1.234", de, std::nullopt, K::ambiguous},
        {"1.234.567", en, "1234567"},
        {"1.23.4", en, std::nullopt, K::unclear},
        {"1,234.5", en, "1234.5"},
        {"1.234,5", en, "1234.5"},
        {"1,2,3.5", en, std::nullopt, K::unclear},
        {"1.5,3", en, std::nullopt, K::unclear},
        {"-5", en, std::nullopt, K::negative},
        {QString::fromUtf8("\u22125"), en, std::nullopt, K::negative},
        {"5-", en, "5-"},
        {"12.", en, "12."},
        {"abc", en, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Texts such as "abc" and "5-" come through unchanged, as this step settles signs and
        // blanks and does not decide whether a number is there. The send form's check reports "5-"
        // later.
        const auto r = normalizeAmountText(c.text, c.group);
        if (c.plain) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, *c.plain);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, c.kind);
        }
    }
}

TEST(TypedAmount, EachLanguageReadsTheAmountAsItsLocaleWritesIt) {
    // 12345.67 as the language's locale writes it, with its digit groups (a
    // no-break space in Polish and Russian) and its decimal sign.
    for (const QString& code : AppLocalizations::supportedLanguages()) {
        SCOPED_TRACE(code.toStdString());
        auto l = AppLocalizations::lookup(code);
        ASSERT_TRUE(l);
        const QLocale locale(code);
        const QString written = locale.toString(12345.67, 'f', 2);
        // 12345.67 takes eight characters without a group sign and nine with one. A locale that
        // wrote none would let the test pass without reading a group.
        ASSERT_GT(written.size(), 8) << "no digit group in " << written.toStdString();
        // The result has two layers: the outer one tells whether the text was refused, the inner
        // one holds the units if it is a number. 12345.67 is 1'234'567'000'000 units.
        const auto read = parseMuraIn(written, groupSeparatorOf(**l));
        ASSERT_TRUE(read.has_value()) << written.toStdString();
        EXPECT_EQ(*read, std::optional<std::int64_t>(1'234'567'000'000)) << written.toStdString();
        // Typed with a plain space for the group, as a keyboard gives it.
        QString typed = written;
        // U+00A0 and U+202F are the two no-break spaces a locale may group with. Where the group
        // is another sign nothing is replaced, and the second reading repeats the first.
        typed.replace(QChar(0x00a0), QLatin1Char(' ')).replace(QChar(0x202f), QLatin1Char(' '));
        const auto plain = parseMuraIn(typed, groupSeparatorOf(**l));
        ASSERT_TRUE(plain.has_value()) << typed.toStdString();
        EXPECT_EQ(*plain, std::optional<std::int64_t>(1'234'567'000'000)) << typed.toStdString();
    }
}

// The refusal is worded when it is shown, so one error gives English from message() and German
// from text(). The proposed decimal form changes with the catalogue too, from 1.234 to 1,234.
TEST(TypedAmount, AmbiguousMessageInTheCataloguesLanguage) {
    const auto r = normalizeAmountText("1,234", QLatin1Char(','));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Write 1234 or 1.234, so the amount is clear.");
    auto de = AppLocalizations::lookup("de");
    ASSERT_TRUE(de);
    // German reads the same text with its own decimal comma.
    EXPECT_EQ(r.error().text(**de), "Schreiben Sie 1234 oder 1,234, damit der Betrag eindeutig ist.");
}

// The two numbers are the ends of the selection, equal for a caret. Each end moves back by the
// characters removed before it: in "ab12cd" with 1 to 5, one goes before the start and three
// before the end, which leaves 0 to 2.
TEST(TypedAmount, TheFieldTakesOnlyDigitsAndDecimalSigns) {
    struct Case {
        FieldValue edit, kept;
    };
    const Case cases[] = {
        {{"12a", 3, 3}, {"12", 2, 2}},                   // a letter typed at the end
        {{"1x2", 2, 2}, {"12", 1, 1}},                   // typed in the middle: the caret stays put
        {{"1 000,50 MURA", 13, 13}, {"1000,50", 7, 7}},  // pasted with a blank and the unit
        {{"0.5", 3, 3}, {"0.5", 3, 3}},
        {{"-1e5", 4, 4}, {"15", 2, 2}},
        {{"1\u0661", 2, 2}, {"1", 1, 1}},  // only the digits 0 to 9
        {{"ab12cd", 1, 5}, {"12", 0, 2}},  // a selection keeps its place
        {{"", 0, 0}, {"", 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit.text.toStdString());
        EXPECT_EQ(keepAmountCharacters(c.edit), c.kept);
    }
}

TEST(TypedAmount, SendFormAmountErrors) {
    const auto& en = AppLocalizations::english();
    struct Case {
        QString text;
        std::optional<std::int64_t> spendable;
        std::int64_t fee;
        std::vector<HeldByDevice> held;
        std::optional<QString> error;
    };
    // 1 MURA is 100000000 units, so with a fee of 500 it needs 100000500. At 100000499 one unit is
    // missing and the one held by the laptop covers it, so the error names that device. At
    // 100000498 two are missing, the held unit is not enough, and the general text comes back.
    // Without a known balance "12." gives no error.
    const Case cases[] = {
        {"", 1000, 0, {}, "Enter an amount."},
        {"  ", 1000, 0, {}, "Enter an amount."},
        {".", 1000, 0, {}, "Enter an amount."},
        {"5-", 1000, 0, {}, "Enter an amount."},
        {"-1", 1000, 0, {}, "The amount cannot be negative."},
        {"0.000000001", 1000, 0, {}, "MURA has at most 8 decimals."},
        {"0", 1000, 0, {}, "The amount must be more than 0."},
        {"0.00000000", 1000, 0, {}, "The amount must be more than 0."},
        {"12.", std::nullopt, 0, {}, std::nullopt},
        {"1", 100000000 + 500, 500, {}, std::nullopt},
        {"1", 100000000 + 499, 500, {}, "More than the available balance."},
        {"1", 100000000 + 499, 500, {{"Laptop", 1}}, "0.00000001 MURA is held by a payment Laptop is making."},
        {"1", 100000000 + 498, 500, {{"Laptop", 1}}, "More than the available balance."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(amountError({c.text, QLatin1Char(','), c.spendable, c.fee, c.held}, en), c.error);
    }
    EXPECT_EQ(parseMura("12."), 1200000000);
    // Twenty nines are beyond an int64 even before scaling to units, and must give none and not a
    // wrapped number.
    EXPECT_EQ(parseMura("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace korvo::app::desk::transfer
