// Store side of the restore scan: loading where a scan starts, classifying
// a batch by rewinding proofs, applying a batch with its checkpoint, and
// finishing a scan.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/store/batch_writer.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/imported_history.hpp"
#include "korvo/wallet/chain_accept.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/key_start.hpp"
#include "korvo/wallet/other_wallet.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_kernels.hpp"

namespace korvo::wallet::scan {

using errors::lift;
using errors::WalletError;
using store::OutputStatus;
using store::TxStatus;

namespace {

using korvo::crypto::sat_add;
using korvo::crypto::sat_inc;

// Overflow tests here have the form x > kMax - y, so a sum is formed only once it is known to fit.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kTarget = "korvo_wallet::scan";

// Turns a store result into a scan result, so a caller can test it and pass its error on
// unchanged. The void branch is needed because a void result holds no value that could be moved
// out.
template <typename T>
std::expected<T, ScanError> st(store::StoreResult<T> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }
    return std::unexpected(ScanError(WalletError(std::move(r.error()))));
}

// Does what st does for calls that already fail with a WalletError, so the error needs only one
// wrapping.
template <typename T>
std::expected<T, ScanError> wl(std::expected<T, WalletError> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }
    return std::unexpected(ScanError(std::move(r.error())));
}

// The states in which the scan may still cancel a transaction. reevaluate tests both a transaction
// and its self-send partner with it, so one that has already left these states is not cancelled a
// second time.
bool is_open_state(TxStatus s) noexcept {
    return s == TxStatus::Sent || s == TxStatus::Received || s == TxStatus::Finalized || s == TxStatus::Posted;
}

/// The watch of a transaction the scan ends: the final slate's kernel of a
/// posted one, else the transaction's kernel.
std::expected<std::optional<tx_state::WatchInfo>, ScanError> watch_of(store::StoreOps& s, const store::TxRecord& tx,
                                                                      std::uint64_t tip) {
    std::optional<tx_kernels::SlateKernel> k;
    if (tx.state == TxStatus::Posted && tx.slate_id) {
        auto r = st(tx_kernels::final_slate_kernel(s, *tx.slate_id));
        if (!r) return std::unexpected(r.error());
        k = *r;
    } else {
        auto r = st(tx_kernels::transaction_kernel(s, tx));
        if (!r) return std::unexpected(r.error());
        k = *r;
    }
    // Having no kernel is not an error: the empty result makes cancel_for_reevaluation cancel the
    // transaction without starting a watch.
    if (!k) return std::optional<tx_state::WatchInfo>{};
    return std::optional<tx_state::WatchInfo>(tx_state::WatchInfo{k->excess, k->height, tip});
}

/// Cancels the output's transaction (and its self-send partner) when it is
/// still open.
std::expected<void, ScanError> reevaluate(store::StoreOps& s, std::optional<std::uint32_t> tx_id,
                                          const store::Timestamp& now, std::uint64_t tip, BatchOutcome& out) {
    // An output without a transaction has nothing to cancel. A transaction that is gone or no
    // longer open also ends here with success, so callers need not test for it first.
    if (!tx_id) return {};
    auto tx = st(s.get_transaction(*tx_id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx || !is_open_state((*tx)->state)) return {};
    // The watch is worked out before anything is cancelled, because the choice of kernel depends
    // on the transaction still being Posted. The same watch then serves the self-send partner.
    auto watch = watch_of(s, **tx, tip);
    if (!watch) return std::unexpected(watch.error());
    if (auto c = cancel_for_reevaluation(s, **tx, *watch, now, out); !c) return c;
    auto partner = st(tx_state::self_send_partner(s, **tx));
    if (!partner) return std::unexpected(partner.error());
    if (*partner && is_open_state((*partner)->state)) {
        if (auto c = cancel_for_reevaluation(s, **partner, *watch, now, out); !c) return c;
    }
    return {};
}

}  // namespace

// The sums stop at the largest value and do not wrap, so a counter cannot fall back to a small
// number.
void ScanCounters::add(const ScanCounters& o) noexcept {
    recognised = sat_add(recognised, o.recognised);
    restored = sat_add(restored, o.restored);
    revived = sat_add(revived, o.revived);
    locked_released = sat_add(locked_released, o.locked_released);
    deleted = sat_add(deleted, o.deleted);
}

std::string ScanError::message() const {
    switch (kind) {
        case Kind::Cancelled: return "scan was cancelled";
        case Kind::Wallet: return wallet.message();
        case Kind::NoAdvance: return fmt::format("node answer did not advance past output index {}", index);
        case Kind::Overflow: return fmt::format("{} is out of range", quantity);
    }
    return "scan failed";
}

// Counts tip + 1 heights, so height 0 is included, at 3810 indexes each: tip 9 gives 10 * 3810 =
// 38100. The division is tested before the multiplication, so a tip too high for the product
// yields kMax instead of a wrapped, far too low index.
std::uint64_t highest_possible_index(std::uint64_t tip) noexcept {
    const auto h = sat_add(tip, 1);
    return h > kMax / 3810 ? kMax : h * 3810;
}

std::expected<ScanStartInfo, ScanError> load_scan_start(store::StoreOps& s, bool delete_unconfirmed) {
    ScanStartInfo info;
    auto state = st(chain::load_checkpoint(s));
    if (!state) return std::unexpected(state.error());
    info.state = std::move(*state);
    // The set is filled once, before any batch is applied, so an output that becomes locked or
    // unconfirmed later is not in it. A set without entries still differs from no set at all:
    // finish_scan and apply_stored test for its presence first.
    if (delete_unconfirmed) {
        std::set<CommitmentBytes> stale;
        auto accounts = st(s.list_accounts());
        if (!accounts) return std::unexpected(accounts.error());
        for (const auto& a : *accounts) {
            for (auto status : {OutputStatus::Locked, OutputStatus::Unconfirmed}) {
                auto outs = st(s.list_outputs(a.idx, status));
                if (!outs) return std::unexpected(outs.error());
                for (const auto& o : *outs) stale.insert(o.commitment);
            }
        }
        info.stale = std::move(stale);
    }
    return info;
}

// Uses only its arguments and no store, which lets RewindWorker run it on pool threads for one
// chunk at a time. Found outputs keep the order of the input, and joined relies on that to rebuild
// batch order from the parts. One proof that cannot be processed fails the whole call, and what
// was found before it is dropped.
std::expected<std::vector<ScannedOutput>, ScanError> classify_outputs(const keychain::proof::Builders& keys,
                                                                      std::span<const node::ScannedOutput> outputs,
                                                                      std::uint64_t coinbase_maturity) {
    std::vector<ScannedOutput> found;
    for (const auto& o : outputs) {
        auto r = keychain::proof::recognise(keys, o.commitment, o.proof);
        if (!r) return std::unexpected(ScanError(WalletError::keychain(r.error().message())));
        const auto* mine = std::get_if<keychain::proof::Mine>(&*r);
        // An output that belongs to someone else is no failure and leaves no trace in the result,
        // so the result can be shorter than the input or empty.
        if (!mine) continue;
        ScannedOutput out;
        out.value = mine->amount;
        out.height = o.block_height;
        out.mmr_index = o.mmr_index;
        out.coinbase = o.coinbase;
        out.commitment = o.commitment.bytes();
        out.key_id = mine->identifier;
        const auto& id = mine->identifier;
        // Only a path of three steps with 0 in the middle names an account: 2/0/7 gives account 2
        // and child 7. A child of 2^31 or more still sets the account but not on_account_path, so
        // apply_scanned_outputs restores the output without moving the account's next child.
        if (id.depth() == 3 && id.path(1) == 0) {
            out.account = id.path(0);
            out.child = id.path(2);
            out.on_account_path = out.child < 0x80000000u;
        } else {
            log_event(store::LogLevel::Debug, kTarget, "output key outside the account paths found");
        }
        // This is only logged; the output is still added to the result and restored like the
        // others.
        if (mine->switch_type == keychain::SwitchType::None) {
            log_event(store::LogLevel::Warn, kTarget, "unexpected switch commitment found",
                      {{"height", std::to_string(o.block_height)}});
        }
        if (o.coinbase) {
            // With a maturity of 1000, a reward at height 500 is locked until 1500. The height
            // comes from the node, so it is compared with kMax - coinbase_maturity before adding;
            // a wrapped sum would give a lock height already passed.
            if (o.block_height > kMax - coinbase_maturity)
                return std::unexpected(ScanError::overflow("coinbase lock height"));
            out.lock_height = o.block_height + coinbase_maturity;
        } else {
            out.lock_height = o.block_height;
        }
        found.push_back(std::move(out));
    }
    return found;
}

// Reads ahead what applying the batch will ask of the store: which outputs have no row, which are
// stored as spent and so may need reviving, and the heights of new outputs whose date no imported
// transaction supplies. It writes nothing.
std::expected<StoredLookup, ScanError> look_up_stored(store::StoreTx& s, const std::vector<ScannedOutput>& scanned) {
    StoredLookup out;
    out.absent.reserve(scanned.size());
    for (const auto& o : scanned) {
        auto row = st(s.get_output(o.commitment));
        if (!row) return std::unexpected(row.error());
        // One entry is pushed for every output before any continue, so absent[i] speaks of
        // scanned[i]. apply_scanned_outputs reads it by position, and a skipped entry would shift
        // all later answers.
        out.absent.push_back(!*row);
        if (*row) {
            if ((*row)->status == OutputStatus::Spent) out.spent.push_back(o.commitment);
            continue;
        }
        // One output that needs the height is enough, so the imported look-up is skipped for
        // further outputs of the same block.
        if (out.new_heights.contains(o.height)) continue;
        // An output of an imported transaction takes that transaction's date.
        auto imported = st(store::extra::imported_output(s, o.commitment));
        if (!imported) return std::unexpected(imported.error());
        if (!*imported) out.new_heights.insert(o.height);
    }
    // The mark ties the answers to the state of the store they were read from.
    // apply_scanned_outputs compares it with its own mark and reads the rows again when the two
    // differ.
    auto mark = st(s.change_mark());
    if (!mark) return std::unexpected(mark.error());
    out.mark = *mark;
    return out;
}

std::expected<void, ScanError> cancel_for_reevaluation(store::StoreOps& s, const store::TxRecord& tx,
                                                       const std::optional<tx_state::WatchInfo>& watch,
                                                       const store::Timestamp& now, BatchOutcome& outcome) {
    auto outs = st(s.list_transaction_outputs(tx.id));
    if (!outs) return std::unexpected(outs.error());
    // Counted before undo_outputs runs, while the rows still show the status the transaction gave
    // them. Counting afterwards would miss what the undo had released or removed.
    for (const auto& o : *outs) {
        if (o.status == OutputStatus::Unconfirmed) outcome.counters.deleted = sat_inc(outcome.counters.deleted);
        if (o.status == OutputStatus::Locked)
            outcome.counters.locked_released = sat_inc(outcome.counters.locked_released);
    }
    if (watch) {
        if (auto w = st(tx_state::start_watch(s, tx.id, *watch)); !w) return w;
    }
    if (auto u = st(tx_state::undo_outputs(s, tx)); !u) return u;
    auto change = wl(tx_state::set_state(s, tx.id, TxStatus::Cancelled, now));
    if (!change) return std::unexpected(change.error());
    // set_state may succeed without reporting a change, and then no event is sent.
    if (*change) outcome.events.push_back(**change);
    return {};
}

namespace {

/// Stored rows that a batch reads for many outputs, read once and kept in
/// step with what the batch itself writes.
struct BatchRows {
    std::set<std::uint32_t> accounts;  // known to exist
    // Empty until claim_as_change first needs the list, and emptied again whenever a revival or a
    // cancellation may have changed the stored spends, so that the next use reads them afresh.
    std::optional<std::vector<std::pair<std::uint32_t, store::OtherWalletSpend>>> spends;
    std::optional<std::uint32_t> key_start;
};

/// The account of a new output, created when no account has its index.
std::expected<void, ScanError> ensure_account(store::StoreOps& s, std::uint32_t idx, BatchRows& rows) {
    // Many outputs of a batch share an account, so the store is asked once per account index. The
    // index is noted whether the account was found or created.
    if (rows.accounts.contains(idx)) return {};
    auto account = st(s.get_account(idx));
    if (!account) return std::unexpected(account.error());
    if (!*account) {
        auto all = st(s.list_accounts());
        if (!all) return std::unexpected(all.error());
        // Starts at the number of accounts plus one and steps on until a label is free: with two
        // accounts, one of them labelled account_3, the new one becomes account_4.
        std::uint64_t n = all->size() + 1;
        std::string label;
        for (;;) {
            label = fmt::format("account_{}", n);
            auto taken = st(s.find_account_by_label(label));
            if (!taken) return std::unexpected(taken.error());
            if (!*taken) break;
            ++n;
        }
        if (!rows.key_start) {
            // The stored start, where it is usable; an index of 2^31 or more
            // starts at 0.
            auto start = st(db_tasks::stored_output_key_start(s));
            if (!start) return std::unexpected(start.error());
            rows.key_start = start->value_or(0);
        }
        store::AccountRecord rec{idx, label, idx >= 0x80000000u ? 0u : *rows.key_start};
        if (auto w = st(s.save_account(rec)); !w) return std::unexpected(w.error());
        log_event(store::LogLevel::Info, kTarget, "account restored", {{"account", label}});
    }
    rows.accounts.insert(idx);
    return {};
}

/// The change of another wallet's spend: the first open spend whose window
/// holds the output's height and whose transaction has the output's account
/// takes the output's value. A block's reward never does.
std::expected<std::optional<std::uint32_t>, ScanError> claim_as_change(store::StoreOps& s, const ScannedOutput& o,
                                                                       BatchRows& rows, store::BatchWriter& held) {
    // A block's reward is made by the block, never by a transaction: it is
    // no change of a spend, even one whose window takes in its block.
    if (o.coinbase) return std::optional<std::uint32_t>{};
    if (!rows.spends) {
        auto all = st(s.list_other_wallet_spends());
        if (!all) return std::unexpected(all.error());
        rows.spends = std::move(*all);
    }
    for (auto& [id, spend] : *rows.spends) {
        // The window excludes its lower end and includes its upper one: with after_height 10 and
        // to_height 12, outputs at 11 and 12 can match but one at 10 cannot.
        if (!spend.open || !(spend.after_height < o.height && o.height <= spend.to_height)) continue;
        auto t = st(s.get_transaction(id));
        if (!t) return std::unexpected(t.error());
        if (!*t || (*t)->account != o.account) continue;
        auto rec = **t;
        if (rec.amount_credited > kMax - o.value)
            return std::unexpected(ScanError::overflow("other wallet change amount"));
        // The lines below write to the tables directly, so the rows held by the writer must go in
        // first. The caller then stops relying on the look-up for the rest of the batch.
        if (auto f = st(held.flush()); !f) return std::unexpected(f.error());
        rec.amount_credited += o.value;
        if (auto u = st(s.update_transaction(id, rec)); !u) return std::unexpected(u.error());
        // The spend was dated by the tip it was noticed at; its change tells
        // the block it went into (the latest of its change, should a receipt
        // of the window be among it, so it never counts too many confirmations).
        auto dated = st(s.confirmed_height(id));
        if (!dated) return std::unexpected(dated.error());
        // The first change replaces whatever height was stored, even a higher one; later change
        // only raises it. Change at 14 and then at 11 leaves 14. The test must come before the
        // commitment is added below, or the list would never be empty here.
        if (spend.change.empty() || !*dated || **dated < o.height)
            if (auto h = st(s.set_confirmed_height(id, o.height)); !h) return std::unexpected(h.error());
        // spend refers to the entry in rows.spends, so the cached list and the stored record both
        // gain the commitment. The spend stays open, and further outputs in its window can be
        // claimed too.
        spend.change.push_back(o.commitment);
        if (auto u = st(s.put_other_wallet_spend(id, spend)); !u) return std::unexpected(u.error());
        log_event(store::LogLevel::Debug, kTarget, "change of another wallet's spend found",
                  {{"tx_id", std::to_string(id)}, {"height", std::to_string(o.height)}});
        return std::optional<std::uint32_t>(id);
    }
    return std::optional<std::uint32_t>{};
}

/// A stored output found on chain again: its index, and the status the
/// chain proves.
std::expected<void, ScanError> apply_stored(store::StoreOps& s, const ScannedOutput& o, store::WalletOutputRecord row,
                                            const BatchInput& in, BatchRows& rows, BatchOutcome& out) {
    // A row whose index and status both stay as they were is not written again, so scanning over
    // known outputs costs reads only.
    bool changed = row.mmr_index != o.mmr_index;
    row.mmr_index = o.mmr_index;
    bool reeval = false;
    switch (row.status) {
        case OutputStatus::Unconfirmed:
            // Only an output that was already unconfirmed when the scan collected its stale set
            // becomes unspent here. Without that set, or outside it, the row keeps its status and
            // at most its index is updated.
            if (in.stale && in.stale->contains(o.commitment)) {
                row.status = OutputStatus::Unspent;
                changed = true;
            }
            break;
        case OutputStatus::Unspent: break;
        case OutputStatus::Locked:
            if (in.stale && in.stale->contains(o.commitment)) {
                out.counters.locked_released = sat_inc(out.counters.locked_released);
                row.status = OutputStatus::Unspent;
                changed = true;
                reeval = true;
            }
            break;
        case OutputStatus::Spent:
            // Finding a spent output in the node's listing is not enough to revive it. Its
            // commitment must also be in confirmed_revivals; otherwise the row stays spent and
            // only the event is logged.
            if (in.confirmed_revivals.contains(o.commitment)) {
                out.counters.revived = sat_inc(out.counters.revived);
                log_event(store::LogLevel::Debug, kTarget, "output revived", {{"height", std::to_string(o.height)}});
                // Undoing the spend can change the stored spends, so the cached list is dropped
                // and claim_as_change reads it again for a later output.
                rows.spends.reset();
                if (auto u = wl(other_wallet::undo_spend_of_output(s, row)); !u) return std::unexpected(u.error());
                row.status = OutputStatus::Unspent;
                changed = true;
                reeval = true;
            } else {
                log_event(store::LogLevel::Debug, kTarget, "output revival not confirmed",
                          {{"height", std::to_string(o.height)}});
            }
            break;
    }
    if (changed) {
        // The revival may have deleted the spend's transaction; the output
        // keeps a transaction only while it exists.
        if (row.tx_id) {
            auto t = st(s.get_transaction(*row.tx_id));
            if (!t) return std::unexpected(t.error());
            if (!*t) row.tx_id.reset();
        }
        if (auto w = st(s.save_output(row)); !w) return std::unexpected(w.error());
    }
    // Runs after the row is saved as unspent. cancel_for_reevaluation lists the transaction's
    // outputs and counts the locked ones, so a row still stored as locked would be counted as
    // released twice. If the transaction was deleted, tx_id is empty by now and nothing is
    // cancelled.
    if (reeval) {
        rows.spends.reset();
        if (auto r = reevaluate(s, row.tx_id, in.now, in.tip, out); !r) return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

std::expected<BatchOutcome, ScanError> apply_scanned_outputs(store::StoreTx& s, const BatchInput& in) {
    BatchOutcome out;
    auto restore_flag = st(s.get_setting(db_tasks::kRestoreScanRequiredKey));
    if (!restore_flag) return std::unexpected(restore_flag.error());
    const bool restoring = restore_flag->has_value();
    // A pending restore takes precedence over a recheck. A scan that is neither, or a recheck that
    // deletes unconfirmed outputs, leaves this empty, and date_found_transaction then passes over
    // the records it writes.
    std::optional<store::ScanDuring> during;
    if (restoring) {
        during = store::ScanDuring::Restore;
    } else if (in.recheck && !in.delete_unconfirmed) {
        during = store::ScanDuring::Rescan;
    }
    const bool dating_allowed = restoring || !in.delete_unconfirmed;

    BatchRows rows;
    // The highest child seen per account, collected over the loop so that each account is read and
    // saved at most once at the end.
    std::map<std::uint32_t, std::uint32_t> noted_child;
    // The rows of new outputs are held and written together; every other
    // step reads or writes the tables itself, so what is held is written
    // before it.
    store::BatchWriter held(s);
    // An output the look-up found absent is not looked up again while its
    // view holds: the store has not changed since (the mark), and this apply
    // has only added rows it still holds, among which a second listing of one
    // is found. A flush, a stored row or a claimed change ends it.
    bool look_up_holds = false;
    // Flushing also ends the trust in the look-up: once the rows leave the writer, holds_output
    // can no longer be relied on to find a second listing of the same output, so it has to be read
    // from the store.
    auto flush = [&]() -> std::expected<void, ScanError> {
        look_up_holds = false;
        return st(held.flush());
    };
    auto any_imported = st(store::extra::has_imported_outputs(s));
    if (!any_imported) return std::unexpected(any_imported.error());
    // A restore finds thousands of outputs: each one's event is built only
    // when it is written somewhere.
    const bool debug_log = korvo::log::enabled(store::LogLevel::Debug);
    // The sizes must agree because absent is read by position. If they differ, or the mark has
    // moved, every output is looked up in the store. Within a batch look_up_holds only goes from
    // true to false.
    if (in.looked_up && in.looked_up->absent.size() == in.scanned.size()) {
        auto mark = st(s.change_mark());
        if (!mark) return std::unexpected(mark.error());
        look_up_holds = *mark == in.looked_up->mark;
    }

    for (std::size_t i = 0; i < in.scanned.size(); ++i) {
        const auto& o = in.scanned[i];
        out.counters.recognised = sat_inc(out.counters.recognised);
        // The node listed this commitment twice: its row is the one held.
        if (held.holds_output(o.commitment)) {
            if (auto f = flush(); !f) return std::unexpected(f.error());
        }
        // Starts as a success without a row, which is the answer used when the look-up already
        // found the output absent and the read below is skipped.
        std::expected<std::optional<store::WalletOutputRecord>, ScanError> stored;
        if (!look_up_holds || !in.looked_up->absent[i]) stored = st(s.get_output(o.commitment));
        if (!stored) return std::unexpected(stored.error());
        if (*stored) {
            if (auto f = flush(); !f) return std::unexpected(f.error());
            if (auto r = apply_stored(s, o, std::move(**stored), in, rows, out); !r) return std::unexpected(r.error());
            continue;
        }

        // A new output: its account first.
        if (auto a = ensure_account(s, o.account, rows); !a) return std::unexpected(a.error());
        // Then an imported transaction of an older wallet it belongs to, or
        // the change of another wallet's spend, or a new transaction.
        std::optional<std::uint32_t> owner;
        std::optional<ImportedMatch> imported;
        // match_imported_output reads and writes the tables itself, so the held rows are flushed
        // before each call. Asking once per batch whether imported outputs exist spares the other
        // wallets a flush for each new output, which would undo the gain of writing rows together.
        if (*any_imported) {
            if (auto f = flush(); !f) return std::unexpected(f.error());
            auto match = match_imported_output(s, o.commitment, o.account, o.height, in.now);
            if (!match) return std::unexpected(match.error());
            imported = std::move(*match);
        }
        if (imported) {
            owner = imported->tx_id;
            if (imported->change) out.events.push_back(*imported->change);
        } else {
            auto change = claim_as_change(s, o, rows, held);
            if (!change) return std::unexpected(change.error());
            owner = *change;
            if (owner) look_up_holds = false;  // it wrote the held rows first
        }

        // Nothing else accounts for the output, so it gets a confirmed incoming transaction of its
        // own. Two such outputs from one block become two transactions.
        if (!owner) {
            store::TxRecord tx;
            tx.account = o.account;
            tx.direction = store::TxDirection::Incoming;
            tx.state = TxStatus::Confirmed;
            tx.amount_credited = o.value;
            tx.amount_debited = 0;
            auto bt = in.block_times.find(o.height);
            const bool dated = bt != in.block_times.end();
            tx.created_at = dated ? store::Timestamp{bt->second, 0} : in.now;
            tx.updated_at = tx.created_at;
            auto id = st(held.add_transaction(tx, o.height));
            if (!id) return std::unexpected(id.error());
            // Marked as dated by its block only when a block time was found and this kind of scan
            // may date. Without a block time the transaction carries the time of the scan.
            held.add_scan_found(*id, store::ScanFindRecord{o.commitment, during, dated && dating_allowed});
            // The record is closed from the start, so claim_as_change never adds another output to
            // this transaction. Its window covers just the output's block: height 500 gives 499 to
            // 500, and height 0 is kept from wrapping below zero.
            if (!restoring && in.delete_unconfirmed) {
                store::OtherWalletSpend spend;
                spend.after_height = o.height == 0 ? 0 : o.height - 1;
                spend.to_height = o.height;
                spend.open = false;
                held.add_other_wallet_spend(*id, spend);
                // Keeps the cached list in step with the held record; when the list has not been
                // read yet there is nothing to update.
                if (rows.spends) rows.spends->emplace_back(*id, spend);
            }
            // The transaction is created confirmed, so there is no earlier state to report and
            // both states are the same.
            out.events.push_back({*id, TxStatus::Confirmed, TxStatus::Confirmed});
            owner = *id;
        }

        store::WalletOutputRecord row;
        row.commitment = o.commitment;
        row.features = o.coinbase ? 1 : 0;
        row.key_id = o.key_id;
        row.account = o.account;
        row.amount = o.value;
        row.status = OutputStatus::Unspent;
        row.height = o.height;
        row.lock_height = o.lock_height;
        row.mmr_index = o.mmr_index;
        row.tx_id = owner;
        // No row of this commitment exists: it was read above in this
        // transaction (or the look-up's word still holds), none is held, and
        // nothing since stores outputs.
        held.add_output(row);
        out.counters.restored = sat_inc(out.counters.restored);
        if (debug_log)
            log_event(store::LogLevel::Debug, kTarget, "output restored", {{"height", std::to_string(o.height)}});
        if (o.on_account_path) {
            auto& c = noted_child[o.account];
            c = std::max(c, o.child);
        }
    }

    // The held rows must reach the tables before the checkpoint below, which marks this batch as
    // applied.
    if (auto f = flush(); !f) return std::unexpected(f.error());

    for (const auto& [idx, child] : noted_child) {
        auto account = st(s.get_account(idx));
        if (!account) return std::unexpected(account.error());
        if (!*account) continue;
        auto rec = **account;
        // The next child only moves forward: with next_child 5, child 9 makes it 10 and child 4
        // changes nothing. A child more than 65535 ahead is ignored, so one far-off key does not
        // make the account jump. The first comparison keeps the subtraction from wrapping.
        if (child >= rec.next_child && child - rec.next_child <= 65535) {
            if (child == std::numeric_limits<std::uint32_t>::max())
                return std::unexpected(ScanError::overflow("account next child"));
            rec.next_child = child + 1;
            if (auto w = st(s.save_account(rec)); !w) return std::unexpected(w.error());
        }
    }

    // Written through the same store transaction as the outputs, so that the checkpoint and the
    // rows it speaks for are kept or lost together.
    const auto text = chain::format_checkpoint(in.checkpoint);
    if (auto w = st(s.set_setting(chain::kCheckpointKey, text)); !w) return std::unexpected(w.error());
    return out;
}

std::expected<BatchOutcome, ScanError> finish_scan(store::StoreTx& s,
                                                   const std::optional<std::set<CommitmentBytes>>& stale,
                                                   std::uint64_t start_height, const chain::LastScannedBlock& last,
                                                   const store::Timestamp& now) {
    BatchOutcome out;
    if (stale) {
        for (const auto& c : *stale) {
            auto row = st(s.get_output(c));
            if (!row) return std::unexpected(row.error());
            // What is still unconfirmed now was not turned unspent by any batch of this scan.
            // Outputs that were found, removed or given another status in the meantime are passed
            // over.
            if (!*row || (*row)->status != OutputStatus::Unconfirmed) continue;
            if (auto r = reevaluate(s, (*row)->tx_id, now, last.height, out); !r) return std::unexpected(r.error());
            // Cancelling the transaction may already have removed the output and counted it, so
            // the row is read again. Only one that is still there and unconfirmed is deleted here.
            auto again = st(s.get_output(c));
            if (!again) return std::unexpected(again.error());
            if (*again && (*again)->status == OutputStatus::Unconfirmed) {
                if (auto d = st(s.delete_output(c)); !d) return std::unexpected(d.error());
                out.counters.deleted = sat_inc(out.counters.deleted);
            }
        }
    }
    if (auto w = st(s.set_setting(chain::kLastScannedKey, chain::format_last_scanned(last))); !w)
        return std::unexpected(w.error());
    // The scan reached its end, so there is no position left to resume from; a later scan must not
    // pick up this one's checkpoint.
    if (auto d = st(s.delete_setting(chain::kCheckpointKey)); !d) return std::unexpected(d.error());
    auto confirmed = st(chain::last_confirmed_height(s));
    if (!confirmed) return std::unexpected(confirmed.error());
    if (auto r = st(chain_accept::accept_tip(s, *confirmed, last.height, now.secs)); !r)
        return std::unexpected(r.error());
    // Only a scan from height 0 has seen the whole chain, so only that ends a required restore.
    // The order matters: check_imported_outputs returns at once while the restore setting exists
    // or the genesis one is missing, so both must be changed before it is called.
    if (start_height == 0) {
        if (auto d = st(s.delete_setting(db_tasks::kRestoreScanRequiredKey)); !d) return std::unexpected(d.error());
        if (auto w = st(s.set_setting(chain::kGenesisCompletedKey, "1")); !w) return std::unexpected(w.error());
        if (auto c = check_imported_outputs(s); !c) return std::unexpected(c.error());
    }
    return out;
}

std::expected<std::optional<tx_state::StateChange>, ScanError> confirm_imported_transaction(
    store::StoreTx& s, TxId tx_id, std::uint64_t height, store::ChainCheck check, const store::Timestamp& now) {
    using Out = std::optional<tx_state::StateChange>;
    auto tx = st(s.get_transaction(tx_id));
    if (!tx) return std::unexpected(tx.error());
    // An unknown transaction, or one that was not imported, is left alone and reported as no
    // change, not as an error.
    if (!*tx) return Out{};
    auto record = st(store::extra::get_imported_transaction(s, tx_id));
    if (!record) return std::unexpected(record.error());
    if (!*record) return Out{};
    Out change;
    // An ended transaction stays ended (no state leaves cancelled or
    // expired); its chain check records that it reached the chain.
    if (tx_state::check_move((*tx)->state, TxStatus::Confirmed) == tx_state::Move::Allowed) {
        auto moved = wl(tx_state::set_state(s, tx_id, TxStatus::Confirmed, now));
        if (!moved) return std::unexpected(moved.error());
        change = *moved;
    } else if ((*tx)->state != TxStatus::Confirmed) {
        log_event(store::LogLevel::Debug, kTarget, "ended transaction found on chain",
                  {{"tx_id", std::to_string(tx_id)}});
    }
    auto confirmed = st(s.confirmed_height(tx_id));
    if (!confirmed) return std::unexpected(confirmed.error());
    // Keeps the lowest height at which an output was found: with 120 stored, a find at 100 lowers
    // it and one at 130 does not.
    if (!*confirmed || **confirmed > height) {
        if (auto h = st(s.set_confirmed_height(tx_id, height)); !h) return std::unexpected(h.error());
    }
    // CancelledButOnChain is kept once set: a later output of the same transaction cannot replace
    // it with a milder result.
    const auto held = (*record)->chain_check;
    if (held != check && held != store::ChainCheck::CancelledButOnChain) {
        if (auto c = st(store::extra::set_chain_check(s, tx_id, check)); !c) return std::unexpected(c.error());
    }
    return change;
}

std::expected<std::optional<ImportedMatch>, ScanError> match_imported_output(store::StoreTx& s,
                                                                             const CommitmentBytes& commitment,
                                                                             std::uint32_t account,
                                                                             std::uint64_t height,
                                                                             const store::Timestamp& now) {
    using Out = std::optional<ImportedMatch>;
    auto imported = st(store::extra::imported_output(s, commitment));
    if (!imported) return std::unexpected(imported.error());
    if (!*imported) return Out{};
    const auto tx_id = (*imported)->tx_id;
    auto tx = st(s.get_transaction(tx_id));
    if (!tx) return std::unexpected(tx.error());
    // An output found under another account than its imported transaction counts as unmatched, and
    // apply_scanned_outputs goes on to look for a spend it could be the change of.
    if (!*tx || (*tx)->account != account) return Out{};
    // Read before the call below, which may move the transaction to confirmed. An ended
    // transaction keeps its state, so the check is what records that it reached the chain.
    const auto state = (*tx)->state;
    const auto check = state == TxStatus::Cancelled || state == TxStatus::Expired
                           ? store::ChainCheck::CancelledButOnChain
                           : store::ChainCheck::OnChain;
    auto change = confirm_imported_transaction(s, tx_id, height, check, now);
    if (!change) return std::unexpected(change.error());
    return Out{ImportedMatch{tx_id, *change}};
}

std::expected<void, ScanError> check_imported_outputs(store::StoreTx& s) {
    auto restore = st(s.get_setting(db_tasks::kRestoreScanRequiredKey));
    if (!restore) return std::unexpected(restore.error());
    auto genesis = st(s.get_setting(chain::kGenesisCompletedKey));
    if (!genesis) return std::unexpected(genesis.error());
    // Absence proves something only after a complete scan. While a restore is still required, or
    // no scan from the start has finished, a missing output may just not have been reached yet.
    if (restore->has_value() || !genesis->has_value()) return {};
    auto unspent = st(store::extra::imported_outputs_with_status(s, store::ImportedOutputStatus::Unspent));
    if (!unspent) return std::unexpected(unspent.error());
    for (const auto& o : *unspent) {
        auto held = st(s.get_output(o.commitment));
        if (!held) return std::unexpected(held.error());
        // Any row counts as found, whatever its status, since the imported status may be older
        // than the wallet's own.
        if (*held) continue;
        auto record = st(store::extra::get_imported_transaction(s, o.tx_id));
        if (!record) return std::unexpected(record.error());
        if (!*record) continue;
        const auto check = (*record)->chain_check;
        // Other results say more than a missing output does and are kept. A transaction with
        // several missing outputs is written once: the second finds UnspentNotOnChain and is
        // skipped.
        if (check != store::ChainCheck::Unchecked && check != store::ChainCheck::OnChain) continue;
        if (auto c = st(store::extra::set_chain_check(s, o.tx_id, store::ChainCheck::UnspentNotOnChain)); !c)
            return std::unexpected(c.error());
    }
    return {};
}

std::expected<void, ScanError> date_found_transaction(store::StoreOps& s, TxId tx_id) {
    auto found = st(s.get_scan_found(tx_id));
    if (!found) return std::unexpected(found.error());
    // Leaves alone a transaction that no scan found, one whose scan set no during value, and one
    // already dated, so calling this again changes nothing.
    if (!*found || !(*found)->during || (*found)->dated_by_block) return {};
    auto f = **found;
    f.dated_by_block = true;
    return st(s.put_scan_found(tx_id, f));
}

}  // namespace korvo::wallet::scan
