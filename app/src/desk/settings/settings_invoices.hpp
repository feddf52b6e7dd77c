#pragma once
// Settings › Invoices: the paired wallets with whether each may send this
// wallet invoices (only once verified, and not while relay payments are
// off), and how long invoices stay payable. Switching a pairing's invoices
// off tells by toast how many of its open invoices that declined.
#include <QVariantList>

#include "desk_invoices.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk {

/// One pairing's line of the page: `id`, `name`, `status`, `verified`,
/// `keysChanged`, `allowed` (what the switch shows), `switchable`,
/// `noContact`, `verify` (the check words are offered), `recheck` (as a
/// re-check), `info` (the hint's text), `allowLabel` and `trust` (the
/// compact trust badge of a pairing whose keys changed, else empty).
QVariantMap invoiceSettingsRow(const AppLocalizations& t, const PairingRecord& record,
                               const std::optional<std::vector<Contact>>& contacts, bool relayOff);

class SettingsInvoicesModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool relayOff READ relayOff NOTIFY changed)
    /// The invoice book is loaded: the time to pay can be shown.
    Q_PROPERTY(bool expiryShown READ expiryShown NOTIFY changed)
    /// The time to pay in whole hours, rounded down.
    Q_PROPERTY(int expiryHours READ expiryHours NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
  public:
    explicit SettingsInvoicesModel(QObject* parent = nullptr);

    void setInvoices(DeskInvoices* invoices);
    QVariantList rows() const;
    bool relayOff() const;
    bool expiryShown() const;
    int expiryHours() const;
    bool busy() const { return busy_; }

    /// Allows or stops the invoices of pairing `id`; refused while it may not be switched.
    Q_INVOKABLE void setAllow(const QString& id, bool allow);
    /// Stores a time to pay of `hours` hours.
    Q_INVOKABLE void pickExpiryHours(int hours);

  protected:
    void rebuild() override { emit changed(); }

  private:
    QCoro::Task<void> allowTask(QString id, bool allow);

    QPointer<DeskInvoices> invoices_;
    QMetaObject::Connection bookConn_;
    bool busy_{false};
};

}  // namespace korvo::app::desk
