#pragma once
// Invoices over the relay: the invoice book, paying and declining invoices
// that come in, and issuing, withdrawing and reposting the requests this
// wallet sends. Payment requests by file are a capability of their own
// (`RequestFilesApi`). A backend without invoices leaves both null.
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include "desk_models.hpp"
#include "desk_records.hpp"
#include "invoice_book.hpp"

namespace korvo::app::desk {

class InvoicesApi {
  public:
    virtual ~InvoicesApi() = default;

    virtual DeskTask<InvoiceBook> invoices() = 0;
    /// Checks the relay for invoice messages now, then reads the book.
    virtual DeskTask<InvoiceBook> checkInvoices() = 0;
    virtual DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password) = 0;
    virtual DeskTask<void> declineInvoice(QString id) = 0;
    virtual DeskTask<void> cancelInvoicePayment(QString id) = 0;
    virtual DeskTask<IncomingInvoice> retryInvoiceReply(QString id) = 0;
    virtual DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) = 0;
    virtual DeskTask<void> withdrawRequest(QString id) = 0;
    virtual DeskTask<void> repostRequest(QString id) = 0;
    virtual DeskTask<void> cancelRequestPayment(QString id) = 0;
    virtual DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry) = 0;
};

/// Payment requests as slate files or text: made here, read for review, paid.
class RequestFilesApi {
  public:
    virtual ~RequestFilesApi() = default;

    virtual DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message) = 0;
    /// The payment request a pasted text or a file holds; none when it holds none.
    virtual DeskTask<std::optional<RequestFile>> readRequestText(QString text) = 0;
    virtual DeskTask<std::optional<RequestFile>> readRequestFile(QString path) = 0;
    /// Pays a reviewed request; the result names the response for its issuer.
    virtual DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) = 0;
};

}  // namespace korvo::app::desk
