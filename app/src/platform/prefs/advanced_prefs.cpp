/*
 * Holds the user's advanced choices as an immutable-style value, and decides how traffic may
 * travel for a given Tor state. fromJson and toJson convert the choices to and from their stored
 * form, and the with... methods return changed copies, so a caller must keep the result. torWay is
 * the table of routes and states; torWayIn applies the network mode on top of it for the
 * application's own requests. The last two functions locate the Tor program to start.
 */
#include "prefs/advanced_prefs.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "settings/settings_globals.hpp"

namespace korvo::app::platform {
namespace {

// fromJson finds features by walking this list, so a feature missing here would be written by
// toJson but dropped at the next read.
constexpr AdvancedFeature kAllFeatures[] = {
    AdvancedFeature::outputs,       AdvancedFeature::technicalDetails,  AdvancedFeature::sendOptions,
    AdvancedFeature::serverDetails, AdvancedFeature::recheckFromHeight, AdvancedFeature::builtInNode,
    AdvancedFeature::logs,          AdvancedFeature::transactionFiles,  AdvancedFeature::pairing,
    AdvancedFeature::invoices,      AdvancedFeature::linkedDevices};

bool experimental(AdvancedFeature f) {
    return f == AdvancedFeature::pairing || f == AdvancedFeature::invoices || f == AdvancedFeature::linkedDevices;
}

}  // namespace

// These names are the stored form as well: after a rename, fromJson no longer recognises the old
// name and skips it. A value outside the enumeration gives an empty string.
QString advancedFeatureName(AdvancedFeature f) {
    switch (f) {
        case AdvancedFeature::outputs: return QStringLiteral("outputs");
        case AdvancedFeature::technicalDetails: return QStringLiteral("technicalDetails");
        case AdvancedFeature::sendOptions: return QStringLiteral("sendOptions");
        case AdvancedFeature::serverDetails: return QStringLiteral("serverDetails");
        case AdvancedFeature::recheckFromHeight: return QStringLiteral("recheckFromHeight");
        case AdvancedFeature::builtInNode: return QStringLiteral("builtInNode");
        case AdvancedFeature::logs: return QStringLiteral("logs");
        case AdvancedFeature::transactionFiles: return QStringLiteral("transactionFiles");
        case AdvancedFeature::pairing: return QStringLiteral("pairing");
        case AdvancedFeature::invoices: return QStringLiteral("invoices");
        case AdvancedFeature::linkedDevices: return QStringLiteral("linkedDevices");
    }
    return {};
}

QString networkModeName(NetworkMode m) {
    switch (m) {
        case NetworkMode::standard: return QStringLiteral("standard");
        case NetworkMode::torOnly: return QStringLiteral("torOnly");
        case NetworkMode::offline: return QStringLiteral("offline");
    }
    return {};
}

// Reads leniently: a wrong type or unknown name is skipped and does not fail the whole. Anything
// but an object gives the defaults.
AdvancedPrefs AdvancedPrefs::fromJson(const nlohmann::json& j) {
    AdvancedPrefs p;
    if (!j.is_object()) return p;
    // A new object starts with linkedDevices on; the set is emptied so that only what is read
    // below decides.
    p.features_.clear();
    if (auto f = j.find("features"); f != j.end() && f->is_array()) {
        for (const auto& name : *f) {
            if (!name.is_string()) continue;
            const QString n = QString::fromStdString(name.get<std::string>());
            for (AdvancedFeature feature : kAllFeatures) {
                if (feature != AdvancedFeature::linkedDevices && advancedFeatureName(feature) == n)
                    p.features_.insert(feature);
            }
        }
    }
    // On unless the key holds the boolean false: a missing key, null or the text "false" all leave
    // it on. It has its own key because it is on by default, and absence from the features array
    // could not tell "switched off" from "never stored".
    if (auto l = j.find("linkedDevices"); l == j.end() || !(l->is_boolean() && !l->get<bool>()))
        p.features_.insert(AdvancedFeature::linkedDevices);
    p.mode_ = NetworkMode::standard;
    if (auto m = j.find("networkMode"); m != j.end() && m->is_string()) {
        const QString name = QString::fromStdString(m->get<std::string>());
        for (NetworkMode mode : {NetworkMode::standard, NetworkMode::torOnly, NetworkMode::offline}) {
            if (networkModeName(mode) == name) p.mode_ = mode;
        }
    }
    auto f = j.find("nodeFailover");
    // The same rule as for linkedDevices: only a boolean false switches failover off.
    p.failover_ = !(f != j.end() && f->is_boolean() && !f->get<bool>());
    return p;
}

nlohmann::ordered_json AdvancedPrefs::toJson() const {
    QStringList names;
    for (AdvancedFeature f : features_) {
        if (f != AdvancedFeature::linkedDevices) names.append(advancedFeatureName(f));
    }
    // The set is ordered by enumeration value; sorting by name keeps the output the same if the
    // enumerators are reordered. With outputs, logs and linkedDevices on, the array is "logs",
    // "outputs".
    std::sort(names.begin(), names.end());
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["features"] = nlohmann::ordered_json::array();
    for (const QString& n : names) j["features"].push_back(n.toStdString());
    j["networkMode"] = networkModeName(mode_).toStdString();
    j["nodeFailover"] = failover_;
    j["linkedDevices"] = linkedDevicesOn();
    return j;
}

std::set<AdvancedFeature> AdvancedPrefs::shownFeatures() const {
    std::set<AdvancedFeature> out;
    for (AdvancedFeature f : features_) {
        if (!experimental(f)) out.insert(f);
    }
    return out;
}

// Changes just this one feature; the tie between invoices and pairing is kept by withExperimental,
// so those two should go through it.
AdvancedPrefs AdvancedPrefs::withFeature(AdvancedFeature f, bool on) const {
    AdvancedPrefs p = *this;
    if (on) {
        p.features_.insert(f);
    } else {
        p.features_.erase(f);
    }
    return p;
}

// From an empty set, invoices on gives pairing and invoices; pairing off then removes both.
// Switching invoices off leaves pairing on.
AdvancedPrefs AdvancedPrefs::withExperimental(AdvancedFeature f, bool on) const {
    AdvancedPrefs p = withFeature(f, on);
    if (f == AdvancedFeature::invoices && on) p.features_.insert(AdvancedFeature::pairing);
    if (f == AdvancedFeature::pairing && !on) p.features_.erase(AdvancedFeature::invoices);
    return p;
}

// Clears the display features in one go; pairing, invoices, linked devices, the mode and failover
// stay as they are.
AdvancedPrefs AdvancedPrefs::withoutShown() const {
    AdvancedPrefs p = *this;
    std::erase_if(p.features_, [](AdvancedFeature f) { return !experimental(f); });
    return p;
}

AdvancedPrefs AdvancedPrefs::withNodeFailover(bool on) const {
    AdvancedPrefs p = *this;
    p.failover_ = on;
    return p;
}

AdvancedPrefs AdvancedPrefs::withMode(NetworkMode m) const {
    AdvancedPrefs p = *this;
    p.mode_ = m;
    return p;
}

// A failed Tor gives blocked, not clearnet, on the routes that use Tor, so a failure does not turn
// into a direct connection. The inner switches leave by break only for a state outside the
// enumeration, which ends at blocked too.
TorWay torWay(TorRoute route, TorState state) {
    switch (route) {
        case TorRoute::onionDirect:
            switch (state) {
                // An onion address cannot be reached without Tor, so there is no clearnet way
                // here.
                case TorState::off: return TorWay::needsTor;
                case TorState::starting: return TorWay::wait;
                case TorState::on: return TorWay::overTor;
                case TorState::failed: return TorWay::blocked;
            }
            break;
        case TorRoute::murabox:
        case TorRoute::node:
        case TorRoute::appHttp:
            switch (state) {
                case TorState::off: return TorWay::clearnet;
                case TorState::starting: return TorWay::wait;
                case TorState::on: return TorWay::overTor;
                case TorState::failed: return TorWay::blocked;
            }
            break;
        // The listener is open only while Tor is off; starting, on and failed all close it.
        case TorRoute::httpListener: return state == TorState::off ? TorWay::clearnet : TorWay::off;
        case TorRoute::httpDirect: return TorWay::clearnet;
    }
    return TorWay::blocked;
}

TorWay torWayIn(TorState state, NetworkMode mode) {
    switch (mode) {
        case NetworkMode::offline: return TorWay::off;
        case NetworkMode::torOnly: {
            // In this mode Tor being off is read as not up yet: off becomes starting and gives
            // wait, where the plain table would give clearnet.
            const TorWay w = torWay(TorRoute::appHttp, state == TorState::off ? TorState::starting : state);
            // The table gives no clearnet for the states that get here; this keeps the mode's
            // promise if the table is changed.
            return w == TorWay::clearnet ? TorWay::off : w;
        }
        case NetworkMode::standard: return torWay(TorRoute::appHttp, state);
    }
    return TorWay::off;
}

// A configured path that is not an executable file gives none; there is no fall back to the
// shipped program. For the program folder "/opt/app" the result is "/opt/app/bin/tor-bundle/tor"
// with the folder "/opt/app/bin/tor-bundle".
std::optional<TorBundle> findTorBundle(const QString& configuredPath, const QString& programFolder) {
    QString program = configuredPath;
    if (program.isEmpty()) {
        // QDir takes an empty path as the current directory, so without this a program from
        // wherever the application was started could be picked.
        if (programFolder.isEmpty()) return std::nullopt;
        program = QDir(programFolder).filePath(QStringLiteral("bin/tor-bundle/tor"));
    }
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) return std::nullopt;
    return TorBundle{info.absoluteFilePath(), info.absolutePath()};
}

std::optional<TorBundle> findConfiguredTorBundle() {
    const auto s = settings::hostSettings();
    // canonicalPath is empty when the path cannot be resolved, and then only a configured program
    // can be found.
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return findTorBundle(s ? s->config().text(QStringLiteral("tor.program")) : QString(), folder);
}

}  // namespace korvo::app::platform
