// The finalize and import pages' model against a fake wallet: the posted
// answer to one of this wallet's invoices, refusals of such answers in the
// user's language, payment requests read from the input and paid from their
// review; and the written file's row with its folder button.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "file_chip.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "records/wallet_error.hpp"
#include "settings/settings_globals.hpp"
#include "slate_step_model.hpp"
#include "transfer_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer;

namespace {

using korvo::app::desk::transfer::test::asset;

// 2.5 MURA with a fee of 0.01, counted in units of 0.00000001. The review shows them as 2.5000 and
// 0.0100.
RequestFile sampleRequest(bool paid = false) {
    RequestFile r;
    r.id = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    r.amount = 250'000'000;
    r.fee = 1'000'000;
    r.feeKnown = true;
    r.message = QStringLiteral("Order 42");
    r.path = QStringLiteral("/home/ana/Downloads/request.slate");
    r.alreadyPaid = paid;
    return r;
}

/// The wallet's side of the file steps, answering as the test sets it.
class FakeSteps : public SlateSteps {
  public:
    // While set, finalizing and signing fail with this error. Reading a request and paying it have
    // switches of their own, so a test can let one step pass and the next one fail.
    std::optional<DeskError> failWith;
    Tx finalized;
    // None means that a read succeeds and finds no request, which is a different answer from the
    // error that readFails gives.
    std::optional<RequestFile> request;
    bool readFails{false};
    bool invoices{true};
    bool requestFiles{true};
    std::optional<DeskError> payFails;
    // Filled by receiveFile and receiveText before they can fail, so an empty list proves that
    // signing was never reached.
    QStringList signedInputs;
    // One entry for each call of payRequestFile, refused ones included, so its length counts the
    // tries that reached the wallet.
    QStringList passwords;

    // The file and the text form end in the same private coroutine: for the fake, a path and a
    // pasted slate make no difference.
    DeskTask<Tx> finalizeFile(QString path) override { return finish(std::move(path)); }
    DeskTask<Tx> finalizeText(QString text) override { return finish(std::move(text)); }
    DeskTask<ReceivedFile> receiveFile(QString path) override { return sign(std::move(path)); }
    DeskTask<ReceivedFile> receiveText(QString text) override { return sign(std::move(text)); }
    DeskTask<std::optional<RequestFile>> readRequestFile(QString) override { return read(); }
    DeskTask<std::optional<RequestFile>> readRequestText(QString) override { return read(); }
    bool supportsRequestFiles() const override { return requestFiles; }
    bool invoicesOn() const override { return invoices; }
    DeskTask<SendFileReady> payRequestFile(RequestFile, QString password) override {
        passwords << password;
        if (payFails) co_return std::unexpected(*payFails);
        Tx tx;
        // Comes back as the page's txId() in the paying test.
        tx.fallbackId = 7;
        tx.amount = 250'000'000;
        co_return SendFileReady{tx, QStringLiteral("/home/ana/Downloads/request.slate.response")};
    }

  private:
    DeskTask<Tx> finish(QString) {
        if (failWith) co_return std::unexpected(*failWith);
        // A copy goes out, so a test can change finalized between two runs without touching the
        // result of the first.
        co_return Tx(finalized);
    }
    // The input is taken by value, so the coroutine's frame owns it for as long as the task lives.
    DeskTask<ReceivedFile> sign(QString input) {
        signedInputs << input;
        if (failWith) co_return std::unexpected(*failWith);
        co_return ReceivedFile{Tx{}, QStringLiteral("/tmp/x.response")};
    }
    DeskTask<std::optional<RequestFile>> read() {
        if (readFails) co_return std::unexpected(DeskError::of(QStringLiteral("File not readable")));
        // Wrapped by hand because the task carries an expected around an optional: an empty
        // request is a success that found nothing, not an error.
        co_return std::optional<RequestFile>(request);
    }
};

// Several kinds go out under the same default message, so a difference in what the page then says
// comes from the kind.
DeskError invoiceError(DeskErrorKind problem, QString message = QStringLiteral("Invoice refused")) {
    return DeskError::of(problem, std::move(message));
}

// The fake does not parse this text. What a read or a signing gives back is set by its fields
// alone.
const QString kSlate = QStringLiteral("{\"ver\":\"4:3\",\"id\":\"0f1e2d3c\",\"sta\":\"I1\"}");

}  // namespace

// Drives a SlateStepModel against FakeSteps: a test sets the fake's fields, makes a model for one
// of the two pages, waits for its task and reads what the page would show. A model made later in
// the same test gets the same fake, so a field set earlier stays in force until the test changes
// it.
class FileStepsTest : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeSteps> steps;
    std::unique_ptr<SlateStepModel> step;

    // True gives the page that finalizes an answer, false the one that signs an incoming payment
    // or opens a request. A new model starts without the state, error or review of the one before.
    void make(bool finalize) {
        step = std::make_unique<SlateStepModel>();
        step->setSteps(steps);
        step->setFinalize(finalize);
    }

  private slots:
    // Qt Test calls this before each test function and each data row, so no field set on the fake
    // carries over to the next.
    void init() { steps = std::make_shared<FakeSteps>(); }

    // A payment finalized and stored that the node did not take is told as
    // such, never as a failed finalize, and can be posted again.
    void aFinalizedPaymentTheNodeDidNotTakeIsNotPosted() {
        steps->finalized.fallbackId = 9;
        steps->finalized.notPosted = true;
        make(true);
        QCoro::waitFor(step->runFile(QStringLiteral("/f.response")));
        QCOMPARE(step->state(), QStringLiteral("error"));
        QCOMPARE(step->errorKind(), QStringLiteral("notPosted"));
        QCOMPARE(step->errorTitle(), QStringLiteral("Not posted"));
        QCOMPARE(step->errorText(), QStringLiteral("The transaction was finalized but the node did not accept it. "
                                                   "Check the node, then try again."));
        // The wallet handed back a stored transaction, so there is something to post without
        // choosing the file again.
        QVERIFY(step->canPostAgain());
        // A node that did not answer at all: the file is chosen again.
        step->again();
        steps->finalized.notPosted = false;
        steps->failWith = DeskError::of(QStringLiteral("Node not answering"));
        QCoro::waitFor(step->runFile(QStringLiteral("/f.response")));
        QCOMPARE(step->errorKind(), QStringLiteral("notPosted"));
        // The error kind is the same as above, but this failure came without a transaction, so
        // nothing can be posted again.
        QVERIFY(!step->canPostAgain());
    }

    // The posted text names the amount only for an answer to this wallet's own invoice.
    void postedTextNamesTheInvoiceAnswersAmount_data() {
        // Flow and direction decide together. The last row has the invoice flow with the sent
        // direction, which shows that the flow alone must not bring the amount into the text.
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        const QString posted =
            QStringLiteral("The payment was finalized and posted to the network. Follow it in Activity.");
        QTest::newRow("invoice answer") << int(TxFlow::invoice) << int(TxDirection::received)
                                        << QStringLiteral("The answer to your invoice of 2.5000. ") + posted;
        QTest::newRow("plain payment") << int(TxFlow::payment) << int(TxDirection::sent) << posted;
        QTest::newRow("invoice this wallet paid") << int(TxFlow::invoice) << int(TxDirection::sent) << posted;
    }
    void postedTextNamesTheInvoiceAnswersAmount() {
        QFETCH(int, flow);
        QFETCH(int, direction);
        QFETCH(QString, text);
        steps->finalized.flow = TxFlow(flow);
        steps->finalized.direction = TxDirection(direction);
        // 250'000'000 units are the 2.5000 of the first row; the other rows have the same amount
        // and must leave it out.
        steps->finalized.amount = 250'000'000;
        make(true);
        QCoro::waitFor(step->runFile(QStringLiteral("/f.response")));
        QCOMPARE(step->state(), QStringLiteral("done"));
        QCOMPARE(step->doneTitle(), QStringLiteral("Payment posted"));
        QCOMPARE(step->doneText(), text);
        // "Finalize another file", then a failure: no answer is left over.
        step->again();
        steps->failWith = DeskError::of(QStringLiteral("Node not answering"));
        QCoro::waitFor(step->runFile(QStringLiteral("/f.response")));
        steps->failWith.reset();
        // The last run finalizes a default transaction, so its text must hold nothing of the first
        // one. An amount remembered across the failure would bring the word "invoice" back.
        steps->finalized = Tx{};
        QCoro::waitFor(step->runFile(QStringLiteral("/g.response")));
        QVERIFY(!step->doneText().contains(QStringLiteral("invoice")));
    }

    // A refused answer to an invoice says why, in the user's language: the
    // kind of the wallet's error decides, not its words.
    void refusedInvoiceAnswersSayWhy() {
        auto found = AppLocalizations::lookup("de");
        QVERIFY(found);
        AppLocalizations& de = *found->get();
        // Sets the wallet's own kind and leaves the desk kind as DeskError::of made it.
        const auto ofKind = [](const char* message, core::WalletErrorKind kind) {
            DeskError e = DeskError::of(QString::fromLatin1(message));
            e.walletKind = kind;
            return e;
        };
        // Sets the desk kind instead. The two are separate ways to the same sentence:
        // invoiceAlreadyPaid from the wallet and alreadyAnswered from the desk both end in
        // reqFileAlreadyPaid().
        const auto ofProblem = [](const char* message, DeskErrorKind problem) {
            DeskError e = DeskError::of(QString::fromLatin1(message));
            e.kind = problem;
            return e;
        };
        const struct {
            DeskError error;
            QString german;
        } cases[] = {
            {ofKind("Invoice not found", core::WalletErrorKind::invoiceNotFound), de.reqAnswerUnknown()},
            {ofKind("Invoice already paid", core::WalletErrorKind::invoiceAlreadyPaid), de.reqFileAlreadyPaid()},
            {ofProblem("This request is already paid.", DeskErrorKind::alreadyAnswered), de.reqFileAlreadyPaid()},
            {ofProblem("Payment expired", DeskErrorKind::expired), de.reqFileEnded()},
            // Other kinds keep the general text, also a message that reads like a refusal.
            {ofKind("The slate does not belong to this wallet.", core::WalletErrorKind::invalidSlate),
             de.deskFinFailedText()},
            {DeskError::of(QStringLiteral("This invoice is already paid.")), de.deskFinFailedText()},
        };
        for (const auto& c : cases) {
            make(true);
            step->setL10n(found->get());
            steps->failWith = c.error;
            QCoro::waitFor(step->runFile(QStringLiteral("/f.response")));
            // Kind and title are the same for all the cases; the reason is carried by the text
            // alone.
            QCOMPARE(step->errorKind(), QStringLiteral("failed"));
            QCOMPARE(step->errorTitle(), de.deskFinFailed());
            QCOMPARE(step->errorText(), c.german);
        }
    }

    // An input that is no slate of the step is told once by what is wrong with it: the title says it, the text
    // says what to do and does not say the title again; a pasted text is no file.
    void aWrongInputIsToldOnceByWhatIsWrong() {
        // The first two rows share one failure and differ only in the page, which decides the file
        // that is asked for. In the same way "File not readable" becomes "Text not readable" once
        // the input was pasted.
        const struct {
            bool finalize;
            bool pasted;
            const char* failure;
            const char* kind;
            QString title, text;
        } cases[] = {
            {false, false, "Not a transaction file", "wrongType", QStringLiteral("Not a transaction file"),
             QStringLiteral("Choose the .tx file the sender gave.")},
            {true, false, "Not a transaction file", "wrongType", QStringLiteral("Not a response file"),
             QStringLiteral("Choose the response file the recipient sent back.")},
            {false, false, "File not readable", "unreadable", QStringLiteral("File not readable"),
             QStringLiteral("It may be damaged, cut off or still being copied. Copy it again, or ask for it again.")},
            {true, true, "File not readable", "unreadable", QStringLiteral("Text not readable"),
             QStringLiteral("It may be cut off. Copy the whole text again.")},
        };
        for (const auto& c : cases) {
            make(c.finalize);
            steps->failWith = DeskError::of(QString::fromLatin1(c.failure));
            if (c.pasted)
                QCoro::waitFor(step->runText(kSlate, true));
            else
                QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/x.tx")));
            QCOMPARE(step->errorKind(), QString::fromLatin1(c.kind));
            QCOMPARE(step->errorTitle(), c.title);
            QCOMPARE(step->errorText(), c.text);
            // Compared without regard to case, so a title repeated in the middle of a sentence is
            // found as well.
            QVERIFY2(!step->errorText().contains(step->errorTitle(), Qt::CaseInsensitive), c.failure);
        }
    }

    // A request read from the input: its review, the invoices-off dialog,
    // a wallet that cannot answer requests, and a read that fails.
    void requestsReadFromTheInputGoToTheirReview() {
        steps->request = sampleRequest();
        make(false);
        QCoro::waitFor(step->runText(kSlate, true));
        QVERIFY(step->requestShown());
        QVERIFY(steps->signedInputs.isEmpty());  // nothing signed
        QCOMPARE(step->requestAmount(), QStringLiteral("2.5000"));
        QCOMPARE(step->requestFee(), QStringLiteral("0.0100"));
        // 250'000'000 and 1'000'000 make 251'000'000 units, shown as 2.5100.
        QCOMPARE(step->requestTotal(), QStringLiteral("2.5100"));
        QCOMPARE(step->requestMessage(), QStringLiteral("Order 42"));
        QCOMPARE(step->errorKind(), QString());
        step->leaveRequest();
        QVERIFY(!step->requestShown());

        // Invoices off: only the dialog, the page stays as it was.
        steps->invoices = false;
        make(false);
        // Made before the run, as the signal is sent while the task is working and a later spy
        // would miss it.
        QSignalSpy off(step.get(), &SlateStepModel::invoicesOff);
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/request.slate")));
        QCOMPARE(off.count(), 1);
        QVERIFY(!step->requestShown());
        // Neither done nor error: the signal is all that comes out of this run, and the dialog
        // depends on it.
        QCOMPARE(step->state(), QString());
        QVERIFY(steps->signedInputs.isEmpty());

        // Without request support: the wrong-type error, after a paste its own text.
        steps->invoices = true;
        // The sample request is still set in the fake, so the changed outcome comes from the
        // missing support and not from another input.
        steps->requestFiles = false;
        make(false);
        QCoro::waitFor(step->runText(kSlate, true));
        QVERIFY(!step->requestShown());
        QCOMPARE(step->errorKind(), QStringLiteral("wrongType"));
        QCOMPARE(step->errorText(), QStringLiteral("The pasted text is not a transaction. Paste the whole text the "
                                                   "sender gave, or choose their file."));

        // A failed read is no request: the input is signed.
        steps->requestFiles = true;
        steps->readFails = true;
        make(false);
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/payment.tx")));
        // The runs before this one signed nothing, so the list holds just this path. The read's
        // error does not reach the page, which ends as done.
        QCOMPARE(steps->signedInputs, QStringList{QStringLiteral("/home/ana/payment.tx")});
        QCOMPARE(step->state(), QStringLiteral("done"));
        QCOMPARE(step->doneTitle(), QStringLiteral("Response saved"));
    }

    // Paying from the review: an empty and a wrong password pay nothing;
    // the right one shows the saved answer; a request that ended says so.
    void payingTheReviewedRequest() {
        steps->request = sampleRequest();
        make(false);
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/Downloads/request.slate")));
        QVERIFY(step->requestShown());
        QCoro::waitFor(step->payRequestTask(QString()));
        QCOMPARE(step->payPasswordError(), QStringLiteral("Enter the wallet password."));
        // The empty password was stopped in the model; the fake would have noted it.
        QVERIFY(steps->passwords.isEmpty());

        steps->payFails = invoiceError(DeskErrorKind::wrongPassword, QStringLiteral("Wrong password"));
        QCoro::waitFor(step->payRequestTask(QStringLiteral("nope")));
        QCOMPARE(step->payPasswordError(), QStringLiteral("Wrong password. Nothing was paid."));
        // A wrong password keeps the review open for another try, with its error at the password
        // and not as the end of the request.
        QVERIFY(step->requestShown());
        QVERIFY(!step->answered());
        step->clearPasswordError();
        QCOMPARE(step->payPasswordError(), QString());

        // A node that is down is reported as payProblem and does not end the request either: the
        // same model pays it further down.
        steps->payFails = invoiceError(DeskErrorKind::nodeDown);
        QCoro::waitFor(step->payRequestTask(QStringLiteral("pw")));
        QCOMPARE(step->payProblem(), QStringLiteral("The node is not answering. Nothing was paid."));

        steps->payFails.reset();
        QSignalSpy paid(step.get(), &SlateStepModel::requestPaid);
        QCoro::waitFor(step->payRequestTask(QStringLiteral("pw")));
        QCOMPARE(paid.count(), 1);
        QVERIFY(!step->requestShown());
        QVERIFY(step->answered());
        QCOMPARE(step->state(), QStringLiteral("done"));
        // The path is the one the fake returned from payRequestFile, not one the page worked out
        // from the request's name.
        QCOMPARE(step->responsePath(), QStringLiteral("/home/ana/Downloads/request.slate.response"));
        QCOMPARE(step->doneTitle(), QStringLiteral("Answer saved"));
        QCOMPARE(step->doneText(),
                 QStringLiteral("Send this file back to whoever asked. They finish the payment and post it."));
        QCOMPARE(step->txId(), qint64(7));
        // "Open another file" starts again.
        step->again();
        QVERIFY(!step->answered());
        QCOMPARE(step->responsePath(), QString());

        // These kinds end the request, unlike the wrong password and the node that is down. The
        // first three name their reason, while relayDown gets the general sentence.
        const struct {
            DeskErrorKind problem;
            QString ended;
        } ends[] = {
            {DeskErrorKind::alreadyAnswered, QStringLiteral("This invoice is already paid.")},
            {DeskErrorKind::expired, QStringLiteral("This invoice has ended.")},
            {DeskErrorKind::lockedAboveTip,
             QStringLiteral("This invoice cannot be paid: it is locked until a later block. Nothing was paid.")},
            {DeskErrorKind::relayDown, QStringLiteral("This invoice cannot be paid. Nothing was paid.")},
        };
        for (const auto& e : ends) {
            // Each kind needs a freshly opened review, since a request that has ended takes no
            // further payment.
            make(false);
            QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/request.slate")));
            steps->payFails = invoiceError(e.problem);
            QCoro::waitFor(step->payRequestTask(QStringLiteral("pw")));
            QCOMPARE(step->payEnded(), e.ended);
            // An ended request is not paid again.
            const auto tries = steps->passwords.size();
            QCoro::waitFor(step->payRequestTask(QStringLiteral("pw")));
            // An unchanged count proves that the second try stopped in the model: the fake notes a
            // password even when it refuses the payment.
            QCOMPARE(steps->passwords.size(), tries);
            step->clearPay();
            QCOMPARE(step->payEnded(), QString());
        }
    }

    // The row of a written file: the folder button only for a file that is
    // there; a refused opening names the path.
    void fileRowOpensItsFolder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.tx.response"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{}");
        f.close();
        QStringList asked;
        bool answer = false;
        // Stands in for the desktop's file manager: it notes the folder asked for and answers as
        // the test has set. Both variables are captured by reference, so changing answer later
        // changes what the same opener returns.
        setFolderOpener([&](QString folder) -> QCoro::Task<bool> {
            asked << folder;
            co_return answer;
        });
        FileChipModel chip;
        chip.setPath(dir.filePath(QStringLiteral("missing.response")));
        QVERIFY(!chip.exists());
        chip.setPath(path);
        QVERIFY(chip.exists());
        QSignalSpy refused(&chip, &FileChipModel::notOpened);
        QCoro::waitFor(chip.openFolderTask());
        // The opener gets the folder that holds the file, as an absolute path, and not the file
        // itself.
        QCOMPARE(asked, QStringList{QDir(dir.path()).absolutePath()});
        // answer is still false, so the opening was refused, and the signal carries the path of
        // the file and not of its folder.
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().first().toString(), path);
        answer = true;
        QCoro::waitFor(chip.openFolderTask());
        // Still one: the second opening was accepted and sent no signal.
        QCOMPARE(refused.count(), 1);
        // Takes the opener away before asked and answer go out of scope; it holds references to
        // both.
        setFolderOpener({});
    }
};

/// The review's figures against the desktop state of the demonstration wallet.
class RequestReviewTest : public QObject {
    Q_OBJECT
    std::shared_ptr<MockDeskWallet> wallet;
    std::unique_ptr<DeskController> controller;

  private slots:
    // Runs once for the class. The tests only open requests and pay none, so they can share one
    // controller and its balance. The refresh has to succeed here, as shortAndBalanceAfter() reads
    // the balance without asking whether it is there.
    void initTestCase() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        QVERIFY(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        QVERIFY(host);
        settings::setHostSettings(*host);
        // One clock set by hand goes to the wallet and to the providers, so both work with the
        // same time whenever the test is run.
        auto clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        auto made = MockDeskWallet::create(clock, Millis(0));
        QVERIFY(made);
        wallet = std::shared_ptr<MockDeskWallet>(std::move(*made));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        QVERIFY(QCoro::waitFor(controller->refresh()));
        QVERIFY(controller->state().balance);
    }

    // Short by one atomic unit, exactly enough, a fee not known, and a
    // request this wallet already paid.
    void shortAndBalanceAfter() {
        const std::int64_t spendable = controller->state().balance->spendable;
        // The cases take the fee of 1'000'000 off this figure, and the bound keeps the amounts
        // that result above 0.
        QVERIFY(spendable > 2'000'000);
        struct Case {
            const char* what;
            std::int64_t amount;
            bool feeKnown;
            bool paid;
            bool isShort;
            QString after;
        };
        // In the first case amount and fee come to one unit more than the spendable balance, in
        // the second to exactly that balance, which leaves 0.0000. With the fee unknown there is
        // no sum to compare, so the request is not called short and no balance is shown. The paid
        // one asks for twice the balance and is still not short, as nothing is left to pay.
        const Case cases[] = {
            {"one unit short", spendable - 1'000'000 + 1, true, false, true,
             QStringLiteral("Not enough spendable MURA")},
            {"exactly enough", spendable - 1'000'000, true, false, false, QStringLiteral("0.0000")},
            {"fee not known", spendable - 1'000'000, false, false, false, QString()},
            {"already paid", spendable * 2, true, true, false, QString()},
        };
        auto steps = std::make_shared<FakeSteps>();
        for (const auto& c : cases) {
            RequestFile r = sampleRequest(c.paid);
            r.amount = c.amount;
            r.feeKnown = c.feeKnown;
            steps->request = r;
            SlateStepModel step;
            // The balance comes from the controller. The models of FileStepsTest run without one,
            // so the figures after payment are tested here.
            step.setController(controller.get());
            step.setSteps(steps);
            step.setFinalize(false);
            QCoro::waitFor(step.runFile(QStringLiteral("/home/ana/request.slate")));
            QVERIFY2(step.requestShown(), c.what);
            QVERIFY2(step.requestShort() == c.isShort, c.what);
            QVERIFY2(step.requestBalanceAfter() == c.after, qPrintable(step.requestBalanceAfter()));
            // A request that is already paid is still shown, but it is not open for payment.
            QVERIFY2(step.requestOpen() == !c.paid, c.what);
            // The request still carries its fee of 1'000'000 here. With feeKnown false, neither
            // that figure nor a total built on it may appear.
            if (!c.feeKnown) {
                QCOMPARE(step.requestFee(), QStringLiteral("—"));
                QCOMPARE(step.requestTotal(), QStringLiteral("—"));
            }
            if (c.isShort) QVERIFY(step.requestShortText().startsWith(QStringLiteral("You need ")));
            QVERIFY(!step.requestNodeDown());
        }
    }

    // The message line of a file nobody vouches for is shown cleaned: a
    // direction override, zero-width or control character cannot disguise it.
    void messageCleaned() {
        struct Case {
            const char* what;
            // None and a message of blanks end alike, as an empty line.
            std::optional<QString> message;
            QString shown;
        };
        const Case cases[] = {
            {"direction override", QStringLiteral("Rent \u202Efdp.exe"), QStringLiteral("Rent fdp.exe")},
            {"zero-width and tab", QStringLiteral("Pay\u200B\tnow"), QStringLiteral("Pay now")},
            {"control character", QStringLiteral("a\u0007b"), QStringLiteral("a b")},
            {"blank only", QStringLiteral(" \u200B "), QString()},
            {"no message", std::nullopt, QString()},
        };
        auto steps = std::make_shared<FakeSteps>();
        for (const auto& c : cases) {
            RequestFile r = sampleRequest(false);
            r.message = c.message;
            steps->request = r;
            SlateStepModel step;
            step.setController(controller.get());
            step.setSteps(steps);
            step.setFinalize(false);
            QCoro::waitFor(step.runFile(QStringLiteral("/home/ana/request.slate")));
            QVERIFY2(step.requestShown(), c.what);
            QVERIFY2(step.requestMessage() == c.shown, qPrintable(step.requestMessage()));
        }
    }
};

// Written by hand because QTEST_MAIN runs a single class. qExec returns 0 when all is well, and
// joining the results with |= keeps a failure of the first class when the second one passes.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int failed = 0;
    {
        // Each test object has a block of its own, so the first is destroyed before the second
        // starts, and both are gone while the application object still exists.
        FileStepsTest t;
        failed |= QTest::qExec(&t, argc, argv);
    }
    {
        RequestReviewTest t;
        failed |= QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "file_steps_test.moc"
