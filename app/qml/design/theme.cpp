/*
 * Turns a scale percent, a brightness flag and the window's language into the sizes, colours and
 * font faces that bindings read. A setter drops a value equal to the current one, otherwise stores
 * it and then emits the signal its properties name; getters compute their result on each call, so
 * nothing derived can go stale. The face names are shared by the whole process and have no signal,
 * so a binding sees new ones only when it is next evaluated.
 */
#include "theme.hpp"

#include <QFontDatabase>

#include "fonts.hpp"
#include "l10n/app_localizations.h"
#include "l10n/languages.h"
#include "metrics.hpp"
#include "palette.hpp"

#include <algorithm>

namespace {
// Families registered by loadDesignFonts(); the names the system asks for
// stand in when the files are missing (the fonts are fetched by setup).
QString g_display = QStringLiteral("Montserrat");
QString g_mono = QStringLiteral("JetBrains Mono");
QString g_figures = QStringLiteral("Montserrat");
}  // namespace

// An empty display or mono name keeps the earlier one. The figures name is set last because its
// fallback reads g_display, which may just have changed.
void setDesignFontFamilies(const QString& display, const QString& mono, const QString& figures) {
    if (!display.isEmpty()) g_display = display;
    if (!mono.isEmpty()) g_mono = mono;
    // Without the figure face, amounts fall back to the display face.
    g_figures = !figures.isEmpty() ? figures : g_display;
}

DeskTheme::DeskTheme(QObject* parent) : QObject(parent) {
    m_reducedMotion = qEnvironmentVariableIntValue("KORVO_REDUCED_MOTION") == 1;
    // The comparison is case-sensitive: "light" selects light, while "Light" selects dark.
    if (qEnvironmentVariableIsSet("KORVO_THEME"))
        m_dark = qEnvironmentVariable("KORVO_THEME") != QLatin1String("light");
    // The start makes the theme before it registers the window's catalogue.
    followCatalogue();
    korvo::l10n::followWindowCatalogue(this, [this] { followCatalogue(); });
}

void DeskTheme::followCatalogue() {
    // Without this, an earlier catalogue would still trigger followLanguage(), and a second call
    // with the same catalogue would connect it twice.
    if (m_catalogue) disconnect(m_catalogue, nullptr, this, nullptr);
    AppLocalizations* catalogue = korvo::l10n::windowCatalogue();
    m_catalogue = catalogue;
    if (catalogue) connect(catalogue, &AppLocalizations::revisionChanged, this, &DeskTheme::followLanguage);
    followLanguage();
}

void DeskTheme::followLanguage() {
    auto* catalogue = qobject_cast<AppLocalizations*>(m_catalogue.data());
    const QString language = catalogue ? catalogue->localeName() : QString();
    // A revision that keeps the locale ends here, so the faces are not evaluated again.
    if (language == m_language) return;
    m_language = language;
    emit languageChanged();
}

void DeskTheme::setPercent(int p) {
    // Values out of range are ignored, not clamped: 301 leaves the percent as it was, while 50 and
    // 300 are accepted.
    if (p < 50 || p > 300 || p == m_percent) return;
    m_percent = p;
    emit scaleChanged();
}

double DeskTheme::scale() const { return korvo::design::scaleOfPercent(m_percent); }

void DeskTheme::setDark(bool d) {
    if (d == m_dark) return;
    m_dark = d;
    emit paletteChanged();
}

void DeskTheme::setReducedMotion(bool r) {
    if (r == m_reducedMotion) return;
    m_reducedMotion = r;
    emit motionChanged();
}

QString DeskTheme::display() const { return languageFace(g_display, m_language); }
QString DeskTheme::mono() const { return languageFace(g_mono, m_language); }
QString DeskTheme::figures() const { return languageFace(g_figures, m_language); }
QString DeskTheme::body() const { return display(); }

int DeskTheme::px(double value) const { return korvo::design::px(value, scale()); }
double DeskTheme::sc(double value) const { return korvo::design::sc(value, scale()); }

QColor DeskTheme::toneStrong(int tone) const {
    switch (tone) {
        case 1: return ok();
        case 2: return warn();
        case 3: return risk();
        case 4: return info();
        case 5: return gold();
        default: return textDim();
    }
}

QColor DeskTheme::toneSoft(int tone) const {
    switch (tone) {
        case 1: return okSoft();
        case 2: return warnSoft();
        case 3: return riskSoft();
        case 4: return infoSoft();
        case 5: return goldSoft();
        default: return Qt::transparent;
    }
}

// The numbering differs from the tones: 1 is ok() in toneStrong() but info() here.
QColor DeskTheme::stateColor(int state) const {
    switch (state) {
        case 0: return ok();
        case 1: return info();
        case 2: return warn();
        case 3: return risk();
        default: return textFaint();
    }
}

QColor DeskTheme::alpha(const QColor& c, double opacity) const {
    QColor out = c;
    // Scales the colour's own alpha instead of replacing it: opacity 0.5 on alpha 0.4 gives 0.2.
    out.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

// fromRgba keeps the alpha byte of the palette value; fromRgb would make it opaque.
#define KORVO_THEME_GETTER(name, d, l) \
    QColor DeskTheme::name() const { return QColor::fromRgba(m_dark ? (d) : (l)); }
KORVO_DESK_COLOURS(KORVO_THEME_GETTER)
#undef KORVO_THEME_GETTER
