#pragma once
// Accepting node tips into the wallet's chain reference: a tip close above
// what is known becomes the reference, one far ahead is held as pending
// until a later answer agrees. Runs inside the caller's write transaction.
#include <cstdint>
#include <optional>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/chain_state.hpp"

namespace korvo::wallet::chain_accept {

/// Judges a tip answered at `now` (seconds); the newly accepted reference
/// height, or nothing when no reference was written.
store::StoreResult<std::optional<std::uint64_t>> accept_tip(store::StoreOps& s,
                                                            std::optional<std::uint64_t> last_confirmed,
                                                            std::uint64_t tip, std::int64_t now);
/// Accepts the tip and raises "refresh.last_confirmed_height" to the
/// accepted height (it never goes down).
store::StoreResult<void> record_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now);
/// A node whose tip is below the wallet's: the wallet's tip comes down to it
/// ("refresh.last_confirmed_height" and the reference, a pending tip
/// dropped), so that a tip one answer claimed never stays above what the
/// node now answers; but never below the highest block holding an output of
/// the wallet, a height the chain showed. The first reference, which bounds
/// later tips, stays. That height, when the node is below it, is kept
/// ("refresh.seen_tip", raised, never lowered here), so that the refreshes
/// that follow can tell the node is still behind what the wallet saw.
store::StoreResult<void> lower_to_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now);
/// "refresh.seen_tip"; unreadable counts as absent.
store::StoreResult<std::optional<std::uint64_t>> seen_tip(store::StoreOps& s);
/// Removes "refresh.seen_tip" once a node's tip reached it.
store::StoreResult<void> forget_seen_tip(store::StoreOps& s);

}  // namespace korvo::wallet::chain_accept
