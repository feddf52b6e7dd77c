/*
 * Paints a sparkline and a glowing heartbeat line from points computed by the chart functions in
 * charts.hpp. A setter that receives a new value stores it, emits its signal and calls update();
 * paint() then works everything out again from the current size, values, colour and unit, with
 * nothing cached between paints.
 */
#include "chart_painters.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>
#include <vector>

#include "charts.hpp"

namespace kd = korvo::design;

namespace {

QPainterPath pathThrough(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    return path;
}

// Multiplies the colour's own alpha instead of replacing it: alpha 0.5 with opacity 0.4 gives 0.2.
QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

}  // namespace

SparklinePainter::SparklinePainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void SparklinePainter::setValues(const QList<qreal>& v) {
    if (m_values == v) return;
    m_values = v;
    emit valuesChanged();
    update();
}

void SparklinePainter::setColor(const QColor& v) {
    if (m_color == v) return;
    m_color = v;
    emit colorChanged();
    update();
}

void SparklinePainter::setUnit(qreal v) {
    if (m_unit == v) return;
    m_unit = v;
    emit unitChanged();
    update();
}

void SparklinePainter::paint(QPainter* p) {
    const double w = width(), h = height();
    const std::vector<double> values(m_values.begin(), m_values.end());
    const auto points = kd::sparklinePoints(values, w, h, m_unit);
    // Must come before front() and back() below, which are undefined on an empty vector.
    if (points.empty()) return;
    p->setRenderHint(QPainter::Antialiasing);
    if (values.size() == 1) {
        p->setPen(QPen(withAlpha(m_color, 0.4), 2 * m_unit, Qt::SolidLine, Qt::FlatCap));
        p->drawLine(points.front(), points.back());
        return;
    }
    QPainterPath line = pathThrough(points);
    QPainterPath area = line;
    // Only the copy is closed along the bottom edge, so the stroke drawn later follows the values
    // and not the sides of the area.
    area.lineTo(w, h);
    area.lineTo(0, h);
    area.closeSubpath();
    p->fillPath(area, withAlpha(m_color, 0.12));
    p->setPen(QPen(m_color, 2 * m_unit, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p->drawPath(line);
}

HeartbeatPainter::HeartbeatPainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void HeartbeatPainter::setColor(const QColor& v) {
    if (m_color == v) return;
    m_color = v;
    emit colorChanged();
    update();
}

void HeartbeatPainter::setUnit(qreal v) {
    if (m_unit == v) return;
    m_unit = v;
    emit unitChanged();
    update();
}

void HeartbeatPainter::paint(QPainter* p) {
    const double w = width(), h = height();
    // An image of zero size is null and cannot be painted on.
    if (w <= 0 || h <= 0) return;
    const QPainterPath line = pathThrough(kd::heartbeatPoints(w, m_unit));
    // The glow is drawn into an image of its own at the screen's pixels and blurred there.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a partly covered last pixel is kept: width 100.5 at ratio 1.5 is 150.75,
    // so 151 pixels.
    QImage glow(QSize(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio))),
                QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        // The inner block ends this painter before blurImage changes the pixels it was drawing on.
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.scale(ratio, ratio);
        g.setPen(QPen(withAlpha(m_color, 0.45), 4 * m_unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPath(line);
    }
    // The scale above turned the pen into device pixels, but the blur works on the image itself,
    // so its radius is multiplied by ratio here.
    kd::blurImage(glow, 4 * m_unit * ratio);
    p->drawImage(QRectF(0, 0, w, h), glow);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(m_color, 1.5 * m_unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->drawPath(line);
}
