// The subscription through which the wallet takes and acknowledges the
// messages the listener worker gathered, and waits on its status.
#include "korvo/murabox/inbox.hpp"

#include <algorithm>

#include "korvo/murabox/session.hpp"

namespace korvo::murabox {

namespace client_inbox {

namespace {
// The caller holds sh.mu. Rejections go out before deliveries, and nothing is returned once both
// queues are empty. Whatever is taken gets an entry in handed_out, which acknowledge, release and
// relay_id_of look up later.
std::optional<InboxMessage> take_locked(InboxShared& sh) {
    if (!sh.rejections.empty()) {
        auto r = std::move(sh.rejections.front());
        sh.rejections.pop_front();
        sh.handed_out[r.key] = r.relay_id;
        return InboxMessage{std::move(r)};
    }
    if (!sh.deliveries.empty()) {
        auto d = std::move(sh.deliveries.front());
        sh.deliveries.pop_front();
        // The count stops at zero: with 100 bytes counted and a payload of 120 it becomes 0, with
        // 300 counted it becomes 180.
        sh.queued_bytes = d.payload.size() > sh.queued_bytes ? 0 : sh.queued_bytes - d.payload.size();
        sh.handed_out[d.key] = d.relay_id;
        // The copy has to be made before d is moved out below. It is what kept_post returns later;
        // a rejection gets no such copy.
        sh.kept[d.key] = d;
        return InboxMessage{std::move(d)};
    }
    return std::nullopt;
}
}  // namespace

std::optional<InboxMessage> take_next(Subscription& s) {
    std::optional<InboxMessage> m;
    {
        std::lock_guard l(s.shared()->mu);
        m = take_locked(*s.shared());
    }
    if (m) s.shared()->changed();
    return m;
}

asio::awaitable<InboxEvent> next_event(Subscription& s) { return next_event(s, SteadyClock::time_point::max(), true); }

asio::awaitable<InboxEvent> next_event(Subscription& s, SteadyClock::time_point deadline, bool notices) {
    auto& sh = *s.shared();
    for (;;) {
        // Read before the state is examined, so that a change made between that check and the wait
        // further down is not slept through.
        const auto g = sh.notifier.generation();
        std::optional<InboxEvent> out;
        {
            std::lock_guard l(sh.mu);
            // Queued messages go before any status, one per call, so a worker that has already
            // stopped or failed still has its queue emptied first.
            if (auto m = take_locked(sh)) {
                out = InboxEvent{InboxEvent::Kind::Message, std::move(m), sh.status};
            } else {
                switch (sh.status.status) {
                    case WorkerStatus::Connecting: break;
                    case WorkerStatus::Subscribed:
                        // Nothing remembers that this was reported: while the worker stays
                        // subscribed and not busy, the next call with notices returns the same
                        // status at once.
                        if (notices && !sh.busy) out = InboxEvent{InboxEvent::Kind::Status, std::nullopt, sh.status};
                        break;
                    case WorkerStatus::Retrying:
                        if (notices && !s.drain()) out = InboxEvent{InboxEvent::Kind::Status, std::nullopt, sh.status};
                        break;
                    case WorkerStatus::Stopped:
                    case WorkerStatus::Drained:
                        // The final states are held back until worker_done, so a caller that sees
                        // one knows the worker has ended.
                        if (sh.worker_done) out = InboxEvent{InboxEvent::Kind::Status, std::nullopt, sh.status};
                        break;
                    case WorkerStatus::Failed:
                        if (sh.worker_done) out = InboxEvent{InboxEvent::Kind::End, std::nullopt, sh.status};
                        break;
                }
            }
        }
        if (out) {
            if (out->message) sh.changed();
            co_return std::move(*out);
        }
        // Checked only after the queues and the status, so a deadline already past still yields a
        // waiting message. status() takes the lock itself, which is why this stands outside the
        // locked block.
        if (SteadyClock::now() >= deadline) co_return InboxEvent{InboxEvent::Kind::Timeout, std::nullopt, status(s)};
        co_await sh.notifier.wait(g, deadline);
    }
}

// Gives a taken message back without acknowledging it. The key and its kept copy are forgotten; a
// key that is not handed out changes neither map.
void release(Subscription& s, const std::string& key) {
    {
        std::lock_guard l(s.shared()->mu);
        auto& sh = *s.shared();
        // An entry without a relay id asks for no new offer, and a resubscribe time already set is
        // left alone, so releasing several messages in a row does not push it back.
        auto it = sh.handed_out.find(key);
        // A listener asks the relay to offer the message again (no sooner
        // than the first retry delay); a drain leaves it for a later one.
        if (it != sh.handed_out.end() && it->second && !s.drain() && !sh.resubscribe_at)
            sh.resubscribe_at =
                deadline_after(std::chrono::duration_cast<SteadyClock::duration>(s.client().config().first_retry));
        sh.handed_out.erase(key);
        sh.kept.erase(key);
    }
    s.shared()->changed();
}

// An empty result has two meanings: the key is not handed out, or it is handed out but carries no
// relay id.
std::optional<std::string> relay_id_of(const Subscription& s, const std::string& key) {
    std::lock_guard l(s.shared()->mu);
    auto it = s.shared()->handed_out.find(key);
    if (it == s.shared()->handed_out.end()) return std::nullopt;
    return it->second;
}

// Queues a request for the worker and waits on a reply object both of them hold. Shared ownership
// keeps the reply alive for the worker when the caller gives up early.
asio::awaitable<std::expected<void, MuraboxError>> acknowledge(Subscription& s, const std::string& key) {
    auto& sh = *s.shared();
    auto reply = std::make_shared<AckReply>();
    {
        std::lock_guard l(sh.mu);
        auto it = sh.handed_out.find(key);
        if (it == sh.handed_out.end()) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::NotHandedOut));
        // Without a relay id there is nothing to tell the relay, so the message is only forgotten
        // here and the call succeeds.
        if (!it->second) {
            sh.handed_out.erase(it);
            sh.kept.erase(key);
            co_return std::expected<void, MuraboxError>{};
        }
        // Tested under the same lock as the push, so no request can slip into the queue after it
        // was closed.
        if (sh.requests_closed) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Ended));
        sh.requests.push_back(AckRequest{*it->second, reply});
    }
    sh.changed();
    // An answer limit above one year counts as one year.
    const auto until =
        deadline_after(std::chrono::duration_cast<SteadyClock::duration>(std::min<std::chrono::nanoseconds>(
            s.answer_limit(), std::chrono::duration_cast<std::chrono::nanoseconds>(kOneYear))));
    for (;;) {
        const auto g = sh.notifier.generation();
        {
            std::lock_guard l(sh.mu);
            // The result is looked at first, so an answer that came in just before the worker
            // ended still counts.
            if (reply->result) co_return *reply->result;
            if (reply->dropped) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Ended));
            if (sh.worker_done) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Ended));
        }
        if (SteadyClock::now() >= until) co_return std::unexpected(MuraboxError::timeout(Awaiting::Answer));
        co_await sh.notifier.wait(g, until);
    }
}

StatusValue status(const Subscription& s) {
    std::lock_guard l(s.shared()->mu);
    return s.shared()->status;
}

// Returns at once when the status already differs from seen. A result equal to seen means the
// worker has ended.
asio::awaitable<StatusValue> status_change(Subscription& s, StatusValue seen) {
    auto& sh = *s.shared();
    for (;;) {
        const auto g = sh.notifier.generation();
        {
            std::lock_guard l(sh.mu);
            if (sh.status != seen || sh.worker_done) co_return sh.status;
        }
        co_await sh.notifier.wait(g);
    }
}

std::optional<LastFailure> last_failure(const Subscription& s) {
    std::lock_guard l(s.shared()->mu);
    return s.shared()->last_failure;
}

// Finds only deliveries that were taken and not yet released. The caller gets its own copy, which
// outlives a later release.
std::optional<Delivery> kept_post(const Subscription& s, const std::string& key) {
    std::lock_guard l(s.shared()->mu);
    auto it = s.shared()->kept.find(key);
    if (it == s.shared()->kept.end()) return std::nullopt;
    return it->second;
}

// Sets the flag and waits, without a deadline, for the worker to end. A further call after that
// end returns the same worker_error without waiting.
asio::awaitable<std::optional<MuraboxError>> stop(Subscription& s) {
    auto& sh = *s.shared();
    {
        std::lock_guard l(sh.mu);
        sh.stop = true;
    }
    sh.changed();
    for (;;) {
        const auto g = sh.notifier.generation();
        {
            std::lock_guard l(sh.mu);
            if (sh.worker_done) co_return sh.worker_error;
        }
        co_await sh.notifier.wait(g);
    }
}

}  // namespace client_inbox
}  // namespace korvo::murabox
