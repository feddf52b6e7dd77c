/*
 * Runs the wallet's Tor through one slot guarded by mu_. A start claims the slot as Starting,
 * brings up its listener without holding the lock, and launches Tor with a controller task if the
 * slot is still its own. The controller forwards Tor's phases to the sink while it publishes the
 * onion service, then calls stop with the number of its start. A stop takes the running parts out
 * of the slot and hands them to a background shutdown, and the next start waits on that shutdown's
 * watch. The routes are switched between waiting, launched and off along with the slot.
 */
#include "session/tor.hpp"

#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include <cstdlib>

#include "api/errors.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "logging/hub.hpp"

namespace korvo::ffi::session {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using EK = bridge::TorEventKind;
using Kind = bridge::WalletErrorKind;

namespace {

constexpr std::string_view kTarget = "korvo_ffi::session::tor";

void log(logging::LogLevel level, std::string_view message, std::optional<std::string> error = std::nullopt) {
    std::vector<bridge::LogField> fields{{"transport", "tor"}};
    if (error) fields.push_back({"error", std::move(*error)});
    logging::event(level, std::string(kTarget), std::string(message), std::move(fields));
}

bridge::WalletError not_running() { return boundary::wallet_error_static(Kind::torNotRunning, kTorNotRunning); }
bridge::WalletError locked() { return boundary::wallet_error_static(Kind::locked, "wallet is locked"); }

// The cast carries the bare number over, so the two enums must give the same number to the same
// failure.
bridge::TorFailureKind failure_kind(tor::TorFailureKind k) noexcept { return static_cast<bridge::TorFailureKind>(k); }

bridge::TorEvent event(EK kind) {
    bridge::TorEvent e;
    e.kind = kind;
    return e;
}
bridge::TorEvent failed(bridge::TorFailureKind kind) {
    auto e = event(EK::failed);
    e.failure = kind;
    return e;
}

void emit(const TorSink& sink, const bridge::TorEvent& e) {
    if (sink && *sink) (*sink)(e);
}

/// Waits until the watch holds true or can no longer change, at most until the deadline.
asio::awaitable<bool> wait_true(std::shared_ptr<tor::Watch<bool>> w, std::chrono::steady_clock::time_point deadline =
                                                                         std::chrono::steady_clock::time_point::max()) {
    for (;;) {
        // The version is read together with the value, so the wait below is for a change after the
        // value just tested. A watch that has ended gives true even if it still holds false, so
        // callers learn that waiting is over, not that the value was set.
        auto [value, version] = w->get();
        if (value || w->ended()) co_return true;
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        co_await w->changed(version, deadline);
    }
}

/// The phase of a status for catch-up: none for off, failed.
std::optional<std::uint8_t> phase_of(const tor::TorPhase& s) {
    if (std::holds_alternative<tor::PhaseBootstrapping>(s)) return 0;
    if (std::holds_alternative<tor::PhaseReady>(s)) return 1;
    if (std::holds_alternative<tor::PhasePublishing>(s)) return 2;
    if (std::holds_alternative<tor::PhasePublished>(s)) return 3;
    return std::nullopt;
}

bool terminal(const tor::TorPhase& s) {
    return std::holds_alternative<tor::PhaseStopped>(s) || std::holds_alternative<tor::PhaseFailed>(s);
}

/// The listener behind the onion reports receipts on the Tor stream.
std::shared_ptr<foreign::direct::EventSink> receipt_events(TorSink sink) {
    using HK = foreign::direct::HttpListenerEvent::Kind;
    // The lambda holds its own reference to the sink, so the event stream stays open at least as
    // long as the listener keeps this callback.
    return std::make_shared<foreign::direct::EventSink>([sink](const foreign::direct::HttpListenerEvent& h) {
        bridge::TorEvent e;
        if (h.kind == HK::received) {
            e.kind = EK::received;
            e.tx_id = h.tx_id;
            e.amount = h.value;
            e.answered_before = h.flag;
        } else if (h.kind == HK::refused) {
            e.kind = EK::refused;
            if (h.refusal) e.refusal = static_cast<bridge::HttpRefusal>(*h.refusal);
        } else {
            return;  // the listener's own start and stop are not Tor's events
        }
        emit(sink, e);
    });
}

}  // namespace

// Turns one phase into events and raises `highest`, which the caller must keep for the whole run.
// Stopped gives nothing here because shut_down_tor sends that event itself once the listener is
// down too. A failure or bootstrapping phase leaves `highest` as it is.
std::vector<bridge::TorEvent> tor_events_for(const tor::TorPhase& status, std::uint8_t& highest) {
    std::vector<bridge::TorEvent> out;
    if (std::holds_alternative<tor::PhaseStopped>(status)) return out;
    if (const auto* f = std::get_if<tor::PhaseFailed>(&status)) {
        out.push_back(failed(failure_kind(f->failure.kind)));
        return out;
    }
    if (const auto* b = std::get_if<tor::PhaseBootstrapping>(&status)) {
        auto e = event(EK::starting);
        e.progress = b->progress;
        out.push_back(e);
        return out;
    }
    // The dereference holds because stopped and failed, the phases without a number, have returned
    // above.
    const auto n = *phase_of(status);
    // Phases can be missed between two reads of the watch, so the skipped ones are made up for
    // first. With `highest` 0 and a published status, n is 3 and the result is bootstrapped,
    // publishing, ready. If Tor later falls back to ready, n is 1, nothing is caught up, `highest`
    // stays 3 and bootstrapped is sent again.
    if (1 > highest && 1 < n) out.push_back(event(EK::bootstrapped));
    if (2 > highest && 2 < n) out.push_back(event(EK::publishing));
    highest = std::max(highest, n);
    if (std::holds_alternative<tor::PhaseReady>(status))
        out.push_back(event(EK::bootstrapped));
    else if (std::holds_alternative<tor::PhasePublishing>(status))
        out.push_back(event(EK::publishing));
    else {
        auto e = event(EK::ready);
        e.onion_address = std::get<tor::PhasePublished>(status).service.text();
        out.push_back(e);
    }
    return out;
}

// A given path is returned without a check, so a wrong one shows up only when Tor is launched.
std::string tor_program(std::string_view path) {
    if (!path.empty()) return std::string(path);
    if (const char* p = std::getenv("PATH")) {
        std::string_view rest(p);
        while (!rest.empty()) {
            // For "/a::/b" the passes see "/a", an empty entry that is skipped, and "/b". No colon
            // is left then, so substr takes the whole rest and the loop breaks before
            // remove_prefix could run past the end.
            const auto colon = rest.find(':');
            const auto dir = rest.substr(0, colon);
            if (!dir.empty()) {
                const auto candidate = fs::path(dir) / "tor";
                if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return "/usr/bin/tor";
}

// ---------------------------------------------------------------- the controller

struct SessionTor::Controller {
    asio::any_io_executor strand;
    std::shared_ptr<asio::cancellation_signal> signal = std::make_shared<asio::cancellation_signal>();
    std::shared_ptr<tor::Watch<bool>> ended = std::make_shared<tor::Watch<bool>>(false);
    std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);

    /// Ends the task at its next wait; it emits nothing more from now on.
    void abort() {
        // The flag takes effect at once from whatever thread calls, while the cancellation is
        // posted, since a cancellation signal must not be emitted at the same time as the task
        // uses its slot. The posted lambda owns the signal, so it stays valid until the emit has
        // run.
        aborted->store(true);
        asio::post(strand, [signal = signal] { signal->emit(asio::cancellation_type::terminal); });
    }
};

namespace {

using Controller = SessionTor::Controller;

// What the controller task owns. The session is held weakly so that a running Tor does not keep it
// alive, and the handle must be given up before the task reports its end.
struct ControllerInput {
    std::weak_ptr<SessionTor> session;
    std::shared_ptr<keychain::Ed25519KeyPair> key;
    std::uint64_t generation{0};
    std::shared_ptr<tor::TorHandle> handle;
    TorSink sink;
    std::shared_ptr<SessionTor::PublishFailure> publish_failure;
    std::uint16_t port{0};
    std::shared_ptr<std::atomic<bool>> aborted;

    void send(const bridge::TorEvent& e) const {
        if (!aborted->load()) emit(sink, e);
    }
};

// Sends the events of each new phase until Tor stops, fails or its watch ends. The input is taken
// by reference and lives in the frame of run_tor, which waits for this coroutine.
asio::awaitable<void> forward_tor_status(const ControllerInput& in) {
    auto watch = in.handle->phase_watch();
    std::uint8_t highest = 0;
    std::optional<tor::TorPhase> last;
    for (;;) {
        auto [phase, version] = watch->get();
        // The watch may change version without a different phase, and an equal phase is not
        // reported twice. `last` starts empty, so the first phase is reported whatever it is.
        if (!last || !(phase == *last)) {
            for (auto& e : tor_events_for(phase, highest)) {
                // The port goes on catch-up events as well, and stays unset if Tor has no SOCKS
                // address at that moment.
                if (e.kind == EK::bootstrapped || e.kind == EK::publishing || e.kind == EK::ready)
                    if (auto a = in.handle->socks_address()) e.socks_port = a->port();
                in.send(e);
            }
            if (terminal(phase)) co_return;
            last = phase;
        }
        if (watch->ended()) co_return;
        co_await watch->changed(version);
    }
}

// Waits for Tor's SOCKS port, adds the onion service and then follows the phases until it is
// published or has failed. A failure here does not end Tor, which can still carry outgoing
// traffic.
asio::awaitable<void> publish_onion(ControllerInput& in) {
    auto socks = co_await tor::process::wait_for_socks(*in.handle, std::chrono::steady_clock::time_point::max());
    if (!socks) {
        in.key.reset();
        co_return;
    }
    crypto::SecretBytes<32> seed(in.key->seed());
    // This task is the sole owner of the key pair, so the reset destroys it before the long waits
    // below. From here on the seed copy serves for both the address and the expanded key.
    in.key.reset();
    const auto address = tor::OnionAddress::from_public_key(tor::onion::public_key(seed));
    auto outcome = co_await in.handle->add_onion(tor::onion::expanded_secret_key(seed), address, in.port);
    if (outcome) {
        // Published once Tor says the descriptor of exactly this service is out.
        auto watch = in.handle->phase_watch();
        for (;;) {
            auto [phase, version] = watch->get();
            // A published phase counts only for the address just added. Any other phase without a
            // failure, such as publishing, means another wait.
            if (const auto* p = std::get_if<tor::PhasePublished>(&phase); p && p->service == address) break;
            if (auto f = tor::status_failure(phase)) {
                outcome = std::unexpected(*f);
                break;
            }
            if (watch->ended()) {
                outcome = std::unexpected(tor::TorFailure{tor::TorFailureKind::Stopped, "tor stopped"});
                break;
            }
            co_await watch->changed(version);
        }
    }
    if (outcome) {
        log(logging::LogLevel::info, "onion published");
        co_return;
    }
    // After an abort nothing may be reported, and when Tor itself no longer carries traffic,
    // forward_tor_status reports that. What remains is a failed publication on a working Tor,
    // which is stored for status() before the event goes out, so a reader who reacts to the event
    // finds it there.
    if (in.aborted->load() || !tor::carries_traffic(in.handle->phase().value())) co_return;
    const auto kind = failure_kind(outcome.error().kind);
    {
        std::unique_lock l(in.publish_failure->mu);
        in.publish_failure->kind = kind;
    }
    log(logging::LogLevel::debug, "onion not published", outcome.error().message());
    in.send(failed(kind));
}

asio::awaitable<void> run_tor(ControllerInput in) {
    // Both halves must finish: an early end of the publication leaves the forwarding running,
    // while an exception in one cancels the other and skips the lines below.
    co_await (forward_tor_status(in) && publish_onion(in));
    // The shutdown calls stop on the handle only as its last holder, so the task lets go of its
    // share before it triggers that shutdown.
    in.handle.reset();
    if (in.aborted->load()) co_return;
    // The number keeps a late controller from stopping a newer Tor: if start 4 ends while start 5
    // is running, stop sees 5 and leaves it alone.
    if (auto s = in.session.lock()) s->stop(SessionTor::StopMode::after_generation, in.generation);
}

}  // namespace

// ---------------------------------------------------------------- the session's side

SessionTor::SessionTor(Settings settings, fs::path wallet_folder, std::shared_ptr<tor::TorSession> routes,
                       std::shared_ptr<wallet::Wallet> wallet, std::shared_ptr<foreign::direct::DirectPayments> direct,
                       std::shared_ptr<wallet::TaskRuntime> tasks)
    : settings_(settings),
      wallet_folder_(std::move(wallet_folder)),
      routes_(std::move(routes)),
      wallet_(std::move(wallet)),
      direct_(std::move(direct)),
      tasks_(std::move(tasks)) {}

// The shutdown coroutine is static and owns all it needs, so it can finish after the session is
// gone.
SessionTor::~SessionTor() { stop(StopMode::lock); }

// A finished shutdown does not touch the slot, so methods that read the state call this first.
// Otherwise a Tor long gone would still look like Stopping.
void SessionTor::settle() {
    if (slot_.state == State::Stopping && (!slot_.down || slot_.down->value() || slot_.down->ended())) slot_ = Slot{};
}

// Without an expectation the routes go off and the result is forget, which tells stop_tor to
// remove the marker. With one, the routes are left as they are.
SessionTor::StopOutcome SessionTor::clear_expectation() {
    if (routes_->take_expectation()) return StopOutcome::keep;
    routes_->routes_off();
    return StopOutcome::forget;
}

asio::awaitable<std::expected<void, bridge::WalletError>> SessionTor::start(std::string tor_path,
                                                                            std::optional<std::string> tor_folder,
                                                                            TorSink sink) {
    // The key first: a locked wallet ends here, before anything changed.
    auto derived = wallet::onion_key::onion_secret_key(*wallet_);
    if (!derived) co_return std::unexpected(boundary::from_wallet(derived.error()));
    auto key = std::make_shared<keychain::Ed25519KeyPair>(std::move(*derived));
    // The number marks the slot as belonging to this start, since the lock is released while the
    // listener comes up. A start that finds another one active returns success and its number
    // stays unused.
    const auto g = generation_.fetch_add(1);
    for (;;) {
        std::shared_ptr<tor::Watch<bool>> down;
        {
            std::lock_guard l(mu_);
            // The wallet may have been locked since the key was derived or during the wait below,
            // so each pass tests it again under the lock.
            if (!wallet_->is_open()) co_return std::unexpected(locked());
            settle();
            if (slot_.state == State::Starting || slot_.state == State::Running)
                co_return std::expected<void, bridge::WalletError>{};
            if (slot_.state == State::Stopping) {
                down = slot_.down;
            } else {
                slot_ = Slot{State::Starting, g, std::nullopt, nullptr};
                (void)routes_->take_expectation();
                routes_->routes_waiting();
            }
        }
        if (!down) break;
        // Waiting happens without the lock, and the loop then looks at the slot anew, because
        // another start may have claimed it meanwhile. If the old Tor is not down in time, the
        // sink gets failed and stopped, and the call itself still succeeds.
        const bool gone = co_await wait_true(down, std::chrono::steady_clock::now() + settings_.down_wait);
        if (!gone) {
            log(logging::LogLevel::debug, "the tor stopped last is not down yet");
            emit(sink, failed(bridge::TorFailureKind::start));
            emit(sink, event(EK::stopped));
            co_return std::expected<void, bridge::WalletError>{};
        }
    }

    auto listener = direct_->start_local_listener(receipt_events(sink), "tor");
    if (!listener) {
        {
            std::lock_guard l(mu_);
            // The slot is cleared only if it is still this start's. Suppose start 4 was stopped
            // and start 5 claimed the slot: when the listener of 4 then fails, 5 must keep its
            // place.
            if (slot_.state == State::Starting && slot_.generation == g) slot_ = Slot{};
        }
        log(logging::LogLevel::debug, "tor listener not started", listener.error().message());
        emit(sink, failed(bridge::TorFailureKind::listener));
        emit(sink, event(EK::stopped));
        co_return std::expected<void, bridge::WalletError>{};
    }
    tor::TorConfig config;
    config.tor_program = tor_program(tor_path);
    config.tor_folder = (wallet_folder_ / "tor").string();
    config.library_folder = std::move(tor_folder);
    config.deadlines = settings_.deadlines;
    const auto port = (*listener)->port();
    {
        std::lock_guard l(mu_);
        // The test, the launch and the change to Running share one lock, so a stop from another
        // thread finds either a start it can cancel or a complete set of running parts to take
        // down.
        if (slot_.state == State::Starting && slot_.generation == g) {
            auto handle = tor::process::spawn(std::move(config), tasks_->executor(), tasks_->blocking_executor());
            auto publish_failure = std::make_shared<PublishFailure>();
            auto controller = std::make_shared<Controller>();
            controller->strand = tasks_->executor();
            ControllerInput in{weak_from_this(),   std::move(key), g, handle, sink, publish_failure, port,
                               controller->aborted};
            asio::co_spawn(
                controller->strand, run_tor(std::move(in)),
                asio::bind_cancellation_slot(controller->signal->slot(),
                                             [ended = controller->ended](std::exception_ptr) { ended->set(true); }));
            routes_->launched(handle);
            slot_ =
                Slot{State::Running, g, RunningTor{*listener, handle, sink, controller, publish_failure, g}, nullptr};
            co_return std::expected<void, bridge::WalletError>{};
        }
    }
    // A stop came in between: this start takes its listener down again.
    (*listener)->stop();
    co_await (*listener)->wait_ended();
    emit(sink, event(EK::stopped));
    co_return std::expected<void, bridge::WalletError>{};
}

// Changes the slot under the lock and leaves the slow work to a background task, so it can be
// called from the destructor. The number is read only for after_generation. In Starting that mode
// does nothing, since a slot without a running Tor has no controller of its own yet.
SessionTor::StopOutcome SessionTor::stop(StopMode mode, std::uint64_t generation) {
    std::optional<RunningTor> taken;
    std::shared_ptr<tor::Watch<bool>> down;
    StopOutcome out = StopOutcome::nothing;
    {
        std::lock_guard l(mu_);
        switch (slot_.state) {
            case State::Idle:
                if (mode == StopMode::by_user) out = clear_expectation();
                break;
            case State::Starting:
                if (mode == StopMode::by_user) {
                    slot_ = Slot{};
                    out = clear_expectation();
                } else if (mode == StopMode::lock) {
                    slot_ = Slot{};  // the cells stay waiting, as the start left them
                    out = StopOutcome::keep;
                }
                break;
            case State::Running:
                if (mode == StopMode::after_generation && slot_.running->generation != generation) break;
                taken = std::move(slot_.running);
                routes_->clear_running();
                // The order of the test matters: a lock or a controller's end never reaches
                // take_expectation, so the expectation survives them and the routes wait.
                if (mode == StopMode::by_user && !routes_->take_expectation()) {
                    routes_->routes_off();
                    out = StopOutcome::forget;
                } else {
                    routes_->routes_waiting();
                    out = StopOutcome::keep;
                }
                // The slot and the shutdown share this watch. It turns true when the listener and
                // this Tor's shutdown are done, which lets settle free the slot.
                down = std::make_shared<tor::Watch<bool>>(false);
                slot_ = Slot{State::Stopping, 0, std::nullopt, down};
                break;
            case State::Stopping: break;
        }
    }
    if (taken) spawn_shutdown(std::move(*taken), std::move(down));
    return out;
}

void SessionTor::spawn_shutdown(RunningTor running, std::shared_ptr<tor::Watch<bool>> down) {
    asio::co_spawn(tasks_->executor(), shut_down_tor(std::move(running), std::move(down)), asio::detached);
}

asio::awaitable<void> SessionTor::shut_down_tor(RunningTor r, std::shared_ptr<tor::Watch<bool>> down) {
    // The order counts: first the controller falls silent and gives up its handle, then Tor stops,
    // then the listener behind it. The watch is set before the stopped event, so an application
    // that starts Tor again on that event does not find the slot still blocked.
    r.controller->abort();
    co_await wait_true(r.controller->ended);
    auto handle = std::move(r.handle);
    if (handle.use_count() == 1) co_await handle->stop();
    handle.reset();  // otherwise the Tor core ends when the last holder lets go
    r.listener->stop();
    co_await r.listener->wait_ended();
    log(logging::LogLevel::info, "tor stopped");
    down->set(true);
    emit(r.sink, event(EK::stopped));
}

void SessionTor::stop_tor() {
    // The marker is removed only when the stop decided to forget, and outside the lock. A failed
    // removal is logged and not returned.
    if (stop(StopMode::by_user) != StopOutcome::forget) return;
    if (auto ec = routes_->forget_expectation()) {
        logging::event(logging::LogLevel::warn, std::string(kTarget), "tor expectation not removed",
                       {{"transport", "tor"}, {"error", ec.message()}});
    }
}

std::expected<void, bridge::WalletError> SessionTor::expect_tor() {
    {
        std::lock_guard l(mu_);
        if (!wallet_->is_open()) return std::unexpected(locked());
        settle();
        routes_->expect();
        // A starting or running Tor keeps its routes, and the expectation then takes effect at the
        // next stop by the user. The marker is written after the lock is released, and a failure
        // to write it does not fail the call.
        if (slot_.state == State::Idle || slot_.state == State::Stopping) routes_->routes_waiting();
    }
    if (auto ec = routes_->record_expectation()) {
        logging::event(logging::LogLevel::warn, std::string(kTarget), "tor expectation not recorded",
                       {{"transport", "tor"}, {"error", ec.message()}});
    }
    return {};
}

asio::awaitable<std::expected<void, bridge::WalletError>> SessionTor::refresh(bool network_changed) {
    if (!wallet_->is_open()) co_return std::unexpected(locked());
    std::shared_ptr<tor::TorHandle> handle;
    {
        std::lock_guard l(mu_);
        settle();
        if (slot_.state != State::Running) co_return std::unexpected(not_running());
        // The copy lets the request run without the lock and keeps the handle alive if a stop
        // comes in between. While it is held, shut_down_tor sees a count above one and does not
        // call stop on the handle.
        handle = slot_.running->handle;
    }
    auto r = co_await handle->refresh(network_changed);
    if (!r) {
        log(logging::LogLevel::debug, "tor not refreshed", r.error().message());
        co_return std::unexpected(not_running());
    }
    co_return std::expected<void, bridge::WalletError>{};
}

asio::awaitable<std::expected<void, bridge::WalletError>> SessionTor::network_lost() {
    std::shared_ptr<tor::TorHandle> handle;
    {
        std::lock_guard l(mu_);
        settle();
        // Losing the network without a running Tor is no error, unlike a refresh, which reports
        // that Tor is not running.
        if (slot_.state != State::Running) co_return std::expected<void, bridge::WalletError>{};
        handle = slot_.running->handle;
    }
    auto r = co_await handle->network_off();
    if (!r) {
        log(logging::LogLevel::debug, "tor network not turned off", r.error().message());
        co_return std::unexpected(not_running());
    }
    co_return std::expected<void, bridge::WalletError>{};
}

std::expected<std::string, bridge::WalletError> SessionTor::onion_address() const {
    auto key = wallet::onion_key::onion_secret_key(*wallet_);
    if (!key) return std::unexpected(boundary::from_wallet(key.error()));
    return tor::OnionAddress::from_public_key(key->public_key).text();
}

// Running says only that Tor was launched, so the phase and the SOCKS address are tested too. The
// returned sink is a further holder and keeps the event stream open while the caller has it.
std::expected<TorSink, bridge::WalletError> SessionTor::require_ready() {
    std::lock_guard l(mu_);
    if (slot_.state != State::Running) return std::unexpected(not_running());
    const auto& r = *slot_.running;
    if (!tor::carries_traffic(r.handle->phase().value()) || !r.handle->socks_address())
        return std::unexpected(not_running());
    return r.sink;
}

bridge::TorStatus SessionTor::status() {
    using SK = bridge::TorStatusKind;
    std::lock_guard l(mu_);
    settle();
    bridge::TorStatus s;
    if (slot_.state == State::Starting) {
        s.state = SK::starting;
        s.progress = std::uint8_t{0};
        return s;
    }
    // Idle and Stopping give the default status, and so does a running slot whose phase is failed
    // or stopped, as no branch below matches it.
    if (slot_.state != State::Running) return s;
    const auto& r = *slot_.running;
    const auto phase = r.handle->phase().value();
    std::optional<std::uint16_t> socks;
    if (auto a = r.handle->socks_address()) socks = a->port();
    if (const auto* b = std::get_if<tor::PhaseBootstrapping>(&phase)) {
        s.state = SK::starting;
        s.progress = b->progress;
    } else if (std::holds_alternative<tor::PhaseReady>(phase)) {
        s.state = SK::ready;
        s.socks_port = socks;
        // A failed publication leaves Tor ready, so the failure is shown beside that state. Taking
        // this lock inside mu_ cannot deadlock with publish_onion, which takes it without holding
        // mu_.
        std::shared_lock pl(r.publish_failure->mu);
        s.failure = r.publish_failure->kind;
    } else if (std::holds_alternative<tor::PhasePublishing>(phase)) {
        s.state = SK::publishing;
        s.socks_port = socks;
    } else if (const auto* p = std::get_if<tor::PhasePublished>(&phase)) {
        s.state = SK::published;
        s.socks_port = socks;
        s.onion_address = p->service.text();
    }
    return s;
}

}  // namespace korvo::ffi::session
