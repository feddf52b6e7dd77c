#pragma once
// Giving up a transaction: cancel (an unfinished one, after the node shows
// its kernel neither pooled nor on chain) and release (a finalized or
// posted send whose kernel stayed absent long enough). Both hold the
// wallet's transaction lock from the first read to the write.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <set>

#include "korvo/node/client.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::cancel {

/// Every kernel excess in the node's pool.
boost::asio::awaitable<std::expected<std::set<store::CommitmentBytes>, node::NodeError>> pool_kernels(
    node::NodeClient& node);
boost::asio::awaitable<std::expected<bool, node::NodeError>> kernel_in_pool(node::NodeClient& node,
                                                                            const store::CommitmentBytes& excess);

boost::asio::awaitable<std::expected<void, errors::WalletError>> cancel(Wallet& w, TxId id);
boost::asio::awaitable<std::expected<void, errors::WalletError>> release(Wallet& w, TxId id);

}  // namespace korvo::wallet::cancel
