#pragma once
// The demonstration's invoices and payment requests by file, from the
// in-memory invoice protocol of the run.

#include "demo_run.hpp"
#include "invoices_api.hpp"

namespace korvo::app::desk {

class DemoInvoicing : public InvoicesApi, public RequestFilesApi {
  public:
    explicit DemoInvoicing(DemoRun& run) : run_(run) {}

    DeskTask<InvoiceBook> invoices() override;
    DeskTask<InvoiceBook> checkInvoices() override;
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password) override;
    DeskTask<void> declineInvoice(QString id) override;
    DeskTask<void> cancelInvoicePayment(QString id) override;
    DeskTask<IncomingInvoice> retryInvoiceReply(QString id) override;
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) override;
    DeskTask<void> withdrawRequest(QString id) override;
    DeskTask<void> repostRequest(QString id) override;
    DeskTask<void> cancelRequestPayment(QString id) override;
    DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry) override;

    DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message) override;
    /// The sample request, for a text holding "sta": "I1" or a path containing "request".
    DeskTask<std::optional<RequestFile>> readRequestText(QString text) override;
    DeskTask<std::optional<RequestFile>> readRequestFile(QString path) override;
    /// Once for each request id; the payment waits for its issuer in the activity.
    DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) override;

  private:
    DemoRun& run_;
};

}  // namespace korvo::app::desk
