/*
 * Answers questions about the payment preferences by putting kinds through two switch tables,
 * familyOf and isOn; methodsOn, offersFamily and canTurnOff are loops or counts over those. For a
 * new payment startMethod picks the preference kind, startTxMethod narrows it to a send method,
 * and nextTxMethod checks that result again against what is switched on. No state is held:
 * withMethod takes the record by value and hands back the changed copy.
 */
#include "payment_methods.hpp"

#include <array>

namespace korvo::app::desk::transfer {

namespace {
// This order is the order methodsOn returns, so it decides which kind startMethod falls back to. A
// kind missing here would never count as on in methodsOn or offersFamily.
constexpr std::array kAllKinds{MethodKind::murabox, MethodKind::linkHttp, MethodKind::linkTor, MethodKind::directQr,
                               MethodKind::directFile};
}

MethodFamily familyOf(MethodKind kind) {
    switch (kind) {
        case MethodKind::murabox: return MethodFamily::murabox;
        case MethodKind::linkHttp:
        case MethodKind::linkTor: return MethodFamily::link;
        case MethodKind::directQr:
        case MethodKind::directFile: return MethodFamily::direct;
    }
    return MethodFamily::murabox;
}

QString methodKindDebug(MethodKind kind) { return QStringLiteral("MethodKind.") + net::methodKindName(kind); }

bool isOn(const PaymentPrefs& prefs, MethodKind kind) {
    switch (kind) {
        case MethodKind::murabox: return prefs.murabox;
        case MethodKind::linkHttp: return prefs.linkHttp;
        case MethodKind::linkTor: return prefs.linkTor;
        case MethodKind::directQr: return prefs.directQr;
        case MethodKind::directFile: return prefs.directFile;
    }
    return false;
}

PaymentPrefs withMethod(PaymentPrefs prefs, MethodKind kind, bool on) {
    switch (kind) {
        case MethodKind::murabox: prefs.murabox = on; break;
        case MethodKind::linkHttp: prefs.linkHttp = on; break;
        case MethodKind::linkTor: prefs.linkTor = on; break;
        case MethodKind::directQr: prefs.directQr = on; break;
        case MethodKind::directFile: prefs.directFile = on; break;
    }
    return prefs;
}

std::vector<MethodKind> methodsOn(const PaymentPrefs& prefs) {
    std::vector<MethodKind> on;
    for (MethodKind k : kAllKinds)
        if (isOn(prefs, k)) on.push_back(k);
    return on;
}

bool offersFamily(const PaymentPrefs& prefs, MethodFamily family) {
    for (MethodKind k : kAllKinds)
        if (familyOf(k) == family && isOn(prefs, k)) return true;
    return false;
}

MethodKind startMethod(const PaymentPrefs& prefs) {
    if (isOn(prefs, prefs.defaultMethod)) return prefs.defaultMethod;
    const auto on = methodsOn(prefs);
    // A link default stays among the links: with linkTor as the default but off, and murabox and
    // linkHttp on, the result is linkHttp although murabox comes first in the list.
    if (familyOf(prefs.defaultMethod) == MethodFamily::link)
        for (MethodKind k : on)
            if (familyOf(k) == MethodFamily::link) return k;
    return on.empty() ? MethodKind::murabox : on.front();
}

bool canTurnOff(const PaymentPrefs& prefs, MethodKind kind) {
    // A kind that is already off gives true whatever the count; with murabox alone on, murabox
    // gives false.
    return !(isOn(prefs, kind) && methodsOn(prefs).size() < 2);
}

QString encodePrefs(const PaymentPrefs& prefs) {
    // Murabox and QR leave a mark only when off, the other kinds only when on. Murabox and Tor on
    // with the rest off gives "v2,tor,noqr" before the bar.
    QStringList parts{QStringLiteral("v2")};
    if (prefs.linkHttp) parts << QStringLiteral("http");
    if (prefs.linkTor) parts << QStringLiteral("tor");
    if (prefs.directFile) parts << QStringLiteral("file");
    if (!prefs.directQr) parts << QStringLiteral("noqr");
    if (!prefs.murabox) parts << QStringLiteral("nomurabox");
    return parts.join(QLatin1Char(',')) + QLatin1Char('|') + net::methodKindName(prefs.defaultMethod);
}

MethodKind kindOf(TxMethod method) {
    switch (method) {
        case TxMethod::murabox: return MethodKind::murabox;
        case TxMethod::http: return MethodKind::linkHttp;
        case TxMethod::tor: return MethodKind::linkTor;
        case TxMethod::file: return MethodKind::directFile;
    }
    return MethodKind::murabox;
}

bool sameFamily(TxMethod a, TxMethod b) {
    auto fam = [](TxMethod m) { return m == TxMethod::tor ? TxMethod::http : m; };
    return fam(a) == fam(b);
}

TxMethod startTxMethod(const PaymentPrefs& prefs) {
    switch (startMethod(prefs)) {
        case MethodKind::linkHttp:
        case MethodKind::linkTor: return TxMethod::http;
        case MethodKind::directFile: return TxMethod::file;
        case MethodKind::murabox:
        // A QR code has no send method of its own, so it starts as murabox even when murabox is
        // switched off.
        case MethodKind::directQr: return TxMethod::murabox;
    }
    return TxMethod::murabox;
}

TxMethod nextTxMethod(const PaymentPrefs& prefs) {
    const TxMethod start = startTxMethod(prefs);
    // With directQr as the default, murabox and both links off and directFile on, the start is
    // murabox, which is not on, so the answer becomes file.
    if (start != TxMethod::murabox || prefs.murabox) return start;
    if (offersFamily(prefs, MethodFamily::link)) return TxMethod::http;
    if (prefs.directFile) return TxMethod::file;
    return TxMethod::murabox;
}

}  // namespace korvo::app::desk::transfer
