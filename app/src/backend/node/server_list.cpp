/*
 * Compares, edits and stores ordered lists of nodes and relays. Membership, adding, removing and
 * the split between own and shipped servers go through serverKeyOf, so two spellings of one server
 * count as one entry. Edits return a new ServerList and leave the old one as it was. Typed text is
 * brought to one form by typedServerValue, serverListOf builds a list from the settings, and
 * serverListValues and useServerValues turn lists back into settings values, which the caller has
 * to save.
 */
#include "server_list.hpp"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include "local_address.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"
#include "settings/value_checks.hpp"

namespace korvo::app::node {

// The scheme only supplies the default port and is not part of the key: host NODE.example under
// https gives "node.example:443", the same key as http with port 443 written out. The path is
// ignored.
std::optional<QString> nodeKey(const QString& url) {
    const QString t = url.trimmed();
    // Without this test QUrl could take the host in "localhost:8080" for a scheme.
    if (!t.contains(QLatin1String("://"))) return std::nullopt;
    const QUrl u(t);
    if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : 0);
    return u.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// Text that cannot be read is its own key, so such entries match only when they are equal to the
// letter, case and spaces included.
QString serverKeyOf(ServerKind kind, const QString& text) {
    if (kind == ServerKind::node) return nodeKey(text).value_or(text);
    if (const auto r = net::MuraboxRelay::parse(text)) return r->label();
    return text;
}

bool sameServer(ServerKind kind, const QString& a, const QString& b) {
    return serverKeyOf(kind, a) == serverKeyOf(kind, b);
}

bool ServerList::has(ServerKind kind, const QString& text) const {
    const QString key = serverKeyOf(kind, text);
    return std::ranges::any_of(servers, [&](const QString& s) { return serverKeyOf(kind, s) == key; });
}

// When the server is already listed the list comes back unchanged: neither `at` nor `isOwn` has an
// effect then.
ServerList ServerList::add(ServerKind kind, const QString& text, std::optional<int> at, bool isOwn) const {
    if (has(kind, text)) return *this;
    ServerList out = *this;
    const int size = static_cast<int>(servers.size());
    // Clamping lets a stale position still work: 9 in a list of 3 appends at 3, and -1 inserts at
    // the front.
    out.servers.insert(at ? std::clamp(*at, 0, size) : size, text);
    const QString key = serverKeyOf(kind, text);
    // A server that is listed again must not stay marked as removed.
    out.removed.remove(key);
    if (isOwn) out.own.insert(key);
    return out;
}

// Takes out the first match and returns its position, which can be passed to add() as `at` to undo
// the removal. The key stays in `own`, so an undone removal keeps that mark without `isOwn`.
std::pair<std::optional<int>, ServerList> ServerList::remove(ServerKind kind, const QString& text) const {
    const QString key = serverKeyOf(kind, text);
    for (int i = 0; i < servers.size(); ++i) {
        if (serverKeyOf(kind, servers[i]) != key) continue;
        ServerList out = *this;
        out.servers.removeAt(i);
        out.removed.insert(key);
        return {i, out};
    }
    return {std::nullopt, *this};
}

std::size_t qHash(const ServerList& l, std::size_t seed) noexcept {
    // Equal sets may iterate in different orders, so both are sorted first; otherwise equal lists
    // could hash differently. The order of `servers` does count, as it does in operator==.
    QStringList removed(l.removed.begin(), l.removed.end()), own(l.own.begin(), l.own.end());
    removed.sort();
    own.sort();
    return qHashMulti(seed, l.servers, removed, own);
}

std::optional<QString> typedNodeUrl(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char(' '))) return std::nullopt;
    // Without a scheme: http for a node of this computer or the local
    // network (which serve plain http), https for any other.
    if (!t.contains(QLatin1String("://"))) t = net::nodeUrlOf(t);
    const QUrl u(t, QUrl::StrictMode);
    if (!u.isValid()) return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    const QString host = u.host().toLower();
    if (host.isEmpty()) return std::nullopt;
    // A host without a dot needs a written port: "localhost:8080" passes, while a lone word such
    // as "localhost" is refused. This holds for IPv6 literals too, as they have colons but no dot.
    if (!host.contains(QLatin1Char('.')) && u.port() == -1) return std::nullopt;
    if (!u.userInfo().isEmpty() || u.hasQuery() || (!u.path().isEmpty() && u.path() != QLatin1String("/")))
        return std::nullopt;
    // A port equal to the scheme's default is dropped, so http with port 80 and http without a
    // port give the same text.
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    // QUrl::host() returns an IPv6 literal without its brackets; they are put back so that a port
    // can follow.
    QString out = scheme + QStringLiteral("://") +
                  (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    if (u.port() != -1 && u.port() != defaultPort) out += QLatin1Char(':') + QString::number(u.port());
    return out;
}

std::optional<QString> typedRelayLabel(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^(?:wss|https)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString t = text.trimmed();
    t.remove(scheme);
    if (t.endsWith(QLatin1Char('/'))) t.chop(1);
    const auto r = net::MuraboxRelay::parse(t);
    if (!r) return std::nullopt;
    // Refuses hosts with an empty part, such as ".example", "example." and "a..b".
    if (r->host.startsWith(QLatin1Char('.')) || r->host.endsWith(QLatin1Char('.')) ||
        r->host.contains(QLatin1String("..")))
        return std::nullopt;
    // A host without a dot counts only when a colon was typed. The test reads the typed text,
    // because the parsed relay no longer tells whether the port was written: "localhost:443"
    // passes, "localhost" does not.
    if (r->host.contains(QLatin1Char('.')) || t.contains(QLatin1Char(':'))) return r->label();
    return std::nullopt;
}

std::optional<QString> typedServerValue(ServerKind kind, const QString& text) {
    return kind == ServerKind::node ? typedNodeUrl(text) : typedRelayLabel(text);
}

bool serverMatches(const QString& query, const QString& shown, const std::optional<QString>& operatorName) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    static const QRegularExpression lead(QStringLiteral("^[a-z]+://"));
    static const QRegularExpression trail(QStringLiteral("/+$"));
    // Only the server text is searched without scheme and trailing slashes; the operator is
    // searched for the query as typed. A query that is just a scheme with its slashes becomes
    // empty here and matches every row.
    QString s = q;
    s.remove(lead);
    s.remove(trail);
    return shown.toLower().contains(s) || operatorName.value_or(QString()).toLower().contains(q);
}

QString serverInitials(const std::optional<QString>& name, const QString& url) {
    const QString n = name.value_or(QString()).trimmed();
    if (!n.isEmpty()) {
        // Splits joined words at a change from lower to upper case: "BlueRelay" becomes "Blue
        // Relay" and gives "BR", while the single word "acme" gives "AC". A name of separators
        // only has no words and falls through to the URL.
        QString spaced = n;
        spaced.replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")), QStringLiteral("\\1 \\2"));
        const QStringList words = spaced.split(QRegularExpression(QStringLiteral("[\\s\\-_.]+")), Qt::SkipEmptyParts);
        if (words.size() >= 2) return (words[0].left(1) + words[1].left(1)).toUpper();
        if (words.size() == 1) return words[0].left(2).toUpper();
    }
    QString rest = url;
    rest.remove(QRegularExpression(QStringLiteral("^[a-z]+://")));
    rest = rest.left(rest.indexOf(QLatin1Char(':')) < 0 ? rest.size() : rest.indexOf(QLatin1Char(':')));
    // Takes the first host part that tells servers apart: "node.example.org" skips "node" and
    // gives "EX". When no part is left the result is "?".
    for (const QString& part : rest.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("node") || part == QLatin1String("murabox") || part == QLatin1String("www")) continue;
        return part.left(2).toUpper();
    }
    return QStringLiteral("?");
}

QString serverOperatorKey(const std::optional<QString>& name) {
    QString key;
    for (const QChar c : name.value_or(QString()).toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key += c;
    return key;
}

std::optional<ServerIcon> serverIconFor(const std::optional<ServerIcon>& icon,
                                        const std::optional<QString>& operatorName,
                                        const std::vector<ServerIconRow>& rows) {
    if (icon) return icon;
    const QString key = serverOperatorKey(operatorName);
    // A name without any Latin letter or digit has an empty key; going on would let unrelated
    // operators with such names share an icon.
    if (key.isEmpty()) return std::nullopt;
    for (const ServerIconRow& row : rows)
        if (row.icon && serverOperatorKey(row.operatorName) == key) return row.icon;
    return std::nullopt;
}

namespace {
QStringList relayLabels(const settings::HostSettings& s) {
    QStringList out;
    for (const auto& m : s.muraboxServers()) out << m.label();
    return out;
}
QStringList nodeTexts(const settings::HostSettings& s) {
    QStringList out;
    for (const auto& n : s.nodeServers()) out << n.url;
    return out;
}
}  // namespace

std::expected<QStringList, settings::SettingsStateError> shippedServers(ServerKind kind) {
    auto shipped = settings::shippedHostSettings();
    // When the shipped settings cannot be read, the current ones stand in for them, so the servers
    // now in use count as shipped. An error is returned only when both reads fail.
    if (!shipped) {
        const auto current = settings::hostSettings();
        if (!current) return std::unexpected(current.error());
        shipped = *current;
    }
    return kind == ServerKind::node ? nodeTexts(*shipped) : relayLabels(*shipped);
}

ServerList serverListOf(const settings::HostSettings& s, ServerKind kind) {
    ServerList out;
    out.servers = kind == ServerKind::node ? nodeTexts(s) : relayLabels(s);
    // If the shipped list cannot be had this set stays empty, and the operator lookup below alone
    // decides which entries are the user's own.
    QSet<QString> shippedKeys;
    if (const auto shipped = shippedServers(kind))
        for (const QString& t : *shipped) shippedKeys.insert(serverKeyOf(kind, t));
    for (const QString& t : out.servers) {
        const QString key = serverKeyOf(kind, t);
        if (shippedKeys.contains(key)) continue;
        QString host = t;
        if (kind == ServerKind::relay) {
            if (const auto r = net::MuraboxRelay::parse(t)) host = r->host;
        } else {
            host = settings::hostOf(t);
        }
        // An entry outside the shipped list is still not the user's own when the configuration
        // knows an operator for its host.
        if (!s.config().operatorOf(host)) out.own.insert(key);
    }
    return out;
}

// Nodes are stored as they stand, relays by their label. A relay text that does not parse is left
// out, so the stored list can be shorter than the given one.
settings::SettingsMap serverListValues(ServerKind kind, const ServerList& list) {
    settings::SettingsList values;
    for (const QString& t : list.servers) {
        if (kind == ServerKind::node) {
            values.emplace_back(t);
        } else if (const auto r = net::MuraboxRelay::parse(t)) {
            values.emplace_back(r->label());
        }
    }
    return {{kind == ServerKind::node ? QStringLiteral("node.servers") : QStringLiteral("murabox.servers"),
             settings::SettingsValue(values)}};
}

// Moves or adds: with a, b, c and `first` c the result is c, a, b. The spelling of `first`
// replaces the one in the list.
QStringList withFirst(ServerKind kind, const QStringList& list, const QString& first) {
    QStringList out{first};
    const QString key = serverKeyOf(kind, first);
    for (const QString& t : list)
        if (serverKeyOf(kind, t) != key) out << t;
    return out;
}

// Only the settings that change are returned: a blank relay or node leaves its list out, and with
// both blank the map is empty.
settings::SettingsMap useServerValues(const settings::HostSettings& s, const QString& relay,
                                      const std::optional<QString>& node) {
    settings::SettingsMap out;
    const auto asValues = [](const QStringList& l) {
        settings::SettingsList v;
        for (const QString& t : l) v.emplace_back(t);
        return settings::SettingsValue(v);
    };
    if (node && !node->trimmed().isEmpty())
        out.emplace_back(QStringLiteral("node.servers"), asValues(withFirst(ServerKind::node, nodeTexts(s), *node)));
    if (relay.trimmed().isEmpty()) return out;
    const auto parsed = net::MuraboxRelay::parse(relay);
    out.emplace_back(QStringLiteral("murabox.servers"),
                     asValues(withFirst(ServerKind::relay, relayLabels(s), parsed ? parsed->label() : relay)));
    return out;
}

}  // namespace korvo::app::node
