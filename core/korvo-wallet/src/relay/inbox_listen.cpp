// The relay inbox's intake around the handling of one message (claim,
// record, requeue), and the listener loop with its connection watcher.
#include "korvo/wallet/relay_inbox.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>

#include "inbox_internal.hpp"
#include "korvo/store/codec.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::inbox {

namespace asio = boost::asio;
using asio::awaitable;
using errors::lift;
namespace tp = transport;
using store::LogLevel;

namespace {

// Both spans are in seconds, the unit of the secs field they are subtracted from.
constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kHour = 3600;

/// Writes the status (keeping the first receipt) and prunes week-old rows
/// once an hour; true when it pruned.
Result<bool> record_status(const WalletEnv& env, const std::string& id, store::InboxStatus status,
                           std::optional<store::Timestamp> last_prune, const store::Timestamp& now) {
    // The prune, the lookup and the write share one StoreTx, and any failing step returns its
    // error before the later ones run. The caller then treats the message as held.
    return db_tasks::detail::write(env, [&](store::StoreTx& s) -> Result<bool> {
        bool pruned = false;
        // A run that has not pruned yet is due at once. After a prune at 10000 s, a call at 13599
        // s is not due and one at 13600 s is, since 13600 - 3600 reaches 10000. The comparison
        // with the minimum comes first so that the subtraction cannot overflow on a very low clock
        // value.
        const bool due = !last_prune || (now.secs > std::numeric_limits<std::int64_t>::min() + kHour &&
                                         *last_prune <= store::Timestamp{now.secs - kHour, now.nanos});
        // The week needs its own guard, because a time that survives subtracting an hour may still
        // overflow when a week is taken off. In that case pruned stays false and the caller keeps
        // its old prune time.
        if (due && now.secs > std::numeric_limits<std::int64_t>::min() + kWeek) {
            if (auto p = lift(s.prune_inbox(store::Timestamp{now.secs - kWeek, now.nanos})); !p)
                return std::unexpected(p.error());
            pruned = true;
        }
        // The lookup follows the prune, so a row the prune has just removed counts as new and
        // takes now as its receipt.
        auto row = lift(s.get_inbox_message(id));
        if (!row) return std::unexpected(row.error());
        const auto received = *row ? (*row)->received_at : now;
        if (auto w = lift(s.put_inbox_message(store::InboxRecord{id, status, received, now})); !w)
            return std::unexpected(w.error());
        return pruned;
    });
}

}  // namespace

// Sets the value and takes the callbacks under one lock, then runs them with the lock released, so
// a callback may call watch() on this state without a deadlock. The swap leaves the list empty, so
// a second call finds nothing to fire and a callback runs at most once.
void ListenerState::mark_stopped() {
    std::vector<std::function<void()>> fire;
    {
        std::lock_guard l(mu_);
        value_.store(2);
        fire.swap(watchers_);
    }
    for (auto& f : fire) f();
}

// Registers the callback only while the value is 0; with any other value it runs at once in the
// calling thread. The test and the push happen under the lock that mark_stopped() takes, so a
// callback cannot slip in between the stop and the swap and be forgotten.
void ListenerState::watch(std::function<void()> on_stop) {
    {
        std::lock_guard l(mu_);
        if (value_.load() == 0) {
            watchers_.push_back(std::move(on_stop));
            return;
        }
    }
    on_stop();
}

// Applies two limits, a minimum spacing and a daily cap, and takes the turn when both allow it.
// The turn is used up before the repost is tried, so a failed repost counts against the limits
// too.
bool take_requeue_turn(RunState& run, SteadyClock::time_point now) noexcept {
    // The day begins with the run's first requeue.
    if (run.requeues_today == 0 || now - run.requeue_day >= std::chrono::hours(24)) {
        // The day is a 24 hour span measured on the steady clock, not a calendar day. last_requeue
        // is left alone here, so the spacing also holds across the change of day.
        run.requeue_day = now;
        run.requeues_today = 0;
    }
    // A refusal changes neither last_requeue nor the count, so asking often does not push the next
    // turn further away.
    if ((run.last_requeue && now - *run.last_requeue < kRequeueSpacing) || run.requeues_today >= kMaxRequeuesPerDay)
        return false;
    run.last_requeue = now;
    ++run.requeues_today;
    return true;
}

// Returns an outcome when the message may be acknowledged and an empty result when it is held for
// another try. For a message with an id, the final status is stored before the outcome is
// returned, hence before the caller acknowledges. If the run ends in between, the relay's next
// offer finds the stored status and is settled as outcome 2 without being handled twice.
awaitable<IntakeResult> intake_message(Wallet& w, InboxSource& source, const InboxMessage& m, RunState& run,
                                       std::uint32_t attempt) {
    const auto mid = id_text(m.msg_id);
    std::optional<std::uint8_t> outcome;
    // A message that arrives with a rejection is neither claimed nor handled; it goes straight to
    // the recording step as outcome 3.
    if (m.rejection) {
        log_event(LogLevel::Debug, kTarget, "murabox rejection recorded", {{"msg_id", mid}, {"error", *m.rejection}});
        outcome = 3;
    } else if (m.msg_id) {
        auto claimed_step = [id = *m.msg_id](const WalletEnv& env) { return db_tasks::record_inbox_message(env, id); };
        auto claimed = co_await on_pool(w, std::move(claimed_step));
        // Without a claim it is unknown whether the message was settled before, so it is held
        // rather than handled.
        if (!claimed) {
            log_event(LogLevel::Warn, kTarget, "murabox message held",
                      {{"msg_id", mid}, {"error", claimed.error().chain()}});
            co_return IntakeResult{};
        }
        // A row still at Received belongs to a try that did not reach the recording step, so it is
        // handled again. Any other status means an earlier pass finished.
        if (*claimed && **claimed != store::InboxStatus::Received) {
            log_event(LogLevel::Debug, kTarget, "murabox message already settled", {{"msg_id", mid}});
            outcome = 2;
        }
    }
    // A message without an id reaches this point unclaimed, so nothing here can tell a repeated
    // one from a new one.
    if (!outcome) {
        // The branches below test three alternatives and the last one takes Requeue with std::get,
        // which throws on anything else. A new alternative therefore needs its own branch before
        // that one.
        auto r = co_await handle_message(w, m, attempt);
        if (auto* s = std::get_if<Settled>(&r)) {
            outcome = s->outcome;
        } else if (auto* j = std::get_if<Rejected>(&r)) {
            log_event(LogLevel::Warn, kTarget, "murabox message rejected", {{"msg_id", mid}, {"error", j->reason}});
            outcome = 3;
        } else if (auto* h = std::get_if<Held>(&r)) {
            if (h->for_other_install)
                log_event(LogLevel::Debug, kTarget, "murabox message held for another install", {{"msg_id", mid}});
            else
                log_event(LogLevel::Warn, kTarget, "murabox message held", {{"msg_id", mid}, {"error", h->error}});
            co_return IntakeResult{};
        } else {
            const auto& q = std::get<Requeue>(r);
            const auto sid = tp::slate_id_text(q.slate_id);
            const auto st = std::string(store::to_text(q.stage));
            // A paced message stays unacknowledged, so the answer remains on the relay until a
            // later try gets a turn.
            if (!take_requeue_turn(run, SteadyClock::now())) {
                log_event(LogLevel::Debug, kTarget, "murabox message held",
                          {{"msg_id", mid}, {"error", "requeue paced"}});
                co_return IntakeResult{};
            }
            auto posted = co_await source.repost(m.key);
            // The copy is posted before the original is settled. If the repost fails, the original
            // is still unacknowledged and the answer is not lost.
            if (posted) {
                auto count_step = [id = q.slate_id, stage = q.stage](const WalletEnv& env) {
                    return db_tasks::count_requeue(env, id, stage);
                };
                auto count = co_await on_pool(w, std::move(count_step));
                // The copy is already out, so a failed count is only logged, with 0 as the count
                // shown. Holding the message here would post the same answer again on the next
                // try.
                if (!count)
                    log_event(LogLevel::Warn, kTarget, "requeue not recorded", {{"error", count.error().chain()}});
                log_event(
                    LogLevel::Info, kTarget, "answer for an unknown slate requeued for another install",
                    {{"slate_id", sid}, {"stage", st}, {"msg_id", mid}, {"count", std::to_string(count ? *count : 0)}});
                outcome = 7;
            } else {
                // Refused once its first receipt lies 180 s back; held until then.
                auto expired = co_await hold_expired(w, m.msg_id, 1);
                // An error while reading the age counts as not expired, so the message is held
                // instead of being refused on missing data.
                if (expired && *expired) {
                    log_event(LogLevel::Warn, kTarget, "answer for an unknown slate not requeued",
                              {{"slate_id", sid}, {"stage", st}, {"msg_id", mid}, {"error", posted.error()}});
                    log_event(LogLevel::Warn, kTarget, "murabox message rejected",
                              {{"msg_id", mid}, {"error", q.error}});
                    outcome = 3;
                } else {
                    log_event(LogLevel::Warn, kTarget, "murabox message held",
                              {{"msg_id", mid}, {"error", posted.error()}});
                    co_return IntakeResult{};
                }
            }
        }
    }
    // Without an id there is no inbox row to write, and the outcome goes back unrecorded.
    if (!m.msg_id) co_return IntakeResult{outcome};
    // Outcomes 3 and 5 are stored as Rejected and the rest as Processed, a requeued message (7)
    // included. settle() makes the same split, so the two must change together.
    const auto status = *outcome == 3 || *outcome == 5 ? store::InboxStatus::Rejected : store::InboxStatus::Processed;
    // The wallet may have been locked since the claim. The outcome is then dropped and the message
    // held, because acknowledging it without a stored status would break the order this function
    // keeps.
    auto open = w.open_state();
    if (!open) {
        log_event(LogLevel::Warn, kTarget, "murabox message held", {{"error", open.error().chain()}});
        co_return IntakeResult{};
    }
    const auto now = w.context().clock->now();
    auto rec_step = [id = *m.msg_id, status, last = run.last_prune, now](const WalletEnv& env) {
        return record_status(env, id, status, last, now);
    };
    auto rec = co_await run_store_job((*open)->env, std::move(rec_step));
    if (!rec) {
        log_event(LogLevel::Warn, kTarget, "murabox message held", {{"error", rec.error().chain()}});
        co_return IntakeResult{};
    }
    // Moves only after a successful write that really pruned, so a failed prune is due again with
    // the next message.
    if (*rec) run.last_prune = now;
    co_return IntakeResult{outcome};
}

// Translates an outcome code into an index of the counters: 0 to 3 keep their number, 4 becomes 6
// and 7 becomes 9. A code past the table is counted at index 1. A new outcome needs an entry here.
std::size_t counter_of(std::uint8_t outcome) noexcept {
    static constexpr std::array<std::size_t, 8> map{0, 1, 2, 3, 6, 7, 8, 9};
    return outcome < map.size() ? map[outcome] : 1;
}

// Doubles the first delay with each try up to the ceiling. With a first delay of 500 ms and a
// ceiling of 60000 ms, n = 1 gives 500, n = 4 gives 4000, and n = 8 would give 64000 and returns
// 60000. n = 0 counts as 1, and a negative first delay as 0.
std::chrono::milliseconds retry_delay(std::uint32_t n, std::chrono::milliseconds first,
                                      std::chrono::milliseconds ceiling) noexcept {
    // A 63-bit delay times a 32-bit factor needs at most 95 bits, so the product cannot overflow
    // before it is compared with the ceiling.
    __extension__ using u128 = unsigned __int128;
    // From n = 33 on the factor stays at its 32-bit maximum, which also keeps the shift below the
    // width of the type.
    const std::uint64_t factor = n == 0 ? 1 : (n - 1 >= 32 ? 0xFFFF'FFFFull : 1ull << (n - 1));
    const auto f = static_cast<u128>(std::max<std::int64_t>(first.count(), 0));
    const auto product = f * factor;
    // The ceiling must not be negative, as the cast would turn it into a huge unsigned value. A
    // product that passes this test is no larger than the ceiling, so it fits the signed result.
    if (product > static_cast<u128>(ceiling.count())) return ceiling;
    return std::chrono::milliseconds(static_cast<std::int64_t>(product));
}

namespace {

// Stops at the maximum instead of wrapping round to 0.
void bump(InboxCounters& c, std::size_t i) {
    if (c.c[i] != std::numeric_limits<std::uint32_t>::max()) ++c.c[i];
}

/// A message that waits for its next try while later ones go on.
struct Waiting {
    InboxMessage message;
    // Number of the try that comes next, starting at 1; it sets the back-off and is checked
    // against max_tries.
    std::uint32_t attempt{1};
    SteadyClock::time_point due;
    // Set once when the message is first taken and kept through the retries, since the hold window
    // is measured from it.
    SteadyClock::time_point first_try;
};

// The wait's error lands in ec and is dropped, so an early wake-up looks like a normal one.
// Callers check the stop flag again afterwards.
awaitable<void> sleep_until(SteadyClock::time_point t) {
    asio::steady_timer timer(co_await asio::this_coro::executor, t);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

/// Acknowledges a settled message (with back-off while listening) and
/// records it; false when it stayed unacknowledged.
awaitable<bool> settle(Wallet& w, InboxSource& source, const ListenInput& in, const InboxMessage& m,
                       std::uint8_t outcome) {
    const auto mid = id_text(m.msg_id);
    for (std::uint32_t retry = 0;; ++retry) {
        auto acked = co_await source.acknowledge(m.key);
        if (acked) break;
        log_event(LogLevel::Warn, kTarget, "murabox acknowledgement failed",
                  {{"msg_id", mid}, {"error", acked.error()}});
        // A drain has no stop state and gives up after its first failure. A listener with
        // max_tries 3 acknowledges at retry 0, 1 and 2, then gives up. The null test must come
        // first, as the code below relies on in.stop being set.
        if (!in.stop || in.stop->stop_asked() || retry + 1 >= in.max_tries) {
            source.release(m.key);
            co_return false;
        }
        co_await sleep_until(SteadyClock::now() + retry_delay(retry + 1, in.first_retry, in.retry_ceiling));
        // The stop may have been asked during the sleep; checking here avoids one more request to
        // the relay.
        if (in.stop->stop_asked()) {
            source.release(m.key);
            co_return false;
        }
    }
    log_event(LogLevel::Debug, kTarget, "murabox message settled", {{"msg_id", mid}});
    // Outcomes 3 and 5 were stored as Rejected and get no acknowledgement mark. The relay has
    // already accepted the acknowledgement, so a failure to record it is logged and the message
    // still counts as settled.
    if (outcome != 3 && outcome != 5 && m.msg_id) {
        auto r_step = [id = *m.msg_id](const WalletEnv& env) { return db_tasks::acknowledge_relay_message(env, id); };
        auto r = co_await on_pool(w, std::move(r_step));
        if (!r)
            log_event(LogLevel::Warn, kTarget, "murabox acknowledgement not recorded", {{"error", r.error().chain()}});
    }
    co_return true;
}

/// Every drain and listen begins by pruning week-old records; a wallet that
/// is locked or a step that fails is logged and the run goes on.
awaitable<void> prune_at_start(Wallet& w) {
    auto step = [](const WalletEnv& env) { return db_tasks::prune_relay_inbox(env); };
    auto pruned = co_await on_pool(w, std::move(step));
    if (!pruned) log_event(LogLevel::Warn, kTarget, "murabox inbox not pruned", {{"error", pruned.error().chain()}});
}

// Handles one message at a time, choosing a retry that is due, then a message the source already
// has, then whatever the next event brings. Every way out of the loop leads to the cleanup below
// it, which releases the messages still waiting.
awaitable<InboxCounters> listen_loop(Wallet& w, const ListenInput& in) {
    auto& source = *in.source;
    InboxCounters counters;
    RunState run;
    co_await prune_at_start(w);
    std::deque<Waiting> waiting;
    const auto stopped = [&] { return in.stop && in.stop->stop_asked(); };
    for (;;) {
        if (stopped()) break;
        std::optional<Waiting> current;
        const auto now = SteadyClock::now();
        // The queue is not sorted by due time, because later tries wait longer, so all of it is
        // searched. Looking here first keeps a steady flow of new messages from starving the
        // retries.
        auto due = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& x) { return x.due <= now; });
        if (due != waiting.end()) {
            current = std::move(*due);
            waiting.erase(due);
        } else if (auto m = source.take_next()) {
            current = Waiting{std::move(*m), 1, now, now};
        } else {
            // With nothing waiting the wait has no deadline. Otherwise it ends at the earliest due
            // time, and the Timeout sends the loop back to pick that message up.
            auto until = SteadyClock::time_point::max();
            for (const auto& x : waiting) until = std::min(until, x.due);
            auto ev = co_await source.next_event(until);
            if (ev.kind == SourceEvent::Kind::Timeout) continue;
            if (ev.kind == SourceEvent::Kind::Failed) {
                counters.ended_on_failure = true;
                break;
            }
            // The worker ended, or a drain found nothing more.
            if (ev.kind != SourceEvent::Kind::Message) break;
            current = Waiting{std::move(*ev.message), 1, now, now};
        }
        auto taking = in.intake ? in.intake(w, source, current->message, run, current->attempt)
                                : intake_message(w, source, current->message, run, current->attempt);
        auto r = co_await std::move(taking);
        // A stop drops only a message without an outcome. One that has an outcome may already be
        // recorded, so it still goes on to be acknowledged.
        if (stopped() && !r.outcome) {
            bump(counters, kUnprocessed);
            source.release(current->message.key);
            break;
        }
        if (!r.outcome) {
            // Held: later messages go on. A drain leaves it on the relay; a
            // listener tries again within the hold window, a limited number
            // of times, then leaves it on the relay too.
            const auto next = SteadyClock::now() + retry_delay(current->attempt, in.first_retry, in.retry_ceiling);
            // The window is tested against the time of the next try, not the present. With a first
            // delay of 1 s, a ceiling above 8 s and a window of 10 s, quick tries fall at about 0,
            // 1, 3 and 7 s; the next would fall at 15 s, so the fourth is the last.
            const bool last =
                source.drain() || current->attempt >= in.max_tries || next - current->first_try > in.hold_window;
            if (last) {
                bump(counters, kUnprocessed);
                source.release(current->message.key);
                continue;
            }
            log_event(LogLevel::Debug, kTarget, "murabox message retry scheduled",
                      {{"attempt", std::to_string(current->attempt)}, {"msg_id", id_text(current->message.msg_id)}});
            current->attempt =
                current->attempt == std::numeric_limits<std::uint32_t>::max() ? current->attempt : current->attempt + 1;
            current->due = next;
            waiting.push_back(std::move(*current));
            continue;
        }
        // Counted also when the acknowledgement failed: the relay offers it again.
        co_await settle(w, source, in, current->message, *r.outcome);
        bump(counters, counter_of(*r.outcome));
    }
    for (const auto& x : waiting) {
        bump(counters, kUnprocessed);
        source.release(x.message.key);
    }
    // The loop can end while the worker still runs, so the stop is requested before its end is
    // awaited. watch_connection() also returns only once the worker has left its live states.
    source.request_stop();
    co_await source.finished();
    co_return counters;
}

/// The transport event of a state, and for a lost connection the internal
/// event with its reason after it.
std::vector<WalletEvent> state_events(const InboxSource& source, TransportState state) {
    std::vector<WalletEvent> out;
    WalletEvent ev;
    ev.kind = WalletEventKind::Transport;
    ev.transport = std::string(kTransport);
    ev.transport_state = state;
    ev.transport_connection = source.drain() ? TransportConnection::PaymentsDrain : TransportConnection::Listener;
    // Pushed as a copy, because the same event is changed below into the second one.
    out.push_back(ev);
    if (state == TransportState::Disconnected) {
        ev.kind = InternalEvent::TransportFailed;
        ev.transport_state.reset();
        ev.via = source.last_failure().value_or("connection ended");
        if (auto delay = source.retry_delay())
            ev.retry_in_ms =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count());
        out.push_back(std::move(ev));
    }
    return out;
}

// Emits the current state first, as reported starts out empty, and then one report per change.
// Worker states that map to the same transport state are not reported twice in a row.
awaitable<void> watch_connection(Wallet& w, const ListenInput& in) {
    auto& source = *in.source;
    std::optional<TransportState> reported;
    auto st = source.status();
    for (;;) {
        const auto state = transport_state(st);
        if (state != reported) {
            reported = state;
            for (auto& ev : state_events(source, state)) w.emit(std::move(ev));
        }
        // A final state is emitted above before this return. Returning matters, since
        // listen_and_watch() waits for both of its coroutines.
        if (st != WorkerState::Connecting && st != WorkerState::Subscribed && st != WorkerState::Retrying) co_return;
        st = co_await source.status_change(st);
    }
}

}  // namespace

std::vector<WalletEvent> connection_events(const InboxSource& source) {
    return state_events(source, transport_state(source.status()));
}

// Takes the input by value because both coroutines below hold references to it; it lives in this
// frame until they have finished.
awaitable<InboxCounters> listen_and_watch(Wallet& w, ListenInput input) {
    using namespace boost::asio::experimental::awaitable_operators;
    // The callback keeps its own copy of the source pointer, as the stop state may outlive this
    // call. If the state has already left 0, watch() requests the stop right here.
    if (input.stop) input.stop->watch([src = input.source] { src->request_stop(); });
    // Both run side by side and the result arrives when both are done. The watcher returns
    // nothing, so r holds just the counters.
    auto r = co_await (listen_loop(w, input) && watch_connection(w, input));
    co_return r;
}

awaitable<InboxCounters> run_listener(Wallet& w, ListenInput input) {
    // The guard sits in this coroutine's frame, so the span covers the whole run. That is why the
    // inner call is awaited here rather than handed back to the caller. A null stop state marks
    // the run as a drain.
    SpanGuard span(
        operation_span(w, input.stop ? "murabox_listen" : "murabox_drain", {{"transport", std::string(kTransport)}}));
    log_event(LogLevel::Info, kTarget, "murabox_listen",
              {{"wallet", w.config().name}, {"transport", std::string(kTransport)}});
    co_return co_await listen_and_watch(w, std::move(input));
}

}  // namespace korvo::wallet::inbox

namespace korvo::wallet {
std::shared_ptr<inbox::ListenerState> new_listener_state() { return std::make_shared<inbox::ListenerState>(); }
std::uint8_t listener_state(const inbox::ListenerState& cell) noexcept { return cell.value(); }
bool listener_flag_set(const inbox::ListenerState& cell) noexcept { return cell.stop_asked(); }
// Runs the registered callbacks in the calling thread before it returns.
void mark_listener_stopped(inbox::ListenerState& cell) { cell.mark_stopped(); }
}  // namespace korvo::wallet
