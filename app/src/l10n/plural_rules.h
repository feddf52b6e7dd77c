// Plural selection of catalogue entries, by the CLDR plural rules of the
// catalogue's language.
#pragma once

#include <QStringView>
#include <QtGlobal>

#include <cstdint>

namespace korvo::l10n {

// The order is the order of the forms in an entry.
enum class PluralCategory : std::uint8_t { Zero, One, Two, Few, Many, Other };

// The set of forms an entry has, one bit per category.
class PluralForms {
  public:
    constexpr PluralForms() = default;
    constexpr PluralForms& add(PluralCategory c) {
        bits_ |= bit(c);
        return *this;
    }
    constexpr bool has(PluralCategory c) const { return (bits_ & bit(c)) != 0; }

  private:
    static constexpr std::uint8_t bit(PluralCategory c) { return std::uint8_t(1u << unsigned(c)); }
    std::uint8_t bits_ = 0;
};

// The CLDR category of a whole number in a language ("en", "de", "pl", "ru";
// "th", "zh" and every other language give Other). The rules look at the number without its sign.
PluralCategory cldrPluralCategory(QStringView language, qint64 n);

// The form an entry shows for a count: exactly 0, 1 and 2 take the zero, one
// and two forms when the entry has them; otherwise the language's category
// decides, falling back to Other when the entry lacks that form (Two falls
// back to Few first).
PluralCategory choosePluralForm(qint64 count, QStringView language, PluralForms forms);

}  // namespace korvo::l10n
