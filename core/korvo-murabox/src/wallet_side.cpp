// The relay's side of an open wallet: its mailbox as the inbox's source,
// the "murabox" transport and the posting of notices.
#include "korvo/murabox/wallet_side.hpp"

#include "korvo/log/span.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/markers.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/murabox_notice.hpp"

namespace korvo::murabox {

namespace wi = wallet::inbox;

// Exactly one side is filled: a delivery sets the payload and the mark, a rejection sets the error
// and leaves the payload as constructed. Key, relay id and sender are set for both.
wi::InboxMessage wallet_message(const InboxMessage& m) {
    wi::InboxMessage out;
    out.key = message_key(m);
    out.msg_id = message_relay_id(m);
    if (const auto* d = std::get_if<Delivery>(&m)) {
        out.sender = d->sender;
        out.payload = d->payload;
        out.marked = client::payload_has_marker(transport::SlatePayload{d->payload});
    } else {
        const auto& r = std::get<Rejection>(m);
        out.sender = r.sender;
        out.rejection = r.error;
    }
    return out;
}

std::optional<wi::InboxMessage> SubscriptionSource::take_next() {
    auto m = client_inbox::take_next(*sub_);
    if (!m) return std::nullopt;
    return wallet_message(*m);
}

asio::awaitable<wi::SourceEvent> SubscriptionSource::next_event(SteadyClock::time_point deadline) {
    using K = wi::SourceEvent::Kind;
    // Only a drain asks for notices, so it also learns that the worker is subscribed and idle. A
    // listener gets a status only once the worker has stopped or drained.
    auto e = co_await client_inbox::next_event(*sub_, deadline, drain());
    switch (e.kind) {
        case InboxEvent::Kind::Message: co_return wi::SourceEvent{K::Message, wallet_message(*e.message)};
        case InboxEvent::Kind::Timeout: co_return wi::SourceEvent{K::Timeout};
        case InboxEvent::Kind::End: co_return wi::SourceEvent{K::Failed};
        case InboxEvent::Kind::Status: break;
    }
    const auto st = e.status.status;
    // Stopped and Drained are a regular end and become Ended; a failed worker has already been
    // reported as Failed through End above.
    co_return wi::SourceEvent{st == WorkerStatus::Stopped || st == WorkerStatus::Drained ? K::Ended : K::Status};
}

asio::awaitable<std::expected<void, std::string>> SubscriptionSource::acknowledge(const std::string& key) {
    auto r = co_await client_inbox::acknowledge(*sub_, key);
    if (!r) co_return std::unexpected(relay_transport::wrap_error(r.error()).message());
    co_return std::expected<void, std::string>{};
}

void SubscriptionSource::release(const std::string& key) { client_inbox::release(*sub_, key); }

// Works only between taking a delivery and releasing it, because the kept copy is needed; a
// rejection has none and gives the same error as an unknown key. The original is not acknowledged
// here, so that remains for the caller.
asio::awaitable<std::expected<void, std::string>> SubscriptionSource::repost(const std::string& key) {
    auto kept = client_inbox::kept_post(*sub_, key);
    if (!kept) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::NotHandedOut).message());
    // The copy goes back to this wallet's own mailbox, in a call of its own.
    const korvo::log::SpanGuard span("murabox_requeue", {{"transport", std::string(kTransportName)},
                                                         {"relay", sub_->client().config().endpoint.host}});
    const auto& own = sub_->client().identity().address();
    // Sender, text and signature are passed on as they were received; only the destination is
    // written anew, from this wallet's own address.
    PostSlate frame{kept->from, transport::address::format_address(own), kept->str, kept->signature};
    auto r = co_await client::post_prepared(sub_->client(), std::move(frame));
    if (!r) co_return std::unexpected(r.error().chain());
    co_return std::expected<void, std::string>{};
}

wi::WorkerState SubscriptionSource::status() const {
    // The cast needs both enums to give the same number to the same state, so a change to one must
    // be made in the other as well.
    return static_cast<wi::WorkerState>(client_inbox::status(*sub_).status);
}

asio::awaitable<wi::WorkerState> SubscriptionSource::status_change(wi::WorkerState seen) {
    auto now = client_inbox::status(*sub_);
    // The loop is needed because the full status value can change while the worker state in it
    // stays the same; such a change is waited out.
    while (static_cast<wi::WorkerState>(now.status) == seen) {
        auto next = co_await client_inbox::status_change(*sub_, now);
        // An unchanged value comes back only when the worker has ended. Without this break the
        // loop would spin, since each further call would return at once.
        if (next == now) break;  // the worker ended
        now = next;
    }
    co_return static_cast<wi::WorkerState>(now.status);
}

std::optional<std::string> SubscriptionSource::last_failure() const {
    auto f = client_inbox::last_failure(*sub_);
    if (!f) return std::nullopt;
    return f->error;
}

std::optional<std::chrono::nanoseconds> SubscriptionSource::retry_delay() const {
    // A drain's failure ends it: there is no next attempt to wait for.
    auto f = client_inbox::last_failure(*sub_);
    if (!f || f->retry_delay <= std::chrono::nanoseconds::zero()) return std::nullopt;
    return f->retry_delay;
}

// Only sets the flag and wakes the worker; it does not wait. finished() sets the same flag and
// then waits, so it also works without this call before it.
void SubscriptionSource::request_stop() {
    {
        std::lock_guard l(sub_->shared()->mu);
        sub_->shared()->stop = true;
    }
    sub_->shared()->changed();
}

// The error the worker may have ended with is dropped here; last_failure() is the way to a
// failure's text.
asio::awaitable<void> SubscriptionSource::finished() { (void)co_await client_inbox::stop(*sub_); }

std::expected<std::shared_ptr<SubscriptionSource>, MuraboxError> open_source(std::shared_ptr<const RelayClient> client,
                                                                             asio::any_io_executor executor,
                                                                             bool drain) {
    auto sub = client_inbox::listen(std::move(client), std::move(executor), drain);
    if (!sub) return std::unexpected(sub.error());
    return std::make_shared<SubscriptionSource>(std::move(*sub));
}

namespace {
/// The text of a slate payload; a binary one is taken byte for byte.
std::string payload_string(transport::SlatePayload payload) {
    // A text payload is moved out and not copied, so the payload must not be used afterwards.
    if (auto* text = std::get_if<std::string>(&payload.body)) return std::move(*text);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(payload.body);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

asio::awaitable<std::expected<void, transport::TransportError>> RelayTransport::deliver(
    std::string destination, transport::SlatePayload payload) {
    co_return co_await relay_transport::send(*handle_, payload_string(std::move(payload)), destination);
}

asio::awaitable<std::expected<wallet::SlateDeliverer::Reach, transport::TransportError>> RelayTransport::deliver_reach(
    std::string destination, transport::SlatePayload payload) {
    auto fate = co_await relay_transport::send_told(*handle_, payload_string(std::move(payload)), destination);
    if (!fate) co_return std::unexpected(std::move(fate.error()));
    // Only Kept counts as delivered. Any other fate that is not an error is reported as uncertain,
    // so the caller must not take it for a failure.
    co_return *fate == relay_transport::PostFate::Kept ? Reach::Delivered : Reach::MaybeDelivered;
}

// Parsing and formatting again gives the key one written form, whichever accepted spelling came
// in. An address that does not parse for this network gives no key.
std::optional<std::string> RelayNoticePoster::peer_key(std::string_view destination, wallet::Network network) const {
    auto a = transport::address::parse_address(destination, wallet::relay_network(network));
    if (!a) return std::nullopt;
    return transport::address::format_address(*a);
}

asio::awaitable<std::expected<void, transport::TransportError>> RelayNoticePoster::post(
    std::string destination, wallet::murabox_notice::RelayNotice notice) {
    // Kept in a named variable so that the text lives in the coroutine until send has finished.
    const auto body = wallet::murabox_notice::encode_notice(notice);
    co_return co_await relay_transport::send(*handle_, body, destination);
}

}  // namespace korvo::murabox
