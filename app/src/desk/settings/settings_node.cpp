/*
 * Works out what the node settings page shows and carries out a change of node, to a given address
 * or to the built-in node. Signals from the controller, preferences, texts, fail-over watch and
 * node service lead to rebuild(), which gathers the inputs, lets settingsNodeView() turn them into
 * a view, and fills the list panel and the node card. A switch takes the busy flag, checks or
 * prepares the node, applies the change and writes the preferences last. Facts about a node arrive
 * later and are tied to its address in infoOf_. Coroutines hold a QPointer to the model and test
 * it after waiting, since the page may be gone by then.
 */
#include "settings_node.hpp"

#include <QUrl>

#include <algorithm>

#include "desk_failover.hpp"
#include "desk_server_lists.hpp"
#include "file_chip.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "net_views.hpp"
#include "node_dialogs.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings/status_site.hpp"
#include "setup_model.hpp"

namespace korvo::app::desk {
namespace {

/// The node version released last as the current node tells it: its latest
/// version, else the one its network status gives.
std::optional<QString> releasedOf(const std::optional<node::NodeInfo>& info) {
    if (!info) return std::nullopt;
    if (info->latestVersion) return info->latestVersion;
    if (info->network) return info->network->releasedNodeVersion;
    return std::nullopt;
}

using onboarding::SetupModel;

// Every Tor state other than off counts as on.
bool torOn(const DeskState& state) { return torStateOf(state.settings, state.status) != net::TorState::off; }

// A typed node in the preferences wins over the node of the status. With neither, the result is an
// empty string, which rebuild() takes as nothing to ask about.
QString currentOf(const DeskState& state, const SettingsPrefs& prefs) {
    if (prefs.typedNode) return *prefs.typedNode;
    return state.status ? state.status->node.url : QString();
}

// Decides whether the page offers to mark a node as the user's own. The address must use https and
// have a known class, and the three local classes are left out.
bool offersMine(const QString& address) {
    const QUrl url(address);
    if (url.scheme() != QLatin1String("https")) return false;
    const auto cls = net::nodeClassOf(address);
    if (!cls) return false;
    return *cls != net::NodeClass::thisComputer && *cls != net::NodeClass::homeNetwork && *cls != net::NodeClass::vpn;
}

/// An address of the built-in node itself: this computer at its API port.
bool builtInAddress(const QString& address, int apiPort) {
    // A scheme is added first because QUrl would read localhost followed by a colon and a port as
    // a scheme named localhost. An address without a port gives port -1 and so does not match a
    // real API port.
    QUrl url(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
    return url.isValid() && url.port() == apiPort &&
           (url.host() == QLatin1String("localhost") || net::isLoopbackIp(url.host()));
}

/// The user's own entry of a node that answered its check.
NodeServer checkedEntry(const QString& url, const node::NodeInfo& info) {
    NodeServer n;
    n.url = url;
    n.name = nodeHost(url);
    // Both callers turn away a node that is down before they come here, so checking stands for a
    // node that answered but is not healthy yet.
    n.health = info.state == node::NodeHealthState::healthy ? ServiceHealth::ok : ServiceHealth::checking;
    n.latencyMs = info.latencyMs ? std::optional<int>(int(*info.latencyMs)) : std::nullopt;
    n.height = info.height;
    n.version = info.version;
    n.own = true;
    return n;
}

}  // namespace

// Works only from its input, without asking any service. The state and the preferences must not be
// null, as both are dereferenced at once; the local state, the node facts, the fail-over and the
// label may be missing.
SettingsNodeView settingsNodeView(const AppLocalizations& l, const SettingsNodeInput& in) {
    SettingsNodeView v;
    const DeskState& state = *in.state;
    const SettingsPrefs& prefs = *in.prefs;
    v.builtin = prefs.builtin;
    v.current = currentOf(state, prefs);
    // A fail-over moved the wallet away from the user's node: the page
    // describes that node, not the one standing in for it.
    const std::optional<node::NodeFailover> failover =
        !v.builtin && !prefs.typedNode ? in.failover : std::optional<node::NodeFailover>{};
    v.subject = failover ? failover->from : v.current;
    // The mark is looked up for the node described, so during a fail-over the user's node keeps
    // its own mark while another one stands in.
    v.mine = prefs.mineNodes.contains(v.subject);
    // The down demonstration overrides the real health, and without a status the health is still
    // being checked.
    const ServiceHealth health = in.demo == NodeDemo::down ? ServiceHealth::down
                                 : state.status            ? state.status->nodeHealth
                                                           : ServiceHealth::checking;
    const bool own = !v.builtin && shownClass(v.subject, in.info, v.mine) != net::NodeClass::publicNode;
    const NodeView local = localNodeView(l, in.local);
    v.localDetail = localNodeRowText(l, in.local);
    // After a failure the row tells the reason instead of the usual detail, and localFailed makes
    // a later pick of this row open the set-up. A port already in use gets a wording of its own.
    if (in.local && in.local->phase == node::LocalNodePhase::error) {
        v.localFailed = true;
        const QString why = failureLine(l, *in.local);
        v.localDetail = in.local->failure == node::NodeFailure::portInUse
                            ? l.deskSetNodeLocalFailedPorts(local.title, why)
                            : l.deskSetNodeLocalFailedAgain(local.title, why);
    }
    // The row stays while the built-in node is in use, even with the advanced feature switched
    // off; otherwise the node in use would have no row.
    v.localRow = v.builtin || state.settings.advanced.has(platform::AdvancedFeature::builtInNode);
    // The built-in node leaves here, before the fields that only concern a remote node are worked
    // out.
    if (v.builtin) {
        v.status = localNodeView(l, in.local, v.current.isEmpty() ? std::nullopt : std::optional<QString>(v.current));
        v.currentLine = v.localDetail;
        return v;
    }
    // An own node is described without the public list's view of its health
    // (and without the health of the node standing in for it).
    v.status = own ? remoteNodeView(l, v.subject, in.info,
                                    !failover && health == ServiceHealth::ok ? health : ServiceHealth::checking,
                                    std::nullopt, v.mine)
                   : remoteNodeView(l, v.subject, in.info, health, std::nullopt, false, torOn(state));
    // The first source that applies wins: the fail-over, then a given label, then the name in the
    // status. The status name is used only when the status is about the current address, so a
    // typed node does not borrow another node's name.
    if (failover)
        v.currentLine = l.deskNodeFailoverInsteadOf(nodeHost(failover->from));
    else if (in.label && !in.label->isEmpty())
        v.currentLine = *in.label;
    else if (state.status && state.status->node.url == v.current)
        v.currentLine = state.status->node.label.value_or(state.status->node.name);
    v.card = !own;
    v.offerMine = offersMine(v.subject);
    return v;
}

// Finds the node the card may offer as a way out: the first row in good state that is not the
// current one. With a server list given, only nodes in that list are considered; without one, all
// rows are. None means there is nothing to offer.
std::optional<SwitchTarget> settingsNodeSwitchTarget(const std::vector<NodeServer>& rows, const QString& current,
                                                     const std::optional<node::ServerList>& listed,
                                                     std::optional<QString> released) {
    std::vector<NodeServer> narrowed;
    for (const NodeServer& n : rows)
        if (!listed || listed->has(ServerKind::node, n.url)) narrowed.push_back(n);
    for (const ServerInfo& r : serverRows(narrowed, std::move(released)))
        if (r.state == design::RowState::ok && r.address != current) return SwitchTarget{r.host, r.address};
    return std::nullopt;
}

SettingsNodeModel::SettingsNodeModel(QObject* parent)
    : OnbModel(parent),
      panel_(new ServerListPanelModel(ServerKind::node, systemDeskClock(), this)),
      card_(new NodeCardModel(this)),
      local_(new LocalNodePanelModel(this)),
      log_(new NodeLogModel(this)) {
    // A node added here is offered with its Switch ("Added <host>."); only
    // a pick switches.
    panel_->setChoosing(false);
    // Picks in the panel and the card's switch button both end in pick(), so they share its busy
    // test.
    connect(panel_, &ServerListPanelModel::picked, this, &SettingsNodeModel::pick);
    connect(card_, &NodeCardModel::switchRequested, this, [this](const QString& address) { pick(address); });
}

SettingsNodeModel::~SettingsNodeModel() {
    // A timer number of 0 means that no timer is running.
    if (busyTimer_) clock()->cancel(busyTimer_);
}

// Null is allowed: prefsNow() then falls back to default preferences with the stored choice of the
// built-in node.
void SettingsNodeModel::setPrefs(SettingsPrefsController* prefs) {
    disconnect(prefsWatch_);
    prefs_ = prefs;
    if (prefs) prefsWatch_ = connect(prefs, &SettingsPrefsController::changed, this, &SettingsNodeModel::rebuild);
    rebuild();
}

void SettingsNodeModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    panel_->setTexts(texts);
    card_->setTexts(texts);
    local_->setTexts(texts);
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsNodeModel::rebuild);
    rebuild();
}

// Connects the model once its controller and services exist. Preferences or a fail-over watch set
// earlier are kept, and the run's own are taken only where none was given. The demonstration
// starts last, since it needs the panel's list, the preferences and a first view.
void SettingsNodeModel::ready() {
    if (!prefs_) setPrefs(SettingsPrefsController::installed());
    panel_->setClock(clock());
    QPointer<SettingsNodeModel> self(this);
    panel_->setList(deskServerList(ServerKind::node));
    // The panel calls this to test a typed address. The pointer is tested first because the
    // callback does not keep the model alive.
    panel_->setTest([self](QString address) -> QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> {
        if (!self) co_return std::unexpected(DeskNodeError{});
        co_return co_await self->testNode(std::move(address));
    });
    stateWatch_ = connect(controller(), &DeskController::stateChanged, this, &SettingsNodeModel::rebuild);
    if (!failoverWatch_) setFailoverWatch(DeskFailoverWatch::installed());
    if (auto* node = services()->nodeApi()) {
        nodeWatch_ = connect(node, &DeskNodeApi::stateChanged, this, &SettingsNodeModel::rebuild);
        local_->setNode(node, clock());
        log_->setNode(node);
    }
    if (const auto hs = settings::hostSettings()) local_->setApiPort(hs->localNodeApiPort());
    rebuild();
    startDemo();
}

void SettingsNodeModel::setFailoverWatch(DeskFailoverWatch* watch) {
    disconnect(failoverChanges_);
    failoverWatch_ = watch;
    if (watch)
        failoverChanges_ = connect(watch, &DeskFailoverWatch::failoverChanged, this, &SettingsNodeModel::rebuild);
    rebuild();
}

QVariant SettingsNodeModel::demo() const { return demo_ ? QVariant(nodeDemoName(*demo_)) : QVariant(); }

void SettingsNodeModel::setDemo(const QVariant& demo) {
    // The page is opened in one state; a later argument does not restage it.
    const auto next = nodeDemoOf(demo);
    // The comparison also keeps an equal value from emitting a needless signal.
    if (started_ || next == demo_) return;
    demo_ = next;
    emit changed();
}

QVariantMap SettingsNodeModel::demoFailover() const {
    // Only on the demonstration node: the own node it seeds is down, the
    // shipped public node stands in for it since a fixed time.
    DeskNodeApi* node = services() ? services()->nodeApi() : nullptr;
    if (demo_ != NodeDemo::ownDown || !node || !node->demoSeeds()) return {};
    return {{QStringLiteral("from"), ownDemoUrl(services()->localApiPort())},
            {QStringLiteral("to"), net::NetworkPreset::nodeUrl().value_or(QString())},
            {QStringLiteral("since"), QDateTime(QDate(2026, 10, 22), QTime(14, 2))}};
}

bool SettingsNodeModel::openListAtStart() const {
    return demo_ == NodeDemo::comboOpen || demo_ == NodeDemo::typed || demo_ == NodeDemo::badAddress;
}

QString SettingsNodeModel::startTab() const {
    return demo_ == NodeDemo::peers || demo_ == NodeDemo::ownPeers ? QStringLiteral("peers") : QStringLiteral("status");
}

std::optional<ServerPanelDemo> SettingsNodeModel::panelDemo() const {
    QStringList servers;
    if (const auto hs = settings::hostSettings())
        for (const auto& n : hs->nodeServers()) servers << n.url;
    const QString shipped = net::NetworkPreset::nodeUrl().value_or(QString());
    return panelDemoFor(demo_, services() ? services()->localApiPort() : 0, servers, shipped);
}

void SettingsNodeModel::startDemo() {
    if (started_) return;
    // Set before anything is staged; from here on setDemo() changes nothing.
    started_ = true;
    if (demo_ == NodeDemo::builtin || demo_ == NodeDemo::peers) {
        SettingsPrefs prefs = prefsNow();
        prefs.builtin = true;
        prefs.typedNode.reset();
        typed_.reset();
        storePrefs(std::move(prefs));
    }
    // The current node's facts first, while it is still the node of the status.
    demoCard();
    // The coroutine is not awaited, so the panel's demonstration below may begin before the own
    // node is seeded.
    if (isOwnDemo(demo_)) demoOwn();
    if (const auto input = panelDemo()) panel_->play(*input);
}

void SettingsNodeModel::demoCard() {
    DeskNodeApi* node = services() ? services()->nodeApi() : nullptr;
    // Only the demonstration node has the seeding; with the real one nothing changes.
    DeskNodeDemoSeeds* seeds = node ? node->demoSeeds() : nullptr;
    if (!seeds || !controller() || !controller()->state().status) return;
    const QString current = currentOf(controller()->state(), prefsNow());
    const QString name = demo_ ? nodeDemoName(*demo_) : QString();
    if (!seeds->seedDemoCard(current, name)) return;
    // Clearing the address makes the following rebuild() see a different node and ask for the
    // facts again, now with the seeded ones in place.
    infoOf_.clear();
    rebuild();
}

QCoro::Task<void> SettingsNodeModel::demoOwn() {
    QPointer<SettingsNodeModel> self(this);
    QPointer<DeskNodeApi> node = services() ? services()->nodeApi() : nullptr;
    DeskNodeDemoSeeds* seeds = node ? node->demoSeeds() : nullptr;
    if (!seeds || !demo_) co_return;
    const QString url = ownDemoUrl(services()->localApiPort());
    seeds->seedDemoOwn(url, nodeDemoName(*demo_));
    const bool withSecret =
        demo_ == NodeDemo::ownAccess || demo_ == NodeDemo::ownPeers || demo_ == NodeDemo::ownSyncing;
    // The states that show owner access need a secret for the address. In the others a secret
    // already stored for it is removed, so the node appears without access.
    if (withSecret) {
        auto adding = node->addOwnerSecret(url, kDemoOwnerSecret);
        co_await std::move(adding);
    } else {
        auto removing = node->removeOwnerSecret(url);
        co_await std::move(removing);
    }
    if (!self) co_return;
    SettingsPrefs prefs = self->prefsNow();
    prefs.builtin = false;
    // As a typed node the address becomes the current one although the status still names another
    // node, and typed_ supplies its row in the list.
    prefs.typedNode = url;
    prefs.ownFallback.remove(url);
    NodeServer entry;
    entry.url = url;
    entry.health = ServiceHealth::ok;
    entry.latencyMs = 6;
    entry.height = 3'764'975;
    entry.version = QStringLiteral("4.1.1");
    entry.own = true;
    self->typed_ = entry;
    self->infoOf_.clear();
    self->storePrefs(std::move(prefs));
}

// The page counts as loading until both the node list and the status have arrived.
bool SettingsNodeModel::loading() const {
    return !controller() || !controller()->state().nodes || !controller()->state().status;
}

QString SettingsNodeModel::siteHost() const { return settings::statusSiteHost().value_or(QString()); }

SettingsPrefs SettingsNodeModel::prefsNow() const {
    SettingsPrefs p = prefs_ ? prefs_->prefs() : SettingsPrefs{};
    // Without the shell's preferences the stored choice of the built-in node counts.
    if (!prefs_ && services()) p.builtin = services()->builtinChosen();
    return p;
}

void SettingsNodeModel::storePrefs(SettingsPrefs prefs) {
    if (prefs_) prefs_->set(std::move(prefs));
    // The direct call does not rely on the preferences announcing a change, so new values in
    // typed_ and infoOf_ are taken up in any case. Without a preferences controller the given
    // value is not kept and only this rebuild happens.
    rebuild();
}

void SettingsNodeModel::rebuild() {
    // Setters may call this before the model has a controller; there is nothing to show yet, and
    // ready() calls it again.
    if (!controller()) return;
    const DeskState& state = controller()->state();
    local_->setOffline(deskNetBlock(state) == net::NetBlock::offline);
    const SettingsPrefs prefs = prefsNow();
    DeskNodeApi* node = services() ? services()->nodeApi() : nullptr;
    const QString current = currentOf(state, prefs);
    std::optional<node::NodeFailover> failover;
    // A typed node rules out a fail-over here just as in settingsNodeView(). The two tests must
    // stay alike, or the facts asked for would belong to a different node than the one described.
    if (!prefs.typedNode && failoverWatch_) failover = failoverWatch_->failover();
    // The node the page describes is the one asked.
    const QString subject = failover && !prefs.builtin ? failover->from : current;
    // askInfo() stores the address before it waits, so the rebuilds that happen meanwhile do not
    // ask a second time for the same node.
    if (!prefs.builtin && !subject.isEmpty() && subject != infoOf_) askInfo(subject);

    SettingsNodeInput in;
    in.state = &state;
    in.prefs = &prefs;
    in.demo = demo_;
    in.failover = failover;
    // While the built-in node is in use nothing is asked, and infoOf_ may still hold an earlier
    // address. Without this comparison the facts of that node would be shown for another.
    if (infoOf_ == subject) in.info = info_;
    if (node) in.local = node->state();
    view_ = settingsNodeView(l10n(), in);
    // The pickFailed demonstration shows the port note once as the page's error.
    if (demo_ == NodeDemo::pickFailed && !portNoteShown_ && error_.isEmpty() && services()) {
        // The flag outlives the error text: a later switch clears the error, and the note must not
        // come back with the next rebuild.
        portNoteShown_ = true;
        error_ = l10n().deskSetNodePortNote(services()->localApiPort());
    }

    // The rows: the known nodes with the typed one appended while it is not listed.
    std::vector<NodeServer> rows = state.nodes.value_or(std::vector<NodeServer>{});
    // The built-in node in use has its row of its own: an entry of its
    // address (added while its port moved there) is not listed as another
    // node. Another program's node on that port is listed while the built-in
    // node is not the one in use.
    if (view_.localRow && prefs.builtin && services())
        std::erase_if(rows,
                      [port = services()->localApiPort()](const NodeServer& n) { return builtInAddress(n.url, port); });
    // With nodes A and B listed and C typed and current, the panel gets A, B and C. Once C is in
    // the list itself, it is not appended again.
    if (typed_ && typed_->url == current &&
        std::none_of(rows.begin(), rows.end(), [&](const NodeServer& n) { return n.url == current; }))
        rows.push_back(*typed_);
    // The released version counts only when the facts are those of the current node. During a
    // fail-over they belong to the user's node, so none is passed on.
    const std::optional<QString> released =
        prefs.builtin ? std::nullopt : releasedOf(infoOf_ == current ? info_ : std::nullopt);
    panel_->setEntries(nodePanelRows(rows, released));
    // An empty value leaves the remote rows without a chosen one while the built-in node is in
    // use.
    panel_->setValue(prefs.builtin ? QString() : current);

    if (view_.card) {
        // The same choice as in settingsNodeView(). The two must agree, or the card and the status
        // would tell a different health.
        const ServiceHealth health = demo_ == NodeDemo::down ? ServiceHealth::down
                                     : state.status          ? state.status->nodeHealth
                                                             : ServiceHealth::checking;
        std::optional<SwitchTarget> target;
        // Another node is offered only when the status is at risk; otherwise the target stays
        // empty.
        if (view_.status.tone == NodeTone::risk) {
            DeskServerListController* listed = deskServerList(ServerKind::node);
            target = settingsNodeSwitchTarget(rows, current,
                                              listed ? listed->value() : std::optional<node::ServerList>{}, released);
        }
        // The card is about the current node, so facts about a node that was failed over from are
        // held back.
        card_->show(current, health, torOn(state), view_.subject == current ? in.info : std::nullopt, target,
                    clock()->now(), siteHost());
    }
    emit changed();
}

QCoro::Task<void> SettingsNodeModel::askInfo(QString address) {
    QPointer<SettingsNodeModel> self(this);
    // Address and facts change together before the wait: the old facts are dropped at once, and
    // the address later tells whether the answer is still wanted.
    infoOf_ = address;
    info_.reset();
    auto services = this->services();
    if (!services) co_return;
    auto checking = services->checkNode(address);
    std::optional<node::NodeInfo> info = co_await std::move(checking);
    // A late answer for a node no longer shown is dropped.
    if (!self || self->infoOf_ != address) co_return;
    // No answer is stored as none. As the address still matches, the node is not asked again until
    // infoOf_ is cleared or the subject changes.
    self->info_ = std::move(info);
    self->rebuild();
}

// Claims the page for one switch and clears the last error. False means another switch is running,
// and the caller must stop without calling endBusy(), which would end that other switch's busy
// state.
bool SettingsNodeModel::startBusy() {
    if (busy_) return false;
    busy_ = true;
    error_.clear();
    QPointer<SettingsNodeModel> self(this);
    // The limit frees the page when an answer takes too long. It does not cancel the switch, which
    // may still finish afterwards.
    busyTimer_ = clock()->callAfter(kBusyLimit, [self] {
        if (!self) return;
        self->busyTimer_ = 0;
        self->busy_ = false;
        emit self->changed();
    });
    emit changed();
    return true;
}

// Ends the busy state on success and failure alike; an empty text means success and leaves no
// error on the page.
void SettingsNodeModel::endBusy(QString error) {
    if (busyTimer_) clock()->cancel(busyTimer_);
    busyTimer_ = 0;
    busy_ = false;
    error_ = std::move(error);
    emit changed();
}

void SettingsNodeModel::pick(const QString& value) {
    if (busy_ || !controller()) return;
    if (value != kInternalNode) {
        useRemote(value);
        return;
    }
    // A failed built-in node would fail again as it is set up: its set-up opens instead.
    if (prefsNow().builtin && !view_.localFailed) {
        // The built-in node is already the choice, so an empty set-up answer is passed and the
        // stored consent and ports stay as they are.
        useBuiltIn({});
        return;
    }
    emit setupRequested();
}

QCoro::Task<void> SettingsNodeModel::useRemote(QString typed) {
    QPointer<SettingsNodeModel> self(this);
    QPointer<DeskController> controller(this->controller());
    if (!startBusy()) co_return;
    // The typed text is brought into address form first, because the list comparison, the check
    // and the switch all need the same spelling.
    const QString address = SetupModel::nodeUrlOf(typed);
    const auto& nodes = controller->state().nodes;
    // Settled before the first wait, while the reference into the controller's state is still
    // valid; the state may change during the check.
    const bool listed =
        nodes && std::any_of(nodes->begin(), nodes->end(), [&](const NodeServer& n) { return n.url == address; });
    auto services = this->services();
    auto checking = services->checkNode(address);
    const std::optional<node::NodeInfo> info = co_await std::move(checking);
    if (!self) co_return;
    if (!info || info->state == node::NodeHealthState::down) {
        // The wallet keeps its node.
        self->endBusy(self->l10n().deskSetNodePortNote(services->localApiPort()));
        co_return;
    }
    auto applying = applySwitch(controller->useNode(address), false);
    const bool applied = co_await std::move(applying);
    // On failure applySwitch() has already ended the busy state and set the error, so nothing is
    // left to do.
    if (!self || !applied) co_return;
    // Read again after the waits, so that preferences changed in the meantime are not overwritten
    // with old values.
    SettingsPrefs prefs = self->prefsNow();
    prefs.builtin = false;
    // A listed node needs no memory of its own. An unlisted one is remembered in the preferences
    // and as a row, or it would be missing from the panel.
    if (listed) {
        prefs.typedNode.reset();
        self->typed_.reset();
    } else {
        prefs.typedNode = address;
        self->typed_ = checkedEntry(address, *info);
    }
    self->endBusy();
    self->storePrefs(std::move(prefs));
}

// Shared last part of both kinds of switch. On true the busy state is still on and the caller must
// end it; on false it was ended here with the error text, or the model is gone.
QCoro::Task<bool> SettingsNodeModel::applySwitch(DeskTask<void> switching, bool builtin) {
    QPointer<SettingsNodeModel> self(this);
    auto services = this->services();
    auto switched = co_await std::move(switching);
    if (!self) co_return false;
    if (!switched) {
        self->endBusy(switched.error().text(self->l10n()));
        co_return false;
    }
    // The remembered choice follows what was applied; a store that fails is only logged.
    auto storing = services->setBuiltinChosen(builtin);
    auto stored = co_await std::move(storing);
    if (!self) co_return false;
    if (!stored) platform::logWarn(QStringLiteral("desk"), QStringLiteral("node page: the node choice was not stored"));
    co_return true;
}

void SettingsNodeModel::setupChosen(const QVariantMap& choice) {
    if (busy_ || !controller()) return;
    if (choice.value(QStringLiteral("how")).toString() == QLatin1String("existing")) {
        useRemote(choice.value(QStringLiteral("existingUrl")).toString());
        return;
    }
    // Every answer other than an existing node leads to the built-in node, first looking for chain
    // data that could be reused.
    afterReuse(choice);
}

QCoro::Task<void> SettingsNodeModel::afterReuse(QVariantMap choice) {
    QPointer<SettingsNodeModel> self(this);
    QPointer<DeskNodeApi> node = services()->nodeApi();
    if (node) {
        auto listing = node->chainDataCandidates();
        const std::vector<node::ChainDataInfo> found = co_await std::move(listing);
        if (!self) co_return;
        if (!found.empty()) {
            // The switch goes on once the question is answered.
            self->pendingChoice_ = choice;
            auto* reuse = new ReuseChainDataModel(node, self);
            reuse->setTexts(self->texts_);
            self->reuse_ = reuse;
            // Either answer goes on with the switch, so the flag is not looked at.
            connect(reuse, &ReuseChainDataModel::finished, self, [self](bool) {
                if (!self || !self->pendingChoice_) return;
                // Copied before dismissReuse(), which clears the pending choice.
                QVariantMap c = *self->pendingChoice_;
                self->dismissReuse();
                self->useBuiltIn(std::move(c));
            });
            reuse->load();
            emit self->changed();
            co_return;
        }
    }
    self->useBuiltIn(std::move(choice));
}

void SettingsNodeModel::reuseFromPanel() {
    DeskNodeApi* node = services() ? services()->nodeApi() : nullptr;
    // One question at a time. Opened from the panel it has no pending choice, so finishing it only
    // closes it and switches nothing.
    if (!node || reuse_) return;
    auto* reuse = new ReuseChainDataModel(node, this);
    reuse->setTexts(texts_);
    reuse_ = reuse;
    QPointer<SettingsNodeModel> self(this);
    connect(reuse, &ReuseChainDataModel::finished, this, [self](bool) {
        if (self) self->dismissReuse();
    });
    reuse->load();
    emit changed();
}

void SettingsNodeModel::openFolder(const QString& folder) { runOpen(folder); }

QCoro::Task<void> SettingsNodeModel::runOpen(QString folder) {
    QPointer<SettingsNodeModel> self(this);
    auto opening = transfer::openFolder(folder);
    const bool opened = co_await std::move(opening);
    // Success says nothing; a failure is told with the folder's path in the notice.
    if (!self || opened) co_return;
    emit notice(QStringLiteral("warn"), l10n().deskSetLnodeFolderNotOpened(), folder);
}

void SettingsNodeModel::dismissReuse() {
    pendingChoice_.reset();
    // Deleted later rather than at once, because this also runs from the question's own finished
    // signal, while that object is still in use.
    if (reuse_) reuse_->deleteLater();
    reuse_ = nullptr;
    emit changed();
}

// The order matters: consent, ports, move, preferences. A failure at one of the first three ends
// the switch with its error and leaves the preferences as they were, though steps already stored
// are not taken back.
QCoro::Task<void> SettingsNodeModel::useBuiltIn(QVariantMap choice) {
    QPointer<SettingsNodeModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    if (!startBusy()) co_return;
    if (!choice.isEmpty()) {
        // The fallback answer first, so the built-in node starts knowing it.
        const bool accepted = choice.value(QStringLiteral("useFallback")).toBool();
        const QDateTime answeredAt = clock()->now();
        auto consent = co_await services->setFallbackConsent(accepted, answeredAt);
        if (!self) co_return;
        if (!consent) {
            self->endBusy(consent.error().text(self->l10n()));
            co_return;
        }
        // Marked as answered only after the consent was stored, so a failed store does not count
        // as an answer.
        onboarding::OnbSession::shared().fallbackAnswered = true;
        const onboarding::LocalNodePorts ports{QString::number(choice.value(QStringLiteral("apiPort")).toInt()),
                                               QString::number(choice.value(QStringLiteral("p2pPort")).toInt())};
        // Ports that are not valid are passed over: the stored ones stay and the switch goes on.
        // Valid ones are written before the move, and a failed write stops it.
        if (ports.valid()) {
            if (auto host = settings::hostSettings()) {
                auto writing =
                    settings::writeHostSettings(settings::localNodePortValues(*host, *ports.api(), *ports.p2p()));
                auto written = co_await std::move(writing);
                if (!self) co_return;
                if (!written) {
                    self->endBusy(settingsErrorText(written.error()));
                    co_return;
                }
            }
        }
    }
    auto applying = applySwitch(onboarding::moveToBuiltInNode(*controller, *services), true);
    const bool applied = co_await std::move(applying);
    if (!self || !applied) co_return;
    SettingsPrefs prefs = self->prefsNow();
    prefs.builtin = true;
    prefs.typedNode.reset();
    self->typed_.reset();
    self->endBusy();
    self->storePrefs(std::move(prefs));
    emit self->notice(QStringLiteral("info"), self->l10n().deskSetNodeLocalInUse(),
                      self->l10n().deskSetNodeLocalInUseText());
}

// Tests an address for the panel and adds the node without switching to it. An empty optional
// means it was added, a text is the reason to show, and the error value is returned when the model
// or controller is gone.
QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> SettingsNodeModel::testNode(QString address) {
    QPointer<SettingsNodeModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    // Nothing can be asked while the traffic waits for Tor.
    if (net::torOnlyWaiting()) co_return std::optional<QString>(l10n().deskSlTorWait());
    const QString url = SetupModel::nodeUrlOf(address);
    auto checking = services->checkNode(url);
    const std::optional<node::NodeInfo> info = co_await std::move(checking);
    if (!self || !controller) co_return std::unexpected(DeskNodeError{});
    if (!info || info->state == node::NodeHealthState::down)
        co_return std::optional<QString>(self->l10n().deskSlNodeNoAnswer());
    // Only a node that answered gets this far; one that is still syncing may be added as well.
    auto adding = controller->addNode(checkedEntry(url, *info));
    auto added = co_await std::move(adding);
    if (!self) co_return std::unexpected(DeskNodeError{});
    if (!added) co_return std::optional<QString>(added.error().text(self->l10n()));
    co_return std::optional<QString>{};
}

void SettingsNodeModel::setMine(bool on) {
    SettingsPrefs prefs = prefsNow();
    // Nothing happens without a node to describe or when the mark already stands as asked, which
    // spares a needless store and a new check.
    if (view_.subject.isEmpty() || prefs.mineNodes.contains(view_.subject) == on) return;
    QSet<QString> next = prefs.mineNodes;
    if (on)
        next.insert(view_.subject);
    else
        next.remove(view_.subject);
    prefs.mineNodes = std::move(next);
    // The node is asked again as the user's own.
    infoOf_.clear();
    storePrefs(std::move(prefs));
}

}  // namespace korvo::app::desk
