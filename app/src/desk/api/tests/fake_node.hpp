#pragma once
// A small fake of the built-in node's interface for tests: every node
// operation refused ("not in this fake") but the fallback answer, which it
// keeps; every question answered from the fields a test sets (nothing while
// unset). A test overrides the calls it is about.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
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

    /// The state `state()` answers; none until set or shown.
    std::optional<LocalNodeState> shown;
    /// The chain data other nodes left on this computer.
    std::vector<node::ChainDataInfo> found;
    /// What running the node here takes.
    node::LocalNodeFacts known{};
    /// The answer about a public node while the node syncs, as stored.
    FallbackChoice choice{};

    /// Sets the state and tells the followers.
    void show(LocalNodeState s) {
        shown = std::move(s);
        emit stateChanged(*shown);
    }

    /// The chain the fake serves.
    QString chainName{QStringLiteral("mainnet")};

    QString chain() const override { return chainName; }
    std::optional<LocalNodeState> state() const override { return shown; }
    QCoro::Task<void> follow() override { co_return; }
    NodeTask<void> start() override { co_return notFaked<void>(); }
    NodeTask<void> stop() override { co_return {}; }
    NodeTask<void> restart() override { co_return {}; }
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
    QCoro::Task<node::LocalNodeFacts> facts() override { co_return known; }
    QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) override {
        node::LocalNodeProbe probe;
        probe.url = url.value_or(QString());
        co_return probe;
    }
    QCoro::Task<bool> portInUse(int) override { co_return false; }
    QCoro::Task<std::vector<node::ChainDataInfo>> chainDataCandidates() override {
        co_return std::vector<node::ChainDataInfo>(found);
    }
    NodeTask<void> reuseChainData(node::ChainDataInfo) override { co_return notFaked<void>(); }
    NodeTask<void> changeDataFolder(QString, node::FolderChange, node::Progress) override {
        co_return notFaked<void>();
    }
    QCoro::Task<node::MovePlan> planMove(QString) override { co_return node::MovePlan{}; }
    NodeTask<std::int64_t> deleteChainData() override { co_return notFaked<std::int64_t>(); }
    QCoro::Task<FallbackChoice> fallbackChoice() override { co_return choice; }
    NodeTask<void> setFallbackChoice(FallbackChoice answer) override {
        choice = std::move(answer);
        co_return {};
    }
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

/// Two installations' chain data: a free one of the command-line node and a
/// locked one of the desktop node.
inline std::vector<node::ChainDataInfo> twoInstallations() {
    node::ChainDataInfo cli;
    cli.path = QStringLiteral("~/.mura/main/chain_data");
    cli.source = node::ChainDataSource::cli;
    cli.bytes = 4'800'000'000;
    cli.headers = 240'000'000;
    cli.txhashset = 3'000'000'000;
    cli.modified = QDateTime(QDate(2026, 9, 30), QTime(0, 0));
    cli.lock = node::FolderLock::free;
    cli.usable = true;
    node::ChainDataInfo gui = cli;
    gui.path = QStringLiteral("~/.mura-gui/node/main/chain_data");
    gui.source = node::ChainDataSource::gui;
    gui.bytes = 5'000'000'000;
    gui.txhashset = 3'100'000'000;
    gui.modified = QDateTime(QDate(2026, 10, 21), QTime(0, 0));
    gui.lock = node::FolderLock::locked;
    return {cli, gui};
}

}  // namespace korvo::app::desk::fakes
