// The history import as one operation: read the older database (through a
// private copy) and prove its outputs on the blocking pool, write the
// history in one write transaction, then ask the node where the imported
// kernels were mined and when those blocks were made.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

#include "korvo/crypto/curve.hpp"
#include "korvo/wallet/legacy_history.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::legacy_history {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using errors::WalletError;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::legacy_history::import";
constexpr std::string_view kHeaderTarget = "korvo_wallet::legacy_history";
// Upper limit of header requests in flight, since each worker waits for one at a time.
constexpr std::size_t kHeaderRequests = 8;

/// What the read step hands on: the history with its proved outputs.
struct ReadHistory {
    History history;
    ProvedOutputs proved;
};
using ReadOutcome = std::variant<std::shared_ptr<const ReadHistory>, LegacyImportStatus>;

// Shared by the workers of one header_times call. `next` indexes the first height nobody has
// taken; a height that ends up missing from `times` had no usable header.
struct HeaderState {
    std::vector<std::uint64_t> heights;
    std::size_t next{0};
    std::map<std::uint64_t, std::int64_t> times;
};

// Drains the shared list until no height is left. The shared pointers are taken by value because
// the coroutine outlives the expression that creates it and needs both across its waits.
asio::awaitable<void> header_worker(std::shared_ptr<node::NodeClient> node, std::shared_ptr<HeaderState> st) {
    while (st->next < st->heights.size()) {
        // The index moves on before the wait below, so another worker resuming meanwhile takes a
        // different height.
        const auto h = st->heights[st->next++];
        auto header = co_await node::client::get_header(*node, h);
        if (header && *header) {
            st->times[h] = (*header)->timestamp;
            continue;
        }
        // Two cases arrive here: the request failed, or it succeeded without a header. Either way
        // the height is skipped and the worker goes on with the next.
        const auto error = header ? std::string("the node has no block at this height") : header.error().chain();
        log_event(store::LogLevel::Debug, kHeaderTarget, "block header unavailable",
                  {{"height", std::to_string(h)}, {"error", error}});
    }
}

/// A store job that runs one listing of the store in a read transaction.
template <typename T>
auto listing(store::StoreResult<std::vector<T>> (*list)(store::StoreTx&)) {
    // Captures only the function pointer, so the job can run after listing() has returned.
    return [list](const WalletEnv& e) {
        return db_tasks::detail::read(e, [list](store::StoreTx& s) -> std::expected<std::vector<T>, WalletError> {
            auto rows = list(s);
            if (!rows) return std::unexpected(rows.error());
            return std::move(*rows);
        });
    };
}

void log_outcome(std::string_view message, const LegacyImport& r, bool with_count) {
    std::vector<store::LogField> fields{{"status", std::string(status_name(r.status))}};
    if (with_count) fields.push_back({"count", std::to_string(r.transactions_imported)});
    log_event(store::LogLevel::Info, kTarget, message, std::move(fields));
}

}  // namespace

// Returns the block times that could be fetched, keyed by height. Failed heights are simply
// absent, and without a node the map is empty, so callers must accept gaps.
asio::awaitable<std::map<std::uint64_t, std::int64_t>> header_times(std::shared_ptr<node::NodeClient> node,
                                                                    std::vector<std::uint64_t> heights) {
    auto st = std::make_shared<HeaderState>();
    // std::unique removes only neighbouring repeats, so sorting comes first: {7, 5, 7} becomes {5,
    // 7} and costs two requests.
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    st->heights = std::move(heights);
    if (st->heights.empty() || !node) co_return std::map<std::uint64_t, std::int64_t>(st->times);
    // The workers share one executor, so taking the next height needs no lock.
    auto ex = co_await asio::this_coro::executor;
    // Three heights start three workers, twenty start eight.
    const std::size_t workers = std::min(kHeaderRequests, st->heights.size());
    using Op = decltype(asio::co_spawn(ex, header_worker(node, st), asio::deferred));
    std::vector<Op> ops;
    ops.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        ops.push_back(asio::co_spawn(ex, header_worker(node, st), asio::deferred));
    auto group = asio::experimental::make_parallel_group(std::move(ops));
    // The deferred workers start here. Waiting for all of them means none still writes to `times`
    // when it is copied below.
    auto done = co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)done;
    co_return std::map<std::uint64_t, std::int64_t>(st->times);
}

// Needs an open wallet. The steps are separate store jobs, so a failure in a later one returns an
// error while the rows written earlier stay. The kernel and time steps take their work from
// listings of the store, not from this run's history, so a later import that reaches them also
// picks up what is still incomplete.
asio::awaitable<std::expected<LegacyImport, WalletError>> import_legacy_history(Wallet& w, fs::path folder,
                                                                                fs::path work_folder) {
    SpanGuard span(operation_span(w, "import_legacy_history"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    // Owning copy of the unlocked state: if lock() empties the slot during a wait below, the keys
    // and the store environment stay alive.
    const auto state = *open;
    const auto env = state->env;

    // Read step: the copy, the read and the proof, all blocking.
    auto keys = state->keys;
    auto read_step = [folder, work_folder, keys](const WalletEnv&) -> std::expected<ReadOutcome, WalletError> {
        auto source = read_source(folder, work_folder);
        if (auto* s = std::get_if<LegacyImportStatus>(&source)) return ReadOutcome(*s);
        auto out = std::make_shared<ReadHistory>();
        out->history = std::move(std::get<History>(source));
        // Proving happens here, before the write transaction opens, so that transaction does not
        // stay open during the key work.
        out->proved = prove_outputs(*keys, out->history.outputs);
        return ReadOutcome(std::shared_ptr<const ReadHistory>(std::move(out)));
    };
    auto read = co_await run_store_job(env, std::move(read_step));
    if (!read) co_return std::unexpected(read.error());
    // A status in place of a history is an ordinary result, not an error; the import ends before
    // anything is written.
    if (auto* s = std::get_if<LegacyImportStatus>(&*read)) {
        LegacyImport r;
        r.status = *s;
        log_outcome("legacy history not imported", r, false);
        co_return r;
    }
    const auto history = std::get<std::shared_ptr<const ReadHistory>>(*read);

    // Import step: one write transaction; a failure leaves nothing of it.
    auto import_step = [history](const WalletEnv& e) {
        // One clock reading serves the whole import, so import_rows works with a single time.
        const auto now = e.clock->now();
        return db_tasks::detail::write(
            e, [&](store::StoreTx& s) { return import_rows(s, history->history, history->proved, now); });
    };
    auto written = co_await run_store_job(env, std::move(import_step));
    if (!written) co_return std::unexpected(written.error());
    auto result = *written;
    // Only these three statuses stop here. Any other goes on to the kernel and time steps, even
    // when no transaction was added.
    if (result.status == LegacyImportStatus::OtherWallet || result.status == LegacyImportStatus::OtherHistory ||
        result.status == LegacyImportStatus::NoHistory) {
        log_outcome("legacy history not imported", result, false);
        co_return result;
    }

    // Kernel step: where the node mined the kernels still without a height.
    auto node = w.context().node;
    auto kernel_list = listing(&store::extra::imported_kernels_without_height);
    auto kernels = co_await run_store_job(env, std::move(kernel_list));
    if (!kernels) co_return std::unexpected(kernels.error());
    std::vector<std::pair<std::uint32_t, std::uint64_t>> found;
    for (const auto& k : *kernels) {
        // Without a node `found` stays empty and the import still completes.
        if (!node) break;
        auto excess = crypto::commitment_from_bytes(k.excess);
        if (!excess) continue;  // no point on the curve: no kernel to look for
        auto located = co_await node::client::get_kernel(*node, *excess, k.min_height, std::nullopt);
        // A failed lookup ends the loop but not the import: heights found so far are still
        // recorded. With five kernels and a failure at the third, the first two can be kept.
        if (!located) {
            log_event(store::LogLevel::Warn, kTarget, "imported kernel lookup failed",
                      {{"error", located.error().chain()}});
            break;
        }
        // A kernel the node does not know is passed over without an error.
        if (*located) found.emplace_back(k.tx_id, (*located)->height);
    }
    if (!found.empty()) {
        auto record = [found](const WalletEnv& e) {
            const auto now = e.clock->now();
            return db_tasks::detail::write(e, [&](store::StoreTx& s) { return record_kernel_heights(s, found, now); });
        };
        auto recorded = co_await run_store_job(env, std::move(record));
        if (!recorded) co_return std::unexpected(recorded.error());
        result.kernels_found = *recorded;
    }

    // Time step: the block times the imported transactions still need.
    auto time_list = listing(&store::extra::imported_transactions_without_time);
    // Runs after the kernel heights are stored, because a block time is looked up by height and
    // heights recorded just now should count.
    auto wanted = co_await run_store_job(env, std::move(time_list));
    if (!wanted) co_return std::unexpected(wanted.error());
    if (!wanted->empty()) {
        std::vector<std::uint64_t> heights;
        // Repeats are fine, as header_times merges them: transactions at 120, 95 and 120 need two
        // headers. The copy must be made before `wanted` is moved into the job below.
        for (const auto& h : *wanted) heights.push_back(h.height);
        auto times = co_await header_times(node, std::move(heights));
        // The full list goes along with the times, so record_block_times can match each
        // transaction to its height, including those whose header was unavailable.
        auto record = [list = std::move(*wanted), times = std::move(times)](const WalletEnv& e) {
            return db_tasks::detail::write(e, [&](store::StoreTx& s) { return record_block_times(s, list, times); });
        };
        auto set = co_await run_store_job(env, std::move(record));
        if (!set) co_return std::unexpected(set.error());
        result.times_set = *set;
    }
    // Reached only when every store job succeeded; an error above returns without an outcome line
    // in the log.
    log_outcome("legacy history imported", result, true);
    co_return result;
}

}  // namespace korvo::wallet::legacy_history
