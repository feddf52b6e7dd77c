#pragma once
// The owner API of the user's own nodes as both backends and the shell see
// it: a check's answer, why a call cannot run, the node's status, where each
// secret is stored, and whether it may travel to a node at all. A public node
// never gets it, plain http only to this computer or the local network, and
// https never while Tor is in use (an own node is never asked over Tor).
#include <QString>

#include <cstdint>
#include <optional>

#include "records/node_records.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

enum class OwnerCheck { ok, refused, noAnswer };
enum class OwnerOff { notSet, torOn, refused };
QString ownerOffName(OwnerOff reason);

/// An owner call that cannot run, or that the node refused.
struct OwnerUnavailable {
    OwnerOff reason{OwnerOff::notSet};
    /// For `refused`: the first refusal since the last success (ms since 1970).
    std::optional<qint64> refusedAt;
    /// "OwnerUnavailable: " and the reason's name.
    QString text() const { return QStringLiteral("OwnerUnavailable: ") + ownerOffName(reason); }
};

struct OwnNodeStatus {
    /// The sync status word as the node reports it.
    QString word;
    /// None when the word is "no_sync".
    std::optional<node::SyncProgress> progress;
    std::int64_t peers{0};
    bool synced() const { return word == QLatin1String("no_sync") && peers > 0; }
    bool operator==(const OwnNodeStatus&) const = default;
};

/// "node.ownerSecret." and scheme://host:port (host lower case, the scheme's
/// default port filled in), or the trimmed text when it does not parse.
QString ownerSecretKey(const QString& address);

bool ownerSecretMayTravel(const QString& address, bool mine, bool torInUse);

/// Plain http to the home network or the shared address space: the secret
/// goes unencrypted, and the own-node panel says so.
bool ownerSecretPlainOnLan(const QString& address);

/// The first line of a pasted secret, trimmed.
QString ownerSecretOf(const QString& pasted);

}  // namespace korvo::app::desk
