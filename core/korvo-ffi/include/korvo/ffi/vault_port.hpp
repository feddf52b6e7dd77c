#pragma once
// The vault port: moves the vault blob between the application's secret store
// (item "korvo.vault", standard Base64) and the open wallet's shared slot, and
// the blocking jobs that open and use a vault. The jobs are plain synchronous
// functions; the task runtime runs them on its blocking pool.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi {

namespace misc {
/// Longest stored vault text: the Base64 of the largest blob.
inline constexpr std::size_t kMaxStoredVaultChars = 355520;
/// Decodes a stored vault text; "stored vault is damaged" (secretStore) when
/// it is too long or not standard Base64 with padding.
std::expected<crypto::Bytes, bridge::WalletError> decode_stored_vault(std::string_view text);
std::string encode_stored_vault(crypto::ByteView blob);
}  // namespace misc

namespace vault_port {

/// A vault error as the wallet operations report it: AlreadyExists, NotFound
/// and Decryption get their own kinds, every other one is "secret storage
/// failed" followed by the vault's text.
bridge::WalletError from_vault_error(const keychain::VaultError& e);
bridge::WalletError from_secret_store_error(const keychain::SecretStoreError& e);

/// Fills the shared slot from "korvo.vault" (absent: an empty slot); clean afterwards.
std::expected<void, bridge::WalletError> load_vault(const AppSecretStore& store, keychain::SharedSlot& slot);
/// Writes the slot back to "korvo.vault" when it changed. Only the blob that
/// was written is marked as persisted: a put that lands while the write is in
/// flight keeps the slot dirty for the next persist.
std::expected<void, bridge::WalletError> persist_vault(const AppSecretStore& store, keychain::SharedSlot& slot);

// ---- blocking jobs ----

/// The recovery phrase of the seed in the shared-slot vault.
std::expected<crypto::SecretVec, bridge::WalletError> reveal_phrase(std::shared_ptr<keychain::SharedSlot> slot,
                                                                    const crypto::Secret& password);
/// Success when the password opens the shared-slot vault.
std::expected<void, bridge::WalletError> check_password(std::shared_ptr<keychain::SharedSlot> slot,
                                                        const crypto::Secret& password);
/// Opens a vault from a blob the caller hands in, in a private slot.
std::expected<keychain::UnlockedVault, bridge::WalletError> open_private_vault(
    crypto::Bytes blob, crypto::ByteView password, std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());
/// A new vault in a private slot holding the seed under "wallet/seed".
std::expected<keychain::UnlockedVault, bridge::WalletError> create_private_vault(
    crypto::ByteView password, const keychain::KdfParams& params, const keychain::Seed& seed,
    std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());
/// Reseals a private vault under a new password and parameters.
std::expected<void, bridge::WalletError> change_private_vault_password(keychain::UnlockedVault& vault,
                                                                       const crypto::Secret& new_password,
                                                                       const keychain::KdfParams& params);

}  // namespace vault_port
}  // namespace korvo::ffi
