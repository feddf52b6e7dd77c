// Shared by the files of the facade's invoices: their log tag, the
// expiry of new requests when none is kept, and which rows are this
// wallet's payments of invoices and its issued requests, and the invoice
// caches of the invoices part.
#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "desk_invoices.hpp"
#include "facade_invoices.hpp"
#include "records/models.hpp"

namespace korvo::app::desk::facade::invoices_local {

inline const QString kTag = QStringLiteral("invoices");
/// How long after a paid request the list is read again.
inline constexpr std::chrono::seconds kPaidReread{5};

inline constexpr std::chrono::seconds kDefaultExpiry{86400};

inline bool paidByThisWallet(const core::TxEntry& e) {
    return e.flow == core::TxFlow::invoice && (e.kind == core::TxKind::sent || e.kind == core::TxKind::sentCancelled) &&
           e.slateId;
}

inline bool issuedByThisWallet(const core::TxEntry& e) {
    return e.flow == core::TxFlow::invoice &&
           (e.kind == core::TxKind::received || e.kind == core::TxKind::receivedCancelled) && e.slateId;
}

}  // namespace korvo::app::desk::facade::invoices_local

namespace korvo::app::desk::facade {

using namespace invoices_local;

/// The invoice caches of the open wallet; all but the expiry are forgotten at a lock.
struct FacadeInvoices::Invoices {
    /// A payment request read here, waiting for an answer, with the text it came in.
    struct Pending {
        IncomingInvoice invoice;
        QString slate;
        QString path;
    };
    std::vector<Pending> pending;
    /// Invoices from paired contacts waiting for an answer, as the book last read them.
    std::vector<IncomingInvoice> contacts;
    std::vector<IncomingInvoice> ended;
    std::map<QString, std::int64_t> fees;
    std::map<QString, QStringList> cancelledPayments;
    /// Payments whose issuer reported them posted.
    QSet<QString> posted;
    /// Requests whose notice was raised: a request's end is told once, whichever event tells it first.
    QSet<QString> noticed;
    std::chrono::seconds expiry{kDefaultExpiry};
    std::optional<QDateTime> drainedAt;
    InvoiceCheck check{InvoiceCheck::ok};
    std::optional<QString> checkError;
    std::unique_ptr<InvoiceScheduler> scheduler;
    QMetaObject::Connection events;
    QMetaObject::Connection contactEvents;
    QMetaObject::Connection pairingEvents;
    QMetaObject::Connection issuerEvents;

    std::optional<Pending> take(const QString& id) {
        auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.invoice.id == id; });
        if (it == pending.end()) return std::nullopt;
        auto out = std::move(*it);
        pending.erase(it);
        return out;
    }
    const Pending* find(const QString& id) const {
        auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.invoice.id == id; });
        return it == pending.end() ? nullptr : &*it;
    }
};

}  // namespace korvo::app::desk::facade
