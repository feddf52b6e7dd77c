/*
 * Runs free text through a fixed chain of regular-expression passes, each working on the output of
 * the one before, so the order in cleanForReport is part of the behaviour. Passes that must keep
 * values apart ask a CleanIds for numbered placeholders, and one CleanIds handed to several calls
 * gives the same value the same number in each. Several patterns refuse text that already holds a
 * placeholder, which keeps later passes from rewriting earlier results. Deciding whether a host
 * may stay needs loaded settings; when they are absent, the failure leaves the callbacks as an
 * exception and reaches the caller as an error value. cleanHost takes a single host field through
 * the same test and numbering.
 */
#include "support/support_clean.hpp"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>

#include <functional>

#include "log/redact.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::platform {
namespace {

using settings::SettingsStateError;

/// Raised by the known-host test before the settings are loaded; caught at the entry points.
struct NotLoaded {
    SettingsStateError error;
};

using RO = QRegularExpression::PatternOption;

// An invalid pattern does not throw here: Qt then finds no matches, so a rule with a typo lets its
// text through unchanged. Check isValid() when editing a pattern.
QRegularExpression re(const QString& pattern, bool caseless = false) {
    return QRegularExpression(pattern, caseless ? RO::CaseInsensitiveOption : RO::NoPatternOption);
}

/// Replaces every match by what `fn` gives (none: the match stays).
QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<std::optional<QString>(const QRegularExpressionMatch&)>& fn) {
    // Offsets refer to the untouched input while the result is built separately, so replacements
    // longer or shorter than their match cannot shift later ones.
    QString out;
    qsizetype copied = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const auto replacement = fn(m);
        // copied stays where it is, so the skipped match is carried over with the next stretch of
        // plain text. The search still goes on behind the match and does not look inside it again.
        if (!replacement) continue;
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += *replacement;
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

// Splitting and joining on the same character keeps the number of lines, empty ones and a final
// newline included, as long as fn returns no newline of its own.
QString eachLine(const QString& text, const std::function<QString(const QString&)>& fn) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = fn(line);
    return lines.join(QLatin1Char('\n'));
}

// The callbacks of replaceEach can only return a replacement or nothing, so missing settings have
// to leave them as an exception. Call this only below cleanForReport, which catches it.
bool knownHostOrThrow(const QString& host) {
    auto known = isKnownHost(host);
    if (!known) throw NotLoaded{known.error()};
    return *known;
}

const QString kEllipsis = QString(QChar(0x2026));

// Bounds the work of the patterns that follow. A line of exactly 8000 characters stays whole; one
// of 8001 loses its last character and gets the note.
QString cutLongLines(const QString& text) {
    return eachLine(text, [](const QString& line) {
        return line.size() > 8000 ? line.left(8000) + QStringLiteral(" [rest of a long line left out]") : line;
    });
}

QString removeArmoredSlates(QString text) {
    static const QString begin = QStringLiteral("BEGINARMOREDSLATE.");
    static const QString end = QStringLiteral("ENDARMOREDSLATE.");
    static const QString removed = QStringLiteral("[armored slate removed]");
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = text.indexOf(begin, pos);
        if (at < 0) break;
        const qsizetype close = text.indexOf(end, at);
        // The search for another opening marker tells whether the closing marker found belongs to
        // this slate. With openings at 0 and 500 and a close at 900, the first slate has no end of
        // its own and must not swallow the lines up to 900.
        const qsizetype next = text.indexOf(begin, at + 1);
        qsizetype stop;
        if (close >= 0 && (next < 0 || close < next)) {
            stop = close + end.size();
        } else {
            // Without an end of its own, as after cutLongLines shortened the line, the slate goes
            // up to the end of its line or of the text. The newline itself stays.
            const qsizetype nl = text.indexOf(QLatin1Char('\n'), at);
            stop = nl < 0 ? text.size() : nl;
        }
        text.replace(at, stop - at, removed);
        // Continuing behind the inserted note moves the search forward on each round, which ends
        // the loop.
        pos = at + removed.size();
    }
    return text;
}

// Works on slates printed as JSON within one line. Both a brace and one of the quoted keys with
// its colon are needed, so other JSON lines stay. What stands before the first brace, such as a
// time stamp, is kept, and all from the brace on is dropped.
QString removeSlateLines(const QString& text) {
    static const auto key =
        re(QStringLiteral("\"(?:participant_data|num_participants|part_sig|public_blind_excess|blinding_factor|sta|tx|"
                          "offset|kernels)\"\\s*:"));
    return eachLine(text, [](const QString& line) {
        if (!line.contains(QLatin1Char('{')) || !key.match(line).hasMatch()) return line;
        return line.left(line.indexOf(QLatin1Char('{'))) + QStringLiteral("[slate removed]");
    });
}

QString removePhrases(QString text) {
    const auto runs = phraseRuns(text);
    // Goes from the last range to the first, because each replacement changes the length of the
    // text and would make the offsets of later ranges wrong.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        text.replace(it->first, it->second - it->first, QStringLiteral("[recovery phrase removed]"));
    return text;
}

// Takes the value after a plain space, as in "--pass abc", which redactSecretSettings leaves alone
// because it wants a colon, an equals sign or a quote. A quoted value is taken up to its closing
// quote, spaces included.
QString redactPasswordOptions(const QString& text) {
    static const auto p = re(QStringLiteral("(--(?:password|pass))(\\s+|=)(?!<redacted>)(\"[^\"]*\"|'[^']*'|\\S+)"));
    return replaceEach(text, p, [](const QRegularExpressionMatch& m) {
        return m.captured(1) + m.captured(2) + QStringLiteral("<redacted>");
    });
}

// Has to run before redactSecretSettings. In "Authorization: Bearer abc123" that pass would take
// only the word Bearer as the value and leave the token standing; once the token is replaced, its
// lookahead skips the whole setting. The minimum of six characters leaves prose such as "Basic
// mode" alone.
QString redactSchemes(const QString& text) {
    static const auto p = re(QStringLiteral("\\b(Basic|Bearer)\\s+(?!<redacted>)[A-Za-z0-9+/=._~-]{6,}"));
    return replaceEach(text, p,
                       [](const QRegularExpressionMatch& m) { return m.captured(1) + QStringLiteral(" <redacted>"); });
}

// Group 1 is the name, group 2 the separator with a closing quote of the name, group 3 the value.
// For "api_secret": "abc" they are api_secret, then quote, colon and space, then "abc" with its
// quotes; the output keeps the first two and puts the marker between the same quotes.
QString redactSecretSettings(const QString& text) {
    static const auto p = re(
        QStringLiteral(
            "\\b((?:wallet[_ ]?)?(?:owner[_-]?api[_-]?secret|api[_-]?secret|recovery[_ ]phrase|"
            "(?:private|priv|secret)[_ ]?key|blind(?:ing)?(?:[_ ]?factor)?|passphrase|password|pass|secret|token|seed|"
            "mnemonic|phrase|nonce|authorization|cookie))"
            "(\\s*[\"']?\\s*[:=]\\s*|\\s+(?=[\"']))(?![\"']?(?:<redacted>|(?:basic|bearer) <redacted>))"
            "(\"(?:[^\"\\\\\\n]|\\\\.)*\"|'(?:[^'\\\\\\n]|\\\\.)*'|[^\\s\"',;})\\]]+)"),
        true);
    // Values that only tell the state of a setting stay readable, as do asterisks and unnumbered
    // placeholders such as <user>. They are compared without their quotes, so "none" in quotes is
    // kept too.
    static const auto kept = re(QStringLiteral("^(?:true|false|null|none|set|unset|\\*+|<[a-z]+>)$"), true);
    static const auto done = re(QStringLiteral("^[\"']?(?:<redacted>|(?:basic|bearer) <redacted>)"), true);
    return replaceEach(text, p, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
        QString value = m.captured(3);
        if (done.match(value).hasMatch()) return std::nullopt;
        QString inner = value;
        QString quote;
        if (!inner.isEmpty() && (inner.front() == QLatin1Char('"') || inner.front() == QLatin1Char('\''))) {
            quote = inner.front();
            inner = inner.mid(1);
        }
        if (!inner.isEmpty() && (inner.back() == QLatin1Char('"') || inner.back() == QLatin1Char('\''))) inner.chop(1);
        if (kept.match(inner).hasMatch()) return std::nullopt;
        return m.captured(1) + m.captured(2) + quote + QStringLiteral("<redacted>") + quote;
    });
}

QString stripUrlUserInfo(const QString& text) {
    static const auto p = re(QStringLiteral("([a-z][a-z0-9+.-]{1,15}://)[^/\\s@\"'<>]{1,200}@"), true);
    return replaceEach(text, p, [](const QRegularExpressionMatch& m) { return m.captured(1); });
}

QString replaceHomeFolder(QString text, const CleanContext& ctx) {
    if (!ctx.home) return text;
    QString home = *ctx.home;
    while (!home.isEmpty() && (home.back() == QLatin1Char('/') || home.back() == QLatin1Char('\\'))) home.chop(1);
    // A home of "/" is empty after the trimming, and an empty pattern would match at every
    // position. Very short folders are left alone for the same reason: they would hit unrelated
    // text.
    if (home.size() < 3) return text;
    QStringList variants{home};
    if (home.contains(QLatin1Char('\\'))) {
        // The same Windows folder can show up with doubled backslashes, as in JSON or escaped
        // strings, or with forward slashes, so each spelling gets its own pass.
        variants << QString(home).replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
                 << QString(home).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    std::sort(variants.begin(), variants.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    static const auto drive = re(QStringLiteral("^[A-Za-z]:"));
    // A drive letter or a backslash marks a Windows path, where case does not distinguish folders.
    // Other paths are compared exactly.
    const bool caseless = drive.match(home).hasMatch() || home.contains(QLatin1Char('\\'));
    for (const QString& v : variants) {
        // The lookahead wants the folder name to end here: /home/bob must not match inside
        // /home/bobby. The extra range is needed because \w covers only ASCII letters without the
        // Unicode option, so a following accented letter would otherwise count as an end.
        const auto p = re(QRegularExpression::escape(v) + QStringLiteral("(?![\\w\\x{00C0}-\\x{FFFF}])"), caseless);
        text = replaceEach(text, p, [](const QRegularExpressionMatch&) { return QStringLiteral("~"); });
    }
    return text;
}

// Catches home folders other than the one in the context, for example of another account. The
// whole path up to and including the account name becomes a tilde: /home/bob/x gives ~/x.
QString replaceHomePaths(const QString& text) {
    // Accepts single and doubled backslashes and an optional drive or network share in front. A
    // name with spaces is taken only if a backslash follows, so C:\Users\some one\app gives ~\app;
    // otherwise the name ends at the first space or punctuation listed.
    static const auto windows =
        re(QStringLiteral(
               "(?:[A-Za-z]:|\\\\\\\\[^\\\\/\\s]+\\\\{1,2}[^\\\\/\\s]+)?(?:\\\\{1,2}|/)(?:Users|Documents and Settings)"
               "(?:\\\\{1,2}|/)(?!<user>)(?:[^\\\\\\n]{1,64}(?=\\\\)|[^\\\\/\\s\"'<>|*?:,;)\\]]+)"),
           true);
    static const auto unixHome =
        re(QStringLiteral("(?<![\\w.~-])/(?:home|Users|var/home)/(?!<user>)[^/\\s\"'<>|*?:,;)\\]]+"));
    // The end condition keeps /rootfs as it is, while /root and /root/x are changed.
    static const auto root = re(QStringLiteral("(?<![\\w.~-])/root(?=/|\\b)"));
    static const auto server = re(QStringLiteral("\\\\\\\\(?!<host>)[A-Za-z0-9][A-Za-z0-9._$-]{0,62}(?=\\\\)"));
    auto tilde = [](const QRegularExpressionMatch&) { return std::optional<QString>(QStringLiteral("~")); };
    // The Windows rule goes before the server rule, because it takes a server and share in front
    // of a Users folder along with the path. The server rule then names only what is left, giving
    // \\<host>\share.
    QString t = replaceEach(text, windows, tilde);
    t = replaceEach(t, unixHome, tilde);
    t = replaceEach(t, root, tilde);
    return replaceEach(t, server, [](const QRegularExpressionMatch&) { return QStringLiteral("\\\\<host>"); });
}

// Names under three characters and the common words listed are left alone, since replacing them
// would spoil ordinary log text. An absent name changes nothing, and an empty one falls under the
// length check.
QString replaceName(const QString& text, const std::optional<QString>& name, const QString& with) {
    static const QStringList common{"user",   "users",  "admin",   "administrator", "test",  "server",    "root",
                                    "home",   "mura",   "wallet",  "node",          "owner", "guest",     "default",
                                    "public", "pc",     "desktop", "laptop",        "local", "localhost", "main",
                                    "info",   "debug",  "error",   "warn",          "app",   "data",      "log",
                                    "logs",   "system", "windows", "linux",         "mac",   "host"};
    if (!name) return text;
    const QString n = name->trimmed();
    if (n.size() < 3 || common.contains(n.toLower())) return text;
    // The borders use Unicode letter classes, so "bob" is not found in "bobcat" nor next to an
    // accented letter. The angle brackets keep a name from being replaced directly inside a
    // placeholder.
    const auto p = re(QStringLiteral("(?<![\\p{L}\\p{N}_<])") + QRegularExpression::escape(n) +
                          QStringLiteral("(?![\\p{L}\\p{N}_>])"),
                      true);
    return replaceEach(text, p, [&](const QRegularExpressionMatch&) { return with; });
}

/// Addresses of the wallet's own kind, with a relay host when they have one.
std::optional<QString> addressRule(const QRegularExpressionMatch& m, CleanIds& ids) {
    static const auto onlyDigits = re(QStringLiteral("^\\d+$"));
    static const auto onlyLetters = re(QStringLiteral("^[A-Za-z]+$"));
    const QString at = m.captured(1);
    // Group 1 is the optional relay part with its leading @. Only the text before it decides
    // whether this is an address and gets the number, so the same address with and without a relay
    // shares one placeholder.
    const QString part = m.captured(0).left(m.captured(0).size() - at.size());
    // A run of digits alone or letters alone is taken for something other than an address and
    // stays for the later rules.
    if (onlyDigits.match(part).hasMatch() || onlyLetters.match(part).hasMatch()) return std::nullopt;
    QString out = ids.of(QStringLiteral("address"), part);
    if (!at.isEmpty()) {
        QString host = at.mid(1);
        QString port;
        // The port stays readable and out of the numbering. With an unknown relay, an address
        // followed by @box.example:443 becomes <address-1>@<host-1>:443 when both are the first of
        // their kind.
        if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) {
            port = host.mid(colon);
            host = host.left(colon);
        }
        out += QLatin1Char('@') + (knownHostOrThrow(host) ? host : ids.of(QStringLiteral("host"), host)) + port;
    }
    return out;
}

std::optional<QString> ipv6Rule(const QRegularExpressionMatch& m, CleanIds& ids) {
    static const auto hexDigit = re(QStringLiteral("[0-9a-f]"), true);
    static const auto hexLetter = re(QStringLiteral("[a-f]"), true);
    const QString t = m.captured(0);
    if (t == QLatin1String("::") || t == QLatin1String("::1")) return std::nullopt;
    if (t.contains(QStringLiteral("::"))) {
        if (!hexDigit.match(t).hasMatch()) return std::nullopt;
    } else if (t.count(QLatin1Char(':')) < 5 || !hexLetter.match(t).hasMatch()) {
        return std::nullopt;
    }
    return ids.of(QStringLiteral("ip"), t);
}

QString replaceAddresses(QString t, CleanIds& ids) {
    // Goes first, because 56 characters of this alphabet can also look like a wallet address. The
    // suffix is left out of the numbered value, so a name with and without .onion gets the same
    // number.
    static const auto onion = re(QStringLiteral("\\b[a-z2-7]{56}(\\.onion)?\\b"));
    t = replaceEach(t, onion, [&](const QRegularExpressionMatch& m) {
        const QString suffix = m.captured(1);
        return ids.of(QStringLiteral("onion"), m.captured(0).chopped(suffix.size())) + suffix;
    });
    static const auto wallet = re(
        QStringLiteral("(?<![\\w\\x{2026}<-])[1-9A-HJ-NP-Za-km-z]{46,}(?![\\w\\x{2026}])(@[A-Za-z0-9.-]+(?::\\d+)?)?"));
    t = replaceEach(t, wallet, [&](const QRegularExpressionMatch& m) { return addressRule(m, ids); });
    static const auto email = re(QStringLiteral(
        "(?<![\\w.%+-])[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9-]{1,63}(?:\\.[A-Za-z0-9-]{1,63})*\\.[A-Za-z]{2,24}\\b"));
    t = replaceEach(t, email,
                    [&](const QRegularExpressionMatch& m) { return ids.of(QStringLiteral("email"), m.captured(0)); });
    static const auto urlHost =
        re(QStringLiteral("([a-z][a-z0-9+.-]{1,15}://)(\\[[0-9a-f:.]+\\]|[^/\\s:?#\"'<>\\[\\]]+)"), true);
    static const auto placeholder = re(QStringLiteral("^<[a-z]+(-\\d+)?>$"));
    // Numeric and bracketed hosts are passed over here, so the ip rules below number them and the
    // same address gets one placeholder inside and outside a URL.
    static const auto addressLike = re(QStringLiteral("^[\\d.]+$|^\\["));
    t = replaceEach(t, urlHost, [&](const QRegularExpressionMatch& m) -> std::optional<QString> {
        QString host = m.captured(2);
        QString bare = host;
        if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) bare = bare.mid(1, bare.size() - 2);
        if (knownHostOrThrow(bare) || placeholder.match(host).hasMatch() || addressLike.match(host).hasMatch())
            return std::nullopt;
        return m.captured(1) + ids.of(QStringLiteral("host"), host);
    });
    // A dotted name without a scheme counts as a host only when a port follows, which leaves a
    // lone file name such as notes.txt untouched. The port is only looked at, not replaced.
    static const auto hostPort =
        re(QStringLiteral("(?<![\\w.@/<-])((?:[A-Za-z0-9-]{1,63}\\.)+[A-Za-z]{2,24})(?=:\\d{2,5}\\b)"));
    static const auto digitsDots = re(QStringLiteral("^[\\d.]+$"));
    t = replaceEach(t, hostPort, [&](const QRegularExpressionMatch& m) -> std::optional<QString> {
        const QString host = m.captured(1);
        if (digitsDots.match(host).hasMatch() || knownHostOrThrow(host)) return std::nullopt;
        return ids.of(QStringLiteral("host"), host);
    });
    // These endings mark names of a local network, so no port is asked for and the known-host test
    // is not consulted.
    static const auto lan =
        re(QStringLiteral("(?<![\\w.@/<-])[A-Za-z0-9-]{1,63}\\.(?:lan|local|home|internal|localdomain)\\b"), true);
    t = replaceEach(t, lan,
                    [&](const QRegularExpressionMatch& m) { return ids.of(QStringLiteral("host"), m.captured(0)); });
    static const auto ipv4 =
        re(QStringLiteral("(?<![\\w.])(?:(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-"
                          "9]?\\d)(?![\\w.]*\\d)"));
    static const auto localV4 = re(QStringLiteral("^(127\\.|0\\.0\\.0\\.0$)"));
    t = replaceEach(t, ipv4, [&](const QRegularExpressionMatch& m) -> std::optional<QString> {
        if (localV4.match(m.captured(0)).hasMatch()) return std::nullopt;
        return ids.of(QStringLiteral("ip"), m.captured(0));
    });
    static const auto ipv6 =
        re(QStringLiteral("(?<![\\w:])(?:[0-9A-Fa-f]{0,4}:){2,7}(?:[0-9A-Fa-f]{1,4}|:)?(?![\\w:])"));
    t = replaceEach(t, ipv6, [&](const QRegularExpressionMatch& m) { return ipv6Rule(m, ids); });
    static const auto hex = re(QStringLiteral("(?<![\\w\\x{2026}<-])[0-9a-fA-F]{32,}(?![\\w\\x{2026}])"));
    t = replaceEach(t, hex,
                    [&](const QRegularExpressionMatch& m) { return ids.of(QStringLiteral("hex"), m.captured(0)); });
    // Must stay behind the wallet and hex rules: its alphabet covers theirs, and it would turn
    // their values into an unnumbered blob that can no longer be told apart.
    static const auto blob = re(QStringLiteral("(?<![\\w+/\\x{2026}<])[A-Za-z0-9+/]{48,}={0,2}(?![\\w+/=\\x{2026}])"));
    static const auto digit = re(QStringLiteral("\\d"));
    static const auto letter = re(QStringLiteral("[A-Za-z]"));
    t = replaceEach(t, blob, [&](const QRegularExpressionMatch& m) -> std::optional<QString> {
        const QString b = m.captured(0);
        // Wants both a digit and a letter, so a long path made only of letters and slashes is not
        // taken for encoded data.
        if (!digit.match(b).hasMatch() || !letter.match(b).hasMatch()) return std::nullopt;
        return QStringLiteral("<blob>");
    });
    return t;
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

}  // namespace

CleanContext CleanContext::fromEnvironment() {
    const auto env = QProcessEnvironment::systemEnvironment();
    // An empty variable counts as unset, so the second name is tried then as well.
    auto first = [&](const char* a, const char* b) -> std::optional<QString> {
        for (const char* k : {a, b}) {
            const QString v = env.value(QLatin1String(k));
            if (!v.isEmpty()) return v;
        }
        return std::nullopt;
    };
    return CleanContext{first("HOME", "USERPROFILE"), first("USER", "USERNAME"), QSysInfo::machineHostName()};
}

QString CleanIds::of(const QString& kind, const QString& value) {
    // The value is lowercased, so Node.Example and node.example share a placeholder. The kind is
    // part of the key, so one value asked for under two kinds gets two.
    const QString key = kind + QLatin1Char(' ') + value.toLower();
    if (auto it = placeholders_.find(key); it != placeholders_.end()) return *it;
    // A new kind starts at zero in the hash, so its first placeholder carries 1. The counter moves
    // only for values not seen before.
    const int n = ++counters_[kind];
    const QString p = QLatin1Char('<') + kind + QLatin1Char('-') + QString::number(n) + QLatin1Char('>');
    placeholders_.insert(key, p);
    return p;
}

std::expected<bool, SettingsStateError> isKnownHost(const QString& host) {
    QString h = host.toLower();
    // A fully qualified name may end in a dot; without this, "node.example." would not equal the
    // listed name.
    if (h.endsWith(QLatin1Char('.'))) h.chop(1);
    static const QStringList local{"localhost", "127.0.0.1", "[::1]", "::1", "0.0.0.0"};
    // Local names are answered before the settings are touched, so this much works even when they
    // are not loaded.
    if (local.contains(h) || h.startsWith(QStringLiteral("127."))) return true;
    auto current = settings::hostSettings();
    if (!current) return std::unexpected(current.error());
    // The hosts that count as public come from the shipped settings; the current ones stand in
    // only when those are not available. The two report lists below are read from the current
    // settings.
    const settings::HostSettings base = settings::shippedHostSettings().value_or(*current);
    if (base.allHosts().contains(h)) return true;
    const auto& config = current->config();
    for (const QString& kept : config.texts(QStringLiteral("report.keep_hosts"))) {
        if (kept.toLower() == h) return true;
    }
    for (const QString& domain : config.texts(QStringLiteral("report.keep_domains"))) {
        const QString d = domain.toLower();
        // The added dot limits the match to real subdomains: with "example.org" kept,
        // a.example.org passes and myexample.org does not.
        if (h == d || h.endsWith(QLatin1Char('.') + d)) return true;
    }
    return false;
}

// Scans words of ASCII letters and collects runs of phrase words; digits, punctuation and line
// breaks only separate, so numbered lists are found as well. A run needs a count of eight and may
// hold one unknown word, for example a mistyped one. Seven phrase words with one unknown word
// between them reach eight: the unknown word is added once the next phrase word confirms it.
std::vector<std::pair<qsizetype, qsizetype>> phraseRuns(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    bool open = false;
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype lastEnd = 0;
    int count = 0;
    bool missed = false;
    bool missCounted = false;
    auto close = [&] {
        if (open && count >= 8) out.emplace_back(start, end);
        open = false;
    };
    for (qsizetype i = 0; i < text.size();) {
        if (!isAsciiLetter(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isAsciiLetter(text[j])) ++j;
        const QString word = text.mid(i, j - i);
        // More than 12 characters between two words end the run. The current word is then looked
        // at afresh and can start a new one.
        if (open && i - lastEnd > 12) close();
        const bool phrase = isPhraseWord(word);
        if (!open) {
            if (phrase) {
                open = true;
                start = i;
                end = j;
                count = 1;
                missed = false;
                missCounted = false;
                lastEnd = j;
            }
        } else if (phrase) {
            // Only phrase words move the end, so an unknown word after the last phrase word stays
            // outside the range. lastEnd moves for both, because gaps are measured from the
            // previous accepted word.
            end = j;
            ++count;
            if (missed && !missCounted) {
                ++count;
                missCounted = true;
            }
            lastEnd = j;
        } else if (!missed && word.size() >= 3 && word.size() <= 8) {
            missed = true;
            lastEnd = j;
        } else {
            close();
        }
        i = j;
    }
    // A run that reaches the end of the text has met no closing word and would be lost without
    // this call.
    close();
    return out;
}

CleanResult cleanHost(const QString& host, CleanIds& ids) {
    static const auto ipv4 = re(QStringLiteral("(?:\\d{1,3}\\.){3}\\d{1,3}"));
    const QString h = host.trimmed();
    // An empty host is returned before the settings are asked, so an unset field does not fail.
    if (h.isEmpty()) return h;
    auto known = isKnownHost(h);
    if (!known) return std::unexpected(known.error());
    if (*known) return h;
    const bool ip = ipv4.match(h).hasMatch() || h.contains(QLatin1Char(':'));
    return ids.of(ip ? QStringLiteral("ip") : QStringLiteral("host"), h);
}

CleanResult cleanForReport(const QString& input, const CleanContext& context, CleanIds* given) {
    CleanIds own;
    // Without a numbering from the caller, the placeholders count from 1 for this call alone and
    // cannot be compared with those of other texts.
    CleanIds& ids = given ? *given : own;
    try {
        QString t = cutLongLines(input);
        t = removeArmoredSlates(t);
        t = removeSlateLines(t);
        t = removePhrases(t);
        t = redactPasswordOptions(t);
        t = redactSchemes(t);
        t = redactSecretSettings(t);
        t = stripUrlUserInfo(t);
        // The user's own folder goes before the general home patterns, since it may lie in a place
        // they do not cover. Both run before the names, which would otherwise put <user> into the
        // path and keep the folder rule from matching.
        t = replaceHomeFolder(t, context);
        t = replaceHomePaths(t);
        t = replaceName(t, context.user, QStringLiteral("<user>"));
        t = replaceName(t, context.hostName, QStringLiteral("<host>"));
        t = replaceAddresses(t, ids);
        t = eachLine(t, [](const QString& line) { return redact(line); });
        // Takes addresses shortened to six characters and an ellipsis, which the long address
        // pattern cannot match. The ellipsis belongs to the value passed on, so the letters-only
        // and digits-only exceptions of addressRule do not apply here.
        static const auto shortened =
            re(QStringLiteral("(?<![\\w\\x{2026}<-])[1-9A-HJ-NP-Za-km-z]{6}\\x{2026}(@[A-Za-z0-9.-]+(?::\\d+)?)?"));
        t = replaceEach(t, shortened, [&](const QRegularExpressionMatch& m) { return addressRule(m, ids); });
        return t;
    } catch (const NotLoaded& n) {
        return std::unexpected(n.error);
    }
}

}  // namespace korvo::app::platform
