#include "settings/settings_read.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "settings/settings_toml.hpp"
#include "settings/toml_scan.hpp"

namespace korvo::app::settings {
namespace {

using ReadError = std::variant<SettingsSyntaxError, SettingsStateError>;

bool nonEmpty(const SettingsValue* v) {
    if (!v) return false;
    if (const QString* s = v->text()) return !s->isEmpty();
    if (const SettingsList* l = v->list()) return !l->empty();
    return false;
}

std::optional<int> problemLine(const TomlScan& scan, const SettingsKey& key, const Checked& c) {
    QStringList path = key.parts;
    if (c.row) path.append(QLatin1Char('#') + QString::number(*c.row));
    if (c.field) path.append(*c.field);
    return scan.lineOf(path);
}

/// Checks one present value: a value equal to the key's empty value stands as it is.
Checked checkKey(const SettingsKey& key, const SettingsValue& raw) {
    if (key.emptyValue && deepEquals(raw, *key.emptyValue)) return Checked{raw, {}, {}, {}};
    return checkValue(*key.kind, raw);
}

std::expected<SettingsMap, ReadError> complete(const std::vector<SettingsKey>& keys, const QString& text,
                                               const QString& file) {
    if (auto refused = sizeRefusal(text, file)) return std::unexpected(ReadError{*refused});
    const TomlScan scan(text);
    auto parsed = parseScannedSettings(text, scan, file);
    if (!parsed) return std::unexpected(ReadError{parsed.error()});
    SettingsMap stored;
    for (const SettingsKey& key : keys) {
        const SettingsValue* raw = rawValue(*parsed, key.path);
        if (!raw) {
            if (key.emptyValue) {
                stored.emplace_back(key.path, *key.emptyValue);
            } else if (!key.neededWith) {
                return std::unexpected(ReadError{
                    SettingsStateError{file + QStringLiteral(": ") + key.path + QStringLiteral(" is missing")}});
            }
            continue;
        }
        const Checked c = checkKey(key, *raw);
        if (!c.ok()) {
            const int line = problemLine(scan, key, c).value_or(1);
            return std::unexpected(ReadError{
                SettingsStateError{file + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") +
                                   key.path + QStringLiteral(" is ") + valueProblemName(*c.problem)}});
        }
        stored.emplace_back(key.path, *c.value);
    }
    for (const SettingsKey& key : keys) {
        if (!key.neededWith || find_entry(stored, key.path)) continue;
        for (const QString& other : *key.neededWith) {
            if (nonEmpty(find_entry(stored, other))) {
                return std::unexpected(ReadError{SettingsStateError{file + QStringLiteral(": ") + key.path +
                                                                    QStringLiteral(" is missing (needed with ") +
                                                                    other + QLatin1Char(')')}});
            }
        }
    }
    return stored;
}

void put(SettingsMap& map, const QString& key, SettingsValue v) {
    for (auto& [k, old] : map) {
        if (k == key) {
            old = std::move(v);
            return;
        }
    }
    map.emplace_back(key, std::move(v));
}

QStringList textsOf(const SettingsValue* v) {
    QStringList out;
    if (const SettingsList* l = v ? v->list() : nullptr) {
        for (const SettingsValue& item : *l) {
            if (const QString* s = item.text()) out.append(*s);
        }
    }
    return out;
}

SettingsArgError notConfigKey(const QString& path) {
    return SettingsArgError{QStringLiteral("not an app-config key"), QStringLiteral("path"), path};
}

bool sameValues(const std::vector<SettingsKey>& keys, const SettingsMap& a, const SettingsMap& b) {
    for (const SettingsKey& k : keys) {
        const SettingsValue* va = find_entry(a, k.path);
        const SettingsValue* vb = find_entry(b, k.path);
        if (!va || !vb) {
            if (va != vb) return false;
            continue;
        }
        if (!deepEquals(*va, *vb)) return false;
    }
    return true;
}

}  // namespace

const SettingsValue* rawValue(const SettingsMap& parsed, const QString& dottedPath) {
    const SettingsMap* table = &parsed;
    const QStringList parts = dottedPath.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const SettingsValue* v = find_entry(*table, parts[i]);
        if (!v) return nullptr;
        if (i + 1 == parts.size()) return v;
        table = v->map();
        if (!table) return nullptr;
    }
    return nullptr;
}

std::optional<MuraboxServer> MuraboxServer::parse(const QString& text) {
    if (checkMuraboxServer(text)) return std::nullopt;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return MuraboxServer{text.toLower(), 443, std::nullopt};
    return MuraboxServer{text.left(colon).toLower(), text.mid(colon + 1).toLongLong(), std::nullopt};
}

SettingsMap OnionRoute::toEntry() const {
    return {{QStringLiteral("host"), SettingsValue{host}},
            {QStringLiteral("port"), SettingsValue{port}},
            {QStringLiteral("onion"), SettingsValue{onion}},
            {QStringLiteral("onion_port"), SettingsValue{onionPort}},
            {QStringLiteral("tls"), SettingsValue{tls}}};
}

// ---- AppConfig ----

std::expected<AppConfig, ReadError> AppConfig::fromText(const QString& text) {
    auto values = complete(configKeys(), text, QStringLiteral("app-config.toml"));
    if (!values) return std::unexpected(values.error());
    AppConfig c;
    c.values_ = std::move(*values);
    return c;
}

std::expected<SettingsValue, SettingsArgError> AppConfig::value(const QString& path) const {
    if (!configKeysByPath().contains(path)) return std::unexpected(notConfigKey(path));
    const SettingsValue* v = find_entry(values_, path);
    if (!v) return std::unexpected(notConfigKey(path));
    return *v;
}

QString AppConfig::text(const QString& path) const {
    const SettingsValue* v = find_entry(values_, path);
    return v && v->text() ? *v->text() : QString();
}

QStringList AppConfig::texts(const QString& path) const { return textsOf(find_entry(values_, path)); }

std::int64_t AppConfig::integer(const QString& path) const {
    const SettingsValue* v = find_entry(values_, path);
    return v && v->integer() ? *v->integer() : 0;
}

std::chrono::seconds AppConfig::seconds(const QString& path) const { return std::chrono::seconds(integer(path)); }

std::optional<QString> AppConfig::operatorOf(const QString& host) const {
    const QString h = host.toLower();
    const SettingsValue* ops = find_entry(values_, QStringLiteral("operators"));
    if (!ops || !ops->map()) return std::nullopt;
    std::optional<QString> best;
    qsizetype bestLen = -1;
    for (const auto& [domain, name] : *ops->map()) {
        const QString d = domain.toLower();
        const bool under = h == d || h.endsWith(QLatin1Char('.') + d);
        if (under && d.size() > bestLen && name.text()) {
            best = *name.text();
            bestLen = d.size();
        }
    }
    return best;
}

std::vector<OnionRoute> AppConfig::torOnions() const {
    std::vector<OnionRoute> out;
    const SettingsValue* v = find_entry(values_, QStringLiteral("tor.onions"));
    if (!v || !v->list()) return out;
    for (const SettingsValue& block : *v->list()) {
        const SettingsMap* m = block.map();
        if (!m) continue;
        auto text = [&](const char* k) {
            const SettingsValue* e = find_entry(*m, QLatin1String(k));
            return e && e->text() ? *e->text() : QString();
        };
        auto number = [&](const char* k) {
            const SettingsValue* e = find_entry(*m, QLatin1String(k));
            return e && e->integer() ? *e->integer() : std::int64_t{443};
        };
        const SettingsValue* tls = find_entry(*m, QStringLiteral("tls"));
        out.push_back(OnionRoute{text("host"), number("port"), text("onion"), number("onion_port"),
                                 tls && tls->boolean() ? *tls->boolean() : true});
    }
    return out;
}

std::optional<QString> AppConfig::optionalText(const QString& path) const {
    const QString t = text(path);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> AppConfig::explorerBlock(std::uint64_t height) const {
    auto t = optionalText(QStringLiteral("explorer.block"));
    if (t) t->replace(QStringLiteral("{height}"), QString::number(height));
    return t;
}

std::optional<QString> AppConfig::statusReach(int port) const {
    auto t = optionalText(QStringLiteral("status.reach"));
    if (t) t->replace(QStringLiteral("{port}"), QString::number(port));
    return t;
}

std::chrono::hours AppConfig::updatesEvery() const {
    return std::chrono::hours(integer(QStringLiteral("updates.check_every_h")));
}

namespace {
template <class Unit>
std::vector<Unit> durations(const SettingsValue* v) {
    std::vector<Unit> out;
    if (const SettingsList* l = v ? v->list() : nullptr) {
        for (const SettingsValue& item : *l) {
            if (const std::int64_t* i = item.integer()) out.push_back(Unit(*i));
        }
    }
    return out;
}
}  // namespace

std::vector<std::chrono::minutes> AppConfig::repostWaits() const {
    return durations<std::chrono::minutes>(find_entry(values_, QStringLiteral("payments.repost_waits_min")));
}
std::vector<std::chrono::minutes> AppConfig::answerResendWaits() const {
    return durations<std::chrono::minutes>(find_entry(values_, QStringLiteral("payments.answer_resend_waits_min")));
}
std::vector<std::chrono::seconds> AppConfig::torStartBackoff() const {
    return durations<std::chrono::seconds>(find_entry(values_, QStringLiteral("tor.start_backoff_s")));
}

std::expected<AppConfig, SettingsArgError> AppConfig::withValues(const SettingsMap& changes) const {
    AppConfig next = *this;
    for (const auto& [path, value] : changes) {
        const auto it = configKeysByPath().find(path);
        if (it == configKeysByPath().end()) return std::unexpected(notConfigKey(path));
        const Checked c = checkKey(*it->second, value);
        if (!c.ok()) {
            return std::unexpected(SettingsArgError{valueProblemName(*c.problem), path, QString()});
        }
        put(next.values_, path, *c.value);
    }
    return next;
}

bool AppConfig::operator==(const AppConfig& other) const { return sameValues(configKeys(), values_, other.values_); }

// ---- HostSettings ----

std::expected<HostSettings, ReadError> HostSettings::fromText(const QString& text, const AppConfig& config) {
    auto values = complete(settingsKeys(), text, QStringLiteral("settings.toml"));
    if (!values) return std::unexpected(values.error());
    HostSettings s;
    s.values_ = std::move(*values);
    s.config_ = config;
    return s;
}

HostSettings HostSettings::fromChecked(SettingsMap values, AppConfig config) {
    HostSettings s;
    s.values_ = std::move(values);
    s.config_ = std::move(config);
    return s;
}

std::expected<SettingsValue, SettingsArgError> HostSettings::value(const QString& path) const {
    if (settingsKeysByPath().contains(path)) {
        if (const SettingsValue* v = find_entry(values_, path)) return *v;
    }
    return config_.value(path);
}

std::vector<NodeServer> HostSettings::nodeServers() const {
    std::vector<NodeServer> out;
    for (const QString& url : textsOf(find_entry(values_, QStringLiteral("node.servers"))))
        out.push_back(NodeServer{url, config_.operatorOf(hostOf(url))});
    return out;
}

QString HostSettings::nodeFallback() const {
    const QStringList nodes = textsOf(find_entry(values_, QStringLiteral("node.servers")));
    if (nodes.size() >= 2) return nodes[1];
    return nodes.isEmpty() ? QString() : nodes.front();
}

QStringList HostSettings::muraboxLabels() const {
    return textsOf(find_entry(values_, QStringLiteral("murabox.servers")));
}

std::vector<MuraboxServer> HostSettings::muraboxServers() const {
    std::vector<MuraboxServer> out;
    for (const QString& t : muraboxLabels()) {
        if (auto s = MuraboxServer::parse(t)) {
            s->operatorName = config_.operatorOf(s->host);
            out.push_back(*s);
        }
    }
    return out;
}

QString HostSettings::muraboxUse() const {
    const auto servers = muraboxServers();
    return servers.empty() ? QString() : servers.front().label();
}

namespace {
QStringList firstLabels(const std::vector<MuraboxServer>& servers, std::int64_t n) {
    QStringList out;
    for (std::size_t i = 0; i < servers.size() && static_cast<std::int64_t>(i) < n; ++i) out.append(servers[i].label());
    return out;
}
}  // namespace

QStringList HostSettings::pairingServers() const {
    return firstLabels(muraboxServers(), config_.integer(QStringLiteral("murabox.pairing_servers")));
}
QStringList HostSettings::deviceLinkServers() const {
    return firstLabels(muraboxServers(), config_.integer(QStringLiteral("murabox.link_servers")));
}

namespace {
int portOr(const SettingsMap& values, const AppConfig& config, const char* key, const char* fallback) {
    const SettingsValue* v = find_entry(values, QLatin1String(key));
    const std::int64_t port = v && v->integer() ? *v->integer() : 0;
    return static_cast<int>(port != 0 ? port : config.integer(QLatin1String(fallback)));
}
bool flag(const SettingsMap& values, const char* key) {
    const SettingsValue* v = find_entry(values, QLatin1String(key));
    return v && v->boolean() && *v->boolean();
}
}  // namespace

int HostSettings::localNodeApiPort() const {
    return portOr(values_, config_, "local_node.api_port", "node.local.api_port");
}
int HostSettings::localNodeP2pPort() const {
    return portOr(values_, config_, "local_node.p2p_port", "node.local.p2p_port");
}
bool HostSettings::statusEnabled() const { return flag(values_, "online.status_site"); }
bool HostSettings::updatesCheck() const { return flag(values_, "online.update_check"); }
bool HostSettings::priceEnabled() const { return flag(values_, "online.price"); }

QSet<QString> HostSettings::allHosts() const {
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z]+\\}"));
    QSet<QString> out;
    auto offer = [&](QString t) {
        if (t.isEmpty()) return;
        if (t.contains(QLatin1Char('@'))) {
            t = t.mid(t.lastIndexOf(QLatin1Char('@')) + 1);
        } else {
            t.replace(placeholder, QStringLiteral("0"));
        }
        const QString host = hostOf(t);
        if (isHostName(host)) out.insert(host);
    };
    std::function<void(const SettingsValue&)> walk = [&](const SettingsValue& v) {
        if (const QString* s = v.text()) {
            offer(*s);
        } else if (const SettingsList* l = v.list()) {
            for (const SettingsValue& item : *l) walk(item);
        } else if (const SettingsMap* m = v.map()) {
            const bool hasHost = find_entry(*m, QStringLiteral("host")) != nullptr;
            for (const auto& [k, item] : *m) {
                if (!hasHost) offer(k);
                walk(item);
            }
        }
    };
    for (const auto& [k, v] : values_) walk(v);
    static const QStringList skipped{QStringLiteral("operators"), QStringLiteral("tor.onion_only_domains"),
                                     QStringLiteral("report.keep_domains"), QStringLiteral("network.vpn_suffixes")};
    for (const auto& [k, v] : config_.values()) {
        if (!skipped.contains(k)) walk(v);
    }
    return out;
}

std::expected<HostSettings, SettingsArgError> HostSettings::withValues(const SettingsMap& changes) const {
    HostSettings next = *this;
    SettingsMap configChanges;
    for (const auto& [path, value] : changes) {
        if (configKeysByPath().contains(path)) {
            configChanges.emplace_back(path, value);
            continue;
        }
        auto checked = checkAppValue(path, value);
        if (!checked) return std::unexpected(checked.error());
        put(next.values_, path, *checked);
    }
    if (!configChanges.empty()) {
        auto config = config_.withValues(configChanges);
        if (!config) return std::unexpected(config.error());
        next.config_ = *config;
    }
    return next;
}

bool HostSettings::operator==(const HostSettings& other) const {
    return config_ == other.config_ && sameValues(settingsKeys(), values_, other.values_);
}

std::expected<SettingsValue, SettingsArgError> checkAppValue(const QString& path, const SettingsValue& value) {
    const auto it = settingsKeysByPath().find(path);
    if (it == settingsKeysByPath().end())
        return std::unexpected(SettingsArgError{QStringLiteral("not a settings key"), QStringLiteral("path"), path});
    const Checked c = checkKey(*it->second, value);
    if (!c.ok()) return std::unexpected(SettingsArgError{valueProblemName(*c.problem), path, QString()});
    return *c.value;
}

SettingsMap localNodePortValues(const HostSettings& settings, int apiPort, int p2pPort) {
    const auto& config = settings.config();
    const auto api = config.integer(QStringLiteral("node.local.api_port"));
    const auto p2p = config.integer(QStringLiteral("node.local.p2p_port"));
    return {{QStringLiteral("local_node.api_port"), SettingsValue{apiPort == api ? 0 : apiPort}},
            {QStringLiteral("local_node.p2p_port"), SettingsValue{p2pPort == p2p ? 0 : p2pPort}}};
}

QString ValueIssue::text() const {
    return QStringLiteral("line ") + (line ? QString::number(*line) : QStringLiteral("?")) + QStringLiteral(": ") +
           key + QLatin1Char(' ') + valueProblemName(problem);
}

QString UnknownKey::text() const {
    return QStringLiteral("line ") + (line ? QString::number(*line) : QStringLiteral("?")) +
           QStringLiteral(": unknown ") + key;
}

std::expected<SettingsRead, SettingsSyntaxError> readSettings(const QString& text, const HostSettings& base,
                                                              const std::optional<HostSettings>& lastGood) {
    if (auto refused = sizeRefusal(text, QStringLiteral("settings.toml"))) return std::unexpected(*refused);
    const TomlScan scan(text);
    auto parsed = parseScannedSettings(text, scan, QStringLiteral("settings.toml"));
    if (!parsed) return std::unexpected(parsed.error());
    SettingsRead out{base, {}, {}};
    SettingsMap values;
    for (const SettingsKey& key : settingsKeys()) {
        const SettingsValue* raw = rawValue(*parsed, key.path);
        const SettingsValue* baseValue = find_entry(base.values(), key.path);
        if (!raw) {
            if (baseValue) values.emplace_back(key.path, *baseValue);
            continue;
        }
        const Checked c = checkKey(key, *raw);
        if (c.ok()) {
            values.emplace_back(key.path, *c.value);
            continue;
        }
        out.issues.push_back(ValueIssue{key.path, problemLine(scan, key, c), *c.problem});
        const SettingsValue* keep = lastGood ? find_entry(lastGood->values(), key.path) : nullptr;
        if (!keep) keep = baseValue;
        if (keep) values.emplace_back(key.path, *keep);
    }
    out.settings = HostSettings::fromChecked(std::move(values), base.config());

    const auto& known = settingsKeysByPath();
    for (const auto& [name, value] : *parsed) {
        if (known.contains(name)) continue;
        if (settingsTables().contains(name) && value.map()) {
            for (const auto& [entry, _] : *value.map()) {
                const QString path = name + QLatin1Char('.') + entry;
                if (!known.contains(path)) out.unknownKeys.push_back(UnknownKey{path, scan.lineOf({name, entry})});
            }
            continue;
        }
        out.unknownKeys.push_back(UnknownKey{name, scan.lineOf({name})});
    }
    return out;
}

}  // namespace korvo::app::settings
