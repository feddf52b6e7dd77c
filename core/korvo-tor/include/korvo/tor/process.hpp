#pragma once
// Tor as a child process: its working files, the start, and the supervisor
// task that follows the bootstrap, enforces its deadlines, publishes the
// onion service, executes the handle's commands and stops Tor.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/tor/control.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/tor/watch.hpp"

namespace korvo::tor {

using Duration = std::chrono::steady_clock::duration;

struct TorDeadlines {
    Duration control_port_wait{std::chrono::seconds(30)};
    Duration control_timeout{std::chrono::seconds(15)};
    Duration stall{std::chrono::seconds(120)};
    Duration bootstrap{std::chrono::seconds(300)};
    Duration cold_stall{std::chrono::seconds(180)};
    Duration cold_bootstrap{std::chrono::seconds(600)};
    Duration publish{std::chrono::seconds(180)};
    /// After the first directory stored the onion's descriptor, how long the
    /// other uploads Tor began may go unanswered before the onion counts as
    /// published all the same.
    Duration publish_settle{std::chrono::seconds(30)};
    Duration exit_wait{std::chrono::seconds(5)};
    Duration listener_check{std::chrono::seconds(3)};
};

/// The uploads of one onion service's descriptors that Tor began since the
/// service was added, and the directories' answers. Tor stores a descriptor
/// at several directories and a paying wallet asks any of them, so the
/// service is settled only once a directory stored it and every upload Tor
/// began was answered (stored or refused); the first stored copy alone
/// leaves the others still on their way.
class OnionUploads {
  public:
    void began(std::string_view directory);
    /// A directory's answer to an upload; `stored` when it kept the descriptor.
    /// An answer from a directory with no upload open (its begin went unseen)
    /// closes nothing, and a stored copy there still counts.
    void answered(std::string_view directory, bool stored);
    bool any_stored() const noexcept { return stored_; }
    bool settled() const noexcept { return stored_ && open_.empty(); }
    /// The uploads still unanswered.
    std::size_t open() const noexcept;

  private:
    std::map<std::string, unsigned, std::less<>> open_;
    bool stored_{false};
};

struct TorConfig {
    std::string tor_program;
    std::string tor_folder;
    std::optional<std::string> library_folder;
    TorDeadlines deadlines;
};

enum class TorFailureKind : std::uint8_t { Missing, Start, Network, Clock, Listener, Stopped, Publish, Keys };
std::string_view name(TorFailureKind k) noexcept;

struct TorFailure {
    TorFailureKind kind{TorFailureKind::Start};
    std::string detail;  // at most 300 characters
    static TorFailure make(TorFailureKind kind, std::string_view detail);
    /// "tor failed (<kind>): <detail>"
    std::string message() const;
    bool operator==(const TorFailure&) const = default;
};

struct PhaseStopped {
    bool operator==(const PhaseStopped&) const = default;
};
struct PhaseBootstrapping {
    std::string tag;
    std::uint8_t progress{0};
    bool operator==(const PhaseBootstrapping&) const = default;
};
struct PhaseReady {
    bool operator==(const PhaseReady&) const = default;
};
struct PhasePublishing {
    bool operator==(const PhasePublishing&) const = default;
};
struct PhasePublished {
    OnionAddress service;
    bool operator==(const PhasePublished&) const = default;
};
struct PhaseFailed {
    TorFailure failure;
    bool operator==(const PhaseFailed&) const = default;
};
using TorPhase =
    std::variant<PhaseStopped, PhaseBootstrapping, PhaseReady, PhasePublishing, PhasePublished, PhaseFailed>;

/// `Stopped` and `Failed` give their failure; every other phase none.
std::optional<TorFailure> status_failure(const TorPhase& phase);
/// Ready, publishing or published.
bool carries_traffic(const TorPhase& phase) noexcept;

using TorResult = std::expected<void, TorFailure>;
using ReplyChannel1 = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, TorResult)>;

/// The one-shot answer of a command; a command dropped unanswered closes
/// it, so that its sender learns that Tor stopped.
class CommandReply {
  public:
    CommandReply() = default;
    explicit CommandReply(std::shared_ptr<ReplyChannel1> ch) : ch_(std::move(ch)) {}
    CommandReply(CommandReply&& o) noexcept : ch_(std::move(o.ch_)), sent_(o.sent_) { o.ch_.reset(); }
    CommandReply& operator=(CommandReply&& o) noexcept {
        if (this != &o) {
            finish();
            ch_ = std::move(o.ch_);
            sent_ = o.sent_;
            o.ch_.reset();
        }
        return *this;
    }
    ~CommandReply() { finish(); }
    void send(TorResult r) {
        if (!ch_ || sent_) return;
        boost::system::error_code ec;
        sent_ = ch_->try_send(ec, std::move(r));
    }

  private:
    void finish() {
        if (ch_ && !sent_) ch_->close();
    }
    std::shared_ptr<ReplyChannel1> ch_;
    bool sent_{false};
};

namespace command {
struct Refresh {
    bool network_changed{false};
};
struct NetworkOff {};
struct AddOnion {
    crypto::SecretBytes<64> key;
    OnionAddress service;
    std::uint16_t port{0};
};
struct Stop {};
}  // namespace command

struct TorCommand {
    using Refresh = command::Refresh;
    using NetworkOff = command::NetworkOff;
    using AddOnion = command::AddOnion;
    using Stop = command::Stop;
    std::variant<Refresh, NetworkOff, AddOnion, Stop> what;
    CommandReply reply;
};
using CommandChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, TorCommand)>;

/// The shared SOCKS address of a running Tor.
class SocksSlot {
  public:
    std::optional<tcp::endpoint> get() const {
        std::lock_guard l(mu_);
        return value_;
    }
    void set(std::optional<tcp::endpoint> v) {
        std::lock_guard l(mu_);
        value_ = v;
    }

  private:
    mutable std::mutex mu_;
    std::optional<tcp::endpoint> value_;
};

/// The owner's side of one supervisor: commands, the phase and the SOCKS
/// address. Dropping the last handle stops Tor.
class TorHandle {
  public:
    TorHandle(std::shared_ptr<CommandChannel> commands, std::shared_ptr<Watch<TorPhase>> phase,
              std::shared_ptr<SocksSlot> socks)
        : commands_(std::move(commands)), phase_(std::move(phase)), socks_(std::move(socks)) {}
    ~TorHandle();
    TorHandle(const TorHandle&) = delete;
    TorHandle& operator=(const TorHandle&) = delete;

    boost::asio::awaitable<TorResult> refresh(bool network_changed);
    boost::asio::awaitable<TorResult> network_off();
    boost::asio::awaitable<TorResult> add_onion(crypto::SecretBytes<64> key, OnionAddress service, std::uint16_t port);
    /// Stops Tor and waits until it has exited (or was killed).
    boost::asio::awaitable<void> stop();

    Watch<TorPhase>& phase() noexcept { return *phase_; }
    std::shared_ptr<Watch<TorPhase>> phase_watch() const noexcept { return phase_; }
    std::optional<tcp::endpoint> socks_address() const { return socks_->get(); }
    std::shared_ptr<SocksSlot> socks_slot() const noexcept { return socks_; }

  private:
    boost::asio::awaitable<TorResult> send(decltype(TorCommand::what) what);
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<Watch<TorPhase>> phase_;
    std::shared_ptr<SocksSlot> socks_;
};

/// The most recent problem Tor wrote on either output pipe, shared by the two
/// output watches and the supervisor that launched them.
class LastTorProblem {
  public:
    std::optional<std::string> get() const {
        std::lock_guard l(mu_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard l(mu_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mu_;
    std::optional<std::string> text_;
};

namespace process {
/// Read buffer and longest kept line of an output watch.
inline constexpr std::size_t kOutputReadBuffer = 4096;
inline constexpr std::size_t kOutputLineLimit = 1024;

/// Reads one output pipe of Tor line by line until its end: each problem line
/// is logged and becomes the last problem. A line keeps its first 1024 bytes;
/// a line without a line feed before the end is never looked at. Owns the
/// pipe, and holds nothing of the supervisor.
boost::asio::awaitable<void> tor_output_watch(boost::asio::posix::stream_descriptor pipe,
                                              std::shared_ptr<LastTorProblem> last_tor_problem);

/// Starts the supervisor task on `executor` (file work on `blocking`).
std::shared_ptr<TorHandle> spawn(TorConfig config, boost::asio::any_io_executor executor,
                                 boost::asio::any_io_executor blocking);

/// The quoted form of a path in torrc.
std::expected<std::string, TorFailure> check_tor_path(std::string_view path);
/// The warning or error text of one line of Tor's output.
std::optional<std::string> problem_line(std::string_view line);
/// Waits until the phase lets traffic through and the slot holds an
/// address, bounded by the deadline (a passed deadline is "tor stopped"
/// unless the phase failed).
boost::asio::awaitable<std::expected<tcp::endpoint, TorFailure>> wait_for_socks(
    const TorHandle& handle, std::chrono::steady_clock::time_point deadline);
/// Halts the Tor an earlier run left on the folder (its files are read on `blocking`).
boost::asio::awaitable<void> halt_earlier_tor(const TorPaths& paths, Duration control_timeout,
                                              boost::asio::any_io_executor blocking);
}  // namespace process

namespace torrc {
/// The generated configuration for the folder and the wallet's process id.
std::expected<std::string, TorFailure> text(const TorPaths& paths, long process_id);
/// The first usable "PORT=" line of the control port file.
std::optional<tcp::endpoint> control_port_file_parse(std::string_view text);
}  // namespace torrc

}  // namespace korvo::tor
