// The wallet's addresses: its relay address and the relay it uses, the relays
// the screens list (the status site's when it is read), the HTTP address with
// the reach a check found, and what the status shows of receiving.
#include <QRegularExpression>

#include <utility>

#include "desk_errors.hpp"
#include "facade_receiving.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "net_gate.hpp"
#include "node/public_servers.hpp"
#include "settings/settings_providers.hpp"
#include "settings/status_site.hpp"
#include "status_site_read.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- transports and addresses

// Tor is in receiving_tor.cpp, the receiving listeners in receiving_listeners.cpp.

DeskTask<void> FacadeReceiving::useMurabox(QString domain) {
    // The text is parsed before anything else is touched, so a bad server name is refused with the
    // running rescan and the current relay left as they are.
    auto relay = net::MuraboxRelay::parse(domain);
    if (!relay) co_return fail<void>(refusals::notServerName);
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("murabox ") + relay->label());
    // A rescan the user started would hold the switch until it ends: it is stopped first.
    if (c_.rescanning_) {
        // The outcome of the stop is dropped on purpose: the switch below goes ahead whether or
        // not the stop reported a failure.
        auto stopping = c_.stopRescan();
        (void)co_await stopping;
    }
    auto switching = c_.switchTo(std::nullopt, *relay, true);
    co_return co_await switching;
}

bool FacadeReceiving::isMuraboxAddress(const QString& text) const {
    // The shape first: the core is asked only about texts that can be one.
    static const QRegularExpression shape(QStringLiteral("^(es|zz)[0-9A-Za-z]{38,58}(@[\\w.-]+(:\\d+)?)?$"));
    const QString t = text.trimmed();
    // The prefix plus 38 to 58 letters or digits makes 40 to 60 characters, optionally followed by
    // "@host" or "@host:port". Text of 39 characters fails here without a core call. Until the
    // core wrapper exists the answer is false, even for text of the right shape.
    return shape.match(t).hasMatch() && c_.korvo_ && c_.korvo_->validateMuraboxAddress(t);
}

bool FacadeReceiving::muraboxAddressOtherChain(const QString& text) const {
    return c_.korvo_ && c_.korvo_->muraboxAddressOtherChain(text.trimmed());
}

DeskTask<QString> FacadeReceiving::muraboxAddress() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->muraboxAddress();
    auto a = co_await reading;
    if (!a) co_return std::unexpected(deskError(a.error()));
    co_return *a;
}

// Gives nothing when the listener is local only, has no port yet or is not healthy. The Tor case
// is decided before the health test, because the HTTP listener is stopped while Tor is on and the
// caller should still learn that Tor stands in the way.
QCoro::Task<std::optional<HttpReach>> FacadeReceiving::reachOf(bool recheck) {
    if (!c_.settings_.publicMode || !http_.port) co_return std::nullopt;
    const int port = *http_.port;
    // Asked over Tor the service would see the exit's address, not this computer's.
    if (c_.settings_.tor) {
        HttpReach r;
        r.port = port;
        r.needsTorOff = true;
        r.at = c_.in_.clock->now();
        co_return r;
    }
    if (http_.health != ServiceHealth::ok) co_return std::nullopt;
    // The probe and its cache are made on the first real check, so a wallet that never listens
    // publicly creates neither.
    if (!reach_) {
        auto probe = std::make_shared<WebReachProbe>();
        reach_ = std::make_unique<HttpReachCache>(std::move(probe), c_.in_.clock);
    }
    // Offline mode reads only the local network side; the outside check is not started.
    if (net::NetGate::offline()) co_return reach_->readLan(port);
    auto reading = reach_->read(port, recheck);
    co_return co_await reading;
}

DeskTask<std::optional<HttpReach>> FacadeReceiving::httpReach(bool recheck) {
    auto reading = reachOf(recheck);
    std::optional<HttpReach> reach = co_await reading;
    co_return DeskResult<std::optional<HttpReach>>(std::move(reach));
}

DeskTask<QString> FacadeReceiving::httpAddress() {
    if (http_.health != ServiceHealth::ok || !http_.port) co_return QString();
    if (!c_.settings_.publicMode) co_return QStringLiteral("http://127.0.0.1:%1").arg(*http_.port);
    auto asking = reachOf(false);
    const std::optional<HttpReach> reach = co_await asking;
    if (!reach) co_return QString();
    const std::optional<QString> at = net::NetGate::offline()
                                          ? reach->lanAddress()
                                          : (reach->publicAddress() ? reach->publicAddress() : reach->lanAddress());
    co_return at.value_or(QString());
}

// ---------------------------------------------------------------- the relays offered

std::vector<MuraboxServer> deskMuraboxes() {
    std::vector<MuraboxServer> out;
    const auto relays = node::builtInRelays();
    // Without readable built-in relays the list is empty, so callers must cope with no relay at
    // all.
    if (!relays) return out;
    for (const auto& r : *relays) {
        MuraboxServer m;
        m.host = r.relay.host;
        m.port = r.relay.port;
        m.label = r.name;
        out.push_back(m);
    }
    return out;
}

// Answers from the kept list while it is fresh, otherwise asks the status site. Each path that
// cannot ask or gets no usable answer falls back to the kept list, or to the built-in relays when
// none is kept, so the screens get a list instead of an error.
DeskTask<std::vector<MuraboxServer>> FacadeReceiving::muraboxes() {
    const auto& site = node::StatusSiteSwitch::instance();
    // A changed generation means the status site switch was changed since the list was read. What
    // was learned before is dropped, so it cannot be served under the new setting.
    if (relayListGeneration_ != site.generation()) {
        relayList_.reset();
        relayListAt_.reset();
        relayListGeneration_ = site.generation();
    }
    const auto kept = [this] { return relayList_ ? *relayList_ : deskMuraboxes(); };
    const DeskClockPtr clock = c_.in_.clock;
    if (relayList_ && relayListAt_ && clock->elapsedMs() - *relayListAt_ < kNodeDirectoryEvery.count())
        co_return kept();
    // While the application's traffic waits for Tor, no request is started; the caller gets what
    // is known now.
    if (net::TorNet::mode() == net::TorNetMode::waiting) co_return kept();
    // The status site is asked only while the user lets the wallet read it.
    const auto configured = settings::statusSiteConfigured();
    if (!c_.in_.statusDirectory || !site.on() || !configured || !*configured) co_return kept();
    const std::weak_ptr<int> life = life_;
    // Remembered to notice a switch changed during the wait below, even one turned off and on
    // again.
    const int generation = site.generation();
    // Shared between the request, the timer and this coroutine, so an answer that comes after the
    // time limit still has a live place to land.
    auto read = std::make_shared<DirectoryRead<node::RelayStatus>>();
    // The gate is opened by the time limit here or by the end of the request, whichever is first.
    // An empty `answer` after the wait therefore means the time ran out.
    const int timer = clock->callAfter(directoryTimeLimit(), [read] { read->done->open(); });
    auto asking = askRelays(c_.in_.statusDirectory, read);
    (void)asking;
    auto ended = Gate::wait(read->done);
    co_await ended;
    clock->cancel(timer);
    // The facade may be gone after the wait. This test must come before any use of a member,
    // including the `kept` lambda, which reads through `this`.
    if (life.expired()) co_return std::vector<MuraboxServer>{};
    // The user withdrew or changed the permission while the request ran: its answer is discarded
    // and nothing is stored.
    if (!site.on() || site.generation() != generation) co_return deskMuraboxes();
    if (!read->answer) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("murabox status: TimeoutException"));
        co_return kept();
    }
    // A failed read leaves `relayListAt_` alone, so an older list stays in use but the next call
    // past its age asks again.
    if (!*read->answer) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("murabox status: ") + directoryFailureKind(read->answer->error()));
        co_return kept();
    }
    const auto builtIn = node::builtInRelays();
    std::vector<MuraboxServer> list;
    for (const auto& r :
         node::mergePublicRelays(**read->answer, builtIn ? *builtIn : std::vector<node::PublicRelay>{})) {
        MuraboxServer m;
        m.host = r.relay.host;
        m.port = r.relay.port;
        m.label = r.name;
        // A relay without a status entry keeps the default health, so it is not reported as down
        // just because the site does not know it.
        if (r.status) {
            m.health = r.status->healthy ? ServiceHealth::ok : ServiceHealth::down;
            if (r.status->latencyMs) m.latencyMs = static_cast<int>(*r.status->latencyMs);
            m.icon = r.status->icon;
            m.operatorName = r.status->operatorName;
        }
        list.push_back(std::move(m));
    }
    // List and time are set together; the freshness test above needs both. The generation was
    // checked after the wait, so the list belongs to the current switch setting.
    relayList_ = list;
    relayListAt_ = clock->elapsedMs();
    co_return list;
}

// The same list without asking anyone and without regard to its age. The generation is compared
// here too, because the switch may have changed since `muraboxes` last ran and dropped the old
// list.
std::vector<MuraboxServer> FacadeReceiving::keptRelays() const {
    return relayList_ && relayListGeneration_ == node::StatusSiteSwitch::instance().generation() ? *relayList_
                                                                                                 : deskMuraboxes();
}

void FacadeReceiving::tellStatus(ServiceStatus& s) {
    // Without an open session a listener is shown as off, whatever its last state was.
    s.relayHealth = c_.session_ ? relay_.health : ServiceHealth::off;
    if (relay_.health == ServiceHealth::down) {
        s.relayBlocked = relay_.blocked;
        if (relay_.blocked && relay_.instead) s.relayInstead = relay_.instead->label();
    }
    s.httpHealth = c_.session_ ? http_.health : ServiceHealth::off;
    // A problem of the HTTP listener is shown only while it is down.
    if (http_.health == ServiceHealth::down) {
        s.httpProblem = http_.problem;
        if (http_.problem) s.httpProblemPort = http_.port;
    }
    s.torHealth = c_.session_ ? torHealth_ : ServiceHealth::off;
    // Progress is told only until the network is reached; publishing the onion service afterwards
    // is also "checking" but has no percentage to show.
    if (torHealth_ == ServiceHealth::checking && !torReached_) s.torProgress = torProgress_;
    if (torHealth_ == ServiceHealth::down || torHealth_ == ServiceHealth::slow) s.torError = torMessage_;
    // While a run that ended is started again, why it ended is told already.
    if (torHealth_ == ServiceHealth::checking && !torReached_) s.torRestartReason = torMessage_;
    s.torConnected = torReached_;
    s.torFound = findTor().has_value();
    // Becomes true from 60,000 ms after the start, so 59,999 ms is not yet slow. The timer set in
    // `startTor` fires after the same time, and its announcement is what makes the screens read
    // this again.
    s.torSlow = torHealth_ == ServiceHealth::checking && !torReached_ && torStartedAt_ &&
                c_.in_.clock->elapsedMs() - *torStartedAt_ >= 60'000;
}

}  // namespace korvo::app::desk::facade
