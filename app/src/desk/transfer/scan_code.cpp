/*
 * Sorts a pasted or scanned text into one of the ScannedCode alternatives. classifyScan tries the
 * forms in a fixed order: slate text, pairing link, animated frames, then a bare address or a
 * payment code, depending on whether the line has a coin scheme. Both address paths go through
 * recipientOf for shape and then through the caller's AddressCheck for validity and network, so
 * the parser itself needs no wallet. Payment parameters are decoded and checked one by one, and
 * parseUriAmount turns an amount into whole units of 1/100,000,000 coin.
 */
#include "scan_code.hpp"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

#include "l10n/app_localizations.h"
#include "pairing_link.hpp"
#include "recipient.hpp"
#include "slate_files.hpp"
#include "text/untrusted_text.hpp"

namespace korvo::app::desk::transfer {

namespace {

constexpr qsizetype kMaxLine = 4096;
constexpr qsizetype kMaxAddress = 255;
constexpr qsizetype kMaxRawValue = 3168;
constexpr int kMaxParams = 8;

bool invisible(char32_t c) { return text::isInvisibleChar(c); }
bool control(char32_t c) { return text::isControlChar(c); }

qsizetype codePoints(const QString& s) { return static_cast<qsizetype>(s.toUcs4().size()); }

bool hasScheme(const QString& t) {
    static const QRegularExpression re(QStringLiteral("^(mura|muracash|ravideri):"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(t).hasMatch();
}

bool printableAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
    return true;
}

bool hasSpace(const QString& s) {
    for (QChar c : s)
        if (c.isSpace()) return true;
    return false;
}

bool directUrl(const QString& text) {
    if (!httpAddressComplete(text)) return false;
    if (text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('#')) || text.contains(QLatin1Char('@')))
        return false;
    const auto p = httpParts(text.trimmed());
    if (!p || p->host.contains(QLatin1Char(':'))) return false;
    static const QRegularExpression emptyPort(QStringLiteral("^https?://[^/]*:(/|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    return !emptyPort.match(text).hasMatch();
}

// The address is taken as written, never percent-decoded here, so a '%' or a space refuses it. The
// shape test alone is not enough: an http address must also pass directUrl, and a murabox one must
// carry its '@'.
std::optional<Recipient> recipientOf(const QString& text) {
    if (text.isEmpty() || text.contains(QLatin1Char('%')) || hasSpace(text)) return std::nullopt;
    const Recipient r = parseRecipient(text);
    if (!recipientShaped(r) || !printableAscii(r.text)) return std::nullopt;
    if (r.kind == RecipientKind::http && !directUrl(r.text)) return std::nullopt;
    if (r.kind == RecipientKind::murabox && !r.text.contains(QLatin1Char('@'))) return std::nullopt;
    return r;
}

/// Percent decoding, once, into strict UTF-8; none when it does not decode.
std::optional<QString> decodeOnce(const QString& value) {
    // Bytes are gathered first and decoded together at the end, because one character may be
    // spread over several escapes: %C3%A9 is a single letter. There is one pass only, so %2541
    // gives %41 and not A.
    QByteArray bytes;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('+')) {
            bytes.append(' ');
        } else if (c == QLatin1Char('%')) {
            if (i + 2 >= value.size()) return std::nullopt;
            bool ok = false;
            const QString hex = value.mid(i + 1, 2);
            static const QRegularExpression hexRe(QStringLiteral("^[0-9A-Fa-f]{2}$"));
            // The pattern is needed because toInt alone would read a signed "+4" as a number.
            if (!hexRe.match(hex).hasMatch()) return std::nullopt;
            bytes.append(static_cast<char>(hex.toInt(&ok, 16)));
            i += 2;
        } else {
            bytes.append(QString(c).toUtf8());
        }
    }
    // Stateless makes a sequence cut short at the end an error; otherwise the decoder would hold
    // it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return out;
}

void addProblem(std::vector<RequestProblem>& problems, RequestProblem p) {
    if (std::find(problems.begin(), problems.end(), p) == problems.end()) problems.push_back(p);
}

UnknownCode unknown(const QString& line, UnknownReason r = UnknownReason::notMura) { return UnknownCode{line, r}; }

ScannedCode bareAddress(const QString& line, const AddressCheck& check) {
    if (hasSpace(line) || line.size() > kMaxAddress) return unknown(line);
    QString t = line;
    if (t.toLower().startsWith(QLatin1String("mailto:"))) t = t.mid(7);
    if (t.contains(QLatin1Char('@')) && t.endsWith(QLatin1Char('/'))) t.chop(1);
    static const QRegularExpression httpKey(QStringLiteral("^https?://([1-9A-HJ-NP-Za-km-z]{40,}@[^@/]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto m = httpKey.match(t); m.hasMatch()) {
        // The key part is case-sensitive: only the scheme is matched without case.
        static const QRegularExpression keyCase(QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{40,}@[^@/]+$"));
        // Matched without case, the first pattern also lets I, O and l through, because i, o and L
        // are in its set. This exact pattern turns such keys away, and t stays unchanged.
        if (keyCase.match(m.captured(1)).hasMatch()) t = m.captured(1);
    }
    const auto r = recipientOf(t);
    if (!r) return unknown(line);
    switch (check(*r)) {
        case AddressVerdict::valid: return ScannedAddress{*r};
        case AddressVerdict::otherChain: return WrongNetwork{*r};
        case AddressVerdict::invalid: break;
    }
    return unknown(line);
}

// Reads what follows the scheme in three steps: split the parameters, settle the address, fill the
// request. A fault in the first two ends the reading, while a bad parameter value costs only that
// parameter. A returned request therefore always has a checked recipient, though its other fields
// may be empty.
ScannedCode paymentCode(const QString& line, QString rest, const AddressCheck& check) {
    // The fragment goes first, so a '#' inside the query ends the query too: ?label=a#b gives the
    // label a.
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) rest.truncate(hash);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    const QString address = q >= 0 ? rest.left(q) : rest;
    const QString query = q >= 0 ? rest.mid(q + 1) : QString();
    if (address.isEmpty()) return unknown(line);

    struct Param {
        QString key;
        QString value;
    };
    std::vector<Param> params;
    for (const QString& piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Keys are compared in lower case, so amount=1&Amount=2 is a duplicate. That refuses the
        // whole code, even for a key not used below, because nothing tells which value was meant.
        const QString key = (eq >= 0 ? piece.left(eq) : piece).toLower();
        for (const auto& p : params)
            if (p.key == key) return unknown(line);
        params.push_back({key, eq >= 0 ? piece.mid(eq + 1) : QString()});
        if (static_cast<int>(params.size()) > kMaxParams) return unknown(line);
    }

    // From here on the text counts as a code with an address, so a refusal says badAddress and not
    // notMura.
    if (address.size() > kMaxAddress) return unknown(line, UnknownReason::badAddress);
    const auto recipient = recipientOf(address);
    if (!recipient) return unknown(line, UnknownReason::badAddress);
    switch (check(*recipient)) {
        case AddressVerdict::invalid: return unknown(line, UnknownReason::badAddress);
        case AddressVerdict::otherChain: return WrongNetwork{*recipient};
        case AddressVerdict::valid: break;
    }

    PaymentRequest req;
    req.recipient = *recipient;
    static const QRegularExpression keyRe(QStringLiteral("^[a-z]{1,16}$"));
    for (const auto& p : params) {
        if (!keyRe.match(p.key).hasMatch()) continue;
        const bool known = p.key == QLatin1String("amount") || p.key == QLatin1String("message") ||
                           p.key == QLatin1String("label") || p.key == QLatin1String("method") ||
                           p.key == QLatin1String("direct");
        if (!known) continue;
        if (p.value.size() > kMaxRawValue) {
            addProblem(req.problems, RequestProblem::tooLong);
            continue;
        }
        const auto value = decodeOnce(p.value);
        if (!value) continue;
        if (p.key == QLatin1String("amount")) {
            const auto [amount, problem] = parseUriAmount(*value);
            if (problem) addProblem(req.problems, *problem);
            req.amount = amount;
        } else if (p.key == QLatin1String("message") || p.key == QLatin1String("label")) {
            const bool isMessage = p.key == QLatin1String("message");
            const auto cleaned = cleanUntrustedText(*value);
            if (!cleaned) continue;
            // The limits hold for the cleaned text, in code points: 264 for a message, 64 for a
            // label. A longer text is left out whole, not cut.
            if (codePoints(*cleaned) > (isMessage ? codeMessageMax : codeLabelMax)) {
                addProblem(req.problems, RequestProblem::tooLong);
                continue;
            }
            (isMessage ? req.message : req.label) = *cleaned;
        } else if (p.key == QLatin1String("method")) {
            const QString m = value->toLower();
            if (m == QLatin1String("murabox"))
                req.methodHint = MethodHint::murabox;
            else if (m == QLatin1String("direct"))
                req.methodHint = MethodHint::direct;
        } else {
            // The second address counts only if it is not a murabox one and the check finds it
            // valid; otherwise it is dropped and the request stands without it.
            const auto direct = recipientOf(*value);
            if (direct && direct->kind != RecipientKind::murabox && check(*direct) == AddressVerdict::valid)
                req.direct = *direct;
        }
    }
    return req;
}

}  // namespace

// The hint changes the order only for a murabox recipient with a direct address beside it. Take
// the hint direct with an onion address: with linkTor off and murabox on, the murabox recipient is
// returned. With both off the preferred address still comes back, so the caller gets a recipient
// whatever isOn says.
Recipient PaymentRequest::recipientFor(const std::function<bool(MethodKind)>& isOn) const {
    if (!direct) return recipient;
    const bool preferDirect = methodHint == MethodHint::direct && recipient.kind == RecipientKind::murabox;
    const Recipient& preferred = preferDirect ? *direct : recipient;
    const Recipient& other = preferDirect ? recipient : *direct;
    auto kind = [](const Recipient& r) {
        switch (r.kind) {
            case RecipientKind::murabox: return MethodKind::murabox;
            case RecipientKind::tor: return MethodKind::linkTor;
            case RecipientKind::http: return MethodKind::linkHttp;
        }
        return MethodKind::murabox;
    };
    if (isOn(kind(preferred))) return preferred;
    if (isOn(kind(other))) return other;
    return preferred;
}

// The returned check holds the bare pointer, so the wallet API must live as long as the check is
// used.
AddressCheck deskScanCheck(const DeskWalletApi* api) {
    return [api](const Recipient& r) {
        switch (r.kind) {
            case RecipientKind::http:
                return httpAddressComplete(r.text) ? AddressVerdict::valid : AddressVerdict::invalid;
            case RecipientKind::tor:
                return !api || api->receiving.isOnionAddress(r.text) ? AddressVerdict::valid : AddressVerdict::invalid;
            case RecipientKind::murabox:
                if (!recipientShaped(r)) return AddressVerdict::invalid;
                if (!api || api->receiving.isMuraboxAddress(r.text)) return AddressVerdict::valid;
                return api->receiving.muraboxAddressOtherChain(r.text) ? AddressVerdict::otherChain
                                                                       : AddressVerdict::invalid;
        }
        return AddressVerdict::invalid;
    };
}

ScannedCode deskClassify(const DeskWalletApi* api, const QString& text) {
    return classifyScan(text, deskScanCheck(api));
}

// The order of the tests decides the answer. Slate text and pairing links are looked for in the
// whole text, so they must come before the cut to the first line.
ScannedCode classifyScan(const QString& text, const AddressCheck& check) {
    const QString trimmed = text.trimmed();
    if (slateForm(trimmed) != SlateForm::none) return SlateText{trimmed};
    // A text that starts with a coin scheme skips this search, so a payment code's parameters are
    // not searched for a pairing link.
    if (!hasScheme(trimmed)) {
        if (const auto link = pairingLinkIn(trimmed)) return PairingLink{*link};
    }
    QString line = trimmed;
    const qsizetype br = line.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (br >= 0) line.truncate(br);
    line = line.trimmed();
    if (line.isEmpty()) return unknown(line);
    const QString lower = line.toLower();
    if (lower.startsWith(QLatin1String("ur:mura-slate/"))) return SlateFrames{line};
    if (lower.startsWith(QLatin1String("ur:")) || line.size() > kMaxLine) return unknown(line);
    for (char32_t c : line.toUcs4())
        if (control(c)) return unknown(line);
    if (!hasScheme(line)) return bareAddress(line, check);
    QString rest = line.mid(line.indexOf(QLatin1Char(':')) + 1);
    if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Something must follow the slash: mura:pair/x is a pairing link, while mura:pair/ goes on as
    // a payment code with the address pair/. A slash within a query leaves a head that matches
    // none of these words, and the text goes on the same way.
    if (slash >= 0 && slash + 1 < rest.size()) {
        const QString head = rest.left(slash).toLower();
        if (head == QLatin1String("pair") || head == QLatin1String("pair-reply") ||
            head == QLatin1String("pair-confirm") || head == QLatin1String("contact"))
            return PairingLink{line};
    }
    return paymentCode(line, rest, check);
}

bool looksLikeCode(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\s*(mura|muracash|ravideri|ur):"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (re.match(text).hasMatch()) return true;
    return std::holds_alternative<SlateText>(
        classifyScan(text, [](const Recipient&) { return AddressVerdict::invalid; }));
}

// Works on code points, so the cut cannot split a surrogate pair. Invisible characters go before
// the count: 81 remaining ones become 80 and the ellipsis, while 80 stay as they are.
QString scanPreview(const QString& text) {
    std::u32string out;
    for (char32_t c : text.toUcs4())
        if (!invisible(c)) out.push_back(c);
    if (out.size() > 80) {
        out.resize(80);
        out.push_back(U'\u2026');
    }
    return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size()));
}

// Puts http in place of whatever scheme is there, so httpParts reads an address with or without
// one. A text that yields no host or has a malformed port comes back unchanged.
QString directHostOf(const QString& address) {
    const QString full = address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address;
    const qsizetype sep = full.indexOf(QLatin1String("://"));
    const QString withHttp = QStringLiteral("http") + full.mid(sep);
    const auto p = httpParts(withHttp);
    if (!p || p->host.isEmpty() || p->portSyntaxBad) return address;
    return p->port ? p->host + QLatin1Char(':') + QString::number(*p->port) : p->host;
}

std::optional<QString> directHostBesideOf(const QString& address) {
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    QString bare = address.trimmed();
    bare.remove(scheme);
    while (bare.endsWith(QLatin1Char('/'))) bare.chop(1);
    const QString host = directHostOf(address);
    if (host.toLower() == bare.toLower()) return std::nullopt;
    return host;
}

QStringList requestProblemLines(const AppLocalizations& l10n, const std::vector<RequestProblem>& problems) {
    auto has = [&](RequestProblem p) { return std::find(problems.begin(), problems.end(), p) != problems.end(); };
    QStringList lines;
    if (has(RequestProblem::amountInvalid)) lines << l10n.sendCodeAmountInvalid();
    if (has(RequestProblem::amountTooLarge)) lines << l10n.sendCodeAmountTooLarge();
    if (has(RequestProblem::tooLong)) lines << l10n.sendCodeTooLong();
    return lines;
}

// The amount is built from its digits as integers, with no floating point that could round it. A
// sign, an exponent, a comma, a leading zero as in 01 or a ninth decimal fails the pattern and
// counts as invalid.
std::pair<std::optional<std::int64_t>, std::optional<RequestProblem>> parseUriAmount(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(0|[1-9][0-9]*)(\\.[0-9]{1,8})?$"));
    static const QRegularExpression bigWhole(QStringLiteral("^[1-9][0-9]{12,}$"));
    constexpr std::int64_t kMaxCoins = 21'000'000'000LL;
    if (text.size() <= 64) {
        if (const auto m = form.match(text); m.hasMatch()) {
            const QString whole = m.captured(1);
            // captured(2) includes the dot, which mid(1) drops. Padding on the right gives each
            // digit its place: 1.5 has the fraction 50000000 and makes 150000000 units in all.
            const QString frac = m.captured(2).mid(1).leftJustified(8, QLatin1Char('0'));
            // Any whole part longer than the limit's 11 digits is too large.
            if (whole.size() > 11) return {std::nullopt, RequestProblem::amountTooLarge};
            const std::int64_t units = whole.toLongLong() * 100'000'000LL + frac.toLongLong();
            if (units == 0) return {std::nullopt, RequestProblem::amountInvalid};
            if (units > kMaxCoins * 100'000'000LL) return {std::nullopt, RequestProblem::amountTooLarge};
            return {units, std::nullopt};
        }
    }
    // Only a text of more than 64 characters can still match here, since shorter runs of digits
    // have returned above. It is reported as too large rather than malformed.
    if (bigWhole.match(text).hasMatch()) return {std::nullopt, RequestProblem::amountTooLarge};
    return {std::nullopt, RequestProblem::amountInvalid};
}

}  // namespace korvo::app::desk::transfer
