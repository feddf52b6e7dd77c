#pragma once
// The store side of pairings, run inside the caller's write transaction:
// slots, refusal counts, deadlines, and taking a pairing reply with its
// short-authentication code.
#include <cstdint>
#include <optional>

#include "korvo/contact/card.hpp"
#include "korvo/contact/pairing.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/contact/private_keys.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::contact::pairing {

inline constexpr std::uint32_t kMaxRefusals = 3;
inline constexpr std::int64_t kSasWindow = 4'200;

struct SlotAllocation {
    std::uint32_t slot{0};
    crypto::SecretBytes<16> first;
    crypto::SecretBytes<16> second;
    std::optional<std::pair<crypto::SecretBytes<32>, crypto::SecretBytes<32>>> private_keys;
};
std::expected<SlotAllocation, PairingError> allocate_slot(store::StoreTx& tx, crypto::RandomSource& random,
                                                          std::uint32_t account, bool private_slot);

/// Allowed (and counted) while fewer than three refusals were counted.
std::expected<bool, PairingError> count_refusal(store::StoreTx& tx, const store::PairingId& id);

/// The later of now + 3,600 s and expiry + 4,800 s; none when now + 3,600 s overflows.
std::optional<std::int64_t> reply_deadline(std::int64_t now, std::int64_t invite_expiry);
/// Expiry while pending-reply, expiry + 600 s while pending-invite; none on overflow.
std::optional<std::int64_t> pairing_deadline(const store::contacts::PairingRecord& p);

/// Deletes the pairing's markers and its row.
std::expected<void, PairingError> forget_pairing(store::StoreTx& tx, const store::PairingId& id);

/// What taking a pairing reply did.
struct SasOutcome {
    enum class Kind : std::uint8_t { NoPairing, Paired, TakenBefore, AlreadyPaired, Refused, WindowPassed };
    Kind kind{Kind::NoPairing};
    Bytes confirm;              // Paired, TakenBefore: the sealed confirm to post
    bool retry_allowed{false};  // AlreadyPaired / WindowPassed: whether another attempt counts
};

struct SasInput {
    store::PairingId pairing_id{};
    store::ContactId contact_id{};
    ContactCard other_card;
    const SigningKey* signing{nullptr};  // this wallet's slot key: its own card's signature key
    std::optional<Key32> private_key;    // the confirm's pre-shared key of a private pairing
    // A private pairing's keys with the values the reply gave (third and
    // fourth), stored with the paired contact.
    std::optional<contacts::PrivateSlotKeys> private_keys;
    Sas sas{};
    std::int64_t given_time{0};  // seconds
    std::string home_relay;
    // The invitee's pairing seed and second value, kept with the pairing for
    // a refusal after the comparison, and its pairing mailbox.
    std::optional<Id16> peer_seed;
    std::optional<Id16> peer_value;
    std::string peer_box;
};

/// Stores the paired contact with its code and the sealed confirm, all in
/// the caller's transaction: a failure anywhere leaves none of it.
std::expected<SasOutcome, PairingError> store_sas(store::StoreTx& tx, const SasInput& in, std::uint8_t network,
                                                  std::int64_t now, crypto::RandomSource& random);

}  // namespace korvo::contact::pairing
