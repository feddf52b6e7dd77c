#pragma once
// Read-only file steps shared by the old-wallet search and checks: types
// taken without following links, listings, bounded whole-file reads and
// SHA-256. Nothing here writes or locks.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvo::app::legacy::detail {

enum class EntryType { missing, error, directory, link, regular, other };

// The type of the path itself (a link is a link).
EntryType typeOf(const std::string& path);
// stat() with links followed.
std::optional<struct stat> statFollow(const std::string& path);
bool isDirectory(const std::string& path);    // links followed
bool isRegularFile(const std::string& path);  // links followed
// The entry names of a folder, "." and ".." left out; none when it cannot be
// opened. `complete` is cleared when listing stops part-way. With
// `noFollow` a folder that is itself a link is not opened.
std::optional<std::vector<std::string>> listFolder(const std::string& path, bool noFollow, bool* complete = nullptr);
// The whole file when it holds at most `limit` bytes.
std::optional<std::string> readUpTo(const std::string& path, std::uint64_t limit, bool noFollow = false);
std::string sha256Hex(const std::string& bytes);
std::int64_t millisOf(const struct timespec& t);

}  // namespace korvo::app::legacy::detail
