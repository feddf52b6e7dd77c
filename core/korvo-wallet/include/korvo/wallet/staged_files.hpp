#pragma once
// Slate files written before the payment they carry is stored. A send's
// file (and a paid request's answer) is written inside the payment's write
// transaction; a stop between the file and the commit leaves a file of no
// payment, wherever the user saves them. Each such path is kept in the
// wallet's own store from just before the file is written until the payment
// commits (its record goes in the same commit) or the file is taken away
// again, and the next open moves every file still recorded whose slate no
// stored payment holds aside.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {
struct WalletEnv;
}

namespace korvo::wallet::staged_files {

/// The setting that holds the recorded paths, one a line, each as the hex
/// of its bytes.
inline constexpr std::string_view kStagedFilesKey = "files.staged_slates";
/// What the name of a file moved aside ends with.
inline constexpr std::string_view kUnsentSuffix = ".unsent";

/// Records `path` in a write transaction of its own, before its file is
/// written.
std::expected<void, errors::WalletError> record(const WalletEnv& env, const std::filesystem::path& path);
/// Drops the record of `path` within the caller's write transaction: the
/// payment's, so that the record goes exactly when the payment is stored.
store::StoreResult<void> drop(store::StoreOps& s, const std::filesystem::path& path);
/// Drops the record of `path` in a write transaction of its own, once a
/// payment that was not stored took its file away again.
std::expected<void, errors::WalletError> forget(const WalletEnv& env, const std::filesystem::path& path);

/// At open: each recorded file that is still there and whose slate no stored
/// payment holds is renamed to "<name>.unsent" (or "<name>.unsent.2" and so
/// on, never over a file); a file a payment holds is left as it is. So is the
/// writer's temporary file of a recorded path (`transport::file::temp_path`),
/// which a stop while the file was written leaves holding the slate. Every
/// record so handled, or whose file is gone, is dropped; one whose file could
/// not be moved stays for the next open. The number of files moved aside.
std::expected<std::size_t, errors::WalletError> settle(const WalletEnv& env);

}  // namespace korvo::wallet::staged_files
