// The watch of ended transactions: listing what the refresh looks up, the
// end of the kernel phase, the restore of a transaction found on chain; and
// the release window of a send waiting for its kernel.
#include "korvo/wallet/watch.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/helpers.hpp"
#include "korvo/wallet/other_wallet.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::release {

using errors::lift;
using errors::WalletError;
using store::TxStatus;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::release";

// Watch rows are stored apart from their transactions, so this is asked again at each read: a row
// alone doesn't prove that its transaction is still cancelled or expired.
bool ended(TxStatus st) noexcept { return st == TxStatus::Cancelled || st == TxStatus::Expired; }

std::expected<crypto::Commitment, WalletError> watched_point(const store::CommitmentBytes& bytes) {
    return tx_watch::next_watched_commitment(bytes);
}

void log_tx_height(std::string_view message, TxId id, std::uint64_t height) {
    log_event(store::LogLevel::Debug, kTarget, message,
              {{"tx_id", std::to_string(id)}, {"height", std::to_string(height)}});
}

}  // namespace

// Marks are stored signed. A missing or negative one reads as no height; cast directly, -1 would
// become the largest height there is and pass for a mark beyond any window end.
std::optional<std::uint64_t> mark_height(const std::optional<std::int64_t>& mark) noexcept {
    if (!mark || *mark < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*mark);
}

namespace {

/// The entry of one watch row, or none when its transaction is no longer
/// ended (or gone).
std::expected<std::optional<WatchEntry>, WalletError> entry_of(store::StoreOps& s, TxId id, const store::TxWatch& row) {
    using Out = std::optional<WatchEntry>;
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    // Tested before the commitments are parsed, so a row whose transaction is gone or has left the
    // ended states is passed over even when its bytes would not parse.
    if (!*tx || !ended((*tx)->state)) return Out{};
    WatchEntry e;
    e.phase = row.phase;
    e.window = (*tx)->direction == store::TxDirection::Incoming ? kIncomingWatchWindow : kOutgoingWatchWindow;
    // A commitment that doesn't parse is an error, not a skip. It fails the whole listing or page
    // that asked for this entry.
    auto excess = watched_point(row.excess);
    if (!excess) return std::unexpected(excess.error());
    e.excess = *excess;
    for (const auto& o : row.outputs) {
        auto c = watched_point(o.commitment);
        if (!c) return std::unexpected(c.error());
        e.outputs.push_back({*c, o.key_id, o.amount});
    }
    e.min_height = row.min_height;
    e.ended_at = row.ended_at;
    e.tx_id = id;
    e.account = (*tx)->account;
    return Out{std::move(e)};
}

}  // namespace

// Reads the whole table at once, in the order the store lists it. ended_watch_page is the bounded
// form of the same listing and shares entry_of with it.
std::expected<std::vector<WatchEntry>, WalletError> ended_watch_entries(store::StoreOps& s) {
    auto rows = lift(s.list_tx_watches());
    if (!rows) return std::unexpected(rows.error());
    std::vector<WatchEntry> out;
    for (const auto& [id, row] : *rows) {
        auto e = entry_of(s, id, row);
        if (!e) return std::unexpected(e.error());
        if (*e) out.push_back(std::move(**e));
    }
    return out;
}

// Pages through the ended entries in a circle, starting after the cursor and wrapping round to it.
// With ended ids 1 to 5, a cursor of 4 and a limit of 2, the page holds 5 and 1, `last` is 1, and
// 2 is seen as left out, so `total` is 3.
std::expected<WatchPage, WalletError> ended_watch_page(store::StoreTx& s, std::optional<TxId> after,
                                                       std::size_t limit) {
    constexpr std::size_t kRowsPerRead = 64;
    WatchPage page;
    bool more = false;  // an ended entry left out of the page
    // The rows with ids above `from` up to `upto`, a share at a time; false
    // once the page is full and one more ended entry was seen.
    auto walk = [&](std::optional<TxId> from, std::optional<TxId> upto) -> std::expected<bool, WalletError> {
        for (;;) {
            auto rows = lift(store::extra::tx_watches_after(s, from, kRowsPerRead));
            if (!rows) return std::unexpected(rows.error());
            for (const auto& [id, row] : *rows) {
                // Rows must come in ascending id order for this stop to hold. The bound is
                // inclusive, so the cursor's own row comes last in the circle; a single watched
                // transaction is therefore listed again on each page.
                if (upto && id > *upto) return true;
                if (page.entries.size() >= limit) {
                    // Only whether the row's transaction is still ended is
                    // read; its commitments are parsed when its turn comes.
                    auto tx = lift(s.get_transaction(id));
                    if (!tx) return std::unexpected(tx.error());
                    if (*tx && ended((*tx)->state)) {
                        more = true;
                        return false;
                    }
                    continue;
                }
                auto e = entry_of(s, id, row);
                if (!e) return std::unexpected(e.error());
                if (!*e) continue;
                page.last = id;
                page.entries.push_back(std::move(**e));
            }
            // A share shorter than asked for is the end of the table. This also keeps `back()`
            // below from being called on an empty list.
            if (rows->size() < kRowsPerRead) return true;
            // Moves on from the last row read, not the last entry taken. Were it `page.last`, a
            // share made up of rows that are no longer ended would be read again without end.
            from = rows->back().first;
        }
    };
    // Rows after the cursor first, then the rest from the start.
    auto first = walk(after, std::nullopt);
    if (!first) return std::unexpected(first.error());
    // The second walk is skipped when the first found the page full with an entry to spare, and
    // when there was no cursor, since the first walk then began at the start.
    if (*first && after) {
        auto rest = walk(std::nullopt, after);
        if (!rest) return std::unexpected(rest.error());
    }
    // Not a count of the table: one more than the page holds if anything was left out, otherwise
    // exactly the page. Callers can tell from it only whether more entries wait.
    page.total = page.entries.size() + (more ? 1 : 0);
    return page;
}

// Two windows past the end height, held at the maximum instead of wrapping. A window of 10 and an
// end at 100 give 120; a wrapped sum would be a small height, already passed, and would end the
// watch at once.
std::uint64_t outputs_phase_end(const WatchEntry& entry) noexcept {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t twice = entry.window > kMax / 2 ? kMax : 2 * entry.window;
    return entry.ended_at > kMax - twice ? kMax : entry.ended_at + twice;
}

// Goes by the stored row, not the phase in `entry`, which may have been read earlier. A row
// already gone or still in another phase is left alone, so a repeated call does nothing.
std::expected<void, WalletError> end_watch(store::StoreOps& s, const WatchEntry& entry, std::uint64_t height) {
    auto row = lift(s.get_tx_watch(entry.tx_id));
    if (!row) return std::unexpected(row.error());
    if (!*row || (*row)->phase != store::WatchPhase::Outputs) return {};
    log_tx_height("ended transaction no longer watched", entry.tx_id, height);
    return lift(s.delete_tx_watch(entry.tx_id));
}

// The step before end_watch: moves a row into the outputs phase, or drops it when there are no
// outputs to look for. A row already in that phase is left alone, so a stale entry can't set it
// back or delete it.
std::expected<void, WalletError> update_watch(store::StoreOps& s, const WatchEntry& entry, std::uint64_t height) {
    auto row = lift(s.get_tx_watch(entry.tx_id));
    if (!row) return std::unexpected(row.error());
    if (!*row || (*row)->phase == store::WatchPhase::Outputs) return {};
    if (!entry.outputs.empty()) {
        log_tx_height("ended transaction now watched by its outputs", entry.tx_id, height);
        // Copies the stored row and changes the phase alone, so its heights and outputs are
        // written back as they were.
        auto next = **row;
        next.phase = store::WatchPhase::Outputs;
        return lift(s.put_tx_watch(entry.tx_id, next));
    }
    log_tx_height("released send no longer watched", entry.tx_id, height);
    return lift(s.delete_tx_watch(entry.tx_id));
}

namespace {

/// A transaction a restore scan made for one found output: incoming, no
/// slate, nothing debited, exactly that amount credited, not imported.
std::expected<bool, WalletError> is_restored_entry(store::StoreTx& s, const store::TxRecord& t, std::uint64_t amount) {
    if (t.direction != store::TxDirection::Incoming || t.slate_id || t.amount_debited != 0 ||
        t.amount_credited != amount) {
        return false;
    }
    // The one test that needs a store read comes after those on the record in hand.
    auto imported = lift(store::extra::get_imported_transaction(s, t.id));
    if (!imported) return std::unexpected(imported.error());
    return !imported->has_value();
}

/// Stores one watched output under the restored transaction.
std::expected<void, WalletError> restore_output(store::StoreTx& s, const FoundWatchEntry& found, const WatchOutput& w) {
    const TxId id = found.entry.tx_id;
    const auto commitment = w.commitment.bytes();
    auto stored = lift(s.get_output(commitment));
    if (!stored) return std::unexpected(stored.error());
    // The wallet holds no such output, so it is built from what the watch row kept: key identifier
    // and amount from the row, account from the transaction, height from the chain.
    if (!*stored) {
        auto key = keychain::identifier::from_bytes(crypto::ByteView(w.key_id.data(), w.key_id.size()));
        if (!key) {
            return std::unexpected(
                WalletError(store::StoreError::corrupt(store::RecordKind::Transaction, "watched key identifier")));
        }
        store::WalletOutputRecord o;
        o.commitment = commitment;
        o.features = 0;
        o.key_id = *key;
        o.account = found.entry.account;
        o.amount = w.amount;
        o.status = store::OutputStatus::Unspent;
        o.height = found.found_height;
        o.lock_height = 0;
        o.tx_id = id;
        return lift(s.insert_output(o));
    }
    auto o = **stored;
    if (o.tx_id == id) return {};
    // An output without a transaction is simply claimed. Only its owner changes; the stored status
    // and height stay.
    if (!o.tx_id) {
        o.tx_id = id;
        return lift(s.save_output(o));
    }
    const TxId other = *o.tx_id;
    auto t = lift(s.get_transaction(other));
    if (!t) return std::unexpected(t.error());
    if (!*t) return {};
    // An output of another transaction is taken over only if that transaction looks like one a
    // restore scan made for this very amount. Any other owner keeps it, and the call still
    // succeeds.
    auto restored = is_restored_entry(s, **t, o.amount);
    if (!restored) return std::unexpected(restored.error());
    if (!*restored) return {};
    o.tx_id = id;
    // Saved before the other transaction's outputs are listed; otherwise the moved output would
    // still be counted there and the emptied entry would never be deleted.
    if (auto w2 = lift(s.save_output(o)); !w2) return w2;
    auto left = lift(s.list_transaction_outputs(other));
    if (!left) return std::unexpected(left.error());
    if (!left->empty()) return {};
    log_event(store::LogLevel::Debug, kTarget, "restored entry merged into the released send",
              {{"tx_id", std::to_string(id)}});
    return lift(s.delete_transaction(other));
}

}  // namespace

// Returns the state change to report, or none when nothing moved. An entry whose transaction is no
// longer ended, or whose row is gone or in another phase than when it was read, is out of date and
// writes nothing.
std::expected<std::optional<tx_state::StateChange>, WalletError> restore_found_transaction(
    store::StoreTx& s, const FoundWatchEntry& found, const store::Timestamp& changed_at) {
    using Out = std::optional<tx_state::StateChange>;
    const TxId id = found.entry.tx_id;
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    auto row = lift(s.get_tx_watch(id));
    if (!row) return std::unexpected(row.error());
    if (!*tx || !ended((*tx)->state) || !*row || (*row)->phase != found.entry.phase) return Out{};

    for (const auto& w : found.entry.outputs) {
        if (auto r = restore_output(s, found, w); !r) return std::unexpected(r.error());
    }

    // Read again because the record is written back whole below, after restore_output has written
    // to the same store; the first copy could be stale by now.
    auto again = lift(s.get_transaction(id));
    if (!again) return std::unexpected(again.error());
    if (!*again) return std::unexpected(WalletError::unknown_transaction(id));
    auto rec = **again;
    Out change;
    if (ended(rec.state)) {
        // The one move out of an ended state: the chain has the transaction.
        change = tx_state::StateChange{id, rec.state, TxStatus::Confirmed};
        rec.state = TxStatus::Confirmed;
        rec.updated_at = changed_at;
        if (auto u = lift(s.update_transaction(id, rec)); !u) return std::unexpected(u.error());
    } else if (rec.state != TxStatus::Confirmed) {
        return std::unexpected(WalletError::transition(id, rec.state, TxStatus::Confirmed));
    }
    if (auto h = lift(s.set_confirmed_height(id, found.found_height)); !h) return std::unexpected(h.error());
    // With the row gone, a second call for the same entry stops at the check at the top.
    if (auto d = lift(s.delete_tx_watch(id)); !d) return std::unexpected(d.error());
    if (auto u = other_wallet::undo_spends_of_inputs(s, id); !u) return std::unexpected(u.error());
    return change;
}

std::expected<void, WalletError> mark_kernel_absent(store::StoreOps& s, TxId id, std::uint64_t height) {
    auto marks = lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    // Capped at the signed maximum. A greater height would turn negative in the cast, and
    // mark_height would then read it as no mark.
    marks->kernel_absent_at =
        static_cast<std::int64_t>(std::min<std::uint64_t>(height, std::numeric_limits<std::int64_t>::max()));
    return lift(s.put_tx_marks(id, *marks));
}

// Applies only to an outgoing slate transaction that is finalized or posted and whose final kernel
// can be had; anything else gives none, which is not an error.
store::StoreResult<std::optional<ReleaseWindow>> release_window(store::StoreOps& s, const store::TxRecord& tx,
                                                                tx_kernels::SlateCache* cache) {
    using Out = std::optional<ReleaseWindow>;
    if (tx.direction != store::TxDirection::Outgoing || !tx.slate_id ||
        (tx.state != TxStatus::Finalized && tx.state != TxStatus::Posted)) {
        return Out{};
    }
    auto kernel = tx_kernels::final_slate_kernel(s, *tx.slate_id, cache);
    if (!kernel) return std::unexpected(kernel.error());
    if (!*kernel) return Out{};
    auto marks = s.get_tx_marks(tx.id);
    if (!marks) return std::unexpected(marks.error());
    ReleaseWindow w;
    w.kernel_absent_at = mark_height(marks->kernel_absent_at);
    w.slate_height = (*kernel)->height;
    w.window_end = window_end(marks->finalized_at, (*kernel)->height);
    w.excess = (*kernel)->excess;
    return Out{w};
}

// Counts from the finalization mark, or from the slate's height if that mark is absent or
// negative. Marked at 100 with a slate height of 90, the window ends at 100 + kReleaseWindow;
// marked -1, at 90 + kReleaseWindow.
std::uint64_t window_end(const std::optional<std::int64_t>& finalized_at, std::uint64_t slate_height) noexcept {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t base = mark_height(finalized_at).value_or(slate_height);
    return base > kMax - kReleaseWindow ? kMax : base + kReleaseWindow;
}

// The end itself counts: absent at 500 satisfies an end of 500, absent at 499 does not. No mark
// means false, so a kernel nobody looked for doesn't count as absent. An end capped at the
// unsigned maximum is out of reach, since marks stop at the signed one.
bool kernel_absent_through(const std::optional<std::int64_t>& kernel_absent_at, std::uint64_t end) noexcept {
    const auto absent = mark_height(kernel_absent_at);
    return absent && *absent >= end;
}

}  // namespace korvo::wallet::release
