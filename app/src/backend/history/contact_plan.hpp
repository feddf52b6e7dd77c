#pragma once
// Bringing contacts from a history file into an address book: which rows
// complete an existing contact (matched by address, never by name), which
// become new contacts, and which carry no usable address.
#include <QString>

#include <functional>
#include <vector>

#include "history/meta.hpp"

namespace korvo::app::history {

/// The kind of an address, in the order of the desk's recipient kinds.
enum class ContactAddressKind { murabox, tor, http };

/// The caller's address tests: a complete relay address, an onion address,
/// a complete HTTP address; and, optionally, the recipient reader that tells
/// an address's kind (and its written form) from the address itself.
struct AddressChecks {
    std::function<bool(const QString&)> murabox;
    std::function<bool(const QString&)> onion;
    std::function<bool(const QString&)> http;
    /// Given: a value is of the kind its form says, whatever field holds it.
    /// Not given: a value is of its field's kind.
    std::function<std::pair<ContactAddressKind, QString>(const QString&)> recipient{};
};

/// One incoming contact.
struct GuiContactRow {
    QString name;
    std::optional<QString> murabox;
    std::optional<QString> http;
    std::optional<QString> tor;
    std::optional<QString> note;
};

/// An address the plan gives to a contact that was in the book before it.
struct NewContactAddress {
    QString address;
    ContactAddressKind kind{ContactAddressKind::murabox};
    QString name;  ///< the contact's name
    bool operator==(const NewContactAddress&) const = default;
};

/// How a bare relay key (no "@") is completed: the given domain when it is
/// not blank, else `defaultDomain` (the older GUI's relay), and the port
/// unless it is 443.
struct RelayCompletion {
    std::optional<QString> muraboxDomain;
    std::optional<int> muraboxPort;
    QString defaultDomain;
};

struct GuiContactPlan {
    std::vector<ContactRec> adds;     ///< new contacts, empty id
    std::vector<ContactRec> updates;  ///< existing contacts in their new form, each once
    int merged{0};
    int already{0};
    int skipped{0};
    int leftOut{0};
    std::vector<NewContactAddress> newAddresses;  ///< in the order given
};

/// Rows merged into the contacts by address: an owner gains the kinds of
/// address it lacks (unless another contact holds them) and a note where
/// its own is blank; a row that finds no owner becomes a new contact.
/// Without `relay`, relay keys are tested as they stand.
GuiContactPlan planGuiContacts(const std::vector<GuiContactRow>& rows, const std::vector<ContactRec>& contacts,
                               const AddressChecks& checks, const std::optional<RelayCompletion>& relay = std::nullopt);

/// A note made of clean lines: no control or invisible characters, at most
/// one blank line in a row, at most 1000 code points.
QString cleanContactNote(const std::optional<QString>& note);

/// The file's contacts merged into `current` (changed in place); new ids
/// come from `newId`. The number of contacts added or completed.
int mergeBackupContacts(std::vector<ContactRec>& current, const std::vector<ContactRec>& fileContacts,
                        const AddressChecks& checks, const std::function<QString()>& newId);

/// The ids of current contacts that the file's favourites stand for.
std::vector<QString> favouritesIn(const std::vector<QString>& fileFavourites,
                                  const std::vector<ContactRec>& fileContacts, const std::vector<ContactRec>& current);

}  // namespace korvo::app::history
