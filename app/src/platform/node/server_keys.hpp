#pragma once
// Comparison keys of servers: two texts that name one node or one relay
// have the same key.
#include <QString>

#include <optional>

namespace korvo::app::node {

enum class ServerKind { node, relay };

/// The URL's host in lower case, ":" and its port (explicit, else 80 for
/// http, 443 for https, 0 otherwise); none without a host.
std::optional<QString> nodeKey(const QString& url);
/// A node's nodeKey or a relay's label; the text unchanged when it has none.
QString serverKeyOf(ServerKind kind, const QString& text);
bool sameServer(ServerKind kind, const QString& a, const QString& b);

}  // namespace korvo::app::node
