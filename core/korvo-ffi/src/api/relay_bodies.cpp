// Bodies of the relay mailbox calls: the wallet's address, the one-shot
// drain, and the listener, a detached task that keeps the mailbox
// subscribed and streams what happens to the application.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/listener_events.hpp"
#include "api/open_wallet.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "korvo/wallet/events.hpp"
#include "logging/hub.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
using session::Session;

namespace {

// Failures of a run travel as values of this type up to listen_task, which turns the last one into
// a stream item. Exceptions are caught there as well, since nothing awaits the detached task.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;
using Kind = bridge::WalletErrorKind;
using LK = b::ListenerEventKind;
using listener::forward;
using listener::item;
using listener::ListenerEvents;

/// How often the listener looks for new wallet events while its run goes on.
constexpr std::chrono::milliseconds kEventPoll{25};

// Both callers use this only as a test that a relay is configured, and then take the client from
// relay_client(). Without a relay the answer is unsupported, not a transport failure.
std::expected<std::shared_ptr<session::SessionRelay>, bridge::WalletError> relay_of(Session& s) {
    if (!s.relay())
        return std::unexpected(
            boundary::wallet_error_static(Kind::unsupported, "murabox is not configured for this wallet"));
    return s.relay();
}

// Every murabox error becomes transportFailed. The distinction between causes survives only in the
// message, which holds the error's whole chain.
bridge::WalletError from_murabox(const murabox::MuraboxError& e) {
    return boundary::wallet_error_new(Kind::transportFailed, boundary::chain_message(e.chain()));
}

/// "TransportFailed (9): <message>": the kind's name with a capital first letter.
std::string display_text(const bridge::WalletError& e) {
    std::string kind(bridge::enum_name(e.kind));
    // Subtracting 32 turns an ASCII small letter into its capital: 't' is 116 and becomes 84, 'T'.
    // The range test leaves other first characters alone, and the empty test guards the index.
    if (!kind.empty() && kind[0] >= 'a' && kind[0] <= 'z') kind[0] = static_cast<char>(kind[0] - 32);
    return kind + " (" + std::to_string(e.code) + "): " + e.message;
}

/// What one run of the relay listener left.
struct RunEnd {
    // When done is true, exactly one of the other two is set: counters after a normal return,
    // failure after an exception. Readers must wait for done before looking at either.
    bool done{false};
    std::optional<wallet::inbox::InboxCounters> counters;
    std::string failure;
};

/// One run: the run lock, the relay client, the subscription; the relay
/// listener and the event forwarder side by side until the listener ends.
asio::awaitable<Result<void>> listen_run(std::shared_ptr<Session> s, std::shared_ptr<StreamSink> sink,
                                         std::shared_ptr<wallet::inbox::ListenerState> token) {
    auto ex = co_await asio::this_coro::executor;
    {
        // A run that starts while a server switch holds the gate waits for it.
        auto pass = co_await s->servers_gate().shared();
    }
    asio::steady_timer timer(ex);
    // Another run may still be winding down and hold the slot. This one tries again every 25 ms,
    // so two runs never work on the mailbox together.
    while (!s->listener().try_begin_run()) {
        timer.expires_after(kEventPoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Built only after the slot was taken, so it gives back nothing it does not hold. The
    // destructor frees the slot on every way out, exceptions included; without it the next run
    // would wait forever.
    struct RunGuard {
        session::ListenerSlot& slot;
        ~RunGuard() { slot.end_run(); }
    } guard{s->listener()};
    // A stop may have been asked for while the run was waiting. It then ends as a success, without
    // making a connection.
    if (token->stop_asked()) co_return Result<void>{};
    auto client = s->relay_client();
    if (!client) co_return std::unexpected(client.error());
    // Subscribed before the relay listener starts, so that events from its first messages are not
    // missed.
    auto rx = s->wallet().subscribe();
    // The last argument is false for this lasting subscription and true for the one-shot drain.
    auto source = murabox::open_source(*client, s->runtime().tasks().executor(), false);
    if (!source) co_return std::unexpected(from_murabox(source.error()));
    wallet::inbox::ListenInput in;
    in.source = *source;
    in.stop = token;
    // Both retry times come from the client's configuration. The casts drop anything finer than a
    // millisecond.
    in.first_retry = std::chrono::duration_cast<std::chrono::milliseconds>((*client)->config().first_retry);
    in.retry_ceiling = std::chrono::duration_cast<std::chrono::milliseconds>((*client)->config().retry_ceiling);
    // Shared with the completion handler below, which may still run after this coroutine has ended
    // by an exception. The handler also holds the session, so the wallet outlives the listener
    // that works on it.
    auto end = std::make_shared<RunEnd>();
    auto listening = wallet::inbox::run_listener(s->wallet(), in);
    asio::co_spawn(s->runtime().tasks().executor(), std::move(listening),
                   [end, s](std::exception_ptr ep, wallet::inbox::InboxCounters c) {
                       // The exception is reduced to a fixed text and is not thrown again. done is
                       // set last, after the result is in place, because the loop below acts on
                       // it.
                       if (ep)
                           end->failure = "the relay listener failed inside korvo";
                       else
                           end->counters = c;
                       end->done = true;
                   });
    // One mapper serves the whole run, so whatever it keeps between passes is not lost from one
    // pass to the next.
    ListenerEvents mapper;
    bool open = true;
    while (!end->done) {
        // Once forward answers false it is not called again, but the loop goes on: the run may end
        // only when the relay listener has.
        if (open) open = forward(rx, mapper, *sink, **source);
        timer.expires_after(kEventPoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Events can arrive between the last pass and the end of the listener, a gap of up to 25 ms.
    // This final pass delivers them before the run reports its result.
    if (open) forward(rx, mapper, *sink, **source);
    // Tested before the counters are touched, because after an exception there are none to read.
    if (!end->failure.empty()) co_return std::unexpected(boundary::wallet_error_new(Kind::panic, end->failure));
    if (end->counters->ended_on_failure) {
        const auto why = (*source)->last_failure().value_or("the relay connection ended");
        co_return std::unexpected(boundary::wallet_error_new(Kind::transportFailed, "murabox listener failed: " + why));
    }
    const auto& c = end->counters->c;
    logging::event(logging::LogLevel::debug, "korvo_ffi::listener", "listener ended",
                   {{"received", std::to_string(c[0])}, {"finalized", std::to_string(c[1])}});
    co_return Result<void>{};
}

/// The listener task: its run, then an error item when it failed and
/// always a last `stopped` item; the stream closes when the task lets go.
asio::awaitable<void> listen_task(std::shared_ptr<Session> s, std::shared_ptr<StreamSink> sink,
                                  std::shared_ptr<wallet::inbox::ListenerState> token) {
    Result<void> out;
    // An exception from a run becomes an ordinary error here, so the items below are still sent
    // and the application learns that the stream is over.
    try {
        for (;;) {
            // Each run overwrites the result of the one before. When a handover follows a failed
            // run, that failure is not reported; only the last run counts.
            out = co_await listen_run(s, sink, token);
            // A server switch left a token: run again on the new relay, same stream.
            auto next = s->listener().take_handover();
            if (!next) break;
            token = std::move(next);
        }
    } catch (const boost::system::system_error& e) {
        // An aborted wait means the task was cancelled. Any other system error is reported as a
        // panic of the operation.
        out = std::unexpected(e.code() == asio::error::operation_aborted ? boundary::cancelled_error("listen")
                                                                         : boundary::panic_error("listen"));
    } catch (...) {
        logging::event(logging::LogLevel::error, "korvo_ffi::boundary", "operation panicked",
                       {{"operation", "listen"}});
        out = std::unexpected(boundary::panic_error("listen"));
    }
    // Marks the token of the last run, which a handover may have replaced. It comes before the
    // items, so the mark is in place by the time the application reads `stopped`.
    token->mark_stopped();
    if (!out) {
        auto x = item(LK::error);
        x.message = display_text(out.error());
        sink->item(x);
    }
    sink->item(item(LK::stopped));
}

}  // namespace

BodyResult<b::calls::DodiVoviru_start_listener> Body<b::calls::DodiVoviru_start_listener>::run(WalletArg w,
                                                                                               SinkArg sink) {
    auto relay = relay_of(*w);
    if (!relay) co_return std::unexpected(relay.error());
    // The claim is the test and the taking in one step. A second start therefore gets no token and
    // spawns no second task.
    auto token = w->listener().claim();
    if (!token) co_return b::Unit{};  // one runs already: this stream stays silent
    // The call answers at once, and later failures reach the application through the stream only.
    // The task holds the session itself, so it does not depend on the caller's handle.
    asio::co_spawn(w->runtime().tasks().executor(), listen_task(w.shared(), sink, token), asio::detached);
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_stop_listener> Body<b::calls::DodiVoviru_stop_listener>::run(WalletArg w) {
    // Only passes on the request. The end of the task shows in the stream, as its last item, not
    // in this answer.
    w->listener().stop();
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_listener_running> Body<b::calls::DodiVoviru_listener_running>::run(WalletArg w) {
    return w->listener().running();
}

BodyResult<b::calls::DodiVoviru_drain_murabox> Body<b::calls::DodiVoviru_drain_murabox>::run(WalletArg w) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "murabox_drain", {{"transport", "murabox"}}));
    auto relay = relay_of(*w);
    if (!relay) co_return std::unexpected(relay.error());
    // A running listener already receives the mail, so the drain opens no second source and
    // answers with an empty report instead of an error.
    if (w->listener().running()) co_return b::InboxReport{};
    auto client = w->relay_client();
    if (!client) co_return std::unexpected(client.error());
    auto source = murabox::open_source(*client, w->runtime().tasks().executor(), true);
    if (!source) co_return std::unexpected(from_murabox(source.error()));
    // No stop token and no retry times are set, so the defaults hold. The drain is awaited right
    // here and forwards no wallet events.
    wallet::inbox::ListenInput in;
    in.source = *source;
    auto counters = co_await wallet::inbox::run_listener(w->wallet(), in);
    if (counters.ended_on_failure) {
        const auto why = (*source)->last_failure().value_or("the relay connection ended");
        co_return std::unexpected(boundary::wallet_error_new(Kind::transportFailed, "murabox drain failed: " + why));
    }
    const auto& c = counters.c;
    // The counters are placed by position and not in plain sequence: the sixth value comes from
    // c[8], and c[5] is not reported. A change to the order of the report's fields must be matched
    // here.
    co_return b::InboxReport{c[0], c[1], c[2], c[3], c[4], c[8], c[6], c[7]};
}

BodyResult<b::calls::DodiVoviru_murabox_address> Body<b::calls::DodiVoviru_murabox_address>::run(WalletArg w) {
    // Does not go through relay_of, so a wallet without a relay gets the error that relay_client()
    // gives.
    auto client = w->relay_client();
    if (!client) co_return std::unexpected(client.error());
    co_return transport::address::format_address(murabox::client::own_address(**client));
}

}  // namespace korvo::ffi::glue
