// Answering an invite, and entering a pairing text that reached the user
// outside the relays.
#include "korvo/contact/link.hpp"
#include "pairing_task.hpp"

namespace korvo::contact::pairing {
namespace {
using Tag = PairingError::Tag;
}  // namespace

// Reads the invite and refuses it once expiry plus grace is reached. The limit itself is already
// too late: at expires_at + kInviteGrace the invite is expired, one second earlier it is still
// open.
std::expected<InviteBody, PairingError> open_invite_text(const PairingWallet& w, std::string_view link) {
    auto body = invite::read_pair_link(link, w.keys.network);
    if (!body) {
        PairingError e(Tag::TextRefused);
        e.crypto = body.error();
        return std::unexpected(e);
    }
    std::uint64_t until = 0;
    // An expiry near the top of the range would wrap to a small number and look long past, so the
    // sum is held at the maximum instead.
    if (__builtin_add_overflow(body->fields.expires_at, static_cast<std::uint64_t>(kInviteGrace), &until))
        until = std::numeric_limits<std::uint64_t>::max();
    // The cast is sound because now() does not return a negative time.
    if (static_cast<std::uint64_t>(w.now()) >= until) return std::unexpected(PairingError(Tag::InviteExpired));
    return std::move(*body);
}

// The checks of network, text, class and relay run before anything is stored, so a refused invite
// leaves no pairing behind. The coroutine keeps references to w and ctx, which must outlive it,
// while the texts are taken by value.
asio::awaitable<std::expected<PairingAnswer, PairingError>> pairing_accept(const PairingWallet& w,
                                                                           const ContactRelayContext& ctx,
                                                                           std::string link, std::string name,
                                                                           bool offline, bool private_class) {
    if (ctx.network != w.keys.relay_network()) co_return std::unexpected(PairingError(Tag::OtherNetwork));
    auto invite = open_invite_text(w, link);
    if (!invite) co_return std::unexpected(invite.error());
    if (invite->private_flag() != private_class) co_return std::unexpected(PairingError(Tag::OtherClass));
    auto relay = detail::pairing_relay(ctx, *invite);
    if (!relay) co_return std::unexpected(relay.error());
    auto checking = detail::check_relay_name(ctx, *relay);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    AcceptRequest req{w.account, std::move(name), 0, *relay};
    // Captured by value, so the step does not depend on this coroutine's locals when it runs.
    const auto keys = w.keys;
    const auto random = w.env->random;
    const std::int64_t now = w.now();
    const InviteBody body = *invite;
    auto step = detail::store_step<AcceptedInvite>(w, true, [req, keys, random, now, body](store::StoreTx& tx) {
        return random->with(
            [&](crypto::RandomSource& r) { return store_accepted_invite(tx, r, keys, body, req, now); });
    });
    auto accepted = co_await std::move(step);
    if (!accepted) co_return std::unexpected(accepted.error());
    // The reply is stored by now and its link is returned in either case, so the user can carry it
    // by hand if it is not posted.
    PairingAnswer out{detail::id_text(accepted->pairing_id), link::answer_link(link::Kind::PairReply, accepted->reply),
                      false, detail::id_text(accepted->contact_id)};
    if (!offline) {
        auto post = detail::post_envelope(ctx, accepted->relay, accepted->from, accepted->inviter_box, accepted->reply);
        auto posted = co_await std::move(post);
        // A failed post is logged and not returned as an error, because the pairing already
        // exists. The caller learns of it from posted staying false.
        if (posted) {
            out.posted = true;
        } else {
            detail::log(store::LogLevel::Warn, "pairing reply not posted",
                        {{"peer_relay", endpoint_text(accepted->relay)}, {"error", posted.error()}});
        }
    }
    detail::log(store::LogLevel::Info, "pairing invite answered");
    co_return out;
}

// Tries the text as a reply to an own invite first and as a confirm second; text that is neither
// is refused. A readable text that fits no pairing gives the ignored result, not an error.
asio::awaitable<std::expected<LinkResult, PairingError>> pairing_enter_link(const PairingWallet& w,
                                                                            const ContactRelayContext& ctx,
                                                                            std::string text) {
    auto acquire = w.contacts_lock->acquire();
    // The guard lives until the coroutine ends, so other work that takes the contacts lock waits
    // until the text has been dealt with.
    auto guard = co_await std::move(acquire);
    const LinkResult ignored{};
    if (auto reply = link::read_answer_link(text, link::Kind::PairReply)) {
        auto header = envelope::parse_header(*reply, w.keys.network);
        if (!header) co_return std::unexpected(PairingError(Tag::TextRefused));
        // A reply carries its hint in the open header, and that hint is the key the pairing is
        // looked up by. The envelope need not be opened to find its pairing.
        store::InviteId key;
        std::copy(header->hint.begin(), header->hint.end(), key.begin());
        auto find = detail::store_step<std::optional<store::PairingId>>(
            w, false, [key](store::StoreTx& tx) -> std::expected<std::optional<store::PairingId>, PairingError> {
                auto p = sc::get_pairing_by_invite(tx, key);
                if (!p) return std::unexpected(PairingError(p.error()));
                if (!*p) return std::optional<store::PairingId>{};
                return std::optional<store::PairingId>((*p)->id);
            });
        auto found = co_await std::move(find);
        if (!found) co_return std::unexpected(found.error());
        // No pairing has this hint, for instance because it is already gone.
        if (!*found) co_return ignored;
        auto handle = handle_reply(w, ctx, **found, std::move(*reply), true);
        auto r = co_await std::move(handle);
        if (!r) co_return std::unexpected(r.error());
        if (r->kind == ReplyResult::Kind::TakenWithText)
            co_return LinkResult{LinkResult::Outcome::Confirm, detail::id_text(r->contact_id), r->link};
        if (r->kind == ReplyResult::Kind::Taken)
            co_return LinkResult{LinkResult::Outcome::Paired, detail::id_text(r->contact_id), std::nullopt};
        co_return ignored;
    }
    auto confirm = link::read_answer_link(text, link::Kind::PairConfirm);
    if (!confirm) co_return std::unexpected(PairingError(Tag::TextRefused));
    // The confirm is not looked up by its hint. The ids of the pairings where this wallet is the
    // invitee are gathered first, and the confirm is then tried on them in turn.
    auto list = detail::store_step<std::vector<store::PairingId>>(
        w, false, [](store::StoreTx& tx) -> std::expected<std::vector<store::PairingId>, PairingError> {
            auto all = sc::list_pairings(tx);
            if (!all) return std::unexpected(PairingError(all.error()));
            std::vector<store::PairingId> ids;
            for (const auto& p : *all)
                if (p.role == store::PairingRole::Invitee) ids.push_back(p.id);
            return ids;
        });
    auto ids = co_await std::move(list);
    if (!ids) co_return std::unexpected(ids.error());
    for (const auto& id : *ids) {
        // Passed without a move, since the next pairing in the list may need the same bytes.
        auto handle = handle_confirm(w, id, *confirm);
        auto r = co_await std::move(handle);
        if (!r) co_return std::unexpected(r.error());
        if (r->result == ConfirmResult::Paired)
            co_return LinkResult{LinkResult::Outcome::Paired, detail::id_text(r->contact_id), std::nullopt};
        // Paired and NotPaired both settle the confirm. Other results mean that it was not for
        // this pairing, and the loop goes on; an error ends it.
        if (r->result == ConfirmResult::NotPaired) co_return ignored;
    }
    co_return ignored;
}

}  // namespace korvo::contact::pairing
