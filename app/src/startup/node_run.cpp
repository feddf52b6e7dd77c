#include "node_run.hpp"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "built_in_choice.hpp"
#include "chain_data.hpp"
#include "local_node.hpp"
#include "log/app_log.hpp"
#include "node_info.hpp"
#include "node_settings.hpp"
#include "server_list.hpp"
#include "status_directory.hpp"

namespace korvo::app::startup {
namespace {

const QString kTag = QStringLiteral("node");

QString chainName(node::Chain chain) {
    switch (chain) {
        case node::Chain::mainnet: return QStringLiteral("mainnet");
        case node::Chain::zevadev: return QStringLiteral("zevadev");
        default: return QStringLiteral("usernet");
    }
}

QFuture<std::vector<node::ChainDataInfo>> candidatesOnPool(node::Chain chain, QString root) {
    return QtConcurrent::run([chain, root] { return node::findChainData(chain, root, node::LegacyRoots::current()); });
}

}  // namespace

bool resumesBuiltInNode(const std::optional<QString>& chosen, bool startWithApp, const QString& nodeInUse,
                        const QString& builtInUrl) {
    return startWithApp && desk::facade::builtInNodeChosen(chosen, nodeInUse, builtInUrl);
}

NodeRun::NodeRun(NodeRunSetup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    const auto location = node::BuiltInNodeLocation::of(setup_.dataFolder, setup_.appFolder);
    node_ = &node::BuiltInNode::of(location, setup_.chain);
    if (setup_.ports) node_->ports = setup_.ports;
    node::NodeSettings settings(setup_.secrets, setup_.chain);

    // The owner API of the built-in node answers with its secret only.
    node::BuiltInNode* n = node_;
    const node::NodeApiClient::Secret secret = [n]() -> QCoro::Task<std::optional<QString>> {
        co_return n->files().readSecret();
    };
    auto peers = std::make_shared<node::PeerService>(node::NodeApiClient(node_->url(), secret));
    // Its owner calls, with their secret, go to the node's own program only,
    // never to another program holding its port.
    peers->askable = [n] { return n->answering(); };
    const QString chain = chainName(setup_.chain);
    node::LocalNodeController::TipSource directoryTip = [chain]() -> QCoro::Task<std::optional<std::int64_t>> {
        auto asking = node::relayDirectory().network(chain);
        auto net = co_await std::move(asking);
        if (!net) co_return std::nullopt;
        co_return net->tipHeight;
    };
    // The peers' median: one peer far ahead (or lying) does not move the
    // network height the node is measured against.
    node::LocalNodeController::TipSource peersTip = [peers]() -> QCoro::Task<std::optional<std::int64_t>> {
        auto asking = peers->medianHeight();
        auto median = co_await std::move(asking);
        if (!median) co_return std::nullopt;
        co_return *median;
    };
    controller_ = std::make_unique<node::LocalNodeController>(*node_, settings, directoryTip, peersTip);
    // The status site switched off: its height no longer counts, the peers' median does.
    node::LocalNodeController* controller = controller_.get();
    QObject::connect(&node::StatusSiteSwitch::instance(), &node::StatusSiteSwitch::changed, controller,
                     [controller](bool on) {
                         if (!on) controller->forgetDirectoryTip();
                     });
    // From the start of the run: the stored options and chain-data origin
    // read, the chain data and free space measured (again every 300 s), the
    // network height asked every minute while the node runs.
    auto loading = controller_->load();
    (void)loading;
    maintenance_ = std::make_unique<node::NodeMaintenance>(*controller_, *node_);

    desk::KorvoDeskNodeParts parts;
    parts.controller = controller_.get();
    parts.node = node_;
    parts.maintenance = maintenance_.get();
    // The process's one status-site reader serves node information too.
    parts.info = std::make_shared<node::NodeInfoService>(
        node::NodeInfoService::over(std::shared_ptr<node::HttpRelayDirectory>(&node::relayDirectory(), [](auto*) {})));
    parts.peers = peers;
    const node::Chain c = setup_.chain;
    const QString root = location.root;
    parts.candidates = [c, root]() -> QCoro::Task<std::vector<node::ChainDataInfo>> {
        auto finding = candidatesOnPool(c, root);
        co_return co_await std::move(finding);
    };
    // Own nodes' owner secrets: kept in the application's secret store, sent
    // only to addresses the user marked as their own (or on this side of the network).
    parts.secrets = setup_.secrets;
    parts.mine = setup_.mine;
    parts.decision = [this](const desk::FallbackDecision& d) {
        platform::logInfo(kTag, QStringLiteral("fallback decision: ") + node::fallbackActionName(d.action));
        if (onDecision) onDecision(d);
    };
    desk_ = std::make_shared<desk::KorvoDeskNode>(std::move(parts));
    desk_->follow();
}

NodeRun::~NodeRun() {
    // The desktop access follows the controller; it goes first.
    desk_.reset();
}

QCoro::Task<std::expected<void, node::NodeStartException>> NodeRun::start() {
    auto reading = controller_->settings().toOptions();
    node_->options = co_await std::move(reading);
    auto starting = controller_->start();
    co_return co_await std::move(starting);
}

QCoro::Task<std::optional<QString>> NodeRun::chosen() {
    auto reading = setup_.secrets->read(node::builtInNodeSettingKey);
    auto r = co_await std::move(reading);
    if (!r) co_return std::nullopt;  // an unreadable store counts as never written
    co_return *r;
}

QCoro::Task<core::SecretResult<void>> NodeRun::setChosen(bool on) {
    const QPointer<NodeRun> self(this);
    auto writing =
        setup_.secrets->write(node::builtInNodeSettingKey, on ? QStringLiteral("true") : QStringLiteral("false"));
    auto written = co_await std::move(writing);
    if (written && self) emit choiceStored(on);
    co_return written;
}

QCoro::Task<QString> NodeRun::addressOf(QString url) {
    node::BuiltInNode& n = *node_;
    // The node's own program answers there; or another address, with no
    // failed start to forget: asked as it is, the choice not even read.
    if (n.answering()) co_return url;
    if (!node::sameServer(node::ServerKind::node, url, n.url()) && n.state().kind != node::NodeStatusKind::failed)
        co_return url;
    const QPointer<NodeRun> self(this);
    auto reading = chosen();
    const auto stored = co_await std::move(reading);
    if (!self) co_return url;
    const bool ours = desk::facade::builtInNodeChosen(stored, url, n.url());
    if (!ours) {
        // The wallet asks another node: a failed start of the built-in node no longer concerns it.
        n.forgetFailure();
        co_return url;
    }
    auto gating = node::builtInNodeAddress(n, url, ours, kListenWait);
    co_return co_await std::move(gating);
}

QCoro::Task<> NodeRun::stopAll() {
    auto stopping = node::BuiltInNode::stopAll();
    co_await std::move(stopping);
}

}  // namespace korvo::app::startup
