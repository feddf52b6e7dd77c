#pragma once
// The prepared states the node page can be opened in for the in-app help:
// what each one makes the page, its server list and the demonstration node
// do. Without one the page is the normal page.
#include <QString>
#include <QStringList>

#include <optional>

#include "server_panel.hpp"

namespace korvo::app::desk {

enum class NodeDemo {
    typed,
    badAddress,
    removed,
    picked,
    comboOpen,
    down,
    behind,
    old,
    limited,
    builtin,
    peers,
    pickFailed,
    ownPeers,
    ownDialog,
    ownSyncing,
    ownDown,
    ownAccess
};

/// The demonstration of a route argument: its name as a text; anything else is none.
std::optional<NodeDemo> nodeDemoOf(const QVariant& argument);
QString nodeDemoName(NodeDemo demo);
/// A demonstration whose name begins with "own" describes a node of the user's own.
bool isOwnDemo(std::optional<NodeDemo> demo);

/// The sample public host of the typed demonstration.
inline const QString kDemoPublicHost = QStringLiteral("node.example.org");
/// The own node of the own-node demonstrations, on the home network at the built-in node's API port.
QString ownDemoUrl(int apiPort);
/// The demonstration node takes exactly this owner secret.
inline const QString kDemoOwnerSecret = QStringLiteral("fake-apikey");

/// The server list's input of a demonstration: `servers` are the settings file's node servers,
/// `firstShipped` the first shipped node server (empty without one).
std::optional<ServerPanelDemo> panelDemoFor(std::optional<NodeDemo> demo, int apiPort, const QStringList& servers,
                                            const QString& firstShipped);

}  // namespace korvo::app::desk
