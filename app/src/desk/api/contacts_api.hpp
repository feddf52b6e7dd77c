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
};

}  // namespace korvo::app::desk
