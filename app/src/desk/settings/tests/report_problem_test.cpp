// The problem report dialog's model over an outlet and a log of the test's
// own: the preview is the text that is sent and saved, secrets never reach
// it, and sending and saving tell how they ended.
#include <QtTest>

#include <deque>

#include "l10n/app_localizations.h"
#include "report_problem.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"
#include "support/support_send.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using korvo::app::platform::FeedbackSendError;

namespace {

// Runs a ReportProblemModel whose surroundings are replaced by a Dialog: log, address, clock and
// platform come from its fields and lambdas, and FakeOutlet takes the place of the network and the
// disk. open, setDescription and setAttachLog start a rebuild of the preview that ends with
// previewChanged, so a test calls waitPreview before it reads the new text. send and save run on
// in the event loop and are polled through sending and saving. What they handed over is then read
// from the outlet, and how they ended from the model.
const QString kPhrase =
    QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access accident");
// Appears in the log with @ and a host behind it, so it has to be found inside a longer word.
const QString kAddress = QStringLiteral("9AbCdEfGhJkLmNpQrStUvWxYz9AbCdEfGhJkLmNpQrStUvWxYz");
const QString kPassword = QStringLiteral("Tr0ub4dor-and-more");

// Answers are queued by the test and taken from the front; with an empty queue a post succeeds
// without a reference and a save succeeds. What was handed over is noted before the answer is
// chosen, so a failed post or save is noted too.
class FakeOutlet : public platform::FeedbackOutlet {
  public:
    std::deque<std::expected<QString, FeedbackSendError>> posts;
    // True is saved, false is cancelled, an error is a failed save.
    std::deque<std::expected<bool, QString>> saves;
    std::vector<platform::SupportReport> posted;
    QStringList savedNames;
    QStringList savedTexts;
    QCoro::Task<std::expected<QString, FeedbackSendError>> post(QUrl, platform::SupportReport report) override {
        posted.push_back(report);
        auto answer = posts.empty() ? std::expected<QString, FeedbackSendError>(QString()) : posts.front();
        if (!posts.empty()) posts.pop_front();
        co_return answer;
    }
    QCoro::Task<std::expected<bool, QString>> save(QString, QString name, QString text) override {
        savedNames << name;
        savedTexts << text;
        auto answer = saves.empty() ? std::expected<bool, QString>(true) : saves.front();
        if (!saves.empty()) saves.pop_front();
        co_return answer;
    }
};

// The services hold this, so a Dialog must stay where it was built. The model is declared last and
// so destroyed first, while the fields its services read still exist.
struct Dialog {
    std::shared_ptr<FakeOutlet> outlet = std::make_shared<FakeOutlet>();
    std::optional<QUrl> url = QUrl(QStringLiteral("https://support.example/report"));
    std::vector<platform::LogFileInfo> files;
    // One harmless line, then a password, a phrase and an address, so a preview that keeps the
    // first line and none of the secrets shows that the cleaning is selective.
    QString log = QStringLiteral("09:00 wallet opened\n09:01 restore --password ") + kPassword + "\n09:02 phrase " +
                  kPhrase + "\n09:03 sent to " + kAddress + "@murabox.murarazo.example\n";
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 5));
    /// Why the log could not be read; empty while it can.
    QString logFailure;
    std::unique_ptr<ReportProblemModel> model = std::make_unique<ReportProblemModel>();

    Dialog() {
        ReportServices s;
        // The lambdas read the fields when called and not now, so a test can change files, log,
        // url or now after construction.
        s.logFiles = [this] { return files; };
        s.logTail = [this](qint64) -> std::expected<QString, QString> {
            if (!logFailure.isEmpty()) return std::unexpected(logFailure);
            return log;
        };
        s.url = [this] { return url; };
        s.outlet = outlet;
        s.platform = [] { return QStringLiteral("linux 6.1"); };
        s.now = [this] { return now; };
        // No pause before a rebuild, but the preview still comes later, through the event loop.
        s.previewDelayMs = 0;
        model->setServices(std::move(s));
        model->setTexts(const_cast<AppLocalizations*>(&AppLocalizations::english()));
    }
    void open() {
        model->open();
        waitPreview();
    }
    // Call it straight after the change that starts a rebuild: the spy counts from here on, so if
    // the event loop ran in between, the signal could be missed and the wait would last its full
    // 10 seconds.
    void waitPreview() {
        QSignalSpy spy(model.get(), &ReportProblemModel::previewChanged);
        QVERIFY(spy.wait(10000));
    }
};

}  // namespace

class ReportProblemTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        const auto config = settings::AppConfig::fromText(shippedAsset("app-config.toml"));
        const auto loaded = settings::HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
        settings::setHostSettings(*loaded);
        settings::setShippedHostSettings(*loaded);
    }

    void thePreviewIsWhatIsSavedAndSentAndHoldsNoSecret() {
        Dialog d;
        d.open();
        d.model->setDescription(QStringLiteral("It froze after I typed password: ") + kPassword + " and the words " +
                                kPhrase);
        d.waitPreview();
        const QString preview = d.model->preview();
        QVERIFY(preview.contains(QStringLiteral("It froze after I typed")));
        QVERIFY(preview.contains(QStringLiteral("wallet opened")));
        // The first three words of the phrase are enough: they also catch a phrase of which only
        // the end was removed.
        for (const QString& secret : {kPassword, kAddress, QStringLiteral("abandon ability able")})
            QVERIFY2(!preview.contains(secret), qPrintable(secret));

        d.model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->saving(), 10000);
        QCOMPARE(d.outlet->savedTexts, QStringList{preview});
        QCOMPARE(d.model->savedNote(), QStringLiteral("Saved. Cleaned of secrets, not encrypted."));

        d.model->send();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->sending(), 10000);
        QCOMPARE(d.outlet->posted.size(), std::size_t(1));
        QCOMPARE(d.outlet->posted.front().text(), preview);
    }

    void theReportKeepsTheMomentItWasFirstBuilt() {
        Dialog d;
        d.open();
        // An hour later the file name still says 0905, the time at which open built the report,
        // and not 1005.
        d.now = d.now.addSecs(3600);
        d.model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->saving(), 10000);
        QCOMPARE(d.outlet->savedNames, QStringList{QStringLiteral("mura-wallet-feedback-20260301-0905.txt")});
        QVERIFY(d.outlet->savedTexts.front().contains(QStringLiteral("2026-03-01")));
    }

    void whatIsSentFollowsTheLogChoice() {
        Dialog d;
        d.open();
        // With no log files the text of logTail is attached; its few hundred characters are told
        // as 1 KB, not 0.
        QCOMPARE(d.model->parts(), QStringLiteral("Report text · App log (last 1 KB)"));
        d.model->setAttachLog(false);
        d.waitPreview();
        QCOMPARE(d.model->parts(), QStringLiteral("Report text"));
        QVERIFY(d.model->preview().contains(QStringLiteral("Logs: none attached")));
        QVERIFY(!d.model->preview().contains(QStringLiteral("wallet opened")));

        Dialog withFiles;
        // A listed file replaces the app log in the line, by name and as all of it: 1000 bytes are
        // told as 1 KB.
        withFiles.files = {{QStringLiteral("qvk.log"), 1000}};
        withFiles.open();
        QCOMPARE(withFiles.model->parts(), QStringLiteral("Report text · qvk.log (all, 1 KB)"));
    }

    void aLogThatCannotBeReadGoesInAsTheReason() {
        Dialog d;
        // Set before open, which builds the first preview from the log. The failure must not block
        // sending: the reason travels in place of the log.
        d.logFailure = QStringLiteral("Is a directory");
        d.open();
        QVERIFY2(d.model->preview().contains(QStringLiteral("The log could not be read: Is a directory")),
                 qPrintable(d.model->preview()));
        d.model->setDescription(QStringLiteral("The balance is wrong"));
        d.waitPreview();
        d.model->send();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->sending(), 10000);
        QCOMPARE(d.outlet->posted.size(), std::size_t(1));
        QVERIFY(d.outlet->posted.front().text().contains(QStringLiteral("The log could not be read: Is a directory")));
    }

    void sendingNeedsADescriptionAndAnAddress_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("address");
        QTest::addColumn<QString>("descriptionError");
        QTest::addColumn<QString>("offReason");
        QTest::newRow("empty") << QString() << true << "Describe what happened." << QString();
        QTest::newRow("spaces") << "   " << true << "Describe what happened." << QString();
        QTest::newRow("no address") << "It froze" << false << QString() << "Sending is off in this build";
    }
    void sendingNeedsADescriptionAndAnAddress() {
        QFETCH(QString, description);
        QFETCH(bool, address);
        QFETCH(QString, descriptionError);
        QFETCH(QString, offReason);
        Dialog d;
        if (!address) d.url.reset();
        d.open();
        d.model->setDescription(description);
        // An empty description is no error until a send is tried.
        QCOMPARE(d.model->descriptionError(), QString());
        d.model->send();
        // No wait here: a refused send must not have started at all.
        QVERIFY(!d.model->sending());
        QCOMPARE(d.model->descriptionError(), descriptionError);
        QCOMPARE(d.model->offReason(), offReason);
        // Follows the address alone; with an empty description send stays available, and pressing
        // it brings up the error.
        QCOMPARE(d.model->canSend(), address);
        QVERIFY(d.outlet->posted.empty());
        // Saving needs neither.
        d.model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->saving(), 10000);
        QCOMPARE(d.outlet->savedTexts.size(), 1);
    }

    void aSendEndsArrivedOrWithItsReason_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("sentText");
        QTest::addColumn<QString>("error");
        QTest::newRow("reference") << true << "r-42"
                                   << "The report arrived. Its reference is r-42." << QString();
        QTest::newRow("no reference") << true << ""
                                      << "The report arrived." << QString();
        QTest::newRow("service's words") << false << "The feedback server answered 413." << QString()
                                         << "The feedback server answered 413.";
        QTest::newRow("no words") << false << "" << QString() << "The report was not sent. Try again.";
    }
    void aSendEndsArrivedOrWithItsReason() {
        QFETCH(bool, ok);
        QFETCH(QString, answer);
        QFETCH(QString, sentText);
        QFETCH(QString, error);
        Dialog d;
        // The same column serves as the reference of a post that arrived or as the text of one
        // that failed. The failure carries no cause, so its text is shown word for word.
        if (ok)
            d.outlet->posts.push_back(answer);
        else
            d.outlet->posts.push_back(std::unexpected(FeedbackSendError{answer, std::nullopt}));
        d.open();
        d.model->setDescription(QStringLiteral("It froze"));
        d.model->send();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->sending(), 10000);
        QCOMPARE(d.model->sent(), ok);
        QCOMPARE(d.model->sentText(), sentText);
        QCOMPARE(d.model->error(), error);
        // Kept after a failure so it can be sent again, and after a success as well.
        QCOMPARE(d.model->description(), QStringLiteral("It froze"));
    }

    void aFailedPostIsToldInTheWindowsLanguage_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("status");  // -1: none
        QTest::addColumn<QString>("error");
        using F = platform::SupportFailure;
        QTest::newRow("no answer") << int(F::timeout) << -1 << "Der Feedback-Server hat nicht geantwortet.";
        QTest::newRow("unreachable") << int(F::offline) << -1 << "Der Feedback-Server war nicht erreichbar.";
        // An answer with a status is told by its number, so tooBig and server share one sentence:
        // 413 here, 500 below.
        QTest::newRow("too big") << int(F::tooBig) << 413 << "Der Feedback-Server antwortete 413.";
        QTest::newRow("refused") << int(F::server) << 500 << "Der Feedback-Server antwortete 500.";
    }
    void aFailedPostIsToldInTheWindowsLanguage() {
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Declared before the Dialog because the model gets a bare pointer to these texts and must
        // be gone before they are.
        auto de = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(de);
        Dialog d;
        d.model->setTexts(de->get());
        platform::SupportSendError sent{static_cast<platform::SupportFailure>(failure),
                                        status < 0 ? std::nullopt : std::optional<int>(status)};
        // The outlet's own text is the English one, for the log.
        const auto told = FeedbackSendError::from(platform::SupportSendFailure{std::nullopt, sent});
        QVERIFY(told.text.startsWith(QStringLiteral("The feedback server")) ||
                told.text.startsWith(QStringLiteral("Could not reach the feedback server")));
        d.outlet->posts.push_back(std::unexpected(told));
        d.open();
        d.model->setDescription(QStringLiteral("Es hängt"));
        d.model->send();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->sending(), 10000);
        QVERIFY(!d.model->sent());
        // The German sentence is made from the cause that came with the failure; the English text
        // is not shown.
        QCOMPARE(d.model->error(), error);
    }

    void aSaveEndsSavedCancelledOrNotSaved_data() {
        QTest::addColumn<int>("outcome");  // 1 saved, 0 cancelled, -1 failed
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("error");
        QTest::newRow("saved") << 1 << "Saved. Cleaned of secrets, not encrypted." << QString();
        QTest::newRow("cancelled") << 0 << QString() << QString();
        // The cause, disk full, is not shown; the user gets a general sentence.
        QTest::newRow("failed") << -1 << QString() << "The file was not saved. Try again.";
    }
    void aSaveEndsSavedCancelledOrNotSaved() {
        QFETCH(int, outcome);
        QFETCH(QString, note);
        QFETCH(QString, error);
        Dialog d;
        if (outcome < 0)
            d.outlet->saves.push_back(std::unexpected(QStringLiteral("disk full")));
        else
            d.outlet->saves.push_back(outcome > 0);
        d.open();
        d.model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!d.model->saving(), 10000);
        QCOMPARE(d.model->savedNote(), note);
        QCOMPARE(d.model->error(), error);
    }

    void aClosedDialogTakesNoLateResult() {
        Dialog d;
        d.open();
        const QString before = d.model->preview();
        d.model->setDescription(QStringLiteral("late"));
        d.model->close();
        // First the pool finishes, then what it posted is delivered. Without both steps the result
        // might still be on its way, and an unchanged preview would prove nothing.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(d.model->preview(), before);
    }
};

QTEST_MAIN(ReportProblemTest)
#include "report_problem_test.moc"
