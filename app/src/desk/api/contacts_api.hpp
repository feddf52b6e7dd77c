#pragma once
// The open wallet's address book.
#include <QString>

#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class ContactsApi {
  public:
    virtual ~ContactsApi() = default;

    virtual DeskTask<std::vector<Contact>> contacts() = 0;
    /// The contact's id (a new one for a new contact).
    virtual DeskTask<QString> saveContact(Contact contact) = 0;
    virtual DeskTask<void> deleteContact(QString id) = 0;

    /// An import's outcome: `adds` become new contacts (their ids are
    /// ignored), and each of `fills` names a stored contact by id that gains
    /// only the address kinds and the blank note it lacks when the import
    /// runs; its name, star and every value it has stay. A contact gone
    /// meanwhile is skipped. The number of contacts added or changed. The
    /// wallet's book takes it as one change, written once off the window's
    /// thread: on a failure, or past the book's limit, nothing of it is saved.
    virtual DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) = 0;
};

/// An import through `book`'s own list and save, one contact after the
/// other, by the rule of `ContactsApi::importContacts`: for a backend that
/// keeps its contacts in memory (the demonstration); on a failure the
/// contacts saved before it stay.
DeskTask<int> importContactsOneByOne(ContactsApi& book, std::vector<Contact> adds, std::vector<Contact> fills);

}  // namespace korvo::app::desk
