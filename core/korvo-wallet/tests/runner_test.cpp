// The store job runner and the transaction frame on a real wallet file.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace std::chrono_literals;
using errors::WalletError;
using errors::WalletErrorKind;
using testing::WalletFixture;

// Reads one setting directly on the calling thread, without the job runner. An absent key gives
// nothing. A failed read gives nothing too, but it also fails the test, so the two cannot be
// confused.
std::optional<std::string> setting(store::WalletStore& st, std::string_view key) {
    auto r = read_transaction(st, [&](store::StoreTx& s) { return s.get_setting(key); });
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
}

/// A store step that writes one setting.
auto put(std::string key, std::string value) {
    // The texts are captured by value because the step outlives this call. The inner body may
    // refer to them, as it has finished by the time write_transaction returns.
    return [key, value](const WalletEnv& env) -> std::expected<void, store::StoreError> {
        return write_transaction(*env.store, [&](store::StoreTx& s) { return s.set_setting(key, value); });
    };
}

// Eight jobs are started at once, and each counts itself in and out of its transaction body. If
// the runner let two bodies overlap, the highest count would pass 1.
TEST(StoreJobs, BodiesOfConcurrentJobsNeverOverlap) {
    WalletFixture w;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    constexpr int kJobs = 8;
    std::vector<std::future<std::expected<void, WalletError>>> futures;
    for (int i = 0; i < kJobs; ++i) {
        auto step = [&inside, &most, i](const WalletEnv& env) {
            // Even jobs write and odd ones read, so the check covers writers against readers and
            // not just writers among themselves.
            const bool write = i % 2 == 0;
            auto body = [&](store::StoreTx& s) -> store::StoreResult<void> {
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum to now unless another thread has stored a higher one. A
                // failed exchange loads the current value into seen, so the loop ends as soon as
                // most is at least now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // The pause keeps each body open long enough for an overlap to show. Without it
                // the bodies could miss each other by luck.
                std::this_thread::sleep_for(15ms);
                store::StoreResult<void> r{};
                if (write) {
                    r = s.set_setting("job." + std::to_string(i), "1");
                } else if (auto g = s.get_setting("x"); !g) {
                    r = std::unexpected(g.error());
                }
                // Errors are kept in r instead of being returned early, so this line is reached on
                // each path. A skipped decrement would make the following jobs look like an
                // overlap.
                --inside;
                return r;
            };
            return write ? write_transaction(*env.store, body) : read_transaction(*env.store, body);
        };
        futures.push_back(
            boost::asio::co_spawn(w.runtime->executor(), run_store_job(w.env, step), boost::asio::use_future));
    }
    // All jobs must have ended before the maximum is read, and get() waits for each in turn.
    for (auto& f : futures) EXPECT_TRUE(f.get().has_value());
    EXPECT_EQ(most.load(), 1);
    for (int i = 0; i < kJobs; i += 2) EXPECT_EQ(setting(*w.env->store, "job." + std::to_string(i)), "1");
}

// An exception that leaves a transaction body is reported as a failed task, and the store then
// refuses further work, because nobody can say what state the body left it in. Reopening the
// wallet gives a usable store again.
TEST(StoreJobs, ThrowingBodyFailsTheTaskAndLeavesTheStoreUnusableUntilReopened) {
    WalletFixture w;
    auto step = [](const WalletEnv& env) -> std::expected<int, store::StoreError> {
        return write_transaction(*env.store, [](store::StoreTx& s) -> store::StoreResult<int> {
            (void)s.set_setting("half.done", "1");
            // Thrown after a write inside the open transaction, so there is something half done
            // that must not be kept.
            throw std::runtime_error("boom");
        });
    };
    auto r = w.run(run_store_job(w.env, step));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), WalletErrorKind::Task);
    EXPECT_EQ(r.error().message(), "blocking wallet task did not complete");

    // Every later step of this open wallet reports the unusable store.
    for (int i = 0; i < 2; ++i) {
        // Asked twice to show that the refusal lasts and is not used up by the first step that
        // meets it.
        auto later = w.run(run_store_job(w.env, [](const WalletEnv& env) { return db_tasks::read_summary(env); }));
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().message(), "wallet database operation failed");
        ASSERT_NE(later.error().store_error(), nullptr);
        EXPECT_EQ(later.error().store_error()->kind, store::StoreErrorKind::Poisoned);
        EXPECT_EQ(later.error().chain(),
                  "wallet database operation failed: store is unusable after a panic in another thread");
    }

    w.reopen();
    // The setting written before the throw is gone, so the transaction was rolled back and not
    // committed.
    EXPECT_EQ(setting(*w.env->store, "half.done"), std::nullopt);
    EXPECT_TRUE(w.run(run_store_job(w.env, put("after", "1"))).has_value());
}

// The counterpart of the test above: here no transaction was open when the step threw, so the
// store is not marked unusable and the next write goes through without reopening.
TEST(StoreJobs, ThrowOutsideATransactionFailsOnlyItsOwnTask) {
    WalletFixture w;
    auto r = w.run(run_store_job(w.env, [](const WalletEnv&) -> std::expected<int, WalletError> {
        throw std::logic_error("no transaction here");
    }));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), WalletErrorKind::Task);
    EXPECT_TRUE(w.run(run_store_job(w.env, put("next", "1"))).has_value());
}

// Cancelling the caller ends its wait, not the job. The body is held in the middle of its
// transaction by two promises, so the cancellation is certain to come while it runs.
TEST(StoreJobs, CancelledCallerDoesNotUndoACommitThatHappens) {
    WalletFixture w;
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be copied, which a plain one cannot, so the step that captures it can be
    // copied too.
    auto release_f = release.get_future().share();
    auto step = [&entered, release_f](const WalletEnv& env) {
        return write_transaction(*env.store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            entered.set_value();
            release_f.wait();
            return s.set_setting("committed.anyway", "yes");
        });
    };
    boost::asio::cancellation_signal signal;
    auto fut = boost::asio::co_spawn(w.runtime->executor(), run_store_job(w.env, step),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    entered.get_future().wait();
    std::promise<void> emitted;
    // A cancellation signal is not thread-safe, so it is emitted on the runtime's executor and not
    // from the test thread.
    boost::asio::post(w.runtime->executor(), [&] {
        signal.emit(boost::asio::cancellation_type::terminal);
        emitted.set_value();
    });
    // The posted handler refers to locals of this test, so the test waits until it has run.
    emitted.get_future().wait();
    // This returns while the body is still blocked on release, which shows that the caller does
    // not wait for the job. A caller that sees this error therefore cannot conclude that nothing
    // was written.
    auto r = fut.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), WalletErrorKind::Task);
    EXPECT_EQ(r.error().chain(), "blocking wallet task did not complete: the task was cancelled");

    release.set_value();
    // The job runs on and commits; a second connection sees the row.
    auto other = w.second_connection();
    std::optional<std::string> seen;
    // Nothing signals the commit to this thread any more, so the test polls for up to 200 times 10
    // ms, about two seconds, and stops at the first sight of the row.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = setting(*other, "committed.anyway");
        if (!seen) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(seen, "yes");
}

TEST(StoreJobs, FailedCommitLeavesNothingBehind) {
    WalletFixture w;
    // A deferred foreign-key violation is only found by COMMIT.
    auto step = [](const WalletEnv& env) {
        return write_transaction(*env.store, [](store::StoreTx& s) -> store::StoreResult<void> {
            if (auto r = s.set_setting("before.commit", "1"); !r) return r;
            // With the foreign-key check deferred, the insert below succeeds as a statement
            // although neither transaction 4242 nor that contact exists. The violation then
            // surfaces at COMMIT, when the body has already returned success.
            if (auto r = store::testing::exec_sql(s, "PRAGMA defer_foreign_keys = ON"); !r) return r;
            return store::testing::exec_sql(
                s, "INSERT INTO contact_transactions (tx_id, contact_id) VALUES (4242, x'00')");
        });
    };
    auto r = w.run(run_store_job(w.env, step));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "wallet database operation failed");
    ASSERT_NE(r.error().store_error(), nullptr);
    EXPECT_EQ(r.error().store_error()->kind, store::StoreErrorKind::Database);
    // Read through a second connection, so the answer comes from what was committed and not from
    // anything the first connection still holds.
    EXPECT_EQ(setting(*w.second_connection(), "before.commit"), std::nullopt);
    // The connection is back in autocommit mode and takes the next write.
    EXPECT_TRUE(w.run(run_store_job(w.env, put("later", "1"))).has_value());
    EXPECT_EQ(setting(*w.env->store, "later"), "1");
}

TEST(StoreJobs, CommitRefusedForAFullFileLeavesNothingBehind) {
    WalletFixture w;
    const std::string big(200'000, 'x');
    auto step = [&big](const WalletEnv& env) {
        return write_transaction(*env.store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            // SQLite does not set this limit below the current size of the file, so 1 means that
            // the file may not grow at all. A value of 200,000 bytes needs new pages and cannot be
            // stored.
            if (auto r = store::testing::exec_sql(s, "PRAGMA max_page_count = 1"); !r) return r;
            return s.set_setting("too.big", big);
        });
    };
    auto r = w.run(run_store_job(w.env, step));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "wallet database operation failed");
    // The page limit belongs to the connection and not to the file, so reopening also removes it.
    w.reopen();
    EXPECT_EQ(setting(*w.env->store, "too.big"), std::nullopt);
}

// The frame decides between commit and rollback: a read transaction is rolled back even when its
// body succeeds, and a write transaction is committed only when its body does.
TEST(StoreJobs, ReadBodyNeverCommitsAndWriteBodyErrorRollsBack) {
    WalletFixture w;
    auto read = read_transaction(*w.env->store, [](store::StoreTx& s) -> store::StoreResult<int> {
        // The write itself succeeds inside the read transaction, and the body returns 41 normally.
        // The setting is gone afterwards only because the frame does not commit.
        if (auto r = s.set_setting("read.wrote", "1"); !r) return std::unexpected(r.error());
        return 41;
    });
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, 41);
    EXPECT_EQ(setting(*w.env->store, "read.wrote"), std::nullopt);

    // This body returns a WalletError instead of a store error, and the frame hands it on
    // unchanged. Store errors are wrapped by the body itself.
    auto failed = write_transaction(*w.env->store, [](store::StoreTx& s) -> std::expected<void, WalletError> {
        if (auto r = s.set_setting("a", "1"); !r) return std::unexpected(WalletError(r.error()));
        if (auto r = s.set_setting("b", "2"); !r) return std::unexpected(WalletError(r.error()));
        // Both writes have succeeded by now, so it is the returned error that undoes them,
        // together.
        return std::unexpected(WalletError::unknown_transaction(9));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "transaction 9 does not exist");
    EXPECT_EQ(setting(*w.env->store, "a"), std::nullopt);
    EXPECT_EQ(setting(*w.env->store, "b"), std::nullopt);

    // A body that runs no statement is fine too, and its value is passed through.
    auto empty = write_transaction(*w.env->store, [](store::StoreTx&) -> store::StoreResult<int> { return 5; });
    EXPECT_EQ(empty.value_or(0), 5);
}

TEST(StoreJobs, LockedWalletFailsBeforeTheDatabase) {
    WalletFixture w;
    // An environment without a store is what a locked wallet looks like to the runner. The step
    // must not be entered, as it would have no store to work on.
    w.env->store.reset();
    auto r = w.run(run_store_job(w.env, [](const WalletEnv& env) { return db_tasks::read_last_scanned(env); }));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "wallet is locked");
}

TEST(StoreJobs, StepRunsOnTheBlockingPoolInTheCallersSpan) {
    WalletFixture w;
    std::vector<store::LogEvent> events;
    std::mutex mu;
    // The step logs from a thread of the blocking pool, so the list needs a lock.
    store::set_log_sink([&](const store::LogEvent& e) {
        std::lock_guard lock(mu);
        events.push_back(e);
    });
    auto op = [&]() -> boost::asio::awaitable<std::string> {
        // The span is opened in the calling coroutine, while the event is logged on another
        // thread. It can only carry the span if the runner takes the span along with the step.
        SpanGuard span("balance", {{"wallet", "w1"}});
        auto r = co_await run_store_job(w.env, [](const WalletEnv&) -> std::expected<std::string, WalletError> {
            log_event(store::LogLevel::Debug, "test", "inside");
            char name[32] = {};
            // Linux limits a thread name to 15 characters and a terminator. "korvo-blocking" has
            // 14 and so comes back whole.
            pthread_getname_np(pthread_self(), name, sizeof name);
            return std::string(name);
        });
        co_return r.value_or("");
    };
    EXPECT_EQ(w.run(op()), "korvo-blocking");
    store::set_log_sink({});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].spans, (std::vector<log::EventSpan>{{"balance", {{"wallet", "w1"}}}}));
}

// Two operations side by side on both workers, each stopping again and again
// (store jobs, timers, hops to the blocking pool and back): every event of
// each is in its own span and nothing else, whichever thread it ran on, and
// no span stays behind on a thread.
TEST(StoreJobs, AnOperationsSpanFollowsItAcrossWaitsAndThreads) {
    WalletFixture w;
    std::vector<store::LogEvent> events;
    std::mutex mu;
    store::set_log_sink([&](const store::LogEvent& e) {
        std::lock_guard lock(mu);
        events.push_back(e);
    });
    // The name is taken by value, so the coroutine keeps its own copy across all its waits.
    auto op = [&](std::string name) -> boost::asio::awaitable<void> {
        auto ex = co_await boost::asio::this_coro::executor;
        log_event(store::LogLevel::Info, "test", "before", {{"op", name}});
        {
            SpanGuard span(name, {{"wallet", name}});
            for (int i = 0; i < 20; ++i) {
                // Named: a temporary with a capture that owns memory, made
                // inside the awaited call, is destroyed twice by this
                // compiler's coroutines.
                auto step = [name](const WalletEnv&) -> std::expected<void, WalletError> {
                    log_event(store::LogLevel::Debug, "test", "in job", {{"op", name}});
                    return {};
                };
                co_await run_store_job(w.env, std::move(step));
                // A timer of 0 ms still suspends the coroutine, so the other operation can run on
                // this thread in between.
                boost::asio::steady_timer t(ex, 0ms);
                co_await t.async_wait(boost::asio::use_awaitable);
                log_event(store::LogLevel::Debug, "test", "after wait", {{"op", name}});
                // From here the coroutine itself runs on the blocking pool, until the post to ex
                // below brings it back to a worker.
                co_await boost::asio::post(w.runtime->blocking_executor(), boost::asio::use_awaitable);
                log_event(store::LogLevel::Debug, "test", "on the pool", {{"op", name}});
                co_await boost::asio::post(ex, boost::asio::use_awaitable);
                // Opened last in each round and closed at its end, so the next round must start
                // with the outer span alone.
                SpanGuard inner("get_tip", {{"node", "configured node"}});
                log_event(store::LogLevel::Debug, "test", "inner", {{"op", name}});
            }
            // The field is added to the span that is already open. Only events logged after this
            // line show it, so "recorded" is the one message with two fields.
            span.record({"tx_id", 7});
            log_event(store::LogLevel::Info, "test", "recorded", {{"op", name}});
        }
        log_event(store::LogLevel::Info, "test", "after", {{"op", name}});
    };
    auto a = boost::asio::co_spawn(w.runtime->executor(), op("a"), boost::asio::use_future);
    auto b = boost::asio::co_spawn(w.runtime->executor(), op("b"), boost::asio::use_future);
    a.get();
    b.get();
    // A new operation runs once both others are done. It opens no span, so a span left behind on a
    // thread would show up in its event.
    w.run([&]() -> boost::asio::awaitable<void> {
        log_event(store::LogLevel::Info, "test", "later", {{"op", "none"}});
        co_return;
    }());
    store::set_log_sink({});
    // Each operation logs "before" and "after", four events in each of 20 rounds and one
    // "recorded", which is 83. Two operations and the "later" event make 167.
    ASSERT_EQ(events.size(), 2u * (2 + 20 * 4 + 1) + 1);
    for (const auto& e : events) {
        const std::string op = e.fields.at(0).value;
        if (e.message == "before" || e.message == "after" || e.message == "later") {
            EXPECT_TRUE(e.spans.empty()) << op << " " << e.message;
            continue;
        }
        ASSERT_FALSE(e.spans.empty()) << op << " " << e.message;
        // Index 0 is the outermost span. Its name must match the operation that the event names in
        // its own first field, which would fail if the two operations mixed.
        EXPECT_EQ(e.spans[0].name, op) << e.message;
        const std::vector<log::Field> opened = {{"wallet", op}};
        const std::vector<log::Field> recorded = {{"wallet", op}, {"tx_id", "7"}};
        EXPECT_EQ(e.spans[0].fields, e.message == "recorded" ? recorded : opened) << op << " " << e.message;
        // Only "inner" is logged inside a second span. Any other event with two would mean that
        // get_tip had outlived its round.
        EXPECT_EQ(e.spans.size(), e.message == "inner" ? 2u : 1u) << op << " " << e.message;
    }
}

// Store jobs run one at a time, so while the first is blocked in its body the second can only be
// queued. The shutdown must let the first finish and commit, and must drop the second without
// starting it.
TEST(StoreJobs, ShutdownDropsQueuedJobsUnstartedAndLetsRunningOnesFinish) {
    auto runtime = std::make_shared<TaskRuntime>(1);
    WalletFixture w(runtime);
    std::promise<void> entered;
    std::promise<void> release;
    auto release_f = release.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<bool> queued_ran{false};
    auto blocker = boost::asio::co_spawn(
        runtime->executor(),
        run_store_job(w.env,
                      [&entered, &finished, release_f](const WalletEnv& env) -> std::expected<void, store::StoreError> {
                          entered.set_value();
                          release_f.wait();
                          auto r = write_transaction(*env.store,
                                                     [](store::StoreTx& s) { return s.set_setting("ran", "1"); });
                          // Set only if the write succeeded, so the flag stands for a completed
                          // commit during the shutdown and not just for the end of the wait.
                          finished = r.has_value();
                          return r;
                      }),
        boost::asio::use_future);
    entered.get_future().wait();
    auto queued =
        boost::asio::co_spawn(runtime->executor(),
                              run_store_job(w.env,
                                            [&queued_ran](const WalletEnv&) -> std::expected<int, WalletError> {
                                                queued_ran = true;
                                                return 2;
                                            }),
                              boost::asio::use_future);
    // Gives the second job time to reach the queue before the shutdown begins.
    std::this_thread::sleep_for(50ms);
    // The shutdown waits for the running job, and that job waits for this thread, so calling it
    // here directly would block for ever.
    std::thread stopper([&] { runtime->shutdown(); });
    // The running job is let go only once the shutdown has stopped the pool,
    // however late the stopper thread gets to it.
    auto& blocking = static_cast<boost::asio::io_context&>(
        boost::asio::query(runtime->blocking_executor(), boost::asio::execution::context));
    // The limit turns a shutdown that never stops the pool into a failed check instead of a test
    // that hangs.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!blocking.stopped() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    EXPECT_TRUE(blocking.stopped());
    release.set_value();
    // Joining means that shutdown() has returned, so the flags below are final.
    stopper.join();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(queued_ran.load());
    EXPECT_EQ(setting(*w.second_connection(), "ran"), "1");
    (void)blocker;
    (void)queued;
}

// Shut down from one of its own jobs, the runtime ends on a helper thread;
// a shutdown from outside that comes meanwhile returns only once every
// thread of the runtime has ended, that job's included (the application
// exits right after it).
TEST(StoreJobs, AShutdownFromOutsideWaitsForOneBegunInsideTheRuntime) {
    auto runtime = std::make_shared<TaskRuntime>(1);
    std::promise<void> begun;
    std::promise<void> release;
    auto release_f = release.get_future().share();
    std::atomic<bool> finished{false};
    // The job runs on a thread of the runtime it shuts down. The inner call must return without
    // waiting for that thread, or begun would never be set.
    boost::asio::post(runtime->blocking_executor(), [&runtime, &begun, &finished, release_f] {
        runtime->shutdown();
        begun.set_value();
        release_f.wait();
        finished = true;
    });
    begun.get_future().wait();
    // The test thread is about to block in shutdown(), so another one has to let the job go.
    // Whichever of the two comes first, the outer call may return only after finished is set.
    std::thread releaser([&release] { release.set_value(); });
    runtime->shutdown();
    EXPECT_TRUE(finished.load()) << "the shutdown returned while a thread of the runtime still ran";
    releaser.join();
}

// The 2^32 possible draws are spread evenly over a range that starts at 1,048,576 and holds
// 0x7EF00000 values. The lowest draw gives the start, the highest gives the last value, one below
// 2,130,706,432, and the middle draw 0x80000000 gives the start plus half the length,
// 1,065,877,504.
TEST(OutputKeyStart, MapsTheDrawOntoTheRange) {
    EXPECT_EQ(output_key_start(0), 1'048'576u);
    EXPECT_EQ(output_key_start(0xFFFFFFFFu), 2'130'706'431u);
    EXPECT_EQ(output_key_start(0x80000000u), 1'048'576u + 0x7EF00000u / 2);
}

// A second process holds the write lock: the write step waits for the busy
// time-out, fails with the store error, writes nothing, and works once the
// lock is released.
TEST(StoreJobs, WriteStepFailsWhileAnotherProcessHoldsTheWriteLock) {
    WalletFixture w;
    const auto out = w.dir.path() / "sqlite3.out";
    // The pipe only carries input to the child, so its output goes to a file that the test can
    // read. The sqlite3 command-line tool must be installed.
    const std::string cmd = "sqlite3 -batch '" + w.file.string() + "' > '" + out.string() + "' 2>&1";
    FILE* child = ::popen(cmd.c_str(), "w");
    ASSERT_NE(child, nullptr);
    // BEGIN IMMEDIATE takes the write lock straight away instead of at the first write. The shell
    // works through its input in order, so the printed word comes after that statement.
    std::fputs("BEGIN IMMEDIATE;\n.print locked\n", child);
    // Without the flush the commands could stay in this process's buffer, and the child would
    // never see them.
    std::fflush(child);
    bool locked = false;
    // Waits up to 500 times 10 ms, five seconds, for the word to appear in the child's output.
    for (int i = 0; i < 500 && !locked; ++i) {
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        locked = text.find("locked") != std::string::npos;
        if (!locked) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(locked) << "sqlite3 did not take the lock";

    const auto started = std::chrono::steady_clock::now();
    auto r = w.run(run_store_job(w.env, put("while.locked", "1")));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "wallet database operation failed");
    ASSERT_NE(r.error().store_error(), nullptr);
    EXPECT_EQ(r.error().store_error()->kind, store::StoreErrorKind::Database);
    // The step must have waited for the lock. An immediate refusal would give the same error but
    // fail here.
    EXPECT_GE(waited, 4s);

    std::fputs("ROLLBACK;\n.quit\n", child);
    ::pclose(child);
    EXPECT_EQ(setting(*w.env->store, "while.locked"), std::nullopt);
    // The same write now succeeds on the same open wallet, so the time-out did not leave the store
    // unusable as a throwing body does.
    EXPECT_TRUE(w.run(run_store_job(w.env, put("while.locked", "1"))).has_value());
    EXPECT_EQ(setting(*w.second_connection(), "while.locked"), "1");
}

}  // namespace
}  // namespace korvo::wallet

namespace korvo::wallet {
namespace {
// The job is stopped in its body before it touches the database, and the wallet drops its store in
// the meantime. The job must hold a share of the store of its own, or the write below would have
// nothing to write to.
TEST(StoreJobs, JobKeepsTheStoreItWasGivenWhenTheWalletLocks) {
    testing::WalletFixture w;
    std::promise<void> entered;
    std::promise<void> release;
    auto release_f = release.get_future().share();
    auto fut = boost::asio::co_spawn(
        w.runtime->executor(),
        run_store_job(w.env,
                      [&entered, release_f](const WalletEnv& env) -> std::expected<void, errors::WalletError> {
                          entered.set_value();
                          release_f.wait();
                          return db_tasks::write_minimum_confirmations(env, 12);
                      }),
        boost::asio::use_future);
    entered.get_future().wait();
    auto file = w.file;
    w.env->store.reset();  // the wallet is locked while the job runs
    release.set_value();
    EXPECT_TRUE(fut.get().has_value());
    // The wallet's own store pointer is empty by now, so the file is opened afresh to look at the
    // result.
    auto again = testing::open_db(file);
    // The number 12 was written through db_tasks and is stored as text, hence the comparison with
    // "12".
    auto v = read_transaction(*again, [](store::StoreTx& s) { return s.get_setting("wallet.minimum_confirmations"); });
    EXPECT_EQ(v.value(), "12");
}

TEST(StoreJobs, StepOwnsItsMovedInArguments) {
    testing::WalletFixture w;
    std::string text(100, 'p');
    // The string is moved into the step, so the memory that is wiped is the step's own and not the
    // caller's. The lambda has to be mutable to change it. Wiping overwrites the characters and
    // leaves the length at 100.
    auto r = w.run(run_store_job(
        w.env, [t = std::move(text)](const WalletEnv&) mutable -> std::expected<std::size_t, errors::WalletError> {
            crypto::wipe(t.data(), t.size());
            return t.size();
        }));
    EXPECT_EQ(r.value_or(0), 100u);
}
}  // namespace
}  // namespace korvo::wallet
