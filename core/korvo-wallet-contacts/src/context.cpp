/*
 * Gives the contact code its view of the wallet and of the murabox relay. The relay methods
 * forward to the held relay client, and drain alone reshapes the error it gets back. On the wallet
 * side, env, keys and pairing start from open, so when open_state fails they return its error
 * wrapped as a ContactsError. pairing gathers environment, keys, event callback and lock in one
 * value, while the network choices come from the wallet's config and do not go through open.
 */
#include "korvo/wallet_contacts/context.hpp"

#include "korvo/contact/card.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/labels.hpp"

namespace korvo::wallet_contacts {

namespace {

std::optional<std::string> slate_text(const std::optional<store::SlateId>& s) {
    if (!s) return std::nullopt;
    return transport::slate_id_text(*s);
}

}  // namespace

// ------------------------------------------------------------------ relay

asio::awaitable<std::expected<void, std::string>> MuraboxMailboxRelay::post(const transport::RelayEndpoint& relay,
                                                                            const transport::RelayIdentity& from,
                                                                            const transport::RelayAddress& to,
                                                                            std::string text) {
    // The reference parameters stay references in the coroutine frame, so the objects behind
    // relay, from and to must live until the await ends. asio::awaitable is move-only, which is
    // why the named local is moved into co_await.
    auto posting = relay_.post(relay, from, to, std::move(text));
    co_return co_await std::move(posting);
}

asio::awaitable<std::expected<void, std::string>> MuraboxMailboxRelay::take(const transport::RelayEndpoint& relay,
                                                                            std::vector<transport::RelayIdentity> boxes,
                                                                            Handler handle, Limit limit) {
    auto taking = relay_.take(relay, std::move(boxes), std::move(handle), limit);
    co_return co_await std::move(taking);
}

asio::awaitable<bool> MuraboxMailboxRelay::relay_name_allowed(const transport::RelayEndpoint& relay) {
    auto checking = relay_.relay_name_allowed(relay);
    co_return co_await std::move(checking);
}

asio::awaitable<std::expected<void, RelayFailure>> MuraboxMailboxRelay::drain(
    const transport::RelayEndpoint& relay, std::vector<transport::RelayIdentity> boxes, Handler handle, Limit limit) {
    auto draining = relay_.drain(relay, std::move(boxes), std::move(handle), limit);
    auto r = co_await std::move(draining);
    // A mailbox error is reduced to a flag and its text: Unreachable gives true, another kind
    // gives false, so the caller can tell the unreachable case from the rest without knowing the
    // murabox error type.
    if (!r) {
        const bool unreachable = r.error().kind == murabox::MailboxError::Kind::Unreachable;
        co_return std::unexpected(RelayFailure{unreachable, r.error().message()});
    }
    co_return std::expected<void, RelayFailure>{};
}

// ---------------------------------------------------------------- context

Result<void> ContactsContext::require_online() const {
    switch (mode) {
        case ContactRelayMode::Online: return {};
        case ContactRelayMode::Offline: return std::unexpected(ContactsError(ContactsErrorKind::Offline));
        case ContactRelayMode::MuraboxOff: return std::unexpected(ContactsError(ContactsErrorKind::MuraboxOff));
    }
    // Reached when mode holds a number outside the enumerators; it counts as offline, so an
    // unknown mode does not pass as online.
    return std::unexpected(ContactsError(ContactsErrorKind::Offline));
}

contact::ContactRelayContext ContactsContext::pairing() const {
    contact::ContactRelayContext c;
    c.relays = relays;
    // The mode travels as its bare number and nothing is refused here, so renumbering
    // ContactRelayMode would change what the pairing code receives.
    c.unavailable = static_cast<std::uint8_t>(mode);
    c.relay = relay;
    c.network = relay_network;
    return c;
}

// ----------------------------------------------------------------- wallet

Result<std::shared_ptr<const wallet::OpenWallet>> ContactsWallet::open() const {
    auto o = wallet_->open_state();
    if (!o) return std::unexpected(ContactsError(std::move(o.error())));
    return std::move(*o);
}

Result<std::shared_ptr<const wallet::WalletEnv>> ContactsWallet::env() const {
    auto o = open();
    if (!o) return std::unexpected(std::move(o.error()));
    return (*o)->env;
}

std::uint8_t ContactsWallet::chain() const noexcept {
    // A network other than Mainnet counts as test. relay_network makes the same split, and the two
    // must change together, or contact keys and relay traffic would disagree on the network.
    return wallet_->config().network == wallet::Network::Mainnet ? contact::kMainNetwork : contact::kTestNetwork;
}

transport::RelayNetwork ContactsWallet::relay_network() const noexcept {
    return wallet_->config().network == wallet::Network::Mainnet ? transport::RelayNetwork::Mainnet
                                                                 : transport::RelayNetwork::Zevadev;
}

Result<contact::pairing::WalletKeys> ContactsWallet::keys() const {
    auto o = open();
    if (!o) return std::unexpected(std::move(o.error()));
    // The account_secret closure holds its own copy of the keys handle and does not refer to o. A
    // secret is derived when the closure is called for an account, not while this value is built.
    contact::pairing::WalletKeys k;
    k.network = chain();
    // The contact keys of account a grow from the keychain's contact key of
    // the account path m/a/0.
    k.account_secret = [keys = (*o)->keys](std::uint32_t account) { return account_contact_secret(*keys, account); };
    return k;
}

std::expected<crypto::SecretBytes<32>, contact::keys::DeriveError> account_contact_secret(
    const keychain::Keychain& keys, std::uint32_t account) {
    auto secret = keys.contact_key(wallet::labels::branch_key_id(account));
    // Whatever the keychain reports, the caller sees Expand; the underlying cause is dropped here.
    if (!secret) return std::unexpected(contact::keys::DeriveError::Expand);
    return crypto::SecretBytes<32>(secret->view());
}

Result<contact::PairingWallet> ContactsWallet::pairing() const {
    auto o = open();
    if (!o) return std::unexpected(std::move(o.error()));
    auto k = keys();
    if (!k) return std::unexpected(std::move(k.error()));
    contact::PairingWallet p;
    p.env = (*o)->env;
    p.keys = std::move(*k);
    p.account = 0;
    // The callback captures the wallet_ member by value instead of this, so a later call does not
    // reach through this ContactsWallet.
    p.emit = [w = wallet_](wallet::WalletEvent e) { w->emit(std::move(e)); };
    p.contacts_lock = lock_;
    return p;
}

store::Timestamp ContactsWallet::now() const {
    auto t = wallet_->context().clock->now();
    // A negative clock reading is clamped: secs = -5 gives {0, 0}, while secs = 0 and above are
    // returned unchanged.
    if (t.secs < 0) return store::Timestamp{0, 0};
    return t;
}

wallet::WalletEvent contact_event(wallet::WalletEventKind kind, std::optional<store::ContactId> contact,
                                  std::optional<store::SlateId> slate) {
    wallet::WalletEvent e;
    e.kind = kind;
    // Without a contact, contact_id keeps its default; slate_id is assigned in both cases, as
    // nullopt when there is no slate.
    if (contact) e.contact_id = id_text(*contact);
    e.slate_id = slate_text(slate);
    return e;
}

}  // namespace korvo::wallet_contacts
