#pragma once
// The demonstration's contacts: the address book in memory, and the names its
// edits give the canned transactions.

#include "contacts_api.hpp"
#include "demo_run.hpp"

namespace korvo::app::desk {

class DemoContacts : public ContactsApi {
  public:
    explicit DemoContacts(DemoRun& run) : run_(run) {}

    DeskTask<std::vector<Contact>> contacts() override;
    DeskTask<QString> saveContact(Contact contact) override;
    DeskTask<void> deleteContact(QString id) override;
    DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) override {
        return importContactsOneByOne(*this, std::move(adds), std::move(fills));
    }

  private:
    DemoRun& run_;
    /// Gives the payments with one of `addresses` that contact name (none clears it).
    void nameTxsOf(const QStringList& addresses, const std::optional<QString>& name);
};

}  // namespace korvo::app::desk
