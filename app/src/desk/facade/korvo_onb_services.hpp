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
#include "onb_services.hpp"

namespace korvo::app::desk::facade {

class KorvoOnbServices : public onboarding::OnbServices {
  public:
    /// `node` is the built-in node's access; without it the probe answers
    /// "not answered" and the node choice is kept for the run.
    KorvoOnbServices(KorvoDeskWallet* wallet, std::shared_ptr<DeskNodeApi> node = {}, int localApiPort = 3413);

    DeskTask<void> setSetupPending(QString walletId, bool pending) override;
    DeskTask<bool> setupPending(QString walletId) override;
    DeskTask<void> setSetupRestored(QString walletId) override;
    DeskTask<bool> setupRestored(QString walletId) override;
    DeskTask<onboarding::RememberedUnlock> unlockRemembered() override;
    bool notRemembered() const override;
    DeskTask<void> resetPassword(QString walletId, QString password, QStringList words) override;
    QCoro::Task<onboarding::NodeProbe> probe(std::optional<QString> url) override;
    int localApiPort() const override { return localApiPort_; }
    QString nodeFallback() const override { return {}; }
    bool builtinChosen() const override { return builtin_; }
    DeskTask<void> setBuiltinChosen(bool on) override;
    DeskTask<void> setRelayOnStart(bool on) override;
    DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) override;
    QCoro::Task<std::optional<node::LocalNodeFacts>> nodeFacts() override;
    /// The wallet's own switch.
    DeskTask<void> useBuiltInNode(DeskController& controller) override;
    /// The port's built-in node (start-up sets it there); none before
    /// `setPort` or when the run has none.
    DeskNodeApi* nodeApi() const override { return port_ ? port_->node : nullptr; }
    QCoro::Task<std::expected<bool, net::ProbeNotRun>> relayReachable(net::MuraboxRelay relay) override;
    QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) override;

    /// Reads the stored node choice once; the pages read `builtinChosen` after.
    QCoro::Task<void> load();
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
    std::shared_ptr<DeskNodeApi> node_;
    std::shared_ptr<DeskStore> store_;
    int localApiPort_;
    bool builtin_{false};
};

}  // namespace korvo::app::desk::facade
