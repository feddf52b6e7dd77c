/*
 * Runs the setup of node and relay, either as the first run after a wallet was added or later from
 * the settings in use. ready() takes the starting values from the controller's state, fills both
 * server panels and begins loading fresh lists, which later replace the rows without overriding
 * what the user picked. The step methods move through preferences, node, relay and review, with
 * the local node step as a side branch of the node step. saving_, advancing_, asking_ and reuse_
 * hold back actions that must not overlap. Coroutines check a QPointer to the model after waiting,
 * before they touch it again.
 */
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
    // Picks made in the panels go through the same methods as picks from the page, so the flags
    // and the panels stay in step.
    connect(nodePanel_, &ServerListPanelModel::picked, this, [this](const QString& a) { pickNode(a); });
    connect(relayPanel_, &ServerListPanelModel::picked, this, [this](const QString& a) { setRelay(a); });
}

namespace {
// Stands in for a test when the model is already gone. It has the same result type as the real
// tests and reports an error, not a pass.
QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> untested() {
    co_return std::unexpected(DeskNodeError{});
}
}  // namespace

// The result has three forms: a text is the problem to show, an empty optional means the node
// passed, and an error means that no verdict was reached.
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

// Text that does not parse as a relay is refused before any connection is tried. The probe then
// answers in three ways: no value means the traffic still waits for Tor, false means no answer,
// and true passes.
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

// Rebuilds the rows of both panels from the loaded lists, the user's own servers and the current
// picks. It must run after any change to these, because the panels hold copies.
void SetupModel::updatePanels() {
    const auto ownTyped = [](ServerKind kind, std::vector<PanelEntry>& rows) {
        DeskServerListController* list = deskServerList(kind);
        if (!list || !list->value()) return;
        for (const QString& s : list->value()->servers) {
            // Only servers marked as the user's own are added. They are compared with sameServer
            // and not as text, so an address already listed in another spelling gets no second
            // row.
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
    // Stays empty when there is no shipped relay or the first one does not parse.
    if (const auto shipped = node::shippedServers(ServerKind::relay); shipped && !shipped->isEmpty())
        if (const auto r = net::MuraboxRelay::parse(shipped->front())) shippedRelay = r->host;
    std::vector<PanelEntry> relayRows = relays_ ? relayPanelRows(*relays_, shippedRelay) : std::vector<PanelEntry>{};
    ownTyped(ServerKind::relay, relayRows);
    const bool hasCurrent = std::any_of(relayRows.begin(), relayRows.end(),
                                        [&](const PanelEntry& e) { return e.server.address == relay_; });
    // The relay in use may be missing from every list; a row of its own keeps the panel's value
    // visible. An empty relay_ adds no row.
    if (!hasCurrent && !relay_.isEmpty()) relayRows.push_back(bareEntry(ServerKind::relay, relay_));
    relayPanel_->setEntries(std::move(relayRows));
    relayPanel_->setValue(relay_);
}

SetupModel::~SetupModel() {
    disconnect(changes_);
    // The clock holds the pending callback, so it is cancelled there when the model goes.
    if (settleTimer_) clock()->cancel(settleTimer_);
}

QString SetupModel::nodeUrlOf(const QString& address) { return net::nodeUrlOf(address); }

QString SetupModel::hostOf(const QString& address) { return net::nodeAddressShown(address); }

// A first-run map describes the added wallet, while a plain string names the step to start at:
// "review" opens the setup on its last step. Other arguments are only stored.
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

// The first run has node, murabox and review; a later run begins with prefs. "local" is left out
// because it is a detour from the node step.
QStringList SetupModel::steps() const {
    QStringList s;
    if (!first_) s << QStringLiteral("prefs");
    s << QStringLiteral("node") << QStringLiteral("murabox") << QStringLiteral("review");
    return s;
}

// The local step shares the node's place: index 0 in the first run and 1 in a later one, where
// prefs comes first.
int SetupModel::railIndex() const {
    return int(steps().indexOf(step_ == QLatin1String("local") ? QStringLiteral("node") : step_));
}

void SetupModel::ready() {
    QPointer<SetupModel> self(this);
    // With a page to go back to, preselect() leaves the node choice alone.
    rerun_ = nav()->canBack();
    wasBuiltin_ = services()->builtinChosen();
    const QStringList list = steps();
    // An empty or unknown start step falls back to the first of the list, which is "node" in the
    // first run and "prefs" otherwise.
    step_ = startStep_ == QLatin1String("local") || list.contains(startStep_) ? startStep_ : list.front();
    local_ = startStep_ == QLatin1String("local");
    if (local_) localStep_->markChosen();
    const auto& state = controller()->state();
    if (state.status) {
        // startRelay_ keeps the relay as first shown, so that readInUse() can tell later whether
        // the user has changed it.
        startRelay_ = relayLabel(state.status->relay);
        relay_ = startRelay_;
    } else if (const auto host = settings::hostSettings(); host && !host->muraboxUse().isEmpty()) {
        // No status read yet (a wallet just made): the relay the settings
        // name, not the first of the offered list, which is the shipped one.
        startRelay_ = host->muraboxUse();
        relay_ = startRelay_;
    }
    if (first_ && hasOthers_) {
        // Other wallets already use a node, so the choice starts from that one and preselect()
        // must not replace it with the fastest.
        settled_ = true;
        local_ = wasBuiltin_;
        if (!wasBuiltin_ && state.status && !state.status->node.url.isEmpty()) picked_ = state.status->node.url;
        readInUse();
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
    // The panel may ask for a test later, so the lambda holds a guarded pointer and gives an error
    // result once the model is gone.
    nodePanel_->setTest([self](QString url) { return self ? self->testNode(std::move(url)) : untested(); });
    relayPanel_->setTest([self](QString text) { return self ? self->testRelay(std::move(text)) : untested(); });
    if (state.nodes) setNodes(*state.nodes);
    // setNodes() does this as well, but it runs only when the state already has nodes. Without
    // this call the relay panel would have to wait for a load.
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
                // The panel emits changed for other reasons too, so the texts are passed on only
                // when the catalogue is a different one.
                if (*spoken == &texts()) return;
                *spoken = &texts();
                ports_->setTexts(*spoken);
            });
    // The review's folder row follows the node's state.
    if (auto* node = services()->nodeApi()) {
        // dataFolder() reads the node's state through this pointer.
        node_ = node;
        connect(node, &DeskNodeApi::stateChanged, this, &SetupModel::changed);
    }
    emit changed();
}

// Each change restarts the wait, so a burst causes one reload: three changes in quick succession
// cancel two timers and load once, kSettle after the last.
void SetupModel::onChanges() {
    if (settleTimer_) clock()->cancel(settleTimer_);
    QPointer<SetupModel> self(this);
    settleTimer_ = clock()->callAfter(kSettle, [self] {
        if (!self) return;
        // The timer has fired, so its id is cleared; the next change or the destructor would
        // otherwise cancel an id that is used up.
        self->settleTimer_ = 0;
        self->loadNodes();
    });
}

QCoro::Task<void> SetupModel::loadNodes() {
    QPointer<SetupModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return;
    auto list = co_await api->nodes.nodes();
    // A failed load keeps the nodes shown before.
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
    // The first relay offered is used only when neither the status nor the settings named one.
    if (relay_.isEmpty() && !list->empty()) {
        startRelay_ = relayLabel(list->front());
        relay_ = startRelay_;
    }
    updatePanels();
    emit changed();
}

// Asks the API for the status when other wallets exist, and uses the answer only where the user
// has chosen nothing yet.
QCoro::Task<void> SetupModel::readInUse() {
    QPointer<SetupModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return;
    auto reading = api->nodes.status();
    auto status = co_await std::move(reading);
    if (!self || !status) co_return;
    inUse_ = *status;
    if (!wasBuiltin_ && picked_.isEmpty() && !status->node.url.isEmpty()) picked_ = status->node.url;
    // If relay_ still equals the starting value, the relay in use replaces it. With "a" at the
    // start and "b" picked during the wait, "b" stays.
    if (relay_ == startRelay_) {
        const QString label = relayLabel(status->relay);
        if (!label.isEmpty()) relay_ = label;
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
    // The preselection comes before the panels are updated, so that they receive the new pick
    // along with the new rows.
    preselect();
    updatePanels();
    emit changed();
}

// Runs with every new node list until the user picks a node, so the choice can move to a faster
// node when fresh measurements arrive.
void SetupModel::preselect() {
    if (settled_ || rerun_ || !nodes_) return;
    // The fastest healthy public node; with none, the fastest healthy node
    // the user added (a node of their own is the one they mean to use).
    auto fastestHealthy = [this](bool own) -> QString {
        std::vector<const NodeServer*> rows;
        for (const auto& n : *nodes_)
            if (n.own == own && n.health == ServiceHealth::ok) rows.push_back(&n);
        // A node without a measured latency counts as slowest: with 80, none and 40 the node at 40
        // comes first. The stable sort keeps the list's order among equals.
        std::stable_sort(rows.begin(), rows.end(), [](const NodeServer* a, const NodeServer* b) {
            const int la = a->latencyMs.value_or(INT_MAX), lb = b->latencyMs.value_or(INT_MAX);
            return la < lb;
        });
        return rows.empty() ? QString() : rows.front()->url;
    };
    picked_ = fastestHealthy(false);
    if (picked_.isEmpty()) picked_ = fastestHealthy(true);
    // With no remote node listed, the built-in node is the choice Continue can take.
    if (nodes_->empty()) local_ = true;
}

// The user's label wins over the node's name, and a latency of -1 stands for not measured.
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
    // Nothing is reported while a choice exists or the list is missing. The check for an empty
    // list is needed because all_of is true for one.
    if (local_ || !picked_.isEmpty() || !nodes_ || nodes_->empty()) return false;
    // Every node must be down; a single one in any other state makes this false.
    return std::all_of(nodes_->begin(), nodes_->end(),
                       [](const NodeServer& n) { return n.health == ServiceHealth::down; });
}

// The chosen relay is added at the end when the loaded list lacks it. Its health reads "checking",
// as no health is known for it here.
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
    // From here on preselect() leaves the choice to the user, however the measurements change.
    settled_ = true;
    picked_ = nodeUrlOf(address);
    local_ = false;
    nodePanel_->setValue(picked_);
    emit changed();
}

void SetupModel::setRelay(const QString& label) {
    relay_ = label;
    // A full update and not just a new value, because a relay outside the lists needs a row before
    // the panel can show it.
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

// Besides the flags for work in progress, two steps have conditions. The node step needs the local
// node or a picked address. The local step needs valid ports with no check running for the bundled
// node, or a usable existing node.
bool SetupModel::canContinue() const {
    if (saving_ || advancing_ || asking_ || reuse_) return false;
    if (step_ == QLatin1String("node")) return local_ || !picked_.isEmpty();
    if (step_ == QLatin1String("local")) {
        if (localStep_->how() == QLatin1String("bundled")) return !ports_ || (ports_->valid() && !ports_->busy());
        return localStep_->existingReady();
    }
    return true;
}

// Checks the ports of the bundled node and gives true when none is found taken, or when there is
// no ports model. Otherwise it moves to the local step and opens the port fields, so a caller only
// has to stop on false.
QCoro::Task<bool> SetupModel::portsFree() {
    QPointer<SetupModel> self(this);
    QPointer<LocalNodePortsModel> ports(ports_);
    if (!ports) co_return true;
    // The earlier value is put back after the check, since a caller may already have set the flag
    // for its own work.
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
    // False also covers a model destroyed during the check, so nothing more is done in either
    // case.
    if (!self || !free) co_return;
    step_ = QStringLiteral("murabox");
    emit changed();
}

// The node and local steps choose their own successor, because the way on depends on the kind of
// node. Prefs and murabox simply take the next entry of steps().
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
        // The last entry has no successor, so the step stays as it is; so does one that is not in
        // the list.
        if (i >= 0 && i + 1 < list.size()) step_ = list[i + 1];
        emit changed();
    }
}

QCoro::Task<void> SetupModel::runAdvance() {
    QPointer<SetupModel> self(this);
    advancing_ = true;
    emit changed();
    // The local copy keeps the clock usable through the sleep even if the model is destroyed
    // meanwhile.
    const DeskClockPtr deskClock = clock();
    co_await deskClock->sleep(kAdvance);
    if (!self) co_return;
    advancing_ = false;
    step_ = QStringLiteral("murabox");
    emit changed();
}

// From murabox this leads to the node step even if the user came through the local one, since
// steps() does not contain "local". On the first step nothing moves.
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
    // Steps outside this run are ignored: "prefs" is refused in the first run, while "local" is
    // accepted although the list lacks it.
    if (step != QLatin1String("local") && !steps().contains(step)) return;
    step_ = step;
    // The local step shown is a choice made there, as when it is reached from the node step.
    if (step == QLatin1String("local")) localStep_->markChosen();
    emit changed();
}

// Gives "existing" only after the local step was marked as chosen; until then the local node
// counts as the bundled one.
QString SetupModel::nodeKind() const {
    if (!local_) return QStringLiteral("remote");
    if (localStep_->chosen() && localStep_->how() == QLatin1String("existing")) return QStringLiteral("existing");
    return QStringLiteral("bundled");
}

QString SetupModel::existingHost() const {
    // The address the probe found goes before the text the user typed.
    return hostOf(localStep_->probe() ? localStep_->probe()->url : localStep_->existingText());
}

QString SetupModel::dataFolder() const {
    if (auto* node = node_.data())
        if (auto state = node->state(); state && !state->folder.isEmpty()) return state->folder;
    // Shown while there is no node API, no state or no folder in it.
    return QStringLiteral("~/.mura_cash_desktop/node");
}

QString SetupModel::nodeInUse() const {
    // The controller's status goes first; inUse_ fills in when there is none, as right after a
    // wallet was made.
    const auto& s = controller()->state().status ? controller()->state().status : inUse_;
    return s ? s->node.url : QString();
}

QString SetupModel::relayInUse() const {
    const auto& s = controller()->state().status ? controller()->state().status : inUse_;
    return s ? relayLabel(s->relay) : QString();
}

// Does nothing while a save runs or a question is open, so the dialog's answer must clear reuse_
// before it calls this again.
void SetupModel::save() {
    if (saving_ || asking_ || reuse_ || !controller() || !nav()) return;
    runSave();
}

// Opens the question about existing chain data and drops an earlier one first, so that at most one
// is open. When it finishes, the interrupted save is started again.
void SetupModel::openReuse(DeskNodeApi* node) {
    closeReuse();
    auto* reuse = new ReuseChainDataModel(node, this);
    reuse_ = reuse;
    connect(reuse, &ReuseChainDataModel::finished, this, [this](bool) {
        // The dialog applied what the user chose; the save goes on.
        reuseAnswered_ = true;
        // Must come before save(), which returns at once while reuse_ is set.
        closeReuse();
        emit changed();
        save();
    });
    reuse->load();
}

void SetupModel::closeReuse() {
    // Deleted later and not at once, because this also runs inside the object's own finished
    // signal.
    if (reuse_) reuse_->deleteLater();
    reuse_ = nullptr;
}

// Closing the dialog without an answer leaves reuseAnswered_ alone and does not resume the save.
void SetupModel::dismissReuse() {
    if (!reuse_) return;
    closeReuse();
    emit changed();
}

void SetupModel::leave() {
    // Without navigation the screen stays: it must not stay busy.
    if (!nav()) {
        saving_ = false;
        emit changed();
        return;
    }
    // The first run ends on the unlock page with the added wallet as its argument; a later run
    // returns to the overview.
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

// Uses the catalogue passed in, or the model's own for null. The error is kept as an error and not
// as text, so it can be worded in either.
QString SetupModel::saveErrorIn(AppLocalizations* l) const {
    if (!saveError_) return {};
    return saveError_->text(l ? *l : texts());
}

void SetupModel::failed(const DeskError& error) {
    platform::logWarn(QStringLiteral("desk"),
                      QStringLiteral("setup not saved%1: DeskError: %2")
                          .arg(first_ ? QStringLiteral(" (first run)") : QString(), error.logText()));
    // Released so that the user can try again from the same step.
    saving_ = false;
    savedParts_.removeDuplicates();
    saveError_ = error;
    emit changed();
    if (!first_) emit toast(QStringLiteral("risk"), QStringLiteral("deskOnbNotSaved"), error.text(texts()));
}

// The result tells whether the model still exists, not whether the mark was cleared. A mark that
// could not be cleared is logged and shown as a warning, and the caller still goes on.
QCoro::Task<bool> SetupModel::clearMark(QString walletId) {
    QPointer<SetupModel> self(this);
    auto services = this->services();
    // Noted for this session before the wait, so the skip is known there even when clearing the
    // stored mark fails.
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

namespace {

/// Whether `url` is the built-in node's address on the settings' ports.
bool builtInNodeAddress(const QString& url) {
    const QUrl u(url.trimmed());
    const auto api = LocalNodePorts::fromSettings().api();
    return u.isValid() && net::isLoopbackUrl(u) && api && u.port() == *api;
}

/// A skipped first setup keeps the node the settings name; when that is the
/// built-in node, which no start ran before the setup chose, it starts now.
QCoro::Task<void> startKeptBuiltInNode(QPointer<DeskNodeApi> node) {
    // The node is the only thing this needs, so it can go on after the setup model is gone.
    if (!node) co_return;
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("setup skipped; starting the built-in node"));
    auto starting = node->start();
    const auto started = co_await std::move(starting);
    if (!started)
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup skipped; the built-in node did not start: ") +
                                                      started.error().logText());
}

}  // namespace

// saving_ stays set until the page is left, which blocks a second skip and a save in between.
// Without a wallet id there is no mark to clear.
QCoro::Task<void> SetupModel::runSkip() {
    QPointer<SetupModel> self(this);
    saving_ = true;
    emit changed();
    const QString id = added_.value(QStringLiteral("walletId")).toString();
    if (!id.isEmpty()) {
        auto clearing = clearMark(id);
        const bool up = co_await std::move(clearing);
        // The model is gone here, so no member may be touched any more.
        if (!up) co_return;
    }
    // A fresh installation's skipped setup keeps the built-in node; nobody waits for its start.
    if (const auto& status = controller() ? controller()->state().status : std::nullopt;
        !hasOthers_ && status && builtInNodeAddress(status->node.url)) {
        // The task is dropped on purpose: it has already begun and finishes on its own, logging a
        // failed start, while leave() runs at once.
        auto starting = startKeptBuiltInNode(services()->nodeApi());
        (void)starting;
    }
    leave();
}

// Empty when no status site host is set.
QString SetupModel::statusHost() const { return settings::statusSiteHost().value_or(QString()); }

}  // namespace korvo::app::desk::onboarding
