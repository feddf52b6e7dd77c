#pragma once
// Linking a second installation of the same wallet: the flow one side runs
// while it shows a code and the other while it scans it, the names of link
// servers, the hello transcript both sides prove the wallet over, and how a
// pairing failure reads as a link failure.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "devices/device_book.hpp"
#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::devices {

enum class LinkRole { shows, scans };
enum class LinkPhase { starting, waiting, checking, waitingOther, done, failed };
enum class LinkFailure {
    invalidCode,
    tooMany,
    otherWalletCode,
    expired,
    notFound,
    ownCode,
    unreachable,
    unsupported,
    cancelled,
    mismatch,
    otherWallet,
};
QString linkPhaseName(LinkPhase p);
QString linkFailureName(LinkFailure f);

struct LinkFlow {
    LinkRole role{LinkRole::shows};
    LinkPhase phase{LinkPhase::starting};
    QStringList servers;
    std::optional<QString> pairingId;
    /// Shown side only: the code to show and when its invite expires.
    std::optional<QString> code;
    std::optional<Millis> expiresAt;
    std::vector<core::SasWord> sas;
    std::optional<QString> otherName;
    std::optional<LinkFailure> failure;
    std::optional<LinkedDevice> device;

    /// A copy in `phase`; role, pairing, code and expiry stay.
    LinkFlow to(LinkPhase next) const {
        LinkFlow f = *this;
        f.phase = next;
        return f;
    }
    LinkFlow failed(LinkFailure why) const {
        LinkFlow f = to(LinkPhase::failed);
        f.failure = why;
        return f;
    }
    bool running() const { return phase != LinkPhase::done && phase != LinkPhase::failed; }
    bool operator==(const LinkFlow&) const = default;
};

/// A host, or host and port, in lower case without ":443"; none for a blank text.
std::optional<QString> linkServerOf(const std::optional<QString>& text);
/// The link server of the part after the first "@" of a relay address; none without one.
std::optional<QString> relayOfAddress(const QString& address);

/// What a hello's proof signs: a compact JSON array of a fixed label, the
/// sender's device id and the names of the check words, in UTF-8.
QByteArray helloTranscript(const QString& deviceId, const std::vector<core::SasWord>& words);

/// The link failure a pairing (or other) error stands for.
LinkFailure linkFailureOf(const core::AppError& e);

}  // namespace korvo::app::devices
