#pragma once
// The import of an older wallet's history: the private work folder the
// older database is copied into while it is read.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvo::wallet::legacy_history {

/// The prefix of every work folder's name.
inline constexpr std::string_view kWorkFolderPrefix = "legacy-import-";
/// Work folders left behind this long (seconds since their last change) are removed.
inline constexpr std::int64_t kStaleAfter = 3'600;

/// Makes "legacy-import-" + `name` in `parent`, owner only (0700), after
/// removing the work folders an earlier import left there an hour ago or
/// more (plain files of that name are left alone; a folder that cannot be
/// removed is logged and left). The name holds only ASCII letters, digits
/// and "-" and is not empty (else invalid argument, nothing touched); a
/// folder of that name that exists already is an error.
std::expected<std::filesystem::path, std::error_code> make_work_folder(const std::filesystem::path& parent,
                                                                       std::string_view name);

}  // namespace korvo::wallet::legacy_history
