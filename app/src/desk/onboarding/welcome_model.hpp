#pragma once
// The welcome page's few facts: the network new wallets are made on, and the
// import warning, held in the settings once it was accepted.
#include "onb_model.hpp"

namespace korvo::app::desk::onboarding {

class WelcomeModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(QString network READ network NOTIFY changed)
    Q_PROPERTY(bool importWarningSeen READ importWarningSeen NOTIFY changed)
  public:
    explicit WelcomeModel(QObject* parent = nullptr);
    QString network() const { return api() ? api()->wallets.network() : QStringLiteral("mainnet"); }
    bool importWarningSeen() const;
    /// The warning was accepted: held in the state at once, then stored; a
    /// failure to store is logged and the import goes on.
    Q_INVOKABLE void acceptImportWarning();

  signals:
    void changed();

  private:
    QCoro::Task<void> store();
};

}  // namespace korvo::app::desk::onboarding
