#pragma once
// Recording what a contact's notice says about a transaction: only
// transactions and invoices this wallet exchanged with that same contact
// are matched, so one contact's notice never changes another's payment.
#include <optional>

#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet_contacts::detail {

struct NoticeApplied {
    wallet::inbox::NoticeMode mode{wallet::inbox::NoticeMode::NoMatch};
    std::optional<wallet::TxId> tx;
    /// After a withdrawn invoice that this wallet paid already: the payment to cancel.
    std::optional<wallet::TxId> cancel;
};

/// One write transaction.
wallet::db_tasks::WalletResult<NoticeApplied> apply_contact_notice(const wallet::WalletEnv& env,
                                                                   const wallet::murabox_notice::RelayNotice& notice,
                                                                   const store::ContactId& contact);

}  // namespace korvo::wallet_contacts::detail
