#pragma once
// The open-wallet handle: configuration, services, the event channel, the
// slot of the unlocked state and the transaction lock; and the lifecycle
// operations that fill the slot (create, restore, open) and empty it (lock).
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"
#include "korvo/keychain/vault.hpp"
#include "korvo/node/client.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/events.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet {

namespace asio = boost::asio;

/// The application's secret-store item that holds the sealed vault.
class SecretStorage {
  public:
    virtual ~SecretStorage() = default;
    /// The blob, absent when none is stored; an error text on failure.
    virtual std::expected<std::optional<crypto::Bytes>, std::string> read() = 0;
    virtual std::expected<void, std::string> write(crypto::Bytes blob) = 0;
    virtual std::expected<void, std::string> remove() = 0;
};

/// A secret store held in memory (tests, demonstrations).
class MemorySecretStorage final : public SecretStorage {
  public:
    std::expected<std::optional<crypto::Bytes>, std::string> read() override;
    std::expected<void, std::string> write(crypto::Bytes blob) override;
    std::expected<void, std::string> remove() override;
    bool holds_vault() const;

  private:
    mutable std::mutex mu_;
    std::optional<crypto::Bytes> blob_;
};

/// The wallet's configuration as the session built it.
struct WalletConfig {
    std::string name;
    Network network{Network::Mainnet};
    std::filesystem::path directory;
    /// Transport ids the wallet may use; each must be registered.
    std::vector<std::string> transports;
    keychain::KdfParams kdf{};
};

/// The services the operations use, built by the session.
struct WalletContext {
    std::shared_ptr<TaskRuntime> runtime;
    std::shared_ptr<transport::TransportRegistry> transports;
    std::shared_ptr<crypto::RandomSource> random;
    std::shared_ptr<const crypto::Clock> clock;
    std::shared_ptr<SecretStorage> secrets;
    std::shared_ptr<node::NodeClient> node;
    /// The relay side of the notices that cancel and release send; none
    /// while the wallet runs without a relay.
    std::shared_ptr<murabox_notice::NoticeRelay> notice_relay{};
};

/// The unlocked state: database, keys and the identity they were checked
/// against. Never changed once made.
struct OpenWallet {
    std::shared_ptr<const WalletEnv> env;  // its store is the open database
    std::shared_ptr<const keychain::Keychain> keys;
    std::shared_ptr<const keychain::proof::Builders> builders;
    db_tasks::WalletIdentity identity;
};

/// A lock with one holder that may be held across waits.
class AsyncLock {
  public:
    class Guard {
      public:
        Guard() = default;
        explicit Guard(AsyncLock* l) : lock_(l) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release();

      private:
        AsyncLock* lock_{nullptr};
    };
    asio::awaitable<Guard> acquire();

  private:
    void unlock();
    std::mutex mu_;
    bool held_{false};
    std::deque<std::function<void()>> waiters_;
};

class ContactNoticeSender;
class ReplyKeySource;

class Wallet : public std::enable_shared_from_this<Wallet> {
  public:
    /// "wallet configuration is invalid" for the first configured transport
    /// that the registry does not hold.
    static std::expected<std::shared_ptr<Wallet>, WalletError> make(WalletConfig config, WalletContext context);

    const WalletConfig& config() const noexcept { return *config_; }
    const WalletContext& context() const noexcept { return *context_; }
    /// The environment of blocking steps before the wallet is open (no store).
    std::shared_ptr<const WalletEnv> base_env() const noexcept { return base_env_; }
    std::shared_ptr<LockedRandom> random() const noexcept { return random_; }

    std::expected<std::shared_ptr<const OpenWallet>, WalletError> open_state() const;
    bool is_open() const;
    /// "wallet is already open" when the slot is filled; else fills it and
    /// emits the unlocked session event.
    std::expected<void, WalletError> set_open(OpenWallet state);
    /// Empties the slot; emits the locked event when it held a state.
    void lock();
    /// 8 lowercase hexadecimal digits of the key chain's fingerprint.
    std::expected<std::string, WalletError> fingerprint() const;
    /// Whether the settings row "wallet.restore_scan_required" exists.
    std::expected<bool, WalletError> restore_scan_required() const;

    void emit(WalletEvent e) { events_.send(std::move(e)); }
    EventReceiver subscribe() { return events_.subscribe(); }
    AsyncLock& transaction_lock() noexcept { return tx_lock_; }
    /// Held by the unsolicited receive from its cap check until the receipt
    /// is stored; no other operation takes it.
    AsyncLock& receipt_lock() noexcept { return receipt_lock_; }

    /// Fills the contact notice slot once: false (the first sender stays)
    /// when it is filled already.
    bool install_contact_notice_sender(std::shared_ptr<const ContactNoticeSender> sender);
    /// None while the contacts layer runs without this wallet.
    std::shared_ptr<const ContactNoticeSender> contact_notice_sender() const;
    /// Fills the reply key slot once, as the notice slot is filled.
    bool install_reply_key_source(std::shared_ptr<const ReplyKeySource> source);
    /// None while the contacts layer runs without this wallet.
    std::shared_ptr<const ReplyKeySource> reply_key_source() const;

  private:
    Wallet(WalletConfig config, WalletContext context);
    std::shared_ptr<const WalletConfig> config_;
    std::shared_ptr<const WalletContext> context_;
    std::shared_ptr<LockedRandom> random_;
    std::shared_ptr<const WalletEnv> base_env_;
    EventChannel events_;
    mutable std::shared_mutex slot_mu_;
    std::shared_ptr<const OpenWallet> slot_;
    AsyncLock tx_lock_;
    AsyncLock receipt_lock_;
    mutable std::mutex notice_mu_;
    std::shared_ptr<const ContactNoticeSender> notice_sender_;
    std::shared_ptr<const ReplyKeySource> reply_keys_;
};

/// The log span of an operation on `w`, opened inside the current one: the
/// operation's name, the field `wallet` (the wallet's name), then `fields`.
/// Null when the current span is already this operation's (an entry that
/// hands over to another entry of the same operation): the guard then keeps
/// it, and what the inner entry records lands on it.
log::SpanPtr operation_span(const Wallet& w, std::string name, std::vector<log::Field> fields = {});

/// Word count of a new phrase: value s gives 4 * s + 16 bytes of entropy.
enum class WordCount : std::uint8_t { Words12 = 0, Words15 = 1, Words18 = 2, Words21 = 3, Words24 = 4 };

namespace lifecycle {

/// The wallet fingerprint text and the seed check of a seed.
db_tasks::WalletIdentity identity_values(const keychain::Keychain& keys, const keychain::Seed& seed);
std::string fingerprint_text(const keychain::Keychain& keys);
crypto::Chain chain_of(Network n) noexcept;

/// Checks the database, creates the vault with the seed and prepares the
/// database. A vault written before a later step failed is removed again,
/// so that nothing holds a seed whose phrase was never shown. `tip` is the
/// node's tip when a new phrase's wallet was made (its first scan starts there).
std::expected<OpenWallet, WalletError> create_secret_storage(const Wallet& w, const keychain::Seed& seed,
                                                             const crypto::Secret& password, bool existing_seed,
                                                             std::uint32_t key_start,
                                                             std::optional<std::uint64_t> tip = std::nullopt);
/// Keys and database of a new wallet's seed, without any vault: checks that
/// the folder's database is new or belongs to the seed (`existing_seed`)
/// and prepares it. The caller seals and stores the vault.
std::expected<OpenWallet, WalletError> prepare_new_database(const Wallet& w, const keychain::Seed& seed,
                                                            bool existing_seed, std::uint32_t key_start,
                                                            std::optional<std::uint64_t> tip = std::nullopt);
/// Keys and database of a seed that an opened vault gave back.
std::expected<OpenWallet, WalletError> open_database(const Wallet& w, const keychain::Seed& seed,
                                                     std::uint32_t key_start);
/// Makes a wallet folder that is missing: the folder itself owner-only from
/// the start (no moment in which others may enter it), each missing parent
/// without write access for group and others, whatever the process's mask.
/// An existing folder is left as it is.
std::error_code make_wallet_folder(const std::filesystem::path& folder);
/// Removes the folder's database file with its journal files.
void remove_database_files(const std::filesystem::path& directory);

/// Unlocks the vault, reads the seed and checks and prepares the database.
std::expected<OpenWallet, WalletError> unlock_secret_storage(const Wallet& w, const crypto::Secret& password,
                                                             std::uint32_t key_start);

/// What a recovery phrase is to the database of a wallet folder.
enum class PhraseCheck : std::uint8_t { Proven, NoDatabase, Undecided };
/// Blocking: checks a phrase against the folder's database without opening
/// the wallet (the password reset uses it). An output that proves the
/// phrase records the seed check.
std::expected<PhraseCheck, WalletError> check_phrase(const crypto::Secret& phrase, const WalletConfig& config,
                                                     const std::shared_ptr<const WalletEnv>& base);

}  // namespace lifecycle

/// A new wallet; the result is its recovery phrase (wiped when dropped).
asio::awaitable<std::expected<crypto::SecretVec, WalletError>> create(Wallet& w, crypto::Secret password,
                                                                      WordCount words);
asio::awaitable<std::expected<void, WalletError>> restore(Wallet& w, crypto::Secret password, crypto::Secret phrase);
asio::awaitable<std::expected<void, WalletError>> open(Wallet& w, crypto::Secret password);
/// A new wallet from an older wallet's wallet.seed file and the password that opens it.
asio::awaitable<std::expected<void, WalletError>> import_wallet_seed(Wallet& w, std::string seed_file,
                                                                     crypto::Secret file_password,
                                                                     crypto::Secret password);

/// A new wallet from a seed whose vault the caller keeps (`existing`: the
/// seed was restored or imported, so the chain is scanned once).
asio::awaitable<std::expected<void, WalletError>> create_from_seed(Wallet& w, keychain::Seed seed, bool existing);
/// Opens the wallet of a seed whose vault the caller opened.
asio::awaitable<std::expected<void, WalletError>> open_from_seed(Wallet& w, keychain::Seed seed);
/// The seed in an older wallet's wallet.seed file (blocking pool).
asio::awaitable<std::expected<keychain::Seed, WalletError>> read_wallet_seed_file(Wallet& w, std::string seed_file,
                                                                                  crypto::Secret file_password);

/// The application's data sealed so that only this wallet opens it again.
asio::awaitable<std::expected<crypto::Bytes, WalletError>> seal_app_data(Wallet& w, crypto::Bytes payload);
asio::awaitable<std::expected<crypto::Bytes, WalletError>> open_app_data(Wallet& w, crypto::Bytes envelope);

}  // namespace korvo::wallet
