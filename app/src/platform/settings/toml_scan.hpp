#pragma once
// A tolerant map of the statements of a TOML text: lines, key paths, first
// and last line of every statement, the text in front of each value and its
// trailing comment. It never fails and never interprets a value; whether the
// text is valid TOML is for the full reader to say. The settings editor uses
// it to change one value while every other byte stays, and the settings
// reader uses it to turn a key path into a line number.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvo::app::settings {

enum class TomlStmtKind { keyValue, table, arrayTable };

/// The kind's name as the duplicate test writes it ("keyValue", "table", "arrayTable").
QString tomlStmtKindName(TomlStmtKind kind);

struct TomlStmt {
    TomlStmtKind kind{TomlStmtKind::keyValue};
    /// Full key path. Keys inside an array-of-tables block carry "#n" after
    /// the header's path, n being the block's number among blocks of that name.
    QStringList path;
    int line{0};     ///< first line, 0-based
    int endLine{0};  ///< last line
    /// Key/value: the first line up to the value (indentation, key, "=", blanks).
    QString lead;
    /// Key/value whose value ends on its first line: its trailing comment.
    std::optional<QString> comment;
    /// Index of the header the key belongs to; -1 before the first header and for headers.
    int table{-1};

    QString dotted() const { return path.join(QLatin1Char('.')); }
};

class TomlScan {
  public:
    explicit TomlScan(const QString& text);

    const QStringList& lines() const { return lines_; }
    const QString& eol() const { return eol_; }
    bool endsWithNewline() const { return endsWithNewline_; }
    const std::vector<TomlStmt>& stmts() const { return stmts_; }

    /// Index of the first key/value statement with exactly this path.
    std::optional<int> key(const QStringList& path) const;
    /// A table header, or with a last part "#n" the n-th array block of the rest.
    std::optional<int> header(const QStringList& path) const;
    std::vector<int> arrayBlocks(const QStringList& path) const;
    int tableIndex(const QStringList& path) const;
    std::vector<int> keysOf(int headerIndex) const;
    /// 1-based line that best locates the path (the key, else its block or table).
    std::optional<int> lineOf(const QStringList& path) const;
    int attachedStart(int line) const;
    QStringList attachedComments(const TomlStmt& stmt) const;
    int sectionEnd(int headerIndex) const;
    /// 1-based line of the first statement that repeats an earlier definition.
    std::optional<int> duplicateLine() const;

    static QString join(const QStringList& lines, const QString& eol, bool finalNewline = true);

  private:
    void scan(const QString& text);
    QStringList lines_;
    QString eol_{QStringLiteral("\n")};
    bool endsWithNewline_{false};
    std::vector<TomlStmt> stmts_;
    // Built once after the scan, so that looking up the keys of a file of
    // many statements stays linear in the file: the first key/value and the
    // first table of each path, the array blocks of each path in order.
    QHash<QStringList, int> firstKey_;
    QHash<QStringList, int> firstTable_;
    QHash<QStringList, std::vector<int>> arrayBlocks_;
};

/// Whether a line holds only blanks.
bool isBlankLine(const QString& line);

}  // namespace korvo::app::settings
