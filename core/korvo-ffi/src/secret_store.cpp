#include "korvo/ffi/secret_store.hpp"

namespace korvo::ffi {

// A callback's own failure is its reply with `ok` false. An output outside
// the callback framing (a failure tag, a malformed reply) is a fault of the
// bridge: it escapes as a panic of the call, which its guard answers.
SecretReply AppSecretStore::get(std::string_view name) const {
    return get_ ? get_(std::string(name)) : SecretReply::failure();
}

SecretReply AppSecretStore::set(std::string_view name, std::string_view value) const {
    return set_ ? set_(std::string(name), std::string(value)) : SecretReply::failure();
}

SecretReply AppSecretStore::remove(std::string_view name) const {
    return delete_ ? delete_(std::string(name)) : SecretReply::failure();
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
