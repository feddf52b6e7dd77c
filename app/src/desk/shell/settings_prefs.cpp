/*
 * Holds the user's settings preferences, turns them to and from JSON and writes changes to the
 * store. A controller takes its first values from `setStart`, so that call must come before the
 * controller is made; `attach` can load others later. `set` swaps the values, signals, and then
 * saves if the stored form changed. The typed node and the jump live in the same struct but are
 * not part of the JSON, so they last for the session only.
 */
#include "settings_prefs.hpp"

#include <qcoro/qcorotask.h>

#include <array>

#include "desk_store.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {
// Names the controller made last. The QPointer turns null when that one is destroyed, so
// `installed` can return null.
QPointer<SettingsPrefsController>& installedPrefs() {
    static QPointer<SettingsPrefsController> prefs;
    return prefs;
}
struct StartValues {
    std::shared_ptr<DeskStore> store;
    std::optional<nlohmann::json> stored;
};
StartValues& startValues() {
    static StartValues start;
    return start;
}
// Indexed by the number of `SettingsJump` in both directions, so the names must keep the order of
// the enum.
constexpr std::array<const char*, 6> kJumpNames{"node", "tor", "murabox", "http", "experimental", "confirmations"};

// A value that is not a string is kept as its JSON text: the number 5 becomes "5".
QString textOf(const nlohmann::json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}
// Only a real JSON boolean counts; a missing field, 1 or "true" gives the fallback.
bool flagOf(const nlohmann::json& o, const char* name, bool fallback) {
    const auto m = o.find(name);
    return m != o.end() && m->is_boolean() ? m->get<bool>() : fallback;
}
OrderedTexts textsOf(const nlohmann::json& o, const char* name) {
    OrderedTexts out;
    const auto m = o.find(name);
    if (m == o.end() || !m->is_array()) return out;
    for (const auto& item : *m) out.insert(textOf(item));
    return out;
}
nlohmann::ordered_json arrayOf(const OrderedTexts& texts) {
    auto a = nlohmann::ordered_json::array();
    for (const QString& t : texts) a.push_back(t.toStdString());
    return a;
}
}  // namespace

OrderedTexts::OrderedTexts(std::initializer_list<QString> texts) {
    for (const QString& t : texts) insert(t);
}

// Keeps the present order for texts that stay and adds the new ones sorted, since a QSet has no
// fixed order. With b, a, c in the list, the set {c, b, e, d} gives b, c, d, e.
OrderedTexts& OrderedTexts::operator=(const QSet<QString>& set) {
    QStringList kept;
    for (const QString& t : list_)
        if (set.contains(t)) kept << t;
    QStringList added;
    for (const QString& t : set)
        if (!kept.contains(t)) added << t;
    added.sort();
    list_ = kept + added;
    return *this;
}

void OrderedTexts::insert(const QString& t) {
    if (!list_.contains(t)) list_ << t;
}

QString settingsJumpName(SettingsJump j) { return QLatin1String(kJumpNames[std::size_t(j)]); }

std::optional<SettingsJump> settingsJumpOf(const QString& name) {
    for (std::size_t i = 0; i < kJumpNames.size(); ++i)
        if (name == QLatin1String(kJumpNames[i])) return SettingsJump(i);
    return std::nullopt;
}

DeskRoute settingsJumpRoute(SettingsJump j) {
    switch (j) {
        case SettingsJump::node: return DeskRoute::settingsNode;
        case SettingsJump::tor: return DeskRoute::settingsPrivacy;
        case SettingsJump::experimental:
        case SettingsJump::confirmations: return DeskRoute::settingsAdvanced;
        case SettingsJump::murabox:
        case SettingsJump::http: return DeskRoute::settingsReceiving;
    }
    return DeskRoute::settingsNode;
}

nlohmann::ordered_json SettingsPrefs::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["muraboxOnStart"] = muraboxOnStart;
    j["nodeBackground"] = nodeBackground;
    j["builtin"] = builtin;
    auto labels = nlohmann::ordered_json::object();
    for (auto it = nodeLabels.begin(); it != nodeLabels.end(); ++it) labels[it.key().toStdString()] = it->toStdString();
    j["nodeLabels"] = std::move(labels);
    j["removedNodes"] = arrayOf(removedNodes);
    // No label is written as null, which `fromJson` reads back as no label because it accepts
    // strings alone.
    j["walletLabel"] = walletLabel ? nlohmann::ordered_json(walletLabel->toStdString()) : nlohmann::ordered_json();
    j["removedWallets"] = arrayOf(removedWallets);
    j["mineNodes"] = arrayOf(mineNodes);
    auto fallback = nlohmann::ordered_json::object();
    for (auto it = ownFallback.begin(); it != ownFallback.end(); ++it) fallback[it.key().toStdString()] = *it;
    j["ownFallback"] = std::move(fallback);
    j["plainHttpSeen"] = arrayOf(plainHttpSeen);
    return j;
}

// Takes each field by itself: one that is missing or of the wrong type keeps its default and the
// others still load. A document that is not an object gives all defaults.
SettingsPrefs SettingsPrefs::fromJson(const nlohmann::json& o) {
    SettingsPrefs p;
    if (!o.is_object()) return p;
    p.muraboxOnStart = flagOf(o, "muraboxOnStart", true);
    p.nodeBackground = flagOf(o, "nodeBackground", false);
    p.builtin = flagOf(o, "builtin", false);
    if (const auto m = o.find("nodeLabels"); m != o.end() && m->is_object())
        for (auto it = m->begin(); it != m->end(); ++it)
            p.nodeLabels.insert(QString::fromStdString(it.key()), textOf(it.value()));
    p.removedNodes = textsOf(o, "removedNodes");
    if (const auto m = o.find("walletLabel"); m != o.end() && m->is_string())
        p.walletLabel = QString::fromStdString(m->get<std::string>());
    p.removedWallets = textsOf(o, "removedWallets");
    p.mineNodes = textsOf(o, "mineNodes");
    if (const auto m = o.find("ownFallback"); m != o.end() && m->is_object())
        for (auto it = m->begin(); it != m->end(); ++it)
            if (it.value().is_boolean()) p.ownFallback.insert(QString::fromStdString(it.key()), it.value().get<bool>());
    p.plainHttpSeen = textsOf(o, "plainHttpSeen");
    return p;
}

SettingsPrefsController::SettingsPrefsController(DeskNav* nav, QObject* parent) : QObject(parent), nav_(nav) {
    installedPrefs() = this;
    const StartValues& start = startValues();
    attach(start.store, start.stored);
}

SettingsPrefsController* SettingsPrefsController::installed() { return installedPrefs(); }

void SettingsPrefsController::setStart(std::shared_ptr<DeskStore> store, std::optional<nlohmann::json> stored) {
    startValues() = StartValues{std::move(store), std::move(stored)};
}

void SettingsPrefsController::attach(std::shared_ptr<DeskStore> store, const std::optional<nlohmann::json>& stored) {
    store_ = std::move(store);
    // Loading is not a change: nothing is written for it.
    SettingsPrefs loaded = stored ? SettingsPrefs::fromJson(*stored) : SettingsPrefs{};
    // These fields are not in the JSON, so they are carried over; without this, attaching a store
    // would forget a typed node or a jump just made.
    loaded.typedNode = prefs_.typedNode;
    loaded.jump = prefs_.jump;
    loaded.jumpCount = prefs_.jumpCount;
    if (loaded == prefs_) return;
    prefs_ = std::move(loaded);
    emit changed();
}

void SettingsPrefsController::set(SettingsPrefs prefs) {
    if (prefs == prefs_) return;
    // The new values are in place before the signal, so a listener that reads them back sees the
    // change.
    const SettingsPrefs before = std::exchange(prefs_, std::move(prefs));
    emit changed();
    save(before);
}

void SettingsPrefsController::save(const SettingsPrefs& before) {
    if (!store_) return;
    nlohmann::ordered_json next = prefs_.toJson();
    // A change in the session fields alone gives the same JSON and needs no write.
    if (before.toJson() == next) return;
    // Started in the order of the changes and not awaited by the changing screen.
    QPointer<SettingsPrefsController> self(this);
    // Everything the coroutine needs comes as a parameter, which its frame keeps; captures would
    // die with this local lambda at the first suspension. The shared pointer keeps the store alive
    // until the write ends, while the controller may be gone by then.
    auto saving = [](std::shared_ptr<DeskStore> store, nlohmann::ordered_json doc,
                     QPointer<SettingsPrefsController> self) -> QCoro::Task<void> {
        auto writing = store->savePrefs(std::move(doc));
        auto written = co_await std::move(writing);
        if (!written)
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("settings preferences not saved: ") + written.error().message);
        if (self) emit self->saved(bool(written));
    };
    saving(store_, std::move(next), self).then([] {});
}

// Goes past `set`, as a jump is never stored. The count rises each time, so a second jump to the
// same target can still be told from the first. The signal comes before the page change, so
// listeners know the target when the page opens.
void SettingsPrefsController::jumpTo(SettingsJump target) {
    prefs_.jump = target;
    ++prefs_.jumpCount;
    emit changed();
    if (nav_) nav_->go(settingsJumpRoute(target));
}

}  // namespace korvo::app::desk
