/*
 * Runs the panel for a node of the user's own: it asks the node at intervals, keeps the last
 * answers and turns them into facts, tiles, progress and a fail-over notice. The page address and
 * the fail-over feed `describe`, which picks the node to show; `setAddress` then clears what
 * belonged to the last one and calls `refresh`. Each refresh reads the information, the presence
 * of a secret and, with one, the owner status, in that order. Results land in members, and
 * `rebuild` makes the view from them and emits `changed`.
 */
#include "own_node_panel.hpp"

#include <QVariantMap>

#include "l10n/locale_format.h"
#include "local_node_panel.hpp"
#include "net_gate.hpp"
#include "node_settings.hpp"
#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::desk {

using korvo::l10n::localInt;
using node::NodeHead;

namespace {

const QString kDash = QStringLiteral("–");

// -1 stands for no tone, since 0 is already `NodeTone::ok`.
int toneOf(const std::optional<NodeTone>& t) { return t ? int(*t) : -1; }

}  // namespace

QString poolText(const AppLocalizations& l, std::int64_t count) {
    return count == 0 ? l.deskOwnPoolEmpty() : l.deskOwnPoolWaiting(int(count));
}

// Returns height, version, latency, accepts and pool, in that order and always all five; an
// unknown value is a dash. When the node does not answer, the height, latency, accepts and pool
// values go back to the dash, while a known version is still shown.
std::vector<NodeCardFact> ownNodeFacts(const AppLocalizations& l, const std::optional<node::NodeInfo>& info,
                                       const QDateTime& now) {
    const bool noAnswer =
        info && ((info->head && *info->head == NodeHead::down) || info->source == node::NodeInfoSource::none);
    std::vector<NodeCardFact> out;

    NodeCardFact height{l.deskKitFactHeight(), kDash, {}, std::nullopt};
    if (info && info->height && !noAnswer) height.value = localInt(l, *info->height);
    if (noAnswer) {
        height.note = l.deskKitNodeNoAnswer();
        height.tone = NodeTone::risk;
    } else if (info && info->behind) {
        // Ten blocks is the same limit `remoteNodeView` uses, so the fact and the title agree: 10
        // is at the tip, 11 is behind with a warning.
        const bool far = *info->behind > 10;
        height.note = far ? l.deskKitBehind(localInt(l, *info->behind)) : l.deskKitAtTip();
        height.tone = far ? NodeTone::warn : NodeTone::ok;
    } else if (info && info->tipTime && now.isValid()) {
        // Used only when the distance to the tip is unknown. A block time ahead of this computer's
        // clock would give a negative age, so it is raised to 0.
        height.note = l.deskKitLastBlock(ageText(l, std::max<qint64>(info->tipTime->secsTo(now), 0)));
    }
    out.push_back(height);

    NodeCardFact version{l.deskKitFactVersion(), info && info->version ? *info->version : kDash, {}, std::nullopt};
    if (info && info->version && info->latestVersion) {
        if (info->updateAvailable().value_or(false)) {
            version.note = l.deskKitVersionOut(*info->latestVersion);
            version.tone = NodeTone::warn;
        } else {
            version.note = l.deskKitVersionLatest();
        }
    }
    out.push_back(version);

    NodeCardFact latency{l.deskKitFactLatency(), kDash, {}, std::nullopt};
    if (info && info->latencyMs && !noAnswer) {
        latency.value = localInt(l, *info->latencyMs) + QStringLiteral(" ms");
        latency.note = l.deskKitFromThisComputer();
    }
    out.push_back(latency);

    NodeCardFact accepts{l.deskKitFactAccepts(), kDash, {}, std::nullopt};
    if (info && !noAnswer) {
        if (!info->readyForTxs) {
            accepts.value = l.deskKitFactUnknown();
        } else if (*info->readyForTxs) {
            accepts.value = l.deskKitFactYes();
        } else {
            accepts.value = l.deskKitFactNotYet();
            accepts.tone = NodeTone::warn;
        }
    }
    out.push_back(accepts);

    NodeCardFact pool{l.deskOwnFactMempool(), kDash, {}, std::nullopt};
    if (info && info->poolSize && !noAnswer) pool.value = poolText(l, *info->poolSize);
    out.push_back(pool);
    return out;
}

QString ownSourceLine(const AppLocalizations& l, const std::optional<node::NodeInfo>& info, const QString& siteHost) {
    if (!info || !info->tipReference) return l.deskOwnSourceNone();
    // A status site that cannot be named gives no line rather than a dangling one.
    if (*info->tipReference == node::TipReference::statusSite)
        return siteHost.isEmpty() ? QString() : l.deskOwnSourceSite(siteHost);
    return l.deskOwnSourceNodes(int(info->tipNodeCount.value_or(0)));
}

QString ownAccessText(const AppLocalizations& l, const QString& address, bool hasSecret,
                      const std::optional<OwnerUnavailable>& refusal, bool torBlocks) {
    // The first test that holds decides. Tor comes before the missing secret, because adding one
    // would not help while it blocks. A refusal for another reason than `refused` falls through to
    // the texts for access that is on.
    if (torBlocks) return l.deskOwnAccessTor();
    if (!hasSecret) return l.deskOwnAccessNotSet();
    if (refusal && refusal->reason == OwnerOff::refused)
        return l.deskOwnAccessRefused(refusal->refusedAt ? hhmm(QDateTime::fromMSecsSinceEpoch(*refusal->refusedAt))
                                                         : kDash);
    return ownerSecretPlainOnLan(address) ? l.deskOwnAccessOnPlain() : l.deskOwnAccessOn();
}

OwnFailoverView ownFailoverView(const AppLocalizations& l, const std::optional<node::NodeFailover>& failover,
                                bool syncing, std::optional<bool> answered, const QString& host) {
    OwnFailoverView v;
    // A fail-over in place takes precedence over the question at the end. Not syncing means the
    // own node went down, which offers going back or staying; syncing means the public node only
    // bridges the time, so waiting is the one action.
    if (failover && !failover->syncing) {
        v.extra = l.deskOwnUsingMeanwhile(host) + QStringLiteral(" · ") + l.deskKitSince(hhmm(failover->since));
        v.title = l.deskOwnDownTitle();
        v.text = l.deskOwnDownText(host);
        v.tone = QStringLiteral("risk");
        v.actions = {QStringLiteral("tryBack"), QStringLiteral("keep")};
    } else if (failover) {
        v.extra = l.deskOwnUsingUntilSynced(host);
        v.title = l.deskOwnSyncUsingTitle(host);
        v.text = l.deskOwnSyncUsingText();
        v.tone = QStringLiteral("info");
        v.actions = {QStringLiteral("wait")};
    } else if (syncing && !answered && !host.isEmpty()) {
        // Only asked while another node could stand in.
        v.title = l.deskOwnSyncTitle();
        v.text = l.deskOwnSyncText(host);
        v.tone = QStringLiteral("neutral");
        v.actions = {QStringLiteral("use"), QStringLiteral("wait")};
    }
    return v;
}

void OwnSeries::push(const QDateTime& now, std::optional<double> value, std::chrono::seconds every) {
    if (!value) return;
    // However often the panel is built, one sample per interval (less a second).
    if (!samples.empty() && samples.back().first.secsTo(now) < every.count() - 1) return;
    // With an interval of 60 s, a sample 59 s after the last is taken and one after 58 s is not;
    // the spare second lets through a timer that fires slightly early.
    samples.emplace_back(now, *value);
    if (samples.size() > kSamples) samples.erase(samples.begin(), samples.end() - kSamples);
}

std::vector<double> OwnSeries::values() const {
    std::vector<double> out;
    out.reserve(samples.size());
    for (const auto& s : samples) out.push_back(s.second);
    return out;
}

OwnNodePanelModel::OwnNodePanelModel(QObject* parent)
    : QObject(parent), access_(new OwnerAccessModel(this)), peers_(new PeersTabModel(this)) {
    // Held as a function so that Tor's state is asked for at each use, not fixed at construction.
    torOn_ = [] { return net::TorNet::torWanted() || net::NetGate::torOnly(); };
    if (const auto hs = settings::hostSettings()) {
        const auto s = hs->config().integer(QStringLiteral("node.own_node_ask_s"));
        if (s > 0) every_ = std::chrono::seconds(s);
    }
    // Only the interval is set; `refreshNow` starts the timer once there is a node and an address
    // to ask.
    ask_.setInterval(std::chrono::milliseconds(every_).count());
    connect(&ask_, &QTimer::timeout, this, &OwnNodePanelModel::refresh);
    connect(access_, &OwnerAccessModel::finished, this, [this](bool added) { accessFinished(added); });
    connect(access_, &OwnerAccessModel::toast, this, &OwnNodePanelModel::toast);
    connect(peers_, &PeersTabModel::notify, this, &OwnNodePanelModel::toast);
}

void OwnNodePanelModel::setNode(DeskNodeApi* node) {
    if (node == node_) return;
    node_ = node;
    access_->setNode(node);
    peers_->setNode(node);
    refresh();
}

void OwnNodePanelModel::setController(DeskController* c) {
    if (c == controller_) return;
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &DeskController::stateChanged, this, &OwnNodePanelModel::followHealth);
    disconnect(failoverWatch_);
    watch_ = c ? DeskFailoverWatch::installed() : nullptr;
    if (watch_)
        failoverWatch_ = connect(watch_, &DeskFailoverWatch::failoverChanged, this, &OwnNodePanelModel::followFailover);
    // The fail-over goes first because it decides `address_`, which `followHealth` compares with
    // the node in use. `setNode` comes last, so a refresh it starts asks for the address settled
    // here.
    followFailover();
    followHealth();
    setNode(c ? c->api().node : nullptr);
}

void OwnNodePanelModel::setPageAddress(const QString& address) {
    if (address == pageAddress_) return;
    pageAddress_ = address;
    emit changed();
    describe();
}

void OwnNodePanelModel::setFailover(std::optional<node::NodeFailover> failover) {
    // From here on the watch is ignored: `followFailover` returns early once a fail-over, even an
    // empty one, was handed in.
    failoverGiven_ = true;
    failover_ = std::move(failover);
    describe();
    // `setAddress` does nothing for an unchanged address, yet the view and notice also depend on
    // `failover_`.
    rebuild();
}

void OwnNodePanelModel::setDemoFailover(const QVariantMap& failover) {
    if (failover == demoFailover_) return;
    demoFailover_ = failover;
    if (failover.isEmpty()) return;
    setFailover(node::NodeFailover{failover.value(QStringLiteral("from")).toString(),
                                   failover.value(QStringLiteral("to")).toString(),
                                   failover.value(QStringLiteral("since")).toDateTime(), false});
}

void OwnNodePanelModel::followFailover() {
    if (failoverGiven_) return;
    failover_ = watch_ ? watch_->failover() : std::nullopt;
    describe();
    rebuild();
}

void OwnNodePanelModel::describe() {
    // The page's node, or the own node a fail-over moved away from.
    setAddress(failover_ ? failover_->from : pageAddress_);
}

bool OwnNodePanelModel::syncing() const {
    if (info_ && info_->head == NodeHead::syncing) return true;
    return status_ && !status_->synced() && status_->progress.has_value();
}

// The host the wallet moved to, or else the default fallback it could move to; empty when neither
// is known, and then the question to use one is not asked.
QString OwnNodePanelModel::publicHost() const {
    if (failover_ && !failover_->to.isEmpty()) return nodeHost(failover_->to);
    const auto f = node::defaultFallbackNodeUrl();
    const QString fallback = f ? *f : QString();
    return fallback.isEmpty() ? QString() : nodeHost(fallback);
}

OwnFailoverView OwnNodePanelModel::failoverView() const {
    const SettingsPrefsController* p = prefs_ ? prefs_.data() : SettingsPrefsController::installed();
    // Empty means never asked; a stored false means the user chose to wait and is not asked again.
    std::optional<bool> answered;
    if (p && p->prefs().ownFallback.contains(address_)) answered = p->prefs().ownFallback.value(address_);
    return ownFailoverView(l10n(), failover_, syncing(), answered, publicHost());
}

// An empty title means there is nothing to tell, and the map comes back empty. The action names
// sent along are the ones `act` accepts.
QVariantMap OwnNodePanelModel::notice() const {
    const OwnFailoverView v = failoverView();
    if (v.title.isEmpty()) return {};
    const AppLocalizations& l = l10n();
    const QString host = publicHost();
    QVariantList actions;
    for (const QString& a : v.actions) {
        QString label;
        if (a == QLatin1String("tryBack")) label = l.deskOwnTryNow();
        if (a == QLatin1String("keep")) label = l.deskOwnUseForGood(host);
        if (a == QLatin1String("use")) label = l.deskSetLnodeUseMeanwhile(host);
        if (a == QLatin1String("wait")) label = l.deskOwnWaitForMine();
        actions << QVariantMap{{QStringLiteral("action"), a}, {QStringLiteral("label"), label}};
    }
    return {{QStringLiteral("title"), v.title},
            {QStringLiteral("text"), v.text},
            {QStringLiteral("tone"), v.tone},
            {QStringLiteral("actions"), actions}};
}

void OwnNodePanelModel::act(const QString& action) {
    if (action == QLatin1String("tryBack")) {
        if (watch_) watch_->tryBack();
    } else if (action == QLatin1String("keep")) {
        if (failover_) keepPublic(failover_->to);
    } else if (action == QLatin1String("use") || action == QLatin1String("wait")) {
        SettingsPrefsController* p = prefs_ ? prefs_.data() : SettingsPrefsController::installed();
        if (!p) return;
        SettingsPrefs next = p->prefs();
        // "use" is stored as true and "wait" as false, under the node's address, where
        // `failoverView` looks it up.
        next.ownFallback.insert(address_, action == QLatin1String("use"));
        p->set(std::move(next));
        rebuild();
        // The answer holds at once: a syncing node is left now, and a wait
        // for it brings the wallet back to it now.
        if (watch_) watch_->tryBack();
    }
}

// `address` is taken by value, as the caller passes `failover_->to` and `failover_` may change
// while this waits. Success says nothing here; only a failure gives a toast.
QCoro::Task<void> OwnNodePanelModel::keepPublic(QString address) {
    QPointer<DeskController> c = controller_;
    if (!c || address.isEmpty()) co_return;
    QPointer<OwnNodePanelModel> self(this);
    auto using_ = c->useNode(address);
    const auto used = co_await std::move(using_);
    if (self && !used)
        emit toast(QStringLiteral("risk"), l10n().deskOwnUseForGood(nodeHost(address)), used.error().text(l10n()));
}

void OwnNodePanelModel::followHealth() {
    // The health the desktop state reports for this very node; checking for any other.
    ServiceHealth h = ServiceHealth::checking;
    if (controller_) {
        const auto& st = controller_->state().status;
        if (st && st->node.url == address_) h = st->nodeHealth;
    }
    setHealth(int(h));
}

bool OwnNodePanelModel::isOwn() const {
    return !address_.isEmpty() && shownClass(address_, info_, mine()) != net::NodeClass::publicNode;
}

void OwnNodePanelModel::setAskEvery(std::chrono::seconds every) {
    every_ = every;
    ask_.setInterval(std::chrono::milliseconds(every).count());
    if (!address_.isEmpty()) peers_->setOwnNode(address_, every_);
}

void OwnNodePanelModel::setPrefs(SettingsPrefsController* prefs) {
    prefs_ = prefs;
    access_->setPrefs(prefs);
    rebuild();
}

void OwnNodePanelModel::setAddress(const QString& address) {
    if (address == address_) return;
    // A new node starts a fresh panel: no facts, samples or secret of the last one.
    ++run_;
    address_ = address;
    info_.reset();
    hasSecret_ = false;
    status_.reset();
    refusal_.reset();
    sync_ = {};
    pool_ = {};
    // A read still under way sees the new `run_` and returns without touching `asking_`, so the
    // flag is cleared here; left set, it would turn away later refreshes.
    asking_ = false;
    // No address leaves the tab on the last own node (hidden without a status),
    // never on the built-in node's peers.
    if (!address.isEmpty()) peers_->setOwnNode(address, every_);
    followHealth();
    rebuild();
    refresh();
}

void OwnNodePanelModel::setHealth(int health) {
    if (health == int(health_)) return;
    health_ = ServiceHealth(health);
    rebuild();
}

void OwnNodePanelModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    texts_ = texts;
    access_->setTexts(texts);
    peers_->setTexts(texts);
    rebuild();
}

bool OwnNodePanelModel::mine() const {
    const SettingsPrefsController* p = prefs_ ? prefs_.data() : SettingsPrefsController::installed();
    return p && p->prefs().mineNodes.contains(address_);
}

void OwnNodePanelModel::refresh() { refreshNow(); }

// A chain of reads, one awaited after the other. After each wait `self` and `run` are tested
// before a member is touched, because the panel may be gone or describe another node by then.
QCoro::Task<void> OwnNodePanelModel::refreshNow() {
    QPointer<DeskNodeApi> node = node_;
    // A timer tick that comes while a slow read is still under way is skipped, not queued.
    if (!node || address_.isEmpty() || asking_) co_return;
    if (!ask_.isActive()) ask_.start();
    QPointer<OwnNodePanelModel> self(this);
    const int run = run_;
    const QString address = address_;
    asking_ = true;
    auto asking = node->nodeInfo(address, mine());
    node::NodeInfo info = co_await std::move(asking);
    if (!self || run != run_) co_return;
    info_ = std::move(info);
    // Shown at once, so the public facts do not wait for the owner reads.
    rebuild();
    // The node object can vanish during a wait while the panel lives; the flag is released so that
    // a later node can be asked.
    if (!node) {
        asking_ = false;
        co_return;
    }
    auto checking = node->hasOwnerSecret(address);
    const bool has = co_await std::move(checking);
    if (!self || run != run_) co_return;
    hasSecret_ = has;
    if (has && node) {
        const std::optional<std::int64_t> tip = info_ ? info_->networkHeight : std::nullopt;
        auto statusing = node->ownerStatus(address, tip);
        auto st = co_await std::move(statusing);
        if (!self || run != run_) co_return;
        if (st) {
            status_ = *st;
            refusal_.reset();
        } else {
            status_.reset();
            // Only a withheld or refused secret is a refusal; any other failure leaves the facts alone.
            refusal_ = st.error().owner;
        }
    } else {
        // Without a secret nothing an earlier read found may stay, or tiles and progress would go
        // on showing old owner data.
        status_.reset();
        refusal_.reset();
    }
    asking_ = false;
    // The peers tab's list is one read, asked again with the rest of the node.
    if (status_) peers_->reload();
    const QDateTime t = now();
    if (info_ && info_->poolSize) pool_.push(t, double(*info_->poolSize), every_);
    if (status_) {
        // Stays empty when the progress has no overall value; `push` then skips the sample instead
        // of drawing a false 0.
        std::optional<double> fraction;
        if (status_->synced())
            fraction = 1.0;
        else if (status_->progress)
            fraction = status_->progress->overall;
        sync_.push(t, fraction, every_);
    }
    rebuild();
}

void OwnNodePanelModel::addAccess() { access_->open(address_); }

QCoro::Task<void> OwnNodePanelModel::accessFinished(bool added) {
    if (!added) co_return;
    QPointer<OwnNodePanelModel> self(this);
    emit toast(QStringLiteral("ok"), l10n().deskOwnAdded(), ownAddress(address_));
    // Cleared so that the refresh below starts even while a timed read is still under way; that
    // one may have looked for the secret before it was there.
    asking_ = false;
    co_await refreshNow();
    (void)self;
}

void OwnNodePanelModel::removeAccess() { removeNow(); }

QCoro::Task<void> OwnNodePanelModel::removeNow() {
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    QPointer<OwnNodePanelModel> self(this);
    const QString address = address_;
    auto removing = node->removeOwnerSecret(address);
    const auto removed = co_await std::move(removing);
    // An answer about a node no longer shown must not clear the present one's state or announce
    // its removal.
    if (!self || address != address_) co_return;
    if (!removed) {
        emit toast(QStringLiteral("risk"), l10n().deskOwnAccess(), removed.error().text(l10n()));
        co_return;
    }
    // Known from the answer, so no new read is needed; with `status_` gone, tiles and progress
    // disappear at the rebuild.
    hasSecret_ = false;
    status_.reset();
    refusal_.reset();
    rebuild();
    emit toast(QStringLiteral("ok"), l10n().deskOwnRemoved(), ownAddress(address));
}

QString OwnNodePanelModel::label() const { return ownLabel(l10n(), shownClass(address_, info_, mine()), address_); }

QVariantList OwnNodePanelModel::facts() const {
    QVariantList out;
    for (const NodeCardFact& f : ownNodeFacts(l10n(), info_, now()))
        out << QVariantMap{{QStringLiteral("label"), f.label},
                           {QStringLiteral("value"), f.value},
                           {QStringLiteral("note"), f.note},
                           {QStringLiteral("tone"), toneOf(f.tone)}};
    return out;
}

QString OwnNodePanelModel::sourceLine() const {
    return ownSourceLine(l10n(), info_, settings::statusSiteHost().value_or(QString()));
}

QVariantList OwnNodePanelModel::tiles() const {
    if (!status_) return {};
    const AppLocalizations& l = l10n();
    const auto asList = [](const std::vector<double>& v) {
        return QVariant::fromValue(QList<qreal>(v.begin(), v.end()));
    };
    std::vector<double> peers;
    // Peer history comes from the node object; the other two series are sampled in `refreshNow`.
    // Inbound and outbound peers are added, so 3 and 5 plot as 8.
    if (node_)
        for (const auto& h : node_->ownPeerHistory(address_)) peers.push_back(double(h.inbound + h.outbound));
    QString sync = kDash;
    // `nodePercent` stops at 99, so the finished state is written out here.
    if (status_->synced())
        sync = QStringLiteral("100 %");
    else if (status_->progress && status_->progress->overall)
        sync = nodePercent(*status_->progress->overall);
    const QString pool = info_ && info_->poolSize ? poolText(l, *info_->poolSize) : kDash;
    const auto tile = [](QString title, QString value, QVariant values) {
        return QVariantMap{{QStringLiteral("title"), std::move(title)},
                           {QStringLiteral("value"), std::move(value)},
                           {QStringLiteral("note"), QString()},
                           {QStringLiteral("values"), std::move(values)}};
    };
    return {tile(l.deskSetLnodeTabPeers(), QString::number(status_->peers), asList(peers)),
            tile(l.deskSetLnodeTileSync(), sync, asList(sync_.values())),
            tile(l.deskOwnFactMempool(), pool, asList(pool_.values()))};
}

// The getters below use this as their guard before reading `status_->progress`; weakening it would
// let them dereference an empty optional.
bool OwnNodePanelModel::showProgress() const { return status_ && status_->progress && !status_->synced(); }

double OwnNodePanelModel::bar() const {
    return showProgress() && status_->progress->overall ? *status_->progress->overall : -1.0;
}

QString OwnNodePanelModel::progressLeft() const {
    return showProgress() ? stageLine(l10n(), *status_->progress).value_or(QString()) : QString();
}

QString OwnNodePanelModel::progressRight() const {
    return showProgress() && status_->progress->overall ? nodePercent(*status_->progress->overall) : QString();
}

// -1 covers both no progress and a stage without a place on the strip; `stripLabelText` turns it
// back into an empty optional.
int OwnNodePanelModel::step() const { return showProgress() ? stripStep(status_->progress->stage).value_or(-1) : -1; }

QStringList OwnNodePanelModel::stepNamesList() const { return stepNames(l10n()); }

QString OwnNodePanelModel::stripLabelText() const {
    const int s = step();
    return stripLabel(l10n(), s < 0 ? std::nullopt : std::optional<int>(s));
}

// Tor counts as the obstacle when the last status request was held back for it, or when no secret
// is stored and the address would not be allowed one with Tor on. With a secret stored, only the
// refusal decides.
QString OwnNodePanelModel::accessText() const {
    bool tor = false;
    if (refusal_ && refusal_->reason == OwnerOff::torOn)
        tor = true;
    else if (!hasSecret_)
        tor = torOn() && !ownerSecretMayTravel(address_, mine(), true);
    return ownAccessText(l10n(), address_, hasSecret_, refusal_, tor);
}

// Offered only where a secret would be allowed to travel as things stand, so the offer goes away
// while Tor rules the address out.
bool OwnNodePanelModel::offerAdd() const { return !hasSecret_ && ownerSecretMayTravel(address_, mine(), torOn()); }

void OwnNodePanelModel::rebuild() {
    // The page's health belongs to the node in use, which is another one during a fail-over.
    const ServiceHealth shown = health_ == ServiceHealth::ok && !failover_ ? health_ : ServiceHealth::checking;
    // Only `ok` without a fail-over is passed on; `down` becomes checking, so a not-answering
    // title here rests on `info_` alone.
    view_ = remoteNodeView(l10n(), address_, info_, shown, std::nullopt, mine());
    emit changed();
}

}  // namespace korvo::app::desk
