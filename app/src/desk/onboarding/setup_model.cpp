#include "setup_model.hpp"

#include <QUrl>

#include <algorithm>

#include "desk_server_lists.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node_views.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::desk::onboarding {

SetupModel::SetupModel(QObject* parent)
    : OnbModel(parent),
      nodePanel_(new ServerListPanelModel(ServerKind::node, nullptr, this)),
      relayPanel_(new ServerListPanelModel(ServerKind::relay, nullptr, this)),
      localStep_(new LocalNodeStepModel(this)) {
    connect(localStep_, &LocalNodeStepModel::changed, this, &SetupModel::changed);
    connect(nodePanel_, &ServerListPanelModel::picked, this, [this](const QString& a) { pickNode(a); });
    connect(relayPanel_, &ServerListPanelModel::picked, this, [this](const QString& a) { setRelay(a); });
}

namespace {
QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> untested() {
    co_return std::unexpected(DeskNodeError{});
}
}  // namespace

QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> SetupModel::testNode(QString url) {
    QPointer<SetupModel> self(this);
    const AppLocalizations& l = nodePanel_->textsObject() ? *nodePanel_->textsObject() : AppLocalizations::english();
    // Nothing can be asked while the traffic waits for Tor.
    if (net::torOnlyWaiting()) co_return std::optional<QString>(l.deskSlTorWait());
    auto services = this->services();
    auto checking = services->checkNode(url);
    const std::optional<node::NodeInfo> info = co_await std::move(checking);
    if (!self || !info) co_return std::unexpected(DeskNodeError{});
    if (info->state == node::NodeHealthState::down) co_return std::optional<QString>(l.deskSlNodeNoAnswer());
    co_return std::optional<QString>{};
}

QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> SetupModel::testRelay(QString text) {
    QPointer<SetupModel> self(this);
    const AppLocalizations& l = relayPanel_->textsObject() ? *relayPanel_->textsObject() : AppLocalizations::english();
    const auto relay = net::MuraboxRelay::parse(text);
    if (!relay) co_return std::optional<QString>(l.slNotAnAddress());
    auto services = this->services();
    auto probing = services->relayReachable(*relay);
    const auto reached = co_await std::move(probing);
    if (!self) co_return std::unexpected(DeskNodeError{});
    if (!reached) co_return std::optional<QString>(l.deskSlTorWait());
    if (!*reached) co_return std::optional<QString>(l.slRelayNoAnswer());
    co_return std::optional<QString>{};
}

void SetupModel::updatePanels() {
    const auto ownTyped = [](ServerKind kind, std::vector<PanelEntry>& rows) {
        DeskServerListController* list = deskServerList(kind);
        if (!list || !list->value()) return;
        for (const QString& s : list->value()->servers) {
            if (!list->value()->own.contains(node::serverKeyOf(kind, s))) continue;
            const bool shown = std::any_of(rows.begin(), rows.end(), [&](const PanelEntry& e) {
                return node::sameServer(kind, e.server.address, s);
            });
            if (shown) continue;
            PanelEntry e = bareEntry(kind, s);
            e.own = true;
            rows.push_back(e);
        }
    };
    std::vector<PanelEntry> nodeRows = nodes_ ? nodePanelRows(*nodes_) : std::vector<PanelEntry>{};
    if (nodes_) ownTyped(ServerKind::node, nodeRows);
    nodePanel_->setEntries(std::move(nodeRows));
    nodePanel_->setValue(picked_);

    QString shippedRelay;
    if (const auto shipped = node::shippedServers(ServerKind::relay); shipped && !shipped->isEmpty())
        if (const auto r = net::MuraboxRelay::parse(shipped->front())) shippedRelay = r->host;
    std::vector<PanelEntry> relayRows = relays_ ? relayPanelRows(*relays_, shippedRelay) : std::vector<PanelEntry>{};
    ownTyped(ServerKind::relay, relayRows);
    const bool hasCurrent = std::any_of(relayRows.begin(), relayRows.end(),
                                        [&](const PanelEntry& e) { return e.server.address == relay_; });
    if (!hasCurrent && !relay_.isEmpty()) relayRows.push_back(bareEntry(ServerKind::relay, relay_));
    relayPanel_->setEntries(std::move(relayRows));
    relayPanel_->setValue(relay_);
}

SetupModel::~SetupModel() {
    disconnect(changes_);
    if (settleTimer_) clock()->cancel(settleTimer_);
}

QString SetupModel::nodeUrlOf(const QString& address) { return net::nodeUrlOf(address); }

QString SetupModel::hostOf(const QString& address) {
    QString a = address;
    if (a.startsWith(QLatin1String("http://")))
        a = a.mid(7);
    else if (a.startsWith(QLatin1String("https://")))
        a = a.mid(8);
    while (a.endsWith(QLatin1Char('/'))) a.chop(1);
    return a;
}

void SetupModel::setArg(const QVariant& arg) {
    arg_ = arg;
    if (argKind(arg) == QLatin1String("setupFirstRun")) {
        const QVariantMap m = arg.toMap();
        first_ = true;
        added_ = m.value(QStringLiteral("added")).toMap();
        hasOthers_ = m.value(QStringLiteral("hasOtherWallets")).toBool();
        resumed_ = m.value(QStringLiteral("resumed")).toBool();
    } else if (arg.typeId() == QMetaType::QString) {
        startStep_ = arg.toString();
    }
    emit changed();
}

QStringList SetupModel::steps() const {
    QStringList s;
    if (!first_) s << QStringLiteral("prefs");
    s << QStringLiteral("node") << QStringLiteral("murabox") << QStringLiteral("review");
    return s;
}

int SetupModel::railIndex() const {
    return int(steps().indexOf(step_ == QLatin1String("local") ? QStringLiteral("node") : step_));
}

void SetupModel::ready() {
    QPointer<SetupModel> self(this);
    rerun_ = nav()->canBack();
    wasBuiltin_ = services()->builtinChosen();
    const QStringList list = steps();
    step_ = startStep_ == QLatin1String("local") || list.contains(startStep_) ? startStep_ : list.front();
    local_ = startStep_ == QLatin1String("local");
    const auto& state = controller()->state();
    if (state.status) {
        startRelay_ = relayLabel(state.status->relay);
        relay_ = startRelay_;
    }
    if (first_ && hasOthers_) {
        settled_ = true;
        local_ = wasBuiltin_;
        if (!wasBuiltin_ && state.status && !state.status->node.url.isEmpty()) picked_ = state.status->node.url;
    } else if (!first_) {
        if (!list.contains(startStep_) && startStep_ != QLatin1String("local")) local_ = wasBuiltin_;
        if (!wasBuiltin_ && state.status) picked_ = state.status->node.url;
    }
    nodePanel_->setClock(clock());
    relayPanel_->setClock(clock());
    for (ServerListPanelModel* panel : {nodePanel_, relayPanel_}) {
        DeskServerListController* list = deskServerList(panel->kind());
        panel->setList(list);
        if (list) connect(list, &DeskServerListController::valueChanged, this, &SetupModel::updatePanels);
    }
    nodePanel_->setTest([self](QString url) { return self ? self->testNode(std::move(url)) : untested(); });
    relayPanel_->setTest([self](QString text) { return self ? self->testRelay(std::move(text)) : untested(); });
    if (state.nodes) setNodes(*state.nodes);
    updatePanels();
    changes_ = connect(&api()->events, &DeskEvents::changes, this, &SetupModel::onChanges);
    loadNodes();
    loadRelays();
    localStep_->start(services());
    ports_ = new LocalNodePortsModel(services()->nodeApi(), &texts(), this);
    connect(ports_, &LocalNodePortsModel::changed, this, &SetupModel::changed);
    // The port fields speak the catalogue the page hands the panels.
    connect(nodePanel_, &ServerListPanelModel::changed, ports_,
            [this, spoken = std::make_shared<const AppLocalizations*>(&texts())] {
                if (*spoken == &texts()) return;
                *spoken = &texts();
                ports_->setTexts(*spoken);
            });
    // The review's folder row follows the node's state.
    if (auto* node = services()->nodeApi()) {
        node_ = node;
        connect(node, &DeskNodeApi::stateChanged, this, &SetupModel::changed);
    }
    emit changed();
}

void SetupModel::onChanges() {
    if (settleTimer_) clock()->cancel(settleTimer_);
    QPointer<SetupModel> self(this);
    settleTimer_ = clock()->callAfter(kSettle, [self] {
        if (!self) return;
        self->settleTimer_ = 0;
        self->loadNodes();
    });
}

QCoro::Task<void> SetupModel::loadNodes() {
    QPointer<SetupModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return;
    auto list = co_await api->nodes.nodes();
    if (!self || !list) co_return;
    setNodes(*list);
}

QCoro::Task<void> SetupModel::loadRelays() {
    QPointer<SetupModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return;
    auto list = co_await api->receiving.muraboxes();
    if (!self || !list) co_return;
    relays_ = *list;
    if (relay_.isEmpty() && !list->empty()) {
        startRelay_ = relayLabel(list->front());
        relay_ = startRelay_;
    }
    updatePanels();
    emit changed();
}

void SetupModel::setNodes(std::vector<NodeServer> nodes) {
    // The settings' shipped first node is the built-in node's own address: the
    // local card offers it, never the remote list. A node on this computer the
    // user added stays.
    std::erase_if(nodes, [](const NodeServer& n) { return !n.own && net::isLoopbackUrl(QUrl(n.url)); });
    nodes_ = std::move(nodes);
    preselect();
    updatePanels();
    emit changed();
}

void SetupModel::preselect() {
    if (settled_ || rerun_ || !nodes_) return;
    std::vector<const NodeServer*> rows;
    for (const auto& n : *nodes_)
        if (!n.own && n.health == ServiceHealth::ok) rows.push_back(&n);
    std::stable_sort(rows.begin(), rows.end(), [](const NodeServer* a, const NodeServer* b) {
        const int la = a->latencyMs.value_or(INT_MAX), lb = b->latencyMs.value_or(INT_MAX);
        return la < lb;
    });
    picked_ = rows.empty() ? QString() : rows.front()->url;
}

QVariantList SetupModel::nodes() const {
    QVariantList rows;
    if (!nodes_) return rows;
    for (const auto& n : *nodes_)
        rows.append(QVariantMap{{QStringLiteral("url"), n.url},
                                {QStringLiteral("name"), n.label.value_or(n.name)},
                                {QStringLiteral("host"), hostOf(n.url)},
                                {QStringLiteral("health"), serviceHealthName(n.health)},
                                {QStringLiteral("latency"), n.latencyMs.value_or(-1)},
                                {QStringLiteral("own"), n.own}});
    return rows;
}

bool SetupModel::noNodeAnswers() const {
    if (local_ || !picked_.isEmpty() || !nodes_ || nodes_->empty()) return false;
    return std::all_of(nodes_->begin(), nodes_->end(),
                       [](const NodeServer& n) { return n.health == ServiceHealth::down; });
}

QVariantList SetupModel::relays() const {
    QVariantList rows;
    bool hasCurrent = false;
    if (relays_)
        for (const auto& r : *relays_) {
            const QString label = relayLabel(r);
            hasCurrent = hasCurrent || label == relay_;
            rows.append(
                QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("health"), serviceHealthName(r.health)}});
        }
    if (!hasCurrent && !relay_.isEmpty())
        rows.append(
            QVariantMap{{QStringLiteral("label"), relay_}, {QStringLiteral("health"), QStringLiteral("checking")}});
    return rows;
}

void SetupModel::setLocal(bool on) {
    if (saving_ || advancing_) return;
    local_ = on;
    emit changed();
}

void SetupModel::pickNode(const QString& address) {
    settled_ = true;
    picked_ = nodeUrlOf(address);
    local_ = false;
    nodePanel_->setValue(picked_);
    emit changed();
}

void SetupModel::setRelay(const QString& label) {
    relay_ = label;
    updatePanels();
    emit changed();
}

void SetupModel::setRelayOn(bool on) {
    relayOn_ = on;
    emit changed();
}

void SetupModel::setLanguage(const QString& code) {
    language_ = code;
    emit changed();
}

bool SetupModel::canContinue() const {
    if (saving_ || advancing_ || asking_ || reuse_) return false;
    if (step_ == QLatin1String("node")) return local_ || !picked_.isEmpty();
    if (step_ == QLatin1String("local")) {
        if (localStep_->how() == QLatin1String("bundled")) return !ports_ || (ports_->valid() && !ports_->busy());
        return localStep_->existingReady();
    }
    return true;
}

QCoro::Task<bool> SetupModel::portsFree() {
    QPointer<SetupModel> self(this);
    QPointer<LocalNodePortsModel> ports(ports_);
    if (!ports) co_return true;
    const bool wasAdvancing = advancing_;
    advancing_ = true;
    emit changed();
    auto checking = ports->checkNow();
    co_await std::move(checking);
    if (!self || !ports) co_return false;
    // Taken is what the check found: a check that could not run takes nothing.
    const bool free = !ports->anyTaken();
    advancing_ = wasAdvancing;
    if (!free) {
        step_ = QStringLiteral("local");
        portsShown_ = true;
    }
    emit changed();
    co_return free;
}

QCoro::Task<void> SetupModel::leaveLocalStep() {
    QPointer<SetupModel> self(this);
    auto checking = portsFree();
    const bool free = co_await std::move(checking);
    if (!self || !free) co_return;
    step_ = QStringLiteral("murabox");
    emit changed();
}

void SetupModel::continueStep() {
    if (!canContinue()) return;
    if (step_ == QLatin1String("review")) {
        save();
    } else if (step_ == QLatin1String("node")) {
        if (local_) {
            step_ = QStringLiteral("local");
            localStep_->markChosen();
            emit changed();
        } else {
            runAdvance();
        }
    } else if (step_ == QLatin1String("local")) {
        if (localStep_->how() == QLatin1String("bundled")) {
            leaveLocalStep();
        } else {
            step_ = QStringLiteral("murabox");
            emit changed();
        }
    } else {
        const QStringList list = steps();
        const auto i = list.indexOf(step_);
        if (i >= 0 && i + 1 < list.size()) step_ = list[i + 1];
        emit changed();
    }
}

QCoro::Task<void> SetupModel::runAdvance() {
    QPointer<SetupModel> self(this);
    advancing_ = true;
    emit changed();
    const DeskClockPtr deskClock = clock();
    co_await deskClock->sleep(kAdvance);
    if (!self) co_return;
    advancing_ = false;
    step_ = QStringLiteral("murabox");
    emit changed();
}

void SetupModel::back() {
    if (saving_ || advancing_) return;
    if (step_ == QLatin1String("local")) {
        step_ = QStringLiteral("node");
    } else {
        const QStringList list = steps();
        const auto i = list.indexOf(step_);
        if (i > 0) step_ = list[i - 1];
    }
    emit changed();
}

void SetupModel::goTo(const QString& step) {
    if (saving_ || advancing_) return;
    if (step != QLatin1String("local") && !steps().contains(step)) return;
    step_ = step;
    emit changed();
}

QString SetupModel::nodeKind() const {
    if (!local_) return QStringLiteral("remote");
    if (localStep_->chosen() && localStep_->how() == QLatin1String("existing")) return QStringLiteral("existing");
    return QStringLiteral("bundled");
}

QString SetupModel::existingHost() const {
    return hostOf(localStep_->probe() ? localStep_->probe()->url : localStep_->existingText());
}

QString SetupModel::dataFolder() const {
    if (auto* node = node_.data())
        if (auto state = node->state(); state && !state->folder.isEmpty()) return state->folder;
    return QStringLiteral("~/.mura_cash_desktop/node");
}

QString SetupModel::nodeInUse() const {
    const auto& s = controller()->state().status;
    return s ? s->node.url : QString();
}

QString SetupModel::relayInUse() const {
    const auto& s = controller()->state().status;
    return s ? relayLabel(s->relay) : QString();
}

void SetupModel::save() {
    if (saving_ || asking_ || reuse_ || !controller() || !nav()) return;
    runSave();
}

void SetupModel::openReuse(DeskNodeApi* node) {
    closeReuse();
    auto* reuse = new ReuseChainDataModel(node, this);
    reuse_ = reuse;
    connect(reuse, &ReuseChainDataModel::finished, this, [this](bool) {
        // The dialog applied what the user chose; the save goes on.
        reuseAnswered_ = true;
        closeReuse();
        emit changed();
        save();
    });
    reuse->load();
}

void SetupModel::closeReuse() {
    if (reuse_) reuse_->deleteLater();
    reuse_ = nullptr;
}

void SetupModel::dismissReuse() {
    if (!reuse_) return;
    closeReuse();
    emit changed();
}

namespace {

/// What a save applies, copied from the screen when the save starts: the
/// switches run to their end, or are taken back, even when the screen is
/// closed meanwhile, and nothing of the screen is read after the first wait.
struct SetupPlan {
    bool first{false};
    bool builtin{false};
    bool wasBuiltin{false};
    bool useFallback{false};
    QDateTime at;
    /// The settings with the chosen language (reruns); none on a first run.
    std::optional<DeskSettings> settings;
    /// The node to use when the built-in node is not chosen; empty for none.
    QString nodeAddress;
    /// The relay to receive through; empty when receiving is off.
    QString relay;
    /// The built-in node's API and P2P ports, when they differ from the settings'.
    std::optional<std::pair<int, int>> ports;
};

/// How a save ended: the failure, and what stays stored after it.
struct SetupOutcome {
    std::optional<DeskError> error;
    /// "language", "node", "relay", "receiving".
    QStringList saved;
};

DeskError controllerGone() {
    return DeskError::l10n([](const AppLocalizations& l) { return l.deskErrSomethingWrong(); });
}

/// Puts the wallet back on the node it used before the save. Gives false
/// when it could not.
QCoro::Task<bool> nodeBack(QPointer<DeskController> controller, std::shared_ptr<OnbServices> services, bool wasBuiltin,
                           QString previous) {
    if (!controller) co_return false;
    if (wasBuiltin) {
        auto switching = moveToBuiltInNode(*controller, *services);
        const auto back = co_await std::move(switching);
        co_return back.has_value();
    }
    if (previous.isEmpty()) co_return false;
    auto switching = controller->useNode(previous);
    const auto back = co_await std::move(switching);
    co_return back.has_value();
}

QCoro::Task<bool> relayBack(QPointer<DeskController> controller, QString previous) {
    if (!controller || previous.isEmpty()) co_return false;
    auto switching = controller->useMurabox(previous);
    const auto back = co_await std::move(switching);
    co_return back.has_value();
}

/// Applies a save in its fixed order. A failure takes back the node and relay
/// switches and the built-in node preference made before it, so that either the
/// whole choice holds or none of it; what cannot be taken back is named as saved.
/// The outcome is written into `outcome` (a record of the caller's, not a task value).
QCoro::Task<void> applySetup(SetupPlan plan, QPointer<DeskController> controller, std::shared_ptr<OnbServices> services,
                             std::shared_ptr<SetupOutcome> outcome) {
    SetupOutcome& out = *outcome;
    const bool listening = !plan.relay.isEmpty();

    // The answer on the local node step: a public node while the built-in node syncs, or none.
    if (plan.builtin) {
        auto storing = services->setFallbackConsent(plan.useFallback, plan.at);
        const auto consent = co_await std::move(storing);
        if (!consent) {
            out.error = consent.error();
            co_return;
        }
        OnbSession::shared().fallbackAnswered = true;
    }

    if (plan.settings) {
        if (!controller) {
            out.error = controllerGone();
            co_return;
        }
        auto saving = controller->saveSettings(*plan.settings);
        const auto saved = co_await std::move(saving);
        if (!saved) {
            out.error = saved.error();
            co_return;
        }
        out.saved << QStringLiteral("language");
    }
    if (!controller) {
        out.error = controllerGone();
        co_return;
    }

    // The node and relay in use before the save, to take them back.
    std::optional<ServiceStatus> before = controller->state().status;
    if (!before) {
        auto reading = controller->api().nodes.status();
        const auto status = co_await std::move(reading);
        if (status) before = *status;
    }
    const QString previousNode = before ? before->node.url : QString();
    const QString previousRelay = before ? relayLabel(before->relay) : QString();
    bool nodeSwitched = false;
    bool relaySwitched = false;
    bool prefStored = false;

    if (!controller) out.error = controllerGone();
    if (!out.error && plan.builtin && plan.ports) {
        // The node starts on the ports chosen on the local step.
        bool written = false;
        if (auto host = settings::hostSettings()) {
            auto writing = settings::writeHostSettings(
                settings::localNodePortValues(*host, plan.ports->first, plan.ports->second));
            written = (co_await std::move(writing)).has_value();
        }
        if (!written) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: the local node's ports not saved"));
            out.error = DeskError::l10n([](const AppLocalizations& l) { return l.deskErrSettingsNotSaved(); });
        }
    }
    if (!out.error && plan.builtin && !plan.wasBuiltin) {
        auto switching = moveToBuiltInNode(*controller, *services);
        const auto r = co_await std::move(switching);
        if (r)
            nodeSwitched = true;
        else
            out.error = r.error();
    } else if (!out.error && !plan.builtin && !plan.nodeAddress.isEmpty() &&
               (plan.wasBuiltin || plan.nodeAddress != previousNode)) {
        auto switching = controller->useNode(plan.nodeAddress);
        const auto r = co_await std::move(switching);
        if (r)
            nodeSwitched = true;
        else
            out.error = r.error();
    }

    if (!out.error && !controller) out.error = controllerGone();
    if (!out.error && listening && plan.relay != previousRelay) {
        auto switching = controller->useMurabox(plan.relay);
        const auto r = co_await std::move(switching);
        if (r)
            relaySwitched = true;
        else
            out.error = r.error();
    }

    // The remembered choices follow only what was applied.
    if (!out.error) {
        auto storing = services->setBuiltinChosen(plan.builtin);
        const auto r = co_await std::move(storing);
        if (r)
            prefStored = plan.builtin != plan.wasBuiltin;
        else
            out.error = r.error();
    }
    if (!out.error) {
        auto storing = services->setRelayOnStart(listening);
        const auto r = co_await std::move(storing);
        if (r)
            out.saved << QStringLiteral("receiving");
        else
            out.error = r.error();
    }
    if (!out.error && !plan.first) {
        if (!controller) {
            out.error = controllerGone();
        } else {
            auto setting = controller->setListening(listening);
            const auto r = co_await std::move(setting);
            if (!r) out.error = r.error();
        }
    }

    if (!out.error) {
        if (!plan.first && controller) {
            auto refreshing = controller->refresh();
            (void)co_await std::move(refreshing);
        }
        co_return;
    }

    // Taken back in the reverse order.
    if (relaySwitched) {
        auto undoing = relayBack(controller, previousRelay);
        const bool back = co_await std::move(undoing);
        if (!back) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: relay switch not taken back"));
            out.saved << QStringLiteral("relay");
        }
    }
    if (nodeSwitched) {
        auto undoing = nodeBack(controller, services, plan.wasBuiltin, previousNode);
        const bool back = co_await std::move(undoing);
        if (!back) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: node switch not taken back"));
            out.saved << QStringLiteral("node");
        }
    }
    if (prefStored) {
        auto storing = services->setBuiltinChosen(plan.wasBuiltin);
        const auto r = co_await std::move(storing);
        if (!r && !out.saved.contains(QStringLiteral("node"))) out.saved << QStringLiteral("node");
    }
    co_return;
}

}  // namespace

QCoro::Task<void> SetupModel::runSave() {
    QPointer<SetupModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    const bool builtin = local_ && nodeKind() == QLatin1String("bundled");
    // A port another program holds is told on the local step with a free
    // port to take instead: saving again could not help.
    if (builtin && !wasBuiltin_) {
        auto checking = portsFree();
        const bool free = co_await std::move(checking);
        if (!self || !free) co_return;
    }
    // Chain data another node left here is offered before anything is stored.
    if (builtin && !wasBuiltin_ && !reuseAnswered_) {
        if (QPointer<DeskNodeApi> node = services->nodeApi()) {
            asking_ = true;
            emit changed();
            auto listing = node->chainDataCandidates();
            const std::vector<node::ChainDataInfo> found = co_await std::move(listing);
            if (!self) co_return;
            asking_ = false;
            if (!found.empty()) {
                openReuse(node);
                emit changed();
                co_return;
            }
            emit changed();
        }
    }
    if (!controller) co_return;
    saving_ = true;
    saveError_.reset();
    savedParts_.clear();
    emit changed();

    SetupPlan plan;
    plan.first = first_;
    plan.builtin = builtin;
    plan.wasBuiltin = wasBuiltin_;
    plan.useFallback = localStep_->useFallback();
    plan.at = clock()->now();
    if (steps().contains(QStringLiteral("prefs"))) {
        DeskSettings settings = controller->state().settings;
        settings.language = language_.isEmpty() ? std::nullopt : std::optional<QString>(language_);
        plan.settings = std::move(settings);
    }
    if (!builtin)
        plan.nodeAddress =
            local_ ? (localStep_->probe() ? localStep_->probe()->url : nodeUrlOf(localStep_->existingText())) : picked_;
    plan.relay = relayOn_ ? relay_ : QString();
    if (builtin && ports_ && ports_->valid() && !(ports_->ports() == LocalNodePorts::fromSettings()))
        plan.ports = std::pair{*ports_->ports().api(), *ports_->ports().p2p()};

    auto outcome = std::make_shared<SetupOutcome>();
    auto applying = applySetup(std::move(plan), controller, services, outcome);
    co_await std::move(applying);
    if (!self) co_return;
    if (outcome->error) {
        // Another program took a port meanwhile: the local step offers a free one.
        if (builtin && !wasBuiltin_) {
            auto checking = portsFree();
            const bool free = co_await std::move(checking);
            if (!self) co_return;
            if (!free) {
                saving_ = false;
                savedParts_.clear();
                saveError_.reset();
                emit changed();
                co_return;
            }
        }
        savedParts_ = outcome->saved;
        failed(*outcome->error);
        co_return;
    }

    const QString id = added_.value(QStringLiteral("walletId")).toString();
    if (first_ && !id.isEmpty()) {
        auto clearing = clearMark(id);
        const bool up = co_await std::move(clearing);
        if (!up) co_return;
    }
    leave();
}

void SetupModel::leave() {
    // Without navigation the screen stays: it must not stay busy.
    if (!nav()) {
        saving_ = false;
        emit changed();
        return;
    }
    if (first_)
        nav()->reset(DeskRoute::unlock, added_);
    else
        nav()->reset(DeskRoute::overview);
}

const AppLocalizations& SetupModel::texts() const {
    // The page hands its catalogue to the panels; the model speaks with it too.
    return nodePanel_->textsObject() ? *nodePanel_->textsObject() : AppLocalizations::english();
}

QString SetupModel::saveError() const { return saveError_ ? saveError_->text(texts()) : QString(); }

QString SetupModel::saveErrorIn(AppLocalizations* l) const {
    if (!saveError_) return {};
    return saveError_->text(l ? *l : texts());
}

void SetupModel::failed(const DeskError& error) {
    platform::logWarn(QStringLiteral("desk"),
                      QStringLiteral("setup not saved%1: DeskError: %2")
                          .arg(first_ ? QStringLiteral(" (first run)") : QString(), error.logText()));
    saving_ = false;
    savedParts_.removeDuplicates();
    saveError_ = error;
    emit changed();
    if (!first_) emit toast(QStringLiteral("risk"), QStringLiteral("deskOnbNotSaved"), error.text(texts()));
}

QCoro::Task<bool> SetupModel::clearMark(QString walletId) {
    QPointer<SetupModel> self(this);
    auto services = this->services();
    OnbSession::shared().setupSkipped.insert(walletId);
    auto clearing = services->setSetupPending(walletId, false);
    const auto r = co_await std::move(clearing);
    if (!self) co_return false;
    if (!r) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup mark not cleared: DeskError"));
        emit toast(QStringLiteral("warn"), QStringLiteral("deskSetupMarkNotCleared"), noStop(r.error().text(texts())));
    }
    co_return true;
}

void SetupModel::skip() {
    if (!first_ || saving_ || advancing_ || !nav()) return;
    runSkip();
}

QCoro::Task<void> SetupModel::runSkip() {
    QPointer<SetupModel> self(this);
    saving_ = true;
    emit changed();
    const QString id = added_.value(QStringLiteral("walletId")).toString();
    if (!id.isEmpty()) {
        auto clearing = clearMark(id);
        const bool up = co_await std::move(clearing);
        if (!up) co_return;
    }
    leave();
}

QString SetupModel::statusHost() const { return settings::statusSiteHost().value_or(QString()); }

}  // namespace korvo::app::desk::onboarding
