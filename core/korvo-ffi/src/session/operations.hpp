#pragma once
// What a wallet's calls share while they run: the registry of running
// operation tasks, which a lock aborts, and the servers gate, which every
// operation holds shared and a server switch holds alone.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace korvo::ffi::session {

/// The running operation tasks of one wallet, each with the signal that
/// aborts it and the strand it runs on. Entries are made before a task
/// starts and dropped when it ends.
class OperationRegistry {
  public:
    struct Entry {
        std::shared_ptr<boost::asio::cancellation_signal> signal;
        boost::asio::any_io_executor strand;
        /// Answers the call as cancelled at once; the task stops at its
        /// next point of waiting and its own outcome is dropped.
        std::function<void()> answer_cancelled;
    };
    std::uint64_t begin(Entry e);
    void end(std::uint64_t id);
    /// Aborts every registered task: each stops at its next point of waiting.
    /// False when a task could not be aborted or answered; the others still are.
    bool abort_all();
    std::size_t running() const;

  private:
    mutable std::mutex mu_;
    std::uint64_t next_{0};
    std::map<std::uint64_t, Entry> tasks_;
};

/// A gate of many sharers or one holder, waited on without holding a thread.
/// A waiting holder goes before sharers that come after it.
class ServersGate {
  public:
    class Hold {
      public:
        Hold() = default;
        Hold(ServersGate* g, bool exclusive) : gate_(g), exclusive_(exclusive) {}
        Hold(Hold&& o) noexcept : gate_(o.gate_), exclusive_(o.exclusive_) { o.gate_ = nullptr; }
        Hold& operator=(Hold&&) = delete;
        ~Hold();

      private:
        ServersGate* gate_{nullptr};
        bool exclusive_{false};
    };
    boost::asio::awaitable<Hold> shared();
    boost::asio::awaitable<Hold> exclusive();

  private:
    bool try_shared();
    bool try_exclusive();
    std::mutex mu_;
    std::uint64_t sharers_{0};
    std::uint64_t holders_waiting_{0};
    bool held_{false};
};

/// How often a waiter of the gate looks again.
inline constexpr std::chrono::milliseconds kGatePoll{10};

}  // namespace korvo::ffi::session
