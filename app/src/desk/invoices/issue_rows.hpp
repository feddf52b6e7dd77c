#pragma once
// The rows of the Issue tab and the detail of one issued request: whom it
// asks, its word, amount, notice, progress, facts and the issuer's actions,
// each ready for the page to show.
#include <QVariantMap>

#include "invoice_book.hpp"

class AppLocalizations;

namespace korvo::app::desk::invoices {

/// What a request's row and detail need besides the request.
struct RequestView {
    QDateTime now;
    int minConfirmations{6};
    bool technicalDetails{false};
    /// The amount as shown (masked while amounts are hidden).
    QString amount;
};

/// The payer's name, else the short form of its address.
QString payerOf(const IssuedRequest& request);
/// Issued 0, paid or not posted 1, confirming 2, completed 3; -1 once it ended unpaid.
int requestStage(RequestState state);

QVariantMap requestRow(const AppLocalizations& t, const IssuedRequest& request, const RequestView& view);
QVariantMap requestDetail(const AppLocalizations& t, const IssuedRequest& request, const RequestView& view);

}  // namespace korvo::app::desk::invoices
