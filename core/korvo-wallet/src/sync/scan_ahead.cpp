// The scan's batches fetched and rewound ahead of it.
#include "sync/scan_ahead.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <span>

namespace korvo::wallet::scan::detail {

ScanError output_above_tip(std::uint64_t height, std::uint64_t tip) {
    return ScanError(WalletError::implausible(errors::ImplausibleNodeData{
        .kind = errors::ImplausibleNodeData::Kind::OutputAboveTip, .value = height, .against = tip}));
}

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool front_ready(const Ahead& a) {
    return !a.queue.empty() && a.queue.front()->answered && a.queue.front()->remaining == 0;
}
/// A batch whose fetch or one of whose rewinds failed.
bool failed(const Fetched& b) {
    return b.error || std::ranges::any_of(b.parts, [](const auto& p) { return p && !*p; });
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

bool request_free(const Ahead& a) { return a.stopped || a.requests < a.request_limit; }
/// Takes a request slot when one is free; false when none is, or the scan stopped.
bool take_request(Ahead& a) {
    std::lock_guard lock(a.mu);
    if (a.stopped || a.requests >= a.request_limit) return false;
    ++a.requests;
    return true;
}
bool scan_stopped(const Ahead& a) { return a.stopped; }

/// Gives a request slot back however the request ended.
struct RequestSlot {
    std::shared_ptr<Ahead> a;
    explicit RequestSlot(std::shared_ptr<Ahead> p) : a(std::move(p)) {}
    RequestSlot(const RequestSlot&) = delete;
    RequestSlot& operator=(const RequestSlot&) = delete;
    ~RequestSlot() {
        Wake wake;
        {
            std::lock_guard lock(a->mu);
            --a->requests;
            wake = std::move(a->fetcher);
        }
        if (wake) wake();
    }
};

/// One listing request once a request slot is free; the slot is given back
/// as soon as the answer is in, before it is read.
asio::awaitable<Scan<std::string>> ask_listing(std::shared_ptr<Ahead> a, std::uint64_t from, std::uint64_t hi) {
    while (!take_request(*a)) {
        if (check_locked(*a, &scan_stopped)) co_return std::unexpected(ScanError::cancelled());
        co_await wait_for(a, &Ahead::fetcher, &request_free);
    }
    RequestSlot slot(a);
    co_return co_await raced(a->cancel, a->node,
                             node::client::fetch_unspent_outputs(*a->node, from, hi, a->batch_size));
}

/// Asks the node for every unspent output of one window: one request, and
/// more from where an answer stopped when the node cut it short.
asio::awaitable<void> fetch_window(std::shared_ptr<Ahead> a, std::shared_ptr<Fetched> b) {
    auto node = a->node;
    auto cancel = a->cancel;
    std::vector<node::ScannedOutput> outputs;
    std::uint64_t from = b->lo;
    for (;;) {
        auto body = co_await ask_listing(a, from, b->hi);
        if (!body) {
            b->error = body.error();
            co_return;
        }
        // Read and checked on the pool: the fetchers share the scan's strand.
        auto read = node::client::read_unspent_outputs(*node, std::move(*body), from, b->hi, a->batch_size, a->pool);
        auto listing = co_await raced(cancel, node, std::move(read));
        if (!listing) {
            b->error = listing.error();
            co_return;
        }
        if (listing->last_retrieved_index == kMax || listing->last_retrieved_index + 1 < from) {
            b->error = ScanError::no_advance(from);
            co_return;
        }
        for (const auto& o : listing->outputs) {
            if (o.block_height > a->tip) {
                b->error = output_above_tip(o.block_height, a->tip);
                co_return;
            }
            b->highest_height = std::max(b->highest_height, o.block_height);
        }
        // Most windows come in one answer, whose list is taken as it is: the
        // fetchers share the scan's strand, and copying a thousand outputs
        // there would hold the others up.
        if (outputs.empty())
            outputs = std::move(listing->outputs);
        else
            outputs.insert(outputs.end(), listing->outputs.begin(), listing->outputs.end());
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

}  // namespace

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
    std::shared_ptr<Fetched> b;
    while (!(b = take_ready_batch(a))) co_await wait_for(a, &Ahead::consumer, &front_ready);
    co_return b;
}

std::shared_ptr<Fetched> take_ready_batch(const std::shared_ptr<Ahead>& a, bool sound_only) {
    std::shared_ptr<Fetched> b;
    Wake wake;
    {
        std::lock_guard lock(a->mu);
        if (!front_ready(*a)) return nullptr;
        if (sound_only && failed(*a->queue.front())) return nullptr;
        b = a->queue.front();
        a->queue.pop_front();
        wake = std::move(a->fetcher);
    }
    if (wake) wake();
    return b;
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

}  // namespace korvo::wallet::scan::detail
