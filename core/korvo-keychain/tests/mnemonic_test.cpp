/*
 * Turns entropy into BIP39 phrases and back, and checks the errors for phrases and lengths that
 * must be refused. Known pairs are tested in both directions, so encoding and decoding cannot
 * drift together unnoticed. The error tests also fix the order of the checks: word count, then
 * each word, then the checksum. Two parsers appear: the strict one takes exact lower-case words,
 * while the typed one also folds capitals and Unicode spaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/mnemonic.hpp"

namespace korvo::keychain {
namespace {

// Gives n + 1 words, because the last one is added to the n copies: repeat("abandon", 11, "about")
// is a 12-word phrase.
std::string repeat(const std::string& word, int n, const std::string& last) {
    std::string out;
    for (int i = 0; i < n; ++i) out += word + " ";
    return out + last;
}

crypto::Bytes mnemonic_unhex(std::string_view text) { return crypto::from_hex(text).value(); }

struct Vector {
    std::string entropy_hex;
    std::string phrase;
};

// Published English BIP39 cases (entropy and phrase), plus 20- and 28-byte
// entropies, which the published set does not cover.
const std::vector<Vector>& vectors() {
    // The last word carries the checksum. For 16 zero bytes it holds the 7 remaining entropy bits
    // and 4 checksum bits; the checksum is 0011, so its number is 3, which is "about". Longer
    // entropies have more checksum bits, so the same filler ends in other words: "agent" for 18
    // words and "art" for 24. The hex is lower case because it is compared with the output of
    // to_hex.
    static const std::vector<Vector> v = {
        {"00000000000000000000000000000000", repeat("abandon", 11, "about")},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
         "legal winner thank year wave sausage worth useful legal winner thank yellow"},
        {"80808080808080808080808080808080",
         "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
        {"ffffffffffffffffffffffffffffffff", repeat("zoo", 11, "wrong")},
        {std::string(48, '0'), repeat("abandon", 17, "agent")},
        {std::string(48, 'f'), repeat("zoo", 17, "when")},
        {std::string(64, '0'), repeat("abandon", 23, "art")},
        {std::string(64, 'f'), repeat("zoo", 23, "vote")},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
         "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
         "worth "
         "useful legal will"},
        {"8080808080808080808080808080808080808080808080808080808080808080",
         "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
         "doctor "
         "acoustic avoid letter advice cage absurd amount doctor acoustic bless"},
        {"9e885d952ad362caeb4efe34a8e91bd2",
         "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
        {"6610b25967cdcca9d59875f5cb50b0ea75433311869e930b",
         "gravity machine north sort system female filter attitude volume fold club stay feature "
         "office "
         "ecology stable narrow fog"},
        {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
         "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
         "fancy "
         "gospel tennis maple dilemma loan word shrug inflict delay length"},
        {"c0ba5a8e914111210f2bd131f3d5e08d",
         "scheme spot photo card baby mountain device kick cradle pact join borrow"},
        {"23db8160a31d3e0dca3688ed941adbf3",
         "cat swing flag economy stadium alone churn speed unique patch report train"},
        {"f30f8c1da665478f49b001d94c5fc452",
         "vessel ladder alter error federal sibling chat ability sun glass valve picture"},
        {"c10ec20dc3cd9f652c7fac2f1230f7a3c828389a14392f05",
         "scissors invite lock maple supreme raw rapid void congress muscle digital elegant little "
         "brisk "
         "hair mango congress clump"},
        {"f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f",
         "void come effort suffer camp survey warrior heavy shoot primary clutch crush open "
         "amazing screen "
         "patrol group space point ten exist slush involve unfold"},
        {"000102030405060708090a0b0c0d0e0f10111213",
         "abandon amount liar amount expire adjust cage candy arch gather drum bullet absurd math "
         "exhibit"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b",
         "abandon amount liar amount expire adjust cage candy arch gather drum bullet absurd math "
         "era live "
         "bid rhythm alien crouch saddle"},
    };
    return v;
}

TEST(Mnemonic, KnownVectorsBothWays) {
    for (const auto& v : vectors()) {
        SCOPED_TRACE(v.entropy_hex);
        const auto entropy = mnemonic_unhex(v.entropy_hex);
        auto parsed = mnemonic::parse_phrase(crypto::Secret(v.phrase));
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(crypto::to_hex(parsed->view()), v.entropy_hex);
        EXPECT_EQ(parsed->size(), entropy.size());

        auto seed = mnemonic::entropy_from_bytes(entropy);
        ASSERT_TRUE(seed.has_value());
        EXPECT_EQ(mnemonic::phrase_string(*seed), v.phrase);
        const auto secret = mnemonic::phrase_of(*seed);
        // The secret buffer is read with its size, since nothing here promises a closing zero
        // byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret.data()), secret.size()), v.phrase);
        EXPECT_TRUE(*seed == *parsed);
    }
}

TEST(Mnemonic, WordCountFollowsEntropyLength) {
    for (std::size_t len : {16u, 20u, 24u, 28u, 32u}) {
        auto seed = mnemonic::entropy_from_bytes(crypto::Bytes(len, 0x5a));
        ASSERT_TRUE(seed.has_value());
        const auto phrase = mnemonic::phrase_string(*seed);
        const auto words = static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ') + 1);
        // There is one checksum bit for every 32 entropy bits, and a word holds 11 bits. 16 bytes
        // give 128 + 4 = 132 bits, so 12 words; 32 bytes give 256 + 8 = 264 bits, so 24.
        EXPECT_EQ(words, len * 3 / 4) << len;
    }
}

TEST(Mnemonic, AnyWhitespaceSeparatesWords) {
    const std::string messy =
        "  abandon\tabandon\nabandon abandon  abandon\r\nabandon abandon abandon abandon "
        "abandon abandon\fabout \n";
    // Runs of white space, and white space at either end, must not count as empty words, or the
    // word count would no longer be 12.
    auto seed = mnemonic::parse_phrase(crypto::Secret(messy));
    ASSERT_TRUE(seed.has_value()) << seed.error();
    EXPECT_EQ(crypto::to_hex(seed->view()), std::string(32, '0'));
    // The phrase is rebuilt from the entropy, so the original spacing is lost and single spaces
    // come out.
    EXPECT_EQ(mnemonic::phrase_string(*seed), repeat("abandon", 11, "about"));
}

// A typed phrase: Unicode white space separates words, and capitals (the
// dotted and the Kelvin ones among them) are the list's lowercase words.
TEST(Mnemonic, ATypedPhrasesUnicodeSpacesAndCapitalsReadAsTheListsWords) {
    const std::string typed =
        "ABANDON\u3000abandon\u00a0Abandon\u2003abandon\u202fabandon\u2028abandon abandon abandon abandon "
        "abandon abandon ABOUT";
    auto seed = mnemonic::parse_typed_phrase(crypto::Secret(typed));
    ASSERT_TRUE(seed.has_value()) << seed.error();
    EXPECT_EQ(mnemonic::phrase_string(*seed), repeat("abandon", 11, "about"));
    // The Kelvin sign reads as "k" and the dotted capital I as "i": both
    // first words are words of the list (the checksum then fails).
    for (const char* first : {"\u212aiwi", "\u0130tem"}) {
        auto r =
            mnemonic::parse_typed_phrase(crypto::Secret(std::string(first) + " " + repeat("abandon", 10, "about")));
        ASSERT_FALSE(r.has_value()) << first;
        // A checksum error is the proof wanted here: a first word that was not recognised would
        // have been reported as an unknown word before the checksum was looked at.
        EXPECT_EQ(r.error().kind, MnemonicError::Kind::Checksum) << first;
    }
}

TEST(Mnemonic, WrongWordCounts) {
    // The counts lie around the allowed ones. 27 and 48 are multiples of three as well, but longer
    // than 24, so divisibility alone is not enough. 0 is an empty phrase, which is a wrong count
    // like the others.
    for (int n : {0, 1, 11, 13, 14, 23, 25, 27, 48}) {
        SCOPED_TRACE(n);
        std::string text;
        for (int i = 0; i < n; ++i) text += "abandon ";
        auto r = mnemonic::parse_phrase(crypto::Secret(text));
        ASSERT_FALSE(r.has_value());
        // The number in the error is the count of words found; for an unknown word the same field
        // holds a position.
        EXPECT_EQ(r.error(), (MnemonicError{MnemonicError::Kind::WordCount, static_cast<std::size_t>(n)}));
    }
    EXPECT_EQ(mnemonic::parse_phrase(crypto::Secret(repeat("abandon", 12, "about"))).error().message(),
              "mnemonic has 13 words, expected 12, 15, 18, 21 or 24");
}

TEST(Mnemonic, UnknownWordGivesItsPosition) {
    struct Case {
        std::string phrase;
        std::size_t position;
    };
    // Positions start at 0, so the third word is reported as 2, in the message too. Anyone showing
    // it to a user has to add 1 to get the usual count. "abou" and "art," show that neither a
    // shortened word nor attached punctuation is accepted.
    const std::vector<Case> cases = {
        {"abandon abandon notaword abandon abandon abandon abandon abandon abandon abandon abandon "
         "about",
         2},
        {"zzz abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "about",
         0},
        {repeat("abandon", 11, "abou"), 11},
        // Words are matched exactly; the list is lower case.
        {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "about",
         0},
        {repeat("abandon", 23, "art,"), 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        auto r = mnemonic::parse_phrase(crypto::Secret(c.phrase));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (MnemonicError{MnemonicError::Kind::UnknownWord, c.position}));
    }
    EXPECT_EQ(mnemonic::parse_phrase(crypto::Secret(cases[0].phrase)).error().message(),
              "mnemonic word 2 is not in the english word list");
}

TEST(Mnemonic, ChecksumMismatch) {
    // Every word valid, last word changed.
    for (const auto& phrase :
         {repeat("abandon", 12 - 1, "abandon"), repeat("abandon", 11, "above"), repeat("zoo", 11, "zoo"),
          repeat("abandon", 23, "abandon"), repeat("abandon", 17, "about")}) {
        // The right last word depends on the length: "about" closes 12 words of zero entropy, but
        // the 18-word phrase needs "agent" and so fails with it.
        SCOPED_TRACE(phrase);
        auto r = mnemonic::parse_phrase(crypto::Secret(phrase));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, MnemonicError::Kind::Checksum);
        EXPECT_EQ(r.error().message(), "mnemonic checksum does not match");
    }
}

TEST(Mnemonic, EntropyLengths) {
    // Runs past both ends of the allowed range, so near misses such as 15, 17 and 33 are refused
    // along with lengths that are multiples of four but too short or too long, such as 12 and 36.
    for (std::size_t len = 0; len <= 40; ++len) {
        SCOPED_TRACE(len);
        auto r = mnemonic::entropy_from_bytes(crypto::Bytes(len, 0x11));
        const bool allowed = len == 16 || len == 20 || len == 24 || len == 28 || len == 32;
        ASSERT_EQ(r.has_value(), allowed);
        if (allowed) {
            EXPECT_EQ(r->size(), len);
            EXPECT_EQ(crypto::to_hex(r->view()), crypto::to_hex(crypto::Bytes(len, 0x11)));
        } else {
            EXPECT_EQ(r.error(), (MnemonicError{MnemonicError::Kind::EntropyLength, len}));
        }
    }
    EXPECT_EQ(mnemonic::entropy_from_bytes(crypto::Bytes(33, 0)).error().message(),
              "entropy has 33 bytes, expected 16, 20, 24, 28 or 32");
    EXPECT_EQ(mnemonic::entropy_from_bytes(crypto::Bytes(15, 0)).error().message(),
              "entropy has 15 bytes, expected 16, 20, 24, 28 or 32");
}

TEST(Mnemonic, ErrorsNeverCarryTheWords) {
    // The last word is misspelled, so parsing fails on the word at position 11. The message may
    // give that position but not the text, since messages can end up in logs and the other eleven
    // words are real ones.
    const std::string phrase = "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnik";
    auto r = mnemonic::parse_phrase(crypto::Secret(phrase));
    ASSERT_FALSE(r.has_value());
    const auto text = r.error().message();
    for (const char* w : {"ozone", "drill", "picnik"}) EXPECT_EQ(text.find(w), std::string::npos);
}

TEST(Mnemonic, WordList) {
    EXPECT_EQ(mnemonic::word(0), "abandon");
    EXPECT_EQ(mnemonic::word(3), "about");
    EXPECT_EQ(mnemonic::word(2047), "zoo");
    // One past the last index gives an empty view instead of failing, so a caller has to check for
    // it.
    EXPECT_EQ(mnemonic::word(2048), "");
    // Every word is found and maps to its own index: word i first, then
    // filler, gives entropy starting with the 11 bits of i whenever the
    // checksum happens to fit, and fails only on the checksum otherwise.
    std::size_t parsed = 0;
    // The list has 2048 words, one for each value of 11 bits.
    for (std::size_t i = 0; i < 2048; ++i) {
        std::string text = std::string(mnemonic::word(i));
        for (int k = 0; k < 11; ++k) text += " abandon";
        auto r = mnemonic::parse_phrase(crypto::Secret(text));
        if (!r) {
            // With 4 checksum bits, about one phrase in sixteen passes by chance. The others must
            // fail on the checksum and nothing else, which shows that their words were found.
            EXPECT_EQ(r.error().kind, MnemonicError::Kind::Checksum) << i;
            continue;
        }
        ++parsed;
        // The first word fills byte 0 and the top 3 bits of byte 1. Number 3 is 00000000 011, so
        // byte 0 is 0, byte 1 starts with 011, and 0 * 8 + 3 gives 3 again.
        EXPECT_EQ((std::size_t{r->data()[0]} << 3) | (r->data()[1] >> 5), i);
    }
    // Without a single phrase that passes, the index check above would never have run.
    EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace korvo::keychain
