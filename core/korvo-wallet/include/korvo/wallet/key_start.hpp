#pragma once
// The first child index of output keys that a wallet stores once, as the
// store steps read it back.
#include <cstdint>
#include <optional>

#include "korvo/store/wallet_store.hpp"

namespace korvo::wallet::db_tasks {

/// The stored "wallet.output_key_start" when it is usable (1,048,576 to
/// 2,130,706,431); none when it is absent or unusable.
store::StoreResult<std::optional<std::uint32_t>> stored_output_key_start(store::StoreOps& s);

}  // namespace korvo::wallet::db_tasks
