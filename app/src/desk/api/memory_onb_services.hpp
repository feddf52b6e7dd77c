#pragma once
// The onboarding services over the port's other capabilities alone: the
// marks held in memory for the run, no remembered unlock, a reset that only
// checks the phrase is the wallet's, the node questions through the port's
// built-in node. The demonstration's port carries them; tests start from them.
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "desk_api_pointer.hpp"
#include "desk_wallet_api.hpp"
#include "onboarding_api.hpp"

namespace korvo::app::desk {

/// Whether a typed relay answers: its WebSocket opens in time.
QCoro::Task<std::expected<bool, net::ProbeNotRun>> probeRelay(net::MuraboxRelay relay);
/// What a typed node answers through the built-in node's access of
/// `services` (`nodeApi`); none without one.
QCoro::Task<std::optional<node::NodeInfo>> checkNodeThrough(const OnbServices& services, QString url);
/// Stores the fallback answer through the node access; none stores nothing.
DeskTask<void> storeFallbackConsent(DeskNodeApi* node, bool accepted, QDateTime at);

/// A built-in node of the services' own, which they start before the wallet
/// moves to its address (the node itself is the port's, `DeskWalletApi::node`).
struct OnbBuiltInNode {
    /// The built-in node's API address.
    QString url;
    int apiPort{0};
    /// The settings' fallback node while the built-in node syncs, empty for none.
    QString fallback;
    /// The stored choice of the built-in node at start.
    bool chosen{false};
    /// Stores the choice of the built-in node.
    std::function<DeskTask<void>(bool on)> storeChoice;
};

class MemoryOnbServices : public OnbServices {
  public:
    /// Over `api`, or the port handed in later with `setPort`.
    explicit MemoryOnbServices(DeskWalletApi* api = nullptr) : api_(api) {}
    void setPort(DeskWalletApi* api) { api_ = api; }

    DeskTask<void> setSetupPending(QString walletId, bool pending) override;
    DeskTask<bool> setupPending(QString walletId) override;
    DeskTask<void> setSetupRestored(QString walletId) override;
    DeskTask<bool> setupRestored(QString walletId) override;
    DeskTask<RememberedUnlock> unlockRemembered() override;
    bool notRemembered() const override { return false; }
    DeskTask<void> resetPassword(QString walletId, QString password, QStringList words) override;
    QCoro::Task<NodeProbe> probe(std::optional<QString> url) override;
    int localApiPort() const override { return builtIn_ ? builtIn_->apiPort : 3413; }
    QString nodeFallback() const override { return builtIn_ ? builtIn_->fallback : fallback_; }
    bool builtinChosen() const override { return builtin_; }
    DeskTask<void> setBuiltinChosen(bool on) override;
    DeskTask<void> setRelayOnStart(bool on) override;
    /// With a built-in node of their own: starts it (a failed launch is the
    /// error) and names its address; else the wallet's own switch.
    DeskTask<BuiltInNodeMove> useBuiltInNode() override;
    DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) override;
    QCoro::Task<std::optional<node::LocalNodeFacts>> nodeFacts() override;
    DeskNodeApi* nodeApi() const override { return api_ ? api_->node : nullptr; }
    QCoro::Task<std::expected<bool, net::ProbeNotRun>> relayReachable(net::MuraboxRelay relay) override;
    QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) override;
    /// Kept in this object, so across pages and models that share it.
    QCoro::Task<std::uint32_t> unlockFailures(QString walletId) override;
    QCoro::Task<void> setUnlockFailures(QString walletId, std::uint32_t count) override;
    void setBuiltIn(OnbBuiltInNode builtIn);

    // Test hooks
    void setFallback(QString url) { fallback_ = std::move(url); }
    bool relayOnStart() const { return relayOnStart_; }

  private:
    DeskApiPointer api_;
    QSet<QString> pending_;
    QSet<QString> restored_;
    QHash<QString, std::uint32_t> unlockFailures_;
    QString fallback_;
    std::optional<OnbBuiltInNode> builtIn_;
    bool builtin_{false};
    bool relayOnStart_{true};
};

}  // namespace korvo::app::desk
