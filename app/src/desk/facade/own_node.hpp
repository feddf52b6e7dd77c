#pragma once
// The owner API of the user's own nodes: the secrets kept in the
// application's secret store, and every owner call wrapped so that a
// missing, withheld or refused secret is one typed failure. A secret is
// handed to a client only while it may travel to that address at that very
// request (the Tor state may change between two requests).
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_node_api.hpp"
#include "local_node.hpp"
#include "local_node_controller.hpp"
#include "node_api.hpp"
#include "own_node_access.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

QString ownerCheckName(OwnerCheck check);

/// A failed owner operation: the owner access is unavailable, the node client
/// failed otherwise, or the secret store did.
struct OwnerFailure {
    std::optional<OwnerUnavailable> unavailable;
    std::optional<node::NodeRpcException> node;
    QString message;
    QString text() const;
};

/// The typed owner failure as the node interface reports it.
DeskNodeError deskNodeErrorOf(const OwnerFailure& failure);

template <class T>
using OwnerResult = std::expected<T, OwnerFailure>;

class OwnNodeAccess {
  public:
    /// A client of `address` whose requests ask `secret` for the secret.
    using ClientFactory =
        std::function<node::NodeApiClient(const QString& address, node::NodeApiClient::Secret secret)>;
    struct Parts {
        core::SecretStorePtr store;
        /// True while Tor is wanted or the network mode is Tor-only.
        std::function<bool()> torInUse{torInUseNow};
        /// Whether the user marked the address as their own node.
        std::function<bool(const QString&)> mine{[](const QString&) { return false; }};
        /// Defaults to the application's client with a 5 s request time-out.
        ClientFactory client;
        DeskClockPtr clock{systemDeskClock()};
    };

    explicit OwnNodeAccess(Parts parts);

    /// Tor is in use: the session's Tor is wanted, or the gate is Tor-only.
    static bool torInUseNow();

    /// A non-empty secret is stored for the address (a failing store counts as none).
    QCoro::Task<bool> has(QString address);
    /// Tests the pasted secret and stores it unless the node refused it.
    QCoro::Task<OwnerResult<OwnerCheck>> add(QString address, QString text);
    /// Deletes the stored secret and forgets the address's refusal and peers.
    QCoro::Task<OwnerResult<void>> remove(QString address);
    QCoro::Task<OwnerResult<OwnNodeStatus>> status(QString address, std::optional<std::int64_t> tip);
    QCoro::Task<OwnerResult<node::PeerSnapshot>> peers(QString address);
    QCoro::Task<OwnerResult<void>> ban(QString address, QString peer);
    QCoro::Task<OwnerResult<void>> unban(QString address, QString peer);
    /// The peer counts seen so far; needs no secret.
    std::vector<node::PeerCountSample> peerHistory(const QString& address) const;

  private:
    struct Shared;
    /// Fails with `notSet` or `torOn` when no call may go out now.
    QCoro::Task<OwnerResult<void>> ready(QString address);
    std::shared_ptr<node::PeerService> peerService(const QString& address);
    /// Turns an owner call's node failure into the typed one, keeping the time of the first refusal.
    OwnerFailure failed(const QString& address, const node::NodeRpcException& e);
    void succeeded(const QString& address) { refusedAt_.erase(ownerSecretKey(address)); }

    std::shared_ptr<Shared> shared_;
    DeskClockPtr clock_;
    std::map<QString, std::shared_ptr<node::PeerService>> services_;
    std::map<QString, qint64> refusedAt_;
};

}  // namespace korvo::app::desk
