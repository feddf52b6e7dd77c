#pragma once
// What the contacts page shows of the book: a contact's main address, the words of the address kinds, and the list as a
// search and a sort leave it.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "desk_models.hpp"

class AppLocalizations;

namespace korvo::app::desk::contacts {

enum class ContactSort { name, recent };

/// The relay address, else the Tor address, else the HTTP address; empty
/// when the contact has none.
QString mainAddress(const Contact& contact);

/// "Murabox", "Link · HTTP" or "Link · Tor".
QString kindWord(const AppLocalizations& texts, RecipientKind kind);

/// The kind a typed address is, when it reads as one that the wallet can pay.
struct AddressTests {
    std::function<bool(const QString&)> murabox;
    std::function<bool(const QString&)> onion;
};
std::optional<RecipientKind> addressKind(const QString& text, const AddressTests& tests);
/// The typed address as the book keeps it (the parser's normalised form).
QString normalisedAddress(const QString& text);

/// The contacts whose lower-cased name or one of whose addresses contains
/// the trimmed, lower-cased query, sorted by name (lower-cased, code unit by
/// code unit) or most recently used first (never used last).
std::vector<Contact> shownContacts(const std::vector<Contact>& all, const QString& query, ContactSort sort);

/// "7 contacts" without a query, else "1 match" / "No matches".
QString contactsCountLine(const AppLocalizations& texts, int all, int shown, bool searching);

}  // namespace korvo::app::desk::contacts
