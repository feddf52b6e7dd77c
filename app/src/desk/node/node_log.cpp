/*
 * Splits each line of the node's log into stamp, rest and level, and fills the model that shows
 * them. `open` empties the model and starts `load`, which waits for the node and then puts raw and
 * split lines in place together. `open` and `close` both advance `round_`, so an answer to an
 * earlier round is dropped.
 */
#include "node_log.hpp"

#include <QRegularExpression>

namespace korvo::app::desk {

NodeLogLine nodeLogLine(const QString& line) {
    static const QRegularExpression stamped(QStringLiteral("^(\\d{8} \\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?)\\s*(.*)$"));
    NodeLogLine out;
    if (const auto m = stamped.match(line); m.hasMatch()) {
        out.stamp = m.captured(1);
        out.rest = m.captured(2);
    } else {
        out.rest = line;
    }
    // The level is searched in the whole line and needs a space on both sides; a line holding both
    // words counts as an error.
    if (line.contains(QLatin1String(" ERROR ")))
        out.level = NodeLogLine::Level::error;
    else if (line.contains(QLatin1String(" WARN ")))
        out.level = NodeLogLine::Level::warn;
    return out;
}

void NodeLogModel::open() {
    const int round = ++round_;
    loading_ = true;
    path_.clear();
    raw_.clear();
    lines_.clear();
    emit changed();
    load(round);
}

void NodeLogModel::close() {
    ++round_;
    loading_ = false;
}

QCoro::Task<void> NodeLogModel::load(int round) {
    QPointer<NodeLogModel> self(this);
    QPointer<DeskNodeApi> node = node_;
    QStringList tail;
    QString path;
    if (node) {
        tail = co_await node->logTail();
        if (node) path = node->logPath();
    }
    // `self` is tested first, since `round_` may only be read while the model still exists.
    if (!self || round != round_) co_return;
    loading_ = false;
    path_ = path;
    raw_.clear();
    lines_.clear();
    for (QString& l : tail) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        lines_.push_back(nodeLogLine(l));
        raw_ << l;
    }
    emit changed();
}

QString NodeLogModel::html(const QColor& main, const QColor& plain, const QColor& warn, const QColor& error) const {
    const auto span = [](const QColor& c, const QString& t) {
        // Both values go in through one `arg` call, so a "%1" inside a log line stays as it is.
        return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(c.name(), t.toHtmlEscaped());
    };
    QStringList out;
    out.reserve(qsizetype(lines_.size()));
    for (const NodeLogLine& l : lines_) {
        const QColor& tone = l.level == NodeLogLine::Level::error  ? error
                             : l.level == NodeLogLine::Level::warn ? warn
                                                                   : plain;
        out << (l.stamp.isEmpty() ? span(tone, l.rest) : span(main, l.stamp + QLatin1Char(' ')) + span(tone, l.rest));
    }
    return QStringLiteral("<pre style=\"white-space:pre-wrap;margin:0\">") + out.join(QLatin1Char('\n')) +
           QStringLiteral("</pre>");
}

}  // namespace korvo::app::desk
