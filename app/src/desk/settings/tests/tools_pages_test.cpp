// The phrase page over a wallet of the test's own and a clipboard in memory,
// on a clock moved by hand: what it asks before the words show, how long
// they stay, what is left of them once hidden, the QR text, the copy and its
// clearing, and the answers that come too late. The recheck page over a scan
// of the test's own: where it starts, its result, a Stop at any moment that
// never ends as finished, a failure, and a page that goes while it runs.
#include <QSignalSpy>
#include <QtTest>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "phrase_clipboard.hpp"
#include "settings_phrase.hpp"
#include "settings_rescan.hpp"

// Registers ScanCounts with the Qt meta-type system, so that addColumn and QFETCH can carry it in
// a data table. The macro has to stand at global scope, hence its place ahead of the anonymous
// namespace.
Q_DECLARE_METATYPE(korvo::app::desk::ScanCounts)

using namespace korvo::app::desk;
using korvo::app::platform::AdvancedFeature;
using korvo::app::platform::AdvancedPrefs;
using std::chrono::seconds;

namespace {

// Twenty-four words. The QR and clipboard tests expect them joined by single spaces, so no word
// may hold a space itself.
const QStringList kWords = QStringLiteral(
                               "abandon ability able about above absent absorb abstract absurd abuse access accident "
                               "account accuse achieve acid acoustic acquire across act action actor actress actual")
                               .split(QLatin1Char(' '));
const QString kPassword = QStringLiteral("correct horse 8");

/// A wallet whose phrase opens with one password; the answer can be held
/// back until the test lets it go.
class PhraseWallets : public fakes::FakeWallets {
  public:
    std::shared_ptr<ManualDeskClock> clock;
    // Told instead of the phrase, even when the password is right.
    std::optional<DeskError> failure;
    Millis delay{0};
    // Raised before any wait, so a request whose answer is later dropped still counts.
    int calls{0};

    DeskTask<QStringList> revealPhrase(QString password) override {
        ++calls;
        // With no delay the sleep is skipped, and the answer needs no advance of the clock. With
        // one, the request stays open until a test has moved the clock that far.
        if (delay.count() > 0) co_await clock->sleep(delay);
        // Checked before the password and after the delay: a failure set while the request waits
        // still wins.
        if (failure) co_return std::unexpected(*failure);
        if (password != kPassword)
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::wrongPassword, &AppLocalizations::deskErrWrongPassword));
        co_return QStringList(kWords);
    }
};

class MemoryClipboard : public transfer::TextClipboard {
  public:
    bool setText(const QString& t) override {
        // A refusal leaves the old content in place, as a system clipboard that could not be taken
        // over would.
        if (refuse) return false;
        content = t;
        return true;
    }
    // The optional always holds a value here; an emptied board answers with an empty string, not
    // with nullopt.
    std::optional<QString> text() const override { return content; }
    bool empty() const override { return content.isEmpty(); }
    // Public so that a test can write to it directly, which stands for another program copying
    // something without PhraseClipboard knowing.
    QString content;
    bool refuse{false};
};

// The order of the members matters. The clipboard is built from board and clock, so both come
// before it. The model gets plain pointers to the controller and the clipboard; being declared
// last, it is destroyed first and never outlives them.
struct Page {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<PhraseWallets> wallets = std::make_shared<PhraseWallets>();
    MemoryClipboard board;
    transfer::PhraseClipboard clipboard{board, clock};
    std::unique_ptr<DeskController> controller;
    // Held by pointer so that a test can end the page alone, with reset(), while the wallet, clock
    // and controller live on.
    std::unique_ptr<SettingsPhraseModel> model = std::make_unique<SettingsPhraseModel>();

    Page() {
        wallets->clock = clock;
        fakes::Overrides own;
        // The port gets a plain pointer; the wallets member is what keeps the object alive.
        own.wallets = wallets.get();
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(own);
        // Providers, model, clipboard and wallet all share one clock, so a single advance moves
        // the countdown, the clearing and the wallet's delay together.
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        model->setController(controller.get());
        // The texts are fixed to English because the tests compare literal sentences. The cast
        // drops the const of the shared object.
        model->setTexts(const_cast<AppLocalizations*>(&AppLocalizations::english()));
        model->setClock(clock);
        model->setClipboard(&clipboard);
    }
    void reveal(const QString& password = kPassword) {
        model->setPassword(password);
        model->show();
        // Time does not move here. Settling the clock and then running the event loop lets an
        // undelayed answer reach the model, so callers can check the words as soon as this
        // returns.
        clock->settle();
        QCoreApplication::processEvents();
    }
    void wait(seconds s) { clock->advance(std::chrono::duration_cast<Millis>(s)); }
};

/// Nothing of the phrase can be read from the page.
void verifyNothingLeft(const SettingsPhraseModel& m) {
    // A failed check returns from this helper alone. The test is marked as failed, but its own
    // body carries on after the call.
    QVERIFY(!m.shown());
    QVERIFY(m.words().isEmpty());
    QVERIFY(m.qrText().isEmpty());
    QVERIFY(!m.qrShown());
    // The password goes with the words, which is why a second show() has to ask for it again.
    QVERIFY(m.password().isEmpty());
    // A hidden page is back at the full time, not at zero, ready for the next countdown.
    QCOMPARE(m.secondsLeft(), SettingsPhraseModel::kShowSeconds);
}

/// A chain scan of the test's own: its steps come one each second of the
/// test's clock; a stop is honoured at the next step unless the test says the
/// wallet does not hear it (then only the listener's answer stops it).
class ScriptedHistory : public fakes::FakeHistory {
  public:
    std::shared_ptr<ManualDeskClock> clock;
    std::vector<ScanStep> steps;
    // Told after the last step, not in place of the steps: a script whose last step says done can
    // still end in a failure.
    std::optional<DeskError> failure;
    bool hearsStop{true};
    // Cleared at the start of each scan, so a stop asked earlier does not end the next one.
    bool stopAsked{false};
    int scans{0};
    int stops{0};
    // Empty when the scan was given no start, which differs from a start of 0. It is also empty
    // before the first scan, so check scans as well.
    std::optional<std::int64_t> from;
    bool deletes{false};

    DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> start, ScanListener onStep) override {
        ++scans;
        from = start;
        deletes = deleteUnconfirmed;
        stopAsked = false;
        for (const ScanStep& step : steps) {
            auto pausing = clock->sleep(Millis(1000));
            co_await pausing;
            // Looked at after the pause and before the listener: once a stop is heard, the step
            // that was due is not told. The return is a plain success, the same as for a full
            // scan, so the page itself must remember that it asked to stop.
            if (stopAsked && hearsStop) co_return DeskResult<void>();
            // The listener's answer is the second way out, and it too ends as a success. It costs
            // one more step, since the listener must be called to refuse.
            if (!onStep(step)) co_return DeskResult<void>();
        }
        if (failure) co_return std::unexpected(*failure);
        co_return DeskResult<void>();
    }
    DeskTask<void> stopRescan() override {
        ++stops;
        // Just a flag. A scan that is asleep notices it when its pause ends, up to a second later
        // on the test's clock.
        stopAsked = true;
        co_return DeskResult<void>();
    }
};

/// A balance that the scan changes, read after a second of the test's clock.
class ScanPayments : public fakes::FakePayments {
  public:
    std::shared_ptr<ManualDeskClock> clock;
    std::int64_t spendable{1000000000};
    // Makes the read fail after the same one-second wait, so the timing of a run does not change.
    bool unreadable{false};
    DeskTask<Balance> balance() override {
        auto pausing = clock->sleep(Millis(1000));
        co_await pausing;
        if (unreadable) co_return std::unexpected(toldAs(QStringLiteral("no balance")));
        Balance b;
        // Taken when the wait is over, not when the call is made. A test that wants different
        // amounts before and after must change spendable once the first second has passed; changed
        // earlier, both reads give the new amount.
        b.spendable = spendable;
        co_return b;
    }
};

class AdvancedSettings : public fakes::FakeSettings {
  public:
    // Whether the settings allow the choice of a start height. They are read when the controller
    // loads them, so a later change has no effect until they are loaded again.
    bool fromHeight{true};
    DeskTask<DeskSettings> settings() override {
        DeskSettings s;
        s.advanced = AdvancedPrefs{}.withFeature(AdvancedFeature::recheckFromHeight, fromHeight);
        co_return s;
    }
};

// A percent of nullopt is a step that tells no progress. Counts are given in these tests together
// with done.
ScanStep stepOf(const QString& line, std::optional<int> percent, bool done = false,
                std::optional<ScanCounts> counts = std::nullopt) {
    return ScanStep{line, percent, done, counts};
}

// Built on the same terms as Page: the fakes are owned here and lent to the port as plain
// pointers, and the model comes last so that it goes before its controller. A run on the clock
// takes one second for the first balance, one for each step, and one for the balance afterwards:
// five with the default three steps.
struct Recheck {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<ScriptedHistory> history = std::make_shared<ScriptedHistory>();
    std::shared_ptr<ScanPayments> payments = std::make_shared<ScanPayments>();
    std::shared_ptr<AdvancedSettings> settings = std::make_shared<AdvancedSettings>();
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<SettingsRescanModel> model = std::make_unique<SettingsRescanModel>();

    explicit Recheck(bool fromHeight = true) {
        history->clock = clock;
        payments->clock = clock;
        // Must be set before loadSettings() below, which reads it.
        settings->fromHeight = fromHeight;
        // The first two steps share one line of text and differ in percent, which puts the log's
        // merging of repeats to the test. The last is done, with 2 and 1 as its second and third
        // counts: the 3 outputs of the result sentence.
        history->steps = {stepOf(QStringLiteral("scanning 0-500"), 10), stepOf(QStringLiteral("scanning 0-500"), 40),
                          stepOf(QStringLiteral("scanning 500-1000"), 100, true, ScanCounts{7, 2, 1, 0, 0, false})};
        fakes::Overrides own;
        own.history = history.get();
        own.payments = payments.get();
        own.settings = settings.get();
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(own);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // Waits for the settings before the model sees the controller, so the model starts with
        // the feature already known. A constructor cannot end the test that called it, so a
        // failure here aborts the program.
        if (!QCoro::waitFor(controller->loadSettings())) qFatal("the settings do not load");
        model->setController(controller.get());
        model->setTexts(const_cast<AppLocalizations*>(&AppLocalizations::english()));
    }
    /// Moves the clock a second at a time until the run ends (a generous limit).
    void runOut() {
        // Does nothing if the run never started. At the limit it returns without complaint while
        // the model still runs, so a test has to check running() or ended() itself.
        for (int i = 0; i < 100 && model->running(); ++i) clock->advance(Millis(1000));
    }
};

}  // namespace

// Each private slot is a test, and a slot with the _data suffix fills the table for its namesake,
// which then runs once for each row. Fixtures are built inside the test bodies, so no state passes
// from one test or row to the next.
class ToolsPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void thePhraseShowsAfterThePasswordForAMinute() {
        Page p;
        p.model->show();
        QCOMPARE(p.model->error(), QStringLiteral("Enter the password."));
        // An empty password is turned down by the page; the wallet is not asked.
        QCOMPARE(p.wallets->calls, 0);

        p.reveal();
        QVERIFY(p.model->shown());
        QCOMPARE(p.model->words(), kWords);
        QCOMPARE(p.model->secondsLeft(), 60);
        // One second short of the limit, then the last one: 60 - 59 leaves 1 with the words still
        // there, and the 60th second hides them.
        p.wait(seconds(59));
        QVERIFY(p.model->shown());
        QCOMPARE(p.model->secondsLeft(), 1);
        p.wait(seconds(1));
        verifyNothingLeft(*p.model);
        // The countdown must not leave a timer behind once it has run out.
        QCOMPARE(p.clock->pendingTimers(), std::size_t(0));

        // Showing again asks for the password again.
        p.model->show();
        QCOMPARE(p.model->error(), QStringLiteral("Enter the password."));
        // Still the one call of the first reveal: the page did not keep the password and try it
        // again.
        QCOMPARE(p.wallets->calls, 1);
    }

    void hidingEarlyResetsTheCountdownAndTheQr() {
        Page p;
        p.reveal();
        p.wait(seconds(10));
        // The countdown is under way, 60 - 10 = 50, so the hide below interrupts a live timer and
        // not one that is yet to start.
        QCOMPARE(p.model->secondsLeft(), 50);
        p.model->setQrShown(true);
        QCOMPARE(p.model->qrText(), kWords.join(QLatin1Char(' ')));
        p.model->hide();
        verifyNothingLeft(*p.model);
        // No tick of the old countdown comes later.
        p.wait(seconds(120));
        verifyNothingLeft(*p.model);
        // The QR cannot be turned on while the words are hidden.
        p.model->setQrShown(true);
        QVERIFY(!p.model->qrShown());
    }

    void aFailedRevealSaysWhy_data() {
        QTest::addColumn<std::optional<DeskError>>("failure");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // No failure is set in this row; the error comes from the fake's own password check.
        QTest::addRow("wrong password") << std::optional<DeskError>() << QStringLiteral("wrong one")
                                        << QStringLiteral("Wrong password");
        // The password is right in this row and the next, so the error shown can come from the
        // failure alone.
        QTest::addRow("no wallet open") << std::optional(DeskError::keyed(DeskErrorKind::locked,
                                                                          &AppLocalizations::deskErrWalletLocked))
                                        << kPassword << AppLocalizations::english().deskErrWalletLocked();
        QTest::addRow("the core's own words")
            << std::optional(toldAs(QStringLiteral("Wallet busy. Try again in a moment."))) << kPassword
            << QStringLiteral("Wallet busy. Try again in a moment.");
    }
    void aFailedRevealSaysWhy() {
        QFETCH(std::optional<DeskError>, failure);
        QFETCH(QString, password);
        QFETCH(QString, error);
        Page p;
        p.wallets->failure = failure;
        p.reveal(password);
        QVERIFY(!p.model->shown());
        // The page must leave its waiting state on a failure too.
        QVERIFY(!p.model->revealing());
        QCOMPARE(p.model->error(), error);
        // Typing clears the error; the password typed stays for another try.
        p.model->setPassword(password + QLatin1Char('x'));
        QVERIFY(p.model->error().isEmpty());
    }

    void theClipboardIsEmptiedOnlyWhileItHoldsThePhrase() {
        Page p;
        p.reveal();
        // Attached after the reveal, so the count covers the copy alone. A notice carries its
        // kind, its title and its detail, in that order.
        QSignalSpy notices(p.model.get(), &SettingsPhraseModel::notice);
        p.model->copy();
        QCOMPARE(p.board.content, kWords.join(QLatin1Char(' ')));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("ok"));
        QCOMPARE(notices[0][2].toString(), QStringLiteral("The clipboard is cleared in 60 s."));
        // The page hides first; the clipboard keeps its own minute.
        p.wait(seconds(59));
        QCOMPARE(p.board.content, kWords.join(QLatin1Char(' ')));
        p.wait(seconds(1));
        QVERIFY(p.board.content.isEmpty());

        // Another text copied meanwhile is left alone.
        p.reveal();
        p.model->copy();
        // Written past PhraseClipboard, whose clearing is still due. When it comes, it has to
        // compare the content with the phrase before it empties anything.
        p.board.content = QStringLiteral("a note of my own");
        p.wait(seconds(60));
        QCOMPARE(p.board.content, QStringLiteral("a note of my own"));
    }

    void aRefusedCopySaysSoAndSchedulesNothing() {
        Page p;
        p.reveal();
        p.board.refuse = true;
        QSignalSpy notices(p.model.get(), &SettingsPhraseModel::notice);
        p.model->copy();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("risk"));
        QCOMPARE(notices[0][1].toString(), QStringLiteral("Not copied"));
        // Nothing was put on the clipboard, so there is nothing to hold and later clear.
        QVERIFY(!p.clipboard.holding());
    }

    void anAnswerAfterTheHideOrThePageIsDropped() {
        Page p;
        // Keeps the request open for five seconds, long enough to hide or destroy the page in
        // between.
        p.wallets->delay = Millis(5000);
        p.model->setPassword(kPassword);
        p.model->show();
        QVERIFY(p.model->revealing());
        p.model->hide();
        // Exactly the delay: the right password is answered now, with the words, and the page must
        // ignore them because it was hidden after asking.
        p.wait(seconds(5));
        verifyNothingLeft(*p.model);

        p.model->setPassword(kPassword);
        p.model->show();
        // This time the model itself is gone when the answer comes; touching it would be a use
        // after free.
        p.model.reset();
        p.wait(seconds(5));  // the answer finds no page
        // Both requests did reach the wallet, so both late answers were put to the test.
        QCOMPARE(p.wallets->calls, 2);
    }

    void thePicturesShowAFixedPhraseWithoutCountdown() {
        for (const char* demo : {"shown", "qr"}) {
            Page p;
            p.model->setDemo(QString::fromLatin1(demo));
            QVERIFY(p.model->shown());
            QCOMPARE(p.model->words().size(), 24);
            QCOMPARE(p.model->words().first(), QStringLiteral("zebra"));
            QCOMPARE(p.model->secondsLeft(), 48);
            QCOMPARE(p.model->qrShown(), QByteArray(demo) == "qr");
            p.wait(seconds(120));
            // 48 is a fixed figure: two minutes on the clock do not lower it, and the words are
            // not hidden.
            QCOMPARE(p.model->secondsLeft(), 48);
        }
    }

    // ------------------------------------------------------------ recheck

    void theStartHeightComesFromTheChoices_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("go");
        // The value -1 marks rows that must not start; their from is not compared.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Enter a block height of 1 or more.");
        QTest::addRow("zero") << "height"
                              << "0" << false << qint64(-1) << invalid;
        QTest::addRow("empty") << "height"
                               << "" << false << qint64(-1) << invalid;
        QTest::addRow("letters") << "height"
                                 << "12a" << false << qint64(-1) << invalid;
        QTest::addRow("spaces around") << "height"
                                       << " 12 " << true << qint64(12) << QString();
        // Larger than 32 bits can hold (the limit is 4294967295), so a narrowing on the way to the
        // wallet would show. The page sets no upper bound.
        QTest::addRow("far above the tip") << "height"
                                           << "90000000000" << true << qint64(90000000000) << QString();
        // The whole chain is sent as an explicit 0, although a typed 0 is refused in the first
        // row.
        QTest::addRow("whole chain") << "wholeChain"
                                     << "" << true << qint64(0) << QString();
        QTest::addRow("no date picked") << "date"
                                        << "" << false << qint64(-1) << QStringLiteral("Pick a date first.");
    }
    void theStartHeightComesFromTheChoices() {
        QFETCH(QString, kind);
        QFETCH(QString, height);
        QFETCH(bool, go);
        QFETCH(qint64, from);
        QFETCH(QString, error);
        Recheck r;
        r.model->setStartKind(kind);
        r.model->setHeightText(height);
        r.model->start();
        // The choice is checked inside start(), so the error and the running state can be read
        // before the clock moves.
        QCOMPARE(r.model->startError(), error);
        QCOMPARE(r.model->running(), go);
        r.runOut();
        QCOMPARE(r.history->scans, go ? 1 : 0);
        // A missing start becomes -1, which no starting row expects, so it fails the comparison
        // instead of passing for 0.
        if (go) QCOMPARE(r.history->from.value_or(-1), from);
    }

    void withoutTheFeatureNoStartAndNoDeleting() {
        Recheck r(false);
        r.model->setStartKind(QStringLiteral("height"));
        // Both choices are set although the feature is off, and no height is typed. The model has
        // to ignore them: the scan still runs, without a complaint about the empty height.
        r.model->setDeleteUnconfirmed(true);
        r.model->start();
        r.runOut();
        QCOMPARE(r.history->scans, 1);
        // No start at all, rather than the 0 that the whole chain sends.
        QVERIFY(!r.history->from);
        QVERIFY(!r.history->deletes);
    }

    void aFinishedRecheckComparesTheBalance() {
        Recheck r;
        r.model->setStartKind(QStringLiteral("wholeChain"));
        r.model->start();
        QCOMPARE(r.model->statusText(), QStringLiteral("Checking…"));
        r.clock->advance(Millis(1000));  // the balance before
        // Changed between the two reads: the first balance was taken at one second and keeps the
        // old amount, the one after the scan sees the new.
        r.payments->spendable = 2500000000;
        // Two seconds in, the first step arrives with its 10 percent.
        r.clock->advance(Millis(1000));
        QCOMPARE(r.model->statusText(), QStringLiteral("Checking… 10%"));
        r.runOut();
        QCOMPARE(r.model->ended(), QStringLiteral("finished"));
        QCOMPARE(r.model->resultTitle(), QStringLiteral("Recheck finished"));
        // The amount is taken from the model's own second fact, so the test does not depend on how
        // money is formatted.
        const QString after = r.model->resultFacts()[1].toMap()[QStringLiteral("value")].toString();
        QCOMPARE(
            r.model->resultText(),
            QStringLiteral("The recheck found 3 outputs the balance was missing; the balance is now %1.").arg(after));
        // Newest first; a line told twice in a row is kept once.
        QCOMPARE(r.model->log(), QStringList({QStringLiteral("Scan complete"), QStringLiteral("scanning 500-1000"),
                                              QStringLiteral("scanning 0-500")}));
        const QVariantList facts = r.model->resultFacts();
        QCOMPARE(facts.size(), 5);
        // Guards against showing the same read twice; the sentence above would match even then, as
        // it takes its amount from the same fact.
        QVERIFY(facts[0].toMap()[QStringLiteral("value")].toString() !=
                facts[1].toMap()[QStringLiteral("value")].toString());
        QCOMPARE(facts[2].toMap()[QStringLiteral("value")].toString(), QStringLiteral("7"));
        QCOMPARE(r.model->startLabel(), QStringLiteral("Recheck again"));
    }

    void aFinishedRecheckSaysWhatItFound_data() {
        QTest::addColumn<ScanCounts>("counts");
        QTest::addColumn<QString>("text");
        QTest::addRow("all known") << ScanCounts{7, 0, 0, 0, 0, false} << QStringLiteral("The balance is up to date.");
        // This row and the next set one of the two counts each. Either alone makes 1 output, in
        // the singular; together, as 2 and 1 in the test above, they are added up.
        QTest::addRow("one output new")
            << ScanCounts{7, 1, 0, 0, 0, false}
            << QStringLiteral("The recheck found 1 output the balance was missing; the balance is now %1.");
        QTest::addRow("one back to unspent")
            << ScanCounts{7, 0, 1, 0, 0, false}
            << QStringLiteral("The recheck found 1 output the balance was missing; the balance is now %1.");
    }
    void aFinishedRecheckSaysWhatItFound() {
        QFETCH(ScanCounts, counts);
        QFETCH(QString, text);
        Recheck r;
        // A single step that is already done, so that the counts alone decide the sentence.
        r.history->steps = {stepOf(QStringLiteral("done"), 100, true, counts)};
        r.model->setStartKind(QStringLiteral("wholeChain"));
        r.model->start();
        r.runOut();
        QCOMPARE(r.model->ended(), QStringLiteral("finished"));
        const QString after = r.model->resultFacts()[1].toMap()[QStringLiteral("value")].toString();
        // QString::arg warns when the text has no place marker, so the row without one is compared
        // as it stands.
        QCOMPARE(r.model->resultText(), text.contains(QLatin1String("%1")) ? text.arg(after) : text);
    }

    void aStoppedRecheckIsNeverCalledFinished_data() {
        // The stop times follow the run: the balance is read until 1000 ms, the scan starts then,
        // and its steps fall at 2000, 3000 and 4000. So 0 comes before the scan, 1500 before its
        // first step, and 2500 between the first step and the second.
        QTest::addColumn<int>("stopAfterMs");
        QTest::addColumn<bool>("hearsStop");
        QTest::addColumn<int>("scans");
        // Before the wallet was asked at all (the balance is still read).
        QTest::addRow("before the scan starts") << 0 << true << 0;
        // Before the first step: the wallet hears it.
        QTest::addRow("before the first step") << 1500 << true << 1;
        // A wallet that does not hear the stop: the next step's answer stops it.
        QTest::addRow("wallet deaf to the stop") << 2500 << false << 1;
    }
    void aStoppedRecheckIsNeverCalledFinished() {
        QFETCH(int, stopAfterMs);
        QFETCH(bool, hearsStop);
        QFETCH(int, scans);
        Recheck r;
        r.history->hearsStop = hearsStop;
        // The last step reports done: a scan that runs to it would finish.
        r.model->setStartKind(QStringLiteral("wholeChain"));
        // Brings in the last sentence of the result, which tells that nothing was deleted.
        r.model->setDeleteUnconfirmed(true);
        r.model->start();
        r.clock->advance(Millis(stopAfterMs));
        r.model->stop();
        // A stop takes effect in two stages: the page says at once that it is stopping, but the
        // run goes on until the wallet returns and the balance has been read again.
        QVERIFY(r.model->stopping());
        QCOMPARE(r.model->statusText(), QStringLiteral("Stopping…"));
        r.runOut();
        QVERIFY(!r.model->running());
        QCOMPARE(r.history->scans, scans);
        QCOMPARE(r.model->ended(), QStringLiteral("stopped"));
        QCOMPARE(r.model->resultTitle(), QStringLiteral("Scan stopped"));
        QCOMPARE(r.model->resultText(),
                 QStringLiteral("Stopped before the end. The balance was read again; start again to carry on. "
                                "Unconfirmed transactions were not deleted: that runs only when a scan completes."));
        QCOMPARE(r.model->log().first(), QStringLiteral("Scan stopped"));
    }

    void aResumedRecheckSaysSoAndCountsWhatItCancelled() {
        Recheck r;
        r.history->steps = {stepOf(QStringLiteral("resuming"), 60),
                            stepOf(QStringLiteral("done"), 100, true, ScanCounts{3, 0, 0, 0, 0, true}),
                            stepOf(QStringLiteral("syncing"), std::nullopt)};
        r.model->setStartKind(QStringLiteral("wholeChain"));
        r.model->setDeleteUnconfirmed(true);
        r.model->start();
        r.runOut();
        // A done step followed by one without it still finished.
        QCOMPARE(r.model->ended(), QStringLiteral("finished"));
        QCOMPARE(r.model->resultText(),
                 QStringLiteral("The balance is up to date. No unconfirmed transaction was found. The scan carried on "
                                "from where it stopped; the counts cover that part."));
        // Two more than the five of a plain finished run, with deleting asked for and the scan
        // resumed.
        QCOMPARE(r.model->resultFacts().size(), 7);
    }

    void aFailedRecheckShowsWhyAndNoResult() {
        Recheck r;
        // The default steps run first, so the page has already been told done at 100 percent when
        // the failure arrives. The failure must win, and ended() stays empty.
        r.history->failure = toldAs(QStringLiteral("Wallet busy. Try again in a moment."));
        // The balance fails as well, yet the scan still goes ahead and its error is the one shown,
        // not the balance's.
        r.payments->unreadable = true;
        r.model->setStartKind(QStringLiteral("wholeChain"));
        r.model->start();
        r.runOut();
        QVERIFY(!r.model->running());
        QCOMPARE(r.model->failure(), QStringLiteral("Wallet busy. Try again in a moment."));
        QVERIFY(r.model->ended().isEmpty());
        QVERIFY(r.model->resultFacts().isEmpty());
        QCOMPARE(r.model->startLabel(), QStringLiteral("Recheck again"));
    }

    void leavingThePageStopsTheRecheck() {
        Recheck r;
        r.model->setStartKind(QStringLiteral("wholeChain"));
        r.model->start();
        // Between the first step, at 2000 ms, and the second, so a scan is truly under way.
        r.clock->advance(Millis(2500));
        QCOMPARE(r.history->scans, 1);
        r.model.reset();
        // The stop is sent while the model is being destroyed; the clock has not moved in between.
        QCOMPARE(r.history->stops, 1);
        r.clock->advance(Millis(10000));  // the scan's end finds no page
    }
};

// Runs on a QCoreApplication, without a display; the clipboard in memory makes that possible. The
// moc file is included after it because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(ToolsPagesTest)
#include "tools_pages_test.moc"
