#pragma once
// Store steps that change one paired contact's own settings, remove a
// contact, and keep the two per-contact markers the collection needs.
#include <cstdint>
#include <optional>
#include <string>

#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

/// Invoices may be switched on only for a verified contact ("the contact
/// is not verified"); off always. Every edit needs a contact with a card
/// ("no such contact") and stamps `updated_at`.
ContactResult<void> set_contact_allow_invoices(const WalletEnv& env, const store::ContactId& contact, bool allow);
ContactResult<void> set_contact_app_contact(const WalletEnv& env, const store::ContactId& contact,
                                            std::optional<std::string> app_contact);
ContactResult<void> set_contact_seal(const WalletEnv& env, const store::ContactId& contact, bool on);
ContactResult<void> set_contact_label(const WalletEnv& env, const store::ContactId& contact, std::string label);

/// Removes the contact or pending pairing of that id with its markers,
/// unpaid invoices, mailboxes, outbox and sealed pairing keys; true when a
/// pairing row or a contact row existed.
WalletResult<bool> remove_contact(const WalletEnv& env, const store::ContactId& id);
/// Records the first notice that the contact removed the pairing (its time
/// in whole seconds); false when the contact is gone or was marked before.
WalletResult<bool> mark_contact_unpaired(const WalletEnv& env, const store::ContactId& contact, std::int64_t secs);
WalletResult<void> drop_old_salt_marker(const WalletEnv& env, const store::ContactId& contact);

}  // namespace korvo::wallet::db_tasks
