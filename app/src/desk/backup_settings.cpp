/*
 * Gathers the desktop's settings into one ordered JSON section for a backup and brings such a
 * section back in on import. Importing takes two passes: plan collects the defaults, the current
 * values and the wallet's name for backup::planBackupSettings, and apply then writes the values
 * the plan lets through. Apply saves store by store, so an error returned midway leaves the
 * earlier steps in place. A refused wallet name, server switch or tor switch is only logged, while
 * a failed save ends the run.
 */
#include "backup_settings.hpp"

#include <algorithm>
#include <array>

#include "invoice_book.hpp"
#include "log/app_log.hpp"
#include "server_list.hpp"

namespace korvo::app::desk {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using ValueMap = std::map<QString, Json>;

const QString kTag = QStringLiteral("backup");

using TextMember = std::optional<QString> DeskSettings::*;
using FlagMember = bool DeskSettings::*;
// Backup keys paired with the optional texts they fill. Apply walks this table, so another
// optional text setting needs only a row here and a line in deskBackupMap.
const std::array<std::pair<const char*, TextMember>, 2> kLanguages{
    {{"language", &DeskSettings::language}, {"helpLanguage", &DeskSettings::helpLanguage}}};
// These two live in DeskSettings and are saved with it, although the second key shares its prefix
// with the switches of the settings file below.
const std::array<std::pair<const char*, FlagMember>, 2> kSwitches{
    {{"hideBalances", &DeskSettings::hideAmounts}, {"online.status_site", &DeskSettings::useStatusSite}}};
// Apply uses these keys only to see whether an advanced value was planned and how many;
// backup::advancedFromBackup reads the values themselves.
const std::array<const char*, 3> kAdvanced{"advanced.features", "advanced.networkMode", "advanced.nodeFailover"};
// Switches kept in the settings file, so apply writes them through hostSettings and not with
// DeskSettings.
const std::array<const char*, 2> kFileSwitches{"online.update_check", "online.price"};

std::string utf8(const QString& t) { return t.toStdString(); }
// Throws when the value is not a JSON string, so callers test is_string() first.
QString text(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

// An unset text is written as JSON null, not left out, so apply can tell "set to none" from "not
// given".
OrderedJson optionalText(const std::optional<QString>& t) { return t ? OrderedJson(utf8(*t)) : OrderedJson(); }

/// The planner reads plain JSON; the backup keeps its members in order.
Json plain(const OrderedJson& j) { return Json::parse(j.dump()); }

// Planned values sit in a flat map under dotted keys such as "desktop.invoiceExpiry". The pointer
// reaches into that map and is good only while the map lives; null means the plan holds no such
// value.
const Json* valueOf(const ValueMap& values, const char* key) {
    auto it = values.find(QString::fromLatin1(key));
    return it == values.end() ? nullptr : &it->second;
}

QString settingsFailure(const std::variant<settings::SettingsArgError, settings::SettingsStateError>& e) {
    if (const auto* arg = std::get_if<settings::SettingsArgError>(&e)) return arg->message;
    return std::get<settings::SettingsStateError>(e).message;
}

/// A list of texts of the plan, in its order.
std::optional<QStringList> textList(const Json* v) {
    // No list and an empty list differ: a missing key gives nullopt and the setting is left alone,
    // while [] gives an empty list that is applied.
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const Json& e : *v) {
        // Entries that are not strings are dropped: ["a", 3, "b"] becomes a, b.
        if (e.is_string()) out << text(e);
    }
    return out;
}

/// An object's members in the order given first, then any others.
OrderedJson inOrder(const Json& object, std::initializer_list<const char*> order) {
    // Plain Json sorts its keys, so the online switches arrive as price, status_site,
    // update_check; with the order deskBackupMap passes, they leave as status_site, update_check,
    // price. A listed key the object lacks is skipped.
    OrderedJson out = OrderedJson::object();
    for (const char* key : order) {
        // Dumping and parsing again turns a plain value into the ordered type.
        if (auto it = object.find(key); it != object.end()) out[key] = OrderedJson::parse(it->dump());
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!out.contains(it.key())) out[it.key()] = OrderedJson::parse(it->dump());
    }
    return out;
}

settings::SettingsValue listValue(const QStringList& list) {
    settings::SettingsList values;
    for (const QString& t : list) values.emplace_back(t);
    return settings::SettingsValue(values);
}

}  // namespace

OrderedJson deskBackupMap(const DeskSettings& s, const settings::HostSettings& hostSettings,
                          std::chrono::seconds invoiceExpiry, const OutputPrefs& outputPrefs,
                          const QStringList& seedsDeleted) {
    // Members are written in the order of these assignments, so moving a line changes the layout
    // of the backup.
    OrderedJson m = OrderedJson::object();
    m["v"] = 2;
    m["from"] = "desktop";
    m["theme"] = utf8(themeChoiceName(s.theme));
    m["language"] = optionalText(s.language);
    m["helpLanguage"] = optionalText(s.helpLanguage);
    m["hideBalances"] = s.hideAmounts;
    // One member carries both fields: 10 minutes with auto-lock on gives 10, and with it off gives
    // "never", which leaves the minutes out of the backup.
    m["autoLock"] = s.autoLockOn ? OrderedJson(s.autoLockMinutes) : OrderedJson("never");
    m["advanced"] = s.advanced.toJson();
    m["payments"] = paymentPrefsToJson(s.payments);
    m["sendStrategy"] = utf8(selectionStrategyName(outputPrefs.strategy));
    m["splitChange"] = outputPrefs.smartOutputs;
    m["tor"] = s.torAutostart;
    m["seenAs"] = utf8(s.pairingSeenAs);
    // The settings file's members: the server lists, then the online switches.
    const Json host = backup::backupHostSettings(hostSettings);
    m["servers"] = inOrder(host.value("servers", Json::object()), {"node", "murabox"});
    m["online"] = inOrder(host.value("online", Json::object()), {"status_site", "update_check", "price"});
    // Sorted on a copy, so the same set of ids gives the same text whatever order the caller had
    // them in.
    QStringList seeds = seedsDeleted;
    seeds.sort();
    OrderedJson deleted = OrderedJson::array();
    for (const QString& id : seeds) deleted.push_back(utf8(id));
    OrderedJson desktop = OrderedJson::object();
    // Stored as a count of seconds, the unit apply reads it back in.
    desktop["invoiceExpiry"] = static_cast<std::int64_t>(invoiceExpiry.count());
    desktop["seedsDeleted"] = std::move(deleted);
    desktop["muraboxAutostart"] = s.muraboxAutostart;
    m["desktop"] = std::move(desktop);
    return m;
}

QCoro::Task<std::optional<WalletAccount>> DeskBackupSettingsGlue::account() {
    if (const auto& a = view_.controller->state().account) co_return WalletAccount(*a);
    // Tasks in this file are put in a named local before being awaited, because g++ 12 destroys an
    // owning temporary inside an awaited expression twice.
    auto asking = api().wallets.account();
    auto a = co_await asking;
    if (!a) co_return std::nullopt;
    co_return WalletAccount(*a);
}

DeskTask<BackupSettingsPlan> DeskBackupSettingsGlue::plan(HistoryImport import) {
    // With neither settings nor a wallet name there is nothing to choose, so the wallet is not
    // asked at all.
    if (!import.settings && !import.walletName) co_return BackupSettingsPlan{};
    auto reading = api().settings.backupSettings();
    auto backed = co_await reading;
    // Without the defaults and current values no comparison is possible, so this failure ends the
    // plan; a missing account or wallet list does not.
    if (!backed) co_return std::unexpected(backed.error());
    auto asking = account();
    const std::optional<WalletAccount> owner = co_await asking;

    Json current = plain(backed->current);
    const Json host = backup::backupHostSettings(view_.hostSettings->state());
    // Members from the settings file replace those of the same name from the wallet side whole,
    // without merging inside them.
    for (auto it = host.begin(); it != host.end(); ++it) current[it.key()] = *it;

    // Stays true when the wallets cannot be listed, so the planner then assumes there are others.
    bool otherWallets = true;
    auto listing = api().wallets.wallets();
    auto wallets = co_await listing;
    if (wallets) {
        const QString network = api().wallets.network();
        const QString ownId = owner && owner->id ? *owner->id : QString();
        // Only wallets on the current network count. The open wallet alone gives false, and a
        // second one on the same network gives true. With no known owner, ownId is empty and so
        // excludes none of the listed ids that have text.
        otherWallets = std::any_of(wallets->begin(), wallets->end(),
                                   [&](const WalletEntry& e) { return e.network == network && e.id != ownId; });
    }
    // A name is passed only for an account with an id, since apply needs that id to rename.
    const std::optional<QString> ownName = owner && owner->id ? std::optional<QString>(owner->name) : std::nullopt;
    const Json fromFile = import.settings ? plain(*import.settings) : Json();
    co_return backup::planBackupSettings(plain(backed->defaults), fromFile, import.walletName, current, ownName,
                                         otherWallets);
}

DeskTask<int> DeskBackupSettingsGlue::apply(BackupSettingsPlan plan, bool takeConflicts, bool takeServers) {
    // Both flags are used up here: clashing values and server lists that were not asked for never
    // reach the steps below, which simply apply whatever is in v.
    const ValueMap v = plan.values(takeConflicts, takeServers);
    if (v.empty()) co_return 0;
    DeskController& controller = *view_.controller;
    DeskSettings s = controller.state().settings;
    // Kept to compare with at the end, so a backup that matches the current settings causes no
    // save.
    const DeskSettings before = s;
    int count = 0;

    // The desktop settings: one copy, saved once.
    if (const Json* j = valueOf(v, "theme"); j && j->is_string()) {
        // Matched by name; a name that fits none of the three leaves the theme as it was.
        for (ThemeChoice t : {ThemeChoice::system, ThemeChoice::dark, ThemeChoice::light}) {
            if (themeChoiceName(t) == text(*j)) s.theme = t;
        }
        ++count;
    }
    for (const auto& [key, member] : kLanguages) {
        const Json* j = valueOf(v, key);
        // Null is a real value here and clears the language, while a missing key or another type
        // changes nothing.
        if (!j || !(j->is_string() || j->is_null())) continue;
        s.*member = j->is_string() ? std::optional<QString>(text(*j)) : std::nullopt;
        ++count;
    }
    for (const auto& [key, member] : kSwitches) {
        const Json* j = valueOf(v, key);
        if (!j || !j->is_boolean()) continue;
        s.*member = j->get<bool>();
        ++count;
    }
    if (const Json* j = valueOf(v, "autoLock")) {
        // A number of minutes switches auto-lock on; "never" switches it off and keeps the minutes.
        if (j->is_number_integer()) {
            s.autoLockOn = true;
            s.autoLockMinutes = j->get<int>();
        } else {
            s.autoLockOn = false;
        }
        ++count;
    }
    if (const Json* j = valueOf(v, "payments")) {
        s.payments = paymentPrefsFromJson(*j);
        ++count;
    }
    if (const Json* j = valueOf(v, "seenAs"); j && j->is_string()) {
        s.pairingSeenAs = text(*j);
        ++count;
    }
    if (const Json* j = valueOf(v, "desktop.muraboxAutostart"); j && j->is_boolean()) {
        s.muraboxAutostart = j->get<bool>();
        ++count;
    }
    int advanced = 0;
    // Counts each planned key, so two of the three add 2 to the total, though the values are
    // merged in one call.
    for (const char* key : kAdvanced) advanced += valueOf(v, key) ? 1 : 0;
    if (advanced > 0) {
        s.advanced = backup::advancedFromBackup(s.advanced, v);
        count += advanced;
    }
    if (!(s == before)) {
        auto saving = controller.saveSettings(s);
        auto saved = co_await saving;
        // Nothing has been written before this point, so a failure here leaves all the stores as
        // they were.
        if (!saved) co_return std::unexpected(saved.error());
    }

    // The settings file's own switches.
    for (const char* key : kFileSwitches) {
        const Json* j = valueOf(v, key);
        if (!j || !j->is_boolean()) continue;
        // Each switch is written by itself and counted only once its write has succeeded.
        settings::SettingsMap one{{QString::fromLatin1(key), settings::SettingsValue(j->get<bool>())}};
        auto writing = view_.hostSettings->setAll(std::move(one));
        auto written = co_await writing;
        if (!written) co_return std::unexpected(settingsNotSaved(settingsFailure(written.error())));
        ++count;
    }

    // The output preferences: a member the backup does not give keeps its value.
    const Json* strategy = valueOf(v, "sendStrategy");
    const Json* split = valueOf(v, "splitChange");
    if (strategy || split) {
        auto reading = api().settings.outputPrefs();
        auto prefs = co_await reading;
        if (!prefs) co_return std::unexpected(prefs.error());
        OutputPrefs next = *prefs;
        if (strategy && strategy->is_string()) {
            for (SelectionStrategy st : {SelectionStrategy::smallest, SelectionStrategy::all}) {
                if (selectionStrategyName(st) == text(*strategy)) next.strategy = st;
            }
        }
        if (split && split->is_boolean()) next.smartOutputs = split->get<bool>();
        auto saving = view_.outputPrefs ? view_.outputPrefs->save(next) : api().settings.saveOutputPrefs(next);
        auto saved = co_await saving;
        if (!saved) co_return std::unexpected(saved.error());
        count += (strategy ? 1 : 0) + (split ? 1 : 0);
    }

    if (const Json* j = valueOf(v, "walletName"); j && j->is_string()) {
        // The rename goes to the wallet open now, looked up again at this step; without an account
        // or an id the name is passed over.
        auto asking = account();
        const std::optional<WalletAccount> owner = co_await asking;
        if (owner && owner->id) {
            auto renaming = controller.renameWallet(*owner->id, text(*j));
            auto renamed = co_await renaming;
            if (renamed)
                ++count;
            else
                platform::logWarn(
                    kTag, QStringLiteral("wallet name from the backup not used: ") + deskFailureKind(renamed.error()));
        }
    }

    if (const Json* j = valueOf(v, "desktop.invoiceExpiry"); j && j->is_number_integer()) {
        // Without an invoice service a refused task takes the call's place, so both cases go
        // through the same await and error return.
        auto setting = (api().invoices ? api().invoices->setInvoiceExpiry(std::chrono::seconds(j->get<std::int64_t>()))
                                       : deskRefused<void>(invoicesUnavailable()));
        auto set = co_await setting;
        if (!set) co_return std::unexpected(set.error());
        ++count;
    }

    if (const auto ids = textList(valueOf(v, "desktop.seedsDeleted"))) {
        auto restoring = api().settings.restoreBackupItems(*ids);
        auto restored = co_await restoring;
        if (!restored) co_return std::unexpected(restored.error());
        ++count;
    }

    const auto nodes = textList(valueOf(v, "node.servers"));
    const auto relays = textList(valueOf(v, "murabox.servers"));
    if (nodes || relays) {
        using node::ServerKind;
        // Copied before any switch, so the comparisons and fallbacks below use the servers in use
        // at this moment, whatever the switches do to the file.
        const settings::HostSettings host = view_.hostSettings->state();
        std::optional<QString> keepRelay;
        // The first entry of a list is the server to use, so a switch is tried only when it
        // differs from the current one.
        if (relays && !relays->isEmpty() && !node::sameServer(ServerKind::relay, relays->first(), host.muraboxUse())) {
            auto switching = controller.useMurabox(relays->first());
            auto switched = co_await switching;
            if (!switched) {
                platform::logWarn(kTag, QStringLiteral("murabox server from the backup not used: ") +
                                            deskFailureKind(switched.error()));
                keepRelay = host.muraboxUse();
            }
        }
        std::optional<QString> keepNode;
        const auto nodeServers = host.nodeServers();
        // Empty when no node is listed yet; any non-empty list from the backup then leads to a
        // switch.
        const std::optional<QString> firstNode =
            nodeServers.empty() ? std::nullopt : std::optional<QString>(nodeServers.front().url);
        if (nodes && !nodes->isEmpty() &&
            !(firstNode && node::sameServer(ServerKind::node, nodes->first(), *firstNode))) {
            auto switching = controller.useNode(nodes->first());
            auto switched = co_await switching;
            if (!switched) {
                platform::logWarn(
                    kTag, QStringLiteral("node from the backup not used: ") + deskFailureKind(switched.error()));
                keepNode = firstNode;
            }
        }
        settings::SettingsMap lists;
        if (nodes) {
            // With A in use and [B, C] in the backup, an accepted B writes [B, C]; a refused B has
            // withFirst build the list from [B, C] and A. This is why the switches come before the
            // write.
            const QStringList list = keepNode ? node::withFirst(ServerKind::node, *nodes, *keepNode) : *nodes;
            lists.emplace_back(QStringLiteral("node.servers"), listValue(list));
        }
        if (relays) {
            const QStringList list = keepRelay ? node::withFirst(ServerKind::relay, *relays, *keepRelay) : *relays;
            lists.emplace_back(QStringLiteral("murabox.servers"), listValue(list));
        }
        auto writing = view_.hostSettings->setAll(std::move(lists));
        auto written = co_await writing;
        if (!written) co_return std::unexpected(settingsNotSaved(settingsFailure(written.error())));
        // Called only after the write succeeded, so readers find the new lists; the callback may
        // be unset.
        if (view_.serverListsChanged) view_.serverListsChanged();
        count += (nodes ? 1 : 0) + (relays ? 1 : 0);
    }

    if (const Json* j = valueOf(v, "tor"); j && j->is_boolean()) {
        auto switching = controller.setTor(j->get<bool>());
        auto switched = co_await switching;
        if (switched)
            ++count;
        else
            platform::logWarn(kTag,
                              QStringLiteral("tor from the backup not set: ") + deskFailureKind(switched.error()));
    }

    platform::logInfo(kTag, QStringLiteral("settings from the backup: %1 changed").arg(count));
    co_return count;
}

DeskTask<BackupSettingsPlan> planDeskBackupSettings(DeskBackupView view, HistoryImport import) {
    // The glue must stay alive in this frame until the await ends, since the member coroutine
    // works through its this pointer.
    auto glue = DeskBackupSettingsGlue::of(std::move(view));
    auto planning = glue.plan(std::move(import));
    co_return co_await planning;
}

DeskTask<int> applyDeskBackupSettings(DeskBackupView view, BackupSettingsPlan plan, bool takeConflicts,
                                      bool takeServers) {
    auto glue = DeskBackupSettingsGlue::of(std::move(view));
    auto applying = glue.apply(std::move(plan), takeConflicts, takeServers);
    co_return co_await applying;
}

}  // namespace korvo::app::desk
