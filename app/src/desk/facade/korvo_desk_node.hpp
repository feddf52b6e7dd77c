#pragma once
// The desktop's node access over the real node services of one chain: the
// local node controller, its settings, chain-data maintenance, the peer
// service and the node information service; and the fallback decisions
// handed to the wallet while the built-in node syncs.
#include <memory>

#include "built_in_node.hpp"
#include "desk_node_api.hpp"
#include "fallback_switch.hpp"
#include "local_node.hpp"
#include "local_node_controller.hpp"
#include "node_info.hpp"
#include "node_maintenance.hpp"
#include "node_settings.hpp"
#include "own_node.hpp"

namespace korvo::app::desk {

struct KorvoDeskNodeParts {
    node::LocalNodeController* controller{nullptr};
    node::BuiltInNode* node{nullptr};
    node::NodeMaintenance* maintenance{nullptr};
    std::shared_ptr<node::NodeInfoService> info;
    std::shared_ptr<node::PeerService> peers;
    /// The reuse candidates of the chain (found off the UI thread by the caller).
    std::function<QCoro::Task<std::vector<node::ChainDataInfo>>()> candidates;
    std::function<QCoro::Task<bool>(int)> portInUse{node::realPortInUse};
    std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> freeBytes{node::realFreeBytes};
    DeskClockPtr clock{systemDeskClock()};
    /// Receives each decision the fallback switch sends.
    std::function<void(const FallbackDecision&)> decision;
    /// Where the owner secrets of the user's own nodes are kept.
    core::SecretStorePtr secrets;
    /// Whether the user marked a node address as their own.
    std::function<bool(const QString&)> mine;
    /// The owner API's client (tests give one of their own).
    OwnNodeAccess::ClientFactory ownerClient;
};

class KorvoDeskNode : public DeskNodeApi {
    Q_OBJECT
  public:
    /// The shipped peers period; the environment's "KORVO_PEERS_PERIOD_MS"
    /// may shorten it (`peersEvery`).
    static constexpr Millis kPeersEvery{10000};
    static Millis peersEvery();
    explicit KorvoDeskNode(KorvoDeskNodeParts parts, QObject* parent = nullptr);
    ~KorvoDeskNode() override;

    QString chain() const override;
    std::optional<LocalNodeState> state() const override { return state_; }
    QCoro::Task<void> follow() override;
    NodeTask<void> start() override;
    NodeTask<void> stop() override;
    NodeTask<void> restart() override;
    QCoro::Task<bool> startWithApp() override;
    NodeTask<void> setStartWithApp(bool on) override;
    QCoro::Task<node::NodeTomlOptions> options() override;
    NodeTask<void> setPeerOptions(PeerOptionsChange change) override;
    QString logPath() const override { return parts_.controller->logPath(); }
    QCoro::Task<QStringList> logTail() override;
    void watchPeers(bool on) override;
    std::vector<node::PeerCountSample> peerHistory() const override;
    NodeTask<void> ban(QString address) override;
    NodeTask<void> unban(QString address) override;
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) override;
    QCoro::Task<node::LocalNodeFacts> facts() override;
    QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) override;
    QCoro::Task<bool> portInUse(int port) override;
    QCoro::Task<std::vector<node::ChainDataInfo>> chainDataCandidates() override;
    NodeTask<void> reuseChainData(node::ChainDataInfo candidate) override;
    NodeTask<void> changeDataFolder(QString folder, node::FolderChange change, node::Progress progress) override;
    QCoro::Task<node::MovePlan> planMove(QString folder) override;
    NodeTask<std::int64_t> deleteChainData() override;
    QCoro::Task<FallbackChoice> fallbackChoice() override;
    NodeTask<void> setFallbackChoice(FallbackChoice choice) override;
    QCoro::Task<bool> hasOwnerSecret(QString address) override;
    NodeTask<OwnerCheck> addOwnerSecret(QString address, QString secret) override;
    NodeTask<void> removeOwnerSecret(QString address) override;
    NodeTask<OwnNodeStatus> ownerStatus(QString address, std::optional<std::int64_t> tip) override;
    NodeTask<node::PeerSnapshot> ownPeers(QString address) override;
    NodeTask<void> ownBan(QString address, QString peer) override;
    NodeTask<void> ownUnban(QString address, QString peer) override;
    std::vector<node::PeerCountSample> ownPeerHistory(const QString& address) const override;

    /// The node the wallet should use while the built-in node is not synced;
    /// none when it should wait for the local node.
    QCoro::Task<std::optional<QString>> nodeWhileSyncing();
    const std::optional<FallbackDecision>& lastDecision() const { return decided_; }

  private:
    void onState(const LocalNodeState& s);
    void decide();
    void pollPeers();
    /// Built on the first owner operation; each call holds it while it runs.
    std::shared_ptr<OwnNodeAccess> owner();

    KorvoDeskNodeParts parts_;
    FallbackSwitch switch_;
    std::optional<LocalNodeState> state_;
    std::optional<FallbackChoice> choice_;
    std::optional<FallbackDecision> decided_;
    std::uint64_t revision_{0};
    bool following_{false};
    bool peersOn_{false};
    int peersTimer_{0};
    std::shared_ptr<OwnNodeAccess> owner_;
};

}  // namespace korvo::app::desk
