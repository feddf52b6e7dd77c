/*
 * Turns the text of a recipient field into a verdict and a choice of sending method.
 * recipientError and autoSwitch both trim the text and have parseRecipient name its kind, then
 * judge it by that kind: a Base58 pattern for relay keys, httpParts for listener addresses, while
 * the onion kind is accepted as it is. recipientErrorText turns the resulting error into words for
 * the form. The functions keep no state between calls, so the caller supplies the previous text
 * length, the wallet's own address and the relay checks.
 */
#include "recipient.hpp"

#include <QRegularExpression>

#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "payment_methods.hpp"

namespace korvo::app::desk::transfer {

namespace {

const QRegularExpression& base58KeyRe() {
    static const QRegularExpression re(QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{40,}(@[^@\\s]+)?$"));
    return re;
}

}  // namespace

// Gives none for another scheme, an unclosed bracket, stray text after a bracket or a space in the
// host. An empty host or a bad port still yields parts, so callers must test those themselves.
std::optional<HttpParts> httpParts(const QString& text) {
    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep <= 0) return std::nullopt;
    HttpParts p;
    p.scheme = text.left(sep).toLower();
    if (p.scheme != QLatin1String("http") && p.scheme != QLatin1String("https")) return std::nullopt;
    const QString rest = text.mid(sep + 3);
    qsizetype end = rest.size();
    // The earliest of the three delimiters ends the authority: "host?x=/y" is cut at "?", not at
    // the later slash.
    for (QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype i = rest.indexOf(c);
        if (i >= 0 && i < end) end = i;
    }
    QString authority = rest.left(end);
    p.tail = rest.mid(end);
    // The last "@" separates the user part, so "a@b@host" gives user "a@b" and host "host".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        p.userInfo = authority.left(at);
        if (p.userInfo.isEmpty()) p.userInfo = QStringLiteral("@");
        authority = authority.mid(at + 1);
    }
    QString portText;
    bool hasPort = false;
    // The colons inside an IPv6 literal are not port separators, so a port is looked for only
    // after the closing bracket.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) return std::nullopt;
        p.host = authority.left(close + 1);
        const QString after = authority.mid(close + 1);
        if (after.startsWith(QLatin1Char(':'))) {
            hasPort = true;
            portText = after.mid(1);
        } else if (!after.isEmpty()) {
            return std::nullopt;
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            hasPort = true;
            portText = authority.mid(colon + 1);
            p.host = authority.left(colon);
        } else {
            p.host = authority;
        }
    }
    p.host = p.host.toLower();
    for (QChar c : p.host)
        if (c.isSpace()) return std::nullopt;
    if (hasPort) {
        bool ok = false;
        const long long n = portText.size() <= 9 ? portText.toLongLong(&ok) : 0;
        // Checked apart from the conversion because toLongLong also accepts a sign: "+80" converts
        // but is no port.
        bool digits = !portText.isEmpty();
        for (QChar c : portText) digits = digits && c.isDigit() && c.unicode() < 128;
        if (!ok || !digits) {
            // A colon without a number, or a number too long to be a port.
            if (digits)
                p.port = 1LL << 40;
            else
                p.portSyntaxBad = true;
        } else {
            p.port = n;
        }
    }
    return p;
}

bool httpAddressComplete(const QString& text) {
    const auto p = httpParts(text.trimmed());
    if (!p || p->portSyntaxBad) return false;
    if (p->host.isEmpty()) return false;
    if (p->host.endsWith(QLatin1String(".onion")) || !p->userInfo.isEmpty()) return false;
    if (p->port && (*p->port < 1 || *p->port > 65535)) return false;
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    // A host of digits and dots must be four groups and is never tried as a name: "1.2.3" stops
    // here although it contains a dot.
    if (numeric.match(p->host).hasMatch()) return dotted.match(p->host).hasMatch();
    if (p->host == QLatin1String("localhost")) return true;
    // A name needs a dot that is not its last character, so "wallet" and "example." both count as
    // unfinished.
    return p->host.contains(QLatin1Char('.')) && !p->host.endsWith(QLatin1Char('.'));
}

bool recipientShaped(const Recipient& r) {
    switch (r.kind) {
        case RecipientKind::murabox: return base58KeyRe().match(r.text).hasMatch();
        case RecipientKind::tor: return true;
        case RecipientKind::http: {
            const auto p = httpParts(r.text);
            return p && !p->portSyntaxBad && !p->host.isEmpty();
        }
    }
    return false;
}

MuraboxParts muraboxParts(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype at = t.indexOf(QLatin1Char('@'));
    if (at < 0) return {t, std::nullopt};
    QString domain = t.mid(at + 1).toLower();
    if (domain.endsWith(QLatin1String(":443"))) domain.chop(4);
    return {t.left(at), domain.isEmpty() ? std::nullopt : std::optional<QString>(domain)};
}

bool isOwnMuraboxAddress(const QString& typed, const QString& own) {
    // Without this, an empty typed text would equal an unknown own address.
    if (own.trimmed().isEmpty()) return false;
    const MuraboxParts a = muraboxParts(typed);
    const MuraboxParts b = muraboxParts(own);
    // A typed key without a domain matches whatever domain the own address has; a typed domain
    // must be the same one.
    return a.key == b.key && (!a.domain || a.domain == b.domain);
}

QString recipientErrorText(RecipientError error, const AppLocalizations& l10n, const QString& recipient) {
    switch (error) {
        case RecipientError::noAddress: return l10n.deskSendErrNoAddress();
        case RecipientError::murabox: return l10n.deskSendErrMurabox();
        case RecipientError::otherNetwork: return l10n.scanWrongNetworkBody();
        case RecipientError::notDirect: return l10n.deskSendErrNotDirect();
        case RecipientError::onion: return l10n.deskSendErrOnion();
        case RecipientError::own: return l10n.deskSendErrOwn();
        case RecipientError::badHttp: {
            const auto problem = httpAddressProblem(parseRecipient(recipient.trimmed()).text, l10n);
            return problem ? *problem + QLatin1Char('.') : l10n.deskSendErrHttp();
        }
    }
    return {};
}

std::optional<RecipientError> recipientError(const RecipientCheck& c) {
    // A paired contact is decided by its pairing alone, and the typed text is not looked at.
    if (c.pairingUsable && c.method == TxMethod::murabox) {
        if (*c.pairingUsable) return std::nullopt;
        return RecipientError::noAddress;
    }
    const QString t = c.text.trimmed();
    // Comes before the shape and relay checks, so the wallet's own address is reported as such
    // even if those would refuse it.
    if (c.method == TxMethod::murabox && c.ownMurabox && isOwnMuraboxAddress(t, *c.ownMurabox))
        return RecipientError::own;
    if (c.method == TxMethod::file) return std::nullopt;
    if (t.isEmpty()) return RecipientError::noAddress;
    const Recipient r = parseRecipient(t);
    if (c.method == TxMethod::murabox) {
        if (r.kind != RecipientKind::murabox || !recipientShaped(r)) return RecipientError::murabox;
        // The other network is asked about only after a refusal, to choose the more precise error.
        if (!c.relayValid || c.relayValid(r.text)) return std::nullopt;
        if (c.relayOtherChain && c.relayOtherChain(r.text)) return RecipientError::otherNetwork;
        return RecipientError::murabox;
    }
    // Link: an onion address goes over Tor, anything with a host over HTTP.
    switch (r.kind) {
        case RecipientKind::murabox: return RecipientError::notDirect;
        case RecipientKind::tor: return std::nullopt;
        case RecipientKind::http:
            // Completeness is not asked here: a host without a dot passes.
            return httpAddressProblem(r.text) ? std::optional(RecipientError::badHttp) : std::nullopt;
    }
    return std::nullopt;
}

// The previous length must be that of the untrimmed text, because growth is measured before
// trimming.
SwitchStep autoSwitch(TxMethod method, const QString& text, qsizetype previousLength, bool forced, bool tag) {
    if (method == TxMethod::file) return {method, false};
    const qsizetype growth = text.size() - previousLength;
    const QString t = text.trimmed();
    if (t.isEmpty()) return {method, false};
    const Recipient r = parseRecipient(t);
    bool complete = false;
    switch (r.kind) {
        case RecipientKind::murabox: complete = recipientShaped(r); break;
        case RecipientKind::tor: complete = true; break;
        case RecipientKind::http: complete = httpAddressComplete(r.text); break;
    }
    // Within Link the method follows the address at once, without the growth test or a tag: an
    // onion address typed under HTTP moves to Tor.
    if (method == TxMethod::http || method == TxMethod::tor)
        method = r.kind == RecipientKind::tor ? TxMethod::tor : TxMethod::http;
    const TxMethod target = r.kind == RecipientKind::murabox ? TxMethod::murabox
                            : r.kind == RecipientKind::tor   ? TxMethod::tor
                                                             : TxMethod::http;
    if (sameFamily(target, method)) return {method, false};
    // Going from 3 to 10 characters grows by 7 and stays unless the address is complete; reaching
    // 11 grows by 8 and switches.
    if (!forced && growth < 8 && !complete) return {method, false};
    return {target, tag};
}

}  // namespace korvo::app::desk::transfer
