#pragma once
// Invoices that other wallets sent to this wallet's relay mailbox: the inbox
// parks each one until the user pays or declines it. Paying sends the
// signed answer (I2) back to the issuer over the relay; declining tells the
// issuer with a declined notice.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "korvo/store/types.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/op_errors.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::murabox_invoice {

/// One invoice as the user's list shows it.
struct ParkedInvoice {
    store::SlateId slate_id{};
    /// The issuer's relay address, as the relay delivered it.
    std::string sender;
    store::Timestamp received_at;
    store::PendingInvoiceStatus status{store::PendingInvoiceStatus::Parked};
    std::uint64_t amount{0};
    bool operator==(const ParkedInvoice&) const = default;
};

/// Every parked, paid and declined invoice, oldest first.
boost::asio::awaitable<std::expected<std::vector<ParkedInvoice>, WalletError>> list_parked_invoices(Wallet& w);

/// Pays a parked invoice for the amount the user agreed to and posts the
/// answer to its issuer. An invoice that is not parked (never seen, paid,
/// declined) fails with `NotParked`; a paid invoice whose answer could not
/// be posted stays paid and fails with `PaymentUndelivered`.
boost::asio::awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_parked_invoice(
    Wallet& w, store::SlateId slate_id, std::uint64_t approved_amount, SendParams params);

/// Declines a parked invoice (its row stays "declined" until the sweep) and
/// sends the issuer a declined notice when it is proven to run this wallet.
boost::asio::awaitable<std::expected<void, InvoiceFlowError>> decline_parked_invoice(Wallet& w,
                                                                                     store::SlateId slate_id);

}  // namespace korvo::wallet::murabox_invoice
