/*
 * Builds the rows of the service rail from the desktop status, the settings and the node's
 * information, and keeps them current. Plain functions each make one row; `railItems` joins them
 * and lets the network mode override what a row says. `DeskRail` gathers the inputs, passes the
 * node's health through `OutageSettle`, and signals when the finished rows differ from the last
 * ones. Controller and preference changes, new texts or sources, and both timers all end in the
 * same `rebuild`, so a row is never patched in place.
 */
#include "service_rail.hpp"

#include "desk_controller.hpp"
#include "desk_node.hpp"
#include "net_views.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using platform::NetworkMode;
using platform::TorRoute;
using platform::TorWay;

namespace {

const QString kDash = QStringLiteral("–");

/// A row of the service: what it is and which settings a tap opens.
RailItem service(QString icon, QString name, QString action, SettingsJump jump) {
    RailItem r;
    r.icon = std::move(icon);
    r.name = std::move(name);
    r.action = std::move(action);
    r.jump = jump;
    return r;
}

// Port 443, the HTTPS default, is left out; port 8443 gives the host followed by ":8443". An empty
// host gives an empty text, which the caller takes as no address to show.
QString relayAddress(const MuraboxServer& relay) {
    if (relay.host.isEmpty()) return {};
    return relay.port == 443 ? relay.host : relay.host + QLatin1Char(':') + QString::number(relay.port);
}

// The word is chosen by rank: no status yet, then waiting for Tor, then blocked, then the plain
// health. The flags below are worked out first so that word, tone, line and details follow the
// same decision.
RailItem relayItem(const AppLocalizations& l, const std::optional<ServiceStatus>& status,
                   const DeskSettings& settings) {
    RailItem r =
        service(QStringLiteral("murabox"), QStringLiteral("Murabox"), l.deskRailOpenMurabox(), SettingsJump::murabox);
    const ServiceHealth health = status ? status->relayHealth : ServiceHealth::checking;
    const QString host = status ? relayAddress(status->relay) : QString();
    const TorState tor = netTorState(settings, status);
    const TorWay way = platform::torWay(TorRoute::murabox, tor);
    const bool off = health == ServiceHealth::off;
    // A relay that is switched off does not wait for Tor, whatever the route says.
    const bool waiting = !off && (way == TorWay::wait || way == TorWay::blocked);
    // Blocked counts only for a relay that is down for a reason other than Tor, so a Tor wait
    // hides it.
    const bool blocked = status && status->relayBlocked && health == ServiceHealth::down && !waiting;

    if (!status)
        r.status = l.deskRailChecking();
    else if (waiting)
        r.status = l.deskRailWaitingTor();
    else if (blocked)
        r.status = l.deskMuraboxBlockedWord();
    else
        switch (health) {
            case ServiceHealth::ok: r.status = l.deskRailOn(); break;
            case ServiceHealth::checking: r.status = l.deskRailConnecting(); break;
            case ServiceHealth::slow: r.status = l.deskRailSlow(); break;
            case ServiceHealth::off: r.status = l.deskRailOff(); break;
            case ServiceHealth::down: r.status = l.deskRailNotAnswering(); break;
        }

    // Blocked needs no branch here: it implies `down`, which already gives the risk tone.
    if (!status)
        r.tone = NodeTone::off;
    else if (waiting)
        r.tone = way == TorWay::blocked ? NodeTone::risk : NodeTone::active;
    else
        switch (health) {
            case ServiceHealth::ok: r.tone = NodeTone::ok; break;
            case ServiceHealth::slow: r.tone = NodeTone::warn; break;
            case ServiceHealth::down: r.tone = NodeTone::risk; break;
            case ServiceHealth::off: r.tone = NodeTone::off; break;
            case ServiceHealth::checking: r.tone = NodeTone::active; break;
        }

    // The wait takes the place of the host in Tor-only mode. In the other modes a waiting relay
    // keeps its host in the line, and the wait shows in the status word and the tooltip.
    if (waiting && settings.advanced.networkMode() == NetworkMode::torOnly)
        r.line = r.status;
    else if (off || host.isEmpty())
        r.line = kDash;
    else
        r.line = railHost(QStringLiteral("Murabox"), host);

    if (!off && !host.isEmpty()) r.details << host;
    if (!off && way == TorWay::overTor) r.details << l.deskRailOverTor();
    if (waiting) r.details << l.deskRailWaitsForTor();
    // Tor has not reached its network for a minute: the wait has a reason.
    if (waiting && status->torSlow && tor == TorState::starting) r.details << l.deskErrTorNetwork();
    // The blocked text stands in for the general "payments wait" text, so the tooltip never has
    // both.
    if (blocked)
        r.details << l.deskMuraboxBlockedText(host);
    else if (health == ServiceHealth::down && !waiting)
        r.details << l.deskRailPaymentsWait();
    return r;
}

// Reduces the health to four run states first, so that word, tone and line are set together in one
// place.
RailItem httpItem(const AppLocalizations& l, const std::optional<ServiceStatus>& status, const DeskSettings& settings) {
    enum class Run { off, busy, on, failed };
    RailItem r = service(QStringLiteral("http"), l.methodDirectHttp(), l.deskRailOpenHttp(), SettingsJump::http);
    Run run = Run::off;
    // No status leaves the listener at off, and so does any health without a case of its own, such
    // as `slow`.
    if (status) switch (status->httpHealth) {
            case ServiceHealth::ok: run = Run::on; break;
            case ServiceHealth::checking: run = Run::busy; break;
            case ServiceHealth::down: run = Run::failed; break;
            default: run = Run::off; break;
        }
    switch (run) {
        case Run::off:
            r.status = l.deskRailOff();
            r.tone = NodeTone::off;
            r.line = kDash;
            break;
        case Run::busy:
            r.status = l.deskRailStarting();
            r.tone = NodeTone::active;
            r.line = r.status;
            break;
        case Run::on:
            r.status = l.deskRailOn();
            r.tone = NodeTone::ok;
            r.line = settings.publicMode ? l.deskRailOnInternet() : l.deskRailOnLocal();
            break;
        case Run::failed: {
            r.status = l.deskRailNotReceiving();
            r.tone = NodeTone::risk;
            const auto p = status->httpProblem;
            // The two port problems share one short line; any other problem, or none given, reads
            // as stopped. The tooltip below tells them apart.
            r.line = p && (*p == HttpProblem::portInUse || *p == HttpProblem::portUnavailable) ? l.deskRailPortInUse()
                                                                                               : l.deskRailStopped();
            break;
        }
    }
    // A failed run proves that there is a status, since `run` leaves off only inside the status
    // check; the reads of `status` below rely on it.
    if (run != Run::off) {
        const auto port = settings.httpPort();
        if (port) {
            const QString p = QString::number(*port);
            r.details << (settings.publicMode ? l.deskRailPortInternet(p) : l.deskRailPortLocal(p));
        }
        if (run == Run::failed && status->httpProblem) {
            // The port the listener reported wins over the one in the settings, which may differ
            // by now: a failure on 8080 with 9090 set still names 8080. With neither known the
            // number is 0.
            const int tried = status->httpProblemPort ? *status->httpProblemPort : port.value_or(0);
            r.details << httpProblemText(l, *status->httpProblem, tried);
        }
    }
    return r;
}

// Takes its state from `netTorState`, as the relay and node rows do, so the three rows agree on
// whether Tor is on.
RailItem torItem(const AppLocalizations& l, const std::optional<ServiceStatus>& status, const DeskSettings& settings) {
    RailItem r = service(QStringLiteral("tor"), QStringLiteral("Tor"), l.deskRailOpenPrivacy(), SettingsJump::tor);
    // The status carries no flag for a build without Tor: Tor counts as built in.
    const bool inBuild = true;
    const TorState state = netTorState(settings, status);
    r.status = inBuild ? torWord(l, state) : l.deskRailTorNotInBuild();
    if (!inBuild)
        r.tone = NodeTone::off;
    else
        switch (state) {
            case TorState::off: r.tone = NodeTone::off; break;
            case TorState::starting: r.tone = NodeTone::active; break;
            case TorState::on: r.tone = NodeTone::ok; break;
            case TorState::failed: r.tone = NodeTone::risk; break;
        }
    const bool starting = inBuild && state == TorState::starting;
    r.line = starting ? l.deskRailTorStarting() : r.status;
    // Progress shows only while Tor starts; a start without a reported figure shows "0%".
    if (starting)
        r.extra = QString::number(status && status->torProgress ? *status->torProgress : 0) + QLatin1Char('%');
    if (inBuild) r.note = torNetworkHint(l);
    if (state == TorState::failed && status && status->torError) r.details << status->torError->in(l);
    if (starting && status && status->torSlow) r.details << l.deskErrTorNetwork();
    // Tor can be on and still slow. The reported error then explains it, and without one the text
    // about a missing address does.
    if (state == TorState::on && status && status->torHealth == ServiceHealth::slow)
        r.details << l.deskRailTorSlow(status->torError ? status->torError->in(l) : l.deskRailTorNoAddress());
    return r;
}

// Compares the host in lower case, with the IPv6 loopback both bare and in brackets. No URL counts
// as another computer.
bool namesThisComputer(const std::optional<QString>& url) {
    if (!url) return false;
    const QString h = nodeHost(*url).toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           h == QLatin1String("[::1]");
}

}  // namespace

QString httpProblemText(const AppLocalizations& l, HttpProblem problem, int port) {
    switch (problem) {
        case HttpProblem::portInUse: return l.deskErrPortInUse(port);
        case HttpProblem::portUnavailable: return l.deskErrPortUnavailable(port);
        case HttpProblem::stopped: return l.deskErrStoppedWithError();
    }
    return {};
}

// Starts from a new row instead of a copy, so extra, note and old details cannot stay behind;
// icon, name, action and jump carry over, and a tap still opens the same settings.
RailItem RailItem::restated(const QString& word, NodeTone toneNow, const QString& reason) const {
    RailItem r = service(icon, name, action, jump);
    r.status = word;
    r.line = word;
    r.tone = toneNow;
    r.details = {reason};
    return r;
}

RailItem RailItem::offline(const AppLocalizations& l) const {
    return restated(l.deskRailOffline(), NodeTone::off, l.deskNetOfflineReason());
}

RailItem nodeRailItem(const AppLocalizations& l, const NodeView& view) {
    RailItem r = service(QStringLiteral("node"), l.deskRailNode(), l.deskRailOpenNode(), SettingsJump::node);
    r.status = view.title;
    r.tone = view.tone;
    r.line = view.name;
    r.extra = view.marker;
    r.details = view.lines;
    return r;
}

std::vector<RailItem> receivingRailItems(const AppLocalizations& l, const std::optional<ServiceStatus>& status,
                                         const DeskSettings& settings) {
    std::vector<RailItem> items{relayItem(l, status, settings), httpItem(l, status, settings),
                                torItem(l, status, settings)};
    // Offline replaces the finished rows one by one, so their order stays and nothing of their
    // former state shows.
    if (settings.advanced.networkMode() == NetworkMode::offline)
        for (auto& i : items) i = i.offline(l);
    return items;
}

// A node typed by the user wins over the one in the status. A result also means that
// `state.status` is set, which `DeskRail::rebuild` relies on when it reads the node's health.
std::optional<QString> railRemoteNode(const DeskState& state, const SettingsPrefs& prefs) {
    if (prefs.builtin || !state.status) return std::nullopt;
    return prefs.typedNode ? *prefs.typedNode : state.status->node.url;
}

// Fills one `NodeView` from three cases: the built-in node, no status yet, or a remote node. The
// network mode is applied to the finished row afterwards, so it overrides all three.
std::vector<RailItem> railItems(const AppLocalizations& l, const DeskState& state, const RailNodeInputs& in) {
    const auto& status = state.status;
    const TorState tor = netTorState(state.settings, status);
    NodeView view;
    std::optional<QString> address;
    if (in.prefs.builtin) {
        // An empty URL in the status is passed on as no URL.
        view = localNodeView(
            l, in.localNode,
            status && !status->node.url.isEmpty() ? std::optional<QString>(status->node.url) : std::nullopt);
    } else if (!status) {
        view.title = l.deskRailChecking();
        view.tone = NodeTone::off;
        view.name = kDash;
    } else {
        // Has a value here: the branches above took the built-in node and the missing status, the
        // two cases that give none.
        address = railRemoteNode(state, in.prefs);
        const bool down = in.health == ServiceHealth::down;
        // Health is none while an outage settles, and the row then reads as checking. The start of
        // the outage is handed over only once `down` is shown, because it is already known during
        // the settling.
        view = remoteNodeView(l, *address, in.info, in.health.value_or(ServiceHealth::checking),
                              down ? in.downSince : std::nullopt, in.prefs.mineNodes.contains(*address),
                              tor != TorState::off);
        QStringList details;
        // The failover line goes first, ahead of the view's own lines and the Tor lines.
        if (in.failover) details << l.deskNodeFailoverInsteadOf(nodeHost(in.failover->from));
        details << view.lines << torNodeLines(l, *address, tor);
        view.lines = details;
    }
    RailItem node = nodeRailItem(l, view);
    const NetworkMode mode = state.settings.advanced.networkMode();
    // Offline is tested first, so it wins over the wait for Tor. The built-in node and a status
    // URL on this computer are exempt from that wait.
    if (mode == NetworkMode::offline) {
        node = node.offline(l);
    } else if (mode == NetworkMode::torOnly && tor != TorState::on && !in.prefs.builtin &&
               !namesThisComputer(status ? std::optional<QString>(status->node.url) : std::nullopt)) {
        node = node.restated(l.deskRailWaitingTor(), NodeTone::active, l.deskRailWaitsForTor());
    }
    std::vector<RailItem> items{node};
    for (auto& r : receivingRailItems(l, status, state.settings)) items.push_back(std::move(r));
    return items;
}

std::expected<std::chrono::seconds, settings::SettingsStateError> railNodeRefresh() {
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    return host->config().seconds(QStringLiteral("node.refresh_s"));
}

// ---------------------------------------------------------------- DeskRail

OutageSettle::OutageSettle(DeskClockPtr clock, std::function<void()> again)
    : clock_(std::move(clock)), again_(std::move(again)) {}

// The timer's callback holds `this`, so it must not outlive the object.
OutageSettle::~OutageSettle() {
    if (timer_) clock_->cancel(timer_);
}

// Any health but `down` forgets the outage and its timer, so a short recovery starts the full wait
// again. `down` gives none until the wait is over, then passes through on each call.
std::optional<ServiceHealth> OutageSettle::pass(ServiceHealth health) {
    if (health != ServiceHealth::down) {
        at_.reset();
        since_.reset();
        if (timer_) clock_->cancel(timer_);
        timer_ = 0;
        return health;
    }
    if (!at_) {
        // The wait is measured on `elapsedMs`; the wall time is kept just for showing, through
        // `since`.
        at_ = clock_->elapsedMs();
        since_ = clock_->now();
    }
    const qint64 passed = clock_->elapsedMs() - *at_;
    if (passed >= kSettle.count()) return health;
    // One timer serves the whole wait. Down at 1000 ms sets it for 30000 ms; a call at 13000 ms
    // finds it running and adds none; from 31000 ms on `down` is passed.
    if (!timer_)
        timer_ = clock_->callAfter(Millis(kSettle.count() - passed), [this] {
            // Cleared before the callback, because that calls `pass` again: if the timer came
            // slightly early, a new one is set for the rest.
            timer_ = 0;
            if (again_) again_();
        });
    return std::nullopt;
}

// The first rows are built here with no sources and the English texts; `setTexts` and `setSources`
// each build them again.
DeskRail::DeskRail(DeskController* controller, SettingsPrefsController* prefs, DeskClockPtr clock, QObject* parent)
    : QObject(parent), controller_(controller), prefs_(prefs), clock_(clock), settle_(clock, [this] { rebuild(); }) {
    if (controller) connect(controller, &DeskController::stateChanged, this, &DeskRail::rebuild);
    if (prefs) connect(prefs, &SettingsPrefsController::changed, this, &DeskRail::rebuild);
    armRefresh();
    rebuild();
}

DeskRail::~DeskRail() {
    if (refreshTimer_) clock_->cancel(refreshTimer_);
}

// The pointer is kept and not owned, so the texts must live as long as the rail uses them. Null
// brings back English.
void DeskRail::setTexts(const AppLocalizations* texts) {
    texts_ = texts;
    rebuild();
}

void DeskRail::setSources(Sources sources) {
    sources_ = std::move(sources);
    rebuild();
}

// Each run sets the next, and the interval is read from the settings every time, so a new value
// counts from the following round. An unreadable or non-positive interval ends the refresh, as
// nothing else but the constructor starts it.
void DeskRail::armRefresh() {
    const auto every = railNodeRefresh();
    if (!every || every->count() <= 0) return;
    refreshTimer_ = clock_->callAfter(Millis(*every), [this] {
        refreshTimer_ = 0;
        // Must come before `rebuild`, which asks for the node's information again and would
        // otherwise get the cached one.
        if (shown_ && sources_.dropNodeInfo) sources_.dropNodeInfo(*shown_);
        armRefresh();
        rebuild();
    });
}

void DeskRail::rebuild() {
    if (!controller_) return;
    const AppLocalizations& l = texts_ ? *texts_ : AppLocalizations::english();
    const DeskState& state = controller_->state();
    RailNodeInputs in;
    if (prefs_) in.prefs = prefs_->prefs();
    shown_ = railRemoteNode(state, in.prefs);
    if (in.prefs.builtin && sources_.localNode) in.localNode = sources_.localNode();
    // `pass` runs before `since` is read, because it sets or clears that time.
    if (shown_) {
        if (sources_.nodeInfo) in.info = sources_.nodeInfo(*shown_);
        in.health = settle_.pass(state.status->nodeHealth);
        in.downSince = settle_.since();
    } else {
        // With no remote node shown, a running outage is ended, so its timer and start time do not
        // carry over to a node shown later.
        settle_.pass(ServiceHealth::checking);
    }
    if (sources_.failover) in.failover = sources_.failover();
    // Qualified because the member `railItems` hides the free function of the same name.
    auto next = desk::railItems(l, state, in);
    // Equal rows give no signal, so calling this often does not make the views load the list
    // again.
    if (next == items_) return;
    items_ = std::move(next);
    emit itemsChanged();
}

QVariantList DeskRail::items() const {
    QVariantList out;
    for (const auto& i : items_) {
        // The hint is the tooltip as one text: the details, one per line, with the note last.
        QStringList hint = i.details;
        if (i.note) hint << *i.note;
        out << QVariantMap{{QStringLiteral("icon"), i.icon},
                           {QStringLiteral("name"), i.name},
                           {QStringLiteral("status"), i.status},
                           {QStringLiteral("state"), int(i.tone)},
                           {QStringLiteral("line"), i.line},
                           {QStringLiteral("extra"), i.extra.value_or(QString())},
                           {QStringLiteral("details"), i.details},
                           {QStringLiteral("note"), i.note.value_or(QString())},
                           {QStringLiteral("action"), i.action},
                           {QStringLiteral("jump"), settingsJumpName(i.jump)},
                           {QStringLiteral("glyphLabel"), i.name + QStringLiteral(": ") + i.status},
                           {QStringLiteral("buttonLabel"), i.action + QStringLiteral(": ") + i.status},
                           {QStringLiteral("hint"), hint.join(QLatin1Char('\n'))}};
    }
    return out;
}

// The name is the one `items` gave out as "jump". An unknown name does nothing.
void DeskRail::open(const QString& jump) {
    const auto j = settingsJumpOf(jump);
    if (j && prefs_) prefs_->jumpTo(*j);
}

}  // namespace korvo::app::desk
