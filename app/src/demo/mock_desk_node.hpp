#pragma once
// The demonstration node: every node operation answered from fixed samples
// anchored at one moment, the actions the screens ask for kept in a log. It
// never starts a process, opens a socket or touches a file.
#include <map>
#include <set>

#include "desk_node_api.hpp"
#include "desk_wallet_api.hpp"
#include "secrets/memory_secret_store.hpp"

namespace korvo::app::desk {

/// The sample moment: 22 October 2026, 14:02 local time.
QDateTime mockNodeMoment();
inline constexpr std::int64_t kMockTip = 3764975;
/// The sample state of the demonstration node in a phase.
LocalNodeState mockLocalNode(node::LocalNodePhase phase);
std::vector<node::ChainDataInfo> mockChainCandidates();

/// How a sample public node answers.
struct MockPublicNode {
    std::int64_t behind{0};
    std::optional<std::int64_t> latencyMs{24};
    node::NodeInfoSource source{node::NodeInfoSource::directory};
    node::NodeHealthState state{node::NodeHealthState::healthy};
    std::optional<QString> version{QStringLiteral("4.1.1")};
};
/// A public node as the status site (or the node itself) describes it.
node::NodeInfo mockNodeInfo(const QString& address, const MockPublicNode& as = {});
/// A node of the user's own, read through its own API.
node::NodeInfo mockOwnNodeInfo(const QString& address, std::int64_t behind = 0,
                               node::NodeHead head = node::NodeHead::synced, bool mine = false);

class MockDeskNode : public DeskNodeApi, public DeskNodeDemoSeeds {
    Q_OBJECT
  public:
    explicit MockDeskNode(int p2pPort = 3414, QObject* parent = nullptr);

    std::optional<LocalNodeState> state() const override { return state_; }
    QCoro::Task<void> follow() override;
    NodeTask<void> start() override;
    NodeTask<void> stop() override;
    NodeTask<void> restart() override;
    QCoro::Task<bool> startWithApp() override { co_return bool(startWithApp_); }
    NodeTask<void> setStartWithApp(bool on) override;
    QCoro::Task<node::NodeTomlOptions> options() override { co_return node::NodeTomlOptions(options_); }
    NodeTask<void> setPeerOptions(PeerOptionsChange change) override;
    QString logPath() const override;
    QCoro::Task<QStringList> logTail() override;
    void watchPeers(bool on) override;
    std::vector<node::PeerCountSample> peerHistory() const override;
    NodeTask<void> ban(QString address) override;
    NodeTask<void> unban(QString address) override;
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) override;
    QCoro::Task<node::LocalNodeFacts> facts() override;
    QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) override;
    QCoro::Task<bool> portInUse(int) override { co_return false; }
    QCoro::Task<std::vector<node::ChainDataInfo>> chainDataCandidates() override { co_return mockChainCandidates(); }
    NodeTask<void> reuseChainData(node::ChainDataInfo candidate) override;
    NodeTask<void> changeDataFolder(QString folder, node::FolderChange change, node::Progress progress) override;
    QCoro::Task<node::MovePlan> planMove(QString folder) override;
    NodeTask<std::int64_t> deleteChainData() override;
    QCoro::Task<FallbackChoice> fallbackChoice() override { co_return FallbackChoice(choice_); }
    NodeTask<void> setFallbackChoice(FallbackChoice choice) override;
    QCoro::Task<bool> hasOwnerSecret(QString address) override;
    NodeTask<OwnerCheck> addOwnerSecret(QString address, QString secret) override;
    NodeTask<void> removeOwnerSecret(QString address) override;
    NodeTask<OwnNodeStatus> ownerStatus(QString address, std::optional<std::int64_t> tip) override;
    NodeTask<node::PeerSnapshot> ownPeers(QString address) override;
    NodeTask<void> ownBan(QString, QString peer) override { return ban(std::move(peer)); }
    NodeTask<void> ownUnban(QString, QString peer) override { return unban(std::move(peer)); }
    std::vector<node::PeerCountSample> ownPeerHistory(const QString&) const override { return peerHistory(); }

    /// The only owner secret the demonstration node takes.
    static constexpr const char* kOwnerSecret = "fake-apikey";

    const QStringList& actions() const { return actions_; }

    DeskNodeDemoSeeds* demoSeeds() override { return this; }
    bool seedDemoCard(const QString& address, const QString& demo) override;
    void seedDemoOwn(const QString& address, const QString& demo) override;
    node::PeerSnapshot snapshot() const;

  private:
    void show(LocalNodeState s);

    int p2pPort_;
    LocalNodeState state_;
    FallbackChoice choice_;
    QStringList actions_;
    bool startWithApp_{true};
    node::NodeTomlOptions options_;
    std::set<QString> banned_;
    std::int64_t freed_{0};
    MemorySecretStore secrets_;
    /// Facts answered instead of the samples, by host, with the demonstration that put them.
    std::map<QString, std::pair<QString, node::NodeInfo>> facts_;
    std::optional<OwnNodeStatus> ownerStatus_;
};

/// Gives a demonstration port its node, kept alive with the port's backend.
void withMockNode(DeskWalletApi& port);

}  // namespace korvo::app::desk
