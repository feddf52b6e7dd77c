// Pairing two wallets whose owners stand side by side: each shows its card
// and scans the other's.
#include "pairing_task.hpp"

namespace korvo::contact::pairing {
namespace {
using Tag = PairingError::Tag;
}  // namespace

// Makes the card this wallet shows. The relay is settled and checked first, and only then does
// start_in_person run in a store step, so a refused relay leaves nothing behind in the store.
asio::awaitable<std::expected<ShownCard, PairingError>> pairing_show_card(const PairingWallet& w,
                                                                          const ContactRelayContext& ctx,
                                                                          std::string name, std::uint8_t kind,
                                                                          std::optional<std::string> home_relay) {
    // The relays in the context must serve the wallet's network, since the card's mailbox will be
    // placed on one of them.
    if (ctx.network != w.keys.relay_network()) co_return std::unexpected(PairingError(Tag::OtherNetwork));
    transport::RelayEndpoint home = ctx.relays.own;
    // Without a text from the caller the wallet's own relay is used. A text that does not parse is
    // an error and never falls back to that relay.
    if (home_relay) {
        auto e = relay::endpoint_for(*home_relay, ctx.relays);
        if (!e) co_return std::unexpected(PairingError(Tag::RelayText));
        home = *e;
    }
    auto checking = detail::check_relay_name(ctx, home);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    const auto keys = w.keys;
    const auto random = w.env->random;
    const auto account = w.account;
    const std::int64_t now = w.now();
    // The lambda copies the keys, account, relay and time, so the store work does not reach back
    // into w or ctx. The random source is lent only for the length of the inner call, which covers
    // everything start_in_person draws.
    auto step = detail::store_step<ShownCard>(w, true, [=](store::StoreTx& tx) {
        return random->with(
            [&](crypto::RandomSource& r) { return start_in_person(tx, r, keys, account, home, kind, name, now); });
    });
    co_return co_await std::move(step);
}

// Takes the text scanned from the other side and stores its card under the contact id. Every check
// on the card and its relay comes before the store step, so a failed scan leaves the contact
// unchanged and can be repeated.
asio::awaitable<std::expected<sc::ContactRecord, PairingError>> pairing_scan_card(const PairingWallet& w,
                                                                                  const ContactRelayContext& ctx,
                                                                                  const store::ContactId& id,
                                                                                  std::string text) {
    auto scanned = card::read_contact_link(text, w.keys.network);
    if (!scanned) {
        // The tag says that the text was refused, and the crypto field keeps the reader's exact
        // cause.
        PairingError e(Tag::TextRefused);
        e.crypto = scanned.error();
        co_return std::unexpected(e);
    }
    auto address = transport::address::parse_address(scanned->fields.mailbox, w.keys.relay_network());
    if (!address) co_return std::unexpected(PairingError(Tag::RelayText));
    // The peer's relay is derived from the mailbox address in its card; an address without a port
    // is looked up with 443.
    auto relay = relay::endpoint_for(address->domain + ":" + std::to_string(address->port.value_or(443)), ctx.relays);
    if (!relay) co_return std::unexpected(PairingError(Tag::RelayText));
    auto checking = detail::check_relay_name(ctx, *relay);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    const auto card = *scanned;
    const auto network = w.keys.network;
    const std::int64_t now = w.now();
    auto step = detail::store_step<sc::ContactRecord>(
        w, true, [id, card, network, now](store::StoreTx& tx) { return store_in_person(tx, id, card, network, now); });
    auto stored = co_await std::move(step);
    // The log lines and the event below must wait for this check, or listeners would hear of a
    // pairing that was not stored.
    if (!stored) co_return std::unexpected(stored.error());
    detail::log(store::LogLevel::Debug, "in-person pairing stored", {{"peer_relay", endpoint_text(*relay)}});
    detail::log(store::LogLevel::Info, "contact paired in person");
    detail::emit(w, wallet::WalletEventKind::PairingConfirmed, id);
    co_return stored;
}

}  // namespace korvo::contact::pairing
