#pragma once
// The time slots and candidate keys of a pairing invite.
#include <cstdint>
#include <functional>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// The 600-second invite slots of a time: the current one, then the previous
/// one when there is one.
std::vector<std::uint64_t> invite_slots(std::int64_t t);
using InviteKey = crypto::SecretBytes<32>;
/// The candidate invite keys of the slots, in slot order; the stretching
/// belongs to the pairing logic ("key derivation failed" on its failure).
Result<std::vector<InviteKey>> derive_invite_keys(std::int64_t t,
                                                  const std::function<Result<InviteKey>(std::uint64_t slot)>& stretch);

}  // namespace korvo::wallet::db_tasks
