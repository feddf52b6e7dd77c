#pragma once
// Password change in two phases through "korvo.vault-next" (the application's
// store has no transactions), and the settling of a change that was
// interrupted, run when a wallet is opened.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/random.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi {

namespace password {

/// Decodes a stored vault text and opens it (blocking).
std::expected<keychain::UnlockedVault, bridge::WalletError> vault_blocking(
    std::string_view stored_text, const crypto::Secret& password,
    std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

/// The write-and-verify sequence: "korvo.vault-next" is written, read back,
/// opened with the new password and compared with the wallet's secrets
/// (those of `wallet_vault`, and those the resealed copy holds) before
/// "korvo.vault" is replaced; then the pending item is removed.
std::expected<void, bridge::WalletError> change_password(const AppSecretStore& store,
                                                         const keychain::UnlockedVault& resealed,
                                                         const crypto::Secret& new_password,
                                                         const keychain::UnlockedVault& wallet_vault);

/// Deletes "korvo.vault-next"; a failure is logged and swallowed.
void discard_pending_vault(const AppSecretStore& store);

/// The text of a change whose last write was reported failed and whose
/// read-back failed too (kind secretStore).
inline constexpr std::string_view kOutcomeUnknown =
    "the app's store may or may not hold the new password: the next unlock takes the one that opens";

/// Changes the password of an open wallet: reseals a private copy under the
/// new password, runs the write-and-verify sequence, and on success lets the
/// open vault take the new key so later changes seal for the new password.
/// (A PIN wallet changes its PIN instead; the caller refuses it.)
std::expected<void, bridge::WalletError> change_wallet_password(const AppSecretStore& store,
                                                                keychain::UnlockedVault& wallet_vault,
                                                                const crypto::Secret& new_password,
                                                                const keychain::KdfParams& params);

}  // namespace password

namespace session {

enum class Settled {
    Nothing,   // no pending vault
    Finished,  // the pending vault became "korvo.vault"
    Dropped,   // the pending vault was removed
    Kept,      // the password opened neither vault: both left as they are
};

/// Settles an unfinished password change with the password the user typed.
std::expected<Settled, bridge::WalletError> finish_password_change(
    const AppSecretStore& store, const crypto::Secret& password,
    std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

/// Opening a wallet's vault: settle an unfinished change, load "korvo.vault"
/// into the shared slot and open it with the password.
std::expected<keychain::UnlockedVault, bridge::WalletError> open_vault(
    const AppSecretStore& store, std::shared_ptr<keychain::SharedSlot> slot, const crypto::Secret& password,
    std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

}  // namespace session
}  // namespace korvo::ffi
