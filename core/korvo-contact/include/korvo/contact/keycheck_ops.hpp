#pragma once
// Key checks between paired wallets, store side: starting a check from a
// fresh pairing about an older contact, answering one from this wallet's
// slot keys (also for slots a restored wallet no longer has records for),
// taking the answer, reporting checks left unanswered, folding a restored
// answer into this wallet's records, and the user's decision on changed keys.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/contact/keycheck_store.hpp"
#include "korvo/contact/pairing_records.hpp"

namespace korvo::contact::keycheck {

namespace sc = store::contacts;

/// The value of a check: the digest of the old card's hint key and the two
/// signature keys of the fresh pairing (the peer's, then this wallet's).
Key32 check_value(const Key32& old_hint, const Key32& new_peer_sig, const Key32& new_own_sig);

struct StartOutcome {
    enum class Kind : std::uint8_t { UnderWay, Request };
    Kind kind{Kind::UnderWay};
    Bytes envelope;  // Request: the sealed check for the new contact
};
/// Both contacts checkable and different ("no such contact" otherwise); a
/// check runs once per new contact, within a day of its pairing, and a slot
/// is named at most once a day ("no key check is allowed for these pairings
/// now" otherwise: no check proves anything about the keys then).
std::expected<StartOutcome, PairingError> start_check(store::StoreTx& tx, crypto::RandomSource& random,
                                                      const pairing::WalletKeys& w, const store::ContactId& new_id,
                                                      const store::ContactId& old_id, crypto::TimePoint now);

/// Answers a check a contact sent; nothing when it is dropped.
std::expected<std::optional<Bytes>, PairingError> handle_key_check(store::StoreTx& tx, crypto::RandomSource& random,
                                                                   const pairing::WalletKeys& w,
                                                                   const sc::ContactRecord& sender, ByteView request,
                                                                   crypto::TimePoint now);

enum class AnswerOutcome : std::uint8_t { Dropped, Answered, Restored, KeysChanged };
/// Takes the answer of the contact a check went to. A proven answer joins
/// the contacts (the old contact takes the answer's card); an answer that
/// names no slot is evidence of other keys and marks the contact changed.
std::expected<AnswerOutcome, PairingError> take_answer(store::StoreTx& tx, const pairing::WalletKeys& w,
                                                       const store::ContactId& addressed, ByteView answer,
                                                       crypto::TimePoint now);

/// Contacts whose check went unanswered for a day: reported once (their
/// sent check is cleared); their state does not change.
std::expected<std::vector<store::ContactId>, PairingError> sweep_unanswered(store::StoreTx& tx, crypto::TimePoint now);

/// On the answering side, for the contact a kept answer was given to: when
/// no record held the slot the answer spoke for (a restored wallet), the
/// contact moves onto that slot; when a record held it, that record takes
/// the answer's card and the contact, a duplicate, is marked for folding
/// ("contact.fold."). True when either was done.
std::expected<bool, PairingError> apply_restored_key_check(store::StoreTx& tx, const pairing::WalletKeys& w,
                                                           const store::ContactId& id, crypto::TimePoint now);
/// The above for every contact with a kept answer; the ids it changed.
std::expected<std::vector<store::ContactId>, PairingError> apply_restored_key_checks(store::StoreTx& tx,
                                                                                     const pairing::WalletKeys& w,
                                                                                     crypto::TimePoint now);

enum class KeysDecision : std::uint8_t { KeepOld = 0, UseNew = 1 };
std::expected<void, PairingError> resolve_changed_keys(store::StoreTx& tx, const store::ContactId& id,
                                                       KeysDecision decision);

}  // namespace korvo::contact::keycheck
