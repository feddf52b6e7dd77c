#include "grid.hpp"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

EGrid::EGrid(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(this, &EGrid::changed, this, &QQuickItem::update);
}

void EGrid::setColor(const QColor& v) {
    if (m_color == v) return;
    m_color = v;
    emit changed();
}

void EGrid::setCell(double v) {
    if (m_cell == v) return;
    m_cell = v;
    emit changed();
}

void EGrid::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

namespace {

/// One line of the field: at `at` (units) across it, running `length` along
/// it; a vertical line stands at an x.
struct Line {
    double at;
    double length;
    bool vertical;
};

}  // namespace

QVector<EGrid::Vertex> EGrid::strips(double width, double height, double cell, const QColor& color, double dpr) {
    QVector<Vertex> out;
    if (width <= 0 || height <= 0 || color.alpha() == 0 || dpr <= 0) return out;
    const double c = std::max(2.0, cell);
    const double reach = 0.9 * std::max(width, height);
    const QColor rgb = color.toRgb();
    // The shade at a point: the colour's alpha falling off with the distance
    // from the top-left corner, none past the reach.
    auto alphaAt = [&](double x, double y) {
        const double t = std::min(1.0, std::hypot(x, y) / reach);
        return rgb.alphaF() * (1.0 - t);
    };
    auto vertex = [&](double x, double y, double a) {
        const double k = std::clamp(a, 0.0, 1.0);
        return Vertex{float(x),
                      float(y),
                      static_cast<unsigned char>(std::lround(rgb.redF() * k * 255)),
                      static_cast<unsigned char>(std::lround(rgb.greenF() * k * 255)),
                      static_cast<unsigned char>(std::lround(rgb.blueF() * k * 255)),
                      static_cast<unsigned char>(std::lround(k * 255))};
    };
    QVector<Line> lines;
    for (double x = c; x < width; x += c) lines.push_back({x, height, true});
    for (double y = c; y < height; y += c) lines.push_back({y, width, false});
    // Each line covers one unit centred on its place: the device pixels it
    // covers in part take its shade in proportion, as antialiasing does.
    for (const Line& line : lines) {
        const double left = line.at * dpr - dpr / 2;
        const double right = line.at * dpr + dpr / 2;
        for (double px = std::floor(left); px < right; px += 1) {
            const double cover = std::min(right, px + 1) - std::max(left, px);
            if (cover <= 0) continue;
            const double from = px / dpr;
            const double to = (px + 1) / dpr;
            const double middle = (px + 0.5) / dpr;
            // Along the line in steps short enough near the corner that the
            // shade taken linearly between them stays within a step of 255
            // of the curved one (its error is at most h²/8 over the distance
            // times the fall per unit), at most a cell; and a step where the
            // shade ends, which the shade between two steps would overrun.
            const double ends = middle < reach ? std::sqrt(reach * reach - middle * middle) : 0.0;
            QVector<double> steps;
            for (double s = 0; s < line.length;) {
                steps << s;
                const double d = std::max(1.0, std::hypot(middle, s));
                s += std::clamp(std::sqrt(8 * d * reach / (255 * std::max(double(rgb.alphaF()), 0.01))), 1.0, c);
            }
            if (ends > 0 && ends < line.length) steps << ends;
            std::sort(steps.begin(), steps.end());
            steps << line.length;
            for (qsizetype k = 0; k + 1 < steps.size(); ++k) {
                const double s = steps[k];
                const double e = steps[k + 1];
                if (e <= s) continue;
                const double as = cover * (line.vertical ? alphaAt(middle, s) : alphaAt(s, middle));
                const double ae = cover * (line.vertical ? alphaAt(middle, e) : alphaAt(e, middle));
                if (as <= 0 && ae <= 0) continue;
                Vertex a, b, d, f;
                if (line.vertical) {
                    a = vertex(from, s, as), b = vertex(to, s, as), d = vertex(from, e, ae), f = vertex(to, e, ae);
                } else {
                    a = vertex(s, from, as), b = vertex(s, to, as), d = vertex(e, from, ae), f = vertex(e, to, ae);
                }
                out << a << b << d << b << f << d;
            }
        }
    }
    return out;
}

QSGNode* EGrid::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QVector<Vertex> vertices = strips(width(), height(), m_cell, m_color, dpr);
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (vertices.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    QSGGeometry* geometry = node->geometry();
    geometry->allocate(int(vertices.size()));
    auto* to = geometry->vertexDataAsColoredPoint2D();
    for (qsizetype i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        to[i].set(v.x, v.y, v.r, v.g, v.b, v.a);
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
