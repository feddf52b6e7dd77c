#pragma once
// The open wallet's contact book as the contact screens show it: the
// contacts with their favourites and when each was last paid, a contact
// saved or deleted (a deleted contact made from a seed locks its seed), and
// contacts imported in one change of the book. When each address was last paid
// comes from the wallet's shown rows through the context.
#include <QString>

#include <vector>

#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "facade_seeds.hpp"

namespace korvo::app::desk::facade {

class FacadeContacts : public ContactsApi {
  public:
    FacadeContacts(FacadeContext& context, FacadeSeeds& seeds) : c_(context), seeds_(seeds) {}
    FacadeContacts(const FacadeContacts&) = delete;
    FacadeContacts& operator=(const FacadeContacts&) = delete;

    DeskTask<std::vector<Contact>> contacts() override;
    /// The same contacts without when each was last paid: what naming rows
    /// needs, without the shown rows (a large wallet's take long to build
    /// after every change of one row).
    DeskTask<std::vector<Contact>> undatedContacts();
    DeskTask<QString> saveContact(Contact contact) override;
    DeskTask<void> deleteContact(QString id) override;
    /// In one change of the session's book, written once.
    DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) override;

  private:
    /// The book's contacts, with when each was last paid when `dated`.
    DeskTask<std::vector<Contact>> contactsDated(bool dated);

    FacadeContext& c_;
    FacadeSeeds& seeds_;
};

}  // namespace korvo::app::desk::facade
