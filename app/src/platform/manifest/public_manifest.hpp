#pragma once
// The maker's signed public manifest. Every section is validated in full (a
// malformed section rejects the whole manifest); the application keeps only
// the donation entries and the onion routes of the maker's own hosts.
#include <QString>

#include <optional>
#include <vector>

#include "manifest/signed_manifest.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::platform {

inline const QString kTesselPublicType = QStringLiteral("application/vnd.tessel.public+json");

struct TesselDonation {
    QString id, coin, network, method, address;
};

/// An onion route of a maker's host: the same record as a configured route.
using TesselOnion = settings::OnionRoute;

struct TesselPublic {
    std::vector<TesselDonation> donations;
    /// None when the payload's "onions" is not a list.
    std::optional<std::vector<TesselOnion>> onions;
    /// The donations to this wallet's coin on mainnet by relay, in manifest order.
    std::vector<TesselDonation> donationsFor() const;
};

/// Reads the payload; the onion hosts are checked against `tor.onion_only_domains` of `config`.
std::expected<ParsedPayload<TesselPublic>, PayloadFault> parseTesselPublic(const QByteArray& payload,
                                                                           const settings::AppConfig& config);

VerifyResult<TesselPublic> verifyTesselPublic(const QString& envelope, const QSet<QString>& extraRevoked,
                                              const Keyring& keyring, const QDateTime& now,
                                              const std::optional<ManifestState>& stored,
                                              const settings::AppConfig& config);

/// A stored envelope read again: signed by a key still in use and with the
/// stored digest; not checked for expiry or serial.
std::optional<TesselPublic> loadCachedTesselPublic(const QString& envelope, const QSet<QString>& extraRevoked,
                                                   const Keyring& keyring, const ManifestState& stored,
                                                   const settings::AppConfig& config);

/// Whether a host is one of the onion-only domains or under one of them.
bool isTesselHost(const QString& host, const settings::AppConfig& config);
/// The onion routes of the application configuration, hosts in lower case.
std::vector<TesselOnion> settingsOnions(const settings::AppConfig& config);

}  // namespace korvo::app::platform
