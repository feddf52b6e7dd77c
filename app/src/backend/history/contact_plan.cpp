/*
 * Plans how contacts read from a file join the stored ones, applies such a plan for backups, and
 * carries favourites over. The planner cleans each row, checks its addresses and looks them up in
 * an index of holders, then adds a contact or fills gaps in a working copy; it changes none of its
 * input. The backup merge turns its contacts into such rows, writes the resulting plan into the
 * caller's list and gives the added contacts their ids. Favourites are matched against whatever
 * list is passed in, so contacts added by a merge are found only when the merged list is given.
 */
#include "history/contact_plan.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>

namespace korvo::app::history {
namespace {

// The values index the arrays of addresses and holders below, so they must stay 0 to 2 without
// gaps. The order in kKinds also decides which address stands in for a missing name.
enum Kind { kMurabox = 0, kHttp = 1, kTor = 2 };
constexpr std::array<Kind, 3> kKinds{kMurabox, kHttp, kTor};

std::optional<QString>& slot(ContactRec& c, Kind k) { return k == kMurabox ? c.murabox : k == kHttp ? c.http : c.tor; }
const std::optional<QString>& slot(const ContactRec& c, Kind k) {
    return k == kMurabox ? c.murabox : k == kHttp ? c.http : c.tor;
}

/// The text by which two addresses of a kind are the same.
QString keyOf(Kind k, const QString& address) {
    const QString t = address.trimmed();
    // The relay after the @ does not count: the same key at two relays is one address. Case is
    // kept here, unlike for the other two kinds.
    if (k == kMurabox) return t.section(QLatin1Char('@'), 0, 0);
    if (k == kTor) return t.toLower();
    QString h = t;
    while (h.endsWith(QLatin1Char('/'))) h.chop(1);
    return h.toLower();
}

// A missing or blank stored address equals nothing, so two empty fields do not make a match.
bool same(Kind k, const std::optional<QString>& a, const QString& b) {
    return a && !a->trimmed().isEmpty() && keyOf(k, *a) == keyOf(k, b);
}

// Counts code points and not UTF-16 units, so a character outside the basic plane is not split in
// half. Text within the limit comes back untouched; a cut one is trimmed and can end up shorter
// than n.
QString cut(const QString& text, int n) {
    const QList<uint> cps = text.toUcs4();
    if (cps.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n).trimmed();
}

QString cleanLine(const QString& line) {
    QString out;
    for (char32_t cp : line.toUcs4()) {
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
        // Soft hyphens, zero-width characters and direction marks vanish without leaving a space,
        // while control characters become one: a tab between a and b gives "a b", a zero-width
        // space gives "ab". Runs of spaces are folded afterwards, so those made here are folded
        // too.
        const bool invisible = cp == 0xAD || cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
                               (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
                               (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
        if (invisible) continue;
        if (control || cp == 0xA0 || cp == 0x3000) cp = U' ';
        out += QString::fromUcs4(&cp, 1);
    }
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

/// A bare relay key with the relay's domain and, unless it is 443, port.
QString completedRelay(const QString& key, const RelayCompletion& relay) {
    // A blank domain counts as none and falls back to the default. Key K with domain D and port
    // 8443 becomes K@d:8443; with port 443 or no port it is K@d.
    const QString given = relay.muraboxDomain.value_or(QString()).trimmed().toLower();
    const QString domain = given.isEmpty() ? relay.defaultDomain : given;
    const bool plainPort = !relay.muraboxPort || *relay.muraboxPort == 443;
    return key + QLatin1Char('@') + domain + (plainPort ? QString() : QStringLiteral(":%1").arg(*relay.muraboxPort));
}

ContactAddressKind kindOf(Kind k) {
    return k == kMurabox ? ContactAddressKind::murabox
           : k == kHttp  ? ContactAddressKind::http
                         : ContactAddressKind::tor;
}

/// The row's accepted addresses by kind, and how many it had to leave out.
Kind kindFrom(ContactAddressKind k) {
    // The reverse of kindOf. Both treat whatever is neither murabox nor http as tor, so a new kind
    // has to be added to both.
    return k == ContactAddressKind::murabox ? kMurabox : k == ContactAddressKind::http ? kHttp : kTor;
}

/// A row's addresses: at most one of each kind, the kinds in the order first
/// found, and the number of further, different addresses of a kind it held.
struct RowAddresses {
    std::array<std::optional<QString>, 3> of;
    std::vector<Kind> order;
    int leftOut{0};
};

RowAddresses addressesOf(const GuiContactRow& row, const AddressChecks& checks,
                         const std::optional<RelayCompletion>& relay) {
    RowAddresses out;
    // When two fields turn out to hold addresses of one kind, the earlier field in this list wins.
    const std::array<std::pair<Kind, const std::optional<QString>*>, 3> fields{
        {{kMurabox, &row.murabox}, {kHttp, &row.http}, {kTor, &row.tor}}};
    for (const auto& [field, value] : fields) {
        if (!*value) continue;
        QString t = (*value)->trimmed();
        if (t.isEmpty()) continue;
        Kind k = field;
        // The recipient check may file an address under another kind than its field, so one
        // entered in the wrong field still lands in the right slot.
        if (checks.recipient) {
            const auto [kind, address] = checks.recipient(t);
            k = kindFrom(kind);
            t = address;
        }
        // The relay is filled in before the check below, which therefore sees the completed
        // address.
        if (k == kMurabox && relay && !t.contains(QLatin1Char('@'))) t = completedRelay(t, *relay);
        const auto& test = k == kMurabox ? checks.murabox : k == kHttp ? checks.http : checks.onion;
        // A kind without a check is refused, not let through. Refused addresses are not counted as
        // left out.
        if (!test || !test(t)) continue;
        if (out.of[k]) {
            if (keyOf(k, *out.of[k]) != keyOf(k, t)) ++out.leftOut;
            continue;
        }
        out.of[k] = t;
        out.order.push_back(k);
    }
    return out;
}

// The planner's working copy of a contact and its place in the plan. An addIndex of 0 or more
// marks a contact this plan creates, an updateIndex of 0 or more a stored one already listed as
// changed; at most one of them is set. Indexes stay valid while the plan's vectors grow, which
// pointers would not.
struct Entry {
    ContactRec contact;
    int addIndex{-1};
    int updateIndex{-1};
};

}  // namespace

QString cleanContactNote(const std::optional<QString>& note) {
    if (!note) return QString();
    QString t = *note;
    // Pairs go first; otherwise a single Windows line end would become two newlines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // Cleaned line by line, since cleanLine would turn the newlines themselves into spaces. Lines
    // of nothing but spaces become empty, which lets the pattern below see them as blank and leave
    // at most one in a row.
    for (QString& l : lines) l = cleanLine(l);
    QString joined = lines.join(QLatin1Char('\n'));
    static const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
    joined.replace(blankRuns, QStringLiteral("\n\n"));
    return cut(joined.trimmed(), 1000);
}

GuiContactPlan planGuiContacts(const std::vector<GuiContactRow>& rows, const std::vector<ContactRec>& contacts,
                               const AddressChecks& checks, const std::optional<RelayCompletion>& relay) {
    GuiContactPlan plan;
    std::vector<Entry> work;
    work.reserve(contacts.size() + rows.size());
    // The first contact holding each address, by kind: a file of thousands
    // of rows is matched in time linear in its size. A contact only ever
    // gains addresses, so an entry, once made, stays true.
    std::array<QHash<QString, int>, 3> holders;
    auto hold = [&](Kind k, const std::optional<QString>& address, int at) {
        if (!address || address->trimmed().isEmpty()) return;
        const QString key = keyOf(k, *address);
        // The first holder keeps the address, so where two stored contacts share one, rows go to
        // the earlier.
        if (!holders[k].contains(key)) holders[k].insert(key, at);
    };
    auto holdAll = [&](int at) {
        for (Kind k : kKinds) hold(k, slot(work[static_cast<std::size_t>(at)].contact, k), at);
    };
    for (const ContactRec& c : contacts) {
        work.push_back({c, -1, -1});
        holdAll(static_cast<int>(work.size()) - 1);
    }
    auto holderOf = [&](Kind k, const QString& address) -> int { return holders[k].value(keyOf(k, address), -1); };
    for (const GuiContactRow& row : rows) {
        const RowAddresses found = addressesOf(row, checks, relay);
        const auto& addresses = found.of;
        if (found.order.empty()) {
            ++plan.skipped;
            continue;
        }
        plan.leftOut += found.leftOut;
        const QString note = cleanContactNote(row.note);
        int owner = -1;
        // The first address with a holder decides the owner, even if the others belong elsewhere.
        // Say a row's murabox address is held by contact 0 and its http address by contact 1:
        // contact 0 is the owner, and the http address stays with contact 1 and counts as left
        // out.
        for (Kind k : found.order) {
            if ((owner = holderOf(k, *addresses[k])) >= 0) break;
        }
        if (owner < 0) {
            ContactRec c;
            c.name = cut(cleanLine(row.name), 64);
            if (c.name.isEmpty()) {
                for (Kind k : kKinds) {
                    if (addresses[k]) {
                        c.name = cut(*addresses[k], 64);
                        break;
                    }
                }
            }
            for (Kind k : kKinds) slot(c, k) = addresses[k];
            if (!note.isEmpty()) c.note = note;
            plan.adds.push_back(c);
            work.push_back({c, static_cast<int>(plan.adds.size()) - 1, -1});
            // Indexing the new contact at once lets later rows of the same file merge into it
            // instead of adding it twice.
            holdAll(static_cast<int>(work.size()) - 1);
            continue;
        }
        bool changed = false;
        for (Kind k : found.order) {
            auto& mine = slot(work[static_cast<std::size_t>(owner)].contact, k);
            // Only an empty slot is filled. An address the contact already has is kept, and a
            // different one from the row is just counted.
            if (!mine || mine->trimmed().isEmpty()) {
                const int holder = holderOf(k, *addresses[k]);
                if (holder < 0 || holder == owner) {
                    mine = addresses[k];
                    hold(k, mine, owner);
                    changed = true;
                    const Entry& e = work[static_cast<std::size_t>(owner)];
                    // Reported for stored contacts only; one created by this plan shows all its
                    // addresses in its add.
                    if (e.addIndex < 0) plan.newAddresses.push_back({*addresses[k], kindOf(k), e.contact.name});
                } else {
                    ++plan.leftOut;
                }
            } else if (!same(k, mine, *addresses[k])) {
                ++plan.leftOut;
            }
        }
        Entry& e = work[static_cast<std::size_t>(owner)];
        if (!note.isEmpty() && e.contact.note.value_or(QString()).trimmed().isEmpty()) {
            e.contact.note = note;
            changed = true;
        }
        if (!changed) {
            ++plan.already;
            continue;
        }
        ++plan.merged;
        // The changed copy replaces its earlier version in the plan, so a contact touched by
        // several rows is listed once, with everything gathered so far. The merged count still
        // rises for each such row.
        if (e.addIndex >= 0) {
            plan.adds[static_cast<std::size_t>(e.addIndex)] = e.contact;
        } else if (e.updateIndex >= 0) {
            plan.updates[static_cast<std::size_t>(e.updateIndex)] = e.contact;
        } else {
            plan.updates.push_back(e.contact);
            e.updateIndex = static_cast<int>(plan.updates.size()) - 1;
        }
    }
    return plan;
}

namespace {

QStringList addressKeys(const ContactRec& c) {
    QStringList keys;
    for (Kind k : kKinds) {
        const auto& a = slot(c, k);
        // Coarser than keyOf: kinds are not told apart, every address is lowercased and cut at the
        // @, and slashes at the end stay. Keys from here and from keyOf must not be looked up in
        // each other's indexes.
        if (a && !a->trimmed().isEmpty()) keys.append(a->trimmed().toLower().section(QLatin1Char('@'), 0, 0));
    }
    return keys;
}

bool sharesAddress(const ContactRec& fileContact, const ContactRec& c) {
    const QStringList theirs = addressKeys(fileContact);
    const QStringList mine = addressKeys(c);
    return std::any_of(mine.begin(), mine.end(), [&](const QString& k) { return theirs.contains(k); });
}

/// The first position in `list` whose contact holds each address key.
template <class List, class Contact>
QHash<QString, int> firstByAddress(const List& list, Contact contactAt) {
    QHash<QString, int> out;
    for (int i = 0; i < int(list.size()); ++i)
        for (const QString& k : addressKeys(contactAt(list[static_cast<std::size_t>(i)])))
            if (!out.contains(k)) out.insert(k, i);
    return out;
}

/// The first of the indexed positions sharing an address with `c`; -1 for none.
int firstSharing(const QHash<QString, int>& index, const ContactRec& c) {
    int first = -1;
    for (const QString& k : addressKeys(c)) {
        const int at = index.value(k, -1);
        // The lowest position wins, whichever address led to it, so the result does not depend on
        // the order of the kinds.
        if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    return first;
}

}  // namespace

// Contacts without an address can be matched by id alone and are added directly; the others go
// through the planner. The result counts contacts added and updated, and the list is changed in
// place.
int mergeBackupContacts(std::vector<ContactRec>& current, const std::vector<ContactRec>& fileContacts,
                        const AddressChecks& checks, const std::function<QString()>& newId) {
    int count = 0;
    // These point into fileContacts, which stays unchanged for the whole call.
    std::vector<const ContactRec*> aside;
    QSet<QString> ids;
    for (const ContactRec& c : current) ids.insert(c.id);
    for (const ContactRec& f : fileContacts) {
        const QString name = f.name.trimmed();
        if (name.isEmpty()) continue;
        if (!addressKeys(f).isEmpty()) {
            aside.push_back(&f);
            continue;
        }
        const QString id = f.id.trimmed();
        // With no address to match by, a contact whose id is missing or already present is passed
        // over.
        if (!id.isEmpty() && !ids.contains(id)) {
            ContactRec c;
            c.id = id;
            c.name = name;
            c.note = f.note ? std::optional<QString>(f.note->trimmed()) : std::nullopt;
            if (c.note && c.note->isEmpty()) c.note.reset();
            current.push_back(c);
            ids.insert(id);
            ++count;
        }
    }
    std::vector<GuiContactRow> rows;
    for (const ContactRec* f : aside) rows.push_back({f->name, f->murabox, f->http, f->tor, f->note});
    const GuiContactPlan plan = planGuiContacts(rows, current, checks);
    // The plan holds copies, not positions, so an updated contact is found again by its id. The
    // positions hold because nothing is appended until the updates are written.
    QHash<QString, std::vector<std::size_t>> byId;
    for (std::size_t i = 0; i < current.size(); ++i) byId[current[i].id].push_back(i);
    for (const ContactRec& u : plan.updates) {
        for (const std::size_t i : byId.value(u.id)) current[i] = u;
        ++count;
    }
    const QHash<QString, int> asideByAddress =
        firstByAddress(aside, [](const ContactRec* f) -> const ContactRec& { return *f; });
    for (ContactRec add : plan.adds) {
        // Rows carry no id, so an added contact gets one back through the first file contact
        // sharing an address with it. If that id is blank or taken, a new one is made, and each id
        // is noted so that later adds cannot reuse it.
        const int from = firstSharing(asideByAddress, add);
        const QString id = from >= 0 ? aside[static_cast<std::size_t>(from)]->id.trimmed() : QString();
        add.id = !id.isEmpty() && !ids.contains(id) ? id : newId();
        ids.insert(add.id);
        current.push_back(add);
        ++count;
    }
    return count;
}

// Gives the ids in the current list that stand for the file's favourites, in the file's order and
// each once. A favourite without a contact in the file, or without a match in the list, is
// dropped.
std::vector<QString> favouritesIn(const std::vector<QString>& fileFavourites,
                                  const std::vector<ContactRec>& fileContacts, const std::vector<ContactRec>& current) {
    std::vector<QString> out;
    QHash<QString, std::size_t> fileById;
    for (std::size_t i = 0; i < fileContacts.size(); ++i)
        if (!fileById.contains(fileContacts[i].id)) fileById.insert(fileContacts[i].id, i);
    QHash<QString, std::vector<std::size_t>> currentById;
    for (std::size_t i = 0; i < current.size(); ++i) currentById[current[i].id].push_back(i);
    const QHash<QString, int> currentByAddress =
        firstByAddress(current, [](const ContactRec& c) -> const ContactRec& { return c; });
    QSet<QString> taken;
    for (const QString& id : fileFavourites) {
        const auto f = fileById.constFind(id);
        if (f == fileById.constEnd()) continue;
        const ContactRec& fileContact = fileContacts[*f];
        const bool withAddress = !addressKeys(fileContact).isEmpty();
        const ContactRec* found = nullptr;
        for (const std::size_t i : currentById.value(id)) {
            // An equal id is not enough when the file contact has addresses: the same id may
            // belong to someone else here, so one address must agree as well. Without addresses
            // the id decides alone.
            if (!withAddress || sharesAddress(fileContact, current[i])) {
                found = &current[i];
                break;
            }
        }
        if (!found) {
            // Catches contacts that live under another id here, as after a merge by address. A
            // contact without addresses has no keys and gets -1.
            const int at = firstSharing(currentByAddress, fileContact);
            if (at >= 0) found = &current[static_cast<std::size_t>(at)];
        }
        // Two favourites of the file may have become one contact, which is then listed once.
        if (found && !taken.contains(found->id)) {
            taken.insert(found->id);
            out.push_back(found->id);
        }
    }
    return out;
}

}  // namespace korvo::app::history
