#pragma once
// Resolving the names of local hosts, for sending directly to a machine of
// the local network.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace korvo::app::net {

/// A host name to its addresses as text; none when the lookup failed.
using HostLookup = std::function<QCoro::Task<std::optional<QStringList>>(QString host)>;

/// The system's resolver.
QCoro::Task<std::optional<QStringList>> systemHostLookup(QString host);
/// The lookup of local network node names (replaceable by tests).
extern HostLookup lanNodeLookup;
/// The lookup of the hosts of direct payment addresses in the offline mode
/// (replaceable by tests).
extern HostLookup directLookup;

/// A local address literal or "localhost" as it is; a name when every
/// address it resolves to is local (the first of them); else none.
QCoro::Task<std::optional<QString>> resolveLocal(QString host, HostLookup lookup);
/// An http(s) URL with its local host resolved; none when the host is not local.
QCoro::Task<std::optional<QString>> localUrl(QString url, HostLookup lookup);

}  // namespace korvo::app::net
