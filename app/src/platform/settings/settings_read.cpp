#include "settings/settings_read.hpp"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "settings/toml_scan.hpp"

namespace korvo::app::settings {
namespace {

using ReadError = std::variant<SettingsSyntaxError, SettingsStateError>;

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

/// The text read with its scan, a refusal told at its statement's line.
std::expected<SettingsMap, SettingsSyntaxError> parseScanned(const QString& text, const TomlScan& scan,
                                                             const QString& file) {
    auto parsed = parseRaw(text, scan);
    if (parsed) return std::move(*parsed);
    const int reported = std::max(1, parsed.error().line);
    const std::optional<int> line = parsed.error().located ? reported : firstBadLine(scan, reported);
    return std::unexpected(SettingsSyntaxError{line.value_or(reported), parsed.error().message, file});
}

bool nonEmpty(const SettingsValue* v) {
    if (!v) return false;
    if (const QString* s = v->text()) return !s->isEmpty();
    if (const SettingsList* l = v->list()) return !l->empty();
    return false;
}

std::optional<int> problemLine(const TomlScan& scan, const SettingsKey& key, const Checked& c) {
    QStringList path = key.parts;
    if (c.row) path.append(QLatin1Char('#') + QString::number(*c.row));
    if (c.field) path.append(*c.field);
    return scan.lineOf(path);
}

/// Checks one present value: a value equal to the key's empty value stands as it is.
Checked checkKey(const SettingsKey& key, const SettingsValue& raw) {
    if (key.emptyValue && deepEquals(raw, *key.emptyValue)) return Checked{raw, {}, {}, {}};
    return checkValue(*key.kind, raw);
}

std::expected<SettingsMap, ReadError> complete(const std::vector<SettingsKey>& keys, const QString& text,
                                               const QString& file) {
    if (tooLarge(text)) return std::unexpected(ReadError{SettingsSyntaxError{1, kTooLarge, file}});
    const TomlScan scan(text);
    auto parsed = parseScanned(text, scan, file);
    if (!parsed) return std::unexpected(ReadError{parsed.error()});
    SettingsMap stored;
    for (const SettingsKey& key : keys) {
        const SettingsValue* raw = rawValue(*parsed, key.path);
        if (!raw) {
            if (key.emptyValue) {
                stored.emplace_back(key.path, *key.emptyValue);
            } else if (!key.neededWith) {
                return std::unexpected(ReadError{
                    SettingsStateError{file + QStringLiteral(": ") + key.path + QStringLiteral(" is missing")}});
            }
            continue;
        }
        const Checked c = checkKey(key, *raw);
        if (!c.ok()) {
            const int line = problemLine(scan, key, c).value_or(1);
            return std::unexpected(ReadError{
                SettingsStateError{file + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") +
                                   key.path + QStringLiteral(" is ") + valueProblemName(*c.problem)}});
        }
        stored.emplace_back(key.path, *c.value);
    }
    for (const SettingsKey& key : keys) {
        if (!key.neededWith || find_entry(stored, key.path)) continue;
        for (const QString& other : *key.neededWith) {
            if (nonEmpty(find_entry(stored, other))) {
                return std::unexpected(ReadError{SettingsStateError{file + QStringLiteral(": ") + key.path +
                                                                    QStringLiteral(" is missing (needed with ") +
                                                                    other + QLatin1Char(')')}});
            }
        }
    }
    return stored;
}

void put(SettingsMap& map, const QString& key, SettingsValue v) {
    for (auto& [k, old] : map) {
        if (k == key) {
            old = std::move(v);
            return;
        }
    }
    map.emplace_back(key, std::move(v));
}

QStringList textsOf(const SettingsValue* v) {
    QStringList out;
    if (const SettingsList* l = v ? v->list() : nullptr) {
        for (const SettingsValue& item : *l) {
            if (const QString* s = item.text()) out.append(*s);
        }
    }
    return out;
}

SettingsArgError notConfigKey(const QString& path) {
    return SettingsArgError{QStringLiteral("not an app-config key"), QStringLiteral("path"), path};
}

bool sameValues(const std::vector<SettingsKey>& keys, const SettingsMap& a, const SettingsMap& b) {
    for (const SettingsKey& k : keys) {
        const SettingsValue* va = find_entry(a, k.path);
        const SettingsValue* vb = find_entry(b, k.path);
        if (!va || !vb) {
            if (va != vb) return false;
            continue;
        }
        if (!deepEquals(*va, *vb)) return false;
    }
    return true;
}

}  // namespace

QString SettingsSyntaxError::text() const {
    return file + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") + message;
}

std::expected<SettingsMap, SettingsSyntaxError> parseSettingsToml(const QString& text, const QString& file) {
    if (tooLarge(text)) return std::unexpected(SettingsSyntaxError{1, kTooLarge, file});
    return parseScanned(text, TomlScan(text), file);
}

const SettingsValue* rawValue(const SettingsMap& parsed, const QString& dottedPath) {
    const SettingsMap* table = &parsed;
    const QStringList parts = dottedPath.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const SettingsValue* v = find_entry(*table, parts[i]);
        if (!v) return nullptr;
        if (i + 1 == parts.size()) return v;
        table = v->map();
        if (!table) return nullptr;
    }
    return nullptr;
}

std::optional<MuraboxServer> MuraboxServer::parse(const QString& text) {
    if (checkMuraboxServer(text)) return std::nullopt;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return MuraboxServer{text.toLower(), 443, std::nullopt};
    return MuraboxServer{text.left(colon).toLower(), text.mid(colon + 1).toLongLong(), std::nullopt};
}

SettingsMap OnionRoute::toEntry() const {
    return {{QStringLiteral("host"), SettingsValue{host}},
            {QStringLiteral("port"), SettingsValue{port}},
            {QStringLiteral("onion"), SettingsValue{onion}},
            {QStringLiteral("onion_port"), SettingsValue{onionPort}},
            {QStringLiteral("tls"), SettingsValue{tls}}};
}

// ---- AppConfig ----

std::expected<AppConfig, ReadError> AppConfig::fromText(const QString& text) {
    auto values = complete(configKeys(), text, QStringLiteral("app-config.toml"));
    if (!values) return std::unexpected(values.error());
    AppConfig c;
    c.values_ = std::move(*values);
    return c;
}

std::expected<SettingsValue, SettingsArgError> AppConfig::value(const QString& path) const {
    if (!configKeysByPath().contains(path)) return std::unexpected(notConfigKey(path));
    const SettingsValue* v = find_entry(values_, path);
    if (!v) return std::unexpected(notConfigKey(path));
    return *v;
}

QString AppConfig::text(const QString& path) const {
    const SettingsValue* v = find_entry(values_, path);
    return v && v->text() ? *v->text() : QString();
}

QStringList AppConfig::texts(const QString& path) const { return textsOf(find_entry(values_, path)); }

std::int64_t AppConfig::integer(const QString& path) const {
    const SettingsValue* v = find_entry(values_, path);
    return v && v->integer() ? *v->integer() : 0;
}

std::chrono::seconds AppConfig::seconds(const QString& path) const { return std::chrono::seconds(integer(path)); }

std::optional<QString> AppConfig::operatorOf(const QString& host) const {
    const QString h = host.toLower();
    const SettingsValue* ops = find_entry(values_, QStringLiteral("operators"));
    if (!ops || !ops->map()) return std::nullopt;
    std::optional<QString> best;
    qsizetype bestLen = -1;
    for (const auto& [domain, name] : *ops->map()) {
        const QString d = domain.toLower();
        const bool under = h == d || h.endsWith(QLatin1Char('.') + d);
        if (under && d.size() > bestLen && name.text()) {
            best = *name.text();
            bestLen = d.size();
        }
    }
    return best;
}

std::vector<OnionRoute> AppConfig::torOnions() const {
    std::vector<OnionRoute> out;
    const SettingsValue* v = find_entry(values_, QStringLiteral("tor.onions"));
    if (!v || !v->list()) return out;
    for (const SettingsValue& block : *v->list()) {
        const SettingsMap* m = block.map();
        if (!m) continue;
        auto text = [&](const char* k) {
            const SettingsValue* e = find_entry(*m, QLatin1String(k));
            return e && e->text() ? *e->text() : QString();
        };
        auto number = [&](const char* k) {
            const SettingsValue* e = find_entry(*m, QLatin1String(k));
            return e && e->integer() ? *e->integer() : std::int64_t{443};
        };
        const SettingsValue* tls = find_entry(*m, QStringLiteral("tls"));
        out.push_back(OnionRoute{text("host"), number("port"), text("onion"), number("onion_port"),
                                 tls && tls->boolean() ? *tls->boolean() : true});
    }
    return out;
}

std::optional<QString> AppConfig::optionalText(const QString& path) const {
    const QString t = text(path);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> AppConfig::explorerBlock(std::uint64_t height) const {
    auto t = optionalText(QStringLiteral("explorer.block"));
    if (t) t->replace(QStringLiteral("{height}"), QString::number(height));
    return t;
}

std::optional<QString> AppConfig::statusReach(int port) const {
    auto t = optionalText(QStringLiteral("status.reach"));
    if (t) t->replace(QStringLiteral("{port}"), QString::number(port));
    return t;
}

std::chrono::hours AppConfig::updatesEvery() const {
    return std::chrono::hours(integer(QStringLiteral("updates.check_every_h")));
}

namespace {
template <class Unit>
std::vector<Unit> durations(const SettingsValue* v) {
    std::vector<Unit> out;
    if (const SettingsList* l = v ? v->list() : nullptr) {
        for (const SettingsValue& item : *l) {
            if (const std::int64_t* i = item.integer()) out.push_back(Unit(*i));
        }
    }
    return out;
}
}  // namespace

std::vector<std::chrono::minutes> AppConfig::repostWaits() const {
    return durations<std::chrono::minutes>(find_entry(values_, QStringLiteral("payments.repost_waits_min")));
}
std::vector<std::chrono::minutes> AppConfig::answerResendWaits() const {
    return durations<std::chrono::minutes>(find_entry(values_, QStringLiteral("payments.answer_resend_waits_min")));
}
std::vector<std::chrono::seconds> AppConfig::torStartBackoff() const {
    return durations<std::chrono::seconds>(find_entry(values_, QStringLiteral("tor.start_backoff_s")));
}

std::expected<AppConfig, SettingsArgError> AppConfig::withValues(const SettingsMap& changes) const {
    AppConfig next = *this;
    for (const auto& [path, value] : changes) {
        const auto it = configKeysByPath().find(path);
        if (it == configKeysByPath().end()) return std::unexpected(notConfigKey(path));
        const Checked c = checkKey(*it->second, value);
        if (!c.ok()) {
            return std::unexpected(SettingsArgError{valueProblemName(*c.problem), path, QString()});
        }
        put(next.values_, path, *c.value);
    }
    return next;
}

bool AppConfig::operator==(const AppConfig& other) const { return sameValues(configKeys(), values_, other.values_); }

// ---- HostSettings ----

std::expected<HostSettings, ReadError> HostSettings::fromText(const QString& text, const AppConfig& config) {
    auto values = complete(settingsKeys(), text, QStringLiteral("settings.toml"));
    if (!values) return std::unexpected(values.error());
    HostSettings s;
    s.values_ = std::move(*values);
    s.config_ = config;
    return s;
}

HostSettings HostSettings::fromChecked(SettingsMap values, AppConfig config) {
    HostSettings s;
    s.values_ = std::move(values);
    s.config_ = std::move(config);
    return s;
}

std::expected<SettingsValue, SettingsArgError> HostSettings::value(const QString& path) const {
    if (settingsKeysByPath().contains(path)) {
        if (const SettingsValue* v = find_entry(values_, path)) return *v;
    }
    return config_.value(path);
}

std::vector<NodeServer> HostSettings::nodeServers() const {
    std::vector<NodeServer> out;
    for (const QString& url : textsOf(find_entry(values_, QStringLiteral("node.servers"))))
        out.push_back(NodeServer{url, config_.operatorOf(hostOf(url))});
    return out;
}

QString HostSettings::nodeFallback() const {
    const QStringList nodes = textsOf(find_entry(values_, QStringLiteral("node.servers")));
    if (nodes.size() >= 2) return nodes[1];
    return nodes.isEmpty() ? QString() : nodes.front();
}

QStringList HostSettings::muraboxLabels() const {
    return textsOf(find_entry(values_, QStringLiteral("murabox.servers")));
}

std::vector<MuraboxServer> HostSettings::muraboxServers() const {
    std::vector<MuraboxServer> out;
    for (const QString& t : muraboxLabels()) {
        if (auto s = MuraboxServer::parse(t)) {
            s->operatorName = config_.operatorOf(s->host);
            out.push_back(*s);
        }
    }
    return out;
}

QString HostSettings::muraboxUse() const {
    const auto servers = muraboxServers();
    return servers.empty() ? QString() : servers.front().label();
}

namespace {
QStringList firstLabels(const std::vector<MuraboxServer>& servers, std::int64_t n) {
    QStringList out;
    for (std::size_t i = 0; i < servers.size() && static_cast<std::int64_t>(i) < n; ++i) out.append(servers[i].label());
    return out;
}
}  // namespace

QStringList HostSettings::pairingServers() const {
    return firstLabels(muraboxServers(), config_.integer(QStringLiteral("murabox.pairing_servers")));
}
QStringList HostSettings::deviceLinkServers() const {
    return firstLabels(muraboxServers(), config_.integer(QStringLiteral("murabox.link_servers")));
}

namespace {
int portOr(const SettingsMap& values, const AppConfig& config, const char* key, const char* fallback) {
    const SettingsValue* v = find_entry(values, QLatin1String(key));
    const std::int64_t port = v && v->integer() ? *v->integer() : 0;
    return static_cast<int>(port != 0 ? port : config.integer(QLatin1String(fallback)));
}
bool flag(const SettingsMap& values, const char* key) {
    const SettingsValue* v = find_entry(values, QLatin1String(key));
    return v && v->boolean() && *v->boolean();
}
}  // namespace

int HostSettings::localNodeApiPort() const {
    return portOr(values_, config_, "local_node.api_port", "node.local.api_port");
}
int HostSettings::localNodeP2pPort() const {
    return portOr(values_, config_, "local_node.p2p_port", "node.local.p2p_port");
}
bool HostSettings::statusEnabled() const { return flag(values_, "online.status_site"); }
bool HostSettings::updatesCheck() const { return flag(values_, "online.update_check"); }
bool HostSettings::priceEnabled() const { return flag(values_, "online.price"); }

QSet<QString> HostSettings::allHosts() const {
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z]+\\}"));
    QSet<QString> out;
    auto offer = [&](QString t) {
        if (t.isEmpty()) return;
        if (t.contains(QLatin1Char('@'))) {
            t = t.mid(t.lastIndexOf(QLatin1Char('@')) + 1);
        } else {
            t.replace(placeholder, QStringLiteral("0"));
        }
        const QString host = hostOf(t);
        if (isHostName(host)) out.insert(host);
    };
    std::function<void(const SettingsValue&)> walk = [&](const SettingsValue& v) {
        if (const QString* s = v.text()) {
            offer(*s);
        } else if (const SettingsList* l = v.list()) {
            for (const SettingsValue& item : *l) walk(item);
        } else if (const SettingsMap* m = v.map()) {
            const bool hasHost = find_entry(*m, QStringLiteral("host")) != nullptr;
            for (const auto& [k, item] : *m) {
                if (!hasHost) offer(k);
                walk(item);
            }
        }
    };
    for (const auto& [k, v] : values_) walk(v);
    static const QStringList skipped{QStringLiteral("operators"), QStringLiteral("tor.onion_only_domains"),
                                     QStringLiteral("report.keep_domains"), QStringLiteral("network.vpn_suffixes")};
    for (const auto& [k, v] : config_.values()) {
        if (!skipped.contains(k)) walk(v);
    }
    return out;
}

std::expected<HostSettings, SettingsArgError> HostSettings::withValues(const SettingsMap& changes) const {
    HostSettings next = *this;
    SettingsMap configChanges;
    for (const auto& [path, value] : changes) {
        if (configKeysByPath().contains(path)) {
            configChanges.emplace_back(path, value);
            continue;
        }
        auto checked = checkAppValue(path, value);
        if (!checked) return std::unexpected(checked.error());
        put(next.values_, path, *checked);
    }
    if (!configChanges.empty()) {
        auto config = config_.withValues(configChanges);
        if (!config) return std::unexpected(config.error());
        next.config_ = *config;
    }
    return next;
}

bool HostSettings::operator==(const HostSettings& other) const {
    return config_ == other.config_ && sameValues(settingsKeys(), values_, other.values_);
}

std::expected<SettingsValue, SettingsArgError> checkAppValue(const QString& path, const SettingsValue& value) {
    const auto it = settingsKeysByPath().find(path);
    if (it == settingsKeysByPath().end())
        return std::unexpected(SettingsArgError{QStringLiteral("not a settings key"), QStringLiteral("path"), path});
    const Checked c = checkKey(*it->second, value);
    if (!c.ok()) return std::unexpected(SettingsArgError{valueProblemName(*c.problem), path, QString()});
    return *c.value;
}

SettingsMap localNodePortValues(const HostSettings& settings, int apiPort, int p2pPort) {
    const auto& config = settings.config();
    const auto api = config.integer(QStringLiteral("node.local.api_port"));
    const auto p2p = config.integer(QStringLiteral("node.local.p2p_port"));
    return {{QStringLiteral("local_node.api_port"), SettingsValue{apiPort == api ? 0 : apiPort}},
            {QStringLiteral("local_node.p2p_port"), SettingsValue{p2pPort == p2p ? 0 : p2pPort}}};
}

QString ValueIssue::text() const {
    return QStringLiteral("line ") + (line ? QString::number(*line) : QStringLiteral("?")) + QStringLiteral(": ") +
           key + QLatin1Char(' ') + valueProblemName(problem);
}

QString UnknownKey::text() const {
    return QStringLiteral("line ") + (line ? QString::number(*line) : QStringLiteral("?")) +
           QStringLiteral(": unknown ") + key;
}

std::expected<SettingsRead, SettingsSyntaxError> readSettings(const QString& text, const HostSettings& base,
                                                              const std::optional<HostSettings>& lastGood) {
    if (tooLarge(text)) return std::unexpected(SettingsSyntaxError{1, kTooLarge});
    const TomlScan scan(text);
    auto parsed = parseScanned(text, scan, QStringLiteral("settings.toml"));
    if (!parsed) return std::unexpected(parsed.error());
    SettingsRead out{base, {}, {}};
    SettingsMap values;
    for (const SettingsKey& key : settingsKeys()) {
        const SettingsValue* raw = rawValue(*parsed, key.path);
        const SettingsValue* baseValue = find_entry(base.values(), key.path);
        if (!raw) {
            if (baseValue) values.emplace_back(key.path, *baseValue);
            continue;
        }
        const Checked c = checkKey(key, *raw);
        if (c.ok()) {
            values.emplace_back(key.path, *c.value);
            continue;
        }
        out.issues.push_back(ValueIssue{key.path, problemLine(scan, key, c), *c.problem});
        const SettingsValue* keep = lastGood ? find_entry(lastGood->values(), key.path) : nullptr;
        if (!keep) keep = baseValue;
        if (keep) values.emplace_back(key.path, *keep);
    }
    out.settings = HostSettings::fromChecked(std::move(values), base.config());

    const auto& known = settingsKeysByPath();
    for (const auto& [name, value] : *parsed) {
        if (known.contains(name)) continue;
        if (settingsTables().contains(name) && value.map()) {
            for (const auto& [entry, _] : *value.map()) {
                const QString path = name + QLatin1Char('.') + entry;
                if (!known.contains(path)) out.unknownKeys.push_back(UnknownKey{path, scan.lineOf({name, entry})});
            }
            continue;
        }
        out.unknownKeys.push_back(UnknownKey{name, scan.lineOf({name})});
    }
    return out;
}

}  // namespace korvo::app::settings
