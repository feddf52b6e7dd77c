// The name an installation gives itself among the linked copies of a wallet,
// from what the system tells of the computer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "computer_name.hpp"
#include "l10n/app_localizations.h"

using namespace korvo::app::startup;

TEST(ComputerName, ByTheKindOfComputerElseTheHostName) {
    struct Case {
        std::optional<QString> chassis;
        const char* host;
        const char* lang;
        const char* named;
    };
    const Case cases[] = {
        {QStringLiteral("9\n"), "ann-pc", "en", "Laptop"},    // laptop
        {QStringLiteral("10\n"), "ann-pc", "de", "Laptop"},   // notebook
        {QStringLiteral("31\n"), "ann-pc", "ru", "Ноутбук"},  // convertible
        {QStringLiteral("3\n"), "ann-pc", "en", "Desktop"},   // desktop
        {QStringLiteral("7\n"), "ann-pc", "pl", "Komputer"},  // tower
        {QStringLiteral("35\n"), "ann-pc", "zh", "电脑"},     // mini PC
        {QStringLiteral("17\n"), "rack-7", "en", "rack-7"},   // a server: the host name
        {QStringLiteral("1\n"), "studio", "en", "studio"},    // "other"
        {QStringLiteral("two"), "studio", "en", "studio"},    // no number
        {std::nullopt, "vm", "en", "vm"},                     // no firmware facts
        {std::nullopt, " localhost ", "en", "Desktop"},       // the name of every computer
        {std::nullopt, "", "th", "เดสก์ท็อป"},
    };
    for (const Case& c : cases) {
        const auto texts = AppLocalizations::lookup(QString::fromLatin1(c.lang));
        ASSERT_TRUE(texts.has_value()) << c.lang;
        const ComputerFacts facts{c.chassis, QString::fromUtf8(c.host)};
        EXPECT_EQ(thisComputerName(**texts, facts), QString::fromUtf8(c.named))
            << (c.chassis ? c.chassis->toStdString() : "none") << " " << c.host << " " << c.lang;
    }
}

TEST(ComputerName, TheFirmwareFolderIsReadWhereTheEnvironmentPutsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("KORVO_DMI_DIR", dir.path().toLocal8Bit());
    EXPECT_FALSE(systemComputerFacts().chassisType.has_value());
    QFile file(QDir(dir.path()).filePath(QStringLiteral("chassis_type")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("10\n");
    file.close();
    const ComputerFacts facts = systemComputerFacts();
    ASSERT_TRUE(facts.chassisType.has_value());
    EXPECT_EQ(computerKindOf(*facts.chassisType), ComputerKind::laptop);
    qunsetenv("KORVO_DMI_DIR");
}
