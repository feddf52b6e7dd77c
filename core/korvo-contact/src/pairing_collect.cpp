// Draining the mailboxes of the pairings in progress.
#include <boost/asio/experimental/awaitable_operators.hpp>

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

namespace {

/// The pairings' mailboxes on one relay, drained together.
struct RelayRound {
    // Shared by the boxes in this round; a relay with many boxes can have several rounds.
    transport::RelayEndpoint relay;
    std::vector<transport::RelayIdentity> boxes;
    // Entry i belongs to boxes[i]. Both lists must grow together, because the handler gets only
    // the number of a box and looks up its pairing here.
    std::vector<std::pair<store::ContactId, bool>> pairings;  // id, inviter
};

// The number of coroutines is written out by hand below, so a change here also needs a change
// there; the static_assert stops the build otherwise.
constexpr std::size_t kSideBySide = 4;
// With 120 pairings on one relay the rounds hold 50, 50 and 20 boxes.
constexpr std::size_t kBoxesPerDrain = 50;

// Groups the mailboxes by relay, then lets four coroutines work through the groups. The contacts
// lock is held for the whole pass, so the pairings read at the start are not changed meanwhile by
// others who take that lock.
asio::awaitable<std::expected<PairingMail, PairingError>> collect_on_strand(const PairingWallet& w,
                                                                            const ContactRelayContext& ctx,
                                                                            std::optional<std::int64_t> until) {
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
    std::vector<RelayRound> rounds;
    for (const auto& p : *pairings) {
        const std::size_t seed_slot = p.role == store::PairingRole::Inviter ? 0 : 1;
        // A pairing without its own seed, a readable invite, a relay or mailboxes is passed over,
        // so that one such record does not keep the others from being drained.
        if (!p.secrets[seed_slot]) continue;
        auto invite = invite::decode(p.invite, w.keys.network);
        if (!invite) continue;
        auto relay = detail::pairing_relay(ctx, *invite);
        if (!relay) continue;
        Id16 seed;
        std::copy(p.secrets[seed_slot]->data(), p.secrets[seed_slot]->data() + 16, seed.begin());
        auto boxes = pairing_mailboxes(seed, w.keys.network, *relay);
        if (!boxes) continue;
        auto round = std::find_if(rounds.begin(), rounds.end(), [&](const RelayRound& r) {
            return r.relay == *relay && r.boxes.size() < kBoxesPerDrain;
        });
        if (round == rounds.end()) round = rounds.insert(rounds.end(), RelayRound{*relay, {}, {}});
        round->boxes.push_back(std::move(boxes->box));
        round->pairings.emplace_back(p.id, p.role == store::PairingRole::Inviter);
    }

    PairingMail mail;
    // Four relays can deliver at once, but handling a message changes pairings and the counts in
    // mail, so each handler waits its turn here.
    wallet::AsyncLock taking;  // the messages are handled one at a time
    std::size_t next = 0;
    auto drain_rounds = [&]() -> asio::awaitable<void> {
        while (next < rounds.size()) {
            // Taking a round and moving next on happen without a suspension between them, so no
            // two coroutines get the same round. This holds only while they do not run in
            // parallel, as next has no lock. The reference stays good because rounds no longer
            // grows.
            auto& round = rounds[next++];
            PairingRelay::Limit limit;
            if (until) {
                // Worked out when the round starts, so later rounds get less time. With until at
                // 1000 and the clock at 970 the limit is 30 seconds; at 1000 the round is skipped,
                // and the loop continues so that each remaining relay is logged.
                const auto left = *until - w.now();
                if (left <= 0) {
                    detail::log(store::LogLevel::Info, "pairing mailbox left for the next pass",
                                {{"peer_relay", endpoint_text(round.relay)}});
                    continue;
                }
                limit = std::chrono::seconds(left);
            }
            // Returning true acknowledges the message, false leaves it in the mailbox. The closure
            // refers to this iteration's round, so it must not be called after take has finished.
            PairingRelay::Handler handle = [&w, &ctx, &mail, &taking, &round](
                                               std::size_t box, std::string text) -> asio::awaitable<bool> {
                if (box >= round.pairings.size()) co_return false;
                auto bytes = envelope::unarmor(text);
                if (!bytes) co_return true;  // nothing this wallet can read
                auto acquiring = taking.acquire();
                auto turn = co_await std::move(acquiring);
                const auto [id, inviter] = round.pairings[box];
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
                        // reply stays for the next pass, and the pass goes on.
                        detail::log(store::LogLevel::Warn, "pairing reply kept for the next pass",
                                    {{"error", r.error().message()}});
                        ++mail.kept;
                        co_return false;
                    }
                    // A refused reply is still handled and acknowledged; it is reported as failed
                    // only if it has a reason.
                    if (r->kind == ReplyResult::Kind::Refused && r->reason)
                        mail.failed.push_back({id, r->contact_id, *r->reason});
                } else {
                    auto run = handle_confirm(w, id, std::move(*bytes));
                    auto r = co_await std::move(run);
                    // There is no test for a confirm at fault as there is for replies: a confirm
                    // that ends in an error is kept whatever the error.
                    if (!r) {
                        detail::log(store::LogLevel::Warn, "pairing confirm kept for the next pass",
                                    {{"error", r.error().message()}});
                        ++mail.kept;
                        co_return false;
                    }
                    if (r->result == ConfirmResult::NotPaired && r->reason)
                        mail.failed.push_back({id, r->contact_id, *r->reason});
                }
                // Counts messages that went through their handler without an error, including
                // refused ones, but not unreadable or dropped ones.
                ++mail.handled;
                co_return true;
            };
            auto take = ctx.relay->take(round.relay, round.boxes, handle, limit);
            auto taken = co_await std::move(take);
            if (!taken) {
                detail::log(store::LogLevel::Warn, "pairing mailbox not drained",
                            {{"peer_relay", endpoint_text(round.relay)}, {"error", taken.error()}});
                auto text = endpoint_text(round.relay);
                // Several rounds may use the same relay, so its name is entered only once.
                if (std::find(mail.failed_relays.begin(), mail.failed_relays.end(), text) == mail.failed_relays.end())
                    mail.failed_relays.push_back(std::move(text));
            }
        }
    };
    {
        using namespace boost::asio::experimental::awaitable_operators;
        static_assert(kSideBySide == 4);
        auto first = drain_rounds();
        auto second = drain_rounds();
        auto third = drain_rounds();
        auto fourth = drain_rounds();
        // Waits until all four are done, which mail and taking need because the coroutines refer
        // to them. With fewer than four rounds the spare ones find nothing left and end at once.
        auto all = std::move(first) && std::move(second) && std::move(third) && std::move(fourth);
        co_await std::move(all);
    }
    co_return mail;
}

}  // namespace

// Runs the whole pass through on_strand, since the drain coroutines share next and the relay lists
// without a lock. Both references must stay valid until the pass is over.
asio::awaitable<std::expected<PairingMail, PairingError>> collect_pairing_mail(const PairingWallet& w,
                                                                               const ContactRelayContext& ctx,
                                                                               std::optional<std::int64_t> until) {
    auto collecting = detail::on_strand(collect_on_strand(w, ctx, until));
    co_return co_await std::move(collecting);
}

}  // namespace korvo::contact::pairing
