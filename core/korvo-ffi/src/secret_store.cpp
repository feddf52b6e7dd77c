#include "korvo/ffi/secret_store.hpp"

namespace korvo::ffi {

// A callback that throws is a failed reply: nothing escapes into the core.
SecretReply AppSecretStore::get(std::string_view name) const {
    try {
        return get_ ? get_(std::string(name)) : SecretReply::failure();
    } catch (...) {
        return SecretReply::failure();
    }
}

SecretReply AppSecretStore::set(std::string_view name, std::string_view value) const {
    try {
        return set_ ? set_(std::string(name), std::string(value)) : SecretReply::failure();
    } catch (...) {
        return SecretReply::failure();
    }
}

SecretReply AppSecretStore::remove(std::string_view name) const {
    try {
        return delete_ ? delete_(std::string(name)) : SecretReply::failure();
    } catch (...) {
        return SecretReply::failure();
    }
}

namespace secret_store {

bridge::WalletError store_failed() {
    return boundary::wallet_error_static(bridge::WalletErrorKind::secretStore, kStoreFailed);
}

std::expected<std::optional<std::string>, bridge::WalletError> read(const AppSecretStore& store,
                                                                    std::string_view name) {
    auto reply = store.get(name);
    if (!reply.ok) return std::unexpected(store_failed());
    return std::move(reply.value);
}

std::expected<void, bridge::WalletError> write(const AppSecretStore& store, std::string_view name,
                                               std::string_view value) {
    if (!store.set(name, value).ok) return std::unexpected(store_failed());
    return {};
}

std::expected<void, bridge::WalletError> remove(const AppSecretStore& store, std::string_view name) {
    if (!store.remove(name).ok) return std::unexpected(store_failed());
    return {};
}

}  // namespace secret_store
}  // namespace korvo::ffi
