#include "settings/settings_toml.hpp"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>

namespace korvo::app::settings {
namespace {

SettingsValue fromNode(const toml::node& node);

SettingsMap fromTable(const toml::table& table) {
    // The reader keeps entries sorted by name; settings follow the file's order.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (auto&& [k, v] : table) entries.emplace_back(&k, &v);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& sa = a.first->source().begin;
        const auto& sb = b.first->source().begin;
        return sa.line != sb.line ? sa.line < sb.line : sa.column < sb.column;
    });
    SettingsMap out;
    for (const auto& [k, v] : entries) {
        out.emplace_back(QString::fromUtf8(k->str().data(), static_cast<qsizetype>(k->str().size())), fromNode(*v));
    }
    return out;
}

SettingsValue fromNode(const toml::node& node) {
    if (const auto* s = node.as_string()) {
        const std::string& str = s->get();
        return SettingsValue{QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()))};
    }
    if (const auto* i = node.as_integer()) return SettingsValue{std::int64_t{i->get()}};
    if (const auto* b = node.as_boolean()) return SettingsValue{b->get()};
    if (const auto* f = node.as_floating_point()) return SettingsValue{SettingsValue::Real{f->get()}};
    if (const auto* a = node.as_array()) {
        SettingsList out;
        for (const toml::node& item : *a) out.push_back(fromNode(item));
        return SettingsValue{std::move(out)};
    }
    if (const auto* t = node.as_table()) return SettingsValue{fromTable(*t)};
    // Dates and times are no settings value.
    return SettingsValue{SettingsValue::Real{0}};
}

struct ParseFailure {
    int line;
    QString message;
    /// The line is where the fault is, not only where the reader stopped.
    bool located{false};
};

/// Walks the text and hands `seen` every character outside strings and
/// comments (a string's opening quote included) with its line; the walk stops
/// at the first character `seen` answers true for and gives its line. A quote
/// opens a string only where a key or a value may start (at a line's start,
/// after "=", "[", ",", "{" or "."): the TOML library reads a quote glued to a
/// bare value ("4\"x\"") as part of that value, and so does this walk.
template <typename Seen>
std::optional<int> firstInCode(const QString& text, Seen seen) {
    enum class In { code, comment, basic, literal, basicLong, literalLong };
    In in = In::code;
    int line = 1;
    QChar before = QLatin1Char('\n');  // the last character in code on this line, blanks aside
    const auto opensString = [&before] {
        return before == QLatin1Char('\n') || before == QLatin1Char('=') || before == QLatin1Char('[') ||
               before == QLatin1Char(',') || before == QLatin1Char('{') || before == QLatin1Char('.');
    };
    const auto at = [&text](qsizetype i, const char* s) {
        for (qsizetype k = 0; s[k]; ++k)
            if (i + k >= text.size() || text[i + k] != QLatin1Char(s[k])) return false;
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            if (in == In::comment || in == In::basic || in == In::literal) in = In::code;
            if (in == In::code) before = c;
            continue;
        }
        switch (in) {
            case In::code: {
                if (seen(c)) return line;
                const bool quote = c == QLatin1Char('"') || c == QLatin1Char('\'');
                const bool opens = quote && opensString();
                if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r')) before = c;
                if (c == QLatin1Char('#')) {
                    in = In::comment;
                } else if (!opens) {
                } else if (at(i, "\"\"\"")) {
                    in = In::basicLong;
                    i += 2;
                } else if (at(i, "\'\'\'")) {
                    in = In::literalLong;
                    i += 2;
                } else if (c == QLatin1Char('"')) {
                    in = In::basic;
                } else {
                    in = In::literal;
                }
                break;
            }
            case In::comment: break;
            case In::basic:
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('"'))
                    in = In::code;
                break;
            case In::literal:
                if (c == QLatin1Char('\'')) in = In::code;
                break;
            case In::basicLong:
                if (c == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] != QLatin1Char('\n')) {
                    ++i;
                } else if (at(i, "\"\"\"")) {
                    in = In::code;
                    i += 2;
                }
                break;
            case In::literalLong:
                if (at(i, "\'\'\'")) {
                    in = In::code;
                    i += 2;
                }
                break;
        }
    }
    return std::nullopt;
}

/// The line of the first character past ASCII outside a string or a comment,
/// where TOML allows none: the TOML library's check of such a character for
/// white space runs into a branch it holds for unreachable (any of U+00A1 to
/// U+0499, a typed "é" after a value among them), so the text is refused first.
std::optional<int> nonAsciiOutsideStrings(const QString& text) {
    return firstInCode(text, [](QChar c) { return c.unicode() > 0x7F; });
}

/// The line of a "}" right after a "[" or a ",", where an array's next value
/// would start: the TOML library hands it to its value reader, which takes for
/// granted that no value starts with a closing brace. No valid text has one
/// there (an inline table's last value takes no comma either).
std::optional<int> braceWhereAValueStarts(const QString& text) {
    QChar before;
    return firstInCode(text, [&before](QChar c) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('#'))
            return false;
        const bool bad = c == QLatin1Char('}') && (before == QLatin1Char('[') || before == QLatin1Char(','));
        before = c;
        return bad;
    });
}

/// The first table header whose name does not start with a key (a bare key's
/// character or a quote) or "]": the TOML library takes for granted that it
/// does and asserts it, so such a header is refused before the library reads it.
std::optional<int> headerWithoutKey(const TomlScan& scan) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    for (const TomlStmt& st : scan.stmts()) {
        if (st.kind == TomlStmtKind::keyValue) continue;
        const QString& line = scan.lines()[st.line];
        qsizetype i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == QLatin1Char('[')) ++i;
        if (st.kind == TomlStmtKind::arrayTable && i < line.size() && line[i] == QLatin1Char('[')) ++i;
        while (i < line.size() && blank(line[i])) ++i;
        const QChar c = i < line.size() ? line[i] : QChar();
        const bool key =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-') ||
            c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(']');
        if (!key) return st.line + 1;
    }
    return std::nullopt;
}

/// The deepest a settings value may nest: the parts of a key's path (its
/// table's included), or arrays and inline tables one in another. No setting
/// comes near it; the reader and the conversion of its tree recurse per level.
constexpr int kMaxNesting = 64;

/// The first line whose key path, brackets or keys inside inline tables nest
/// past kMaxNesting. A dotted key inside an inline table ("x = { a.b.c = 1 }")
/// opens a table per part, as deep as its brackets, until its value ends at the
/// next "," or the table's "}".
std::optional<int> nestedTooDeep(const TomlScan& scan, const QString& text) {
    for (const TomlStmt& st : scan.stmts()) {
        if (st.path.size() > kMaxNesting) return st.line + 1;
    }
    struct Open {
        bool inlineTable;
        int keyParts;  ///< the levels the dotted key of its current entry adds
    };
    std::vector<Open> open;
    int depth = 0;
    bool inKey = false;  // between an inline table's "{" or "," and the "=" of its entry
    return firstInCode(text, [&](QChar c) {
        switch (c.unicode()) {
            case '[':
            case '{':
                open.push_back(Open{c == QLatin1Char('{'), 0});
                inKey = c == QLatin1Char('{');
                return ++depth > kMaxNesting;
            case ']':
            case '}':
                if (!open.empty()) {
                    depth -= 1 + open.back().keyParts;
                    open.pop_back();
                }
                inKey = false;
                return false;
            case ',':
                if (!open.empty() && open.back().inlineTable) {
                    depth -= open.back().keyParts;
                    open.back().keyParts = 0;
                    inKey = true;
                }
                return false;
            case '=': inKey = false; return false;
            case '.':
                if (!inKey || open.empty() || !open.back().inlineTable) return false;
                ++open.back().keyParts;
                return ++depth > kMaxNesting;
            default: return false;
        }
    });
}

const QString kTooLarge = QStringLiteral("the file is larger than %1 bytes").arg(kMaxSettingsBytes);

/// Whether the text is past the size limit. UTF-8 takes at least as many
/// bytes as UTF-16 takes units: a text of more units is too large before it
/// is encoded.
bool tooLarge(const QString& text, QByteArray* utf8 = nullptr) {
    if (text.size() > kMaxSettingsBytes) return true;
    QByteArray bytes = text.toUtf8();
    const bool over = bytes.size() > kMaxSettingsBytes;
    if (utf8) *utf8 = std::move(bytes);
    return over;
}

/// The text read, `scan` being its scan (made once by the caller, who also
/// needs it for lines of keys).
std::expected<SettingsMap, ParseFailure> parseRaw(const QString& text, const TomlScan& scan) {
    QByteArray utf8;
    if (tooLarge(text, &utf8)) return std::unexpected(ParseFailure{1, kTooLarge, true});
    if (const auto line = nestedTooDeep(scan, text))
        return std::unexpected(
            ParseFailure{*line, QStringLiteral("keys, arrays and tables nest deeper than %1 levels").arg(kMaxNesting)});
    if (const auto line = headerWithoutKey(scan))
        return std::unexpected(ParseFailure{*line, QStringLiteral("Error while parsing table header: expected a key")});
    if (const auto line = nonAsciiOutsideStrings(text))
        return std::unexpected(
            ParseFailure{*line, QStringLiteral("a character outside strings and comments is not ASCII")});
    if (const auto line = braceWhereAValueStarts(text))
        return std::unexpected(ParseFailure{*line, QStringLiteral("expected a value or \"]\", saw \"}\"")});
    toml::parse_result r = toml::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!r) {
        const auto& e = r.error();
        return std::unexpected(
            ParseFailure{static_cast<int>(e.source().begin.line),
                         QString::fromUtf8(e.description().data(), static_cast<qsizetype>(e.description().size()))});
    }
    return fromTable(r.table());
}

/// The line to report for a text the reader refused at `reported` (1-based):
/// the first line of the statement that holds it, since the reader's own line
/// can be far from the fault (an array never closed is reported at the end of
/// the file). When the statement starts before that line, one more read of
/// the text before the statement confirms that the fault is in it; only when
/// that part is refused too (a statement the scan took apart otherwise than
/// the reader) is the earliest refused prefix searched for, cut where
/// statements end.
std::optional<int> firstBadLine(const TomlScan& scan, int reported) {
    const QStringList& lines = scan.lines();
    if (lines.isEmpty()) return std::nullopt;
    const int at = std::clamp(reported - 1, 0, static_cast<int>(lines.size()) - 1);
    const std::vector<TomlStmt>& stmts = scan.stmts();
    // Statements are in the order of the file: the last one starting at or before the line.
    const auto after =
        std::upper_bound(stmts.begin(), stmts.end(), at, [](int line, const TomlStmt& st) { return line < st.line; });
    int start = at;
    if (after != stmts.begin() && std::prev(after)->endLine >= at) start = std::prev(after)->line;
    auto parses = [&](int cut) {
        const QString prefix = lines.mid(0, cut + 1).join(QLatin1Char('\n'));
        return parseRaw(prefix, TomlScan(prefix)).has_value();
    };
    // The reader's line is the statement's own: the fault is there.
    if (start == at || start == 0 || parses(start - 1)) return start + 1;

    std::vector<bool> marked(static_cast<std::size_t>(start), false);
    for (const TomlStmt& st : stmts) {
        for (int l = st.line; l < std::min(st.endLine, start); ++l) marked[static_cast<std::size_t>(l)] = true;
    }
    std::vector<int> cuts;
    for (int i = 0; i < start; ++i) {
        if (!marked[static_cast<std::size_t>(i)]) cuts.push_back(i);
    }
    if (cuts.empty()) return start + 1;
    std::size_t low = 0;
    std::size_t high = cuts.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (parses(cuts[mid])) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    const int c = cuts[low];
    for (const TomlStmt& st : stmts) {
        if (st.endLine == c) return st.line + 1;
    }
    return c + 1;
}

}  // namespace

std::optional<SettingsSyntaxError> sizeRefusal(const QString& text, const QString& file) {
    if (!tooLarge(text)) return std::nullopt;
    return SettingsSyntaxError{1, kTooLarge, file};
}

std::expected<SettingsMap, SettingsSyntaxError> parseScannedSettings(const QString& text, const TomlScan& scan,
                                                                     const QString& file) {
    auto parsed = parseRaw(text, scan);
    if (parsed) return std::move(*parsed);
    const int reported = std::max(1, parsed.error().line);
    const std::optional<int> line = parsed.error().located ? reported : firstBadLine(scan, reported);
    return std::unexpected(SettingsSyntaxError{line.value_or(reported), parsed.error().message, file});
}

QString SettingsSyntaxError::text() const {
    return file + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") + message;
}

std::expected<SettingsMap, SettingsSyntaxError> parseSettingsToml(const QString& text, const QString& file) {
    if (auto refused = sizeRefusal(text, file)) return std::unexpected(*refused);
    return parseScannedSettings(text, TomlScan(text), file);
}

}  // namespace korvo::app::settings
