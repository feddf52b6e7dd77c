/*
 * Turns the local node's state into what its panel shows and runs the panel's commands on the
 * node. localStatusView() takes one LocalStatusInput and returns the words, progress, tiles and
 * footer. LocalNodePanelModel holds the inputs: node events, timer ticks and most setters store
 * what they bring and call rebuild(), which computes the whole view again and emits changed().
 * Commands are coroutines that use a QPointer to check, after a wait, that the panel still exists,
 * and they report failures through notify().
 */
#include "local_node_panel.hpp"

#include <QCoreApplication>
#include <QVariantMap>

#include <cmath>

#include "l10n/locale_format.h"
#include "node_settings.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using korvo::l10n::localInt;
using node::LocalNodePhase;
using node::NodeFailure;
using node::SyncStage;

namespace {

// Starting, syncing and synced all count as running. The test names the phases left out, so a
// phase added later would count as running too.
bool isRunning(LocalNodePhase p) { return p != LocalNodePhase::stopped && p != LocalNodePhase::error; }

// Falls back to the general syncing word when there is no progress yet or the stage has no name of
// its own.
QString stageWord(const AppLocalizations& l, const LocalNodeState& s) {
    if (s.progress)
        if (const auto n = stageName(l, s.progress->stage)) return *n;
    return l.deskSetLnodeSyncing();
}

QString joined(const QStringList& parts) { return parts.join(QStringLiteral(" · ")); }

}  // namespace

QString localNodeRowText(const AppLocalizations& l, const std::optional<LocalNodeState>& s) {
    if (!s) return l.deskSetNodeRowNotSetUp();
    switch (s->phase) {
        case LocalNodePhase::stopped:
            // Unknown and zero bytes are treated alike: a stopped node without chain data reads as
            // not set up rather than as stopped.
            if (s->bytes.value_or(0) == 0) return l.deskSetNodeRowNotSetUp();
            // In Polish a stopped node's row reads the methods' "Off" word.
            return l.localeName() == QLatin1String("pl") ? l.deskKitMethodOff() : l.deskNodeStopped();
        case LocalNodePhase::starting: return l.deskRecvTagStarting();
        case LocalNodePhase::syncing:
            if (s->progress && s->progress->overall)
                return l.deskSetNodeRowSyncingPct(nodePercent(*s->progress->overall));
            return l.deskNodeSyncing();
        case LocalNodePhase::synced: return l.deskNodeSynced();
        case LocalNodePhase::error: return s->stalled ? l.deskNodeStalled() : l.deskNodeFailed();
    }
    return {};
}

// Gives the status line and, in some cases, a notice with an optional action. The phases before
// error return inside the switch, so the code below it handles only errors.
StatusWords statusWords(const AppLocalizations& l, const LocalNodeState& s, bool accepted, const QString& host,
                        int apiPort) {
    switch (s.phase) {
        case LocalNodePhase::stopped:
            return {accepted ? l.deskSetLnodeUsesMeanwhile(host) : l.deskSetLnodeNothingUntilRuns(), std::nullopt};
        case LocalNodePhase::starting: return {l.deskSetLnodeWaitingPeers(), std::nullopt};
        case LocalNodePhase::syncing:
            if (accepted) return {l.deskSetLnodeStageUsing(stageWord(l, s), host), std::nullopt};
            // With no other node to stand in, the notice offers nothing to use.
            return {stageWord(l, s), NodeNotice{host.isEmpty() ? std::nullopt : std::optional(NodeAct::fallback),
                                                l.deskSetLnodeNothingUntilSynced(),
                                                {},
                                                false}};
        case LocalNodePhase::synced: {
            QStringList parts;
            if (s.height) parts << localInt(l, *s.height);
            parts << l.deskKitAtTip();
            return {joined(parts), std::nullopt};
        }
        case LocalNodePhase::error: break;
    }
    // A stall is tested before the failure kind, so a stalled node offers a restart even if its
    // state names a failure as well.
    if (s.stalled)
        return {l.deskSetLnodeStalledDetail(),
                NodeNotice{NodeAct::restart, l.deskSetLnodeNoProgress(), l.deskSetLnodeNoProgressText(), true}};
    const QString line = failureLine(l, s);
    // An error without a recorded failure is treated as an exit and lands in the default case,
    // which offers the log.
    switch (s.failure.value_or(NodeFailure::exited)) {
        case NodeFailure::portInUse:
            // The port found in the state is named first; the API port stands in when the state
            // gives none.
            return {line, NodeNotice{NodeAct::log, l.deskSetLnodePortInUse(nodeTakenPort(s).value_or(apiPort)),
                                     l.deskSetLnodePortInUseText(), true}};
        case NodeFailure::diskLow:
            return {line, NodeNotice{NodeAct::folder, l.deskSetLnodeDiskLow(), l.deskSetLnodeDiskLowText(), true}};
        case NodeFailure::binaryMissing:
            // No action is offered here, which matches offerStart(): it withholds the start for
            // the same failure.
            return {line, NodeNotice{std::nullopt, l.deskSetLnodeMissing(), l.deskSetLnodeMissingText(), true}};
        default: return {line, NodeNotice{NodeAct::log, l.deskSetLnodeStopped(), l.deskSetLnodeStoppedText(), true}};
    }
}

QString nodeActLabel(const AppLocalizations& l, NodeAct act, const QString& host) {
    switch (act) {
        case NodeAct::restart: return l.deskSetLnodeRestart();
        case NodeAct::log: return l.deskSetLnodeViewLog();
        case NodeAct::folder: return l.deskSetLnodeChangeFolder();
        case NodeAct::fallback: return l.deskSetLnodeUseMeanwhile(host);
    }
    return {};
}

void NodeSamples::take(const LocalNodeState& s) {
    const auto push = [](std::vector<double>& series, double v) {
        series.push_back(v);
        // Drops the oldest values and keeps the last kSamples. With a limit of 3, pushing 4 onto
        // 1, 2, 3 erases one value and leaves 2, 3, 4.
        if (series.size() > kSamples) series.erase(series.begin(), series.end() - kSamples);
    };
    // A figure the state lacks adds nothing to its series, so the three series can differ in
    // length.
    if (s.progress && s.progress->overall) push(sync, *s.progress->overall);
    if (s.rate) push(rate, *s.rate);
    if (s.bytes) push(disk, double(*s.bytes));
}

QString startedAgo(const AppLocalizations& l, std::chrono::milliseconds since) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // The cast drops fractions, so 89,999 ms still reads as 89 seconds and 90,000 ms goes to
    // nodeDuration(). A start time ahead of the clock gives a negative count, which is shown as 0.
    if (secs <= 89) return l.deskSetLnodeStartedSecAgo(std::max<std::int64_t>(secs, 0));
    return l.deskSetLnodeStartedAgo(nodeDuration(l, since));
}

// The order is that of the step numbers 0 to 3: stripLabel() uses the step as an index into this
// list, and its range check relies on there being four names.
QStringList stepNames(const AppLocalizations& l) {
    return {l.deskSetLnodeStepHeaders(), l.deskSetLnodeStepChain(), l.deskSetLnodeStepBlocks(), l.deskNodeSynced()};
}

QString stripLabel(const AppLocalizations& l, std::optional<int> step) {
    if (!step || *step < 0 || *step > 3) return l.deskSetLnodeStepsNone();
    // Steps count from 0 but are shown from 1: step 1 gives the number 2 and the second name.
    return l.deskSetLnodeStepOf(*step + 1, stepNames(l).at(*step));
}

LocalStatusView localStatusView(const AppLocalizations& l, const LocalStatusInput& in) {
    const LocalNodeState& s = in.state;
    LocalStatusView v;
    v.view = localNodeView(l, s);
    v.words = statusWords(l, s, in.fallbackAccepted, in.fallbackHost, in.apiPort);
    v.running = isRunning(s.phase);
    const bool activeSync = s.phase == LocalNodePhase::syncing || s.phase == LocalNodePhase::starting;
    // Stays empty unless both the start time and a valid current time are known; the waiting line
    // then shows no elapsed time.
    const std::optional<std::chrono::milliseconds> since =
        s.startedAt && in.now.isValid() ? std::optional(std::chrono::milliseconds(s.startedAt->msecsTo(in.now)))
                                        : std::nullopt;
    // A folder move takes the progress area over from the sync, even while the node is in a
    // syncing phase, and leaves the step strip unset.
    if (in.move) {
        const auto [done, total] = *in.move;
        v.showProgress = true;
        // A total of 0 means the size is not known yet, so the division is skipped and the bar
        // keeps its default. With 30 of 120 bytes done the bar stands at 0.25.
        if (total > 0) v.bar = std::clamp(double(done) / double(total), 0.0, 1.0);
        v.progressLeft = l.deskSetLnodeMoving(bytesText(done, l), bytesText(total, l));
    } else if (activeSync) {
        v.showProgress = true;
        const auto& p = s.progress;
        if (p && p->overall) v.bar = std::clamp(*p->overall, 0.0, 1.0);
        v.progressLeft = p ? stageLine(l, *p).value_or(QString()) : l.deskNodeConnectingPeers();
        // Until peers are found there is no meaningful percentage, so the right side tells how
        // long ago the node started; later stages show the overall percentage if there is one.
        if (!p || p->stage == SyncStage::waitingForPeers)
            v.progressRight = since ? startedAgo(l, *since) : QString();
        else if (p->overall)
            v.progressRight = nodePercent(*p->overall);
        v.showStrip = true;
        v.step = p ? stripStep(p->stage) : std::nullopt;
    }
    v.restartNotice = s.restartNeeded && v.running;

    if (v.running) {
        // Stands in when the caller passes no samples. It is a named local because series refers
        // to it until the tiles are built.
        const NodeSamples none;
        const NodeSamples& series = in.samples ? *in.samples : none;
        const QString dash = QStringLiteral("–");
        NodeTileView peers{l.deskSetLnodeTabPeers(), s.peers ? localInt(l, *s.peers) : dash, {}, {}};
        // Each point is the total of both directions: 3 inbound and 8 outbound peers are drawn as
        // 11.
        for (const auto& h : in.peers) peers.values.push_back(double(h.inbound + h.outbound));
        NodeTileView sync{l.deskSetLnodeTileSync(), dash, {}, series.sync};
        // A reported overall figure wins even when the node is synced; the fixed 100% only fills
        // in for a synced node that reports none.
        if (s.progress && s.progress->overall)
            sync.value = nodePercent(*s.progress->overall);
        else if (s.phase == LocalNodePhase::synced)
            sync.value = QStringLiteral("100%");
        NodeTileView third;
        // The third tile shows the download rate during the chain state download and the disk use
        // at other times.
        if (s.progress && s.progress->stage == SyncStage::chainStateDownload) {
            third = {l.deskSetLnodeTileDownload(),
                     s.rate ? korvo::l10n::localBytesPerSecond(l, std::llround(*s.rate)) : dash,
                     {},
                     series.rate};
            if (s.progress->done) third.note = l.deskSetLnodeSoFar(bytesText(*s.progress->done, l));
        } else {
            third = {l.deskSetLnodeTileDisk(), s.bytes ? bytesText(*s.bytes, l) : dash, {}, series.disk};
            // The note appears only for growth: 500 bytes now against 420 at the start notes 80,
            // while equal or smaller sizes give no note.
            if (s.bytes && s.startBytes && *s.bytes > *s.startBytes)
                third.note = l.deskSetLnodeThisSession(bytesText(*s.bytes - *s.startBytes, l));
        }
        v.tiles = {std::move(peers), std::move(sync), std::move(third)};
    }

    QStringList footer;
    if (s.version) footer << l.deskSetLnodeVersion(*s.version);
    if (v.running && s.uptime) footer << l.deskNodeRunning(nodeDuration(l, *s.uptime));
    // computedAt is the time of the state itself, so it is used as the stop time only while the
    // node is not running.
    if (!v.running && s.computedAt.isValid()) footer << l.deskSetLnodeStoppedAt(hhmm(s.computedAt));
    if (v.running && s.peers) footer << l.deskNodePeers(*s.peers);
    v.footer = joined(footer);
    v.handEdited = s.handEdited;
    return v;
}

// The dialog and tab models are children of this object, so Qt deletes them with it. Their signals
// are connected once here; the node and the texts reach them later through setNode() and
// setTexts().
LocalNodePanelModel::LocalNodePanelModel(QObject* parent)
    : QObject(parent),
      peers_(new PeersTabModel(this)),
      deletion_(new DeleteChainDataModel(this)),
      ports_(new NodePortsDialogModel(this)),
      picker_(new FallbackPickerModel(this)),
      folders_(new ChangeFolderModel(this)) {
    connect(peers_, &PeersTabModel::notify, this, &LocalNodePanelModel::notify);
    connect(ports_, &NodePortsDialogModel::toast, this, &LocalNodePanelModel::notify);
    // The ports row reads the settings the dialog wrote.
    connect(ports_, &NodePortsDialogModel::finished, this, &LocalNodePanelModel::rebuild);
    // A picked address is stored without an answer, so storeFallback() takes its address branch.
    connect(picker_, &FallbackPickerModel::picked, this,
            [this](const QString& address) { storeFallback(std::nullopt, address); });
    connect(folders_, &ChangeFolderModel::decided, this,
            [this](const QString& folder, node::FolderChange change) { changeFolderTo(folder, change); });
    // Only the interval is set here; setNode() starts the timer when there is a node and stops it
    // when there is none.
    sampler_.setInterval(kSampleMs);
    connect(&sampler_, &QTimer::timeout, this, &LocalNodePanelModel::sample);
}

void LocalNodePanelModel::setNode(DeskNodeApi* node, DeskClockPtr clock) {
    if (node == node_) return;
    disconnect(nodeWatch_);
    node_ = node;
    peers_->setNode(node);
    deletion_->setNode(node);
    ports_->setNode(node);
    folders_->setNode(node);
    state_ = node ? node->state() : std::nullopt;
    // The old DeskFallback and what was derived from it go before a new one is made, so the panel
    // never pairs one node with the answer kept for another.
    fallback_.reset();
    fallbackHost_.clear();
    fallbackAccepted_ = false;
    if (node) {
        fallback_ = std::make_unique<DeskFallback>(*node, std::move(clock));
        connect(fallback_.get(), &DeskFallback::valueChanged, this, &LocalNodePanelModel::fallbackChanged);
        fallback_->load();
        fallbackChanged();
        readAutostart();
        nodeWatch_ = connect(node, &DeskNodeApi::stateChanged, this, [this](const LocalNodeState& s) {
            state_ = s;
            rebuild();
        });
        sampler_.start();
        // The timer would give its first sample only after a full interval. The queued call takes
        // one as soon as the event loop runs again, after this method has finished its setup.
        QMetaObject::invokeMethod(this, &LocalNodePanelModel::sample, Qt::QueuedConnection);
    } else {
        sampler_.stop();
    }
    rebuild();
}

void LocalNodePanelModel::fallbackChanged() {
    // The answer's node, else the settings' fallback node.
    const std::optional<FallbackChoice>& c = fallback_ ? fallback_->value() : std::nullopt;
    std::optional<QString> url;
    // Once a choice exists the settings' default is not consulted, even if the choice yields no
    // address; the host is then empty.
    if (c) {
        if (auto u = c->nodeUrl()) url = *u;
    } else if (auto f = node::defaultFallbackNodeUrl()) {
        url = *f;
    }
    fallbackUrl_ = url.value_or(QString());
    fallbackHost_ = url && !url->isEmpty() ? nodeHost(*url) : QString();
    fallbackAccepted_ = c && c->consent == node::FallbackConsent::accepted;
    rebuild();
}

QCoro::Task<void> LocalNodePanelModel::acceptFallback() {
    // Without a host there is no node the user could have agreed to, so nothing is stored.
    if (!fallback_ || fallbackHost_.isEmpty()) co_return;
    QPointer<LocalNodePanelModel> self(this);
    auto answering = fallback_->answer(true);
    const auto done = co_await std::move(answering);
    if (self && !done)
        emit notify(QStringLiteral("risk"), l10n().deskSetLnodeUseMeanwhile(fallbackHost_), done.error().text(l10n()));
}

void LocalNodePanelModel::setApiPort(int port) {
    if (port == apiPort_) return;
    apiPort_ = port;
    rebuild();
}

void LocalNodePanelModel::setNow(std::optional<QDateTime> now) {
    now_ = std::move(now);
    rebuild();
}

void LocalNodePanelModel::setOffline(bool on) {
    if (on == offline_) return;
    // The computed view does not depend on this flag, which run() reads, so changed() is enough
    // and no rebuild is needed.
    offline_ = on;
    emit changed();
}

void LocalNodePanelModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    disconnect(textsWatch_);
    texts_ = texts;
    peers_->setTexts(texts);
    deletion_->setTexts(texts);
    ports_->setTexts(texts);
    picker_->setTexts(texts);
    folders_->setTexts(texts);
    // The view holds finished strings, so a new revision of the texts shows up only after a
    // rebuild.
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &LocalNodePanelModel::rebuild);
    rebuild();
}

bool LocalNodePanelModel::offerStart() const {
    return state_ && !view_.running &&
           !(state_->phase == LocalNodePhase::error && state_->failure == NodeFailure::binaryMissing);
}

QVariantMap LocalNodePanelModel::notice() const {
    const auto& n = view_.words.notice;
    // An empty map tells the page that there is no notice.
    if (!n) return {};
    // Indexed by the enumerator's value, so the order must stay that of NodeAct. act() compares
    // against the same words, so a renamed one must change in both places.
    static const char* const names[] = {"restart", "log", "folder", "fallback"};
    const QString action = n->action ? QString::fromLatin1(names[int(*n->action)]) : QString();
    return {{QStringLiteral("title"), n->title},
            {QStringLiteral("text"), n->text},
            {QStringLiteral("risk"), n->risk},
            {QStringLiteral("action"), action},
            {QStringLiteral("actionLabel"), n->action ? nodeActLabel(l10n(), *n->action, fallbackHost_) : QString()}};
}

QVariantList LocalNodePanelModel::tiles() const {
    QVariantList out;
    for (const NodeTileView& t : view_.tiles) {
        // As the chart painter's own list type: a list of variants does not convert to it in QML.
        const QList<qreal> values(t.values.begin(), t.values.end());
        out << QVariantMap{{QStringLiteral("title"), t.title},
                           {QStringLiteral("value"), t.value},
                           {QStringLiteral("note"), t.note},
                           {QStringLiteral("values"), QVariant::fromValue(values)}};
    }
    return out;
}

void LocalNodePanelModel::start() { run(QStringLiteral("start")); }
void LocalNodePanelModel::stop() { run(QStringLiteral("stop")); }
void LocalNodePanelModel::restart() { run(QStringLiteral("restart")); }

// Takes the action word that notice() hands to the page; an empty or unknown word does nothing.
void LocalNodePanelModel::act(const QString& action) {
    if (action == QLatin1String("restart"))
        restart();
    else if (action == QLatin1String("log"))
        emit logRequested();
    else if (action == QLatin1String("folder"))
        emit folderRequested();
    else if (action == QLatin1String("fallback"))
        acceptFallback();
}

QCoro::Task<void> LocalNodePanelModel::run(QString action) {
    QPointer<DeskNodeApi> node = node_;
    // One command runs at a time: a second one that comes while busy_ is set is dropped, not
    // queued.
    if (!node || !busy_.isEmpty()) co_return;
    // Start and restart reach the network; stopping never needs it.
    if (offline_ && action != QLatin1String("stop")) co_return;
    QPointer<LocalNodePanelModel> self(this);
    // Set before the first wait, so a repeated click already finds the panel busy, and announced
    // so that the page can show it.
    busy_ = action;
    emit changed();
    std::expected<void, DeskNodeError> done;
    if (action == QLatin1String("start")) {
        auto starting = node->start();
        done = co_await std::move(starting);
    } else if (action == QLatin1String("stop")) {
        auto stopping = node->stop();
        done = co_await std::move(stopping);
    } else {
        auto restarting = node->restart();
        done = co_await std::move(restarting);
    }
    // The panel may have been deleted during the wait; from here on members are used, so this
    // check must come first.
    if (!self) co_return;
    if (!done) {
        const AppLocalizations& l = l10n();
        const QString title = action == QLatin1String("start")  ? l.deskSetLnodeDidNotStart()
                              : action == QLatin1String("stop") ? l.deskSetLnodeDidNotStop()
                                                                : l.deskSetLnodeDidNotRestart();
        // The window's words for the failure: by its kind, else the words it was made with.
        const DeskNodeError& e = done.error();
        QString detail = e.text(l);
        // Only an error that carries a failure kind is worded anew; others keep the text they came
        // with.
        if (e.failure) {
            const QString& english = e.logText();  // not shown: only its exit code is read
            detail = startFailureLine(l, node::NodeStartException{*e.failure, english, e.port});
        }
        emit notify(QStringLiteral("risk"), title, detail);
    }
    busy_.clear();
    // The state is read directly, so the rebuilt view does not depend on a stateChanged signal
    // having arrived. The pointer is tested because the node may have gone during the wait.
    if (node) state_ = node->state();
    rebuild();
}

void LocalNodePanelModel::setAutostart(bool on) { storeAutostart(on); }

QCoro::Task<void> LocalNodePanelModel::readAutostart() {
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    QPointer<LocalNodePanelModel> self(this);
    auto reading = node->startWithApp();
    const bool on = co_await std::move(reading);
    // If setNode() has switched nodes during the wait, the reply belongs to the old one and is
    // dropped.
    if (!self || node != node_) co_return;
    autostart_ = on;
    emit changed();
}

QCoro::Task<void> LocalNodePanelModel::storeAutostart(bool on) {
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    QPointer<LocalNodePanelModel> self(this);
    auto storing = node->setStartWithApp(on);
    const auto stored = co_await std::move(storing);
    if (!self) co_return;
    if (!stored) emit notify(QStringLiteral("risk"), l10n().deskSetLnodeAutostart(), stored.error().text(l10n()));
    // The value is read back after success and failure alike, so after a failed write the switch
    // returns to what the node reports.
    co_await readAutostart();
}

void LocalNodePanelModel::sample() {
    if (!node_ || !state_) return;
    // Taken on each timer tick even if the state is unchanged, which spaces the points evenly in
    // time. The rebuild that follows also moves the elapsed-time text on.
    samples_.take(*state_);
    rebuild();
}

QString LocalNodePanelModel::portsText() const {
    // The settings are read anew on each call, so the changed() that follows the ports dialog lets
    // the page pick up new ports.
    const auto hs = settings::hostSettings();
    if (!hs) return {};
    return l10n().deskOnbNodePortsSub(QString::number(hs->localNodeApiPort()), QString::number(hs->localNodeP2pPort()));
}

QString LocalNodePanelModel::fallbackText() const {
    return hasFallback() ? l10n().deskOnbNodeFallback(fallbackHost_) : l10n().deskSlNoNodeTitle();
}

QString LocalNodePanelModel::fallbackSwitchLabel() const {
    return fallbackHost_.isEmpty() ? l10n().deskSetLnodeUsePublicWhileSyncing()
                                   : l10n().deskSetLnodeUseWhileSyncing(fallbackHost_);
}

QString LocalNodePanelModel::dataFolder() const {
    if (!state_) return {};
    // The chain data path wins when it is set; the node's general folder is used otherwise.
    return state_->chainDataPath.isEmpty() ? state_->folder : state_->chainDataPath;
}

QString LocalNodePanelModel::dataFolderLine() const {
    if (!state_) return {};
    const AppLocalizations& l = l10n();
    QStringList parts;
    if (state_->bytes) parts << l.deskSetLnodeUsed(bytesText(*state_->bytes, l));
    // The used part is left out when unknown, but the free part is present either way, so the line
    // is never empty once there is a state.
    parts << (state_->freeBytes ? l.deskSetLnodeFree(bytesText(*state_->freeBytes, l)) : l.deskSetLnodeFreeUnknown());
    return joined(parts);
}

void LocalNodePanelModel::openPorts() { ports_->open(view_.running); }

void LocalNodePanelModel::openFallbackPicker() { picker_->setCurrent(fallbackUrl_); }

void LocalNodePanelModel::answerFallback(bool yes) {
    if (hasFallback()) storeFallback(yes, std::nullopt);
}

// Callers give either an answer or an address. If both were given, the answer would win; with
// neither, done keeps its initial success and nothing is reported.
QCoro::Task<void> LocalNodePanelModel::storeFallback(std::optional<bool> answer, std::optional<QString> address) {
    if (!fallback_) co_return;
    QPointer<LocalNodePanelModel> self(this);
    std::expected<void, DeskNodeError> done;
    if (answer) {
        auto answering = fallback_->answer(*answer);
        done = co_await std::move(answering);
    } else if (address) {
        auto storing = fallback_->node(*address);
        done = co_await std::move(storing);
    }
    if (self && !done)
        emit notify(QStringLiteral("risk"), l10n().deskSetLnodeWhileSyncing(), done.error().text(l10n()));
}

void LocalNodePanelModel::changeFolder() {
    // move_ holds a value from the start of a folder change to its end, so it also serves as the
    // guard against a second one.
    if (!node_ || !state_ || move_) return;
    folders_->begin(state_->bytes);
}

void LocalNodePanelModel::openDataFolder() {
    const QString folder = dataFolder();
    if (!folder.isEmpty()) emit openFolderRequested(folder);
}

QCoro::Task<void> LocalNodePanelModel::changeFolderTo(QString folder, node::FolderChange change) {
    QPointer<DeskNodeApi> node = node_;
    if (!node || move_) co_return;
    QPointer<LocalNodePanelModel> self(this);
    // Starts at 0 of the known size, so the progress area appears before the first report; an
    // unknown size gives a total of 0.
    move_ = std::pair<std::int64_t, std::int64_t>{0, state_ ? state_->bytes.value_or(0) : 0};
    rebuild();
    // The copy reports from a worker thread: the figures cross to this thread
    // as a queued call on the application object, which outlives every panel.
    const node::Progress progress = [self](std::int64_t done, std::int64_t total) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, total] {
                // A queued report can arrive after the change has ended. Without the test of move_
                // it would bring the moving display back with nothing left to clear it.
                if (self && self->move_) {
                    self->move_ = std::pair{done, total};
                    self->rebuild();
                }
            },
            Qt::QueuedConnection);
    };
    auto changing = node->changeDataFolder(folder, change, progress);
    const auto changed = co_await std::move(changing);
    if (!self) co_return;
    const AppLocalizations& l = l10n();
    if (changed)
        emit notify(QStringLiteral("ok"),
                    change == node::FolderChange::move ? l.deskSetLnodeMoved() : l.deskSetLnodeFolderChanged(), folder);
    else
        emit notify(QStringLiteral("risk"), l.deskSetLnodeFolderFailed(), changed.error().text(l));
    // Cleared before the rebuild, otherwise the view would still show the move instead of the
    // node's own progress.
    move_.reset();
    if (node) state_ = node->state();
    rebuild();
}

// The one place where view_ is computed. It starts from a fresh input each time, so whoever
// changes a member that the view uses has to call it afterwards.
void LocalNodePanelModel::rebuild() {
    if (state_) {
        LocalStatusInput in;
        in.state = *state_;
        in.fallbackHost = fallbackHost_;
        in.fallbackAccepted = fallbackAccepted_;
        in.apiPort = apiPort_;
        // Passed as a pointer without a copy; localStatusView() reads it only during the call.
        in.samples = &samples_;
        in.move = move_;
        if (node_) in.peers = node_->peerHistory();
        // A time given to setNow() replaces the clock until it is set back to none, which keeps
        // elapsed times fixed.
        in.now = now_.value_or(QDateTime::currentDateTime());
        view_ = localStatusView(l10n(), in);
    } else {
        // Without a state the view goes back to its defaults, so nothing of an earlier node stays
        // on the page.
        view_ = {};
    }
    emit changed();
}

}  // namespace korvo::app::desk
