/*
 * Holds the rules for how a transaction's status may move and makes the store changes that go with
 * a move. check_move is the table, and set_state consults it before it writes a status. Ending a
 * transaction goes watch, undo, status, because the undo deletes output rows that the watch has to
 * copy. The two halves of a self send are found through their shared slate id and ended together
 * while both are open. A failure can come after earlier writes, so callers need a store
 * transaction they can drop as a whole.
 */
#include "korvo/wallet/tx_state.hpp"

#include <string>

#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::tx_state {

using errors::lift;
using errors::WalletError;

// Sent cannot go straight to Posted, and only Sent and Received can expire. Asking for the current
// status is NoMove even when it is final: Cancelled to Cancelled is no error, Cancelled to
// Confirmed is refused.
Move check_move(TxStatus from, TxStatus to) noexcept {
    if (from == to) return Move::NoMove;
    switch (from) {
        case TxStatus::Sent:
        case TxStatus::Received:
            return (to == TxStatus::Finalized || to == TxStatus::Confirmed || to == TxStatus::Cancelled ||
                    to == TxStatus::Expired)
                       ? Move::Allowed
                       : Move::Refused;
        case TxStatus::Finalized:
            return (to == TxStatus::Posted || to == TxStatus::Confirmed || to == TxStatus::Cancelled) ? Move::Allowed
                                                                                                      : Move::Refused;
        case TxStatus::Posted:
            return (to == TxStatus::Confirmed || to == TxStatus::Cancelled) ? Move::Allowed : Move::Refused;
        case TxStatus::Confirmed:
        case TxStatus::Cancelled:
        case TxStatus::Expired: return Move::Refused;
    }
    return Move::Refused;
}

// True means the new status has to be written, false that the row already has it; false is
// therefore not a failure.
std::expected<bool, WalletError> check_transition(TxId id, TxStatus from, TxStatus to) {
    switch (check_move(from, to)) {
        case Move::Allowed: return true;
        case Move::NoMove: return false;
        case Move::Refused: break;
    }
    return std::unexpected(WalletError::transition(id, from, to));
}

// An empty optional means the row was already in the wanted status and was left alone, updated_at
// included. Outputs, marks and the confirmed height are not touched here; callers see to them.
std::expected<std::optional<StateChange>, WalletError> set_state(store::StoreOps& s, TxId id, TxStatus to,
                                                                 const store::Timestamp& now) {
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
    auto rec = **tx;
    auto move = check_transition(id, rec.state, to);
    if (!move) return std::unexpected(move.error());
    if (!*move) return std::optional<StateChange>{};
    // Taken before rec.state is overwritten, or both ends of the change would show the new status.
    const StateChange change{id, rec.state, to};
    rec.state = to;
    rec.updated_at = now;
    if (auto u = lift(s.update_transaction(id, rec)); !u) return std::unexpected(u.error());
    return std::optional<StateChange>{change};
}

// Copies commitments, key ids and amounts into the watch so that they stay known after
// undo_outputs has deleted Unconfirmed rows. Called after it, the watch would miss those outputs.
store::StoreResult<void> start_watch(store::StoreOps& s, TxId id, const WatchInfo& watch) {
    auto outputs = s.list_transaction_outputs(id);
    if (!outputs) return std::unexpected(outputs.error());
    store::TxWatch w;
    w.phase = store::WatchPhase::Kernel;
    w.excess = watch.excess;
    w.min_height = watch.min_height;
    w.ended_at = watch.ended_at;
    for (const auto& o : *outputs) {
        store::WatchedOutput wo;
        wo.commitment = o.commitment;
        const auto& raw = o.key_id.bytes();
        std::copy(raw.begin(), raw.end(), wo.key_id.begin());
        wo.amount = o.amount;
        w.outputs.push_back(wo);
    }
    return s.put_tx_watch(id, w);
}

// Resets the two receive marks and writes the others back as read. If neither is set, nothing is
// written.
store::StoreResult<void> clear_receive_marks(store::StoreOps& s, TxId id) {
    auto marks = s.get_tx_marks(id);
    if (!marks) return std::unexpected(marks.error());
    if (!marks->receive_seen_at && !marks->receive_inputs_unspent) return {};
    marks->receive_seen_at.reset();
    marks->receive_inputs_unspent = false;
    return s.put_tx_marks(id, *marks);
}

// Unconfirmed outputs are deleted, Locked ones become Unspent, and other statuses stay. Leaving
// fees aside, a send of 60 from a Locked 100 with an Unconfirmed change of 40 ends with the 100
// Unspent and the 40 gone.
store::StoreResult<void> undo_outputs(store::StoreOps& s, const store::TxRecord& tx) {
    auto outputs = s.list_transaction_outputs(tx.id);
    if (!outputs) return std::unexpected(outputs.error());
    for (auto o : *outputs) {
        if (o.status == store::OutputStatus::Unconfirmed) {
            if (auto d = s.delete_output(o.commitment); !d) return d;
        } else if (o.status == store::OutputStatus::Locked) {
            o.status = store::OutputStatus::Unspent;
            if (auto w = s.save_output(o); !w) return w;
        }
    }
    if (auto m = clear_receive_marks(s, tx.id); !m) return m;
    if (tx.slate_id) {
        // Both halves of a self send share one slate id, so this number makes each half delete its
        // own private context: 0 for outgoing, 1 for incoming.
        const std::uint8_t participant = tx.direction == store::TxDirection::Outgoing ? 0 : 1;
        if (auto d = s.delete_private_context(*tx.slate_id, participant); !d) return d;
        auto pending = s.list_outbox(false);
        if (!pending) return std::unexpected(pending.error());
        for (const auto& e : *pending) {
            // Entries of this slate that are no longer Pending are kept; a Pending one would
            // outlive the transaction it belongs to.
            if (e.status == store::OutboxStatus::Pending && e.slate_id == *tx.slate_id) {
                if (auto d = s.delete_outbox_entry(e.id); !d) return d;
            }
        }
    }
    return {};
}

// The other half has the same account and slate id, the opposite direction and the transport
// "self". An ordinary transaction, or a half whose partner is not stored, gives an empty result
// and no error.
store::StoreResult<std::optional<store::TxRecord>> self_send_partner(store::StoreOps& s, const store::TxRecord& tx) {
    if (tx.transport != std::optional<std::string>("self") || !tx.slate_id) return std::optional<store::TxRecord>{};
    auto all = s.list_transactions(tx.account);
    if (!all) return std::unexpected(all.error());
    for (const auto& t : *all) {
        if (t.id != tx.id && t.direction != tx.direction && t.slate_id == tx.slate_id &&
            t.transport == std::optional<std::string>("self")) {
            return std::optional<store::TxRecord>{t};
        }
    }
    return std::optional<store::TxRecord>{};
}

// An id with no row gives an empty result here, not the unknown_transaction error of set_state. An
// open transaction becomes Confirmed, gets its height and loses its receive marks.
std::expected<std::optional<StateChange>, WalletError> confirm_ended_transaction(store::StoreOps& s, TxId id,
                                                                                 std::uint64_t height,
                                                                                 const store::Timestamp& now) {
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return std::optional<StateChange>{};
    switch ((*tx)->state) {
        case TxStatus::Sent:
        case TxStatus::Received:
        case TxStatus::Finalized:
        case TxStatus::Posted: {
            auto change = set_state(s, id, TxStatus::Confirmed, now);
            if (!change) return change;
            if (auto h = lift(s.set_confirmed_height(id, height)); !h) return std::unexpected(h.error());
            if (auto m = lift(clear_receive_marks(s, id)); !m) return std::unexpected(m.error());
            return change;
        }
        // check_move allows no way out of these two, so set_state would fail; the find is only
        // logged and the status stays.
        case TxStatus::Cancelled:
        case TxStatus::Expired:
            log_event(store::LogLevel::Debug, "korvo_wallet::refresh", "ended transaction found on chain",
                      {{"tx_id", std::to_string(id)}});
            return std::optional<StateChange>{};
        case TxStatus::Confirmed: return std::optional<StateChange>{};
    }
    return std::optional<StateChange>{};
}

namespace {
/// Watch, undo and cancel one transaction; the change is appended.
std::expected<void, WalletError> end_one(store::StoreOps& s, const store::TxRecord& tx,
                                         const std::optional<WatchInfo>& watch, const store::Timestamp& now,
                                         std::vector<StateChange>& changes) {
    if (watch) {
        if (auto w = lift(start_watch(s, tx.id, *watch)); !w) return w;
    }
    if (auto u = lift(undo_outputs(s, tx)); !u) return u;
    auto change = set_state(s, tx.id, TxStatus::Cancelled, now);
    if (!change) return std::unexpected(change.error());
    // A row that was already Cancelled adds nothing, so the list holds real moves only.
    if (*change) changes.push_back(**change);
    return {};
}

// These are the statuses from which check_move allows Cancelled; keep the two in step when a
// status is added.
bool is_open(TxStatus st) noexcept {
    return st == TxStatus::Sent || st == TxStatus::Received || st == TxStatus::Finalized || st == TxStatus::Posted;
}
}  // namespace

std::expected<std::vector<StateChange>, WalletError> cancel_records(store::StoreOps& s, TxId id, TxStatus expected,
                                                                    const std::optional<WatchInfo>& watch,
                                                                    const store::Timestamp& now) {
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
    const auto rec = **tx;
    // A posted transaction may reach the chain at any moment: never cancelled here.
    if (rec.state == TxStatus::Posted) {
        // check_move allows Posted to Cancelled, so this refusal has to be made here, ahead of the
        // general check.
        return std::unexpected(WalletError::transition(id, TxStatus::Posted, TxStatus::Cancelled));
    }
    auto move = check_transition(id, rec.state, TxStatus::Cancelled);
    if (!move) return std::unexpected(move.error());
    // Tested before the expected status, so cancelling twice succeeds with no changes.
    if (!*move) return std::vector<StateChange>{};
    // A caller that decided on Sent is refused if the row is now Finalized, although that move is
    // allowed in itself.
    if (rec.state != expected) return std::unexpected(WalletError::changed_during_cancel(id));
    auto partner = lift(self_send_partner(s, rec));
    if (!partner) return std::unexpected(partner.error());
    // Tested before the first write, so a posted partner leaves both halves as they were.
    if (*partner && (*partner)->state == TxStatus::Posted) {
        return std::unexpected(WalletError::partner_posted(id, (*partner)->id));
    }
    std::vector<StateChange> changes;
    if (auto e = end_one(s, rec, watch, now, changes); !e) return std::unexpected(e.error());
    if (*partner && is_open((*partner)->state)) {
        if (auto e = end_one(s, **partner, watch, now, changes); !e) return std::unexpected(e.error());
    }
    return changes;
}

// Unlike cancel_records, this can end a Posted row or a Posted partner, and it requires a watch.
// The expected status is the only test of the state made before writing begins.
std::expected<std::vector<StateChange>, WalletError> release_records(store::StoreOps& s, TxId id, TxStatus expected,
                                                                     const WatchInfo& watch,
                                                                     const store::Timestamp& now) {
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
    const auto rec = **tx;
    if (rec.state != expected) return std::unexpected(WalletError::changed_during_cancel(id));
    auto partner = lift(self_send_partner(s, rec));
    if (!partner) return std::unexpected(partner.error());
    std::vector<StateChange> changes;
    if (auto e = end_one(s, rec, watch, now, changes); !e) return std::unexpected(e.error());
    if (*partner && is_open((*partner)->state)) {
        if (auto e = end_one(s, **partner, watch, now, changes); !e) return std::unexpected(e.error());
    }
    return changes;
}

}  // namespace korvo::wallet::tx_state
