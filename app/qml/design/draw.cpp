/*
 * Paints one picture selected by the string in m_kind: the brand mark, a progress ring, a slash,
 * corner ticks, a QR code, a window button's glyph or a line icon. A setter that changes a value
 * emits changed, which the constructor ties to update(), and paint() then picks the branch. Names
 * it does not handle itself go to paintIcon, which draws on a 24 x 24 grid. muraMarkPath supplies
 * the shape for both the mark and the middle of the QR code. The encoded QR code is the one result
 * kept between paints, until the text changes.
 */
#include "draw.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

EDraw::EDraw(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &EDraw::changed, this, [this] { update(); });
}

// Writes a setter that ignores an equal value, so that a binding which delivers the same value
// again causes no repaint. setText is written out below because it must also drop the encoded QR
// code.
#define KORVO_SETTER(Name, field, Type) \
    void EDraw::Name(Type v) {          \
        if (field == v) return;         \
        field = v;                      \
        emit changed();                 \
    }
KORVO_SETTER(setKind, m_kind, const QString&)
KORVO_SETTER(setColor, m_color, const QColor&)
KORVO_SETTER(setColor2, m_color2, const QColor&)
KORVO_SETTER(setFraction, m_fraction, double)
KORVO_SETTER(setTick, m_tick, double)
KORVO_SETTER(setStroke, m_stroke, double)
#undef KORVO_SETTER

void EDraw::setText(const QString& v) {
    if (m_text == v) return;
    m_text = v;
    // Encoding waits until the next paint that needs it. The old code is dropped at once, so if
    // the new text cannot be encoded nothing is shown, not the code of the previous text.
    m_qrDirty = true;
    m_qr.reset();
    emit changed();
}

// Works on a canvas of 281 x 324, and callers scale from those two numbers, so they have to change
// together with the points here.
QPainterPath muraMarkPath() {
    // Two mountain strokes of an "M" over a base bar, inside a shield.
    QPainterPath shield;
    // Starts at the top middle and runs clockwise. The left half mirrors the right around x =
    // 140.5, as in the curve's control points at 220 and 61, which add up to 281.
    shield.moveTo(140.5, 0);
    shield.lineTo(281, 54);
    shield.lineTo(281, 170);
    shield.cubicTo(281, 250, 220, 300, 140.5, 324);
    shield.cubicTo(61, 300, 0, 250, 0, 170);
    shield.lineTo(0, 54);
    shield.closeSubpath();
    QPainterPath m;
    // One closed outline: up the left leg, down to the valley at 176, up to the right, then back
    // along the inner edge through 214. Both legs are 31 wide, from 62 to 93 and from 188 to 219.
    m.moveTo(62, 226);
    m.lineTo(62, 104);
    m.lineTo(140.5, 176);
    m.lineTo(219, 104);
    m.lineTo(219, 226);
    m.lineTo(188, 226);
    m.lineTo(188, 170);
    m.lineTo(140.5, 214);
    m.lineTo(93, 170);
    m.lineTo(93, 226);
    m.closeSubpath();
    // The letter is cut out as a hole, so whatever lies behind the mark shows through it.
    return shield.subtracted(m);
}

void EDraw::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // The branches below divide by or scale with the size, so an empty item stops here.
    if (w <= 0 || h <= 0) return;
    if (m_kind == QLatin1String("mark")) {
        // Width and height are scaled separately, so the mark fills the item and keeps its
        // proportions only in an item of 281:324, for example 140.5 x 162 at half size.
        p->scale(w / 281.0, h / 324.0);
        // The gradient is given in canvas units, after the scale, so 324 is the bottom edge at any
        // item size.
        QLinearGradient g(0, 0, 0, 324);
        g.setColorAt(0, m_color);
        // Without a valid second colour both stops are the same and the mark is plain.
        g.setColorAt(1, m_color2.isValid() ? m_color2 : m_color);
        p->fillPath(muraMarkPath(), g);
    } else if (m_kind == QLatin1String("ring")) {
        // The inset of 1.5 leaves room for half of the wider pen, 1.25, so the ring is not cut off
        // at the item's edge.
        const QRectF r(1.5, 1.5, w - 3, h - 3);
        p->setPen(QPen(m_color2, 2));
        p->drawEllipse(r);
        QPen arc(m_color, 2.5);
        arc.setCapStyle(Qt::RoundCap);
        p->setPen(arc);
        // Progress outside 0 to 1 is clamped, so the arc never goes round more than once.
        const double f = std::clamp(m_fraction, 0.0, 1.0);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // therefore starts at 90 * 16, the top, and a negative span runs clockwise: a fraction of
        // 0.25 gives -1440. A full ring is drawn as a closed ellipse, without end caps, and zero
        // draws no arc at all.
        if (f >= 1.0)
            p->drawEllipse(r);
        else if (f > 0)
            p->drawArc(r, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
    } else if (m_kind == QLatin1String("slash")) {
        // The order matters: the 4 wide line in the second colour goes first and the 1.5 wide line
        // covers its middle, which leaves a border of 1.25 on each side.
        for (auto [pw, c] : {std::pair{4.0, m_color2}, std::pair{1.5, m_color}}) {
            QPen pen(c, pw);
            pen.setCapStyle(Qt::RoundCap);
            p->setPen(pen);
            p->drawLine(QPointF(-1, h + 1), QPointF(w + 1, -1));
        }
    } else if (m_kind == QLatin1String("ticks")) {
        QPen pen(m_color, m_stroke);
        p->setPen(pen);
        // Lines are moved in by half the stroke so that their outer edge meets the item's edge: a
        // stroke of 2 gives o = 1 and covers 0 to 2.
        const double o = m_stroke / 2, t = m_tick;
        QPainterPath path;
        // Each moveTo starts a separate corner, clockwise from the top left, so no line joins one
        // corner to the next.
        path.moveTo(o, o + t);
        path.lineTo(o, o);
        path.lineTo(o + t, o);
        path.moveTo(w - o - t, o);
        path.lineTo(w - o, o);
        path.lineTo(w - o, o + t);
        path.moveTo(w - o, h - o - t);
        path.lineTo(w - o, h - o);
        path.lineTo(w - o - t, h - o);
        path.moveTo(o + t, h - o);
        path.lineTo(o, h - o);
        path.lineTo(o, h - o - t);
        p->drawPath(path);
    } else if (m_kind == QLatin1String("qr-code")) {
        paintQr(p);
    } else if (m_kind.startsWith(QLatin1String("win-"))) {
        // A window button's glyph, inset style: stroke `stroke` unscaled, rounded caps and joins.
        QPen pen(m_color, m_stroke);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        // mid(4) removes the "win-" prefix, so "win-close" asks for the glyph "close". Only the
        // width is passed as the side, so the glyph expects a square item.
        p->drawPath(windowGlyphPath(m_kind.mid(4), w, m_stroke, true));
    } else {
        paintIcon(p);
    }
}

void EDraw::paintQr(QPainter* p) {
    if (m_qrDirty) {
        // Cleared before encoding, so a text that fails is tried once and not again at every
        // paint.
        m_qrDirty = false;
        auto enc = korvo::design::encodeQr(m_text.toUtf8());
        if (enc) {
            m_qr = std::move(*enc);
            emit changed();
        }
    }
    // Without a code nothing is drawn, not even the mark in the middle.
    if (!m_qr) return;
    const double side = std::min(width(), height());
    // Modules fill the smaller side: 33 modules on 330 pixels are 10 pixels each. In an item that
    // is not square the code sits at the top left.
    const double mod = side / m_qr->width;
    p->setPen(Qt::NoPen);
    // The dots, the square and the mark have fixed colours; the item's color and color2 have no
    // effect on a QR code.
    p->setBrush(QColor::fromRgba(0xFF1C1E21));
    for (int y = 0; y < m_qr->width; ++y)
        for (int x = 0; x < m_qr->width; ++x)
            if (m_qr->at(x, y)) p->drawEllipse(QRectF(x * mod, y * mod, mod, mod));
    // The brand mark on a white square in the middle (level H keeps the code readable).
    const double sq = 0.2 * side;
    // For a side of 300 the square is 60 wide and spans 120 to 180. It hides a fifth of each side,
    // about 4 % of the area; making it larger costs modules that the error correction must then
    // restore.
    const QRectF box((side - sq) / 2, (side - sq) / 2, sq, sq);
    p->setBrush(Qt::white);
    p->drawRoundedRect(box, 0.18 * sq, 0.18 * sq);
    const double mh = 0.68 * sq;
    // The width follows from the height to keep the mark's proportions: a side of 300 gives a mark
    // of about 35.4 x 40.8.
    const double mw = mh * 281.0 / 324.0;
    p->save();
    // Moving comes before scaling, so the offset is in the item's units and not in the mark's.
    p->translate(box.center().x() - mw / 2, box.center().y() - mh / 2);
    p->scale(mw / 281.0, mh / 324.0);
    p->fillPath(muraMarkPath(), QColor::fromRgba(0xFF8F5E1F));
    p->restore();
}

void EDraw::paintIcon(QPainter* p) {
    // Line icons on a 24 x 24 grid.
    const double s = std::min(width(), height()) / 24.0;
    // Centres the grid in the item: 48 x 30 gives s = 1.25, an icon of 30 x 30 and an offset of 9
    // from the left.
    p->translate((width() - 24 * s) / 2, (height() - 24 * s) / 2);
    p->scale(s, s);
    // The pen is scaled along with the grid, so its width of 2 is a twelfth of the icon's side at
    // any size.
    QPen pen(m_color, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QString& k = m_kind;
    // Fills a small disc in the icon's colour. The outline is switched off, as the pen would add 1
    // to the radius, and restore() gives the pen and the empty brush back to the strokes that
    // follow.
    auto dot = [&](double x, double y, double r) {
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(x, y), r, r);
        p->restore();
    };
    // Names are compared exactly and with case, so a misspelt name falls through to the circle at
    // the end.
    if (k == "check") {
        p->drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19, 7}}));
    } else if (k == "check-circle") {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawPolyline(QPolygonF({{8, 12.5}, {11, 15.5}, {16.5, 9.5}}));
    } else if (k == "warning") {
        p->drawPolygon(QPolygonF({{12, 3.5}, {21.5, 20}, {2.5, 20}}));
        p->drawLine(QPointF(12, 9.5), QPointF(12, 14));
        dot(12, 17, 1.2);
    } else if (k == "error") {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawLine(QPointF(12, 7.5), QPointF(12, 13));
        dot(12, 16.3, 1.2);
    } else if (k == "info") {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawLine(QPointF(12, 11), QPointF(12, 16.5));
        dot(12, 7.8, 1.2);
    } else if (k == "close") {
        p->drawLine(QPointF(6, 6), QPointF(18, 18));
        p->drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (k == "back") {
        p->drawLine(QPointF(19, 12), QPointF(5, 12));
        p->drawPolyline(QPolygonF({{11, 6}, {5, 12}, {11, 18}}));
    } else if (k == "plus") {
        p->drawLine(QPointF(12, 5), QPointF(12, 19));
        p->drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (k == "edit") {
        p->drawPolygon(QPolygonF({{4, 20}, {4.5, 16}, {16, 4.5}, {19.5, 8}, {8, 19.5}}));
        p->drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
    } else if (k == "delete") {
        p->drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p->drawPolyline(QPolygonF({{9, 6.5}, {9, 4}, {15, 4}, {15, 6.5}}));
        p->drawPolygon(QPolygonF({{6, 6.5}, {7, 20}, {17, 20}, {18, 6.5}}));
    } else if (k == "calendar") {
        p->drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p->drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p->drawLine(QPointF(8, 3), QPointF(8, 7));
        p->drawLine(QPointF(16, 3), QPointF(16, 7));
    } else if (k == "brightness-auto") {
        // A sun half lit: follow what the system chooses.
        p->drawEllipse(QPointF(12, 12), 5, 5);
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        // The pie uses the circle's own bounds, centre 12 and radius 5. Starting at the top and
        // turning 180 degrees counter-clockwise, it fills the left half.
        p->drawPie(QRectF(7, 7, 10, 10), 90 * 16, 180 * 16);
        p->restore();
        // Eight rays, 45 degrees apart, run from radius 8 to 10 and so stay clear of the circle of
        // radius 5.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p->drawLine(QPointF(12 + 8 * std::cos(a), 12 + 8 * std::sin(a)),
                        QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
        }
    } else if (k == "monitor") {
        p->drawRoundedRect(QRectF(3, 4, 18, 12.5), 1.5, 1.5);
        p->drawLine(QPointF(12, 16.5), QPointF(12, 20));
        p->drawLine(QPointF(8, 20), QPointF(16, 20));
    } else if (k == "document") {
        p->drawPolygon(QPolygonF({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}));
        p->drawPolyline(QPolygonF({{14, 3}, {14, 8}, {19, 8}}));
    } else if (k == "file-received" || k == "file-sent") {
        // The page of a transaction file with an arrow into it (a file that
        // came in) or out of it (a file that went out).
        p->drawPolygon(QPolygonF({{5, 3}, {13, 3}, {18, 8}, {18, 21}, {5, 21}}));
        p->drawPolyline(QPolygonF({{13, 3}, {13, 8}, {18, 8}}));
        const bool in = k == "file-received";
        // Both icons share this shaft; only the end that carries the arrowhead differs, the bottom
        // at 18 for a received file and the top at 10.5 for a sent one.
        p->drawLine(QPointF(11.5, 10.5), QPointF(11.5, 18));
        if (in)
            p->drawPolyline(QPolygonF({{8.5, 15}, {11.5, 18}, {14.5, 15}}));
        else
            p->drawPolyline(QPolygonF({{8.5, 13.5}, {11.5, 10.5}, {14.5, 13.5}}));
    } else if (k == "qr") {
        // Three corner squares as in a real code; the fourth corner gets loose dots instead.
        for (auto [x, y] : {std::pair{4.0, 4.0}, {14.0, 4.0}, {4.0, 14.0}}) p->drawRect(QRectF(x, y, 6, 6));
        dot(16, 16, 1.3);
        dot(19, 19, 1.3);
        dot(19, 14.5, 1.3);
    } else if (k == "copy") {
        p->drawRoundedRect(QRectF(8, 8, 12, 12), 2, 2);
        p->drawPolyline(QPolygonF({{16, 8}, {16, 4}, {4, 4}, {4, 16}, {8, 16}}));
    } else if (k == "eye" || k == "eye-off") {
        QPainterPath e;
        e.moveTo(2.5, 12);
        // A quadratic curve reaches only halfway to its control point: with the ends at y = 12 and
        // the control at 2 the top lies at 7. The lower curve mirrors it at 17, which leaves room
        // for the pupil from 9 to 15.
        e.quadTo(12, 2, 21.5, 12);
        e.quadTo(12, 22, 2.5, 12);
        p->drawPath(e);
        p->drawEllipse(QPointF(12, 12), 3, 3);
        if (k == "eye-off") p->drawLine(QPointF(4, 20), QPointF(20, 4));
    } else if (k == "chevron-down") {
        p->drawPolyline(QPolygonF({{6, 9}, {12, 15}, {18, 9}}));
    } else if (k == "tor") {
        p->drawEllipse(QPointF(12, 13.5), 8, 8);
        p->drawEllipse(QPointF(12, 13.5), 5, 5);
        p->drawEllipse(QPointF(12, 13.5), 2, 2);
        p->drawLine(QPointF(12, 5.5), QPointF(14, 2.5));
    } else if (k == "murabox") {
        p->drawPolyline(QPolygonF({{3, 13}, {7, 5}, {17, 5}, {21, 13}}));
        p->drawPolygon(QPolygonF({{3, 13}, {9, 13}, {10, 16}, {14, 16}, {15, 13}, {21, 13}, {21, 20}, {3, 20}}));
    } else if (k == "http") {
        // A corner radius of half the height makes pills. They overlap by one unit, from 11.5 to
        // 12.5, and so read as two chain links.
        p->drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p->drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
    } else if (k == "node") {
        p->drawRoundedRect(QRectF(4, 4, 16, 6.5), 1.5, 1.5);
        p->drawRoundedRect(QRectF(4, 13.5, 16, 6.5), 1.5, 1.5);
        dot(8, 7.25, 1.1);
        dot(8, 16.75, 1.1);
    } else if (k == "key") {
        p->drawEllipse(QPointF(8, 12), 4, 4);
        p->drawPolyline(QPolygonF({{12, 12}, {21, 12}, {21, 15}}));
        p->drawLine(QPointF(17, 12), QPointF(17, 15));
    } else if (k == "lock") {
        p->drawRoundedRect(QRectF(5, 11, 14, 9.5), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 8);
        // The arc begins at 180 degrees, which is (8, 8), just where the line before it ends, and
        // the negative sweep takes it clockwise over the top to (16, 8).
        shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
        p->drawPath(shackle);
        dot(12, 15.75, 1.2);
    } else if (k == "gear") {
        p->drawEllipse(QPointF(12, 12), 3, 3);
        p->drawEllipse(QPointF(12, 12), 6.5, 6.5);
        // The teeth start on the outer circle at 6.5 and end at 9, one every 45 degrees.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p->drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                        QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
    } else if (k == "hourglass") {
        p->drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
        p->drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
        // The two halves are separate lines that meet at the neck, (12, 12).
        p->drawPolyline(QPolygonF({{7.5, 3.5}, {7.5, 7}, {12, 12}, {16.5, 7}, {16.5, 3.5}}));
        p->drawPolyline(QPolygonF({{7.5, 20.5}, {7.5, 17}, {12, 12}, {16.5, 17}, {16.5, 20.5}}));
    } else if (k == "refresh") {
        QPainterPath arc;
        // arcMoveTo goes to the arc's first point without drawing; arcTo alone would add a line
        // from the path's origin. The sweep of 290 degrees leaves a gap of 70.
        arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 60);
        arc.arcTo(QRectF(4.5, 4.5, 15, 15), 60, 290);
        p->drawPath(arc);
        // The arrowhead's corner (15.75, 5.5) is the arc's starting point at 60 degrees on a
        // radius of 7.5; if the arc changes, it has to move too.
        p->drawPolyline(QPolygonF({{16, 3}, {15.75, 5.5}, {18.5, 6.75}}));
    } else if (k == "send") {
        p->drawPolygon(QPolygonF({{3, 11}, {21, 3}, {13.5, 21}, {11, 13}}));
        p->drawLine(QPointF(11, 13), QPointF(21, 3));
    } else if (k == "split") {
        p->drawLine(QPointF(12, 21), QPointF(12, 13));
        p->drawPolyline(QPolygonF({{6, 5}, {12, 13}, {18, 5}}));
        p->drawPolyline(QPolygonF({{6, 9.5}, {6, 5}, {10.5, 5}}));
        p->drawPolyline(QPolygonF({{13.5, 5}, {18, 5}, {18, 9.5}}));
    } else if (k == "star" || k == "star-filled") {
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between radius 9 for the points and 3.9 for the
        // notches. The first is at the top, (12, 3.6).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 9.0 : 3.9;
            const double a = -M_PI / 2 + i * M_PI / 5;
            // The centre is 12.6 and not 12 because a five-pointed star reaches less far down than
            // up; this way it spans about 3.6 to 19.9.
            star << QPointF(12 + r * std::cos(a), 12.6 + r * std::sin(a));
        }
        // The filled star marks what is chosen (a favourite), the outline what may be.
        if (k == "star-filled") p->setBrush(m_color);
        p->drawPolygon(star);
    } else if (k == "home") {
        p->drawPolyline(QPolygonF({{3, 11}, {12, 3.5}, {21, 11}}));
        p->drawPolyline(QPolygonF({{5.5, 9}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 9}}));
        p->drawPolyline(QPolygonF({{10, 20.5}, {10, 14.5}, {14, 14.5}, {14, 20.5}}));
    } else if (k == "list") {
        for (double y : {6.0, 12.0, 18.0}) {
            dot(5, y, 1.3);
            p->drawLine(QPointF(9, y), QPointF(20, y));
        }
    } else if (k == "people") {
        p->drawEllipse(QPointF(9, 8), 3.25, 3.25);
        QPainterPath body;
        body.moveTo(3, 20);
        // Both curves are level where they meet at (9, 14), so the shoulders have no kink.
        body.quadTo(3, 14, 9, 14);
        body.quadTo(15, 14, 15, 20);
        p->drawPath(body);
        p->drawEllipse(QPointF(16.5, 8.5), 2.5, 2.5);
        QPainterPath second;
        // Only the right shoulder of the second person is drawn, and it starts at x = 16, beyond
        // the first body, which ends at 15.
        second.moveTo(16, 13.5);
        second.quadTo(21, 13.5, 21, 19);
        p->drawPath(second);
    } else if (k == "receipt") {
        // The lower edge alternates between 21 and 19.25, like torn paper.
        p->drawPolygon(QPolygonF({{6, 3}, {18, 3}, {18, 21}, {15, 19.25}, {12, 21}, {9, 19.25}, {6, 21}}));
        p->drawLine(QPointF(9.5, 8), QPointF(14.5, 8));
        p->drawLine(QPointF(9.5, 12), QPointF(14.5, 12));
        p->drawLine(QPointF(9.5, 16), QPointF(12.5, 16));
    } else if (k == "request") {
        // A bill with a corner folded and a coin on it: money asked for.
        p->drawPolygon(QPolygonF({{5, 3}, {15, 3}, {19, 7}, {19, 21}, {5, 21}}));
        p->drawPolyline(QPolygonF({{15, 3}, {15, 7}, {19, 7}}));
        p->drawEllipse(QPointF(12, 14), 3.5, 3.5);
        p->drawLine(QPointF(8, 8), QPointF(11.5, 8));
    } else if (k == "clock") {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawPolyline(QPolygonF({{12, 7}, {12, 12}, {15.5, 14}}));
    } else if (k == "wallet") {
        p->drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p->drawPolyline(QPolygonF({{5, 6}, {15, 3}, {17, 6}}));
        p->drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
        dot(17, 13, 1);
    } else if (k == "box") {
        p->drawPolygon(QPolygonF({{3.5, 8}, {12, 3.5}, {20.5, 8}, {20.5, 16.5}, {12, 21}, {3.5, 16.5}}));
        p->drawPolyline(QPolygonF({{3.5, 8}, {12, 12.5}, {20.5, 8}}));
        p->drawLine(QPointF(12, 12.5), QPointF(12, 21));
    } else if (k == "wifi-off") {
        // The three arcs share the centre (12, 19) with the dot drawn below and cover the quarter
        // from 45 to 135 degrees. As each arc is a path of its own that begins with arcMoveTo, no
        // lines join them.
        for (double r : {3.5, 7.5, 11.5}) {
            QPainterPath arc;
            arc.arcMoveTo(QRectF(12 - r, 19 - r, 2 * r, 2 * r), 45);
            arc.arcTo(QRectF(12 - r, 19 - r, 2 * r, 2 * r), 45, 90);
            p->drawPath(arc);
        }
        dot(12, 19, 1.2);
        p->drawLine(QPointF(4, 3.5), QPointF(20, 19.5));
    } else if (k == "search") {
        p->drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p->drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    } else if (k == "download") {
        p->drawLine(QPointF(12, 4), QPointF(12, 15));
        p->drawPolyline(QPolygonF({{7, 10}, {12, 15}, {17, 10}}));
        p->drawLine(QPointF(5, 20), QPointF(19, 20));
    } else if (k == "arrow-ne") {
        p->drawLine(QPointF(6.5, 17.5), QPointF(17, 7));
        p->drawPolyline(QPolygonF({{9, 7}, {17, 7}, {17, 15}}));
    } else if (k == "arrow-sw") {
        p->drawLine(QPointF(17.5, 6.5), QPointF(7, 17));
        p->drawPolyline(QPolygonF({{7, 9}, {7, 17}, {15, 17}}));
    } else if (k == "help") {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q;
        q.moveTo(9.5, 9.5);
        q.cubicTo(9.5, 7.9, 10.7, 6.9, 12, 6.9);
        q.cubicTo(13.4, 6.9, 14.5, 7.9, 14.5, 9.3);
        q.cubicTo(14.5, 11.2, 12, 11.3, 12, 13.4);
        p->drawPath(q);
        dot(12, 16.8, 1.2);
    } else if (k == "swap") {
        p->drawLine(QPointF(4, 8), QPointF(19, 8));
        p->drawPolyline(QPolygonF({{15, 4}, {19, 8}, {15, 12}}));
        p->drawLine(QPointF(20, 16), QPointF(5, 16));
        p->drawPolyline(QPolygonF({{9, 12}, {5, 16}, {9, 20}}));
    } else if (k == "keyboard") {
        p->drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        // The added 0.75 turns each left edge into a centre, so the keys lie at 7.25, 10.5, 13.75
        // and 17.
        for (double x : {6.5, 9.75, 13.0, 16.25}) dot(x + 0.75, 10, 1);
        p->drawLine(QPointF(8, 14.25), QPointF(16, 14.25));
    } else if (k == "logout") {
        p->drawPolyline(QPolygonF({{13, 4}, {5, 4}, {5, 20}, {13, 20}}));
        p->drawLine(QPointF(10, 12), QPointF(20.5, 12));
        p->drawPolyline(QPolygonF({{16.5, 8}, {20.5, 12}, {16.5, 16}}));
    } else if (k == "token") {
        // A hexagon with a smaller one inside: an output of the wallet.
        QPolygonF outer, inner;
        for (int c = 0; c < 6; ++c) {
            // Corners are 60 degrees apart, and the -90 puts the first at the top, (12, 3) for the
            // outer hexagon. Both use the same angles, so their sides stay parallel.
            const double a = (60.0 * c - 90.0) * std::numbers::pi / 180.0;
            outer << QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
            inner << QPointF(12 + 4 * std::cos(a), 12 + 4 * std::sin(a));
        }
        p->drawPolygon(outer);
        p->drawPolygon(inner);
    } else if (k.startsWith(QLatin1String("win-"))) {
        // Window-button glyphs are drawn on their own canvas (windowGlyphPath).
    } else {
        // An empty kind ends here as well.
        p->drawEllipse(QPointF(12, 12), 8, 8);  // unknown names draw a plain circle
    }
}

// Returns only the outline, in the coordinates of a square of the given side; the caller strokes
// it with a pen of the same stroke width. With inset a quarter is left free all round, so a side
// of 16 uses 4 to 12, and without it the full 0 to 16. An unknown glyph gives an empty path, which
// draws nothing.
QPainterPath windowGlyphPath(const QString& glyph, double side, double stroke, bool inset) {
    const double S = side;
    const double i = inset ? S * 0.25 : 0;
    const double e = S - i;
    // Half the stroke, by which the outlines of "max" and "restore" are moved in so that the pen
    // stays within the bounds.
    const double h = stroke / 2;
    QPainterPath path;
    if (glyph == QLatin1String("min")) {
        const double y = S * (inset ? 0.72 : 0.55);
        path.moveTo(i, y);
        path.lineTo(e, y);
    } else if (glyph == QLatin1String("max")) {
        const double r = S * (inset ? 0.03 : 0.12);
        // With a side of 16, a stroke of 1.5 and inset, the frame runs from 4.75 to 11.25.
        path.addRoundedRect(QRectF(QPointF(i + h, i + h), QPointF(e - h, e - h)), r, r);
    } else if (glyph == QLatin1String("restore")) {
        // For a side of 16 with inset, d is 8, g is 2 and k is 1.6. The front window is moved left
        // and down by g, and of the one behind it only the part that sticks out at the top and
        // right is drawn, as an open line.
        const double d = e - i, g = d * 0.25, k = d * 0.2;
        path.moveTo(i + g, i + k);
        path.lineTo(i + g, i + h);
        path.lineTo(e - h, i + h);
        path.lineTo(e - h, e - g);
        path.lineTo(e - k, e - g);
        const double r = S * (inset ? 0.03 : 0.10);
        path.addRoundedRect(QRectF(QPointF(i + h, i + g), QPointF(e - g, e - h)), r, r);
    } else if (glyph == QLatin1String("close")) {
        path.moveTo(i, i);
        path.lineTo(e, e);
        path.moveTo(e, i);
        path.lineTo(i, e);
    }
    return path;
}
