#pragma once
// Shared pieces of the pairing operations: store steps on the blocking pool,
// log lines, events and the relay of a pairing.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/contact/pairing_ops.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::contact::pairing::detail {

inline constexpr std::string_view kTarget = "korvo_contact::pairing";

/// Runs `body(tx)` in one transaction on the blocking pool (the wallet's
/// store frame): a write commits when the body succeeds, every failure rolls
/// back; a locked wallet is "wallet is locked" as text, a failed lock, begin
/// or commit the store error.
template <typename T, typename Body>
asio::awaitable<std::expected<T, PairingError>> store_step(const PairingWallet& w, bool write, Body body) {
    using Inner = std::expected<T, PairingError>;
    auto job = wallet::run_store_job(
        w.env,
        [write, body = std::move(body)](
            const wallet::WalletEnv& e) mutable -> std::expected<Inner, wallet::errors::WalletError> {
            return wallet::in_store_transaction(e, write, [&](store::StoreTx& tx) -> Inner { return body(tx); });
        });
    auto out = co_await std::move(job);
    if (!out) co_return std::unexpected(PairingError::wrap(out.error().message()));
    co_return std::move(*out);
}

/// Runs `f()` on the blocking pool (work that touches no store).
template <typename T, typename F>
asio::awaitable<std::expected<T, PairingError>> blocking(const PairingWallet& w, F f) {
    using Inner = std::expected<T, PairingError>;
    auto job = wallet::run_store_job(
        w.env,
        [f = std::move(f)](const wallet::WalletEnv&) mutable -> std::expected<Inner, wallet::errors::WalletError> {
            return f();
        });
    auto out = co_await std::move(job);
    if (!out) co_return std::unexpected(PairingError::wrap(out.error().message()));
    co_return std::move(*out);
}

/// Runs `op` on a strand of the caller's executor. Tasks that `op` starts on
/// its own executor then never run beside it or beside each other, so the
/// counters and the wake-up timer they share need no lock, and a wake-up
/// given between the waiter's check and its wait is never lost.
template <typename T>
asio::awaitable<T> on_strand(asio::awaitable<T> op) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto running = asio::co_spawn(strand, std::move(op), asio::use_awaitable);
    co_return co_await std::move(running);
}

/// The stop of tasks started side by side on one strand (`on_strand`): each
/// races its work against `stopped`, which ends once the stop names it, and
/// the work that lost is cancelled there and then.
class SideStop {
  public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    explicit SideStop(asio::any_io_executor ex) : wake_(std::move(ex), std::chrono::steady_clock::time_point::max()) {}
    /// Stops every task but the one numbered `keep`.
    void stop_all_but(std::size_t keep) {
        stopped_ = true;
        keep_ = keep;
        wake_.cancel();
    }
    void stop_all() { stop_all_but(kNone); }
    /// Ends when the stop names task `who` (or when the race it is in is over).
    asio::awaitable<void> stopped(std::size_t who) {
        for (;;) {
            if (stopped_ && who != keep_) co_return;
            boost::system::error_code ec;
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) co_return;
        }
    }
    /// `work` unless the stop names task `who` first (then none).
    template <typename T>
    asio::awaitable<std::optional<T>> unless_stopped(std::size_t who, asio::awaitable<T> work) {
        using namespace boost::asio::experimental::awaitable_operators;
        auto r = co_await (std::move(work) || stopped(who));
        if (r.index() == 1) co_return std::nullopt;
        co_return std::move(std::get<0>(r));
    }

  private:
    asio::steady_timer wake_;
    bool stopped_{false};
    std::size_t keep_{kNone};
};

void log(store::LogLevel level, std::string_view message, std::vector<store::LogField> fields = {});
void emit(const PairingWallet& w, wallet::WalletEventKind kind, const store::ContactId& contact,
          std::optional<std::uint8_t> reason = std::nullopt);
std::string id_text(const std::array<std::uint8_t, 16>& id);

/// A pairing row with its contact, as the reply and confirm handling read them.
struct PairingContext {
    sc::PairingRecord pairing;
    sc::ContactRecord contact;
    contacts::PrivateKeysReading secrets;  // what a private pairing's keys read as
    bool private_pairing() const noexcept { return contact.slot >= sc::kSlotLimit; }
    /// The slot keys of the pairing's contact, private or ordinary.
    std::expected<keys::SlotKeys, PairingError> slot(const WalletKeys& w) const {
        return mailbox_for_record(w, contact, secrets);
    }
};
/// All three, in one read transaction; none when the pairing or its contact is gone.
asio::awaitable<std::expected<std::optional<PairingContext>, PairingError>> load_pairing(const PairingWallet& w,
                                                                                         const store::PairingId& id);
/// Removes the pairing with its contact once; false when it was gone already.
asio::awaitable<std::expected<bool, PairingError>> abandon_once(const PairingWallet& w, const store::PairingId& pid,
                                                                const store::ContactId& cid);
/// The 16 bytes of a kept pairing secret.
Id16 secret_id(const crypto::SecretBytes<16>& s);

/// The relay a pairing's invite names.
std::expected<transport::RelayEndpoint, PairingError> pairing_relay(const ContactRelayContext& ctx,
                                                                    const InviteBody& invite);
/// Refuses, as its text is refused, a relay an invitation names whose name
/// answers an address on this computer or a private network. It looks the
/// name up outside any store work and before anything is stored.
asio::awaitable<std::expected<void, PairingError>> check_relay_name(const ContactRelayContext& ctx,
                                                                    const transport::RelayEndpoint& relay);
/// Posts an envelope (armoured) and reports the relay's failure as text.
asio::awaitable<std::expected<void, std::string>> post_envelope(const ContactRelayContext& ctx,
                                                                const transport::RelayEndpoint& relay,
                                                                const transport::RelayIdentity& from,
                                                                const transport::RelayAddress& to,
                                                                const Bytes& envelope);

/// Seals and posts a refusal to the other side's pairing mailbox; a failure
/// is logged ("pairing refusal not posted"), never returned. `signer` signs
/// a refusal the other side takes only from its contact. `peer_seed` names
/// the invitee's box before the pairing row knows it.
/// A private pairing's refusal is sealed in the private suite with `psk`.
asio::awaitable<void> post_refusal(const PairingWallet& w, const ContactRelayContext& ctx,
                                   const sc::PairingRecord& pairing, const ContactCard& peer, std::uint8_t reason,
                                   const SigningKey* signer, std::optional<Id16> peer_seed = std::nullopt,
                                   std::optional<Key32> psk = std::nullopt);

}  // namespace korvo::contact::pairing::detail
