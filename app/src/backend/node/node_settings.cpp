/*
 * Turns one chain's node choices into text entries of the secret store and back, and works out
 * which node may stand in for the built-in one. Reads go through text(), where a failed read looks
 * the same as a missing entry, so the getters answer with a default and report no error. Writes go
 * through writeOrDelete(), which hands the store's error to the caller. The fallback answer also
 * depends on the settings file, because its node address is resolved through nodeUrl() whenever it
 * is saved or compared.
 */
#include "node_settings.hpp"

#include <QUrl>

#include "node_failover.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::node {
namespace {

// These words become part of the stored keys, so renaming one would leave that chain's existing
// entries unread.
QString chainKeyName(Chain chain) {
    switch (chain) {
        case Chain::mainnet: return QStringLiteral("mainnet");
        case Chain::zevadev: return QStringLiteral("zevadev");
        case Chain::daridoz: return QStringLiteral("daridoz");
    }
    return QStringLiteral("mainnet");
}

// Inverse of consentWord(). The match is exact, so "Accepted" gives nullopt and fromJson() then
// drops the whole answer.
std::optional<FallbackConsent> consentNamed(const std::string& name) {
    if (name == "unasked") return FallbackConsent::unasked;
    if (name == "accepted") return FallbackConsent::accepted;
    if (name == "declined") return FallbackConsent::declined;
    return std::nullopt;
}

// The spelling saved in the JSON. It has to stay in step with consentNamed(), or a saved answer
// would read back as the default one.
const char* consentWord(FallbackConsent c) {
    switch (c) {
        case FallbackConsent::unasked: return "unasked";
        case FallbackConsent::accepted: return "accepted";
        case FallbackConsent::declined: return "declined";
    }
    return "unasked";
}

}  // namespace

// Not the stored form: accepted gives "FallbackConsent.accepted" here but "accepted" in the store,
// and consentNamed() takes only the latter.
QString fallbackConsentName(FallbackConsent c) {
    return QStringLiteral("FallbackConsent.") + QLatin1String(consentWord(c));
}

// Used for writing the origin and for recognising it again in chainDataOrigin(), so both sides
// share one spelling.
QString chainDataOriginName(ChainDataOrigin origin) {
    switch (origin) {
        case ChainDataOrigin::own: return QStringLiteral("own");
        case ChainDataOrigin::moved: return QStringLiteral("moved");
        case ChainDataOrigin::pointed: return QStringLiteral("pointed");
    }
    return QStringLiteral("own");
}

bool namesBuiltInNode(const QString& url, int apiPort) {
    const QUrl u(url.trimmed());
    // An apiPort of zero or less matches no address, so nothing is passed over while the port is
    // unset.
    if (!u.isValid() || apiPort <= 0 || !isThisComputerNodeUrl(url)) return false;
    // An address without a port counts as 443 for https and as 80 for any other scheme. A local
    // http address with no port therefore matches only when apiPort is 80.
    return u.port(u.scheme() == QLatin1String("https") ? 443 : 80) == apiPort;
}

std::expected<QString, settings::SettingsStateError> defaultFallbackNodeUrl() {
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    const QString first = host->nodeFallback();
    const int apiPort = host->localNodeApiPort();
    if (!namesBuiltInNode(first, apiPort)) return first;
    // The settings' first node is the built-in node once it is chosen: the
    // next configured node stands in for it, none when there is no other.
    for (const auto& n : host->nodeServers())
        if (!namesBuiltInNode(n.url, apiPort)) return n.url;
    // An empty string is a success: the settings were read, but no entry names another node. The
    // error branch is kept for settings that could not be read.
    return QString();
}

std::expected<QString, settings::SettingsStateError> FallbackChoice::nodeUrl() const {
    // An answer stored while the built-in node's own address was offered is
    // not used for it.
    if (storedNodeUrl) {
        const auto host = settings::hostSettings();
        // Without readable settings there is no API port to compare with, so the stored address is
        // returned as it stands.
        if (!host || !namesBuiltInNode(*storedNodeUrl, host->localNodeApiPort())) return *storedNodeUrl;
    }
    return defaultFallbackNodeUrl();
}

// Saves the resolved address and not the stored one, so a default in force at this moment is
// written into the entry as an explicit address.
std::expected<nlohmann::json, settings::SettingsStateError> FallbackChoice::toJson() const {
    auto url = nodeUrl();
    if (!url) return std::unexpected(url.error());
    nlohmann::json j = nlohmann::json::object();
    j["consent"] = consentWord(consent);
    j["nodeUrl"] = url->toStdString();
    // Written in UTC with milliseconds. The key is left out when the answer has no time, which
    // fromJson() accepts.
    if (at) j["at"] = at->toUTC().toString(Qt::ISODateWithMs).toStdString();
    return j;
}

// A missing or unusable consent or address gives the default choice as a whole, so a consent is
// never kept without the node it was given for.
FallbackChoice FallbackChoice::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return {};
    auto c = value.find("consent");
    if (c == value.end() || !c->is_string()) return {};
    auto consent = consentNamed(c->get<std::string>());
    if (!consent) return {};
    auto u = value.find("nodeUrl");
    if (u == value.end() || !u->is_string()) return {};
    QString url = QString::fromStdString(u->get<std::string>());
    // Strict mode makes QUrl reject a malformed address where the default mode would try to repair
    // it.
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) return {};
    FallbackChoice choice{*consent, url, std::nullopt};
    auto a = value.find("at");
    if (a != value.end() && a->is_string()) {
        QDateTime t = QDateTime::fromString(QString::fromStdString(a->get<std::string>()), Qt::ISODateWithMs);
        // The time is optional: one that does not parse is dropped while the consent and address
        // stay.
        if (t.isValid()) choice.at = t;
    }
    return choice;
}

// Compares the addresses in effect, so a choice without a stored address equals one that stores
// the present default. The settings are read during the comparison, and the outcome can change
// with them.
bool FallbackChoice::operator==(const FallbackChoice& other) const {
    if (consent != other.consent || at != other.at) return false;
    auto a = nodeUrl();
    auto b = other.nodeUrl();
    if (a.has_value() != b.has_value()) return false;
    // Past the check above, a missing value means both lookups failed, and that counts as equal.
    return !a || *a == *b;
}

// For mainnet and "maxInbound" this gives "node.mainnet.maxInbound".
QString NodeSettings::key(const QString& name) const {
    return QStringLiteral("node.") + chainKeyName(chain_) + QLatin1Char('.') + name;
}

// The name is taken by value because a coroutine may suspend, and a reference to a caller's
// temporary could dangle by then.
QCoro::Task<std::optional<QString>> NodeSettings::text(QString name) const {
    const QString fullKey = key(name);
    auto got = co_await store_->read(fullKey);
    if (!got) co_return std::nullopt;
    co_return *got;
}

// Only nullopt removes the entry; an empty string would be written. The setters therefore turn
// blank input into nullopt first.
QCoro::Task<core::SecretResult<void>> NodeSettings::writeOrDelete(QString name, std::optional<QString> value) const {
    const QString fullKey = key(name);
    if (!value) co_return co_await store_->remove(fullKey);
    co_return co_await store_->write(fullKey, *value);
}

QCoro::Task<std::optional<int>> NodeSettings::count(QString name) const {
    auto t = co_await text(std::move(name));
    if (!t) co_return std::nullopt;
    bool ok = false;
    int n = t->trimmed().toInt(&ok, 10);
    // The whole trimmed text must be a decimal number that fits an int: " 12 " gives 12, while
    // "12a", "-1" and an overflowing number give nullopt.
    if (!ok || n < 0) co_return std::nullopt;
    co_return n;
}

QCoro::Task<std::optional<QString>> NodeSettings::chainDataPath() const {
    const QString name = QStringLiteral("chainDataPath");
    auto t = co_await text(name);
    if (!t) co_return std::nullopt;
    QString p = t->trimmed();
    if (p.isEmpty()) co_return std::nullopt;
    co_return p;
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setChainDataPath(std::optional<QString> path) const {
    std::optional<QString> value;
    // A blank path is treated like none and removes the entry, matching the getter, which reads
    // blank text as nullopt.
    if (path && !path->trimmed().isEmpty()) value = path->trimmed();
    const QString name = QStringLiteral("chainDataPath");
    co_return co_await writeOrDelete(name, value);
}

QCoro::Task<QStringList> NodeSettings::preferredPeers() const {
    const QString name = QStringLiteral("preferredPeers");
    auto t = co_await text(name);
    QStringList out;
    if (!t) co_return out;
    // With exceptions turned off, malformed text gives a discarded value. That is not an array, so
    // the next check returns the empty list.
    auto j = nlohmann::json::parse(t->toStdString(), nullptr, false);
    if (!j.is_array()) co_return out;
    for (const auto& item : j)
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    co_return out;
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setPreferredPeers(QStringList peers) const {
    nlohmann::json list = nlohmann::json::array();
    for (const QString& p : peers) {
        QString t = p.trimmed();
        if (!t.isEmpty()) list.push_back(t.toStdString());
    }
    std::optional<QString> value;
    // An empty list removes the entry in place of storing "[]"; the getter returns an empty list
    // either way.
    if (!list.empty()) value = QString::fromStdString(list.dump());
    const QString name = QStringLiteral("preferredPeers");
    co_return co_await writeOrDelete(name, value);
}

QCoro::Task<std::optional<int>> NodeSettings::maxInbound() const {
    const QString name = QStringLiteral("maxInbound");
    co_return co_await count(name);
}
QCoro::Task<std::optional<int>> NodeSettings::maxOutbound() const {
    const QString name = QStringLiteral("maxOutbound");
    co_return co_await count(name);
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setMaxInbound(std::optional<int> n) const {
    std::optional<QString> value;
    // Zero is a real limit and is stored as "0". A negative number is handled like nullopt and
    // removes the entry.
    if (n && *n >= 0) value = QString::number(*n);
    const QString name = QStringLiteral("maxInbound");
    co_return co_await writeOrDelete(name, value);
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setMaxOutbound(std::optional<int> n) const {
    std::optional<QString> value;
    if (n && *n >= 0) value = QString::number(*n);
    const QString name = QStringLiteral("maxOutbound");
    co_return co_await writeOrDelete(name, value);
}

// The text must match exactly, without trimming. Absent or unknown text counts as own.
QCoro::Task<ChainDataOrigin> NodeSettings::chainDataOrigin() const {
    const QString name = QStringLiteral("chainDataOrigin");
    auto t = co_await text(name);
    if (t) {
        for (auto o : {ChainDataOrigin::own, ChainDataOrigin::moved, ChainDataOrigin::pointed})
            if (*t == chainDataOriginName(o)) co_return o;
    }
    co_return ChainDataOrigin::own;
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setChainDataOrigin(ChainDataOrigin origin) const {
    const QString name = QStringLiteral("chainDataOrigin");
    const QString value = chainDataOriginName(origin);
    co_return co_await writeOrDelete(name, value);
}

QCoro::Task<bool> NodeSettings::startWithApp() const {
    const QString name = QStringLiteral("startWithApp");
    auto t = co_await text(name);
    // On by default: only the exact text "false" turns it off, so an absent entry or a failed read
    // leaves the start enabled.
    co_return !(t && *t == QLatin1String("false"));
}

QCoro::Task<core::SecretResult<void>> NodeSettings::setStartWithApp(bool on) const {
    const QString name = QStringLiteral("startWithApp");
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    co_return co_await writeOrDelete(name, value);
}

QCoro::Task<FallbackChoice> NodeSettings::fallbackChoice() const {
    const QString name = QStringLiteral("fallbackConsent");
    auto t = co_await text(name);
    if (!t) co_return FallbackChoice{};
    auto j = nlohmann::json::parse(t->toStdString(), nullptr, false);
    if (j.is_discarded()) co_return FallbackChoice{};
    co_return FallbackChoice::fromJson(j);
}

// Nothing is written when the address cannot be resolved, so the previous answer stays. Both kinds
// of error are reduced to their message.
QCoro::Task<std::expected<void, QString>> NodeSettings::setFallbackChoice(FallbackChoice choice) const {
    auto j = choice.toJson();
    if (!j) co_return std::unexpected(j.error().message);
    const QString name = QStringLiteral("fallbackConsent");
    const QString value = QString::fromStdString(j->dump());
    auto written = co_await writeOrDelete(name, value);
    if (!written) co_return std::unexpected(written.error().message);
    co_return {};
}

QCoro::Task<NodeTomlOptions> NodeSettings::toOptions() const {
    NodeTomlOptions o;
    o.chainDataPath = co_await chainDataPath();
    o.preferredPeers = co_await preferredPeers();
    o.maxInbound = co_await maxInbound();
    o.maxOutbound = co_await maxOutbound();
    co_return o;
}

// The entries are written one by one and the first failure ends the run without undoing earlier
// ones. If the peers fail, the new path is already stored while both limits keep their old values.
QCoro::Task<core::SecretResult<void>> NodeSettings::saveOptions(NodeTomlOptions options) const {
    auto a = co_await setChainDataPath(options.chainDataPath);
    if (!a) co_return a;
    auto b = co_await setPreferredPeers(options.preferredPeers);
    if (!b) co_return b;
    auto c = co_await setMaxInbound(options.maxInbound);
    if (!c) co_return c;
    co_return co_await setMaxOutbound(options.maxOutbound);
}

}  // namespace korvo::app::node
