#include "l10n/plural_rules.h"

namespace korvo::l10n {

PluralCategory cldrPluralCategory(QStringView language, qint64 n) {
    // The magnitude as unsigned, so that the smallest qint64 has one too.
    const quint64 i = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    if (language == u"en" || language == u"de") return i == 1 ? PluralCategory::One : PluralCategory::Other;
    const quint64 d10 = i % 10, d100 = i % 100;
    const bool few = d10 >= 2 && d10 <= 4 && !(d100 >= 12 && d100 <= 14);
    if (language == u"pl") {
        if (i == 1) return PluralCategory::One;
        if (few) return PluralCategory::Few;
        // Every other whole number; Other is left for fractions.
        return PluralCategory::Many;
    }
    if (language == u"ru") {
        // 1, 21, 31, ... but not 11, 111, ...
        if (d10 == 1 && d100 != 11) return PluralCategory::One;
        if (few) return PluralCategory::Few;
        // 0, 5-20, 25-30, ...: Other is left for fractions here too.
        return PluralCategory::Many;
    }
    // Thai and Chinese, like every language without rules here, have one form.
    return PluralCategory::Other;
}

PluralCategory choosePluralForm(qint64 count, QStringView language, PluralForms forms) {
    using C = PluralCategory;
    if (count == 0 && forms.has(C::Zero)) return C::Zero;
    if (count == 1 && forms.has(C::One)) return C::One;
    if (count == 2 && forms.has(C::Two)) return C::Two;
    C c = cldrPluralCategory(language, count);
    if (c == C::Two && !forms.has(C::Two)) c = C::Few;
    return forms.has(c) ? c : C::Other;
}

}  // namespace korvo::l10n
