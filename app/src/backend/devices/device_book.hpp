#pragma once
// Everything one installation knows of the installations linked to one
// wallet on one chain: its own id and name, the linked device, devices being
// removed, coins held for the other's payments, the agreed link servers,
// what it announced and the notices waiting to be sent. Every record is an
// immutable value: a change makes a new book.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "devices/coin_holds.hpp"
#include "devices/device_json.hpp"

namespace korvo::app::devices {

enum class AnnouncedState { sent, finalized, posted, ended };
QString announcedStateName(AnnouncedState s);
std::optional<AnnouncedState> announcedStateNamed(const QString& name);

/// 32 lowercase hex digits from the system's secure random source.
QString randomHexId();

/// A further pairing with the linked device on another link server, in progress.
struct PendingPairing {
    QString server;
    QString id;
    bool inviter{false};
    Millis at{0};
    std::optional<QString> replaces;
    bool ok{false};

    Json toJson() const;
    static DeviceRead<PendingPairing> fromJson(const Json& v);
    bool operator==(const PendingPairing&) const = default;
};

/// A change of the link servers waiting to be accepted.
struct ServerProposal {
    QStringList servers;
    std::int64_t version{0};
    bool here{false};
    QSet<QString> accepted;

    ServerProposal accept(const QString& deviceId) const;
    Json toJson() const;
    static DeviceRead<ServerProposal> fromJson(const Json& v);
    bool operator==(const ServerProposal&) const = default;
};

/// A notice that came ahead of its turn.
struct WaitingNotice {
    Millis at{0};
    QString json;
    bool operator==(const WaitingNotice&) const = default;
};

/// Link servers in the order they were agreed: the server and its pairing id.
using ServerPairings = std::vector<std::pair<QString, QString>>;

struct LinkedDevice {
    QString id;
    QString name;
    /// The link server of the other installation's wallet relay.
    std::optional<QString> relay;
    /// Link server → the private pairing on it through which notices pass.
    ServerPairings pairings;
    Millis linkedAt{0};
    std::optional<Millis> lastSeen;
    /// Number of the last notice numbered for it.
    std::int64_t seqOut{0};
    /// Number of the last notice of it applied here.
    std::int64_t seqIn{0};
    std::map<std::int64_t, WaitingNotice> waiting;
    /// Ids of its recent notices, oldest first.
    QStringList seenIds;
    std::vector<PendingPairing> pending;

    QStringList servers() const;
    /// The pairings' ids in order, then those of the pending ones.
    QStringList pairingIds() const;
    std::optional<QString> pairingOn(const QString& server) const;

    Json toJson() const;
    /// `now` dates waiting notices stored without their arrival time.
    static DeviceRead<LinkedDevice> fromJson(const Json& v, Millis now);
    bool operator==(const LinkedDevice&) const = default;
};

/// A notice queued for one device: the whole encoded text.
struct OutboxEntry {
    QString deviceId;
    QString json;
    bool operator==(const OutboxEntry&) const = default;
};

struct DeviceBook {
    QString id;
    QString deviceName;
    std::vector<LinkedDevice> devices;
    std::vector<LinkedDevice> removing;
    std::vector<HeldPayment> holds;
    QStringList servers;
    std::int64_t serversVersion{0};
    std::optional<ServerProposal> proposal;
    bool paused{false};
    /// Slate id (or "recv:" and the slate id) → what was last announced of it.
    std::vector<std::pair<QString, AnnouncedState>> announced;
    std::vector<OutboxEntry> outbox;
    std::optional<QString> removedBy;
    std::optional<QString> relaySent;
    std::optional<QString> relayAsk;
    std::optional<QString> relayKept;
    /// The first chain point last told to the linked device ("height time"),
    /// or last taken from it: told again only when it changes.
    std::optional<QString> anchorSent;
    /// The linked device's first chain point ("height time") while the wallet
    /// has not answered it yet: offered again at every pass until it is.
    std::optional<QString> anchorHeard;
    /// Slate id → the outputs the other installation reported receiving, oldest first.
    std::vector<std::pair<QString, QStringList>> theirReceives;

    /// A new book with a new id and the given name.
    static DeviceBook fresh(const QString& name);

    const LinkedDevice* linked() const { return devices.empty() ? nullptr : &devices.front(); }
    const LinkedDevice* device(const QString& id) const;
    const LinkedDevice* removingDevice(const QString& id) const;
    const LinkedDevice* deviceOfPairing(const QString& pairingId) const;
    /// The coins of every open hold: the wallet must not spend them here.
    QSet<QString> heldCommitments() const { return devices::heldCommitments(holds); }

    /// The device replaced in place where one has its id, else appended.
    DeviceBook withDevice(const LinkedDevice& d) const;
    /// Every device of that id taken off `devices`; `removing` is untouched.
    DeviceBook withoutDevice(const QString& id) const;

    Json toJson() const;
    static DeviceRead<DeviceBook> fromJson(const Json& v, Millis now);
    bool operator==(const DeviceBook&) const = default;
};

/// A name told apart from `taken`: the same followed by " 2" (" 3" when
/// it already ends in " 2", and so on), within the names' length.
QString distinctDeviceName(const QString& taken);

/// The link servers a new link proposes: the wallet's own relay first (its
/// port unless 443), then the configured ones that differ from it (compared
/// in lower case without ":443"), at most `limit`.
QStringList defaultLinkServers(const QString& relayHost, int port, const QStringList& configured, int limit);

}  // namespace korvo::app::devices
