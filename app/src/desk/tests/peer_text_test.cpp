// Texts from other wallets: hidden, control and direction characters,
// blank runs, and cuts at whole user-perceived characters.
#include <gtest/gtest.h>

#include "peer_text.hpp"

using korvo::app::desk::cleanInvoiceText;

// Each run of blanks and hidden characters shrinks to one blank and the ends are trimmed, so two
// words never merge when a hidden character between them goes. A lone surrogate is the exception:
// it becomes U+FFFD, not a blank.
TEST(PeerText, HiddenAndDirectionCharactersBecomeBlanks) {
    struct Case {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"zero-width and line breaks", QString::fromUtf8("  a\u200Bb\n\nc  "), "a b c"},
        {"right-to-left override", QString::fromUtf8("pay \u202Eexe.txt"), "pay exe.txt"},
        {"isolates and marks", QString::fromUtf8("\u2066x\u2069\u200Fy\u061Cz"), "x y z"},
        {"C0, DEL and C1 controls",
         QString::fromUtf8("a\x01"
                           "b\x7f"
                           "c\u0085d\td"),
         "a b c d d"},
        {"byte order mark and word joiner", QString::fromUtf8("\uFEFFhi\u2060there"), "hi there"},
        {"line and paragraph separators", QString::fromUtf8("one\u2028two\u2029three"), "one two three"},
        {"lone surrogate", QString(QChar(0xD800)) + "x", QString::fromUtf8("\uFFFDx")},
        {"only hidden characters", QString::fromUtf8("\u200B\u202E \n"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanInvoiceText(c.in), c.out) << c.name;
    // An absent text gives an empty string.
    EXPECT_EQ(cleanInvoiceText(std::nullopt), QString());
}

// The ellipsis counts towards the limit: "abcdef" with max 3 keeps two letters and adds it. A
// blank left before the cut goes too, so "ab cdef" with max 4 becomes "ab" and the ellipsis.
TEST(PeerText, LongTextsAreCutAtWholeCharacters) {
    struct Case {
        const char* name;
        QString in;
        // Counted in user-perceived characters, not UTF-16 units: a thumb with its skin tone takes
        // four units but counts as one, and so does a flag.
        int max;
        QString out;
    } cases[] = {
        {"six letters, max 3", "abcdef", 3, QString::fromUtf8("ab\u2026")},
        {"three letters, max 3", "abc", 3, "abc"},
        {"cut before a blank", "ab cdef", 4, QString::fromUtf8("ab\u2026")},
        {"emoji counts once", QString::fromUtf8("\U0001F44D\U0001F3FDxyz"), 3,
         QString::fromUtf8("\U0001F44D\U0001F3FDx\u2026")},
        {"combining marks stay with their letter", QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301"), 3,
         QString::fromUtf8("e\u0301e\u0301\u2026")},
        {"flag of two regional indicators", QString::fromUtf8("\U0001F1F5\U0001F1F1\U0001F1E9\U0001F1EA!!"), 3,
         QString::fromUtf8("\U0001F1F5\U0001F1F1\U0001F1E9\U0001F1EA\u2026")},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanInvoiceText(c.in, c.max), c.out) << c.name;
}
