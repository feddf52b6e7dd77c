/*
 * Checks in two table-driven tests how a number picks the plural form of a text. The first covers
 * cldrPluralCategory, which maps a language and a number to a category. The second covers
 * choosePluralForm, which also looks at the forms a text really has and falls back when the wanted
 * one is absent. Each _data slot fills the rows, and the slot of the same name fetches one row at
 * a time and compares.
 */
#include "l10n/plural_rules.h"

#include <QTest>

#include <limits>

using korvo::l10n::choosePluralForm;
using korvo::l10n::cldrPluralCategory;
using korvo::l10n::PluralCategory;
using korvo::l10n::PluralForms;

// Lets QTest keep both types as columns of its data tables. The macro has to stand at global
// scope, hence the full names.
Q_DECLARE_METATYPE(korvo::l10n::PluralCategory)
Q_DECLARE_METATYPE(korvo::l10n::PluralForms)

namespace korvo::l10n {
// Names the category in a failed comparison.
char* toString(PluralCategory c) {
    // Indexed by the enum's value, so the names must keep the order in which PluralCategory
    // declares its values.
    static const char* const names[] = {"Zero", "One", "Two", "Few", "Many", "Other"};
    // QTest frees the returned text with delete[], so it must be a fresh copy and not the static
    // name itself.
    return qstrdup(names[int(c)]);
}
}  // namespace korvo::l10n

namespace {

// Builds the set of forms that a text is supposed to have.
PluralForms formsOf(std::initializer_list<PluralCategory> cs) {
    PluralForms f;
    for (auto c : cs) f.add(c);
    return f;
}

}  // namespace

// Needs no state between rows: both functions under test get all they use as arguments.
class PluralRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void cldrCategory_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<PluralCategory>("expected");
        using C = PluralCategory;
        // Negative numbers count by their magnitude: -1 is One in English and -21 is One in
        // Russian. The smallest qint64 has no positive counterpart in its type, so it guards
        // against plain negation; its last digit 8 makes it Many. Polish and Russian part at 21,
        // which is Many in Polish but One in Russian, while 11 to 14 are Many in both.
        const struct {
            const char* lang;
            qint64 n;
            C c;
        } rows[] = {
            {"en", 0, C::Other},
            {"en", 1, C::One},
            {"en", 2, C::Other},
            {"en", 11, C::Other},
            {"en", 21, C::Other},
            {"en", -1, C::One},
            {"de", 0, C::Other},
            {"de", 1, C::One},
            {"de", 5, C::Other},
            {"de", 101, C::Other},
            {"pl", 0, C::Many},
            {"pl", 1, C::One},
            {"pl", 2, C::Few},
            {"pl", 3, C::Few},
            {"pl", 4, C::Few},
            {"pl", 5, C::Many},
            {"pl", 11, C::Many},
            {"pl", 12, C::Many},
            {"pl", 13, C::Many},
            {"pl", 14, C::Many},
            {"pl", 21, C::Many},
            {"pl", 22, C::Few},
            {"pl", 24, C::Few},
            {"pl", 25, C::Many},
            {"pl", 101, C::Many},
            {"pl", 102, C::Few},
            {"pl", 112, C::Many},
            {"pl", 114, C::Many},
            {"pl", 122, C::Few},
            {"pl", 1000, C::Many},
            {"pl", -2, C::Few},
            {"pl", -1, C::One},
            {"pl", std::numeric_limits<qint64>::min(), C::Many},  // ...808
            {"pl", std::numeric_limits<qint64>::max(), C::Many},  // ...807
            {"ru", 0, C::Many},
            {"ru", 1, C::One},
            {"ru", 2, C::Few},
            {"ru", 4, C::Few},
            {"ru", 5, C::Many},
            {"ru", 11, C::Many},
            {"ru", 12, C::Many},
            {"ru", 14, C::Many},
            {"ru", 20, C::Many},
            {"ru", 21, C::One},
            {"ru", 22, C::Few},
            {"ru", 25, C::Many},
            {"ru", 101, C::One},
            {"ru", 111, C::Many},
            {"ru", 112, C::Many},
            {"ru", 121, C::One},
            {"ru", 1001, C::One},
            {"ru", -21, C::One},
            {"ru", std::numeric_limits<qint64>::min(), C::Many},  // ...808
            {"th", 1, C::Other},
            {"th", 2, C::Other},
            {"zh", 1, C::Other},
            {"zh", 21, C::Other},
            {"fr", 1, C::Other},
        };
        // The tag joins language and number, so a failure names its case. The cast gives %lld
        // exactly the type it expects.
        for (const auto& r : rows)
            QTest::addRow("%s %lld", r.lang, static_cast<long long>(r.n)) << QString::fromLatin1(r.lang) << r.n << r.c;
    }
    void cldrCategory() {
        QFETCH(QString, language);
        QFETCH(qint64, n);
        QFETCH(PluralCategory, expected);
        QCOMPARE(cldrPluralCategory(language, n), expected);
    }

    void chosenForm_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<PluralForms>("forms");
        QTest::addColumn<PluralCategory>("expected");
        using C = PluralCategory;
        // The sets differ in what they lack, since the fallback depends on the forms present and
        // not on the language alone.
        const PluralForms enOne = formsOf({C::One, C::Other});
        const PluralForms enZero = formsOf({C::Zero, C::One, C::Other});
        const PluralForms pl = formsOf({C::One, C::Few, C::Many, C::Other});
        const PluralForms plZero = formsOf({C::Zero, C::One, C::Few, C::Many, C::Other});
        const PluralForms plNoFew = formsOf({C::One, C::Other});
        const PluralForms withTwo = formsOf({C::One, C::Two, C::Other});
        const PluralForms plFewNoTwo = formsOf({C::One, C::Few, C::Other});
        // Zero is taken only for a count of 0 and only if the text has that form; otherwise the
        // language's own category decides, Other in English and Many in Polish.
        QTest::newRow("en 0 without zero") << "en" << qint64(0) << enOne << C::Other;
        QTest::newRow("en 0 with zero") << "en" << qint64(0) << enZero << C::Zero;
        QTest::newRow("en 1 with zero") << "en" << qint64(1) << enZero << C::One;
        QTest::newRow("en 2 with zero") << "en" << qint64(2) << enZero << C::Other;
        QTest::newRow("pl 0 without zero") << "pl" << qint64(0) << pl << C::Many;
        QTest::newRow("pl 0 with zero") << "pl" << qint64(0) << plZero << C::Zero;
        QTest::newRow("pl 22") << "pl" << qint64(22) << pl << C::Few;
        QTest::newRow("pl 5") << "pl" << qint64(5) << plZero << C::Many;
        // Polish 3 is Few, but this set has no such form, so Other stands in. A set therefore
        // needs Other as its last resort.
        QTest::newRow("pl few missing") << "pl" << qint64(3) << plNoFew << C::Other;
        QTest::newRow("pl many missing") << "pl" << qint64(5) << plNoFew << C::Other;
        // Two goes by the exact count: English 2 is Other by its category, yet the Two form wins
        // when there is one. Polish 22 does not qualify and, with Few absent as well, ends at
        // Other.
        QTest::newRow("exactly 2 takes two") << "en" << qint64(2) << withTwo << C::Two;
        QTest::newRow("22 is not exactly 2") << "pl" << qint64(22) << withTwo << C::Other;
        QTest::newRow("pl 2 without two takes few") << "pl" << qint64(2) << plFewNoTwo << C::Few;
        const PluralForms one = formsOf({C::Other});
        QTest::newRow("ru 21 takes one") << "ru" << qint64(21) << pl << C::One;
        QTest::newRow("ru 11 takes many") << "ru" << qint64(11) << pl << C::Many;
        QTest::newRow("ru 0 with zero") << "ru" << qint64(0) << plZero << C::Zero;
        QTest::newRow("zh 1 with one form") << "zh" << qint64(1) << one << C::Other;
        QTest::newRow("th 0 with zero") << "th" << qint64(0) << formsOf({C::Zero, C::Other}) << C::Zero;
        // A count of exactly 1 takes the One form even for a language code without rules; 5 in
        // such a language takes Other, although Few and Many are present.
        QTest::newRow("unknown language") << "xx" << qint64(1) << enOne << C::One;
        QTest::newRow("unknown language 5") << "xx" << qint64(5) << pl << C::Other;
    }
    void chosenForm() {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(PluralForms, forms);
        QFETCH(PluralCategory, expected);
        // The count comes first here, while cldrPluralCategory takes the language first.
        QCOMPARE(choosePluralForm(count, language, forms), expected);
    }
};

// Runs without any application object, so the functions under test must not need one.
QTEST_APPLESS_MAIN(PluralRulesTest)
#include "tst_plural_rules.moc"
