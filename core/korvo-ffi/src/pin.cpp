/*
 * Seals the wallet password under a random key joined with the user's PIN, so that neither the
 * sealed text nor the PIN is enough without the key in the app's store. The sealed text itself is
 * handed in by the caller on each call. During a PIN change a second, pending key sits in the
 * store beside a digest of its sealed text: check_pin falls back to that key, and
 * confirm_pin_change makes it the current one. The failure count is kept in the same store, where
 * an absent item means zero.
 */
#include "korvo/ffi/pin.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <algorithm>

#include "base64.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/ffi/vault_port.hpp"

namespace korvo::ffi::pin {

using keychain::VaultError;
using Kind = bridge::WalletErrorKind;

namespace {

bridge::WalletError damaged_key() {
    return boundary::wallet_error_static(Kind::secretStore, "the pin key in the app's store is damaged");
}
bridge::WalletError no_key() {
    return boundary::wallet_error_static(Kind::secretStore, "the app's store holds no pin key");
}
bridge::WalletError damaged_text() {
    return boundary::wallet_error_static(Kind::invalidArgument, "sealed text is damaged");
}
// try_keys goes on to the pending key only for this kind of error, so it must stand for a failed
// decryption and not for a damaged text.
bridge::WalletError wrong_pin() {
    return boundary::wallet_error_static(Kind::wrongPassword, "pin did not open the sealed text");
}
bridge::WalletError sealing_failed() {
    return boundary::wallet_error_static(Kind::panic, "sealing failed inside korvo");
}

// An absent item is an empty optional and not an error; a value that is not Base64 or has the
// wrong length is a damaged key.
std::expected<std::optional<PinKey>, bridge::WalletError> read_key_item(const AppSecretStore& store,
                                                                        std::string_view item) {
    auto text = secret_store::read(store, item);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value()) return std::optional<PinKey>{};
    std::string& t = **text;
    auto bytes = b64::decode(t);
    // The Base64 text is the key in another form, so it is wiped before the result is checked, on
    // the good and the bad path alike.
    crypto::wipe(t.data(), t.size());
    if (!bytes) return std::unexpected(damaged_key());
    const crypto::SecretVec raw(std::move(*bytes));
    if (raw.size() != kPinKeyLen) return std::unexpected(damaged_key());
    return std::optional<PinKey>(PinKey(raw.view()));
}

// A sealed text as the application may hand it back: the white space a
// copy or a file adds at either end is not part of it.
std::string_view trimmed_text(std::string_view text) {
    // Strips ASCII white space only. Opening and digesting both go through here, so a text pasted
    // with a trailing line feed still opens and still matches its digest.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Takes a decoded code point, not a byte: 0x85 and 0xa0 also occur as continuation bytes inside
// other characters.
bool white_space(char32_t c) noexcept {
    return c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The failure count as stored, without the white space (Unicode's) that a
// store may keep around a value.
std::string_view counter_text(std::string_view text) noexcept {
    // These start values make an empty or all-white text end with begin >= end, which returns an
    // empty view.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = crypto::utf8_step(text, i);
        char32_t c = static_cast<unsigned char>(text[i]);
        if (step.outcome == crypto::Utf8Step::Outcome::Ok && step.read > 1) {
            // The shift leaves the payload bits of the lead byte. For C2 A0, read is 2 and the
            // mask 0x1f, so 0xc2 gives 2, and (2 << 6) | 0x20 is 0xa0, the no-break space.
            c &= 0x7fu >> step.read;
            for (std::size_t k = 1; k < step.read; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        // Bytes that are not valid UTF-8 count as content, so they stay in the result instead of
        // being trimmed away.
        if (step.outcome != crypto::Utf8Step::Outcome::Ok || !white_space(c)) {
            begin = std::min(begin, i);
            end = i + step.read;
        }
        i += step.read;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// PIN key ‖ PIN bytes, the password of the sealed text.
crypto::SecretVec combined(const PinKey& key, const crypto::Secret& pin) {
    // Sized in full at once, because a buffer that grew would leave copies of the key in freed
    // memory.
    crypto::Bytes buf(kPinKeyLen + pin.size());
    std::copy(key.data(), key.data() + kPinKeyLen, buf.begin());
    std::copy(pin.view().begin(), pin.view().end(), buf.begin() + kPinKeyLen);
    return crypto::SecretVec(std::move(buf));
}

// The failure of opening a sealed text, as step 5 of an attempt reports it.
bridge::WalletError from_open_error(const VaultError& e) {
    // Only a failed decryption says anything about the PIN. Faults of the text become
    // damaged_text, and the remaining kinds, which blame neither, pass on their own message.
    switch (e.kind) {
        case VaultError::Kind::Decryption: return wrong_pin();
        case VaultError::Kind::NotFound:
        case VaultError::Kind::TooLong:
        case VaultError::Kind::Truncated:
        case VaultError::Kind::NotAVault:
        case VaultError::Kind::UnsupportedVersion:
        case VaultError::Kind::UnsupportedKdf:
        case VaultError::Kind::KdfParams:
        case VaultError::Kind::WeakKdf:
        case VaultError::Kind::CorruptPayload: return damaged_text();
        default: return boundary::wallet_error_new(Kind::other, e.message());
    }
}

// Turns an exception, such as a failed allocation, into an error value. The body must return an
// expected whose error is a WalletError.
template <typename F>
auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return std::unexpected(sealing_failed());
    }
}

// Opens the text with the key, then with the pending key when the first one is wrong.
std::expected<PinOpened, bridge::WalletError> try_keys(std::string_view sealed_text, const PinKey& key,
                                                       const std::optional<PendingPin>& pending,
                                                       const crypto::Secret& pin) {
    // The second member of PinOpened tells the caller which key worked: empty for the current key,
    // the key itself for the pending one. A damaged text ends the attempt at once, since another
    // key would not help.
    auto first = open_pin_text(sealed_text, key, pin);
    if (first) return PinOpened{std::move(*first), std::nullopt};
    if (first.error().kind != Kind::wrongPassword || !pending) return std::unexpected(first.error());
    auto second = open_pin_text(sealed_text, pending->key, pin);
    if (second) return PinOpened{std::move(*second), pending->key};
    return std::unexpected(second.error());
}

}  // namespace

std::expected<void, bridge::WalletError> store_pin_key(const AppSecretStore& store, std::string_view item,
                                                       const PinKey& key) {
    std::string text = b64::encode(key.view());
    auto w = secret_store::write(store, item, text);
    // Wiped whether or not the write succeeded, hence the result is held in `w` first.
    crypto::wipe(text.data(), text.size());
    return w;
}

std::expected<std::optional<PinKey>, bridge::WalletError> read_pin_key(const AppSecretStore& store) {
    return read_key_item(store, items::kPinKey);
}

// Hashes the trimmed text, so white space added in handling does not break the comparison in
// confirm_pin_change.
std::array<std::uint8_t, 32> sealed_text_digest(std::string_view sealed_text) {
    sealed_text = trimmed_text(sealed_text);
    std::array<std::uint8_t, 32> out{};
    crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(sealed_text.data()), sealed_text.size());
    return out;
}

std::expected<std::optional<PendingPin>, bridge::WalletError> read_pending_pin_key(const AppSecretStore& store) {
    auto text = secret_store::read(store, items::kPinKeyPending);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value()) return std::optional<PendingPin>{};
    std::string& t = **text;
    // The record is the key, a dot and the digest, both in Base64. The dot is not in the Base64
    // alphabet, so the first one is the separator; without it both halves stay empty and the
    // record is damaged.
    const auto dot = t.find('.');
    auto key = dot == std::string::npos ? std::nullopt : b64::decode(std::string_view(t).substr(0, dot));
    auto digest = dot == std::string::npos ? std::nullopt : b64::decode(std::string_view(t).substr(dot + 1));
    // Only after both halves are decoded, because the views passed to the decoder point into this
    // string.
    crypto::wipe(t.data(), t.size());
    if (!key || !digest || key->size() != kPinKeyLen || digest->size() != 32) {
        // The key half may be good while the digest is not, so it is wiped on this path as well.
        if (key) crypto::wipe(key->data(), key->size());
        return std::unexpected(damaged_key());
    }
    PendingPin p{PinKey(crypto::ByteView(*key)), {}};
    crypto::wipe(key->data(), key->size());
    std::copy(digest->begin(), digest->end(), p.digest.begin());
    return std::optional<PendingPin>(std::move(p));
}

// Storing the digest beside the key ties the key to one sealed text, which confirm_pin_change must
// be shown before the key becomes current.
std::expected<void, bridge::WalletError> write_pending_pin_key(const AppSecretStore& store, const PinKey& key,
                                                               std::string_view sealed_text) {
    const auto digest = sealed_text_digest(sealed_text);
    std::string record = b64::encode(key.view()) + "." + b64::encode(crypto::ByteView(digest.data(), digest.size()));
    auto w = secret_store::write(store, items::kPinKeyPending, record);
    crypto::wipe(record.data(), record.size());
    return w;
}

std::uint32_t parse_failures(std::string_view text) noexcept {
    const auto v = crypto::parse_plus_digits(counter_text(text));
    // A count out of range is reported as damaged instead of being cut to 32 bits: 4294967296
    // would otherwise become 0 and erase the record of failures.
    if (!v || *v > UINT32_MAX) return kDamagedCounter;
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint32_t, bridge::WalletError> read_failures(const AppSecretStore& store) {
    auto text = secret_store::read(store, items::kPinFailures);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value()) return 0u;
    return parse_failures(**text);
}

// Zero is stored by removing the item, which read_failures reads back as 0.
std::expected<void, bridge::WalletError> write_failures(const AppSecretStore& store, std::uint32_t count) {
    if (count == 0) return secret_store::remove(store, items::kPinFailures);
    return secret_store::write(store, items::kPinFailures, std::to_string(count));
}

// Builds a vault in memory with the wallet password as the one secret put into it, and returns its
// sealed blob as Base64.
std::expected<std::string, bridge::WalletError> seal_pin_text(const PinKey& key, const crypto::Secret& pin,
                                                              const crypto::Secret& password,
                                                              const keychain::KdfParams& params,
                                                              std::shared_ptr<crypto::RandomSource> rng) {
    return guarded([&]() -> std::expected<std::string, bridge::WalletError> {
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

std::expected<crypto::SecretVec, bridge::WalletError> open_pin_text(std::string_view sealed_text, const PinKey& key,
                                                                    const crypto::Secret& pin) {
    return guarded([&]() -> std::expected<crypto::SecretVec, bridge::WalletError> {
        // Checked before trimming and decoding, so an oversized input costs no further work.
        if (sealed_text.size() > misc::kMaxStoredVaultChars) return std::unexpected(damaged_text());
        auto blob = b64::decode(trimmed_text(sealed_text));
        if (!blob) return std::unexpected(damaged_text());
        const auto pw = combined(key, pin);
        auto v = keychain::vault::open(std::make_shared<keychain::PrivateSlot>(std::move(*blob)), pw.view());
        if (!v) return std::unexpected(from_open_error(v.error()));
        auto password = v->get(keychain::vault::kWalletPasswordSecret);
        // The vault did open, so the PIN was right; a text without the password entry is damaged,
        // not a wrong PIN.
        if (!password) return std::unexpected(damaged_text());
        // The password is text: bytes that are none cannot be the wallet's.
        const auto bytes = password->view();
        if (!crypto::valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            return std::unexpected(damaged_text());
        return std::move(*password);
    });
}

// Each call draws a new key and writes nothing to the store. The caller must keep out.key, because
// the sealed text opens with no other key.
std::expected<SealedPin, bridge::WalletError> seal(const crypto::Secret& password, const crypto::Secret& pin,
                                                   const keychain::KdfParams& params,
                                                   std::shared_ptr<crypto::RandomSource> rng) {
    SealedPin out;
    // Has to come before the key is drawn, so that a failed start of the library ends the call
    // without a key.
    if (!korvo::crypto::sodium_ready())
        return std::unexpected(
            boundary::wallet_error_static(Kind::other, "the operating system's random source failed"));
    rng->fill(out.key.mut());
    auto text = seal_pin_text(out.key, pin, password, params, std::move(rng));
    if (!text) return std::unexpected(text.error());
    out.sealed_text = std::move(*text);
    return out;
}

// Only reads the store: counting a failure, or acting on a PIN that opened with the pending key,
// is left to the caller.
std::expected<PinOpened, bridge::WalletError> check_pin(const AppSecretStore& store, std::string_view sealed_text,
                                                        const crypto::Secret& pin) {
    auto key = read_pin_key(store);
    if (!key) return std::unexpected(key.error());
    if (!key->has_value()) return std::unexpected(no_key());
    auto pending = read_pending_pin_key(store);
    if (!pending) return std::unexpected(pending.error());
    return try_keys(sealed_text, **key, *pending, pin);
}

std::expected<void, bridge::WalletError> forget_pin(const AppSecretStore& store) {
    // The current key goes first. Once it is gone check_pin answers with no_key, even if one of
    // the later removals fails.
    if (auto r = secret_store::remove(store, items::kPinKey); !r) return r;
    if (auto r = secret_store::remove(store, items::kPinKeyPending); !r) return r;
    return secret_store::remove(store, items::kPinFailures);
}

std::expected<void, bridge::WalletError> confirm_pin_change(const AppSecretStore& store, std::string_view sealed_text) {
    auto pending = read_pending_pin_key(store);
    if (!pending) return std::unexpected(pending.error());
    // Nothing pending counts as success, so a confirmation may be repeated after it has gone
    // through.
    if (!pending->has_value()) return {};
    const auto digest = sealed_text_digest(sealed_text);
    if (sodium_memcmp(digest.data(), (*pending)->digest.data(), digest.size()) != 0)
        return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument,
                                                             "sealed text is not the text of the pending pin change"));
    // The key is stored before the pending item is removed. If the call stops in between, both
    // items hold the new key and a second confirmation finishes the work.
    if (auto w = store_pin_key(store, items::kPinKey, (*pending)->key); !w) return w;
    return secret_store::remove(store, items::kPinKeyPending);
}

}  // namespace korvo::ffi::pin
