#pragma once
// The facade's invoice rules that need no wallet: the state of a payment of
// an incoming invoice, the state of an issued request, and the invoice
// error of a wallet failure.
#include <QDateTime>

#include <optional>

#include "desk_wallet_api.hpp"
#include "invoice_book.hpp"
#include "records/invoice_models.hpp"
#include "records/models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::desk::facade {

/// How the answer to a paid invoice went.
enum class InvoiceStatus { replyFailed, replied, posted, withdrawn };

/// The state of this wallet's payment of an invoice; `now` and `overdueAt`
/// (the time its issuer stops waiting) are given for the book, not for the
/// answer of a payment just made.
PayState payState(const core::TxEntry& entry, InvoiceStatus status, std::int64_t minConf, std::int64_t tipHeight,
                  std::optional<QDateTime> now = std::nullopt, std::optional<QDateTime> overdueAt = std::nullopt);

/// The state of a request this wallet issued, from its stored state and its transaction.
RequestState requestState(core::IssuedInvoiceState stored, const std::optional<core::TxEntry>& entry,
                          std::int64_t minConf, std::int64_t tipHeight);

/// A wallet failure of an invoice command; `issuing` for a request being made.
DeskError invoiceError(const core::AppError& error, bool issuing = false);
/// One line of invoice text: cleaned, none when nothing is left.
std::optional<QString> invoiceLine(const std::optional<QString>& text);
/// One of the facade's own invoice refusals.
DeskError invoiceFailure(const QString& text, DeskErrorKind problem);
/// The history's name of how the answer to a paid invoice went, and back (replied for an unknown name).
QString invoiceStatusName(InvoiceStatus status);
InvoiceStatus invoiceStatusNamed(const QString& name);

namespace invoice_texts {
inline const QString noSuchPayment = QStringLiteral("No such payment");
inline const QString noSuchInvoice = QStringLiteral("No such invoice");
inline const QString wrongPassword = QStringLiteral("Wrong password");
inline const QString onItsWay = QStringLiteral("Already on its way: it cannot be cancelled.");
inline const QString cannotCheck = QStringLiteral("Cannot check the network now.");
}  // namespace invoice_texts

}  // namespace korvo::app::desk::facade
