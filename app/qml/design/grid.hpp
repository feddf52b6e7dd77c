// The grid field behind hero screens, framed boxes and glyph tiles.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>
#include <QVector>

/// Lines every `cell` across the item, one pixel wide, shaded from `color`
/// at the top-left corner to transparent at 0.9 of the longer side away.
/// Drawn in the scene graph as thin strips, as a painter draws antialiased
/// lines at those places: a painted field would keep an image and a texture
/// of the item's whole size (on a hero screen, the window's) for a few faint
/// lines, and draw all of it on every frame.
class EGrid : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double cell READ cell WRITE setCell NOTIFY changed)

  public:
    explicit EGrid(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& v);
    double cell() const { return m_cell; }
    void setCell(double v);

    /// A vertex of the strips: its place in the item and its colour, premultiplied.
    struct Vertex {
        float x, y;
        unsigned char r, g, b, a;
    };
    /// The strips' triangles for a field of `width` × `height` drawn at
    /// `dpr` device pixels per unit: the vertical lines first, then the
    /// horizontal ones over them, as the painter drew them.
    static QVector<Vertex> strips(double width, double height, double cell, const QColor& color, double dpr);

  signals:
    void changed();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    QColor m_color = Qt::black;
    double m_cell = 24;
};
