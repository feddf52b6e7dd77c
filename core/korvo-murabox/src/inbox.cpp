// The listener worker and the handling of inbound relay frames; the
// subscription through which the wallet takes and acknowledges messages
// starts the worker here and is in subscription.cpp.
#include "korvo/murabox/inbox.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "counters.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/seal.hpp"
#include "log.hpp"

namespace korvo::murabox {

using namespace boost::asio::experimental::awaitable_operators;
// Keeps one connection to the relay alive for a subscription and sorts what arrives on it.
// listen() starts run_worker() on a strand; that loop connects, lets serve_connection() send
// requests and read frames, and waits between attempts. handle_frame() matches answers to the one
// pending request and passes slates on to be opened and recorded. The worker and the wallet's side
// meet in InboxShared: its fields are guarded by mu, and each change a waiter may care about is
// followed by a notify after the lock is released. A ConnectionInbox holds the state of a single
// connection and is rebuilt for each new one.
constexpr auto debug = log::Level::Debug;
constexpr auto info = log::Level::Info;
constexpr auto warn = log::Level::Warn;
namespace tp = transport;

namespace {
inline constexpr std::string_view kInbox = "korvo_murabox::inbox";

using detail::saturating_inc;

std::string ms_text(std::chrono::nanoseconds d) {
    // The cast drops fractions: 1,999,999 ns is shown as 1.
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace

const std::string& message_key(const InboxMessage& m) noexcept {
    // The return type of the lambda is spelled out, since with a deduced one it would return a
    // copy and the function a reference to a dead string. The reference is valid as long as m is.
    return std::visit([](const auto& x) -> const std::string& { return x.key; }, m);
}
const std::optional<std::string>& message_relay_id(const InboxMessage& m) noexcept {
    return std::visit([](const auto& x) -> const std::optional<std::string>& { return x.relay_id; }, m);
}

// Codes 0 to 2 tell who sent the message and for whom it was, 3 covers a message that could not be
// decrypted or read as text, and 4 takes the rest, such as wrong lengths or bad json. take_slate()
// stores the code in the Rejection.
std::uint8_t rejection_reason(const RelayMessageError& e) noexcept {
    using K = RelayMessageError::Kind;
    switch (e.kind) {
        case K::Sender: return 0;
        case K::Signature: return 1;
        case K::NotAddressedToUs: return 2;
        case K::Decryption:
        case K::NotUtf8:
        case K::Key: return 3;
        default: return 4;
    }
}

// --------------------------------------------------------------- notifier

struct Notifier::Waiter {
    // The waiter's own executor is kept because its timer may be touched only from there, while
    // notify() can run on any thread.
    asio::any_io_executor executor;
    std::shared_ptr<asio::steady_timer> timer;
};

// Read the generation first, then look at the shared state, then pass the number to wait(). A
// change between the look and the wait has then already raised the number, and wait() returns at
// once.
std::uint64_t Notifier::generation() const {
    std::lock_guard l(mu_);
    return generation_;
}

void Notifier::notify() {
    std::vector<std::shared_ptr<Waiter>> woken;
    {
        std::lock_guard l(mu_);
        ++generation_;
        // Taking the whole list under the lock means each waiter is woken once, and one that comes
        // later already sees the new generation.
        woken.swap(waiters_);
    }
    // The cancel is posted and not called, as a timer is not safe to use from two threads. On a
    // strand it also runs only after the coroutine is suspended on the timer, so it cannot come
    // too early. The copy of the pointer keeps the timer alive until then.
    for (auto& w : woken) asio::post(w->executor, [t = w->timer] { t->cancel(); });
}

// Returns on a notify, at the deadline or at once, without saying which. Callers must therefore
// look at the state again after each wait.
asio::awaitable<void> Notifier::wait(std::uint64_t seen, SteadyClock::time_point deadline) {
    auto ex = co_await asio::this_coro::executor;
    auto w = std::make_shared<Waiter>(Waiter{ex, std::make_shared<asio::steady_timer>(ex, deadline)});
    {
        std::lock_guard l(mu_);
        // Test and registration happen under one lock; if it were released between them, a notify
        // could slip through and the waiter would sleep until its deadline.
        if (generation_ != seen) co_return;
        waiters_.push_back(w);
    }
    boost::system::error_code ec;
    co_await w->timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    std::lock_guard l(mu_);
    // After a notify the waiter is already off the list and this does nothing. After a deadline it
    // is still there and would pile up with each further wait.
    std::erase(waiters_, w);
}

// ------------------------------------------------------------ shared inbox

void InboxShared::changed() {
    // The pointer is taken under the lock but used after it, so wake() and notify() run without mu
    // held. The strong copy keeps the connection alive for the call even if the worker drops it
    // meanwhile.
    std::shared_ptr<Connection> c;
    {
        std::lock_guard l(mu);
        c = live.lock();
    }
    notifier.notify();
    if (c) c->wake();
}

// The caller must hold mu. A message handed out but not yet acknowledged still counts as work,
// which keeps a drain from ending before the wallet has dealt with it.
bool InboxShared::idle_locked() const noexcept {
    return deliveries.empty() && rejections.empty() && handed_out.empty();
}

// The caller must hold mu. The id moves from the open messages to the remembered ones, by which
// take_slate() recognizes a redelivery and acknowledges it again without opening it.
void InboxShared::record_acknowledged_locked(const std::string& id) {
    handed_out.erase(id);
    kept.erase(id);
    // An id already known is not added to the order list a second time. Set and list thus hold the
    // same ids, and the trimming below removes exactly one from each per round.
    if (acknowledged.insert(id).second) acknowledged_order.push_back(id);
    while (acknowledged_order.size() > kMaxAcknowledgedIds) {
        acknowledged.erase(acknowledged_order.front());
        acknowledged_order.pop_front();
    }
}

namespace client_inbox {

ConnectionInbox new_connection_inbox(std::optional<RelaySession> session, std::string challenge,
                                     std::shared_ptr<InboxShared> shared, std::shared_ptr<const RelayClient> client,
                                     bool drain) {
    ConnectionInbox c;
    c.session = std::move(session);
    c.challenge = std::move(challenge);
    c.shared = std::move(shared);
    c.client = std::move(client);
    c.drain = drain;
    // Each connection starts with a subscription to the challenge it was greeted with, so the
    // worker's first request is this one.
    c.queue.push_back(InboxRequest{RequestKind::Subscribe});
    return c;
}

// Used for acknowledgements the client sends on its own, with nobody waiting for the result. One
// left out here is queued again when the relay delivers that message again.
void queue_ack(ConnectionInbox& c, const std::string& message_id) {
    const auto autos =
        std::count_if(c.queue.begin(), c.queue.end(), [](const InboxRequest& r) { return r.kind == RequestKind::Ack; });
    // A request from the wallet for the same id also counts as present, so the message is not
    // acknowledged twice from one queue. Subscribe entries carry no message id and are left out.
    const bool present = std::any_of(c.queue.begin(), c.queue.end(), [&](const InboxRequest& r) {
        return r.kind != RequestKind::Subscribe && r.message_id == message_id;
    });
    // Only automatic acknowledgements are counted against the limit, so requests from the wallet
    // do not use it up.
    if (present || static_cast<std::size_t>(autos) >= kMaxQueuedAcks) return;
    c.queue.push_back(InboxRequest{RequestKind::Ack, message_id});
}

void mark_subscribed(ConnectionInbox& c) {
    // A subscription can be confirmed twice, first by a slate and then by its own answer, and
    // renewed after each new challenge. Only the first counts, so subscribed_at tells how long the
    // connection has been working.
    if (c.subscribed_at) return;
    c.subscribed_at = SteadyClock::now();
    log::event(info, kInbox, "murabox subscribed");
    {
        std::lock_guard l(c.shared->mu);
        c.shared->status = StatusValue{WorkerStatus::Subscribed};
    }
    c.shared->notifier.notify();
}

// Looks at both sides: nothing left to send or answer on the connection, and no message the wallet
// still has to take or acknowledge. It locks mu, so it must not be called with mu held.
bool is_idle(const ConnectionInbox& c) {
    if (c.pending || !c.queue.empty()) return false;
    std::lock_guard l(c.shared->mu);
    return c.shared->idle_locked();
}

// An acknowledgement the relay has accepted sets challenge_deadline, and the new challenge clears
// it and queues a subscription. A drain therefore ends only after that subscription is answered
// too, as more messages may come with it.
bool is_drained(const ConnectionInbox& c) { return c.subscribed_at && !c.challenge_deadline && is_idle(c); }

namespace {

void reply(const InboxRequest& r, std::expected<void, MuraboxError> result, InboxShared& shared) {
    // Subscriptions and automatic acknowledgements have no reply slot, so nobody is told.
    if (!r.reply) return;
    {
        std::lock_guard l(shared.mu);
        r.reply->result = std::move(result);
    }
    shared.notifier.notify();
}

/// Opens a slate frame and records it as a delivery or a rejection.
void take_slate(ConnectionInbox& c, const SlateFrame& slate) {
    auto& shared = *c.shared;
    const auto& client = *c.client;
    const std::string msg_id = slate.muraboxmsgid.value_or("");
    {
        // Counted before any check, so redeliveries, dropped and deferred messages are all part of
        // received.
        std::lock_guard l(shared.mu);
        saturating_inc(shared.received);
    }
    // Without an id a redelivery cannot be recognized. The guard also matters for the comparison
    // below, where two absent ids would be equal and a second message without an id would pass for
    // a repeat of the first.
    if (slate.muraboxmsgid) {
        std::unique_lock l(shared.mu);
        // The relay sends a message again if it missed the acknowledgement. The wallet has
        // finished with it, so it is only acknowledged once more.
        if (shared.acknowledged.contains(*slate.muraboxmsgid)) {
            l.unlock();
            log::event(debug, kInbox, "murabox redelivery acknowledged again", {{"msg_id", msg_id}});
            queue_ack(c, *slate.muraboxmsgid);
            return;
        }
        const auto same = [&](const auto& rec) { return rec.relay_id == slate.muraboxmsgid; };
        // The message is known but not yet acknowledged, whether waiting, rejected or in the
        // wallet's hands. It gets no second record and no acknowledgement, as that would tell the
        // relay to forget it too early.
        if (std::any_of(shared.deliveries.begin(), shared.deliveries.end(), same) ||
            std::any_of(shared.rejections.begin(), shared.rejections.end(), same) ||
            std::any_of(shared.handed_out.begin(), shared.handed_out.end(),
                        [&](const auto& kv) { return kv.second == slate.muraboxmsgid; })) {
            l.unlock();
            log::event(debug, kInbox, "murabox redelivery ignored", {{"msg_id", msg_id}});
            return;
        }
    }
    const auto network = client.identity().address().network;
    auto from = tp::address::parse_address(slate.from, network);
    // The filter returns true for a sender to be dropped. With a filter set, a sender that does
    // not parse is dropped as well; without one the message goes on and open_slate() decides.
    if (client.prefilter() && (!from || client.prefilter()(*from))) {
        {
            std::lock_guard l(shared.mu);
            saturating_inc(shared.prefilter_dropped);
        }
        log::event(debug, kInbox, "murabox message dropped by the prefilter", {{"msg_id", msg_id}});
        // The dropped message is acknowledged so that the relay does not keep offering it.
        if (slate.muraboxmsgid) queue_ack(c, *slate.muraboxmsgid);
        return;
    }
    {
        std::lock_guard l(shared.mu);
        const bool too_many = shared.deliveries.size() + shared.rejections.size() >= kMaxWaitingRecords;
        // The size limit applies only while something is waiting. A single message above the limit
        // is still taken when no delivery is queued, otherwise it would be deferred forever.
        const bool too_big = !shared.deliveries.empty() && shared.queued_bytes + slate.str.size() > kMaxWaitingBytes;
        if (too_many || too_big) {
            log::event(debug, kInbox, "murabox delivery deferred", {{"msg_id", msg_id}});
            // A deferred message leaves no record and is not acknowledged, so when it is delivered
            // again it goes through all checks afresh.
            return;
        }
        saturating_inc(shared.accepted);
    }
    // Opening runs without the lock, so the wallet is not held up while a message is checked and
    // decrypted.
    auto opened = seal::open_slate(slate, client.identity(), network);
    {
        std::lock_guard l(shared.mu);
        // The key names the record inside the client. It is the relay's id where there is one,
        // else a local prefix with a running number, so messages without an id can still be told
        // apart.
        std::string key = slate.muraboxmsgid ? *slate.muraboxmsgid
                                             : std::string(kLocalKeyPrefix) + std::to_string(++shared.local_sequence);
        // A message that cannot be opened is kept as a rejection and not lost in the log, with its
        // sender filled in only if the address parsed.
        if (!opened) {
            Rejection r{key, slate.muraboxmsgid, std::nullopt, rejection_reason(opened.error()),
                        opened.error().message()};
            if (from) r.sender = tp::address::format_address(*from);
            shared.rejections.push_back(std::move(r));
        } else {
            Delivery d{key,
                       slate.muraboxmsgid,
                       std::move(*opened),
                       "application/json",
                       from ? tp::address::format_address(*from) : slate.from,
                       slate.from,
                       slate.str,
                       slate.signature};
            shared.queued_bytes = std::min<std::uint64_t>(shared.queued_bytes + d.payload.size(),
                                                          std::numeric_limits<std::uint64_t>::max());
            shared.deliveries.push_back(std::move(d));
        }
    }
    if (!opened)
        log::event(warn, kInbox, "murabox message rejected", {{"msg_id", msg_id}, {"error", opened.error().message()}});
    else
        log::event(info, kInbox, "slate received", {{"msg_id", msg_id}});
    shared.notifier.notify();
}

}  // namespace

// An error returned from here ends the connection, and only a refused subscription to the current
// challenge does that. Answers nobody asked for are logged and skipped.
std::expected<void, MuraboxError> handle_frame(ConnectionInbox& c, const RelayFrame& frame) {
    using FK = RelayFrame::Kind;
    switch (frame.kind) {
        case FK::Challenge: {
            c.challenge = frame.text;
            // The number tells which challenge a subscription was signed for. serve_connection()
            // stamps it on the request when it is sent, and the Error case compares the two.
            ++c.generation;
            c.challenge_deadline.reset();
            // One queued subscription is enough, since its frame is built from c.challenge only
            // when it is sent and so uses the newest one.
            if (std::none_of(c.queue.begin(), c.queue.end(),
                             [](const InboxRequest& r) { return r.kind == RequestKind::Subscribe; }))
                c.queue.push_back(InboxRequest{RequestKind::Subscribe});
            return {};
        }
        case FK::Ok: {
            // Answers name no request, so they belong to whatever is pending. It is cleared at
            // once, which lets the next request go out.
            auto p = std::exchange(c.pending, std::nullopt);
            if (!p) {
                log::event(debug, kInbox, "murabox unrequested ok ignored");
                return {};
            }
            if (p->kind == RequestKind::Subscribe) {
                mark_subscribed(c);
                return {};
            }
            {
                std::lock_guard l(c.shared->mu);
                // The id is recorded before the wallet gets its reply, so a redelivery right after
                // is already recognized.
                c.shared->record_acknowledged_locked(p->message_id);
            }
            log::event(debug, kInbox, "murabox message acknowledged", {{"msg_id", p->message_id}});
            // After an accepted acknowledgement a new challenge is expected within the answer
            // limit. If none comes, serve_connection() ends with a timeout for the challenge.
            c.challenge_deadline = deadline_after(c.client->config().answer_limit);
            if (p->kind == RequestKind::AckWithReply) reply(*p, {}, *c.shared);
            c.shared->notifier.notify();
            return {};
        }
        case FK::Error: {
            auto p = std::exchange(c.pending, std::nullopt);
            if (!p) {
                log::event(warn, kInbox, "murabox unrequested error ignored", {{"error", frame.error.debug()}});
                return {};
            }
            if (p->kind == RequestKind::Subscribe) {
                // If a new challenge came after the request was sent, say sent at generation 1 and
                // now at 2, the refusal concerns the old one. The subscription for the new
                // challenge is already queued, so the connection goes on.
                if (p->generation == c.generation) return std::unexpected(MuraboxError::relay_error(frame.error));
                log::event(debug, kInbox, "murabox subscription to an old challenge refused",
                           {{"error", frame.error.debug()}});
                return {};
            }
            // A refused acknowledgement does not end the connection; the message stays
            // unacknowledged and only a waiting caller learns of it.
            log::event(warn, kInbox, "murabox acknowledgement refused", {{"error", frame.error.debug()}});
            if (p->kind == RequestKind::AckWithReply)
                reply(*p, std::unexpected(MuraboxError::relay_error(frame.error)), *c.shared);
            return {};
        }
        case FK::Slate: {
            // A slate while the subscription waits for its answer counts as
            // the relay's acceptance; the answer itself still comes after the
            // waiting messages and is taken as the Subscribe's, so no later
            // request is sent before it and mistaken for its answer.
            if (c.pending && c.pending->kind == RequestKind::Subscribe) mark_subscribed(c);
            take_slate(c, frame.slate);
            return {};
        }
        default: log::event(debug, kInbox, "murabox frame ignored"); return {};
    }
}

// Doubles the first delay per attempt up to the ceiling, then picks a point in the upper half by
// r. With first 1 s, ceiling 60 s and attempt 3 the base is 4 s: r = 0 gives 2 s, the largest r or
// none gives 4 s. At attempt 10 the 512 s are cut to 60 s, giving 30 to 60 s.
std::chrono::nanoseconds retry_delay(std::uint32_t attempt, std::chrono::nanoseconds first,
                                     std::chrono::nanoseconds ceiling, std::optional<std::uint32_t> r) {
    using ns = std::chrono::nanoseconds;
    // A 63-bit delay times a 32-bit factor can need 95 bits, so the product would overflow 64 bits
    // before the ceiling could cut it.
    __extension__ using u128 = unsigned __int128;
    // run_worker() resets attempt to 0 after a connection that lasted, and 0 must count as the
    // first try, or n - 1 would wrap around.
    const std::uint32_t n = std::max<std::uint32_t>(attempt, 1);
    // The shift is used up to 31; from attempt 33 on the factor stays at its largest value.
    const std::uint64_t factor = n - 1 >= 32 ? 0xFFFF'FFFFull : (1ull << (n - 1));
    const auto f = static_cast<u128>(std::max<ns::rep>(first.count(), 0));
    const auto cap = static_cast<u128>(std::max<ns::rep>(ceiling.count(), 0));
    const u128 base = std::min(f * factor, cap);
    const u128 half = base / 2;
    const u128 rr = r.value_or(0xFFFF'FFFFu);
    const u128 delay = half + (base - half) * rr / 0xFFFF'FFFFu;
    return ns(static_cast<ns::rep>(delay));
}

}  // namespace client_inbox

// ------------------------------------------------------------------ worker

namespace {

using client_inbox::handle_frame;
using client_inbox::reply;

void publish(InboxShared& shared, StatusValue v) {
    {
        std::lock_guard l(shared.mu);
        shared.status = v;
    }
    shared.notifier.notify();
}

void publish_busy(ConnectionInbox& c) {
    // A deadline for the next challenge counts as busy too, because a new subscription follows it.
    const bool busy = c.pending || !c.queue.empty() || c.challenge_deadline;
    bool moved = false;
    {
        std::lock_guard l(c.shared->mu);
        moved = c.shared->busy != busy;
        c.shared->busy = busy;
    }
    // Notified only on a change, as this runs before every wait and would otherwise wake all
    // waiters each time.
    if (moved) c.shared->notifier.notify();
}

/// Waits until a stop is asked for.
asio::awaitable<void> stop_asked(InboxShared& shared) {
    for (;;) {
        // The generation is read before stop is tested, so a stop set in between makes the wait
        // return at once.
        const auto g = shared.notifier.generation();
        {
            std::lock_guard l(shared.mu);
            if (shared.stop) co_return;
        }
        co_await shared.notifier.wait(g);
    }
}

using client_inbox::ConnectionEnd;

asio::awaitable<void> close_politely(ConnectionInbox& c) {
    if (c.session && c.session->open())
        co_await relay_session::unsubscribe_and_close(*c.session, c.client->identity().address());
}

/// Drops the replies of what the connection carried.
void drop_requests(ConnectionInbox& c) {
    bool any = false;
    {
        std::lock_guard l(c.shared->mu);
        auto drop = [&](const InboxRequest& r) {
            // A reply that already has a result is left alone; only callers still waiting are told
            // that their request was dropped, and with it whether the relay got it stays open.
            if (r.reply && !r.reply->result) {
                r.reply->dropped = true;
                any = true;
            }
        };
        if (c.pending) drop(*c.pending);
        for (const auto& r : c.queue) drop(r);
        // Without this, changed() could go on waking a connection that is no longer served.
        c.shared->live.reset();
    }
    if (any) c.shared->notifier.notify();
}

}  // namespace

// Each round takes over new requests, handles stop and route change, sends at most one request and
// only then waits for a frame. Stopped and Drained are ends that were asked for; any error makes
// run_worker() retry, or fail when draining. The caller must run drop_requests() afterwards, as
// requests can be left unanswered.
asio::awaitable<std::expected<ConnectionEnd, MuraboxError>> client_inbox::serve_connection(ConnectionInbox& c) {
    const auto& cfg = c.client->config();
    const auto ping = std::chrono::duration_cast<SteadyClock::duration>(cfg.ping_interval);
    auto next_tick = SteadyClock::now() + ping;
    std::optional<MuraboxError> ending;
    for (;;) {
        bool stop = false;
        std::optional<SteadyClock::time_point> resubscribe_at;
        {
            std::lock_guard l(c.shared->mu);
            stop = c.shared->stop || c.shared->requests_closed;
            // A connection on its way out takes no new requests: they wait
            // for the next one.
            while (!ending && !c.shared->requests.empty()) {
                auto r = std::move(c.shared->requests.front());
                c.shared->requests.pop_front();
                // Wallet requests move from the shared list to the connection's own queue, where
                // they keep their order and can be sent without the lock.
                c.queue.push_back(
                    InboxRequest{RequestKind::AckWithReply, std::move(r.message_id), 0, std::move(r.reply)});
            }
            auto& again = c.shared->resubscribe_at;
            if (again && SteadyClock::now() >= *again) {
                // The time is cleared once it has come, so one request to resubscribe gives one
                // subscription.
                again.reset();
                if (std::none_of(c.queue.begin(), c.queue.end(),
                                 [](const InboxRequest& r) { return r.kind == RequestKind::Subscribe; }))
                    c.queue.push_back(InboxRequest{RequestKind::Subscribe});
            }
            // Copied while the lock is held, as the wait time further down is worked out without
            // it.
            resubscribe_at = again;
        }
        if (ending) {
            // Only the acknowledgements still go out; no subscription does.
            std::erase_if(c.queue, [](const InboxRequest& r) { return r.kind == RequestKind::Subscribe; });
            // With nothing left to send or answer, the refusal kept in ending is finally returned.
            if (!c.pending && c.queue.empty()) co_return std::unexpected(*ending);
        }
        if (stop) {
            co_await close_politely(c);
            co_return ConnectionEnd::Stopped;
        }
        // The grace time is set once per connection. The lock ends with this block, which it must,
        // as is_idle() below takes mu again.
        if (!c.route_grace) {
            std::lock_guard l(c.shared->mu);
            if (c.shared->route_changed) c.route_grace = SteadyClock::now() + kRouteGrace;
        }
        // An idle connection moves to the new route at once. A busy one may finish its work, but
        // no longer than the grace time.
        if (c.route_grace && (client_inbox::is_idle(c) || SteadyClock::now() >= *c.route_grace)) {
            log::event(info, kInbox, "murabox relay route changed, reconnecting");
            co_await close_politely(c);
            co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Closed));
        }
        // 1. Send one request when none is pending.
        if (!c.pending && !c.queue.empty()) {
            auto r = std::move(c.queue.front());
            c.queue.pop_front();
            std::optional<ClientFrame> frame;
            if (r.kind == RequestKind::Subscribe) {
                auto f = frames::subscribe(c.client->identity(), c.challenge);
                if (f)
                    frame = std::move(*f);
                else
                    log::event(warn, kInbox, "murabox request not built", {{"error", f.error().message()}});
                r.generation = c.generation;
            } else {
                auto f = frames::made(c.client->identity(), r.message_id);
                if (f)
                    frame = std::move(*f);
                else if (r.kind == RequestKind::AckWithReply)
                    reply(r, std::unexpected(MuraboxError::of_frame(f.error())), *c.shared);
            }
            if (frame) {
                // One deadline covers both the sending and the answer, so a slow send leaves less
                // time for the relay to reply.
                const auto deadline = deadline_after(cfg.answer_limit);
                auto sent = co_await relay_session::send_frame(*c.session, *frame, deadline);
                if (!sent) {
                    // The request is put back as pending so that drop_requests() finds it and
                    // releases its caller. Otherwise the reply would be lost with the local
                    // variable.
                    c.pending = std::move(r);
                    co_return std::unexpected(sent.error());
                }
                r.deadline = deadline;
                if (r.kind != RequestKind::Subscribe)
                    log::event(debug, kInbox, "murabox acknowledgement sent", {{"msg_id", r.message_id}});
                c.pending = std::move(r);
            }
            // Back to the top before any wait, so a stop is seen at once and, if no frame was
            // built, the next request gets its turn.
            continue;
        }
        publish_busy(c);
        if (c.drain && client_inbox::is_drained(c)) {
            co_await close_politely(c);
            co_return ConnectionEnd::Drained;
        }
        // The wait ends at the earliest time at which something is due. With a ping due in 30 s
        // and an answer due in 10 s it ends after 10 s.
        auto wake_at = next_tick;
        if (c.pending) wake_at = std::min(wake_at, c.pending->deadline);
        if (c.challenge_deadline) wake_at = std::min(wake_at, *c.challenge_deadline);
        if (c.route_grace) wake_at = std::min(wake_at, *c.route_grace);
        if (resubscribe_at) wake_at = std::min(wake_at, *resubscribe_at);
        auto f = co_await relay_session::receive_frame(*c.session, wake_at, Awaiting::Answer);
        if (f) {
            // A refused subscription ends the connection, but what is already
            // on its way (acknowledgements asked for by the wallet) is sent
            // and answered first: one bad answer ends what it answers.
            if (auto h = handle_frame(c, *f); !h && !ending) {
                log::event(debug, kInbox, "murabox subscription refused, ending the connection");
                ending = h.error();
            }
            continue;
        }
        // A timeout may just mean that wake_at has come or that changed() woke the connection.
        // Every other error means the connection is gone.
        if (f.error().kind != MuraboxError::Kind::Timeout) co_return std::unexpected(f.error());
        const auto now = SteadyClock::now();
        if (c.pending && now >= c.pending->deadline) co_return std::unexpected(MuraboxError::timeout(Awaiting::Answer));
        // While a request is pending its own deadline rules; the one for the challenge is looked
        // at only afterwards.
        if (!c.pending && c.challenge_deadline && now >= *c.challenge_deadline)
            co_return std::unexpected(MuraboxError::timeout(Awaiting::Challenge));
        if (now >= next_tick) {
            // Silence is allowed for two ping intervals. With a ping every 30 s, last traffic 61 s
            // ago ends the connection, while at 45 s another ping is sent.
            if (now - c.session->last_traffic() > 2 * ping)
                co_return std::unexpected(MuraboxError::timeout(Awaiting::Traffic));
            const auto ping_by = deadline_after(cfg.answer_limit);
            if (auto p = co_await relay_session::send_ping(*c.session, ping_by); !p)
                co_return std::unexpected(p.error());
            // Counted from now and not from the missed tick, so a late round is not followed by a
            // burst of pings.
            next_tick = now + ping;
        }
        // Otherwise woken for a request or a stop: look again.
    }
}

namespace {

/// Marks the route change of the live connection and wakes the worker;
/// then waits until the connection's loop ends (which cancels it).
asio::awaitable<void> watch_route(std::shared_ptr<InboxShared> shared, std::shared_ptr<const RelayClient> client,
                                  bool used_tor) {
    co_await client->tunnel().route_changed(client->config().endpoint, used_tor);
    {
        std::lock_guard l(shared->mu);
        shared->route_changed = true;
    }
    shared->changed();
    // This coroutine must not finish by itself: it runs beside serve_connection() in an "or",
    // where the first to finish cancels the other, and a return here would cut the connection off
    // without its grace time.
    asio::steady_timer never(co_await asio::this_coro::executor, SteadyClock::time_point::max());
    boost::system::error_code ec;
    co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

/// Connects and greets unless a stop comes first (then none).
asio::awaitable<std::optional<std::expected<RelaySession, MuraboxError>>> connect_or_stop(InboxShared& shared,
                                                                                          const RelayClient& client,
                                                                                          bool drain) {
    auto open = [&]() -> asio::awaitable<std::expected<RelaySession, MuraboxError>> {
        auto conn =
            co_await relay_session::connect(client.tunnel(), client.config().endpoint, client.config().connect_limit);
        if (!conn) co_return std::unexpected(conn.error());
        co_return co_await relay_session::greet(std::move(*conn), client.config().session(),
                                                drain ? WalletMode::Send : WalletMode::Listener);
    };
    // A failed connect comes back as a value, so it ends the "or" at once. An exception would not:
    // the operator would go on waiting for the stop.
    auto r = co_await (open() || stop_asked(shared));
    if (r.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(r));
}

/// Waits out a retry delay; requests meanwhile get `NotConnected`. True when stopped.
asio::awaitable<bool> retry_wait(InboxShared& shared, std::chrono::nanoseconds delay) {
    const auto until = deadline_after(std::chrono::duration_cast<SteadyClock::duration>(delay));
    for (;;) {
        // Taken before the requests are looked at, so one that arrives during the round ends the
        // wait below at once.
        const auto g = shared.notifier.generation();
        std::deque<AckRequest> refused;
        bool stop = false;
        {
            std::lock_guard l(shared.mu);
            stop = shared.stop || shared.requests_closed;
            // With no connection, waiting requests are answered now and not held for the next one,
            // so the wallet does not hang through a long delay.
            refused.swap(shared.requests);
            for (auto& r : refused)
                r.reply->result = std::unexpected(MuraboxError::of(MuraboxError::Kind::NotConnected));
        }
        if (!refused.empty()) shared.notifier.notify();
        if (stop) co_return true;
        if (SteadyClock::now() >= until) co_return false;
        co_await shared.notifier.wait(g, until);
    }
}

// Puts four random bytes together, the highest first: 0, 0, 1, 0 gives 256. If the source throws,
// the result is empty and retry_delay() uses the full delay, so missing randomness does not stop
// the worker.
std::optional<std::uint32_t> random_u32(const RelayClient& client) {
    try {
        std::array<std::uint8_t, 4> b{};
        client.random().fill(b);
        return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    } catch (...) {
        return std::nullopt;
    }
}

asio::awaitable<void> run_worker(std::shared_ptr<InboxShared> shared, std::shared_ptr<const RelayClient> client,
                                 bool drain) {
    const auto& cfg = client->config();
    std::uint32_t attempt = 0;
    std::optional<MuraboxError> failure;
    WorkerStatus end = WorkerStatus::Stopped;
    for (;;) {
        saturating_inc(attempt);
        log::event(info, kInbox, "murabox connecting",
                   {{"attempt", std::to_string(attempt)}, {"relay", cfg.endpoint.host}});
        publish(*shared, StatusValue{WorkerStatus::Connecting, attempt});
        // Asked before connecting, so a change of route while the connection is being set up is
        // measured against the earlier route and still noticed by watch_route().
        const bool used_tor = client->tunnel().route_is_tor(cfg.endpoint);
        {
            std::lock_guard l(shared->mu);
            // The mark belongs to the last connection; left set, it would send the new one into
            // its grace time at once.
            shared->route_changed = false;
        }
        auto opened = co_await connect_or_stop(*shared, *client, drain);
        if (!opened) break;
        std::optional<MuraboxError> error;
        if (!*opened) {
            error = opened->error();
        } else {
            auto challenge = (*opened)->challenge;
            auto c =
                client_inbox::new_connection_inbox(std::move(**opened), std::move(challenge), shared, client, drain);
            {
                std::lock_guard l(shared->mu);
                // From here on changed() can wake the connection out of its wait for a frame.
                shared->live = c.session->connection_handle();
            }
            auto both = co_await (client_inbox::serve_connection(c) || watch_route(shared, client, used_tor));
            auto r = std::move(std::get<0>(both));
            // Only a subscription that held for a full ping interval starts the delays over. A
            // relay that accepts and hangs up soon after keeps raising them.
            if (c.subscribed_at && SteadyClock::now() - *c.subscribed_at >= cfg.ping_interval) attempt = 0;
            drop_requests(c);
            if (r) {
                end = *r == ConnectionEnd::Drained ? WorkerStatus::Drained : WorkerStatus::Stopped;
                break;
            }
            error = r.error();
        }
        {
            std::lock_guard l(shared->mu);
            shared->busy = false;
        }
        // A drain makes a single attempt and reports its error, whereas a listener goes on until
        // it is stopped.
        if (drain) {
            failure = *error;
            end = WorkerStatus::Failed;
            break;
        }
        const auto delay = client_inbox::retry_delay(attempt, cfg.first_retry, cfg.retry_ceiling, random_u32(*client));
        log::event(
            warn, kInbox, "murabox disconnected, retrying",
            {{"attempt", std::to_string(attempt)}, {"retry_in_ms", ms_text(delay)}, {"error", error->message()}});
        {
            std::lock_guard l(shared->mu);
            shared->last_failure = LastFailure{error->message(), delay};
        }
        publish(*shared, StatusValue{WorkerStatus::Retrying, attempt, delay});
        if (co_await retry_wait(*shared, delay)) break;
    }
    {
        std::lock_guard l(shared->mu);
        // Closing the list and answering what is in it happen under one lock with the final state.
        // Whoever sees worker_done thus also sees the status and error that go with it, and no
        // request is left in the list.
        shared->requests_closed = true;
        for (auto& r : shared->requests) r.reply->result = std::unexpected(MuraboxError::of(MuraboxError::Kind::Ended));
        shared->requests.clear();
        shared->busy = false;
        shared->status = StatusValue{end};
        shared->worker_error = failure;
        shared->worker_done = true;
    }
    shared->notifier.notify();
    if (end == WorkerStatus::Stopped)
        log::event(info, kInbox, "murabox stopped");
    else if (end == WorkerStatus::Drained)
        log::event(info, kInbox, "murabox drained");
    else
        log::event(warn, kInbox, "murabox subscription failed",
                   {{"error", failure ? failure->message() : std::string()}});
}

/// The span the worker runs in: the caller's own when it is the call of that
/// name already (a wallet's drain hands over to its worker and stays one
/// call; the relay is recorded on it), else a new one inside the caller's.
korvo::log::SpanPtr worker_span(std::string_view name, const std::string& relay) {
    if (auto current = korvo::log::current_span(); current && current->name() == name) {
        current->record({"relay", relay});
        return current;
    }
    return korvo::log::open_span(std::string(name), {{"transport", std::string(kTransportName)}, {"relay", relay}});
}

/// `work` run inside `span`, on whichever thread it resumes.
asio::awaitable<void> in_span(korvo::log::SpanPtr span, asio::awaitable<void> work) {
    // The guard lives in the coroutine's frame until the work is done, so the span stays attached
    // across each suspension.
    const log::SpanGuard guard(std::move(span));
    co_await std::move(work);
}

}  // namespace

// ------------------------------------------------------------ subscription

namespace client_inbox {

std::expected<std::shared_ptr<Subscription>, MuraboxError> listen(std::shared_ptr<const RelayClient> client,
                                                                  asio::any_io_executor executor, bool drain) {
    // An empty executor cannot run anything, so the caller gets an error here instead of a failure
    // inside co_spawn.
    if (!executor) return std::unexpected(MuraboxError::of(MuraboxError::Kind::NoRuntime));
    auto shared = std::make_shared<InboxShared>();
    auto span = worker_span(drain ? "murabox_drain" : "murabox_listen", client->config().endpoint.host);
    using ns = std::chrono::nanoseconds;
    const auto limit = std::chrono::duration_cast<ns>(client->config().answer_limit);
    // Doubling could overflow for a very large limit, so anything above half the range becomes the
    // maximum. A limit of 10 s gives 20 s.
    const ns answer = limit > ns::max() / 2 ? ns::max() : 2 * limit;
    auto sub = std::make_shared<Subscription>(shared, client, drain, answer);
    // The strand keeps the worker's coroutines, which run side by side on one ConnectionInbox,
    // from running at the same time on different threads.
    auto strand = asio::make_strand(executor);
    asio::co_spawn(strand, in_span(std::move(span), run_worker(shared, client, drain)), [shared](std::exception_ptr e) {
        // A worker that returned normally has already written its final state. Only an exception
        // gets this far without one, and it must still set worker_done, or those waiting for the
        // end would never be released.
        if (!e) return;
        {
            std::lock_guard l(shared->mu);
            shared->requests_closed = true;
            shared->status = StatusValue{WorkerStatus::Failed};
            shared->worker_error =
                MuraboxError::with_cause(MuraboxError::Kind::Task, "relay worker ended unexpectedly");
            shared->worker_done = true;
        }
        shared->notifier.notify();
    });
    return sub;
}

}  // namespace client_inbox
}  // namespace korvo::murabox
