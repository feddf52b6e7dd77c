/*
 * Supplies the helpers that the pairing steps share: time, logging, loading and abandoning a
 * pairing, choosing and checking the relay, and posting. The loading and abandoning helpers each
 * do their reads and writes in a single store step, so they see one consistent state. Posting
 * comes in two forms: post_envelope reports a failure to its caller, while post_refusal builds,
 * seals and sends a refusal and only logs what goes wrong.
 */
#include <algorithm>

#include "pairing_task.hpp"

namespace korvo::contact {

// A clock before the epoch counts as 0, because open_invite_text casts this value to an unsigned
// type, where a negative time would become a huge one and make invites look expired.
std::int64_t PairingWallet::now() const {
    const auto t = env->clock->now();
    return t.secs < 0 ? 0 : t.secs;
}

namespace pairing {

// In seconds. A value outside the enum, such as one cast from a number, falls through to the
// shortest lifetime.
std::int64_t lifetime_of(InviteExpiry e) noexcept {
    switch (e) {
        case InviteExpiry::OneHour: return 3'600;
        case InviteExpiry::OneDay: return 86'400;
        case InviteExpiry::SevenDays: return 604'800;
    }
    return 3'600;
}

namespace detail {

void log(store::LogLevel level, std::string_view message, std::vector<store::LogField> fields) {
    wallet::log_event(level, kTarget, message, std::move(fields));
}

// Gives 32 hex digits, two for each byte of the id.
std::string id_text(const std::array<std::uint8_t, 16>& id) { return crypto::to_hex(id); }

// Reads the pairing, its contact and the contact's private keys together. An empty optional means
// that the pairing or the contact no longer exists, while an error means that reading failed, so
// callers must test for both.
asio::awaitable<std::expected<std::optional<PairingContext>, PairingError>> load_pairing(const PairingWallet& w,
                                                                                         const store::PairingId& id) {
    auto load = store_step<std::optional<PairingContext>>(
        w, false, [id](store::StoreTx& tx) -> std::expected<std::optional<PairingContext>, PairingError> {
            auto p = sc::get_pairing(tx, id);
            if (!p) return std::unexpected(PairingError(p.error()));
            if (!*p) return std::optional<PairingContext>{};
            auto c = sc::get_contact(tx, (*p)->contact_id);
            if (!c) return std::unexpected(PairingError(c.error()));
            if (!*c) return std::optional<PairingContext>{};
            auto secrets = contacts::load_private_keys(tx, **c);
            if (!secrets) return std::unexpected(secrets.error());
            return std::optional<PairingContext>(PairingContext{std::move(**p), std::move(**c), std::move(*secrets)});
        });
    co_return co_await std::move(load);
}

// Looks for the row again in the same step that abandons it. If two callers try, the first gets
// true and the second finds no row and gets false, so only one of them needs to act on the result.
asio::awaitable<std::expected<bool, PairingError>> abandon_once(const PairingWallet& w, const store::PairingId& pid,
                                                                const store::ContactId& cid) {
    auto step = store_step<bool>(w, true, [pid, cid](store::StoreTx& tx) -> std::expected<bool, PairingError> {
        auto row = sc::get_pairing(tx, pid);
        if (!row) return std::unexpected(PairingError(row.error()));
        if (!*row) return false;
        if (auto a = abandon_pairing(tx, pid, cid); !a) return std::unexpected(a.error());
        return true;
    });
    co_return co_await std::move(step);
}

Id16 secret_id(const crypto::SecretBytes<16>& s) {
    Id16 out;
    std::copy(s.data(), s.data() + 16, out.begin());
    return out;
}

// Does nothing when the wallet has no event handler. An absent reason stays absent in the event.
void emit(const PairingWallet& w, wallet::WalletEventKind kind, const store::ContactId& contact,
          std::optional<std::uint8_t> reason) {
    if (!w.emit) return;
    wallet::WalletEvent e;
    e.kind = kind;
    e.contact_id = id_text(contact);
    e.pairing_failure = reason;
    w.emit(std::move(e));
}

// Whatever makes the endpoint unusable comes back as RelayText, so callers cannot tell a malformed
// relay from one the context does not allow.
std::expected<transport::RelayEndpoint, PairingError> pairing_relay(const ContactRelayContext& ctx,
                                                                    const InviteBody& invite) {
    auto e = relay::endpoint_for(invite.fields.relay, ctx.relays);
    if (!e) return std::unexpected(PairingError(PairingError::Tag::RelayText));
    return *e;
}

asio::awaitable<std::expected<void, PairingError>> check_relay_name(const ContactRelayContext& ctx,
                                                                    const transport::RelayEndpoint& relay) {
    // Only relays limited to public addresses are checked, and only with a relay client at hand.
    // In other cases the name passes without being looked up.
    if (!relay.public_only || !ctx.relay) co_return std::expected<void, PairingError>{};
    auto checking = ctx.relay->relay_name_allowed(relay);
    const bool allowed = co_await std::move(checking);
    if (!allowed) {
        log(store::LogLevel::Warn, "relay name with an address that is not public refused");
        co_return std::unexpected(PairingError(PairingError::Tag::RelayText));
    }
    co_return std::expected<void, PairingError>{};
}

asio::awaitable<std::expected<void, std::string>> post_envelope(const ContactRelayContext& ctx,
                                                                const transport::RelayEndpoint& relay,
                                                                const transport::RelayIdentity& from,
                                                                const transport::RelayAddress& to,
                                                                const Bytes& envelope) {
    // Without a client this is an ordinary error, so callers treat it like a failed post.
    if (!ctx.relay) co_return std::unexpected(std::string("no relay client"));
    auto post = ctx.relay->post(relay, from, to, envelope::armor(envelope));
    co_return co_await std::move(post);
}

// Does its best without reporting back: each failure is logged as a warning and ends the work, so
// callers can go on with their own cleanup. The record, the peer's card and the signer are used by
// reference or pointer and must live until the coroutine is done.
asio::awaitable<void> post_refusal(const PairingWallet& w, const ContactRelayContext& ctx, const sc::PairingRecord& p,
                                   const ContactCard& peer, std::uint8_t reason, const SigningKey* signer,
                                   std::optional<Id16> peer_seed, std::optional<Key32> psk) {
    auto fail = [](const std::string& error) {
        log(store::LogLevel::Warn, "pairing refusal not posted", {{"error", error}});
    };
    // The inviter's own mailbox seed is in slot 0 and the invitee's in slot 1, the same choice as
    // when mailboxes are drained.
    const std::size_t seed_slot = p.role == store::PairingRole::Inviter ? 0 : 1;
    if (!p.secrets[0] || !p.secrets[seed_slot] || (!p.peer_mailbox && !peer_seed))
        co_return fail("pairing secrets missing");
    auto invite = invite::decode(p.invite, w.keys.network);
    if (!invite) co_return fail("stored invite unreadable");
    auto relay = pairing_relay(ctx, *invite);
    if (!relay) co_return fail(relay.error().message());
    std::optional<transport::RelayAddress> to;
    // A seed given by the caller wins over the stored address. It allows a refusal to a peer whose
    // mailbox has not been saved in the record yet.
    if (peer_seed) {
        auto theirs = pairing_mailboxes(*peer_seed, w.keys.network, *relay);
        if (!theirs) co_return fail(theirs.error().message());
        to = theirs->box.address();
    } else {
        auto parsed = transport::address::parse_address(*p.peer_mailbox, w.keys.relay_network());
        if (!parsed) co_return fail(parsed.error().message());
        to = std::move(*parsed);
    }
    Id16 seed;
    std::copy(p.secrets[seed_slot]->data(), p.secrets[seed_slot]->data() + 16, seed.begin());
    // The refusal is sent from this wallet's own pairing mailbox, derived from its seed and the
    // relay in the invite.
    auto ours = pairing_mailboxes(seed, w.keys.network, *relay);
    if (!ours) co_return fail(ours.error().message());
    EnvelopeContents c;
    c.type = MessageType::PairingConfirm;
    c.payload = encode_refusal(reason);
    // Toward the inviter's box the pairing hint, toward the invitee its card's.
    const SealHint hint = p.role == store::PairingRole::Invitee ? SealHint::of(pair_id(invite->fields.invite_id))
                                                                : SealHint::for_card(peer);
    auto sealed = w.env->random->with([&](crypto::RandomSource& r) {
        // The key is held by value in this coroutine, so the pointer stays valid while sealing;
        // without a key, a null pointer is passed.
        return envelope::seal(w.keys.network, peer.fields.encryption_key, hint, c, signer, psk ? &*psk : nullptr, r);
    });
    if (!sealed) co_return fail(sealed.error().message());
    auto posted = co_await post_envelope(ctx, *relay, ours->from, *to, *sealed);
    if (!posted) co_return fail(posted.error());
}

}  // namespace detail
}  // namespace pairing
}  // namespace korvo::contact
