// Advanced preferences in their JSON form, and the way of each kind of
// traffic for each Tor state and network mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

#include "licence/licences.hpp"
#include "prefs/advanced_prefs.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app::platform;
using F = AdvancedFeature;

// Unusable input never fails the read: each bad entry falls back to its default while the good
// ones beside it are kept.
TEST(AdvancedPrefs, ReadsLeniently) {
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::object()), AdvancedPrefs{});
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::array()), AdvancedPrefs{});
    // linkedDevices is governed by its own boolean key, not by the features list: named in the
    // list but false under its key, it stays off and the set is empty.
    const auto none =
        AdvancedPrefs::fromJson(nlohmann::json::parse(R"({"features":["linkedDevices"],"linkedDevices":false})"));
    EXPECT_TRUE(none.features().empty());
    // "nope" and 3 are skipped and logs is kept. linkedDevices is on because its key is absent,
    // "moon" falls back to standard, and 0 is not a boolean, so nodeFailover keeps its default of
    // true.
    const auto odd = AdvancedPrefs::fromJson(
        nlohmann::json::parse(R"({"features":["logs","nope",3],"networkMode":"moon","nodeFailover":0})"));
    EXPECT_EQ(odd.features(), (std::set<F>{F::logs, F::linkedDevices}));
    EXPECT_EQ(odd.networkMode(), NetworkMode::standard);
    EXPECT_TRUE(odd.nodeFailover());
}

// Each with-method returns a changed copy, which is why the calls can be chained from a temporary.
TEST(AdvancedPrefs, WritesAndReadsBack) {
    const auto p = AdvancedPrefs{}
                       .withFeature(F::outputs, true)
                       .withFeature(F::logs, true)
                       .withMode(NetworkMode::torOnly)
                       .withNodeFailover(false);
    // Comparing the dumped text pins the order of the keys and of the features: logs comes before
    // outputs although outputs was added first. linkedDevices is written under its own key and
    // left out of the list.
    EXPECT_EQ(p.toJson().dump(),
              R"({"features":["logs","outputs"],"networkMode":"torOnly","nodeFailover":false,"linkedDevices":true})");
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::parse(p.toJson().dump())), p);
    // linkedDevices is on but not among the shown features, so withoutShown leaves it as the only
    // one.
    EXPECT_EQ(p.shownFeatures(), (std::set<F>{F::outputs, F::logs}));
    EXPECT_EQ(p.withoutShown().features(), (std::set<F>{F::linkedDevices}));
}

// The dependency holds both ways: turning invoices on brings pairing with it, and turning pairing
// off takes invoices away, so invoices is not left on alone. linkedDevices is untouched by either.
TEST(AdvancedPrefs, InvoicesNeedPairing) {
    const auto on = AdvancedPrefs{}.withExperimental(F::invoices, true);
    EXPECT_EQ(on.features(), (std::set<F>{F::linkedDevices, F::pairing, F::invoices}));
    EXPECT_TRUE(on.pairingOn());
    EXPECT_EQ(on.withExperimental(F::pairing, false).features(), (std::set<F>{F::linkedDevices}));
}

TEST(TorWays, EveryRouteAndState) {
    using S = TorState;
    using W = TorWay;
    // One row per route, with the expected way for each Tor state. In the first four rows a failed
    // Tor means blocked, not clearnet, so a broken Tor does not quietly send that traffic in the
    // open.
    const struct {
        TorRoute route;
        W off, starting, on, failed;
    } table[] = {
        {TorRoute::onionDirect, W::needsTor, W::wait, W::overTor, W::blocked},
        {TorRoute::murabox, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::node, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::appHttp, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::httpListener, W::clearnet, W::off, W::off, W::off},
        {TorRoute::httpDirect, W::clearnet, W::clearnet, W::clearnet, W::clearnet},
    };
    for (const auto& row : table) {
        EXPECT_EQ(torWay(row.route, S::off), row.off);
        EXPECT_EQ(torWay(row.route, S::starting), row.starting);
        EXPECT_EQ(torWay(row.route, S::on), row.on);
        EXPECT_EQ(torWay(row.route, S::failed), row.failed);
    }
    // The mode can override the state: with Tor off, torOnly waits where standard goes out
    // directly, and offline stops traffic even while Tor is on.
    EXPECT_EQ(torWayIn(S::off, NetworkMode::torOnly), W::wait);  // never clearnet
    EXPECT_EQ(torWayIn(S::off, NetworkMode::standard), W::clearnet);
    EXPECT_EQ(torWayIn(S::on, NetworkMode::offline), W::off);
}

TEST(TorBundle, FoundOnlyWhereAProgramIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A program folder with the shipped Tor, one whose "tor" cannot run, and
    // one without: a "tor" on PATH stands beside them all the while.
    auto program = [&](const QString& folder, QFileDevice::Permissions perms) {
        // Opening a file for writing creates the file but not its parent folders, so these must
        // exist first.
        QDir().mkpath(dir.filePath(folder + QStringLiteral("/bin/tor-bundle")));
        QFile f(dir.filePath(folder + QStringLiteral("/bin/tor-bundle/tor")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(perms);
    };
    const auto runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    program(QStringLiteral("shipped"), runnable);
    // Same file without the execute bit: being present is not enough, the program must also be
    // runnable.
    program(QStringLiteral("broken"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(dir.filePath(QStringLiteral("path")));
    // The link leads to a real shell, so a search of PATH would find something runnable here and
    // the cases expecting nothing would fail.
    QFile::link(QStringLiteral("/bin/sh"), dir.filePath(QStringLiteral("path/tor")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.filePath(QStringLiteral("path")).toUtf8() + ":" + oldPath);

    const QString shipped = dir.filePath(QStringLiteral("shipped/bin/tor-bundle/tor"));
    // A configured path replaces the search of the folder: /nonexistent/tor gives nothing even
    // though the shipped program is right there, and /bin/sh is taken in place of it.
    const struct {
        QString configured;
        QString folder;
        std::optional<QString> program;
    } cases[] = {
        {QString(), dir.filePath(QStringLiteral("shipped")), shipped},
        {QString(), dir.filePath(QStringLiteral("broken")), std::nullopt},
        {QString(), dir.filePath(QStringLiteral("empty")), std::nullopt},  // never the one on PATH
        {QString(), QString(), std::nullopt},
        {QStringLiteral("/nonexistent/tor"), dir.filePath(QStringLiteral("shipped")), std::nullopt},
        {QStringLiteral("/bin/sh"), dir.filePath(QStringLiteral("shipped")), QStringLiteral("/bin/sh")},
    };
    for (const auto& c : cases) {
        const auto found = findTorBundle(c.configured, c.folder);
        // Stopping on a mismatch also guards the dereferences below: once both sides agree, a
        // found program implies an expected one.
        ASSERT_EQ(found.has_value(), c.program.has_value())
            << c.configured.toStdString() << " in " << c.folder.toStdString();
        if (found) {
            EXPECT_EQ(found->program, *c.program);
            EXPECT_EQ(found->folder, QFileInfo(*c.program).absolutePath());
        }
    }
    qputenv("PATH", oldPath);
}

TEST(TorBundle, ProgramFromTheSettings) {
    using namespace korvo::app::settings;
    // Loads the shipped configuration with the given Tor program written into it and makes it the
    // current host settings. The host settings are read against the parsed configuration, so that
    // has to succeed first. Any failing step returns false and leaves the current settings alone.
    auto load = [](const QString& program) {
        QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/app-config.toml"));
        if (!f.open(QIODevice::ReadOnly)) return false;
        QString text = QString::fromUtf8(f.readAll());
        // The match is on the exact text, spaces included, so the asset must keep the line in this
        // form. An empty program puts back the same text.
        text.replace(QStringLiteral("program = \"\""), QStringLiteral("program = \"%1\"").arg(program));
        QFile d(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/settings.default.toml"));
        if (!d.open(QIODevice::ReadOnly)) return false;
        auto config = AppConfig::fromText(text);
        if (!config) return false;
        auto host = HostSettings::fromText(QString::fromUtf8(d.readAll()), *config);
        if (!host) return false;
        setHostSettings(*host);
        return true;
    };
    ASSERT_TRUE(load(QStringLiteral("/bin/sh")));
    EXPECT_EQ(findConfiguredTorBundle()->program, QFileInfo(QStringLiteral("/bin/sh")).absoluteFilePath());
    ASSERT_TRUE(load(QStringLiteral("/nonexistent/tor")));
    EXPECT_FALSE(findConfiguredTorBundle().has_value());
    // Empty: only the Tor shipped beside the running program, which this test
    // program has none of (whatever the computer has installed).
    ASSERT_TRUE(load(QString()));
    EXPECT_FALSE(findConfiguredTorBundle().has_value());
    // The settings are shared by the whole process, so they are put back for the tests that run
    // after this one.
    resetHostSettings();
}

TEST(TorLicence, RegisteredTextIsReadWhenAskedFor) {
    using korvo::app::platform::LicenceRegistry;
    // The registry is static; clearing it first lets the next check expect tor as the only
    // package.
    LicenceRegistry::clear();
    korvo::app::platform::registerTorLicence(QString::fromUtf8(KORVO_APP_ASSETS));
    EXPECT_EQ(LicenceRegistry::packages(), QStringList{QStringLiteral("tor")});
    const auto text = LicenceRegistry::text(QStringLiteral("tor"));
    ASSERT_TRUE(text.has_value());
    const QString note = korvo::app::platform::torSourceNote(QString::fromUtf8(KORVO_APP_ASSETS));
    // With an empty note, the next check would only ask for two leading line breaks.
    EXPECT_FALSE(note.isEmpty());
    EXPECT_TRUE(text->startsWith(note + QStringLiteral("\n\n")));
    EXPECT_TRUE(text->contains(QStringLiteral("Redistribution and use in source and binary forms")));
    EXPECT_FALSE(LicenceRegistry::text(QStringLiteral("nothing")).has_value());
}
