#pragma once
// What the wallet knows of the software its peers run.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// True when the peer is known to run this wallet's software.
Result<bool> read_peer_capability(const WalletEnv& env, std::string_view key);
Result<void> record_peer_support(const WalletEnv& env, std::string_view key);

/// The relay key of a transaction's counterparty, as the relay address
/// parser of the wallet's network gives it (none when it does not parse).
using CounterpartyKey = std::function<std::optional<std::string>(std::string_view counterparty)>;
/// Records support "korvo" for the counterparty's relay key.
Result<void> record_counterparty_support(const WalletEnv& env, TxId id, const CounterpartyKey& key_of);
/// The same, only when the counterparty's key is the notice sender's.
Result<void> record_sender_support(const WalletEnv& env, TxId id, std::string_view sender_key,
                                   const CounterpartyKey& key_of);

}  // namespace korvo::wallet::db_tasks
