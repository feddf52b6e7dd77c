#pragma once
// The onion routes in force: the routes of the application configuration,
// and once a public manifest was accepted, that manifest's routes in place
// of the configured ones for every Tor-only host. One per application; the
// wallet sessions and the application's own Tor connections read it.
#include <QString>

#include <optional>
#include <vector>

#include "manifest/public_manifest.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::platform {

class OnionDirectory {
  public:
    /// The configured routes are read from the loaded settings at each call.
    OnionDirectory() = default;
    /// A directory over a fixed application configuration (tests).
    explicit OnionDirectory(settings::AppConfig config) : config_(std::move(config)) {}

    /// The configured routes of hosts that are not Tor-only, then the adopted
    /// routes of Tor-only hosts; the configured routes alone until a
    /// manifest was adopted.
    std::vector<TesselOnion> entries() const;
    /// The first route of `entries` for the host (any case) and port.
    std::optional<TesselOnion> onionFor(const QString& host, std::int64_t port) const;
    /// Takes the manifest's onion list, even an empty one; a manifest without
    /// one leaves the routes as they were.
    void adopt(const TesselPublic& manifest);
    const std::optional<std::vector<TesselOnion>>& adoptedRoutes() const { return adopted_; }

  private:
    std::optional<settings::AppConfig> config() const;
    std::optional<settings::AppConfig> config_;
    std::optional<std::vector<TesselOnion>> adopted_;
};

/// The routes of `entries` whose TLS flag is set: what a wallet session takes.
std::vector<TesselOnion> onionRoutesOf(const OnionDirectory& directory);

}  // namespace korvo::app::platform
