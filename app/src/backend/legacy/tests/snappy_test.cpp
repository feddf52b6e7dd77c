/*
 * Checks the Snappy decompressor in two ways: against data packed by the real library, and against
 * short inputs built byte by byte that reach single element kinds and faults. The result holds
 * either the full output or an error text, and the tests compare both exactly. The second argument
 * is the largest stated length the caller accepts.
 */
#include "legacy/snappy.hpp"

#include <gtest/gtest.h>

#include <snappy.h>
#include <string>

using korvo::app::legacy::snappyDecompress;

namespace {

// Builds input from numbers, because a string literal passed as a C string would end at its first
// zero byte, and many cases contain one.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

TEST(Snappy, DecompressesWhatTheLibraryCompressed) {
    std::string text;
    // Only 37 different entries repeat, which gives the compressor matches to find.
    for (int i = 0; i < 5000; ++i) text += "entry " + std::to_string(i % 37) + "; ";
    std::string packed;
    snappy::Compress(text.data(), text.size(), &packed);
    // Had nothing shrunk, the packed data might hold no copies and the round trip would test only
    // literals.
    ASSERT_LT(packed.size(), text.size());
    const auto out = snappyDecompress(packed, text.size());
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, text);
    // The limit is the stated length itself: one byte less is refused before
    // anything is allocated.
    EXPECT_EQ(snappyDecompress(packed, text.size() - 1).error(),
              "snappy: " + std::to_string(text.size()) + " bytes is too large");
}

struct Case {
    const char* what;
    std::string input;
    std::size_t max;
    std::string result;  // the output, or the error when `error` is set
    bool error;
};

TEST(Snappy, ElementsAndTheirFaults) {
    // The first byte states the output length. In the row of ten 'b'-and-'a' letters, 1 << 2 is a
    // literal of two bytes, and each pair 1, 2 copies four bytes from two back: 2 + 4 + 4 = 10.
    // Such copies overlap the output they are making, so bytes have to be copied one at a time, in
    // order.
    const Case cases[] = {
        {"empty input", "", 100, "snappy: bad length", true},
        {"only the length 0", bytes({0}), 100, "", false},
        {"a length needing a sixth byte", bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), 100, "snappy: bad length", true},
        {"a length cut off", bytes({0x80}), 100, "snappy: bad length", true},
        {"literal then a copy of length 10 at offset 1", bytes({11, 0x00, 'a', (9 << 2) | 2, 1, 0}), 100,
         std::string(11, 'a'), false},
        {"one-byte-offset copies repeating a pattern", bytes({10, 1 << 2, 'a', 'b', 1, 2, 1, 2}), 100, "ababababab",
         false},
        {"copy offset 0", bytes({5, 0x00, 'a', (3 << 2) | 2, 0, 0}), 100, "snappy: bad copy", true},
        {"copy before the start", bytes({5, 0x00, 'a', (3 << 2) | 2, 2, 0}), 100, "snappy: bad copy", true},
        {"copy past the stated length", bytes({3, 0x00, 'a', (3 << 2) | 2, 1, 0}), 100, "snappy: bad copy", true},
        {"input ends in a two-byte offset", bytes({5, 0x00, 'a', (3 << 2) | 2, 1}), 100, "snappy: copy cut off", true},
        {"input ends in a one-byte offset", bytes({5, 0x00, 'a', 1}), 100, "snappy: copy cut off", true},
        {"input ends in a four-byte offset", bytes({5, 0x00, 'a', (3 << 2) | 3, 1, 0}), 100, "snappy: copy cut off",
         true},
        {"input ends in a literal's length bytes", bytes({70, 61 << 2, 69}), 100, "snappy: literal length cut off",
         true},
        {"input ends in a literal's data", bytes({3, 2 << 2, 'a'}), 100, "snappy: literal overruns", true},
        {"literal longer than stated", bytes({1, 1 << 2, 'a', 'b'}), 100, "snappy: literal overruns", true},
        {"fewer bytes than stated", bytes({4, 1 << 2, 'a', 'b'}), 100, "snappy: shorter than stated", true},
        {"stated length one above the maximum", bytes({101}), 100, "snappy: 101 bytes is too large", true},
        {"a long literal with its length in one byte", bytes({3, 60 << 2, 2, 'x', 'y', 'z'}), 100, "xyz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = snappyDecompress(c.input, c.max);
        if (c.error) {
            // The size is read only when the check fails, which is when `out` does hold a value.
            ASSERT_FALSE(out) << "gave " << out->size() << " bytes";
            EXPECT_EQ(out.error(), c.result);
        } else {
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ(*out, c.result);
        }
    }
}

}  // namespace
