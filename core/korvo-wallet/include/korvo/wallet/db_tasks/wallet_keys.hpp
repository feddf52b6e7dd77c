#pragma once
// Blocking work with the wallet's keys: its seed file and the app data
// sealed to its keys.
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/seed_file.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// App data sealed to the wallet's keys with a fresh salt and nonce.
Result<crypto::Bytes> seal_app_data(const WalletEnv& env, const keychain::Keychain& keys, crypto::ByteView data);
Result<crypto::Bytes> open_app_data(const WalletEnv& env, const keychain::Keychain& keys, crypto::ByteView blob);
/// "password did not unlock the wallet" for a wrong password, "wallet.seed
/// file rejected" for a seed that cannot be used.
Result<keychain::Seed> decrypt_wallet_seed(const WalletEnv& env, const keychain::WalletSeedJson& file,
                                           const crypto::Secret& password);

}  // namespace korvo::wallet::db_tasks
