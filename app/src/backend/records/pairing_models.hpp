#pragma once
// The application's values for pairing with contacts: pairing records as
// the screens see them, their enumerations, the events of the pairing
// service, and the invoices and payloads exchanged with paired contacts.
// Times of pairings are milliseconds since 1970 (UTC), as the core gives them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "records/models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

enum class PairingState { pendingInvite, pendingReply, paired, verified, keysChanged };
enum class PairingWay { inPerson, link, words };
enum class PairingParty { person, shop, exchange };
enum class SealMode { on, off, degraded };
enum class PairingCheck { match, mismatch, skip };
enum class KeysChoice { keepOld, useNew };
enum class PairingCollectTrigger { open, foreground, pull, push };
enum class PairingEventKind {
    replied,
    confirmed,
    failed,
    contactUpdated,
    homeRelayUnreachable,
    keysRestored,
    keysChanged,
    keyCheckRefused,
    invoiceFromContact,
    withdrawalFromContact,
    sealedReceived,
    sealedUnopenable,
    outboxDelivered,
    outboxStuck,
    paymentFinalized,
    unpaired,
    invoiceRefused,
    secondReply,
    duplicateRequests,
    tooManyRequests,
    requestWithdrawn,
};
enum class PairingFailure {
    expired,
    alreadyUsed,
    cancelled,
    noAnswer,
    notCompleted,
    changedOnTheWay,
    newerVersion,
    notFound,
    invalid,
    relayUnreachable,
    noRelay,
    relaysBlocked,
    ownCard,
    sealedForOther,
    wrongNetwork,
};
/// What a slate exchanged with a paired contact was for.
enum class PairingSlatePurpose { payment, withdrawal };

QString pairingFailureName(PairingFailure f);
std::optional<PairingFailure> pairingFailureNamed(const QString& name);
QString pairingEventKindName(PairingEventKind k);

/// One short authentication word; prints as its emoji, a blank and the word.
struct SasWord {
    QString emoji;
    QString word;
    QString text() const { return emoji + QLatin1Char(' ') + word; }
    bool operator==(const SasWord&) const = default;
};

/// What a paired wallet supports; compared as a set of five bits.
struct PairingCaps {
    bool caps[5]{true, true, false, false, false};
    int bits() const;
    bool operator==(const PairingCaps& o) const { return bits() == o.bits(); }
};

/// One pairing as the screens see it.
struct PairingRecord {
    QString id;
    PairingState state{PairingState::pendingInvite};
    PairingWay way{PairingWay::link};
    bool inviter{false};
    std::int64_t createdAtMs{0};
    std::optional<QString> name;
    std::optional<QString> label;
    std::optional<PairingParty> kind;
    PairingCaps caps{};
    std::vector<SasWord> sas;
    std::optional<std::int64_t> verifiedAtMs;
    bool checkSkipped{false};
    bool allowInvoices{false};
    bool invoicesOnVerify{false};
    SealMode seal{SealMode::on};
    std::optional<QString> homeRelay;
    std::optional<QString> contactId;
    std::optional<QString> paymentsAddress;
    std::optional<std::int64_t> updatedAtMs;
    std::optional<std::int64_t> expiresAtMs;
    std::optional<QString> inviteLink;
    std::vector<SasWord> words;
    bool relayDown{false};
    bool otherDevice{false};
    bool keyCheckPending{false};
    bool removedByPeer{false};

    /// True when the record has an expiry and `nowMs` is not before it.
    bool expiredAt(std::int64_t nowMs) const { return expiresAtMs && nowMs >= *expiresAtMs; }
    /// The later of its last change and its creation.
    std::int64_t latestMs() const { return updatedAtMs && *updatedAtMs > createdAtMs ? *updatedAtMs : createdAtMs; }
    bool operator==(const PairingRecord&) const = default;
};

/// This wallet's card for pairing in person.
struct PairingCard {
    QString id;
    QString card;
    bool operator==(const PairingCard&) const = default;
};

/// What an opened invite shows.
struct PairingInvitePreview {
    QString link;
    QString name;
    std::int64_t expiresAtMs{0};
    std::optional<PairingParty> party;
    bool flag{false};
    QString relay;
    bool operator==(const PairingInvitePreview&) const = default;
};

/// A slate exchanged with a paired contact.
struct PairingSlate {
    QString contactId;
    PairingSlatePurpose purpose{PairingSlatePurpose::payment};
    std::optional<QString> reference;
    bool operator==(const PairingSlate&) const = default;
};

/// Raw bytes a contact posted.
struct PairingPayload {
    QString id;
    QString contactId;
    QByteArray bytes;
    bool operator==(const PairingPayload&) const = default;
};

/// What the pairing service announces.
struct PairingEvent {
    PairingEventKind kind{PairingEventKind::contactUpdated};
    QString pairingId;
    QString name;
    std::optional<PairingFailure> failure;
    std::optional<QString> reference;  ///< the slate id of payments and withdrawals
    std::optional<Amount> amount;
    std::int64_t count{0};
    bool operator==(const PairingEvent& o) const {
        return kind == o.kind && pairingId == o.pairingId && name == o.name && failure == o.failure &&
               reference == o.reference && amount == o.amount;
    }
};

/// The state of an invoice this wallet paid.
enum class InvoiceStatus { replied, replyFailed, posted, withdrawn };

/// An invoice this wallet paid.
struct PaidInvoice {
    QString id;            ///< the slate id
    QString counterparty;  ///< empty for a contact's invoice
    std::optional<QString> contactId;
    Amount amount{0};
    std::optional<QString> message;
    InvoiceStatus status{InvoiceStatus::replied};
    std::optional<std::int64_t> txId;
    std::optional<QString> kernelExcess;
    bool operator==(const PaidInvoice& o) const {
        return id == o.id && counterparty == o.counterparty && amount == o.amount && message == o.message &&
               status == o.status && txId == o.txId && kernelExcess == o.kernelExcess;
    }
};

/// An invoice a contact sent that this wallet has not answered. Times in seconds.
struct PendingInvoice {
    QString id;
    QString counterparty;  ///< always empty
    QString contactId;
    std::optional<QString> message;
    Amount amount{0};
    std::optional<QString> reference;
    std::int64_t receivedAt{0};
    std::int64_t expiresAt{0};
    bool operator==(const PendingInvoice&) const = default;
};

/// What happened to an invoice coming in.
enum class InvoiceEventKind {
    received,
    posted,
    withdrawn,
    expired,
    declined,
    unknownInvoicePayment,
    unknownSendAnswer,
    receiveSuperseded,
    paymentPosted,
    paymentCancelled,
};
struct InvoiceEvent {
    InvoiceEventKind kind{InvoiceEventKind::received};
    QString slateId;
    std::optional<QString> kernelExcess;
    bool operator==(const InvoiceEvent&) const = default;
};

/// How an invoice this wallet issued ended, told once when its stored state leaves waiting.
enum class IssuerEventKind { paid, declined, withdrawn, expired, bounced };
struct IssuerEvent {
    IssuerEventKind kind{IssuerEventKind::paid};
    QString invoiceId;
    /// The payer's address and contact, when the invoice names them.
    std::optional<QString> counterparty;
    std::optional<QString> contactId;
    bool operator==(const IssuerEvent&) const = default;
};

/// The pairing failure a pairingFailed error names (invalid for an unknown name); none for any other error.
std::optional<PairingFailure> pairingFailureOf(const AppError& e);
/// The error of kind pairingFailed whose message is the failure's name.
WalletError pairingError(PairingFailure f);
/// The pairing that stands for an application contact, or none.
std::optional<PairingRecord> contactPairingOf(const std::vector<PairingRecord>& records, const QString& contactId);

}  // namespace korvo::app::core
