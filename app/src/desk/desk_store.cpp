/*
 * Keeps the desktop's preferences as JSON texts under string keys and turns them back into typed
 * values. Reads go through readJson() or readObject(), which pass a store error on but treat an
 * absent or malformed text as nothing saved, so callers fall back to defaults. Values of one
 * wallet carry its id in the key; a wallet without an id uses the bare key, or for HTTP the shared
 * settings and prefs documents. Those two documents have several writers, so a writer reads the
 * stored text first and carries over the members that belong to others.
 */
#include "desk_store.hpp"

#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

const QString kTag = QStringLiteral("desk");
const QString kSettingsKey = QStringLiteral("desk.settings");
const QString kPrefsKey = QStringLiteral("desk.prefs");
const QString kTorSwitchKey = QStringLiteral("desk.tor_switch");
// The members saveSettings() erases before it writes the new ones. A member that
// deskSettingsToJson() may leave out has to be listed here, or its old value would survive the
// save.
constexpr const char* kSettingsMembers[] = {"theme",
                                            "scale",
                                            "language",
                                            "helpLanguage",
                                            "hideAmounts",
                                            "newLookSeen",
                                            "internetGuideSeen",
                                            "tourSeen",
                                            "importWarningSeen",
                                            "autoLock",
                                            "autoLockOn",
                                            "publicMode",
                                            "httpPort",
                                            "advanced",
                                            "payments",
                                            "pairingSeenAs",
                                            "pairingClipSeen"};

// With the base "desk.tor" the id "a1" gives "desk.tor.a1", and no id gives "desk.tor".
QString withId(const char* base, const WalletId& id) {
    QString k = QString::fromLatin1(base);
    if (id) k += QLatin1Char('.') + *id;
    return k;
}

// Keeps "not stored" apart from "stored as off": a missing document, one that is not an object, or
// a member that is not a boolean gives none, so {"on":1} is none while {"on":false} is false.
std::optional<bool> onMember(const std::optional<StoredJson>& j) {
    if (!j || !j->value.is_object()) return std::nullopt;
    auto it = j->value.find("on");
    if (it == j->value.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

nlohmann::ordered_json onObject(bool on) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["on"] = on;
    return j;
}

}  // namespace

QString DeskStore::walletKey(const QString& network) { return QStringLiteral("desk.wallet.") + network; }
QString DeskStore::walletMetaKey(const QString& network, const QString& id) {
    return walletKey(network) + QLatin1Char('.') + id;
}
QString DeskStore::favouritesKeyOf(const WalletId& id) { return withId("desk.favourites", id); }
QString DeskStore::torKeyOf(const WalletId& id) { return withId("desk.tor", id); }
QString DeskStore::outputsKeyOf(const WalletId& id) { return withId("desk.outputs", id); }
QString DeskStore::autostartKeyOf(const WalletId& id) { return withId("desk.autostart", id); }
// Takes a plain id, since httpPrefs() and saveHttpPrefs() keep the values of a wallet without an
// id in the shared documents and not under a key of this form.
QString DeskStore::httpKeyOf(const QString& id) { return QStringLiteral("desk.http.") + id; }

// Decides which wallets use the bare keys: a registry id that is absent or begins with "legacy-"
// becomes no id. So "legacy-1" leads to "desk.outputs", while "w2" leads to "desk.outputs.w2".
WalletId DeskStore::keyIdOf(const std::optional<QString>& registryId) {
    if (!registryId || registryId->startsWith(QLatin1String("legacy-"))) return std::nullopt;
    return registryId;
}

// Has three outcomes: an error when the store could not be read, none when the text is absent or
// not JSON, and otherwise the parsed value. That value may be of any JSON type, so callers test
// is_object() before they look up members.
QCoro::Task<SecretResult<std::optional<StoredJson>>> DeskStore::readJson(QString key) {
    auto text = co_await store_->read(key);
    if (!text) co_return std::unexpected(text.error());
    if (!*text) co_return std::optional<StoredJson>();
    // The last argument turns exceptions off; malformed text then comes back as a discarded value,
    // which is tested next.
    auto parsed = nlohmann::json::parse((*text)->toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        platform::logWarn(kTag, QStringLiteral("saved ") + key + QStringLiteral(" is not JSON; using defaults"));
        co_return std::optional<StoredJson>();
    }
    co_return std::optional<StoredJson>(StoredJson{std::move(parsed)});
}

QCoro::Task<SecretResult<void>> DeskStore::writeJson(QString key, nlohmann::ordered_json value) {
    const QString text = QString::fromStdString(value.dump());
    co_return co_await store_->write(key, text);
}

QCoro::Task<SecretResult<void>> DeskStore::remove(QString key) { co_return co_await store_->remove(key); }

// Unlike readJson(), a successful read gives an object in every case, so callers can set members
// on it and write it back without a check. Absent text, malformed text and other JSON types such
// as an array all count as an empty object.
QCoro::Task<SecretResult<StoredObject>> DeskStore::readObject(QString key) {
    // Read in stored order, so a document written back keeps its members as they were.
    auto text = co_await store_->read(key);
    if (!text) co_return std::unexpected(text.error());
    if (!*text) co_return StoredObject{nlohmann::ordered_json::object()};
    auto parsed = nlohmann::ordered_json::parse((*text)->toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        platform::logWarn(kTag, QStringLiteral("saved ") + key + QStringLiteral(" is not JSON; using defaults"));
        co_return StoredObject{nlohmann::ordered_json::object()};
    }
    co_return StoredObject{parsed.is_object() ? parsed : nlohmann::ordered_json::object()};
}

QCoro::Task<SecretResult<DeskSettings>> DeskStore::settings() {
    auto j = co_await readJson(kSettingsKey);
    if (!j) co_return std::unexpected(j.error());
    if (*j && (*j)->value.is_object()) co_return deskSettingsFromJson((*j)->value);
    co_return DeskSettings{};
}

// Merges the caller's settings into the stored document instead of replacing it, because the
// caller's copy may be older than what saveFlag() or saveHttpPrefs() has written since. It refuses
// to write while settingsUnread_ is set, and a failed read ends it before anything is written.
QCoro::Task<SecretResult<void>> DeskStore::saveSettings(DeskSettings s) {
    if (settingsUnread_)
        co_return std::unexpected(core::SecretStoreError{
            QStringLiteral("the stored settings were not read at start; they are not written over with defaults")});
    auto stored = co_await readObject(kSettingsKey);
    if (!stored) co_return std::unexpected(stored.error());
    auto old = std::optional<DeskSettings>(deskSettingsFromJson(nlohmann::json(stored->value)));
    if (old->tourSeen && !s.tourSeen)
        platform::logDebug(kTag, QStringLiteral("settings save kept tourSeen=true over a stale false"));
    // These two are changed through saveHttpPrefs(), so the stored values win over the caller's: a
    // save with publicMode false over a stored true keeps true.
    s.publicMode = old->publicMode;
    s.storedHttpPort = old->storedHttpPort;
    // The seen marks can only be raised here, never taken back; a caller still holding false does
    // not undo a true that saveFlag() stored meanwhile.
    s.tourSeen = s.tourSeen || old->tourSeen;
    s.importWarningSeen = s.importWarningSeen || old->importWarningSeen;
    // Members this version does not know (a newer version's) stay; the
    // ones it writes replace theirs, and those it leaves out are removed.
    nlohmann::ordered_json doc = stored->value;
    // Erased members are appended again below, so unknown ones move to the front:
    // {"theme":…,"future":1} is written back as {"future":1,"theme":…}.
    for (const char* name : kSettingsMembers) doc.erase(name);
    const nlohmann::ordered_json written = deskSettingsToJson(s);
    for (auto& [name, value] : written.items()) doc[name] = value;
    co_return co_await writeJson(kSettingsKey, std::move(doc));
}

// Raises one mark in the settings document and leaves its other members as they were read, so no
// full DeskSettings is needed. The name is used after a suspension, so it must point to text that
// lives on, as the string literals of the callers do.
QCoro::Task<SecretResult<void>> DeskStore::saveFlag(const char* name) {
    auto o = co_await readObject(kSettingsKey);
    if (!o) co_return std::unexpected(o.error());
    o->value[name] = true;
    const QString text = QString::fromStdString(o->value.dump());
    co_return co_await store_->write(kSettingsKey, text);
}

QCoro::Task<SecretResult<void>> DeskStore::saveTourSeen() {
    const char* const name = "tourSeen";
    co_return co_await saveFlag(name);
}
QCoro::Task<SecretResult<void>> DeskStore::saveImportWarningSeen() {
    const char* const name = "importWarningSeen";
    co_return co_await saveFlag(name);
}

// Replaces the prefs document with the caller's map, apart from httpAutostart, which
// saveHttpPrefs() writes: a stored value that is not null wins over the one in the map. Other
// stored members are lost unless the map carries them.
QCoro::Task<SecretResult<void>> DeskStore::savePrefs(nlohmann::ordered_json map) {
    auto stored = co_await readJson(kPrefsKey);
    if (!stored) co_return std::unexpected(stored.error());
    if (*stored && (*stored)->value.is_object() && (*stored)->value.contains("httpAutostart") &&
        !((*stored)->value)["httpAutostart"].is_null()) {
        // Setting a member by name needs an object (or null); on an array or a number the library
        // would throw.
        if (!map.is_object()) map = nlohmann::ordered_json::object();
        map["httpAutostart"] = ((*stored)->value)["httpAutostart"];
    }
    co_return co_await writeJson(kPrefsKey, std::move(map));
}

// None means that no choice is stored, which the caller can tell from a stored off; torOn() below
// folds both into false.
QCoro::Task<SecretResult<std::optional<bool>>> DeskStore::torSwitch() {
    auto j = co_await readJson(kTorSwitchKey);
    if (!j) co_return std::unexpected(j.error());
    co_return onMember(*j);
}

QCoro::Task<SecretResult<void>> DeskStore::saveTorSwitch(bool on) {
    nlohmann::ordered_json value = onObject(on);
    co_return co_await writeJson(kTorSwitchKey, std::move(value));
}

QCoro::Task<SecretResult<bool>> DeskStore::torOn(WalletId id) {
    const QString key = torKeyOf(id);
    auto j = co_await readJson(key);
    if (!j) co_return std::unexpected(j.error());
    co_return onMember(*j).value_or(false);
}

QCoro::Task<SecretResult<void>> DeskStore::saveTorOn(WalletId id, bool on) {
    const QString key = torKeyOf(id);
    nlohmann::ordered_json value = onObject(on);
    co_return co_await writeJson(key, std::move(value));
}

QCoro::Task<SecretResult<OutputPrefs>> DeskStore::outputPrefs(WalletId id) {
    const QString key = outputsKeyOf(id);
    auto j = co_await readJson(key);
    if (!j) co_return std::unexpected(j.error());
    OutputPrefs p;
    if (*j && (*j)->value.is_object()) {
        const auto& o = (*j)->value;
        // Only the exact text "all" selects that strategy; any other or missing value leaves the
        // default of OutputPrefs, and the same goes for a smartOutputs that is not a boolean.
        if (auto s = o.find("strategy"); s != o.end() && s->is_string() && s->get<std::string>() == "all")
            p.strategy = SelectionStrategy::all;
        if (auto s = o.find("smartOutputs"); s != o.end() && s->is_boolean()) p.smartOutputs = s->get<bool>();
    }
    co_return p;
}

QCoro::Task<SecretResult<void>> DeskStore::saveOutputPrefs(WalletId id, OutputPrefs prefs) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // outputPrefs() compares this text with "all", so the name given for SelectionStrategy::all
    // has to stay in step with it.
    j["strategy"] = selectionStrategyName(prefs.strategy).toStdString();
    j["smartOutputs"] = prefs.smartOutputs;
    const QString key = outputsKeyOf(id);
    co_return co_await writeJson(key, std::move(j));
}

// A wallet with an id has one document of its own. Without an id the values are put together from
// two shared ones: public mode and port from the settings document, autostart from the prefs
// document, where it is called httpAutostart.
QCoro::Task<SecretResult<HttpPrefs>> DeskStore::httpPrefs(WalletId id) {
    if (id) {
        const QString key = httpKeyOf(*id);
        auto j = co_await readJson(key);
        if (!j) co_return std::unexpected(j.error());
        co_return (*j && (*j)->value.is_object()) ? httpPrefsFromJson((*j)->value) : HttpPrefs{};
    }
    auto s = co_await readObject(kSettingsKey);
    if (!s) co_return std::unexpected(s.error());
    auto p = co_await readObject(kPrefsKey);
    if (!p) co_return std::unexpected(p.error());
    HttpPrefs h = httpPrefsFromJson(nlohmann::json(s->value));
    // Cleared first, so that here autostart depends on the prefs document alone, whatever
    // httpPrefsFromJson() made of the settings document.
    h.autostart = false;
    if (auto a = p->value.find("httpAutostart"); a != p->value.end() && a->is_boolean()) h.autostart = a->get<bool>();
    if (auto port = h.port()) h.httpPort = *port;
    co_return h;
}

// Writes the same two layouts that httpPrefs() reads. For the shared one both documents are read
// before either is written, so a failed read changes neither; if the settings write fails the
// prefs document is not touched, and if the prefs write fails the settings already written stay.
QCoro::Task<SecretResult<void>> DeskStore::saveHttpPrefs(WalletId id, HttpPrefs prefs) {
    if (id) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["publicMode"] = prefs.publicMode;
        if (prefs.httpPort) j["httpPort"] = *prefs.httpPort;
        j["autostart"] = prefs.autostart;
        const QString key = httpKeyOf(*id);
        co_return co_await writeJson(key, std::move(j));
    }
    auto s = co_await readObject(kSettingsKey);
    if (!s) co_return std::unexpected(s.error());
    auto p = co_await readObject(kPrefsKey);
    if (!p) co_return std::unexpected(p.error());
    s->value["publicMode"] = prefs.publicMode;
    // Without a port the one already stored stays in the shared document, whereas a wallet's own
    // document above is built anew and then has no port at all.
    if (prefs.httpPort) s->value["httpPort"] = *prefs.httpPort;
    const QString settingsText = QString::fromStdString(s->value.dump());
    if (auto w = co_await store_->write(kSettingsKey, settingsText); !w) co_return w;
    p->value["httpAutostart"] = prefs.autostart;
    const QString prefsText = QString::fromStdString(p->value.dump());
    co_return co_await store_->write(kPrefsKey, prefsText);
}

// Reads the wallet's autostart document, or builds it on the first call from the older places:
// muraboxOnStart in the shared prefs and the wallet's Tor value. The result is stored at once, so
// later calls return from the first branch and changes in the older places no longer count.
QCoro::Task<SecretResult<AutostartPrefs>> DeskStore::autostart(WalletId id) {
    const QString key = autostartKeyOf(id);
    auto j = co_await readJson(key);
    if (!j) co_return std::unexpected(j.error());
    AutostartPrefs a;
    if (*j && (*j)->value.is_object()) {
        const auto& o = (*j)->value;
        if (auto m = o.find("murabox"); m != o.end() && m->is_boolean()) a.murabox = m->get<bool>();
        if (auto t = o.find("tor"); t != o.end() && t->is_boolean()) a.tor = t->get<bool>();
        co_return a;
    }
    auto prefs = co_await readObject(kPrefsKey);
    if (!prefs) co_return std::unexpected(prefs.error());
    if (auto m = prefs->value.find("muraboxOnStart"); m != prefs->value.end() && m->is_boolean())
        a.murabox = m->get<bool>();
    auto tor = co_await torOn(id);
    if (!tor) co_return std::unexpected(tor.error());
    a.tor = *tor;
    // A failed write fails the whole read, even though the values are known by now.
    if (auto w = co_await saveAutostart(id, a); !w) co_return std::unexpected(w.error());
    co_return a;
}

QCoro::Task<SecretResult<void>> DeskStore::saveAutostart(WalletId id, AutostartPrefs prefs) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["murabox"] = prefs.murabox;
    j["tor"] = prefs.tor;
    const QString key = autostartKeyOf(id);
    co_return co_await writeJson(key, std::move(j));
}

// Gathers what start-up needs in one go; an error from either read ends it, while absent or
// malformed documents leave the defaults. The store is held by reference across the suspensions
// and must live until the task completes.
QCoro::Task<SecretResult<DeskBoot>> DeskBoot::load(DeskStore& store) {
    auto prefs = co_await store.readJson(kPrefsKey);
    if (!prefs) co_return std::unexpected(prefs.error());
    auto settings = co_await store.settings();
    if (!settings) co_return std::unexpected(settings.error());
    platform::logDebug(kTag, QStringLiteral("settings read at start: tourSeen=") +
                                 (settings->tourSeen ? QStringLiteral("true") : QStringLiteral("false")));
    DeskBoot boot;
    boot.settings = *settings;
    if (*prefs && (*prefs)->value.is_object()) boot.prefs = (*prefs)->value;
    co_return boot;
}

}  // namespace korvo::app::desk
