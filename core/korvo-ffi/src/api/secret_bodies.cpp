// Bodies of the calls that make, open and unlock wallets and that use their
// secrets: creation and import with a password or a PIN, opening, password
// and PIN changes, the password check and the recovery phrase. Every check
// of a password or a PIN is a counted attempt behind the wallet's gate.
#include "korvo/log/log.hpp"

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/ffi/attempt.hpp"
#include "korvo/ffi/password.hpp"
#include "korvo/ffi/pin.hpp"
#include "korvo/ffi/vault_port.hpp"
#include "korvo/wallet/wallet.hpp"

#include <filesystem>

namespace korvo::ffi::glue {

namespace asio = boost::asio;
using session::on_blocking_pool;
using session::SeedSource;
using session::Session;
using Kind = bridge::WalletErrorKind;

namespace {

// The value of a step or the error for the application. Pool jobs name it as their return type
// because their branches return different things, such as a plain bool and a std::unexpected,
// which a lambda cannot deduce to one type.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;

/// A secret the vault gave back (a PIN wallet's password) in the secret type.
crypto::Secret secret_of(const crypto::SecretVec& v) {
    // The length is passed along with the pointer, so the bytes need no terminator and may hold
    // zeros. The view points into `v`, which must stay alive until the Secret is built.
    const auto bytes = v.view();
    return crypto::Secret(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Shared end of creation and import with a password. Both callers check the password's length
// first, since nothing here does. `rt` and `store` are references into the caller's coroutine,
// which awaits this one to its end; the config, source and password are taken by value and moved
// on.
asio::awaitable<Result<std::shared_ptr<Session>>> create_session(RuntimeArg& rt, b::WalletConfig config,
                                                                 StoreArg& store, SeedSource source,
                                                                 crypto::Secret password) {
    auto s = co_await Session::open_session(rt.shared(), std::move(config), store.shared(), true);
    if (!s) co_return std::unexpected(s.error());
    // The session is handed out only once its wallet is made. When creation fails, the error goes
    // back and this coroutine's hold on the session ends with it.
    if (auto c = co_await (*s)->create(std::move(source), std::move(password)); !c)
        co_return std::unexpected(c.error());
    co_return *s;
}

/// A password unlock counted behind the wallet's gate.
asio::awaitable<Result<std::shared_ptr<Session>>> open_session(RuntimeArg& rt, b::WalletConfig config, StoreArg& store,
                                                               crypto::Secret password) {
    // The last argument is false here and wherever a call works on a wallet that should exist
    // already; the creating calls pass true.
    auto s = co_await Session::open_session(rt.shared(), std::move(config), store.shared(), false);
    if (!s) co_return std::unexpected(s.error());
    auto session = *s;
    auto opened = co_await attempt::counted<b::Unit>(
        rt->unlock(), session->folder(), session->store(), [&]() -> asio::awaitable<Result<b::Unit>> {
            // The password is moved into the unlock, so this body is good for one run only. The
            // session is opened before the attempt because the gate needs its folder and its
            // store.
            auto u = co_await session->unlock_with_password(std::move(password));
            if (!u) co_return std::unexpected(u.error());
            co_return b::Unit{};
        });
    if (!opened) co_return std::unexpected(opened.error());
    co_return session;
}

/// The PIN check of a session, counted behind its gate: the wallet password.
// The session, the sealed text and the PIN are the caller's: it awaits this
// coroutine to its end, so the references outlive every suspension.
asio::awaitable<Result<pin::PinOpened>> counted_pin(Session& s, const std::string& sealed, const crypto::Secret& pin) {
    // Gives back what the PIN opened, of which the callers use the password. The gate is not kept
    // after the return; a PIN change has to write while it still holds the gate, so it uses
    // `counted_held` instead of this helper.
    co_return co_await attempt::counted<pin::PinOpened>(
        s.runtime().unlock(), s.folder(), s.store(), [&]() -> asio::awaitable<Result<pin::PinOpened>> {
            // The check runs on the blocking pool and not on the coroutine's own thread. The job
            // captures by reference, which holds because the coroutine stays suspended here until
            // the job has ended.
            co_return co_await on_blocking_pool(s.runtime(), [&] { return pin::check_pin(s.store(), sealed, pin); });
        });
}

/// Creation of a PIN wallet: a generated password sealed under the PIN.
asio::awaitable<Result<PinWalletOut>> create_pin_wallet(RuntimeArg& rt, b::WalletConfig config, StoreArg& store,
                                                        SeedSource source, crypto::Secret pin) {
    // A PIN that is too short is refused before a session is opened or the store is read, so this
    // refusal leaves nothing behind.
    if (auto l = session::pin_long_enough(pin); !l) co_return std::unexpected(l.error());
    auto built = co_await Session::open_session(rt.shared(), std::move(config), store.shared(), true);
    if (!built) co_return std::unexpected(built.error());
    auto s = *built;
    const auto& st = s->store();
    // This look at the store must come before the writes further down: they clear the PIN failures
    // and replace the PIN key, which a PIN wallet already in this store would still need.
    auto held = co_await on_blocking_pool(*rt, [&]() -> Result<bool> {
        // Either item counts as a wallet. With `kVault` empty and `kVaultNext` filled, as an
        // interrupted change may leave them, the answer is still true and the creation is refused.
        for (auto item : {items::kVault, items::kVaultNext}) {
            auto v = secret_store::read(st, item);
            // A store that cannot be read is an error and not an empty store; otherwise a failed
            // read would let the creation write over a wallet.
            if (!v) return std::unexpected(v.error());
            if (v->has_value()) return true;
        }
        return false;
    });
    if (!held) co_return std::unexpected(held.error());
    if (*held)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::walletAlreadyExists, "the app's store holds a wallet"));

    // The wallet password is 32 random bytes written as hex, which makes 64 characters of plain
    // text. The user never types it: it can be had again only through the PIN together with the
    // sealed text.
    crypto::SecretBytes<32> raw;
    rt->unlock().rng()->fill(raw.mut());
    std::string hex = crypto::to_hex(raw.view());
    crypto::Secret password(hex);
    // The plain string is overwritten as soon as the password object is built from it, since
    // std::string does not clear its memory when it is freed.
    crypto::wipe(hex.data(), hex.size());
    const auto kdf = rt->unlock().kdf_params;
    auto rng = rt->unlock().rng();
    // Sealing gives two parts that go separate ways: the key into the store below, the sealed text
    // to the application at the end. A later PIN check takes both, so neither part is enough
    // alone.
    auto sealed = co_await on_blocking_pool(*rt, [&] { return pin::seal(password, pin, kdf, rng); });
    if (!sealed) co_return std::unexpected(sealed.error());
    auto stored = co_await on_blocking_pool(*rt, [&]() -> Result<void> {
        // Leftovers go first, so the new wallet starts with no failed attempts and no half-done
        // PIN change. The key is stored before the vault is made: if creation then stops with no
        // vault written, the check above still finds no wallet, and a retry simply stores a new
        // key.
        if (auto r = secret_store::remove(st, items::kPinFailures); !r) return r;
        if (auto r = secret_store::remove(st, items::kPinKeyPending); !r) return r;
        return pin::store_pin_key(st, items::kPinKey, sealed->key);
    });
    if (!stored) co_return std::unexpected(stored.error());
    if (auto c = co_await s->create(std::move(source), std::move(password)); !c) co_return std::unexpected(c.error());
    // The application has to keep the sealed text, as the later PIN calls take it as an argument.
    // The text is moved out last, after every step that can fail.
    co_return PinWalletOut{s, std::move(sealed->sealed_text)};
}

// With a phrase the source becomes a restore; without one it keeps its default kind. The phrase is
// moved out, so the caller's optional still has a value afterwards but must not be read again.
SeedSource source_of(std::optional<crypto::Secret>& phrase) {
    SeedSource src;
    if (phrase) {
        src.kind = SeedSource::Kind::Restore;
        src.phrase = std::move(*phrase);
    }
    return src;
}

// Moves the file text and its password out of the caller's arguments, which must not be used after
// this call.
SeedSource import_source(b::Text& file, crypto::Secret& file_password) {
    SeedSource src;
    src.kind = SeedSource::Kind::Import;
    src.seed_file = std::move(file);
    src.file_password = std::move(file_password);
    return src;
}

}  // namespace

// ---------------------------------------------------------------- creation and opening

BodyResult<b::calls::DodiVoviru_create> Body<b::calls::DodiVoviru_create>::run(RuntimeArg rt, b::WalletConfig config,
                                                                               StoreArg store,
                                                                               b::Opt<SecretArg> mnemonic,
                                                                               SecretArg password) {
    // The length is checked only where a password is set. It comes before the session is opened,
    // so a refusal touches neither the folder nor the store.
    if (auto l = session::password_long_enough(password); !l) co_return std::unexpected(l.error());
    co_return co_await create_session(rt, std::move(config), store, source_of(mnemonic), std::move(password));
}

BodyResult<b::calls::DodiVoviru_create_with_pin> Body<b::calls::DodiVoviru_create_with_pin>::run(
    RuntimeArg rt, b::WalletConfig config, StoreArg store, b::Opt<SecretArg> mnemonic, SecretArg pin) {
    // The PIN's length is checked inside `create_pin_wallet`, which serves the import with a PIN
    // as well.
    co_return co_await create_pin_wallet(rt, std::move(config), store, source_of(mnemonic), std::move(pin));
}

BodyResult<b::calls::DodiVoviru_import_wallet_seed> Body<b::calls::DodiVoviru_import_wallet_seed>::run(
    RuntimeArg rt, b::WalletConfig config, StoreArg store, b::Text file, SecretArg file_password, SecretArg password) {
    // Only the new wallet password has to meet the length rule; the file's own password is passed
    // on as given.
    if (auto l = session::password_long_enough(password); !l) co_return std::unexpected(l.error());
    co_return co_await create_session(rt, std::move(config), store, import_source(file, file_password),
                                      std::move(password));
}

BodyResult<b::calls::DodiVoviru_import_wallet_seed_with_pin>
Body<b::calls::DodiVoviru_import_wallet_seed_with_pin>::run(RuntimeArg rt, b::WalletConfig config, StoreArg store,
                                                            b::Text file, SecretArg file_password, SecretArg pin) {
    co_return co_await create_pin_wallet(rt, std::move(config), store, import_source(file, file_password),
                                         std::move(pin));
}

BodyResult<b::calls::DodiVoviru_open> Body<b::calls::DodiVoviru_open>::run(RuntimeArg rt, b::WalletConfig config,
                                                                           StoreArg store, SecretArg password) {
    // No length check here: a password of whatever length is tried against the wallet and goes
    // through the gate like the others.
    co_return co_await open_session(rt, std::move(config), store, std::move(password));
}

// The PIN first, then the sealed text.
BodyResult<b::calls::DodiVoviru_open_with_pin> Body<b::calls::DodiVoviru_open_with_pin>::run(
    RuntimeArg rt, b::WalletConfig config, StoreArg store, SecretArg pin, b::Text sealed) {
    auto built = co_await Session::open_session(rt.shared(), std::move(config), store.shared(), false);
    if (!built) co_return std::unexpected(built.error());
    auto s = *built;
    // A wrong PIN ends the call here, before the session's unlock is tried.
    auto opened = co_await counted_pin(*s, sealed, pin);
    if (!opened) co_return std::unexpected(opened.error());
    // Only the PIN check counts; the unlock with the password it gave does not.
    if (auto u = co_await s->unlock_with_password(secret_of(opened->password)); !u)
        co_return std::unexpected(u.error());
    co_return s;
}

// ---------------------------------------------------------------- passwords and PINs

BodyResult<b::calls::DodiVoviru_check_password> Body<b::calls::DodiVoviru_check_password>::run(WalletArg w,
                                                                                               SecretArg password) {
    // A locked wallet is refused before the gate, so this refusal is not an attempt.
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    auto checked = co_await attempt::counted<b::Unit>(
        w->runtime().unlock(), w->folder(), w->store(), [&]() -> asio::awaitable<Result<b::Unit>> {
            // Opens the vault kept in the store with the given password and drops the result; the
            // session's own unlocked state is not consulted for the answer.
            auto v = co_await on_blocking_pool(w->runtime(), [&] { return w->stored_vault(password); });
            if (!v) co_return std::unexpected(v.error());
            co_return b::Unit{};
        });
    // Three outcomes: the vault opened gives true, the kind `wrongPassword` gives false, and
    // everything else stays an error. A store that fails to answer is thus never shown to the user
    // as a wrong password.
    if (checked) co_return true;
    if (checked.error().kind == Kind::wrongPassword) co_return false;
    co_return std::unexpected(checked.error());
}

BodyResult<b::calls::DodiVoviru_mnemonic> Body<b::calls::DodiVoviru_mnemonic>::run(WalletArg w, SecretArg password) {
    // Being unlocked is not enough to see the phrase: the password is asked for again, and that
    // check is counted.
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    auto phrase = co_await attempt::counted<crypto::SecretVec>(
        w->runtime().unlock(), w->folder(), w->store(), [&]() -> asio::awaitable<Result<crypto::SecretVec>> {
            co_return co_await on_blocking_pool(w->runtime(), [&] { return w->reveal_phrase(password); });
        });
    if (!phrase) co_return std::unexpected(phrase.error());
    co_return std::move(*phrase);
}

BodyResult<b::calls::DodiVoviru_mnemonic_with_pin> Body<b::calls::DodiVoviru_mnemonic_with_pin>::run(WalletArg w,
                                                                                                     SecretArg pin,
                                                                                                     b::Text sealed) {
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    auto opened = co_await counted_pin(*w, sealed, pin);
    if (!opened) co_return std::unexpected(opened.error());
    // Kept as a local of the coroutine because the pool job below refers to it. The reveal runs
    // outside the gate, so one call makes one counted attempt, that of the PIN.
    const crypto::Secret password = secret_of(opened->password);
    auto phrase = co_await on_blocking_pool(w->runtime(), [&] { return w->reveal_phrase(password); });
    if (!phrase) co_return std::unexpected(phrase.error());
    co_return std::move(*phrase);
}

BodyResult<b::calls::DodiVoviru_change_password> Body<b::calls::DodiVoviru_change_password>::run(
    WalletArg w, SecretArg old_password, SecretArg new_password) {
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    // The checks that do not depend on the old password come before the attempt: a new password
    // that is too short, or a PIN wallet, costs the user no try.
    if (auto l = session::password_long_enough(new_password); !l) co_return std::unexpected(l.error());
    // A stored PIN key is what marks a PIN wallet. Its password is a generated one that the user
    // does not know, and the application's sealed text holds it, so changing it here would leave
    // that text with an outdated password.
    auto key = co_await on_blocking_pool(w->runtime(), [&] { return secret_store::read(w->store(), items::kPinKey); });
    if (!key) co_return std::unexpected(key.error());
    if (key->has_value())
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::unsupported, "a pin wallet changes its pin, not its password"));
    // Unlike `counted`, this hands back the result in `out` together with the gate, which stays
    // taken for as long as `held` lives. `held` must therefore not be dropped before the new
    // password is stored.
    auto held = co_await attempt::counted_held<keychain::UnlockedVault>(
        w->runtime().unlock(), w->folder(), w->store(), [&]() -> asio::awaitable<Result<keychain::UnlockedVault>> {
            co_return co_await on_blocking_pool(w->runtime(), [&] { return w->stored_vault(old_password); });
        });
    if (!held.out) co_return std::unexpected(held.out.error());
    // Still behind the gate: nothing else of this wallet unlocks meanwhile.
    const auto kdf = w->runtime().unlock().kdf_params;
    // The vault opened by the attempt is passed on, so the old password is not asked for a second
    // time between the check and the change.
    auto changed = co_await on_blocking_pool(
        w->runtime(), [&] { return password::change_wallet_password(w->store(), *held.out, new_password, kdf); });
    if (!changed) co_return std::unexpected(changed.error());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::wallet", "wallet password changed");
    co_return b::Unit{};
}

// First half of a PIN change. The wallet password stays as it is and is only sealed anew; the new
// key is written as pending and the new sealed text returned. The application saves that text and
// then calls the confirmation, which finishes the change.
BodyResult<b::calls::DodiVoviru_change_pin> Body<b::calls::DodiVoviru_change_pin>::run(WalletArg w, b::Text sealed,
                                                                                       SecretArg current_pin,
                                                                                       SecretArg new_pin) {
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    if (auto l = session::pin_long_enough(new_pin); !l) co_return std::unexpected(l.error());
    auto held = co_await attempt::counted_held<pin::PinOpened>(
        w->runtime().unlock(), w->folder(), w->store(), [&]() -> asio::awaitable<Result<pin::PinOpened>> {
            co_return co_await on_blocking_pool(w->runtime(),
                                                [&] { return pin::check_pin(w->store(), sealed, current_pin); });
        });
    if (!held.out) co_return std::unexpected(held.out.error());
    const crypto::Secret password = secret_of(held.out->password);
    const auto kdf = w->runtime().unlock().kdf_params;
    auto rng = w->runtime().unlock().rng();
    // The steps run as one pool job while `held` keeps the gate. Each failure returns at once, and
    // the store is not written before the vault has opened and the new sealing has succeeded.
    auto renewed = co_await on_blocking_pool(w->runtime(), [&]() -> Result<std::string> {
        // The password the PIN gave must open the stored vault.
        if (auto v = w->stored_vault(password); !v) return std::unexpected(v.error());
        auto next = pin::seal(password, new_pin, kdf, rng);
        if (!next) return std::unexpected(next.error());
        // A change whose confirmation never ran is completed first.
        if (held.out->pending_key)
            if (auto r = pin::store_pin_key(w->store(), items::kPinKey, *held.out->pending_key); !r)
                return std::unexpected(r.error());
        // The pending key is replaced only after an earlier one was moved to its regular place.
        // Example: key B is pending and the application already holds text B, but never confirmed.
        // The next change stores B as `kPinKey` and then writes C as pending, so text B keeps its
        // key until text C is saved.
        if (auto r = pin::write_pending_pin_key(w->store(), next->key, next->sealed_text); !r)
            return std::unexpected(r.error());
        // Moved only now, because the write above still reads the text.
        return std::move(next->sealed_text);
    });
    if (!renewed) co_return std::unexpected(renewed.error());
    co_return std::move(*renewed);
}

BodyResult<b::calls::DodiVoviru_confirm_pin_change> Body<b::calls::DodiVoviru_confirm_pin_change>::run(WalletArg w,
                                                                                                       b::Text sealed) {
    if (auto u = w->require_unlocked(); !u) co_return std::unexpected(u.error());
    // No PIN is tried here, so nothing is counted; the gate is taken directly, by the wallet's
    // folder, to keep attempts and PIN changes of the same wallet out while the keys are switched.
    auto gate = w->runtime().unlock().pin_gates().for_wallet(w->folder());
    // `held` is not read again, but its lifetime is what keeps the gate taken until the coroutine
    // ends.
    auto held = co_await gate->acquire();
    auto done = co_await on_blocking_pool(w->runtime(), [&] { return pin::confirm_pin_change(w->store(), sealed); });
    if (!done) co_return std::unexpected(done.error());
    co_return b::Unit{};
}

// ---------------------------------------------------------------- wallets that are not open

BodyResult<b::calls::wallet_exists> Body<b::calls::wallet_exists>::run(RuntimeArg rt, StoreArg store) {
    // A pending vault of an interrupted change is a wallet too.
    co_return co_await on_blocking_pool(*rt, [&]() -> Result<bool> {
        for (auto item : {items::kVault, items::kVaultNext}) {
            auto v = secret_store::read(*store, item);
            // An unreadable store gives an error and not false, so the application does not offer
            // to create a wallet where one may exist.
            if (!v) return std::unexpected(v.error());
            if (v->has_value()) return true;
        }
        return false;
    });
}

BodyResult<b::calls::delete_wallet> Body<b::calls::delete_wallet>::run(RuntimeArg rt, b::WalletConfig config,
                                                                       StoreArg store) {
    // Deletion needs no password and no session. The folder's lock stays in this coroutine until
    // it ends, so it covers the removal of the files as well as that of the store items.
    auto lock = co_await session::prepare_wallet_dir(rt.shared(), config.data_dir);
    if (!lock) co_return std::unexpected(lock.error());
    const std::string folder = (*lock)->path();
    // The database files go first, the store items after them: a deletion
    // cut off half-way leaves the vault, so the wallet still exists (its seed
    // with it) and the deletion can run again; a wallet never disappears
    // from the store while its database stays behind.
    auto removed = co_await on_blocking_pool(*rt, [&] { return session::delete_wallet_database(folder); });
    if (!removed) co_return std::unexpected(removed.error());
    auto done = co_await on_blocking_pool(*rt, [&]() -> Result<void> {
        // The vaults go before the PIN items: a deletion that stops in between never leaves a
        // vault whose PIN key is already gone. If only the second removal fails, `kVaultNext`
        // still makes `wallet_exists` answer true.
        for (auto item : {items::kVault, items::kVaultNext})
            if (auto r = secret_store::remove(*store, item); !r) return r;
        return pin::forget_pin(*store);
    });
    if (!done) co_return std::unexpected(done.error());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::wallet", "wallet deleted");
    co_return b::Unit{};
}

// Sets a new password without the old one: the recovery phrase, checked against the wallet's
// database, takes its place. The session is opened for its wallet and store and is never unlocked
// or returned.
BodyResult<b::calls::reset_password> Body<b::calls::reset_password>::run(RuntimeArg rt, b::WalletConfig config,
                                                                         StoreArg store, SecretArg phrase,
                                                                         SecretArg new_password) {
    if (auto l = session::password_long_enough(new_password); !l) co_return std::unexpected(l.error());
    auto built = co_await Session::open_session(rt.shared(), std::move(config), store.shared(), false);
    if (!built) co_return std::unexpected(built.error());
    auto s = *built;
    // A reference into the session, valid while `s` lives; the pool job below uses it.
    auto& w = s->wallet();
    auto proved = co_await on_blocking_pool(*rt, [&]() -> Result<keychain::Seed> {
        auto check = wallet::lifecycle::check_phrase(phrase, w.config(), w.base_env());
        if (!check) {
            // A database that belongs to another phrase is told apart from other failures, so the
            // user learns that the phrase is wrong and not that the wallet is broken.
            if (check.error() == wallet::WalletError::foreign_database())
                return std::unexpected(boundary::wallet_error_static(
                    Kind::phraseMismatch, "the recovery phrase is not the phrase of this wallet"));
            return std::unexpected(boundary::from_wallet(check.error()));
        }
        // Only `Proven` goes on. Without a database, or with one that holds no proof, the reset is
        // refused, because otherwise the store could receive the seed of a different wallet.
        switch (*check) {
            case wallet::lifecycle::PhraseCheck::Proven: break;
            case wallet::lifecycle::PhraseCheck::NoDatabase:
                return std::unexpected(boundary::wallet_error_static(
                    Kind::walletNotFound, "the wallet directory holds no wallet database to check the phrase against"));
            case wallet::lifecycle::PhraseCheck::Undecided:
                return std::unexpected(boundary::wallet_error_static(
                    Kind::walletNotFound,
                    "the wallet database holds nothing that proves the phrase: delete the wallet and restore it"));
        }
        // The seed for the new vault is derived from the same phrase that was just proved.
        auto seed = keychain::mnemonic::parse_typed_phrase(phrase);
        if (!seed) return std::unexpected(boundary::from_wallet(wallet::WalletError::mnemonic(seed.error().message())));
        return std::move(*seed);
    });
    if (!proved) co_return std::unexpected(proved.error());
    const auto kdf = rt->unlock().kdf_params;
    auto rng = rt->unlock().rng();
    auto stored = co_await on_blocking_pool(*rt, [&]() -> Result<void> {
        // The new vault is built in full before the store is touched, so a failure here leaves the
        // old vault and the PIN items as they were.
        auto v = vault_port::create_private_vault(keychain::vault::password_bytes(new_password), kdf, *proved, rng);
        if (!v) return std::unexpected(v.error());
        // With its PIN items gone, a former PIN wallet is a password wallet from here on;
        // `change_password` would refuse it while a PIN key was still stored.
        if (auto r = pin::forget_pin(s->store()); !r) return r;
        // The new vault is passed in both places, since no vault opened with the old password
        // exists in this call.
        return password::change_password(s->store(), *v, new_password, *v);
    });
    if (!stored) co_return std::unexpected(stored.error());
    korvo::log::emit(korvo::log::Level::Info, "korvo_ffi::wallet", "wallet password reset");
    co_return b::Unit{};
}

}  // namespace korvo::ffi::glue
