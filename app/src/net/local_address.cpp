#include "local_address.hpp"

#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>

#include "settings/settings_globals.hpp"

namespace korvo::app::net {
namespace {

/// The IPv4 address inside ::ffff:a.b.c.d, else the bytes themselves.
QByteArray unmapped(const QByteArray& b) {
    static const QByteArray prefix = QByteArray(10, '\0') + QByteArray("\xff\xff", 2);
    if (b.size() == 16 && b.startsWith(prefix)) return b.right(4);
    return b;
}

std::uint8_t at(const QByteArray& b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

QString withoutTrailingDot(QString h) {
    if (h.endsWith(QLatin1Char('.'))) h.chop(1);
    return h;
}

std::optional<QUrl> parsedWithHost(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

}  // namespace

std::optional<QByteArray> literalBytes(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) t = t.mid(1, t.size() - 2);
    const qsizetype zone = t.indexOf(QLatin1Char('%'));
    if (zone >= 0) t.truncate(zone);
    if (t.isEmpty()) return std::nullopt;
    if (t.contains(QLatin1Char(':'))) {
        unsigned char out[16];
        if (inet_pton(AF_INET6, t.toLatin1().constData(), out) != 1) return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(out), 16);
    }
    static const QRegularExpression v4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = v4.match(t);
    if (!m.hasMatch()) return std::nullopt;
    QByteArray out;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        if (part > 255) return std::nullopt;
        out.append(static_cast<char>(part));
    }
    return out;
}

bool isLocalIpBytes(const QByteArray& raw) {
    const QByteArray b = unmapped(raw);
    if (b.size() == 4) {
        const auto a0 = at(b, 0), a1 = at(b, 1);
        return a0 == 10 || a0 == 127 || (a0 == 172 && a1 >= 16 && a1 <= 31) || (a0 == 192 && a1 == 168) ||
               (a0 == 169 && a1 == 254);
    }
    if (b.size() == 16) {
        if (b == QByteArray(15, '\0') + QByteArray(1, '\1')) return true;
        return (at(b, 0) & 0xFE) == 0xFC || (at(b, 0) == 0xFE && (at(b, 1) & 0xC0) == 0x80);
    }
    return false;
}

bool isLocalIp(const QString& text) {
    const auto b = literalBytes(text);
    return b && isLocalIpBytes(*b);
}

bool isLoopbackIp(const QString& text) {
    const auto raw = literalBytes(text);
    if (!raw) return false;
    const QByteArray b = unmapped(*raw);
    if (b.size() == 4) return at(b, 0) == 127;
    return b == QByteArray(15, '\0') + QByteArray(1, '\1');
}

bool isCgnatIp(const QString& text) {
    const auto raw = literalBytes(text);
    if (!raw) return false;
    const QByteArray b = unmapped(*raw);
    return b.size() == 4 && at(b, 0) == 100 && at(b, 1) >= 64 && at(b, 1) <= 127;
}

bool isLocalNetworkName(const QString& text) {
    const QString h = withoutTrailingDot(text.trimmed().toLower());
    return h.endsWith(QLatin1String(".local")) || h.endsWith(QLatin1String(".lan"));
}

HostKind hostKind(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (const auto b = literalBytes(h)) return isLocalIpBytes(*b) ? HostKind::local : HostKind::publicAddress;
    const QString name = withoutTrailingDot(h);
    if (name == QLatin1String("localhost")) return HostKind::local;
    if (name.endsWith(QLatin1String(".onion"))) return HostKind::onion;
    return HostKind::name;
}

bool isLocalAddressUrl(const std::optional<QString>& url) {
    if (!url) return false;
    const auto u = parsedWithHost(*url);
    return u && hostKind(u->host()) == HostKind::local;
}

bool isLocalNodeUrl(const QString& url) {
    if (isLocalAddressUrl(url)) return true;
    const auto u = parsedWithHost(url);
    return u && (isLocalNetworkName(u->host()) || isCgnatIp(u->host()));
}

std::expected<NodeClass, settings::SettingsStateError> nodeClassOf(const QString& url, bool mine, bool unlisted) {
    const auto u = parsedWithHost(url);
    if (!u) return NodeClass::publicNode;
    const QString host = withoutTrailingDot(u->host().toLower());
    if (host == QLatin1String("localhost") || isLoopbackIp(host)) return NodeClass::thisComputer;
    if (isLocalIp(host) || isLocalNetworkName(host)) return NodeClass::homeNetwork;
    if (isCgnatIp(host)) return NodeClass::vpn;
    const auto settings = settings::hostSettings();
    if (!settings) return std::unexpected(settings.error());
    for (const QString& suffix : settings->config().texts(QStringLiteral("network.vpn_suffixes")))
        if (!suffix.isEmpty() && host.endsWith(suffix.toLower())) return NodeClass::vpn;
    if (unlisted || mine) return NodeClass::ownServer;
    return NodeClass::publicNode;
}

bool isPrivateHost(const QString& host) {
    QString h = host.trimmed().toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    h = withoutTrailingDot(h);
    if (h.isEmpty()) return false;
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
    if (isLocalNetworkName(h)) return true;
    return isLocalIp(h) || isCgnatIp(h);
}

QString nodeAddressShown(const QString& address) {
    QString a = address;
    if (a.startsWith(QLatin1String("http://")))
        a = a.mid(7);
    else if (a.startsWith(QLatin1String("https://")))
        a = a.mid(8);
    while (a.endsWith(QLatin1Char('/'))) a.chop(1);
    return a;
}

QString nodeUrlOf(const QString& address) {
    const QString a = address.trimmed();
    if (a.contains(QLatin1String("://"))) return a;
    QString host;
    if (a.startsWith(QLatin1Char('['))) {
        const qsizetype close = a.indexOf(QLatin1Char(']'));
        host = close < 0 ? a : a.left(close + 1);
    } else {
        qsizetype end = a.size();
        for (const QChar c : {QLatin1Char(':'), QLatin1Char('/')}) {
            const qsizetype at = a.indexOf(c);
            if (at >= 0 && at < end) end = at;
        }
        host = a.left(end);
    }
    return (isPrivateHost(host) ? QStringLiteral("http://") : QStringLiteral("https://")) + a;
}

bool needsPlainHttpConsent(const QString& url) {
    const auto u = parsedWithHost(url);
    return u && u->scheme() == QLatin1String("http") && isCgnatIp(u->host());
}

}  // namespace korvo::app::net
