// Store side of the refresh's kernel passes: the candidate reads of received
// payments, expiry and overdue sends, and the write steps that settle them.
#include "korvo/wallet/refresh_passes.hpp"

#include <limits>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/chain_accept.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet {

using errors::lift;
using errors::WalletError;
using store::TxDirection;
using store::TxStatus;

namespace {

using korvo::crypto::sat_add;

// Upper limit used in expiry_height to test a cutoff before the invoice grace is added, so that
// the addition cannot wrap to a small height.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
/// Blocks after which a received payment without TTL, first seen at a
/// height, may expire.
constexpr std::uint64_t kUnseenReceiptWindow = 10080;
/// Extra blocks an invoice's payer waits for the payee to finalize.
constexpr std::uint64_t kInvoicePaymentGrace = 10;

// Strict decimal parse for the stored watch cursor: an empty text, a sign, a space or an eleventh
// digit gives nothing rather than a partial number. Leading zeros are accepted, so "007" is 7.
std::optional<TxId> parse_tx_id(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        // For "42", v goes 0, 4, 42. The length test above caps v at 9999999999, so this cannot
        // overflow 64 bits.
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    // Ten digits can still exceed what TxId holds; a plain cast would then name a different
    // transaction.
    if (v > std::numeric_limits<TxId>::max()) return std::nullopt;
    return static_cast<TxId>(v);
}

// The tx marks hold heights as signed numbers. A height above the signed maximum is clamped to it,
// since a plain cast could turn it negative.
std::int64_t mark_of(std::uint64_t height) noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(height, std::numeric_limits<std::int64_t>::max()));
}

/// Every transaction not yet confirmed, cancelled or expired: accounts in
/// index order, each by id. No pass asks about an ended transaction (the
/// watch of ended ones reads its own table), so what the passes read does
/// not grow with the wallet's history.
template <typename Visit>
refresh::StepResult<void> each_open_transaction(store::StoreOps& s, Visit&& visit) {
    // The list is fetched before the first visit, and a visit may write through the same store
    // handle, as mark_received_seen does.
    auto txs = lift(s.list_open_transactions());
    if (!txs) return std::unexpected(txs.error());
    for (const auto& t : *txs) {
        // A visit that returns an empty success has skipped or handled its transaction and the
        // walk goes on; the first error ends the walk and is handed to the caller.
        if (auto r = visit(t); !r) return r;
    }
    return {};
}

// A record with no transport at all compares unequal here, so it is not taken for a self send.
bool is_self_send(const store::TxRecord& t) { return t.transport == std::optional<std::string>("self"); }

}  // namespace

namespace murabox_invoice {

// Gives the slate id when an outgoing, sent transaction pays an invoice that came over murabox,
// otherwise an empty optional. Two things must hold: the transport says murabox or a contact is
// stored for the slate, and an I2 slate is stored. expiry_height uses the answer to leave such
// payments alone.
store::StoreResult<std::optional<store::SlateId>> is_invoice_payment(store::StoreTx& s, const store::TxRecord& tx) {
    using Out = std::optional<store::SlateId>;
    if (tx.state != TxStatus::Sent || tx.direction != TxDirection::Outgoing || !tx.slate_id) return Out{};
    // The contact lookup stands in for the transport when the record names another one or none;
    // with a murabox transport the query is not needed.
    if (tx.transport != std::optional<std::string>("murabox")) {
        auto contact = store::extra::contact_of_slate(s, *tx.slate_id);
        if (!contact) return std::unexpected(contact.error());
        if (!*contact) return Out{};
    }
    auto i2 = s.get_slate(*tx.slate_id, store::SlateStage::I2);
    if (!i2) return std::unexpected(i2.error());
    if (!*i2) return Out{};
    return Out{*tx.slate_id};
}

}  // namespace murabox_invoice

namespace refresh {

// Applies kernels already found and height-checked by a pass. An id for which
// confirm_ended_transaction reports no change adds nothing to the result, so callers report real
// state changes alone. The first store error drops the changes gathered so far and is returned
// instead.
StepResult<StateChanges> confirm_by_kernels(store::StoreOps& s, const std::vector<FoundKernel>& found,
                                            const store::Timestamp& now) {
    StateChanges out;
    for (const auto& [id, height] : found) {
        auto c = tx_state::confirm_ended_transaction(s, id, height, now);
        if (!c) return std::unexpected(c.error());
        if (*c) out.push_back(**c);
    }
    return out;
}

// Candidates of the first pass: open transactions with a kernel from their final slate. Rows with
// both a credited and a debited amount are left out, as are those for which no final kernel can be
// formed yet. The kernel's height travels along because the pass derives the lower search bound
// from it.
StepResult<std::vector<KernelCandidate>> kernel_candidates(store::StoreOps& s, SlateCache* cache) {
    std::vector<KernelCandidate> out;
    auto r = each_open_transaction(s, [&](const store::TxRecord& t) -> StepResult<void> {
        // A cheap row test first, the slate decode last; a confirmed or
        // ended transaction is not asked about again.
        if (!t.slate_id || (t.amount_credited != 0 && t.amount_debited != 0)) return {};
        if (t.state == TxStatus::Confirmed || t.state == TxStatus::Cancelled || t.state == TxStatus::Expired) return {};
        auto k = lift(tx_kernels::final_slate_kernel(s, *t.slate_id, cache));
        if (!k) return std::unexpected(k.error());
        if (*k) out.push_back({(*k)->height, t.id, (*k)->excess});
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
}

// Gathers what the second pass needs to watch the sender's inputs. The receive_inputs_unspent mark
// selects the branch there: while it is false, the pass waits to see the inputs unspent and then
// sets it; once it is true, a spent input leads to a kernel lookup.
StepResult<std::vector<ReceivedCandidate>> received_candidates(store::StoreOps& s, SlateCache* cache) {
    SlateCache local;
    auto& slates = cache ? *cache : local;
    std::vector<ReceivedCandidate> out;
    auto r = each_open_transaction(s, [&](const store::TxRecord& t) -> StepResult<void> {
        if (t.direction != TxDirection::Incoming || t.state != TxStatus::Received || !t.slate_id || is_self_send(t))
            return {};
        auto row = lift(s.get_slate(*t.slate_id, store::SlateStage::S2));
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        const auto& answer = slates.decode(**row, &s);
        // A slate that does not decode drops this one payment from the pass instead of failing the
        // whole read.
        if (!answer) return {};
        ReceivedCandidate c;
        c.tx_id = t.id;
        c.slate_id = *t.slate_id;
        for (const auto& in : answer->inputs) c.inputs.push_back(in.commitment.bytes());
        auto kernel = lift(tx_kernels::transaction_kernel(s, t, &slates));
        if (!kernel) return std::unexpected(kernel.error());
        // The kernel may be empty. The payment is still a candidate, because its inputs can be
        // marked as seen unspent without one; the kernel lookup is what needs it.
        c.kernel = *kernel;
        auto outputs = lift(s.list_transaction_outputs(t.id));
        if (!outputs) return std::unexpected(outputs.error());
        for (const auto& o : *outputs) c.outputs.push_back(o.commitment);
        auto marks = lift(s.get_tx_marks(t.id));
        if (!marks) return std::unexpected(marks.error());
        c.receive_inputs_unspent = marks->receive_inputs_unspent;
        out.push_back(std::move(c));
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
}

// Height from which a transaction may expire, or nothing if it has none. The order of the tests
// matters: murabox invoice payments are excluded first, the wallet-time rule overrides any cutoff,
// a cutoff comes before the first-seen window, and that window serves received payments with no
// cutoff at all. A null `now` turns the wallet-time rule off.
StepResult<std::optional<std::uint64_t>> expiry_height(store::StoreTx& s, const store::TxRecord& tx, SlateCache& cache,
                                                       const store::Timestamp* now) {
    using Out = std::optional<std::uint64_t>;
    if ((tx.state != TxStatus::Sent && tx.state != TxStatus::Received) || !tx.slate_id || is_self_send(tx))
        return Out{};
    auto invoice = lift(murabox_invoice::is_invoice_payment(s, tx));
    if (!invoice) return std::unexpected(invoice.error());
    if (*invoice) return Out{};  // the invoice sweep ends those
    auto marks = lift(s.get_tx_marks(tx.id));
    if (!marks) return std::unexpected(marks.error());
    auto ttl = lift(tx_kernels::first_slate_ttl(s, *tx.slate_id, &cache));
    if (!ttl) return std::unexpected(ttl.error());
    Out cutoff = *ttl;
    // The earlier of the two cutoffs wins: a TTL of 1000 and a local cutoff of 900 give 900. With
    // no TTL the local cutoff stands alone.
    if (auto local = release::mark_height(marks->local_cutoff); local && (!cutoff || *local < *cutoff)) cutoff = local;
    // An unasked receipt ends by wallet time too, whatever the node's tip.
    if (now && marks->local_cutoff && tx.direction == TxDirection::Incoming && tx.state == TxStatus::Received &&
        now->secs - tx.created_at.secs >= receipt_cap::kUnaskedLifetimeSecs)
        return Out{0};
    if (cutoff) {
        if (tx.direction == TxDirection::Outgoing) {
            auto i2 = lift(s.get_slate(*tx.slate_id, store::SlateStage::I2));
            if (!i2) return std::unexpected(i2.error());
            // An invoice payment that was not excluded above gets the grace: a cutoff of 500
            // becomes 510. A cutoff too close to the maximum for the addition is returned
            // unchanged below.
            if (*i2 && *cutoff <= kMax - kInvoicePaymentGrace) return Out{*cutoff + kInvoicePaymentGrace};
        }
        return cutoff;
    }
    if (tx.direction == TxDirection::Incoming && tx.state == TxStatus::Received) {
        // A payment first seen at 2000 may expire from 12080. The addition saturates, so a huge
        // mark gives a height that is not reached rather than a small one.
        if (auto seen = release::mark_height(marks->receive_seen_at)) return Out{sat_add(*seen, kUnseenReceiptWindow)};
    }
    return Out{};
}

// Lists open transactions whose expiry height has been reached. It runs twice per refresh when
// there are candidates: once to decide what to ask the node, and again inside the write step
// through expire_unseen.
StepResult<std::vector<ExpiryCandidate>> expiry_candidates(store::StoreTx& s, std::uint64_t tip, SlateCache* cache,
                                                           const store::Timestamp* now) {
    SlateCache local;
    auto& slates = cache ? *cache : local;
    std::vector<ExpiryCandidate> out;
    auto r = each_open_transaction(s, [&](const store::TxRecord& t) -> StepResult<void> {
        auto h = expiry_height(s, t, slates, now);
        if (!h) return std::unexpected(h.error());
        // A height equal to the tip is due. This test comes before the kernel is worked out, so
        // transactions that are not due cost no kernel work.
        if (!*h || **h > tip) return {};
        auto kernel = lift(tx_kernels::transaction_kernel(s, t, &slates));
        if (!kernel) return std::unexpected(kernel.error());
        // An empty kernel is passed on as it is; the third pass then counts the transaction as
        // unseen without asking the node.
        out.push_back({t.id, *kernel, **h});
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
}

// Expires the transactions that the pass saw neither pooled nor on chain, provided they are still
// candidates now. The list is read again inside the write step because the node was asked in
// between: a transaction that was confirmed or cancelled meanwhile is no longer open and is left
// alone.
StepResult<StateChanges> expire_unseen(store::StoreTx& s, std::uint64_t tip, const std::set<TxId>& unseen,
                                       const store::Timestamp& now, SlateCache* cache) {
    auto candidates = expiry_candidates(s, tip, cache, &now);
    if (!candidates) return std::unexpected(candidates.error());
    StateChanges out;
    for (const auto& c : *candidates) {
        if (!unseen.contains(c.tx_id)) continue;
        auto tx = lift(s.get_transaction(c.tx_id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) continue;
        // With a known kernel a watch is started, so the last pass can still find the transaction
        // on chain after it expired. Without one there is no excess to look for, and no watch is
        // started here.
        if (c.kernel) {
            const tx_state::WatchInfo watch{c.kernel->excess, height_bound(c.kernel->height, tip), tip};
            if (auto w = lift(tx_state::start_watch(s, c.tx_id, watch)); !w) return std::unexpected(w.error());
        }
        // Outputs are undone from the record as read before the state change; set_state comes last
        // and yields the change that is reported.
        if (auto u = lift(tx_state::undo_outputs(s, **tx)); !u) return std::unexpected(u.error());
        auto change = tx_state::set_state(s, c.tx_id, TxStatus::Expired, now);
        if (!change) return std::unexpected(change.error());
        if (*change) out.push_back(**change);
    }
    return out;
}

// Starts the first-seen window of received payments that carry no TTL, by storing the tip at which
// they were first met. expiry_height later counts from this mark.
StepResult<void> mark_received_seen(store::StoreOps& s, std::uint64_t tip, SlateCache* cache) {
    SlateCache local;
    auto& slates = cache ? *cache : local;
    return each_open_transaction(s, [&](const store::TxRecord& t) -> StepResult<void> {
        if (t.direction != TxDirection::Incoming || t.state != TxStatus::Received || !t.slate_id) return {};
        auto marks = lift(s.get_tx_marks(t.id));
        if (!marks) return std::unexpected(marks.error());
        // An existing mark is kept. Overwriting it with each new tip would push the expiry forward
        // on every refresh, and the payment would never reach it.
        if (marks->receive_seen_at) return {};
        auto s2 = lift(s.get_slate(*t.slate_id, store::SlateStage::S2));
        if (!s2) return std::unexpected(s2.error());
        if (!*s2) return {};
        auto ttl = lift(tx_kernels::first_slate_ttl(s, *t.slate_id, &slates));
        if (!ttl) return std::unexpected(ttl.error());
        // With a TTL the cutoff already comes from the slate, so no mark is needed.
        if (*ttl) return {};
        marks->receive_seen_at = mark_of(tip);
        return lift(s.put_tx_marks(t.id, *marks));
    });
}

// Sends whose release window has ended without their kernel being settled. The limit is returned
// with the entries because settle_overdue records absences at that height.
StepResult<OverdueCandidates> pending_kernel_candidates(store::StoreOps& s, std::uint64_t tip, SlateCache* cache) {
    SlateCache local;
    auto& slates = cache ? *cache : local;
    auto confirmed = lift(chain::tip_from_reference(s));
    if (!confirmed) return std::unexpected(confirmed.error());
    OverdueCandidates out;
    // The lower of the two heights counts. With a node tip of 130 and a confirmed height of 110, a
    // window ending at 120 is not overdue yet.
    out.limit = std::min(tip, *confirmed);
    auto r = each_open_transaction(s, [&](const store::TxRecord& t) -> StepResult<void> {
        auto w = lift(release::release_window(s, t, &slates));
        if (!w) return std::unexpected(w.error());
        if (!*w || (*w)->window_end > out.limit) return {};
        // An absence recorded at or after the window's end answers the question already; asking
        // the node again on each refresh would add nothing.
        if ((*w)->kernel_absent_at && *(*w)->kernel_absent_at >= (*w)->window_end) return {};
        out.entries.push_back({t.id, (*w)->slate_height, (*w)->excess, (*w)->window_end});
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
}

// Ends a received payment whose inputs were spent by something other than its own kernel. The
// record is read again in the write step: if it is gone or has left the Received state, nothing
// changes and the caller does not announce it as superseded. The watch is started so that a kernel
// appearing later can still be found.
StepResult<std::optional<tx_state::StateChange>> cancel_superseded_receive(store::StoreOps& s, TxId id,
                                                                           const tx_state::WatchInfo& watch,
                                                                           const store::Timestamp& now) {
    using Out = std::optional<tx_state::StateChange>;
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx || !(*tx)->slate_id || (*tx)->state != TxStatus::Received) return Out{};
    if (auto w = lift(tx_state::start_watch(s, id, watch)); !w) return std::unexpected(w.error());
    if (auto u = lift(tx_state::undo_outputs(s, **tx)); !u) return std::unexpected(u.error());
    return tx_state::set_state(s, id, TxStatus::Cancelled, now);
}

}  // namespace refresh

namespace db_tasks {

Result<StateChanges> confirm_kernels(const WalletEnv& env, const std::vector<FoundKernel>& found,
                                     const Timestamp& now) {
    return detail::write(env, [&](store::StoreTx& s) { return refresh::confirm_by_kernels(s, found, now); });
}

// Writes the outcome of the second pass in one step: marks, then confirmations, then
// cancellations. The pass puts a candidate in at most one of the three lists, so the parts do not
// compete for the same transaction.
Result<SettledReceipts> settle_received(const WalletEnv& env, const std::vector<TxId>& inputs_unspent,
                                        const std::vector<FoundKernel>& found,
                                        const std::vector<SupersedingRecord>& superseding, std::uint64_t tip,
                                        const Timestamp& now) {
    return detail::write(env, [&](store::StoreTx& s) -> Result<SettledReceipts> {
        for (auto id : inputs_unspent) {
            auto tx = lift(s.get_transaction(id));
            if (!tx) return std::unexpected(tx.error());
            if (!*tx) continue;
            auto marks = lift(s.get_tx_marks(id));
            if (!marks) return std::unexpected(marks.error());
            // The marks are read, changed in one field and written back, so the other marks of the
            // transaction survive.
            marks->receive_inputs_unspent = true;
            if (auto w = lift(s.put_tx_marks(id, *marks)); !w) return std::unexpected(w.error());
        }
        SettledReceipts out;
        auto confirmed = refresh::confirm_by_kernels(s, found, now);
        if (!confirmed) return std::unexpected(confirmed.error());
        out.changes = std::move(*confirmed);
        for (const auto& r : superseding) {
            // The watch begins at the lower bound the failed lookup used, not at the slate's
            // height, and takes the working tip as the height at which the payment ended.
            const tx_state::WatchInfo watch{r.excess, r.min_height, tip};
            auto change = refresh::cancel_superseded_receive(s, r.tx_id, watch, now);
            if (!change) return std::unexpected(change.error());
            if (!*change) continue;
            out.changes.push_back(**change);
            // Listed only after a real change, since the pass logs and emits one event per
            // element.
            out.superseded.emplace_back(r.tx_id, r.slate_id);
        }
        return out;
    });
}

// Expires first and marks new receipts second; the marks are set even when there were no
// candidates.
Result<StateChanges> settle_expiry(const WalletEnv& env, bool had_candidates, const std::set<TxId>& absent,
                                   std::uint64_t tip, const Timestamp& now, SlateCache* cache, bool record_tip) {
    return detail::write(env, [&](store::StoreTx& s) -> Result<StateChanges> {
        StateChanges out;
        if (had_candidates) {
            auto expired = refresh::expire_unseen(s, tip, absent, now, cache);
            if (!expired) return std::unexpected(expired.error());
            out = std::move(*expired);
        }
        if (auto m = refresh::mark_received_seen(s, tip, cache); !m) return std::unexpected(m.error());
        // A step that expired something leaves the tip to the next refresh,
        // which expires nothing more at the same height.
        if (out.empty() && record_tip) {
            if (auto r = lift(chain_accept::record_node_tip(s, tip, now.secs)); !r) return std::unexpected(r.error());
        }
        return out;
    });
}

Result<StateChanges> settle_overdue(const WalletEnv& env, const std::vector<TxId>& absent,
                                    const std::vector<FoundKernel>& found, std::uint64_t bound, const Timestamp& now) {
    return detail::write(env, [&](store::StoreTx& s) -> Result<StateChanges> {
        for (auto id : absent) {
            log_event(store::LogLevel::Debug, "korvo_wallet::refresh", "kernel still not on chain",
                      {{"tx_id", std::to_string(id)}, {"height", std::to_string(bound)}});
            auto tx = lift(s.get_transaction(id));
            if (!tx) return std::unexpected(tx.error());
            if (!*tx) continue;  // deleted since the read: nothing to mark
            // The bound is at or above the window end of each entry that was read, so the absence
            // is recorded late enough to count for that window.
            if (auto m = release::mark_kernel_absent(s, id, bound); !m) return std::unexpected(m.error());
        }
        return refresh::confirm_by_kernels(s, found, now);
    });
}

// Reads one share of the watched transactions, starting after the stored cursor. The caller
// compares the total with the number of entries to tell whether some were left for a later
// refresh, and then stores `last` as the next cursor.
Result<EndedWatch> ended_watch(const WalletEnv& env, std::size_t limit) {
    return detail::read(env, [&](store::StoreTx& s) -> Result<EndedWatch> {
        EndedWatch out;
        auto h = lift(chain::tip_from_reference(s));
        if (!h) return std::unexpected(h.error());
        out.confirmed_height = *h;
        auto cursor = lift(s.get_setting(release::kWatchCursorKey));
        if (!cursor) return std::unexpected(cursor.error());
        std::optional<TxId> after;
        if (*cursor) {
            auto v = parse_tx_id(**cursor);
            if (!v) {
                log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored setting unreadable",
                          {{"key", std::string(release::kWatchCursorKey)}});
            }
            // An unreadable cursor leaves this empty, the same as having none: the page is read
            // without a starting point and the refresh goes on.
            after = v;
        }
        auto page = release::ended_watch_page(s, after, limit);
        if (!page) return std::unexpected(page.error());
        out.entries = std::move(page->entries);
        out.last = page->last;
        out.total = page->total;
        return out;
    });
}

Result<std::set<CommitmentBytes>> stored_outputs(const WalletEnv& env, const std::vector<CommitmentBytes>& list) {
    return detail::read(env, [&](store::StoreTx& s) -> Result<std::set<CommitmentBytes>> {
        std::set<CommitmentBytes> out;
        for (const auto& c : list) {
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            // An output stored as Unconfirmed is left out of the result, so the node is still
            // asked about it; one with any other status is not asked for again.
            if (*o && (*o)->status != store::OutputStatus::Unconfirmed) out.insert(c);
        }
        return out;
    });
}

// Settles one share of the watch: entries whose kernel phase is over are updated, found ones
// restored, finished ones ended. The height is the confirmed height the share was read with, not
// the node's tip.
Result<StateChanges> settle_watch(const WalletEnv& env, const std::vector<release::WatchEntry>& phase_over,
                                  const std::vector<release::FoundWatchEntry>& found, std::uint64_t height,
                                  const Timestamp& now, const std::vector<release::WatchEntry>& finished,
                                  std::optional<TxId> cursor) {
    return detail::write(env, [&](store::StoreTx& s) -> Result<StateChanges> {
        for (const auto& e : phase_over) {
            if (auto u = release::update_watch(s, e, height); !u) return std::unexpected(u.error());
        }
        StateChanges out;
        for (const auto& f : found) {
            auto change = release::restore_found_transaction(s, f, now);
            if (!change) return std::unexpected(change.error());
            if (*change) out.push_back(**change);
        }
        for (const auto& e : finished) {
            if (auto u = release::end_watch(s, e, height); !u) return std::unexpected(u.error());
        }
        // The cursor is written last, after the entries of this share were settled without error,
        // so a failure above does not skip them. With no cursor given, the stored one stays as it
        // is. The text is plain decimal, which parse_tx_id reads back.
        if (cursor) {
            if (auto w = lift(s.set_setting(release::kWatchCursorKey, std::to_string(*cursor))); !w)
                return std::unexpected(w.error());
        }
        return out;
    });
}

}  // namespace db_tasks
}  // namespace korvo::wallet
