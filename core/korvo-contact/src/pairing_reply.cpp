// What arrives in the inviter's pairing mailbox: the invitee's pairing
// reply, or, after the short words were compared, the invitee's refusal.
#include "korvo/contact/link.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "pairing_task.hpp"

namespace korvo::contact::pairing {
namespace {

using Tag = PairingError::Tag;
using Kind = ReplyResult::Kind;
using Context = detail::PairingContext;
using detail::secret_id;

/// A refusal from the contact this pairing completed with: taken once, while
/// the comparison window is open, and only when its contact signed it.
asio::awaitable<std::expected<ReplyResult, PairingError>> take_refusal(const PairingWallet& w, const Context& c,
                                                                       const EnvelopeContents& opened) {
    const ReplyResult ignored{Kind::Ignored, {}, {}, std::nullopt};
    auto confirm = decode_confirm(opened.payload, w.keys.network);
    // decode_confirm yields a variant, and only its std::uint8_t alternative, a refusal's reason,
    // is of use here. Undecodable bytes and a confirm of the other kind both leave reason null and
    // end in the drop below.
    const auto* reason = confirm ? std::get_if<std::uint8_t>(&*confirm) : nullptr;
    const auto deadline = pairing_deadline(c.pairing);
    // The order of the tests matters: reason and signer are tested for presence before they are
    // dereferenced, and the contact's card is read only once completed() has held. The end of the
    // window is exclusive: with expires_at 1000 on a row in PendingReply, a refusal at 999 can
    // pass and one at 1000 is dropped. A deadline that overflowed counts as closed.
    if (!reason || *reason != 2 || !completed(c.pairing, c.contact) || !opened.signer ||
        !crypto::equal_ct(*opened.signer, c.contact.card->sig_key) || !deadline || w.now() >= *deadline) {
        detail::log(store::LogLevel::Debug, "pairing refusal dropped");
        co_return ignored;
    }
    const auto pid = c.pairing.id;
    const auto cid = c.contact.id;
    auto step = detail::abandon_once(w, pid, cid);
    auto removed = co_await std::move(step);
    if (!removed) co_return std::unexpected(removed.error());
    // False means the pairing was already gone, so a second copy of the refusal ends here and
    // raises no second PairingFailed event.
    if (!*removed) co_return ignored;
    detail::log(store::LogLevel::Info, "pairing refused by the invitee");
    detail::emit(w, wallet::WalletEventKind::PairingFailed, cid, *reason);
    co_return ReplyResult{Kind::Refused, cid, {}, *reason};
}

}  // namespace

// Takes one envelope through load, open, check, store and answer. Bytes that do not open or decode
// as a reply to this invite give Ignored, while unreadable stored data, relay trouble and store
// failures come back as errors. With hand_over nothing is posted: the confirm is returned as link
// text for the caller to deliver, and refusals are not sent. The same reply may be handled again,
// since store_sas then returns the confirm it kept.
asio::awaitable<std::expected<ReplyResult, PairingError>> handle_reply(const PairingWallet& w,
                                                                       const ContactRelayContext& ctx,
                                                                       const store::PairingId& id, Bytes bytes,
                                                                       bool hand_over) {
    const ReplyResult ignored{Kind::Ignored, {}, {}, std::nullopt};
    auto load = detail::load_pairing(w, id);
    auto loaded = co_await std::move(load);
    if (!loaded) co_return std::unexpected(loaded.error());
    // secrets[0] must be present because the invite id, which the header's hint and the reply are
    // matched against, is read from it.
    if (!*loaded || (*loaded)->pairing.role != store::PairingRole::Inviter || !(*loaded)->pairing.secrets[0])
        co_return ignored;
    // c points into loaded, which lives in the coroutine frame and so stays valid across each
    // co_await. It is still only a snapshot: the row can change before the write step, which is
    // why store_sas reads it again.
    const Context& c = **loaded;
    if (c.private_pairing() && !c.secrets.keys) {
        detail::log(store::LogLevel::Warn, "pairing reply for a private pairing whose secrets do not open dropped");
        co_return ignored;
    }
    auto slot = c.slot(w.keys);
    if (!slot) co_return std::unexpected(slot.error());
    const Id16 invite_id = secret_id(*c.pairing.secrets[0]);

    auto header = envelope::parse_header(bytes, w.keys.network);
    // The hint is compared before anything is decrypted, so an envelope for another invite is
    // dropped without trying a key.
    if (!header || !crypto::equal_ct(header->hint, pair_id(invite_id))) co_return ignored;
    auto invite = invite::decode(c.pairing.invite, w.keys.network);
    if (!invite) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
    Bytes record;
    std::optional<Key32> lead;  // a private reply's value in front of its record
    if (c.private_pairing()) {
        const auto& k = *c.secrets.keys;
        auto opened = envelope::open_private_reply(*header, slot->encryption, contacts::copy_key(k.second));
        // On the inviter's side fourth is filled only once a reply has been taken, so before that
        // no refusal can be opened here and the envelope is simply dropped.
        if (!opened && k.fourth) {
            // After the reply: the invitee's refusal, sealed under the channel key.
            auto refusal = envelope::open_private(*header, slot->encryption, contacts::copy_key(*k.fourth));
            if (refusal && refusal->type == MessageType::PairingConfirm) {
                auto taking = take_refusal(w, c, *refusal);
                co_return co_await std::move(taking);
            }
        }
        if (!opened) {
            detail::log(store::LogLevel::Debug, "pairing reply did not open");
            co_return ignored;
        }
        lead = opened->first;
        record = std::move(opened->second);
    } else {
        auto opened = envelope::open_base(*header, slot->encryption);
        if (!opened) {
            detail::log(store::LogLevel::Debug, "pairing reply did not open");
            co_return ignored;
        }
        if (opened->type == MessageType::PairingConfirm) {
            auto refusal = take_refusal(w, c, *opened);
            co_return co_await std::move(refusal);
        }
        // A reply that carries a signer is dropped as if it had not opened; only the refusal path
        // above makes use of a signature.
        if (opened->type != MessageType::PairingReply || opened->signer) {
            detail::log(store::LogLevel::Debug, "pairing reply did not open");
            co_return ignored;
        }
        record = std::move(opened->payload);
    }
    auto reply = decode_reply(record, w.keys.network);
    if (!reply) {
        detail::log(store::LogLevel::Debug, "pairing reply did not open");
        co_return ignored;
    }
    // The hint outside the seal matched already; this compares the id sealed inside, so both must
    // name the same invite.
    if (!same_id(reply->invite_id, invite_id)) {
        detail::log(store::LogLevel::Debug, "pairing reply with another code dropped");
        co_return ignored;
    }
    auto peer_address = transport::address::parse_address(reply->card.fields.mailbox, w.keys.relay_network());
    if (!peer_address) co_return std::unexpected(PairingError(Tag::RelayText));
    auto peer_relay =
        relay::endpoint_for(peer_address->domain + ":" + std::to_string(peer_address->port.value_or(443)), ctx.relays);
    if (!peer_relay) co_return std::unexpected(PairingError(Tag::RelayText));
    auto relay = detail::pairing_relay(ctx, *invite);
    if (!relay) co_return std::unexpected(relay.error());
    auto own = card::decode_card(c.contact.own_card, w.keys.network);
    if (!own) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
    // The invitee's box is derived from reply->first, which gives the confirm its destination. Our
    // own box is derived from the invite id in the same way before posting.
    auto theirs = pairing_mailboxes(reply->first, w.keys.network, *relay);
    if (!theirs) co_return std::unexpected(theirs.error());

    SasInput in;
    in.pairing_id = id;
    in.contact_id = c.pairing.contact_id;
    in.other_card = reply->card;
    // A working copy: c.secrets stays as loaded while third and fourth are added for the short
    // words and the signing mailbox. They reach the store only through in.private_keys, inside the
    // transaction of store_sas.
    contacts::PrivateKeysReading secrets = c.secrets;
    if (lead) {
        // Both sides now hold the reply's value and the channel key it gives.
        auto& k = *secrets.keys;
        k.third = crypto::SecretBytes<32>(*lead);
        in.private_key = channel_key(contacts::copy_key(k.second), *lead, *invite, reply->card);
        k.fourth = crypto::SecretBytes<32>(*in.private_key);
        in.private_keys = k;
    }
    // Computed before the store step, so a reply that no words can be made from changes nothing.
    auto code = sas_of_pairing(w.keys.network, *own, reply->card, reply->first, reply->second, secrets);
    if (!code) co_return ignored;
    in.sas = *code;
    // The invite's expiry is unsigned, so it is capped before the cast: 2^63 becomes 2^63 - 1
    // instead of a negative time that would close the comparison window at once.
    in.given_time = static_cast<std::int64_t>(
        std::min<std::uint64_t>(invite->fields.expires_at, std::numeric_limits<std::int64_t>::max()));
    in.home_relay = endpoint_text(*peer_relay);
    in.peer_seed = reply->first;
    in.peer_value = reply->second;
    in.peer_box = transport::address::format_address(theirs->box.address());
    const auto keys = w.keys;
    const auto contact = c.contact;
    const auto random = w.env->random;
    const std::int64_t now = w.now();
    // The body runs on the blocking pool and owns copies of what it uses. It is mutable because
    // in.signing is set inside: that pointer aims at a local of the body, which outlives the
    // store_sas call that reads it.
    auto take = detail::store_step<SasOutcome>(
        w, true,
        [in, keys, contact, secrets, random,
         now](store::StoreTx& tx) mutable -> std::expected<SasOutcome, PairingError> {
            auto signing = mailbox_for_record(keys, contact, secrets);
            if (!signing) return std::unexpected(signing.error());
            in.signing = &signing->signing;
            return random->with([&](crypto::RandomSource& r) { return store_sas(tx, in, keys.network, now, r); });
        });
    auto outcome = co_await std::move(take);
    if (!outcome) co_return std::unexpected(outcome.error());

    switch (outcome->kind) {
        case SasOutcome::Kind::NoPairing: co_return ignored;
        case SasOutcome::Kind::AlreadyPaired:
            detail::log(store::LogLevel::Warn, "pairing reply from a contact already paired refused");
            // retry_allowed comes from count_refusal, so a reply repeated past the limit is still
            // reported to the caller but gets no answer. reply->first is passed along because the
            // row was left unchanged and does not hold this invitee's box.
            if (outcome->retry_allowed && !hand_over) {
                auto refuse =
                    detail::post_refusal(w, ctx, c.pairing, reply->card, 0, nullptr, reply->first, in.private_key);
                co_await std::move(refuse);
            }
            co_return ReplyResult{Kind::AlreadyPaired, c.pairing.contact_id, {}, std::nullopt};
        case SasOutcome::Kind::Refused:
        case SasOutcome::Kind::WindowPassed:
            detail::log(store::LogLevel::Debug, "pairing reply refused");
            // A plain Refused is never answered; only a reply that came after the window gets
            // reason 1, under the same limit.
            if (outcome->kind == SasOutcome::Kind::WindowPassed && outcome->retry_allowed && !hand_over) {
                auto refuse =
                    detail::post_refusal(w, ctx, c.pairing, reply->card, 1, nullptr, reply->first, in.private_key);
                co_await std::move(refuse);
            }
            co_return ignored;
        case SasOutcome::Kind::Paired:
            detail::log(store::LogLevel::Info, "pairing reply taken");
            detail::emit(w, wallet::WalletEventKind::PairingReplied, c.pairing.contact_id);
            break;
        // An earlier call stored this confirm, so there is no second event, but the same bytes go
        // out again below.
        case SasOutcome::Kind::TakenBefore: break;
    }
    if (!hand_over) {
        auto ours = pairing_mailboxes(invite_id, w.keys.network, *relay);
        if (!ours) co_return std::unexpected(ours.error());
        auto post = detail::post_envelope(ctx, *relay, ours->from, theirs->box.address(), outcome->confirm);
        auto posted = co_await std::move(post);
        // The pairing is already committed here. After a failed post the confirm stays stored
        // without this call marking it as out, and handling the same reply again takes the
        // TakenBefore path and posts it once more.
        if (!posted) co_return std::unexpected(PairingError::relay_failed(posted.error()));
    }
    auto mark = detail::store_step<std::monostate>(
        w, true, [id](store::StoreTx& tx) -> std::expected<std::monostate, PairingError> {
            auto row = sc::get_pairing(tx, id);
            if (!row) return std::unexpected(PairingError(row.error()));
            // The pairing may have been removed while the post was under way. A mark written after
            // forget_pairing had run would stay behind with no row to belong to.
            if (*row) {
                if (auto m =
                        tx.set_setting(std::string(store::settings_keys::kContactConfirmOut) + crypto::to_hex(id), "1");
                    !m)
                    return std::unexpected(PairingError(m.error()));
            }
            return std::monostate{};
        });
    auto marked = co_await std::move(mark);
    if (!marked) co_return std::unexpected(marked.error());
    if (hand_over)
        co_return ReplyResult{Kind::TakenWithText, c.pairing.contact_id,
                              link::answer_link(link::Kind::PairConfirm, outcome->confirm), std::nullopt};
    co_return ReplyResult{Kind::Taken, c.pairing.contact_id, {}, std::nullopt};
}

}  // namespace korvo::contact::pairing
