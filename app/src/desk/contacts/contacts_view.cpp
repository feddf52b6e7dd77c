/*
 * Turns the contact book into what the page lists: shownContacts copies the contacts that pass the
 * search and then orders that copy, so the book itself keeps its order. The address helpers read
 * one typed text through the same parser, which lets a form judge an address and store it in one
 * form. The functions keep no state and can be called in any order.
 */
#include "contacts_view.hpp"

#include <algorithm>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::contacts {

QString mainAddress(const Contact& c) { return c.firstAddress(); }

QString kindWord(const AppLocalizations& t, RecipientKind kind) {
    switch (kind) {
        case RecipientKind::murabox: return t.methodMurabox();
        case RecipientKind::http: return t.methodDirectHttp();
        case RecipientKind::tor: return t.methodDirectTor();
    }
    return t.methodMurabox();
}

std::optional<RecipientKind> addressKind(const QString& text, const AddressTests& tests) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // The kind by its shape; whether the wallet takes it, by the wallet's own tests.
    const Recipient r = parseRecipient(text);
    switch (r.kind) {
        case RecipientKind::murabox:
            // A test the caller supplies decides alone; the check by parseDeskAddress runs just
            // when that function is empty. The onion case below works the same way.
            if (tests.murabox ? !tests.murabox(r.text) : parseDeskAddress(r.text).kind != AddressKind::murabox)
                return std::nullopt;
            return RecipientKind::murabox;
        case RecipientKind::tor:
            if (tests.onion ? !tests.onion(r.text) : !isOnionAddress(r.text)) return std::nullopt;
            return RecipientKind::tor;
        case RecipientKind::http:
            if (parseDeskAddress(r.text).kind != AddressKind::http) return std::nullopt;
            return RecipientKind::http;
    }
    return std::nullopt;
}

QString normalisedAddress(const QString& text) { return parseRecipient(text).text; }

std::vector<Contact> shownContacts(const std::vector<Contact>& all, const QString& query, ContactSort sort) {
    const QString q = query.trimmed().toLower();
    std::vector<Contact> out;
    for (const Contact& c : all) {
        bool passes = q.isEmpty() || c.name.toLower().contains(q);
        for (const QString& a : c.addresses()) passes = passes || a.toLower().contains(q);
        if (passes) out.push_back(c);
    }
    if (sort == ContactSort::name) {
        // Stable, so contacts whose lower-cased names are equal keep the order they have in the
        // book.
        std::stable_sort(out.begin(), out.end(),
                         [](const Contact& a, const Contact& b) { return a.name.toLower() < b.name.toLower(); });
    } else {
        // Takes the place of a missing lastUsed, so such a contact sorts as if used on 1 January
        // 2000, behind those used since.
        const QDateTime never(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        std::stable_sort(out.begin(), out.end(), [&](const Contact& a, const Contact& b) {
            return a.lastUsed.value_or(never) > b.lastUsed.value_or(never);
        });
    }
    return out;
}

QString contactsCountLine(const AppLocalizations& t, int all, int shown, bool searching) {
    if (!searching) return t.deskConCount(all);
    return shown > 0 ? t.deskConMatches(shown) : t.deskConNoMatches();
}

}  // namespace korvo::app::desk::contacts
