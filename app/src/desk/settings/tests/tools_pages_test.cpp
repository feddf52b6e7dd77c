// The phrase page over a wallet of the test's own and a clipboard in memory,
// on a clock moved by hand: what it asks before the words show, how long
// they stay, what is left of them once hidden, the QR text, the copy and its
// clearing, and the answers that come too late.
#include <QSignalSpy>
#include <QtTest>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "phrase_clipboard.hpp"
#include "settings_phrase.hpp"

using namespace korvo::app::desk;
using std::chrono::seconds;

namespace {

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
    std::optional<DeskError> failure;
    Millis delay{0};
    int calls{0};

    DeskTask<QStringList> revealPhrase(QString password) override {
        ++calls;
        if (delay.count() > 0) co_await clock->sleep(delay);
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
        if (refuse) return false;
        content = t;
        return true;
    }
    std::optional<QString> text() const override { return content; }
    bool empty() const override { return content.isEmpty(); }
    QString content;
    bool refuse{false};
};

struct Page {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<PhraseWallets> wallets = std::make_shared<PhraseWallets>();
    MemoryClipboard board;
    transfer::PhraseClipboard clipboard{board, clock};
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<SettingsPhraseModel> model = std::make_unique<SettingsPhraseModel>();

    Page() {
        wallets->clock = clock;
        fakes::Overrides own;
        own.wallets = wallets.get();
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(own);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        model->setController(controller.get());
        model->setTexts(const_cast<AppLocalizations*>(&AppLocalizations::english()));
        model->setClock(clock);
        model->setClipboard(&clipboard);
    }
    void reveal(const QString& password = kPassword) {
        model->setPassword(password);
        model->show();
        clock->settle();
        QCoreApplication::processEvents();
    }
    void wait(seconds s) { clock->advance(std::chrono::duration_cast<Millis>(s)); }
};

/// Nothing of the phrase can be read from the page.
void verifyNothingLeft(const SettingsPhraseModel& m) {
    QVERIFY(!m.shown());
    QVERIFY(m.words().isEmpty());
    QVERIFY(m.qrText().isEmpty());
    QVERIFY(!m.qrShown());
    QVERIFY(m.password().isEmpty());
    QCOMPARE(m.secondsLeft(), SettingsPhraseModel::kShowSeconds);
}

}  // namespace

class ToolsPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void thePhraseShowsAfterThePasswordForAMinute() {
        Page p;
        p.model->show();
        QCOMPARE(p.model->error(), QStringLiteral("Enter the password."));
        QCOMPARE(p.wallets->calls, 0);

        p.reveal();
        QVERIFY(p.model->shown());
        QCOMPARE(p.model->words(), kWords);
        QCOMPARE(p.model->secondsLeft(), 60);
        p.wait(seconds(59));
        QVERIFY(p.model->shown());
        QCOMPARE(p.model->secondsLeft(), 1);
        p.wait(seconds(1));
        verifyNothingLeft(*p.model);
        QCOMPARE(p.clock->pendingTimers(), std::size_t(0));

        // Showing again asks for the password again.
        p.model->show();
        QCOMPARE(p.model->error(), QStringLiteral("Enter the password."));
        QCOMPARE(p.wallets->calls, 1);
    }

    void hidingEarlyResetsTheCountdownAndTheQr() {
        Page p;
        p.reveal();
        p.wait(seconds(10));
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
        QTest::addRow("wrong password") << std::optional<DeskError>() << QStringLiteral("wrong one")
                                        << QStringLiteral("Wrong password");
        QTest::addRow("no wallet open") << std::optional(DeskError::keyed(DeskErrorKind::locked,
                                                                          &AppLocalizations::deskErrWalletLocked))
                                        << kPassword << AppLocalizations::english().deskErrWalletLocked();
        QTest::addRow("the core's own words")
            << std::optional(DeskError::of(QStringLiteral("Wallet busy. Try again in a moment."))) << kPassword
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
        QVERIFY(!p.model->revealing());
        QCOMPARE(p.model->error(), error);
        // Typing clears the error; the password typed stays for another try.
        p.model->setPassword(password + QLatin1Char('x'));
        QVERIFY(p.model->error().isEmpty());
    }

    void theClipboardIsEmptiedOnlyWhileItHoldsThePhrase() {
        Page p;
        p.reveal();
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
        QVERIFY(!p.clipboard.holding());
    }

    void anAnswerAfterTheHideOrThePageIsDropped() {
        Page p;
        p.wallets->delay = Millis(5000);
        p.model->setPassword(kPassword);
        p.model->show();
        QVERIFY(p.model->revealing());
        p.model->hide();
        p.wait(seconds(5));
        verifyNothingLeft(*p.model);

        p.model->setPassword(kPassword);
        p.model->show();
        p.model.reset();
        p.wait(seconds(5));  // the answer finds no page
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
            QCOMPARE(p.model->secondsLeft(), 48);
        }
    }
};

QTEST_GUILESS_MAIN(ToolsPagesTest)
#include "tools_pages_test.moc"
