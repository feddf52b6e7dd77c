#pragma once
// Messages waiting for a contact: each entry is a slate at one stage with
// the text to post and where to post it, kept until it is delivered or given
// up as stuck. The outbox logic owns the states; the store keeps what it
// writes. Every operation runs inside the caller's open transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::contacts {

struct ContactOutboxEntry {
    std::uint64_t id{0};
    ContactId contact_id{};
    SlateId slate_id{};
    SlateStage stage{SlateStage::S1};
    std::string payload;
    std::string destination;
    std::uint32_t attempts{0};
    Timestamp next_try_at;
    ContactOutboxState state{ContactOutboxState::Queued};
    Timestamp created_at;
    std::optional<Timestamp> delivered_at;
    bool operator==(const ContactOutboxEntry&) const = default;
};

/// The new entry's id; the entry's own id is ignored.
StoreResult<std::uint64_t> insert_contact_outbox(StoreTx& tx, const ContactOutboxEntry& entry);
StoreResult<void> update_contact_outbox(StoreTx& tx, std::uint64_t id, const ContactOutboxEntry& entry);
StoreResult<std::optional<ContactOutboxEntry>> get_contact_outbox(StoreTx& tx, std::uint64_t id);
/// Every entry of the contact, in any state, in id order.
StoreResult<std::vector<ContactOutboxEntry>> list_contact_outbox(StoreTx& tx, const ContactId& contact);
/// An entry that does not decode: its id when that much reads, and the problem.
struct DamagedOutboxEntry {
    std::optional<std::uint64_t> id;
    StoreError error;
};
using OutboxListEntry = std::variant<ContactOutboxEntry, DamagedOutboxEntry>;
/// As `list_contact_outbox`, with a row that does not decode reported in
/// its place; it hides no other.
StoreResult<std::vector<OutboxListEntry>> list_contact_outbox_entries(StoreTx& tx, const ContactId& contact);
/// Queued entries whose next try has come, oldest due first.
StoreResult<std::vector<ContactOutboxEntry>> due_contact_outbox(StoreTx& tx, Timestamp now);
/// Moves the contact's undelivered entries to a new destination; the count moved.
StoreResult<std::uint64_t> redirect_contact_outbox(StoreTx& tx, const ContactId& contact, std::string_view destination);
/// Deleting an id that has no row is no error.
StoreResult<void> delete_contact_outbox(StoreTx& tx, std::uint64_t id);

/// "contact does not exist" when the contact has no row.
StoreResult<void> require_contact(StoreTx& tx, const ContactId& id);

}  // namespace korvo::store::contacts
