#include "settings/toml_editor.hpp"

#include "settings/value_checks.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace korvo::app::settings {
namespace {

constexpr qsizetype kOneLineLimit = 100;

/// The fields of an onion-route block in their written order, with defaults.
const std::vector<EntryField>& blockFields() { return onionRoutesKind()->fields; }
const EntryField* blockField(const QString& name) {
    for (const EntryField& f : blockFields()) {
        if (name == f.name) return &f;
    }
    return nullptr;
}

QStringList splitKey(const QString& dotted) { return dotted.split(QLatin1Char('.')); }

bool isNonEmptyList(const SettingsValue& v) {
    const SettingsList* l = v.list();
    return l && !l->empty();
}

/// The lines written for one value: lead and value, multi-line for a list
/// that spanned lines before or would pass the one-line limit.
std::expected<QStringList, SettingsArgError> valueLines(const QString& lead, const SettingsValue& value,
                                                        const std::optional<QString>& comment, bool spanned) {
    bool multiline = spanned && isNonEmptyList(value);
    auto oneLine = encodeTomlValue(value, false);
    if (!oneLine) return std::unexpected(oneLine.error());
    QString encoded = *oneLine;
    if (!spanned && isNonEmptyList(value) && lead.size() + oneLine->size() > kOneLineLimit) multiline = true;
    if (multiline) {
        auto m = encodeTomlValue(value, true);
        if (!m) return std::unexpected(m.error());
        encoded = *m;
    }
    QStringList lines = (lead + encoded).split(QLatin1Char('\n'));
    if (comment) lines.back() += QLatin1Char(' ') + *comment;
    return lines;
}

void removeRange(QStringList& lines, int first, int last) {
    if (first > last) return;
    lines.remove(first, last - first + 1);
}

void insertLines(QStringList& lines, int at, const QStringList& what) {
    for (qsizetype i = 0; i < what.size(); ++i) lines.insert(at + i, what[i]);
}

void dropTrailingBlanks(QStringList& lines) {
    while (!lines.isEmpty() && isBlankLine(lines.back())) lines.removeLast();
}

QString headerLine(const QStringList& path, bool array) {
    QStringList parts;
    for (const QString& p : path) parts.append(encodeTomlKey(p));
    const QString inner = parts.join(QLatin1Char('.'));
    return array ? QStringLiteral("[[") + inner + QStringLiteral("]]") : QLatin1Char('[') + inner + QLatin1Char(']');
}

/// The values a block's text gives without a full reader: quoted texts (not
/// unescaped) and whole numbers; anything else is left out.
SettingsMap valuesFromText(const TomlScan& scan, int headerIndex) {
    static const QRegularExpression commentTail(QStringLiteral("[ \\t]#[\\s\\S]*"));
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0x[0-9A-Fa-f]+$"));
    SettingsMap out;
    for (int k : scan.keysOf(headerIndex)) {
        const TomlStmt& st = scan.stmts()[static_cast<std::size_t>(k)];
        QString raw = scan.lines().mid(st.line, st.endLine - st.line + 1).join(QLatin1Char('\n'));
        raw = raw.mid(st.lead.size()).trimmed();
        const auto m = commentTail.match(raw);
        if (m.hasMatch()) raw = raw.left(m.capturedStart());
        // Blanks before the comment are no part of the value.
        raw = raw.trimmed();
        const QString name = st.path.back();
        if (raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"'))) {
            out.emplace_back(name, SettingsValue{raw.mid(1, raw.size() - 2)});
        } else if (integer.match(raw).hasMatch()) {
            bool ok = false;
            const qlonglong n = raw.toLongLong(&ok, 10);
            if (ok) out.emplace_back(name, SettingsValue{std::int64_t{n}});
        } else if (hex.match(raw).hasMatch()) {
            bool ok = false;
            const qlonglong n = raw.mid(2).toLongLong(&ok, 16);
            if (ok) out.emplace_back(name, SettingsValue{std::int64_t{n}});
        }
    }
    return out;
}

}  // namespace

QString encodeTomlKey(const QString& key) {
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_\\-]+$"));
    if (bare.match(key).hasMatch()) return key;
    return encodeTomlString(key);
}

QString encodeTomlString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (char32_t cp : text.toUcs4()) {
        switch (cp) {
            case 0x08: out += QStringLiteral("\\b"); break;
            case 0x09: out += QStringLiteral("\\t"); break;
            case 0x0A: out += QStringLiteral("\\n"); break;
            case 0x0C: out += QStringLiteral("\\f"); break;
            case 0x0D: out += QStringLiteral("\\r"); break;
            case 0x22: out += QStringLiteral("\\\""); break;
            case 0x5C: out += QStringLiteral("\\\\"); break;
            default:
                if (cp < 32 || cp == 127) {
                    out += QStringLiteral("\\u") +
                           QString::number(static_cast<uint>(cp), 16).toUpper().rightJustified(4, QLatin1Char('0'));
                } else {
                    out += QString::fromUcs4(&cp, 1);
                }
        }
    }
    out += QLatin1Char('"');
    return out;
}

std::expected<QString, SettingsArgError> encodeTomlValue(const SettingsValue& value, bool multiline) {
    if (const QString* s = value.text()) return encodeTomlString(*s);
    if (const std::int64_t* i = value.integer()) return QString::number(*i);
    if (const bool* b = value.boolean()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const SettingsList* l = value.list()) {
        if (l->empty()) return QStringLiteral("[]");
        QStringList items;
        for (const SettingsValue& item : *l) {
            auto e = encodeTomlValue(item, false);
            if (!e) return e;
            items.append(*e);
        }
        if (!multiline) return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        QString out = QStringLiteral("[\n");
        for (const QString& item : items) out += QStringLiteral("  ") + item + QStringLiteral(",\n");
        return out + QLatin1Char(']');
    }
    if (const SettingsMap* m = value.map()) {
        if (m->empty()) return QStringLiteral("{}");
        QStringList entries;
        for (const auto& [k, v] : *m) {
            auto e = encodeTomlValue(v, false);
            if (!e) return e;
            entries.append(encodeTomlKey(k) + QStringLiteral(" = ") + *e);
        }
        return QStringLiteral("{ ") + entries.join(QStringLiteral(", ")) + QStringLiteral(" }");
    }
    return std::unexpected(SettingsArgError{QStringLiteral("not a settings value")});
}

TomlEditor::TomlEditor(QString text, std::optional<QString> shipped) : text_(std::move(text)) {
    if (shipped) shipped_.emplace(*shipped);
}

void TomlEditor::store(const QStringList& lines, const QString& eol) { text_ = TomlScan::join(lines, eol, true); }

std::expected<void, SettingsArgError> TomlEditor::setValue(const QString& dottedKey, const SettingsValue& value) {
    const QStringList path = splitKey(dottedKey);
    const TomlScan scan(text_);
    QStringList lines = scan.lines();

    if (auto k = scan.key(path)) {
        const TomlStmt& st = scan.stmts()[static_cast<std::size_t>(*k)];
        auto vl = valueLines(st.lead, value, st.comment, st.endLine > st.line);
        if (!vl) return std::unexpected(vl.error());
        removeRange(lines, st.line, st.endLine);
        insertLines(lines, st.line, *vl);
        store(lines, scan.eol());
        return {};
    }

    QStringList comments;
    QString lead = encodeTomlKey(path.back()) + QStringLiteral(" = ");
    bool spanned = false;
    if (shipped_) {
        if (auto k = shipped_->key(path)) {
            const TomlStmt& st = shipped_->stmts()[static_cast<std::size_t>(*k)];
            comments = shipped_->attachedComments(st);
            lead = st.lead;
            spanned = st.endLine > st.line;
        }
    }
    auto vl = valueLines(lead, value, std::nullopt, spanned);
    if (!vl) return std::unexpected(vl.error());

    const QStringList tablePath = path.mid(0, path.size() - 1);
    const int tableIdx = tablePath.isEmpty() ? -1 : scan.tableIndex(tablePath);
    if (!tablePath.isEmpty() && tableIdx < 0) {
        appendTable(lines, tablePath, comments + *vl);
        store(lines, scan.eol());
        return {};
    }
    const QStringList gap = comments.isEmpty() ? QStringList{} : QStringList{QString()};
    const std::vector<int> keys = scan.keysOf(tableIdx);
    if (!keys.empty()) {
        const TomlStmt& last = scan.stmts()[static_cast<std::size_t>(keys.back())];
        insertLines(lines, last.endLine + 1, gap + comments + *vl);
    } else if (tableIdx >= 0) {
        const TomlStmt& hdr = scan.stmts()[static_cast<std::size_t>(tableIdx)];
        insertLines(lines, hdr.line + 1, gap + comments + *vl);
    } else {
        const QStringList block = comments + *vl + QStringList{QString()};
        const auto& stmts = scan.stmts();
        auto firstHeader = std::find_if(stmts.begin(), stmts.end(),
                                        [](const TomlStmt& s) { return s.kind != TomlStmtKind::keyValue; });
        if (firstHeader != stmts.end()) {
            insertLines(lines, scan.attachedStart(firstHeader->line), block);
        } else {
            lines += block;
        }
    }
    store(lines, scan.eol());
    return {};
}

void TomlEditor::appendTable(QStringList& lines, const QStringList& tablePath, const QStringList& keyLines) const {
    QStringList comments;
    if (shipped_) {
        if (auto h = shipped_->header(tablePath))
            comments = shipped_->attachedComments(shipped_->stmts()[static_cast<std::size_t>(*h)]);
    }
    dropTrailingBlanks(lines);
    if (!lines.isEmpty()) lines.append(QString());
    lines += comments;
    lines.append(headerLine(tablePath, false));
    if (!keyLines.isEmpty() && keyLines.front().trimmed().startsWith(QLatin1Char('#'))) lines.append(QString());
    lines += keyLines;
}

void TomlEditor::removeValue(const QString& dottedKey) {
    const TomlScan scan(text_);
    const auto k = scan.key(splitKey(dottedKey));
    if (!k) return;
    QStringList lines = scan.lines();
    const TomlStmt& st = scan.stmts()[static_cast<std::size_t>(*k)];
    if (st.table >= 0 && scan.keysOf(st.table).size() == 1) {
        const TomlStmt& hdr = scan.stmts()[static_cast<std::size_t>(st.table)];
        const int cut = scan.attachedStart(hdr.line);
        removeRange(lines, cut, scan.sectionEnd(st.table));
        while (cut < lines.size() && isBlankLine(lines[cut]) && (cut == 0 || isBlankLine(lines[cut - 1]))) {
            lines.removeAt(cut);
        }
        dropTrailingBlanks(lines);
    } else {
        removeRange(lines, scan.attachedStart(st.line), st.endLine);
    }
    store(lines, scan.eol());
}

std::expected<QStringList, SettingsArgError> TomlEditor::newBlock(const QStringList& path,
                                                                  const SettingsMap& block) const {
    QStringList out;
    if (shipped_) {
        const std::vector<int> shippedBlocks = shipped_->arrayBlocks(path);
        const QString identity = onionIdentity(block);
        for (std::size_t i = 1; i < shippedBlocks.size(); ++i) {
            if (onionIdentity(valuesFromText(*shipped_, shippedBlocks[i])) == identity) {
                out = shipped_->attachedComments(shipped_->stmts()[static_cast<std::size_t>(shippedBlocks[i])]);
                break;
            }
        }
    }
    out.append(headerLine(path, true));
    auto writeKey = [&](const QString& name, const SettingsValue& v) -> std::expected<void, SettingsArgError> {
        auto vl = valueLines(encodeTomlKey(name) + QStringLiteral(" = "), v, std::nullopt, false);
        if (!vl) return std::unexpected(vl.error());
        out += *vl;
        return {};
    };
    for (const EntryField& f : blockFields()) {
        const SettingsValue* v = find_entry(block, f.name);
        if (!v || v->is_none()) continue;
        if (auto r = writeKey(f.name, *v); !r) return std::unexpected(r.error());
    }
    for (const auto& [name, v] : block) {
        if (blockField(name) || v.is_none()) continue;
        if (auto r = writeKey(name, v); !r) return std::unexpected(r.error());
    }
    return out;
}

std::expected<QStringList, SettingsArgError> TomlEditor::editBlock(const TomlScan& scan, int blockIndex, bool first,
                                                                   const SettingsMap& oldValues,
                                                                   const SettingsMap& next) const {
    const TomlStmt& hdr = scan.stmts()[static_cast<std::size_t>(blockIndex)];
    const int start = first ? hdr.line : scan.attachedStart(hdr.line);
    const int end = scan.sectionEnd(blockIndex);
    const QStringList leading = scan.lines().mid(start, hdr.line - start);
    QStringList sub = scan.lines().mid(hdr.line, end - hdr.line + 1);
    const QStringList prefix = hdr.path + QStringList{QStringLiteral("#0")};

    // One-block sub-document: its keys' paths are the header's path, "#0" and the name.
    for (const auto& [name, v] : next) {
        if (v.is_none()) continue;
        const TomlScan s(TomlScan::join(sub, QStringLiteral("\n")));
        const auto k = s.key(prefix + QStringList{name});
        const SettingsValue* old = find_entry(oldValues, name);
        if (k && old && deepEquals(*old, v)) continue;
        const EntryField* field = blockField(name);
        if (!k && field && field->defaultValue && deepEquals(*field->defaultValue, v)) continue;
        sub = s.lines();
        if (k) {
            const TomlStmt& st = s.stmts()[static_cast<std::size_t>(*k)];
            auto vl = valueLines(st.lead, v, st.comment, st.endLine > st.line);
            if (!vl) return std::unexpected(vl.error());
            removeRange(sub, st.line, st.endLine);
            insertLines(sub, st.line, *vl);
        } else {
            auto vl = valueLines(encodeTomlKey(name) + QStringLiteral(" = "), v, std::nullopt, false);
            if (!vl) return std::unexpected(vl.error());
            const std::vector<int> keys = s.keysOf(0);
            const int at =
                keys.empty() ? s.stmts()[0].line + 1 : s.stmts()[static_cast<std::size_t>(keys.back())].endLine + 1;
            insertLines(sub, at, *vl);
        }
    }
    for (const EntryField& f : blockFields()) {
        const QString& name = f.name;
        const SettingsValue* given = find_entry(next, name);
        if (given && !given->is_none()) continue;
        const TomlScan s(TomlScan::join(sub, QStringLiteral("\n")));
        const auto k = s.key(prefix + QStringList{name});
        if (!k) continue;
        const SettingsValue* old = find_entry(oldValues, name);
        const bool holdsDefault = f.defaultValue && old && deepEquals(*old, *f.defaultValue);
        if (holdsDefault) continue;
        sub = s.lines();
        const TomlStmt& st = s.stmts()[static_cast<std::size_t>(*k)];
        removeRange(sub, s.attachedStart(st.line), st.endLine);
    }
    return leading + sub;
}

std::expected<void, SettingsArgError> TomlEditor::setTables(const QString& dottedKey,
                                                            const std::vector<SettingsMap>& blocks,
                                                            const std::optional<std::vector<SettingsMap>>& current) {
    const QStringList path = splitKey(dottedKey);
    {
        const TomlScan scan(text_);
        if (auto k = scan.key(path)) {
            if (blocks.empty()) return setValue(dottedKey, SettingsValue{SettingsList{}});
            QStringList lines = scan.lines();
            const TomlStmt& st = scan.stmts()[static_cast<std::size_t>(*k)];
            removeRange(lines, st.line, st.endLine);
            store(lines, scan.eol());
        }
    }
    const TomlScan scan(text_);
    QStringList lines = scan.lines();
    const std::vector<int> old = scan.arrayBlocks(path);

    // Range of one old block with its comments (not for the first block) and
    // the blank lines directly above.
    auto blockRange = [&](std::size_t i, bool withComments) {
        const TomlStmt& h = scan.stmts()[static_cast<std::size_t>(old[i])];
        int first = withComments ? scan.attachedStart(h.line) : h.line;
        while (first > 0 && isBlankLine(lines[first - 1])) --first;
        return std::pair{first, scan.sectionEnd(old[i])};
    };

    if (blocks.empty()) {
        for (std::size_t i = old.size(); i-- > 0;) {
            const auto [first, last] = blockRange(i, i != 0);
            removeRange(lines, first, last);
        }
        store(lines, scan.eol());
        return setValue(dottedKey, SettingsValue{SettingsList{}});
    }

    std::vector<SettingsMap> oldValues;
    std::vector<QString> oldIds;
    for (std::size_t i = 0; i < old.size(); ++i) {
        oldValues.push_back(current && current->size() > i ? (*current)[i] : valuesFromText(scan, old[i]));
        oldIds.push_back(onionIdentity(oldValues.back()));
    }
    std::vector<bool> taken(old.size(), false);
    QStringList joined;
    for (const SettingsMap& block : blocks) {
        const QString id = onionIdentity(block);
        std::optional<std::size_t> match;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (!taken[i] && oldIds[i] == id) {
                match = i;
                break;
            }
        }
        auto written =
            match ? editBlock(scan, old[*match], *match == 0, oldValues[*match], block) : newBlock(path, block);
        if (!written) return std::unexpected(written.error());
        if (match) taken[*match] = true;
        if (!joined.isEmpty()) joined.append(QString());
        joined += *written;
    }

    if (!old.empty()) {
        for (std::size_t i = old.size(); i-- > 1;) {
            const auto [first, last] = blockRange(i, true);
            removeRange(lines, first, last);
        }
        const TomlStmt& firstHdr = scan.stmts()[static_cast<std::size_t>(old[0])];
        removeRange(lines, firstHdr.line, scan.sectionEnd(old[0]));
        insertLines(lines, firstHdr.line, joined);
        store(lines, scan.eol());
        return {};
    }
    const QStringList parent = path.mid(0, path.size() - 1);
    const int parentIdx = parent.isEmpty() ? -1 : scan.tableIndex(parent);
    if (!parent.isEmpty() && parentIdx < 0) {
        appendTable(lines, parent, {});
        lines.append(QString());
        lines += joined;
    } else if (parent.isEmpty()) {
        dropTrailingBlanks(lines);
        if (!lines.isEmpty()) lines.append(QString());
        lines += joined;
    } else {
        insertLines(lines, scan.sectionEnd(parentIdx) + 1, QStringList{QString()} + joined);
    }
    store(lines, scan.eol());
    return {};
}

}  // namespace korvo::app::settings
