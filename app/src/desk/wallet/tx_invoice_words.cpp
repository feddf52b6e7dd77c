/*
 * Picks the status word of an invoice payment by direction: a received one is looked up among the
 * book's requests, any other among the invoices it paid. Both use the confirmations the payment
 * itself needs.
 */
#include "tx_invoice_words.hpp"

#include "invoice_parts.hpp"
#include "invoices_card_model.hpp"

namespace korvo::app::desk::wallet {

std::optional<StatusWord> invoiceStatusOf(const AppLocalizations& t, const Tx& tx, const InvoiceBook* book) {
    if (tx.flow != TxFlow::invoice || !book) return std::nullopt;
    const int needed = int(tx.confirmationsNeeded);
    invoices::StateWord w;
    if (tx.direction == TxDirection::received) {
        const auto request = book->requestOfTx(tx.fallbackId);
        if (!request) return std::nullopt;
        w = invoices::requestStateWord(t, *request, needed);
    } else {
        const auto invoice = book->invoiceOfTx(tx.fallbackId);
        if (!invoice) return std::nullopt;
        w = invoices::payStateWord(t, *invoice, needed);
    }
    return StatusWord{w.word, Tone(w.tone)};
}

// Null without a default invoices object or a loaded book; invoiceStatusOf takes that null and
// gives no word.
const InvoiceBook* runInvoiceBook() {
    const DeskInvoices* invoices = InvoicesCardModel::defaultInvoices();
    return invoices && invoices->book() ? &*invoices->book() : nullptr;
}

}  // namespace korvo::app::desk::wallet
