#pragma once
// The scan's batches, fetched and rewound ahead of it.
//
// While the scan applies one batch, the node's next answers are fetched and
// their range proofs rewound on the blocking pool. The index range is cut
// into windows of one batch's size; several fetchers each take the next
// window, ask the node for it, read the answer on the pool and queue its
// rewinds as small tasks, so that store jobs never wait behind a whole batch
// and the node's answers overlap. At most as many requests as the node
// client may ask at once are in flight; there are twice as many fetchers,
// so that the next request goes while an answer is being read. Windows are
// queued in index order when they are taken, whatever order their answers
// come in; the scan takes them in that order, so what it commits and reports
// is the same as when every window is asked only after the one before was
// applied.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "korvo/node/client.hpp"
#include "korvo/wallet/scan.hpp"
#include "sync/scan_race.hpp"

namespace korvo::wallet::scan::detail {

/// Batches fetched and waiting while the scan applies one.
constexpr std::size_t kBatchesAhead = 7;
/// Most batches one store transaction applies: batches already rewound when
/// the scan takes one go in with it (the store, not the rewinds, is then
/// what the scan waits for, and one commit costs less than several).
constexpr std::size_t kBatchesPerCommit = 8;
/// Outputs one rewind task takes before it gives its thread back to the pool.
constexpr std::size_t kRewindChunk = 16;

using Wake = std::move_only_function<void()>;

/// One batch fetched ahead: the node's answer once checked, then the
/// rewinds of its outputs, part by part.
struct Fetched {
    std::uint64_t lo{0}, hi{0};  // the window of output indexes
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
    /// Listing requests the node may have in flight at once.
    std::size_t request_limit{1};
    std::size_t requests{0};  // guarded by mu: in flight now
    std::uint64_t next{0};    // the next window's first index; guarded by mu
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
                t.batch->parts[t.part].emplace(std::unexpected(
                    ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::ShutDown}))));
                --t.batch->remaining;
            }
            work.clear();
            wake = std::move(consumer);
        }
        if (wake) wake();
    }
};

/// Fetches windows until none is due (every window taken, one failed or
/// the scan stopped). The scan starts as many as the node client may ask at once.
asio::awaitable<void> fetch_ahead(std::shared_ptr<Ahead> a);
/// A fetcher that failed outside its checks still hands the scan an error.
void fetcher_failed(const std::shared_ptr<Ahead>& a);
/// The next batch in order once its rewinds are done; the fetcher may then
/// fetch one more.
asio::awaitable<std::shared_ptr<Fetched>> take_batch(std::shared_ptr<Ahead> a);
/// The next batch in order when its rewinds are already done, else none;
/// with `sound_only`, none either when that batch failed (it stays first).
std::shared_ptr<Fetched> take_ready_batch(const std::shared_ptr<Ahead>& a, bool sound_only = false);
/// The recognised outputs of a batch in batch order, or its first failure.
Scan<std::vector<ScannedOutput>> joined(Fetched& b);
/// The node placed an output above its own tip.
ScanError output_above_tip(std::uint64_t height, std::uint64_t tip);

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

}  // namespace korvo::wallet::scan::detail
