// The painted pieces of the controls: line icons, the brand mark, the ring
// arc, the off slash, corner ticks and the marked QR code (the grid field is
// EGrid's).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <optional>

#include "qr.hpp"

class EDraw : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // "mark", "ring", "slash", "ticks", "qr-code" (a QR code of `text`), "win-" and a window glyph, or an icon
    // name.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor color2 READ color2 WRITE setColor2 NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY changed)
    Q_PROPERTY(double tick READ tick WRITE setTick NOTIFY changed)
    Q_PROPERTY(double stroke READ stroke WRITE setStroke NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(int modules READ modules NOTIFY changed)

  public:
    explicit EDraw(QQuickItem* parent = nullptr);
    void paint(QPainter* p) override;

    QString kind() const { return m_kind; }
    void setKind(const QString& v);
    QColor color() const { return m_color; }
    void setColor(const QColor& v);
    QColor color2() const { return m_color2; }
    void setColor2(const QColor& v);
    double fraction() const { return m_fraction; }
    void setFraction(double v);
    double tick() const { return m_tick; }
    void setTick(double v);
    double stroke() const { return m_stroke; }
    void setStroke(double v);
    QString text() const { return m_text; }
    void setText(const QString& v);
    int modules() const { return m_qr ? m_qr->width : 0; }

  signals:
    void changed();

  private:
    void paintIcon(QPainter* p);
    void paintQr(QPainter* p);
    QString m_kind;
    QColor m_color = Qt::black;
    QColor m_color2;
    double m_fraction = 0;
    double m_tick = 10;
    double m_stroke = 2;
    QString m_text;
    std::optional<korvo::design::QrMatrix> m_qr;  // encoded on first paint and on text change
    bool m_qrDirty = true;
};

// The brand mark's outline in its 281 x 324 design box.
QPainterPath muraMarkPath();

// A window button's glyph ("min", "max", "restore", "close") on a square
// canvas of `side`: stroke only; the inset style draws it in the middle half.
QPainterPath windowGlyphPath(const QString& glyph, double side, double stroke, bool inset);
