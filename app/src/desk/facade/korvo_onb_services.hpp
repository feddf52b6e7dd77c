#pragma once
// The onboarding pages' wallet services of a real run, over the facade: the
// first-setup marks kept in the wallet's record (with the wallet folder's
// marker file when the store refuses), the remembered unlock, the password
// reset from the phrase, the built-in node's probe and start choice, and the
// unlock page's count of wrong passwords in the desktop store.
#include <QPointer>

#include <memory>

#include "desk_api_pointer.hpp"
#include "desk_node_api.hpp"
#include "korvo_desk_wallet.hpp"
#include "onboarding_api.hpp"

namespace korvo::app::desk::facade {

class KorvoOnbServices : public OnbServices {
  public:
    /// The built-in node's API port comes from the settings file; the node itself is the port's (`setPort`): without
    /// one the probe answers "not answered" and the node choice is kept for the run.
    explicit KorvoOnbServices(KorvoDeskWallet* wallet);

    DeskTask<void> setSetupPending(QString walletId, bool pending) override;
    DeskTask<bool> setupPending(QString walletId) override;
    DeskTask<void> setSetupRestored(QString walletId) override;
    DeskTask<bool> setupRestored(QString walletId) override;
    DeskTask<RememberedUnlock> unlockRemembered() override;
    bool notRemembered() const override;
    DeskTask<void> resetPassword(QString walletId, QString password, QStringList words) override;
    QCoro::Task<NodeProbe> probe(std::optional<QString> url) override;
    int localApiPort() const override { return localApiPort_; }
    /// None: a real run's first setup asks no fallback question.
    QString nodeFallback() const override { return {}; }
    /// False at start: the node's start-with-the-application setting is not
    /// "the built-in node is the wallet's node now", which the first setup asks.
    bool builtinChosen() const override { return builtin_; }
    DeskTask<void> setBuiltinChosen(bool on) override;
    DeskTask<void> setRelayOnStart(bool on) override;
    DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) override;
    QCoro::Task<std::optional<node::LocalNodeFacts>> nodeFacts() override;
    /// The wallet's own switch.
    DeskTask<BuiltInNodeMove> useBuiltInNode() override;
    /// The port's built-in node (start-up sets it there); none before
    /// `setPort` or when the run has none.
    DeskNodeApi* nodeApi() const override { return port_ ? port_->node : nullptr; }
    QCoro::Task<std::expected<bool, net::ProbeNotRun>> relayReachable(net::MuraboxRelay relay) override;
    QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) override;

    /// The desktop store the wrong-password counts are kept in; without one
    /// none is kept (the page then counts from 0).
    void setStore(std::shared_ptr<DeskStore> store) { store_ = std::move(store); }
    /// The port the wallet's capabilities are handed out through.
    void setPort(DeskWalletApi* port) { port_ = port; }
    QCoro::Task<std::uint32_t> unlockFailures(QString walletId) override;
    QCoro::Task<void> setUnlockFailures(QString walletId, std::uint32_t count) override;

  private:
    DeskResult<KorvoDeskWallet*> wallet() const;

    QPointer<KorvoDeskWallet> wallet_;
    DeskApiPointer port_;
    std::shared_ptr<DeskStore> store_;
    int localApiPort_{3413};
    bool builtin_{false};
};

}  // namespace korvo::app::desk::facade
