// The restore scan: the node's outputs from a start height to its tip,
// batch by batch, recognised, looked up and applied with a checkpoint.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "korvo/node/client.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "sync/scan_ahead.hpp"

namespace korvo::wallet::scan {

namespace asio = boost::asio;
using errors::WalletError;

namespace {

using namespace detail;

constexpr std::string_view kTarget = "korvo_wallet::scan";

/// One batch on its way to the store: the recognised outputs, then what
/// the store and the node said about them.
struct BatchWork {
    BatchInput in;  // its look-up holds the outputs stored as spent
    std::vector<std::uint64_t> heights;
    /// The height reached after each batch of the transaction, in order.
    std::vector<std::uint64_t> reached;
};

/// The block time of each height of an output new to the wallet.
asio::awaitable<Scan<bool>> fetch_block_times(std::shared_ptr<node::NodeClient> node,
                                              std::shared_ptr<CancelFlag> cancel, std::shared_ptr<BatchWork> work) {
    for (std::size_t i = 0; i < work->heights.size(); ++i) {
        const auto h = work->heights[i];
        auto call = node::client::get_header(*node, h);
        auto header = co_await raced(cancel, node, std::move(call));
        if (!header) co_return std::unexpected(header.error());
        if (*header) work->in.block_times[h] = (*header)->timestamp;
    }
    co_return true;
}

/// Which of the outputs stored as spent the node still holds unspent.
asio::awaitable<Scan<bool>> confirm_revivals(std::shared_ptr<node::NodeClient> node, std::shared_ptr<CancelFlag> cancel,
                                             std::shared_ptr<BatchWork> work, std::uint64_t tip) {
    if (!work->in.looked_up || work->in.looked_up->spent.empty()) co_return true;
    const auto& spent = work->in.looked_up->spent;
    std::vector<crypto::Commitment> ask;
    for (std::size_t i = 0; i < spent.size(); ++i) {
        const auto& c = spent[i];
        auto parsed = crypto::commitment_from_bytes(crypto::ByteView(c.data(), c.size()));
        if (parsed) ask.push_back(*parsed);
    }
    auto call = node::client::get_outputs(*node, std::move(ask));
    auto answers = co_await raced(cancel, node, std::move(call));
    if (!answers) co_return std::unexpected(answers.error());
    for (std::size_t i = 0; i < answers->size(); ++i) {
        const auto& a = (*answers)[i];
        if (a.block_height > tip) co_return std::unexpected(output_above_tip(a.block_height, tip));
        work->in.confirmed_revivals.insert(a.commitment.bytes());
    }
    co_return true;
}

/// Which recognised outputs are stored as spent, and the heights of those
/// the wallet does not hold.
Scan<bool> look_up(const WalletEnv& env, BatchWork& work) {
    return in_store_transaction(env, false, [&](store::StoreTx& s) -> Scan<bool> {
        auto stored = look_up_stored(s, work.in.scanned);
        if (!stored) return std::unexpected(stored.error());
        work.heights.assign(stored->new_heights.begin(), stored->new_heights.end());
        work.in.looked_up = std::move(*stored);
        return true;
    });
}

/// Kept out of the coroutines: an initializer list there does not survive
/// a suspension with this compiler.
void log_height(store::LogLevel level, std::string_view message, std::uint64_t height) {
    log_event(level, kTarget, message, {{"height", std::to_string(height)}});
}

void progress(Wallet& w, std::uint64_t height, std::uint64_t tip) {
    WalletEvent e;
    e.kind = WalletEventKind::Sync;
    e.height = height;
    e.tip_height = tip;
    w.emit(std::move(e));
}

/// One progress event per batch, as if each had been committed alone.
void progress_each(Wallet& w, const std::vector<std::uint64_t>& reached, std::uint64_t tip) {
    for (auto h : reached) progress(w, h, tip);
}

void send_events(Wallet& w, const std::vector<tx_state::StateChange>& events) {
    for (const auto& c : events) w.emit(WalletEvent::changed(c.tx_id, c.from, c.to));
}

std::uint64_t start_height_of(const ScanOptions& o, const std::optional<chain::LastScannedBlock>& last,
                              std::uint64_t tip) {
    if (o.delete_unconfirmed) return 0;
    switch (o.start) {
        case ScanStart::Genesis: return 0;
        case ScanStart::FromHeight: return o.start_height;
        case ScanStart::Resume: {
            if (!last) return 0;
            const auto h = std::min(last->height, tip);
            return h > 100 ? h - 100 : 0;
        }
        case ScanStart::FromCreation: {
            if (tip < o.start_height) return 0;
            return o.start_height > 100 ? o.start_height - 100 : 0;
        }
    }
    return 0;
}

/// What the batches of one scan share.
struct ScanRun {
    std::shared_ptr<const WalletEnv> env;
    std::shared_ptr<const keychain::proof::Builders> keys;
    std::shared_ptr<node::NodeClient> node;
    std::shared_ptr<CancelFlag> cancel;
    ScanOptions options;
    std::uint64_t batch_size{1000};
    std::uint64_t tip{0};
    std::uint64_t first_index{0};
    std::uint64_t last_index{0};
    std::uint64_t next{0};
    std::uint64_t reached{0};
    std::optional<std::set<CommitmentBytes>> stale;
    ScanResult result;
    std::shared_ptr<Ahead> ahead;
    /// Block times of the batch before (height -> seconds).
    std::map<std::uint64_t, std::int64_t> block_times;
};

/// The outputs of `first` and of the batches already rewound behind it (at
/// most kBatchesPerCommit in all), in order, into `work`; the run's next
/// index and height reached move past them. A failed batch after the first
/// waits for the next call, after this commit. True when the last batch
/// of the scan is among them. Kept out of the coroutine: a loop's locals
/// there are destroyed twice by this compiler.
Scan<bool> take_group(ScanRun& run, std::shared_ptr<Fetched> batch, BatchWork& work) {
    for (std::size_t taken = 1;; ++taken) {
        if (batch->error) return std::unexpected(*batch->error);
        auto scanned = joined(*batch);
        if (!scanned) return std::unexpected(scanned.error());
        run.next = batch->next;
        if (batch->any) run.reached = std::max(run.reached, std::min(run.tip, batch->highest_height));
        work.reached.push_back(run.reached);
        auto& all = work.in.scanned;
        if (all.empty())
            all = std::move(*scanned);
        else
            all.insert(all.end(), std::make_move_iterator(scanned->begin()), std::make_move_iterator(scanned->end()));
        if (batch->last) return true;
        if (run.next > run.last_index || taken == kBatchesPerCommit) return false;
        batch = take_ready_batch(run.ahead, true);
        if (!batch) return false;
    }
}

/// One or more batches: take them (fetched and rewound ahead), look up,
/// apply with their checkpoint in one transaction. True when the last was
/// among them.
asio::awaitable<Scan<bool>> scan_batch(Wallet& w, std::shared_ptr<ScanRun> run) {
    auto& node = run->node;
    auto ahead = run->ahead;
    auto work = std::make_shared<BatchWork>();
    auto first = co_await take_batch(ahead);
    auto grouped = take_group(*run, std::move(first), *work);
    if (!grouped) co_return std::unexpected(grouped.error());
    const bool last_batch = *grouped;
    if (!work->in.scanned.empty()) {
        auto look = [work](const WalletEnv& e) { return look_up(e, *work); };
        auto looked = co_await run_store_job(run->env, std::move(look));
        if (!looked) co_return std::unexpected(looked.error());
    }
    // A block whose outputs straddle two batches is asked for once.
    std::erase_if(work->heights, [&](std::uint64_t h) {
        auto known = run->block_times.find(h);
        if (known == run->block_times.end()) return false;
        work->in.block_times.emplace(h, known->second);
        return true;
    });
    auto times = co_await fetch_block_times(node, run->cancel, work);
    if (!times) co_return std::unexpected(times.error());
    auto revivals = co_await confirm_revivals(node, run->cancel, work, run->tip);
    if (!revivals) co_return std::unexpected(revivals.error());
    auto& in = work->in;
    run->block_times = in.block_times;
    in.stale = run->stale;
    in.delete_unconfirmed = run->options.delete_unconfirmed;
    in.recheck = run->options.recheck;
    in.now = run->env->clock->now();
    in.tip = run->tip;
    in.checkpoint = chain::ScanCheckpoint{run->result.start_height, run->first_index, run->next,
                                          run->options.delete_unconfirmed, run->options.recheck};
    // What a batch writes is found on the chain again: a batch lost to a
    // power cut goes back whole with its checkpoint and is scanned again. So
    // its commit does not wait for the disk; the scan's finish (or any later
    // write) does, and takes every batch before it along.
    auto apply = [work](const WalletEnv& e) {
        return in_store_transaction(
            e, true, [&](store::StoreTx& s) { return apply_scanned_outputs(s, work->in); },
            store::Durability::Deferred);
    };
    auto applied = co_await run_store_job(run->env, std::move(apply));
    if (!applied) co_return std::unexpected(applied.error());
    run->result.counters.add(applied->counters);
    send_events(w, applied->events);
    progress_each(w, work->reached, run->tip);
    if (last_batch || run->next > run->last_index) co_return true;
    if (run->cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    co_return false;
}

}  // namespace

ScanOptions default_options(Network network) {
    ScanOptions o;
    o.coinbase_maturity = chain_constants::coinbase_maturity(network);
    return o;
}

asio::awaitable<Scan<ScanResult>> scan(Wallet& w, ScanOptions options, std::shared_ptr<CancelFlag> cancel) {
    SpanGuard span(operation_span(w, "scan"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(ScanError(open.error()));
    auto env = (*open)->env;
    auto keys = (*open)->builders;
    auto node = w.context().node;
    if (!node) co_return std::unexpected(ScanError(WalletError::node("no node is configured")));
    if (!cancel) cancel = new_cancel_flag();
    const std::uint64_t batch_size = std::max<std::uint64_t>(1, options.batch_size);

    auto tip_call = node::client::get_tip(*node);
    auto tip_answer = co_await raced(cancel, node, std::move(tip_call));
    if (!tip_answer) co_return std::unexpected(tip_answer.error());
    const std::uint64_t tip = tip_answer->height;
    const auto tip_hash = tip_answer->last_block_hash;

    const bool del = options.delete_unconfirmed;
    auto start_info = co_await run_store_job(env, [del](const WalletEnv& e) {
        return in_store_transaction(e, false, [&](store::StoreTx& s) { return load_scan_start(s, del); });
    });
    if (!start_info) co_return std::unexpected(start_info.error());
    const auto& state = start_info->state;

    if (auto ok = chain::plausible_tip_check(env->network, state.reference, tip, env->clock->now().secs); !ok)
        co_return std::unexpected(ScanError(WalletError::implausible(ok.error())));

    ScanResult result;
    result.start_height = start_height_of(options, state.last_scanned, tip);
    result.tip_height = tip;
    if (result.start_height > tip) {
        log_height(store::LogLevel::Debug, "scan skipped", tip);
        co_return result;
    }

    auto range_call = node::client::get_pmmr_indices(*node, result.start_height, tip);
    auto range = co_await raced(cancel, node, std::move(range_call));
    if (!range) co_return std::unexpected(range.error());
    // The node's answer names the range's first index as its
    // last_retrieved_index and its last index as highest_index.
    const std::uint64_t first_index = range->last_retrieved_index;
    const std::uint64_t last_index = range->highest_index;
    if (last_index > highest_possible_index(tip)) {
        co_return std::unexpected(ScanError(WalletError::implausible(
            errors::ImplausibleNodeData{.kind = errors::ImplausibleNodeData::Kind::IndexAboveTip,
                                        .value = last_index,
                                        .against = highest_possible_index(tip)})));
    }

    std::uint64_t next = first_index;
    if (const auto& cp = state.checkpoint; cp && cp->start_height == result.start_height &&
                                           cp->first_index == first_index && cp->delete_unconfirmed == del) {
        next = cp->next_index;
        result.resumed = true;
        // The rest of a recheck the user asked for is that recheck, whoever resumes it.
        options.recheck = options.recheck || cp->recheck;
    }

    log_height(store::LogLevel::Info, "scan started", result.start_height);
    progress(w, result.start_height, tip);
    std::uint64_t reached = result.start_height;
    const std::optional<std::set<CommitmentBytes>> stale = start_info->stale;

    auto run = std::make_shared<ScanRun>();
    run->env = env;
    run->keys = keys;
    run->node = node;
    run->cancel = cancel;
    run->options = options;
    run->batch_size = batch_size;
    run->tip = tip;
    run->first_index = first_index;
    run->last_index = last_index;
    run->next = next;
    run->reached = reached;
    run->stale = stale;
    run->result = result;
    auto ahead = std::make_shared<Ahead>();
    ahead->node = node;
    ahead->cancel = cancel;
    ahead->keys = keys;
    ahead->pool = env->runtime->blocking_executor();
    ahead->tip = tip;
    ahead->last_index = last_index;
    ahead->batch_size = batch_size;
    ahead->maturity = options.coinbase_maturity;
    ahead->most_workers =
        options.parallelism == 0 ? std::max<std::size_t>(1, std::thread::hardware_concurrency()) : options.parallelism;
    ahead->next = next;
    ahead->request_limit = std::max<std::size_t>(1, node->settings().concurrent_requests);
    ahead->fetchers = 2 * ahead->request_limit;
    run->ahead = ahead;
    AheadGuard guard(ahead, cancel);
    // No loop-scoped locals and no break here: this compiler destroys
    // those twice in a coroutine.
    Scan<bool> step = run->next > run->last_index;
    auto here = co_await asio::this_coro::executor;
    if (!*step) {
        for (std::size_t i = 0; i < ahead->fetchers; ++i) {
            auto fetcher = fetch_ahead(ahead);
            auto on_end = [ahead](std::exception_ptr e) {
                if (e) fetcher_failed(ahead);
            };
            asio::co_spawn(here, std::move(fetcher), std::move(on_end));
        }
    }
    while (step && !*step) step = co_await scan_batch(w, run);
    if (!step) co_return std::unexpected(step.error());
    result = run->result;

    chain::LastScannedBlock last;
    last.height = tip;
    std::copy(tip_hash.begin(), tip_hash.end(), last.hash.begin());
    const auto now = env->clock->now();
    const auto start = result.start_height;
    auto finish = [stale, start, last, now](const WalletEnv& e) {
        return in_store_transaction(e, true,
                                    [&](store::StoreTx& s) { return finish_scan(s, stale, start, last, now); });
    };
    auto finished = co_await run_store_job(env, std::move(finish));
    if (!finished) co_return std::unexpected(finished.error());
    result.counters.add(finished->counters);
    send_events(w, finished->events);

    auto closed = co_await run_store_job(
        env, [start, tip](const WalletEnv& e) { return db_tasks::close_covered_spends(e, start, tip); });
    if (!closed) co_return std::unexpected(ScanError(closed.error()));

    progress(w, tip, tip);
    log_height(store::LogLevel::Info, "scan completed", tip);
    co_return result;
}

asio::awaitable<std::expected<std::optional<chain::LastScannedBlock>, WalletError>> last_scanned_block(Wallet& w) {
    SpanGuard span(operation_span(w, "last_scanned_block"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    co_return co_await run_store_job((*open)->env, [](const WalletEnv& e) { return db_tasks::read_last_scanned(e); });
}

}  // namespace korvo::wallet::scan
