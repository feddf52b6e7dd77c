// The send page's model over the demonstration wallet: review, the password,
// a fee that changed before the confirm, and pairings whose check words were
// skipped.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "send_model.hpp"
#include "slate_step_model.hpp"
#include "settings/settings_globals.hpp"
#include "transfer_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer;

namespace {

QString asset(const char* name) {
    QFile f(QStringLiteral(KORVO_APP_ASSETS "/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

/// Answers with the fee a test sets; counts the plans.
class SetFeeEstimator : public SendEstimator {
public:
    std::int64_t fee{800'000};
    int calls{0};
    bool fail{false};
    DeskTask<SendEstimate> estimate(std::int64_t amount, TxMethod) override {
        ++calls;
        if (fail) co_return std::unexpected(DeskError::of(QStringLiteral("Could not plan the send.")));
        co_return SendEstimate{amount, fee, SendOptions{}};
    }
};

/// A wallet step that fails with a set message, or passes.
class FakeSteps : public SlateSteps {
public:
    std::optional<QString> failWith;
    QStringList seen;
    DeskTask<Tx> finalizeText(QString text) override { return step(std::move(text)); }
    DeskTask<Tx> receiveText(QString text) override { return step(std::move(text)); }

private:
    DeskTask<Tx> step(QString text) {
        seen << text;
        if (failWith) co_return std::unexpected(DeskError::of(*failWith));
        co_return Tx{};
    }
};

}  // namespace

class SendModelTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock;
    std::shared_ptr<MockDeskWallet> wallet;
    std::unique_ptr<DeskController> controller;
    std::shared_ptr<SetFeeEstimator> estimator;
    std::unique_ptr<SendModel> model;

    int txCount() {
        auto txs = QCoro::waitFor(wallet->transactions());
        return txs ? int(txs->size()) : -1;
    }
    void fillForm(const QString& to = test::kRelay, const QString& amount = QStringLiteral("1")) {
        model->setRecipient(to, true);
        model->setAmount(amount);
    }

private slots:
    void initTestCase() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        QVERIFY(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        QVERIFY(host);
        settings::setHostSettings(*host);
    }

    void init() {
        clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        auto made = MockDeskWallet::create(clock, Millis(0));
        QVERIFY(made);
        wallet = std::shared_ptr<MockDeskWallet>(std::move(*made));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = wallet;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        QVERIFY(QCoro::waitFor(controller->refresh()));
        QVERIFY(controller->unlocked());
        QVERIFY(controller->spendable() > 200'000'000);
        estimator = std::make_shared<SetFeeEstimator>();
        model = std::make_unique<SendModel>();
        model->setController(controller.get());
        model->setEstimator(estimator);
    }

    void feeChangedBetweenReviewAndConfirm() {
        fillForm();
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->reviewing());
        QCOMPARE(model->reviewFee(), QStringLiteral("0.00800000"));
        const int before = txCount();

        estimator->fee = 1'600'000;  // another send spent the outputs meanwhile
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(model->reviewing());
        QCOMPARE(model->feeChangedText(),
                 QString::fromUtf8("The wallet’s outputs changed since this review, so the send now pays 0.0160 "
                                   "MURA instead of 0.0080 MURA. Check it and send again."));
        QCOMPARE(model->reviewFee(), QStringLiteral("0.01600000"));
        QCOMPARE(txCount(), before);

        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(!model->reviewing());
        QCOMPARE(model->outcome(), QStringLiteral("sent"));
        QCOMPARE(txCount(), before + 1);
        QCOMPARE(model->recipient(), QString());
    }

    void wrongPasswordSendsNothing() {
        fillForm();
        QCoro::waitFor(model->reviewTask());
        const int before = txCount();
        QSignalSpy rejected(model.get(), &SendModel::passwordRejected);
        QCoro::waitFor(model->confirmTask(QString::fromLatin1(MockDeskWallet::kFailingPassword)));
        QCOMPARE(model->passwordError(), QStringLiteral("Wrong password."));
        QVERIFY(model->reviewing());
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(txCount(), before);
        // In the user's language.
        auto de = AppLocalizations::lookup("de");
        QVERIFY(de);
        model->setL10n(de->get());
        QCoro::waitFor(model->confirmTask(QString::fromLatin1(MockDeskWallet::kFailingPassword)));
        QCOMPARE(model->passwordError(), QStringLiteral("Falsches Passwort."));
        model->setL10n(nullptr);
    }

    void formErrorsShowAfterTheFirstReview() {
        model->setRecipient(QStringLiteral("not an address"));
        model->setAmount(QStringLiteral("1,234"));
        QCOMPARE(model->recipientError(), QString());
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->reviewing());
        QCOMPARE(model->recipientError(), QStringLiteral("This is not a valid Murabox address."));
        QCOMPARE(model->amountError(), QStringLiteral("Write 1234 or 1.234, so the amount is clear."));
        QCOMPARE(estimator->calls, 0);
        model->setAmount(QStringLiteral("2"));
        QCOMPARE(model->amountError(), QString());  // hidden while edited
        model->setAmount(QStringLiteral("99999999"));
        model->setRecipient(test::kRelay);
        QCoro::waitFor(model->reviewTask());
        QCOMPARE(model->amountError(), QStringLiteral("More than the available balance."));
    }

    void replanFailureClosesTheReview() {
        fillForm();
        QCoro::waitFor(model->reviewTask());
        estimator->fail = true;
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(!model->reviewing());
        QCOMPARE(model->failureText(),
                 QStringLiteral("The send could not be planned again. Nothing was sent; review it again."));
        auto pl = AppLocalizations::lookup("pl");
        QVERIFY(pl);
        model->setL10n(pl->get());
        QCOMPARE(model->failureText(), QString::fromUtf8("Nie udało się ponownie zaplanować płatności. Nic nie "
                                                         "wysłano; sprawdź ją ponownie."));
        model->setL10n(nullptr);
    }

    void unverifiedPairingAsksFirst() {
        model->setPairing(QStringLiteral("pair-1"), QStringLiteral("Ana"), false);
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->reviewing());
        QVERIFY(model->needsUnverifiedConsent());
        const int before = txCount();
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before);
        model->acceptUnverified();
        QVERIFY(!model->needsUnverifiedConsent());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before + 1);
        auto txs = QCoro::waitFor(wallet->transactions());
        QCOMPARE(txs->front().pairingId, std::optional<QString>(QStringLiteral("pair-1")));
        // A verified pairing sends without asking.
        model->setPairing(QStringLiteral("pair-2"), QStringLiteral("Ben"), true);
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->needsUnverifiedConsent());
    }

    void plainHttpToAnotherComputerAsksFirst() {
        model->setMethod(QStringLiteral("http"));
        fillForm(QStringLiteral("http://192.0.2.10:3415"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->needsPlainHttpConsent());
        const int before = txCount();
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before);
        model->acceptPlainHttp();
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before + 1);
        // This computer needs no consent.
        model->setMethod(QStringLiteral("http"));
        fillForm(QStringLiteral("http://127.0.0.1:3415"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->reviewing());
        QVERIFY(!model->needsPlainHttpConsent());
    }

    void pastedCodeFillsTheForm() {
        const QString code = QStringLiteral("mura:") + test::kRelay +
                             QStringLiteral("?amount=99999999999999&message=") + QString(300, 'm') +
                             QStringLiteral("&label=Shop");
        QCOMPARE(model->pasteCode(code), QStringLiteral("request"));
        QCOMPARE(model->recipient(), test::kRelay);
        QCOMPARE(model->amount(), QString());
        QVERIFY(model->codeBanner());
        QCOMPARE(model->codeLines(), QStringList({QStringLiteral("The amount in this code is too large and was ignored."),
                                                  QStringLiteral("Part of this code was too long and was ignored.")}));
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QCOMPARE(model->pasteCode(QStringLiteral("mura:") + test::kRelay + QStringLiteral("?amount=2.5")),
                 QStringLiteral("request"));
        QCOMPARE(model->amount(), QStringLiteral("2.5"));
        QCOMPARE(model->pasteCode(QStringLiteral("BEGINMURASEALED. abc")), QStringLiteral("slate"));
    }

    void messageKeptWithinTheByteLimit() {
        model->setMessage(QString(300, QChar(0x00e9)));
        QCOMPARE(model->messageBytes(), 256);
        QCOMPARE(model->message().size(), 128);
    }

    void fileStepsKeepWalletFailuresApartFromUnreadableFiles() {
        SlateStepModel step;
        auto steps = std::make_shared<FakeSteps>();
        step.setSteps(steps);
        struct Case {
            const char* what;
            std::optional<QString> failWith;
            QString title;
        };
        const Case cases[] = {
            {"wallet refuses", QStringLiteral("The slate does not belong to this wallet."), QStringLiteral("Finalizing failed")},
            {"node down", QStringLiteral("Node not answering"), QStringLiteral("Not posted")},
            {"reported unreadable", QStringLiteral("File not readable"), QStringLiteral("File not readable")},
            {"passes", std::nullopt, QString()},
        };
        for (const auto& c : cases) {
            steps->failWith = c.failWith;
            QCoro::waitFor(step.runText(QStringLiteral("BEGINARMOREDSLATE. abc. ENDARMOREDSLATE."), true));
            QCOMPARE(step.errorTitle(), c.title);
            QCOMPARE(step.state(), c.failWith ? QStringLiteral("error") : QStringLiteral("done"));
        }
        QCoro::waitFor(step.runFile(QStringLiteral("/nonexistent/for/sure.response")));
        QCOMPARE(step.errorTitle(), QStringLiteral("File not readable"));
        const int calls = steps->seen.size();
        QCoro::waitFor(step.runText(QStringLiteral("hello"), true));
        QCOMPARE(step.errorTitle(), QStringLiteral("Not a transaction file"));
        QCOMPARE(step.errorText(), QStringLiteral("The pasted text is not a transaction. Paste the whole text the "
                                                  "sender gave, or choose their file."));
        QCOMPARE(steps->seen.size(), calls);  // nothing reached the wallet
        // Sealed text read from a file reaches the wallet the same way as pasted text.
        QTemporaryFile sealed;
        QVERIFY(sealed.open());
        sealed.write("\xef\xbb\xbf BEGINMURASEALED. abc. ENDMURASEALED.\n");
        sealed.close();
        steps->failWith.reset();
        QCoro::waitFor(step.runFile(sealed.fileName()));
        QCOMPARE(step.state(), QStringLiteral("done"));
        QCOMPARE(steps->seen.last(), QStringLiteral("BEGINMURASEALED. abc. ENDMURASEALED."));
    }

    void cleanup() {
        model.reset();
        controller.reset();
        wallet.reset();
        clock.reset();
    }
};

QTEST_GUILESS_MAIN(SendModelTest)
#include "send_model_test.moc"
