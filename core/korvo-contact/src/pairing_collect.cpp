// Draining the mailboxes of the pairings in progress.
#include "pairing_task.hpp"

namespace korvo::contact::pairing {
namespace {

/// Whether a reply that could not be taken is at fault itself: its card
/// names no relay this wallet may post to, or keys nothing seals to. Such a
/// reply fails the same way each time and is acknowledged; any other
/// failure (the store, a locked wallet, the relay, this wallet's own stored
/// data) leaves it in the mailbox for the next pass.
bool reply_at_fault(const PairingError& e) {
    using Tag = PairingError::Tag;
    return e.tag == Tag::RelayText || e.tag == Tag::MessageNotBuilt || e.tag == Tag::Crypto;
}

}  // namespace

asio::awaitable<std::expected<PairingMail, PairingError>> collect_pairing_mail(const PairingWallet& w,
                                                                               const ContactRelayContext& ctx) {
    auto acquire = w.contacts_lock->acquire();
    auto guard = co_await std::move(acquire);
    auto list = detail::store_step<std::vector<sc::PairingRecord>>(
        w, false, [](store::StoreTx& tx) -> std::expected<std::vector<sc::PairingRecord>, PairingError> {
            auto all = sc::list_pairings(tx);
            if (!all) return std::unexpected(PairingError(all.error()));
            return std::move(*all);
        });
    auto pairings = co_await std::move(list);
    if (!pairings) co_return std::unexpected(pairings.error());
    if (!ctx.relay) co_return PairingMail{};
    PairingMail mail;
    std::optional<PairingError> failure;
    for (const auto& p : *pairings) {
        const std::size_t seed_slot = p.role == store::PairingRole::Inviter ? 0 : 1;
        if (!p.secrets[seed_slot]) continue;
        auto invite = invite::decode(p.invite, w.keys.network);
        if (!invite) continue;
        auto relay = detail::pairing_relay(ctx, *invite);
        if (!relay) continue;
        Id16 seed;
        std::copy(p.secrets[seed_slot]->data(), p.secrets[seed_slot]->data() + 16, seed.begin());
        auto boxes = pairing_mailboxes(seed, w.keys.network, *relay);
        if (!boxes) continue;
        const auto id = p.id;
        const bool inviter = p.role == store::PairingRole::Inviter;
        PairingRelay::Handler handle = [&w, &ctx, &mail, &failure, id, inviter](
                                           std::size_t, std::string text) -> asio::awaitable<bool> {
            auto bytes = envelope::unarmor(text);
            if (!bytes) co_return true;  // nothing this wallet can read
            if (inviter) {
                auto run = handle_reply(w, ctx, id, std::move(*bytes), false);
                auto r = co_await std::move(run);
                if (!r && reply_at_fault(r.error())) {
                    detail::log(store::LogLevel::Warn, "pairing reply that cannot be taken dropped",
                                {{"error", r.error().message()}});
                    co_return true;
                }
                if (!r) {
                    // A store failure, or a failed post of the confirm: the
                    // reply stays for the next pass.
                    failure = r.error();
                    co_return false;
                }
                if (r->kind == ReplyResult::Kind::Refused && r->reason)
                    mail.failed.push_back({id, r->contact_id, *r->reason});
            } else {
                auto run = handle_confirm(w, id, std::move(*bytes));
                auto r = co_await std::move(run);
                if (!r) {
                    failure = r.error();
                    co_return false;
                }
                if (r->result == ConfirmResult::NotPaired && r->reason)
                    mail.failed.push_back({id, r->contact_id, *r->reason});
            }
            ++mail.handled;
            co_return true;
        };
        auto take = ctx.relay->take(*relay, {boxes->box}, handle);
        auto taken = co_await std::move(take);
        if (!taken)
            detail::log(store::LogLevel::Warn, "pairing mailbox not drained",
                        {{"peer_relay", endpoint_text(*relay)}, {"error", taken.error()}});
    }
    if (failure && failure->tag != PairingError::Tag::RelayFailed) co_return std::unexpected(*failure);
    co_return mail;
}

}  // namespace korvo::contact::pairing
