/*
 * Runs two key check operations as store steps of a wallet: one starts a check and queues its
 * request, the other applies a decision about changed keys. Both hand a lambda to store_step,
 * await the result and log after success. The contact rules sit in start_check and
 * resolve_changed_keys; this layer adds the outbox entry and maps the outcome.
 */
#include "korvo/contact/keycheck_flow.hpp"

#include "korvo/store/contact_outbox.hpp"
#include "pairing_task.hpp"

namespace korvo::contact::keycheck {

asio::awaitable<std::expected<KeyCheckStart, PairingError>> send_key_check(const PairingWallet& w,
                                                                           const store::ContactId& new_id,
                                                                           const store::ContactId& old_id) {
    const auto keys = w.keys;
    const auto random = w.env->random;
    // One reading of the clock serves the check's time window, its stamp and the queue times, so
    // they agree with each other.
    const auto now = w.env->clock->now();
    // The request is queued in the same transaction that records it, so a
    // recorded check always has its request on the way.
    auto step = pairing::detail::store_step<StartOutcome>(
        w, true, [keys, random, now, new_id, old_id](store::StoreTx& tx) -> std::expected<StartOutcome, PairingError> {
            auto started =
                random->with([&](crypto::RandomSource& r) { return start_check(tx, r, keys, new_id, old_id, now); });
            // An error or a check already under way passes through with nothing queued, so asking
            // twice does not queue a second request.
            if (!started || started->kind != StartOutcome::Kind::Request) return started;
            auto mb = sc::get_contact_mailboxes(tx, new_id);
            if (!mb) return std::unexpected(PairingError(mb.error()));
            // start_check has set its markers by this point, so a contact without mailboxes must
            // leave as an error and not as a started check.
            if (!*mb) return std::unexpected(PairingError(PairingError::Tag::NoSuchContact));
            sc::ContactOutboxEntry e;
            e.contact_id = new_id;
            e.payload = envelope::armor(started->envelope);
            e.destination = (*mb)->peer_mailbox;
            e.next_try_at = now;
            e.created_at = now;
            if (auto q = sc::insert_contact_outbox(tx, e); !q) return std::unexpected(PairingError(q.error()));
            return started;
        });
    auto started = co_await std::move(step);
    if (!started) co_return std::unexpected(started.error());
    if (started->kind == StartOutcome::Kind::Request) pairing::detail::log(store::LogLevel::Info, "key check sent");
    // A check that was already under way is reported as Sent too; the log line above is what tells
    // the two apart.
    co_return KeyCheckStart::Sent;
}

asio::awaitable<std::expected<void, PairingError>> resolve(const PairingWallet& w, const store::ContactId& id,
                                                           KeysDecision decision) {
    // std::monostate stands for "no value" inside the step and becomes void in the result.
    auto step = pairing::detail::store_step<std::monostate>(
        w, true, [id, decision](store::StoreTx& tx) -> std::expected<std::monostate, PairingError> {
            if (auto r = resolve_changed_keys(tx, id, decision); !r) return std::unexpected(r.error());
            return std::monostate{};
        });
    auto done = co_await std::move(step);
    if (!done) co_return std::unexpected(done.error());
    pairing::detail::log(store::LogLevel::Info, "changed keys resolved");
    co_return std::expected<void, PairingError>{};
}

}  // namespace korvo::contact::keycheck
