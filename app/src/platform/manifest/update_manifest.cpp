/*
 * Parses the payload of a wallet update manifest and checks it against address rules from the
 * settings. verifyWalletUpdate hands parseWalletUpdate to verifyManifest as the payload parser;
 * parseWalletUpdate reads the header, then walks the JSON through helpers that throw Bad at a
 * broken rule. The one catch turns Bad into a PayloadFault, so a caller gets a complete
 * WalletUpdate or a fault, not a partly filled one. The helpers share nothing but the Rules passed
 * down to them.
 */
#include "manifest/update_manifest.hpp"

#include <QRegularExpression>

#include "manifest/manifest_fields.hpp"

namespace korvo::app::platform {
namespace {

using Json = nlohmann::json;
using namespace manifest_fields;

// 2 to the power of 32, one more than an unsigned 32-bit integer holds, so sizes need a 64-bit
// type.
constexpr std::int64_t kMaxSize = 4294967296;

struct Rules {
    QString downloads;  ///< the download base; empty: no file passes
    // The page prefixes: one match is enough, and an empty list lets no page pass.
    QStringList pages;
};

/// Whether an address lies under a prefix, compared as parsed URLs: the same
/// scheme, host and port, no user information, and a path inside the
/// prefix's folder. `rest` gets the path after that folder.
bool under(const QString& address, const QString& prefix, QString* rest = nullptr) {
    // Dot segments are resolved first, so "/releases/../other" is not under "/releases/".
    const QUrl a = QUrl(address, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    const QUrl p = QUrl(prefix, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    // Without the host checks, two addresses that both lack a host would compare as having the
    // same one.
    if (!a.isValid() || !p.isValid() || a.host().isEmpty() || p.host().isEmpty()) return false;
    if (!a.userInfo().isEmpty() || !p.userInfo().isEmpty()) return false;
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    if (scheme != p.scheme().toLower() || a.host().toLower() != p.host().toLower() ||
        a.port(defaultPort) != p.port(defaultPort))
        return false;
    QString folder = p.path(QUrl::FullyEncoded);
    // The slash makes the prefix end at a folder boundary: with the prefix path "/releases",
    // "/releases/a.bin" matches and leaves "a.bin", while "/releases-old/a.bin" does not match.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString path = a.path(QUrl::FullyEncoded);
    if (!path.startsWith(folder)) return false;
    if (rest) *rest = path.mid(folder.size());
    return true;
}

// Takes what follows the download folder as the file name and matches it against the pattern. The
// pattern has no slash, so "app-2.apk" passes and "v2/app.apk" fails: files lie directly in the
// folder.
bool fileOk(const QString& address, const Rules& rules) {
    QString name;
    if (rules.downloads.isEmpty() || !under(address, rules.downloads, &name)) return false;
    const QUrl a(address, QUrl::StrictMode);
    // under compares neither query nor fragment, so they are ruled out here.
    if (a.hasQuery() || a.hasFragment()) return false;
    static const QRegularExpression file(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return file.match(name).hasMatch();
}

// Looser than fileOk: subfolders, queries and fragments below a configured prefix are accepted.
bool pageOk(const QString& address, const Rules& rules) {
    return std::any_of(rules.pages.begin(), rules.pages.end(), [&](const QString& p) { return under(address, p); });
}

QUrl parsedAddress(const QString& address) {
    const QUrl u(address, QUrl::StrictMode);
    if (!u.isValid()) throw Bad{};
    return u;
}

QString notes(const Json& v) { return text(v, 2000, true); }

// Checks one package and returns only its abi, which apks needs to compare the entries with each
// other.
QString apk(const Json& e, const Rules& rules) {
    object(e);
    matching(member(e, "sha256"), "^[0-9a-f]{64}$");
    const QString u = url(member(e, "url"));
    if (!fileOk(u, rules)) throw Bad{};
    const QString abi = oneOf(member(e, "abi"), {"arm64-v8a", "armeabi-v7a", "x86_64", "universal"});
    integer(member(e, "versionCode"), 1, 2147483647);
    parsedAddress(u);
    integer(member(e, "size"), 1, kMaxSize);
    return abi;
}

void apks(const Json& v, const Rules& rules) {
    auto abis = list(v, 8, [&](const Json& e) { return apk(e, rules); });
    if (abis.empty()) throw Bad{};
    unique(abis);
}

// filesAllowed is false for the entry shared by every system, which may name a page but no
// download.
WalletDesktopEntry desktopEntry(const Json& v, bool filesAllowed, const Rules& rules) {
    object(v);
    WalletDesktopEntry entry;
    if (v.contains("page")) {
        const QString p = url(v.at("page"));
        if (!pageOk(p, rules)) throw Bad{};
        entry.page = p;
    }
    // Counts the file fields so that they come together or not at all: 0 means no file, 3 a
    // complete one, and 1 or 2 is refused.
    const int present = int(v.contains("url")) + int(v.contains("sha256")) + int(v.contains("size"));
    if (present > 0) {
        if (present != 3 || !filesAllowed) throw Bad{};
        const QString u = url(v.at("url"));
        if (!fileOk(u, rules)) throw Bad{};
        const QString sha = matching(v.at("sha256"), "^[0-9a-f]{64}$");
        const QUrl parsed = parsedAddress(u);
        entry.file = WalletDesktopFile{parsed, sha, integer(v.at("size"), 1, kMaxSize)};
    }
    entry.version = version(member(v, "version"));
    return entry;
}

// Reads one of two shapes. A "version" key at the top makes the whole object the common entry, and
// system names beside it are not looked at; otherwise each key must be a known system name. So
// either common or bySystem is filled, not both.
WalletDesktop desktop(const Json& v, const Rules& rules) {
    object(v);
    WalletDesktop d;
    if (v.contains("version")) {
        d.common = desktopEntry(v, false, rules);
        return d;
    }
    // The loop below would let an empty object through as a desktop section without entries.
    if (v.empty()) throw Bad{};
    for (auto it = v.begin(); it != v.end(); ++it) {
        const QString system = QString::fromStdString(it.key());
        if (system != QLatin1String("windows") && system != QLatin1String("linux") && system != QLatin1String("macos"))
            throw Bad{};
        d.bySystem.emplace_back(system, desktopEntry(it.value(), true, rules));
    }
    return d;
}

}  // namespace

// A manifest with only a "windows" entry gives none here, since common is empty in that shape.
std::optional<WalletDesktopEntry> WalletDesktop::forSystem() const {
    for (const auto& [system, entry] : bySystem) {
        if (system == QLatin1String("linux")) return entry;
    }
    return common;
}

std::expected<ParsedPayload<WalletUpdate>, PayloadFault> parseWalletUpdate(const QByteArray& payload,
                                                                           const settings::AppConfig& config) {
    auto root = decodeRoot(payload);
    if (!root) return std::unexpected(root.error());
    auto header = readHeader(*root);
    if (!header) return std::unexpected(header.error());
    const Rules rules{config.text(QStringLiteral("updates.downloads")), config.texts(QStringLiteral("updates.pages"))};
    try {
        matching(member(*root, "packageName"), "^[a-z][a-z0-9_]*(\\.[a-z][a-z0-9_]*)+$");
        version(member(*root, "versionName"));
        if (root->contains("notes")) notes(root->at("notes"));
        apks(member(*root, "apks"), rules);
        WalletUpdate update;
        if (root->contains("desktop")) update.desktop = desktop(root->at("desktop"), rules);
        // Nothing from this section reaches the result, but a Bad thrown in it still rejects the
        // whole manifest.
        if (root->contains("notor")) {
            const Json& notor = root->at("notor");
            object(notor);
            if (notor.contains("versionName")) version(notor.at("versionName"));
            if (notor.contains("notes")) notes(notor.at("notes"));
            apks(member(notor, "apks"), rules);
            if (notor.contains("desktop")) desktop(notor.at("desktop"), rules);
        }
        auto revoked = readRevokedKeys(*root);
        // readRevokedKeys reports by return value, so its own fault is passed on instead of the
        // default one below.
        if (!revoked) return std::unexpected(revoked.error());
        return ParsedPayload<WalletUpdate>{std::move(update), header->serial, header->expiresAt, *revoked};
    } catch (const Bad&) {
        return std::unexpected(PayloadFault{});
    }
}

VerifyResult<WalletUpdate> verifyWalletUpdate(const QString& envelope, const Keyring& keyring, const QDateTime& now,
                                              const std::optional<ManifestState>& stored,
                                              const settings::AppConfig& config) {
    // The lambda holds config by reference, so parse must not be kept beyond this call.
    std::function<std::expected<ParsedPayload<WalletUpdate>, PayloadFault>(const QByteArray&)> parse =
        [&config](const QByteArray& bytes) { return parseWalletUpdate(bytes, config); };
    return verifyManifest<WalletUpdate>(envelope, keyring, stored, now, kWalletUpdateType, parse);
}

}  // namespace korvo::app::platform
