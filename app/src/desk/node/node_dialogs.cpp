/*
 * Builds sorted, graded rows out of node facts and drives three dialogs: saving the built-in
 * node's ports, picking a fall-back node and changing the data folder. The models keep their state
 * in members and emit changed() for the page to read it again. Saving ports and planning a folder
 * are coroutines, so each wait is followed by a check that the model still exists and, for a plan,
 * that its flow is still the current one. The port save runs in a fixed order: check, write,
 * restart, reconnect.
 */
#include "node_dialogs.hpp"

#include <QVariantMap>

#include <algorithm>
#include <set>

#include "desk_server_lists.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node_info.hpp"
#include "node_views.hpp"
#include "server_panel.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::desk {

using design::RowState;
using node::MoveProblem;

namespace {

/// Ok first; active and warn alike; then risk; then rows still checked.
int stateRank(RowState s) {
    // Lower ranks sort first in serverRows(). Active and warn share rank 1, so latency alone
    // orders them among each other.
    switch (s) {
        case RowState::ok: return 0;
        case RowState::active:
        case RowState::warn: return 1;
        case RowState::risk: return 2;
        case RowState::off: return 3;
    }
    return 3;
}

// The text forms the picker's rows carry as their tone values; tones not named here read as
// "main".
QString toneName(design::TextTone t) {
    switch (t) {
        case design::TextTone::warn: return QStringLiteral("warn");
        case design::TextTone::risk: return QStringLiteral("risk");
        case design::TextTone::dim: return QStringLiteral("dim");
        case design::TextTone::faint: return QStringLiteral("faint");
        default: return QStringLiteral("main");
    }
}

}  // namespace

// Works in two passes: the first finds the list's tallest height and newest version, the second
// grades each node against them. Given heights 100 and 97 and a down node at 120, the tallest is
// 100, the first two are 0 and 3 behind, and the down node gets no figure, since an old height
// must not make answering nodes look late.
std::vector<ServerInfo> serverRowsAsListed(const std::vector<NodeServer>& nodes, std::optional<QString> released) {
    std::optional<std::int64_t> tallest;
    for (const auto& n : nodes)
        if (n.height && n.health != ServiceHealth::down) tallest = std::max(tallest.value_or(*n.height), *n.height);
    // Without a given release the newest version in the list is the measure, down nodes included.
    // The first version found is taken as it is, later ones only when they compare as greater.
    if (!released) {
        for (const auto& n : nodes)
            if (n.version && (!released || node::compareVersions(*n.version, *released).value_or(0) > 0))
                released = n.version;
    }
    std::vector<ServerInfo> rows;
    rows.reserve(nodes.size());
    for (const NodeServer& n : nodes) {
        ServerInfo r;
        r.address = n.url;
        r.host = nodeHost(n.url);
        const bool down = n.health == ServiceHealth::down;
        if (!down && tallest && n.height) r.behind = std::max<std::int64_t>(*tallest - *n.height, 0);
        // Versions that cannot be compared count as equal, so such a node is not marked outdated.
        r.outdated = n.version && released && node::compareVersions(*n.version, *released).value_or(0) < 0;
        if (n.label && !n.label->isEmpty())
            r.label = n.label;
        else if (!r.host.isEmpty())
            r.label = r.host;
        // A slow node of unknown height counts as behind.
        const std::int64_t behindForState = r.behind.value_or(n.health == ServiceHealth::slow ? 1 : 0);
        // The order of these tests matters: a node still being checked stays off even if its
        // version is old, and a down node is risk whatever else is known of it.
        if (n.health == ServiceHealth::checking)
            r.state = RowState::off;
        else if (down)
            r.state = RowState::risk;
        else if (behindForState > 0 || r.outdated)
            r.state = RowState::warn;
        else
            r.state = RowState::ok;
        r.latencyMs = n.latencyMs;
        r.version = n.version;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Sorts what serverRowsAsListed() graded. For example ok at 80 ms, warn at 10 ms, ok without
// latency and ok at 30 ms come out as ok 30, ok 80, ok unknown, warn 10: state weighs more than
// speed.
std::vector<ServerInfo> serverRows(const std::vector<NodeServer>& nodes, std::optional<QString> released) {
    struct Row {
        ServerInfo info;
        std::size_t at;
    };
    std::vector<Row> rows;
    std::size_t at = 0;
    for (ServerInfo& r : serverRowsAsListed(nodes, std::move(released))) rows.push_back({std::move(r), at++});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (stateRank(a.info.state) != stateRank(b.info.state))
            return stateRank(a.info.state) < stateRank(b.info.state);
        // Exactly one of the two has a latency here, and that one goes first. The next line may
        // therefore read both values once the first is known to be set.
        if (a.info.latencyMs.has_value() != b.info.latencyMs.has_value()) return a.info.latencyMs.has_value();
        if (a.info.latencyMs && *a.info.latencyMs != *b.info.latencyMs) return *a.info.latencyMs < *b.info.latencyMs;
        return a.at < b.at;
    });
    std::vector<ServerInfo> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r.info));
    return out;
}

QString moveProblemText(const AppLocalizations& l, MoveProblem problem, const node::MovePlan& plan) {
    switch (problem) {
        case MoveProblem::targetInsideSource: return l.deskSetLndProbInsideSource();
        case MoveProblem::sourceInsideTarget: return l.deskSetLndProbSourceInside();
        case MoveProblem::targetNotEmpty: return l.deskSetLndProbNotEmpty();
        case MoveProblem::notEnoughSpace:
            // The free space may be unknown; the text then gives only the space needed.
            return plan.free ? l.deskSetLndProbSpace(bytesText(plan.needed, l), bytesText(*plan.free, l))
                             : l.deskSetLndProbSpaceUnknown(bytesText(plan.needed, l));
        case MoveProblem::sourceMissing: return l.deskSetLndProbMissing();
        case MoveProblem::sourceLocked: return l.deskSetLndProbLocked();
        case MoveProblem::targetNotWritable: return l.deskSetLndProbNotWritable();
        case MoveProblem::layoutIncomplete: return l.deskSetLndProbIncomplete();
        case MoveProblem::targetForeign: return l.deskSetLndProbForeign();
        case MoveProblem::configEdited: return l.deskSetLndProbConfigEdited();
    }
    return {};
}

// --- Ports -------------------------------------------------------------------

NodePortsDialogModel::NodePortsDialogModel(QObject* parent) : QObject(parent) {}

void NodePortsDialogModel::setTexts(const AppLocalizations* texts) {
    // Only the pointer is kept, so the texts must outlive this model. Null falls back to English
    // in l10n().
    texts_ = texts;
    if (ports_) ports_->setTexts(texts);
    emit changed();
}

void NodePortsDialogModel::setController(DeskController* c) {
    if (c == controller_) return;
    controller_ = c;
    emit changed();
}

bool NodePortsDialogModel::canSave() const {
    // While a save runs this is false, which also keeps a second saveNow() from starting. Ports
    // equal to those at opening leave nothing to save.
    return ports_ && !saving_ && ports_->ports() != opening_ && ports_->ports().valid();
}

void NodePortsDialogModel::open(bool running) {
    // Fresh fields each time: no taken port of an earlier opening is shown.
    if (ports_) ports_->deleteLater();
    ports_ = new onboarding::LocalNodePortsModel(node_, texts_, this);
    connect(ports_, &onboarding::LocalNodePortsModel::changed, this, &NodePortsDialogModel::changed);
    // The baseline for the whole dialog: canSave() compares with it, and saveNow() takes the
    // node's old ports from it.
    opening_ = ports_->ports();
    running_ = running;
    saving_ = false;
    emit changed();
}

void NodePortsDialogModel::save() { saveNow(); }

QCoro::Task<void> NodePortsDialogModel::saveNow() {
    QPointer<DeskNodeApi> node = node_;
    QPointer<onboarding::LocalNodePortsModel> fields = ports_;
    // Checked again here because save() can be called whatever the button shows.
    if (!node || !fields || !canSave()) co_return;
    QPointer<NodePortsDialogModel> self(this);
    const onboarding::LocalNodePorts wanted = fields->ports();
    const bool running = running_;
    // The wallet reads the built-in node at the address it had: it follows it
    // to its new ports and keeps it as its chosen node. Another program (another
    // installation's node) may take the old port, and must not be read for it.
    const bool reading = [&] {
        // Decided before the first wait, while the controller's status still describes the node at
        // its old address. True only for a loopback address on the old API port; a URL without a
        // port counts as port 80.
        const auto api = opening_.api();
        if (!controller_ || !api || !controller_->state().status) return false;
        const QUrl at(controller_->state().status->node.url);
        return net::isLoopbackUrl(at) && at.port(80) == *api;
    }();
    saving_ = true;
    emit changed();
    // A running node holds the ports it was opened with itself.
    std::set<int> keep;
    // With old ports 9000 and 9001 and only the second changed to 9002, port 9000 is held by the
    // node itself; without this set it would be reported as taken. A stopped node holds nothing,
    // so the set stays empty.
    if (running) {
        if (const auto a = opening_.api()) keep.insert(*a);
        if (const auto p = opening_.p2p()) keep.insert(*p);
    }
    auto finding = onboarding::findTakenPorts(*node, wanted, keep);
    onboarding::TakenPorts taken = co_await std::move(finding);
    if (!self || !fields) co_return;
    // One taken port stops the save before the settings are touched. The fields stay open and show
    // which port it is.
    if (!taken.empty()) {
        saving_ = false;
        fields->setTaken(std::move(taken));
        emit changed();
        co_return;
    }
    const auto fail = [&](const QString& why) {
        saving_ = false;
        emit changed();
        emit toast(QStringLiteral("risk"), l10n().deskSetLnodePortsNotSaved(), why);
    };
    const auto host = settings::hostSettings();
    if (!host) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("node ports: settings not read: ") + host.error().message);
        fail(l10n().deskErrSettingsNotRead());
        co_return;
    }
    // Both ports are dereferenced on the strength of valid(), which canSave() required before they
    // were copied into wanted. The write starts from settings read just now, not from those at
    // opening.
    auto writing = settings::writeHostSettings(settings::localNodePortValues(*host, *wanted.api(), *wanted.p2p()));
    auto written = co_await std::move(writing);
    if (!self) co_return;
    if (!written) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("node ports: settings not saved: ") + settingsErrorText(written.error()));
        fail(l10n().deskErrSettingsNotSaved());
        co_return;
    }
    if (running) {
        // The node object may have gone during the waits. The ports are already written by then,
        // so the message speaks of the restart.
        if (!node) {
            fail(l10n().deskSetLnodeDidNotRestart());
            co_return;
        }
        auto restarting = node->restart();
        const auto restarted = co_await std::move(restarting);
        if (!self) co_return;
        // The ports stay written; the node did not come up on them.
        if (!restarted) {
            const DeskNodeError& e = restarted.error();
            const QString& english = e.logText();  // not shown: the log's, and only its exit code is read
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("node ports: restart failed: ") + english);
            fail(e.failure ? startFailureLine(l10n(), node::NodeStartException{*e.failure, english, e.port})
                           : e.text(l10n()));
            co_return;
        }
    }
    // Three cases: a wallet that was reading the node is set to use it again, even if the node was
    // not running; a running node the wallet did not read is only followed; otherwise the
    // controller is left alone.
    if (QPointer<DeskController> controller = controller_; controller && (running || reading)) {
        auto following = reading ? controller->useBuiltInNode() : controller->followBuiltInNode();
        auto followed = co_await std::move(following);
        if (!self) co_return;
        if (!followed) {
            fail(followed.error().text(l10n()));
            co_return;
        }
    }
    // Reached only when each needed step succeeded. The failure paths leave out finished(), so the
    // dialog is not told to close on an error.
    saving_ = false;
    emit changed();
    emit finished();
    emit toast(QStringLiteral("ok"), l10n().deskSetLnodePortsSaved(),
               running ? l10n().deskSetLnodePortsRestarting() : QString());
}

// --- Fallback picker ------------------------------------------------------------

FallbackPickerModel::FallbackPickerModel(QObject* parent) : QObject(parent) {}

void FallbackPickerModel::setTexts(const AppLocalizations* texts) {
    texts_ = texts;
    emit changed();
}

void FallbackPickerModel::setController(DeskController* c) {
    if (c == controller_) return;
    // The old controller must be unhooked first, or its later state changes would still trigger
    // this model.
    disconnect(stateWatch_);
    controller_ = c;
    if (c) {
        stateWatch_ = connect(c, &DeskController::stateChanged, this, [this] {
            if (controller_) setNodes(controller_->state().nodes.value_or(std::vector<NodeServer>{}));
        });
        // The signal reports only later changes, so the nodes already known are taken over here.
        setNodes(c->state().nodes.value_or(std::vector<NodeServer>{}));
    }
    emit changed();
}

void FallbackPickerModel::setNodes(std::vector<NodeServer> nodes) {
    // State changes often have nothing to do with the nodes; an equal list is skipped so the rows
    // are not rebuilt. While there are no rows, the rebuild runs even for an equal list.
    if (nodes == nodes_ && !infos_.empty()) return;
    nodes_ = std::move(nodes);
    rebuild();
}

void FallbackPickerModel::setCurrent(const QString& address) {
    if (address == current_) return;
    current_ = address;
    emit changed();
}

void FallbackPickerModel::rebuild() {
    // Only the public list's nodes reached over https stand in for the built-in node.
    std::vector<NodeServer> publicNodes;
    for (const auto& n : nodes_)
        if (!n.own && n.url.startsWith(QLatin1String("https://"))) publicNodes.push_back(n);
    // Filtering comes before grading, so blocks behind and outdated are measured among the offered
    // nodes only, not against the user's own node.
    infos_ = serverRows(publicNodes);
    emit changed();
}

QVariantList FallbackPickerModel::rows() const {
    const DeskRowTexts texts(l10n());
    QVariantList out;
    for (const ServerInfo& r : infos_) {
        design::CandidateServer c;
        c.host = r.host;
        // The name cell names the node only when it says more than its host.
        c.name = r.label && *r.label != r.host ? *r.label : QString();
        c.state = r.state;
        c.blocksBehind = r.behind;
        c.latencyMs = r.latencyMs;
        c.version = r.version.value_or(QString());
        c.outdated = r.outdated;
        const design::CandidateCells cells = design::candidateCells(c, texts);
        out << QVariantMap{{QStringLiteral("address"), r.address},
                           {QStringLiteral("host"), r.host},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("state"), int(r.state)},
                           {QStringLiteral("behind"), r.behind ? qlonglong(*r.behind) : qlonglong(-1)},
                           {QStringLiteral("behindText"), cells.behind.text},
                           {QStringLiteral("behindTone"), toneName(cells.behind.tone)},
                           {QStringLiteral("latency"), cells.latency.text},
                           {QStringLiteral("latencyTone"), toneName(cells.latency.tone)},
                           {QStringLiteral("version"), c.version},
                           {QStringLiteral("versionTone"), toneName(cells.version.tone)},
                           {QStringLiteral("outdated"), r.outdated},
                           {QStringLiteral("selected"), r.address == current_},
                           {QStringLiteral("label"), cells.label}};
    }
    return out;
}

QString FallbackPickerModel::note() const {
    // Without a status site there is no one the status comes from: no caption.
    const QString host = settings::statusSiteHost().value_or(QString());
    return host.isEmpty() ? QString() : l10n().deskSetNodeListNote(host);
}

void FallbackPickerModel::pick(const QString& address) {
    // Only an address that is in the present rows is passed on; a tap on a row that has since left
    // the list does nothing.
    for (const ServerInfo& r : infos_)
        if (r.address == address) {
            emit picked(address);
            return;
        }
}

// --- Change of the data folder ----------------------------------------------------

ChangeFolderModel::ChangeFolderModel(QObject* parent) : QObject(parent) {}

void ChangeFolderModel::setTexts(const AppLocalizations* texts) {
    texts_ = texts;
    emit changed();
}

void ChangeFolderModel::setStage(QString stage) {
    stage_ = std::move(stage);
    emit changed();
}

QString ChangeFolderModel::moveTitle() const {
    // What the plan counted at the source; the panel's last measure when the
    // plan found none there.
    const std::int64_t size = plan_.size > 0 ? plan_.size : measured_.value_or(0);
    return l10n().deskSetLndMoveTitle(bytesText(size, l10n()), folder_);
}

QStringList ChangeFolderModel::problems() const {
    QStringList out;
    for (const MoveProblem p : plan_.problems) out << moveProblemText(l10n(), p, plan_);
    return out;
}

void ChangeFolderModel::begin(std::optional<std::int64_t> measured) {
    // A new number makes a plan still under way for an earlier flow stale, so its result is
    // dropped in chosenNow().
    ++run_;
    measured_ = measured;
    folder_.clear();
    plan_ = {};
    setStage(QStringLiteral("choose"));
}

void ChangeFolderModel::chosen(const QString& folder) { chosenNow(folder); }

QCoro::Task<void> ChangeFolderModel::chosenNow(QString folder) {
    // A chooser's answer that arrives after the flow was cancelled or has moved on is ignored.
    if (stage_ != QLatin1String("choose")) co_return;
    QPointer<DeskNodeApi> node = node_;
    if (folder.trimmed().isEmpty() || !node) {
        setStage({});
        co_return;
    }
    QPointer<ChangeFolderModel> self(this);
    const int run = run_;
    folder_ = folder;
    setStage(QStringLiteral("planning"));
    auto planning = node->planMove(folder);
    node::MovePlan plan = co_await std::move(planning);
    // The stage alone would not be enough: after a cancel, a new flow may itself be planning when
    // the first plan returns. With runs 1 and 2, the plan of run 1 is dropped although the stage
    // fits.
    if (!self || run != run_ || stage_ != QLatin1String("planning")) co_return;
    // The plan is made while the built-in node may still run on the source:
    // that lock is its own, not another program's. The move stops the node
    // and plans again before it touches a file, so a lock that stays is still
    // refused there.
    const auto st = node ? node->state() : std::nullopt;
    // When the node's state is unknown the lock stays a problem, as it does for a stopped or
    // failed node, which gives no reason for a lock of its own.
    if (st && st->phase != node::LocalNodePhase::stopped && st->phase != node::LocalNodePhase::error)
        std::erase(plan.problems, node::MoveProblem::sourceLocked);
    plan_ = std::move(plan);
    setStage(plan_.problems.empty() ? QStringLiteral("confirm") : QStringLiteral("problems"));
}

void ChangeFolderModel::chooseAnother() {
    if (stage_ != QLatin1String("problems")) return;
    folder_.clear();
    // The old plan goes with its folder, so its problems are not listed beside the next choice.
    // The run number stays, since no plan is under way in this stage.
    plan_ = {};
    setStage(QStringLiteral("choose"));
}

void ChangeFolderModel::decide(bool move) {
    if (stage_ != QLatin1String("confirm")) return;
    // Copied before setStage(), whose changed() may lead a listener to begin a new flow and clear
    // folder_. The stage is emptied first, so a second answer finds no question open.
    const QString folder = folder_;
    setStage({});
    emit decided(folder, move ? node::FolderChange::move : node::FolderChange::point);
}

void ChangeFolderModel::cancel() {
    // Closing a dialog after decide() ends here without effect, as the stage is already empty.
    if (stage_.isEmpty()) return;
    ++run_;
    setStage({});
}

}  // namespace korvo::app::desk
