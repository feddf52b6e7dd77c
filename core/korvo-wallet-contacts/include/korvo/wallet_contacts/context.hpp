#pragma once
// What every contact exchange operation runs on: the open wallet with its
// contact state (the collection lock, the key lock), the relay mode and
// relays of the call, and the relay side that posts to and drains contact
// mailboxes.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvo/contact/pairing_murabox.hpp"
#include "korvo/contact/pairing_ops.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet_contacts/errors.hpp"

namespace korvo::wallet_contacts {

namespace asio = boost::asio;

/// The application's gate for contact traffic, passed with every call.
enum class ContactRelayMode : std::uint8_t { Online = 0, Offline = 1, MuraboxOff = 2 };

/// A failed post or drain: whether the relay could not be reached at all
/// (connection failure or time-out), and the relay's text.
struct RelayFailure {
    bool unreachable{false};
    std::string text;
};

/// Posting to and draining contact mailboxes on murabox relays. It is a
/// pairing relay too, so the pairing steps of a collection run post
/// through the same connection settings.
class MailboxRelay : public contact::PairingRelay {
  public:
    /// As `take`, telling a relay that did not answer apart from other failures.
    virtual asio::awaitable<std::expected<void, RelayFailure>> drain(const transport::RelayEndpoint& relay,
                                                                     std::vector<transport::RelayIdentity> boxes,
                                                                     Handler handle, Limit limit = std::nullopt) = 0;
};

/// The relay side over murabox relays: the pairing relay's posts and
/// drains, with the drain's failure kind kept.
class MuraboxMailboxRelay final : public MailboxRelay {
  public:
    MuraboxMailboxRelay(murabox::ClientConfig base, std::shared_ptr<murabox::Tunnel> tunnel,
                        std::shared_ptr<crypto::RandomSource> random)
        : relay_(std::move(base), std::move(tunnel), std::move(random)) {}

    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity& from,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override;
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit = std::nullopt) override;
    asio::awaitable<bool> relay_name_allowed(const transport::RelayEndpoint& relay) override;
    asio::awaitable<std::expected<void, RelayFailure>> drain(const transport::RelayEndpoint& relay,
                                                             std::vector<transport::RelayIdentity> boxes,
                                                             Handler handle, Limit limit = std::nullopt) override;

  private:
    contact::MuraboxPairingRelay relay_;
};

/// One contact call's view of the relays: its mode, the configured relays,
/// the relay side (none when no relay client is configured) and the network
/// that relay transport serves.
struct ContactsContext {
    ContactRelayMode mode{ContactRelayMode::Online};
    contact::relay::RelayContext relays;
    std::shared_ptr<MailboxRelay> relay;
    transport::RelayNetwork relay_network{transport::RelayNetwork::Mainnet};
    /// How long a collection run's relay drains may take in all (pairings
    /// and contacts, by the wallet clock): a drain that would start later is
    /// left for the next run, and none runs past it.
    std::chrono::seconds run_limit{std::chrono::minutes(5)};

    /// "the wallet is offline" or "murabox is switched off" unless online.
    Result<void> require_online() const;
    /// The same relays as the pairing steps take them.
    contact::ContactRelayContext pairing() const;
};

/// The open wallet as the contact exchange uses it. One per wallet object,
/// shared by every contact call on it: it holds the collection lock that the
/// collection run, the outbox runs, the contact invoice payment and pairing
/// by link take, and the lock held while a message is sealed.
class ContactsWallet {
  public:
    explicit ContactsWallet(std::shared_ptr<wallet::Wallet> w) : wallet_(std::move(w)) {}
    /// Shares the collection lock with pairing steps run outside this object.
    ContactsWallet(std::shared_ptr<wallet::Wallet> w, std::shared_ptr<wallet::AsyncLock> collection_lock)
        : wallet_(std::move(w)), lock_(std::move(collection_lock)) {}

    wallet::Wallet& wallet() const noexcept { return *wallet_; }
    const std::shared_ptr<wallet::Wallet>& handle() const noexcept { return wallet_; }
    wallet::AsyncLock& collection_lock() const noexcept { return *lock_; }
    std::mutex& keys_mutex() const noexcept { return *keys_mu_; }

    /// The open state; "wallet is locked" when it is closed.
    Result<std::shared_ptr<const wallet::OpenWallet>> open() const;
    /// The environment of the open wallet's store steps.
    Result<std::shared_ptr<const wallet::WalletEnv>> env() const;
    /// The contact formats' network byte of the wallet's chain.
    std::uint8_t chain() const noexcept;
    transport::RelayNetwork relay_network() const noexcept;
    /// The contact key material of the open wallet.
    Result<contact::pairing::WalletKeys> keys() const;
    /// The open wallet as the pairing steps take it, sharing the collection lock.
    Result<contact::PairingWallet> pairing() const;
    /// The wallet clock's current time.
    store::Timestamp now() const;
    void emit(wallet::WalletEvent e) const { wallet_->emit(std::move(e)); }

  private:
    std::shared_ptr<wallet::Wallet> wallet_;
    std::shared_ptr<wallet::AsyncLock> lock_ = std::make_shared<wallet::AsyncLock>();
    std::shared_ptr<std::mutex> keys_mu_ = std::make_shared<std::mutex>();
};

/// Runs a store step (a function of the wallet environment that returns a
/// contact step result or a wallet result) on the blocking pool and awaits
/// it, as a contacts result.
template <typename Step>
auto run_step(std::shared_ptr<const wallet::WalletEnv> env, Step step) -> asio::awaitable<Result<
    typename wallet::detail::ExpectedTraits<std::invoke_result_t<Step&, const wallet::WalletEnv&>>::value_type>> {
    using T =
        typename wallet::detail::ExpectedTraits<std::invoke_result_t<Step&, const wallet::WalletEnv&>>::value_type;
    auto job = wallet::run_store_job(std::move(env), std::move(step));
    auto r = co_await std::move(job);
    if (!r) co_return std::unexpected(ContactsError(std::move(r.error())));
    if constexpr (std::is_void_v<T>) {
        co_return Result<void>{};
    } else {
        co_return std::move(*r);
    }
}

/// One event of the contact exchange: its kind, the contact and the slate.
/// The secret the contact keys of an account grow from: the keychain's
/// contact key of the account path m/a/0.
std::expected<crypto::SecretBytes<32>, contact::keys::DeriveError> account_contact_secret(
    const keychain::Keychain& keys, std::uint32_t account);

wallet::WalletEvent contact_event(wallet::WalletEventKind kind, std::optional<store::ContactId> contact = std::nullopt,
                                  std::optional<store::SlateId> slate = std::nullopt);

}  // namespace korvo::wallet_contacts
