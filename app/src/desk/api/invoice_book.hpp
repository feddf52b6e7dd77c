#pragma once
// Everything the screens show about invoices, as one value read from the
// wallet: the invoices this wallet was asked to pay, the requests it issued,
// how the last check of the relay went, and the lists derived from them.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvo::app::core {
struct WalletError;
}

namespace korvo::app::desk {

struct DeskError;

/// An invoice this wallet was asked to pay.
enum class PayState {
    waiting,
    notDelivered,
    delivered,
    stalled,
    posted,
    confirming,
    completed,
    withdrawnAfterPay,
    pastTtl,
    cancelled,
    declined,
    expired,
    withdrawn,
};
QString payStateName(PayState s);
/// It was paid at some point (a cancelled payment too).
bool isPaid(PayState s);
/// The payment's coins are committed and not yet confirmed.
bool isLocking(PayState s);

/// A request this wallet issued.
enum class RequestState {
    waiting,
    paid,
    confirming,
    completed,
    notPosted,
    declined,
    expired,
    withdrawn,
    bounced,
    cancelled
};
QString requestStateName(RequestState s);
bool endedUnpaid(RequestState s);

enum class InvoiceCheck { ok, checking, failed };
enum class InvoicesTab { pay, issue };

struct IncomingInvoice {
    QString id;
    QString payeeAddress;
    QString payeeName;
    std::optional<QString> pairingId;
    std::optional<QString> reference;
    std::int64_t amount{0};
    std::int64_t fee{0};
    bool feeKnown{false};
    std::optional<QString> message;
    QDateTime receivedAt;
    QDateTime expiresAt;
    PayState state{PayState::waiting};
    int confirmations{0};
    std::optional<std::int64_t> txId;
    std::optional<QDateTime> answeredAt;
    std::optional<QString> kernelExcess;
    bool spendToSelf{false};

    struct Change {
        std::optional<PayState> state{};
        std::optional<std::optional<std::int64_t>> txId{};
        std::optional<std::optional<QDateTime>> answeredAt{};
        std::optional<bool> spendToSelf{};
    };
    IncomingInvoice copyWith(const Change& change) const;
    bool operator==(const IncomingInvoice&) const = default;
};

struct IssuedRequest {
    QString id;
    std::int64_t fallbackId{0};
    QString payerAddress;
    std::optional<QString> payerName;
    std::int64_t amount{0};
    std::optional<QString> message;
    QDateTime issuedAt;
    QDateTime expiresAt;
    RequestState state{RequestState::waiting};
    int confirmations{0};
    std::optional<QDateTime> answeredAt;
    bool asFile{false};

    IssuedRequest copyWith(RequestState next, std::optional<std::optional<QDateTime>> answered = std::nullopt,
                           std::optional<int> confirmationCount = std::nullopt) const;
    bool operator==(const IssuedRequest&) const = default;
};

struct InvoiceBook {
    /// How long a payer has to pay the invoices this wallet issues, at most.
    static constexpr std::chrono::seconds kMaxExpiry{2 * 24 * 3600};
    /// A payment of the same bill within this time looks like paying it twice.
    static constexpr std::chrono::seconds kTwiceWindow{48 * 3600};

    QDateTime now;
    std::vector<IncomingInvoice> invoices;
    std::vector<IssuedRequest> requests;
    std::chrono::seconds expiry{24 * 3600};
    std::optional<QDateTime> checkedAt;
    InvoiceCheck check{InvoiceCheck::ok};
    std::optional<QString> problem;

    InvoiceBook at(const QDateTime& time) const;
    InvoiceBook withCheck(InvoiceCheck outcome, std::optional<QString> problemText = std::nullopt) const;

    /// Unanswered invoices still payable, oldest first.
    std::vector<IncomingInvoice> waiting() const;
    /// Paid invoices whose payment needs the user.
    std::vector<IncomingInvoice> needsAction() const;
    int attention() const;
    std::vector<IssuedRequest> openRequests() const;
    std::optional<IncomingInvoice> invoice(const QString& id) const;
    std::optional<IssuedRequest> request(const QString& id) const;
    std::optional<IncomingInvoice> invoiceOfTx(std::int64_t txId) const;
    std::optional<IssuedRequest> requestOfTx(std::int64_t txId) const;
    /// An earlier payment to the same payee of the same amount within 48
    /// hours: paying `invoice` may pay one bill twice.
    std::optional<IncomingInvoice> samePaidBefore(const IncomingInvoice& invoice) const;

    bool operator==(const InvoiceBook&) const = default;
};

/// A request to a paired contact, as the issue screen hands it over.
struct PaymentRequestDraft {
    QString pairingId;
    QString payerName;
    std::int64_t amount{0};
    QString message;
};

/// A payment request read from a file or pasted, for the review before paying.
struct RequestFile {
    QString id;
    std::int64_t amount{0};
    std::int64_t fee{0};
    bool feeKnown{false};
    std::optional<QString> message;
    QString slateText;
    QString path;  ///< for pasted text a path whose last part is "pasted"
    bool alreadyPaid{false};
    bool operator==(const RequestFile&) const = default;
};

/// A request just written, for the screen to save as a file.
struct RequestFileMade {
    QString id;
    QString text;
    bool operator==(const RequestFileMade&) const = default;
};

/// What a notice about an invoice tells the screens.
enum class InvoiceNoticeKind {
    paid,
    declined,
    issuedExpired,
    bounced,
    withdrawn,
    expired,
    unknownPayment,
    unknownAnswer,
    receiveSuperseded,
};
QString invoiceNoticeKindName(InvoiceNoticeKind k);

/// A notice about an invoice for the screens' toasts.
struct InvoiceNotice {
    InvoiceNoticeKind kind{InvoiceNoticeKind::paid};
    /// The other party's name; empty when there is none.
    QString party;
    /// Atomic units; 0 when none applies.
    std::int64_t amount{0};
    bool operator==(const InvoiceNotice&) const = default;
};

/// The short word logs use for a failed invoice, pairing or wallet command.
QString deskFailureKind(const DeskError& error);
QString deskFailureKind(const core::WalletError& error);

}  // namespace korvo::app::desk
