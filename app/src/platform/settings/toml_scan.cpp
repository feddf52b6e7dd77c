/*
 * Maps the statements of a TOML text to key paths and line numbers, then answers questions about
 * that map. The TomlScan constructor splits the text into lines without their line ends, and a
 * Scanner walks the rejoined lines once, appending a TomlStmt for each header and key/value it
 * recognises. scan() then fills the lookup tables with indexes into stmts_, so the statements must
 * keep their order afterwards. The query methods read those tables, stmts_ and lines_. Statement
 * lines count from 0, while lineOf and duplicateLine return numbers counted from 1.
 */
#include "settings/toml_scan.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace korvo::app::settings {
namespace {

// A newline must not count as blank here: skipBlanks relies on this to stay within the current
// line.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Compares code units against ASCII ranges, so accented letters, which QChar's own letter test
// would accept, do not count as bare key characters.
bool isBareKeyChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

/// One pass over the joined text (lines joined by "\n").
class Scanner {
  public:
    Scanner(const QString& text, std::vector<TomlStmt>& out) : t_(text), out_(out) {
        starts_.push_back(0);
        for (qsizetype i = 0; i < t_.size(); ++i) {
            if (t_[i] == QLatin1Char('\n')) starts_.push_back(i + 1);
        }
    }

    // Each branch moves pos_ forward by at least one character, which is what ends the loop. The
    // two read methods leave pos_ on the newline or at the end of the text, never past the
    // newline.
    void run() {
        while (true) {
            skipBlanks();
            if (atEnd()) return;
            const QChar c = t_[pos_];
            if (c == QLatin1Char('\n')) {
                ++pos_;
            } else if (c == QLatin1Char('#')) {
                toLineEnd();
            } else if (c == QLatin1Char('[')) {
                readHeader();
            } else {
                readKeyValue();
            }
        }
    }

  private:
    bool atEnd() const { return pos_ >= t_.size(); }
    // Gives a null character past the end, so callers can look ahead and compare without a bounds
    // test of their own.
    QChar at(qsizetype p) const { return p < t_.size() ? t_[p] : QChar(); }
    void skipBlanks() {
        while (!atEnd() && isBlank(t_[pos_])) ++pos_;
    }
    void toLineEnd() {
        while (!atEnd() && t_[pos_] != QLatin1Char('\n')) ++pos_;
    }
    int lineOfOffset(qsizetype off) const {
        auto it = std::upper_bound(starts_.begin(), starts_.end(), off);
        return static_cast<int>(it - starts_.begin()) - 1;
    }
    bool startsWithAt(qsizetype p, QStringView s) const { return QStringView(t_).mid(p).startsWith(s); }

    void readHeader() {
        const int line = lineOfOffset(pos_);
        const bool array = at(pos_ + 1) == QLatin1Char('[');
        pos_ += array ? 2 : 1;
        const QString terminator = array ? QStringLiteral("]]") : QStringLiteral("]");
        TomlStmt st;
        st.kind = array ? TomlStmtKind::arrayTable : TomlStmtKind::table;
        st.path = readPath(terminator);
        if (startsWithAt(pos_, terminator)) pos_ += terminator.size();
        toLineEnd();
        st.line = st.endLine = line;
        st.table = -1;
        // Must be copied before st is moved into out_ below.
        keyPrefix_ = st.path;
        if (array) {
            // The hash starts a new name at 0, so the first [[a]] gives its keys the prefix a, #0
            // and the second a, #1. The header's own path stays without the number.
            int& count = blocks_[st.dotted()];
            keyPrefix_.append(QLatin1Char('#') + QString::number(count));
            ++count;
        }
        // The size before the push is the index this header is about to get.
        currentHeader_ = static_cast<int>(out_.size());
        out_.push_back(std::move(st));
    }

    void readKeyValue() {
        const qsizetype start = pos_;
        const int line = lineOfOffset(start);
        QStringList own = readPath(QStringLiteral("="));
        skipBlanks();
        // Without "=" the line is no statement: it is passed over and nothing is recorded.
        if (at(pos_) != QLatin1Char('=')) {
            toLineEnd();
            return;
        }
        ++pos_;
        skipBlanks();
        TomlStmt st;
        st.kind = TomlStmtKind::keyValue;
        st.path = keyPrefix_ + own;
        st.line = line;
        // Cut from the start of the line, not from the key, to keep the indentation. For "  port =
        // 80" this gives the nine characters before 80.
        st.lead = t_.mid(starts_[static_cast<std::size_t>(line)], pos_ - starts_[static_cast<std::size_t>(line)]);
        st.table = currentHeader_;
        skipValue();
        // Must be asked before the rest of the line is skipped: pos_ is now just behind the value,
        // so a list closed on a later line gives false and its trailing comment is not stored.
        const bool endedOnFirstLine = lineOfOffset(pos_) == line;
        skipBlanks();
        if (at(pos_) == QLatin1Char('#')) {
            const qsizetype c = pos_;
            toLineEnd();
            if (endedOnFirstLine) {
                QString comment = t_.mid(c, pos_ - c);
                while (!comment.isEmpty() && comment.back().isSpace()) comment.chop(1);
                st.comment = comment;
            }
        }
        toLineEnd();
        st.endLine = lineOfOffset(pos_);
        out_.push_back(std::move(st));
    }

    // Collects the parts up to the terminator, the line's end or the text's end, and leaves pos_
    // there. Quoted parts are read whole, so a dot or "=" inside quotes does not split the path:
    // a."b.c" gives the two parts a and b.c.
    QStringList readPath(const QString& terminator) {
        QStringList parts;
        while (true) {
            skipBlanks();
            if (atEnd() || t_[pos_] == QLatin1Char('\n') || startsWithAt(pos_, terminator)) break;
            const QChar c = t_[pos_];
            if (c == QLatin1Char('"')) {
                parts.append(readBasicKey());
            } else if (c == QLatin1Char('\'')) {
                parts.append(readLiteralKey());
            } else if (isBareKeyChar(c)) {
                const qsizetype s = pos_;
                while (!atEnd() && isBareKeyChar(t_[pos_])) ++pos_;
                parts.append(t_.mid(s, pos_ - s));
            } else {
                // A character that fits no key is stepped over, since staying on it would loop
                // forever.
                ++pos_;
                continue;
            }
            skipBlanks();
            if (at(pos_) == QLatin1Char('.')) ++pos_;
        }
        return parts;
    }

    // Stops at the closing quote or at the line's end, so an unclosed key cannot swallow the next
    // line.
    QString readBasicKey() {
        ++pos_;
        QString out;
        while (!atEnd() && t_[pos_] != QLatin1Char('\n') && t_[pos_] != QLatin1Char('"')) {
            QChar c = t_[pos_++];
            if (c == QLatin1Char('\\')) {
                if (atEnd() || t_[pos_] == QLatin1Char('\n')) break;
                const QChar e = t_[pos_++];
                switch (e.unicode()) {
                    case 'n': c = QLatin1Char('\n'); break;
                    case 't': c = QLatin1Char('\t'); break;
                    case 'r': c = QLatin1Char('\r'); break;
                    case 'b': c = QChar(0x08); break;
                    case 'f': c = QChar(0x0C); break;
                    default: c = e; break;
                }
            }
            out.append(c);
        }
        if (at(pos_) == QLatin1Char('"')) ++pos_;
        return out;
    }

    QString readLiteralKey() {
        ++pos_;
        const qsizetype s = pos_;
        while (!atEnd() && t_[pos_] != QLatin1Char('\n') && t_[pos_] != QLatin1Char('\'')) ++pos_;
        QString out = t_.mid(s, pos_ - s);
        if (at(pos_) == QLatin1Char('\'')) ++pos_;
        return out;
    }

    // Moves pos_ behind the value without interpreting it. At depth 0 a newline or "#" ends the
    // value; inside brackets both belong to it. Brackets left open make the value run to the end
    // of the text.
    void skipValue() {
        int depth = 0;
        while (!atEnd()) {
            const QChar c = t_[pos_];
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // Strings are skipped as a unit so that brackets and "#" inside them are not
                // counted.
                skipString(c);
            } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
                ++depth;
                ++pos_;
            } else if (c == QLatin1Char(']') || c == QLatin1Char('}')) {
                // Held at 0 because a stray closing bracket would otherwise make the depth
                // negative, and the newline would no longer end the value.
                depth = std::max(0, depth - 1);
                ++pos_;
            } else if (c == QLatin1Char('#')) {
                if (depth == 0) return;
                // Skipping the comment keeps a bracket written in it from changing the depth.
                toLineEnd();
            } else if (c == QLatin1Char('\n')) {
                if (depth == 0) return;
                ++pos_;
            } else {
                ++pos_;
            }
        }
    }

    void skipString(QChar q) {
        const bool basic = q == QLatin1Char('"');
        const QString triple(3, q);
        // Tested first, since the opening of a triple-quoted string would otherwise read as an
        // empty string followed by another quote.
        if (startsWithAt(pos_, triple)) {
            pos_ += 3;
            while (!atEnd()) {
                if (basic && t_[pos_] == QLatin1Char('\\')) {
                    pos_ += 2;
                } else if (startsWithAt(pos_, triple)) {
                    pos_ += 3;
                    // TOML allows one or two quotes of content right before the closing three, so
                    // a run of five quotes closes the string as a whole.
                    for (int extra = 0; extra < 2 && at(pos_) == q; ++extra) ++pos_;
                    return;
                } else {
                    ++pos_;
                }
            }
            // The step over a backslash and its partner can land one past the end, so pos_ is
            // pulled back.
            pos_ = std::min(pos_, t_.size());
            return;
        }
        ++pos_;
        while (!atEnd()) {
            const QChar c = t_[pos_];
            if (c == QLatin1Char('\n')) return;
            if (basic && c == QLatin1Char('\\')) {
                pos_ += 2;
            } else if (c == q) {
                ++pos_;
                return;
            } else {
                ++pos_;
            }
        }
        pos_ = std::min(pos_, t_.size());
    }

    // Only a reference: the text must outlive the Scanner. In TomlScan it is a temporary that
    // lives until scan() returns.
    const QString& t_;
    std::vector<TomlStmt>& out_;
    std::vector<qsizetype> starts_;
    qsizetype pos_{0};
    QStringList keyPrefix_;
    int currentHeader_{-1};
    QHash<QString, int> blocks_;
};

}  // namespace

QString tomlStmtKindName(TomlStmtKind kind) {
    switch (kind) {
        case TomlStmtKind::keyValue: return QStringLiteral("keyValue");
        case TomlStmtKind::table: return QStringLiteral("table");
        case TomlStmtKind::arrayTable: return QStringLiteral("arrayTable");
    }
    return {};
}

// An empty line counts too, as all_of is true for an empty range.
bool isBlankLine(const QString& line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return isBlank(c); });
}

TomlScan::TomlScan(const QString& text) {
    // A single CRLF anywhere selects CRLF for the whole text.
    eol_ = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    endsWithNewline_ = text.endsWith(QLatin1Char('\n'));
    // Leaves lines_ empty; splitting would have given one empty line.
    if (text.isEmpty()) return;
    QString rest = text;
    if (rest.endsWith(QLatin1Char('\n'))) {
        // Only one final newline is dropped, so "a\n" is one line and "a\n\n" is two.
        rest.chop(1);
        if (text.endsWith(QStringLiteral("\r\n"))) rest.chop(1);
    }
    lines_ = rest.split(QLatin1Char('\n'));
    for (QString& l : lines_) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    }
    // Scanning the joined lines instead of the original text makes each statement's line number a
    // direct index into lines_.
    scan(lines_.join(QLatin1Char('\n')));
}

void TomlScan::scan(const QString& text) {
    Scanner s(text, stmts_);
    s.run();
    firstKey_.reserve(static_cast<qsizetype>(stmts_.size()));
    firstTable_.reserve(static_cast<qsizetype>(stmts_.size()));
    for (std::size_t i = 0; i < stmts_.size(); ++i) {
        const TomlStmt& st = stmts_[i];
        const int at = static_cast<int>(i);
        switch (st.kind) {
            case TomlStmtKind::keyValue:
                // The first definition wins; repeats stay in stmts_, where duplicateLine meets
                // them.
                if (!firstKey_.contains(st.path)) firstKey_.insert(st.path, at);
                break;
            case TomlStmtKind::table:
                if (!firstTable_.contains(st.path)) firstTable_.insert(st.path, at);
                break;
            case TomlStmtKind::arrayTable: arrayBlocks_[st.path].push_back(at); break;
        }
    }
}

std::optional<int> TomlScan::key(const QStringList& path) const {
    const auto it = firstKey_.constFind(path);
    if (it == firstKey_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<int> TomlScan::header(const QStringList& path) const {
    // A last part starting with "#" is read only as a block number: servers, #1 looks up servers
    // and returns its second block. A malformed or too large number gives nothing.
    if (!path.isEmpty() && path.back().startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int n = path.back().mid(1).toInt(&ok, 10);
        if (!ok || n < 0) return std::nullopt;
        const auto blocks = arrayBlocks_.constFind(path.mid(0, path.size() - 1));
        if (blocks == arrayBlocks_.constEnd() || static_cast<std::size_t>(n) >= blocks->size()) return std::nullopt;
        return (*blocks)[static_cast<std::size_t>(n)];
    }
    const int i = tableIndex(path);
    if (i < 0) return std::nullopt;
    return i;
}

std::vector<int> TomlScan::arrayBlocks(const QStringList& path) const { return arrayBlocks_.value(path); }

int TomlScan::tableIndex(const QStringList& path) const { return firstTable_.value(path, -1); }

// Passing -1 returns the keys that stand before the first header.
std::vector<int> TomlScan::keysOf(int headerIndex) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < stmts_.size(); ++i) {
        if (stmts_[i].kind == TomlStmtKind::keyValue && stmts_[i].table == headerIndex)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

std::optional<int> TomlScan::lineOf(const QStringList& path) const {
    // Drops parts from the end until something matches. If net.proxy.port is absent but
    // [net.proxy] exists, the second round returns that header's line.
    for (qsizetype n = path.size(); n >= 1; --n) {
        const QStringList prefix = path.mid(0, n);
        if (auto k = key(prefix)) return stmts_[static_cast<std::size_t>(*k)].line + 1;
        if (auto h = header(prefix)) return stmts_[static_cast<std::size_t>(*h)].line + 1;
    }
    return std::nullopt;
}

int TomlScan::attachedStart(int line) const {
    int i = line;
    while (i > 0 && i - 1 < lines_.size() && lines_[i - 1].trimmed().startsWith(QLatin1Char('#'))) {
        --i;
    }
    return i;
}

QStringList TomlScan::attachedComments(const TomlStmt& stmt) const {
    const int start = attachedStart(stmt.line);
    return lines_.mid(start, stmt.line - start);
}

int TomlScan::sectionEnd(int headerIndex) const {
    int next = -1;
    for (std::size_t i = static_cast<std::size_t>(headerIndex + 1); i < stmts_.size(); ++i) {
        if (stmts_[i].kind != TomlStmtKind::keyValue) {
            next = static_cast<int>(i);
            break;
        }
    }
    int end = next >= 0 ? attachedStart(stmts_[static_cast<std::size_t>(next)].line) - 1
                        : static_cast<int>(lines_.size()) - 1;
    // Keeps the trimming from climbing above the section's own header. Before the first header the
    // result can be -1, when nothing but blanks stands there.
    const int floor = headerIndex >= 0 ? stmts_[static_cast<std::size_t>(headerIndex)].line : -1;
    while (end > floor && isBlankLine(lines_[end])) --end;
    return end;
}

std::optional<int> TomlScan::duplicateLine() const {
    QSet<QString> seen;
    for (const TomlStmt& st : stmts_) {
        // Repeated array headers are normal, and the keys of their blocks differ by the "#n" in
        // their paths.
        if (st.kind == TomlStmtKind::arrayTable) continue;
        const QString dotted = st.dotted();
        // The prefixes spelled out below must match tomlStmtKindName; they catch one path used
        // both as a key and as a table.
        const QString mark = tomlStmtKindName(st.kind) + QLatin1Char(':') + dotted;
        const bool dup = seen.contains(mark) ||
                         (st.kind == TomlStmtKind::keyValue && seen.contains(QStringLiteral("table:") + dotted)) ||
                         (st.kind == TomlStmtKind::table && seen.contains(QStringLiteral("keyValue:") + dotted));
        if (dup) return st.line + 1;
        seen.insert(mark);
    }
    return std::nullopt;
}

QString TomlScan::join(const QStringList& lines, const QString& eol, bool finalNewline) {
    // No lines give an empty text, not a lone line end.
    if (lines.isEmpty()) return {};
    QString out = lines.join(eol);
    if (finalNewline) out += eol;
    return out;
}

}  // namespace korvo::app::settings
