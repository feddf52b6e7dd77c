#pragma once
// The base of the onboarding view models: the controller and navigation the
// page hands in, the clock, and the page's services. A model's asynchronous
// steps hold a QPointer to it and stop when the page (and with it the model)
// is gone: no state change, no navigation after that.
#include <QObject>
#include <QPointer>

#include "desk_api_pointer.hpp"
#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "l10n/app_localizations.h"
#include "onboarding_api.hpp"

namespace korvo::app::desk::onboarding {

class OnbModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY wired)
    Q_PROPERTY(korvo::app::desk::DeskNav* nav READ nav WRITE setNav NOTIFY wired)
    /// The catalogue the page's failures are told in (the window's); English without one.
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY wired)
  public:
    using QObject::QObject;

    DeskController* controller() const { return controller_; }
    DeskNav* nav() const { return nav_; }
    void setController(DeskController* c);
    void setNav(DeskNav* n);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* t);
    void setClock(DeskClockPtr clock) { clock_ = std::move(clock); }
    /// For tests: the services in place of the port's.
    void setServices(std::shared_ptr<OnbServices> services) { services_ = std::move(services); }

  signals:
    void wired();
    /// A short notice for the page to show: tone ("ok", "warn", "risk"), a
    /// catalogue key and its text argument.
    void toast(QString tone, QString key, QString text);

  protected:
    /// Both the controller and the navigation are set.
    virtual void ready() {}
    DeskWalletApi* api() const { return controller_ ? &controller_->api() : nullptr; }
    /// The port's onboarding services (kept with the port), or the test's.
    std::shared_ptr<OnbServices> services() const;
    const DeskClockPtr& clock() const { return clock_; }
    bool walletOpen() const { return controller_ && controller_->unlocked(); }
    const AppLocalizations& texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    /// A failure as the page shows it: in the page's catalogue.
    QString shown(const DeskError& e) const { return e.text(texts()); }
    /// The name a new wallet left unnamed takes, in the page's language: the
    /// first one that no wallet listed has (the last `listWallets`, else the
    /// desktop state's list, which is not read before a wallet is open).
    QString nextWalletName() const;
    /// Reads the wallets listed now for `nextWalletName`; the list (empty
    /// when listing fails).
    QCoro::Task<std::vector<WalletEntry>> listWallets();
    /// The same read with its failure: a page about to make a wallet must know
    /// which wallets were there before it, or it cannot tell the new one.
    DeskTask<std::vector<WalletEntry>> listWalletsOrFail();
    /// Reads the wallets listed now for `nextWalletName` (the unlock page
    /// opens no wallet: the desktop state lists none yet), then `namesRead`.
    QCoro::Task<void> readNames();
    virtual void namesRead() {}

  private:
    void maybeReady();
    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<AppLocalizations> texts_;
    DeskClockPtr clock_{systemDeskClock()};
    std::shared_ptr<OnbServices> services_;
    std::optional<std::vector<WalletEntry>> listed_;
    bool ready_{false};
};

/// The hand-off after a wallet was made: the last listed wallet that is not
/// among `before`, with the notice; no wallet id when none or when listing fails.
QCoro::Task<QVariantMap> addedWallet(DeskApiPointer api, QSet<QString> before, std::optional<QString> notice);
/// Moves the wallet to the built-in node as `services` say: through the
/// wallet's own switch, or to the address of the node they started.
DeskTask<void> moveToBuiltInNode(DeskController& controller, OnbServices& services);
/// Marks the wallet's first setup as pending (and restored); failures are silent.
QCoro::Task<void> markSetupPending(std::shared_ptr<OnbServices> services, QVariantMap added, bool restored);

}  // namespace korvo::app::desk::onboarding
