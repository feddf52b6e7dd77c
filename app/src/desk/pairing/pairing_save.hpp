#pragma once
// Putting a pairing into the contact book: the contact proposed for it (one
// named like it), attaching it to a contact, or saving it as a new contact
// with its payments address. The paired-save dialog after the check words,
// the contacts page's rows of pairings no contact holds and a payment's
// detail all act through one model of this.
#include <functional>
#include <optional>
#include <vector>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::pairing {

/// Trimmed, lower case, every run of white space one blank.
QString pairingNameKey(const QString& name);

/// The candidate named like the pairing (its label or the name the other
/// side chose, compared by `pairingNameKey`): the one preferred same-named
/// candidate, else the only same-named one; none when that is not one.
std::optional<Contact> sameNamedContact(const PairingRecord& record, const std::vector<Contact>& candidates,
                                        const std::function<bool(const Contact&)>& preferred);

/// The pairing names a contact of the book.
bool pairingInContacts(const PairingRecord& record, const std::optional<std::vector<Contact>>& contacts);

/// The contact proposed for a pairing no contact holds: the same-named one,
/// preferring a contact that another made pairing is attached to already.
std::optional<Contact> deskSuggestedContact(const PairingRecord& record,
                                            const std::optional<std::vector<Contact>>& contacts,
                                            const std::vector<PairingRecord>& pairings);

class PairingSaveModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QString pairingId READ pairingId WRITE setPairingId NOTIFY changed)
    /// A payment whose pairing is meant: its own, else its slate's (-1: none).
    Q_PROPERTY(qint64 txId READ txId WRITE setTxId NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    /// Known, and in no contact of the book: saving it is offered.
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    /// The pairing's shown name.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    /// The name a new contact starts with: the pairing's label, else the name the other side chose.
    Q_PROPERTY(QString contactName READ contactName NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    /// The proposed contact; empty without one.
    Q_PROPERTY(QString suggestionId READ suggestionId NOTIFY changed)
    Q_PROPERTY(QString suggestionName READ suggestionName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// The pairing was seen and is gone since (removed here or by the other side).
    Q_PROPERTY(bool gone READ gone NOTIFY changed)
  public:
    using WalletViewModel::WalletViewModel;

    QString pairingId() const;
    void setPairingId(const QString& id);
    qint64 txId() const { return txId_; }
    void setTxId(qint64 id);
    bool known() const { return record().has_value(); }
    bool offered() const;
    QString name() const;
    QString contactName() const;
    QString address() const;
    QString suggestionId() const;
    QString suggestionName() const;
    bool busy() const { return busy_; }
    bool gone() const { return seen_ && !known(); }

    /// Attaches the pairing to the proposed contact.
    Q_INVOKABLE void attachSuggested();
    /// Attaches the pairing to a contact of the book (the picker's choice).
    Q_INVOKABLE void attachTo(const QString& contactId);
    /// Saves a new contact named `name` (trimmed; empty saves nothing) with
    /// the pairing's payments address, and attaches the pairing to it.
    Q_INVOKABLE void saveNew(const QString& name);

  signals:
    /// The pairing is in a contact now.
    void saved(const QString& contactId);

  protected:
    void rebuild() override;

  private:
    std::optional<PairingRecord> record() const;
    std::optional<Contact> suggestion() const;
    const Tx* tx() const;
    void askSlate();
    /// Saves the contact when `contact` has no id yet, then attaches; one at a time.
    QCoro::Task<void> put(Contact contact, QString shown);

    QString id_;
    qint64 txId_{-1};
    /// The slate whose pairing was asked for, and the pairing it went through.
    QString slateAsked_;
    QString slatePairing_;
    bool busy_{false};
    bool seen_{false};
};

}  // namespace korvo::app::desk::pairing
