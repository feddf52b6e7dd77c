// Help pictures drawn in the theme's colours: the picture's fixed dim text,
// accent and panel colours are replaced while it is drawn.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>

// The colour substitution of a help picture; equal substitutions draw alike.
struct HelpColors {
    QColor dim, accent, panel;
    bool operator==(const HelpColors&) const = default;
    // The drawing's text with A4A4AD, F6D471 and 0D0D10 replaced.
    QByteArray apply(const QByteArray& svg) const;
};

class EHelpArt : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor dim READ dim WRITE setDim NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(QColor panel READ panel WRITE setPanel NOTIFY changed)
    Q_PROPERTY(int renders READ renders NOTIFY changed)
  public:
    explicit EHelpArt(QQuickItem* parent = nullptr);
    void paint(QPainter* p) override;
    QString name() const { return m_name; }
    void setName(const QString& v);
    QColor dim() const { return m_colors.dim; }
    void setDim(const QColor& v);
    QColor accent() const { return m_colors.accent; }
    void setAccent(const QColor& v);
    QColor panel() const { return m_colors.panel; }
    void setPanel(const QColor& v);
    int renders() const { return m_renders; }
  signals:
    void changed();

  private:
    void setColors(const HelpColors& c);
    QString m_name;
    HelpColors m_colors;
    HelpColors m_drawn;
    bool m_ready = false;
    QSvgRenderer m_renderer;
    int m_renders = 0;  // how often the drawing was made anew
};
