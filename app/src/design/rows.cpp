#include "rows.hpp"

#include <QHostAddress>
#include <QUrl>

namespace korvo::design {

bool isLocalNodeUrl(const QString& address) {
  QString text = address.trimmed();
  if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("http://"));
  const QString host = QUrl(text).host().toLower();
  if (host.isEmpty()) return false;
  if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
      host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".lan")))
    return true;
  QHostAddress ip;
  if (!ip.setAddress(host)) return false;
  if (ip.isLoopback() || ip.isLinkLocal() || ip.isUniqueLocalUnicast()) return true;
  bool v4 = false;
  const quint32 a = ip.toIPv4Address(&v4);
  if (!v4) return false;
  return (a & 0xFF000000u) == 0x0A000000u      // 10.0.0.0/8
         || (a & 0xFFF00000u) == 0xAC100000u   // 172.16.0.0/12
         || (a & 0xFFFF0000u) == 0xC0A80000u   // 192.168.0.0/16
         || (a & 0xFFC00000u) == 0x64400000u;  // 100.64.0.0/10
}

std::vector<StatusItem> serverStatusItems(const PanelServer& s, ServerKind kind, bool inUse,
                                          const RowTexts& t) {
  std::vector<StatusItem> out;
  const bool down = s.health == Health::down;
  const TextTone detail = down ? TextTone::faint : TextTone::dim;
  if (inUse) out.push_back({t.inUse(), TextTone::main, true});
  if (kind == ServerKind::node && !down && s.blocksBehind) {
    if (*s.blocksBehind > 0)
      out.push_back({t.behind(*s.blocksBehind), TextTone::warn});
    else
      out.push_back({t.atTip(), TextTone::ok});
  }
  if (s.health == Health::degraded && (!s.blocksBehind || *s.blocksBehind < 1) && !s.outdated)
    out.push_back({t.slow(), TextTone::warn});
  if (down) {
    const bool local = kind == ServerKind::node && isLocalNodeUrl(s.address);
    out.push_back({local ? t.localNotReachable() : t.notResponding(), TextTone::risk});
  }
  if (!s.health) out.push_back({s.checking ? t.checking() : t.healthUnknown(), TextTone::dim});
  if (!s.label.isEmpty()) out.push_back({s.label, detail});
  if (s.latencyMs) out.push_back({t.latency(*s.latencyMs), detail});
  if (kind == ServerKind::node && !down && !s.version.isEmpty())
    out.push_back({s.version, s.outdated ? TextTone::warn : detail});
  return out;
}

QString serverRowLabel(const PanelServer& s, ServerKind kind, bool inUse, bool own, const RowTexts& t) {
  QStringList parts{t.useHost(s.host)};
  if (s.isDefault) parts << t.isDefault();
  if (own) parts << t.own();
  for (const StatusItem& i : serverStatusItems(s, kind, inUse, t)) parts << i.text;
  return parts.join(QLatin1String(", "));
}

CandidateCells candidateCells(const CandidateServer& s, const RowTexts& t) {
  const bool down = s.state == RowState::risk;
  const TextTone nameTone = down ? TextTone::faint : TextTone::dim;
  CandidateCells c;
  if (!s.blocksBehind)
    c.behind = {QStringLiteral("–"), TextTone::faint};
  else if (*s.blocksBehind > 0)
    c.behind = {t.behind(*s.blocksBehind), down ? TextTone::faint : TextTone::warn};
  else
    c.behind = {t.atTip(), nameTone};
  if (down)
    c.latency = {t.noAnswer(), TextTone::risk};
  else
    c.latency = {s.latencyMs ? t.latency(*s.latencyMs) : QStringLiteral("–"), TextTone::faint};
  if (s.version.isEmpty())
    c.version = {QStringLiteral("–"), TextTone::faint};
  else
    c.version = {QStringLiteral("v") + s.version, s.outdated && !down ? TextTone::warn : TextTone::faint};
  const bool named = !s.name.isEmpty();
  c.label = named ? (down ? t.useOperatorDown(s.host, s.name) : t.useOperator(s.host, s.name))
                  : (down ? t.useDown(s.host) : t.useHost(s.host));
  return c;
}

QString uptimeText(double fraction) {
  return QString::number(fraction * 100.0, 'f', 1) + QLatin1Char('%');
}

bool versionBefore(const QString& version, const QString& other) {
  const QStringList a = version.split(QLatin1Char('.'));
  const QStringList b = other.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int x = i < a.size() ? a[i].toInt() : 0;
    const int y = i < b.size() ? b[i].toInt() : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace korvo::design
