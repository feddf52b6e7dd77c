/*
 * Offers the text, layout, date and clipboard helpers to QML. Most methods only convert QML's
 * types, such as variant lists and a catalogue passed as a QObject, to what the functions in
 * korvo::design and korvo::l10n take, and convert the result back. The object keeps no state, so
 * the calls need no order. Texts take their language from a catalogue object or a language code,
 * while localInt follows the default QLocale. Methods that return styled text escape what they are
 * given before adding tags.
 */
#include "design_text.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "l10n/app_localizations.h"
#include "l10n/languages.h"
#include "l10n/locale_format.h"
#include "log/app_log.hpp"
#include "metrics.hpp"
#include "text.hpp"

namespace kd = korvo::design;

QVariantMap DesignText::splitAddress(const QString& address) const {
    // QML reads the two parts under these key names, so they have to change together with the
    // bindings.
    const kd::AddressParts p = kd::splitAddress(address);
    return {{QStringLiteral("main"), p.main}, {QStringLiteral("tail"), p.tail}};
}

bool DesignText::isUrl(const QString& address) const { return kd::isUrlAddress(address); }

QString DesignText::shortAddress(const QString& address, bool compact) const {
    return kd::shortAddress(address, compact);
}

QString DesignText::fullAddressHtml(const QString& address, int lineLength, const QColor& emph,
                                    const QColor& dim) const {
    QString out;
    for (const kd::AddressRun& r : kd::fullAddressRuns(address, lineLength)) {
        if (r.breakBefore) out += QStringLiteral("<br>");
        // Each run is escaped before it is wrapped, so the tags added here stay the only markup. A
        // run marked both tail and emphasised is drawn as tail, because that test comes first.
        const QString t = r.text.toHtmlEscaped();
        if (r.tail)
            out += QStringLiteral("<font color=\"%1\">%2</font>").arg(dim.name(QColor::HexArgb), t);
        else if (r.emphasis)
            out += QStringLiteral("<b><font color=\"%1\">%2</font></b>").arg(emph.name(QColor::HexArgb), t);
        else
            out += t;
    }
    return out;
}

QString DesignText::blockHeadHtml(const QString& head, const QColor& gold) const {
    if (!kd::addressBlockEmphasised(head)) return head.toHtmlEscaped();
    const QString c = gold.name(QColor::HexArgb);
    // Cuts the head into six characters, the middle and six more: for 20 characters the middle is
    // mid(6, 8). The cut relies on at least 12 characters, or the ends would overlap. Passing the
    // pieces in one arg() call fills the places in a single pass, so a "%2" inside the text is not
    // taken for a place.
    return QStringLiteral("<b><font color=\"%1\">%2</font></b>%3<b><font color=\"%1\">%4</font></b>")
        .arg(c, head.left(6).toHtmlEscaped(), head.mid(6, head.size() - 12).toHtmlEscaped(),
             head.right(6).toHtmlEscaped());
}

QString DesignText::middleEllipsis(const QString& text, const QFont& font, double width) const {
    const QFontMetricsF m(font);
    // The design function proposes shortened texts; this callback only says whether one fits when
    // measured in the given font.
    return kd::middleEllipsis(text, [&](const QString& c) { return m.horizontalAdvance(c) <= width; });
}

int DesignText::textWidth(const QString& text, const QFont& font) const {
    // Rounded up, since a width of 40.2 cut down to 40 would be too narrow for the text.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

double DesignText::fitFontSize(const QString& text, const QFont& font, const QVariantList& sizes, double scale,
                               double maxWidth, double extra) const {
    std::vector<double> tried;
    tried.reserve(static_cast<std::size_t>(sizes.size()));
    for (const QVariant& s : sizes) tried.push_back(s.toDouble());
    // pixelSize() is -1 for a font set in points; the point size is then the base for the letter
    // spacing.
    const double base = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    return kd::fitFontSize(tried, maxWidth, extra, [&](double size) {
        QFont f(font);
        // Font pixel sizes are whole numbers of at least 1: size 15 at scale 1.25 is 18.75, so 19
        // is measured. A result of 0 would be refused by setPixelSize, hence the lower bound.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
        // Spacing grows with the size: 0.5 on a 20 pixel font becomes 0.75 at 30 pixels.
        if (base > 0) f.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * f.pixelSize() / base);
        return QFontMetricsF(f).horizontalAdvance(text);
    });
}

QString DesignText::initials(const QString& name) const { return kd::avatarInitials(name); }
QString DesignText::sentences(const QString& first, const QString& second) const {
    return kd::joinSentences(first, second);
}

bool DesignText::wraps(double available, double controlWidth, double gap, double minWords) const {
    return kd::wrapRowWraps(available, controlWidth, gap, minWords);
}

int DesignText::seedColumns(double width, double scale) const { return kd::seedGridColumns(width, scale); }
bool DesignText::onboardingWide(double width, double scale) const { return kd::onboardingWide(width, scale); }
int DesignText::gutter(double width, double scale) const { return kd::pageGutter(width, scale); }
bool DesignText::rowShowsName(double width, double scale) const { return kd::serverRowShowsName(width, scale); }
bool DesignText::rowShowsVersion(double width, double scale) const { return kd::serverRowShowsVersion(width, scale); }
QString DesignText::reachAddress(const QString& ip, int port) const { return kd::reachAddress(ip, port); }
QString DesignText::localInt(qlonglong value) const { return QLocale().toString(value); }

namespace {
// A null pointer and an object of another class both fail the cast and give the English catalogue.
// The result is a reference to the caller's object, not a copy, so it is to be used within the
// call.
const AppLocalizations& catalogueOf(QObject* catalogue) {
    const auto* cat = qobject_cast<const AppLocalizations*>(catalogue);
    return cat ? *cat : AppLocalizations::english();
}
}  // namespace

QString DesignText::muraExact(QObject* catalogue, double atomic) const {
    // A negative or fractional amount is never an amount in atomic units.
    const auto units = atomic > 0 ? static_cast<std::uint64_t>(std::llround(atomic)) : std::uint64_t{0};
    // Zero, negative and NaN amounts arrive here as 0, because the test atomic > 0 fails for them.
    return korvo::l10n::formatMuraL(catalogueOf(catalogue), units, 8) + QStringLiteral(" MURA");
}

QString DesignText::exactTip(QObject* catalogue, double atomic) const {
    // Built from muraExact with the same catalogue, so the amount in the tooltip is formatted just
    // as it is elsewhere.
    return catalogueOf(catalogue).balanceExactTip(muraExact(catalogue, atomic));
}

QString DesignText::exactTipOf(QObject* catalogue, const QString& exact) const {
    return catalogueOf(catalogue).balanceExactTip(exact);
}

bool DesignText::copy(const QString& text) const {
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) return false;
    c->setText(text);
    // Reading back catches a clipboard that did not take the text, so false also means that it
    // holds something else.
    return c->text() == text;
}

int DesignText::copyTry(const QString& text, bool again) const {
    using korvo::app::platform::logWarn;
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) {
        logWarn(QStringLiteral("desk"), QStringLiteral("copy failed: no clipboard"));
        return 2;
    }
    c->setText(text);
    // Success is judged by reading the clipboard back, as setText returns nothing.
    if (c->text() == text) return 0;
    // The copied text itself is never logged: it may be an address or a code.
    logWarn(QStringLiteral("desk"), again ? QStringLiteral("copy refused by the clipboard again; not copied")
                                          : QStringLiteral("copy refused by the clipboard; trying once more"));
    return 1;
}

QString DesignText::closeEscLabel(const QString& language) const {
    return korvo::l10n::catalogueIn(language).deskKitCloseEsc();
}

QString DesignText::copyFeedback(const QString& language, bool copied) const {
    const AppLocalizations& cat = korvo::l10n::catalogueIn(language);
    return copied ? cat.pairCopied() : cat.deskKitNotCopied();
}

int DesignText::nextField(const QVariantList& rects, int current) const {
    std::vector<QRectF> v;
    v.reserve(static_cast<size_t>(rects.size()));
    // An entry that holds no rectangle becomes an empty one and is not skipped, so the indices
    // still match the caller's list.
    for (const QVariant& r : rects) v.push_back(r.toRectF());
    return kd::nextField(v, current);
}

QDate DesignText::firstDay() const { return kd::mainnetFirstDay(); }
QDate DesignText::today() const { return QDate::currentDate(); }
QDate DesignText::clampDay(const QDate& day) const {
    // Today is read at each call, so the upper bound moves on when the program runs past midnight.
    return kd::clampDay(day, kd::mainnetFirstDay(), QDate::currentDate());
}
qlonglong DesignText::heightForDate(const QDate& day) const { return kd::mainnetHeightForDate(day); }

QString DesignText::startDateLabel(const QString& language, const QDate& day) const {
    const AppLocalizations& cat = korvo::l10n::catalogueIn(language);
    // startOfDay gives the first moment that exists on that day, which is not 00:00 where the
    // clocks change at midnight.
    return cat.deskOnbRestoreFromDate(korvo::l10n::localDay(cat, day.startOfDay()));
}

QString DesignText::startDateNote(const QString& language, const QDate& day) const {
    const AppLocalizations& cat = korvo::l10n::catalogueIn(language);
    return cat.deskOnbRestoreDateStart(korvo::l10n::localInt(cat, kd::mainnetHeightForDate(day)));
}

QString DesignText::monthTitle(const QString& language, int year, int month) const {
    // Months count from 0 here and from 1 in QDate: month 0 is January and month 11 becomes 12.
    return korvo::l10n::localMonthYear(korvo::l10n::catalogueIn(language), QDate(year, month + 1, 1));
}

QString DesignText::dayName(const QString& language, const QDate& day) const {
    // Noon keeps the time well inside the day, away from clock changes around midnight.
    return korvo::l10n::localWeekday(korvo::l10n::catalogueIn(language), QDateTime(day, QTime(12, 0)), true);
}

QString DesignText::languageFlag(const QString& code) const { return korvo::l10n::languageFlag(code); }

QString DesignText::span(const QString& text, const QColor& color, bool bold, const QString& face) const {
    // The opening tag is left unfinished until the optional face has been added; the closing
    // bracket follows with the text.
    QString s = QStringLiteral("<font color=\"%1\"").arg(color.name(QColor::HexArgb));
    if (!face.isEmpty()) s += QStringLiteral(" face=\"%1\"").arg(face.toHtmlEscaped());
    s += QLatin1Char('>') + text.toHtmlEscaped() + QStringLiteral("</font>");
    return bold ? QStringLiteral("<b>") + s + QStringLiteral("</b>") : s;
}
