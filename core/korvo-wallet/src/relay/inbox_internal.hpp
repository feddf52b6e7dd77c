#pragma once
// What the inbox's files share: the canonical key of a relay address text,
// the notice recording steps, the inbox store steps, the log target and the
// store worker's step runner.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::inbox {

using db_tasks::Result;

/// The canonical text of a relay address of the network; none for another text.
std::optional<std::string> canonical_key(std::string_view text, Network network);

/// The log target and the transport name of the inbox.
inline constexpr std::string_view kTarget = "korvo_wallet::inbox";
inline constexpr std::string_view kTransport = "murabox";

inline std::string id_text(const std::optional<std::string>& id) { return id.value_or(""); }

/// Runs a store step on the open wallet's store worker.
template <class Step>
auto on_pool(Wallet& w, Step step) -> boost::asio::awaitable<std::invoke_result_t<Step&, const WalletEnv&>> {
    using R = std::invoke_result_t<Step&, const WalletEnv&>;
    auto open = w.open_state();
    if (!open) co_return R(std::unexpect, open.error());
    co_return co_await run_store_job((*open)->env, std::move(step));
}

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
