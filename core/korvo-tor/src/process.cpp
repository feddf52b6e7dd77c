// The supervisor: one task per running Tor. The handle its caller holds is
// in handle.cpp.
#include "korvo/tor/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking.hpp"
#include "child.hpp"
#include "log.hpp"

namespace korvo::tor {

namespace sys = boost::system;
using namespace boost::asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using FK = TorFailureKind;

// --- the supervisor ------------------------------------------------------------------------

namespace {

// These inputs share one queue with the handle's commands and Tor's events. Small forwarding tasks
// fill the queue and `Supervisor::run` handles one input at a time, so no two inputs change its
// state at once.
struct EventsClosed {};
struct ChildExited {
    std::string status;
};
struct Wake {};
struct CommandsClosed {};
using Input = std::variant<TorCommand, EventItem, EventsClosed, ChildExited, Wake, CommandsClosed>;
using InputChannel = asio::experimental::concurrent_channel<void(sys::error_code, Input)>;

// Must be called right after the failing call. The callers store the result before they close or
// unlink, since those calls can overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

/// Writes the file next to its final name, syncs it and renames it into place.
std::error_code write_atomic(const std::filesystem::path& path, std::string_view text) {
    auto tmp = path;
    tmp += ".tmp";
    // The temporary name is in the same folder, so the rename stays within one file system.
    // O_TRUNC clears what an interrupted run may have left there.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so `done` advances by what was accepted. A signal
        // that interrupts it is no failure.
        auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto e = last_error();
            ::close(fd);
            ::unlink(tmp.c_str());
            return e;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto e = last_error();
        ::unlink(tmp.c_str());
        return e;
    }
    // Replaces an existing file in one step: a reader sees the old text or the whole new one, not
    // a half-written file.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto e = last_error();
        ::unlink(tmp.c_str());
        return e;
    }
    return {};
}

/// The folder and every missing parent are made owner-only; the folder
/// itself is set to 0700 also when it existed (parents that existed keep
/// their mode).
std::error_code make_private_folder(const std::filesystem::path& p) {
    std::filesystem::path at;
    // Walks down from the root: for /a/b/c it tries /, /a, /a/b and /a/b/c, and makes those that
    // are missing.
    for (const auto& part : p) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) == 0) {
            // The mode is not left to the umask.
            if (::chmod(at.c_str(), 0700) != 0) return last_error();
            continue;
        }
        if (errno != EEXIST) return last_error();
        // EEXIST is also what mkdir reports for a plain file of that name, so the type is checked.
        // stat follows links, so a link to a folder is accepted.
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) return last_error();
        if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    }
    if (::chmod(p.c_str(), 0700) != 0) return last_error();
    return {};
}

TimePoint deadline_after(TimePoint at, Duration d) {
    // The sum would overflow, as happens with a very large duration that means "no limit". The
    // deadline is then one day ahead, or `at` itself when less than a day of clock range is left.
    // The test for a positive `at` keeps the subtraction itself from overflowing.
    if (at.time_since_epoch().count() > 0 && d > TimePoint::max() - at) {
        auto day = std::chrono::seconds(86400);
        if (TimePoint::max() - at >= day) return at + day;
        return at;
    }
    return at + d;
}

// Runs one Tor from spawn to exit. `start` launches the process and sets up the control
// connection, then the loop in `run` takes inputs from one queue and updates the fields here. The
// phase and the SOCKS address go out through `phase` and `socks`, which the handle shares. Every
// way out of `run` goes through `finish`.
struct Supervisor : std::enable_shared_from_this<Supervisor> {
    TorConfig cfg;
    TorPaths paths;
    asio::any_io_executor ex, blocking;
    std::shared_ptr<CommandChannel> commands;
    std::shared_ptr<Watch<TorPhase>> phase;
    std::shared_ptr<SocksSlot> socks;
    // Shared with the output watches, which may outlive a step of the supervisor; output_failure
    // reads it.
    std::shared_ptr<LastTorProblem> last_tor_problem = std::make_shared<LastTorProblem>();
    std::shared_ptr<InputChannel> inputs;
    std::shared_ptr<asio::steady_timer> wake_timer;

    std::shared_ptr<Child> child;
    std::unique_ptr<ControlConnection> conn;
    std::shared_ptr<EventChannel> events;
    TimePoint spawned{};
    // Working copy of the configured deadlines; `run` puts the longer-named cold values in when no
    // earlier consensus is found.
    TorDeadlines d;

    // Bootstrap state.
    std::uint8_t progress{0};
    std::string tag;
    // Set once and not taken back. It decides which deadlines count, which kind a failure gets and
    // whether clock skew is fatal.
    bool bootstrapped{false};
    TimePoint stall_deadline{}, bootstrap_deadline{};
    struct Service {
        OnionAddress address;
        // Sequence number of Tor's reply to the command that added the service. Only upload events
        // with a higher number count, so late events of an earlier service with the same address
        // are ignored.
        std::uint64_t sequence{0};
        bool published{false};
        OnionUploads uploads{};
    };
    std::optional<Service> service;
    // Set only when Tor has bootstrapped and a service waits for its descriptor. Cleared when a
    // directory stores the descriptor, the service is replaced or the network is switched off.
    std::optional<TimePoint> publish_deadline;
    // Set once a directory stored the descriptor while other uploads are still open.
    std::optional<TimePoint> settle_deadline;
    bool network_off{false};
    // When the wake timer should fire and when it was set; shift_after_pause compares both with
    // the clock.
    TimePoint wake_at{}, wake_computed{};

    std::int64_t elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - spawned).count();
    }

    /// A detail that stands for Tor's output: its last problem line when it printed one.
    TorFailure output_failure(FK kind, std::string detail) {
        auto last = last_tor_problem->get();
        return TorFailure::make(kind, last ? *last : detail);
    }
    // The same event, such as Tor's exit, is a failed start before the bootstrap and a stop after
    // it.
    FK runtime_kind() const { return bootstrapped ? FK::Stopped : FK::Start; }

    TorPhase state_phase() const {
        // The phase is derived from the fields on each call, so the two cannot disagree. A service
        // added before the bootstrap still shows as bootstrapping.
        if (!bootstrapped) return PhaseBootstrapping{tag, progress};
        if (!service) return PhaseReady{};
        if (service->published) return PhasePublished{service->address};
        return PhasePublishing{};
    }

    template <class F>
    asio::awaitable<std::invoke_result_t<F&>> on_blocking(F f) {
        co_return co_await tor::on_blocking(blocking, std::move(f));
    }

    /// A warm start finds the consensus of an earlier run in the data folder.
    asio::awaitable<bool> warm_start() {
        // File system calls can block, so the test runs on the `blocking` executor. An error there
        // reads as "not found" and gives a cold start.
        std::string marker = (paths.data / "cached-microdesc-consensus").string();
        auto exists = [marker] {
            std::error_code ec;
            return std::filesystem::exists(marker, ec);
        };
        co_return co_await on_blocking(std::move(exists));
    }

    // An empty result is no failure here: Tor writes the file some time after its launch, and
    // `start` asks again until its deadline.
    asio::awaitable<std::optional<tcp::endpoint>> read_control_port_file() {
        std::string file = paths.control_port_file.string();
        auto read = [file]() -> std::optional<std::string> {
            std::ifstream in(file);
            if (!in) return std::nullopt;
            std::ostringstream ss;
            ss << in.rdbuf();
            return ss.str();
        };
        auto content = co_await on_blocking(std::move(read));
        if (!content) co_return std::nullopt;
        co_return torrc::control_port_file_parse(*content);
    }

    // --- start ---

    asio::awaitable<std::expected<void, TorFailure>> start() {
        // On failure `child` and `conn` may already be set; `run` kills the process and drops the
        // connection. The steps depend on their order: old files go before the spawn, the port
        // file comes before the connection, and authentication comes before the other commands.
        auto program = cfg.tor_program;
        auto is_file = [program] {
            std::error_code ec;
            return std::filesystem::is_regular_file(program, ec) && !ec;
        };
        bool present = co_await on_blocking(std::move(is_file));
        if (!present) co_return std::unexpected(TorFailure{FK::Missing, "no tor binary"});
        co_await process::halt_earlier_tor(paths, d.control_timeout, blocking);
        auto p = paths;
        auto prepare = [p]() -> std::error_code {
            if (auto e = make_private_folder(p.root)) return e;
            if (auto e = make_private_folder(p.data)) return e;
            // A port file or cookie left by an earlier run would otherwise be taken for the new
            // Tor's, and the connection would go to the wrong port. A file that is not there is
            // fine.
            for (const auto& f : {p.control_port_file, p.cookie_file}) {
                if (::unlink(f.c_str()) != 0 && errno != ENOENT) return last_error();
            }
            // Passed below as --defaults-torrc: the empty file keeps Tor from reading the defaults
            // installed on the system.
            return write_atomic(p.defaults, "");
        };
        auto files = co_await on_blocking(std::move(prepare));
        if (files) co_return std::unexpected(TorFailure::make(FK::Start, "tor files: " + files.message()));
        auto text = torrc::text(paths, static_cast<long>(::getpid()));
        if (!text) co_return std::unexpected(text.error());
        auto write_torrc = [p, t = *text] { return write_atomic(p.torrc, t); };
        auto written = co_await on_blocking(std::move(write_torrc));
        if (written) co_return std::unexpected(TorFailure::make(FK::Start, "torrc: " + written.message()));

        auto spawned_child =
            Child::spawn(cfg.tor_program, {"-f", paths.torrc.string(), "--defaults-torrc", paths.defaults.string()},
                         cfg.library_folder);
        if (!spawned_child)
            co_return std::unexpected(TorFailure::make(FK::Start, "spawn: " + spawned_child.error().message()));
        child = std::move(*spawned_child);
        // Start of the wait for the control port, of the bootstrap deadline and of every logged
        // elapsed time.
        spawned = SteadyClock::now();
        // The output watches: one group of two tasks that share only the last problem.
        auto readers = std::make_shared<std::atomic<int>>(0);
        for (int fd : {child->take_out_fd(), child->take_err_fd()}) {
            if (fd < 0) continue;
            // Counted before the task starts, so the wait for the readers below cannot see zero
            // while one is still to run. The task's completion counts it down, also after an
            // exception.
            ++*readers;
            asio::posix::stream_descriptor pipe(ex, fd);
            asio::co_spawn(ex, process::tor_output_watch(std::move(pipe), last_tor_problem),
                           [readers](std::exception_ptr) { --*readers; });
        }

        // The control port file.
        asio::steady_timer timer(ex);
        std::optional<tcp::endpoint> address;
        while (true) {
            if (auto st = child->try_wait()) {
                // Tor's last words may still be in the pipes when its exit is noticed. Both
                // readers finish first, so that output_failure can report the line that explains
                // the exit.
                while (*readers > 0) {
                    timer.expires_after(std::chrono::milliseconds(10));
                    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                }
                co_return std::unexpected(output_failure(FK::Start, "tor exited (" + st->text() + ")"));
            }
            address = co_await read_control_port_file();
            if (address) break;
            // Looked at only after the file was read once more, so a port written at the last
            // moment is still used.
            if (SteadyClock::now() - spawned > d.control_port_wait)
                co_return std::unexpected(output_failure(FK::Start, "no control port"));
            timer.expires_after(std::chrono::milliseconds(100));
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }

        // The control steps.
        auto fail = [&](const ControlError& e) { return std::unexpected(output_failure(FK::Start, e.message())); };
        auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(d.control_timeout);
        auto c = co_await control::connect(*address, limit);
        if (!c) co_return fail(c.error());
        conn = std::move(c->connection);
        events = std::move(c->events);
        auto cookie = co_await control::read_cookie(paths.cookie_file, blocking);
        if (!cookie) co_return fail(cookie.error());
        if (auto r = co_await conn->authenticate(cookie->view()); !r) co_return fail(r.error());
        // TAKEOWNERSHIP makes Tor exit when this connection closes. Only then is the watch on the
        // owning process cleared, so Tor has an owner throughout. Events are switched on before
        // `run` asks for the bootstrap state, so no progress falls between the two.
        for (const char* step : {"TAKEOWNERSHIP", "RESETCONF __OwningControllerProcess",
                                 "SETEVENTS STATUS_CLIENT STATUS_GENERAL HS_DESC"}) {
            if (auto r = co_await conn->command(step); !r) co_return fail(r.error());
        }
        auto listener = co_await conn->socks_listener();
        if (!listener) co_return fail(listener.error());
        // Set before `run` publishes a phase that carries traffic, so wait_for_socks finds the
        // address when it sees that phase.
        socks->set(*listener);
        log(store::LogLevel::Debug, kProcessTarget, "tor control connected",
            {{"elapsed_ms", std::to_string(elapsed_ms())}});
        co_return std::expected<void, TorFailure>{};
    }

    // --- run ---

    void on_bootstrap(const BootstrapStatus& s) {
        auto now = SteadyClock::now();
        if (s.progress != progress || s.tag != tag) {
            // The shown progress never falls, yet a new tag alone counts as movement and restarts
            // the stall deadline. At 50 with tag "a", a status of 45 with tag "b" leaves 50 and
            // moves the deadline. A status equal to the kept progress and tag does not move it.
            progress = std::max(progress, s.progress);
            stall_deadline = deadline_after(now, d.stall);
        }
        tag = s.tag;
        if (s.warning) log(store::LogLevel::Debug, kProcessTarget, "tor bootstrap warned", {{"error", *s.warning}});
        if (s.progress == 100 && !bootstrapped) {
            bootstrapped = true;
            log(store::LogLevel::Info, kProcessTarget, "tor bootstrapped",
                {{"elapsed_ms", std::to_string(elapsed_ms())}});
            // A service added during the bootstrap could not be published yet, so its time starts
            // now.
            if (service) publish_deadline = deadline_after(now, d.publish);
        }
    }

    void mark_published(std::string_view message) {
        service->published = true;
        publish_deadline.reset();
        settle_deadline.reset();
        log(store::LogLevel::Info, kProcessTarget, message, {{"elapsed_ms", std::to_string(elapsed_ms())}});
    }

    void check_dropped_upload() {
        if (!service || service->published || !conn) return;
        // An upload event that the connection dropped never reaches on_event. Its record is
        // searched instead, with the same rule as there: this service's ID and a number above that
        // of the reply that added it. Without this, a published onion could run into its publish
        // deadline.
        for (const auto& e : conn->dropped_uploads()) {
            if (e.service_id == service->address.service_id() && e.sequence > service->sequence) {
                mark_published("onion published, its event was dropped");
                return;
            }
        }
    }

    TimePoint next_wake(TimePoint now) const {
        // Deadlines are checked only when a Wake arrives, so the earliest one that matters must be
        // returned. With none pending, the timer is set a day ahead.
        if (bootstrapped) {
            auto at = deadline_after(now, std::chrono::seconds(86400));
            if (publish_deadline) at = std::min(at, *publish_deadline);
            if (settle_deadline) at = std::min(at, *settle_deadline);
            return at;
        }
        return std::min(stall_deadline, bootstrap_deadline);
    }

    /// A descriptor stored at one directory, and the other uploads unanswered
    /// for `publish_settle`: the onion is reachable through that directory.
    void check_settle_deadline(TimePoint now) {
        if (!settle_deadline || *settle_deadline > now || !service || service->published) return;
        mark_published("onion published, not every directory answered its upload");
    }

    void on_upload(const OnionUpload& u) {
        auto& uploads = service->uploads;
        switch (u.action) {
            case OnionUploadAction::Upload: uploads.began(u.directory); break;
            case OnionUploadAction::Uploaded: uploads.answered(u.directory, true); break;
            case OnionUploadAction::Failed: uploads.answered(u.directory, false); break;
            case OnionUploadAction::Other: return;
        }
        // Uploads to $A and $B, then $A stored: $B is still open, so the publish deadline is
        // dropped and the shorter question, whether $B answers, gets its own deadline. The first
        // stored descriptor sets that deadline; later ones do not push it back.
        if (uploads.settled()) {
            mark_published("onion published");
            return;
        }
        if (u.action == OnionUploadAction::Uploaded)
            log(store::LogLevel::Debug, kProcessTarget, "onion descriptor stored at a directory",
                {{"uploads_open", std::to_string(uploads.open())}});
        if (uploads.any_stored() && !settle_deadline) {
            publish_deadline.reset();
            settle_deadline = deadline_after(SteadyClock::now(), d.publish_settle);
        }
    }

    std::optional<TorFailure> check_deadlines(TimePoint now) const {
        if (bootstrapped) {
            if (publish_deadline && *publish_deadline <= now)
                return TorFailure{FK::Publish, "no descriptor upload in time"};
            return std::nullopt;
        }
        // The overall deadline is tested first, so it names the failure when both have passed.
        if (bootstrap_deadline <= now) return TorFailure{FK::Network, "no bootstrap in time"};
        if (stall_deadline <= now) return TorFailure::make(FK::Network, fmt::format("stuck at {} %", progress));
        return std::nullopt;
    }

    /// Moves the deadlines after the computer slept; true when it did.
    bool shift_after_pause(TimePoint now) {
        // Measures how late this wake-up is. A timer set for second 100 and handled at second 130
        // gives a pause of 30 seconds. Up to two seconds count as ordinary delay.
        auto later = std::max(wake_at, wake_computed);
        auto pause = now - later;
        if (pause <= std::chrono::seconds(2)) return false;
        // Each deadline moves by the pause, but to no less than one stall time from now, so Tor
        // has time to reconnect. With a stall time of 60, a deadline at 110 and the pause above,
        // the choice is between 190 and 140, and 190 is taken.
        auto m = deadline_after(now, d.stall);
        stall_deadline = std::max(m, deadline_after(stall_deadline, pause));
        bootstrap_deadline = std::max(m, deadline_after(bootstrap_deadline, pause));
        if (publish_deadline) publish_deadline = std::max(m, deadline_after(*publish_deadline, pause));
        if (settle_deadline) settle_deadline = std::max(m, deadline_after(*settle_deadline, pause));
        log(store::LogLevel::Info, kProcessTarget, "tor deadlines moved after a pause",
            {{"paused_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count())}});
        return true;
    }

    enum class Next { Continue, Stop };
    using Step = std::expected<Next, TorFailure>;

    asio::awaitable<Step> on_refresh(bool network_changed, CommandReply& reply) {
        // A network that was switched off must be switched on again, even if the caller reports no
        // change.
        bool toggle = network_changed || network_off;
        auto failed = [&](const ControlError& e) {
            auto f = TorFailure::make(runtime_kind(), "tor did not answer after a pause: " + e.message());
            // The caller gets the failure as its answer, and the same failure returned to `run`
            // ends the supervisor.
            reply.send(std::unexpected(f));
            return std::unexpected(f);
        };
        if (toggle) {
            if (auto r = co_await conn->set_network_enabled(false); !r) co_return failed(r.error());
            if (auto r = co_await conn->set_network_enabled(true); !r) co_return failed(r.error());
            // Tor reopens its listeners when the network returns, and the port may differ, so the
            // address is asked for again.
            auto l = co_await conn->socks_listener();
            if (!l) co_return failed(l.error());
            socks->set(*l);
            // Makes new connections use fresh circuits instead of those from before the change.
            if (auto r = co_await conn->command("SIGNAL NEWNYM"); !r) co_return failed(r.error());
            // on_network_off cleared this deadline, and the descriptor has to go out over the new
            // network.
            if (bootstrapped && service && !service->published)
                publish_deadline = deadline_after(SteadyClock::now(), d.publish);
        }
        if (auto r = co_await conn->command("SIGNAL ACTIVE"); !r) co_return failed(r.error());
        if (!bootstrapped) stall_deadline = deadline_after(SteadyClock::now(), d.stall);
        log(store::LogLevel::Debug, kProcessTarget, "tor refreshed", {{"network_changed", toggle ? "true" : "false"}});
        network_off = false;
        reply.send({});
        co_return Next::Continue;
    }

    asio::awaitable<Step> on_network_off(CommandReply& reply) {
        // Before the bootstrap, or when the network is already off, Tor is left as it is and the
        // command succeeds.
        if (!bootstrapped || network_off) {
            reply.send({});
            co_return Next::Continue;
        }
        if (auto r = co_await conn->set_network_enabled(false); !r) {
            auto f = TorFailure::make(FK::Stopped, "tor did not answer when the network went: " + r.error().message());
            reply.send(std::unexpected(f));
            co_return std::unexpected(f);
        }
        // No upload can finish without a network, so the deadline would fail a Tor that works.
        // on_refresh sets it again.
        publish_deadline.reset();
        log(store::LogLevel::Debug, kProcessTarget, "tor network off", {{"transport", "tor"}});
        network_off = true;
        reply.send({});
        co_return Next::Continue;
    }

    asio::awaitable<bool> listener_answers(std::uint16_t port) {
        if (port == 0) co_return false;
        tcp::socket s(ex);
        asio::steady_timer t(ex, d.listener_check);
        sys::error_code ec;
        // Whichever ends first, the connection or the timer, cancels the other. Index 1 is the
        // timer. A refused connection also ends the first branch, because its error goes to `ec`,
        // so `ec` must be looked at as well.
        auto r = co_await (s.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                           asio::redirect_error(asio::use_awaitable, ec)) ||
                           t.async_wait(asio::use_awaitable));
        if (r.index() == 1 || ec) co_return false;
        s.close(ec);
        co_return true;
    }

    // Each outcome is answered through `reply`, and a failure here does not end the supervisor.
    // The listener is checked first, so a port without a listener leaves the present service
    // untouched.
    asio::awaitable<void> on_add_onion(TorCommand::AddOnion& add, CommandReply& reply) {
        const bool answers = co_await listener_answers(add.port);
        if (!answers) {
            reply.send(std::unexpected(TorFailure{FK::Listener, "the wallet listener does not answer"}));
            co_return;
        }
        // Only one service runs at a time. The old one is gone from here on, so if the new one is
        // refused below, none is left.
        if (service) {
            (void)co_await conn->del_onion(service->address.service_id());
            service.reset();
            publish_deadline.reset();
            settle_deadline.reset();
        }
        auto seq_before = std::uint64_t{0};
        auto sending = conn->command(onion::add_onion_command(add.key, add.port));
        auto r = co_await std::move(sending);
        if (!r) {
            reply.send(std::unexpected(TorFailure::make(FK::Keys, "add onion: " + r.error().message())));
            co_return;
        }
        std::optional<std::string> id;
        for (const auto& l : r->lines)
            if (l.starts_with("ServiceID=")) {
                id = l.substr(10);
                break;
            }
        if (!id || !control::is_service_id(*id)) {
            reply.send(std::unexpected(
                TorFailure::make(FK::Keys, "add onion: " + ControlError::of(ControlError::Kind::Malformed).message())));
            co_return;
        }
        // The key and the address given by the caller do not belong together. The onion Tor has
        // just made is removed, and `service` stays empty.
        if (*id != add.service.service_id()) {
            (void)co_await conn->del_onion(*id);
            reply.send(std::unexpected(TorFailure{FK::Keys, "tor published another onion"}));
            co_return;
        }
        seq_before = r->sequence;
        // Upload events numbered up to this reply's sequence are older than the service and do not
        // count for it.
        service = Service{add.service, seq_before, false};
        if (bootstrapped) publish_deadline = deadline_after(SteadyClock::now(), d.publish);
        log(store::LogLevel::Debug, kProcessTarget, "onion service added", {{"transport", "tor"}});
        reply.send({});
    }

    asio::awaitable<Step> on_event(const EventItem& item) {
        if (auto* b = std::get_if<BootstrapStatus>(&item.event)) {
            on_bootstrap(*b);
        } else if (auto* c = std::get_if<ClockSkew>(&item.event)) {
            auto text = fmt::format("clock off by {} s", c->seconds);
            // With a wrong clock the bootstrap cannot be relied on to end, so it fails at once
            // with the cause. Once Tor is connected, skew is only logged.
            if (!bootstrapped) co_return std::unexpected(TorFailure::make(FK::Clock, text));
            log(store::LogLevel::Warn, kProcessTarget, "tor reported clock skew", {{"error", text}});
        } else if (auto* u = std::get_if<OnionUpload>(&item.event)) {
            // Every refused upload is told, whichever service it was for.
            if (u->action == OnionUploadAction::Failed)
                log(store::LogLevel::Debug, kProcessTarget, "onion descriptor upload failed at one directory");
            // Events are taken until the service is published; later uploads, such as renewals,
            // change nothing here.
            if (service && !service->published && service->address.service_id() == u->service_id &&
                item.sequence > service->sequence)
                on_upload(*u);
        }
        co_return Next::Continue;
    }

    asio::awaitable<void> kill_and_wait() {
        if (!child) co_return;
        child->kill();
        // The wait is bounded, so a process that does not go away holds up the supervisor for
        // `exit_wait` at most; it is then only logged.
        auto exited = co_await child->wait_until(SteadyClock::now() + d.exit_wait);
        if (!exited) log(store::LogLevel::Warn, kProcessTarget, "tor did not exit after the kill");
    }

    asio::awaitable<void> stop(CommandReply* reply) {
        if (conn && !conn->closed()) {
            auto work = [this]() -> asio::awaitable<void> {
                if (service) {
                    (void)co_await conn->del_onion(service->address.service_id());
                }
                (void)co_await conn->command("SIGNAL SHUTDOWN");
            };
            asio::steady_timer t(ex, d.exit_wait);
            // Tor gets one `exit_wait` to answer both commands and, below, another to exit; after
            // that it is killed. `work` is a named local because its coroutine uses the captured
            // `this` until this wait ends.
            co_await (work() || t.async_wait(asio::as_tuple(asio::use_awaitable)));
        }
        if (child) {
            auto exited = co_await child->wait_until(SteadyClock::now() + d.exit_wait);
            if (!exited) {
                co_await kill_and_wait();
            }
        }
        conn.reset();
        socks->set(std::nullopt);
        // There is no reply when the handle itself is gone: nobody asked, so the phase is not set
        // to stopped, and `finish` just ends it.
        if (reply) {
            phase->set(PhaseStopped{});
            log(store::LogLevel::Info, kProcessTarget, "tor stopped");
            reply->send({});
        }
    }

    asio::awaitable<void> fail(TorFailure f) {
        log(store::LogLevel::Warn, kProcessTarget, "tor failed", {{"transport", "tor"}, {"error", f.message()}});
        socks->set(std::nullopt);
        phase->set(PhaseFailed{f});
        // The supervisor stays to answer: every command but Stop gets the same failure. It leaves
        // on Stop or when the handle closes its channel.
        while (true) {
            sys::error_code ec;
            auto in = co_await inputs->async_receive(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            if (auto* cmd = std::get_if<TorCommand>(&in)) {
                if (std::holds_alternative<TorCommand::Stop>(cmd->what)) {
                    cmd->reply.send({});
                    co_return;
                }
                cmd->reply.send(std::unexpected(f));
            } else if (std::holds_alternative<CommandsClosed>(in)) {
                co_return;
            }
        }
    }

    void arm_wake(TimePoint at) {
        // Both times are kept for shift_after_pause. Setting the timer cancels the wait in
        // progress, and the wake task then waits for the new time.
        wake_at = at;
        wake_computed = SteadyClock::now();
        wake_timer->expires_at(at);
    }

    asio::awaitable<void> run() {
        // Each forwarding task holds `self`, so the supervisor exists until the last of them has
        // ended.
        auto self = shared_from_this();
        // Forward the handle's commands into the one input queue.
        asio::co_spawn(
            ex,
            [self]() -> asio::awaitable<void> {
                while (true) {
                    sys::error_code ec;
                    auto cmd = co_await self->commands->async_receive(asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) {
                        Input closed{CommandsClosed{}};
                        sys::error_code sec;
                        co_await self->inputs->async_send(sys::error_code{}, std::move(closed),
                                                          asio::redirect_error(asio::use_awaitable, sec));
                        co_return;
                    }
                    sys::error_code sec;
                    Input forwarded{std::move(cmd)};
                    co_await self->inputs->async_send(sys::error_code{}, std::move(forwarded),
                                                      asio::redirect_error(asio::use_awaitable, sec));
                    if (sec) co_return;  // the supervisor ended; the dropped command answers "tor stopped"
                }
            },
            asio::detached);

        d = cfg.deadlines;
        // Must come before `start`: the new Tor writes into the same folder, and its own consensus
        // would make a cold start look warm.
        const bool warm = co_await warm_start();
        if (!warm) {
            d.stall = d.cold_stall;
            d.bootstrap = d.cold_bootstrap;
        }
        if (auto started = co_await start(); !started) {
            if (child) {
                co_await kill_and_wait();
            }
            conn.reset();
            co_await fail(started.error());
            co_await finish();
            co_return;
        }

        // Events, the child's exit and the wake-ups join the commands.
        asio::co_spawn(
            ex,
            [self, events = events]() -> asio::awaitable<void> {
                while (true) {
                    sys::error_code ec;
                    auto item = co_await events->async_receive(asio::redirect_error(asio::use_awaitable, ec));
                    // When the event channel closes, one EventsClosed goes into the queue and the
                    // task ends.
                    Input in = ec ? Input{EventsClosed{}} : Input{std::move(item)};
                    sys::error_code sec;
                    co_await self->inputs->async_send(sys::error_code{}, std::move(in),
                                                      asio::redirect_error(asio::use_awaitable, sec));
                    if (ec || sec) co_return;
                }
            },
            asio::detached);
        asio::co_spawn(
            ex,
            [self, child = child]() -> asio::awaitable<void> {
                // A run lasts long: look every half second.
                auto st = co_await child->wait_until(TimePoint::max(), std::chrono::milliseconds(500));
                Input in{ChildExited{st ? st->text() : std::string("unknown")}};
                sys::error_code sec;
                co_await self->inputs->async_send(sys::error_code{}, std::move(in),
                                                  asio::redirect_error(asio::use_awaitable, sec));
            },
            asio::detached);
        asio::co_spawn(
            ex,
            [self]() -> asio::awaitable<void> {
                while (self->inputs->is_open()) {
                    sys::error_code ec;
                    co_await self->wake_timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                    if (!self->inputs->is_open()) co_return;
                    if (ec) continue;  // moved
                    sys::error_code e;
                    // A Wake is dropped when the queue is full. Nothing is lost by that: the loop
                    // then has other inputs to handle and arms the timer anew on each turn.
                    self->inputs->try_send(e, Input{Wake{}});
                    // Wait for the next arming.
                    self->wake_timer->expires_at(TimePoint::max());
                }
            },
            asio::detached);

        auto now = SteadyClock::now();
        stall_deadline = deadline_after(now, d.stall);
        // Counted from the spawn, so the time spent on the control connection is part of it; the
        // stall deadline starts only now.
        bootstrap_deadline = deadline_after(spawned, d.bootstrap);
        // Events report changes only from the moment they are switched on, so progress made before
        // that is fetched once. If the question fails, the loop goes on with what the events
        // bring.
        if (auto v = co_await conn->getinfo("status/bootstrap-phase"); v) {
            if (auto s = control::parse_bootstrap_phase(*v)) on_bootstrap(*s);
        }
        TorPhase published = state_phase();
        phase->set(published);

        std::optional<TorFailure> failure;
        while (!failure) {
            // Armed again on every turn, because the input just handled may have changed, set or
            // cleared a deadline.
            arm_wake(next_wake(SteadyClock::now()));
            sys::error_code ec;
            auto in = co_await inputs->async_receive(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            Step step = Next::Continue;
            bool after = true;
            if (auto* cmd = std::get_if<TorCommand>(&in)) {
                if (auto* r = std::get_if<TorCommand::Refresh>(&cmd->what)) {
                    step = co_await on_refresh(r->network_changed, cmd->reply);
                } else if (std::holds_alternative<TorCommand::NetworkOff>(cmd->what)) {
                    step = co_await on_network_off(cmd->reply);
                } else if (auto* a = std::get_if<TorCommand::AddOnion>(&cmd->what)) {
                    co_await on_add_onion(*a, cmd->reply);
                } else {
                    co_await stop(&cmd->reply);
                    co_await finish();
                    co_return;
                }
            } else if (auto* ev = std::get_if<EventItem>(&in)) {
                step = co_await on_event(*ev);
            } else if (std::holds_alternative<EventsClosed>(in)) {
                // When Tor dies, its exit and the closed connection are two inputs, and either may
                // come first. Both lead to a failure of the same kind.
                step = std::unexpected(output_failure(runtime_kind(), "control connection closed"));
            } else if (auto* ex_ = std::get_if<ChildExited>(&in)) {
                step = std::unexpected(output_failure(runtime_kind(), "tor exited (" + ex_->status + ")"));
            } else if (std::holds_alternative<CommandsClosed>(in)) {
                co_await stop(nullptr);
                co_await finish();
                co_return;
            } else {  // Wake
                auto t = SteadyClock::now();
                if (shift_after_pause(t)) {
                    // After a pause, the deadlines were just moved and nothing is judged by them
                    // on this turn; the loop arms the timer for the new times.
                    after = false;
                } else {
                    // Successes are looked for before the deadlines are tested, so an onion
                    // published just in time does not fail.
                    check_dropped_upload();
                    check_settle_deadline(t);
                    if (auto f = check_deadlines(t)) step = std::unexpected(*f);
                }
            }
            if (!step) {
                failure = step.error();
                break;
            }
            if (after) {
                check_dropped_upload();
                auto now_phase = state_phase();
                // Set only on a change, so that watchers are not woken by each event.
                if (!(now_phase == published)) {
                    published = now_phase;
                    phase->set(published);
                }
            }
        }
        if (failure) {
            // Tor is gone and the connection dropped before the failure is published, so whoever
            // reacts by starting a new Tor does not meet the old one; `kill_and_wait` bounds that
            // wait.
            co_await kill_and_wait();
            conn.reset();
            co_await fail(*failure);
        }
        co_await finish();
        co_return;
    }

    asio::awaitable<void> finish() {
        // Closing the channels ends the forwarding tasks and makes later commands answer "tor
        // stopped". `inputs` is closed before the timer is cancelled, since the wake task checks
        // it on waking and would otherwise wait again. The phase ends last, when the address and
        // the connection are already gone.
        commands->close();
        inputs->close();
        wake_timer->cancel();
        socks->set(std::nullopt);
        conn.reset();
        child.reset();
        phase->end();
        co_return;
    }
};

}  // namespace

namespace process {

asio::awaitable<void> tor_output_watch(asio::posix::stream_descriptor pipe,
                                       std::shared_ptr<LastTorProblem> last_tor_problem) {
    std::array<char, kOutputReadBuffer> buf{};
    std::string line;
    line.reserve(kOutputLineLimit);
    while (true) {
        sys::error_code ec;
        auto n = co_await pipe.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;  // the end of the pipe, or its failure: nothing to report
        std::string_view chunk(buf.data(), n);
        while (!chunk.empty()) {
            const auto lf = chunk.find('\n');
            const auto piece = chunk.substr(0, lf);
            // A line may arrive in several reads, so `line` keeps its beginning between them.
            // Beyond kOutputLineLimit the rest is dropped up to the next line feed, which bounds
            // the memory one endless line can take. `line` never exceeds the limit, so the
            // subtraction cannot wrap.
            line.append(piece.substr(0, std::min(piece.size(), kOutputLineLimit - line.size())));
            if (lf == std::string_view::npos) break;
            chunk.remove_prefix(lf + 1);
            // Tor's words as text: a stray byte becomes U+FFFD before the line is looked at.
            if (auto problem = problem_line(control::utf8_text(line))) {
                log(store::LogLevel::Debug, kProcessTarget, "tor reported a problem", {{"error", *problem}});
                last_tor_problem->set(std::move(*problem));
            }
            line.clear();
        }
    }
    sys::error_code ec;
    pipe.close(ec);
}

std::shared_ptr<TorHandle> spawn(TorConfig config, asio::any_io_executor executor, asio::any_io_executor blocking) {
    // Returns before Tor is started. A failed start shows up later in the handle's phase, not as a
    // result of this call.
    auto commands = std::make_shared<CommandChannel>(executor, 4);
    auto phase = std::make_shared<Watch<TorPhase>>(PhaseBootstrapping{});
    auto socks = std::make_shared<SocksSlot>();
    auto s = std::make_shared<Supervisor>();
    // Read before the next line moves `config` away.
    s->paths = TorPaths::in(config.tor_folder);
    s->cfg = std::move(config);
    s->ex = executor;
    s->blocking = blocking;
    s->commands = commands;
    s->phase = phase;
    s->socks = socks;
    s->inputs = std::make_shared<InputChannel>(executor, 16);
    s->wake_timer = std::make_shared<asio::steady_timer>(executor, TimePoint::max());
    asio::co_spawn(
        executor, [s]() -> asio::awaitable<void> { co_await s->run(); }, asio::detached);
    return std::make_shared<TorHandle>(commands, phase, socks);
}

asio::awaitable<std::expected<tcp::endpoint, TorFailure>> wait_for_socks(const TorHandle& handle, TimePoint deadline) {
    auto watch = handle.phase_watch();
    while (true) {
        auto got = watch->get();
        auto& p = got.first;
        // The version belongs to the phase just read. Passing it to `changed` means that a phase
        // set between this read and the wait is noticed at once.
        auto version = got.second;
        if (carries_traffic(p)) {
            // A fitting phase without an address is not enough; the wait goes on until the next
            // change or the deadline.
            if (auto a = handle.socks_address()) co_return *a;
        }
        if (auto f = status_failure(p)) co_return std::unexpected(*f);
        // Checked after the phase, so an address available at the deadline is still returned. A
        // wait that ran out gives the same failure as a Tor that ended.
        if (watch->ended() || SteadyClock::now() >= deadline)
            co_return std::unexpected(TorFailure{FK::Stopped, "tor stopped"});
        co_await watch->changed(version, deadline);
    }
}

}  // namespace process
}  // namespace korvo::tor
