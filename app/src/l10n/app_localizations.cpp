/*
 * Turns a locale name into one of the generated language tables and builds the application's texts
 * from it. Lookups by locale reduce the name to a bare language code and search kLanguages, and a
 * catalogue is little more than a pointer to the table found. compose() walks a key's segments in
 * that table, picks a plural form where one is needed and lets render() fill in the arguments.
 * Shared state is the catalogue registered for QML and the list of callbacks to run when another
 * one takes its place.
 */
#include "l10n/app_localizations.h"

#include "l10n/catalogue_table.h"
#include "l10n/languages.h"
#include "l10n/locale_format.h"
#include "l10n/plural_rules.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvo::l10n::detail {
namespace {

// Language codes that were replaced by newer ones.
struct Replaced {
    const char *from, *to;
};
constexpr Replaced kReplacedCodes[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};

// The language code of a locale name such as "de", "de_DE", "de-AT" or
// "pl_PL.UTF-8", lower-cased and mapped from a replaced code.
QString languageCode(const QString& locale) {
    // Only the leading letters count, so region, script and encoding are dropped: "de_DE" and
    // "de-AT" both give "de", and "iw_IL" gives "iw", then "he". A name that starts with no letter
    // gives an empty code.
    qsizetype end = 0;
    while (end < locale.size() && locale[end].isLetter()) ++end;
    QString code = locale.left(end).toLower();
    for (const auto& r : kReplacedCodes)
        if (code == QLatin1StringView(r.from)) return QString::fromLatin1(r.to);
    return code;
}

// Returns a pointer into the static tables, or null when the language has none. Callers may
// compare these pointers to tell whether two locales share a language.
const LanguageTable* findTable(const QString& locale) {
    const QString code = languageCode(locale);
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == QLatin1StringView(kLanguages[i]->localeName)) return kLanguages[i];
    return nullptr;
}

// Joins a template's literal pieces with the arguments it names.
void render(QString& out, const char* tmpl, std::initializer_list<Arg> args) {
    const QString t = QString::fromUtf8(tmpl);
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        // Doubled braces must be tested before a parameter. With "5" as first argument, "{{{1}}}"
        // becomes "{5}": the first pair gives "{", then {1} gives "5", then the last pair gives
        // "}".
        if ((c == u'{' || c == u'}') && i + 1 < n && t[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        if (c == u'{') {
            qsizetype j = i + 1;
            int index = 0;
            while (j < n && t[j].isDigit()) index = index * 10 + t[j++].digitValue();
            // Parameters are numbered from 1. Anything else, such as "{}", "{0}" or a number
            // beyond the arguments, falls through and is copied literally.
            if (j < n && t[j] == u'}' && index >= 1 && index <= int(args.size())) {
                // The argument goes straight to the output and is not scanned again, so braces
                // inside it stay as they are.
                out += (args.begin() + (index - 1))->text;
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
}

}  // namespace
}  // namespace korvo::l10n::detail

using namespace korvo::l10n;
using namespace korvo::l10n::detail;

// Starting on the first table keeps table_ non-null, which the other methods rely on.
AppLocalizations::AppLocalizations(QObject* parent) : QObject(parent), table_(kLanguages[0]) {}

QStringList AppLocalizations::supportedLanguages() {
    QStringList codes;
    for (int i = 0; i < kLanguageCount; ++i) codes << QString::fromLatin1(kLanguages[i]->localeName);
    return codes;
}

bool AppLocalizations::isSupported(const QString& locale) { return findTable(locale) != nullptr; }

std::expected<std::unique_ptr<AppLocalizations>, QString> AppLocalizations::lookup(const QString& locale) {
    const LanguageTable* table = findTable(locale);
    if (!table)
        return std::unexpected(
            QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".").arg(locale));
    auto catalogue = std::make_unique<AppLocalizations>();
    catalogue->table_ = table;
    return catalogue;
}

const AppLocalizations& AppLocalizations::english() {
    static const AppLocalizations catalogue;
    return catalogue;
}

namespace {
// Tests register a catalogue of their own per window and drop it after.
QPointer<AppLocalizations> g_registered;
// What follows the window's catalogue; registered on the window's thread.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_followers;
}  // namespace

// Followers run only here, not when setLanguage() switches the registered catalogue; that is
// announced by revisionChanged. g_registered is set first, so a callback asking windowCatalogue()
// gets the new one.
void AppLocalizations::registerForQml(AppLocalizations* catalogue) {
    g_registered = catalogue;
    qmlRegisterSingletonInstance("Korvo.L10n", 1, 0, "L10nCatalogue", catalogue);
    std::erase_if(g_followers, [](const auto& f) { return f.first.isNull(); });
    // Iterates over a copy because a callback may add a follower, which could reallocate
    // g_followers. The context is tested again in the loop since an earlier callback may have
    // destroyed it.
    const auto followers = g_followers;
    for (const auto& [context, changed] : followers)
        if (context) changed();
}

namespace korvo::l10n {

const AppLocalizations& catalogueIn(const QString& locale) {
    // One catalogue per language, made on first use.
    static const auto catalogues = [] {
        std::vector<std::unique_ptr<AppLocalizations>> all;
        // Dereferenced unchecked, so every table's localeName must be a bare lower-case code that
        // is not in kReplacedCodes; otherwise lookup() would not find it.
        for (int i = 0; i < kLanguageCount; ++i)
            all.push_back(std::move(*AppLocalizations::lookup(QString::fromLatin1(kLanguages[i]->localeName))));
        return all;
    }();
    // An unsupported locale gives an empty code here, matches nothing and ends at English.
    const QString code = AppLocalizations::firstSupported({locale});
    for (const auto& c : catalogues)
        if (c->localeName() == code) return *c;
    return AppLocalizations::english();
}

QString languageFlag(const QString& code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == QLatin1StringView(kLanguages[i]->localeName)) return QString::fromLatin1(kLanguages[i]->flag);
    return {};
}

AppLocalizations* windowCatalogue() { return g_registered; }

// Does not call `changed` for the catalogue already registered; the first call comes with the next
// registration.
void followWindowCatalogue(QObject* context, std::function<void()> changed) {
    g_followers.emplace_back(context, std::move(changed));
}

}  // namespace korvo::l10n

QString AppLocalizations::localeName() const { return QString::fromLatin1(table_->localeName); }

bool AppLocalizations::setLanguage(const QString& locale) {
    const LanguageTable* table = findTable(locale);
    if (!table) return false;
    if (table != table_) {
        // The table is swapped before the signal, so slots already read the new texts. Going from
        // "de" to "de_AT" finds the same table and emits nothing.
        table_ = table;
        ++revision_;
        emit revisionChanged();
    }
    return true;
}

// The first entry, with an empty value, stands for following the system; windowLanguage() treats
// an empty choice the same way. Here "flag" carries the language code, which languageFlag() maps
// to a country.
QVariantList AppLocalizations::languageItems() const {
    QVariantList items{QVariantMap{{QStringLiteral("value"), QString()},
                                   {QStringLiteral("label"), deskOnbLanguageSystem()},
                                   {QStringLiteral("icon"), QStringLiteral("brightness-auto")},
                                   {QStringLiteral("flag"), QString()}}};
    for (int i = 0; i < kLanguageCount; ++i) {
        const QString code = QString::fromLatin1(kLanguages[i]->localeName);
        items.append(QVariantMap{{QStringLiteral("value"), code},
                                 {QStringLiteral("label"), QString::fromUtf8(kLanguages[i]->name)},
                                 {QStringLiteral("flag"), code}});
    }
    return items;
}

// Compares the code exactly, without findTable()'s reduction, so a full locale name gets the
// system label too.
QString AppLocalizations::languageName(const QString& code) const {
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == QLatin1StringView(kLanguages[i]->localeName)) return QString::fromUtf8(kLanguages[i]->name);
    return deskOnbLanguageSystem();
}

QString AppLocalizations::firstSupported(const QStringList& locales) {
    for (const QString& locale : locales)
        if (const LanguageTable* table = findTable(locale)) return QString::fromLatin1(table->localeName);
    return {};
}

QString AppLocalizations::dayText(const QDateTime& time) const { return localDay(*this, time); }

// The user's choice wins if it has a table, then the first supported system locale, then the first
// table.
QString AppLocalizations::windowLanguage(const QString& chosen, const QStringList& systemLocales) {
    if (const LanguageTable* table = chosen.isEmpty() ? nullptr : findTable(chosen))
        return QString::fromLatin1(table->localeName);
    const QString system = firstSupported(systemLocales);
    return system.isEmpty() ? QString::fromLatin1(kLanguages[0]->localeName) : system;
}

QStringList AppLocalizations::systemLocales() {
    const QLocale system = QLocale::system();
    QStringList locales = system.uiLanguages();
    // Appended last, so it matters only when none of the UI languages has a table.
    locales << system.name();
    return locales;
}

QString AppLocalizations::compose(int key, std::initializer_list<Arg> args) const {
    const QString language = localeName();
    QString out;
    for (int s = table_->starts[key]; s < table_->starts[key + 1]; ++s) {
        const Segment& seg = table_->segments[s];
        const int other = int(PluralCategory::Other);
        if (seg.count == 0) {
            render(out, seg.forms[other], args);
            continue;
        }
        // Collects the forms this segment really has, so the choice is made among those present.
        PluralForms forms;
        for (int c = 0; c < 6; ++c)
            if (seg.forms[c]) forms.add(PluralCategory(c));
        // Plural segments must name an argument that was passed, and one built from a whole
        // number: an Arg made from text or a QVariant counts as 0.
        const qint64 count = (args.begin() + (seg.count - 1))->count;
        render(out, seg.forms[int(choosePluralForm(count, language, forms))], args);
    }
    return out;
}
