// The demonstration's contacts: the address book in memory, and the names its edits
// give the canned transactions.
#include "demo_contacts.hpp"

#include <algorithm>

#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

DeskTask<std::vector<Contact>> DemoContacts::contacts() {
    co_return std::vector<Contact>(run_.ledger.contacts); /* a copy: never move from the member */
}

DeskTask<QString> DemoContacts::saveContact(Contact contact) {
    if (contact.id.isEmpty()) {
        // "c" and the time in microseconds; two new contacts within the same
        // tick of the clock take the next free microsecond, so the second
        // never replaces the first.
        auto taken = [&](const QString& id) {
            return std::any_of(run_.ledger.contacts.begin(), run_.ledger.contacts.end(),
                               [&](const Contact& c) { return c.id == id; });
        };
        qint64 micros = run_.clock->now().toMSecsSinceEpoch() * 1000;
        while (taken(QStringLiteral("c%1").arg(micros))) ++micros;
        contact.id = QStringLiteral("c%1").arg(micros);
    }
    std::erase_if(run_.ledger.contacts, [&](const Contact& c) { return c.id == contact.id; });
    run_.ledger.contacts.push_back(contact);
    // Payments with one of its addresses show the contact's name.
    nameTxsOf(contact.addresses(), contact.name);
    co_return QString(contact.id);
}

DeskTask<void> DemoContacts::deleteContact(QString id) {
    QStringList addresses;
    for (const auto& c : run_.ledger.contacts)
        if (c.id == id) addresses << c.addresses();
    std::erase_if(run_.ledger.contacts, [&](const Contact& c) { return c.id == id; });
    nameTxsOf(addresses, std::nullopt);
    co_return DeskResult<void>();
}

void DemoContacts::nameTxsOf(const QStringList& addresses, const std::optional<QString>& name) {
    run_.ledger.ensureTransactions();
    for (auto& t : *run_.ledger.transactions) {
        if (t.pairingId || t.selfSend || !t.counterparty || !addresses.contains(*t.counterparty)) continue;
        if (!name && !t.contactName) continue;
        Tx::Manual m;
        m.contactName = name;
        t = t.withManual(m);
    }
}

}  // namespace korvo::app::desk
