/*
 * Parses the public manifest's payload into donations and onion routes, and wraps that parser for
 * a fresh envelope and for a cached one. The section readers signal a bad field by letting Bad
 * unwind to parseTesselPublic, which turns it into a PayloadFault. Sections that are checked but
 * not kept give back at most an id for the uniqueness check. Onion entries differ: a bad one is
 * dropped on its own.
 */
#include "manifest/public_manifest.hpp"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <set>

#include "manifest/manifest_fields.hpp"

namespace korvo::app::platform {
namespace {

using Json = nlohmann::json;
using namespace manifest_fields;

// The name and note are checked and then dropped. The entry is appended last, so a throw part-way
// leaves nothing half-filled in `out`.
void donation(const Json& e, std::vector<TesselDonation>& out) {
    object(e);
    TesselDonation d;
    d.id = id(member(e, "id"));
    d.coin = id(member(e, "coin"));
    d.network = id(member(e, "network"));
    d.method = id(member(e, "method"));
    d.address = address(member(e, "address"));
    text(member(e, "name"), 64);
    text(member(e, "note"), 280);
    out.push_back(d);
}

QString link(const Json& e) {
    object(e);
    const QString i = id(member(e, "id"));
    oneOf(member(e, "kind"),
          {"website", "github", "telegram", "support", "status", "explorer", "docs", "social", "other"});
    text(member(e, "label"), 64);
    url(member(e, "url"));
    return i;
}

QString node(const Json& e) {
    object(e);
    const QString i = id(member(e, "id"));
    chain(member(e, "chain"));
    url(member(e, "url"));
    text(member(e, "operator"), 64);
    return i;
}

// Gives back no id, so relays take no part in a uniqueness check, unlike nodes and services.
void relay(const Json& e) {
    object(e);
    chain(member(e, "chain"));
    host(member(e, "host"));
    if (e.contains("port")) integer(e.at("port"), 1, 65535);
    text(member(e, "operator"), 64);
}

QString service(const Json& e) {
    object(e);
    const QString i = id(member(e, "id"));
    oneOf(member(e, "kind"), {"status", "explorer", "other"});
    if (e.contains("chain")) chain(e.at("chain"));
    url(member(e, "url"));
    return i;
}

QString notice(const Json& e) {
    object(e);
    const QString i = id(member(e, "id"));
    oneOf(member(e, "severity"), {"info", "warning"});
    text(member(e, "title"), 80);
    text(member(e, "text"), 500);
    if (e.contains("url")) url(e.at("url"));
    if (e.contains("starts_at")) timestamp(e.at("starts_at"));
    if (e.contains("ends_at")) timestamp(e.at("ends_at"));
    if (e.contains("projects")) list(e.at("projects"), 32, [](const Json& p) { return id(p); });
    return i;
}

// None and an empty list mean different things to OnionDirectory::adopt: the first keeps the
// routes it had, the second replaces them with no routes at all.
std::optional<std::vector<TesselOnion>> onions(const Json& infrastructure, const settings::AppConfig& config) {
    auto it = infrastructure.find("onions");
    if (it == infrastructure.end() || !it->is_array()) return std::nullopt;
    std::vector<TesselOnion> out;
    std::set<QString> seen;
    std::size_t read = 0;
    for (const Json& e : *it) {
        // Entries past the 64th are ignored and do not fail the manifest. Broken and skipped
        // entries use up the 64 as well, because the count rises before any check.
        if (read++ == 64) break;
        try {
            object(e);
            const Json& tls = member(e, "tls");
            if (!tls.is_boolean()) throw Bad{};
            const QString onion = onionAddress(member(e, "onion"));
            id(member(e, "id"));
            oneOf(member(e, "service"), {"murabox", "node", "support", "status", "other"});
            const QString h = host(member(e, "host"));
            const auto port = integer(member(e, "port"), 1, 65535);
            const auto onionPort = integer(member(e, "onion_port"), 1, 65535);
            // A well-formed route for a host outside the onion-only domains is passed over, so a
            // manifest cannot route other hosts.
            if (!isTesselHost(h.toLower(), config)) continue;
            // The first usable route for a host and port wins: after "a:443" is recorded, a second
            // entry for it is dropped. A broken entry throws before this line and so does not take
            // the place of a later good one.
            if (!seen.insert(h + QLatin1Char(':') + QString::number(port)).second) continue;
            out.push_back(TesselOnion{h, port, onion, onionPort, tls.get<bool>()});
        } catch (const Bad&) {
            // A broken onion entry only means no route from it.
        }
    }
    return out;
}

}  // namespace

std::vector<TesselDonation> TesselPublic::donationsFor() const {
    std::vector<TesselDonation> out;
    for (const TesselDonation& d : donations) {
        if (d.coin == QLatin1String("mura") && d.network == QLatin1String("mainnet") &&
            d.method == QLatin1String("murabox")) {
            out.push_back(d);
        }
    }
    return out;
}

bool isTesselHost(const QString& host, const settings::AppConfig& config) {
    const QString h = host.toLower();
    for (const QString& domain : config.texts(QStringLiteral("tor.onion_only_domains"))) {
        // The dot put before the domain keeps the match on a label boundary: for the domain "b.c",
        // the hosts "b.c" and "a.b.c" match but "ab.c" does not. Only the host is lowered here;
        // domains are compared as the settings give them.
        if (h == domain || h.endsWith(QLatin1Char('.') + domain)) return true;
    }
    return false;
}

std::vector<TesselOnion> settingsOnions(const settings::AppConfig& config) {
    std::vector<TesselOnion> out = config.torOnions();
    for (TesselOnion& r : out) r.host = r.host.toLower();
    return out;
}

std::expected<ParsedPayload<TesselPublic>, PayloadFault> parseTesselPublic(const QByteArray& payload,
                                                                           const settings::AppConfig& config) {
    // The schema is judged before anything else in the payload, so a manifest of another schema is
    // reported as unsupported even when its other fields would not read.
    auto root = decodeRoot(payload);
    if (!root) return std::unexpected(root.error());
    auto header = readHeader(*root);
    if (!header) return std::unexpected(header.error());
    try {
        const Json& publisher = member(*root, "publisher");
        object(publisher);
        text(member(publisher, "name"), 64);
        text(member(publisher, "legal_name"), 64);
        url(member(publisher, "website"));
        TesselPublic pub;
        std::vector<QString> ids;
        // donation() fills pub.donations itself, so the 0 is only a filler result; the ids are
        // gathered afterwards for unique().
        list(member(*root, "donations"), 32, [&](const Json& e) {
            donation(e, pub.donations);
            return 0;
        });
        for (const TesselDonation& d : pub.donations) ids.push_back(d.id);
        unique(ids);
        unique(list(member(*root, "links"), 64, link));
        const Json& infra = member(*root, "infrastructure");
        object(infra);
        unique(list(member(infra, "nodes"), 64, node));
        list(member(infra, "murabox_relays"), 64, [](const Json& e) {
            relay(e);
            return 0;
        });
        unique(list(member(infra, "services"), 64, service));
        pub.onions = onions(infra, config);
        if (root->contains("notices")) unique(list(root->at("notices"), 16, notice));
        // This reader returns its error instead of throwing Bad, so the catch below does not cover
        // it and the error is passed on by hand.
        auto revoked = readRevokedKeys(*root);
        if (!revoked) return std::unexpected(revoked.error());
        return ParsedPayload<TesselPublic>{std::move(pub), header->serial, header->expiresAt, *revoked};
    } catch (const Bad&) {
        return std::unexpected(PayloadFault{});
    }
}

VerifyResult<TesselPublic> verifyTesselPublic(const QString& envelope, const QSet<QString>& extraRevoked,
                                              const Keyring& keyring, const QDateTime& now,
                                              const std::optional<ManifestState>& stored,
                                              const settings::AppConfig& config) {
    std::function<std::expected<ParsedPayload<TesselPublic>, PayloadFault>(const QByteArray&)> parse =
        [&config](const QByteArray& bytes) { return parseTesselPublic(bytes, config); };
    return verifyManifest<TesselPublic>(envelope, keyring, stored, now, kTesselPublicType, parse, extraRevoked);
}

std::optional<TesselPublic> loadCachedTesselPublic(const QString& envelope, const QSet<QString>& extraRevoked,
                                                   const Keyring& keyring, const ManifestState& stored,
                                                   const settings::AppConfig& config) {
    try {
        auto opened = openEnvelope(envelope, kTesselPublicType);
        auto* env = std::get_if<Envelope>(&opened);
        if (!env) return std::nullopt;
        QSet<QString> revoked = extraRevoked;
        revoked.unite(stored.revoked);
        // The signature is checked again with the current keyring and revocations, so a key
        // revoked since the envelope was stored makes the cached copy unusable.
        if (!std::holds_alternative<TesselKey>(findSigner(*env, keyring, revoked))) return std::nullopt;
        // The digest ties the envelope to the stored state. Another manifest, even one with a
        // valid signature, is not taken in its place, which matters because the serial is not
        // compared here.
        if (hexOf(QCryptographicHash::hash(env->payload, QCryptographicHash::Sha256)) != stored.digest)
            return std::nullopt;
        auto parsed = parseTesselPublic(env->payload, config);
        if (!parsed) return std::nullopt;
        return std::move(parsed->value);
    } catch (...) {
        // Any exception ends like a missing cache, so the caller has one failure case to handle.
        return std::nullopt;
    }
}

}  // namespace korvo::app::platform
