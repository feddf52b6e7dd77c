#pragma once
// Store steps of the contact outbox: the entries of one contact with their
// overdue flags, the entries due for delivery, one entry before a resend,
// queueing, writing back after a delivery attempt, and pruning.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

/// A delivered entry counts as overdue this long after its delivery while
/// its payment still waits for the answer.
inline constexpr std::int64_t kOutboxOverdueAfter = 7'200;
/// Delivered entries, and stuck ones without a transaction, are pruned
/// this long after delivery or creation.
inline constexpr std::int64_t kOutboxKeep = 604'800;

struct OutboxView {
    store::contacts::ContactOutboxEntry entry;
    bool overdue{false};
    bool operator==(const OutboxView&) const = default;
};
/// One entry of the listing: the view, or the problem of a row that does not read.
using OutboxViewEntry = std::variant<OutboxView, store::contacts::DamagedOutboxEntry>;

/// Every entry of the contact in id order, each with its overdue flag; a
/// row that does not read is reported in its place and hides no other.
WalletResult<std::vector<OutboxViewEntry>> read_contact_outbox(const WalletEnv& env, const store::ContactId& contact);
/// The queued entries due now.
WalletResult<std::vector<store::contacts::ContactOutboxEntry>> read_due_outbox(const WalletEnv& env);
/// The entry when it may still be sent again: none once its payment moved
/// past "received" in either direction.
WalletResult<std::optional<store::contacts::ContactOutboxEntry>> read_outbox_entry(const WalletEnv& env,
                                                                                   std::uint64_t id);

/// Queues an armoured message for the contact's peer mailbox and marks a
/// transaction of the slate linked to this contact as travelling by
/// "murabox"; "no such contact" without mailboxes. The new entry's id.
ContactResult<std::uint64_t> queue_contact_outbox(const WalletEnv& env, const std::string& payload,
                                                  const store::ContactId& contact, const store::SlateId& slate,
                                                  store::SlateStage stage);
/// The same inside the caller's write transaction, so that what the caller
/// writes and the queued message commit together.
ContactResult<std::uint64_t> queue_contact_outbox_in(store::StoreTx& s, const std::string& payload,
                                                     const store::ContactId& contact, const store::SlateId& slate,
                                                     store::SlateStage stage, const store::Timestamp& now);
/// Writes the caller's whole record over the entry.
WalletResult<void> save_contact_outbox_entry(const WalletEnv& env, std::uint64_t id,
                                             const store::contacts::ContactOutboxEntry& entry);
/// Removes entries delivered a week ago, stuck a week without any
/// transaction, and those of settled payments (confirmed, cancelled,
/// expired); a queued entry of a payment still under way always stays, as
/// does a queued notice of a cancelled one. The number removed.
WalletResult<std::uint64_t> prune_contact_outbox(const WalletEnv& env);

struct ContactWithMailboxes {
    store::contacts::ContactRecord contact;
    store::contacts::MailboxRecord mailboxes;
};
/// "no such contact" when the contact or its mailboxes are missing.
ContactResult<ContactWithMailboxes> read_contact_with_mailboxes(const WalletEnv& env, const store::ContactId& contact);

}  // namespace korvo::wallet::db_tasks
