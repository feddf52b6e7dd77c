// The painters of the small charts: a sparkline of a series of numbers and
// the balance trace's heartbeat line with its glow.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QQuickPaintedItem>

// A series of numbers (oldest first) as a line with a faint area under it;
// one value is a faint line across the middle, none draws nothing.
class SparklinePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qreal> values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Scaled pixels per design unit.
    Q_PROPERTY(qreal unit READ unit WRITE setUnit NOTIFY unitChanged)
  public:
    explicit SparklinePainter(QQuickItem* parent = nullptr);
    void paint(QPainter* p) override;

    QList<qreal> values() const { return m_values; }
    void setValues(const QList<qreal>& v);
    QColor color() const { return m_color; }
    void setColor(const QColor& v);
    qreal unit() const { return m_unit; }
    void setUnit(qreal v);

  signals:
    void valuesChanged();
    void colorChanged();
    void unitChanged();

  private:
    QList<qreal> m_values;
    QColor m_color = Qt::black;
    qreal m_unit = 1;
};

// The fixed heartbeat line: a blurred glow under a thin line in one colour.
// It stretches with the width; its height follows the unit.
class HeartbeatPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal unit READ unit WRITE setUnit NOTIFY unitChanged)
  public:
    explicit HeartbeatPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* p) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& v);
    qreal unit() const { return m_unit; }
    void setUnit(qreal v);

  signals:
    void colorChanged();
    void unitChanged();

  private:
    QColor m_color = Qt::black;
    qreal m_unit = 1;
};
