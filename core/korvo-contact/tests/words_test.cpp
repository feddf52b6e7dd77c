// Pairing words: the table, lookups, windows, the stretched key and the
// sealed invite.
#include <gtest/gtest.h>
#include <sodium.h>

#include <set>

#include "../src/argon2.hpp"
#include "fixtures.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/contact/words.hpp"

namespace korvo::contact {
namespace {

using test::hex;

TEST(WordTable, RowsAreDistinctShortAndLowerCase) {
    std::set<std::string> words, emoji;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int i = 0; i < 256; ++i) {
        auto r = words::word_at(static_cast<std::uint8_t>(i));
        EXPECT_GE(r.word.size(), 2u);
        EXPECT_LE(r.word.size(), 10u);
        for (char c : r.word) EXPECT_TRUE(c >= 'a' && c <= 'z') << r.word;
        words.insert(std::string(r.word));
        emoji.insert(r.emoji);
        // Word and emoji must both lead back to the row they came from, so either form of a row
        // gives the same byte.
        EXPECT_EQ(words::index_of(r.word), i);
        EXPECT_EQ(words::index_of(r.emoji), i);
    }
    // Sets drop duplicates, so a full 256 entries means that no word or emoji occurs twice.
    EXPECT_EQ(words.size(), 256u);
    EXPECT_EQ(emoji.size(), 256u);
    // Pins both ends of the table. A row's index is the byte that parse_words puts out, so moving
    // rows would change the key that the same words stretch to.
    EXPECT_EQ(words::word_at(0), (words::WordRow{"\xF0\x9F\x90\xB1", "kitty"}));
    EXPECT_EQ(words::word_at(255).word, "boba");
}

TEST(WordTable, Lookups) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> index;
    };
    // The Kelvin sign's literal is split in two because a hex escape takes in every hex digit that
    // follows, and the "a" of "ale" would be read as part of it.
    const Case cases[] = {
        {"Kitty", 0},
        {"  kitty \n", 0},
        {"KITTY", 0},
        {"\xF0\x9F\x90\xB1", 0},
        {" \xF0\x9F\x90\xB1 ", 0},
        // White space of other scripts around a word: an ideographic space
        // from an input method, a no-break space from a pasted text.
        {"\xE3\x80\x80kitty\xE3\x80\x80", 0},
        {"\xC2\xA0\xF0\x9F\x90\xB1\xE2\x80\x83", 0},
        {"kit\xC2\xA0ty", std::nullopt},
        {"\xE2\x84\xAA"
         "ale",
         81},                           // the Kelvin sign lowers to k
        {"gra\xC3\x9F", std::nullopt},  // sharp s folds to "ss": no row
        {"kittens", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(words::index_of(c.text), c.index) << c.text;
    // Commas and spaces both separate, and words and emoji may be mixed. The five entries are rows
    // 0 to 4, hence the bytes 00 to 04.
    auto five = words::parse_words("kitty, Bunny vixen \xF0\x9F\x90\xBB tigress");
    ASSERT_TRUE(five);
    EXPECT_EQ(crypto::to_hex(five->view()), "0001020304");
    // Four words, six words and an unknown word all give the same error, so a caller cannot tell a
    // wrong count from a misspelling.
    EXPECT_EQ(words::parse_words("kitty bunny vixen bear").error(), WordsError::NotInTable);
    EXPECT_EQ(words::parse_words("kitty bunny vixen bear tigress heifer").error(), WordsError::NotInTable);
    EXPECT_EQ(words::parse_words("kitty bunny vixen bear nope").error(), WordsError::NotInTable);
}

// Windows last 600 seconds and are listed current first, then the previous one. 1,800,000,123 /
// 600 rounds down to 3,000,000, so 2,999,999 follows; second 599 lies in window 0, which has none
// before it.
TEST(WordTable, Windows) {
    EXPECT_EQ(words::windows(599), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(words::windows(600), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(words::windows(1'800'000'123), (std::vector<std::uint64_t>{3'000'000, 2'999'999}));
}

TEST(Argon2id, Rfc9106Vector) {
    Bytes out(32);
    // The inputs are password, salt, secret and associated data, at 32 KiB, 3 passes and 4 lanes.
    // The libsodium comparison below leaves secret and associated data empty and uses one lane, so
    // only this vector covers them.
    ASSERT_TRUE(argon2::argon2id(Bytes(32, 0x01), Bytes(16, 0x02), Bytes(8, 0x03), Bytes(12, 0x04),
                                 argon2::Params{32, 3, 4}, out));
    EXPECT_EQ(crypto::to_hex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, AgreesWithLibsodiumWhereItsSaltLengthAllows) {
    struct Case {
        std::uint32_t kib, passes;
    };
    // The last row is the pairing words' own cost.
    const Case cases[] = {{8, 1}, {64, 2}, {1024, 3}, {65'536, 3}};
    const Bytes password = hex("0a1b2c3d4e");
    const Bytes salt = hex("000102030405060708090a0b0c0d0e0f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kib);
        Bytes ours(32), theirs(32);
        ASSERT_TRUE(argon2::argon2id(password, salt, {}, {}, argon2::Params{c.kib, c.passes, 1}, ours));
        ASSERT_EQ(
            crypto_pwhash(theirs.data(), 32, reinterpret_cast<const char*>(password.data()), password.size(),
                          salt.data(), c.passes, static_cast<std::size_t>(c.kib) * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
        EXPECT_EQ(crypto::to_hex(ours), crypto::to_hex(theirs));
    }
}

TEST(PairingWords, SealedInviteOpensOnlyWithItsWindowsKey) {
    test::Party alice(1);
    InviteFields f;
    f.name = "Alice";
    f.reply_key = alice.enc_public;
    f.relay = "relay.example";
    auto body = invite::encode(kMainNetwork, f);
    ASSERT_TRUE(body);
    auto bytes = words::parse_words("kitty bunny vixen bear tigress");
    // The same words are stretched for two windows, so the keys differ by the window number alone.
    auto key = words::stretch_words(*bytes, kMainNetwork, 10);
    auto other_window = words::stretch_words(*bytes, kMainNetwork, 9);
    ASSERT_TRUE(key && other_window);
    crypto::OsRandom rng;
    auto sealed = words::seal_invite(*body, *key, rng);
    ASSERT_TRUE(sealed);
    // White space around the sealed text is ignored, as pasted text often carries some.
    auto opened = words::open_invite(*key, kMainNetwork, "  " + *sealed + "\n");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, body->bytes);
    // Another window's key, another network, bytes that were never sealed and overlong text all
    // end in the same NoInvite.
    EXPECT_EQ(words::open_invite(*other_window, kMainNetwork, *sealed).error(), WordsError::NoInvite);
    EXPECT_EQ(words::open_invite(*key, kTestNetwork, *sealed).error(), WordsError::NoInvite);
    EXPECT_EQ(words::open_invite(*key, kMainNetwork, text::encode_base64url(Bytes(27, 1))).error(),
              WordsError::NoInvite);
    EXPECT_EQ(words::open_invite(*key, kMainNetwork, std::string(4097, 'A')).error(), WordsError::NoInvite);
    // The mailbox id follows from the stretched key, so the same words lead to a different mailbox
    // in each of these windows.
    EXPECT_NE(words::rendezvous_mailbox_id(*key), words::rendezvous_mailbox_id(*other_window));
}

}  // namespace
}  // namespace korvo::contact
