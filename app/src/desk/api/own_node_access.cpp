/*
 * Handles the owner secret of a node: the settings key it is filed under, whether it may be sent
 * to an address, whether it would cross the local network unencrypted, and how it is taken from
 * pasted text. The functions keep no state, and each trims its text first, so stray spaces around
 * an address change no answer.
 */
#include "own_node_access.hpp"

#include <QUrl>

#include "local_address.hpp"

namespace korvo::app::desk {

QString ownerOffName(OwnerOff reason) {
    switch (reason) {
        case OwnerOff::notSet: return QStringLiteral("notSet");
        case OwnerOff::torOn: return QStringLiteral("torOn");
        case OwnerOff::refused: return QStringLiteral("refused");
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new reason is left out.
    return QString();
}

QString ownerSecretKey(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString prefix = QStringLiteral("node.ownerSecret.");
    // Text without a host is used as typed: localhost:3413 parses with "localhost" as its scheme,
    // so its key is node.ownerSecret.localhost:3413.
    if (!url.isValid() || url.host().isEmpty()) return prefix + trimmed;
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    QString host = url.host().toLower();
    // `QUrl::host` returns an IPv6 address without brackets, and without them the port would run
    // into it.
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    return prefix + scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

bool ownerSecretMayTravel(const QString& address, bool mine, bool torInUse) {
    const QString trimmed = address.trimmed();
    auto cls = net::nodeClassOf(trimmed, mine, mine);
    // Without the settings the class is unknown: the secret stays.
    if (!cls || *cls == net::NodeClass::publicNode) return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    // Plain http needs both a near class and an address that itself counts as local; https depends
    // on Tor alone, and any other scheme is refused.
    if (scheme == QLatin1String("http"))
        return (*cls == net::NodeClass::thisComputer || *cls == net::NodeClass::homeNetwork ||
                *cls == net::NodeClass::vpn) &&
               net::isLocalNodeUrl(trimmed);
    if (scheme == QLatin1String("https")) return !torInUse;
    return false;
}

bool ownerSecretPlainOnLan(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("http")) return false;
    auto cls = net::nodeClassOf(trimmed);
    // The address test also runs when the class is unknown, so a carrier-grade NAT address still
    // counts.
    return (cls && *cls == net::NodeClass::homeNetwork) || net::isCgnatIp(url.host());
}

QString ownerSecretOf(const QString& pasted) {
    const QString trimmed = pasted.trimmed();
    const qsizetype nl = trimmed.indexOf(QLatin1Char('\n'));
    // Only the first line counts: "abc \r\nxyz" is cut to "abc \r", loses the carriage return, and
    // ends as "abc". Blank input gives an empty string.
    QString first = nl < 0 ? trimmed : trimmed.left(nl);
    if (first.endsWith(QLatin1Char('\r'))) first.chop(1);
    return first.trimmed();
}

}  // namespace korvo::app::desk
