/*
 * Makes existing C++ view models usable by name in QML. Each empty gadget points at one model
 * class through QML_FOREIGN and gives its QML name; the gadgets hold no data, as the type
 * registration reads their macros and QML creates the foreign class itself.
 */
#pragma once
// The view models of the invoice screens as types of Korvo.Screens.Invoices.
#include <QtQml/qqml.h>

#include "invoice_review_model.hpp"
#include "invoices_model.hpp"
#include "issue_invoice_model.hpp"
#include "tx_invoice_block_model.hpp"

namespace korvo::app::desk::invoices::qml {

struct InvoicesModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::invoices::InvoicesModel)
    QML_NAMED_ELEMENT(InvoicesModel)
};
struct InvoiceReviewModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::invoices::InvoiceReviewModel)
    QML_NAMED_ELEMENT(InvoiceReviewModel)
};
struct IssueInvoiceModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::invoices::IssueInvoiceModel)
    QML_NAMED_ELEMENT(IssueInvoiceModel)
};

struct TxInvoiceBlockModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::invoices::TxInvoiceBlockModel)
    QML_NAMED_ELEMENT(TxInvoiceBlockModel)
};

}  // namespace korvo::app::desk::invoices::qml
