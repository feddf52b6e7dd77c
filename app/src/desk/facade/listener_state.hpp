#pragma once
// The state of the open wallet's two receiving listeners as the status
// shows it, and what each of their events does to it: the direct HTTP
// listener and the relay mailbox listener (with its watch for a relay the
// local network blocks). Plain values; the facade feeds them the events of
// the session's streams and acts on the answered effect.
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "bridge/call.hpp"
#include "desk_models.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

/// Counts refused TLS handshakes of the relay in a row.
class RelayBlockWatch {
  public:
    /// True once two disconnects in a row showed a refused handshake.
    bool failed(const QString& text);
    void reset() { refusals_ = 0; }
    int refusals() const { return refusals_; }

  private:
    int refusals_{0};
};

/// What an event asks of the facade.
struct ListenerEffect {
    bool reload{false};
    /// The stream is over (a stopped event or a failed start).
    bool ended{false};
    std::optional<QString> log;
    /// The relay just taken as blocked: look for another to offer.
    std::optional<net::MuraboxRelay> offerInsteadOf;
};

struct RelayListenerState {
    ServiceHealth health{ServiceHealth::off};
    RelayBlockWatch watch;
    bool blocked{false};
    std::optional<net::MuraboxRelay> instead;
    /// Relays taken as blocked in this session; never offered again until a lock.
    QSet<net::MuraboxRelay> blockedRelays;

    /// `relay` is the open wallet's relay; `torOn` the wallet's Tor setting.
    ListenerEffect onEvent(korvo::bridge::ListenerEventKind kind, const QString& text,
                           const std::optional<QString>& detail, bool torOn,
                           const std::optional<net::MuraboxRelay>& relay);
    void clearBlocked();
};

struct HttpListenerState {
    ServiceHealth health{ServiceHealth::off};
    std::optional<HttpProblem> problem;
    /// The port asked for, replaced by the one the listener reports.
    std::optional<int> port;

    ListenerEffect onEvent(korvo::bridge::HttpListenerEventKind kind, std::optional<int> eventPort,
                           std::optional<korvo::bridge::HttpRefusal> refusal);
};

}  // namespace korvo::app::desk::facade
