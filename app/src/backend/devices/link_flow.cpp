/*
 * Holds the stateless helpers of the linking flow. Phases and failures become stable texts, and
 * server names are brought to one spelling so that they can be compared as plain strings. The
 * hello transcript is built as exact bytes, which both sides must reproduce identically for a
 * proof to hold. Errors from pairing are folded into the smaller set of link failures.
 */
#include "devices/link_flow.hpp"

namespace korvo::app::devices {

namespace {

/// Names the hello transcript and its version; the same in every installation.
constexpr const char* kHelloLabel = "korvo/device-link/hello-vers1";

}  // namespace

QString linkPhaseName(LinkPhase p) {
    switch (p) {
        case LinkPhase::starting: return QStringLiteral("starting");
        case LinkPhase::waiting: return QStringLiteral("waiting");
        case LinkPhase::checking: return QStringLiteral("checking");
        case LinkPhase::waitingOther: return QStringLiteral("waitingOther");
        case LinkPhase::done: return QStringLiteral("done");
        case LinkPhase::failed: return QStringLiteral("failed");
    }
    // The switch has no default, so a compiler that checks switches can point out a phase without
    // a name; the empty text serves a value outside the enum.
    return {};
}

QString linkFailureName(LinkFailure f) {
    switch (f) {
        case LinkFailure::invalidCode: return QStringLiteral("invalidCode");
        case LinkFailure::tooMany: return QStringLiteral("tooMany");
        case LinkFailure::otherWalletCode: return QStringLiteral("otherWalletCode");
        case LinkFailure::expired: return QStringLiteral("expired");
        case LinkFailure::notFound: return QStringLiteral("notFound");
        case LinkFailure::ownCode: return QStringLiteral("ownCode");
        case LinkFailure::unreachable: return QStringLiteral("unreachable");
        case LinkFailure::unsupported: return QStringLiteral("unsupported");
        case LinkFailure::cancelled: return QStringLiteral("cancelled");
        case LinkFailure::mismatch: return QStringLiteral("mismatch");
        case LinkFailure::otherWallet: return QStringLiteral("otherWallet");
    }
    return {};
}

std::optional<QString> linkServerOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString s = text->trimmed().toLower();
    if (s.isEmpty()) return std::nullopt;
    // "Relay.example:443" becomes "relay.example", while "relay.example:8443" keeps its port. A
    // bare ":443" leaves nothing and counts as no server.
    if (s.endsWith(QStringLiteral(":443"))) s.chop(4);
    if (s.isEmpty()) return std::nullopt;
    return s;
}

std::optional<QString> relayOfAddress(const QString& address) {
    // The first "@" decides: "a@b@c" gives the server "b@c".
    const auto at = address.indexOf(QLatin1Char('@'));
    if (at < 0) return std::nullopt;
    return linkServerOf(address.mid(at + 1));
}

QByteArray helloTranscript(const QString& deviceId, const std::vector<core::SasWord>& words) {
    // The order is part of what is signed: label, device id, then the words as they were given.
    // JSON quoting keeps the parts apart, so the words "ab", "c" and "a", "bc" give different
    // bytes.
    Json list = Json::array();
    list.push_back(kHelloLabel);
    list.push_back(deviceId.toStdString());
    for (const auto& w : words) list.push_back(w.word.toStdString());
    return QByteArray::fromStdString(list.dump());
}

LinkFailure linkFailureOf(const core::AppError& e) {
    using core::PairingFailure;
    // Asked first, and each pairing failure returns from the switch, with those not listed read as
    // cancelled. The two lines after it therefore see just the errors that are no pairing failure.
    if (const auto f = core::pairingFailureOf(e)) {
        switch (*f) {
            case PairingFailure::expired: return LinkFailure::expired;
            case PairingFailure::alreadyUsed:
            case PairingFailure::notFound:
            case PairingFailure::cancelled: return LinkFailure::notFound;
            case PairingFailure::ownCard: return LinkFailure::ownCode;
            case PairingFailure::relayUnreachable:
            case PairingFailure::noRelay:
            case PairingFailure::relaysBlocked: return LinkFailure::unreachable;
            case PairingFailure::invalid:
            case PairingFailure::newerVersion:
            case PairingFailure::wrongNetwork: return LinkFailure::invalidCode;
            default: return LinkFailure::cancelled;
        }
    }
    if (e.isWallet(core::WalletErrorKind::other)) return LinkFailure::unsupported;
    return LinkFailure::unreachable;
}

}  // namespace korvo::app::devices
