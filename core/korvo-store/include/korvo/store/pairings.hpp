#pragma once
// Listing the pairing rows (kept beside the contact rows).
#include <vector>

#include "korvo/store/contacts.hpp"

namespace korvo::store::contacts {

/// Every pairing row, by creation time, then pairing id.
StoreResult<std::vector<PairingRecord>> list_pairings(StoreTx& tx);

}  // namespace korvo::store::contacts
