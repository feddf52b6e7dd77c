// Recovery phrases: the published English BIP39 vectors, the lengths and
// words that fail, and the salted fingerprint of a normalised phrase.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "desk_test_support.hpp"
#include "phrase_check.hpp"

using namespace korvo::app::desk;

namespace {

QStringList words(const char* phrase) { return QString::fromUtf8(phrase).split(' ', Qt::SkipEmptyParts); }
// The count n includes the last word: repeat("abandon", 12, "about") gives eleven times "abandon"
// and then "about".
QStringList repeat(const char* word, int n, const char* last) {
    QStringList w;
    for (int i = 0; i < n - 1; ++i) w << word;
    return w << last;
}

struct Vector {
    const char* phrase;
};

// From the published English test vectors of the standard.
const Vector kVectors[] = {
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"},
    {"legal winner thank year wave sausage worth useful legal winner thank yellow"},
    {"letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
    {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
    {"ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
    {"gravity machine north sort system female filter attitude volume fold club stay feature office ecology "
     "stable narrow fog"},
    {"hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
     "maple dilemma loan word shrug inflict delay length"},
    {"void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group "
     "space point ten exist slush involve unfold"},
};

}  // namespace

TEST(PhraseCheck, PublishedVectorsAreValid) {
    for (const auto& v : kVectors) EXPECT_TRUE(bip39PhraseValid(words(v.phrase))) << v.phrase;
    // A word stands for 11 bits, and there is one checksum bit for every 32 bits of entropy: 18
    // words hold 192 + 6 bits, 24 words 256 + 8. The checksum sits in the last word, so the same
    // repeated word needs a different ending at each length.
    EXPECT_TRUE(bip39PhraseValid(repeat("abandon", 18, "agent")));
    EXPECT_TRUE(bip39PhraseValid(repeat("zoo", 18, "when")));
    EXPECT_TRUE(bip39PhraseValid(repeat("abandon", 24, "art")));
    EXPECT_TRUE(bip39PhraseValid(repeat("zoo", 24, "vote")));
}

// Each phrase breaks one rule where possible, so that a failure points to the check that is
// missing. Twelve times "abandon" has a good length and only list words, so the checksum alone can
// reject it.
TEST(PhraseCheck, LengthsWordsAndChecksumsThatFail) {
    struct Case {
        const char* name;
        QStringList words;
    } cases[] = {
        {"11 words", repeat("abandon", 11, "about")},
        {"13 words", repeat("abandon", 13, "about")},
        {"25 words", repeat("abandon", 25, "art")},
        {"27 words", repeat("abandon", 27, "art")},
        {"wrong last word", repeat("abandon", 12, "abandon")},
        {"one word changed", words("legal winner thank year wave sausage worth useful legal winner thank zoo")},
        {"not a list word", repeat("abandon", 12, "aboutt")},
        {"blank inside a word", repeat("abandon", 12, "ab out")},
        {"empty", {}},
    };
    for (const auto& c : cases) EXPECT_FALSE(bip39PhraseValid(c.words)) << c.name;
}

TEST(PhraseCheck, WordsAreTrimmedAndLowerCased) {
    // Starts from a valid phrase, so only the blanks and capitals added below could make it fail.
    QStringList w = words(kVectors[1].phrase);
    w[0] = "  LEGAL ";
    w[11] = "Yellow\n";
    EXPECT_TRUE(bip39PhraseValid(w));
}

TEST(PhraseFingerprint, NormalisedPhrasesShareOneFingerprint) {
    const QByteArray salt(32, '\x07');
    const QString plain = kVectors[1].phrase;
    const QString fp = phraseFingerprint(plain, salt);
    // The fingerprint has 64 characters without capitals, so stored values can be compared as
    // plain text.
    EXPECT_EQ(fp.size(), 64);
    EXPECT_EQ(fp, fp.toLower());
    // Capitals, doubled blanks, tabs and line breaks must not matter, or one wallet typed in two
    // ways would look like two.
    for (const char* typed : {"Legal WINNER thank year wave sausage worth useful legal winner thank yellow",
                              "  legal  winner thank year\nwave sausage\tworth useful legal winner\r\nthank yellow \n"})
        EXPECT_EQ(phraseFingerprint(typed, salt), fp) << typed;
    EXPECT_NE(phraseFingerprint("legal winner thank year wave sausage worth useful legal winner thank zoo", salt), fp);
    // The fingerprint does not ask for a valid phrase; any text gets one of the same length.
    EXPECT_EQ(phraseFingerprint("not a phrase at all", salt).size(), 64);
}

TEST(PhraseFingerprint, TheSaltMakesItThisInstallationsOwn) {
    const QString phrase = kVectors[0].phrase;
    const QString a = phraseFingerprint(phrase, QByteArray(32, 'a'));
    EXPECT_NE(a, phraseFingerprint(phrase, QByteArray(32, 'b')));
    // Never the plain hash of the phrase.
    EXPECT_NE(a, QString::fromLatin1(QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Sha256).toHex()));
    korvo::app::desk::testing::SwitchableStore store;
    int draws = 0;
    // Each draw repeats another letter, 'l' first and then 'm', so a newly drawn salt can be told
    // from the stored one, and draws shows how often one was needed.
    auto random = [&](int n) {
        ++draws;
        return QByteArray(n, char('k' + draws));
    };
    auto first = QCoro::waitFor(installationPhraseSalt(store, random));
    ASSERT_TRUE(first.has_value());
    auto again = QCoro::waitFor(installationPhraseSalt(store, random));
    ASSERT_TRUE(again.has_value());
    // The second call must return the stored salt without drawing again; a new salt would change
    // every fingerprint made before.
    EXPECT_EQ(first->bytes, again->bytes);
    EXPECT_EQ(draws, 1);
    // A damaged salt is kept aside and replaced.
    store.put(kPhraseSaltKey, "%%%");
    auto fresh = QCoro::waitFor(installationPhraseSalt(store, random));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(fresh->bytes, first->bytes);
    // The unreadable value is kept under the key with ".damaged" added, so replacing the salt does
    // not destroy it.
    EXPECT_EQ(store.get(QString(kPhraseSaltKey) + ".damaged"), std::optional<QString>("%%%"));
    // A locked store must give an error, not a salt that could not be read or saved.
    store.locked = true;
    EXPECT_FALSE(QCoro::waitFor(installationPhraseSalt(store, random)).has_value());
}
