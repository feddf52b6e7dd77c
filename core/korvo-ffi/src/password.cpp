/*
 * Changes the wallet password by way of a pending vault in the app's store, and settles a change
 * that was cut short when the wallet is next unlocked. A change reseals a private copy, writes it
 * under kVaultNext, proves that the stored text opens and holds the same secrets, and only then
 * overwrites kVault and removes the pending item. Unlocking runs through open_vault, which lets
 * finish_password_change promote, drop or keep a pending vault before kVault is loaded.
 */
#include "korvo/ffi/password.hpp"

#include "korvo/log/log.hpp"

#include <algorithm>

#include "korvo/ffi/pin.hpp"
#include "korvo/ffi/vault_port.hpp"

namespace korvo::ffi {

using keychain::UnlockedVault;
using keychain::VaultError;
using Kind = bridge::WalletErrorKind;

namespace password {
namespace {

bridge::WalletError sstore(std::string_view text) { return boundary::wallet_error_static(Kind::secretStore, text); }

}  // namespace

// A text that does not decode fails with the decoder's error before the password is tried.
std::expected<UnlockedVault, bridge::WalletError> vault_blocking(std::string_view stored_text,
                                                                 const crypto::Secret& password,
                                                                 std::shared_ptr<crypto::RandomSource> rng) {
    auto blob = misc::decode_stored_vault(stored_text);
    if (!blob) return std::unexpected(blob.error());
    return vault_port::open_private_vault(std::move(*blob), keychain::vault::password_bytes(password), std::move(rng));
}

// Best effort: a failed removal is logged and swallowed, so that callers can return their own
// result. A pending vault left behind this way is settled by finish_password_change at a later
// unlock.
void discard_pending_vault(const AppSecretStore& store) {
    if (auto r = secret_store::remove(store, items::kVaultNext); !r)
        korvo::log::emit(korvo::log::Level::Warn, "korvo_ffi::password", "pending vault not deleted",
                         {{"error", "\"" + r.error().message + "\""}});
}

// Expects `resealed` to be sealed for new_password already, and `wallet_vault` to be the open
// wallet it was copied from. Until the write to kVault, each failure discards the pending item and
// leaves the current vault untouched.
std::expected<void, bridge::WalletError> change_password(const AppSecretStore& store, const UnlockedVault& resealed,
                                                         const crypto::Secret& new_password,
                                                         const UnlockedVault& wallet_vault) {
    auto blob = resealed.sealed_blob();
    if (!blob) return std::unexpected(sstore("the new vault was not sealed"));
    const std::string text = misc::encode_stored_vault(*blob);

    // The discard follows even a failed write, because a store may keep a value and still report a
    // failure.
    if (auto w = secret_store::write(store, items::kVaultNext, text); !w) {
        discard_pending_vault(store);
        return w;
    }
    auto back = secret_store::read(store, items::kVaultNext);
    if (!back) {
        discard_pending_vault(store);
        return std::unexpected(back.error());
    }
    // An exact comparison catches a store that cuts or alters long values while the old vault is
    // still in place.
    if (!back->has_value() || **back != text) {
        discard_pending_vault(store);
        return std::unexpected(sstore("the app's store did not keep the new vault"));
    }
    // Opens the text that came back from the store, not the vault in memory, which proves that the
    // new password opens what was really kept.
    auto reopened = vault_blocking(**back, new_password);
    if (!reopened) {
        discard_pending_vault(store);
        return std::unexpected(reopened.error());
    }
    // The first comparison proves the round trip through the store, the second that resealing lost
    // or changed no secret. finish_password_change relies on the second when it promotes a pending
    // vault it cannot compare with the current one.
    if (!reopened->same_secrets(resealed) || !reopened->same_secrets(wallet_vault)) {
        discard_pending_vault(store);
        return std::unexpected(sstore("the new vault does not hold the wallet's secrets"));
    }

    if (auto w = secret_store::write(store, items::kVault, text); !w) {
        // The store may have kept it although it reported a failure.
        auto current = secret_store::read(store, items::kVault);
        if (!current) {
            // Nobody knows which password the store holds now: the pending
            // vault stays, and the next unlock settles the change with
            // whichever password opens.
            return std::unexpected(boundary::wallet_error_static(Kind::secretStore, kOutcomeUnknown));
        }
        // When the store reads back exactly the new text, the reported failure is ignored and the
        // change counts as done. Other content, or none, returns the original write error.
        if (!current->has_value() || **current != text) {
            discard_pending_vault(store);
            return w;
        }
    }
    // Removed last: after an interruption just before this, both items hold the same text, and the
    // next unlock with the new password only has to remove the pending one.
    discard_pending_vault(store);
    return {};
}

// Works on a private copy, so wallet_vault keeps its old sealing until the store has taken the new
// vault. It adopts the copy only after change_password succeeds.
std::expected<void, bridge::WalletError> change_wallet_password(const AppSecretStore& store,
                                                                UnlockedVault& wallet_vault,
                                                                const crypto::Secret& new_password,
                                                                const keychain::KdfParams& params) {
    auto copy = wallet_vault.private_copy();
    if (!copy) return std::unexpected(vault_port::from_vault_error(copy.error()));
    if (auto c = vault_port::change_private_vault_password(*copy, new_password, params); !c)
        return std::unexpected(c.error());
    if (auto r = change_password(store, *copy, new_password, wallet_vault); !r) return std::unexpected(r.error());

    // Taken before the copy is moved into adopt, since the shared slot needs the blob afterwards.
    auto blob = copy->sealed_blob();
    if (auto a = wallet_vault.adopt(std::move(*copy)); !a)
        return std::unexpected(vault_port::from_vault_error(a.error()));
    // The store already holds this blob: the shared slot is clean.
    if (auto shared = std::dynamic_pointer_cast<keychain::SharedSlot>(wallet_vault.storage()); shared && blob)
        shared->load(std::move(*blob));
    return {};
}

}  // namespace password

namespace session {
namespace {

enum class State { Absent, Opened, Wrong, Damaged };

// The vault is set only in the Opened state, and finish_password_change dereferences it on that
// ground.
struct Probe {
    State state{State::Absent};
    std::optional<UnlockedVault> vault;
};

// How a stored text answers the typed password. Only a text that can never
// open (not Base64, cut, not a vault, bounds or payload broken) is damaged;
// a wrong password or a failure to derive leaves it as it is.
Probe probe(const std::optional<std::string>& text, const crypto::Secret& password,
            const std::shared_ptr<crypto::RandomSource>& rng) {
    if (!text) return {};
    auto blob = misc::decode_stored_vault(*text);
    if (!blob) return {State::Damaged, std::nullopt};
    // A private slot of its own keeps a probe from touching the slot the session's wallet will
    // use.
    auto v = keychain::vault::open(std::make_shared<keychain::PrivateSlot>(std::move(*blob)),
                                   keychain::vault::password_bytes(password), rng);
    if (v) return {State::Opened, std::move(*v)};
    switch (v.error().kind) {
        case VaultError::Kind::TooLong:
        case VaultError::Kind::Truncated:
        case VaultError::Kind::NotAVault:
        case VaultError::Kind::KdfParams:
        case VaultError::Kind::CorruptPayload: return {State::Damaged, std::nullopt};
        // Kinds such as UnsupportedVersion land here too: the text did not open, but that does not
        // prove it broken.
        default: return {State::Wrong, std::nullopt};
    }
}

// Compares names, not values, and allows extra ones: {a, b, c} passes for a current {a, c}, while
// {a} does not. The binary search needs names() to be sorted.
bool holds_every_name_of(const UnlockedVault& candidate, const UnlockedVault& current) {
    const auto have = candidate.names();
    for (const auto& name : current.names())
        if (!std::binary_search(have.begin(), have.end(), name)) return false;
    return true;
}

// Unlike discard_pending_vault, a failed removal is returned here, and it ends the unlock in
// open_vault.
std::expected<Settled, bridge::WalletError> drop(const AppSecretStore& store) {
    if (auto r = secret_store::remove(store, items::kVaultNext); !r) return std::unexpected(r.error());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::password", "unfinished password change dropped");
    return Settled::Dropped;
}

// The pending item goes last, so a failure at an earlier step leaves it in the store and the next
// unlock can repeat the promotion. `current` must hold a value when current_damaged is true; probe
// reports Damaged only for a text that exists.
std::expected<Settled, bridge::WalletError> promote(const AppSecretStore& store, const std::string& next,
                                                    const std::optional<std::string>& current, bool current_damaged) {
    if (current_damaged) {
        // Kept aside rather than overwritten.
        if (auto w = secret_store::write(store, items::kVaultDamaged, *current); !w) return std::unexpected(w.error());
    }
    // Equal texts mean the change stopped between writing kVault and removing the pending item, so
    // only the removal is left.
    if (!current || *current != next) {
        if (auto w = secret_store::write(store, items::kVault, next); !w) return std::unexpected(w.error());
    }
    if (auto r = secret_store::remove(store, items::kVaultNext); !r) return std::unexpected(r.error());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::password", "unfinished password change finished");
    return Settled::Finished;
}

}  // namespace

// The typed password decides the outcome. If a change stopped right after the pending write, the
// old password opens only kVault and the pending vault is dropped; the new one opens only the
// pending vault, which is promoted if it holds the seed.
std::expected<Settled, bridge::WalletError> finish_password_change(const AppSecretStore& store,
                                                                   const crypto::Secret& password,
                                                                   std::shared_ptr<crypto::RandomSource> rng) {
    auto next = secret_store::read(store, items::kVaultNext);
    if (!next) return std::unexpected(next.error());
    if (!next->has_value()) return Settled::Nothing;
    auto current = secret_store::read(store, items::kVault);
    if (!current) return std::unexpected(current.error());

    Probe n = probe(*next, password, rng);
    // Decided before the current vault is probed, as no password could make this text useful.
    if (n.state == State::Damaged) return drop(store);
    Probe v = probe(*current, password, rng);

    if (n.state == State::Opened) {
        switch (v.state) {
            case State::Opened:
                // Both open with this password: the pending one replaces the
                // current one only if it holds every secret the current one holds.
                if (holds_every_name_of(*n.vault, *v.vault)) return promote(store, **next, *current, false);
                return drop(store);
            case State::Absent:
            case State::Wrong:
                // The current vault is sealed for the other password and cannot
                // be compared; a pending vault is only ever written after its
                // secrets were checked against the open wallet's, so it is
                // promoted when it holds the seed.
                if (!n.vault->get(keychain::vault::kSeedSecret)) return drop(store);
                return promote(store, **next, *current, false);
            case State::Damaged: return promote(store, **next, *current, true);
        }
    }
    // The password does not open the pending vault.
    if (v.state == State::Opened) return drop(store);
    // The password opened neither vault, as after a typing error. Both items stay, so a later
    // attempt with either password can still settle the change.
    return Settled::Kept;
}

// Settling has to come before load_vault, because a promotion replaces kVault and the slot would
// otherwise be filled with the old text.
std::expected<UnlockedVault, bridge::WalletError> open_vault(const AppSecretStore& store,
                                                             std::shared_ptr<keychain::SharedSlot> slot,
                                                             const crypto::Secret& password,
                                                             std::shared_ptr<crypto::RandomSource> rng) {
    if (auto s = finish_password_change(store, password, rng); !s) return std::unexpected(s.error());
    if (auto l = vault_port::load_vault(store, *slot); !l) return std::unexpected(l.error());
    auto v = keychain::vault::open(std::move(slot), keychain::vault::password_bytes(password), std::move(rng));
    if (!v) return std::unexpected(vault_port::from_vault_error(v.error()));
    return std::move(*v);
}

}  // namespace session
}  // namespace korvo::ffi
