#pragma once
// Steps that several operations share: the node tip checked against the
// wallet's chain reference, slate id texts, stage words.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/store/types.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::ops {

/// The node's tip and the highest plausible height the reference agrees with.
struct CheckedTip {
    std::uint64_t tip{0};
    std::uint64_t limit{0};
};
struct TipFailure {
    bool node{false};        // true: the node call failed (`text` is its chain)
    std::string text;
    WalletError wallet;      // else: the reference check's error
};
boost::asio::awaitable<std::expected<CheckedTip, TipFailure>> checked_tip(const Wallet& w, const OpenWallet& open);

std::string slate_id_text(const store::SlateId& id);
std::string stage_text(transport::SlateStage s);
store::SlateStage store_stage(transport::SlateStage s) noexcept;
transport::SlateStage slate_stage(store::SlateStage s) noexcept;

}  // namespace korvo::wallet::ops
