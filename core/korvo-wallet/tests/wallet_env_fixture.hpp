#pragma once
// A real temporary wallet database with its environment: runtime, a clock
// the test sets, a seeded random source, and helpers to run coroutines.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "korvo-wallet-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class SetClock final : public crypto::Clock {
  public:
    explicit SetClock(std::int64_t secs) : secs_(secs) {}
    crypto::TimePoint now() const override { return {secs_.load(), 0}; }
    void set(std::int64_t s) { secs_ = s; }

  private:
    std::atomic<std::int64_t> secs_;
};

inline store::StoreKey test_key() {
    store::StoreKey k;
    for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<std::uint8_t>(3 + i);
    return k;
}

inline std::shared_ptr<store::WalletStore> open_db(const fs::path& file) {
    auto s = store::open_or_create(file, test_key());
    if (!s) {
        ADD_FAILURE() << "open failed: " << s.error().message();
        std::abort();
    }
    return std::make_shared<store::WalletStore>(std::move(*s));
}

/// One open wallet on a fresh database file.
struct WalletFixture {
    TempDir dir;
    fs::path file = dir.path() / "wallet.sqlite3";
    std::shared_ptr<TaskRuntime> runtime;
    std::shared_ptr<SetClock> clock = std::make_shared<SetClock>(1'800'000'000);
    std::shared_ptr<WalletEnv> env = std::make_shared<WalletEnv>();

    explicit WalletFixture(std::shared_ptr<TaskRuntime> rt = std::make_shared<TaskRuntime>(4))
        : runtime(std::move(rt)) {
        env->runtime = runtime;
        env->clock = clock;
        env->random = std::make_shared<LockedRandom>(std::make_shared<crypto::SeededRandom>(11));
        env->network = Network::Mainnet;
        env->store = open_db(file);
    }
    /// Closes the store and opens the file again (a new connection).
    void reopen() {
        env->store.reset();
        env->store = open_db(file);
    }
    /// A second, independent connection to the same file.
    std::shared_ptr<store::WalletStore> second_connection() const { return open_db(file); }

    /// Runs a coroutine on the runtime and waits for its value.
    template <typename T>
    T run(boost::asio::awaitable<T> aw) {
        auto fut = boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future);
        return fut.get();
    }
};

/// A stored output with the given fields.
inline store::WalletOutputRecord output(std::uint8_t tag, std::uint64_t amount, store::OutputStatus status,
                                        std::uint64_t height = 0, std::uint64_t lock_height = 0,
                                        std::uint8_t features = 0, std::optional<std::uint32_t> tx = std::nullopt,
                                        std::uint32_t account = 0) {
    store::WalletOutputRecord o;
    o.commitment.fill(0);
    o.commitment[0] = 0x08;
    o.commitment[1] = tag;
    o.commitment[2] = static_cast<std::uint8_t>(amount & 0xff);
    o.features = features;
    o.key_id = keychain::Identifier::from_path(3, {account, 0, tag, 0});
    o.account = account;
    o.amount = amount;
    o.status = status;
    o.height = height;
    o.lock_height = lock_height;
    o.tx_id = tx;
    return o;
}

/// Runs `body` in a write transaction of `store`, failing the test on error.
template <typename Body>
void seed(store::WalletStore& st, Body&& body) {
    auto r = write_transaction(st, [&](store::StoreTx& s) -> store::StoreResult<void> {
        body(s);
        return {};
    });
    ASSERT_TRUE(r.has_value()) << r.error().message();
}

#define KORVO_OK(expr)                                                   \
    ([&]() -> decltype(auto) {                                           \
        auto&& _r = (expr);                                              \
        if (!_r) ADD_FAILURE() << #expr << ": " << _r.error().message(); \
        return std::forward<decltype(_r)>(_r);                           \
    }())

}  // namespace korvo::wallet::testing
