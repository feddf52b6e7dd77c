#pragma once
// Whether the built-in node is the wallet's chosen node, read the one way
// the facade's start of the node and the screens that show it both use.
#include <QString>
#include <QUrl>

#include <optional>

namespace korvo::app::desk::facade {

/// `stored` is the text under "node.builtin.mainnet" (none when never
/// written): "true" chooses the built-in node, any other text another node.
/// Never written, the node in use decides: the settings' shipped first node
/// is the built-in node's own address, so a run with no other node set runs
/// on it.
inline bool builtInNodeChosen(const std::optional<QString>& stored, const QString& nodeInUse,
                              const QString& builtInUrl) {
    if (stored) return *stored == QLatin1String("true");
    const QUrl x(nodeInUse.trimmed()), y(builtInUrl.trimmed());
    if (!x.isValid() || !y.isValid() || x.host().isEmpty()) return false;
    return x.scheme().toLower() == y.scheme().toLower() && x.host().toLower() == y.host().toLower() &&
           x.port(80) == y.port(80);
}

}  // namespace korvo::app::desk::facade
