// Word-list files and the estimator over zxcvbn-c.
#include <gtest/gtest.h>

#include "transfer_test_support.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <random>

#include <qcoro/qcorotask.h>
#include <zlib.h>
#include <zxcvbn.h>

#include "licence/licences.hpp"

#include "password_estimate.hpp"

namespace korvo::app::desk::transfer {
namespace {

QByteArray gzip(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

TEST(PasswordEstimate, WordListFormat) {
    const auto sections =
        parseWordLists("early\n@passwords\nhunter2\n\n secret \n@unknown\nskipped\n@names\nalice\n@passwords\nx");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], (WordListSection{WordListKind::passwords, {"hunter2", " secret "}}));
    EXPECT_EQ(sections[1], (WordListSection{WordListKind::names, {"alice"}}));
    EXPECT_EQ(sections[2].words, QStringList{"x"});
}

TEST(PasswordEstimate, ListedWordsAreWeakAndLongPasswordsAreCut) {
    const QString word = QStringLiteral("zqxvplorthwenmbadgekruf");
    const auto without = buildPasswordEstimator({});
    const auto with = buildPasswordEstimator({gzip("@passwords\n" + word.toUtf8() + "\n")});
    ASSERT_TRUE(without && with);
    EXPECT_LT((*with)->guesses(word), (*without)->guesses(word) / 1e6);
    EXPECT_LT((*without)->guesses("korvo"), (*without)->guesses("xqzvkw"));  // an own word
    const QString p256 = QString("Tr0ub4dor&3-horse-battery-staple-").repeated(8).left(256);
    EXPECT_EQ((*without)->guesses(p256 + QString(44, 'Q')), (*without)->guesses(p256));
}

// A damaged list makes the estimate unavailable; a missing one is skipped.
TEST(PasswordEstimate, DamagedListIsUnavailable) {
    EXPECT_FALSE(buildPasswordEstimator({QByteArray("not gzip at all")}));
    EXPECT_FALSE(buildPasswordEstimator({gzip("@names\n\xc3\n")}));
    const QByteArray good = gzip("@names\nalice\n");
    EXPECT_FALSE(buildPasswordEstimator({good, good.left(good.size() - 4)}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("en.txt.gz", good);
    EXPECT_TRUE(QCoro::waitFor(loadPasswordEstimator(dir.path())));
    write("de.txt.gz", QByteArray("\x1f\x8b broken"));
    EXPECT_FALSE(QCoro::waitFor(loadPasswordEstimator(dir.path())));
}

// Loading builds off the UI thread and hands the estimator back however soon
// the build is done: a build that ended before its wait began once left the
// wait hanging, so a small list is loaded many times over.
TEST(PasswordEstimate, EveryLoadEndsHoweverQuicklyItsBuildIsDone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("en.txt.gz"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gzip("@names\nalice\n"));
    f.close();
    for (int i = 0; i < 1000; ++i) {
        const auto estimator = QCoro::waitFor(loadPasswordEstimator(dir.path()));
        ASSERT_TRUE(estimator) << "load " << i;
    }
}

// The estimator hands the matcher only the listed words it could find in
// the password, each at the place of its rank: the guesses are those of the
// whole list handed over in rank order, for plain, capitalised and leet
// forms, words inside others, and passwords with no listed word.
TEST(PasswordEstimate, TheWordIndexGivesTheWholeListsGuesses) {
    // The list starts with the estimator's own words, so that every word's
    // rank is its place in this one list.
    QStringList list{"mura", "ravideri", "mura cash", "wallet", "korvo", "quillfen"};
    for (int i = 0; list.size() < 400; ++i) list << QStringLiteral("filler%1word").arg(i);
    const std::pair<int, const char*> placed[] = {{9, "sunflower"},   {50, "password"},   {120, "kitten"},
                                                  {201, "alligator"}, {260, "zebralike"}, {333, "correct"},
                                                  {380, "horse"},     {399, "staple"}};
    for (const auto& [at, w] : placed) list.insert(at, QString::fromLatin1(w));
    const PasswordEstimator estimator({{WordListKind::commonWords, list}});
    std::vector<std::string> bytes;
    for (const QString& w : list) bytes.push_back(w.toStdString());
    std::vector<const char*> whole;
    for (const auto& b : bytes) whole.push_back(b.c_str());
    whole.push_back(nullptr);
    for (const char* password :
         {"sunflower", "Sunflower", "SUNFLOWER99", "sunfl0wer", "$unfl0w3r!", "p@ssw0rd", "xxkittenxx", "k1tt3n",
          "correcthorsebatterystaple", "alligatorzebralike", "MuraCash2024", "mura cash", "W4ll3t-k0rv0", "quillfen",
          "Q7#kzv!pLm", "filler7word", "f1ll3r123w0rd", ""}) {
        SCOPED_TRACE(password);
        EXPECT_DOUBLE_EQ(estimator.guesses(QString::fromUtf8(password)),
                         std::pow(2.0, ZxcvbnMatch(password, whole.data(), nullptr)));
    }
    EXPECT_EQ(estimator.rankOf("KITTEN"), static_cast<std::uint32_t>(list.indexOf("kitten") + 1));
    EXPECT_EQ(estimator.rankOf("korvo"), 5u);
    EXPECT_EQ(estimator.rankOf("kittens"), 0u);
}

// A word is ranked by its best place over the sections; a rank past the
// cap counts as the cap, and such a word is still far from unknown.
TEST(PasswordEstimate, BestRankAndTheCap) {
    QStringList far;
    for (int i = 0; i < 10000; ++i) far << QStringLiteral("w%1x").arg(i);
    far << QStringLiteral("marmalade") << QStringLiteral("pumpernickel");
    const PasswordEstimator estimator({{WordListKind::commonWords, far},
                                       {WordListKind::names, {"Pelican", "Marmalade"}},
                                       {WordListKind::passwords, {"x", "y", "pelican"}}});
    EXPECT_EQ(estimator.rankOf("marmalade"), 2u);
    EXPECT_EQ(estimator.rankOf("pelican"), 1u);
    EXPECT_EQ(estimator.rankOf("pumpernickel"), 10002u);
    const PasswordEstimator none({});
    const char* capped[kPasswordRankCap + 1] = {};
    for (std::uint32_t i = 0; i + 1 < kPasswordRankCap; ++i) capped[i] = "";
    capped[kPasswordRankCap - 1] = "pumpernickel";
    EXPECT_DOUBLE_EQ(estimator.guesses("pumpernickel"), std::pow(2.0, ZxcvbnMatch("pumpernickel", capped, nullptr)));
    EXPECT_LT(estimator.guesses("pumpernickel"), none.guesses("pumpernickel") / 1e3);
}

/// The lists the program carries, as its assets hold them.
QStringList shippedLists() {
    QStringList present;
    for (const QString& name : passwordListFiles)
        if (QFile::exists(QStringLiteral(":/assets/passwords/") + name)) present << name;
    return present;
}

// The program's own lists load into an estimator to which their words are
// known: a listed word needs far fewer guesses than a random string of the
// same length, and than it would without the lists.
TEST(PasswordEstimate, TheShippedListsMakeTheirWordsKnown) {
    const QStringList present = shippedLists();
    if (present.isEmpty()) GTEST_SKIP() << "no word-list package was installed when the program was built";
    const auto loaded = QCoro::waitFor(loadPasswordEstimator(QStringLiteral(":/assets/passwords")));
    ASSERT_TRUE(loaded);
    const PasswordEstimator none({});
    std::mt19937 random(7);
    for (const QString& name : present) {
        SCOPED_TRACE(name.toStdString());
        QFile f(QStringLiteral(":/assets/passwords/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const auto text = gunzip(f.readAll());
        ASSERT_TRUE(text);
        const auto sections = parseWordLists(QString::fromUtf8(*text));
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].kind, WordListKind::commonWords);
        EXPECT_GT(sections[0].words.size(), 50000);
        EXPECT_LE(sections[0].words.size(), 100000);
        // A long word from late in the list that the estimator's own
        // dictionaries do not know.
        QString word;
        for (auto it = sections[0].words.crbegin(); it != sections[0].words.crend() && word.isEmpty(); ++it)
            if (it->size() >= 10 && std::all_of(it->begin(), it->end(), [](QChar c) { return c.isLetter(); }) &&
                none.guesses(*it) > 1e9)
                word = *it;
        ASSERT_FALSE(word.isEmpty());
        QString noise;
        for (qsizetype i = 0; i < word.size(); ++i) noise += QChar('a' + int(random() % 26));
        SCOPED_TRACE(word.toStdString() + " against " + noise.toStdString());
        EXPECT_GT(loaded->rankOf(word), 0u);
        EXPECT_LT(loaded->guesses(word), loaded->guesses(noise) / 1e6);
        EXPECT_LT(loaded->guesses(word), none.guesses(word) / 1e6);
        // No possessive forms and no one-, two- or three-letter words.
        for (const QString& w : sections[0].words) {
            ASSERT_FALSE(w.endsWith(QLatin1String("'s"))) << w.toStdString();
            ASSERT_GE(w.size(), 4) << w.toStdString();
        }
    }
}

// The lists' licence entry carries their packages' copyright texts; without
// the notice among the assets nothing is registered.
TEST(PasswordEstimate, TheWordListsLicenceEntry) {
    platform::LicenceRegistry::clear();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    registerPasswordListLicences(empty.path());
    EXPECT_FALSE(platform::LicenceRegistry::text(passwordListLicence));
    if (shippedLists().isEmpty()) GTEST_SKIP() << "no word-list package was installed when the program was built";
    registerPasswordListLicences(QStringLiteral(":/assets"));
    const auto text = platform::LicenceRegistry::text(passwordListLicence);
    ASSERT_TRUE(text);
    const std::pair<const char*, const char*> projects[] = {
        {"en.txt.gz", "SCOWL"}, {"de.txt.gz", "igerman98"}, {"pl.txt.gz", "sjp.pl"}};
    for (const auto& [file, project] : projects) {
        if (!shippedLists().contains(QLatin1String(file))) continue;
        EXPECT_TRUE(text->contains(QLatin1String(file))) << file;
        EXPECT_TRUE(text->contains(QLatin1String(project))) << project;
    }
    platform::LicenceRegistry::clear();
}

}  // namespace
}  // namespace korvo::app::desk::transfer
