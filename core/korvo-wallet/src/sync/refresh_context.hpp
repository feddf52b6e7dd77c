#pragma once
// What one refresh call shares between its steps and its kernel passes: the
// working tip and its one re-fetch, the time of the call, the reporting of
// state changes, and the decoded stored slates.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvo/node/client.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::refresh::detail {

inline constexpr std::string_view kTarget = "korvo_wallet::refresh";

template <typename T>
using R = std::expected<T, RefreshError>;

struct Context {
    chain::ChainReference reference;
    std::uint64_t tip{0};
    store::Timestamp now;
    bool tip_rechecked{false};
    Network network{Network::Mainnet};
    /// Slates decoded by the call's store steps, which run one at a time.
    std::shared_ptr<tx_kernels::SlateCache> slates = std::make_shared<tx_kernels::SlateCache>();
};

/// Fetches the tip once per call when an answer lies above the working tip.
boost::asio::awaitable<R<bool>> advance_tip(node::NodeClient& node, Context& ctx, std::uint64_t height);

/// Counts, logs and emits each state change in order.
void report(Wallet& w, Completed& out, const std::vector<tx_state::StateChange>& changes);

/// Logs a store step of the refresh that failed while the others go on.
void log_step_failed(const errors::WalletError& e);

/// The five kernel passes, in order: kernel confirmations, received
/// payments, expiry (which records the tip), overdue kernels, and the watch
/// of ended transactions. Sets the outcome's height when expiry begins.
/// A pass whose store step fails is logged and kept in `failed` (the first
/// one) while the next passes run; the tip is not recorded after such a
/// failure. A node failure or contradicting node data ends the passes.
boost::asio::awaitable<R<bool>> kernel_passes(Wallet& w, std::shared_ptr<const WalletEnv> env, node::NodeClient& node,
                                              Context& ctx, Completed& out, std::optional<RefreshError>& failed);

}  // namespace korvo::wallet::refresh::detail
