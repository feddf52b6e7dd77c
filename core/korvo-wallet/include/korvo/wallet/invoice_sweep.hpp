#pragma once
// The invoice sweep: ends invoices that waited too long. Parked invoices
// (waiting for the user, or declined) are deleted, invoices this wallet
// issued and nobody paid are cancelled, and this wallet's payments of other
// wallets' invoices that the issuer never posted are reported as
// cancellable (never cancelled here).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/tx_kernels.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::murabox_invoice {

/// What one sweep ended or found, in listing order.
struct InvoiceSweep {
    std::vector<store::SlateId> expired_parked;
    std::vector<TxId> expired_issued;
    std::vector<TxId> cancellable;
    bool operator==(const InvoiceSweep&) const = default;
};

/// An expiry: seconds and nanoseconds.
struct Expiry {
    std::uint64_t secs{0};
    std::uint32_t nanos{0};
};
inline constexpr std::uint64_t kDefaultExpirySecs = 86400;
inline constexpr std::uint64_t kMaxExpirySecs = 172800;
/// Zero, more than two days, or two days and some nanoseconds:
/// `RelayInvoiceError::InvoiceExpiry`.
std::expected<Expiry, RelayInvoiceError> check_expiry(std::uint64_t secs, std::uint32_t nanos);
/// No value: one day; else `check_expiry` of whole seconds.
std::expected<Expiry, RelayInvoiceError> sweep_expiry(std::optional<std::uint64_t> secs);

/// A payment of another wallet's invoice whose issuer has not posted it.
struct PaymentCandidate {
    TxId tx_id{0};
    store::CommitmentBytes excess{};
    std::uint64_t height{0};
    bool operator==(const PaymentCandidate&) const = default;
};

/// The store steps, each inside the caller's write transaction.
store::StoreResult<std::vector<store::SlateId>> expire_parked_invoices(store::StoreTx& s,
                                                                       const store::Timestamp& cutoff);
store::StoreResult<std::vector<std::pair<TxId, store::SlateId>>> expire_issued_invoices(store::StoreTx& s,
                                                                                        const store::Timestamp& cutoff);
store::StoreResult<std::vector<PaymentCandidate>> cancellable_payments(store::StoreTx& s);

/// The whole sweep; the expired-invoice events go out after the store step
/// committed.
boost::asio::awaitable<std::expected<InvoiceSweep, WalletError>> sweep_invoices(Wallet& w, Expiry expiry);

}  // namespace korvo::wallet::murabox_invoice
