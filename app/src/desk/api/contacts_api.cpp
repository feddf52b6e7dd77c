/*
 * Applies an import to an address book through nothing but its list and save calls, awaiting each
 * one before the next. Fills run before adds, and the first error ends the task, so later contacts
 * are not tried. The vectors live in the coroutine's frame, while the book is a reference and must
 * outlive the task.
 */
#include "contacts_api.hpp"

#include <algorithm>

namespace korvo::app::desk {

DeskTask<int> importContactsOneByOne(ContactsApi& book, std::vector<Contact> adds, std::vector<Contact> fills) {
    int done = 0;
    if (!fills.empty()) {
        auto reading = book.contacts();
        auto stored = co_await reading;
        if (!stored) co_return std::unexpected(stored.error());
        for (const Contact& fill : fills) {
            auto it = std::find_if(stored->begin(), stored->end(), [&](const Contact& c) { return c.id == fill.id; });
            // An empty id names no stored contact.
            if (fill.id.isEmpty() || it == stored->end()) continue;
            Contact next = *it;
            // Blank text counts as lacking on both sides: a stored "  " takes " abc " as "abc",
            // but a stored "x" stays.
            const auto take = [](std::optional<QString>& mine, const std::optional<QString>& theirs) {
                if ((!mine || mine->trimmed().isEmpty()) && theirs && !theirs->trimmed().isEmpty())
                    mine = theirs->trimmed();
            };
            take(next.murabox, fill.murabox);
            take(next.http, fill.http);
            take(next.tor, fill.tor);
            take(next.note, fill.note);
            // Nothing was gained, so it is neither saved nor counted.
            if (next == *it) continue;
            auto saving = book.saveContact(next);
            auto saved = co_await saving;
            if (!saved) co_return std::unexpected(saved.error());
            ++done;
        }
    }
    for (Contact add : adds) {
        // The empty id makes the save create a new contact; star, last use and picture mark do not
        // come along.
        add.id.clear();
        add.favourite = false;
        add.lastUsed.reset();
        add.hasPicture = false;
        auto saving = book.saveContact(add);
        auto saved = co_await saving;
        if (!saved) co_return std::unexpected(saved.error());
        ++done;
    }
    co_return done;
}

}  // namespace korvo::app::desk
