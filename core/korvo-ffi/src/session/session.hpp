#pragma once
// A wallet session: one wallet folder, claimed in the runtime's registry for
// the session's life, its runtime, the application's secret store of the
// wallet, the wallet core and the slot of its running scan. Every secret of
// the wallet passes through the vault items of the secret store: the vault
// ("korvo.vault"), a password change in flight ("korvo.vault-next") and the
// PIN items.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/runtime_object.hpp"
#include "korvo/bridge/records.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/node/client.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/wallet.hpp"
#include "session/contacts.hpp"
#include "session/network.hpp"
#include "session/operations.hpp"
#include "session/relay.hpp"

namespace korvo::ffi::session {

/// Where a new wallet's seed comes from.
struct SeedSource {
    enum class Kind { New, Restore, Import } kind{Kind::New};
    crypto::Secret phrase;         // Restore
    std::string seed_file;         // Import: the older wallet's wallet.seed
    crypto::Secret file_password;  // Import
    ~SeedSource();
};

/// At least 8 characters (Unicode scalar values), else "password has fewer than 8 characters".
std::expected<void, bridge::WalletError> password_long_enough(const crypto::Secret& password);
/// At least 6 characters, else "pin has fewer than 6 characters".
std::expected<void, bridge::WalletError> pin_long_enough(const crypto::Secret& pin);

/// Runs a blocking step on the runtime's blocking pool and comes back.
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(api::RuntimeObject& rt, F f) {
    auto back = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(rt.tasks().blocking_executor(), boost::asio::use_awaitable);
    auto out = f();
    co_await boost::asio::post(back, boost::asio::use_awaitable);
    co_return out;
}

/// The exclusive hold on one wallet folder: its canonical path in the
/// runtime's registry (other sessions of this process) and a whole-file lock
/// on ".korvo.lock" in it (other processes). Released when dropped.
class DirLock {
  public:
    /// One attempt: "a wallet on this directory is open" (walletBusy) when held.
    static std::expected<std::unique_ptr<DirLock>, bridge::WalletError> try_take(
        std::shared_ptr<api::RuntimeObject> runtime, const std::string& canonical);
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    const std::string& path() const noexcept { return path_; }

  private:
    DirLock() = default;
    std::shared_ptr<api::RuntimeObject> runtime_;
    std::string path_;
    int fd_{-1};
};

/// How long a server switch waits for a running listener to end its run.
inline constexpr std::chrono::seconds kListenerSettle{30};

/// How long a busy folder is waited for before the open gives up.
inline constexpr std::chrono::milliseconds kBusyFolderWait{2000};

/// Resolves the folder (it must exist: "wallet directory is not usable: ")
/// and takes its lock, trying every 50 ms for up to 2 seconds.
boost::asio::awaitable<std::expected<std::unique_ptr<DirLock>, bridge::WalletError>> prepare_wallet_dir(
    std::shared_ptr<api::RuntimeObject> runtime, const std::string& folder);

/// Removes "wallet.sqlite3" and its "-wal", "-shm" and "-journal" files from
/// the folder, in that order; a missing file is skipped. The first file that
/// cannot be removed stops it: "deleting the wallet database: " (io), and the
/// files after it stay.
std::expected<void, bridge::WalletError> delete_wallet_database(const std::string& folder);

/// A node client for the configuration's node with the checked tuning:
/// "node url is not an http or https url with a host" (invalidArgument).
std::expected<std::shared_ptr<node::NodeClient>, bridge::WalletError> build_node_client(
    const bridge::WalletConfig& config, const CheckedTuning& tuning, std::shared_ptr<node::dial::Dial> dial = nullptr);
/// The node's tip, version, tip time and readiness; a node that does not
/// answer its tip or version is `nodeUnreachable`.
boost::asio::awaitable<std::expected<bridge::NodeTip, bridge::WalletError>> node_tip(node::NodeClient& client);

class Session {
  public:
    /// Locks the folder and builds the wallet with its clients; touches no
    /// secret. `make_folder`: a creation makes the folder when it is missing.
    static boost::asio::awaitable<std::expected<std::shared_ptr<Session>, bridge::WalletError>> open_session(
        std::shared_ptr<api::RuntimeObject> runtime, bridge::WalletConfig config,
        std::shared_ptr<const AppSecretStore> store, bool make_folder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// A new wallet: refused while the store holds a vault or a pending one;
    /// the vault is sealed, the database prepared, then the vault written. A
    /// failed write takes away a database this call made.
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> create(SeedSource source, crypto::Secret password);
    /// Settles an unfinished password change, opens the vault and the
    /// database. Not counted: callers wrap it in a counted attempt.
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> unlock_with_password(crypto::Secret password);

    /// The recovery phrase of the stored vault (blocking; not counted).
    std::expected<crypto::SecretVec, bridge::WalletError> reveal_phrase(const crypto::Secret& password) const;
    /// The stored vault opened with a password (blocking; not counted):
    /// "the app's store holds no vault" when there is none.
    std::expected<keychain::UnlockedVault, bridge::WalletError> stored_vault(const crypto::Secret& password) const;

    /// "wallet is locked" unless the wallet core is open.
    std::expected<void, bridge::WalletError> require_unlocked() const;

    wallet::Wallet& wallet() noexcept { return *wallet_; }
    api::RuntimeObject& runtime() noexcept { return *runtime_; }
    const std::shared_ptr<api::RuntimeObject>& shared_runtime() const noexcept { return runtime_; }
    const AppSecretStore& store() const noexcept { return *store_; }
    const bridge::WalletConfig& config() const noexcept { return config_; }
    /// The canonical wallet folder: the key of the folder claim and of the unlock gate.
    const std::string& folder() const noexcept { return folder_; }

    /// The wallet's relay; null when it was opened without a relay domain.
    std::shared_ptr<SessionRelay> relay() const { return relay_ ? relay_->current() : nullptr; }
    /// A server switch to another relay: the identity made current there,
    /// a running listener handed over to a run on it (waited for at most
    /// 30 s, then left to end by itself), then the relay replaced.
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> switch_relay(const bridge::WalletConfig& config);
    /// Makes the wallet's relay identity current for the relay and answers
    /// its client: "murabox is not configured for this wallet" (unsupported)
    /// without a relay, the wallet's error when it is locked.
    std::expected<murabox::RelayClientPtr, bridge::WalletError> relay_client();
    ListenerSlot& listener() noexcept { return listener_; }
    OperationRegistry& operations() noexcept { return operations_; }
    /// The wallet's own node client.
    const std::shared_ptr<node::NodeClient>& node() const noexcept { return node_; }
    /// The checked tuning of the session.
    const CheckedTuning& tuning() const noexcept { return *tuning_; }
    /// The client the last node probe built, kept for the next probe of the same node.
    std::mutex& probe_mutex() noexcept { return probe_mu_; }
    std::optional<std::pair<std::string, std::optional<std::string>>> probe_key;
    std::shared_ptr<node::NodeClient> probe_client;
    ServersGate& servers_gate() noexcept { return servers_gate_; }
    /// Tor, the onion routes, the direct transports and the wallet's own HTTP listener.
    SessionNetwork& network() noexcept { return *network_; }
    /// What the contact and pairing calls share.
    SessionContacts& contacts() noexcept { return contacts_; }

    /// The scan slot: the cancel flag of the one scan that runs. A claim
    /// fails while another scan holds the slot; a release empties it only
    /// when it still holds the same flag.
    bool claim_scan(std::shared_ptr<wallet::scan::CancelFlag> flag);
    void release_scan(const std::shared_ptr<wallet::scan::CancelFlag>& flag);
    /// Raises the running scan's flag, if any.
    void cancel_scan();
    /// Drops the wallet's keys, then stops the scan, the listeners, Tor and
    /// the registered operations and releases the relay client. A step that
    /// fails is reported (the wallet stays locked and the other steps run).
    std::expected<void, bridge::WalletError> lock();

  private:
    Session() = default;
    std::shared_ptr<api::RuntimeObject> runtime_;
    std::shared_ptr<const AppSecretStore> store_;
    bridge::WalletConfig config_;
    std::string folder_;
    std::unique_ptr<DirLock> dir_lock_;
    std::shared_ptr<wallet::Wallet> wallet_;
    std::shared_ptr<RelaySlot> relay_;
    ListenerSlot listener_;
    std::shared_ptr<node::NodeClient> node_;
    std::optional<CheckedTuning> tuning_;
    std::mutex probe_mu_;
    OperationRegistry operations_;
    ServersGate servers_gate_;
    std::shared_ptr<SessionNetwork> network_;
    SessionContacts contacts_;
    std::mutex scan_mu_;
    std::shared_ptr<wallet::scan::CancelFlag> scan_;
};

/// The wallet network of a chain.
wallet::Network network_of(bridge::Chain c) noexcept;

}  // namespace korvo::ffi::session
