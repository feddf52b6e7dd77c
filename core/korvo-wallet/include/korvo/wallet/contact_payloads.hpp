#pragma once
// Store steps of the payloads contacts post to the application: listing
// the kept payloads, keeping one, acknowledging taken ones, and the check
// before a payload is posted to a contact.
#include <cstdint>
#include <vector>

#include "korvo/contact/payload.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet/contact_step_error.hpp"

namespace korvo::wallet::db_tasks {

struct PayloadView {
    store::ContactId contact{};
    store::ContactId payload_id{};
    crypto::Bytes payload;
    store::Timestamp received_at;
    bool operator==(const PayloadView&) const = default;
};
/// One view per readable kept payload, in index order. An index entry
/// whose ids are not stored ids, or whose payload row is gone, is skipped;
/// a payload row that does not read is skipped with a warning. Reads only.
WalletResult<std::vector<PayloadView>> read_contact_payloads(const WalletEnv& env);

/// Keeps a payload that arrived from a contact (at most 256 in all, 64 per contact).
WalletResult<contact::payload::StoreOutcome> keep_contact_payload(const WalletEnv& env, const store::ContactId& contact,
                                                                  const store::ContactId& payload_id,
                                                                  crypto::ByteView bytes);
/// Removes the index entries of the given ids and their payload rows (also
/// of ids no longer listed); the number of index entries removed.
WalletResult<std::uint64_t> ack_contact_payloads(const WalletEnv& env, const std::vector<store::ContactId>& ids);

/// The contact a payload is posted to: paired with a card ("no such
/// contact"), of a private pairing ("the pairing is of another class" for
/// an ordinary slot) whose keys and mailboxes are kept ("no such contact"),
/// and verified ("the contact is not verified").
ContactResult<ContactWithMailboxes> read_payload_contact(const WalletEnv& env, const store::ContactId& contact);

}  // namespace korvo::wallet::db_tasks
