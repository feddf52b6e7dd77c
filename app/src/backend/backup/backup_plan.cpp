/*
 * Compares the settings in a backup with those of this computer and sorts the differences into
 * items to take, conflicts, server changes and refused values, plus a list of skipped keys. It
 * writes no setting itself. planBackupSettings guards plan(), which checks version and platform,
 * reads the plain keys and then runs one planner per section, all filling the same Planner.
 * Afterwards values() turns the plan and the user's answers into a map of new values, and
 * advancedFromBackup builds the advanced preferences from such a map. backupHostSettings produces
 * the servers and online sections in the shape the planners read.
 */
#include "backup/backup_plan.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <set>

#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::backup {

using platform::AdvancedFeature;
using platform::AdvancedPrefs;
using platform::NetworkMode;

namespace {

// Throws when the value is not a string, so callers check is_string() first.
QString q(const Json& j) { return QString::fromStdString(j.get<std::string>()); }
Json js(const QString& t) { return Json(t.toStdString()); }

/// A reader turns a backup value into a valid value, or none for a value
/// that does not read (JSON null is a valid value: no language).
using Reader = std::function<std::optional<Json>(const Json&)>;

std::optional<Json> readTheme(const Json& v) {
    if (v.is_string() && (v == "system" || v == "dark" || v == "light")) return v;
    return std::nullopt;
}
std::optional<Json> readLanguage(const Json& v) {
    if (v.is_null()) return v;
    if (v.is_string() && AppLocalizations::supportedLanguages().contains(QString::fromStdString(v.get<std::string>())))
        return v;
    return std::nullopt;
}
std::optional<Json> readBool(const Json& v) {
    if (v.is_boolean()) return v;
    return std::nullopt;
}
std::optional<Json> readAutoLock(const Json& v) {
    if (v.is_string() && v == "never") return v;
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        // The range is checked on the 64-bit number, so the cast to int cannot cut off a large
        // value. autoLockChoice then maps the number to a choice, and current, default and backup
        // values all pass through it before they are compared.
        if (n >= 0 && n <= 1440) return Json(settings::autoLockChoice(static_cast<int>(n)));
    }
    return std::nullopt;
}
std::optional<Json> readStrategy(const Json& v) {
    if (v.is_string() && (v == "smallest" || v == "all")) return v;
    return std::nullopt;
}
std::optional<Json> readFiat(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^[a-z]{2,10}$"));
    // Trimming and lower-casing come before the match, so " USD " reads as "usd", while "us1" does
    // not read at all.
    const QString t = q(v).trimmed().toLower();
    if (!re.match(t).hasMatch()) return std::nullopt;
    return js(t);
}
std::optional<Json> readSeenAs(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    const QString t = q(v).trimmed();
    // The limit counts UTF-8 bytes, not characters: 48 ASCII letters fit, but only 24 letters of
    // two bytes each.
    if (t.toUtf8().size() > 48) return std::nullopt;
    return js(t);
}
std::optional<Json> readExpiry(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    const auto n = v.get<std::int64_t>();
    if (n <= 0) return std::nullopt;
    // A value that is too long is shortened rather than rejected: 200000 reads as 172800. Zero and
    // negative numbers do not read.
    return Json(std::min<std::int64_t>(n, 172800));
}

// Gives null both for a missing key and for a value that is not an object, so callers need one
// check. The pointer leads into `obj` and is valid only while that object lives unchanged.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

/// The value read with a reader, or JSON null when it is absent or does not read.
Json readOrNone(const Json* v, const Reader& read) {
    if (!v) return Json();
    // A null language and a value that does not read both come out as null here, so a comparison
    // cannot tell them apart.
    return read(*v).value_or(Json());
}

// Collects the result while the section planners run one after the other. Most of them send their
// values through decide(); some push items directly where another rule applies.
struct Planner {
    BackupSettingsPlan plan;
    /// `opensHere`: the value would make this computer listen for payments
    /// (its HTTP listener or Tor), which another computer's file never
    /// decides alone: it is asked even where the user never changed it.
    void decide(const QString& key, const Json& current, const Json& def, const Json& value, bool opensHere = false) {
        // Equal values leave no trace in the plan, so the user is not asked about them.
        if (value == current) return;
        BackupSettingItem item{key, current, value};
        // A current value equal to the default counts as never changed, so the backup may replace
        // it unasked. With default "system", current "system" and backup "dark" the item goes to
        // `take`; with current "light" it goes to `conflicts`.
        if (current == def && !opensHere)
            plan.take.push_back(std::move(item));
        else
            plan.conflicts.push_back(std::move(item));
    }
};

// A current value of null counts as not on, so a setting that could not be read still triggers the
// question.
bool turnsOn(const Json& current, const Json& value) { return value == true && current != true; }

QStringList featureNames(const std::set<AdvancedFeature>& features) {
    QStringList names;
    for (AdvancedFeature f : features) names.append(platform::advancedFeatureName(f));
    // Sorting by name makes two lists equal exactly when they hold the same features, whatever
    // order the backup used.
    names.sort();
    return names;
}

Json namesJson(const QStringList& names) {
    Json a = Json::array();
    for (const QString& n : names) a.push_back(n.toStdString());
    return a;
}

std::set<AdvancedFeature> featuresOf(const Json& list) {
    // Only features in this table can be read from a list, so a new feature has to be added here
    // as well. Unknown names are dropped, and a name given twice ends up once in the set.
    static const AdvancedFeature all[] = {
        AdvancedFeature::outputs,       AdvancedFeature::technicalDetails,  AdvancedFeature::sendOptions,
        AdvancedFeature::serverDetails, AdvancedFeature::recheckFromHeight, AdvancedFeature::builtInNode,
        AdvancedFeature::logs,          AdvancedFeature::transactionFiles,  AdvancedFeature::pairing,
        AdvancedFeature::invoices,      AdvancedFeature::linkedDevices};
    std::set<AdvancedFeature> out;
    for (const Json& n : list) {
        if (!n.is_string()) continue;
        for (AdvancedFeature f : all) {
            if (platform::advancedFeatureName(f) == q(n)) out.insert(f);
        }
    }
    return out;
}

void planAdvanced(Planner& p, const Json& backup, const Json& current, const Json& defaults, bool crossPlatform) {
    const Json* b = member(backup, "advanced");
    const Json* c = member(current, "advanced");
    if (!b) return;
    // A section that is absent from the backup is passed over silently. One that is present but
    // malformed, or that has no counterpart here, is reported as skipped.
    if (!b->is_object() || !c) {
        p.plan.skipped.append(QStringLiteral("advanced"));
        return;
    }
    const Json* d = member(defaults, "advanced");
    const AdvancedPrefs cur = AdvancedPrefs::fromJson(*c);
    const AdvancedPrefs def = AdvancedPrefs::fromJson(d ? *d : Json());
    if (const Json* f = member(*b, "features"); f && f->is_array()) {
        std::set<AdvancedFeature> next = featuresOf(*f);
        if (crossPlatform) {
            next.erase(AdvancedFeature::builtInNode);
            next.erase(AdvancedFeature::transactionFiles);
            // For a backup from the other platform, the built-in node keeps the state it has on
            // this computer.
            if (cur.has(AdvancedFeature::builtInNode)) next.insert(AdvancedFeature::builtInNode);
        }
        // The backup has no say over linkedDevices: its entry is removed first, then put back only
        // if it is on here.
        next.erase(AdvancedFeature::linkedDevices);
        if (cur.linkedDevicesOn()) next.insert(AdvancedFeature::linkedDevices);
        const QStringList now = featureNames(cur.features());
        const QStringList wanted = featureNames(next);
        if (wanted != now) {
            // The item carries the complete wanted list, not just the additions, so all feature
            // changes are accepted or declined together.
            BackupSettingItem item{QStringLiteral("advanced.features"), namesJson(now), namesJson(wanted)};
            if (now == featureNames(def.features()))
                p.plan.take.push_back(std::move(item));
            else
                p.plan.conflicts.push_back(std::move(item));
        }
    }
    if (const Json* m = member(*b, "networkMode"); m && m->is_string()) {
        // Only a known mode name matches a turn of this loop; for another string no item is made.
        for (NetworkMode mode : {NetworkMode::standard, NetworkMode::torOnly, NetworkMode::offline}) {
            if (platform::networkModeName(mode) != q(*m)) continue;
            p.decide(QStringLiteral("advanced.networkMode"), js(platform::networkModeName(cur.networkMode())),
                     js(platform::networkModeName(def.networkMode())), *m);
        }
    }
    if (const Json* f = member(*b, "nodeFailover"); f && f->is_boolean())
        p.decide(QStringLiteral("advanced.nodeFailover"), cur.nodeFailover(), def.nodeFailover(), *f);
}

/// The five switches and the default method of a payments object.
Json paymentsOf(const Json& v) {
    Json out = Json::object();
    for (const char* k : {"murabox", "linkHttp", "linkTor", "directQr", "directFile"}) {
        const Json* b = member(v, k);
        // Gaps are filled so that whole objects can be compared. An object with only linkTor set
        // to true gives murabox, linkTor and directFile on, linkHttp and directQr off, and
        // "murabox" as the default.
        out[k] =
            b && b->is_boolean() ? b->get<bool>() : (std::string(k) == "murabox" || std::string(k) == "directFile");
    }
    const Json* d = member(v, "default");
    out["default"] = d && d->is_string() ? *d : Json("murabox");
    return out;
}

void planPayments(Planner& p, const Json& backup, const Json& current, const Json& defaults, bool crossPlatform) {
    const Json* b = member(backup, "payments");
    const Json* c = member(current, "payments");
    if (!b) return;
    if (!b->is_object() || !c) {
        p.plan.skipped.append(QStringLiteral("payments"));
        return;
    }
    const Json cur = paymentsOf(*c);
    const Json* d = member(defaults, "payments");
    const Json def = paymentsOf(d ? *d : Json::object());
    Json next = paymentsOf(*b);
    // A mobile backup cannot change directQr, and it can turn directFile on but not off. If its
    // default method is directQr, the current default stays.
    if (crossPlatform) {
        next["directQr"] = cur["directQr"];
        if (next["directFile"] == false) next["directFile"] = cur["directFile"];
        if (next["default"] == "directQr") next["default"] = cur["default"];
    }
    // At least one method must remain on, or the whole section is skipped. The type check passes
    // over the "default" entry, which is a string and would make get<bool>() throw.
    const bool anyOn =
        std::any_of(next.begin(), next.end(), [](const Json& v) { return v.is_boolean() && v.get<bool>(); });
    if (!anyOn) {
        p.plan.skipped.append(QStringLiteral("payments"));
        return;
    }
    // All switches and the default method form one item. If linkHttp would go from off to on, the
    // whole item is put to the user even when the current payments are still the defaults.
    p.decide(QStringLiteral("payments"), cur, def, next, turnsOn(cur["linkHttp"], next["linkHttp"]));
}

Json listJson(const QStringList& l) {
    Json a = Json::array();
    for (const QString& s : l) a.push_back(s.toStdString());
    return a;
}

// Server lists are not compared with defaults. A difference goes to `servers` when `otherWallets`
// is set, which needs its own consent in values(), and straight to `take` otherwise.
void planServers(Planner& p, const Json& backup, const Json& current, bool otherWallets) {
    const Json* b = member(backup, "servers");
    if (!b) return;
    const Json* c = member(current, "servers");
    if (!b->is_object() || !c || !c->is_object()) {
        p.plan.skipped.append(QStringLiteral("servers"));
        return;
    }
    for (auto it = b->begin(); it != b->end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        if (name != QLatin1String("node") && name != QLatin1String("murabox"))
            p.plan.skipped.append(QStringLiteral("servers.") + name);
    }
    // The backup name "murabox" stands for the relay kind, and its item key is "murabox.servers".
    const std::pair<const char*, node::ServerKind> lists[] = {{"node", node::ServerKind::node},
                                                              {"murabox", node::ServerKind::relay}};
    for (const auto& [name, kind] : lists) {
        const Json* bl = member(*b, name);
        if (!bl) continue;
        const QString key =
            kind == node::ServerKind::node ? QStringLiteral("node.servers") : QStringLiteral("murabox.servers");
        auto wanted = serverValuesFromJson(kind, *bl);
        const Json* cl = member(*c, name);
        const QStringList now = cl ? serverValuesFromJson(kind, *cl).value_or(QStringList()) : QStringList();
        // A value that is not an array and an array without one usable entry are treated alike, so
        // a backup cannot empty a server list.
        if (!wanted || wanted->isEmpty()) {
            p.plan.skipped.append(QStringLiteral("servers.") + QString::fromLatin1(name));
            continue;
        }
        if (kind == node::ServerKind::node) {
            // A local node address at the head of the list is recorded as refused. This item holds
            // single addresses, not lists, and values() never applies it.
            if (net::isLocalNodeUrl(wanted->first())) {
                p.plan.refused.push_back({key, now.isEmpty() ? Json() : js(now.first()), js(wanted->first())});
            }
            auto publicNode =
                std::find_if(wanted->begin(), wanted->end(), [](const QString& u) { return !net::isLocalNodeUrl(u); });
            // With only local addresses there is nothing to put first, so the node list gives no
            // item beyond the refusal.
            if (publicNode == wanted->end()) continue;
            *wanted = node::withFirst(kind, *wanted, *publicNode);
        }
        // The comparison respects order, so the same servers in another order count as a change.
        if (*wanted == now) continue;
        BackupSettingItem item{key, listJson(now), listJson(*wanted)};
        if (otherWallets)
            p.plan.servers.push_back(std::move(item));
        else
            p.plan.take.push_back(std::move(item));
    }
}

void planOnline(Planner& p, const Json& backup, const Json& current, const Json& defaults, bool otherWallets) {
    const Json* b = member(backup, "online");
    if (!b) return;
    const Json* c = member(current, "online");
    if (!b->is_object() || !c || !c->is_object()) {
        p.plan.skipped.append(QStringLiteral("online"));
        return;
    }
    const Json* d = member(defaults, "online");
    for (auto it = b->begin(); it != b->end(); ++it) {
        const std::string name = it.key();
        const QString dotted = QStringLiteral("online.") + QString::fromStdString(name);
        if (name != "status_site" && name != "update_check" && name != "price") {
            p.plan.skipped.append(dotted);
            continue;
        }
        const Json* cv = member(*c, name.c_str());
        // A switch that is missing from the current settings is passed over without being
        // reported.
        if (!cv) continue;
        if (!it->is_boolean()) {
            p.plan.skipped.append(dotted);
            continue;
        }
        // With `otherWallets` set, a switch the user has changed becomes a conflict; without it
        // the backup value is taken directly. A missing default is passed as null, which no
        // boolean equals, so a differing value is then asked about too.
        if (otherWallets) {
            const Json* dv = d ? member(*d, name.c_str()) : nullptr;
            p.decide(dotted, *cv, dv ? *dv : Json(), *it);
        } else if (*it != *cv) {
            p.plan.take.push_back({dotted, *cv, *it});
        }
    }
}

void planDesktop(Planner& p, const Json& backup, const Json& current, const Json& defaults) {
    const Json* b = member(backup, "desktop");
    if (!b) return;
    const Json* c = member(current, "desktop");
    if (!b->is_object() || !c || !c->is_object()) {
        p.plan.skipped.append(QStringLiteral("desktop"));
        return;
    }
    const Json* d = member(defaults, "desktop");
    for (auto it = b->begin(); it != b->end(); ++it) {
        const std::string name = it.key();
        const QString dotted = QStringLiteral("desktop.") + QString::fromStdString(name);
        const Json* cv = member(*c, name.c_str());
        if (name == "invoiceExpiry" || name == "muraboxAutostart") {
            if (!cv) continue;
            const Reader read = name == "invoiceExpiry" ? Reader(readExpiry) : Reader(readBool);
            const auto value = read(*it);
            if (!value) {
                p.plan.skipped.append(dotted);
                continue;
            }
            // Current and default go through the same reader as the backup value. A backup expiry
            // of 200000 reads as 172800 and so makes no item when the current one is already
            // 172800.
            p.decide(dotted, readOrNone(cv, read), readOrNone(d ? member(*d, name.c_str()) : nullptr, read), *value);
        } else if (name == "seedsDeleted") {
            if (!cv) continue;
            std::set<std::string> now, all;
            auto collect = [](const Json& list, std::set<std::string>& into) {
                if (!list.is_array()) return;
                for (const Json& id : list) {
                    // Empty ids and ids longer than 64 UTF-16 units are ignored in both lists.
                    if (id.is_string() && !id.get<std::string>().empty() &&
                        QString::fromStdString(id.get<std::string>()).size() <= 64)
                        into.insert(id.get<std::string>());
                }
            };
            collect(*cv, now);
            // The result is the union of both lists. With "a" here and "b" in the backup the item
            // becomes ["a","b"]; with only "a" in the backup nothing changes. As the backup can
            // only add ids, there is no conflict to ask about.
            all = now;
            collect(*it, all);
            if (all != now) p.plan.take.push_back({dotted, Json(now), Json(all)});
        } else {
            p.plan.skipped.append(dotted);
        }
    }
}

BackupSettingsPlan plan(const Json& defaults, const Json& backup, const std::optional<QString>& backupName,
                        const Json& current, const std::optional<QString>& currentName, bool otherWallets) {
    Planner p;
    // The name is planned before the settings are checked, so it can still be restored when the
    // settings are absent or of an unknown version.
    if (currentName && backupName) {
        const QString wanted = backupName->trimmed();
        const QString now = currentName->trimmed();
        // A default name in the backup carries no choice of the user and is ignored, as is one
        // longer than 32 UTF-16 units.
        if (!wanted.isEmpty() && wanted.size() <= 32 && !isDefaultWalletName(wanted) && wanted != now) {
            BackupSettingItem item{QStringLiteral("walletName"), js(now), js(wanted)};
            // With "Wallet 2" here and "Savings" in the backup the new name is taken unasked; with
            // "Rent" here it is a conflict.
            if (isDefaultWalletName(now))
                p.plan.take.push_back(std::move(item));
            else
                p.plan.conflicts.push_back(std::move(item));
        }
    }
    if (!backup.is_object()) return p.plan;
    const Json* v = member(backup, "v");
    const Json* from = member(backup, "from");
    const bool knownVersion = v && v->is_number_integer() && v->get<std::int64_t>() >= 1 && v->get<std::int64_t>() <= 2;
    const bool knownPlatform = from && from->is_string() && (*from == "desktop" || *from == "mobile");
    if (!knownVersion || !knownPlatform) {
        // A lone "v" in `skipped` marks the settings as a whole as unreadable. Versions 1 and 2
        // from "desktop" or "mobile" pass.
        p.plan.skipped = {QStringLiteral("v")};
        return p.plan;
    }
    const bool crossPlatform = *from == "mobile";
    // A key handled further down must also be listed here, or it would be reported as skipped even
    // though it was planned.
    static const std::set<std::string> known{
        "v",        "from",     "theme",    "language",     "helpLanguage", "hideBalances",
        "autoLock", "advanced", "payments", "sendStrategy", "splitChange",  "fiat",
        "showFiat", "tor",      "seenAs",   "servers",      "online",       "desktop"};
    for (auto it = backup.begin(); it != backup.end(); ++it) {
        if (!known.contains(it.key())) p.plan.skipped.append(QString::fromStdString(it.key()));
    }
    // These keys each hold one value and need only a reader. Their order here is also the order of
    // their items in the plan.
    const std::pair<const char*, Reader> plain[] = {
        {"theme", readTheme},       {"language", readLanguage}, {"helpLanguage", readLanguage},
        {"hideBalances", readBool}, {"autoLock", readAutoLock}, {"sendStrategy", readStrategy},
        {"splitChange", readBool},  {"fiat", readFiat},         {"showFiat", readBool},
        {"tor", readBool},          {"seenAs", readSeenAs},
    };
    for (const auto& [key, read] : plain) {
        const Json* b = member(backup, key);
        if (!b) continue;
        const QString name = QString::fromLatin1(key);
        const Json* c = member(current, key);
        if (!c) {
            p.plan.skipped.append(name);
            continue;
        }
        const auto value = read(*b);
        if (!value) {
            p.plan.skipped.append(name);
            continue;
        }
        // "system" from a mobile backup is dropped without a report, so the theme chosen on this
        // computer stays.
        if (name == QLatin1String("theme") && crossPlatform && *value == "system") continue;
        if (name == QLatin1String("seenAs") && *value == "") continue;
        const Json now = readOrNone(c, read);
        // Turning tor on is flagged as opening this computer, so it becomes a conflict even when
        // tor is still at its default.
        p.decide(name, now, readOrNone(member(defaults, key), read), *value,
                 name == QLatin1String("tor") && turnsOn(now, *value));
    }
    planAdvanced(p, backup, current, defaults, crossPlatform);
    planPayments(p, backup, current, defaults, crossPlatform);
    planServers(p, backup, current, otherWallets);
    planOnline(p, backup, current, defaults, otherWallets);
    planDesktop(p, backup, current, defaults);
    return p.plan;
}

QString itemsText(const std::vector<BackupSettingItem>& items) {
    QStringList parts;
    for (const auto& i : items) parts.append(i.text());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString BackupSettingItem::text() const {
    // dump() writes JSON, so strings keep their quotes and a missing language shows as null.
    return key + QStringLiteral(": ") + QString::fromStdString(from.dump()) + QStringLiteral(" \u2192 ") +
           QString::fromStdString(to.dump());
}

// Items in `take` are included unconditionally, the other two groups only with their flag. Refused
// items and skipped keys never reach the map.
std::map<QString, Json> BackupSettingsPlan::values(bool acceptConflicts, bool takeServers) const {
    std::map<QString, Json> out;
    for (const auto& i : take) out[i.key] = i.to;
    if (acceptConflicts) {
        for (const auto& i : conflicts) out[i.key] = i.to;
    }
    if (takeServers) {
        for (const auto& i : servers) out[i.key] = i.to;
    }
    return out;
}

QString BackupSettingsPlan::text() const {
    return QStringLiteral("BackupSettingsPlan(take: ") + itemsText(take) + QStringLiteral(", conflicts: ") +
           itemsText(conflicts) + QStringLiteral(", servers: ") + itemsText(servers) + QStringLiteral(", refused: ") +
           itemsText(refused) + QStringLiteral(", skipped: [") + skipped.join(QStringLiteral(", ")) +
           QStringLiteral("])");
}

Json backupHostSettings(const settings::HostSettings& s) {
    Json nodes = Json::array();
    for (const auto& n : s.nodeServers()) nodes.push_back(n.url.toStdString());
    Json relays = Json::array();
    for (const auto& r : s.muraboxServers()) relays.push_back(r.label().toStdString());
    // The nested pairs become JSON objects because each inner list starts with a string. The key
    // names must match those that planServers and planOnline look up.
    return Json{
        {"servers", {{"node", nodes}, {"murabox", relays}}},
        {"online",
         {{"status_site", s.statusEnabled()}, {"update_check", s.updatesCheck()}, {"price", s.priceEnabled()}}}};
}

BackupSettingsPlan planBackupSettings(const Json& defaults, const Json& backup,
                                      const std::optional<QString>& backupWalletName, const Json& current,
                                      const std::optional<QString>& currentWalletName, bool otherWallets) {
    // Reading JSON can throw on unexpected types. The partly filled plan is then lost on purpose
    // of the return below: the caller gets no items at all, only the "v" marker.
    try {
        return plan(defaults, backup, backupWalletName, current, currentWalletName, otherWallets);
    } catch (const std::exception&) {
        BackupSettingsPlan failed;
        failed.skipped = {QStringLiteral("v")};
        return failed;
    }
}

AdvancedPrefs advancedFromBackup(const AdvancedPrefs& current, const std::map<QString, Json>& values) {
    AdvancedPrefs p = current;
    if (auto it = values.find(QStringLiteral("advanced.features")); it != values.end() && it->second.is_array()) {
        // The list states the complete set, so the features are rebuilt from fresh preferences
        // instead of being added to the current ones.
        AdvancedPrefs next = AdvancedPrefs().withFeature(AdvancedFeature::linkedDevices, false);
        for (AdvancedFeature f : featuresOf(it->second)) {
            if (f != AdvancedFeature::linkedDevices) next = next.withFeature(f, true);
        }
        next = next.withFeature(AdvancedFeature::linkedDevices, current.linkedDevicesOn());
        // The fresh object has lost the current mode and failover, so both are copied back. This
        // must come before the two blocks below, which may replace them with values from the
        // backup.
        p = next.withMode(current.networkMode()).withNodeFailover(current.nodeFailover());
    }
    if (auto it = values.find(QStringLiteral("advanced.networkMode")); it != values.end() && it->second.is_string()) {
        for (NetworkMode mode : {NetworkMode::standard, NetworkMode::torOnly, NetworkMode::offline}) {
            if (platform::networkModeName(mode) == q(it->second)) p = p.withMode(mode);
        }
    }
    if (auto it = values.find(QStringLiteral("advanced.nodeFailover")); it != values.end() && it->second.is_boolean())
        p = p.withNodeFailover(it->second.get<bool>());
    return p;
}

bool isDefaultWalletName(const QString& name) {
    static const QRegularExpression numbered(QStringLiteral("^Wallet \\d+$"));
    const QString t = name.trimmed();
    // "Wallet 12", "Main wallet" and a blank name count as defaults; "Wallet 12b" and "wallet 12"
    // do not, as the match is exact and case-sensitive.
    return t.isEmpty() || t == QLatin1String("Main wallet") || numbered.match(t).hasMatch();
}

std::optional<QStringList> serverValuesFromJson(node::ServerKind kind, const Json& value) {
    // None means the value is not a list at all; a list without usable entries gives an empty
    // result instead.
    if (!value.is_array()) return std::nullopt;
    QStringList out;
    QStringList keys;
    for (const Json& entry : value) {
        if (!entry.is_string()) continue;
        const QString text = q(entry);
        if (text.size() > 300) continue;
        const auto typed = node::typedServerValue(kind, text);
        if (!typed) continue;
        const QString key = node::serverKeyOf(kind, *typed);
        // Duplicates are found by server key, not by spelling. The first spelling stays and the
        // order is kept, which matters because planServers looks at the first node address.
        if (keys.contains(key)) continue;
        keys.append(key);
        out.append(*typed);
    }
    return out;
}

}  // namespace korvo::app::backup
