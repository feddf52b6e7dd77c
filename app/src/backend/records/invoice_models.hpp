#pragma once
// The application's value types for invoices that travel as slate text:
// the answer of paying one and the invoices this wallet issued.
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/models.hpp"

namespace korvo::app::core {

/// A payments drain: the relay messages fetched, those handled, and the
/// transactions they finished (the first, second and seventh counts of the
/// core's inbox report).
using PaymentsDrainReport = std::array<std::int64_t, 3>;
/// An invoices drain: the new invoices from contacts, then three counts that
/// are always 0.
using InvoiceDrainReport = std::array<std::int64_t, 4>;

/// The answer of paying an invoice given as slate text: the response goes back to its issuer.
struct PaidRequestFile {
    std::int64_t txId{0};
    QString slateId;
    Amount amount{0};
    Amount fee{0};
    QString response;
    bool operator==(const PaidRequestFile&) const = default;
};

/// Where an invoice this wallet issued stands.
enum class IssuedInvoiceState { waiting, paid, declined, withdrawn, expired, bounced };

/// An invoice this wallet issued. Times in seconds since the epoch.
struct IssuedInvoice {
    QString id;  ///< the slate id
    std::optional<std::int64_t> txId;
    QString counterparty;
    std::optional<QString> contactId;
    Amount amount{0};
    std::optional<QString> message;
    std::int64_t createdAt{0};
    std::int64_t expiresAt{0};
    IssuedInvoiceState state{IssuedInvoiceState::waiting};
    bool operator==(const IssuedInvoice&) const = default;
};

/// How long an invoice waits for its payer, in whole seconds: at least one, at most two days.
std::int64_t clampedSeconds(std::chrono::seconds expiry);

/// What one invoice sweep ended or found.
struct InvoiceSweepReport {
    QStringList expiredParked;
    std::vector<std::int64_t> expiredIssued;
    std::vector<std::int64_t> cancellable;
    bool operator==(const InvoiceSweepReport&) const = default;
};

}  // namespace korvo::app::core
