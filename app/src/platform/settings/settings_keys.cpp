/*
 * Holds one table of the keys known for settings.toml and app-config.toml, each with the kind that
 * checks its value, and serves it as two lists and two maps by path. allKeys builds the whole
 * table; settingsKeys keeps its first part and configKeys the rest, split at kSettingsKeyCount.
 * The lists and maps are built once, at first use, and then stay unchanged, so references and
 * pointers into them remain valid while the process runs. The maps point into the lists instead of
 * copying the keys, and settingsTables is derived from the settings list.
 */
#include "settings/settings_keys.hpp"

namespace korvo::app::settings {
namespace {

SettingsKey key(const char* path, const ValueKind* kind, std::optional<SettingsValue> emptyValue = std::nullopt,
                std::optional<QStringList> neededWith = std::nullopt) {
    const QString p = QString::fromLatin1(path);
    // The path is kept whole for lookups and split at the dots for walking the tables:
    // "node.local.api_port" gives node, local and api_port, while "operators" gives a single part.
    return SettingsKey{p, p.split(QLatin1Char('.')), kind, std::move(emptyValue), std::move(neededWith)};
}

// The order matters: the first kSettingsKeyCount entries belong to settings.toml and the rest to
// app-config.toml. A new settings key therefore goes above the app-config.toml mark, and the count
// goes up with it. If an eighth key were added there with the count left at 7, that key would turn
// up in configKeys, and applyEdit would refuse it as no settings key. Within each part the order
// carries over to the lists and to settingsTables.
std::vector<SettingsKey> allKeys() {
    // An empty value has the type its kind works with, such as 0 for a number or an empty
    // SettingsList for a list, and may lie outside the allowed range: the local_node ports take
    // 1024 to 65535, so 0 cannot be mistaken for a port in use. Number limits go with the unit
    // that ends the key: 86400 seconds and 1440 minutes are both one day, so a key moved to
    // another unit needs new limits.
    return {
        key("node.servers", textListKind(checkNodeAddress)), key("murabox.servers", textListKind(checkMuraboxServer)),
        key("online.status_site", boolKind()), key("online.update_check", boolKind()), key("online.price", boolKind()),
        key("local_node.api_port", intKind(1024, 65535, ValueProblem::notPort), SettingsValue{0}),
        key("local_node.p2p_port", intKind(1024, 65535, ValueProblem::notPort), SettingsValue{0}),
        // app-config.toml
        key("operators", textMapKind(anyText, checkHostName)),
        key("node.connect_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.request_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.idle_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.retry_attempts", intKind(0, 100, ValueProblem::notNumber)),
        key("node.retry_backoff_min_ms", intKind(1, 600000, ValueProblem::notNumber)),
        key("node.retry_backoff_max_ms", intKind(1, 600000, ValueProblem::notNumber)),
        key("node.outputs_per_request", intKind(1, 100000, ValueProblem::notNumber)),
        key("node.concurrent_requests", intKind(1, 64, ValueProblem::notNumber)),
        key("node.check_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.tor_check_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.tip_check_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.poll_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.refresh_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.recheck_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.stale_after_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.failover_after_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.failover_probe_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.own_node_ask_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("node.local.api_port", intKind(1, 65535, ValueProblem::notPort)),
        key("node.local.p2p_port", intKind(1, 65535, ValueProblem::notPort)),
        key("murabox.address_default", textKind(checkMuraboxServer)),
        key("murabox.pairing_servers", intKind(1, 10, ValueProblem::notNumber)),
        key("murabox.link_servers", intKind(1, 10, ValueProblem::notNumber)),
        key("murabox.connect_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.response_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.ping_interval_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.reconnect_min_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.reconnect_max_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.drain_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.tor_connect_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.onion_discovery_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.onion_discovery_retry_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.listener_heal_after_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("murabox.listener_heal_max_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.listen_port", intKind(1, 65535, ValueProblem::notPort)),
        key("http.header_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.body_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.request_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.answer_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.max_connections", intKind(1, 100000, ValueProblem::notNumber)),
        key("http.max_connections_per_address", intKind(1, 100000, ValueProblem::notNumber)),
        key("http.requests_per_minute", intKind(1, 100000, ValueProblem::notNumber)),
        key("http.receives_per_minute", intKind(1, 100000, ValueProblem::notNumber)),
        key("http.send_connect_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("http.send_request_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.program", textKind(anyText), SettingsValue{QString()}), key("tor.start_backoff_s", intListKind(3600)),
        key("tor.send_wait_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.onion_retry_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.bootstrap_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.cold_bootstrap_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.stall_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.cold_stall_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.publish_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.connect_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.request_timeout_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("tor.onion_only_domains", textListKind(checkHostName)), key("tor.onions", onionRoutesKind()),
        key("status.timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"status.directory", "status.icons", "status.price"}),
        key("status.tor_timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"status.directory", "status.icons", "status.price"}),
        key("status.fresh_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"status.directory", "status.icons", "status.price"}),
        key("status.directory", textKind(checkWebAddress), SettingsValue{QString()}),
        key("status.icons", textKind(checkWebAddress), SettingsValue{QString()}),
        key("status.price", textKind(checkWebAddress), SettingsValue{QString()}),
        key("status.ip", textKind(checkWebAddress), SettingsValue{QString()}),
        key("status.reach", textKind(reachTemplate), SettingsValue{QString()}),
        key("status.reach_timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"status.ip", "status.reach"}),
        key("price.refresh_min", intKind(1, 1440, ValueProblem::notNumber), std::nullopt,
            QStringList{"price.source", "status.price"}),
        key("price.timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt, QStringList{"price.source"}),
        key("price.fallback_timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"status.price"}),
        key("price.max_age_min", intKind(1, 10080, ValueProblem::notNumber), std::nullopt,
            QStringList{"price.source", "status.price"}),
        key("price.source", textKind(checkWebAddress), SettingsValue{QString()}),
        key("updates.first_check_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"updates.manifests"}),
        key("updates.check_every_h", intKind(1, 720, ValueProblem::notNumber), std::nullopt,
            QStringList{"updates.manifests"}),
        key("updates.timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"updates.manifests"}),
        key("updates.download_stall_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"updates.downloads"}),
        key("updates.manifests", textListKind(checkWebAddress), SettingsValue{SettingsList{}}),
        key("updates.downloads", textKind(checkWebAddress), SettingsValue{QString()}),
        key("updates.releases_page", textKind(checkWebAddress), SettingsValue{QString()}),
        key("updates.pages", textListKind(checkWebAddress), SettingsValue{SettingsList{}}),
        key("updates.keyring", textKind(anyText), SettingsValue{QString()}),
        key("support.timeout_s", intKind(1, 86400, ValueProblem::notNumber), std::nullopt,
            QStringList{"support.report"}),
        key("support.report", textKind(checkWebAddress), SettingsValue{QString()}),
        key("support.email", textKind(optionalEmail), SettingsValue{QString()}),
        key("support.donation", textKind(donation), SettingsValue{QString()}),
        key("support.signed_file", textKind(checkWebAddress), SettingsValue{QString()}),
        key("links.website", textKind(checkWebAddress), SettingsValue{QString()}),
        key("links.community", textKind(checkWebAddress), SettingsValue{QString()}),
        key("links.source", textKind(checkWebAddress), SettingsValue{QString()}),
        key("links.privacy", textKind(checkWebAddress), SettingsValue{QString()}),
        key("explorer.block", textKind(explorerBlock), SettingsValue{QString()}),
        key("import.gui_node", textKind(checkNodeAddress)), key("import.gui_murabox", textKind(checkMuraboxServer)),
        key("import.old_murabox", textKind(checkMuraboxServer)),
        key("import.renamed_murabox", textMapKind(checkMuraboxServer)),
        key("import.dead_fallbacks", textListKind(checkHostName)),
        key("report.keep_hosts", textListKind(checkHostName)), key("report.keep_domains", textListKind(checkHostName)),
        key("network.vpn_suffixes", textListKind(checkSuffix)),
        key("payments.watch_fast_every_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("payments.watch_fast_for_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("payments.watch_slow_every_s", intKind(1, 86400, ValueProblem::notNumber)),
        key("payments.watch_for_s", intKind(181, 86400, ValueProblem::notNumber)),
        key("payments.repost_waits_min", intListKind(1440)),
        key("payments.answer_resend_waits_min", intListKind(1440, true)),  // empty: no resends
    };
}

// The map holds pointers to the elements of `keys`, so that vector must outlive the map and must
// not grow, shrink or be reassigned afterwards. Both callers pass a const static list; a temporary
// would leave the pointers dangling.
std::unordered_map<QString, const SettingsKey*> byPath(const std::vector<SettingsKey>& keys) {
    std::unordered_map<QString, const SettingsKey*> out;
    // emplace keeps the first entry of a path, so a path listed twice in one part would be found
    // with its earlier kind and limits.
    for (const SettingsKey& k : keys) out.emplace(k.path, &k);
    return out;
}

}  // namespace

const std::vector<SettingsKey>& settingsKeys() {
    static const std::vector<SettingsKey> keys = [] {
        std::vector<SettingsKey> all = allKeys();
        // Cuts off the app-config.toml part. The count must not exceed the length of the table:
        // resize would then add blank keys at the end instead of cutting.
        all.resize(kSettingsKeyCount);
        return all;
    }();
    return keys;
}

const std::vector<SettingsKey>& configKeys() {
    static const std::vector<SettingsKey> keys = [] {
        std::vector<SettingsKey> all = allKeys();
        // Starts where settingsKeys stops, so together the two lists hold each entry of the table
        // once. With a count of 7 the first key here is "operators".
        return std::vector<SettingsKey>(all.begin() + kSettingsKeyCount, all.end());
    }();
    return keys;
}

const std::unordered_map<QString, const SettingsKey*>& settingsKeysByPath() {
    // The list is complete before the map is, and statics are destroyed in reverse order, so the
    // pointers stay good until the map itself is gone.
    static const auto map = byPath(settingsKeys());
    return map;
}

// Kept apart from the settings map, so a path of one file is not found when looking up keys of the
// other.
const std::unordered_map<QString, const SettingsKey*>& configKeysByPath() {
    static const auto map = byPath(configKeys());
    return map;
}

// Collects the first part of each settings key, in the order of the table. The seven entries above
// the app-config.toml mark give node, murabox, online and local_node, so new tables appear here
// without a second list to maintain.
const QStringList& settingsTables() {
    static const QStringList tables = [] {
        QStringList out;
        for (const SettingsKey& k : settingsKeys()) {
            // A path with a single part lies outside any table and is passed over. The check for a
            // known name makes one "online" out of the three keys that begin with it.
            if (k.parts.size() > 1 && !out.contains(k.parts.front())) out.append(k.parts.front());
        }
        return out;
    }();
    return tables;
}

}  // namespace korvo::app::settings
