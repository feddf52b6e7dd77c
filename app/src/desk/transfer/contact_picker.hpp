#pragma once
// Contacts on the send page: the ones matching a search, and which of a
// contact's addresses (and method) a payment uses.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <vector>

#include "desk_controller.hpp"
#include "desk_models.hpp"
#include "desk_settings.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The relay address, else the Tor address, else the HTTP address, else "".
QString firstAddress(const Contact& contact);
/// Contacts whose name or first address holds the query (trimmed, any case),
/// sorted by name in lower case; every contact for an empty query.
std::vector<Contact> contactMatches(const std::vector<Contact>& contacts, const QString& query);
/// The address to pay: the first of relay, Tor, HTTP whose method is on, else the first address.
QString contactAddress(const Contact& contact, const PaymentPrefs& prefs);
/// The design set's kind tag of an address: relay 0, HTTP 1, Tor 2, none 3.
int addressKindTag(const QString& address);
/// The method for an address of the contact (its first address when none is given).
TxMethod contactMethod(const Contact& contact, const std::optional<QString>& address = std::nullopt);

/// The contact picker's list: the contacts of the desktop state matching
/// the search, followed live while the dialog is open.
class ContactPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasContacts READ hasContacts NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY changed)
  public:
    explicit ContactPickerModel(QObject* parent = nullptr) : QObject(parent) {}

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    QString query() const { return query_; }
    void setQuery(const QString& q);
    /// The contacts have not been read yet.
    bool loading() const;
    bool hasContacts() const;
    /// One map a match: id, name, address (the first one), its kind tag, note, favourite.
    QVariantList rows() const;
    /// "No contact matches "…"." with the search as typed, "" while something matches.
    QString noMatchText() const;
    /// The first match's id (Enter in the search field), "" when none.
    Q_INVOKABLE QString firstMatch() const;

  signals:
    void changed();

  private:
    std::vector<Contact> matches() const;
    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    QString query_;
};

}  // namespace korvo::app::desk::transfer
