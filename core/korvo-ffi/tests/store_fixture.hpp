#pragma once
// An in-memory application secret store with failure injection, a virtual
// clock and a sleeper that advances it, and a log capture.
#include "korvo/log/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvo/crypto/random.hpp"
#include "korvo/ffi/runtime.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi::testing {

class MemoryStore {
  public:
    std::map<std::string, std::string> items;
    std::set<std::string> fail_get, fail_set, fail_delete;
    std::set<std::string> lie_set;                   // set stores the value but reports a failure
    bool keep_nothing = false;                       // set reports success but stores nothing
    std::optional<int> crash_after;                  // calls after this many fail and change nothing
    std::vector<std::string> calls;                  // "get NAME", "set NAME", "delete NAME"
    std::function<void(const std::string&)> on_set;  // runs inside a set, before it lands

    AppSecretStore port() {
        return AppSecretStore(
            [this](std::string name) {
                std::lock_guard lock(mu_);
                if (!step("get " + name) || fail_get.count(name)) return SecretReply::failure();
                auto it = items.find(name);
                return SecretReply::success(it == items.end() ? std::nullopt : std::optional(it->second));
            },
            [this](std::string name, std::string value) {
                std::function<void(const std::string&)> hook;
                {
                    std::lock_guard lock(mu_);
                    if (!step("set " + name) || fail_set.count(name)) return SecretReply::failure();
                    hook = on_set;
                }
                if (hook) hook(name);
                std::lock_guard lock(mu_);
                if (!keep_nothing) items[name] = std::move(value);
                return lie_set.count(name) ? SecretReply::failure() : SecretReply::success();
            },
            [this](std::string name) {
                std::lock_guard lock(mu_);
                if (!step("delete " + name) || fail_delete.count(name)) return SecretReply::failure();
                items.erase(name);
                return SecretReply::success();
            });
    }

    bool has(const std::string& name) const { return items.count(name) != 0; }
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

  private:
    bool step(std::string call) {
        calls.push_back(std::move(call));
        if (!crash_after) return true;
        if (*crash_after <= 0) return false;
        --*crash_after;
        return true;
    }
    std::mutex mu_;
};

class ManualClock final : public crypto::Clock {
  public:
    crypto::TimePoint now() const override { return crypto::TimePoint::from_nanos(ns.load()); }
    std::atomic<std::int64_t> ns{1'700'000'000'000'000'000};
};

/// Records every wait and moves the virtual clock on by it.
class VirtualSleeper final : public Sleeper {
  public:
    explicit VirtualSleeper(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) override {
        {
            std::lock_guard lock(mu);
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
            clock_->ns += d.count();
        }
        co_return;
    }
    std::vector<std::chrono::seconds> take() {
        std::lock_guard lock(mu);
        auto out = std::move(waits);
        waits.clear();
        return out;
    }
    std::mutex mu;
    std::vector<std::chrono::seconds> waits;

  private:
    std::shared_ptr<ManualClock> clock_;
};

/// Runs one coroutine to its end on a loop of its own.
template <typename T>
T run_coro(boost::asio::awaitable<T> a) {
    boost::asio::io_context ctx;
    auto f = boost::asio::co_spawn(ctx, std::move(a), boost::asio::use_future);
    ctx.run();
    return f.get();
}

/// A loop on a thread of its own, for coroutines that run side by side.
class Loop {
  public:
    Loop() : guard_(ctx.get_executor()), thread_([this] { ctx.run(); }) {}
    ~Loop() {
        guard_.reset();
        thread_.join();
    }
    template <typename T>
    std::future<T> spawn(boost::asio::awaitable<T> a) {
        return boost::asio::co_spawn(ctx, std::move(a), boost::asio::use_future);
    }
    boost::asio::io_context ctx;

  private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

/// Weak key parameters keep the tests fast.
inline keychain::KdfParams weak_params() {
    return {.memory_kib = 8, .iterations = 1, .parallelism = 1, .allow_weak = true};
}

/// Captures what the core logs while it lives, one line per event.
class LogCapture {
  public:
    LogCapture()
        : previous_(korvo::log::set_sink([this](const korvo::log::Event& e) {
              std::lock_guard lock(mu_);
              lines_.push_back(korvo::log::line_of(e));
          })) {}
    ~LogCapture() { korvo::log::set_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool contains(std::string_view text) const {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    korvo::log::Sink previous_;
};

}  // namespace korvo::ffi::testing
