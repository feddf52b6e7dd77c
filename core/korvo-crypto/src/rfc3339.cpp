/*
 * Converts between RFC 3339 text and a count of seconds and nanoseconds since 1970. Parsing checks
 * the fixed-width fields first, then the optional fraction and the zone, and turns the date into a
 * day number. Formatting runs the reverse day calculation and writes the result in UTC. Both
 * directions count years from March, which puts the leap day at the end of the year.
 */
#include "korvo/crypto/rfc3339.hpp"

#include <array>
#include <cstdio>

namespace korvo::crypto {

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Inverse of days_from_civil. Day 0 becomes z = 719468, era 4, doe 135080, yoe 369, doy 306, mp
// 10, and so 1 January 1970.
Civil civil_from_days(std::int64_t z) noexcept {
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to get the floor; doe
    // then stays in 0..146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added one.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The month must be 1..12, because it indexes the table.
unsigned month_days(std::int64_t y, unsigned m) noexcept {
    static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

/// Exactly `n` ASCII digits at `pos`.
std::optional<unsigned> digits(std::string_view s, std::size_t pos, std::size_t n) noexcept {
    if (pos + n > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Adding -3 to an unsigned month wraps round to m - 3, so March becomes 0 and February 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s, Rfc3339Reading reading) noexcept {
    // The shortest accepted form, such as 1970-01-01T00:00:00Z, has 20 characters, which also
    // makes the fixed indexes up to 19 valid.
    if (s.size() < 20) return std::nullopt;
    const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const bool separator = s[10] == 'T' || s[10] == 't' || (reading.space_separator && s[10] == ' ');
    if (s[4] != '-' || s[7] != '-' || !separator || s[13] != ':' || s[16] != ':') return std::nullopt;
    // The month range is tested before month_days uses the month as an index. A permitted second
    // 60 lands on the same instant as second 0 of the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > month_days(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > (reading.leap_second ? 60u : 59u))
        return std::nullopt;
    std::size_t pos = 19;
    std::uint32_t nanos = 0;
    if (s[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        std::uint32_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past the ninth are consumed but dropped, so the fraction is truncated rather
            // than rounded; ".5" gives 500,000,000.
            if (count < 9) {
                nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
                scale /= 10;
            }
            ++count;
            ++pos;
        }
        if (count == 0) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        const auto oh = digits(s, pos + 1, 2);
        const auto om = digits(s, pos + 4, 2);
        // Both digit reads succeeding proves that pos + 3 is inside the text, so they must be
        // tested before the colon.
        if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (s[pos] == '+' ? 1 : -1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const std::int64_t secs = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // Local time minus its offset is UTC: 12:00:00+02:00 is stored as 10:00:00.
    return TimePoint{secs - offset, nanos};
}

std::string format_rfc3339(TimePoint t) {
    // Rounds down before 1970 so that rem stays in 0..86399: -1 s is day -1 with rem 86399,
    // printed as 1969-12-31T23:59:59Z.
    const std::int64_t days = t.secs >= 0 ? t.secs / 86400 : -((-t.secs + 86399) / 86400);
    const std::int64_t rem = t.secs - days * 86400;
    const Civil c = civil_from_days(days);
    std::array<char, 64> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                                static_cast<long long>(c.year), c.month, c.day, static_cast<long long>(rem / 3600),
                                static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
    std::string out(buf.data(), static_cast<std::size_t>(n));
    // A nonzero fraction has a nonzero digit, which stops the zero trimming: 500,000,000 prints as
    // ".5".
    if (t.nanos != 0) {
        std::snprintf(buf.data(), buf.size(), ".%09u", t.nanos);
        std::string frac(buf.data());
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

}  // namespace korvo::crypto
