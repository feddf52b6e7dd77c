// The wallet's event stream: every event the wallet sends after the call,
// forwarded to the application by a task of its own.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/bodies.hpp"
#include "api/contact_frame.hpp"
#include "korvo/wallet/events.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;

namespace {

/// How often the forwarder looks for new events.
constexpr std::chrono::milliseconds kEventPoll{25};

template <typename To, typename From>
b::Opt<To> as_enum(const std::optional<From>& v) {
    if (!v) return std::nullopt;
    return static_cast<To>(static_cast<int>(*v));
}

// The core's kinds and the bridge's share their numbers: a kind added on one
// side only would reach the application as another kind or as none.
static_assert(static_cast<int>(wallet::WalletEventKind::InvoiceFromContactRefused) + 1 ==
              static_cast<int>(b::EnumInfo<b::WalletEventKind>::count));

/// The record the application reads; none for an event that stays inside the core.
std::optional<b::WalletEvent> record_of(const wallet::WalletEvent& raw) {
    auto e = wallet::to_bridge(raw);
    if (!e) return std::nullopt;
    b::WalletEvent r;
    r.kind = static_cast<b::WalletEventKind>(static_cast<int>(std::get<wallet::WalletEventKind>(e->kind)));
    r.session_state = as_enum<b::SessionState>(e->session_state);
    r.account = e->account;
    if (e->summary) {
        const auto& a = e->summary->amounts;
        r.summary = b::WalletSummary{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], e->summary->flag};
    }
    r.tx_id = e->tx_id;
    r.previous_status = as_enum<b::TxStatus>(e->previous_status);
    r.status = as_enum<b::TxStatus>(e->status);
    r.height = e->height;
    r.tip_height = e->tip_height;
    r.transport = e->transport;
    r.transport_state = as_enum<b::TransportState>(e->transport_state);
    r.connection = as_enum<b::TransportConnection>(e->transport_connection);
    r.missed = e->missed;
    r.slate_id = e->slate_id;
    r.amount = e->amount;
    r.kernel_excess = e->kernel_excess;
    r.via = e->via;
    r.stage = e->stage;
    r.contact_id = e->contact_id;
    if (e->pairing_failure) r.pairing_failure = api::contact::pairing_failure_reason(*e->pairing_failure);
    r.relay = e->relay;
    r.purpose = as_enum<b::SlatePurpose>(e->slate_purpose);
    r.note = e->note;
    r.number = e->number;
    r.note2 = e->note2;
    return r;
}

/// Forwards until the application closes the stream or the wallet goes away.
asio::awaitable<void> forward_events(wallet::EventReceiver rx, std::shared_ptr<StreamSink> sink) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        auto read = rx.try_read();
        if (auto* e = std::get_if<wallet::WalletEvent>(&read)) {
            if (auto r = record_of(*e); r && !sink->item(*r)) co_return;
        } else if (auto* lost = std::get_if<wallet::Lagged>(&read)) {
            auto missed = record_of(wallet::WalletEvent::missed_events(lost->missed));
            if (!sink->item(*missed)) co_return;
        } else if (std::holds_alternative<wallet::ChannelClosed>(read)) {
            co_return;
        } else {
            timer.expires_after(kEventPoll);
            co_await timer.async_wait(asio::use_awaitable);
        }
    }
}

}  // namespace

BodyResult<b::calls::DodiVoviru_events> Body<b::calls::DodiVoviru_events>::run(WalletArg w, SinkArg sink) {
    // The task holds the receiver and the sink, never the session: a wallet
    // that goes away closes its channel, which ends the task.
    asio::co_spawn(w->runtime().tasks().executor(), forward_events(w->wallet().subscribe(), sink), asio::detached);
    return b::Unit{};
}

}  // namespace korvo::ffi::glue
