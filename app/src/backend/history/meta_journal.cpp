/*
 * Turns edits of single entries into journal lines and reads a journal back into edits. A header
 * line binds the journal to one document through the digest of that document's bytes, and each
 * further line holds one change as a JSON object of values set and keys removed. A writer trims
 * the edits against the document in memory, then encodes what is left; a reader collects the
 * lines' edits and applies them in file order, so a later line wins over an earlier one. Nothing
 * here touches the disk: the callers pass bytes in and get bytes or results back.
 */
#include "history/meta_journal.hpp"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <initializer_list>

namespace korvo::app::history {
namespace {

// Written into the header; a journal with a higher number is reported as newer and its lines are
// not parsed.
constexpr std::uint64_t kJournalVersion = 1;

/// Whether `j` is an object whose keys are all among `allowed`.
bool onlyKeys(const Json& j, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return false;
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == a;
        if (!known) return false;
    }
    return true;
}

/// The keys a line removes from one section: an array of texts.
std::expected<std::vector<QString>, QString> removedKeys(const Json& j, const char* section) {
    std::vector<QString> out;
    const auto it = j.find(section);
    // A section left out means no removals, since the writer leaves out sections that would be
    // empty.
    if (it == j.end()) return out;
    if (!it->is_array()) return std::unexpected(QStringLiteral("the removed ") + section + " are not a list");
    for (const Json& k : *it) {
        if (!k.is_string()) return std::unexpected(QStringLiteral("a removed key is not a text"));
        out.push_back(QString::fromStdString(k.get<std::string>()));
    }
    return out;
}

// Removals go in first and set values after them, so a key present in both ends up set. An empty
// object gives no edits and is no error.
std::expected<MetaEdits, QString> editsFromJson(const Json& j) {
    if (!onlyKeys(j, {"set", "remove"})) return std::unexpected(QStringLiteral("not a change"));
    MetaEdits edits;
    if (const auto removed = j.find("remove"); removed != j.end()) {
        if (!onlyKeys(*removed, {"manual", "notes"})) return std::unexpected(QStringLiteral("unknown removals"));
        auto manual = removedKeys(*removed, "manual");
        if (!manual) return std::unexpected(manual.error());
        auto notes = removedKeys(*removed, "notes");
        if (!notes) return std::unexpected(notes.error());
        for (const QString& k : *manual) edits.manual[k] = std::nullopt;
        for (const QString& k : *notes) edits.notes[k] = std::nullopt;
    }
    if (const auto set = j.find("set"); set != j.end()) {
        // Only these two sections are copied into the edits below, so another one would be lost
        // silently if it were let through.
        if (!onlyKeys(*set, {"manual", "notes"})) return std::unexpected(QStringLiteral("unknown entries"));
        // The entries are read by the document's own reader, so a journal
        // holds nothing the document itself would refuse.
        auto read = metaFromJson(*set);
        if (!read) return std::unexpected(read.error().message);
        for (auto& [k, v] : read->manual) edits.manual[k] = std::move(v);
        for (auto& [k, v] : read->notes) edits.notes[k] = std::move(v);
    }
    return edits;
}

// Erases the edits that change nothing: a removal of a key that is not there, or a value equal to
// the current one. Removing a key that exists stays, as does setting a new one.
template <class Map, class Value>
void dropSame(Map& edits, const std::map<QString, Value>& current) {
    std::erase_if(edits, [&](const auto& edit) {
        const auto it = current.find(edit.first);
        if (!edit.second) return it == current.end();
        return it != current.end() && it->second == *edit.second;
    });
}

template <class Map, class Value>
void applySection(std::map<QString, Value>& current, const Map& edits) {
    for (const auto& [k, v] : edits) {
        if (v)
            current.insert_or_assign(k, *v);
        else
            current.erase(k);
    }
}

}  // namespace

void dropUnchanged(MetaEdits& edits, const Meta& meta) {
    dropSame(edits.manual, meta.manual);
    dropSame(edits.notes, meta.notes);
}

void applyEdits(Meta& meta, const MetaEdits& edits) {
    applySection(meta.manual, edits.manual);
    applySection(meta.notes, edits.notes);
}

QString documentDigest(std::string_view documentBytes, bool exists) {
    // No file gives an empty digest, while a file of zero bytes still gives a hash of 64 hex
    // digits, so the two states stay distinct.
    if (!exists) return {};
    const QByteArrayView bytes(documentBytes.data(), static_cast<qsizetype>(documentBytes.size()));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::string journalHeader(const QString& digest) {
    Json h = Json::object();
    h["journal"] = kJournalVersion;
    h["document"] = digest.toStdString();
    // The dump is compact and escapes line breaks inside texts, so the newline added here is the
    // only one and ends the line.
    return h.dump() + '\n';
}

std::expected<std::string, QString> journalLine(const MetaEdits& edits) {
    // The sections' keys come from maps: each is new to its object.
    Json set = Json::object();
    Json removed = Json::object();
    // Creates a section at its first entry, so one without entries is not written. The reference
    // points into an object that keeps its members in a vector: adding another section may move
    // it, so it is used at once and not kept.
    const auto section = [](Json& in, const char* name, Json::value_t type) -> Json& {
        if (!in.contains(name)) in[name] = Json(type);
        return in[name];
    };
    for (const auto& [k, v] : edits.manual) {
        if (v)
            appendMember(section(set, "manual", Json::value_t::object), k.toStdString(), toJson(*v));
        else
            section(removed, "manual", Json::value_t::array).push_back(k.toStdString());
    }
    for (const auto& [k, v] : edits.notes) {
        if (v)
            appendMember(section(set, "notes", Json::value_t::object), k.toStdString(), v->toStdString());
        else
            section(removed, "notes", Json::value_t::array).push_back(k.toStdString());
    }
    Json line = Json::object();
    if (!set.empty()) line["set"] = std::move(set);
    if (!removed.empty()) line["remove"] = std::move(removed);
    std::expected<std::string, QString> text;
    // An exception of the library while encoding becomes an error value, like a failure that the
    // encoder returns itself.
    try {
        text = encodeJson(line);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
    if (!text) return std::unexpected(text.error());
    return *text + '\n';
}

JournalRead readJournal(std::string_view bytes, const QString& digest) {
    JournalRead out;
    if (bytes.empty()) return out;
    const std::size_t headerEnd = bytes.find('\n');
    // `goodBytes` stays 0 here: not even the header can be kept, and a writer has to start again
    // with a new one.
    if (headerEnd == std::string_view::npos) {
        out.state = JournalRead::State::damagedTail;
        out.reason = QStringLiteral("its first line is cut short");
        return out;
    }
    const auto header = parseJson(bytes.substr(0, headerEnd));
    const Json* version = nullptr;
    if (header && header->is_object()) {
        const auto v = header->find("journal");
        // A negative number, a fraction or a text is not taken as a version, and the journal then
        // counts as foreign.
        if (v != header->end() && v->is_number_unsigned()) version = &*v;
    }
    if (!version) {
        out.state = JournalRead::State::foreign;
        out.reason = QStringLiteral("its first line is unreadable");
        return out;
    }
    // Checked before the digest, so a newer journal is reported as newer whichever document it
    // names; the store leaves such a file in place but moves a foreign one aside.
    if (version->get<std::uint64_t>() > kJournalVersion) {
        out.state = JournalRead::State::newer;
        out.reason = QStringLiteral("written by a newer version of the app");
        return out;
    }
    const auto named = header->find("document");
    if (named == header->end() || !named->is_string() || QString::fromStdString(named->get<std::string>()) != digest) {
        out.state = JournalRead::State::foreign;
        out.reason = QStringLiteral("it extends another document");
        return out;
    }
    std::size_t at = headerEnd + 1;
    // Counts the header with its newline, then grows only after a line is fully accepted. With a
    // header of 100 bytes, a good line of 40 and a fragment of 25, it ends at 140, the length to
    // cut the file to.
    out.goodBytes = at;
    for (int line = 2; at < bytes.size(); ++line) {
        const std::size_t end = bytes.find('\n', at);
        // A last line without its newline is refused even if its JSON is complete, because the
        // next line appended would run into it.
        if (end == std::string_view::npos) {
            out.state = JournalRead::State::damagedTail;
            out.reason = QStringLiteral("line %1 is cut short").arg(line);
            return out;
        }
        const auto parsed = parseJson(bytes.substr(at, end - at));
        std::expected<MetaEdits, QString> edits =
            parsed ? editsFromJson(*parsed) : std::expected<MetaEdits, QString>(std::unexpected(parsed.error()));
        // Reading stops at the first bad line, and later ones are not tried: they were written on
        // top of the change that is lost.
        if (!edits) {
            out.state = JournalRead::State::damagedTail;
            out.reason = QStringLiteral("line %1 is unreadable (%2)").arg(line).arg(edits.error());
            return out;
        }
        out.edits.push_back(std::move(*edits));
        at = end + 1;
        out.goodBytes = at;
    }
    return out;
}

}  // namespace korvo::app::history
