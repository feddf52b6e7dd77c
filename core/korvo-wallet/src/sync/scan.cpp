// The restore scan operation and the short scan after a refresh.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <limits>
#include <deque>
#include <string>
#include <thread>

#include "korvo/node/client.hpp"
#include "korvo/wallet/db_tasks.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet/chain_constants.hpp"

namespace korvo::wallet::scan {

namespace asio = boost::asio;
using errors::WalletError;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::scan";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

template <typename T>
using Scan = std::expected<T, ScanError>;

ScanError node_failure(const node::NodeError& e) { return ScanError(WalletError::node(e.chain())); }

/// One node call raced against the cancel flag: whichever settles first
/// resumes the scan. A call that loses runs on to its end in the
/// background (it keeps the node client alive) and its answer is dropped.
template <typename T>
struct Race {
    std::mutex mu;
    bool settled{false};
    bool cancelled{false};
    bool failed{false};
    std::uint64_t listener{0};
    std::optional<std::expected<T, node::NodeError>> answer;
    std::move_only_function<void()> resume;

    template <typename F>
    void settle(F&& fill) {
        std::move_only_function<void()> take;
        {
            std::lock_guard lock(mu);
            if (settled) return;
            settled = true;
            fill();
            take = std::move(resume);
        }
        if (take) take();
    }
};

/// Runs `call` against the cancel flag; the flag wins ties.
template <typename T>
asio::awaitable<Scan<T>> raced(std::shared_ptr<CancelFlag> cancel, std::shared_ptr<node::NodeClient> keep,
                               asio::awaitable<std::expected<T, node::NodeError>> call) {
    if (cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    auto race = std::make_shared<Race<T>>();
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            // Everything is taken out of the coroutine frame first: once the
            // race settles the frame may resume on another thread at once.
            auto r = race;
            auto flag = cancel;
            auto k = keep;
            auto exec = ex;
            auto work = std::move(call);
            auto hex = asio::get_associated_executor(handler);
            r->resume = [h = std::move(handler), hex]() mutable { asio::post(hex, std::move(h)); };
            const auto id = flag->on_raise([r] { r->settle([&] { r->cancelled = true; }); });
            {
                std::lock_guard lock(r->mu);
                r->listener = id;
            }
            asio::co_spawn(exec, std::move(work), [r, k](std::exception_ptr e, std::expected<T, node::NodeError> a) {
                r->settle([&] {
                    if (e) {
                        r->failed = true;
                    } else {
                        r->answer.emplace(std::move(a));
                    }
                });
            });
        },
        asio::use_awaitable);
    std::uint64_t listener = 0;
    {
        std::lock_guard lock(race->mu);
        listener = race->listener;
    }
    cancel->forget(listener);
    if (race->cancelled || cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    if (race->failed || !race->answer) {
        co_return std::unexpected(
            ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked})));
    }
    auto& answer = *race->answer;
    if (!answer) co_return std::unexpected(node_failure(answer.error()));
    co_return std::move(*answer);
}

/// One batch on its way to the store: the recognised outputs, then what
/// the store and the node said about them.
struct BatchWork {
    BatchInput in;
    std::vector<CommitmentBytes> spent;
    std::vector<std::uint64_t> heights;
};

/// The block time of each height of an output new to the wallet.
asio::awaitable<Scan<bool>> fetch_block_times(std::shared_ptr<node::NodeClient> node, std::shared_ptr<CancelFlag> cancel,
                                              std::shared_ptr<BatchWork> work) {
    for (std::size_t i = 0; i < work->heights.size(); ++i) {
        const auto h = work->heights[i];
        auto call = node::client::get_header(*node, h);
        auto header = co_await raced(cancel, node, std::move(call));
        if (!header) co_return std::unexpected(header.error());
        if (*header) work->in.block_times[h] = (*header)->timestamp;
    }
    co_return true;
}

ScanError output_above_tip(std::uint64_t height, std::uint64_t tip) {
    return ScanError(WalletError::implausible(
        errors::ImplausibleNodeData{errors::ImplausibleNodeData::Kind::OutputAboveTip, height, tip, 0}));
}

/// Which of the outputs stored as spent the node still holds unspent.
asio::awaitable<Scan<bool>> confirm_revivals(std::shared_ptr<node::NodeClient> node, std::shared_ptr<CancelFlag> cancel,
                                             std::shared_ptr<BatchWork> work, std::uint64_t tip) {
    if (work->spent.empty()) co_return true;
    std::vector<crypto::Commitment> ask;
    for (std::size_t i = 0; i < work->spent.size(); ++i) {
        const auto& c = work->spent[i];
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

// ------------------------------------------------------------ batches ahead
//
// While the scan applies one batch, the node's next answers are fetched and
// their range proofs rewound on the blocking pool. The index range is cut
// into windows of one batch's size; several fetchers (as many as the node
// client may ask at once) each take the next window, ask the node for it and
// queue the answer's rewinds as small tasks, so that store jobs never wait
// behind a whole batch and the node's answers overlap. Windows are queued in
// index order when they are taken, whatever order their answers come in;
// the scan takes them in that order, so what it commits and reports is the
// same as when every window is asked only after the one before was applied.

/// Batches fetched and waiting while the scan applies one.
constexpr std::size_t kBatchesAhead = 3;
/// Outputs one rewind task takes before it gives its thread back to the pool.
constexpr std::size_t kRewindChunk = 16;

using Wake = std::move_only_function<void()>;

/// One batch fetched ahead: the node's answer once checked, then the
/// rewinds of its outputs, part by part.
struct Fetched {
    std::uint64_t lo{0}, hi{0};      // the window of output indexes
    // Guarded by Ahead::mu: the node answered (or failed) and the rewinds are queued.
    bool answered{false};
    std::optional<ScanError> error;  // the request or its checks failed
    std::uint64_t next{0};           // last retrieved index + 1
    bool last{false};
    bool any{false};
    std::uint64_t highest_height{0};
    std::shared_ptr<const std::vector<node::ScannedOutput>> outputs;
    // Guarded by Ahead::mu.
    std::size_t remaining{0};
    std::vector<std::optional<Scan<std::vector<ScannedOutput>>>> parts;
};

struct RewindTask {
    std::shared_ptr<Fetched> batch;
    std::size_t part{0}, begin{0}, end{0};
};

struct Ahead {
    std::shared_ptr<node::NodeClient> node;
    std::shared_ptr<CancelFlag> cancel;
    std::shared_ptr<const keychain::proof::Builders> keys;
    asio::any_io_executor pool;
    std::uint64_t tip{0}, last_index{0}, batch_size{1000}, maturity{0};
    std::size_t most_workers{1};
    std::size_t fetchers{1};
    std::uint64_t next{0};  // the next window's first index; guarded by mu
    bool claimed_all{false};  // guarded by mu: the last window is taken or one failed
    /// Rewinds still queued are skipped: the scan was cancelled or ended.
    std::atomic<bool> abandoned{false};

    std::mutex mu;
    std::deque<std::shared_ptr<Fetched>> queue;
    std::deque<RewindTask> work;
    std::size_t workers{0};
    bool stopped{false};
    Wake consumer, fetcher;

    /// The scan is done with its batches: queued rewinds go and the fetcher
    /// ends at its next step.
    void stop() {
        Wake wake;
        {
            std::lock_guard lock(mu);
            stopped = true;
            abandoned = true;
            work.clear();
            queue.clear();
            wake = std::move(fetcher);
        }
        if (wake) wake();
    }
    /// A rewind task dropped unstarted (the runtime shut down): every queued
    /// rewind fails, so that the scan learns of it.
    void drop_work() {
        Wake wake;
        {
            std::lock_guard lock(mu);
            if (workers > 0) --workers;
            for (auto& t : work) {
                t.batch->parts[t.part].emplace(std::unexpected(ScanError(
                    WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::ShutDown}))));
                --t.batch->remaining;
            }
            work.clear();
            wake = std::move(consumer);
        }
        if (wake) wake();
    }
};

bool front_ready(const Ahead& a) {
    return !a.queue.empty() && a.queue.front()->answered && a.queue.front()->remaining == 0;
}
bool room_for_more(const Ahead& a) {
    return a.stopped || a.claimed_all || a.queue.size() < kBatchesAhead + a.fetchers - 1;
}
bool check_locked(Ahead& a, bool (*ready)(const Ahead&)) {
    std::lock_guard lock(a.mu);
    return ready(a);
}

/// Resumes once `ready` holds (checked under the lock) or the waker is
/// called; callers check again.
asio::awaitable<void> wait_for(std::shared_ptr<Ahead> a, Wake Ahead::*waker, bool (*ready)(const Ahead&)) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            // Taken out of the frame first: once the waker is stored the
            // frame may resume on another thread.
            auto p = a;
            auto slot = waker;
            auto check = ready;
            auto ex = asio::get_associated_executor(handler);
            std::unique_lock lock(p->mu);
            if (check(*p)) {
                lock.unlock();
                asio::post(ex, std::move(handler));
                return;
            }
            Wake mine = [h = std::move(handler), ex]() mutable { asio::post(ex, std::move(h)); };
            // Several fetchers may wait at once: one call wakes them all.
            Wake& stored = (*p).*slot;
            if (stored)
                stored = [first = std::move(stored), second = std::move(mine)]() mutable {
                    first();
                    second();
                };
            else
                stored = std::move(mine);
        },
        asio::use_awaitable);
}

/// Rewinds queued chunks one at a time, putting itself back on the pool
/// after each while work is left.
struct RewindWorker {
    std::shared_ptr<Ahead> a;
    explicit RewindWorker(std::shared_ptr<Ahead> p) : a(std::move(p)) {}
    RewindWorker(RewindWorker&&) noexcept = default;
    RewindWorker(const RewindWorker&) = delete;
    RewindWorker& operator=(const RewindWorker&) = delete;
    RewindWorker& operator=(RewindWorker&&) = delete;
    ~RewindWorker() {
        if (a) a->drop_work();
    }
    void operator()() {
        auto self = std::move(a);
        RewindTask task;
        {
            std::lock_guard lock(self->mu);
            if (self->work.empty()) {
                --self->workers;
                return;
            }
            task = std::move(self->work.front());
            self->work.pop_front();
        }
        Scan<std::vector<ScannedOutput>> r = std::unexpected(ScanError::cancelled());
        if (!self->abandoned) {
            try {
                std::span<const node::ScannedOutput> part(task.batch->outputs->data() + task.begin,
                                                          task.end - task.begin);
                r = classify_outputs(*self->keys, part, self->maturity);
            } catch (...) {
                r = std::unexpected(
                    ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked})));
            }
        }
        Wake wake;
        bool more = false;
        {
            std::lock_guard lock(self->mu);
            task.batch->parts[task.part].emplace(std::move(r));
            if (--task.batch->remaining == 0) wake = std::move(self->consumer);
            more = !self->work.empty();
            if (!more) --self->workers;
        }
        if (wake) wake();
        if (more) {
            auto pool = self->pool;
            asio::post(pool, RewindWorker(std::move(self)));
        }
    }
};

/// Marks a window answered and queues its rewinds for the pool; `in_queue`
/// says whether the window already holds its place in the scan's queue.
void queue_batch(const std::shared_ptr<Ahead>& a, const std::shared_ptr<Fetched>& b, bool in_queue = true) {
    std::size_t start = 0;
    Wake wake, wake_fetchers;
    {
        std::lock_guard lock(a->mu);
        if (a->stopped) return;
        b->answered = true;
        // No window after a failed or final one is wanted.
        if (b->error || b->last) {
            a->claimed_all = true;
            wake_fetchers = std::move(a->fetcher);
        }
        const std::size_t n = b->outputs ? b->outputs->size() : 0;
        const std::size_t parts = (n + kRewindChunk - 1) / kRewindChunk;
        b->parts.resize(parts);
        b->remaining = parts;
        for (std::size_t i = 0; i < parts; ++i) {
            a->work.push_back(RewindTask{b, i, i * kRewindChunk, std::min(n, (i + 1) * kRewindChunk)});
        }
        if (!in_queue) a->queue.push_back(b);
        while (a->workers < a->most_workers && start < parts) {
            ++a->workers;
            ++start;
        }
        if (parts == 0) wake = std::move(a->consumer);
    }
    if (wake) wake();
    if (wake_fetchers) wake_fetchers();
    for (std::size_t i = 0; i < start; ++i) asio::post(a->pool, RewindWorker(a));
}

/// Takes the next window and its place in the queue, or none once every
/// window is taken, one failed or the scan stopped.
std::shared_ptr<Fetched> claim_window(Ahead& a) {
    std::lock_guard lock(a.mu);
    if (a.stopped || a.claimed_all || a.next > a.last_index) return nullptr;
    auto b = std::make_shared<Fetched>();
    b->lo = a.next;
    b->hi = a.last_index - b->lo < a.batch_size ? a.last_index : b->lo + a.batch_size - 1;
    a.next = b->hi + 1;
    if (b->hi >= a.last_index) a.claimed_all = true;
    a.queue.push_back(b);
    return b;
}

/// Asks the node for every unspent output of one window: one request, and
/// more from where an answer stopped when the node cut it short.
asio::awaitable<void> fetch_window(std::shared_ptr<Ahead> a, std::shared_ptr<Fetched> b) {
    auto node = a->node;
    auto cancel = a->cancel;
    std::vector<node::ScannedOutput> outputs;
    std::uint64_t from = b->lo;
    for (;;) {
        auto call = node::client::get_unspent_outputs(*node, from, b->hi, a->batch_size);
        auto listing = co_await raced(cancel, node, std::move(call));
        if (!listing) {
            b->error = listing.error();
            co_return;
        }
        if (listing->last_retrieved_index == kMax || listing->last_retrieved_index + 1 < from) {
            b->error = ScanError::no_advance(from);
            co_return;
        }
        for (auto& o : listing->outputs) {
            if (o.block_height > a->tip) {
                b->error = output_above_tip(o.block_height, a->tip);
                co_return;
            }
            b->highest_height = std::max(b->highest_height, o.block_height);
            outputs.push_back(std::move(o));
        }
        // The node holds no index past its highest: the chain ends here.
        if (listing->last_retrieved_index >= b->hi || listing->highest_index < b->hi) {
            b->last = b->hi >= a->last_index || listing->highest_index < b->hi;
            break;
        }
        if (listing->last_retrieved_index + 1 <= from) {
            b->error = ScanError::no_advance(from);
            co_return;
        }
        from = listing->last_retrieved_index + 1;
    }
    b->next = b->hi + 1;
    b->any = !outputs.empty();
    b->outputs = std::make_shared<const std::vector<node::ScannedOutput>>(std::move(outputs));
}

/// Takes the next window, asks the node for it and queues its rewinds;
/// false once no further window is due (all taken, an error, or the scan
/// stopped).
asio::awaitable<bool> fetch_next(std::shared_ptr<Ahead> a) {
    while (!check_locked(*a, &room_for_more)) co_await wait_for(a, &Ahead::fetcher, &room_for_more);
    auto batch = claim_window(*a);
    if (!batch) co_return false;
    // The window holds its place in the queue: however its fetch ends, it
    // must be answered, or the scan would wait for it for ever.
    bool threw = false;
    try {
        co_await fetch_window(a, batch);
    } catch (...) {
        threw = true;
    }
    if (threw) batch->error = ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked}));
    queue_batch(a, batch);
    co_return !batch->error && !batch->last;
}

asio::awaitable<void> fetch_ahead(std::shared_ptr<Ahead> a) {
    bool more = true;
    while (more) more = co_await fetch_next(a);
}

/// A fetcher that failed outside its checks still hands the scan an error.
void fetcher_failed(const std::shared_ptr<Ahead>& a) {
    auto batch = std::make_shared<Fetched>();
    batch->error = ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked}));
    queue_batch(a, batch, false);
}

/// The next batch in order once its rewinds are done; the fetcher may then
/// fetch one more.
asio::awaitable<std::shared_ptr<Fetched>> take_batch(std::shared_ptr<Ahead> a) {
    while (!check_locked(*a, &front_ready)) co_await wait_for(a, &Ahead::consumer, &front_ready);
    std::shared_ptr<Fetched> b;
    Wake wake;
    {
        std::lock_guard lock(a->mu);
        b = a->queue.front();
        a->queue.pop_front();
        wake = std::move(a->fetcher);
    }
    if (wake) wake();
    co_return b;
}

/// The recognised outputs of a batch in batch order, or its first failure.
Scan<std::vector<ScannedOutput>> joined(Fetched& b) {
    std::vector<ScannedOutput> all;
    for (auto& p : b.parts) {
        if (!*p) return std::unexpected(p->error());
        all.insert(all.end(), std::make_move_iterator((*p)->begin()), std::make_move_iterator((*p)->end()));
    }
    return all;
}

template <typename Body>
auto in_read(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    auto s = env.open_store();
    if (!s) return R(std::unexpect, ScanError(s.error()));
    return read_transaction(**s, std::forward<Body>(body));
}
template <typename Body>
auto in_write(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    auto s = env.open_store();
    if (!s) return R(std::unexpect, ScanError(s.error()));
    return write_transaction(**s, std::forward<Body>(body));
}

/// Which recognised outputs are stored as spent, and the heights of those
/// the wallet does not hold.
Scan<bool> look_up(const WalletEnv& env, BatchWork& work) {
    return in_read(env, [&](store::StoreTx& s) -> Scan<bool> {
        auto spent = spent_candidates(s, work.in.scanned);
        if (!spent) return std::unexpected(spent.error());
        auto heights = new_output_heights(s, work.in.scanned);
        if (!heights) return std::unexpected(heights.error());
        work.spent = std::move(*spent);
        work.heights.assign(heights->begin(), heights->end());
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

/// One batch: take it (fetched and rewound ahead), look up, apply with its
/// checkpoint. True when it was the last one.
asio::awaitable<Scan<bool>> scan_batch(Wallet& w, std::shared_ptr<ScanRun> run) {
    auto& node = run->node;
    auto ahead = run->ahead;
    auto batch = co_await take_batch(ahead);
    if (batch->error) co_return std::unexpected(*batch->error);
    auto scanned = joined(*batch);
    if (!scanned) co_return std::unexpected(scanned.error());
    run->next = batch->next;
    if (batch->any) run->reached = std::max(run->reached, std::min(run->tip, batch->highest_height));
    const bool last_batch = batch->last;

    auto work = std::make_shared<BatchWork>();
    work->in.scanned = std::move(*scanned);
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
    in.now = run->env->clock->now();
    in.tip = run->tip;
    in.checkpoint =
        chain::ScanCheckpoint{run->result.start_height, run->first_index, run->next, run->options.delete_unconfirmed};
    auto apply = [work](const WalletEnv& e) {
        return in_write(e, [&](store::StoreTx& s) { return apply_scanned_outputs(s, work->in); });
    };
    auto applied = co_await run_store_job(run->env, std::move(apply));
    if (!applied) co_return std::unexpected(applied.error());
    run->result.counters.add(applied->counters);
    send_events(w, applied->events);
    progress(w, run->reached, run->tip);
    if (last_batch || run->next > run->last_index) co_return true;
    if (run->cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    co_return false;
}

/// Ends the fetcher and the rewinds of a scan however the scan ends.
struct AheadGuard {
    std::shared_ptr<Ahead> ahead;
    std::shared_ptr<CancelFlag> cancel;
    std::uint64_t listener{0};
    AheadGuard(std::shared_ptr<Ahead> a, std::shared_ptr<CancelFlag> c) : ahead(std::move(a)), cancel(std::move(c)) {
        auto weak = std::weak_ptr<Ahead>(ahead);
        listener = cancel->on_raise([weak] {
            if (auto p = weak.lock()) p->abandoned = true;
        });
    }
    AheadGuard(const AheadGuard&) = delete;
    AheadGuard& operator=(const AheadGuard&) = delete;
    ~AheadGuard() {
        cancel->forget(listener);
        ahead->stop();
    }
};

}  // namespace

ScanOptions default_options(Network network) {
    ScanOptions o;
    o.coinbase_maturity = chain_constants::coinbase_maturity(network);
    return o;
}

void CancelFlag::raise() {
    std::map<std::uint64_t, std::function<void()>> wake;
    {
        std::lock_guard lock(mu_);
        raised_ = true;
        wake.swap(listeners_);
    }
    for (auto& [id, f] : wake) f();
}

bool CancelFlag::requested() const {
    std::lock_guard lock(mu_);
    return raised_;
}

std::uint64_t CancelFlag::on_raise(std::function<void()> f) {
    {
        std::lock_guard lock(mu_);
        if (!raised_) {
            const auto id = ++next_id_;
            listeners_.emplace(id, std::move(f));
            return id;
        }
    }
    f();
    return 0;
}

void CancelFlag::forget(std::uint64_t id) {
    std::lock_guard lock(mu_);
    listeners_.erase(id);
}

asio::awaitable<void> CancelFlag::cancelled() {
    auto self = shared_from_this();
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            self->on_raise([shared, ex]() mutable { asio::post(ex, std::move(*shared)); });
        },
        asio::use_awaitable);
}

std::shared_ptr<CancelFlag> new_cancel_flag() { return std::make_shared<CancelFlag>(); }
void raise_cancel_flag(CancelFlag& flag) { flag.raise(); }

asio::awaitable<Scan<ScanResult>> scan(Wallet& w, ScanOptions options, std::shared_ptr<CancelFlag> cancel) {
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
        return in_read(e, [&](store::StoreTx& s) { return load_scan_start(s, del); });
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
        co_return std::unexpected(ScanError(WalletError::implausible(errors::ImplausibleNodeData{
            errors::ImplausibleNodeData::Kind::IndexAboveTip, last_index, highest_possible_index(tip), 0})));
    }

    std::uint64_t next = first_index;
    if (const auto& cp = state.checkpoint; cp && cp->start_height == result.start_height &&
                                           cp->first_index == first_index && cp->delete_unconfirmed == del) {
        next = cp->next_index;
        result.resumed = true;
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
    ahead->most_workers = options.parallelism == 0 ? std::max<std::size_t>(1, std::thread::hardware_concurrency())
                                                   : options.parallelism;
    ahead->next = next;
    ahead->fetchers = std::max<std::size_t>(1, node->settings().concurrent_requests);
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
        return in_write(e, [&](store::StoreTx& s) { return finish_scan(s, stale, start, last, now); });
    };
    auto finished = co_await run_store_job(env, std::move(finish));
    if (!finished) co_return std::unexpected(finished.error());
    result.counters.add(finished->counters);
    send_events(w, finished->events);

    auto closed = co_await run_store_job(env, [start, tip](const WalletEnv& e) {
        return db_tasks::close_covered_spends(e, start, tip);
    });
    if (!closed) co_return std::unexpected(ScanError(closed.error()));

    progress(w, tip, tip);
    log_height(store::LogLevel::Info, "scan completed", tip);
    co_return result;
}

asio::awaitable<std::expected<std::optional<chain::LastScannedBlock>, WalletError>> last_scanned_block(Wallet& w) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    co_return co_await run_store_job((*open)->env, [](const WalletEnv& e) { return db_tasks::read_last_scanned(e); });
}

}  // namespace korvo::wallet::scan

namespace korvo::wallet::refresh {

boost::asio::awaitable<std::expected<std::variant<scan::ScanResult, NotScanned>, scan::ScanError>> refresh_scan(
    Wallet& w) {
    using Out = std::variant<scan::ScanResult, NotScanned>;
    auto open = w.open_state();
    if (!open) co_return std::unexpected(scan::ScanError(open.error()));
    auto env = (*open)->env;
    struct Due {
        bool due{false};
        std::optional<std::uint64_t> lowest_after;
        std::optional<chain::LastScannedBlock> last;
    };
    auto due = co_await run_store_job(env, [](const WalletEnv& e) -> std::expected<Due, errors::WalletError> {
        auto s = e.open_store();
        if (!s) return std::unexpected(s.error());
        return read_transaction(**s, [&](store::StoreTx& tx) -> std::expected<Due, errors::WalletError> {
            Due d;
            auto genesis = errors::lift(tx.get_setting(chain::kGenesisCompletedKey));
            if (!genesis) return std::unexpected(genesis.error());
            auto restore = errors::lift(tx.get_setting(db_tasks::kRestoreScanRequiredKey));
            if (!restore) return std::unexpected(restore.error());
            d.due = genesis->has_value() && !restore->has_value();
            auto spends = errors::lift(tx.list_other_wallet_spends());
            if (!spends) return std::unexpected(spends.error());
            for (const auto& [id, sp] : *spends) {
                if (!sp.open) continue;
                d.lowest_after = d.lowest_after ? std::min(*d.lowest_after, sp.after_height) : sp.after_height;
            }
            auto last = errors::lift(chain::last_scanned_block(tx));
            if (!last) return std::unexpected(last.error());
            d.last = *last;
            return d;
        });
    });
    if (!due) co_return std::unexpected(scan::ScanError(due.error()));
    if (!due->due) co_return Out{NotScanned{}};
    auto options = scan::default_options(env->network);
    if (due->lowest_after && due->last) {
        const auto back = due->last->height > 100 ? due->last->height - 100 : 0;
        const auto after = *due->lowest_after == std::numeric_limits<std::uint64_t>::max() ? *due->lowest_after
                                                                                             : *due->lowest_after + 1;
        options.start = scan::ScanStart::FromHeight;
        options.start_height = std::min(back, after);
    }
    auto flag = scan::new_cancel_flag();
    auto r = co_await scan::scan(w, options, flag);
    if (!r) co_return std::unexpected(r.error());
    co_return Out{*r};
}

}  // namespace korvo::wallet::refresh
