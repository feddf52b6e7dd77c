/*
 * Joins the desktop state to a NodeFailoverWatch through callbacks that read the controller's
 * current state when they are called. State changes reach follow(), which reports the node in use
 * as down or up and tells the watch of another wallet or a newly picked node. When the watch wants
 * to move, it calls use(), which switches the wallet's session and answers whether the move took
 * hold. using_ is set for the length of that switch, so follow() does not mistake it for the
 * user's choice.
 */
#include "desk_failover.hpp"

#include <QPointer>
#include <QUrl>

#include "desk_controller.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_views.hpp"
#include "node_api.hpp"
#include "server_list.hpp"
#include "settings/settings_globals.hpp"
#include "socks_client.hpp"

namespace korvo::app::desk {
namespace {

using namespace std::chrono_literals;
const QString kTag = QStringLiteral("desk");

// Reads whole seconds as milliseconds: 90 gives 90000 ms. A missing key, a value that is no
// integer, zero or a negative number gives the fallback.
std::chrono::milliseconds secondsOf(const settings::HostSettings& s, const QString& key,
                                    std::chrono::milliseconds fallback) {
    const auto v = s.value(key);
    if (!v) return fallback;
    const auto* n = v->integer();
    return n && *n > 0 ? std::chrono::milliseconds(*n * 1000) : fallback;
}

bool sameNode(const QString& a, const QString& b) { return node::sameServer(node::ServerKind::node, a, b); }

node::FailoverHealth healthOf(ServiceHealth h) {
    switch (h) {
        case ServiceHealth::ok: return node::FailoverHealth::healthy;
        case ServiceHealth::down: return node::FailoverHealth::down;
        default: return node::FailoverHealth::unknown;
    }
}

QString hostOf(const QString& url) {
    const QUrl u(url.trimmed());
    return u.host().isEmpty() ? url : u.host();
}

}  // namespace

std::expected<DeskFailoverTimes, settings::SettingsStateError> DeskFailoverTimes::fromSettings() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    // Starts from the defaults of 60 s, 30 s and 3600 s, so each key replaces its own time only.
    // Settings that cannot be read return the error, not the defaults.
    DeskFailoverTimes t;
    t.after = secondsOf(*s, QStringLiteral("node.failover_after_s"), t.after);
    t.probe = secondsOf(*s, QStringLiteral("node.failover_probe_s"), t.probe);
    t.ownAsk = secondsOf(*s, QStringLiteral("node.own_node_ask_s"), t.ownAsk);
    return t;
}

QCoro::Task<bool> DeskFailoverWatch::probeNode(QString url, std::chrono::milliseconds limit) {
    // The client is a local of the coroutine, so it lives until the answer is in. Any tip counts
    // as an answer, whatever its height.
    node::NodeApiClient client(url, {}, limit);
    auto asking = client.tip();
    auto tip = co_await std::move(asking);
    co_return tip.has_value();
}

namespace {
QPointer<DeskFailoverWatch>& installedWatch() {
    // The QPointer turns null when the watch it holds is destroyed, so installed() does not return
    // a dangling pointer.
    static QPointer<DeskFailoverWatch> w;
    return w;
}
}  // namespace

DeskFailoverWatch* DeskFailoverWatch::installed() { return installedWatch().data(); }

DeskFailoverWatch::DeskFailoverWatch(DeskController* controller, DeskFailoverTimes times, Probe probe, QObject* parent)
    : QObject(parent), controller_(controller) {
    installedWatch() = this;
    const auto limit = times.probe;
    const auto& st = controller_->state();
    const QString inUse = st.status ? st.status->node.url : QString();
    watch_ = std::make_unique<node::NodeFailoverWatch>(
        inUse, [probe, limit](QString url) { return probe(std::move(url), limit); },
        [this](QString url) { return use(std::move(url)); });
    watch_->after = times.after;
    watch_->checkEvery = times.ownAsk;
    DeskController* c = controller_;
    // These callbacks hold the controller as a plain pointer, so it must be alive whenever the
    // watch calls them.
    watch_->nodes = [c] {
        QStringList out;
        if (const auto& nodes = c->state().nodes)
            for (const NodeServer& n : *nodes) out << n.url;
        return out;
    };
    watch_->health = [c](const QString& url) {
        if (const auto& nodes = c->state().nodes)
            for (const NodeServer& n : *nodes)
                if (sameNode(n.url, url)) return healthOf(n.health);
        return node::FailoverHealth::unknown;
    };
    watch_->mode = [c] { return c->state().settings.advanced.networkMode(); };
    watch_->enabled = [c] { return c->state().settings.advanced.nodeFailover(); };
    watch_->tor = [c] { return torStateOf(c->state().settings, c->state().status); };
    watch_->overTor = [](const QString& url) {
        return node::failoverOverTor(
            url, [](const QString& host, int port) { return net::torBuiltInOnion(host, port).has_value(); });
    };
    watch_->log = [](const QString& line) { platform::logInfo(kTag, line); };
    watch_->useTellsRefusals = true;
    // prefsOf is a public field that may be set after construction or not at all, so each callback
    // tests it at the time of the call.
    watch_->builtin = [this] { return prefsOf && prefsOf(watch_->nodeInUse()).builtin; };
    // The user's own node: not the built-in node (its own fall-back rule
    // serves it), and an address that is no public node.
    watch_->own = [this](const QString& url) {
        const DeskOwnNodePrefs p = prefsOf ? prefsOf(url) : DeskOwnNodePrefs{};
        if (p.builtin) return false;
        // Without prefsOf, mine is false and the class of the address alone decides. An address
        // that gets no class does not count as the user's own.
        const auto cls = net::nodeClassOf(url, p.mine);
        return cls && *cls != net::NodeClass::publicNode;
    };
    watch_->whileSyncing = [this](const QString& url) { return prefsOf && prefsOf(url).whileSyncing; };
    // What the own node says of itself (syncing, synced, down), through the
    // node access; without one, a node that answers counts as synced.
    if (c->api().node)
        watch_->report = [this, c](QString url) -> QCoro::Task<std::expected<std::optional<node::NodeHead>, QString>> {
            // The captures belong to the lambda object and not to the coroutine, so prefsOf and c
            // are used before the wait, and only locals after it. The QPointer tells whether the
            // controller outlived the wait.
            QPointer<DeskController> controller(c);
            DeskNodeApi* nodes = c->api().node;
            if (!nodes) co_return std::unexpected(QStringLiteral("no node access"));
            const bool mine = prefsOf && prefsOf(url).mine;
            auto asking = nodes->nodeInfo(url, mine);
            const node::NodeInfo info = co_await std::move(asking);
            if (!controller) co_return std::unexpected(QStringLiteral("closed"));
            co_return info.head;
        };
    connect(watch_.get(), &node::NodeFailoverWatch::nodeInUseChanged, this, [this](const QString& url) {
        emit failoverChanged();
        // A move away from a syncing own node is told on the node's own panel
        // and in the status slot ("until this node is synced"), not as a node that stopped answering.
        if (watch_->failedOver() && !watch_->failover()->syncing) emit switched(hostOf(url));
    });
    connect(controller_, &DeskController::stateChanged, this, &DeskFailoverWatch::follow);
    // Takes in the state that was there before the connection, for which no signal will come.
    // wallet_ is still unset, so this first call always reaches choose().
    follow();
    watch_->watchOwn();
}

DeskFailoverWatch::~DeskFailoverWatch() = default;

void DeskFailoverWatch::follow() {
    const DeskState& s = controller_->state();
    const std::optional<QString> wallet =
        s.account ? s.account->id.value_or(s.account->name) : std::optional<QString>();
    const QString current = s.status ? s.status->node.url : QString();
    // wallet_ has two levels: the outer one is empty until the first call, the inner one is empty
    // when no wallet is open. A first call without a wallet therefore still counts as a change.
    if (!wallet_ || *wallet_ != wallet) {
        // Another wallet, or none: the fail-over ends and the health is followed afresh.
        const bool had = watch_->failedOver();
        wallet_ = wallet;
        watch_->choose(current);
        // An empty address only means that there is no status yet, so it is not taken as a choice.
        // While using_ is set, a new address may come from use() itself.
        if (had) emit failoverChanged();
    } else if (!using_ && !current.isEmpty() && !sameNode(current, watch_->nodeInUse())) {
        // The user picked another node.
        const bool had = watch_->failedOver();
        watch_->choose(current);
        if (had) emit failoverChanged();
    }
    if (!wallet || !s.status || using_) return;
    // Only down is reported as down; any other health, unknown included, goes to reportUp().
    if (s.status->nodeHealth == ServiceHealth::down)
        watch_->reportDown();
    else
        watch_->reportUp();
}

QCoro::Task<bool> DeskFailoverWatch::use(QString url) {
    QPointer<DeskFailoverWatch> self(this);
    QPointer<DeskController> controller(controller_);
    const auto wallet = wallet_;
    // Set before the controller is called, because a state change during the switch can run
    // follow() before the result is here.
    using_ = true;
    auto switching = controller_->useNodeForSession(url);
    auto r = co_await std::move(switching);
    if (!self) co_return false;
    using_ = false;
    // If another wallet was opened during the wait, the result belongs to the former one and the
    // move counts as failed.
    if (!controller || wallet_ != wallet) co_return false;
    if (!r) {
        platform::logWarn(kTag, (watch_->returning() ? QStringLiteral("node failover: back refused: ")
                                                     : QStringLiteral("node failover refused: ")) +
                                    walletKindName(r.error()));
        co_return false;
    }
    const auto& st = controller->state().status;
    // A switch without an error is not enough: the status must now show the requested node. With
    // no status the answer is false.
    co_return st&& sameNode(st->node.url, url);
}

}  // namespace korvo::app::desk
