#pragma once
// A small fake of the built-in node's interface for tests: no state, every
// node operation refused ("not in this fake"), every question answered with
// nothing. A test overrides the calls it is about.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "desk_node_api.hpp"

namespace korvo::app::desk::fakes {

class FakeDeskNode : public DeskNodeApi {
  public:
    /// The answer of a node operation the fake does not make.
    template <typename T>
    static std::expected<T, DeskNodeError> notFaked() {
        return std::unexpected(DeskNodeError{QStringLiteral("not in this fake")});
    }

    std::optional<LocalNodeState> state() const override { return std::nullopt; }
    QCoro::Task<void> follow() override { co_return; }
    NodeTask<void> start() override { co_return notFaked<void>(); }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> restart() override { co_return; }
    QCoro::Task<bool> startWithApp() override { co_return false; }
    NodeTask<void> setStartWithApp(bool) override { co_return notFaked<void>(); }
    QCoro::Task<node::NodeTomlOptions> options() override { co_return node::NodeTomlOptions{}; }
    NodeTask<void> setPeerOptions(PeerOptionsChange) override { co_return notFaked<void>(); }
    QString logPath() const override { return {}; }
    QCoro::Task<QStringList> logTail() override { co_return QStringList{}; }
    void watchPeers(bool) override {}
    std::vector<node::PeerCountSample> peerHistory() const override { return {}; }
    NodeTask<void> ban(QString) override { co_return notFaked<void>(); }
    NodeTask<void> unban(QString) override { co_return notFaked<void>(); }
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool) override {
        node::NodeInfo info;
        info.url = address;
        co_return info;
    }
    QCoro::Task<node::LocalNodeFacts> facts() override { co_return node::LocalNodeFacts{}; }
    QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) override {
        node::LocalNodeProbe probe;
        probe.url = url.value_or(QString());
        co_return probe;
    }
    QCoro::Task<bool> portInUse(int) override { co_return false; }
    QCoro::Task<std::vector<node::ChainDataInfo>> chainDataCandidates() override {
        co_return std::vector<node::ChainDataInfo>{};
    }
    NodeTask<void> reuseChainData(node::ChainDataInfo) override { co_return notFaked<void>(); }
    NodeTask<void> changeDataFolder(QString, node::FolderChange, node::Progress) override {
        co_return notFaked<void>();
    }
    QCoro::Task<node::MovePlan> planMove(QString) override { co_return node::MovePlan{}; }
    NodeTask<std::int64_t> deleteChainData() override { co_return notFaked<std::int64_t>(); }
    QCoro::Task<FallbackChoice> fallbackChoice() override { co_return FallbackChoice{}; }
    NodeTask<void> setFallbackChoice(FallbackChoice) override { co_return notFaked<void>(); }
    QCoro::Task<bool> hasOwnerSecret(QString) override { co_return false; }
    NodeTask<OwnerCheck> addOwnerSecret(QString, QString) override { co_return notFaked<OwnerCheck>(); }
    NodeTask<void> removeOwnerSecret(QString) override { co_return notFaked<void>(); }
    NodeTask<OwnNodeStatus> ownerStatus(QString, std::optional<std::int64_t>) override {
        co_return notFaked<OwnNodeStatus>();
    }
    NodeTask<node::PeerSnapshot> ownPeers(QString) override { co_return notFaked<node::PeerSnapshot>(); }
    NodeTask<void> ownBan(QString, QString) override { co_return notFaked<void>(); }
    NodeTask<void> ownUnban(QString, QString) override { co_return notFaked<void>(); }
    std::vector<node::PeerCountSample> ownPeerHistory(const QString&) const override { return {}; }
};

}  // namespace korvo::app::desk::fakes
