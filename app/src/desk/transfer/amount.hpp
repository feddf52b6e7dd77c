#pragma once
// Amount digits: atomic units (100,000,000 to one coin) to text, never
// rounded; and typed amounts in the user's own notation to the plain form
// the parser reads, refusing what could be read two ways.
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "utf8_limit.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

inline constexpr std::int64_t atomicPerMura = 100'000'000;

/// "." as the decimal sign, "," between groups when `grouped`; trailing
/// zeros stripped down to `minDecimals`.
QString formatMura(std::int64_t amount, bool grouped = false, int minDecimals = 0);
/// Cut toward zero to `decimals` (0 to 8), grouped, exactly that many decimals.
QString cutMura(std::int64_t amount, int decimals);
QString exactMura(std::int64_t amount);
QString displayMura(std::int64_t amount);

/// A typed amount that cannot be read, with the message in any language.
struct AmountTextError {
    enum class Kind { negative, unclear, ambiguous } kind{Kind::unclear};
    QString source;
    QString plain;    ///< ambiguous: read with the sign as a group separator
    QString decimal;  ///< ambiguous: read with the sign as the decimal sign ("." form)
    /// The message in the catalogue's language.
    QString text(const AppLocalizations& l10n) const;
    /// The English message, for logs.
    QString message() const;
    bool operator==(const AmountTextError&) const = default;
};

/// Blanks, apostrophes and one trailing unit go; one sign is a decimal
/// sign unless it is the group separator before exactly three digits.
std::expected<QString, AmountTextError> normalizeAmountText(const QString& text, QChar groupSeparator);
bool isGrouped(const QString& text, QChar sign);

/// The plain form read into atomic units: none without a number, -1 for
/// more than 8 decimals.
std::optional<std::int64_t> parseMura(const QString& plain);
/// normalizeAmountText then parseMura.
std::expected<std::optional<std::int64_t>, AmountTextError> parseMuraIn(const QString& text, QChar groupSeparator);

/// The amount field's input filter: only the digits 0 to 9, "." and "," of a
/// typed or pasted edit stay; the selection keeps its place among them.
FieldValue keepAmountCharacters(const FieldValue& edit);

struct HeldByDevice {
    QString device;
    std::int64_t value{0};
    bool operator==(const HeldByDevice&) const = default;
};
struct AmountCheck {
    QString text;
    QChar groupSeparator{QLatin1Char(',')};
    std::optional<std::int64_t> spendable;
    std::int64_t fee{0};
    std::vector<HeldByDevice> held;
};
/// The send form's amount error in the catalogue's language, or none.
std::optional<QString> amountError(const AmountCheck& check, const AppLocalizations& l10n);

/// The decimal sign of the catalogue's language in place of the point.
QString localDecimal(const QString& plain, const AppLocalizations& l10n);
/// The group separator of the catalogue's language.
QChar groupSeparatorOf(const AppLocalizations& l10n);

}  // namespace korvo::app::desk::transfer
