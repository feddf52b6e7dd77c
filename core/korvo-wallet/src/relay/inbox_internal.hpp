#pragma once
// What the inbox's files share: the canonical key of a relay address text,
// the notice recording steps and the inbox store steps.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/relay_inbox.hpp"

namespace korvo::wallet::inbox {

using db_tasks::Result;

/// The canonical text of a relay address of the network; none for another text.
std::optional<std::string> canonical_key(std::string_view text, Network network);

namespace detail {

/// The delivering side of the wallet's "murabox" transport; none without one.
SlateDeliverer* relay_poster(Wallet& w);

Result<std::optional<std::pair<TxId, store::TxStatus>>> find_notice_transaction(
    store::StoreTx& s, const store::SlateId& slate, store::TxDirection direction, store::SlateStage stage,
    std::string_view sender_key, Network network);
/// Matches a notice to a transaction (or parked invoice) of this sender and
/// records what it says: the mode and the transaction. Every match but
/// `NoMatch` records that the sender runs this wallet.
Result<std::pair<NoticeMode, std::optional<TxId>>> record_notice(store::StoreTx& s,
                                                                 const murabox_notice::RelayNotice& n,
                                                                 std::string_view sender_key, Network network,
                                                                 const store::Timestamp& now);

}  // namespace detail
}  // namespace korvo::wallet::inbox
