/*
 * Turns each listener event into a change of the kept state and a fresh ListenerEffect for the
 * caller to act on. The relay listener passes its disconnects outside Tor through RelayBlockWatch,
 * whose answer marks the relay as blocked; the HTTP listener keeps its port and last problem
 * instead.
 */
#include "listener_state.hpp"

#include "node/public_servers.hpp"

namespace korvo::app::desk::facade {

namespace b = korvo::bridge;

// Any other failure breaks the row: refused, timeout, refused counts 1, 0, 1 and stays false.
bool RelayBlockWatch::failed(const QString& text) {
    if (node::refusedHandshake(text))
        ++refusals_;
    else
        refusals_ = 0;
    // At least 2, not exactly 2: if no relay was known at the second refusal, the third still
    // answers true.
    return refusals_ >= 2;
}

// Leaves blockedRelays alone, so a relay once taken as blocked stays in that set after a
// reconnect.
void RelayListenerState::clearBlocked() {
    watch.reset();
    blocked = false;
    instead.reset();
}

ListenerEffect RelayListenerState::onEvent(b::ListenerEventKind kind, const QString& text,
                                           const std::optional<QString>& detail, bool torOn,
                                           const std::optional<net::MuraboxRelay>& relay) {
    using K = b::ListenerEventKind;
    ListenerEffect fx;
    switch (kind) {
        case K::connected:
            health = ServiceHealth::ok;
            clearBlocked();
            break;
        case K::disconnected: {
            health = ServiceHealth::down;
            // Over Tor a block of the local network does not apply.
            if (torOn) {
                clearBlocked();
                break;
            }
            // Keeps the log line and the offer to one per block, and leaves a replacement already
            // held in instead untouched.
            if (blocked) break;
            // The watch is asked before relay is checked, so a refusal counts even while no relay
            // is known.
            if (watch.failed(detail.value_or(text)) && relay) {
                blocked = true;
                instead.reset();
                blockedRelays.insert(*relay);
                fx.log = QStringLiteral("murabox relay blocked by the network");
                fx.offerInsteadOf = *relay;
            }
            break;
        }
        case K::received:
        case K::finalized: fx.reload = true; break;
        case K::stopped:
            health = ServiceHealth::off;
            clearBlocked();
            fx.ended = true;
            break;
        case K::repeated:
        // Only the kind's name is logged, not the event's text, and health stays as it was.
        case K::error: fx.log = QStringLiteral("listener ") + bridge::enumName(kind); break;
        default: break;
    }
    return fx;
}

ListenerEffect HttpListenerState::onEvent(b::HttpListenerEventKind kind, std::optional<int> eventPort,
                                          std::optional<b::HttpRefusal> refusal) {
    using K = b::HttpListenerEventKind;
    ListenerEffect fx;
    switch (kind) {
        case K::started:
            health = ServiceHealth::ok;
            if (eventPort) port = eventPort;
            break;
        case K::portInUse:
        case K::bindFailed:
            // A failed start records its port too; an event without one keeps the port known so
            // far.
            if (eventPort) port = eventPort;
            health = ServiceHealth::down;
            problem = kind == K::portInUse ? HttpProblem::portInUse : HttpProblem::portUnavailable;
            fx.ended = true;
            break;
        case K::received: fx.reload = true; break;
        case K::refused:
            fx.log = QStringLiteral("http listener refused: ") +
                     (refusal ? bridge::enumName(*refusal) : QStringLiteral("?"));
            break;
        case K::stopped:
            health = ServiceHealth::off;
            problem.reset();
            fx.ended = true;
            break;
    }
    return fx;
}

}  // namespace korvo::app::desk::facade
