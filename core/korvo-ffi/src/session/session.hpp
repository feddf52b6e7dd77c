#pragma once
// The least of a wallet session that the bridge needs: one open wallet of a
// folder, its runtime, its secret store and the slot of its running scan.
// The folder is claimed in the runtime's registry for the session's life.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/runtime_object.hpp"
#include "korvo/bridge/records.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::ffi::session {

/// The wallet's sealed vault as an item of the application's secret store.
class StoreVault final : public wallet::SecretStorage {
public:
    explicit StoreVault(std::shared_ptr<const AppSecretStore> store) : store_(std::move(store)) {}
    std::expected<std::optional<crypto::Bytes>, std::string> read() override;
    std::expected<void, std::string> write(crypto::Bytes blob) override;
    std::expected<void, std::string> remove() override;

private:
    std::shared_ptr<const AppSecretStore> store_;
};

enum class Start { Create, Restore, Open };

class Session {
public:
    /// Claims the folder, builds the wallet and creates, restores or opens it.
    static boost::asio::awaitable<std::expected<std::shared_ptr<Session>, WalletError>> start(
        std::shared_ptr<api::RuntimeObject> runtime, bridge::WalletConfig config,
        std::shared_ptr<const AppSecretStore> store, Start how, std::string password,
        std::optional<std::string> phrase);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    wallet::Wallet& wallet() noexcept { return *wallet_; }
    api::RuntimeObject& runtime() noexcept { return *runtime_; }
    const std::shared_ptr<api::RuntimeObject>& shared_runtime() const noexcept { return runtime_; }
    const bridge::WalletConfig& config() const noexcept { return config_; }
    /// Where slate texts of this session are written while they pass through a transport.
    std::filesystem::path slate_dir() const;

    /// The running scan's cancel flag (one at a time).
    void set_scan(std::shared_ptr<wallet::scan::CancelFlag> flag);
    void cancel_scan();
    void lock();

private:
    Session() = default;
    std::shared_ptr<api::RuntimeObject> runtime_;
    bridge::WalletConfig config_;
    std::string folder_;
    std::shared_ptr<wallet::Wallet> wallet_;
    std::mutex scan_mu_;
    std::shared_ptr<wallet::scan::CancelFlag> scan_;
};

/// The wallet network of a chain.
wallet::Network network_of(bridge::Chain c) noexcept;

}  // namespace korvo::ffi::session
