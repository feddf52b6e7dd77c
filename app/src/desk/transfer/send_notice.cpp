/*
 * Works out from one snapshot of the form, settings and service state whether a payment can go
 * out, and names the first reason it cannot. sendBlock runs the chain: the network gate, the node,
 * the way through Tor, then the relay and the peer count, where an earlier reason hides the later
 * ones. The other functions answer single steps of that chain or turn its result into a key.
 * Nothing is stored here, so a caller has to ask again after the input changes.
 */
#include "send_notice.hpp"

#include "payment_methods.hpp"

namespace korvo::app::desk::transfer {

using net::NetBlock;
using net::NetworkMode;
using net::TorState;
using platform::TorRoute;
using platform::TorWay;

QString sendBlockKey(SendBlock block) {
    switch (block) {
        case SendBlock::muraboxOff: return QStringLiteral("send-murabox-off");
        case SendBlock::methodOff: return QStringLiteral("send-method-off");
        case SendBlock::netBlocked: return QStringLiteral("send-net-blocked");
        case SendBlock::httpTorOnly: return QStringLiteral("send-http-tor-only");
        case SendBlock::noNode: return QStringLiteral("send-no-node");
        case SendBlock::nodeDown: return QStringLiteral("send-node-down");
        case SendBlock::nodeNotSynced: return QStringLiteral("send-node-not-synced");
        case SendBlock::fileOfflineNode: return QStringLiteral("file-offline-node");
        case SendBlock::torBlocked: return QStringLiteral("send-tor-blocked");
        case SendBlock::torWait: return QStringLiteral("send-tor-wait");
        case SendBlock::noMurabox: return QStringLiteral("send-no-murabox");
        case SendBlock::muraboxDown: return QStringLiteral("murabox-down");
        case SendBlock::muraboxNotOn: return QStringLiteral("send-murabox-not-on");
        case SendBlock::offlineNoPeers: return QStringLiteral("send-offline-no-peers");
    }
    // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
    // when a new block lacks its key.
    return {};
}

namespace {

// With `relay` false the gate is told that the relay switch is on, so prefs.murabox plays no part.
// `nodeOnly` counts only with a node on this computer.
NetBlock deskNetBlock(const SendBlockInput& in, bool nodeOnly, bool relay, bool offered) {
    return net::netBlockFor(in.mode, in.tor, relay ? in.prefs.murabox : true, nodeOnly && in.nodeLocal, offered);
}

}  // namespace

NetBlock sendNetBlock(const SendBlockInput& in) {
    if (in.method == TxMethod::file) return NetBlock::none;
    // A paired send may wait while the relay method is off (it is queued), so
    // the relay switch does not block it.
    if (in.method == TxMethod::murabox && in.pairing) return deskNetBlock(in, false, false, true);
    // Until a recipient is typed, the whole link family is asked about, not the one method. Spaces
    // alone count as empty.
    if (in.method != TxMethod::murabox && in.recipient.trimmed().isEmpty())
        return deskNetBlock(in, in.method == TxMethod::http, false, offersFamily(in.prefs, MethodFamily::link));
    return deskNetBlock(in, in.method == TxMethod::http, in.method == TxMethod::murabox,
                        isOn(in.prefs, kindOf(in.method)));
}

std::optional<TorWay> sendTorWay(const SendBlockInput& in) {
    switch (in.method) {
        case TxMethod::murabox: return platform::torWay(TorRoute::murabox, in.tor);
        case TxMethod::http: return platform::torWay(TorRoute::httpDirect, in.tor);
        case TxMethod::tor: return platform::torWay(TorRoute::onionDirect, in.tor);
        case TxMethod::file: return std::nullopt;
    }
    return std::nullopt;
}

bool sendNodeBlocked(const SendBlockInput& in) {
    // Must come before the status check: it lets sendBlock get past the node reasons to
    // fileOfflineNode, even when the node is down.
    if (in.method == TxMethod::file && net::offlineUsesNode(in.mode, in.nodeLocal)) return false;
    // Before the first status the node counts as blocked, yet sendBlock names no node reason for
    // it, so an empty sendBlock result alone does not mean the node is usable.
    if (!in.status) return true;
    switch (in.status->nodeHealth) {
        case ServiceHealth::ok: return false;
        // A slow node at tip height 0 blocks the send; one at height 120 does not.
        case ServiceHealth::slow: return in.status->tipHeight == 0;
        default: return true;
    }
}

std::optional<SendBlock> sendBlock(const SendBlockInput& in) {
    switch (sendNetBlock(in)) {
        case NetBlock::muraboxOff: return SendBlock::muraboxOff;
        case NetBlock::methodOff: return SendBlock::methodOff;
        case NetBlock::offline:
        case NetBlock::waitingForTor: return SendBlock::netBlocked;
        case NetBlock::none: break;
    }
    // Tor only: the HTTP route has no way through Tor, so it never leaves
    // directly; an onion address or a file is what remains.
    if (in.method == TxMethod::http && in.mode == NetworkMode::torOnly) return SendBlock::httpTorOnly;
    const bool nodeBlocked = sendNodeBlocked(in);
    if (nodeBlocked && in.status) {
        if (in.status->nodeHealth == ServiceHealth::down)
            return in.nodeListEmpty ? SendBlock::noNode : SendBlock::nodeDown;
        return SendBlock::nodeNotSynced;
    }
    if (in.method == TxMethod::file && net::offlineUsesNode(in.mode, in.nodeLocal)) return SendBlock::fileOfflineNode;
    const auto way = sendTorWay(in);
    // A file has no way, and an empty optional equals neither value, so files pass both checks.
    if (way == TorWay::blocked) return SendBlock::torBlocked;
    if (way == TorWay::wait) return SendBlock::torWait;
    if (in.method == TxMethod::murabox && !in.pairing && in.muraboxListEmpty) return SendBlock::noMurabox;
    // Stays empty until a status arrives, so neither relay notice below shows before then.
    const std::optional<ServiceHealth> relay =
        in.status ? std::optional<ServiceHealth>(in.status->relayHealth) : std::nullopt;
    if (in.method == TxMethod::murabox && relay == ServiceHealth::down) return SendBlock::muraboxDown;
    // A paired send passes here with the relay off or checking, but a relay that is down has
    // already stopped it above.
    if (in.method == TxMethod::murabox && !in.pairing &&
        (relay == ServiceHealth::off || relay == ServiceHealth::checking))
        return SendBlock::muraboxNotOn;
    // An unknown peer count is not 0: an empty optional passes, and only a reported 0 blocks.
    if (in.method != TxMethod::murabox && in.offlinePeers == 0) return SendBlock::offlineNoPeers;
    return std::nullopt;
}

}  // namespace korvo::app::desk::transfer
