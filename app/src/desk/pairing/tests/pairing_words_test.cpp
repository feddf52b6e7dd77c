// Reading check words out of typed and pasted texts.
#include <gtest/gtest.h>

#include <QChar>
#include <QSet>

#include "korvo/contact/words_table.hpp"
#include "pairing_words.hpp"

using korvo::app::desk::pairingWordParts;
namespace words = korvo::contact::words;

namespace {

// The count of 1 is in code points, so an emoji above U+FFFF comes back as a surrogate pair of two
// QChars, and a test that compares lengths must allow for that.
QString emojiAt(std::size_t i) { return QString::fromUcs4(&words::kRows[i].emoji, 1); }

// kitty, bunny, vixen and bear are the table's first four entries.
const QString kKitty = emojiAt(0);
const QString kBunny = emojiAt(1);
// U+FE0F asks for the emoji form of the character before it. The cases below expect it to vanish
// from the parts.
const QString kVs16 = QString(QChar(0xFE0F));
const QString kZwj = QString(QChar(0x200D));

// One input with the exact parts expected from it, in order; the label is printed when they
// differ.
struct Case {
    const char* what;
    QString text;
    QStringList parts;
};

TEST(PairingWordParts, SplitsAndNamesTheWordsOfATable) {
    const std::vector<Case> cases{
        {"empty text", QString(), {}},
        {"only blanks and punctuation", QStringLiteral("  ,. - !\n\t"), {}},
        {"one blank", QStringLiteral("kitty bunny vixen"), {"kitty", "bunny", "vixen"}},
        {"commas, full stops, dashes, line ends, blanks",
         QStringLiteral("kitty, bunny.vixen-bear\nkitty   bunny"),
         {"kitty", "bunny", "vixen", "bear", "kitty", "bunny"}},
        {"any case names the table's lower-case word",
         QStringLiteral("KITTY Bunny vIxEn"),
         {"kitty", "bunny", "vixen"}},
        {"word run together with a digit", QStringLiteral("kitty7bunny"), {"kitty", "7", "bunny"}},
        {"unknown word unchanged, in its case", QStringLiteral("Hello kitty"), {"Hello", "kitty"}},
        {"two words without separator form one run", QStringLiteral("kittybunny"), {"kittybunny"}},
        {"emoji alone", kKitty, {"kitty"}},
        {"emoji beside its own word counts once", kKitty + QStringLiteral(" kitty BUNNY"), {"kitty", "bunny"}},
        {"word before its own emoji counts once", QStringLiteral("kitty") + kKitty, {"kitty"}},
        {"same word twice stays twice", QStringLiteral("kitty kitty"), {"kitty", "kitty"}},
        {"same emoji twice stays twice", kKitty + kKitty, {"kitty", "kitty"}},
        {"emoji beside another entry's word gives both", kKitty + QStringLiteral(" bunny"), {"kitty", "bunny"}},
        {"variation selector after an emoji",
         kKitty + kVs16 + QStringLiteral(" kitty ") + kBunny + kVs16,
         {"kitty", "bunny"}},
        {"zero-width joiner only separates", kKitty + kZwj + kBunny, {"kitty", "bunny"}},
        {"other symbol is a part of its own", QStringLiteral("kitty\u2603bunny"), {"kitty", "\u2603", "bunny"}},
        {"letters of other scripts form runs", QStringLiteral("кошка kitty"), {"кошка", "kitty"}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(pairingWordParts(c.text), c.parts) << c.what;
}

TEST(PairingWordParts, RecognisesEveryEntryOfTheTableByWordAndByEmoji) {
    // Both sets grow with the loop and hold the entries before the current one, so a repeated word
    // or emoji shows at its second place in the table.
    QSet<QString> seenWords;
    QSet<char32_t> seenEmoji;
    for (std::size_t i = 0; i < words::kRows.size(); ++i) {
        const auto& row = words::kRows[i];
        // The length is passed along, so the conversion does not depend on a terminating null.
        const QString word = QString::fromLatin1(row.word.data(), qsizetype(row.word.size()));
        // The shape checks use ASSERT and end the test at once. The upper-case round trip further
        // down needs a word made only of a to z.
        ASSERT_GE(word.size(), 2) << i;
        ASSERT_LE(word.size(), 10) << i;
        for (const QChar ch : word) ASSERT_TRUE(ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) << i;
        EXPECT_EQ(QChar::category(row.emoji), QChar::Symbol_Other) << i;
        // The lookups must come before the inserts, or each entry would be reported as its own
        // duplicate.
        EXPECT_FALSE(seenWords.contains(word)) << word.toStdString();
        EXPECT_FALSE(seenEmoji.contains(row.emoji)) << i;
        seenWords.insert(word);
        seenEmoji.insert(row.emoji);
        // Each entry has to come back as its lower-case word, first from the word in capitals and
        // then from its emoji followed by a variation selector.
        EXPECT_EQ(pairingWordParts(word.toUpper()), QStringList{word}) << i;
        EXPECT_EQ(pairingWordParts(emojiAt(i) + kVs16), QStringList{word}) << i;
    }
}

}  // namespace
