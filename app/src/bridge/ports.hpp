#pragma once
// Receive ports the core posts to from its own threads. Every message is
// copied (or, for a reply port, decoded) on the posting thread and queued for
// the UI thread, where handlers run. The queue is handed over in slices: a
// burst of thousands of messages costs the event loop one posted event per
// slice instead of one per message, and no slice runs its handlers for longer
// than `kSlice`, so painting and input go between them.
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "korvo/bridge/abi.h"

namespace korvo::app::bridge {

using Bytes = std::vector<std::uint8_t>;

/// One message of the handler port: an action number and its elements.
struct PortList {
    std::vector<std::int64_t> numbers;  ///< the leading integer elements
    std::vector<std::string> texts;     ///< the text elements that follow
};

class PortHub : public QObject {
    Q_OBJECT
  public:
    /// The hub of the thread that first asks for it (the UI thread).
    static PortHub& instance();

    /// A port whose handler runs for each message until the port is closed.
    std::int64_t open(std::function<void(const Bytes&)> handler);
    /// A port closed by its first message.
    std::int64_t openOnce(std::function<void(const Bytes&)> handler);
    /// What a reply port's decoder makes of the bytes on the posting thread:
    /// the step that hands the decoded value over, run on the UI thread.
    using Decoded = std::function<void()>;
    using Decoder = std::function<Decoded(const std::uint8_t* data, std::size_t len)>;
    /// A port closed by its first message, whose bytes `decode` reads on the
    /// thread that posts them (it must be safe to call there); only the step
    /// it returns runs on the UI thread, and not at all when the port was
    /// closed meanwhile.
    std::int64_t openReply(Decoder decode);
    void close(std::int64_t port);
    bool isOpen(std::int64_t port) const;

    /// The one port that receives callback invocations and drops.
    std::int64_t handlerPort();
    void setListHandler(std::function<void(PortList)> handler);

    /// The post function handed to the core; safe from any thread.
    static bool post(std::int64_t port, KorvoMessage* message);

    /// The application is closing (or no longer): a message for a port this
    /// hub opened and has closed since is taken and dropped, its bytes
    /// released, as the core drops every message once the application's
    /// runtime has shut down. While it runs, such a message is refused, so
    /// the core stops feeding a stream nobody reads (and says so).
    void setClosingDown(bool closing);

    /// Messages posted so far and messages handed to handlers (benchmarks).
    std::uint64_t posted() const noexcept { return posted_.load(); }

    /// The longest a slice of queued messages runs before the event loop
    /// gets its turn (a message's own handler is never cut).
    static constexpr std::chrono::milliseconds kSlice{4};

  private:
    PortHub() = default;
    bool accept(std::int64_t port, KorvoMessage* message);
    /// Queues a step for the UI thread, in the order of the posts.
    void enqueue(std::function<void()> step);
    /// Runs queued steps for at most one slice; what is left waits for the next turn.
    void drain();
    /// Posts one drain unless one is already posted; called with `queueMu_` held.
    bool claimDrainLocked();
    void deliver(std::int64_t port, Bytes bytes);
    void deliverDecoded(std::int64_t port, Decoded step);
    void deliverList(PortList list);

    struct Entry {
        std::function<void(const Bytes&)> handler;
        Decoder decode;
        bool once{false};
    };
    mutable std::mutex mu_;
    std::unordered_map<std::int64_t, Entry> ports_;
    std::int64_t next_{1};
    std::int64_t handlerPort_{0};
    bool closingDown_{false};
    std::function<void(PortList)> listHandler_;
    std::atomic<std::uint64_t> posted_{0};
    std::mutex queueMu_;
    std::deque<std::function<void()>> queue_;
    bool drainPosted_{false};
};

}  // namespace korvo::app::bridge
