#pragma once
// The pairing block of one contact's detail as a model of its own: what the
// block shows, and its changes (the answer to changed keys, the seal and
// invoices switches, removing the pairing), one at a time, each told by a
// toast when it fails.
#include <QVariantMap>

#include "contact_pairing_view.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::contacts {

/// The block of `contact` as the detail shows it (contact_pairing_view.hpp).
QVariantMap contactPairingBlock(const AppLocalizations& t, const DeskPairing& pairing, const DeskState& state,
                                const Contact& contact, bool busy);

class ContactPairingModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    /// A paired wallet that no contact holds, in place of a contact's pairing.
    Q_PROPERTY(QString orphanId READ orphanId WRITE setOrphanId NOTIFY changed)
    /// The block (see `pairingBlock`); empty while pairing cannot be used or the contact is unknown.
    Q_PROPERTY(QVariantMap block READ block NOTIFY changed)
    /// The contact's pairing (or the orphan's), empty without one.
    Q_PROPERTY(QString pairingId READ pairingId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
  public:
    using WalletViewModel::WalletViewModel;

    QString contactId() const { return contactId_; }
    void setContactId(const QString& id);
    QString orphanId() const { return orphanId_; }
    void setOrphanId(const QString& id);
    QVariantMap block() const;
    QString pairingId() const;
    QString name() const;
    bool busy() const { return busy_; }

    /// A notice's button: "keepOld", "useNew" or "keysBackOk" ("verify" opens the check words on the page).
    Q_INVOKABLE void act(const QString& action);
    Q_INVOKABLE void setSeal(bool on);
    Q_INVOKABLE void setAllowInvoices(bool allow);
    /// Ends the pairing (the page has asked).
    Q_INVOKABLE void removePairing();

  protected:
    void rebuild() override { emit changed(); }

  private:
    const Contact* contact() const;
    /// Runs one change of the pairing when none runs: a failure becomes a
    /// toast; `done` gets the answer while this model lives.
    template <typename T>
    void run(std::function<QCoro::Task<AppResult<T>>(PairingApi&)> action, std::function<void(const T&)> done = {});

    QString contactId_;
    QString orphanId_;
    bool busy_{false};
};

}  // namespace korvo::app::desk::contacts
