// Crash safety on a real file: a child process runs write steps in a bounded
// loop and is killed with SIGKILL at random points; after every kill the file
// checks sound and each step is wholly present or wholly absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "korvo/store/wallet_store.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::RawDb;
using testing::TempDir;

SlateId slate_of(std::uint32_t id) {
    SlateId s{};
    for (int i = 0; i < 4; ++i) s[i] = static_cast<std::uint8_t>(id >> (8 * i));
    return s;
}

CommitmentBytes commitment_of(std::uint32_t id) {
    CommitmentBytes c{};
    c[0] = 0x09;
    for (int i = 0; i < 4; ++i) c[1 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    return c;
}

// One step: create a transaction with its output, marks and slate, point the
// setting at it, and delete the step before it.
StoreResult<void> step(StoreTx& tx) {
    auto prev = tx.get_setting("crash.current");
    if (!prev) return std::unexpected(prev.error());
    TxRecord r;
    r.direction = TxDirection::Outgoing;
    r.state = TxStatus::Sent;
    r.created_at = {1, 0};
    r.updated_at = {1, 0};
    auto id = tx.create_transaction(r);
    if (!id) return std::unexpected(id.error());
    WalletOutputRecord o;
    o.commitment = commitment_of(*id);
    o.key_id = KeyId::from_path(3, {0, 0, *id, 0});
    o.status = OutputStatus::Locked;
    o.tx_id = *id;
    if (auto e = tx.save_output(o); !e) return e;
    TxMarks m;
    m.local_cutoff = *id;
    if (auto e = tx.put_tx_marks(*id, m); !e) return e;
    if (auto e = tx.put_slate({slate_of(*id), SlateStage::S1, "legacy-v3", crypto::Bytes(512, 7)}); !e) return e;
    if (auto e = tx.set_setting("crash.current", std::to_string(*id)); !e) return e;
    if (*prev) {
        auto old = static_cast<std::uint32_t>(std::stoul(**prev));
        if (auto e = tx.delete_output(commitment_of(old)); !e) return e;
        if (auto e = tx.delete_transaction(old); !e) return e;
    }
    return {};
}

// Writes one byte to `progress` after each committed step, so the parent
// kills it at a point it chose in steps, not in milliseconds. Every other
// step commits without waiting for the disk: a killed program (unlike a
// power cut) loses no commit either way.
[[noreturn]] void child(const std::filesystem::path& path, int progress) {
    auto store = open_existing(path, testing::test_key());
    if (!store || !*store) _exit(2);
    for (int i = 0; i < 100000; ++i) {
        auto lock = (*store)->lock();
        if (!lock) _exit(3);
        auto tx = StoreTx::begin_write(*lock, i % 2 == 0 ? Durability::Synced : Durability::Deferred);
        if (!tx) _exit(4);
        if (!step(*tx)) _exit(5);
        if (!tx->commit()) _exit(6);
        const char done = 1;
        if (::write(progress, &done, 1) != 1) _exit(7);
    }
    _exit(0);
}

TEST(CrashTest, KilledWritersLeaveWholeStepsAndGrowingIds) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    {
        auto store = testing::open_store(path);
        testing::write(store, [](StoreTx& tx) { return tx.save_account({0, "default", 0}); });
    }
    std::mt19937 rng(20261216);
    // Each run lets the child commit some steps and kills it as soon as it
    // reports the last of them, somewhere in the work of the steps after.
    std::uniform_int_distribution<int> steps(1, 40);
    std::uint32_t last_seen = 0;
    int progressed = 0;
    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(progress[0]);
            child(path, progress[1]);
        }
        ::close(progress[1]);
        const int wanted = steps(rng);
        int committed = 0;
        char byte = 0;
        while (committed < wanted && ::read(progress[0], &byte, 1) == 1) ++committed;
        ::kill(pid, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "child failed with " << WEXITSTATUS(status);
        ASSERT_EQ(committed, wanted) << "the child ended before its steps";

        auto store = open_existing(path, testing::test_key());
        ASSERT_TRUE(store.has_value() && store->has_value()) << (store ? "absent" : store.error().message());
        {
            RawDb raw(path, SQLITE_OPEN_READONLY);
            EXPECT_EQ(raw.dump("PRAGMA quick_check"), "ok\n");
        }
        auto lock = (*store)->lock();
        auto tx = StoreTx::begin_read(*lock);
        auto current = tx->get_setting("crash.current");
        ASSERT_TRUE(current.has_value());
        if (!*current) continue;
        auto id = static_cast<std::uint32_t>(std::stoul(**current));
        // The step is whole: its transaction, output, marks and slate, and
        // nothing of the step it replaced.
        auto txs = tx->list_transactions(0);
        ASSERT_TRUE(txs.has_value());
        ASSERT_EQ(txs->size(), 1u);
        EXPECT_EQ((*txs)[0].id, id);
        auto outs = tx->list_outputs(0, std::nullopt);
        ASSERT_EQ(outs->size(), 1u);
        EXPECT_EQ((*outs)[0].tx_id, std::optional<std::uint32_t>(id));
        EXPECT_EQ(tx->get_tx_marks(id)->local_cutoff, std::optional<std::int64_t>(id));
        EXPECT_TRUE(tx->get_slate(slate_of(id), SlateStage::S1)->has_value());
        EXPECT_EQ(**tx->get_setting("store.last_transaction_id"), **current);
        // Every run committed at least one step, so the id moved on.
        EXPECT_GT(id, last_seen);
        if (id > last_seen) ++progressed;
        last_seen = id;
    }
    EXPECT_EQ(progressed, 25);
    // Ids never come back after the deletes: the next one is above all seen.
    auto store = testing::open_store(path);
    auto next = testing::write(store, [](StoreTx& tx) {
        TxRecord r;
        return tx.create_transaction(r);
    });
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, last_seen + 1);
}

}  // namespace
}  // namespace korvo::store
