// Crack-time words, word-list files and the estimator over zxcvbn-c.
#include <gtest/gtest.h>

#include "transfer_test_support.hpp"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <zlib.h>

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

TEST(PasswordEstimate, CrackTimeWords) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {59, "under a minute to crack"},
        {std::nan(""), "under a minute to crack"},
        {60, "about 1 minute to crack"},
        {90, "about 2 minutes to crack"},
        {3599, "about 1 hour to crack"},
        {54.9 * 60, "about 50 minutes to crack"},
        {55 * 60, "about 1 hour to crack"},
        {23.6 * 3600, "about 1 day to crack"},
        {29.6 * 86400, "about 1 month to crack"},
        {999.6 * 31557600, "about 1,000 years to crack"},
        {1000.0 * 31557600, "more than 1,000 years to crack"},
        {3 * 31557600, "about 3 years to crack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(crackTimeText(c.seconds), c.text);
    }
    EXPECT_EQ(roughly(37), 40);
    EXPECT_EQ(roughly(95), 100);
    EXPECT_EQ(roughly(1.5), 2);
    EXPECT_EQ(roughly(0.3), 1);
    EXPECT_EQ(characterCount(0), "0 characters");
    EXPECT_EQ(characterCount(1), "1 character");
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

}  // namespace
}  // namespace korvo::app::desk::transfer
