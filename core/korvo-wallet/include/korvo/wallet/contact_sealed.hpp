#pragma once
// Store steps of slates that travel sealed to a paired contact: which
// contact may take one, the slate a transaction sends, its link to the
// contact, sealing inside the same transaction, and the plain fallback.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "korvo/contact/card.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

/// The card flag that says its owner takes sealed slates (bit value 1).
inline constexpr std::uint16_t kTakesSealedSlatesFlag = 1u << 0;

/// Whether a contact may be sent a sealed slate: an ordinary slot ("the
/// pairing is of another class"), paired or verified ("no such contact";
/// keys-changed and pending contacts never), a seal that is not off unless
/// forced, and a card that takes sealed slates ("the contact does not take
/// sealed slates").
ContactResult<void> sealed_slate_allowed(const store::contacts::ContactRecord& contact,
                                         const contact::ContactCard& card, bool force);

/// The stage of the wallet's own stored slate of a transaction: S2 then I1
/// for an incoming one, I2 then S1 for an outgoing one.
store::StoreResult<std::optional<store::SlateStage>> own_slate_stage(store::StoreOps& s, const store::SlateId& slate,
                                                                     store::TxDirection direction);

/// A contact that a sealed slate may be sent to now, with its mailboxes.
ContactResult<void> read_contact_for_send(const WalletEnv& env, const store::ContactId& contact, std::uint8_t network,
                                          bool force = false);

struct ClaimedSlate {
    store::SlateId slate_id{};
    store::SlateStage stage{store::SlateStage::S1};
    bool operator==(const ClaimedSlate&) const = default;
};
/// Links the transaction's slate id to the contact; "no such transaction
/// with a slate" without a slate, an own stored slate, or when another
/// contact holds the slate id.
ContactResult<ClaimedSlate> claim_transaction_slate(const WalletEnv& env, TxId tx, const store::ContactId& contact);

/// The resend of a transaction's own slate in plain when sealing failed:
/// the contact's seal becomes degraded. Only for a transaction still sent
/// or received.
ContactResult<store::SlateRecord> write_plain_fallback(const WalletEnv& env, TxId tx);

/// What the contact logic seals a slate with (keys are derived by it).
struct SealInput {
    const store::contacts::ContactRecord& contact;
    const contact::ContactCard& peer_card;
    const contact::ContactCard& own_card;
    std::string_view slate_text;
    store::Timestamp now;
    crypto::RandomSource& random;
};
/// Seals and armours; a failure is "pairing message could not be built" or
/// the logic's own refusal.
using SlateSealer = std::function<ContactResult<std::string>(const SealInput&)>;

/// Seals a transaction's own slate for the contact and links the
/// transaction to it, all in one write transaction.
ContactResult<std::string> seal_transaction_slate(const WalletEnv& env, const store::ContactId& contact, TxId tx,
                                                  std::uint8_t network, bool force, const SlateSealer& sealer);
/// Seals an answer the caller built. The contact must take sealed slates
/// now, as for any other slate: an answer never goes sealed to a contact
/// whose keys changed or whose seal is off.
ContactResult<std::string> seal_slate_for_contact(const WalletEnv& env, std::string_view slate_text,
                                                  const store::ContactId& contact, TxId tx, std::uint8_t network,
                                                  const SlateSealer& sealer);

}  // namespace korvo::wallet::db_tasks
