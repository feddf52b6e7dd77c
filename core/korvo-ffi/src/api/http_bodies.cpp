// Bodies of the direct HTTP calls: the wallet's own foreign API listener
// (start with its event stream, stop, status) and payments to another
// wallet's listener over HTTP(S) with the answer finalized and posted.
#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/send_request.hpp"

namespace korvo::ffi::glue {

namespace {

// Carries the wallet's direct HTTP calls between the bridge records and the session's `direct`
// service, which does the network work. Each body unwraps its arguments, calls that service and
// turns its answer into a bridge record or, through `from_direct`, a wallet error. Starting the
// listener also hands over an event sink, through which later events reach the application by way
// of `to_bridge`. The enums cross by plain number, so the enumerators on both sides must keep the
// same values.
b::HttpListenerEvent to_bridge(const foreign::direct::HttpListenerEvent& e) {
    b::HttpListenerEvent out;
    out.kind = static_cast<b::HttpListenerEventKind>(e.kind);
    out.port = e.port;
    if (e.exposure) out.exposure = static_cast<b::HttpExposure>(*e.exposure);
    out.tx_id = e.tx_id;
    out.amount = e.value;
    out.answered_before = e.flag;
    if (e.refusal) out.refusal = static_cast<b::HttpRefusal>(*e.refusal);
    return out;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_start_http_listener> Body<b::calls::DodiVoviru_start_http_listener>::run(
    WalletArg w, b::HttpExposure exposure, b::u16 port, SinkArg sink) {
    // The lambda keeps its own copy of `sink`, because events can arrive after this coroutine has
    // returned.
    auto events = std::make_shared<foreign::direct::EventSink>(
        [sink](const foreign::direct::HttpListenerEvent& e) { sink->item(to_bridge(e)); });
    auto started = co_await w->network().direct->start_http_listener(
        static_cast<foreign::direct::HttpExposure>(exposure), port, std::move(events));
    if (!started) co_return std::unexpected(session::from_direct(started.error()));
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_stop_http_listener> Body<b::calls::DodiVoviru_stop_http_listener>::run(WalletArg w) {
    // Nothing is awaited here, and the answer is the same Unit whatever state the listener was in.
    w->network().direct->stop_http_listener();
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_http_listener_status> Body<b::calls::DodiVoviru_http_listener_status>::run(
    WalletArg w) {
    b::Opt<b::HttpListenerStatus> out;
    // An empty status from the service stays an empty answer, not an error.
    if (auto s = w->network().direct->http_listener_status())
        out = b::HttpListenerStatus{s->first, static_cast<b::HttpExposure>(s->second)};
    return out;
}

BodyResult<b::calls::DodiVoviru_send_http> Body<b::calls::DodiVoviru_send_http>::run(WalletArg w, b::u64 amount,
                                                                                     b::u64 min_conf, b::Text url,
                                                                                     bool allow_plain_http,
                                                                                     b::Opt<b::Text> message,
                                                                                     b::Opt<b::SendOptions> options) {
    // The request is built before the address is looked at.
    auto p = send_params(amount, min_conf, std::move(message), options);
    // A bad amount or option is therefore reported even when the URL is bad too, and nothing has
    // been sent by then.
    if (!p) co_return std::unexpected(p.error());
    auto sent = co_await w->network().direct->send_http(std::move(*p), std::move(url), allow_plain_http);
    if (!sent) co_return std::unexpected(session::from_direct(sent.error()));
    // `posted` is passed on as reported; a false value does not turn the call into an error.
    co_return b::HttpSentTx{sent->tx_id, std::move(sent->slate_id), sent->amount, sent->fee, sent->posted};
}

BodyResult<b::calls::DodiVoviru_resend_http> Body<b::calls::DodiVoviru_resend_http>::run(WalletArg w, b::u32 tx_id,
                                                                                         b::Text url,
                                                                                         bool allow_plain_http) {
    // Only the stored transaction's id goes in, so no send parameters are built or checked here.
    auto sent = co_await w->network().direct->resend_http(tx_id, std::move(url), allow_plain_http);
    if (!sent) co_return std::unexpected(session::from_direct(sent.error()));
    co_return b::HttpResentTx{sent->tx_id, std::move(sent->slate_id), sent->posted};
}

}  // namespace korvo::ffi::glue
