#include "korvo/ffi/pin.hpp"

#include <sodium.h>

#include <algorithm>
#include <spdlog/spdlog.h>

#include "base64.hpp"
#include "korvo/ffi/vault_port.hpp"

namespace korvo::ffi::pin {

using keychain::VaultError;
using Kind = WalletErrorKind;

namespace {

WalletError damaged_key() {
    return boundary::wallet_error_static(Kind::secretStore, "the pin key in the app's store is damaged");
}
WalletError no_key() { return boundary::wallet_error_static(Kind::secretStore, "the app's store holds no pin key"); }
WalletError damaged_text() { return boundary::wallet_error_static(Kind::invalidArgument, "sealed text is damaged"); }
WalletError wrong_pin() { return boundary::wallet_error_static(Kind::wrongPassword, "pin did not open the sealed text"); }
WalletError sealing_failed() { return boundary::wallet_error_static(Kind::panic, "sealing failed inside korvo"); }

std::expected<std::optional<PinKey>, WalletError> read_key_item(const AppSecretStore& store, std::string_view item) {
    auto text = secret_store::read(store, item);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value()) return std::optional<PinKey>{};
    std::string& t = **text;
    auto bytes = b64::decode(t);
    crypto::wipe(t.data(), t.size());
    if (!bytes) return std::unexpected(damaged_key());
    const crypto::SecretVec raw(std::move(*bytes));
    if (raw.size() != kPinKeyLen) return std::unexpected(damaged_key());
    return std::optional<PinKey>(PinKey(raw.view()));
}

// PIN key ‖ PIN bytes, the password of the sealed text.
crypto::SecretVec combined(const PinKey& key, std::string_view pin) {
    crypto::Bytes buf(kPinKeyLen + pin.size());
    std::copy(key.data(), key.data() + kPinKeyLen, buf.begin());
    std::copy(pin.begin(), pin.end(), buf.begin() + kPinKeyLen);
    return crypto::SecretVec(std::move(buf));
}

// The failure of opening a sealed text, as step 5 of an attempt reports it.
WalletError from_open_error(const VaultError& e) {
    switch (e.kind) {
        case VaultError::Kind::Decryption: return wrong_pin();
        case VaultError::Kind::NotFound:
        case VaultError::Kind::TooLong:
        case VaultError::Kind::Truncated:
        case VaultError::Kind::NotAVault:
        case VaultError::Kind::UnsupportedVersion:
        case VaultError::Kind::UnsupportedKdf:
        case VaultError::Kind::CorruptPayload: return damaged_text();
        default: return boundary::wallet_error_new(Kind::other, e.message());
    }
}

template <typename F>
auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return std::unexpected(sealing_failed());
    }
}

// Opens the text with the key, then with the pending key when the first one is wrong.
std::expected<PinOpened, WalletError> try_keys(std::string_view sealed_text, const PinKey& key,
                                               const std::optional<PinKey>& pending, std::string_view pin) {
    auto first = open_pin_text(sealed_text, key, pin);
    if (first) return PinOpened{std::move(*first), false};
    if (first.error().kind != Kind::wrongPassword || !pending) return std::unexpected(first.error());
    auto second = open_pin_text(sealed_text, *pending, pin);
    if (second) return PinOpened{std::move(*second), true};
    return std::unexpected(second.error());
}

std::int64_t now_ns(const UnlockRuntime& rt) { return rt.clock().now().as_nanos(); }

}  // namespace

std::expected<void, WalletError> store_pin_key(const AppSecretStore& store, std::string_view item, const PinKey& key) {
    std::string text = b64::encode(key.view());
    auto w = secret_store::write(store, item, text);
    crypto::wipe(text.data(), text.size());
    return w;
}

std::expected<std::optional<PinKey>, WalletError> read_pin_key(const AppSecretStore& store) {
    return read_key_item(store, items::kPinKey);
}

std::expected<std::optional<PinKey>, WalletError> read_pending_pin_key(const AppSecretStore& store) {
    return read_key_item(store, items::kPinKeyPending);
}

std::uint32_t parse_failures(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return kDamagedCounter;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDamagedCounter;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > UINT32_MAX) return kDamagedCounter;
    }
    return static_cast<std::uint32_t>(v);
}

std::expected<std::uint32_t, WalletError> read_failures(const AppSecretStore& store) {
    auto text = secret_store::read(store, items::kPinFailures);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value()) return 0u;
    return parse_failures(**text);
}

std::expected<void, WalletError> write_failures(const AppSecretStore& store, std::uint32_t count) {
    if (count == 0) return secret_store::remove(store, items::kPinFailures);
    return secret_store::write(store, items::kPinFailures, std::to_string(count));
}

std::expected<std::string, WalletError> seal_pin_text(const PinKey& key, std::string_view pin, std::string_view password,
                                                      const keychain::KdfParams& params,
                                                      std::shared_ptr<crypto::RandomSource> rng) {
    return guarded([&]() -> std::expected<std::string, WalletError> {
        const auto slot = std::make_shared<keychain::PrivateSlot>();
        const auto pw = combined(key, pin);
        // Creating checks the parameters against what an open accepts, so a
        // sealed text is never made that no PIN could open again.
        auto v = keychain::vault::create(slot, pw.view(), params, std::move(rng));
        if (!v) return std::unexpected(boundary::wallet_error_new(Kind::invalidArgument, v.error().message()));
        if (auto put = v->put(keychain::vault::kWalletPasswordSecret, keychain::vault::password_bytes(password)); !put)
            return std::unexpected(boundary::wallet_error_new(Kind::invalidArgument, put.error().message()));
        auto blob = v->sealed_blob();
        if (!blob) return std::unexpected(sealing_failed());
        return b64::encode(*blob);
    });
}

std::expected<crypto::SecretVec, WalletError> open_pin_text(std::string_view sealed_text, const PinKey& key,
                                                            std::string_view pin) {
    return guarded([&]() -> std::expected<crypto::SecretVec, WalletError> {
        if (sealed_text.size() > misc::kMaxStoredVaultChars) return std::unexpected(damaged_text());
        auto blob = b64::decode(sealed_text);
        if (!blob) return std::unexpected(damaged_text());
        const auto pw = combined(key, pin);
        auto v = keychain::vault::open(std::make_shared<keychain::PrivateSlot>(std::move(*blob)), pw.view());
        if (!v) return std::unexpected(from_open_error(v.error()));
        auto password = v->get(keychain::vault::kWalletPasswordSecret);
        if (!password) return std::unexpected(damaged_text());
        return std::move(*password);
    });
}

std::expected<SealedPin, WalletError> seal(std::string_view password, std::string_view pin,
                                           const keychain::KdfParams& params,
                                           std::shared_ptr<crypto::RandomSource> rng) {
    SealedPin out;
    if (sodium_init() < 0)
        return std::unexpected(boundary::wallet_error_static(Kind::other, "the operating system's random source failed"));
    rng->fill(out.key.mut());
    auto text = seal_pin_text(out.key, pin, password, params, std::move(rng));
    if (!text) return std::unexpected(text.error());
    out.sealed_text = std::move(*text);
    return out;
}

std::expected<PinOpened, WalletError> open_with_pin(UnlockRuntime& runtime, const std::string& wallet_key,
                                                    const AppSecretStore& store, std::string_view sealed_text,
                                                    std::string_view pin) {
    const auto gate = runtime.pin_gates().for_wallet(wallet_key);
    std::int64_t start_ns = 0;
    {
        // Count the attempt before anything else, so an interrupted one still
        // counts, and take its place after the attempts already waiting.
        std::lock_guard lock(gate->mu);
        auto f = read_failures(store);
        if (!f) return std::unexpected(f.error());
        const std::uint32_t raised = *f == kDamagedCounter ? kDamagedCounter : *f + 1;
        if (auto w = write_failures(store, raised); !w) return std::unexpected(w.error());
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(runtime.pin_policy.delay(*f)).count();
        const std::int64_t from = std::max(now_ns(runtime), gate->next_start_ns);
        start_ns = from > INT64_MAX - wait ? INT64_MAX : from + wait;
        gate->next_start_ns = start_ns;
    }
    // The back-off is waited out holding nothing: other attempts can queue and
    // other wallets are not touched.
    if (const std::int64_t now = now_ns(runtime); now < start_ns)
        runtime.sleeper().sleep_for(std::chrono::nanoseconds(start_ns - now));

    std::lock_guard lock(gate->mu);
    auto outcome = [&]() -> std::expected<PinOpened, WalletError> {
        auto key = read_pin_key(store);
        if (!key) return std::unexpected(key.error());
        if (!key->has_value()) return std::unexpected(no_key());
        auto pending = read_pending_pin_key(store);
        if (!pending) return std::unexpected(pending.error());
        return try_keys(sealed_text, **key, *pending, pin);
    }();

    if (outcome) {
        // A counter that cannot be cleared stays raised: the unlock still
        // succeeds, the next attempt only waits longer.
        if (auto w = write_failures(store, 0); !w) spdlog::warn("pin failure counter not cleared error=\"{}\"", w.error().message);
        return outcome;
    }
    const Kind kind = outcome.error().kind;
    if (kind != Kind::wrongPassword && kind != Kind::secretStore) {
        // The attempt does not count: take back this attempt's raise (and only
        // it, should other attempts have raised the counter meanwhile).
        auto current = read_failures(store);
        if (current && *current != kDamagedCounter && *current > 0) (void)write_failures(store, *current - 1);
    }
    return outcome;
}

std::expected<void, WalletError> forget_pin(const AppSecretStore& store) {
    if (auto r = secret_store::remove(store, items::kPinKey); !r) return r;
    if (auto r = secret_store::remove(store, items::kPinKeyPending); !r) return r;
    return secret_store::remove(store, items::kPinFailures);
}

std::expected<void, WalletError> confirm_pin_change(const AppSecretStore& store, std::string_view sealed_text,
                                                    std::string_view pin) {
    const auto not_pending = [] {
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "sealed text is not the text of the pending pin change"));
    };
    auto pending = read_pending_pin_key(store);
    if (!pending) return std::unexpected(pending.error());
    if (!pending->has_value()) return not_pending();
    auto opened = open_pin_text(sealed_text, **pending, pin);
    if (!opened) {
        if (opened.error().kind == Kind::wrongPassword || opened.error().kind == Kind::invalidArgument) return not_pending();
        return std::unexpected(opened.error());
    }
    if (auto w = store_pin_key(store, items::kPinKey, **pending); !w) return w;
    return secret_store::remove(store, items::kPinKeyPending);
}

}  // namespace korvo::ffi::pin
