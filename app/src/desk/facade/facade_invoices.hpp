#pragma once
// The open wallet's invoices: the invoice book, the drains and the sweep on
// their timers, the expiry of new requests, requests read from text or files
// and paid, the requests this wallet issues (as slate text or to a paired
// contact), the invoices of paired contacts paid or declined, the notices of
// how they ended, and the pairing service that names the application's
// contacts. The rows, the history file and the password check are the
// wallet's; they are asked through the context and the wallet's interfaces.
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "pairing_api.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::desk::facade {

/// Who the other party of an invoice or a payment is: the pairing records and the saved contacts, read once.
struct InvoiceNames {
    std::vector<core::PairingRecord> pairings;
    std::vector<Contact> contacts;
    /// The name of a pairing: its contact's name, else its label, else the other side's name.
    std::optional<QString> pairedName(const std::optional<QString>& pairingId) const;
    /// The saved contact one of whose addresses has the relay key of `address`.
    std::optional<Contact> contactFor(const QString& address) const;
};

class FacadeInvoices : public QObject, public InvoicesApi, public RequestFilesApi {
  public:
    FacadeInvoices(FacadeContext& context, WalletsApi& wallets, PaymentsApi& payments, ContactsApi& contactBook);
    FacadeInvoices(const FacadeInvoices&) = delete;
    FacadeInvoices& operator=(const FacadeInvoices&) = delete;
    ~FacadeInvoices() override;

    // The invoice book (invoices_book.cpp) and the requests (invoices_requests.cpp)
    DeskTask<InvoiceBook> invoices() override;
    DeskTask<InvoiceBook> checkInvoices() override;
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password) override;
    DeskTask<void> declineInvoice(QString id) override;
    DeskTask<void> cancelInvoicePayment(QString id) override;
    DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message) override;
    DeskTask<void> withdrawRequest(QString id) override;
    DeskTask<void> repostRequest(QString id) override;
    DeskTask<void> cancelRequestPayment(QString id) override;
    DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry) override;
    /// A payment request in slate text or a file, for review: none when it is no request. A request
    /// read here waits among the incoming invoices until it is paid or declined.
    DeskTask<std::optional<RequestFile>> readRequestText(QString text) override;
    DeskTask<std::optional<RequestFile>> readRequestFile(QString path) override;
    /// Pays a reviewed request and writes the response beside it (pasted text: into the slate folder).
    DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) override;
    /// How long the requests this wallet issues wait for their payer.
    std::chrono::seconds invoiceExpiry() const;

    // Invoices to and from paired contacts (invoices_contacts.cpp)
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) override;
    DeskTask<IncomingInvoice> retryInvoiceReply(QString id) override;
    /// Records in the wallet's history that the answer to the contact's
    /// invoice `id` reached the issuer's relay (a retry by hand or the
    /// automatic one delivered it).
    QCoro::Task<void> recordAnswerDelivered(QString id);
    /// The open wallet's pairing service; none while no wallet is open or pairing is switched off.
    std::shared_ptr<core::KorvoPairing> pairingService() const;
    /// The pairing interface of the open wallet for the desktop's pairing state; none without a
    /// pairing service (the state then uses the one that does nothing).
    std::shared_ptr<PairingApi> pairingApi() const;
    /// Lets the open wallet's pairing service name the application's contacts.
    void usePairing();

    /// The invoice and payment drains of the open wallet start (again), or stop; `forget` drops what they kept.
    void startInvoices();
    void stopInvoices(bool forget);

    /// The coins a cancelled invoice payment had locked (empty when none are held), and their record
    /// dropped once they were sent to self.
    QStringList heldByCancelled(const QString& invoiceId) const;
    void spentCancelled(const QString& invoiceId);

  private:
    struct Invoices;
    Invoices& inv();
    QCoro::Task<void> loadInvoiceExpiry();
    DeskTask<void> drainInvoices(core::SessionPtr session);
    DeskTask<void> drainPayments(core::SessionPtr session);
    bool paymentsWanted() const;
    DeskTask<InvoiceBook> invoiceBook(core::SessionPtr session);
    DeskTask<std::vector<core::TxEntry>> invoiceRows(core::SessionPtr session);
    DeskTask<std::int64_t> requestTxId(QString id);
    DeskTask<std::optional<RequestFile>> readRequest(QString text, QString path);
    /// A paid request and the path of its response file.
    struct PaidRequest {
        core::PaidRequestFile paid;
        QString file;
    };
    DeskTask<PaidRequest> payRequest(const RequestFile& request, QString password);
    /// Pays `request` with its response going to `responseName` in `folder`; the error to tell when the response
    /// cannot be written there, and then nothing was paid.
    DeskTask<std::expected<PaidRequest, DeskError>> payRequestInto(core::SessionPtr session, const RequestFile& request,
                                                                   QString folder, QString responseName);
    /// Cancels the transaction of an invoice or a request, the refusals in invoice terms.
    DeskTask<void> cancelInvoiceTx(std::int64_t txId);
    /// The fee of paying a waiting invoice: kept from its first estimate; none when it cannot be estimated.
    DeskTask<std::optional<std::int64_t>> waitingFee(core::SessionPtr session, QString id, std::int64_t amount);
    /// A waiting invoice that ended unpaid moves, in its last waiting form, to the ended ones.
    std::optional<IncomingInvoice> endIncoming(const QString& id, PayState state);
    void notify(InvoiceNotice notice);
    /// A request this wallet issued was paid, declined, bounced or expired: the notice with the
    /// request's amount and the payer's name, read for the session it came from.
    QCoro::Task<void> issuerNotice(core::SessionPtr session, InvoiceNoticeKind kind, QString id);
    /// A contact's invoice among the waiting ones; `take` takes it out (it was paid).
    std::optional<IncomingInvoice> contactInvoice(const QString& id, bool take = false);
    /// How the answer to a paid invoice went, as the history and the issuer's notices tell.
    InvoiceStatus paidStatus(const QString& id) const;

    QCoro::Task<InvoiceNames> invoiceNames(core::SessionPtr session);
    /// A request this wallet issued as the book shows it; a decline or bounce the history
    /// recorded outranks what the transaction tells.
    IssuedRequest requestOf(const core::IssuedInvoice& invoice, const std::optional<core::TxEntry>& entry,
                            const InvoiceNames& names) const;
    DeskTask<IncomingInvoice> payContactInvoice(core::SessionPtr session, QString id, std::int64_t amount,
                                                QString password);
    DeskTask<void> declineContactInvoice(core::SessionPtr session, QString id);
    /// What the session's invoice events change in the caches, and the notices they raise.
    void onContactInvoiceEvent(core::SessionPtr session, const core::InvoiceEvent& event);
    /// Tells the end of a request this wallet issued, once.
    void onIssuerEvent(core::SessionPtr session, const core::IssuerEvent& event);

    FacadeContext& c_;
    WalletsApi& wallets_;
    PaymentsApi& payments_;
    ContactsApi& contactBook_;
    /// The invoice caches of the open wallet (invoices_local.hpp); made at first use.
    std::shared_ptr<Invoices> invoices_;
    /// Detached work (the expiry's read, the issuer's notices) holds a weak token and stops when
    /// this part is gone; declared last, so it goes first.
    std::shared_ptr<int> life_{std::make_shared<int>(0)};
};

}  // namespace korvo::app::desk::facade
