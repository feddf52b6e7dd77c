#pragma once
// The status word of a payment of the invoice flow, from the invoice it
// belongs to: the issued request this wallet was paid by, or the incoming
// invoice it paid, as the invoice screens name its state.
#include <optional>

#include "invoice_book.hpp"
#include "wallet_words.hpp"

class AppLocalizations;

namespace korvo::app::desk::wallet {

/// None for a plain payment, without a book, or when the book holds no
/// invoice of this payment.
std::optional<StatusWord> invoiceStatusOf(const AppLocalizations& t, const Tx& tx, const InvoiceBook* book);
/// The run's invoice book, none before it is loaded (and while invoices are off).
const InvoiceBook* runInvoiceBook();

}  // namespace korvo::app::desk::wallet
