/*
 * Recolours a help drawing and paints it fitted into the item. Setters that change something emit
 * changed, which the constructor ties to update(), and paint() then loads the SVG again only if
 * the name or the colours differ from what the renderer holds.
 */
#include "art.hpp"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>

QByteArray HelpColors::apply(const QByteArray& svg) const {
    QString text = QString::fromUtf8(svg);
    const std::pair<const char*, QColor> subs[] = {{"a4a4ad", dim}, {"f6d471", accent}, {"0d0d10", panel}};
    for (const auto& [from, to] : subs) {
        if (!to.isValid()) continue;
        // The \b keeps longer hex values intact: in #a4a4ad80 a digit follows the match, so it is
        // not replaced.
        text.replace(QRegularExpression(QStringLiteral("#%1\\b").arg(QLatin1String(from)),
                                        QRegularExpression::CaseInsensitiveOption),
                     to.name(QColor::HexRgb));
    }
    return text.toUtf8();
}

EHelpArt::EHelpArt(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &EHelpArt::changed, this, [this] { update(); });
}

void EHelpArt::setName(const QString& v) {
    if (v == m_name) return;
    m_name = v;
    // m_drawn records colours only, so a new name has to clear this flag to force a reload.
    m_ready = false;
    emit changed();
}

void EHelpArt::setColors(const HelpColors& c) {
    if (c == m_colors) return;
    m_colors = c;
    emit changed();
}
void EHelpArt::setDim(const QColor& v) { setColors({v, m_colors.accent, m_colors.panel}); }
void EHelpArt::setAccent(const QColor& v) { setColors({m_colors.dim, v, m_colors.panel}); }
void EHelpArt::setPanel(const QColor& v) { setColors({m_colors.dim, m_colors.accent, v}); }

void EHelpArt::paint(QPainter* p) {
    if (!m_ready || !(m_drawn == m_colors)) {
        QFile f(QStringLiteral(":/qt/qml/Korvo/Design/assets/help/%1.svg").arg(m_name));
        // A failed open leaves m_ready and m_drawn as they were, so the next paint tries again.
        if (!f.open(QIODevice::ReadOnly)) return;
        m_renderer.load(m_colors.apply(f.readAll()));
        m_drawn = m_colors;
        m_ready = true;
        ++m_renders;
    }
    if (!m_renderer.isValid()) return;
    // Fitted inside without cropping, centred.
    const QSizeF d = m_renderer.defaultSize();
    // The smaller factor wins: a 100 x 100 drawing in a 200 x 100 item gets k = 1 and starts at x
    // = 50.
    const double k = std::min(width() / d.width(), height() / d.height());
    const QRectF target((width() - d.width() * k) / 2, (height() - d.height() * k) / 2, d.width() * k, d.height() * k);
    m_renderer.render(p, target);
}
