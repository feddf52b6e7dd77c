/*
 * Delivers envelopes to contacts through a stored outbox. Enqueue stores an armored envelope,
 * deliver_entry posts one entry without changing it, and its callers record the outcome. A
 * scheduled run selects the entries that are due, posts them one after another, and saves each as
 * delivered, due again later, or stuck. The public calls hold the wallet's collection lock from
 * selecting to saving; deliver_due does not take it, so its other callers must see to that
 * themselves.
 */
#include "korvo/wallet_contacts/outbox.hpp"

#include <limits>

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "log.hpp"
#include "seal.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using detail::kOutbox;
using K = ContactsErrorKind;

namespace {

// Empty when the seconds overflow, so each caller has to choose its own fallback. The nanoseconds
// are kept.
std::optional<store::Timestamp> plus(const store::Timestamp& t, std::int64_t secs) {
    std::int64_t out;
    if (__builtin_add_overflow(t.secs, secs, &out)) return std::nullopt;
    return store::Timestamp{out, t.nanos};
}

// Stays at the maximum. Wrapping to 0 would send retry_delay back to its shortest wait.
std::uint32_t saturating_inc(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

std::string relay_text_of(const transport::RelayAddress& a) {
    return a.port ? a.domain + ":" + std::to_string(*a.port) : a.domain;
}

}  // namespace

namespace outbox {

// Seconds to wait after a failed try, where attempts already includes that try. The waits are 30,
// 120, 600 and then 1800 each time, so the fourth try comes at least 750 seconds after the first
// failure.
std::int64_t retry_delay(std::uint32_t attempts) noexcept {
    if (attempts <= 1) return 30;
    if (attempts == 2) return 120;
    if (attempts == 3) return 600;
    return 1'800;
}

asio::awaitable<Result<std::uint64_t>> enqueue(const ContactsWallet& w, const store::ContactId& contact,
                                               const store::SlateId& slate, store::SlateStage stage,
                                               crypto::ByteView envelope) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    std::string payload = contact::envelope::armor(envelope);
    auto queued = run_step(*env, [payload = std::move(payload), contact, slate, stage](const wallet::WalletEnv& e) {
        return dt::queue_contact_outbox(e, payload, contact, slate, stage);
    });
    co_return co_await std::move(queued);
}

// Posts the entry and leaves the outbox as it is, so the caller must save the new state. An error
// may come from before the post, such as a missing key or relay, or from the relay itself.
asio::awaitable<Result<void>> deliver_entry(const ContactsContext& ctx, const ContactsWallet& w,
                                            const sc::ContactOutboxEntry& entry) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    const auto network = w.relay_network();
    auto reading = run_step(
        *env, [id = entry.contact_id](const wallet::WalletEnv& e) { return dt::read_contact_with_mailboxes(e, id); });
    auto found = co_await std::move(reading);
    if (!found) co_return std::unexpected(std::move(found.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));

    // This wallet posts from its own mailbox for the contact on its home relay.
    auto loading = detail::private_keys_of(w, found->contact);
    auto secrets = co_await std::move(loading);
    if (!secrets) co_return std::unexpected(std::move(secrets.error()));
    auto slot = contact::pairing::mailbox_for_record(*keys, found->contact, *secrets);
    if (!slot) co_return std::unexpected(ContactsError(slot.error()));
    // This one list resolves both the home relay and the destination's relay below.
    const auto relays = contact::relay::with_pairing_home(ctx.relays, found->contact.slot >= sc::kSlotLimit,
                                                          found->mailboxes.home_relay);
    auto home = contact::relay::endpoint_for(found->mailboxes.home_relay, relays);
    if (!home) co_return std::unexpected(ContactsError(K::RelayAddress));
    auto identity = contact::pairing::mailbox_identity(*slot, network, *home);
    if (!identity) co_return std::unexpected(ContactsError(identity.error()));
    auto recorded = transport::address::parse_address(found->mailboxes.our_mailbox, network);
    // The mailbox worked out from the keys must be the one recorded for this contact. Otherwise
    // the post would come from a mailbox that does not fit the record, so it stops with
    // StoredData.
    if (!recorded || !(recorded->key == identity->address().key)) {
        co_return std::unexpected(ContactsError(K::StoredData));
    }

    // The destination is the one stored in the entry, not one taken from the contact record just
    // read.
    auto to = transport::address::parse_address(entry.destination, network);
    if (!to) co_return std::unexpected(ContactsError(K::RelayAddress));
    auto relay = contact::relay::endpoint_for(relay_text_of(*to), relays);
    if (!relay) co_return std::unexpected(ContactsError(K::RelayAddress));
    if (!ctx.relay) co_return std::unexpected(ContactsError::relay("no relay client is configured"));
    auto posting = ctx.relay->post(*relay, *identity, *to, entry.payload);
    auto posted = co_await std::move(posting);
    if (!posted) co_return std::unexpected(ContactsError::relay(posted.error()));
    co_return Result<void>{};
}

// Selects the due entries once and works through that list. A failed post is counted and
// rescheduled and the run goes on, but a failed save ends it with an error.
asio::awaitable<Result<OutboxReport>> deliver_due(const ContactsContext& ctx, const ContactsWallet& w, bool catch_up) {
    if (auto on = ctx.require_online(); !on) co_return std::unexpected(std::move(on.error()));
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    const store::Timestamp start = w.now();
    store::Timestamp horizon = start;
    // Catching up also takes entries that fall due within kCatchUpAhead from now, ahead of their
    // retry time. If the sum overflows, only those due now are taken.
    if (catch_up) horizon = plus(start, kCatchUpAhead).value_or(start);
    auto selecting =
        run_step(*env, [horizon](const wallet::WalletEnv& e) -> dt::WalletResult<std::vector<sc::ContactOutboxEntry>> {
            return wallet::in_store_transaction(
                e, false, [&](store::StoreTx& s) -> dt::WalletResult<std::vector<sc::ContactOutboxEntry>> {
                    // The reading transaction ends before the first post, so none is held open
                    // while the relay is awaited.
                    auto due = sc::due_contact_outbox(s, horizon);
                    if (!due) return std::unexpected(wallet::errors::WalletError(std::move(due.error())));
                    return std::move(*due);
                });
        });
    auto due = co_await std::move(selecting);
    if (!due) co_return std::unexpected(std::move(due.error()));

    OutboxReport report;
    // A copy, because the entry is changed below and then captured by the saving step.
    for (auto entry : *due) {
        auto posting = deliver_entry(ctx, w, entry);
        auto posted = co_await std::move(posting);
        // Read after the post, so the time it took does not shorten the wait before the next try.
        const store::Timestamp now = w.now();
        entry.attempts = saturating_inc(entry.attempts);
        std::optional<wallet::WalletEventKind> event;
        if (posted) {
            entry.state = store::ContactOutboxState::Delivered;
            entry.delivered_at = now;
            ++report.delivered;
            event = wallet::WalletEventKind::OutboxDelivered;
        } else {
            detail::warn(kOutbox, "outbox entry not delivered",
                         {{"error", posted.error().message()}, {"attempt", std::to_string(entry.attempts)}});
            ++report.failed;
            // Giving up depends on the entry's age, not on its number of tries, and is looked at
            // only after a failure. An old entry that is selected is therefore still tried first.
            // If the sum overflows, the entry is never given up here.
            auto give_up = plus(entry.created_at, kStuckAfter);
            if (give_up && *give_up <= now) {
                entry.state = store::ContactOutboxState::Stuck;
                // A stuck entry is counted under failed as well, so the two numbers overlap.
                ++report.stuck;
                event = wallet::WalletEventKind::OutboxStuck;
            } else {
                // After the second failure at second 1000, for example, the next try is due at
                // second 1120.
                entry.next_try_at = plus(now, retry_delay(entry.attempts)).value_or(now);
            }
        }
        auto writing = run_step(
            *env, [entry](const wallet::WalletEnv& e) { return dt::save_contact_outbox_entry(e, entry.id, entry); });
        auto written = co_await std::move(writing);
        if (!written) co_return std::unexpected(std::move(written.error()));
        // Emitted after the save, so a listener that reads the outbox finds the new state. A
        // failure that will be retried emits nothing.
        if (event) w.emit(contact_event(*event, entry.contact_id, entry.slate_id));
    }
    if (report.delivered || report.failed || report.stuck) {
        detail::debug(kOutbox, "contact outbox run", {{"count", std::to_string(report.delivered)}});
    }
    co_return report;
}

asio::awaitable<Result<std::uint64_t>> prune(const ContactsWallet& w) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto pruning = run_step(*env, [](const wallet::WalletEnv& e) { return dt::prune_contact_outbox(e); });
    co_return co_await std::move(pruning);
}

}  // namespace outbox

asio::awaitable<Result<OutboxReport>> contacts_outbox_deliver(const ContactsContext& ctx, const ContactsWallet& w) {
    if (auto on = ctx.require_online(); !on) co_return std::unexpected(std::move(on.error()));
    // The guard lives until the run has been awaited, so two runs started here cannot post the
    // same entry side by side.
    auto acquiring = w.collection_lock().acquire();
    auto guard = co_await std::move(acquiring);
    auto run = outbox::deliver_due(ctx, w, false);
    co_return co_await std::move(run);
}

// Posts one entry at once, whatever its state or next retry time. If the post fails, the entry
// stays as it was, with its attempts uncounted. Success is saved as Delivered but, unlike in
// deliver_due, emits no event.
asio::awaitable<Result<void>> contact_outbox_resend(const ContactsContext& ctx, const ContactsWallet& w,
                                                    std::uint64_t id) {
    if (auto on = ctx.require_online(); !on) co_return std::unexpected(std::move(on.error()));
    auto acquiring = w.collection_lock().acquire();
    auto guard = co_await std::move(acquiring);
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(*env, [id](const wallet::WalletEnv& e) { return dt::read_outbox_entry(e, id); });
    auto entry = co_await std::move(reading);
    if (!entry) co_return std::unexpected(std::move(entry.error()));
    if (!*entry) co_return std::unexpected(ContactsError(K::UnknownTransaction));
    auto posting = outbox::deliver_entry(ctx, w, **entry);
    auto posted = co_await std::move(posting);
    if (!posted) co_return std::unexpected(std::move(posted.error()));
    auto e = **entry;
    e.attempts = saturating_inc(e.attempts);
    e.state = store::ContactOutboxState::Delivered;
    e.delivered_at = w.now();
    auto writing =
        run_step(*env, [e](const wallet::WalletEnv& en) { return dt::save_contact_outbox_entry(en, e.id, e); });
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(std::move(written.error()));
    // Released only after the save, so another holder of the lock sees the entry as delivered.
    guard.release();
    detail::info(kOutbox, "outbox entry sent again");
    co_return Result<void>{};
}

}  // namespace korvo::wallet_contacts
