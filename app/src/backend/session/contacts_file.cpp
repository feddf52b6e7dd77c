/*
 * Writes the address book out as a JSON contacts file and brings such a file back in. An import
 * has three stages: the bytes are checked and turned into rows, the rows are compared with the
 * book to make a plan with counts for the user, and the plan is applied as one change of the
 * store. The first two stages touch neither the book nor the disk and report problems as a
 * refusal. The last stage looks at the list again as it then stands, because the book may have
 * changed since the plan was made.
 */
#include "session/contacts_file.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "history/wallet_history.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::core {
namespace {

using history::Json;

// Written into every export; on reading, a "format" member that is present must equal it exactly.
constexpr const char* kFormat = "mura-cash-contacts";
// UTF-16 units. A longer name is cut to this length, while an address or note over its own limit
// is dropped whole.
constexpr qsizetype kNameUnits = 256;
constexpr qsizetype kAddressUnits = 512;
constexpr qsizetype kNoteUnits = 8000;
// Code points, not UTF-16 units, so the cut never splits a surrogate pair.
constexpr qsizetype kShownNamePoints = 64;

std::unexpected<ContactsFileError> refuse(ContactsFileProblem p) { return std::unexpected(ContactsFileError{p}); }

// The value must already be known to be a string; for another type the JSON library throws.
QString textOf(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

std::string utf8(const QString& s) { return s.toStdString(); }

/// A trimmed text member no longer than `limit` units; none otherwise.
std::optional<QString> keptText(const Json& object, const char* key, qsizetype limit) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    // The limit applies after trimming, so blanks around a value don't count. An overlong value is
    // left out rather than cut, since a shortened address would be a different address.
    QString t = textOf(*it).trimmed();
    if (t.isEmpty() || t.size() > limit) return std::nullopt;
    return t;
}

/// A display name made one line and cleaned, cut to `points` code points.
QString shownName(const QString& name, qsizetype points) {
    const QString clean = cleanContactName(name);
    const QList<uint> cps = clean.toUcs4();
    if (cps.size() <= points) return clean;
    // The cut can fall just after a blank, hence the second trim. A name of 64 emoji outside the
    // basic plane is 128 UTF-16 units and is kept whole.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), points).trimmed();
}

// The form in which addresses of the book and of the file are compared: case and outer blanks
// don't matter. An absent value gives an empty string, so callers test for presence first.
QString key(const std::optional<QString>& v) { return v ? v->trimmed().toLower() : QString(); }

// One address that passes its own check is enough. A check that was not supplied counts as failed,
// so its kind of address never makes a row usable.
bool hasUsableAddress(const history::GuiContactRow& row, const history::AddressChecks& checks) {
    const auto ok = [](const std::optional<QString>& v, const std::function<bool(const QString&)>& test) {
        if (!v) return false;
        const QString t = v->trimmed();
        return !t.isEmpty() && test && test(t);
    };
    return ok(row.murabox, checks.murabox) || ok(row.http, checks.http) || ok(row.tor, checks.onion);
}

/// Whether the document holds more than `limit` values at its second level
/// (the elements of its contact list), counted on its bytes outside strings
/// before any tree of it is built; one pass, no allocation.
bool moreEntriesThan(std::string_view text, qint64 limit) {
    // In {"contacts":[{},{}]} the list opens at depth 2, its first brace counts one and the comma
    // back at depth 2 counts the second. An empty list counts nothing, as its closing bracket
    // follows directly. Other containers at that level add to the same total.
    qint64 entries = 0;
    bool inString = false;
    bool open = false;  // a second-level container just opened: its first value counts at the next byte
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // This must come before the quote and bracket handling below, because the first value may
        // itself be a string or a container that changes the state.
        if (open && depth == 2 && c != ']' && c != '}') {
            if (++entries > limit) return true;
        }
        open = false;
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth == 2) open = true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 2) {
            if (++entries > limit) return true;
        }
    }
    return false;
}

}  // namespace

QString ContactsFileError::text() const {
    switch (problem) {
        case ContactsFileProblem::notFile: return QStringLiteral("That file is not a contacts file.");
        case ContactsFileProblem::damaged: return QStringLiteral("The file could not be read. It may be damaged.");
        case ContactsFileProblem::newer:
            return QStringLiteral("This file was made by a newer Mura Razo. Update to import it.");
        case ContactsFileProblem::empty: return QStringLiteral("The file holds no contacts.");
        case ContactsFileProblem::otherNetwork:
            return QStringLiteral("These contacts are for another network. None can be used here.");
    }
    return {};
}

// Contacts with a blank name stay out, since the reader refuses a whole file as damaged for a
// single blank name. The order is kept.
std::vector<ContactFields> exportableContacts(const std::vector<ContactFields>& contacts) {
    std::vector<ContactFields> out;
    std::copy_if(contacts.begin(), contacts.end(), std::back_inserter(out),
                 [](const ContactFields& c) { return !c.name.trimmed().isEmpty(); });
    return out;
}

QByteArray encodeContactsFile(const std::vector<ContactFields>& contacts, const QString& network,
                              const QDateTime& time) {
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = 1;
    // The main network is left implicit; the reader puts "mainnet" back when a file has the format
    // mark but no network.
    if (network != QStringLiteral("mainnet")) doc["network"] = utf8(network);
    doc["exported"] = utf8(time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    Json list = Json::array();
    // The book's ids are not exported; an import gives each added contact a new one.
    for (const ContactFields& c : exportableContacts(contacts)) {
        Json o = Json::object();
        o["name"] = utf8(c.name);
        if (c.murabox) o["murabox"] = utf8(*c.murabox);
        if (c.http) o["http"] = utf8(*c.http);
        if (c.tor) o["tor"] = utf8(*c.tor);
        if (c.note) o["note"] = utf8(*c.note);
        list.push_back(std::move(o));
    }
    doc["contacts"] = std::move(list);
    return QByteArray::fromStdString(doc.dump(2));
}

QString contactsExportFileName(const QDateTime& time) {
    // The name carries the local date while "exported" is in UTC, so shortly after or before
    // midnight the two can differ by a day.
    return QStringLiteral("mura-cash-contacts-") + time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".json");
}

// The cheap checks on raw bytes come first, then the parse, then the header, then the rows. One
// malformed contact refuses the whole file, but an unusable address or note only loses that value.
std::expected<ContactsFile, ContactsFileError> readContactsFile(const QByteArray& bytes) {
    using P = ContactsFileProblem;
    if (bytes.size() > kContactsFileMaxBytes) return refuse(P::notFile);
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A file nested past any contacts file's shape is refused before a tree
    // of it is built; one with bytes after a NUL was cut or padded.
    if (text::jsonTooDeepAt(text) || bytes.contains('\0')) return refuse(P::damaged);
    // More contacts than any book can hold: no import of it could be saved,
    // and a tree of them would take far more memory than the file.
    if (moreEntriesThan(text, kContactBookMaxContacts)) return refuse(P::notFile);
    // The reader refuses malformed UTF-8 inside texts as well as bad JSON,
    // and keeps to time linear in the file however many keys it holds.
    const auto parsed = history::parseJson(text);
    if (!parsed || !parsed->is_object()) return refuse(P::notFile);
    const Json& doc = *parsed;
    const auto format = doc.find("format");
    const auto version = doc.find("version");
    const auto contacts = doc.find("contacts");
    const bool integerVersion = version != doc.end() && version->is_number_integer();
    if (format != doc.end()) {
        // A file without the format mark is still accepted when it has a contact array and an
        // integer version; with a wrong mark it is refused whatever else it holds.
        if (!format->is_string() || format->get<std::string>() != kFormat) return refuse(P::notFile);
    } else if (contacts == doc.end() || !contacts->is_array() || !integerVersion) {
        return refuse(P::notFile);
    }
    if (!integerVersion) return refuse(P::damaged);
    // Read by its own signedness: a huge unsigned version taken as signed could turn negative and
    // pass as old.
    const bool newer =
        version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1;
    // Tested before the contact list, so a newer file with a different shape is reported as newer
    // and not as damaged.
    if (newer) return refuse(P::newer);
    if (contacts == doc.end() || !contacts->is_array()) return refuse(P::damaged);
    if (contacts->empty()) return refuse(P::empty);

    ContactsFile file;
    for (const Json& element : *contacts) {
        if (!element.is_object()) return refuse(P::damaged);
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string()) return refuse(P::damaged);
        const QString written = textOf(*name);
        if (written.trimmed().isEmpty()) return refuse(P::damaged);
        history::GuiContactRow row;
        row.name = written.left(kNameUnits);
        row.murabox = keptText(element, "murabox", kAddressUnits);
        row.http = keptText(element, "http", kAddressUnits);
        row.tor = keptText(element, "tor", kAddressUnits);
        row.note = keptText(element, "note", kNoteUnits);
        // Judged by the keys, not by the kept values: a row whose "http" is blank or too long is
        // not name-only, and so goes through the address merge instead of being added by name.
        if (!element.contains("murabox") && !element.contains("http") && !element.contains("tor"))
            file.nameOnly.push_back(file.rows.size());
        file.rows.push_back(std::move(row));
    }
    const auto network = doc.find("network");
    // Without the format mark and a network text the network stays unset, and planning then skips
    // the network comparison.
    if (network != doc.end() && network->is_string() && !network->get<std::string>().empty())
        file.network = textOf(*network);
    else if (format != doc.end())
        file.network = QStringLiteral("mainnet");
    return file;
}

// Changes nothing: it sorts the rows into adds, fills and counts against the book as given.
// Name-only rows are matched by name, all others go to the history's planner by address.
std::expected<ContactsImportPlan, ContactsFileError> planContactsFile(
    const ContactsFile& file, const std::vector<ContactFields>& book, const history::AddressChecks& checks,
    const QString& network, const std::function<bool(const QString&)>& onOtherChain) {
    if (file.network && *file.network != network) return refuse(ContactsFileProblem::otherNetwork);
    QSet<QString> knownAddresses;
    QSet<QString> knownNames;
    for (const ContactFields& c : book) {
        for (const auto* a : {&c.murabox, &c.http, &c.tor})
            if (*a) knownAddresses.insert(key(*a));
        knownNames.insert(c.name.trimmed().toLower());
    }

    ContactsImportPlan plan;
    int savedWithoutAddress = 0;
    for (const history::GuiContactRow& row : file.rows) {
        // Only rows without a usable address are sorted here, to tell the user why each was
        // skipped. Name-only rows have no values and no murabox, so they fall through uncounted.
        if (hasUsableAddress(row, checks)) continue;
        QStringList values;
        for (const auto* a : {&row.murabox, &row.http, &row.tor})
            if (*a) values << key(*a);
        // Without the emptiness test a row with no addresses would count as saved, as all_of is
        // true for an empty list.
        const bool allKnown = !values.isEmpty() && std::all_of(values.begin(), values.end(), [&](const QString& v) {
            return knownAddresses.contains(v);
        });
        if (allKnown)
            ++savedWithoutAddress;
        else if (row.murabox && onOtherChain && onOtherChain(row.murabox->trimmed()))
            ++plan.otherNetworkRows;
    }
    // Refused only when every row belongs elsewhere; a mixed file goes on and reports the number.
    // The reader never returns a file without rows, so zero doesn't equal zero here.
    if (plan.otherNetworkRows == int(file.rows.size())) return refuse(ContactsFileProblem::otherNetwork);

    std::vector<history::ContactRec> newNamesOnly;
    std::vector<bool> isNameOnly(file.rows.size(), false);
    for (const std::size_t i : file.nameOnly) {
        isNameOnly[i] = true;
        const history::GuiContactRow& row = file.rows[i];
        const QString name = shownName(row.name, kShownNamePoints);
        if (name.isEmpty()) continue;
        const QString lower = name.toLower();
        if (knownNames.contains(lower)) {
            ++plan.alreadySaved;
            continue;
        }
        // Names taken from this file count as known too: "Ana" followed by "ana" gives one add and
        // one already saved.
        knownNames.insert(lower);
        history::ContactRec c;
        c.name = name;
        const QString note = history::cleanContactNote(row.note);
        if (!note.isEmpty()) c.note = note;
        newNamesOnly.push_back(std::move(c));
    }

    std::vector<history::GuiContactRow> merged;
    for (std::size_t i = 0; i < file.rows.size(); ++i)
        if (!isNameOnly[i]) merged.push_back(file.rows[i]);
    // Copies only the history's part of each contact, the type the planner takes.
    const std::vector<history::ContactRec> current(book.begin(), book.end());
    plan.merge = history::planGuiContacts(merged, current, checks);
    plan.merge.adds.insert(plan.merge.adds.end(), newNamesOnly.begin(), newNamesOnly.end());
    plan.alreadySaved += savedWithoutAddress;
    // The planner's skipped total includes the rows explained above, so they are taken out again:
    // 5 skipped, 2 of another network and 1 already saved leave 2 left out.
    plan.leftOut = plan.merge.skipped - plan.otherNetworkRows - savedWithoutAddress;
    return plan;
}

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& t) {
    if (!t) return std::nullopt;
    QString s = t->trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

/// The import's change on a list of `C` (the book's own records or the
/// history's): the fills by an index of ids, the adds cleaned as a save cleans.
template <class C>
int importInto(std::vector<C>& list, const std::vector<history::ContactRec>& adds,
               const std::vector<history::ContactRec>& fills, const std::function<QString()>& newId) {
    int done = 0;
    if (!fills.empty()) {
        QHash<QString, std::size_t> at;
        at.reserve(qsizetype(list.size()));
        // Runs backwards because a later insert replaces an earlier one: with a repeated id, the
        // first contact in the list gets the fill.
        for (std::size_t i = list.size(); i-- > 0;) at.insert(list[i].id, i);
        for (const history::ContactRec& fill : fills) {
            const auto it = at.constFind(fill.id);
            if (fill.id.isEmpty() || it == at.constEnd()) continue;
            // This reference and the index stay valid because nothing is appended until all fills
            // are done.
            C& mine = list[*it];
            const C before = mine;
            // Fills only what is absent or blank, so a value entered after planning is never
            // overwritten.
            const auto take = [](std::optional<QString>& have, const std::optional<QString>& offered) {
                if ((!have || have->trimmed().isEmpty()) && offered && !offered->trimmed().isEmpty())
                    have = offered->trimmed();
            };
            take(mine.murabox, fill.murabox);
            take(mine.http, fill.http);
            take(mine.tor, fill.tor);
            take(mine.note, fill.note);
            // Counts a contact only if a fill really changed it. Both sides are compared as the
            // history's record, so the test is the same for either list type.
            if (!(static_cast<const history::ContactRec&>(mine) == static_cast<const history::ContactRec&>(before)))
                ++done;
        }
    }
    for (const history::ContactRec& add : adds) {
        C c;
        c.name = cleanContactName(add.name);
        // A name that is empty once cleaned is passed over and not counted.
        if (c.name.isEmpty()) continue;
        c.id = newId();
        c.murabox = trimmedOrNone(add.murabox);
        c.http = trimmedOrNone(add.http);
        c.tor = trimmedOrNone(add.tor);
        const QString note = history::cleanContactNote(add.note);
        if (!note.isEmpty()) c.note = note;
        list.push_back(std::move(c));
        ++done;
    }
    return done;
}

}  // namespace

int importIntoContacts(std::vector<history::ContactRec>& list, const std::vector<history::ContactRec>& adds,
                       const std::vector<history::ContactRec>& fills, const std::function<QString()>& newId) {
    return importInto(list, adds, fills, newId);
}

QCoro::Task<ContactResult<int>> applyContactsImport(ContactStore& store, ContactsImportPlan plan) {
    // The plan is moved into the change, which therefore owns all it reads while it runs on the
    // worker thread.
    std::function<ContactResult<int>(std::vector<ContactFields>&)> change =
        [plan = std::move(plan)](std::vector<ContactFields>& list) -> ContactResult<int> {
        return importInto(list, plan.merge.adds, plan.merge.updates, [] { return history::randomHexId(); });
    };
    auto task = store.update<int>(std::move(change));
    auto done = co_await std::move(task);
    // The number of contacts added or filled, or the store's error, in which case none of the
    // import is kept.
    co_return done;
}

}  // namespace korvo::app::core
