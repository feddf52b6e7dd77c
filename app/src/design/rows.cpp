/*
 * Decides what server rows say and in which tone, from plain data and the caller's texts, without
 * keeping state. The status items are built in display order, and the spoken label is made from
 * the same items, so a change to them reaches both. An empty optional means the value is not known
 * and leads to a different text, or none, than zero does. Version comparison and uptime text stand
 * apart from the rows.
 */
#include "rows.hpp"

#include "local_address.hpp"

namespace korvo::design {

namespace {
// A row's address may be written without a scheme; the network layer's
// rule reads URLs, so such an address is read as plain http.
bool localNode(const QString& address) {
    const QString t = address.trimmed();
    return korvo::app::net::isLocalNodeUrl(t.contains(QLatin1String("://")) ? t : QStringLiteral("http://") + t);
}
}  // namespace

std::vector<StatusItem> serverStatusItems(const PanelServer& s, ServerKind kind, bool inUse, const RowTexts& t) {
    std::vector<StatusItem> out;
    const bool down = s.health == Health::down;
    const TextTone detail = down ? TextTone::faint : TextTone::dim;
    if (inUse) out.push_back({t.inUse(), TextTone::main, true});
    // A lag of zero or less counts as at the tip; without a known lag neither text appears. A
    // relay shows neither.
    if (kind == ServerKind::node && !down && s.blocksBehind) {
        if (*s.blocksBehind > 0)
            out.push_back({t.behind(*s.blocksBehind), TextTone::warn});
        else
            out.push_back({t.atTip(), TextTone::ok});
    }
    // Slow is said only when no lag of 1 or more and no outdated version accounts for the degraded
    // state.
    if (s.health == Health::degraded && (!s.blocksBehind || *s.blocksBehind < 1) && !s.outdated)
        out.push_back({t.slow(), TextTone::warn});
    if (down) {
        const bool local = kind == ServerKind::node && localNode(s.address);
        out.push_back({local ? t.localNotReachable() : t.notResponding(), TextTone::risk});
    }
    if (!s.health) out.push_back({s.checking ? t.checking() : t.healthUnknown(), TextTone::dim});
    if (!s.label.isEmpty()) out.push_back({s.label, detail});
    if (s.latencyMs) out.push_back({t.latency(*s.latencyMs), detail});
    // A node that is down shows no version, so the warning tone of an outdated one cannot compete
    // with the risk text.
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
    // A down server keeps its last known values in the faint tone; only the latency cell turns to
    // risk.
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

QString uptimeText(double fraction) { return QString::number(fraction * 100.0, 'f', 1) + QLatin1Char('%'); }

bool versionBefore(const QString& version, const QString& other) {
    const QStringList a = version.split(QLatin1Char('.'));
    const QStringList b = other.split(QLatin1Char('.'));
    // Parts compare as numbers, so 5.9 is before 5.10. Missing parts count as 0, which makes 5.3
    // and 5.3.0 equal, and so does a part that is not a whole number, such as 0-beta.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i].toInt() : 0;
        const int y = i < b.size() ? b[i].toInt() : 0;
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace korvo::design
