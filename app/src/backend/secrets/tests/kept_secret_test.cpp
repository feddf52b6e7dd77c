// A kept password never stays behind in freed memory: not when the password
// changes and the new one is kept in its place, not when it is let go at a
// lock. The program's allocator looks into every block freed meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "freed_blocks.hpp"
#include "secrets/kept_secret.hpp"

using namespace korvo::app::core;
namespace freed = korvo::testing::freed;

TEST(KeptSecret, NeitherTheReplacedNorTheLastPasswordIsLeftInAFreedBlock) {
    const std::string first = "first kept password " + std::string(40, 'f') + " end one";
    const std::string second = "second kept password " + std::string(40, 's') + " end two";
    freed::add_marker(first);
    freed::add_marker(second);

    freed::watch();
    QString back;
    {
        auto kept = keptSecret(QString::fromStdString(first));
        kept = keptSecret(QString::fromStdString(second));
        back = keptText(kept);
        kept.clear();
        EXPECT_TRUE(kept.empty());
    }
    const auto seen = freed::stop();
    EXPECT_EQ(back.toStdString(), second) << "the kept text reads back as it was kept";
    EXPECT_GT(seen.freed, 0u) << "the watch saw no block freed";
    EXPECT_EQ(seen.holding, 0u) << "a freed block held a kept password";
}

TEST(KeptSecret, KeepsAnyTextByteForByte) {
    for (const QString& text : {QString(), QStringLiteral("x"), QStringLiteral("pässwörd ✓ 密码")}) {
        const auto kept = keptSecret(text);
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(text.toUtf8().size()));
        EXPECT_EQ(keptText(kept), text);
    }
}
