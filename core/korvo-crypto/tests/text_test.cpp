// Published vectors of the Base58 (Bitcoin alphabet) and base32 encodings,
// hex decoding, decimal counters and saturating arithmetic.
#include <gtest/gtest.h>

#include <type_traits>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/crypto/text.hpp"

using namespace korvo::crypto;

TEST(Base58, PublishedVectorsBothWays) {
    struct Case {
        const char* hex;
        const char* text;
    };
    // Leading zero bytes carry no value as a number, so they are written as one "1" each: ten zero
    // bytes give ten ones. The rest is the number in base 58: 0x61 is 97 = 1 * 58 + 39, digits "2"
    // and "g".
    const Case cases[] = {
        {"", ""},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"00000000000000000000", "1111111111"},
    };
    for (const auto& c : cases) {
        const auto bytes = from_hex(c.hex).value();
        EXPECT_EQ(base58_encode(bytes), c.text) << c.hex;
        auto back = base58_decode(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, bytes) << c.text;
    }
}

TEST(Base58, CharactersOutsideTheAlphabetAreRefused) {
    // The first four are the letters and digit the alphabet leaves out because they look alike.
    // "2g+" goes wrong only after a valid start, and the last text has bytes above 0x7f, which are
    // negative where char is signed.
    for (const char* bad : {"0", "O", "I", "l", "2g+", "a b", "\xc3\xa9"}) EXPECT_FALSE(base58_decode(bad)) << bad;
}

TEST(Base32, LowerCaseWithoutPadding) {
    const std::string foobar = "foobar";
    const Bytes b(foobar.begin(), foobar.end());
    // Five bits go into a character. Six bytes are 48 bits, so the tenth character carries the
    // last three bits filled up with two zeros; five bytes are 40 bits and fill eight characters
    // exactly.
    EXPECT_EQ(base32_lower(b), "mzxw6ytboi");
    EXPECT_EQ(base32_lower(ByteView(b.data(), 5)), "mzxw6ytb");
    EXPECT_EQ(base32_lower({}), "");
}

TEST(Base32, DecodesWhatItWritesAndRefusesOtherCharacters) {
    const std::string foobar = "foobar";
    const Bytes b(foobar.begin(), foobar.end());
    // Lengths 0 to 6 cover all five remainders of a five-byte group, and so each way the last
    // character can be filled.
    for (std::size_t n = 0; n <= b.size(); ++n) {
        const ByteView part(b.data(), n);
        const auto text = base32_lower(part);
        const auto back = base32_lower_decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, Bytes(part.begin(), part.end())) << text;
    }
    // The neighbours of both ranges, upper case, padding and white space.
    for (const char* bad : {"MZXW6YTB", "mzxw6yt1", "mzxw6yt8", "mzxw6ytboi======", "mzxw 6ytb", "`", "{"})
        EXPECT_FALSE(base32_lower_decode(bad)) << bad;
}

TEST(Hex, EveryDigitBothCasesAndNothingElse) {
    EXPECT_EQ(from_hex("0123456789abcdefABCDEF").value(),
              (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef}));
    EXPECT_EQ(from_hex("").value(), Bytes{});
    EXPECT_EQ(to_hex(from_hex("00ff7f80").value()), "00ff7f80");
    // Each byte that is not a digit, in either place of a pair, is refused:
    // the neighbours of the digit ranges, white space, NUL and high bytes.
    for (int c = 0; c < 256; ++c) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (digit) continue;
        // One digit of a valid pair is replaced by index, which keeps the length at two even when
        // the byte is NUL.
        std::string first = "a0", second = "0a";
        first[0] = static_cast<char>(c);
        second[1] = static_cast<char>(c);
        EXPECT_FALSE(from_hex(first)) << c;
        // The same pair is placed behind a good one, so a bad digit must also be noticed after
        // decoding has begun.
        EXPECT_FALSE(from_hex("00" + second)) << c;
    }
    // An odd number of digits leaves half a byte, which is refused rather than filled up.
    EXPECT_FALSE(from_hex("abc"));
}

// Long texts are decoded many characters at a time and their last few one
// pair at a time: every byte value in every place of a text that has both
// parts decodes as the one-pair reading says, or is refused.
TEST(Hex, EveryByteInEveryPlaceOfALongText) {
    std::string text;
    // Seven and 22 have no common factor, so the steps reach all 22 digits before repeating. The
    // text starts "07eF", and its 70 characters make 35 bytes.
    for (std::size_t i = 0; i < 70; ++i) text += "0123456789abcdefABCDEF"[(i * 7) % 22];
    // A plain reading of one digit, independent of the decoder under test; -1 stands for a byte
    // that is no digit.
    const auto value = [](int c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes want(35);
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = static_cast<std::uint8_t>(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
    ASSERT_EQ(from_hex(text).value(), want);
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string changed = text;
            changed[at] = static_cast<char>(c);
            const auto got = from_hex(changed);
            if (value(c) < 0) {
                EXPECT_FALSE(got) << "byte " << c << " at " << at;
                continue;
            }
            Bytes expected = want;
            // An even place is the high half of its byte and an odd one the low half. Writing '2'
            // at place 3 turns the second byte from 0xef into 0xe2; at place 2 it gives 0x2f. The
            // other 34 bytes must stay as they were, so a change that spills into a neighbour is
            // caught too.
            const int shift = at % 2 == 0 ? 4 : 0;
            expected[at / 2] = static_cast<std::uint8_t>((want[at / 2] & ~(0x0f << shift)) | value(c) << shift);
            ASSERT_TRUE(got) << "byte " << c << " at " << at;
            EXPECT_EQ(*got, expected) << "byte " << c << " at " << at;
        }
    }
}

TEST(PlusDigits, OnePlusThenDigitsFittingSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // The largest value and the first one beyond it both have twenty digits, so the length alone
    // cannot decide what fits. Leading zeros and one plus are accepted, while a sign without
    // digits, spaces and other notations give no value.
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"+18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_plus_digits(c.text), c.value) << '"' << c.text << '"';
}

TEST(Saturating, StopsAtTheLimitsInsteadOfWrapping) {
    // These are checked while compiling, so a wrong result stops the build, and the functions must
    // stay usable in constant expressions. Reaching the limit exactly, as here, is an ordinary
    // sum.
    static_assert(sat_add(UINT64_MAX - 1, 1) == UINT64_MAX);
    static_assert(sat_add(UINT64_MAX, UINT64_MAX) == UINT64_MAX);
    static_assert(sat_add(2, 3) == 5);
    // Counts kept in 32 bits stop at their own top, not at the 64-bit one.
    static_assert(sat_add(std::uint32_t{UINT32_MAX - 1}, std::uint32_t{5}) == UINT32_MAX);
    static_assert(sat_add(std::uint32_t{UINT32_MAX}, std::uint32_t{0}) == UINT32_MAX);
    static_assert(sat_add(std::uint32_t{40}, std::uint32_t{2}) == 42);
    // The result keeps the 32-bit type of its arguments; a wider result would let a count pass its
    // own top.
    static_assert(std::is_same_v<decltype(sat_add(std::uint32_t{1}, std::uint32_t{1})), std::uint32_t>);
    static_assert(sat_mul(UINT64_MAX / 2, 3) == UINT64_MAX);
    // A zero factor needs care in a multiplication that tests for overflow by dividing.
    static_assert(sat_mul(0, UINT64_MAX) == 0);
    static_assert(sat_inc(std::uint32_t{UINT32_MAX}) == UINT32_MAX);
    static_assert(sat_inc(std::uint32_t{41}) == 42);
    // Signed subtraction can leave the range at either end: taking 1 from the minimum stays there,
    // and taking -1 from the maximum stays at the top. Below zero is no limit, so 5 - 7 is -2.
    static_assert(sat_sub(INT64_MIN, 1) == INT64_MIN);
    static_assert(sat_sub(INT64_MAX, -1) == INT64_MAX);
    static_assert(sat_sub(5, 7) == -2);
}
