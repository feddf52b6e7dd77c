// The demonstration's invoices and payment requests: the canned invoice book,
// and invoices and requests paid, declined, issued and withdrawn.
#include "demo_invoicing.hpp"

#include <QRegularExpression>

#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// Reads the book as it stands: nothing expires and no change signal goes out, unlike
// checkInvoices, which drains first.
DeskTask<InvoiceBook> DemoInvoicing::invoices() {
    co_await run_.wait(0.2);
    co_return run_.proto().book();
}

DeskTask<InvoiceBook> DemoInvoicing::checkInvoices() {
    co_await run_.wait(1.2);
    // drain() may expire entries, so it runs before the signal; a listener that reads the book
    // again then sees the same states as the caller.
    InvoiceBook book = run_.proto().drain();
    emit run_.events.changes();
    co_return book;
}

// Parameters are taken by value because the coroutine uses them after the wait, when a reference
// to a caller's temporary could dangle.
DeskTask<IncomingInvoice> DemoInvoicing::payInvoice(QString id, std::int64_t amount, QString password) {
    co_await run_.wait(2.0);
    auto paid = run_.proto().pay(id, amount, password);
    // The signal is sent for a refused payment as well; the outcome travels only in the returned
    // result.
    emit run_.events.changes();
    co_return paid;
}

DeskTask<void> DemoInvoicing::declineInvoice(QString id) {
    co_await run_.wait(0.8);
    run_.proto().decline(id);
    emit run_.events.changes();
    // decline() returns nothing, so this reports success whatever the id was.
    co_return DeskResult<void>();
}

DeskTask<void> DemoInvoicing::cancelInvoicePayment(QString id) {
    co_await run_.wait(1.5);
    auto cancelled = run_.proto().cancelPayment(id);
    emit run_.events.changes();
    co_return cancelled;
}

DeskTask<IncomingInvoice> DemoInvoicing::retryInvoiceReply(QString id) {
    co_await run_.wait(1.2);
    auto retried = run_.proto().retry(id);
    emit run_.events.changes();
    co_return retried;
}

DeskTask<IssuedRequest> DemoInvoicing::requestPayment(PaymentRequestDraft draft) {
    co_await run_.wait(1.6);
    auto issued = run_.proto().request(draft);
    emit run_.events.changes();
    co_return issued;
}

DeskTask<RequestFileMade> DemoInvoicing::requestFile(std::int64_t amount, QString message) {
    co_await run_.wait(0.8);
    // The QString converts to a filled optional, so an empty message arrives as an empty string
    // and not as an absent one.
    const IssuedRequest r = run_.proto().requestFile(amount, message);
    emit run_.events.changes();
    // The "sta" value I1 is what readRequestText looks for, so the text made here can be pasted
    // back. An amount of 5 is written as "amt":"5", a quoted number.
    co_return RequestFileMade{r.id,
                              QStringLiteral("{\"id\":\"%1\",\"sta\":\"I1\",\"amt\":\"%2\"}").arg(r.id).arg(amount)};
}

DeskTask<void> DemoInvoicing::withdrawRequest(QString id) {
    co_await run_.wait(0.8);
    run_.proto().withdraw(id);
    emit run_.events.changes();
    co_return DeskResult<void>();
}

DeskTask<void> DemoInvoicing::repostRequest(QString id) {
    co_await run_.wait(1.2);
    run_.proto().repost(id);
    emit run_.events.changes();
    co_return DeskResult<void>();
}

DeskTask<void> DemoInvoicing::cancelRequestPayment(QString id) {
    co_await run_.wait(1.2);
    run_.proto().cancelRequestPayment(id);
    emit run_.events.changes();
    co_return DeskResult<void>();
}

DeskTask<void> DemoInvoicing::setInvoiceExpiry(std::chrono::seconds expiry) {
    co_await run_.wait(0.2);
    run_.proto().setExpiry(expiry);
    emit run_.events.changes();
    co_return DeskResult<void>();
}

DeskTask<std::optional<RequestFile>> DemoInvoicing::readRequestText(QString text) {
    static const QRegularExpression request(QStringLiteral("\"sta\"\\s*:\\s*\"I1\""));
    // Only the state mark is matched, with optional spaces around the colon; the id and amount in
    // the text are not read.
    if (!request.match(text).hasMatch()) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(
        run_.proto().sampleRequest(QStringLiteral("pasted"), run_.ledger.paidRequests));
}

DeskTask<std::optional<RequestFile>> DemoInvoicing::readRequestFile(QString path) {
    co_await run_.wait(0.4);
    if (!path.contains(QLatin1String("request"))) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(run_.proto().sampleRequest(path, run_.ledger.paidRequests));
}

DeskTask<SendFileReady> DemoInvoicing::payRequestFile(RequestFile request, QString password) {
    co_await run_.wait(1.5);
    // Passes the same set of paid ids that the two readers hand to sampleRequest, here open to
    // change.
    co_return run_.proto().payRequestFile(request, password, run_.ledger.paidRequests);
}

}  // namespace korvo::app::desk
