/*
 * Queues slates for delivery to contacts, reads and saves the queue entries, and prunes those no
 * longer needed. An entry's fate hangs on the wallet transactions that carry its slate id, looked
 * up in both directions. Queueing marks the contact's transactions with the transport, reading a
 * single entry hides it once a transaction has moved on, and pruning removes it when the
 * transactions have ended or, without any, when it is old enough.
 */
#include "korvo/wallet/contact_outbox_steps.hpp"

#include "frame.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
using store::ContactOutboxState;
using store::TxDirection;
using store::TxStatus;

namespace {

// Tests the entry before touching the store, and only a delivered entry whose outgoing transaction
// is still Sent can be overdue. With no such transaction the answer is false.
WalletResult<bool> overdue(store::StoreTx& s, const sc::ContactOutboxEntry& e, const store::Timestamp& now) {
    if (e.state != ContactOutboxState::Delivered || !e.delivered_at) return false;
    auto due = add_secs(*e.delivered_at, kOutboxOverdueAfter);
    // The limit itself counts as overdue: for a delivery at second 1000 that is the moment 1000 +
    // kOutboxOverdueAfter. A due time that overflows is never reached.
    if (!due || now < *due) return false;
    auto tx = errors::lift(s.find_transaction_by_slate(e.slate_id, TxDirection::Outgoing));
    if (!tx) return std::unexpected(tx.error());
    return *tx && (*tx)->state == TxStatus::Sent;
}

bool ended(TxStatus s) { return s == TxStatus::Confirmed || s == TxStatus::Cancelled || s == TxStatus::Expired; }

}  // namespace

WalletResult<std::vector<OutboxViewEntry>> read_contact_outbox(const WalletEnv& env, const store::ContactId& contact) {
    // Read once, so that all rows of the list are judged against the same moment.
    const store::Timestamp now = env.clock->now();
    return read(env, [&](store::StoreTx& s) -> WalletResult<std::vector<OutboxViewEntry>> {
        auto rows = errors::lift(sc::list_contact_outbox_entries(s, contact));
        if (!rows) return std::unexpected(rows.error());
        std::vector<OutboxViewEntry> out;
        out.reserve(rows->size());
        for (auto& row : *rows) {
            if (auto* damaged = std::get_if<sc::DamagedOutboxEntry>(&row)) {
                // A damaged row is passed on in its place, so it stays visible and does not hide
                // the readable ones.
                out.emplace_back(std::move(*damaged));
                continue;
            }
            auto& e = std::get<sc::ContactOutboxEntry>(row);
            auto late = overdue(s, e, now);
            if (!late) return std::unexpected(late.error());
            out.emplace_back(OutboxView{std::move(e), *late});
        }
        return out;
    });
}

WalletResult<std::vector<sc::ContactOutboxEntry>> read_due_outbox(const WalletEnv& env) {
    const store::Timestamp now = env.clock->now();
    return read(env, [&](store::StoreTx& s) { return errors::lift(sc::due_contact_outbox(s, now)); });
}

// An empty result means either that the entry does not exist or that its slate no longer needs
// sending because a transaction has gone past Received.
WalletResult<std::optional<sc::ContactOutboxEntry>> read_outbox_entry(const WalletEnv& env, std::uint64_t id) {
    return read(env, [&](store::StoreTx& s) -> WalletResult<std::optional<sc::ContactOutboxEntry>> {
        auto e = errors::lift(sc::get_contact_outbox(s, id));
        if (!e || !*e) return e;
        for (auto d : {TxDirection::Outgoing, TxDirection::Incoming}) {
            auto tx = errors::lift(s.find_transaction_by_slate((*e)->slate_id, d));
            if (!tx) return std::unexpected(tx.error());
            // Relies on the numeric order of TxStatus: adding or moving a status around Received
            // changes which entries are hidden.
            if (*tx && (*tx)->state > TxStatus::Received) return std::optional<sc::ContactOutboxEntry>{};
        }
        return e;
    });
}

ContactResult<std::uint64_t> queue_contact_outbox(const WalletEnv& env, const std::string& payload,
                                                  const store::ContactId& contact, const store::SlateId& slate,
                                                  store::SlateStage stage) {
    const store::Timestamp now = env.clock->now();
    return write(env,
                 [&](store::StoreTx& s) { return queue_contact_outbox_in(s, payload, contact, slate, stage, now); });
}

// Works inside the caller's transaction and with the caller's time; queue_contact_outbox is the
// form that opens its own. The transaction must be linked to the contact beforehand, or its
// transport is left as it was.
ContactResult<std::uint64_t> queue_contact_outbox_in(store::StoreTx& s, const std::string& payload,
                                                     const store::ContactId& contact, const store::SlateId& slate,
                                                     store::SlateStage stage, const store::Timestamp& now) {
    KORVO_CONTACT_TRY(boxes, sc::get_contact_mailboxes(s, contact));
    if (!*boxes) return std::unexpected(ContactStepError(Tag::NoSuchContact));
    for (auto d : {TxDirection::Outgoing, TxDirection::Incoming}) {
        KORVO_CONTACT_TRY(tx, s.find_transaction_by_slate(slate, d));
        if (!*tx || (*tx)->transport == std::optional<std::string>("murabox")) continue;
        KORVO_CONTACT_TRY(linked, store::extra::contact_of_transaction(s, (*tx)->id));
        // Compares an optional with a value, so a transaction with no contact at all differs too
        // and is skipped like one of another contact.
        if (*linked != contact) continue;
        auto row = **tx;
        row.transport = "murabox";
        KORVO_CONTACT_TRY(updated, s.update_transaction(row.id, row));
    }
    sc::ContactOutboxEntry e;
    e.contact_id = contact;
    e.slate_id = slate;
    e.stage = stage;
    e.payload = payload;
    // The destination is fixed when the entry is queued, and the first try is set to the same
    // moment, without a delay.
    e.destination = (*boxes)->peer_mailbox;
    e.next_try_at = now;
    e.state = ContactOutboxState::Queued;
    e.created_at = now;
    return lift(sc::insert_contact_outbox(s, e));
}

WalletResult<void> save_contact_outbox_entry(const WalletEnv& env, std::uint64_t id,
                                             const sc::ContactOutboxEntry& entry) {
    return write(env, [&](store::StoreTx& s) { return errors::lift(sc::update_contact_outbox(s, id, entry)); });
}

// Drops an entry when it has transactions and all of them are finished, or when it has none and
// was delivered or got stuck at least kOutboxKeep seconds ago. A queued entry without a
// transaction is kept. Returns the number of entries removed.
WalletResult<std::uint64_t> prune_contact_outbox(const WalletEnv& env) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> WalletResult<std::uint64_t> {
        auto contacts = errors::lift(sc::list_readable_contacts(s));
        if (!contacts) return std::unexpected(contacts.error());
        std::uint64_t removed = 0;
        for (const auto& c : *contacts) {
            auto entries = errors::lift(sc::list_contact_outbox(s, c.id));
            if (!entries) return std::unexpected(entries.error());
            for (const auto& e : *entries) {
                const bool queued = e.state == ContactOutboxState::Queued;
                bool found = false;
                bool live = false;
                for (auto d : {TxDirection::Outgoing, TxDirection::Incoming}) {
                    auto tx = errors::lift(s.find_transaction_by_slate(e.slate_id, d));
                    if (!tx) return std::unexpected(tx.error());
                    if (!*tx) continue;
                    found = true;
                    const TxStatus st = (*tx)->state;
                    // A queued notice of a cancelled payment still has to go out.
                    const bool notice_pending = st == TxStatus::Cancelled && queued &&
                                                (d == TxDirection::Incoming || e.stage == store::SlateStage::S3);
                    if (!ended(st) || notice_pending) live = true;
                }
                // One live transaction is enough to keep the entry. Outgoing Confirmed with
                // nothing incoming gives found and not live, so the entry goes at once, whatever
                // its age.
                bool drop = found && !live;
                // Not dropped and not live together imply that no transaction was found, so the
                // age rule applies only to entries without one. An overflowing limit keeps the
                // entry.
                if (!drop && !live && e.state == ContactOutboxState::Delivered && e.delivered_at) {
                    auto old = add_secs(*e.delivered_at, kOutboxKeep);
                    drop = old && *old <= now;
                }
                if (!drop && !found && e.state == ContactOutboxState::Stuck) {
                    // Age counts from creation here, because a stuck entry need not have a
                    // delivery time.
                    auto old = add_secs(e.created_at, kOutboxKeep);
                    drop = old && *old <= now;
                }
                if (!drop) continue;
                if (auto d = errors::lift(sc::delete_contact_outbox(s, e.id)); !d) return std::unexpected(d.error());
                // Stops at the maximum instead of wrapping round to 0.
                if (removed != UINT64_MAX) ++removed;
            }
        }
        return removed;
    });
}

// Checks only that the contact and its mailboxes exist. Pairing state and slot are not looked at,
// unlike in read_invoice_contact and read_payload_contact.
ContactResult<ContactWithMailboxes> read_contact_with_mailboxes(const WalletEnv& env, const store::ContactId& contact) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<ContactWithMailboxes> {
        KORVO_CONTACT_TRY(c, sc::get_contact(s, contact));
        if (!*c) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        KORVO_CONTACT_TRY(m, sc::get_contact_mailboxes(s, contact));
        if (!*m) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        return ContactWithMailboxes{std::move(**c), std::move(**m)};
    });
}

}  // namespace korvo::wallet::db_tasks
