#pragma once
// Contacts on the send page: the ones matching a search, and which of a
// contact's addresses (and method) a payment uses.
#include <QString>

#include <vector>

#include "desk_models.hpp"
#include "desk_settings.hpp"

namespace korvo::app::desk::transfer {

/// The relay address, else the Tor address, else the HTTP address, else "".
QString firstAddress(const Contact& contact);
/// Contacts whose name or first address holds the query (trimmed, any case),
/// sorted by name in lower case; every contact for an empty query.
std::vector<Contact> contactMatches(const std::vector<Contact>& contacts, const QString& query);
/// The address to pay: the first of relay, Tor, HTTP whose method is on, else the first address.
QString contactAddress(const Contact& contact, const PaymentPrefs& prefs);
/// The method for an address of the contact (its first address when none is given).
TxMethod contactMethod(const Contact& contact, const std::optional<QString>& address = std::nullopt);

}  // namespace korvo::app::desk::transfer
