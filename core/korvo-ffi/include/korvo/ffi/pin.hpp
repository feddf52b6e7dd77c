#pragma once
// PIN unlock. The wallet password is sealed in a small vault whose password is
// a random 32-byte PIN key followed by the PIN; the key stays in the
// application's secret store ("korvo.pin-key"), the sealed text with the
// application. Failed attempts are counted in "korvo.pin-failures" (see
// attempt.hpp) and every attempt after the free ones waits longer.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/ffi/runtime.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi::pin {

inline constexpr std::size_t kPinKeyLen = 32;
using PinKey = crypto::SecretBytes<kPinKeyLen>;

/// A counter item that does not parse counts as this many failures.
inline constexpr std::uint32_t kDamagedCounter = UINT32_MAX;

std::expected<void, bridge::WalletError> store_pin_key(const AppSecretStore& store, std::string_view item,
                                                       const PinKey& key);
/// Absent item: nothing. Anything but 32 bytes of Base64: "the pin key in the app's store is damaged".
std::expected<std::optional<PinKey>, bridge::WalletError> read_pin_key(const AppSecretStore& store);

/// The record of a PIN change the application has not confirmed yet: the new
/// key and the SHA-256 of the new sealed text (trimmed), stored as
/// "<key base64>.<digest base64>" (89 characters).
struct PendingPin {
    PinKey key;
    std::array<std::uint8_t, 32> digest{};
};
/// Absent item: nothing. A record that does not split and decode as above:
/// "the pin key in the app's store is damaged".
std::expected<std::optional<PendingPin>, bridge::WalletError> read_pending_pin_key(const AppSecretStore& store);
std::expected<void, bridge::WalletError> write_pending_pin_key(const AppSecretStore& store, const PinKey& key,
                                                               std::string_view sealed_text);
/// SHA-256 of a sealed text with white space trimmed from both ends.
std::array<std::uint8_t, 32> sealed_text_digest(std::string_view sealed_text);

/// Decimal text with an optional leading '+'; anything else counts as kDamagedCounter.
std::uint32_t parse_failures(std::string_view text) noexcept;
std::expected<std::uint32_t, bridge::WalletError> read_failures(const AppSecretStore& store);
/// 0 deletes the item.
std::expected<void, bridge::WalletError> write_failures(const AppSecretStore& store, std::uint32_t count);

/// The sealed text of a password under PIN key ‖ PIN (standard Base64 of a vault blob).
std::expected<std::string, bridge::WalletError> seal_pin_text(
    const PinKey& key, const crypto::Secret& pin, const crypto::Secret& password, const keychain::KdfParams& params,
    std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());
/// The password in a sealed text, or kind wrongPassword / invalidArgument / other.
std::expected<crypto::SecretVec, bridge::WalletError> open_pin_text(std::string_view sealed_text, const PinKey& key,
                                                                    const crypto::Secret& pin);

struct SealedPin {
    PinKey key;
    std::string sealed_text;
};
/// Draws a new PIN key and seals the password under it and the PIN. The caller
/// stores the key (`store_pin_key`) and hands the text to the application.
std::expected<SealedPin, bridge::WalletError> seal(const crypto::Secret& password, const crypto::Secret& pin,
                                                   const keychain::KdfParams& params,
                                                   std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

struct PinOpened {
    crypto::SecretVec password;
    /// The key of an unconfirmed change, when it was that key that opened the text.
    std::optional<PinKey> pending_key;
};
/// The PIN check itself (blocking, not counted here: the caller runs it as a
/// counted attempt): reads "korvo.pin-key" (absent: "the app's store holds no
/// pin key") and the pending record, and opens the sealed text with the key,
/// then with the pending key when the first is refused.
std::expected<PinOpened, bridge::WalletError> check_pin(const AppSecretStore& store, std::string_view sealed_text,
                                                        const crypto::Secret& pin);

/// Deletes the PIN key, the pending key and the counter; the first failure stops.
std::expected<void, bridge::WalletError> forget_pin(const AppSecretStore& store);

/// Moves the pending key to "korvo.pin-key" once the application shows the
/// sealed text the change made (by its digest). No pending record: nothing to do.
std::expected<void, bridge::WalletError> confirm_pin_change(const AppSecretStore& store, std::string_view sealed_text);

}  // namespace korvo::ffi::pin
