#pragma once
// The built-in node's log as its viewer shows it: the tail read once when
// the viewer opens, each line split into its timestamp and the rest and
// marked by its level, the text the Copy button takes, and the lines as
// rich text in the theme's colours.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

#include "desk_node_api.hpp"

namespace korvo::app::desk {

struct NodeLogLine {
    enum class Level { plain, warn, error };
    /// The timestamp, empty when the line does not begin with one.
    QString stamp;
    /// The line after the timestamp and the spaces behind it; the whole line without a timestamp.
    QString rest;
    Level level{Level::plain};
    bool operator==(const NodeLogLine&) const = default;
};

NodeLogLine nodeLogLine(const QString& line);

class NodeLogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY changed)
    /// The lines joined with line feeds, no final one: what Copy takes.
    Q_PROPERTY(QString text READ text NOTIFY changed)
  public:
    explicit NodeLogModel(QObject* parent = nullptr) : QObject(parent) {}

    void setNode(DeskNodeApi* node) { node_ = node; }

    bool loading() const { return loading_; }
    QString path() const { return path_; }
    int lineCount() const { return int(lines_.size()); }
    QString text() const { return raw_.join(QLatin1Char('\n')); }
    const std::vector<NodeLogLine>& lines() const { return lines_; }

    /// Reads the tail and the path once; an answer after `close` is dropped.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    /// The lines as rich text: the timestamp and one space in `main`, the rest in its level's colour.
    Q_INVOKABLE QString html(const QColor& main, const QColor& plain, const QColor& warn, const QColor& error) const;

  signals:
    void changed();

  private:
    QCoro::Task<void> load(int round);

    QPointer<DeskNodeApi> node_;
    bool loading_{false};
    int round_{0};
    QString path_;
    QStringList raw_;
    std::vector<NodeLogLine> lines_;
};

}  // namespace korvo::app::desk
