// Cancel and release of a transaction.
#include "korvo/wallet/cancel.hpp"

#include <limits>
#include <string>

#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet/watch.hpp"

namespace korvo::wallet::cancel {

namespace asio = boost::asio;
using errors::lift;
using errors::WalletError;
using store::TxStatus;

namespace {

void log_tx(std::string_view target, store::LogLevel level, std::string_view message, TxId id) {
    log_event(level, target, message, {{"tx_id", std::to_string(id)}});
}
void log_height(std::string_view target, std::string_view message, std::uint64_t height) {
    log_event(store::LogLevel::Debug, target, message, {{"height", std::to_string(height)}});
}

/// What the read step saw.
struct Snapshot {
    // Handed to the write step as the expected state, since the node is asked between read and
    // write with no store transaction open.
    TxStatus seen{TxStatus::Sent};
    // May be empty for a cancel. read_release refuses a transaction without a kernel, so release
    // uses the value untested.
    std::optional<tx_kernels::SlateKernel> kernel;
};

// Judges only whether the transaction exists. cancel itself refuses a posted one, and a missing
// kernel is a valid result.
std::expected<Snapshot, WalletError> read_cancel(const WalletEnv& env, TxId id) {
    return in_store_transaction(env, false, [&](store::StoreTx& s) -> std::expected<Snapshot, WalletError> {
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
        Snapshot snap;
        snap.seen = (*tx)->state;
        auto k = lift(tx_kernels::transaction_kernel(s, **tx));
        if (!k) return std::unexpected(k.error());
        snap.kernel = *k;
        return snap;
    });
}

// Makes the tests that need no node, in the order state, kernel, waiting time; the refusal names
// the first that fails.
std::expected<Snapshot, WalletError> read_release(const WalletEnv& env, TxId id) {
    return in_store_transaction(env, false, [&](store::StoreTx& s) -> std::expected<Snapshot, WalletError> {
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
        const auto& t = **tx;
        if (t.direction != store::TxDirection::Outgoing || !t.slate_id ||
            (t.state != TxStatus::Finalized && t.state != TxStatus::Posted)) {
            errors::ReleaseRefusal r;
            r.kind = errors::ReleaseRefusal::Kind::NotPendingSend;
            r.state = t.state;
            return std::unexpected(WalletError::not_releasable(id, r));
        }
        auto k = lift(tx_kernels::final_slate_kernel(s, *t.slate_id));
        if (!k) return std::unexpected(k.error());
        if (!*k) {
            errors::ReleaseRefusal r;
            r.kind = errors::ReleaseRefusal::Kind::KernelUnknown;
            return std::unexpected(WalletError::not_releasable(id, r));
        }
        auto marks = lift(s.get_tx_marks(id));
        if (!marks) return std::unexpected(marks.error());
        // The recorded absence of the kernel must reach the end of a window, worked out from the
        // finalized_at mark and the kernel's height. The refusal carries that end, so the caller
        // can tell the user what is being waited for.
        const std::uint64_t from = release::window_end(marks->finalized_at, (*k)->height);
        if (!release::kernel_absent_through(marks->kernel_absent_at, from)) {
            errors::ReleaseRefusal r;
            r.kind = errors::ReleaseRefusal::Kind::TooEarly;
            r.from = from;
            return std::unexpected(WalletError::not_releasable(id, r));
        }
        return Snapshot{t.state, *k};
    });
}

/// The node checks of a known kernel: not pooled, a plausible tip, not on
/// chain from the lower bound to the tip. The watch to keep on success.
asio::awaitable<std::expected<tx_state::WatchInfo, WalletError>> check_kernel(std::shared_ptr<const WalletEnv> env,
                                                                              node::NodeClient& node, TxId id,
                                                                              tx_kernels::SlateKernel kernel,
                                                                              std::string_view target) {
    // The pool is asked before the chain. In the other order, a pooled kernel could move into a
    // block after the chain search and before the pool was read, and both would miss it. A failed
    // call is an error and does not count as absence.
    auto pooled = co_await kernel_in_pool(node, kernel.excess);
    if (!pooled) co_return std::unexpected(WalletError::node(pooled.error().chain()));
    if (*pooled) {
        log_tx(target, store::LogLevel::Debug, "kernel found in the node pool", id);
        co_return std::unexpected(WalletError::in_pool(id));
    }
    auto tip = co_await node::client::get_tip(node);
    if (!tip) co_return std::unexpected(WalletError::node(tip.error().chain()));
    // One tip height serves the plausibility check, the lower bound and the end of the search, so
    // the range searched ends at the tip that was confirmed.
    const std::uint64_t t = tip->height;
    auto confirm = [t](const WalletEnv& e) { return db_tasks::confirmed_tip(e, t); };
    auto confirmed = co_await run_store_job(env, std::move(confirm));
    if (!confirmed) co_return std::unexpected(confirmed.error());
    // The same margin below the slate height for cancel and release: a
    // slate made while the node lagged may be mined below its height.
    const std::uint64_t low = refresh::height_bound(kernel.height, t);
    auto excess = crypto::commitment_from_bytes(crypto::ByteView(kernel.excess.data(), kernel.excess.size()));
    if (!excess) co_return std::unexpected(WalletError::node("kernel excess is not a commitment"));
    auto found = co_await node::client::get_kernel(node, *excess, low, t);
    if (!found) co_return std::unexpected(WalletError::node(found.error().chain()));
    if (*found) {
        log_height(target, "kernel found on chain", (*found)->height);
        co_return std::unexpected(WalletError::on_chain(id));
    }
    co_return tx_state::WatchInfo{kernel.excess, low, t};
}

// Call this only after the write step has succeeded, or listeners would hear of changes the store
// does not hold. Each event takes its id from the change, which need not be the transaction asked
// for.
void emit_changes(Wallet& w, const std::vector<tx_state::StateChange>& changes) {
    for (const auto& c : changes) w.emit(WalletEvent::changed(c.tx_id, c.from, c.to));
}

}  // namespace

// An empty set means that the pool is empty; a node that cannot be asked gives an error instead.
asio::awaitable<std::expected<std::set<store::CommitmentBytes>, node::NodeError>> pool_kernels(node::NodeClient& node) {
    auto kernels = co_await node::client::get_unconfirmed_transactions(node);
    if (!kernels) co_return std::unexpected(kernels.error());
    std::set<store::CommitmentBytes> out;
    for (const auto& k : *kernels) out.insert(k.excess.bytes());
    co_return out;
}

// Fetches the whole pool for one lookup. To test several kernels, call pool_kernels once and
// search its set.
asio::awaitable<std::expected<bool, node::NodeError>> kernel_in_pool(node::NodeClient& node,
                                                                     const store::CommitmentBytes& excess) {
    auto pool = co_await pool_kernels(node);
    if (!pool) co_return std::unexpected(pool.error());
    co_return pool->contains(excess);
}

// Reads state and kernel, asks the node, then writes, all under the transaction lock. A write that
// finds nothing to change counts as success.
asio::awaitable<std::expected<void, WalletError>> cancel(Wallet& w, TxId id) {
    SpanGuard span(operation_span(w, "cancel", {{"tx_id", id}}));
    constexpr std::string_view kTarget = "korvo_wallet::cancel";
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    // This shared pointer keeps the environment alive across the awaits below.
    auto env = (*open)->env;
    // Held from read to write, so no other operation that takes this lock changes the transaction
    // while the node is asked.
    auto guard = co_await w.transaction_lock().acquire();
    auto read = [id](const WalletEnv& e) { return read_cancel(e, id); };
    auto snap = co_await run_store_job(env, std::move(read));
    if (!snap) co_return std::unexpected(snap.error());
    // A posted transaction is refused before any node call.
    if (snap->seen == TxStatus::Posted)
        co_return std::unexpected(WalletError::transition(id, TxStatus::Posted, TxStatus::Cancelled));
    std::optional<tx_state::WatchInfo> watch;
    // Without a known kernel there is nothing to look for: the cancel then works with no node
    // configured, and watch stays empty.
    if (snap->kernel) {
        auto node = w.context().node;
        if (!node) co_return std::unexpected(WalletError::node("no node is configured"));
        auto checked = co_await check_kernel(env, *node, id, *snap->kernel, kTarget);
        if (!checked) co_return std::unexpected(checked.error());
        watch = *checked;
    }
    const auto seen = snap->seen;
    auto write = [id, seen, watch](const WalletEnv& e) { return db_tasks::write_cancel(e, id, seen, watch); };
    auto changes = co_await run_store_job(env, std::move(write));
    // Let go before the notices, so that other operations need not wait for them.
    guard.release();
    if (!changes) co_return std::unexpected(changes.error());
    // Returning here skips events and notices, so a repeated cancel does not tell the peer twice.
    if (changes->empty()) {
        log_tx(kTarget, store::LogLevel::Debug, "transaction already cancelled", id);
        co_return std::expected<void, WalletError>{};
    }
    log_tx(kTarget, store::LogLevel::Info, "transaction cancelled", id);
    emit_changes(w, *changes);
    // The peer hears of it where it is to be told; the outcome is logged
    // there and changes nothing of the cancel.
    auto withdrawn = murabox_notice::notify_withdrawn(w, id);
    (void)co_await std::move(withdrawn);
    // Created only once the first notice has finished, which fixes the order of the two.
    auto told = murabox_notice::notify_cancelled(w, id, true);
    (void)co_await std::move(told);
    co_return std::expected<void, WalletError>{};
}

// For an outgoing transaction that is finalized or posted, the latter being one that cancel
// refuses. A node is required here: the absence that read_release relies on was recorded earlier,
// and the kernel may have reached the pool or the chain since.
asio::awaitable<std::expected<void, WalletError>> release(Wallet& w, TxId id) {
    SpanGuard span(operation_span(w, "release", {{"tx_id", id}}));
    constexpr std::string_view kTarget = "korvo_wallet::release";
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto env = (*open)->env;
    auto guard = co_await w.transaction_lock().acquire();
    auto read = [id](const WalletEnv& e) { return read_release(e, id); };
    auto snap = co_await run_store_job(env, std::move(read));
    if (!snap) co_return std::unexpected(snap.error());
    auto node = w.context().node;
    if (!node) co_return std::unexpected(WalletError::node("no node is configured"));
    auto checked = co_await check_kernel(env, *node, id, *snap->kernel, kTarget);
    if (!checked) co_return std::unexpected(checked.error());
    const auto seen = snap->seen;
    const auto watch = *checked;
    auto write = [id, seen, watch](const WalletEnv& e) { return db_tasks::write_release(e, id, seen, watch); };
    auto changes = co_await run_store_job(env, std::move(write));
    if (!changes) co_return std::unexpected(changes.error());
    // An empty list is still success, but with no log line, event or notice.
    if (!changes->empty()) {
        log_height(kTarget, "transaction released", watch.ended_at);
        emit_changes(w, *changes);
        // Still under the transaction lock; no withdrawn notice on this path.
        auto told = murabox_notice::notify_cancelled(w, id, true);
        (void)co_await std::move(told);
    }
    co_return std::expected<void, WalletError>{};
}

}  // namespace korvo::wallet::cancel
