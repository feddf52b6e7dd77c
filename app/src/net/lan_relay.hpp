#pragma once
// The relay on 127.0.0.1 through which the core and the node client reach a
// node of the local network that speaks only plain HTTP (the core accepts
// plain HTTP on loopback only). One relay per node host and port, started on
// first use and kept for the run; its URL carries a random path token, the
// only key to it. Bodies stream through unchanged in both directions.
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

#include <qcoro/qcorotask.h>

namespace korvo::app::net {

/// The loopback relay URL of a plain-HTTP node on the local network (a
/// local literal, a local network name that resolves to local addresses
/// only, or a shared-space address the user agreed to); any other URL comes
/// back unchanged. Fails only when the relay's server cannot be bound.
QCoro::Task<std::expected<QString, QString>> lanNodeUrl(QString url);

/// The same for URLs whose host needs no name lookup (address literals):
/// none when the URL is used unchanged. The node client's synchronous path.
std::expected<std::optional<QUrl>, QString> lanRelayUrlNow(const QString& url);

/// The relay to a node's host and port, started when there is none yet:
/// the loopback base URL ("http://127.0.0.1:<port>/<token>").
std::expected<QUrl, QString> lanRelayTo(const QString& host, quint16 port);

/// Stops every relay of this run (tests).
void resetLanRelays();

}  // namespace korvo::app::net
