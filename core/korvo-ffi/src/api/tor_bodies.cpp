// Bodies of the Tor calls: the session's Tor (start, stop, expectation,
// status, refresh, network lost), the route switches and the onion route
// table, the wallet's onion address, and payments to another wallet's onion
// service over the session's Tor.
#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/send_request.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/tx_list.hpp"

namespace korvo::ffi::glue {

using session::Session;

namespace {

template <typename T>
using Result = std::expected<T, bridge::WalletError>;
using Kind = bridge::WalletErrorKind;

constexpr std::string_view kNotWaiting = "the transaction is not a send waiting for its answer";

// Returns the parsed address, so callers work with its own text() form afterwards and not with the
// text the application passed in.
Result<tor::OnionAddress> parse_onion(std::string_view text) {
    auto a = tor::OnionAddress::parse(text);
    if (!a)
        return std::unexpected(
            boundary::wallet_error_new(Kind::onionAddressInvalid, std::string(tor::message(a.error()))));
    return *a;
}

// Both the pointer and the function it holds are tested, since calling an empty std::function
// throws. Without a listener the event is dropped and the payment goes on.
void emit_sending(const session::TorSink& sink) {
    b::TorEvent e;
    e.kind = b::TorEventKind::sending;
    if (sink && *sink) (*sink)(e);
}

/// A failed delivery over Tor names Tor or the other wallet's onion when the
/// Tor transport's own failure says so; anything else keeps its usual kind.
bridge::WalletError tor_send_error(const wallet::SendError& e, const std::optional<tor::TorTransportError>& delivery) {
    // The usual error is built first because its message is reused: for a Tor failure only the
    // kind changes, while the text still tells what the send reported.
    auto out = boundary::from_send(e);
    if (!delivery) return out;
    switch (tor::error_class(*delivery)) {
        case tor::TorErrorClass::TorUnavailable: return boundary::wallet_error_new(Kind::torNotRunning, out.message);
        case tor::TorErrorClass::OnionUnreachable:
            return boundary::wallet_error_new(Kind::onionUnreachable, out.message);
        // Leaves the switch, so the usual error is returned just as if no Tor failure had been
        // recorded.
        case tor::TorErrorClass::Neither: break;
    }
    return out;
}

/// The kept answer of the send, finalized and posted: whether it was posted.
boost::asio::awaitable<Result<bool>> finish_over_tor(Session& s, const std::string& slate_id) {
    auto& net = s.network();
    // The answer is looked up under the text form of the slate id, so callers must pass what
    // slate_id_text gives. A false result is still a success of this step: it means finished but
    // not posted, and is handed on to the application as a flag.
    auto posted = co_await net.direct->finish_with_answer(net.answers->take(slate_id), std::string(tor::kTorTransport));
    if (!posted) co_return std::unexpected(session::from_direct(posted.error()));
    co_return *posted;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_start_tor> Body<b::calls::DodiVoviru_start_tor>::run(WalletArg w, b::Text tor_path,
                                                                                     b::Opt<b::Text> tor_folder,
                                                                                     SinkArg sink) {
    // The callback captures its own copy of the sink, so Tor events can still be delivered after
    // this body has returned. The shared pointer lets the Tor side keep the callback for as long
    // as it reports.
    auto events = std::make_shared<const std::function<void(const b::TorEvent&)>>(
        [sink](const b::TorEvent& e) { sink->item(e); });
    auto started = co_await w->network().tor->start(std::move(tor_path), std::move(tor_folder), std::move(events));
    if (!started) co_return std::unexpected(started.error());
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_stop_tor> Body<b::calls::DodiVoviru_stop_tor>::run(WalletArg w) {
    w->network().tor->stop_tor();
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_expect_tor> Body<b::calls::DodiVoviru_expect_tor>::run(WalletArg w) {
    auto r = w->network().tor->expect_tor();
    if (!r) return std::unexpected(r.error());
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_tor_status> Body<b::calls::DodiVoviru_tor_status>::run(WalletArg w) {
    return w->network().tor->status();
}

// Tells the state of the route object and asks no node. The matching setter works on the same
// object, so the two calls agree.
BodyResult<b::calls::DodiVoviru_node_over_tor> Body<b::calls::DodiVoviru_node_over_tor>::run(WalletArg w) {
    return w->network().routes->node_route()->state().over_tor;
}

BodyResult<b::calls::DodiVoviru_murabox_over_tor> Body<b::calls::DodiVoviru_murabox_over_tor>::run(WalletArg w) {
    return w->network().routes->relay_route()->state().over_tor;
}

BodyResult<b::calls::DodiVoviru_set_node_over_tor> Body<b::calls::DodiVoviru_set_node_over_tor>::run(WalletArg w,
                                                                                                     bool on) {
    w->network().routes->node_route()->set_over_tor(on);
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_set_murabox_over_tor> Body<b::calls::DodiVoviru_set_murabox_over_tor>::run(WalletArg w,
                                                                                                           bool on) {
    w->network().routes->relay_route()->set_over_tor(on);
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_set_onion_routes> Body<b::calls::DodiVoviru_set_onion_routes>::run(
    WalletArg w, b::List<b::OnionRoute> routes) {
    // The whole list is checked before the table is touched, so one bad entry refuses the call and
    // leaves the routes in use as they were.
    auto checked = session::check_onion_routes(routes);
    if (!checked) return std::unexpected(checked.error());
    w->network().onion_routes->replace(std::move(*checked));
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_refresh_tor> Body<b::calls::DodiVoviru_refresh_tor>::run(WalletArg w,
                                                                                         bool network_changed) {
    auto& net = w->network();
    // Refresh, network lost, onion address, send and resend take this same lock, so they run one
    // after another within a session. The guard is a local of the coroutine and holds the lock
    // across its suspensions until the body ends, on error returns too.
    auto acquiring = net.direct->operation_lock().acquire();
    auto guard = co_await std::move(acquiring);
    auto r = co_await net.tor->refresh(network_changed);
    if (!r) co_return std::unexpected(r.error());
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_tor_network_lost> Body<b::calls::DodiVoviru_tor_network_lost>::run(WalletArg w) {
    auto& net = w->network();
    // Waits for a payment in progress to end before the Tor side is told, because send_tor and
    // resend_tor hold this lock from start to finish.
    auto acquiring = net.direct->operation_lock().acquire();
    auto guard = co_await std::move(acquiring);
    auto r = co_await net.tor->network_lost();
    if (!r) co_return std::unexpected(r.error());
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_onion_address> Body<b::calls::DodiVoviru_onion_address>::run(WalletArg w) {
    auto& net = w->network();
    // Reading the address takes the lock as well, so the answer is not taken in the middle of a
    // refresh.
    auto acquiring = net.direct->operation_lock().acquire();
    auto guard = co_await std::move(acquiring);
    co_return net.tor->onion_address();
}

BodyResult<b::calls::DodiVoviru_send_tor> Body<b::calls::DodiVoviru_send_tor>::run(WalletArg w, b::u64 amount,
                                                                                   b::u64 min_conf, b::Text onion,
                                                                                   b::Opt<b::Text> message,
                                                                                   b::Opt<b::SendOptions> options) {
    auto& net = w->network();
    auto acquiring = net.direct->operation_lock().acquire();
    auto guard = co_await std::move(acquiring);
    // The request, then the address, then Tor: nothing is built for a payment that cannot go.
    auto p = send_params(amount, min_conf, std::move(message), options);
    if (!p) co_return std::unexpected(p.error());
    auto to = parse_onion(onion);
    if (!to) co_return std::unexpected(to.error());
    // Yields the event sink for the notice below, or the error that Tor is not ready. It runs
    // after the lock is held, so a refresh waiting for that lock cannot start between this test
    // and the send.
    auto sink = net.tor->require_ready();
    if (!sink) co_return std::unexpected(sink.error());
    // The estimate is made for its error alone: an amount the wallet cannot fund is refused here,
    // before the sending event is shown. The send below works from the same request, not from the
    // estimate's figures.
    auto estimate = co_await wallet::estimate_fee(w->wallet(), *p);
    if (!estimate) co_return std::unexpected(boundary::from_send(estimate.error()));
    emit_sending(*sink);
    // One text serves as the key for three uses: dropping a failure left by an earlier attempt,
    // naming the target, and fetching the failure of this attempt. Without the drop, an old Tor
    // failure for the same onion could give its kind to an unrelated error of this send.
    const auto destination = to->text();
    (void)net.tor_transport->take_failure(destination);
    auto sent = co_await wallet::send(w->wallet(), *p,
                                      wallet::SlateTarget::deliver(std::string(tor::kTorTransport), destination));
    if (!sent) co_return std::unexpected(tor_send_error(sent.error(), net.tor_transport->take_failure(destination)));
    const auto slate_id = transport::slate_id_text(sent->slate_id);
    // Sending and posting are two steps: the delivery brings the other wallet's answer, and this
    // finalizes and posts it. The answer is found by the slate id of the send just made.
    auto posted = co_await finish_over_tor(*w, slate_id);
    if (!posted) co_return std::unexpected(posted.error());
    co_return b::HttpSentTx{sent->tx_id, slate_id, sent->amount, sent->fee, *posted};
}

BodyResult<b::calls::DodiVoviru_resend_tor> Body<b::calls::DodiVoviru_resend_tor>::run(WalletArg w, b::u32 tx_id,
                                                                                       b::Text onion) {
    auto& net = w->network();
    auto acquiring = net.direct->operation_lock().acquire();
    auto guard = co_await std::move(acquiring);
    auto to = parse_onion(onion);
    if (!to) co_return std::unexpected(to.error());
    auto details = co_await wallet::tx_list::transaction_details(w->wallet(), tx_id);
    if (!details) co_return std::unexpected(boundary::from_wallet(details.error()));
    // All three must hold. An incoming payment, a send in any status other than Sent, or a
    // transaction without a slate id is turned away before Tor is asked for and before the sending
    // event goes out.
    if (details->direction != store::TxDirection::Outgoing || details->status != store::TxStatus::Sent ||
        !details->slate_id)
        co_return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, kNotWaiting));
    auto sink = net.tor->require_ready();
    if (!sink) co_return std::unexpected(sink.error());
    emit_sending(*sink);
    const auto destination = to->text();
    (void)net.tor_transport->take_failure(destination);
    // Works on the stored transaction, so there are no options or amount to check here. The onion
    // is the one given to this call, which need not be the one of the first attempt.
    auto sent = co_await wallet::resend(
        w->wallet(), wallet::SlateTarget::deliver(std::string(tor::kTorTransport), destination), tx_id);
    if (!sent) co_return std::unexpected(tor_send_error(sent.error(), net.tor_transport->take_failure(destination)));
    const auto slate_id = transport::slate_id_text(sent->slate_id);
    auto posted = co_await finish_over_tor(*w, slate_id);
    if (!posted) co_return std::unexpected(posted.error());
    // The id is the caller's own, since a resend makes no new transaction. Amount and fee are left
    // out of this record, unlike in the one send_tor returns.
    co_return b::HttpResentTx{tx_id, slate_id, *posted};
}

// Unreadable text is a normal answer of false, not an error, so the application can call this
// while an address is being typed. No wallet is needed.
BodyResult<b::calls::validate_onion_address> Body<b::calls::validate_onion_address>::run(b::Text text) {
    return tor::OnionAddress::parse(text).has_value();
}

}  // namespace korvo::ffi::glue
