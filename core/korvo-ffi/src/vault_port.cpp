/*
 * Moves an encrypted vault between the application's secret store, where it is text, and an
 * in-memory slot, and runs password work on such slots. A shared slot is filled by load_vault,
 * used by the phrase and password jobs, and written back by persist_vault when it has unsaved
 * changes. Private vaults live in a slot of their own and never touch the application's store
 * here. Jobs that open, create or re-key a vault check the random source first and turn exceptions
 * into errors; loading and persisting have no such guard. Failures leave as WalletError values.
 */
#include "korvo/ffi/vault_port.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include "base64.hpp"

namespace korvo::ffi {

using keychain::SharedSlot;
using keychain::UnlockedVault;
using keychain::VaultError;
using Kind = bridge::WalletErrorKind;

namespace misc {

std::expected<crypto::Bytes, bridge::WalletError> decode_stored_vault(std::string_view text) {
    const auto damaged = [] {
        return std::unexpected(boundary::wallet_error_static(Kind::secretStore, "stored vault is damaged"));
    };
    // The length is checked before decoding, so an oversized text costs no decoding work. A text
    // of exactly kMaxStoredVaultChars still passes, and both failures give the same error.
    if (text.size() > kMaxStoredVaultChars) return damaged();
    auto bytes = b64::decode(text);
    if (!bytes) return damaged();
    return std::move(*bytes);
}

std::string encode_stored_vault(crypto::ByteView blob) { return b64::encode(blob); }

}  // namespace misc

namespace vault_port {
namespace {

bridge::WalletError job_failed() { return boundary::wallet_error_static(Kind::panic, "vault failed inside korvo"); }

// The random generator of a job; the operating system's source must be usable.
std::expected<void, bridge::WalletError> random_ready() {
    if (!korvo::crypto::sodium_ready())
        return std::unexpected(
            boundary::wallet_error_static(Kind::other, "the operating system's random source failed"));
    return {};
}

// Runs a job body so that nothing thrown leaves it.
template <typename F>
auto guarded(F&& body) -> decltype(body()) {
    // The body's return type must be an expected with WalletError as its error, since the catch
    // branch answers with one. Locals of the body are already destroyed by then, and the
    // exception's own text is not passed on.
    try {
        return body();
    } catch (...) {
        return std::unexpected(job_failed());
    }
}

}  // namespace

// Three kinds get a fixed text and a kind of their own that callers can tell apart; the rest
// become secretStore and carry the cause's message, which wallet_error_new reduces to one line.
bridge::WalletError from_vault_error(const VaultError& e) {
    switch (e.kind) {
        case VaultError::Kind::AlreadyExists:
            return boundary::wallet_error_static(Kind::walletAlreadyExists,
                                                 "a wallet already exists in this secret storage");
        case VaultError::Kind::NotFound:
            return boundary::wallet_error_static(Kind::walletNotFound, "no wallet exists in this secret storage");
        case VaultError::Kind::Decryption:
            return boundary::wallet_error_static(Kind::wrongPassword, "password did not unlock the wallet");
        default: return boundary::wallet_error_new(Kind::secretStore, "secret storage failed: " + e.message());
    }
}

bridge::WalletError from_secret_store_error(const keychain::SecretStoreError& e) {
    return boundary::wallet_error_new(Kind::secretStore, "secret storage failed: " + e.message());
}

// An absent vault is a success: the slot is loaded as empty. If reading or decoding fails, the
// slot is not touched and keeps what it held.
std::expected<void, bridge::WalletError> load_vault(const AppSecretStore& store, SharedSlot& slot) {
    auto text = secret_store::read(store, items::kVault);
    if (!text) return std::unexpected(text.error());
    // Two layers: the outer one tells whether the store answered, the inner one whether it had an
    // entry.
    if (!text->has_value()) {
        slot.load(std::nullopt);
        return {};
    }
    auto blob = misc::decode_stored_vault(**text);
    if (!blob) return std::unexpected(blob.error());
    slot.load(std::move(*blob));
    return {};
}

std::expected<void, bridge::WalletError> persist_vault(const AppSecretStore& store, SharedSlot& slot) {
    auto snapshot = slot.dirty_snapshot();
    // With nothing unsaved, the store is not called at all.
    if (!snapshot) return {};
    const std::string text = misc::encode_stored_vault(snapshot->blob);
    // A failed write returns before mark_persisted, so the slot is never told that an unsaved
    // state was stored.
    if (auto w = secret_store::write(store, items::kVault, text); !w) return w;
    // Marks the generation that was written, not the slot's current one. If the snapshot was
    // generation 4 and the slot moved to 5 during the write, only 4 is reported as stored.
    slot.mark_persisted(snapshot->generation);
    return {};
}

// Opens the vault with the password, reads the entropy under kSeedSecret and derives the words
// from it; the phrase itself is not what create_private_vault stores.
std::expected<crypto::SecretVec, bridge::WalletError> reveal_phrase(std::shared_ptr<SharedSlot> slot,
                                                                    const crypto::Secret& password) {
    return guarded([&]() -> std::expected<crypto::SecretVec, bridge::WalletError> {
        if (auto r = random_ready(); !r) return std::unexpected(r.error());
        auto v = keychain::vault::open(std::move(slot), keychain::vault::password_bytes(password));
        if (!v) return std::unexpected(from_vault_error(v.error()));
        auto name = keychain::vault::secret_name(keychain::vault::kSeedSecret);
        if (!name) return std::unexpected(boundary::wallet_error_new(Kind::secretStore, name.error().message()));
        auto entropy = v->get(*name);
        if (!entropy) return std::unexpected(boundary::wallet_error_static(Kind::walletNotFound, "no seed is stored"));
        auto seed = keychain::mnemonic::entropy_from_bytes(entropy->view());
        if (!seed) return std::unexpected(boundary::wallet_error_static(Kind::secretStore, "stored seed is malformed"));
        auto phrase = keychain::mnemonic::phrase_of(*seed);
        // An empty phrase counts as a malformed seed, so success always carries words.
        if (phrase.empty())
            return std::unexpected(boundary::wallet_error_static(Kind::secretStore, "stored seed is malformed"));
        return phrase;
    });
}

// The password is proved by opening the vault; the unlocked vault is dropped at once and only the
// outcome is returned.
std::expected<void, bridge::WalletError> check_password(std::shared_ptr<SharedSlot> slot,
                                                        const crypto::Secret& password) {
    return guarded([&]() -> std::expected<void, bridge::WalletError> {
        if (auto r = random_ready(); !r) return r;
        auto v = keychain::vault::open(std::move(slot), keychain::vault::password_bytes(password));
        if (!v) return std::unexpected(from_vault_error(v.error()));
        return {};
    });
}

std::expected<UnlockedVault, bridge::WalletError> open_private_vault(crypto::Bytes blob, crypto::ByteView password,
                                                                     std::shared_ptr<crypto::RandomSource> rng) {
    return guarded([&]() -> std::expected<UnlockedVault, bridge::WalletError> {
        if (auto r = random_ready(); !r) return std::unexpected(r.error());
        // The new slot takes over the blob, so later changes to this vault stay in memory until
        // the caller stores them.
        auto v =
            keychain::vault::open(std::make_shared<keychain::PrivateSlot>(std::move(blob)), password, std::move(rng));
        if (!v) return std::unexpected(from_vault_error(v.error()));
        // The value is moved into a new expected because the vault's result has a different error
        // type.
        return std::move(*v);
    });
}

std::expected<UnlockedVault, bridge::WalletError> create_private_vault(crypto::ByteView password,
                                                                       const keychain::KdfParams& params,
                                                                       const keychain::Seed& seed,
                                                                       std::shared_ptr<crypto::RandomSource> rng) {
    return guarded([&]() -> std::expected<UnlockedVault, bridge::WalletError> {
        if (auto r = random_ready(); !r) return std::unexpected(r.error());
        auto v = keychain::vault::create(std::make_shared<keychain::PrivateSlot>(), password, params, std::move(rng));
        if (!v) return std::unexpected(from_vault_error(v.error()));
        // Stored under the name reveal_phrase reads. If this fails, the caller gets the error and
        // no half-filled vault.
        if (auto put = v->put(keychain::vault::kSeedSecret, seed.view()); !put)
            return std::unexpected(from_secret_store_error(put.error()));
        return std::move(*v);
    });
}

// Works on the caller's unlocked vault in place and writes nothing to the application's store.
std::expected<void, bridge::WalletError> change_private_vault_password(UnlockedVault& vault,
                                                                       const crypto::Secret& new_password,
                                                                       const keychain::KdfParams& params) {
    return guarded([&]() -> std::expected<void, bridge::WalletError> {
        if (auto r = random_ready(); !r) return r;
        if (auto c = vault.change_password(keychain::vault::password_bytes(new_password), params); !c)
            return std::unexpected(from_vault_error(c.error()));
        return {};
    });
}

}  // namespace vault_port
}  // namespace korvo::ffi
