/*
 * Writes the device book to JSON, reads it back, and makes changed copies of it. Reading has three
 * outcomes: a value, none for a record whose identifying parts are damaged, and an error that
 * travels up and ends the read of the whole book. The book's reader calls the readers of devices,
 * holds and proposals, and each device's reader does the same for its pending pairings. Each
 * writer and its reader share key names as plain text, so a key has to change in both. Changes to
 * devices and proposals return a new value and leave the old one as it was.
 */
#include "devices/device_book.hpp"

#include <algorithm>
#include <array>

#include "history/wallet_history.hpp"

namespace korvo::app::devices {

namespace {

// Indexed by the enumerator's value, so the order must follow AnnouncedState. The words are also
// what a stored book holds: after renaming one, entries written under the old word are dropped
// when read.
constexpr std::array<const char*, 4> kAnnounced{"sent", "finalized", "posted", "ended"};

// Searches in list order, so with a repeated key the first entry wins. The value is returned as a
// copy and stays valid when the list changes.
template <class T>
std::optional<T> find(const std::vector<std::pair<QString, T>>& list, const QString& key) {
    for (const auto& [k, v] : list)
        if (k == key) return v;
    return std::nullopt;
}

/// A list of records read one by one; a damaged element is skipped.
template <class T, class Read>
std::expected<std::vector<T>, DeviceReadError> recordsAt(const Json& object, const char* key, Read read) {
    std::vector<T> out;
    // An absent key counts as an empty list, so a book written before the key existed still reads.
    if (absentAt(object, key)) return out;
    const Json& v = object.at(key);
    if (!v.is_array()) return std::unexpected(DeviceReadError{QStringLiteral("\"%1\" is not a list").arg(key)});
    for (const auto& e : v) {
        auto r = read(e);
        // The outer result is checked first: an error abandons the list, while a good result
        // holding none only leaves that element out.
        if (!r) return std::unexpected(r.error());
        if (*r) out.push_back(std::move(**r));
    }
    return out;
}

Json timeOrNull(const std::optional<Millis>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

// The bounds-checked at() throws for a state beyond the table instead of reading past its end.
QString announcedStateName(AnnouncedState s) { return QLatin1String(kAnnounced.at(static_cast<std::size_t>(s))); }

std::optional<AnnouncedState> announcedStateNamed(const QString& name) {
    for (std::size_t i = 0; i < kAnnounced.size(); ++i)
        if (name == QLatin1String(kAnnounced[i])) return static_cast<AnnouncedState>(i);
    return std::nullopt;
}

QString randomHexId() { return history::randomHexId(); }

// ---------------------------------------------------------------- pending pairings and proposals

Json PendingPairing::toJson() const {
    Json j = Json::object();
    j["server"] = server.toStdString();
    j["id"] = id.toStdString();
    j["inviter"] = inviter;
    j["at"] = at;
    j["replaces"] = textOrNull(replaces);
    j["ok"] = ok;
    return j;
}

DeviceRead<PendingPairing> PendingPairing::fromJson(const Json& v) {
    if (!v.is_object()) return std::optional<PendingPairing>{};
    const auto server = v.find("server");
    const auto id = v.find("id");
    // Without both a server and an id the pairing cannot be used, so it reads as none and
    // recordsAt skips it. A bad "replaces" further down is an error instead and stops the read.
    if (server == v.end() || !server->is_string() || id == v.end() || !id->is_string())
        return std::optional<PendingPairing>{};
    PendingPairing p;
    p.server = QString::fromStdString(server->get<std::string>());
    p.id = QString::fromStdString(id->get<std::string>());
    p.inviter = trueAt(v, "inviter");
    p.ok = trueAt(v, "ok");
    // An absent or unreadable time becomes 0 and does not cost the pairing.
    p.at = v.contains("at") ? timeOf(v.at("at")).value_or(0) : 0;
    auto replaces = textAt(v, "replaces");
    if (!replaces) return std::unexpected(replaces.error());
    p.replaces = std::move(*replaces);
    return std::optional(std::move(p));
}

// The accepted ids form a set, so accepting twice for one device changes nothing. The caller must
// store the returned copy, since this proposal stays as it is.
ServerProposal ServerProposal::accept(const QString& deviceId) const {
    ServerProposal p = *this;
    p.accepted.insert(deviceId);
    return p;
}

Json ServerProposal::toJson() const {
    Json j = Json::object();
    j["servers"] = textList(servers);
    j["version"] = version;
    j["here"] = here;
    // A QSet has no fixed iteration order. Sorting makes equal proposals serialize to the same
    // text.
    QStringList ids(accepted.begin(), accepted.end());
    ids.sort();
    j["accepted"] = textList(ids);
    return j;
}

DeviceRead<ServerProposal> ServerProposal::fromJson(const Json& v) {
    if (!v.is_object()) return std::optional<ServerProposal>{};
    ServerProposal p;
    auto servers = textListAt(v, "servers");
    if (!servers) return std::unexpected(servers.error());
    p.servers = std::move(*servers);
    auto version = numberAt(v, "version");
    if (!version) return std::unexpected(version.error());
    // The result is an optional inside an expected: the error was handled above, and a missing
    // number becomes 0.
    p.version = version->value_or(0);
    p.here = trueAt(v, "here");
    auto accepted = textListAt(v, "accepted");
    if (!accepted) return std::unexpected(accepted.error());
    p.accepted = QSet<QString>(accepted->begin(), accepted->end());
    return std::optional(std::move(p));
}

// ---------------------------------------------------------------- linked devices

QStringList LinkedDevice::servers() const {
    QStringList out;
    for (const auto& [server, id] : pairings) out.append(server);
    return out;
}

// Pending pairings count too, which lets deviceOfPairing find the device for a pairing that is not
// yet among its settled ones.
QStringList LinkedDevice::pairingIds() const {
    QStringList out;
    for (const auto& [server, id] : pairings) out.append(id);
    for (const auto& p : pending) out.append(p.id);
    return out;
}

// Looks at settled pairings only; a server with just a pending pairing gives none.
std::optional<QString> LinkedDevice::pairingOn(const QString& server) const { return find(pairings, server); }

Json LinkedDevice::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    Json p = Json::object();
    for (const auto& [server, pairing] : pairings) p[server.toStdString()] = pairing.toStdString();
    j["pairings"] = std::move(p);
    j["linked"] = linkedAt;
    j["seen"] = timeOrNull(lastSeen);
    j["out"] = seqOut;
    j["in"] = seqIn;
    // JSON object keys are text, so each sequence number is written in decimal and parsed back in
    // fromJson.
    Json w = Json::object();
    for (const auto& [seq, entry] : waiting)
        w[std::to_string(seq)] = Json{{"json", entry.json.toStdString()}, {"at", entry.at}};
    j["waiting"] = std::move(w);
    j["ids"] = textList(seenIds);
    Json pend = Json::array();
    for (const auto& pp : pending) pend.push_back(pp.toJson());
    j["pending"] = std::move(pend);
    j["relay"] = textOrNull(relay);
    return j;
}

DeviceRead<LinkedDevice> LinkedDevice::fromJson(const Json& v, Millis now) {
    if (!v.is_object() || !v.contains("id") || !isHexId(v.at("id"))) return std::optional<LinkedDevice>{};
    const auto name = v.find("name");
    if (name == v.end() || !name->is_string()) return std::optional<LinkedDevice>{};
    LinkedDevice d;
    d.id = QString::fromStdString(v.at("id").get<std::string>());
    d.name = QString::fromStdString(name->get<std::string>());
    // A missing or non-object "pairings" leaves the device with no pairings and does not reject
    // it.
    if (const auto p = v.find("pairings"); p != v.end() && p->is_object())
        for (const auto& [server, pairing] : p->items())
            d.pairings.emplace_back(QString::fromStdString(server), textOf(pairing));
    d.linkedAt = v.contains("linked") ? timeOf(v.at("linked")).value_or(0) : 0;
    if (v.contains("seen")) d.lastSeen = timeOf(v.at("seen"));
    // A missing counter starts at 0, but an error from numberAt ends the read, so a damaged
    // counter is not quietly restarted.
    auto out = numberAt(v, "out");
    if (!out) return std::unexpected(out.error());
    d.seqOut = out->value_or(0);
    auto in = numberAt(v, "in");
    if (!in) return std::unexpected(in.error());
    d.seqIn = in->value_or(0);
    if (const auto w = v.find("waiting"); w != v.end() && w->is_object())
        for (const auto& [key, entry] : w->items()) {
            bool ok = false;
            const std::int64_t seq = QString::fromStdString(key).toLongLong(&ok);
            // One bad entry is skipped alone: a key such as "12" is kept, while "x" or an entry
            // without its text is dropped.
            if (!ok || !entry.is_object() || !entry.contains("json") || !entry.at("json").is_string()) continue;
            const auto at = entry.find("at");
            // A notice without a usable time is dated now, so it counts as freshly queued and not
            // as waiting since time 0.
            const Millis when = at != entry.end() && at->is_number() ? timeOf(*at).value_or(now) : now;
            d.waiting[seq] = WaitingNotice{when, QString::fromStdString(entry.at("json").get<std::string>())};
        }
    auto ids = textListAt(v, "ids");
    if (!ids) return std::unexpected(ids.error());
    d.seenIds = std::move(*ids);
    auto pending = recordsAt<PendingPairing>(v, "pending", [](const Json& e) { return PendingPairing::fromJson(e); });
    if (!pending) return std::unexpected(pending.error());
    d.pending = std::move(*pending);
    auto relay = textAt(v, "relay");
    if (!relay) return std::unexpected(relay.error());
    d.relay = std::move(*relay);
    return std::optional(std::move(d));
}

// ---------------------------------------------------------------- the book

DeviceBook DeviceBook::fresh(const QString& name) {
    // Only the id and name are set; the other fields keep their defaults. Each call draws a new
    // id, so a second fresh book is a different installation to its peers.
    DeviceBook b;
    b.id = randomHexId();
    b.deviceName = name;
    return b;
}

// The pointer leads into this book's own vector. It dangles once the book is replaced or the list
// grows, so copy the device before storing a changed book.
const LinkedDevice* DeviceBook::device(const QString& deviceId) const {
    const auto it =
        std::find_if(devices.begin(), devices.end(), [&](const LinkedDevice& d) { return d.id == deviceId; });
    return it == devices.end() ? nullptr : &*it;
}

const LinkedDevice* DeviceBook::removingDevice(const QString& deviceId) const {
    const auto it =
        std::find_if(removing.begin(), removing.end(), [&](const LinkedDevice& d) { return d.id == deviceId; });
    return it == removing.end() ? nullptr : &*it;
}

// Searches linked devices only; a pairing of a device under "removing" is not found here.
const LinkedDevice* DeviceBook::deviceOfPairing(const QString& pairingId) const {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const LinkedDevice& d) { return d.pairingIds().contains(pairingId); });
    return it == devices.end() ? nullptr : &*it;
}

// A device with the same id is replaced in place and keeps its position; an unknown one goes to
// the end.
DeviceBook DeviceBook::withDevice(const LinkedDevice& d) const {
    DeviceBook b = *this;
    const auto it =
        std::find_if(b.devices.begin(), b.devices.end(), [&](const LinkedDevice& x) { return x.id == d.id; });
    if (it == b.devices.end())
        b.devices.push_back(d);
    else
        *it = d;
    return b;
}

DeviceBook DeviceBook::withoutDevice(const QString& deviceId) const {
    DeviceBook b = *this;
    std::erase_if(b.devices, [&](const LinkedDevice& d) { return d.id == deviceId; });
    return b;
}

Json DeviceBook::toJson() const {
    Json j = Json::object();
    j["v"] = 1;
    j["id"] = id.toStdString();
    j["name"] = deviceName.toStdString();
    // Pairs of key and pointer let one loop write both lists without copying them.
    for (auto [key, list] : {std::pair{"devices", &devices}, std::pair{"removing", &removing}}) {
        Json a = Json::array();
        for (const auto& d : *list) a.push_back(d.toJson());
        j[key] = std::move(a);
    }
    Json h = Json::array();
    for (const auto& hold : holds) h.push_back(hold.toJson());
    j["holds"] = std::move(h);
    j["servers"] = textList(servers);
    j["serversVersion"] = serversVersion;
    j["proposal"] = proposal ? proposal->toJson() : Json(nullptr);
    j["paused"] = paused;
    Json a = Json::object();
    for (const auto& [key, state] : announced) a[key.toStdString()] = announcedStateName(state).toStdString();
    j["announced"] = std::move(a);
    Json o = Json::array();
    for (const auto& e : outbox) o.push_back(Json{{"dev", e.deviceId.toStdString()}, {"json", e.json.toStdString()}});
    j["outbox"] = std::move(o);
    j["removedBy"] = textOrNull(removedBy);
    j["relaySent"] = textOrNull(relaySent);
    j["relayAsk"] = textOrNull(relayAsk);
    j["relayKept"] = textOrNull(relayKept);
    j["anchorSent"] = textOrNull(anchorSent);
    j["anchorHeard"] = textOrNull(anchorHeard);
    Json r = Json::object();
    for (const auto& [slate, outputs] : theirReceives) r[slate.toStdString()] = textList(outputs);
    j["theirReceives"] = std::move(r);
    return j;
}

DeviceRead<DeviceBook> DeviceBook::fromJson(const Json& v, Millis now) {
    // A book without a valid id or a name reads as none as a whole, since nothing below could be
    // tied to an installation.
    if (!v.is_object() || !v.contains("id") || !isHexId(v.at("id"))) return std::optional<DeviceBook>{};
    const auto name = v.find("name");
    if (name == v.end() || !name->is_string()) return std::optional<DeviceBook>{};
    DeviceBook b;
    b.id = QString::fromStdString(v.at("id").get<std::string>());
    b.deviceName = QString::fromStdString(name->get<std::string>());
    // Carries the current time down to each device, where it dates waiting notices that lack one.
    auto readDevice = [now](const Json& e) { return LinkedDevice::fromJson(e, now); };
    auto devices = recordsAt<LinkedDevice>(v, "devices", readDevice);
    if (!devices) return std::unexpected(devices.error());
    b.devices = std::move(*devices);
    auto removing = recordsAt<LinkedDevice>(v, "removing", readDevice);
    if (!removing) return std::unexpected(removing.error());
    b.removing = std::move(*removing);
    auto holds = recordsAt<HeldPayment>(v, "holds", [](const Json& e) { return HeldPayment::fromJson(e); });
    if (!holds) return std::unexpected(holds.error());
    b.holds = std::move(*holds);
    auto servers = textListAt(v, "servers");
    if (!servers) return std::unexpected(servers.error());
    b.servers = std::move(*servers);
    auto version = numberAt(v, "serversVersion");
    if (!version) return std::unexpected(version.error());
    b.serversVersion = version->value_or(0);
    // toJson writes null when there is no proposal. ServerProposal::fromJson answers none for any
    // non-object, so the field ends up empty again.
    if (v.contains("proposal")) {
        auto proposal = ServerProposal::fromJson(v.at("proposal"));
        if (!proposal) return std::unexpected(proposal.error());
        b.proposal = std::move(*proposal);
    }
    b.paused = trueAt(v, "paused");
    // Entries with an unknown state word are dropped one by one, and the rest are kept.
    if (const auto a = v.find("announced"); a != v.end() && a->is_object())
        for (const auto& [key, state] : a->items())
            if (state.is_string())
                if (auto s = announcedStateNamed(QString::fromStdString(state.get<std::string>())))
                    b.announced.emplace_back(QString::fromStdString(key), *s);
    // An "outbox" that is not a list is an error, yet a damaged entry inside it is only skipped.
    if (!absentAt(v, "outbox")) {
        const Json& o = v.at("outbox");
        if (!o.is_array()) return std::unexpected(DeviceReadError{QStringLiteral("\"outbox\" is not a list")});
        for (const auto& e : o) {
            if (!e.is_object() || !e.contains("dev") || !e.at("dev").is_string() || !e.contains("json") ||
                !e.at("json").is_string())
                continue;
            b.outbox.push_back(OutboxEntry{QString::fromStdString(e.at("dev").get<std::string>()),
                                           QString::fromStdString(e.at("json").get<std::string>())});
        }
    }
    // Each key is paired with the field it fills, and the names must match those toJson writes. An
    // error in one of them fails the whole book.
    for (auto [key, field] : {std::pair{"removedBy", &b.removedBy}, std::pair{"relaySent", &b.relaySent},
                              std::pair{"relayAsk", &b.relayAsk}, std::pair{"relayKept", &b.relayKept},
                              std::pair{"anchorSent", &b.anchorSent}, std::pair{"anchorHeard", &b.anchorHeard}}) {
        auto t = textAt(v, key);
        if (!t) return std::unexpected(t.error());
        *field = std::move(*t);
    }
    if (const auto r = v.find("theirReceives"); r != v.end() && r->is_object())
        for (const auto& [slate, outputs] : r->items()) {
            if (!outputs.is_array()) continue;
            QStringList list;
            for (const auto& c : outputs) list.append(textOf(c));
            b.theirReceives.emplace_back(QString::fromStdString(slate), std::move(list));
        }
    return std::optional(std::move(b));
}

// Raises a trailing number or adds one: "Phone" gives "Phone 2" and "Phone 2" gives "Phone 3".
// Only 2 to 99 count as such a number, so "Phone 1" gives "Phone 1 2" and "Phone 100" gives "Phone
// 100 2".
QString distinctDeviceName(const QString& taken) {
    // Names are kept to 48 characters, as a rename keeps them.
    constexpr qsizetype kMax = 48;
    QString base = taken.trimmed();
    int next = 2;
    if (const auto space = base.lastIndexOf(QLatin1Char(' ')); space > 0) {
        bool numbered = false;
        const int n = base.mid(space + 1).toInt(&numbered);
        if (numbered && n >= 2 && n < 100) {
            next = n + 1;
            base = base.left(space);
        }
    }
    // The suffix is built first so that the base, not the number, is cut: " 2" leaves 46
    // characters for the base and " 100" leaves 44.
    const QString suffix = QLatin1Char(' ') + QString::number(next);
    return base.left(kMax - suffix.size()) + suffix;
}

QStringList defaultLinkServers(const QString& relayHost, int port, const QStringList& configured, int limit) {
    // Used for comparison only: "Host:443" and "host" count as the same server, while the list
    // keeps the spelling it was given.
    auto plain = [](QString s) {
        s = s.toLower();
        if (s.endsWith(QLatin1String(":443"))) s.chop(4);
        return s;
    };
    QStringList out;
    // Port 443 is left off as the default; another port is written out, as in "host:8443".
    const QString first = port == 443 ? relayHost : relayHost + QLatin1Char(':') + QString::number(port);
    out.append(first);
    for (const auto& s : configured)
        if (plain(s) != plain(first)) out.append(s);
    // A negative limit means no limit, and 0 empties the list. The relay host was added first, so
    // it survives any cut to one or more.
    if (limit >= 0 && out.size() > limit) out = out.mid(0, limit);
    return out;
}

}  // namespace korvo::app::devices
