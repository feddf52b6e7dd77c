#pragma once
// Why a network or node action cannot start, and how Tor stands, as the
// screens show it: small rules over the desktop state, and one state object
// that keeps their answers for the open window.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_state.hpp"
#include "l10n/app_localizations.h"
#include "net_gate.hpp"
#include "prefs/advanced_prefs.hpp"

namespace korvo::app::desk {

class DeskController;

using net::NetBlock;
using net::TorState;

/// The Tor state the settings and the service status give.
TorState torStateOf(const DeskSettings& settings, const std::optional<ServiceStatus>& status);
/// `torStateOf`, except that Tor-only mode waits for Tor even while the switch is off.
TorState netTorState(const DeskSettings& settings, const std::optional<ServiceStatus>& status);
TorState deskNetTor(const DeskState& state);
/// The node in use is on this computer or the local network.
bool deskLocalNode(const DeskState& state);

struct NetAction {
    bool murabox{false};   ///< a relay action: also blocked while the relay method is off
    bool nodeOnly{false};  ///< a node action: allowed offline when the node is local
    bool offered{true};    ///< whether the method it uses is switched on
};
NetBlock deskNetBlock(const DeskState& state, NetAction action = {});
/// Offline mode with a node in use that is not local: file payments still talk to it.
bool deskOfflineUsesNode(const DeskState& state);
/// The node whose peer count offline mode shows: the local node in use while offline.
std::optional<QString> offlinePeersAddress(const DeskState& state);

std::optional<QString> netBlockReason(const AppLocalizations& l, NetBlock block);
QString methodFullName(const AppLocalizations& l, net::MethodKind method);
QString methodOffReason(const AppLocalizations& l, net::MethodKind method);
QString torWord(const AppLocalizations& l, TorState state);
QString torNetworkLabel(const AppLocalizations& l);
/// The Tor chip's words for a way (over Tor, starting, not connected, else not over Tor).
QString torChipLabel(const AppLocalizations& l, platform::TorWay way);
QString torNetworkHint(const AppLocalizations& l);
/// What the node panel says about reaching the node over Tor; nothing for a
/// node on this computer or a node reached directly.
QStringList torNodeLines(const AppLocalizations& l, const QString& nodeAddress, TorState state);

/// The block answers of the open desktop state, recomputed whenever it
/// changes, and the peer count of the local node while offline.
class DeskNetViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(int netBlock READ netBlockValue NOTIFY changed)
    Q_PROPERTY(int nodeBlock READ nodeBlockValue NOTIFY changed)
    Q_PROPERTY(bool offlineUsesNode READ offlineUsesNode NOTIFY changed)
    /// -1 while unknown or not asked for.
    Q_PROPERTY(int offlinePeers READ offlinePeersValue NOTIFY offlinePeersChanged)
  public:
    using PeerCount = std::function<QCoro::Task<std::optional<std::int64_t>>(QString url)>;
    explicit DeskNetViews(PeerCount peerCount, QObject* parent = nullptr);
    /// Follows the controller's state from now on.
    void watch(DeskController* controller);
    /// Takes a new desktop state.
    void follow(const DeskState& state);

    NetBlock netBlock() const { return netBlock_; }
    NetBlock nodeBlock() const { return nodeBlock_; }
    bool offlineUsesNode() const { return offlineUsesNode_; }
    std::optional<std::int64_t> offlinePeers() const { return offlinePeers_; }

    int netBlockValue() const { return int(netBlock_); }
    int nodeBlockValue() const { return int(nodeBlock_); }
    int offlinePeersValue() const { return offlinePeers_ ? int(*offlinePeers_) : -1; }

  signals:
    void changed();
    void offlinePeersChanged();

  private:
    QCoro::Task<void> askPeers(QString url, std::uint64_t generation);

    PeerCount peerCount_;
    NetBlock netBlock_{NetBlock::none};
    NetBlock nodeBlock_{NetBlock::none};
    bool offlineUsesNode_{false};
    std::optional<QString> peersAddress_;
    std::optional<std::int64_t> offlinePeers_;
    std::uint64_t generation_{0};
};

}  // namespace korvo::app::desk
