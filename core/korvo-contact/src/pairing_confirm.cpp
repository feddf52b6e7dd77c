// What arrives in the invitee's pairing mailbox: the inviter's confirm (an
// acceptance or a refusal), or, after the short words were compared, the
// inviter's refusal.
#include "korvo/contact/pairing_store.hpp"
#include "pairing_task.hpp"

namespace korvo::contact::pairing {

using detail::secret_id;
using Tag = PairingError::Tag;

// A message runs through ever narrower checks before anything is stored. Bytes that don't parse,
// open, decode or carry the right signature end in Ignored and leave the pairing as it was, so a
// later, proper confirm can still arrive. Errors are kept for this wallet's own side: a store step
// that failed, keys that could not be had, stored data that no longer reads.
asio::awaitable<std::expected<ConfirmOutcome, PairingError>> handle_confirm(const PairingWallet& w,
                                                                            const store::PairingId& id, Bytes bytes) {
    const ConfirmOutcome ignored{ConfirmResult::Ignored, {}, std::nullopt};
    auto load = detail::load_pairing(w, id);
    auto loaded = co_await std::move(load);
    if (!loaded) co_return std::unexpected(loaded.error());
    if (!*loaded) co_return ignored;
    const detail::PairingContext& c = **loaded;
    const auto& p = c.pairing;
    // secrets[1] and secrets[2] are dereferenced further down without another check, so this test
    // has to stay ahead of the short code's derivation.
    if (p.role != store::PairingRole::Invitee || !p.secrets[0] || !p.secrets[1] || !p.secrets[2]) co_return ignored;
    // A private pairing's confirm is sealed under the channel key its reply gave.
    std::optional<Key32> psk;
    if (c.private_pairing()) {
        if (!c.secrets.keys || !c.secrets.keys->fourth) {
            detail::log(store::LogLevel::Warn,
                        "pairing confirm for a private pairing whose secrets do not open dropped");
            co_return ignored;
        }
        psk = contacts::copy_key(*c.secrets.keys->fourth);
    }
    auto slot = c.slot(w.keys);
    if (!slot) co_return std::unexpected(slot.error());
    auto header = envelope::parse_header(bytes, w.keys.network);
    if (!header) co_return ignored;
    // With a psk only the private form is tried. There is no fall back to the base form, so a
    // confirm sealed without the channel key cannot finish a private pairing.
    auto opened =
        psk ? envelope::open_private(*header, slot->encryption, *psk) : envelope::open_base(*header, slot->encryption);
    if (!opened || opened->type != MessageType::PairingConfirm) co_return ignored;
    auto confirm = decode_confirm(opened->payload, w.keys.network);
    if (!confirm) co_return ignored;
    // A missing deadline counts as a closed window, and the deadline itself is already outside:
    // with a deadline of 1000, a refusal at 999 is heard and one at 1000 is not. Only the refusal
    // branch reads this; an acceptance hands the time to finish_pairing instead.
    const auto deadline = pairing_deadline(p);
    const bool open_window = deadline && w.now() < *deadline;

    // The decoded confirm holds either a one-byte reason, which makes it a refusal, or an
    // Acceptance. This branch returns on every path, which is what allows the std::get below.
    if (const auto* reason = std::get_if<std::uint8_t>(&*confirm)) {
        // The signer check dereferences the contact's card, so it relies on completed() being true
        // only where a card is stored.
        if (completed(p, c.contact)) {
            // After the pairing: only the contact itself, within the comparison window.
            if (*reason != 2 || !opened->signer || !crypto::equal_ct(*opened->signer, c.contact.card->sig_key) ||
                !open_window) {
                detail::log(store::LogLevel::Debug, "pairing refusal dropped");
                co_return ignored;
            }
        } else if (!open_window) {
            detail::log(store::LogLevel::Debug, "pairing refusal dropped");
            co_return ignored;
        }
        // The pairing was loaded in an earlier step and may be gone by now. A false result means
        // this call removed nothing, so no second PairingFailed event goes out for the same
        // pairing.
        auto gone = detail::abandon_once(w, p.id, p.contact_id);
        auto removed = co_await std::move(gone);
        if (!removed) co_return std::unexpected(removed.error());
        if (!*removed) co_return ignored;
        detail::log(store::LogLevel::Info, "pairing refused by the inviter");
        detail::emit(w, wallet::WalletEventKind::PairingFailed, p.contact_id, *reason);
        co_return ConfirmOutcome{ConfirmResult::NotPaired, p.contact_id, *reason};
    }
    // An acceptance: once, and signed by the card it reveals.
    if (completed(p, c.contact)) co_return ignored;
    const auto& acceptance = std::get<Acceptance>(*confirm);
    // This proves that the sender holds the key of the card inside the message, not that the card
    // belongs to the inviter. The comparison with the stored invite below ties it to this pairing.
    if (!opened->signer || !crypto::equal_ct(*opened->signer, acceptance.card.fields.signature_key)) co_return ignored;
    auto invite = invite::decode(p.invite, w.keys.network);
    if (!invite) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
    // Unlike an unreadable message, a signed acceptance that contradicts the invite ends the
    // pairing. If the pairing was already gone, the caller still gets NotPaired, but without a
    // reason and without an event.
    if (!same_id(acceptance.invite_id, invite->fields.invite_id) || !confirm_matches_invite(acceptance, *invite)) {
        auto gone = detail::abandon_once(w, p.id, p.contact_id);
        auto removed = co_await std::move(gone);
        if (!removed) co_return std::unexpected(removed.error());
        detail::log(store::LogLevel::Warn, "pairing confirm does not match the invite");
        if (!*removed) co_return ConfirmOutcome{ConfirmResult::NotPaired, p.contact_id, std::nullopt};
        detail::emit(w, wallet::WalletEventKind::PairingFailed, p.contact_id, std::uint8_t{3});
        co_return ConfirmOutcome{ConfirmResult::NotPaired, p.contact_id, std::uint8_t{3}};
    }
    // Our own card and mailbox come from the store, so failing to read them is StoredUnreadable
    // and not a fault of the message.
    auto own = card::decode_card(c.contact.own_card, w.keys.network);
    if (!own) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
    auto ours = transport::address::parse_address(own->fields.mailbox, w.keys.relay_network());
    if (!ours) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
    // The port is always written out: a mailbox on host h without a port gives "h:443".
    const std::string home = ours->domain + ":" + std::to_string(ours->port.value_or(443));
    const auto sas_code = sas_of_pairing(w.keys.network, acceptance.card, *own, secret_id(*p.secrets[1]),
                                         secret_id(*p.secrets[2]), c.secrets);
    if (!sas_code) co_return ignored;
    const Sas code = *sas_code;
    const auto inviter = acceptance.card;
    const auto network = w.keys.network;
    const std::int64_t now = w.now();
    // The pairing is finished in one store step, and the lambda holds copies of everything it
    // needs, including the short code worked out beforehand. The checks above used data loaded
    // earlier, so finish_pairing can still find that things have changed.
    auto step = detail::store_step<std::monostate>(
        w, true,
        [id, inviter, code, home, network, now](store::StoreTx& tx) -> std::expected<std::monostate, PairingError> {
            if (auto f = finish_pairing(tx, id, inviter, code, home, network, now); !f)
                return std::unexpected(f.error());
            return std::monostate{};
        });
    auto finished = co_await std::move(step);
    if (!finished) {
        // The refused acceptance gives NotPaired without a reason or an event, and nothing is
        // abandoned here.
        if (finished.error().tag == Tag::AlreadyPaired) {
            detail::log(store::LogLevel::Warn, "pairing confirm from a contact already paired refused");
            co_return ConfirmOutcome{ConfirmResult::NotPaired, p.contact_id, std::nullopt};
        }
        // The contact or pairing vanished between the load and this step, which is treated like a
        // message for an unknown pairing.
        if (finished.error().tag == Tag::NoSuchContact || finished.error().tag == Tag::NoSuchPairing) co_return ignored;
        co_return std::unexpected(finished.error());
    }
    detail::log(store::LogLevel::Info, "pairing confirmed");
    // Sent only after the store step succeeded, so a listener that reacts by reading the contact
    // finds the finished pairing.
    detail::emit(w, wallet::WalletEventKind::PairingConfirmed, p.contact_id);
    co_return ConfirmOutcome{ConfirmResult::Paired, p.contact_id, std::nullopt};
}

}  // namespace korvo::contact::pairing
