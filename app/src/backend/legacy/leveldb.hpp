#pragma once
// A read-only reader of a LevelDB folder (the browser storage of the older
// GUI's profile): the live key-value pairs of a snapshot, every checksum
// checked, no lock taken and nothing written. Damage and limits become
// problem texts and reading goes on with what is left.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo::app::legacy {

struct LevelDbLimits {
    std::size_t maxFiles = 200;                 // files listed and files read
    std::uint64_t maxFileBytes = 67'108'864;    // per file
    std::uint64_t maxTotalBytes = 268'435'456;  // read in all
    std::size_t maxKeys = 500'000;              // distinct keys held (deletions too)
};

struct LevelDbSnapshot {
    // Each live key once, in the order it was first met while reading.
    std::vector<std::pair<std::string, std::string>> values;
    // In the order met.
    std::vector<std::string> problems;
};

LevelDbSnapshot readLevelDb(const std::filesystem::path& folder, const LevelDbLimits& limits = {});

// CRC-32C (Castagnoli) over a byte range, and LevelDB's mask of a stored
// checksum.
std::uint32_t crc32c(std::string_view data, std::uint32_t crc = 0);
std::uint32_t maskCrc(std::uint32_t crc);

// One table file's or one log file's bytes read as the folder reader reads
// them (named "000001.ldb" and "000001.log" in the problems).
LevelDbSnapshot readLevelDbTable(std::string_view bytes);
LevelDbSnapshot readLevelDbLog(std::string_view bytes);

}  // namespace korvo::app::legacy
