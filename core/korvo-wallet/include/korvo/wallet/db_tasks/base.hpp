#pragma once
// The store steps of the wallet operations. Each is a synchronous function
// of the open wallet's environment that runs on a blocking thread: it reads
// the clock first when it needs the time, then runs one transaction (or
// none) on the wallet's connection and returns its result. Operations run
// them through `run_store_job`; the few wallet methods that read on their
// own thread call them directly. Each feature declares its steps in a header
// of its own beside this one; this one holds the names they share.
#include <expected>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

using errors::WalletError;
template <typename T>
using Result = std::expected<T, WalletError>;
using store::CommitmentBytes;
using store::SlateId;
using store::Timestamp;
using wallet::ReceiveError;

}  // namespace korvo::wallet::db_tasks
