#pragma once
// The open wallet's address book.
#include <QString>

#include <algorithm>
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
    /// meanwhile is skipped. The number of contacts added or changed; on a
    /// failure the contacts saved before it stay. A backend that can write
    /// the whole book in one change does so instead.
    virtual DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) {
        int done = 0;
        if (!fills.empty()) {
            auto reading = contacts();
            auto stored = co_await reading;
            if (!stored) co_return std::unexpected(stored.error());
            for (const Contact& fill : fills) {
                auto it =
                    std::find_if(stored->begin(), stored->end(), [&](const Contact& c) { return c.id == fill.id; });
                if (fill.id.isEmpty() || it == stored->end()) continue;
                Contact next = *it;
                const auto take = [](std::optional<QString>& mine, const std::optional<QString>& theirs) {
                    if ((!mine || mine->trimmed().isEmpty()) && theirs && !theirs->trimmed().isEmpty())
                        mine = theirs->trimmed();
                };
                take(next.murabox, fill.murabox);
                take(next.http, fill.http);
                take(next.tor, fill.tor);
                take(next.note, fill.note);
                if (next == *it) continue;
                auto saving = saveContact(next);
                auto saved = co_await saving;
                if (!saved) co_return std::unexpected(saved.error());
                ++done;
            }
        }
        for (Contact add : adds) {
            add.id.clear();
            add.favourite = false;
            add.lastUsed.reset();
            add.hasPicture = false;
            auto saving = saveContact(add);
            auto saved = co_await saving;
            if (!saved) co_return std::unexpected(saved.error());
            ++done;
        }
        co_return done;
    }
};

}  // namespace korvo::app::desk
