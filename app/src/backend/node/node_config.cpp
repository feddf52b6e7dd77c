/*
 * Writes and reads back the configuration folder of the built-in node, one folder per chain under
 * a common root. Options and ports are rendered through a TOML template, and the SHA-256 of the
 * written text is kept in a file beside it. That digest is the shared state deciding whether a
 * later preparation may replace the TOML: a text whose digest is listed is the application's own,
 * and one that isn't listed counts as edited by hand and stays untouched. The digest must
 * therefore be on disk before the TOML it describes. Preparation also creates the API secret if
 * there is none, then parses the TOML again, so callers get the ports the file really holds.
 */
#include "node_config.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <openssl/rand.h>

#include "files/owner_files.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::node {
namespace {

// Adds a slash only where the first part lacks one: both "/a" and "/a/" joined with "b" give
// "/a/b".
QString join(const QString& a, const QString& b) {
    return a.endsWith(QLatin1Char('/')) ? a + b : a + QLatin1Char('/') + b;
}

/// The JSON string form of a text, which TOML reads as the same basic string.
QString quoted(const QString& text) {
    // The text travels as the one element of an array, and the array's brackets are then cut off:
    // C:\x becomes ["C:\\x"] and then "C:\\x", with its quotes kept. readPorts reverses this by
    // putting the brackets back.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

// These names go into the TOML's chain_type and differ from the folder names in chainFolderName;
// the two must not be swapped.
QString chainTypeName(Chain c) {
    switch (c) {
        case Chain::mainnet: return QStringLiteral("Mainnet");
        case Chain::zevadev: return QStringLiteral("Zevadev");
        case Chain::daridoz: return QStringLiteral("UserChain");
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new chain is not handled.
    return {};
}

std::expected<QString, QString> readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

std::expected<void, QString> writeText(const QString& path, const QString& text) {
    return platform::writeFileAtomically(path, text.toUtf8());
}

}  // namespace

// The name is part of every path NodeFolder builds, so changing one makes an existing folder, with
// its TOML, secret and default chain data, no longer found.
QString chainFolderName(Chain chain) {
    switch (chain) {
        case Chain::mainnet: return QStringLiteral("main");
        case Chain::zevadev: return QStringLiteral("zeva");
        case Chain::daridoz: return QStringLiteral("user");
    }
    return {};
}

BuiltInNodeLocation BuiltInNodeLocation::of(const QString& dataFolder, const QString& appFolder) {
    return {join(dataFolder, QStringLiteral("node")),
            join(join(appFolder, QStringLiteral("bin")), QStringLiteral("mura"))};
}

// The path replaces the old one even when it is nullopt, which clears it; the other options are
// carried over as they are.
NodeTomlOptions NodeTomlOptions::copyWith(std::optional<QString> path) const {
    NodeTomlOptions o = *this;
    o.chainDataPath = std::move(path);
    return o;
}

namespace {
QString optText(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString optText(const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
}  // namespace

QString NodeTomlOptions::text() const {
    return QStringLiteral("NodeTomlOptions(chainDataPath: %1, preferredPeers: [%2], maxInbound: %3, maxOutbound: %4)")
        .arg(optText(chainDataPath), preferredPeers.join(QStringLiteral(", ")), optText(maxInbound),
             optText(maxOutbound));
}

// Each optional goes in as a value and a has_value flag, so an unset limit and one set to -1 give
// the hash different input, as do an unset path and an empty one.
std::size_t qHash(const NodeTomlOptions& o, std::size_t seed) noexcept {
    return qHashMulti(seed, o.chainDataPath.value_or(QString()), o.chainDataPath.has_value(), o.preferredPeers,
                      o.maxInbound.value_or(-1), o.maxInbound.has_value(), o.maxOutbound.value_or(-1),
                      o.maxOutbound.has_value());
}

// Both ports come from the host settings; when those can't be read their error is passed on, with
// no default ports put in its place.
std::expected<NodePorts, settings::SettingsStateError> NodePorts::of() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    return NodePorts{s->localNodeApiPort(), s->localNodeP2pPort()};
}

bool isPeerAddress(const QString& text) {
    // Group 1 is a bracketed IPv6 address, group 2 a dotted IPv4 one, group 3 the port. The class
    // for group 1 has no percent sign, so a zone such as [fe80::1%eth0]:80 doesn't match.
    static const QRegularExpression re(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|(\d{1,3}(?:\.\d{1,3}){3})):(\d{1,5})$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return false;
    const int port = m.captured(3).toInt();
    // Five digits can reach 99999, so the range is checked here.
    if (port < 1 || port > 65535) return false;
    const bool v6 = m.capturedLength(1) > 0;
    QHostAddress a;
    if (!a.setAddress(v6 ? m.captured(1) : m.captured(2))) return false;
    return v6 ? a.protocol() == QAbstractSocket::IPv6Protocol : a.protocol() == QAbstractSocket::IPv4Protocol;
}

// The digest covers the text's UTF-8 form and is lower-case hex; the comparisons in prepare and
// editedByHand are case-sensitive and rely on that.
QString textDigest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Names in double braces are filled in by render. Any change to this text changes the rendered
// digest, so the next prepare replaces files the application wrote but not those edited by hand.
// readPorts looks for the literal [server.p2p_config] header and the port key after it, so both
// must keep their spelling.
const QString& nodeTomlTemplate() {
    // Validation of what peers send stays on: every block is checked in
    // full, proof of work included.
    static const QString t = QStringLiteral(
        "[server]\n"
        "db_root = {{DB_ROOT}}\n"
        "api_http_addr = {{API_ADDR}}\n"
        "api_secret_path = {{API_SECRET}}\n"
        "chain_type = {{CHAIN_TYPE}}\n"
        "chain_validation_mode = \"EveryBlock\"\n"
        "archive_mode = false\n"
        "skip_pow_validation = false\n"
        "skip_sync_wait = false\n"
        "header_sync_timeout = 10\n"
        "run_tui = false\n"
        "run_test_miner = false\n"
        "\n"
        "[server.p2p_config]\n"
        "host = \"0.0.0.0\"\n"
        "port = {{P2P_PORT}}\n"
        "seeding_type = {{SEEDING}}\n"
        "capabilities = \"HEADER_HIST | TXHASHSET_HIST | PEER_LIST | TX_KERNEL_HASH | HEADER_FASTSYNC\"{{P2P_EXTRA}}\n"
        "\n"
        "[server.pool_config]\n"
        "accept_fee_base = 100000\n"
        "max_pool_size = 50000\n"
        "max_stempool_size = 50000\n"
        "mineable_max_weight = 40000\n"
        "\n"
        "[server.dandelion_config]\n"
        "epoch_secs = 600\n"
        "embargo_secs = 180\n"
        "aggregation_secs = 30\n"
        "stem_probability = 90\n"
        "always_stem_our_txs = true\n"
        "\n"
        "[server.stratum_mining_config]\n"
        "enable_stratum_server = false\n"
        "stratum_server_addr = {{STRATUM_ADDR}}\n"
        "attempt_time_per_block = 15\n"
        "graphpow_minimum_share_difficulty = 3\n"
        "cpuhash_minimum_share_difficulty = 4000\n"
        "gpuhash_minimum_share_difficulty = 200000\n"
        "wallet_listener_url = {{WALLET_LISTENER}}\n"
        "burn_reward = false\n"
        "\n"
        "[server.webhook_config]\n"
        "nthreads = 4\n"
        "timeout = 10\n"
        "\n"
        "[logging]\n"
        "log_to_stdout = true\n"
        "stdout_log_level = \"Info\"\n"
        "log_to_file = true\n"
        "file_log_level = \"Info\"\n"
        "log_file_path = {{LOG_FILE}}\n"
        "log_file_append = true\n"
        "log_max_size = 5242880\n"
        "log_max_files = 3\n");
    return t;
}

// folder_ is computed from the member root_, as the parameter has already been moved from; root_
// must therefore stay declared before folder_ in the class.
NodeFolder::NodeFolder(QString root, Chain chain, Log log)
    : root_(std::move(root)), chain_(chain), folder_(join(root_, chainFolderName(chain))), log_(std::move(log)) {}

QString NodeFolder::tomlPath() const { return join(folder_, QStringLiteral("mura-server.toml")); }
QString NodeFolder::digestPath() const { return join(folder_, QStringLiteral("mura-server.toml.sha256")); }
QString NodeFolder::secretPath() const { return join(folder_, QStringLiteral(".api_secret")); }
QString NodeFolder::pidPath() const { return join(folder_, QStringLiteral("node.pid")); }
QString NodeFolder::logPath() const { return join(folder_, QStringLiteral("mura-server.log")); }

// A path of nothing but blanks counts as unset and gives chain_data inside the chain's folder; any
// other path is returned exactly as given.
QString NodeFolder::dbRoot(const NodeTomlOptions& options) const {
    if (options.chainDataPath && !options.chainDataPath->trimmed().isEmpty()) return *options.chainDataPath;
    return join(folder_, QStringLiteral("chain_data"));
}

// Builds the optional keys of the p2p table. Each begins with a line break because its placeholder
// stands directly after the capabilities value; with nothing to add, the empty result leaves that
// line unchanged.
QString NodeFolder::p2pExtra(const NodeTomlOptions& options) const {
    QStringList peers;
    for (const QString& p : options.preferredPeers) {
        const QString t = p.trimmed();
        if (isPeerAddress(t)) {
            if (!peers.contains(t)) peers << t;
        } else if (log_) {
            log_(QStringLiteral("preferred peer \"%1\" is not ip:port; left out").arg(p));
        }
    }
    QString out;
    if (!peers.isEmpty()) {
        QStringList q;
        for (const QString& p : peers) q << quoted(p);
        out += QStringLiteral("\npeers_preferred = [") + q.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // Zero is a real limit and is written; an unset or negative one leaves the key out, so the
    // node applies its own default.
    if (options.maxInbound && *options.maxInbound >= 0)
        out += QStringLiteral("\npeer_max_inbound_count = ") + QString::number(*options.maxInbound);
    if (options.maxOutbound && *options.maxOutbound >= 0)
        out += QStringLiteral("\npeer_max_outbound_count = ") + QString::number(*options.maxOutbound);
    return out;
}

// Deterministic for the same options, ports and folder, which prepare relies on when it compares
// the result with the file on disk.
QString NodeFolder::render(const NodeTomlOptions& options, const NodePorts& ports) const {
    const auto value = [&](const QString& name) -> std::optional<QString> {
        if (name == QLatin1String("DB_ROOT")) return quoted(dbRoot(options));
        if (name == QLatin1String("API_ADDR")) return quoted(QStringLiteral("127.0.0.1:%1").arg(ports.api));
        if (name == QLatin1String("API_SECRET")) return quoted(secretPath());
        if (name == QLatin1String("CHAIN_TYPE")) return quoted(chainTypeName(chain_));
        if (name == QLatin1String("P2P_PORT")) return QString::number(ports.p2p);
        if (name == QLatin1String("SEEDING"))
            return quoted(chain_ == Chain::daridoz ? QStringLiteral("None") : QStringLiteral("DNSSeed"));
        if (name == QLatin1String("STRATUM_ADDR")) return quoted(QStringLiteral("127.0.0.1:%1").arg(ports.stratum()));
        if (name == QLatin1String("WALLET_LISTENER"))
            return quoted(QStringLiteral("http://127.0.0.1:%1").arg(ports.walletListener()));
        if (name == QLatin1String("LOG_FILE")) return quoted(logPath());
        if (name == QLatin1String("P2P_EXTRA")) return p2pExtra(options);
        return std::nullopt;
    };
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([A-Z0-9_]+)\}\})"));
    const QString& t = nodeTomlTemplate();
    QString out;
    qsizetype at = 0;
    // Only the template is scanned, never the inserted values, so a folder name that happens to
    // contain {{LOG_FILE}} is written literally. Chained replacements over the whole text would
    // expand it.
    for (auto it = placeholder.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        out += t.mid(at, m.capturedStart() - at);
        const auto v = value(m.captured(1));
        // A placeholder without a value stays in the output as it stands.
        out += v ? *v : m.captured(0);
        at = m.capturedEnd();
    }
    out += t.mid(at);
    return out;
}

// Can be called again at any time: a recognised TOML is brought up to date, a hand-edited one is
// kept, and an existing secret is kept too. The first failed read or write ends it with that
// error.
std::expected<PreparedFolder, QString> NodeFolder::prepare(const NodeTomlOptions& options,
                                                           const NodePorts& ports) const {
    // Folder and secret are owner-only from the moment they exist.
    if (auto made = platform::makeOwnerFolder(folder_); !made) return std::unexpected(made.error());
    // Applied on every call, so a folder that already existed with wider permissions is narrowed
    // as well.
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString rendered = render(options, ports);
    const QString renderedHash = textDigest(rendered);
    bool handEdited = false;
    if (QFileInfo::exists(tomlPath())) {
        const auto current = readText(tomlPath());
        if (!current) return std::unexpected(current.error());
        // Usually one digest; two are left when an earlier replacement stopped before its last
        // write. Without a digest file the list is empty and the TOML counts as edited by hand.
        QStringList known;
        if (QFileInfo::exists(digestPath())) {
            const auto digests = readText(digestPath());
            if (!digests) return std::unexpected(digests.error());
            for (const QString& line : digests->split(QLatin1Char('\n'))) {
                const QString d = line.trimmed();
                if (!d.isEmpty() && !known.contains(d)) known << d;
            }
        }
        const QString currentHash = textDigest(*current);
        if (known.contains(currentHash)) {
            // With unchanged options the texts are equal and the TOML is not rewritten.
            if (*current != rendered) {
                // Both digests are listed while the file is replaced, so a stop
                // between the writes still finds the file recognised.
                if (auto w =
                        writeText(digestPath(), currentHash + QLatin1Char('\n') + renderedHash + QLatin1Char('\n'));
                    !w)
                    return std::unexpected(w.error());
                if (auto w = writeText(tomlPath(), rendered); !w) return std::unexpected(w.error());
                if (auto w = writeText(digestPath(), renderedHash); !w) return std::unexpected(w.error());
            } else if (known.size() > 1) {
                // The TOML is already the new one but the digest file still lists the old text
                // too; it is cut back to one entry, so that the old text is no longer recognised.
                if (auto w = writeText(digestPath(), renderedHash); !w) return std::unexpected(w.error());
            }
        } else {
            // Nothing is written in this case, so changed options and ports don't reach the file
            // until it is removed or matches a listed digest again.
            handEdited = true;
        }
    } else {
        // The digest goes first. A stop after it leaves a digest without a TOML, and the next call
        // simply comes through this branch again; in the other order the TOML would have no digest
        // and be taken for hand-edited.
        if (auto w = writeText(digestPath(), renderedHash); !w) return std::unexpected(w.error());
        if (auto w = writeText(tomlPath(), rendered); !w) return std::unexpected(w.error());
    }
    if (!QFileInfo::exists(secretPath())) {
        // Created 0600 and only when the name is new.
        if (auto w = platform::writeOwnerFile(secretPath(), randomSecret().toLatin1(), platform::Exclusive::yes); !w)
            return std::unexpected(w.error());
    }
    // Read from the file and not copied from the arguments, since a hand-edited TOML may name
    // other ports.
    PreparedFolder out = readPorts(ports);
    out.handEdited = handEdited;
    return out;
}

// The same test as in prepare, without writing anything. A missing TOML, or an unreadable TOML or
// digest file, gives false.
bool NodeFolder::editedByHand() const {
    if (!QFileInfo::exists(tomlPath())) return false;
    const auto current = readText(tomlPath());
    if (!current) return false;  // unreadable: the move's own check refuses it
    QString digests;
    if (QFileInfo::exists(digestPath())) {
        const auto read = readText(digestPath());
        if (!read) return false;
        digests = *read;
    }
    const QString currentHash = textDigest(*current);
    // A missing digest file leaves an empty text, which splits into one empty line and matches no
    // hash, so the TOML counts as edited.
    for (const QString& line : digests.split(QLatin1Char('\n')))
        if (line.trimmed() == currentHash) return false;
    return true;
}

// Starts from the given ports and overwrites them with what the TOML holds, so an unreadable file
// gives the arguments back.
PreparedFolder NodeFolder::readPorts(const NodePorts& ports) const {
    PreparedFolder out;
    out.apiPort = ports.api;
    out.p2pPort = ports.p2p;
    const auto text = readText(tomlPath());
    if (!text) return out;
    static const QRegularExpression dbRe(QStringLiteral(R"re(^\s*db_root\s*=\s*("(?:[^"\\]|\\.)*"|'[^']*'))re"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression apiRe(QStringLiteral(R"re(^\s*api_http_addr\s*=\s*"[^"]*:(\d+)")re"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression portRe(QStringLiteral(R"(^\s*port\s*=\s*(\d+))"),
                                           QRegularExpression::MultilineOption);
    if (const auto m = dbRe.match(*text); m.hasMatch()) {
        const QString v = m.captured(1);
        // TOML's single-quoted strings have no escapes, so removing the quotes is enough. The
        // double-quoted form is decoded as the only element of a JSON array.
        if (v.startsWith(QLatin1Char('\''))) {
            out.tomlDbRoot = v.mid(1, v.size() - 2);
        } else {
            const auto doc = QJsonDocument::fromJson((QLatin1Char('[') + v + QLatin1Char(']')).toUtf8());
            if (doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isString())
                out.tomlDbRoot = doc.array().at(0).toString();
        }
    }
    // Digits too large for an int fail the conversion; 0 and 65536 convert but are refused as
    // ports.
    const auto number = [](const QString& digits) -> std::optional<int> {
        bool ok = false;
        const int n = digits.toInt(&ok);
        return ok && n > 0 && n <= 65535 ? std::optional<int>(n) : std::nullopt;
    };
    const auto api = apiRe.match(*text);
    if (!api.hasMatch()) return out;
    const auto apiPort = number(api.captured(1));
    // Without a usable API port the p2p port isn't looked up either, so both keep the given
    // values.
    if (!apiPort) return out;
    out.apiPort = *apiPort;
    const qsizetype p2p = text->indexOf(QStringLiteral("[server.p2p_config]"));
    if (p2p >= 0) {
        // The search begins at the section's header, so a port key in an earlier table is not
        // mistaken for the p2p port.
        const auto m = portRe.match(*text, p2p);
        if (m.hasMatch())
            if (const auto port = number(m.captured(1))) out.p2pPort = *port;
    }
    return out;
}

// Gives the first line that isn't blank, without surrounding spaces; an unreadable or blank file
// gives none. The split always yields at least one part, so front() is valid even for an empty
// text.
std::optional<QString> NodeFolder::readSecret() const {
    const auto text = readText(secretPath());
    if (!text) return std::nullopt;
    const QString first = text->trimmed().split(QLatin1Char('\n')).front().trimmed();
    if (first.isEmpty()) return std::nullopt;
    return first;
}

// Without the redraw, bytes 248 to 255 would give remainders 0 to 7, and the letters A to H would
// come from five byte values where the others have four.
QString NodeFolder::randomSecret() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    while (out.size() < 20) {
        unsigned char b = 0;
        // qFatal ends the process, so no secret is ever made from a byte the generator failed to
        // fill.
        if (RAND_bytes(&b, 1) != 1) qFatal("the system's random generator failed");
        // 62 × 4 = 248: bytes from 248 up are drawn again, so every character is equally likely.
        if (b < 248) out += QLatin1Char(kAlphabet[b % 62]);
    }
    return out;
}

}  // namespace korvo::app::node
