#pragma once
// The application's secret store as the core sees it: three callbacks (get,
// set, delete) over text items. The application prefixes the item names per
// wallet and chain; the core uses the bare names below.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/ffi/wallet_error.hpp"

namespace korvo::ffi {

namespace items {
inline constexpr std::string_view kVault = "korvo.vault";
inline constexpr std::string_view kVaultNext = "korvo.vault-next";
/// Where a damaged vault item is kept when a finished password change replaces it.
inline constexpr std::string_view kVaultDamaged = "korvo.vault-damaged";
inline constexpr std::string_view kPinKey = "korvo.pin-key";
inline constexpr std::string_view kPinKeyPending = "korvo.pin-key-pending";
inline constexpr std::string_view kPinFailures = "korvo.pin-failures";
}  // namespace items

/// The application's answer to one callback: a success flag and, for get, the
/// value (absent: no such item).
struct SecretReply {
    bool ok{false};
    std::optional<std::string> value;

    static SecretReply success(std::optional<std::string> v = std::nullopt) { return {true, std::move(v)}; }
    static SecretReply failure() { return {false, std::nullopt}; }
};

/// The three application callbacks. Each gets its own copies of the
/// arguments. The callbacks may be called from any thread.
class AppSecretStore {
  public:
    using Get = std::function<SecretReply(std::string name)>;
    using Set = std::function<SecretReply(std::string name, std::string value)>;
    using Delete = std::function<SecretReply(std::string name)>;

    AppSecretStore(Get get, Set set, Delete del)
        : get_(std::move(get)), set_(std::move(set)), delete_(std::move(del)) {}

    SecretReply get(std::string_view name) const;
    SecretReply set(std::string_view name, std::string_view value) const;
    SecretReply remove(std::string_view name) const;

  private:
    Get get_;
    Set set_;
    Delete delete_;
};

namespace secret_store {
/// The text of the "app secret store failed" error (kind secretStore).
inline constexpr std::string_view kStoreFailed = "app secret store failed";
bridge::WalletError store_failed();

std::expected<std::optional<std::string>, bridge::WalletError> read(const AppSecretStore& store, std::string_view name);
std::expected<void, bridge::WalletError> write(const AppSecretStore& store, std::string_view name,
                                               std::string_view value);
std::expected<void, bridge::WalletError> remove(const AppSecretStore& store, std::string_view name);
}  // namespace secret_store

}  // namespace korvo::ffi
