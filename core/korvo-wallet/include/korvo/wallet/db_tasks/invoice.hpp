#pragma once
// The store steps of paying an invoice and of linking one to a contact.
#include <functional>
#include <optional>
#include <string>

#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// What the payer's step recorded.
struct PaidInvoice {
    TxId tx_id{0};
    store::SlateRecord answer;
    bool operator==(const PaidInvoice&) const = default;
};
using PayStep = std::function<Result<PaidInvoice>(store::StoreOps&, const Timestamp& now)>;
/// The payer's step, then, for an invoice taken from the parked invoices,
/// its status "paid" and the transaction's counterparty, in one commit.
Result<PaidInvoice> pay_invoice(const WalletEnv& env, const SlateId& invoice, const std::optional<std::string>& sender,
                                const PayStep& pay);

/// Links an issued invoice's slate to the contact, unless another contact
/// holds it already (that link stays, no error), then its transaction,
/// replacing an earlier link of the transaction.
Result<void> link_issued_invoice(const WalletEnv& env, const SlateId& slate, const store::ContactId& contact,
                                 TxId tx_id);

}  // namespace korvo::wallet::db_tasks
