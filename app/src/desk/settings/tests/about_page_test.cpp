// The About page's model: the update row in every phase of the update
// notifier, the check run only where update manifests exist, the links taken
// from the settings alone, and a link the system cannot open.
#include <QtTest>

#include <algorithm>
#include <map>
#include <vector>

#include "desk_store.hpp"
#include "l10n/app_localizations.h"
#include "licence/licences.hpp"
#include "secrets/memory_secret_store.hpp"
#include "settings_about.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

// Lets a whole update state be a column of test data. The macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(korvo::app::desk::DeskUpdateState)

namespace {

// The fixed present of the tests: the states' check times are counted back from it, so the ages
// they expect never depend on the real clock.
const QDateTime kNow(QDate(2026, 10, 3), QTime(9, 5), Qt::UTC);
// One minute in microseconds, the unit aboutAgo takes: 60 × 1,000,000.
constexpr qint64 kMin = 60'000'000;

const AppLocalizations& en() { return AppLocalizations::english(); }

// Sets the phase alone and leaves the other fields at their defaults; each row then fills in just
// what its phase needs.
DeskUpdateState stateOf(DeskUpdatePhase phase) {
    DeskUpdateState s;
    s.phase = phase;
    return s;
}

/// A notifier over the shipped settings, with `manifests`; its fetch counts
/// and fails like an unreachable server.
struct Notifier {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>(kNow);
    std::shared_ptr<DeskStore> store = std::make_shared<DeskStore>(std::make_shared<MemorySecretStore>());
    int asked = 0;
    // Declared last and so destroyed first, while the counter that its fetch writes to still
    // exists.
    std::unique_ptr<DeskUpdateController> controller;

    explicit Notifier(QStringList manifests) {
        auto shipped = settings::AppConfig::fromText(shippedAsset("app-config.toml"));
        settings::SettingsList list;
        for (const QString& m : manifests) list.push_back(settings::SettingsValue{m});
        settings::SettingsMap values;
        // An empty list does not override the key, so the shipped settings decide; the test
        // without manifests relies on their naming none.
        if (!manifests.isEmpty()) values.push_back({"updates.manifests", settings::SettingsValue{list}});
        auto config = shipped->withValues(values);
        DeskUpdateController::Parts parts{*config, false, clock, {}, std::nullopt, store, {}, "26.10.24", std::nullopt};
        // The lambda holds this, so a Notifier has to stay where it was built. It counts before it
        // answers, so failed fetches count as well.
        parts.fetch = [this](QUrl) -> QCoro::Task<std::expected<ManifestAnswer, net::NetError>> {
            ++asked;
            co_return std::unexpected(net::NetError::io(QStringLiteral("connection refused")));
        };
        controller = std::make_unique<DeskUpdateController>(std::move(parts));
    }
};

// The page's model over services that record calls instead of reaching the system. The lambdas
// read the fields through this, so a test can change settings, opens or torNote after the model
// was built, and a Page must stay where it is. Without an update controller the page has no update
// group.
struct Page {
    std::map<QString, QString> settings;
    QList<QUrl> opened;
    bool opens = true;
    int acted = 0;
    QString torNote;
    SettingsAboutModel model;

    explicit Page(DeskUpdateController* updates = nullptr) {
        AboutServices s;
        s.updates = updates;
        s.act = [this] { ++acted; };
        s.openUrl = [this](const QUrl& url) {
            opened << url;
            return opens;
        };
        s.setting = [this](const QString& key) {
            const auto it = settings.find(key);
            // A key that is not set reads as an empty string, which the page takes as no link.
            return it == settings.end() ? QString() : it->second;
        };
        // The commit has eight digits here while the version line is expected to show seven.
        s.build = [] { return BuildFacts{"26.10.24", "1", "e6dde8c0", "0.1.0"}; };
        s.now = [] { return kNow; };
        s.torSourceNote = [this] { return torNote; };
        model.setServices(std::move(s));
    }
};

}  // namespace

class AboutPageTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all the tests, as they read the shipped settings.
    void initTestCase() { useShippedSettings(); }

    // The rows sit on both sides of each change of unit: 59 s is still "just now" and 60 s is a
    // minute, 59 min stays in minutes and 60 min is an hour, 23 h 59 min stays in hours and 24 h
    // is a day.
    void theAgeOfTheLastCheckReadsInWholeUnits_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << "just now";
        QTest::newRow("59 s") << qint64(59'000'000) << "just now";
        QTest::newRow("1 min") << kMin << "1 min ago";
        QTest::newRow("59 min") << 59 * kMin << "59 min ago";
        QTest::newRow("60 min") << 60 * kMin << "1 h ago";
        QTest::newRow("23 h 59 min") << (23 * 60 + 59) * kMin << "23 h ago";
        QTest::newRow("24 h") << 24 * 60 * kMin << "1 d ago";
        // Units are cut down, not rounded: 49 h is two days and an hour, and reads as 2 d.
        QTest::newRow("49 h") << 49 * 60 * kMin << "2 d ago";
    }
    void theAgeOfTheLastCheckReadsInWholeUnits() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(aboutAgo(en(), micros), text);
    }

    // An empty "act" stands for a row without an action button. The test derives checkEnabled,
    // actShown and actOpensPage from these columns, so they have none of their own.
    void theUpdateRowFollowsThePhase_data() {
        QTest::addColumn<DeskUpdateState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("checkBusy");
        QTest::addColumn<bool>("checkShown");
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("actBusy");

        // Before the first result the row already reads as a check under way, with its button
        // shown but busy.
        QTest::newRow("idle") << stateOf(DeskUpdatePhase::idle) << "Checking for updates…"
                              << "" << true << true << "" << false;
        DeskUpdateState latest = stateOf(DeskUpdatePhase::latest);
        latest.checkedAt = kNow.addSecs(-5 * 60);
        QTest::newRow("latest") << latest << "26.10.24 is the latest"
                                << "Checked 5 min ago." << false << true << "" << false;
        DeskUpdateState failed = stateOf(DeskUpdatePhase::failed);
        failed.message = QStringLiteral("The server did not answer.");
        // Two hours before kNow. The age follows the failure's message in the same detail line.
        failed.checkedAt = kNow.addSecs(-2 * 3600);
        QTest::newRow("failed") << failed << "Could not check"
                                << "The server did not answer. Checked 2 h ago." << false << true << "" << false;
        DeskUpdateState downloading = stateOf(DeskUpdatePhase::downloading);
        downloading.version = QStringLiteral("26.11.1");
        // Chosen to tell cutting from rounding: 45.9 % has to read as 45, not 46.
        downloading.progress = 0.459;
        // An empty file is enough here. The states further down that have none say that this copy
        // cannot install updates itself.
        downloading.file = platform::WalletDesktopFile{};
        QTest::newRow("downloading 45.9 %") << downloading << "Update available: 26.11.1"
                                            << "Downloading 45%" << false << false << "Download and install" << true;
        DeskUpdateState ready = stateOf(DeskUpdatePhase::ready);
        ready.version = QStringLiteral("26.11.1");
        ready.file = platform::WalletDesktopFile{};
        QTest::newRow("ready") << ready << "26.11.1 is ready"
                               << "The app closes, installs it and opens again." << false << false
                               << "Restart to update" << false;
        // Differs from the ready state by its problem alone, which changes the title, puts the
        // problem in the detail, brings the check back and replaces the restart with the download
        // page.
        DeskUpdateState broken = ready;
        broken.problem = QStringLiteral("The file did not verify.");
        QTest::newRow("ready, with a problem")
            << broken << "Could not install the update"
            << "The file did not verify." << false << true << "Open the download page" << false;
        // No file is set, so the only action left is the download page. The check time equals
        // kNow, an age of zero, hence "just now".
        DeskUpdateState page = stateOf(DeskUpdatePhase::available);
        page.version = QStringLiteral("26.11.1");
        page.checkedAt = kNow;
        QTest::newRow("available, page only") << page << "Update available: 26.11.1"
                                              << "This copy cannot install updates itself. Checked just now." << false
                                              << true << "Open the download page" << false;
        // No check time is set, so the detail ends without an age. The problem comes first, then
        // the sentence on installing.
        DeskUpdateState unfinished = stateOf(DeskUpdatePhase::unfinished);
        unfinished.problem = QStringLiteral("26.11.1 did not start.");
        QTest::newRow("unfinished") << unfinished << "Update did not finish. Try again."
                                    << "26.11.1 did not start. This copy cannot install updates itself." << false
                                    << false << "Try again" << false;
    }
    void theUpdateRowFollowsThePhase() {
        QFETCH(DeskUpdateState, state);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, checkBusy);
        QFETCH(bool, checkShown);
        QFETCH(QString, act);
        QFETCH(bool, actBusy);
        // The last argument is the reason why checks are off; none is given, so the rows show the
        // online wording.
        const AboutUpdateRow row = aboutUpdateRow(en(), state, kNow, std::nullopt);
        QCOMPARE(row.title, title);
        QCOMPARE(row.detail, detail);
        QCOMPARE(row.checkBusy, checkBusy);
        // With no such reason, the check is enabled exactly when it is not busy.
        QCOMPARE(row.checkEnabled, !checkBusy);
        QCOMPARE(row.checkShown, checkShown);
        QCOMPARE(row.actShown, !act.isEmpty());
        QCOMPARE(row.actLabel, act);
        QCOMPARE(row.actBusy, actBusy);
        // The label alone decides this: "Try again" and "Restart to update" must not be marked as
        // opening the page.
        QCOMPARE(row.actOpensPage, act == QLatin1String("Open the download page"));
    }

    void offlineTheCheckIsOffAndTheRowSaysWhy() {
        const QString why = QStringLiteral("Offline mode is on.");
        DeskUpdateState latest = stateOf(DeskUpdatePhase::latest);
        latest.checkedAt = kNow;
        // The reason takes the place of "Checked just now.", although the state has a check time.
        const AboutUpdateRow quiet = aboutUpdateRow(en(), latest, kNow, why);
        QCOMPARE(quiet.detail, why);
        QVERIFY(!quiet.checkEnabled);
        // An offer already made keeps its own words.
        DeskUpdateState offer = stateOf(DeskUpdatePhase::available);
        offer.version = QStringLiteral("26.11.1");
        const AboutUpdateRow offered = aboutUpdateRow(en(), offer, kNow, why);
        QCOMPARE(offered.detail, QStringLiteral("This copy cannot install updates itself."));
        QVERIFY(!offered.checkEnabled);
        // Being offline turns off the check but not the action of an offer already there.
        QVERIFY(offered.actEnabled);
    }

    // Two halves: without manifests neither opening the page nor asking for a check may fetch
    // anything; with one, the first opening fetches once and later fetches need a request.
    void theCheckRunsOnceAndOnlyWhereManifestsExist() {
        {
            Notifier none({});
            Page page(none.controller.get());
            QVERIFY(!page.model.updatesShown());
            page.model.opened();
            page.model.check();
            // Lets a check that was only queued run, so that the zero below means none was
            // started.
            QCoreApplication::processEvents();
            QCOMPARE(none.asked, 0);
        }
        // Built before the page, so that it outlives the model that holds a plain pointer to its
        // controller.
        Notifier notifier({QStringLiteral("https://maker.example/m.json")});
        Page page(notifier.controller.get());
        QVERIFY(page.model.updatesShown());
        QSignalSpy changed(&page.model, &SettingsAboutModel::changed);
        page.model.opened();
        // The check runs asynchronously and its fetch is refused, so the row ends in the failed
        // phase; the test waits up to 10 s for that.
        QTRY_COMPARE_WITH_TIMEOUT(page.model.updateTitle(), QStringLiteral("Could not check"), 10000);
        QCOMPARE(notifier.asked, 1);
        QVERIFY(changed.count() > 0);
        // Only the end is compared, because the failure's own text comes before it. The notifier's
        // clock and the page's now are both kNow, so the age is zero.
        QVERIFY(page.model.updateDetail().endsWith(QStringLiteral("Checked just now.")));
        // Opening the page again does not check again; "Check now" does.
        page.model.opened();
        // Gives a second check the chance to start before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(notifier.asked, 1);
        QVERIFY(page.model.checkEnabled());
        page.model.check();
        QTRY_COMPARE_WITH_TIMEOUT(notifier.asked, 2, 10000);
        // No action is offered while nothing is available.
        page.model.act();
        // A direct call to act has to be held back by the model as well, not just by a hidden
        // button.
        QCOMPARE(page.acted, 0);
    }

    void linksComeFromTheSettingsAlone() {
        Page page;
        QVERIFY(page.model.community().isEmpty());
        QVERIFY(page.model.source().isEmpty());
        QVERIFY(page.model.privacy().isEmpty());
        QVERIFY(page.model.releases().isEmpty());
        // The eight-digit commit e6dde8c0 is cut to e6dde8c.
        QCOMPARE(page.model.version(), QStringLiteral("Version  26.10.24 · core 0.1.0 (e6dde8c)"));
        QCOMPARE(page.model.node(), QStringLiteral("Node  -"));

        // Set after the model was built, so the links have to follow the settings as they are now.
        // Three of these five keys make community rows; source and privacy have properties of
        // their own.
        page.settings = {{"links.community", "https://t.me/murarazo"},
                         {"links.website", "https://murarazo.example/"},
                         {"support.email", "help@murarazo.example"},
                         {"links.source", "https://code.example/korvo"},
                         {"links.privacy", "https://murarazo.example/privacy"}};
        const QVariantList rows = page.model.community();
        QCOMPARE(rows.size(), 3);
        // Reads one field of one row; a missing field gives an empty string and fails the
        // comparison.
        const auto row = [&](int i, const char* key) { return rows.at(i).toMap().value(key).toString(); };
        QCOMPARE(row(0, "label"), QStringLiteral("Telegram"));
        QCOMPARE(row(0, "shown"), QStringLiteral("t.me/murarazo"));
        QCOMPARE(row(1, "label"), QStringLiteral("murarazo.example"));
        // The shown form drops the scheme and the closing slash, while the target below keeps the
        // full address.
        QCOMPARE(row(1, "shown"), QStringLiteral("murarazo.example"));
        QCOMPARE(row(1, "target"), QStringLiteral("https://murarazo.example/"));
        // The address opens the mail program and is copied alone.
        QCOMPARE(row(2, "label"), QStringLiteral("Contact"));
        QCOMPARE(row(2, "target"), QStringLiteral("mailto:help@murarazo.example"));
        QCOMPARE(row(2, "copy"), QStringLiteral("help@murarazo.example"));
        QCOMPARE(page.model.source().value("shown").toString(), QStringLiteral("code.example/korvo"));
        QCOMPARE(page.model.privacy().value("label").toString(), QStringLiteral("Privacy policy"));
        // The release page belongs to the update group, absent here.
        page.settings["updates.releases_page"] = "https://murarazo.example/releases";
        // The setting is there, yet this page was built without an update controller, so the link
        // stays away.
        QVERIFY(page.model.releases().isEmpty());
    }

    void torsSourceNoteIsInTheWindowsLanguage() {
        // The licence entry's note is English and hard-wrapped; the page says it
        // in the window's words, and not at all where Tor lists no licence.
        auto de = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(de);
        // Once with a note from the licence entry and once with an empty one. Only whether there
        // is a note matters, not its text.
        for (const bool listed : {true, false}) {
            Page page;
            if (listed)
                page.torNote = QStringLiteral(
                    "This wallet ships Tor and starts it itself: the program in its\n"
                    "\"bin/tor-bundle\" folder is Debian 12's \"tor\" package's program.");
            page.model.setTexts(de->get());
            QCOMPARE(page.model.torNote(), listed ? (*de)->deskSetAboutTorSource() : QString());
        }
    }

    void aLinkThatDoesNotOpenIsTold() {
        Page page;
        QSignalSpy told(&page.model, &SettingsAboutModel::notOpened);
        page.model.open(QStringLiteral("mailto:help@murarazo.example"));
        // The address reaches the system unchanged, and a success sends no signal.
        QCOMPARE(page.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:help@murarazo.example"))});
        QCOMPARE(told.count(), 0);
        page.opens = false;
        page.model.open(QStringLiteral("https://t.me/murarazo"));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Browser not opened"));
        // The signal carries the address too, so the user still has it when nothing opened.
        QCOMPARE(told.at(0).at(1).toString(), QStringLiteral("https://t.me/murarazo"));
    }

    // Ties the page's licence lines to the registered texts: a name in a line must occur in a
    // package, or in its text, that also holds the heading of the licence named after it. A new
    // component in a line therefore fails here until its text ships.
    void everyLicenceThePageNamesShipsItsText() {
        // The licences the page's lines can name, as its English lines name
        // them, and the heading their full text starts with.
        struct Named {
            QString named;
            // Matched as it stands, with its line break and indent, because the version on the
            // second line is what tells version 2 of a licence from version 3.
            QString heading;
        };
        const std::vector<Named> known{
            {QStringLiteral("MIT licence"), QStringLiteral("The MIT License")},
            {QStringLiteral("GNU Lesser General Public License, version 3"),
             QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3")},
            {QStringLiteral("GNU General Public License, version 3"),
             QStringLiteral("GNU GENERAL PUBLIC LICENSE\n                       Version 3")},
            {QStringLiteral("SIL Open Font License 1.1"), QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")},
            {QStringLiteral("Boost Software License 1.0"), QStringLiteral("Boost Software License - Version 1.0")},
            {QStringLiteral("GNU General Public License, version 2"),
             QStringLiteral("GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991")},
        };
        // The registry is shared by the whole process; it is emptied first so that just the
        // shipped texts can satisfy the checks.
        platform::LicenceRegistry::clear();
        platform::registerShippedLicences(QString::fromUtf8(KORVO_APP_ASSETS));
        const QStringList packages = platform::LicenceRegistry::packages();
        // Words of the sentences around the names, not names.
        const QStringList plain{QStringLiteral("Compiled"), QStringLiteral("Fonts"), QStringLiteral("Language"),
                                QStringLiteral("Password"), QStringLiteral("The")};
        for (const QString& line : aboutLicenceLines(en())) {
            // Each mention of a licence, in the order of the line, with what it
            // is about: the names between the mention before it (or the line's
            // start) and this one (capitalised words, or with a digit, a
            // hyphen, a slash or a plus). Every one of them has a text of that
            // licence that names it.
            struct Mention {
                qsizetype at;
                // Points into known, which is const and outlives the mentions.
                const Named* licence;
            };
            std::vector<Mention> mentions;
            for (const Named& n : known)
                for (qsizetype at = line.indexOf(n.named); at >= 0; at = line.indexOf(n.named, at + 1))
                    mentions.push_back({at, &n});
            // The search goes licence by licence, so the mentions come out grouped by licence. The
            // walk below needs them in the order of the line, or its stretches would overlap.
            std::sort(mentions.begin(), mentions.end(), [](const Mention& a, const Mention& b) { return a.at < b.at; });
            // A line without a known licence has to fail, as it would otherwise pass with nothing
            // checked.
            QVERIFY2(!mentions.empty(), qPrintable(QStringLiteral("a licence this test does not know: ") + line));
            qsizetype from = 0;
            for (const Mention& m : mentions) {
                QStringList names;
                for (const QString& w :
                     line.mid(from, m.at - from).split(QRegularExpression(QStringLiteral("[ ,:;.()]+")))) {
                    // Catches names in small letters: "zlib-ng" would count by its hyphen, while
                    // "and" would not.
                    const bool marked = w.contains(QRegularExpression(QStringLiteral("[0-9/+-]")));
                    // The size comes first, as front() must not be called on the empty parts that
                    // the split can leave.
                    if (w.size() > 1 && (w.front().isUpper() || marked) && !plain.contains(w)) names << w;
                }
                // Skips the licence's own words so that they are not taken for names of the next
                // mention: "MIT licence" found at 20 has 11 characters, so the next stretch starts
                // at 31.
                from = m.at + m.licence->named.size();
                QVERIFY2(!names.isEmpty(), qPrintable(QStringLiteral("the ") + m.licence->named +
                                                      QStringLiteral(" names nothing in: ") + line));
                for (const QString& name : names) {
                    bool shipped = false;
                    for (const QString& p : packages) {
                        const QString text = platform::LicenceRegistry::text(p).value_or(QString());
                        // Heading and name have to be found for the same package; a name in one
                        // text and the heading in another do not count. One such package is
                        // enough.
                        shipped =
                            shipped || (text.contains(m.licence->heading) && (p.contains(name) || text.contains(name)));
                    }
                    QVERIFY2(shipped, qPrintable(QStringLiteral("no text of the ") + m.licence->named +
                                                 QStringLiteral(" for ") + name + QStringLiteral(" in: ") + line));
                }
            }
        }
        // Leaves the shared registry empty for whatever runs next.
        platform::LicenceRegistry::clear();
    }
};

// The test class is declared in this source file, so the code moc makes for it is included at the
// end.
QTEST_MAIN(AboutPageTest)
#include "about_page_test.moc"
