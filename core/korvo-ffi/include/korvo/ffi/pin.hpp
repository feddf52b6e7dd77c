#pragma once
// PIN unlock. The wallet password is sealed in a small vault whose password is
// a random 32-byte PIN key followed by the PIN; the key stays in the
// application's secret store ("korvo.pin-key"), the sealed text with the
// application. Failed attempts are counted in "korvo.pin-failures" and every
// attempt after the free ones waits longer.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/ffi/runtime.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi::pin {

inline constexpr std::size_t kPinKeyLen = 32;
using PinKey = crypto::SecretBytes<kPinKeyLen>;

/// A counter item that does not parse counts as this many failures.
inline constexpr std::uint32_t kDamagedCounter = UINT32_MAX;

std::expected<void, WalletError> store_pin_key(const AppSecretStore& store, std::string_view item, const PinKey& key);
/// Absent item: nothing. Anything but 32 bytes of Base64: "the pin key in the app's store is damaged".
std::expected<std::optional<PinKey>, WalletError> read_pin_key(const AppSecretStore& store);
std::expected<std::optional<PinKey>, WalletError> read_pending_pin_key(const AppSecretStore& store);

/// Decimal text with an optional leading '+'; anything else counts as kDamagedCounter.
std::uint32_t parse_failures(std::string_view text) noexcept;
std::expected<std::uint32_t, WalletError> read_failures(const AppSecretStore& store);
/// 0 deletes the item.
std::expected<void, WalletError> write_failures(const AppSecretStore& store, std::uint32_t count);

/// The sealed text of a password under PIN key ‖ PIN (standard Base64 of a vault blob).
std::expected<std::string, WalletError> seal_pin_text(const PinKey& key, std::string_view pin, std::string_view password,
                                                      const keychain::KdfParams& params,
                                                      std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());
/// The password in a sealed text, or kind wrongPassword / invalidArgument / other.
std::expected<crypto::SecretVec, WalletError> open_pin_text(std::string_view sealed_text, const PinKey& key,
                                                            std::string_view pin);

struct SealedPin {
    PinKey key;
    std::string sealed_text;
};
/// Draws a new PIN key and seals the password under it and the PIN. The caller
/// stores the key (`store_pin_key`) and hands the text to the application.
std::expected<SealedPin, WalletError> seal(std::string_view password, std::string_view pin,
                                           const keychain::KdfParams& params,
                                           std::shared_ptr<crypto::RandomSource> rng = crypto::os_random());

struct PinOpened {
    crypto::SecretVec password;
    bool pending_key_used{false};
};
/// One counted attempt: the wallet's gate orders it after earlier attempts,
/// the counter is raised before anything else, the back-off is waited out
/// with no lock held, then the PIN is tried with the stored key (and the
/// pending key of an unconfirmed change).
std::expected<PinOpened, WalletError> open_with_pin(UnlockRuntime& runtime, const std::string& wallet_key,
                                                    const AppSecretStore& store, std::string_view sealed_text,
                                                    std::string_view pin);

/// Deletes the PIN key, the pending key and the counter; the first failure stops.
std::expected<void, WalletError> forget_pin(const AppSecretStore& store);

/// Moves the pending key to "korvo.pin-key" once the application shows a
/// sealed text that the pending key opens with the PIN.
std::expected<void, WalletError> confirm_pin_change(const AppSecretStore& store, std::string_view sealed_text,
                                                    std::string_view pin);

}  // namespace korvo::ffi::pin
