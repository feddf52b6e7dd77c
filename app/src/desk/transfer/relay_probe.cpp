/*
 * Builds the WebSocket address for a relay's host and port, letting the loopback test choose
 * between ws and wss.
 */
#include "relay_probe.hpp"

#include <QRegularExpression>

namespace korvo::app::desk::transfer {

bool relayProbeLoopback(const QString& host) {
    const QString h = host.toLower();
    if (h == QLatin1String("localhost") || h == QLatin1String("::1") || h == QLatin1String("[::1]")) return true;
    static const QRegularExpression re(QStringLiteral("^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = re.match(h);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 3; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

QString relayProbeUri(const QString& host, int port) {
    QString h = host.toLower();
    if (h.contains(QLatin1Char(':')) && !h.startsWith(QLatin1Char('['))) h = QLatin1Char('[') + h + QLatin1Char(']');
    return (relayProbeLoopback(host) ? QStringLiteral("ws://") : QStringLiteral("wss://")) + h + QLatin1Char(':') +
           QString::number(port);
}

}  // namespace korvo::app::desk::transfer
