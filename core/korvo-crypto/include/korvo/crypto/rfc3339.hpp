#pragma once
// RFC 3339 times ("2027-01-15T08:00:00.5Z"): the one reader and writer for
// node answers, backups and the wallet's own stored times.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/random.hpp"

namespace korvo::crypto {

/// What a reader takes besides "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"
/// ("t" and "z" in lower case are always taken, as the standard allows).
struct Rfc3339Reading {
    bool space_separator{false};  ///< a space between date and time, as some nodes write
    bool leap_second{false};      ///< a seconds field of 60, counted as the next second
};

/// None for anything but a whole valid time (the day must exist in its month;
/// fraction digits past the ninth are read and dropped).
std::optional<TimePoint> parse_rfc3339(std::string_view text, Rfc3339Reading reading = {}) noexcept;

/// "YYYY-MM-DDTHH:MM:SS", then the fraction without trailing zeros when there
/// is one, then "Z".
std::string format_rfc3339(TimePoint t);

/// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;

}  // namespace korvo::crypto
