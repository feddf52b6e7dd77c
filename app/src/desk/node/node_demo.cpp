/*
 * Turns a route argument into one of the prepared page states and, for four of them, into the
 * input the server list starts with. The name table links both directions: nodeDemoOf() searches
 * it, nodeDemoName() indexes it, and isOwnDemo() decides from the name it gives. States without
 * list input yield none from panelDemoFor().
 */
#include "node_demo.hpp"

#include <QVariant>

#include <array>

namespace korvo::app::desk {
namespace {

// Indexed by the enum's value, so both must keep the same order: NodeDemo::picked is 3 and
// kNames[3] is "picked".
constexpr std::array<const char*, 17> kNames{
    "typed",   "badAddress", "removed",    "picked",   "comboOpen", "down",       "behind",  "old",      "limited",
    "builtin", "peers",      "pickFailed", "ownPeers", "ownDialog", "ownSyncing", "ownDown", "ownAccess"};

}  // namespace

std::optional<NodeDemo> nodeDemoOf(const QVariant& argument) {
    // Checked first because toString() would also turn a number into a text.
    if (argument.typeId() != QMetaType::QString) return std::nullopt;
    const QString name = argument.toString();
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == QLatin1String(kNames[i])) return NodeDemo(i);
    return std::nullopt;
}

QString nodeDemoName(NodeDemo demo) { return QString::fromLatin1(kNames[std::size_t(demo)]); }

bool isOwnDemo(std::optional<NodeDemo> demo) { return demo && nodeDemoName(*demo).startsWith(QLatin1String("own")); }

QString ownDemoUrl(int apiPort) { return QStringLiteral("http://192.168.1.20:%1").arg(apiPort); }

std::optional<ServerPanelDemo> panelDemoFor(std::optional<NodeDemo> demo, int apiPort, const QStringList& servers,
                                            const QString& firstShipped) {
    if (!demo) return std::nullopt;
    ServerPanelDemo d;
    switch (*demo) {
        case NodeDemo::typed: d.typed = QStringLiteral("%1:%2").arg(kDemoPublicHost).arg(apiPort); return d;
        case NodeDemo::badAddress:
            d.typed = QStringLiteral("my home node");
            d.submit = true;
            return d;
        case NodeDemo::removed:
            // back() needs a non-empty list.
            if (servers.isEmpty()) return std::nullopt;
            d.remove = servers.back();
            return d;
        // With servers a and b this picks b; with one server or none it picks firstShipped.
        case NodeDemo::picked: d.pick = servers.size() > 1 ? servers.at(1) : firstShipped; return d;
        default: return std::nullopt;
    }
}

}  // namespace korvo::app::desk
