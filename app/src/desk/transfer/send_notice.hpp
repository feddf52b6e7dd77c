#pragma once
// The one blocking notice above the send form: the first reason, in a fixed
// order, why a payment by the chosen method cannot go out now.
#include <QString>

#include <optional>

#include "desk_models.hpp"
#include "desk_settings.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::transfer {

enum class SendBlock {
    muraboxOff,       ///< "send-murabox-off"
    methodOff,        ///< "send-method-off"
    netBlocked,       ///< "send-net-blocked": offline, or Tor only while Tor is not on
    httpTorOnly,      ///< "send-http-tor-only": an HTTP link cannot go through Tor
    noNode,           ///< "send-no-node"
    nodeDown,         ///< "send-node-down"
    nodeNotSynced,    ///< "send-node-not-synced"
    fileOfflineNode,  ///< "file-offline-node"
    torBlocked,       ///< "send-tor-blocked"
    torWait,          ///< "send-tor-wait"
    noMurabox,        ///< "send-no-murabox"
    muraboxDown,      ///< the relay-down notice
    muraboxNotOn,     ///< "send-murabox-not-on"
    offlineNoPeers,   ///< "send-offline-no-peers"
};
/// The fixed key a test or the end-to-end driver finds the notice by.
QString sendBlockKey(SendBlock block);

struct SendBlockInput {
    TxMethod method{TxMethod::murabox};
    bool pairing{false};
    QString recipient;
    PaymentPrefs prefs{};
    net::NetworkMode mode{net::NetworkMode::standard};
    net::TorState tor{net::TorState::off};
    bool nodeLocal{false};
    /// None until the first service status arrived.
    std::optional<ServiceStatus> status;
    bool nodeListEmpty{false};
    bool muraboxListEmpty{false};
    /// Known only offline with a node on this computer.
    std::optional<int> offlinePeers;
};

net::NetBlock sendNetBlock(const SendBlockInput& in);
/// None when the node is usable.
bool sendNodeBlocked(const SendBlockInput& in);
std::optional<SendBlock> sendBlock(const SendBlockInput& in);
/// How the chosen method's traffic goes with the Tor state; none for a file.
std::optional<platform::TorWay> sendTorWay(const SendBlockInput& in);

}  // namespace korvo::app::desk::transfer
