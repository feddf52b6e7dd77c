/*
 * Converts between the bridge's types and those of the contact exchange, in both directions.
 * Arguments are checked or cast on the way in, while purposes, counts and failures are narrowed to
 * what the bridge can express on the way out. A call gets its wallet from exchange and its relay
 * setup from contacts_context, and passes a failure to from_contacts, which picks the message and
 * leaves the kind to bridge_kind. The functions keep no state of their own; what lasts between
 * calls belongs to the session passed in.
 */
#include "api/contact_exchange.hpp"

#include <limits>
#include <variant>

#include "api/errors.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/derived_keys.hpp"

namespace korvo::ffi::api::contact {

// Hands the exchange a shared owner of the wallet, so the wallet must already be held by a
// shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<const wc::ContactsWallet> exchange(session::Session& s) {
    return s.contacts().exchange(s.wallet().shared_from_this());
}

std::expected<std::string, bridge::WalletError> slate_as_text(std::string_view bytes) {
    // The check runs on the view before anything is copied; the returned string owns its bytes and
    // may outlive the input.
    if (!korvo::contact::text::valid_utf8(bytes))
        return std::unexpected(
            boundary::wallet_error_static(bridge::WalletErrorKind::invalidSlate, "slate is not text"));
    return std::string(bytes);
}

std::expected<store::SlateId, bridge::WalletError> parse_slate_id(std::string_view text) {
    // The length test comes first, so the parser sees nothing but 36-byte input: 32 hex digits and
    // 4 hyphens. A UUID written as 32 digits without hyphens is refused here, whatever the parser
    // would accept.
    auto id = text.size() == 36 ? transport::parse_slate_id(text) : std::nullopt;
    if (!id)
        return std::unexpected(
            boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument, "not a slate id"));
    return *id;
}

// The cast goes by number, so both SlatePurpose enums must give the same value to the same
// purpose. An absent purpose stays absent.
std::optional<wc::SlatePurpose> purpose_in(const std::optional<bridge::SlatePurpose>& p) noexcept {
    if (!p) return std::nullopt;
    return static_cast<wc::SlatePurpose>(static_cast<std::uint8_t>(*p));
}

std::optional<bridge::SlatePurpose> purpose_out(const std::optional<wc::SlatePurpose>& p) noexcept {
    // Request is taken as the highest known value. Anything above it is reported as absent, so the
    // bridge enum does not receive a number it has no name for; a purpose added after Request
    // needs this bound moved.
    if (!p || static_cast<std::uint8_t>(*p) > static_cast<std::uint8_t>(wc::SlatePurpose::Request)) return std::nullopt;
    return static_cast<bridge::SlatePurpose>(static_cast<std::uint8_t>(*p));
}

// A plain cast would wrap: 4294967296 would become 0, while here it becomes 4294967295.
std::uint32_t narrow_count(std::uint64_t n) noexcept {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

}  // namespace korvo::ffi::api::contact

namespace korvo::ffi::boundary {

bridge::WalletError from_contacts(const wallet_contacts::ContactsError& e) {
    using K = wallet_contacts::ContactsErrorKind;
    const auto& d = e.detail();
    // A wrapped failure of a wallet operation, a receive, an invoice or a
    // finalize is handed over whole: its own mapping gives the kind and the
    // message, without the contact error's text in front.
    switch (e.kind()) {
        case K::Wallet:
            // Without a carried wallet error the exchange's own message is used, under the kind
            // other.
            if (const auto* w = e.wallet_error()) return from_wallet(*w);
            return wallet_error_new(bridge::WalletErrorKind::other, chain_message(e.message()));
        case K::Receive:
            // If the detail holds another type, get_if gives null and the break leads to the
            // general text below, where bridge_kind answers other for the same reason.
            if (const auto* r = std::get_if<wallet::ReceiveError>(&d)) return from_receive(*r);
            break;
        case K::Invoice:
            if (const auto* r = std::get_if<wallet::InvoiceFlowError>(&d)) return from_invoice(*r);
            break;
        case K::Finalize:
            if (const auto* r = std::get_if<wallet::FinalizeTxError>(&d)) return from_finalize(*r);
            break;
        default: break;
    }
    // The general form is the message, then the source after a colon: "a" with source "b" gives
    // "a: b". An absent or empty source adds nothing, which avoids a dangling colon.
    std::string text = e.message();
    if (auto source = e.source_message(); source && !source->empty()) text += ": " + *source;
    return wallet_error_new(bridge_kind(e), chain_message(text));
}

// The four carrying kinds defer to the bridge_kind overload of the error inside, so this result
// agrees with the one from_contacts reports for them. The other kinds map by the table alone.
bridge::WalletErrorKind bridge_kind(const wallet_contacts::ContactsError& e) noexcept {
    using K = wallet_contacts::ContactsErrorKind;
    using W = bridge::WalletErrorKind;
    const auto& d = e.detail();
    switch (e.kind()) {
        case K::Wallet: {
            const auto* w = e.wallet_error();
            return w ? bridge_kind(*w) : W::other;
        }
        case K::Receive: {
            const auto* r = std::get_if<wallet::ReceiveError>(&d);
            return r ? bridge_kind(*r) : W::other;
        }
        case K::Invoice: {
            const auto* r = std::get_if<wallet::InvoiceFlowError>(&d);
            return r ? bridge_kind(*r) : W::other;
        }
        case K::Finalize: {
            const auto* r = std::get_if<wallet::FinalizeTxError>(&d);
            return r ? bridge_kind(*r) : W::other;
        }
        case K::Offline: return W::contactsOffline;
        case K::MuraboxOff: return W::muraboxOff;
        // Several exchange kinds share one bridge kind, so a caller can tell these three apart by
        // the message but not by the kind.
        case K::NetworkMismatch:
        case K::RelayAddress:
        case K::TooLarge: return W::invalidArgument;
        case K::Decode: return W::invalidPairingText;
        case K::Name: return W::invalidContactName;
        case K::InviteExpired: return W::inviteExpired;
        case K::AlreadyPaired: return W::alreadyPaired;
        case K::UnknownContact: return W::contactNotFound;
        case K::UnknownPairing: return W::pairingNotFound;
        case K::NotVerified: return W::contactNotVerified;
        case K::Relay: return W::transportFailed;
        case K::WordsUnavailable: return W::pairingWordsUnavailable;
        case K::SealOff: return W::sealingOff;
        case K::UnknownTransaction: return W::noSlateToSend;
        case K::NotForThisInstall: return W::sealedForAnotherWallet;
        case K::CannotOpen: return W::sealedUnopenable;
        case K::NotASlate:
        case K::Stage: return W::invalidSlate;
        case K::KeyCheckRefused: return W::keyCheckRefused;
        case K::WordsNotFound: return W::pairingWordsNotFound;
        case K::Words: return W::invalidPairingWords;
        case K::DoesNotPayInvoices: return W::contactRefusesInvoices;
        case K::WrongClass: return W::wrongPairingClass;
        case K::Encode:
        case K::Keys:
        case K::StoredData:
        case K::NoFreeSlot: return W::other;
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case.
    // This return covers a value that matches no label.
    return W::other;
}

std::expected<wallet_contacts::ContactsContext, bridge::WalletError> contacts_context(session::Session& s,
                                                                                      bridge::ContactRelayMode mode) {
    // Checked before anything is built, so a session without a relay fails here and no context is
    // created.
    auto relay = s.relay();
    if (!relay)
        return std::unexpected(
            wallet_error_static(bridge::WalletErrorKind::unsupported, "murabox is not configured for this wallet"));
    wallet_contacts::ContactsContext ctx;
    const auto& handle = relay->handle();
    // Another cast by number: the bridge and exchange relay modes must keep equal values.
    ctx.mode = static_cast<wallet_contacts::ContactRelayMode>(static_cast<std::uint8_t>(mode));
    ctx.relays.own = handle->config().endpoint;
    ctx.relay_network = wallet::relay_network(relay->config().network);
    // A new mailbox relay is made for each call, from the session relay's configuration and tunnel
    // and the wallet's random source.
    ctx.relay = std::make_shared<wallet_contacts::MuraboxMailboxRelay>(handle->config(), handle->tunnel(),
                                                                       s.wallet().context().random);
    return ctx;
}

}  // namespace korvo::ffi::boundary
