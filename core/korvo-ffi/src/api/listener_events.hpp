#pragma once
// What the relay listener's stream tells the application of the wallet's
// events: payments received and finalized, bounced invoices, and the relay
// connection's state.
#include <vector>

#include "api/bodies.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/wallet/events.hpp"
#include "korvo/wallet/relay_inbox.hpp"

namespace korvo::ffi::glue {

namespace listener {

using LK = b::ListenerEventKind;

inline b::ListenerEvent item(LK kind) {
    b::ListenerEvent e;
    e.kind = kind;
    return e;
}

/// The listener's view of the wallet's events. A lost connection is sent
/// by the inbox as two transport events (the state, then the reason), so
/// the first is held until the second arrives.
class ListenerEvents {
  public:
    std::vector<b::ListenerEvent> map(const wallet::WalletEvent& e) {
        std::vector<b::ListenerEvent> out;
        if (const auto* internal = std::get_if<wallet::InternalEvent>(&e.kind)) {
            if (*internal == wallet::InternalEvent::RepeatedReceipt && e.tx_id) {
                auto x = item(LK::repeated);
                x.tx_id = e.tx_id;
                out.push_back(std::move(x));
            }
            if (*internal == wallet::InternalEvent::TransportFailed && down_ && listener_of(e)) {
                down_ = false;
                auto x = item(LK::disconnected);
                x.reason = e.via;
                x.retry_in_ms = e.retry_in_ms;
                out.push_back(std::move(x));
            }
            return out;
        }
        switch (std::get<wallet::WalletEventKind>(e.kind)) {
            case wallet::WalletEventKind::Transaction:
                if (e.tx_id && e.previous_status && e.status == store::TxStatus::Finalized) {
                    auto x = item(LK::finalized);
                    x.tx_id = e.tx_id;
                    out.push_back(std::move(x));
                } else if (e.tx_id && !e.previous_status && e.status == store::TxStatus::Received) {
                    auto x = item(LK::received);
                    x.tx_id = e.tx_id;
                    out.push_back(std::move(x));
                }
                break;
            case wallet::WalletEventKind::InvoiceBounced: {
                auto x = item(LK::invoiceBounced);
                x.tx_id = e.tx_id;
                x.slate_id = e.slate_id;
                out.push_back(std::move(x));
                break;
            }
            case wallet::WalletEventKind::Transport: transport(e, out); break;
            default: break;
        }
        return out;
    }

  private:
    static bool listener_of(const wallet::WalletEvent& e) {
        return e.transport == murabox::kTransportName &&
               e.transport_connection == wallet::TransportConnection::Listener;
    }
    void transport(const wallet::WalletEvent& e, std::vector<b::ListenerEvent>& out) {
        if (!listener_of(e) || !e.transport_state) return;
        if (down_) {
            down_ = false;
            out.push_back(item(LK::disconnected));
        }
        if (*e.transport_state == wallet::ConnectionState::Connected)
            out.push_back(item(LK::connected));
        else if (*e.transport_state == wallet::ConnectionState::Disconnected)
            down_ = true;
    }
    bool down_{false};
};

/// Posts every event the receiver holds; false once the channel closed.
/// Events lost to a full channel (a restore's burst while this task waited
/// for its turn) are skipped, but the connection's state is told again from
/// the source: a lost "connected" would leave the window waiting for the
/// relay for as long as the connection holds.
template <typename Sink>
bool forward(wallet::EventReceiver& rx, ListenerEvents& mapper, Sink& sink, const wallet::inbox::InboxSource& source) {
    for (;;) {
        auto r = rx.try_read();
        if (auto* e = std::get_if<wallet::WalletEvent>(&r)) {
            for (const auto& x : mapper.map(*e)) sink.item(x);
        } else if (std::holds_alternative<wallet::ChannelClosed>(r)) {
            return false;
        } else if (std::holds_alternative<wallet::NoEvent>(r)) {
            return true;
        } else {
            for (const auto& e : wallet::inbox::connection_events(source))
                for (const auto& x : mapper.map(e)) sink.item(x);
        }
    }
}

}  // namespace listener

}  // namespace korvo::ffi::glue
