// The nodes the screens list: the public nodes (the settings' own and those
// the status site reports), then the user's own nodes of the settings file,
// each shown with its last check (health, latency, height) as long as that
// check took the route in force now. Checks ask the node for its tip and
// keep the answer; adding a node appends it to the settings file's list.
// The built-in node starts with the application when it is the chosen node
// and the user left it to start so; a failed start is shown as the start
// notice until the node moves on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include "built_in_choice.hpp"
#include "desk_errors.hpp"
#include "facade_nodes.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node/public_servers.hpp"
#include "node/server_list.hpp"
#include "node_config.hpp"
#include "node_settings.hpp"
#include "node_views.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings/status_site.hpp"
#include "status_site_read.hpp"

namespace korvo::app::desk::facade {

namespace {

QString hostOrUrl(const QString& url) {
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

bool loopback(const QString& url) {
    const QUrl u(url);
    return u.isValid() && net::isLoopbackUrl(u);
}

NodeServer ownEntry(const QString& url, ServiceHealth health) {
    NodeServer n;
    n.url = url;
    n.name = hostOrUrl(url);
    n.health = health;
    n.own = true;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- life

FacadeNodes::FacadeNodes(FacadeContext& context, FacadeReceiving& receiving) : c_(context), receiving_(receiving) {
    if (auto s = settings::hostSettings()) {
        if (const auto every = s->config().seconds(QStringLiteral("node.recheck_s")); every.count() > 0)
            nodeRecheck_ = Millis(every);
        if (const auto stale = s->config().seconds(QStringLiteral("node.stale_after_s")); stale.count() > 0)
            nodeStaleAfter_ = Millis(stale);
    }
}

FacadeNodes::~FacadeNodes() { QObject::disconnect(startNoticeWatch_); }

// ---------------------------------------------------------------- the node list

bool FacadeNodes::overTorNow(const QString& url) const { return net::TorNet::torWanted() && !loopback(url); }

bool FacadeNodes::checkedSameWay(const QString& url) const {
    const auto it = checkedOverTor_.find(url);
    return (it != checkedOverTor_.end() && it->second) == overTorNow(url);
}

std::vector<NodeServer> FacadeNodes::listedNodes() const {
    std::vector<NodeServer> out;
    if (auto nodes = node::builtInNodes()) {
        for (const auto& p : node::mergePublicNodes(publicNodeStatuses(), *nodes)) {
            NodeServer n;
            n.url = p.url;
            n.name = p.name;
            n.operatorName = p.name;
            if (p.status) {
                n.icon = p.status->icon;
                n.siteOperator = p.status->operatorName;
            }
            out.push_back(n);
        }
    }
    if (auto s = settings::hostSettings()) {
        for (const auto& n : s->nodeServers()) {
            if (n.operatorName) continue;  // a known operator's node is a public one
            const bool listed = std::any_of(out.begin(), out.end(), [&](const NodeServer& p) {
                return node::sameServer(node::ServerKind::node, p.url, n.url);
            });
            if (!listed) out.push_back(ownEntry(n.url, ServiceHealth::checking));
        }
    }
    const qint64 now = c_.in_.clock->elapsedMs();
    for (auto& entry : out) {
        const auto checked = checkedNodes_.find(entry.url);
        if (checked == checkedNodes_.end()) {
            // Not checked yet: the wallet's own node shows what the tip watch knows.
            if (c_.session_ && c_.openConfig_ && c_.openConfig_->nodeUrl == entry.url) {
                entry.health = c_.nodeHealth_;
                if (c_.tipHeight_ > 0) entry.height = c_.tipHeight_;
            } else if (!checkedInBackground(entry)) {
                entry.health = ServiceHealth::off;  // never checked by itself: not "checking" for good
            }
            continue;
        }
        entry.health = checked->second.health;
        entry.version = checked->second.version;
        entry.latencyMs = checkedSameWay(entry.url) ? checked->second.latencyMs : std::nullopt;
        const auto at = checkedAt_.find(entry.url);
        const bool fresh = at != checkedAt_.end() && now - at->second < nodeStaleAfter_.count();
        entry.height = fresh ? checked->second.height : std::nullopt;
    }
    return out;
}

DeskTask<NodeServer> FacadeNodes::checkNode(QString url) {
    const auto list = listedNodes();
    const auto it = std::find_if(list.begin(), list.end(), [&](const NodeServer& n) { return n.url == url; });
    NodeServer entry = it != list.end() ? *it : ownEntry(url, ServiceHealth::ok);
    const bool overTor = overTorNow(url);
    NodeServer result = entry;
    result.latencyMs.reset();
    result.height.reset();
    result.version.reset();
    // The wallet core asks a node directly: a check that has to go over Tor is not made.
    if (overTor) {
        result.health = ServiceHealth::checking;
        co_return result;
    }
    core::WalletConfig config = c_.openConfig_ ? *c_.openConfig_ : c_.configOf(std::nullopt);
    config.nodeUrl = url;
    QElapsedTimer took;
    took.start();
    // Within the check's time limit; a node that cannot be asked now records nothing.
    auto asking = c_.nodeTipOf(config);
    auto answer = co_await asking;
    if (!answer) {
        result.health = ServiceHealth::checking;
        co_return result;
    }
    const auto& tip = *answer;
    if (tip) {
        result.health = ServiceHealth::ok;
        result.latencyMs = static_cast<int>(took.elapsed());
        result.height = static_cast<std::int64_t>(tip->height);
        // The tip's second field carries the node's version text.
        if (!tip->hash.isEmpty()) result.version = tip->hash;
    } else {
        result.health = ServiceHealth::down;
    }
    checkedNodes_[url] = result;
    checkedAt_[url] = c_.in_.clock->elapsedMs();
    checkedOverTor_[url] = overTor;
    co_return result;
}

QCoro::Task<void> FacadeNodes::runNodeCheck(FacadeNodes* self, std::weak_ptr<int> life, QString url) {
    const auto before = self->checkedAt_.find(url) != self->checkedAt_.end() ? self->checkedAt_[url] : -1;
    auto checking = self->checkNode(url);
    (void)co_await checking;
    if (life.expired()) co_return;
    self->checkingNodes_.erase(url);
    // A check that could not be made records nothing and announces nothing,
    // so the screens' next reading does not start it again at once.
    const auto after = self->checkedAt_.find(url);
    if (after != self->checkedAt_.end() && after->second != before) self->c_.changed();
}

// ---------------------------------------------------------------- the status site's nodes

const std::optional<std::vector<node::NodeStatus>>& FacadeNodes::publicNodeStatuses() const {
    static const std::optional<std::vector<node::NodeStatus>> none;
    // Statuses read before the status-site switch last changed are not shown.
    return publicNodesGeneration_ == node::StatusSiteSwitch::instance().generation() ? publicNodeStatuses_ : none;
}

void FacadeNodes::readNodeDirectory() {
    const auto& site = node::StatusSiteSwitch::instance();
    if (publicNodesGeneration_ != site.generation()) {
        publicNodeStatuses_.reset();
        publicNodesAt_.reset();
        publicNodesGeneration_ = site.generation();
    }
    if (!c_.in_.statusDirectory || readingNodes_ || !site.on()) return;
    const auto configured = settings::statusSiteConfigured();
    if (!configured || !*configured) return;
    if (publicNodesAt_ && c_.in_.clock->elapsedMs() - *publicNodesAt_ < kNodeDirectoryEvery.count()) return;
    if (net::TorNet::mode() == net::TorNetMode::waiting) return;
    readingNodes_ = true;
    auto reading = runNodeDirectoryRead(this, life_, c_.in_.statusDirectory, site.generation());
    (void)reading;  // announces a change when the statuses come
}

QCoro::Task<void> FacadeNodes::runNodeDirectoryRead(FacadeNodes* self, std::weak_ptr<int> life,
                                                    std::shared_ptr<node::HttpRelayDirectory> directory,
                                                    int generation) {
    const DeskClockPtr clock = self->c_.in_.clock;
    auto read = std::make_shared<DirectoryRead<node::NodeStatus>>();
    const int timer = clock->callAfter(directoryTimeLimit(), [read] { read->done->open(); });
    auto asking = askDirectory(std::move(directory), read);
    (void)asking;
    auto ended = Gate::wait(read->done);
    co_await ended;
    clock->cancel(timer);
    if (life.expired()) co_return;
    self->readingNodes_ = false;
    const auto& site = node::StatusSiteSwitch::instance();
    // The switch changed meanwhile: this read belongs to the old setting.
    if (site.generation() != generation) co_return;
    self->publicNodesAt_ = clock->elapsedMs();
    if (!read->answer) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("node directory: TimeoutException"));
    } else if (!*read->answer) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("node directory: ") + directoryFailureKind(read->answer->error()));
    } else if (site.on()) {
        self->publicNodeStatuses_ = std::move(**read->answer);
        self->c_.changed();
    }
}

bool FacadeNodes::checkedInBackground(const NodeServer& n) {
    // The shipped first node is the built-in node's own address: the list
    // never asks it on its own. Run as the wallet's node, the tip watch
    // tells its health; otherwise nothing of the wallet's answers there.
    return n.own || !loopback(n.url);
}

DeskTask<std::vector<NodeServer>> FacadeNodes::nodes() {
    readNodeDirectory();
    auto list = listedNodes();
    const qint64 now = c_.in_.clock->elapsedMs();
    const bool due = std::any_of(list.begin(), list.end(), [&](const NodeServer& n) {
        if (!checkedInBackground(n)) return false;
        if (!checkedNodes_.contains(n.url) || checkingNodes_.contains(n.url)) return false;
        const auto at = checkedAt_.find(n.url);
        return at == checkedAt_.end() || now - at->second >= nodeRecheck_.count();
    });
    for (const auto& n : list) {
        if (!checkedInBackground(n)) continue;
        // Checked the way in force now and not due: the answer stands.
        if (checkedNodes_.contains(n.url) && checkedSameWay(n.url) && !due) continue;
        if (!checkingNodes_.insert(n.url).second) continue;
        auto checking = runNodeCheck(this, life_, n.url);
        (void)checking;  // announces a change when it ends
    }
    co_return list;
}

DeskTask<void> FacadeNodes::addNode(NodeServer entry) {
    auto s = settings::hostSettings();
    if (!s) co_return std::unexpected(settingsNotRead(s.error().message));
    const QString url = entry.url.trimmed();
    if (url.isEmpty()) co_return std::unexpected(deskFailure(refusals::noNodeAddress));
    entry.url = url;
    const auto list = node::serverListOf(*s, node::ServerKind::node);
    if (!list.has(node::ServerKind::node, url)) {
        const auto next = list.add(node::ServerKind::node, url, std::nullopt, true);
        auto writing = settings::writeHostSettings(node::serverListValues(node::ServerKind::node, next));
        auto written = co_await writing;
        if (!written)
            co_return std::unexpected(
                settingsNotSaved(std::visit([](const auto& e) { return e.message; }, written.error())));
    }
    checkedNodes_[url] = entry;
    checkedAt_[url] = c_.in_.clock->elapsedMs();
    checkedOverTor_[url] = overTorNow(url);
    c_.changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- the built-in node

namespace {

bool nodeRuns(const node::BuiltInNode& n) {
    switch (n.state().kind) {
        case node::NodeStatusKind::off:
        case node::NodeStatusKind::stopped:
        case node::NodeStatusKind::failed: return false;
        default: return true;
    }
}

}  // namespace

node::BuiltInNode* FacadeNodes::nodeObject() {
    if (!builtInNode_) {
        if (c_.in_.builtInNode) {
            builtInNode_ = c_.in_.builtInNode();
        } else {
            const auto location =
                node::BuiltInNodeLocation::of(c_.in_.dataFolder, QCoreApplication::applicationDirPath());
            builtInNode_ = &node::BuiltInNode::of(location, net::Chain::mainnet);
        }
    }
    return builtInNode_;
}

QCoro::Task<node::BuiltInNode*> FacadeNodes::theNode() {
    nodeObject();
    if (builtInNode_ && c_.in_.secrets) {
        const std::weak_ptr<int> life = life_;
        // A start uses the options the user saved last.
        node::NodeSettings stored(c_.in_.secrets, net::Chain::mainnet);
        auto reading = stored.toOptions();
        auto options = co_await reading;
        if (life.expired()) co_return static_cast<node::BuiltInNode*>(nullptr);
        builtInNode_->options = std::move(options);
    }
    co_return static_cast<node::BuiltInNode*>(builtInNode_);
}

QCoro::Task<void> FacadeNodes::resumeBuiltInNode() {
    if (!c_.in_.secrets) co_return;
    const std::weak_ptr<int> life = life_;
    auto reading = c_.in_.secrets->read(node::builtInNodeSettingKey);
    auto stored = co_await reading;
    if (life.expired()) co_return;
    // A store that cannot be read counts as never written.
    const std::optional<QString> chosen = stored ? *stored : std::nullopt;
    node::BuiltInNode* n = nodeObject();
    if (!n || !builtInNodeChosen(chosen, c_.configOf(std::nullopt).nodeUrl.value_or(QString()), n->url())) co_return;
    const node::NodeSettings saved(c_.in_.secrets, net::Chain::mainnet);
    auto asking = saved.startWithApp();
    const bool withApp = co_await asking;
    if (life.expired() || !withApp) co_return;
    auto making = theNode();
    n = co_await making;
    if (life.expired() || !n) co_return;
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("starting the built-in node"));
    // A node that runs already (or is starting) answers at once, or with the start under way.
    auto starting = n->start();
    auto started = co_await starting;
    if (life.expired() || started) co_return;
    builtInNodeNotStarted(started.error());
}

void FacadeNodes::builtInNodeNotStarted(const node::NodeStartException& failure) {
    platform::logWarn(QStringLiteral("desk"),
                      QStringLiteral("built-in node did not start: ") + node::nodeFailureName(failure.failure));
    const DeskText notice(
        [failure](const ::AppLocalizations& l) { return l.deskErrLocalNodeNotStarted(startFailureLine(l, failure)); });
    c_.startNotice_ = notice;
    keptStartNotice_ = notice;
    c_.changed();
    QObject::disconnect(startNoticeWatch_);
    startNoticeWatch_ = {};
    node::BuiltInNode* n = nodeObject();
    if (!n) return;
    startNoticeWatch_ =
        QObject::connect(n, &node::BuiltInNode::stateChanged, [this](const node::BuiltInNodeState& state) {
            if (state.kind != node::NodeStatusKind::failed) dropStartNotice();
        });
}

void FacadeNodes::dropStartNotice() {
    QObject::disconnect(startNoticeWatch_);
    startNoticeWatch_ = {};
    const bool ours = keptStartNotice_ && c_.startNotice_ == keptStartNotice_;
    keptStartNotice_.reset();
    if (!ours) return;
    c_.startNotice_.reset();
    c_.changed();
}

QCoro::Task<bool> FacadeNodes::builtInOn() {
    if (!c_.in_.secrets) co_return false;
    auto reading = c_.in_.secrets->read(node::builtInNodeSettingKey);
    auto stored = co_await reading;
    const bool on = stored && *stored && **stored == QLatin1String("true");
    co_return on;
}

QCoro::Task<void> FacadeNodes::setBuiltInOn(bool on) {
    if (!c_.in_.secrets) co_return;
    auto writing =
        c_.in_.secrets->write(node::builtInNodeSettingKey, on ? QStringLiteral("true") : QStringLiteral("false"));
    auto written = co_await writing;
    if (!written) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("built-in node choice not stored: ") + written.error().message);
        co_return;
    }
    if (builtInChoiceTold_) builtInChoiceTold_(on);
}

DeskTask<void> FacadeNodes::useBuiltInNode(bool) {
    if (net::NetGate::offline()) co_return std::unexpected(deskFailure(refusals::offline));
    if (c_.rescanning_) {
        auto stopping = c_.stopRescan();
        (void)co_await stopping;
    }
    const int decisions = fallbackCount_;
    auto making = theNode();
    node::BuiltInNode* n = co_await making;
    if (!n) co_return std::unexpected(deskFailure(refusals::localNodeStopped));
    auto starting = n->start();
    auto started = co_await starting;
    if (!started)
        co_return std::unexpected(DeskError::l10n([failure = started.error()](const AppLocalizations& c) {
            return c.deskErrLocalNodeNotStarted(startFailureLine(c, failure));
        }));
    if (!nodeRuns(*n)) co_return std::unexpected(deskFailure(refusals::localNodeStopped));
    auto asking = builtInOn();
    const bool wasOn = co_await asking;
    // While it syncs the wallet may use a public node, as the user agreed.
    std::optional<QString> whileSyncing;
    if (whileSyncing_) {
        auto deciding = whileSyncing_();
        whileSyncing = co_await deciding;
    }
    const QString target = whileSyncing && !whileSyncing->isEmpty() ? *whileSyncing : n->url();
    const std::optional<QString> before = c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt;
    if (!c_.session_) {
        // No wallet open (the first setup): the node is saved as the settings' first node, which the open reads.
        auto saving = c_.switchTo(target, std::nullopt, true);
        auto saved = co_await saving;
        if (!saved) {
            if (!wasOn) {
                auto stopping = n->stop();
                co_await stopping;
            }
            co_return saved;
        }
    } else if (before != target) {
        const int lockCount = c_.lockCount_;
        auto switching = c_.switchTo(target, std::nullopt, true);
        auto switched = co_await switching;
        if (!switched) {
            if (!wasOn) {
                auto stopping = n->stop();
                co_await stopping;
            }
            co_return switched;
        }
        if (lockCount != c_.lockCount_ || !c_.openConfig_ || c_.openConfig_->nodeUrl != target)
            co_return std::unexpected(deskFailure(refusals::notChangedLocked));
        if (!nodeRuns(*n)) {
            // It stopped during the switch: back to the node the wallet had.
            auto back = c_.switchTo(before.value_or(QString()), std::nullopt, true);
            (void)co_await back;
            co_return std::unexpected(deskFailure(refusals::localNodeStopped));
        }
    }
    auto keeping = setBuiltInOn(true);
    co_await keeping;
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("built-in node on"));
    if (c_.session_) c_.checkTip();
    // A decision that came during the start is applied now, without waiting for it.
    if (fallbackCount_ != decisions) {
        auto applying = applyFallback(fallbackCount_);
        (void)applying;
    }
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
