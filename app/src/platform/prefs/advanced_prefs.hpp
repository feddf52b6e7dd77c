#pragma once
// The user's advanced choices (optional features, how the application may
// use the network, node failover) and the rule that says, for each kind of
// traffic and Tor state, whether it goes directly, over Tor, waits or stays.
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

namespace korvo::app::platform {

enum class AdvancedFeature {
    outputs,
    technicalDetails,
    sendOptions,
    serverDetails,
    recheckFromHeight,
    builtInNode,
    logs,
    transactionFiles,
    pairing,
    invoices,
    linkedDevices,
};

enum class NetworkMode { standard, torOnly, offline };

QString advancedFeatureName(AdvancedFeature f);
QString networkModeName(NetworkMode m);

class AdvancedPrefs {
  public:
    AdvancedPrefs() = default;
    static AdvancedPrefs fromJson(const nlohmann::json& j);
    nlohmann::ordered_json toJson() const;

    bool has(AdvancedFeature f) const { return features_.contains(f); }
    bool invoicesOn() const { return has(AdvancedFeature::invoices); }
    bool linkedDevicesOn() const { return has(AdvancedFeature::linkedDevices); }
    bool pairingOn() const { return has(AdvancedFeature::pairing) || invoicesOn(); }
    NetworkMode networkMode() const { return mode_; }
    bool nodeFailover() const { return failover_; }
    const std::set<AdvancedFeature>& features() const { return features_; }
    /// The switched-on display features (without pairing, invoices and linked devices).
    std::set<AdvancedFeature> shownFeatures() const;

    AdvancedPrefs withFeature(AdvancedFeature f, bool on) const;
    /// Invoices need pairing: switching invoices on switches pairing on, pairing off switches invoices off.
    AdvancedPrefs withExperimental(AdvancedFeature f, bool on) const;
    AdvancedPrefs withoutShown() const;
    AdvancedPrefs withNodeFailover(bool on) const;
    AdvancedPrefs withMode(NetworkMode m) const;

    bool operator==(const AdvancedPrefs&) const = default;

  private:
    std::set<AdvancedFeature> features_{AdvancedFeature::linkedDevices};
    NetworkMode mode_{NetworkMode::standard};
    bool failover_{true};
};

enum class TorState { off, starting, on, failed };
enum class TorRoute { murabox, node, appHttp, httpDirect, onionDirect, httpListener };
enum class TorWay { off, clearnet, overTor, wait, needsTor, blocked };

TorWay torWay(TorRoute route, TorState state);
/// How the application's own HTTP requests go in a network mode.
TorWay torWayIn(TorState state, NetworkMode mode);

/// The Tor program the wallet starts and its folder.
struct TorBundle {
    QString program;
    QString folder;
};
/// The Tor shipped with the application: "tor" in "bin/tor-bundle" of
/// `programFolder` (the folder of the running program, symbolic links
/// resolved). A configured path, when given, is taken instead. None when
/// that file is not a program; a Tor installed elsewhere is never looked for.
std::optional<TorBundle> findTorBundle(const QString& configuredPath, const QString& programFolder);
/// The Tor program of "tor.program" in the loaded settings, else the one
/// shipped beside the running program.
std::optional<TorBundle> findConfiguredTorBundle();

}  // namespace korvo::app::platform
