/*
 * Merges the configured onion routes with those of an adopted manifest, giving the manifest a say
 * only over hosts that isTesselHost accepts. Each lookup rebuilds the list through entries()
 * instead of caching it. Hosts are lowered as routes are taken in, which lets onionFor compare
 * them exactly.
 */
#include "manifest/onion_directory.hpp"

#include "settings/settings_globals.hpp"

namespace korvo::app::platform {

std::optional<settings::AppConfig> OnionDirectory::config() const {
    if (config_) return config_;
    auto s = settings::hostSettings();
    if (!s) return std::nullopt;
    return s->config();
}

std::vector<TesselOnion> OnionDirectory::entries() const {
    const auto config = this->config();
    // With no settings there is no domain list to sort hosts by, so the adopted routes go out
    // unfiltered, or an empty list if nothing was adopted.
    if (!config) return adopted_.value_or(std::vector<TesselOnion>{});
    std::vector<TesselOnion> configured = settingsOnions(*config);
    if (!adopted_) return configured;
    std::vector<TesselOnion> out;
    for (const TesselOnion& r : configured)
        if (!isTesselHost(r.host, *config)) out.push_back(r);
    for (const TesselOnion& r : *adopted_)
        if (isTesselHost(r.host, *config)) out.push_back(r);
    return out;
}

std::optional<TesselOnion> OnionDirectory::onionFor(const QString& host, std::int64_t port) const {
    const QString wanted = host.toLower();
    for (const TesselOnion& r : entries())
        if (r.host == wanted && r.port == port) return r;
    return std::nullopt;
}

void OnionDirectory::adopt(const TesselPublic& manifest) {
    if (!manifest.onions) return;
    adopted_ = *manifest.onions;
    for (TesselOnion& r : *adopted_) r.host = r.host.toLower();
}

std::vector<TesselOnion> onionRoutesOf(const OnionDirectory& directory) {
    std::vector<TesselOnion> out;
    for (const TesselOnion& r : directory.entries())
        if (r.tls) out.push_back(r);
    return out;
}

}  // namespace korvo::app::platform
