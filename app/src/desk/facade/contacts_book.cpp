// The open wallet's contact book as the contact screens show it: favourites
// and when each contact was last paid; a removed contact made from a seed
// locks its seed.
#include <algorithm>
#include <map>

#include "desk_errors.hpp"
#include "facade_contacts.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- contacts

DeskTask<std::vector<Contact>> FacadeContacts::contacts() {
    auto reading = contactsDated(true);
    co_return co_await reading;
}

DeskTask<std::vector<Contact>> FacadeContacts::undatedContacts() {
    auto reading = contactsDated(false);
    co_return co_await reading;
}

DeskTask<std::vector<Contact>> FacadeContacts::contactsDated(bool dated) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // When each address was last paid or paid from, over the rows the screens show.
    std::map<QString, std::int64_t> lastAt;
    if (dated) {
        auto dating = c_.lastPaidAt();
        lastAt = co_await dating;
    }
    auto lastUsedOf = [&](const std::optional<QString>& address) -> std::int64_t {
        if (!address) return 0;
        auto it = lastAt.find(*address);
        return it == lastAt.end() ? 0 : it->second;
    };
    // A lock while the rows were built leaves this session's history at its last state.
    const auto stars = (*session)->favouriteContacts();
    std::vector<Contact> out;
    for (const auto& c : (*session)->contacts()) {
        Contact::Fields f;
        f.murabox = c.murabox;
        f.http = c.http;
        f.tor = c.tor;
        f.note = c.note;
        f.favourite = std::find(stars.begin(), stars.end(), c.id) != stars.end();
        const std::int64_t latest = std::max({lastUsedOf(c.murabox), lastUsedOf(c.http), lastUsedOf(c.tor)});
        if (latest > 0) f.lastUsed = QDateTime::fromSecsSinceEpoch(latest);
        out.push_back(Contact::make(c.id, c.name, f));
    }
    co_return out;
}

DeskTask<QString> FacadeContacts::saveContact(Contact contact) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The contact goes to the address book, its star to this wallet's history.
    auto saving = (*session)->saveContact(
        history::ContactRec{contact.id, contact.name, contact.murabox, contact.http, contact.tor, contact.note});
    auto saved = co_await saving;
    if (!saved) co_return std::unexpected(deskError(saved.error()));
    auto starring = (*session)->setFavouriteContact(saved->id, contact.favourite);
    auto starred = co_await starring;
    if (!starred) co_return std::unexpected(deskError(starred.error()));
    c_.changed();
    co_return saved->id;
}

DeskTask<int> FacadeContacts::importContacts(std::vector<Contact> adds, std::vector<Contact> fills) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const auto rec = [](const Contact& c) {
        return history::ContactRec{c.id, c.name, c.murabox, c.http, c.tor, c.note};
    };
    std::vector<history::ContactRec> added;
    std::vector<history::ContactRec> filled;
    added.reserve(adds.size());
    filled.reserve(fills.size());
    for (const Contact& c : adds) added.push_back(rec(c));
    for (const Contact& c : fills) filled.push_back(rec(c));
    // New contacts are no favourites: no star to set.
    auto importing = (*session)->importContacts(std::move(added), std::move(filled));
    auto imported = co_await importing;
    if (!imported) co_return std::unexpected(deskError(imported.error()));
    c_.changed();
    co_return *imported;
}

DeskTask<void> FacadeContacts::deleteContact(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The history drops the contact's star with it.
    auto deleting = (*session)->deleteContact(id);
    auto deleted = co_await deleting;
    if (!deleted) co_return std::unexpected(deskError(deleted.error()));

    // A contact made from a seed: its seed is locked, so seeding never adds it again.
    auto forgetting = seeds_.forgetSeedOf(id);
    co_await forgetting;
    c_.changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
