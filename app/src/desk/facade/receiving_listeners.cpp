// The open wallet's receiving listeners inside the core: the direct HTTP
// listener payers reach and the relay mailbox listener. Their events keep
// the health the status shows; a payment that arrives reloads the wallet;
// two refused relay handshakes in a row mark the relay as blocked by the
// network and another relay is offered.
#include "desk_errors.hpp"
#include "facade_receiving.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node/public_servers.hpp"

namespace korvo::app::desk::facade {

namespace b = korvo::bridge;

namespace {

const QString kTag = QStringLiteral("desk");

}  // namespace

// ---------------------------------------------------------------- HTTP listener

DeskTask<void> FacadeReceiving::setHttpListening(bool on) {
    if (!on) {
        stopHttpListener();
        co_return DeskResult<void>{};
    }
    // Tor serves the wallet's address itself; Tor-only mode allows no plain listener.
    if (httpStream_ || c_.settings_.tor || net::NetGate::torOnly()) co_return DeskResult<void>{};
    const auto nodeUrl = c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt;
    // Offline mode still allows the listener when the wallet's node is at a local address;
    // otherwise it is refused before the wallet is opened.
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl))
        co_return std::unexpected(deskFailure(refusals::offline));
    // Also started and left to run (a reopen on another server): nothing of a facade gone is touched.
    const std::weak_ptr<int> life = life_;
    auto opening = c_.open();
    auto session = co_await opening;
    if (life.expired()) co_return DeskResult<void>{};
    if (!session) co_return std::unexpected(session.error());
    const auto port = c_.settings_.httpPort();
    // The range test keeps the cast to 16 bits below exact: a setting of 70000 would otherwise
    // wrap round and listen on port 4464.
    if (!port || *port < 1 || *port > 65535) co_return std::unexpected(deskFailure(refusals::somethingWrong));
    const bool internet = c_.settings_.publicMode;
    // The whole state is replaced, so a problem from an earlier run is not shown beside the new
    // start. The port is recorded at once, before the core confirms one.
    http_ = HttpListenerState{ServiceHealth::checking, std::nullopt, *port};
    c_.changed();
    platform::logInfo(kTag, QStringLiteral("http listener start ") +
                                (internet ? QStringLiteral("internet") : QStringLiteral("localOnly")));
    auto stream = (*session)->startHttpListener(internet, static_cast<std::uint16_t>(*port));
    // Stored before `listen`, so that an event delivered straight away already passes the identity
    // test in `onHttpEvent`.
    httpStream_ = stream;
    const auto* raw = stream.get();
    // The handler gets the bare pointer only to compare it with the current stream; it is not
    // dereferenced and does not keep the stream alive.
    stream->listen([this, raw](const bridge::StreamMessage<b::HttpListenerEvent>& m) { onHttpEvent(raw, m); });
    co_return DeskResult<void>{};
}

void FacadeReceiving::onHttpEvent(const bridge::Stream<b::HttpListenerEvent>* from,
                                  const bridge::StreamMessage<b::HttpListenerEvent>& m) {
    if (httpStream_.get() != from) return;  // a stopped or replaced listener
    using What = bridge::StreamMessage<b::HttpListenerEvent>::What;
    if (m.what == What::error) {
        platform::logWarn(kTag, QStringLiteral("http listener ended: ") + streamFailureName(m.error));
        // Letting the stream go matters beyond clean-up: `setHttpListening` takes a stored stream
        // as "already running" and would not start a new one.
        httpStream_.reset();
        http_.health = ServiceHealth::down;
        http_.problem = HttpProblem::stopped;
        c_.changed();
        return;
    }
    if (m.what == What::end) {
        httpStream_.reset();
        // A listener already marked down keeps that health when its stream closes, so the problem
        // stays visible in the status. One that was running or starting simply becomes off.
        if (http_.health == ServiceHealth::ok || http_.health == ServiceHealth::checking)
            http_.health = ServiceHealth::off;
        c_.changed();
        return;
    }
    std::optional<int> port;
    if (m.item.port) port = *m.item.port;
    // The state object works out what the event means for health and port and returns the side
    // effects; the log line, the end of the stream and the reload are carried out here.
    const auto fx = http_.onEvent(m.item.kind, port, m.item.refusal);
    if (fx.log) platform::logInfo(kTag, *fx.log);
    if (fx.ended) httpStream_.reset();
    if (fx.reload) {
        auto reloading = c_.reload();
        (void)reloading;  // announces the change when it ends
    }
    c_.changed();
}

void FacadeReceiving::stopHttpListener() {
    // The stream is taken out of the member first, so events raised while it is being stopped no
    // longer match and cannot overwrite the state set here.
    auto stream = std::move(httpStream_);
    httpStream_.reset();
    const auto before = http_.health;
    // Health and problem are cleared but the port stays. `reachOf` relies on it to name the port
    // when Tor has taken the listener's place.
    http_.health = ServiceHealth::off;
    http_.problem.reset();
    if (stream) {
        // With the wallet locked there is no session to tell, but the stream is cancelled all the
        // same.
        if (c_.session_) {
            if (auto r = c_.session_->stopHttpListener(); !r) {
                platform::logWarn(kTag, QStringLiteral("stop http listener: ") + errorKindName(r.error()));
            }
        }
        stream->cancel();
        c_.changed();
    } else if (before != ServiceHealth::off) {
        // No stream was running but a state such as a failed start was still shown; its removal
        // has to be announced. If it was off already, nothing changed and nothing is announced.
        c_.changed();
    }
}

// ---------------------------------------------------------------- relay listener

DeskTask<void> FacadeReceiving::setMuraboxListening(bool on) {
    if (!on) {
        stopRelayListener();
        co_return DeskResult<void>{};
    }
    // A stored stream counts as running, so switching on twice starts one listener.
    if (relayStream_) co_return DeskResult<void>{};
    // Unlike the HTTP listener, the relay listener has no exception for a local node: offline mode
    // refuses it outright.
    if (net::NetGate::offline()) co_return std::unexpected(deskFailure(refusals::offline));
    if (!net::NetGate::murabox()) co_return std::unexpected(deskFailure(refusals::muraboxOff));
    const std::weak_ptr<int> life = life_;
    auto opening = c_.open();
    auto session = co_await opening;
    // Opening the wallet can take a while, and the facade may be destroyed meanwhile. Success is
    // returned because nobody is left to act on an error.
    if (life.expired()) co_return DeskResult<void>{};
    if (!session) co_return std::unexpected(session.error());
    relay_.health = ServiceHealth::checking;
    c_.changed();
    auto stream = (*session)->startListener();
    relayStream_ = stream;
    const auto* raw = stream.get();
    stream->listen([this, raw](const bridge::StreamMessage<b::ListenerEvent>& m) { onRelayEvent(raw, m); });
    co_return DeskResult<void>{};
}

void FacadeReceiving::onRelayEvent(const bridge::Stream<b::ListenerEvent>* from,
                                   const bridge::StreamMessage<b::ListenerEvent>& m) {
    if (relayStream_.get() != from) return;
    using What = bridge::StreamMessage<b::ListenerEvent>::What;
    if (m.what == What::error) {
        platform::logWarn(kTag, QStringLiteral("listener ended: ") + streamFailureName(m.error));
        relay_.health = ServiceHealth::down;
        relayStream_.reset();
        // A stream failure is not a finding about the network, so an earlier "blocked" verdict and
        // the relay offered with it are withdrawn.
        relay_.clearBlocked();
        c_.changed();
        return;
    }
    // A stream that closes without a stopped event leaves the state as it is.
    if (m.what == What::end) return;
    // The relay in use is passed along so that the state can tell which relay a refusal concerns.
    // It stays empty when the open configuration names no relay.
    std::optional<net::MuraboxRelay> relay;
    if (c_.openConfig_ && !c_.openConfig_->muraboxDomain.isEmpty())
        relay =
            net::MuraboxRelay{c_.openConfig_->muraboxDomain.toLower(), static_cast<int>(c_.openConfig_->muraboxPort)};
    const std::optional<QString> detail =
        m.item.reason ? std::optional<QString>(QString::fromStdString(*m.item.reason)) : std::nullopt;
    // The state decides from the event, its reason, the Tor switch and the relay what changes; the
    // effects are applied below in the order log, end, offer, reload.
    const auto fx =
        relay_.onEvent(m.item.kind, QString::fromStdString(m.item.message), detail, c_.settings_.tor, relay);
    if (fx.log) platform::logInfo(kTag, *fx.log);
    if (fx.ended) relayStream_.reset();
    if (fx.offerInsteadOf) offerInstead(*fx.offerInsteadOf);
    if (fx.reload) {
        auto reloading = c_.reload();
        (void)reloading;
    }
    c_.changed();
}

void FacadeReceiving::offerInstead(net::MuraboxRelay relay) {
    // The built-in public relays, without the status site's health: the
    // first one not taken as blocked.
    auto builtIn = node::builtInRelays();
    if (!builtIn) {
        platform::logWarn(kTag, QStringLiteral("murabox instead: SettingsStateError"));
        return;
    }
    // An alternative is only sought while the state still says blocked, so an offer cannot appear
    // beside a relay that works.
    if (!relay_.blocked) return;
    // Relays already found blocked are handed over as exclusions, so the user is not sent from one
    // blocked relay to another known one.
    relay_.instead = node::relayInstead(relay, node::mergePublicRelays(std::nullopt, *builtIn), relay_.blockedRelays);
}

void FacadeReceiving::stopRelayListener() {
    if (!relayStream_) return;
    auto stream = std::move(relayStream_);
    // The member is emptied before the core is told to stop, so late events of this stream fail
    // the identity test in `onRelayEvent`.
    relayStream_.reset();
    if (c_.session_) {
        if (auto r = c_.session_->stopListener(); !r) {
            platform::logWarn(kTag, QStringLiteral("stop listener: ") + errorKindName(r.error()));
        }
    }
    stream->cancel();
    relay_.health = ServiceHealth::off;
    relay_.clearBlocked();
    c_.changed();
}

// Drops both listeners without calling the core and without announcing a change, unlike the two
// stop methods. Replacing the states wholesale also forgets the HTTP port and what was learned
// about blocked relays, so nothing carries over to the next wallet.
void FacadeReceiving::endListeners() {
    if (relayStream_) relayStream_->cancel();
    relayStream_.reset();
    if (httpStream_) httpStream_->cancel();
    httpStream_.reset();
    relay_ = RelayListenerState{};
    http_ = HttpListenerState{};
}

// Switching off stops both listeners. Switching on starts HTTP first when the setting asks for it,
// and a failure there ends the call before the relay is tried. With Tor on, the HTTP step succeeds
// without starting anything, so the relay listener still follows.
DeskTask<void> FacadeReceiving::setListening(bool on) {
    if (!on) {
        stopRelayListener();
        stopHttpListener();
        co_return DeskResult<void>{};
    }
    if (c_.settings_.directHttp) {
        const std::weak_ptr<int> life = life_;
        auto http = setHttpListening(true);
        auto started = co_await http;
        // Tested again here because `setHttpListening` also reports success when the facade went
        // away during its wait.
        if (life.expired()) co_return DeskResult<void>{};
        if (!started) co_return started;
    }
    auto relay = setMuraboxListening(true);
    co_return co_await relay;
}

}  // namespace korvo::app::desk::facade
