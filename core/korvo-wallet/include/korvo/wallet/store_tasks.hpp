#pragma once
// The frame of every database step of a wallet operation: the operation hands
// a store job to the blocking pool and awaits it; the job runs in the
// operation's log span and runs at most one transaction on the wallet's one
// connection: a read ("BEGIN DEFERRED", always rolled back) or a write
// ("BEGIN IMMEDIATE" ... "COMMIT", rolled back on any failure).
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvo/crypto/random.hpp"
#include "korvo/log/span.hpp"
#include "korvo/store/log.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/runtime.hpp"

namespace korvo::wallet {

// ---------------------------------------------------------------- logging

/// The operation's log span (korvo/log/span.hpp): every event of the
/// operation, of its store jobs and of its node calls carries its name and
/// fields.
using LogSpan = log::Span;
using log::current_span;
using log::SpanGuard;
/// One structured event in the current span.
void log_event(store::LogLevel level, std::string_view target, std::string_view message,
               std::vector<store::LogField> fields = {});

// ------------------------------------------------------------ environment

/// The wallet's random source behind its own lock.
class LockedRandom {
  public:
    explicit LockedRandom(std::shared_ptr<crypto::RandomSource> source) : source_(std::move(source)) {}
    /// One uniformly random unsigned 32-bit number.
    std::uint32_t next_u32();
    void fill(std::span<std::uint8_t> out);
    /// Runs `f(source)` under the lock (several draws that belong together).
    template <typename F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mu_);
        return std::forward<F>(f)(*source_);
    }

  private:
    std::mutex mu_;
    std::shared_ptr<crypto::RandomSource> source_;
};

namespace tx_list {
class SlateFactsCache;
/// A new, empty cache of what the transaction list reads from stored slates.
std::shared_ptr<SlateFactsCache> new_slate_facts_cache();
}  // namespace tx_list

/// The open wallet's environment as store jobs use it, made once per wallet.
struct WalletEnv {
    std::shared_ptr<TaskRuntime> runtime;
    std::shared_ptr<const crypto::Clock> clock;
    std::shared_ptr<LockedRandom> random;
    Network network{Network::Mainnet};
    /// The open wallet's database; empty while the wallet is locked.
    std::shared_ptr<store::WalletStore> store;
    /// What the transaction list took from stored slates, so that a slate
    /// is decoded once, not on every listing.
    std::shared_ptr<tx_list::SlateFactsCache> slate_facts = tx_list::new_slate_facts_cache();

    /// The store, or "wallet is locked".
    std::expected<std::shared_ptr<store::WalletStore>, errors::WalletError> open_store() const;
    /// The number of confirmations a scan treats a block as final after.
    std::uint64_t scan_horizon() const noexcept { return chain_constants::final_depth(network); }
};

/// The output key start of a wallet open or create:
/// ((c x 0x7EF00000) >> 32) + 0x100000 for one drawn number c.
std::uint32_t output_key_start(std::uint32_t c) noexcept;
/// Draws c under the random source's lock and maps it.
std::uint32_t draw_output_key_start(LockedRandom& random);

// ------------------------------------------------------ transaction frame

namespace detail {
template <typename R>
struct ExpectedTraits;
template <typename T, typename E>
struct ExpectedTraits<std::expected<T, E>> {
    using value_type = T;
    using error_type = E;
};

/// A failed lock, begin or commit as the body's error: the store error
/// itself where the error type takes one, else the wallet's store failure.
template <typename E>
E frame_error(store::StoreError e) {
    if constexpr (std::is_same_v<E, store::StoreError>) {
        return e;
    } else if constexpr (std::is_constructible_v<E, store::StoreError>) {
        return E(std::move(e));
    } else {
        return E(errors::WalletError(std::move(e)));
    }
}

template <typename Body>
auto run_transaction(store::WalletStore& store, bool write, Body&& body,
                     store::Durability durability = store::Durability::Synced)
    -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    using E = typename ExpectedTraits<R>::error_type;
    auto lock = store.lock();
    if (!lock) return std::unexpected(frame_error<E>(std::move(lock.error())));
    auto tx = write ? store::StoreTx::begin_write(*lock, durability) : store::StoreTx::begin_read(*lock);
    if (!tx) return std::unexpected(frame_error<E>(std::move(tx.error())));
    R result = body(*tx);
    if (!write || !result) return result;  // the dropped transaction rolls back
    if (auto c = tx->commit(); !c) return std::unexpected(frame_error<E>(std::move(c.error())));
    return result;
}
}  // namespace detail

/// "BEGIN DEFERRED", the body, "ROLLBACK". The body returns
/// std::expected<T, E>; failures of the frame become E (a store error, or a
/// store failure inside a wallet error).
template <typename Body>
auto read_transaction(store::WalletStore& store, Body&& body) {
    return detail::run_transaction(store, false, std::forward<Body>(body));
}

/// "BEGIN IMMEDIATE", the body, "COMMIT" when it succeeded; any failure,
/// also of the commit, rolls back.
template <typename Body>
auto write_transaction(store::WalletStore& store, Body&& body) {
    return detail::run_transaction(store, true, std::forward<Body>(body));
}

// ------------------------------------------------------------- store jobs

namespace detail {

/// The error type an awaiting operation sees: store errors arrive as store
/// failures of the wallet error.
template <typename E>
using JobError = std::conditional_t<std::is_same_v<E, store::StoreError>, errors::WalletError, E>;

template <typename R>
using JobResult =
    std::expected<typename ExpectedTraits<R>::value_type, JobError<typename ExpectedTraits<R>::error_type>>;

template <typename Out, typename In>
Out to_job_result(In&& r) {
    if (r) {
        if constexpr (std::is_void_v<typename Out::value_type>) {
            return Out{};
        } else {
            return Out(std::move(*r));
        }
    }
    return std::unexpected(typename Out::error_type(std::move(r.error())));
}

template <typename Out>
Out task_failure(errors::TaskFailure::Kind kind) {
    return std::unexpected(typename Out::error_type(errors::WalletError::task(errors::TaskFailure{kind})));
}

/// Hands a job's result to its awaiting operation exactly once: on
/// completion, on cancellation of the wait, or when the job is dropped.
template <typename Out>
struct JobState {
    std::mutex mu;
    std::optional<Out> result;
    std::move_only_function<void()> resume;

    void finish(Out r) {
        std::move_only_function<void()> take;
        {
            std::lock_guard lock(mu);
            if (!resume) return;
            result.emplace(std::move(r));
            take = std::move(resume);
            resume = nullptr;
        }
        take();
    }
};

template <typename Out, typename Step>
class Job {
  public:
    Job(std::shared_ptr<JobState<Out>> state, std::shared_ptr<const WalletEnv> env, log::SpanPtr span, Step step)
        : state_(std::move(state)), env_(std::move(env)), span_(std::move(span)), step_(std::move(step)) {}
    Job(Job&&) noexcept = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    Job& operator=(Job&&) = delete;
    ~Job() {
        // Dropped before it ran (the runtime shut down).
        if (state_) state_->finish(task_failure<Out>(errors::TaskFailure::Kind::ShutDown));
    }

    void operator()() {
        auto state = std::move(state_);
        std::optional<Out> out;
        {
            // The step and its arguments end here, before the result is
            // handed over, whether the step returned or threw.
            std::optional<Step> step(std::move(step_));
            SpanGuard guard(span_);
            try {
                out.emplace(to_job_result<Out>((*step)(*env_)));
            } catch (...) {
                out.emplace(task_failure<Out>(errors::TaskFailure::Kind::Panicked));
                log_event(store::LogLevel::Error, "korvo_wallet::db_tasks", "blocking wallet task panicked");
            }
        }
        span_.reset();
        env_.reset();
        state->finish(std::move(*out));
    }

  private:
    std::shared_ptr<JobState<Out>> state_;
    std::shared_ptr<const WalletEnv> env_;
    log::SpanPtr span_;
    Step step_;
};

}  // namespace detail

/// Runs `step(env)` on the blocking pool in the caller's log span and awaits
/// its result. A step that throws, or a job dropped unstarted, gives "blocking
/// wallet task did not complete". When the awaiting operation is cancelled it
/// gets that error at once, while the job, once started, still runs to its
/// end (its transaction commits or rolls back by itself).
template <typename Step>
auto run_store_job(std::shared_ptr<const WalletEnv> env, Step step)
    -> boost::asio::awaitable<detail::JobResult<std::invoke_result_t<Step&, const WalletEnv&>>> {
    using Out = detail::JobResult<std::invoke_result_t<Step&, const WalletEnv&>>;
    auto state = std::make_shared<detail::JobState<Out>>();
    auto span = current_span();
    // The job keeps its own share of the environment as it is now, the open
    // store included: a wallet locked meanwhile stays open for this job.
    env = std::make_shared<const WalletEnv>(*env);
    auto pool = env->runtime->blocking_executor();
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            auto ex = boost::asio::get_associated_executor(handler);
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            state->resume = [h = std::move(handler), ex]() mutable { boost::asio::post(ex, std::move(h)); };
            if (slot.is_connected()) {
                std::weak_ptr<detail::JobState<Out>> weak = state;
                slot.assign([weak](boost::asio::cancellation_type) {
                    if (auto s = weak.lock()) {
                        s->finish(detail::task_failure<Out>(errors::TaskFailure::Kind::Cancelled));
                    }
                });
            }
            boost::asio::post(pool, detail::Job<Out, Step>(state, std::move(env), std::move(span), std::move(step)));
        },
        boost::asio::use_awaitable);
    // The wait is over: a later cancellation is no longer ours to handle.
    boost::asio::cancellation_state cs = co_await boost::asio::this_coro::cancellation_state;
    cs.slot().clear();
    co_return std::move(*state->result);
}

}  // namespace korvo::wallet
