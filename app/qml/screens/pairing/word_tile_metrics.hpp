#pragma once
// The measures of a row of word tiles for QML, recomputed as the row's count
// and width change, and the picture a tile can draw.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "word_tiles.hpp"

namespace korvo::app::desk {

/// The measures for a QML row of word tiles, recomputed as its count and width change.
class WordTileMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    /// "check" or "words".
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(double side READ side NOTIFY changed)
    Q_PROPERTY(double column READ column NOTIFY changed)
    Q_PROPERTY(double label READ label NOTIFY changed)
  public:
    using QObject::QObject;
    int count() const { return count_; }
    double width() const { return width_; }
    QString size() const { return size_ == WordTileSize::check ? QStringLiteral("check") : QStringLiteral("words"); }
    void setCount(int count);
    void setWidth(double width);
    void setSize(const QString& size);
    double side() const { return measures_.side; }
    double column() const { return measures_.column; }
    double label() const { return measures_.label; }
    /// What a tile shows as its picture: the emoji when the fonts at hand
    /// draw it, else the word's first letter in capitals.
    Q_INVOKABLE QString picture(const QString& emoji, const QString& word) const;

  signals:
    void changed();

  private:
    void update();
    int count_{0};
    double width_{0};
    WordTileSize size_{WordTileSize::words};
    WordTileMeasures measures_{wordTileMeasures(0, 0, WordTileSize::words)};
};

}  // namespace korvo::app::desk
