#pragma once
// What the inbox's files share: the canonical key of a relay address text,
// the notice recording steps and the inbox store steps.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/db_tasks.hpp"
#include "korvo/wallet/relay_inbox.hpp"

namespace korvo::wallet::inbox {

using db_tasks::Result;

/// The canonical text of a relay address of the network; none for another text.
std::optional<std::string> canonical_key(std::string_view text, Network network);

namespace detail {

Result<std::optional<std::pair<TxId, store::TxStatus>>> find_notice_transaction(store::StoreTx& s, const store::SlateId& slate,
                                                                                store::TxDirection direction,
                                                                                store::SlateStage stage,
                                                                                std::string_view sender_key, Network network);
/// A posted or cancelled notice about a payment to this wallet: the mode and the transaction.
Result<std::pair<NoticeMode, std::optional<TxId>>> record_payment_notice(store::StoreTx& s, const murabox_notice::RelayNotice& n,
                                                                        std::string_view sender_key, Network network,
                                                                        const store::Timestamp& now);
/// Whether a notice is about an invoice (declined, withdrawn, or posted for an invoice this wallet paid).
Result<bool> is_invoice_notice(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view sender_key,
                               Network network);

}  // namespace detail
}  // namespace korvo::wallet::inbox
