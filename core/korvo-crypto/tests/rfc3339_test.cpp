// The one RFC 3339 reader and writer: what each reading takes, and that
// writing then reading gives the same time.
#include <gtest/gtest.h>

#include "korvo/crypto/rfc3339.hpp"

using namespace korvo::crypto;

TEST(Rfc3339, WhatEachReadingTakes) {
    struct Case {
        const char* text;
        std::optional<TimePoint> strict;   // the default reading
        std::optional<TimePoint> lenient;  // a space between date and time, and a leap second
    };
    // Midnight UTC at the start of 2019. Several rows spell this same instant in other ways, so
    // the offset is subtracted: 01:00 at +01:00 and 23:00 the day before at -01:00 both give
    // 1546300800.
    const TimePoint y2019{1546300800, 0};
    // Fractions are kept to nine digits, so the tenth digit of .1234567891 is dropped. A leap
    // second counts on into the next second: lenient 23:59:60 on 31 December is the first second
    // of January.
    const Case cases[] = {
        {"2019-01-01T00:00:00Z", y2019, y2019},
        {"2019-01-01t00:00:00z", y2019, y2019},
        {"2019-01-01T01:00:00+01:00", y2019, y2019},
        {"2018-12-31T23:00:00-01:00", y2019, y2019},
        {"2019-01-01T00:00:00.5Z", TimePoint{1546300800, 500'000'000}, TimePoint{1546300800, 500'000'000}},
        {"2019-01-01T00:00:00.1234567891Z", TimePoint{1546300800, 123'456'789}, TimePoint{1546300800, 123'456'789}},
        {"2020-02-29T00:00:00Z", TimePoint{1582934400, 0}, TimePoint{1582934400, 0}},
        {"2019-01-01 00:00:00Z", std::nullopt, y2019},
        {"2018-12-31T23:59:60Z", std::nullopt, y2019},
        {"2019-02-29T00:00:00Z", std::nullopt, std::nullopt},
        {"2019-04-31T00:00:00Z", std::nullopt, std::nullopt},
        {"2019-13-01T00:00:00Z", std::nullopt, std::nullopt},
        {"2019-01-01T24:00:00Z", std::nullopt, std::nullopt},
        {"2019-01-01T00:00:00", std::nullopt, std::nullopt},
        {"2019-01-01T00:00:00.Z", std::nullopt, std::nullopt},
        {"2019-01-01T00:00:00Z ", std::nullopt, std::nullopt},
        {"2019-01-01T00:00:00+0100", std::nullopt, std::nullopt},
        {"2019-01-01T00:00:00+24:00", std::nullopt, std::nullopt},
        {"19-01-01T00:00:00Z", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_rfc3339(c.text), c.strict) << c.text;
        // Both allowances are switched on together, yet a row uses at most one of them. The rows
        // refused in both columns show that they loosen nothing else, such as the day count of a
        // month.
        EXPECT_EQ(parse_rfc3339(c.text, {.space_separator = true, .leap_second = true}), c.lenient) << c.text;
    }
}

TEST(Rfc3339, WritingThenReadingGivesTheSameTime) {
    // Nanoseconds count forwards from the second even before 1970, so {-1, 1} is one nanosecond
    // after 23:59:59 on 31 December 1969. 253402300799 is the last second of the year 9999, the
    // end of what a four-digit year can write.
    const TimePoint cases[] = {
        {0, 0}, {1546300800, 0}, {1'800'000'000, 500'000'000}, {-1, 1}, {253402300799, 999'999'999}};
    for (const auto& t : cases) EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t) << t.secs;
    // Trailing zeros of the fraction are dropped, 500'000'000 becoming .5, and a whole second is
    // written with no fraction at all.
    EXPECT_EQ(format_rfc3339({1'800'000'000, 500'000'000}), "2027-01-15T08:00:00.5Z");
    EXPECT_EQ(format_rfc3339({-1, 0}), "1969-12-31T23:59:59Z");
}
