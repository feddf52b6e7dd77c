/*
 * Turns the desktop state into what the screens say about the network: how Tor stands, what blocks
 * an action, and the words for both. The Tor state is worked out first, because the block rule
 * weighs it together with the network mode, the relay switch and whether the node is local.
 * `DeskNetViews` applies these rules to each state it is given, signals only real changes, and
 * asks for a peer count when the watched offline address changes. That answer comes later, so a
 * generation number ties it to the address it was asked for.
 */
#include "net_views.hpp"

#include <QPointer>
#include <QUrl>

#include "desk_controller.hpp"
#include "local_address.hpp"
#include "node_views.hpp"
#include "prefs/advanced_prefs.hpp"

namespace korvo::app::desk {

using platform::NetworkMode;

TorState torStateOf(const DeskSettings& settings, const std::optional<ServiceStatus>& status) {
    // The switch comes before the health: a Tor reported as ok still counts as off here.
    if (!settings.tor) return TorState::off;
    if (!status) return TorState::starting;
    switch (status->torHealth) {
        case ServiceHealth::down: return TorState::failed;
        case ServiceHealth::ok:
        case ServiceHealth::slow: return TorState::on;
        // A new check of a Tor that is connected keeps it on, so the state does not fall back to
        // starting each time the health is checked.
        case ServiceHealth::checking: return status->torConnected ? TorState::on : TorState::starting;
        case ServiceHealth::off: return TorState::starting;
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a health is added.
    return TorState::starting;
}

TorState netTorState(const DeskSettings& settings, const std::optional<ServiceStatus>& status) {
    const TorState t = torStateOf(settings, status);
    // Only off is lifted to starting. A failed Tor stays failed, so the screens can still tell the
    // two apart.
    if (t == TorState::off && settings.advanced.networkMode() == NetworkMode::torOnly) return TorState::starting;
    return t;
}

TorState deskNetTor(const DeskState& state) { return netTorState(state.settings, state.status); }

bool deskLocalNode(const DeskState& state) {
    // With no status or no address yet the node counts as not local, so offline mode keeps node
    // actions blocked until one is known.
    if (!state.status || state.status->node.url.isEmpty()) return false;
    return net::isLocalAddressUrl(state.status->node.url);
}

NetBlock deskNetBlock(const DeskState& state, NetAction action) {
    // The relay switch matters to relay actions alone; for others it is passed as on, so that a
    // relay switched off does not block them.
    const bool relayOn = action.murabox ? state.settings.payments.murabox : true;
    const bool localNode = action.nodeOnly && deskLocalNode(state);
    return net::netBlockFor(state.settings.advanced.networkMode(), deskNetTor(state), relayOn, localNode,
                            action.offered);
}

bool deskOfflineUsesNode(const DeskState& state) {
    return net::offlineUsesNode(state.settings.advanced.networkMode(), deskLocalNode(state));
}

std::optional<QString> offlinePeersAddress(const DeskState& state) {
    if (state.settings.advanced.networkMode() != NetworkMode::offline || !state.status) return std::nullopt;
    if (!deskLocalNode(state)) return std::nullopt;
    return state.status->node.url;
}

std::optional<QString> netBlockReason(const AppLocalizations& l, NetBlock block) {
    switch (block) {
        case NetBlock::offline: return l.deskNetOfflineReason();
        case NetBlock::waitingForTor: return l.deskNetWaitingTorReason();
        case NetBlock::muraboxOff: return l.netBlockMuraboxOff();
        // A method that is off gets no reason here because the block does not say which method it
        // was; `methodOffReason` takes the method and names it.
        case NetBlock::none:
        case NetBlock::methodOff: return std::nullopt;
    }
    return std::nullopt;
}

QString methodFullName(const AppLocalizations& l, net::MethodKind method) {
    switch (method) {
        case net::MethodKind::murabox: return l.methodMurabox();
        case net::MethodKind::linkHttp: return l.methodDirectHttp();
        case net::MethodKind::linkTor: return l.methodDirectTor();
        case net::MethodKind::directQr: return l.methodDirectQr();
        case net::MethodKind::directFile: return l.methodDirectFile();
    }
    return {};
}

QString methodOffReason(const AppLocalizations& l, net::MethodKind method) {
    if (method == net::MethodKind::murabox) return l.netBlockMuraboxOff();
    return l.netBlockMethodOff(methodFullName(l, method));
}

QString torWord(const AppLocalizations& l, TorState state) {
    switch (state) {
        case TorState::off: return l.deskKitMethodOff();
        case TorState::starting: return l.deskTorStarting();
        case TorState::on: return l.deskKitMethodOn();
        case TorState::failed: return l.deskTorNotConnected();
    }
    return {};
}

QString torChipLabel(const AppLocalizations& l, platform::TorWay way) {
    switch (way) {
        case platform::TorWay::overTor: return l.deskKitChipOverTor();
        case platform::TorWay::wait: return l.deskKitChipStarting();
        case platform::TorWay::blocked: return l.deskKitChipBlocked();
        case platform::TorWay::clearnet:
        case platform::TorWay::needsTor:
        case platform::TorWay::off: break;
    }
    // Whatever is not known to go over Tor ends up here, so the chip does not claim Tor for a way
    // it has no words for.
    return l.deskKitChipNotOverTor();
}

QString torNetworkLabel(const AppLocalizations& l) { return l.deskTorNetworkLabel(); }
QString torNetworkHint(const AppLocalizations& l) { return l.deskTorNetworkHint(); }

QStringList torNodeLines(const AppLocalizations& l, const QString& nodeAddress, TorState state) {
    if (isThisComputerNode(nodeAddress)) return {};
    switch (platform::torWay(platform::TorRoute::node, state)) {
        case platform::TorWay::overTor: {
            QStringList lines{l.deskTorNodeOver()};
            // Tor encrypts only as far as its exit, so plain http travels readable from there to
            // the node. Schemes ignore case, hence the comparison.
            if (QUrl(nodeAddress).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
                lines << l.deskTorNodeNotEncrypted();
            return lines;
        }
        case platform::TorWay::wait:
        case platform::TorWay::needsTor:
        case platform::TorWay::blocked: return {l.deskRailWaitsForTor()};
        case platform::TorWay::off:
        case platform::TorWay::clearnet: return {};
    }
    return {};
}

DeskNetViews::DeskNetViews(PeerCount peerCount, QObject* parent) : QObject(parent), peerCount_(std::move(peerCount)) {}

void DeskNetViews::watch(DeskController* controller) {
    // `this` as the context ends the connection when the views go. The current state is then taken
    // by hand, since no signal will come for it.
    connect(controller, &DeskController::stateChanged, this, [this, controller] { follow(controller->state()); });
    follow(controller->state());
}

void DeskNetViews::follow(const DeskState& s) {
    const NetBlock net = deskNetBlock(s);
    const NetBlock node = deskNetBlock(s, {.nodeOnly = true});
    const bool usesNode = deskOfflineUsesNode(s);
    // All three answers are stored before the one signal, so a listener that reads any of them
    // sees the same state.
    if (net != netBlock_ || node != nodeBlock_ || usesNode != offlineUsesNode_) {
        netBlock_ = net;
        nodeBlock_ = node;
        offlineUsesNode_ = usesNode;
        emit changed();
    }
    auto address = offlinePeersAddress(s);
    // An unchanged address returns before the generation moves, so a question still under way
    // stays valid.
    if (address == peersAddress_) return;
    peersAddress_ = address;
    // Raised even when the new address is empty, which makes the answer to an earlier question
    // stale.
    ++generation_;
    // Cleared before the next question, so the count of one node is not shown for another.
    if (offlinePeers_) {
        offlinePeers_.reset();
        emit offlinePeersChanged();
    }
    if (address && peerCount_) askPeers(*address, generation_);
}

// The address is taken by value because the coroutine outlives the local in `follow` that it comes
// from.
QCoro::Task<void> DeskNetViews::askPeers(QString url, std::uint64_t generation) {
    // The views may be gone when the node answers (their controller closed
    // while a node on the network was still being reached).
    QPointer<DeskNetViews> self(this);
    auto ask = peerCount_(url);
    const auto count = co_await std::move(ask);
    // An answer for views gone or an address no longer watched is dropped.
    if (!self || generation != self->generation_) co_return;
    // An empty count is stored and signalled too; the property then reads -1.
    self->offlinePeers_ = count;
    emit self->offlinePeersChanged();
}

}  // namespace korvo::app::desk
