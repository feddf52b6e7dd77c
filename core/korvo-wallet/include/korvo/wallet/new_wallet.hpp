#pragma once
// Making a new wallet while its caller seals the vault: the ask for the
// node's tip, which becomes a new phrase's creation height, ends when the
// caller says so.
#include <memory>

#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet {

/// `create_from_seed`, whose ask for the node's tip ends when `stop_tip` is
/// raised (or after a few seconds). A new phrase's wallet keeps the tip as its
/// creation height only when the node answered before; without it, its first
/// scan reads the whole chain. Nothing is logged on success: the caller
/// says the wallet was made once its vault is stored too.
asio::awaitable<std::expected<void, WalletError>> create_from_seed(Wallet& w, keychain::Seed seed, bool existing,
                                                                   std::shared_ptr<scan::CancelFlag> stop_tip);

}  // namespace korvo::wallet
