#pragma once
// Hashes of contact messages already handled, so that a message delivered
// twice is handled once. Runs inside the caller's open transaction.
#include <array>
#include <cstdint>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::contacts {

using MessageHash = std::array<std::uint8_t, 32>;

StoreResult<bool> contact_seen_exists(StoreTx& tx, const MessageHash& hash);
/// Marking a known hash again moves its time.
StoreResult<void> mark_contact_seen(StoreTx& tx, const MessageHash& hash, const Timestamp& at);
/// Deletes the hashes seen before the cut-off; the number removed.
StoreResult<std::uint64_t> prune_contact_seen(StoreTx& tx, const Timestamp& cutoff);

}  // namespace korvo::store::contacts
