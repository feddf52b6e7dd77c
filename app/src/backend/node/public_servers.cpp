/*
 * Combines the relays and nodes named in the settings with the statuses reported for them, and
 * answers questions about single relays. The built-in lists carry no status; the merge functions
 * attach one where it exists and append servers known only from the statuses. relayInstead()
 * relies on that difference, since a relay without a status ranks below a healthy one but above
 * one reported unhealthy.
 */
#include "public_servers.hpp"

#include <QHash>

#include "server_list.hpp"
#include "settings/settings_globals.hpp"
#include "settings/value_checks.hpp"

namespace korvo::app::node {
namespace {

// Host names are compared without regard to case, ports exactly.
bool sameRelay(const net::MuraboxRelay& a, const net::MuraboxRelay& b) {
    return a.host.toLower() == b.host.toLower() && a.port == b.port;
}

// The shipped settings win, so edits to the current ones do not alter the built-in lists. The
// current ones serve only when the shipped ones cannot be read.
settings::HostSettings shippedOrCurrent(const settings::HostSettings& current) {
    const auto shipped = settings::shippedHostSettings();
    return shipped ? *shipped : current;
}

}  // namespace

// Fails when the current settings are unreadable, even if the shipped ones could be read. A relay
// without an operator name is shown by its host.
std::expected<std::vector<PublicRelay>, settings::SettingsStateError> builtInRelays() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    std::vector<PublicRelay> out;
    for (const auto& m : shippedOrCurrent(*s).muraboxServers())
        out.push_back(
            {net::MuraboxRelay{m.host, static_cast<int>(m.port)}, m.operatorName.value_or(m.host), std::nullopt});
    return out;
}

std::expected<std::vector<PublicNode>, settings::SettingsStateError> builtInNodes() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    std::vector<PublicNode> out;
    for (const auto& n : shippedOrCurrent(*s).nodeServers())
        out.push_back({n.url, n.operatorName.value_or(settings::hostOf(n.url)), std::nullopt});
    return out;
}

std::vector<PublicRelay> mergePublicRelays(const std::optional<std::vector<RelayStatus>>& statuses,
                                           const std::vector<PublicRelay>& builtIn) {
    // Keeps the order of the statuses, which a QHash does not preserve. The pointers refer into
    // the caller's statuses, so those must stay unchanged during the call.
    std::vector<const RelayStatus*> indexed;
    QHash<net::MuraboxRelay, const RelayStatus*> byRelay;
    if (statuses)
        for (const auto& s : *statuses)
            if (!byRelay.contains(s.relay)) {
                byRelay.insert(s.relay, &s);
                indexed.push_back(&s);
            }
    std::vector<PublicRelay> out;
    QSet<net::MuraboxRelay> taken;
    for (const auto& b : builtIn) {
        if (taken.contains(b.relay)) continue;
        taken.insert(b.relay);
        // For a relay without a status, value() returns a null pointer, which becomes nullopt
        // below.
        const RelayStatus* s = byRelay.value(b.relay);
        out.push_back({b.relay, b.name, s ? std::optional<RelayStatus>(*s) : std::nullopt});
    }
    for (const RelayStatus* s : indexed) {
        if (taken.contains(s->relay)) continue;
        taken.insert(s->relay);
        out.push_back({s->relay, s->operatorName ? *s->operatorName : s->label ? *s->label : s->relay.host, *s});
    }
    return out;
}

// Works like the relay merge, with nodeKey() deciding which addresses mean the same node.
std::vector<PublicNode> mergePublicNodes(const std::optional<std::vector<NodeStatus>>& statuses,
                                         const std::vector<PublicNode>& builtIn) {
    std::vector<std::pair<QString, const NodeStatus*>> indexed;
    QHash<QString, const NodeStatus*> byKey;
    if (statuses)
        for (const auto& s : *statuses) {
            const auto key = nodeKey(s.url);
            // A status whose address yields no key is left out of the result, as is a repeat of an
            // earlier key.
            if (!key || byKey.contains(*key)) continue;
            byKey.insert(*key, &s);
            indexed.emplace_back(*key, &s);
        }
    std::vector<PublicNode> out;
    QSet<QString> taken;
    for (const auto& b : builtIn) {
        // A built-in node without a key is still listed, with its raw address serving as the key.
        const QString key = nodeKey(b.url).value_or(b.url);
        if (taken.contains(key)) continue;
        taken.insert(key);
        const NodeStatus* s = byKey.value(key);
        // The built-in address and name are kept; the matching status adds only its own data.
        out.push_back({b.url, b.name, s ? std::optional<NodeStatus>(*s) : std::nullopt});
    }
    for (const auto& [key, s] : indexed) {
        if (taken.contains(key)) continue;
        taken.insert(key);
        out.push_back({s->url, s->operatorName.value_or(settings::hostOf(s->url)), *s});
    }
    return out;
}

std::expected<bool, settings::SettingsStateError> isKnownRelay(const net::MuraboxRelay& relay,
                                                               const std::vector<net::MuraboxRelay>& extra) {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    const auto builtIn = builtInRelays();
    if (!builtIn) return std::unexpected(builtIn.error());
    for (const auto& b : *builtIn)
        if (sameRelay(b.relay, relay)) return true;
    // The built-in list normally comes from the shipped settings, so relays present only in the
    // current ones have to be checked separately.
    for (const auto& m : s->muraboxServers())
        if (sameRelay(net::MuraboxRelay{m.host, static_cast<int>(m.port)}, relay)) return true;
    QStringList named{s->muraboxUse()};
    if (const auto d = net::defaultMuraboxHost()) named << *d;
    for (const QString& t : named)
        if (const auto r = net::MuraboxRelay::parse(t); r && sameRelay(*r, relay)) return true;
    for (const auto& e : extra)
        if (sameRelay(e, relay)) return true;
    return false;
}

// Splits at the last '@', so "a@b@c" is parsed as relay "c". Without an '@' there is no relay to
// name.
std::optional<net::MuraboxRelay> recipientRelay(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0) return std::nullopt;
    return net::MuraboxRelay::parse(address.mid(at + 1));
}

// Prefers the first healthy relay in the offered order, then the first without a status. With B
// unhealthy, C without a status and D healthy, the result is D; without D it is C, and with B
// alone it is nullopt.
std::optional<net::MuraboxRelay> relayInstead(const net::MuraboxRelay& blocked, const std::vector<PublicRelay>& offered,
                                              const QSet<net::MuraboxRelay>& avoid) {
    std::vector<const PublicRelay*> candidates;
    for (const auto& o : offered) {
        if (sameRelay(o.relay, blocked)) continue;
        if (std::any_of(avoid.begin(), avoid.end(), [&](const auto& a) { return sameRelay(a, o.relay); })) continue;
        candidates.push_back(&o);
    }
    for (const auto* c : candidates)
        if (c->status && c->status->healthy) return c->relay;
    for (const auto* c : candidates)
        if (!c->status) return c->relay;
    return std::nullopt;
}

// Both phrases must appear, so a connection failure without a TLS alert, such as a timeout, does
// not count. The message is lowercased first, which means the phrases here must stay in lower
// case.
bool refusedHandshake(const QString& message) {
    const QString m = message.toLower();
    return m.contains(QLatin1String("could not connect to the relay")) &&
           m.contains(QLatin1String("received fatal alert"));
}

}  // namespace korvo::app::node
