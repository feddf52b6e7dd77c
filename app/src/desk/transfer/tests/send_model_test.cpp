// The send page's model over the demonstration wallet: review, the password,
// a fee that changed before the confirm, and pairings whose check words were
// skipped.
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "amount.hpp"
#include "contact_picker.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "forwarding_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "net_views.hpp"
#include "send_model.hpp"
#include "settings/settings_globals.hpp"
#include "slate_qr.hpp"
#include "slate_step_model.hpp"
#include "transfer_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer;

namespace {

using korvo::app::desk::transfer::test::asset;

/// Answers with the fee a test sets; counts the plans.
class SetFeeEstimator : public SendEstimator {
  public:
    std::int64_t fee{800'000};
    int calls{0};
    bool fail{false};
    /// Fails as the wallet does when its coins do not cover the amount and fee.
    bool shortOfFunds{false};
    SendChoice lastChoice;
    /// The wallet's figures behind the plan: inputs, change, change outputs, locked.
    std::optional<SendEstimate> figures;
    DeskTask<SendPlan> estimate(std::int64_t amount, TxMethod, SendChoice choice) override {
        ++calls;
        lastChoice = choice;
        if (fail)
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNodeNotAnswering));
        if (shortOfFunds) {
            DeskError err = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotEnoughFunds);
            err.kind = DeskErrorKind::insufficientFunds;
            co_return std::unexpected(err);
        }
        SendEstimate e;
        if (figures) {
            e = *figures;
            e.amount = amount;
            e.fee = fee;
        }
        co_return SendPlan{amount, fee, SendOptions{}, e, figures ? 300'000 : 0};
    }
};

/// Answers each amount only when the test releases it, so answers can
/// arrive in any order.
class GatedEstimator : public QObject, public SendEstimator {
    Q_OBJECT
  public:
    DeskTask<SendPlan> estimate(std::int64_t amount, TxMethod, SendChoice) override {
        for (;;) {
            const qint64 released = co_await qCoro(this, &GatedEstimator::released);
            if (released == amount) break;
        }
        co_return SendPlan{amount, amount / 100, SendOptions{}, {}, 0};
    }
  signals:
    void released(qint64 amount);
};

/// Notes the count of running sends each time a plan's answer comes back.
class CountingEstimator : public SendEstimator {
  public:
    explicit CountingEstimator(DeskSending* s) : sending(s) {}
    DeskSending* sending;
    std::vector<int> counts;
    DeskTask<SendPlan> estimate(std::int64_t amount, TxMethod, SendChoice) override {
        const std::chrono::milliseconds pause(1);
        co_await QCoro::sleepFor(pause);
        counts.push_back(sending->value());
        co_return SendPlan{amount, 800'000, SendOptions{}, {}, 0};
    }
};

/// The port's payments whose outputs are a test's own list.
class ListedOutputs : public fakes::ForwardingPayments {
  public:
    using ForwardingPayments::ForwardingPayments;
    std::vector<Output> rows;
    DeskTask<std::vector<Output>> outputs() override { co_return rows; }
};

/// A wallet step that fails with a set message, or passes.
class FakeSteps : public SlateSteps {
  public:
    std::optional<QString> failWith;
    QStringList seen;
    DeskTask<Tx> finalizeFile(QString path) override { return step(std::move(path)); }
    DeskTask<Tx> finalizeText(QString text) override { return step(std::move(text)); }
    DeskTask<ReceivedFile> receiveFile(QString path) override { return received(std::move(path)); }
    DeskTask<ReceivedFile> receiveText(QString text) override { return received(std::move(text)); }

  private:
    DeskTask<Tx> step(QString text) {
        seen << text;
        if (failWith) co_return std::unexpected(toldAs(*failWith));
        co_return Tx{};
    }
    DeskTask<ReceivedFile> received(QString text) {
        seen << text;
        if (failWith) co_return std::unexpected(toldAs(*failWith));
        co_return ReceivedFile{Tx{}, QStringLiteral("/tmp/x.response")};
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
        auto txs = QCoro::waitFor(wallet->payments().transactions());
        return txs ? int(txs->size()) : -1;
    }
    void fillForm(const QString& to = test::kRelay, const QString& amount = QStringLiteral("1")) {
        model->setRecipient(to, true);
        model->setAmount(amount);
    }
    void changeSettings(const std::function<void(DeskSettings&)>& change) {
        DeskSettings s = controller->state().settings;
        change(s);
        QVERIFY(QCoro::waitFor(controller->saveSettings(s)));
    }
    /// Pairing switched on, and the page's pairing state has read the demonstration's pairings.
    void pairingOn() {
        changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        });
        QTRY_VERIFY(!sendPairingOf(controller.get())->records().empty());
    }
    /// A saved contact without any address, reached through a pairing in `seed`'s state.
    QString pairingOnlyContact(const QString& name, const QString& pairingId, FakePairing::Seed seed = {}) {
        Contact c;
        c.name = name;
        const auto id = QCoro::waitFor(controller->saveContact(c));
        if (!id) qFatal("contact not saved");
        wallet->pairingService().seedPaired(*id, pairingId, name, seed);
        QCoro::waitFor(sendPairingOf(controller.get())->reload());
        return *id;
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
        providers->api = MockDeskWallet::port(wallet);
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
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->fee(), QStringLiteral("0.00800000"));
        const int before = txCount();

        estimator->fee = 1'600'000;  // another send spent the outputs meanwhile
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->feeChangedText(),
                 QString::fromUtf8("The wallet’s outputs changed since this review, so the send now pays 0.0160 "
                                   "MURA instead of 0.0080 MURA. Check it and send again."));
        QCOMPARE(model->review()->fee(), QStringLiteral("0.01600000"));
        QCOMPARE(txCount(), before);

        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(!model->review()->active());
        QCOMPARE(model->outcome()->kind(), QStringLiteral("sent"));
        QCOMPARE(txCount(), before + 1);
        QCOMPARE(model->recipient(), QString());
    }

    void summaryOfThePlanAndItsHint() {
        const std::int64_t spendable = controller->spendable();
        estimator->figures = SendEstimate{0, 0, 2, 9'000'000'000, 3, 10'000'000'000};
        QCOMPARE(model->hint(), QStringLiteral("Nothing is sent until confirmed."));
        QVERIFY(!model->plan()->summaryShown());
        model->setAmount(QStringLiteral("1"));
        QTRY_VERIFY(model->plan()->summaryShown());
        QCOMPARE(model->plan()->amountText(), QStringLiteral("1.0000"));
        QVERIFY(!model->plan()->overSpendable());
        QCOMPARE(model->plan()->splitLineText(), QStringLiteral("Change split into 3 outputs (+0.0030 MURA fee)"));
        QCOMPARE(model->plan()->lockCaptionText(), QStringLiteral("2 outputs locked, 100.0000 MURA, about 6 blocks."));
        QVERIFY(!model->plan()->lockedAll());
        QCOMPARE(model->plan()->strategyLineText(), QString());  // the stored strategy
        QVERIFY(!model->plan()->balanceAfterText().isEmpty());
        // More than is spendable: the amount in the risk colour, no lock rows, no split.
        model->setAmount(localDecimal(formatMura(spendable), AppLocalizations::english()));
        QTRY_VERIFY(model->plan()->overSpendable());
        QCOMPARE(model->plan()->balanceAfterText(), QString());
        QCOMPARE(model->plan()->lockCaptionText(), QString());
        QCOMPARE(model->plan()->splitLineText(), QString());
        // A review with a recipient that is not one marks the fields.
        model->setAmount(QStringLiteral("1"));
        model->setRecipient(QStringLiteral("nobody"), false);
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
        QCOMPARE(model->hint(), QStringLiteral("Fix the fields marked in red."));
        // The review says what it locks and how the change comes back.
        model->setRecipient(test::kRelay, true);
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->plan()->reviewLocksText(),
                 QStringLiteral("100.0000 MURA in 2 outputs until the change confirms (6 blocks). ") +
                     localDecimal(displayMura(spendable - 10'000'000'000), AppLocalizations::english()) +
                     QStringLiteral(" MURA stays spendable."));
        QCOMPARE(model->plan()->reviewNote(), QStringLiteral("Change split into 3 outputs (+0.0030 MURA)."));
    }

    // The outcome has a signal of its own: edits of the form leave it quiet
    // unless they clear a failure or a sent panel.
    void theOutcomeSignalsOnlyItsOwnChanges() {
        QSignalSpy outcome(model->outcome(), &SendOutcome::changed);
        fillForm();
        model->setMessage(QStringLiteral("thanks"));
        QCoro::waitFor(model->reviewTask());
        QCOMPARE(outcome.count(), 0);
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("sent"));
        QCOMPARE(outcome.count(), 1);
        model->setAmount(QStringLiteral("2"));  // the sent panel gives way to the form
        QCOMPARE(model->outcome()->kind(), QString());
        QCOMPARE(outcome.count(), 2);
        model->setAmount(QStringLiteral("3"));
        QCOMPARE(outcome.count(), 2);
    }

    // The review has a signal of its own: its password error goes without
    // the page's other properties being asked again.
    void theReviewSignalsItsOwnChanges() {
        fillForm();
        QSignalSpy review(model->review(), &SendReview::changed);
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QVERIFY(review.count() >= 1);
        QCoro::waitFor(model->confirmTask(QString::fromLatin1(MockDeskWallet::kFailingPassword)));
        QCOMPARE(model->review()->passwordError(), QStringLiteral("Wrong password."));
        QSignalSpy page(model.get(), &SendModel::changed);
        const int before = review.count();
        model->clearPasswordError();
        QCOMPARE(model->review()->passwordError(), QString());
        QCOMPARE(review.count(), before + 1);
        QCOMPARE(page.count(), 0);
    }

    void wrongPasswordSendsNothing() {
        fillForm();
        QCoro::waitFor(model->reviewTask());
        const int before = txCount();
        QSignalSpy rejected(model.get(), &SendModel::passwordRejected);
        QCoro::waitFor(model->confirmTask(QString::fromLatin1(MockDeskWallet::kFailingPassword)));
        QCOMPARE(model->review()->passwordError(), QStringLiteral("Wrong password."));
        QVERIFY(model->review()->active());
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(txCount(), before);
        // In the user's language.
        auto de = AppLocalizations::lookup("de");
        QVERIFY(de);
        model->setL10n(de->get());
        QCoro::waitFor(model->confirmTask(QString::fromLatin1(MockDeskWallet::kFailingPassword)));
        QCOMPARE(model->review()->passwordError(), QStringLiteral("Falsches Passwort."));
        model->setL10n(nullptr);
    }

    // The close guard holds back while a confirm runs: from the re-plan
    // through the password check to the end of the send, wrong password or not.
    void theWholeConfirmCountsAsASend() {
        DeskSending sending;
        model->setSending(&sending);
        auto counting = std::make_shared<CountingEstimator>(&sending);
        model->setEstimator(counting);
        fillForm();
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QVERIFY(!counting->counts.empty());
        QCOMPARE(counting->counts.back(), 0);  // a review is not a send
        QSignalSpy changes(&sending, &DeskSending::valueChanged);
        const struct {
            const char* password;
            bool sent;
        } cases[] = {{MockDeskWallet::kFailingPassword, false}, {"secret", true}};
        for (const auto& c : cases) {
            const std::size_t before = counting->counts.size();
            QCoro::waitFor(model->confirmTask(QString::fromLatin1(c.password)));
            QCOMPARE(counting->counts.size(), before + 1);
            QCOMPARE(counting->counts.back(), 1);
            QCOMPARE(sending.value(), 0);
            QCOMPARE(model->outcome()->kind() == QStringLiteral("sent"), c.sent);
        }
        QCOMPARE(changes.count(), 4);  // up and down once per confirm
        model->setSending(nullptr);
    }

    void formErrorsShowAfterTheFirstReview() {
        model->setRecipient(QStringLiteral("not an address"));
        model->setAmount(QStringLiteral("1,234"));
        QCOMPARE(model->recipientError(), QString());
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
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

    // Coins a linked device's payment holds are named when they are what
    // the amount lacks: two of one device's outputs add up, and each device
    // is named once in the order of its first output.
    void anAmountTheHeldCoinsWouldPaySaysWhoHoldsThem() {
        auto own = std::make_shared<ListedOutputs>(wallet->payments());
        auto output = [](std::int64_t mura, std::optional<QString> by) {
            Output o;
            o.value = mura * 100'000'000;
            o.status = by ? OutputStatus::locked : OutputStatus::unspent;
            o.heldBy = std::move(by);
            return o;
        };
        own->rows = {output(3, QStringLiteral("Laptop A")), output(4, std::nullopt), output(1, QStringLiteral("Phone")),
                     output(2, QStringLiteral("Laptop A"))};
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::portWith(MockDeskWallet::port(wallet), &fakes::Overrides::payments, own);
        providers->clock = clock;
        DeskController linked(providers);
        QVERIFY(QCoro::waitFor(linked.refresh()));
        SendModel page;
        page.setController(&linked);
        page.setEstimator(estimator);
        const std::int64_t whole = linked.spendable() / 100'000'000;
        const struct {
            std::int64_t over;
            QString error;
        } cases[] = {
            {5, QStringLiteral("6 MURA is held by a payment Laptop A, Phone is making.")},
            {7, QStringLiteral("More than the available balance.")},
        };
        for (const auto& c : cases) {
            page.setRecipient(test::kRelay, true);
            page.setAmount(QString::number(whole + c.over));
            QTRY_COMPARE(page.amountError(), c.error);
        }
    }

    // An amount over the page's balance holds Review back and says why at
    // once, before any review was tried; an amount that fits lets it go.
    void reviewIsDisabledOverTheBalanceWithItsReason() {
        const QString beyond = QString::number(controller->spendable() / 100'000'000 + 5);
        fillForm(test::kRelay, beyond);
        QVERIFY(model->plan()->overSpendable());
        QVERIFY(!model->reviewable());
        QCOMPARE(model->amountError(), QStringLiteral("More than the available balance."));
        QCOMPARE(model->hint(), QStringLiteral("Fix the fields marked in red."));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
        QCOMPARE(model->outcome()->failureText(), QString());
        model->setAmount(QStringLiteral("1"));
        QVERIFY(model->reviewable());
        QCOMPARE(model->amountError(), QString());
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
    }

    // The wallet's estimate failing while Review checks the send is no
    // failed send: nothing went out, and the page tells the reason before
    // sending (the amount field when the coins do not cover it, the hint
    // otherwise), with Review held back until the amount changes.
    void aReviewsFailedEstimateIsNoFailedSend() {
        const struct {
            const char* what;
            bool shortOfFunds;
            QString amountError;
            QString hint;
            bool reviewable;
        } cases[] = {
            {"coins short", true, QStringLiteral("More than the available balance."),
             QStringLiteral("Fix the fields marked in red."), false},
            {"other failure", false, QString(), AppLocalizations::english().deskErrNodeNotAnswering(), true},
        };
        for (const auto& c : cases) {
            model->newSend();
            estimator->fail = false;
            estimator->shortOfFunds = false;
            fillForm(test::kRelay, QStringLiteral("2"));
            QTRY_VERIFY2(!model->plan()->feeText().isEmpty(), c.what);  // the page's own plan fits
            estimator->fail = !c.shortOfFunds;
            estimator->shortOfFunds = c.shortOfFunds;
            QCoro::waitFor(model->reviewTask());
            QVERIFY2(!model->review()->active(), c.what);
            QVERIFY2(!model->review()->checking(), c.what);
            QVERIFY2(model->outcome()->failureText().isEmpty(), c.what);
            QCOMPARE(model->amountError(), c.amountError);
            QCOMPARE(model->hint(), c.hint);
            QCOMPARE(model->reviewable(), c.reviewable);
            // Another amount is planned afresh and can be reviewed.
            estimator->fail = estimator->shortOfFunds = false;
            model->setAmount(QStringLiteral("1"));
            QVERIFY2(model->reviewable(), c.what);
            QCOMPARE(model->amountError(), QString());
        }
    }

    // Max after an amount the coins did not cover: the shortfall was that
    // amount's, so the field's error goes with it and Max can be reviewed.
    void maxAfterAnAmountOverTheBalanceDropsItsError() {
        const struct {
            const char* what;
            QString amount;
        } cases[] = {
            {"over the page's balance", QString::number(controller->spendable() / 100'000'000 + 5)},
            {"short in the wallet's own plan", QStringLiteral("2")},
        };
        for (const auto& c : cases) {
            model->newSend();
            estimator->shortOfFunds = true;
            fillForm(test::kRelay, c.amount);
            QTRY_VERIFY2(!model->plan()->planning(), c.what);
            QCOMPARE(model->amountError(), QStringLiteral("More than the available balance."));
            estimator->shortOfFunds = false;
            QCoro::waitFor(model->plan()->sendAllTask());
            QVERIFY2(model->plan()->sendAll(), c.what);
            QCOMPARE(model->amountError(), QString());
            QVERIFY2(model->reviewable(), c.what);
        }
    }

    void replanFailureClosesTheReview() {
        fillForm();
        QCoro::waitFor(model->reviewTask());
        estimator->fail = true;
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(!model->review()->active());
        QCOMPARE(model->outcome()->failureText(),
                 QStringLiteral("The send could not be planned again. Nothing was sent; review it again."));
        auto pl = AppLocalizations::lookup("pl");
        QVERIFY(pl);
        model->setL10n(pl->get());
        QCOMPARE(model->outcome()->failureText(),
                 QString::fromUtf8("Nie udało się ponownie zaplanować płatności. Nic nie "
                                   "wysłano; sprawdź ją ponownie."));
        model->setL10n(nullptr);
    }

    // The Link segment follows the recipient: an onion address typed while
    // another segment is chosen goes over Tor once Link is clicked, and a
    // choice drops the last failure.
    void choosingLinkForAnOnionRecipientTakesTor() {
        changeSettings([](DeskSettings& s) {
            s.payments.linkHttp = true;
            s.payments.linkTor = true;
        });
        QVERIFY(QCoro::waitFor(controller->setTor(true)));
        fillForm(test::kOnion + QStringLiteral(".onion"));
        QCOMPARE(model->method(), QStringLiteral("tor"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        estimator->fail = true;
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        estimator->fail = false;
        QVERIFY(!model->outcome()->failureText().isEmpty());
        model->setMethod(QStringLiteral("murabox"));
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QCOMPARE(model->outcome()->failureText(), QString());
        model->setMethod(QStringLiteral("http"));
        QCOMPARE(model->method(), QStringLiteral("tor"));
        // Any other recipient takes HTTP, whichever of the two was asked for.
        model->setRecipient(QStringLiteral("https://pay.example.org:3415"), true);
        model->setMethod(QStringLiteral("file"));
        model->setMethod(QStringLiteral("tor"));
        QCOMPARE(model->method(), QStringLiteral("http"));
    }

    void unverifiedPairingAsksFirst() {
        pairingOn();
        FakePairing::Seed skipped = FakePairing::Seed::in(core::PairingState::paired);
        skipped.checkSkipped = true;
        pairingOnlyContact(QStringLiteral("Ana"), QStringLiteral("pair-1"), skipped);
        pairingOnlyContact(QStringLiteral("Ben"), QStringLiteral("pair-2"));
        model->setPairing(QStringLiteral("pair-1"), QStringLiteral("Ana"), false);
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QVERIFY(model->review()->needsUnverifiedConsent());
        const int before = txCount();
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before);
        model->acceptUnverified();
        QVERIFY(!model->review()->needsUnverifiedConsent());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before + 1);
        auto txs = QCoro::waitFor(wallet->payments().transactions());
        QCOMPARE(txs->front().pairingId, std::optional<QString>(QStringLiteral("pair-1")));
        // A verified pairing sends without asking.
        model->setPairing(QStringLiteral("pair-2"), QStringLiteral("Ben"), true);
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->needsUnverifiedConsent());
    }

    void plainHttpToAnotherComputerAsksFirst() {
        changeSettings([](DeskSettings& s) { s.payments.linkHttp = true; });
        model->setMethod(QStringLiteral("http"));
        fillForm(QStringLiteral("http://192.0.2.10:3415"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->needsPlainHttpConsent());
        const int before = txCount();
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before);
        // The consent comes before the review: declining ends it, nothing sent, the form kept.
        QVERIFY(model->review()->active());
        QVERIFY(!model->review()->shown());
        model->declinePlainHttp();
        QVERIFY(!model->review()->active());
        QCOMPARE(model->recipient(), QStringLiteral("http://192.0.2.10:3415"));
        QCOMPARE(txCount(), before);
        // Asked again on the next review; agreeing opens the review, and it sends.
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->needsPlainHttpConsent());
        model->acceptPlainHttp();
        QVERIFY(model->review()->shown());
        QVERIFY(!model->reviewPlainHttp());  // typed, not from a code
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(txCount(), before + 1);
        // This computer needs no consent.
        model->setMethod(QStringLiteral("http"));
        fillForm(QStringLiteral("http://127.0.0.1:3415"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QVERIFY(!model->review()->needsPlainHttpConsent());
    }

    void pastedCodeFillsTheForm() {
        const QString code = QStringLiteral("mura:") + test::kRelay +
                             QStringLiteral("?amount=99999999999999&message=") + QString(300, 'm') +
                             QStringLiteral("&label=Shop");
        QCOMPARE(model->codes()->pasteCode(code), QStringLiteral("request"));
        QCOMPARE(model->recipient(), test::kRelay);
        QCOMPARE(model->amount(), QString());
        QVERIFY(model->codes()->codeBanner());
        QCOMPARE(model->codes()->codeLines(),
                 QStringList({QStringLiteral("The amount in this code is too large and was ignored."),
                              QStringLiteral("Part of this code was too long and was ignored.")}));
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay + QStringLiteral("?amount=2.5")),
                 QStringLiteral("request"));
        QCOMPARE(model->amount(), QStringLiteral("2.5"));
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("BEGINMURASEALED. abc")), QStringLiteral("slate"));
    }

    void codeValuesGoWithTheCode() {
        // A 300-byte message (150 letters of two bytes) is the payee's note, not the message field's.
        model->setMessage(QStringLiteral("mine"));
        const QString longNote(150, QChar(0xE9));
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay +
                                           QStringLiteral("?amount=2.5&label=Shop&message=") +
                                           QString::fromLatin1(longNote.toUtf8().toPercentEncoding())),
                 QStringLiteral("request"));
        QCOMPARE(model->message(), QStringLiteral("mine"));
        QCOMPARE(model->codes()->claimName(), QStringLiteral("Shop"));
        QCOMPARE(model->codes()->claimNote(), longNote);
        QCOMPARE(model->codes()->amountHelp(), QStringLiteral("Requested by the code"));
        model->setAmount(QStringLiteral("3"));
        QCOMPARE(model->codes()->amountHelp(), QStringLiteral("The code asked for 2.5000 MURA."));
        // Another recipient: the code goes, the amount the user changed stays.
        model->setRecipient(test::kOnion, true);
        QCOMPARE(model->amount(), QStringLiteral("3"));
        QCOMPARE(model->codes()->claimName(), QString());
        QVERIFY(!model->codes()->codeBanner());

        // A message that fits is filled; both values go with the code when untouched.
        model->setMessage(QString());
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay +
                                           QStringLiteral("?amount=2&message=caf%C3%A9")),
                 QStringLiteral("request"));
        QCOMPARE(model->amount(), QStringLiteral("2"));
        QCOMPARE(model->message(), QString::fromUtf8("café"));
        QCOMPARE(model->codes()->messageHelp(), QStringLiteral("From the code. They see it too."));
        // A second code lets the first go first: its amount was left as it was.
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay + QStringLiteral("?label=Cafe")),
                 QStringLiteral("request"));
        QCOMPARE(model->amount(), QString());
        QCOMPARE(model->message(), QString());
        QVERIFY(model->codes()->codeBanner());
        model->setRecipient(QString(), false);
        QVERIFY(!model->codes()->codeBanner());
        // A code with only an address shows no banner; a typed amount stays.
        model->setAmount(QStringLiteral("4"));
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay), QStringLiteral("request"));
        QVERIFY(!model->codes()->codeBanner());
        QCOMPARE(model->amount(), QStringLiteral("4"));
        QVERIFY(!labelBeside(QStringLiteral(" shop "), QStringLiteral("Shop")));
        QCOMPARE(labelBeside(QStringLiteral("Shop"), std::nullopt).value_or(QString()), QStringLiteral("Shop"));
    }

    // A pasted text the page cannot pay stays in the field with what it is
    // said under it at once, before any review; typing clears the message.
    void pastedTextsThatCannotBePaid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad address in a code") << QStringLiteral("mura:") + test::kKey << "message"
                                               << "The address in this code is not valid.";
        QTest::newRow("not this coin") << QStringLiteral("  mura:?amount=1 ") << "message"
                                       << "This is not a Mura address or payment code.";
        QTest::newRow("animated QR part")
            << QStringLiteral("UR:MURA-SLATE/1-3/abc") << "message"
            << QString::fromUtf8(
                   "A part of an animated QR code. Paste all its parts on Receive: under “Sign a "
                   "transaction file” for a payment to you, under “Finalize a response file” for the "
                   "response to your payment.");
        QTest::newRow("pairing link, pairing off") << QStringLiteral("mura://pair/abc") << "pairingOff"
                                                   << "";
        QTest::newRow("pairing link, pairing on") << QStringLiteral("mura://pair/abc") << "pairing"
                                                  << "";
        QTest::newRow("ordinary text") << QStringLiteral("Alice") << "unknown"
                                       << "";
    }
    void pastedTextsThatCannotBePaid() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        if (kind == QLatin1String("pairing")) {
            DeskSettings settings = controller->state().settings;
            settings.advanced = settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
            QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
            QVERIFY(controller->state().settings.advanced.pairingOn());
            model->setRecipient(test::kRelay, false);
        }
        model->setAmount(QStringLiteral("1"));
        const QString method = model->method();
        QCOMPARE(model->codes()->pasteCode(text), kind);
        QCOMPARE(model->recipientError(), error);
        if (kind == QLatin1String("message")) {
            QCOMPARE(model->recipient(), text.trimmed());
            QCOMPARE(model->method(), method);
            QCoro::waitFor(model->reviewTask());
            QVERIFY(!model->review()->active());
            model->setRecipient(test::kRelay);
            QCOMPARE(model->recipientError(), QString());
        } else if (kind == QLatin1String("unknown")) {
            QCOMPARE(model->recipient(), text);
        } else if (kind == QLatin1String("pairing")) {
            // Pairing goes on beside the form; the field keeps what it held.
            QCOMPARE(model->recipient(), test::kRelay);
        }
        QCOMPARE(model->amount(), QStringLiteral("1"));
    }

    // A pairing text, pasted or typed in one piece, goes to the shared opener
    // of pairing texts, the one the pair screen uses: every kind of pairing
    // link found in the text, the five words of a spoken invite and a
    // device-link code (which does not need pairing on). The form keeps what
    // it held. A link of no kind this wallet reads goes to the code dialog.
    void pairingTextsGoToTheSharedOpener_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pairing");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("handed");
        QTest::addColumn<QString>("code");
        const QString invite = fakePairingLink(QStringLiteral("pair"), {{"t", "inv-a"}, {"n", "Robin"}});
        const QString reply = fakePairingLink(QStringLiteral("pair-reply"), {{"t", "inv-a"}, {"n", "Robin"}});
        const QString finish = fakePairingLink(QStringLiteral("pair-confirm"), {{"t", "inv-a"}});
        const QString card = fakePairingLink(QStringLiteral("contact"), {{"c", "card-1"}, {"n", "Kim"}});
        QStringList five;
        for (int i = 0; i < 5; ++i) five << sasWordAt(i * 40).word;
        const QString words = QStringLiteral("  ") + five.join(QStringLiteral("  ")).toUpper() + QStringLiteral(" ");
        const QString device = QStringLiteral("ravideri://device-link/1/bXVyYS1wYWlyOnByaXZhdGUveA/0123456789abcdef");
        QTest::newRow("invite") << QStringLiteral("  ") + invite + QStringLiteral("\n") << true << true << "pairing"
                                << invite << "";
        QTest::newRow("invite in a message") << QStringLiteral("Pair with me: ") + invite + QStringLiteral(" (Robin)")
                                             << true << true << "pairing" << invite << "";
        QTest::newRow("reply") << reply << true << true << "pairing" << reply << "";
        QTest::newRow("finish link") << finish << true << true << "pairing" << finish << "";
        QTest::newRow("card") << card << true << true << "pairing" << card << "";
        QTest::newRow("five words") << words << true << true << "pairing" << words.trimmed() << "";
        QTest::newRow("five words, pairing off") << words << false << true << "unknown"
                                                 << ""
                                                 << "";
        QTest::newRow("four words") << QStringList(five.mid(0, 4)).join(QLatin1Char(' ')) << true << true << "unknown"
                                    << ""
                                    << "";
        QTest::newRow("device-link code") << QStringLiteral(" ") + device << true << true << "pairing" << device << "";
        QTest::newRow("device-link code, pairing off") << device << false << true << "pairing" << device << "";
        QTest::newRow("device-link code, linked devices off") << device << true << false << "message"
                                                              << ""
                                                              << "";
        QTest::newRow("a link of no kind read") << QStringLiteral("mura://pair/abc") << true << true << "pairing"
                                                << ""
                                                << "mura://pair/abc";
    }
    void pairingTextsGoToTheSharedOpener() {
        QFETCH(QString, text);
        QFETCH(bool, pairing);
        QFETCH(bool, devices);
        QFETCH(QString, kind);
        QFETCH(QString, handed);
        QFETCH(QString, code);
        if (pairing) pairingOn();
        changeSettings([devices](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(platform::AdvancedFeature::linkedDevices, devices);
        });
        QCOMPARE(controller->state().settings.advanced.linkedDevicesOn(), devices);
        fillForm();
        QSignalSpy texts(model.get(), &SendModel::pairingText);
        QSignalSpy codes(model.get(), &SendModel::pairingCode);
        QCOMPARE(model->codes()->pasteCode(text), kind);
        QCOMPARE(texts.isEmpty() ? QString() : texts.front().at(0).toString(), handed);
        QCOMPARE(int(texts.size()), handed.isEmpty() ? 0 : 1);
        QCOMPARE(codes.isEmpty() ? QString() : codes.front().at(0).toString(), code);
        if (kind == QLatin1String("pairing")) QCOMPARE(model->recipient(), test::kRelay);
        QCOMPARE(model->amount(), QStringLiteral("1"));
        // A link typed in one piece after what the field held: the same hand-off.
        if (pairingLinkKind(handed)) {
            model->setRecipient(test::kRelay + QLatin1Char(' ') + text, false);
            QCOMPARE(int(texts.size()), 2);
            QCOMPARE(texts.last().at(0).toString(), handed);
            QCOMPARE(model->recipient(), test::kRelay);
        }
    }

    // The kinds of pairing links, by the word after the scheme in any case.
    void pairingLinkKinds() {
        QCOMPARE(pairingLinkKind(QStringLiteral("see ravideri://pair/1/e30 here")), PairingLinkKind::invite);
        QCOMPARE(pairingLinkKind(QStringLiteral("RAVIDERI://PAIR-REPLY/1/e30")), PairingLinkKind::reply);
        QCOMPARE(pairingLinkKind(QStringLiteral("ravideri://pair-confirm/1/e30")), PairingLinkKind::confirm);
        QCOMPARE(pairingLinkKind(QStringLiteral("ravideri://contact/1/e30")), PairingLinkKind::card);
        QVERIFY(!pairingLinkKind(QStringLiteral("ravideri://device-link/1/e30")));
        QVERIFY(!pairingLinkKind(QStringLiteral("Robin")));
    }

    // The blocking notice offers what removes it: relay receiving while the
    // relay listener is off, a Link method while it is off; the notice goes
    // once it is on.
    void theNoticeTurnsOnWhatItLacks() {
        QVERIFY(QCoro::waitFor(controller->setMuraboxListening(false)));
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-murabox-not-on"));
        QCOMPARE(model->network()->turnOnLabel(), QStringLiteral("Turn on Murabox receiving"));
        QCoro::waitFor(model->network()->turnOnTask());
        QVERIFY(!model->network()->turningOn());
        QCOMPARE(controller->state().status->relayHealth, ServiceHealth::ok);
        QCOMPARE(model->network()->blockKey(), QString());
        QCOMPARE(model->network()->turnOnLabel(), QString());

        struct Case {
            QString method, recipient, label, hint;
            bool PaymentPrefs::*pref;
        };
        const Case cases[] = {
            {QStringLiteral("http"), QString(), QStringLiteral("Turn on Link · HTTP"),
             QString::fromUtf8("Link · HTTP is off in Settings › Transactions."), &PaymentPrefs::linkHttp},
            {QStringLiteral("tor"), test::kOnion + QStringLiteral(".onion"), QStringLiteral("Turn on Link · Tor"),
             QString::fromUtf8("Link · Tor is off in Settings › Transactions."), &PaymentPrefs::linkTor},
        };
        for (const auto& c : cases) {
            QVERIFY(!(controller->state().settings.payments.*c.pref));
            model->setRecipient(c.recipient, true);
            model->setMethod(c.method);
            QCOMPARE(model->network()->blockKey(), QStringLiteral("send-method-off"));
            QCOMPARE(model->network()->turnOnLabel(), c.label);
            // The summary's hint names the method the notice above names.
            QCOMPARE(model->hint(), c.hint);
            QCOMPARE(model->network()->blockTitle(), c.hint);
            QCoro::waitFor(model->network()->turnOnTask());
            QVERIFY(controller->state().settings.payments.*c.pref);
            QCOMPARE(model->network()->actionFailedTitle(), QString());
            QVERIFY(model->network()->blockKey() != QStringLiteral("send-method-off"));
        }
        // Nothing to turn on: the action does nothing.
        model->setMethod(QStringLiteral("file"));
        QCOMPARE(model->network()->turnOnLabel(), QString());
        const DeskSettings before = controller->state().settings;
        QCoro::waitFor(model->network()->turnOnTask());
        QCOMPARE(controller->state().settings.payments, before.payments);
    }

    // The plan's answer arrives after the edit that asked for it: a binding
    // to the plan's fee hears of it.
    void thePlanSignalsItsAnswer() {
        QSignalSpy plan(model->plan(), &SendPlanner::changed);
        fillForm();
        QTRY_VERIFY(!model->plan()->feeText().isEmpty());
        QVERIFY(!model->plan()->planning());
        const int asked = plan.count();
        QVERIFY(asked >= 2);  // planning, then the answer
        model->plan()->chooseSplit(!model->plan()->split());
        QVERIFY(plan.count() > asked);
    }

    // The network's signal follows what it reads of the page (here the
    // method), and its own actions tell the network only.
    void theNetworkSignalsWhatItReads() {
        QSignalSpy network(model->network(), &SendNetwork::changed);
        QCOMPARE(model->network()->blockKey(), QString());
        model->setMethod(QStringLiteral("http"));
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-method-off"));
        QVERIFY(network.count() >= 1);
        QSignalSpy page(model.get(), &SendModel::changed);
        const int before = network.count();
        model->network()->dismissActionFailure();
        QCOMPARE(network.count(), before + 1);
        QCOMPARE(page.count(), 0);
    }

    // An onion address while Tor is off says so and offers Tor; once Tor is
    // on (or starting) an HTTP address is said to go directly.
    void torNotesUnderTheRecipient() {
        DeskSettings settings = controller->state().settings;
        settings.payments.linkTor = true;
        settings.tor = false;
        QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
        model->setRecipient(test::kOnion + QStringLiteral(".onion"), true);
        QCOMPARE(model->method(), QStringLiteral("tor"));
        QCOMPARE(model->network()->torNote(), QStringLiteral("needs"));
        QCOMPARE(model->hint(), QStringLiteral("Turn on Tor to send to an onion address."));
        QVERIFY(model->network()->torAvailable());
        QCoro::waitFor(model->network()->turnOnTorTask());
        QVERIFY(!model->network()->torSwitching());
        QVERIFY(controller->state().settings.tor);
        QCOMPARE(model->network()->torNote(), QString());
        model->setRecipient(QStringLiteral("https://pay.example.org:3415"), true);
        QCOMPARE(model->method(), QStringLiteral("http"));
        QCOMPARE(model->network()->torNote(), QStringLiteral("clearnet"));
        // Without Tor the HTTP address says nothing more.
        QVERIFY(QCoro::waitFor(controller->setTor(false)));
        QCOMPARE(model->network()->torNote(), QString());
    }

    // Two typed characters bring up to 4 contacts in the list's order; a
    // contact's whole address shows its card instead; a suggestion used or
    // the card cleared fill or empty the field.
    void suggestionsAndThePickedContact() {
        auto names = [&] {
            QStringList out;
            for (const QVariant& v : model->form()->suggestions()) out << v.toMap().value("name").toString();
            return out;
        };
        model->setRecipient(QStringLiteral("j"), false);
        QVERIFY(model->form()->suggestions().isEmpty());
        QCOMPARE(model->form()->matchCountText(), QString());
        // Every demonstration address begins with "es": the first four of the list, unsorted.
        model->setRecipient(QStringLiteral(" ES"), false);
        QCOMPARE(names(), (QStringList{"Ana Lindqvist", "Pool payouts", "Exchange deposit", "Jonas Berg"}));
        QCOMPARE(model->form()->matchCountText(), QStringLiteral("4 contacts match"));
        model->setRecipient(QStringLiteral("jonas"), false);
        QCOMPARE(names(), QStringList{"Jonas Berg"});
        QCOMPARE(model->form()->matchCountText(), QStringLiteral("1 contact matches"));
        const QVariantMap jonas = model->form()->suggestions().front().toMap();
        QVERIFY(jonas.value("address").toString().startsWith(QStringLiteral("es5e6f")));
        QCOMPARE(jonas.value("kind").toInt(), 0);
        QVERIFY(model->form()->picked().isEmpty());

        model->form()->useSuggestion(0);
        QCOMPARE(model->recipient(), jonas.value("address").toString());
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QVERIFY(model->form()->suggestions().isEmpty());
        QCOMPARE(model->form()->picked().value("name").toString(), QStringLiteral("Jonas Berg"));
        QCOMPARE(model->form()->picked().value("address").toString(), jonas.value("address").toString());
        model->form()->useSuggestion(3);  // no such row: nothing changes
        QCOMPARE(model->recipient(), jonas.value("address").toString());

        // The card follows the typed address, whatever method it has.
        model->setRecipient(QStringLiteral(" https://pay.example.org:3415 "), false);
        QCOMPARE(model->form()->picked().value("name").toString(), QStringLiteral("Ana Lindqvist"));
        QCOMPARE(model->form()->picked().value("kind").toInt(), 1);
        QVERIFY(model->form()->suggestions().isEmpty());
        model->clearRecipient();
        QCOMPARE(model->recipient(), QString());
        QVERIFY(model->form()->picked().isEmpty());
        QCOMPARE(model->method(), QStringLiteral("murabox"));

        // Paying by file has no recipient: no suggestions, no card.
        model->setMethod(QStringLiteral("file"));
        model->setRecipient(QStringLiteral("jonas"), false);
        QVERIFY(model->form()->suggestions().isEmpty());
    }

    // The line under the amount says what still confirms, hidden with the amounts.
    void theConfirmingLineFollowsHiddenAmounts() {
        const Balance b = *controller->state().balance;
        QVERIFY(b.awaitingConfirmation > 0);
        QCOMPARE(model->form()->confirmingText(),
                 localDecimal(displayMura(b.awaitingConfirmation), AppLocalizations::english()) +
                     QStringLiteral(" MURA is still confirming and cannot be sent yet."));
        DeskSettings settings = controller->state().settings;
        settings.hideAmounts = true;
        QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
        QCOMPARE(model->form()->confirmingText(),
                 QStringLiteral("Part of the balance is still confirming and cannot be sent yet."));
    }

    // The picker lists the contacts by name, finds a search inside a name
    // or an address, and says a miss with the search as typed.
    void contactPickerFollowsTheSearch() {
        ContactPickerModel picker;
        picker.setController(controller.get());
        QVERIFY(picker.hasContacts());
        const QVariantList all = picker.rows();
        QVERIFY(all.size() >= 8);
        QStringList names;
        for (const QVariant& r : all) names << r.toMap().value("name").toString();
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        QCOMPARE(names, sorted);
        struct Case {
            QString query;
            QString first;
        };
        const Case cases[] = {
            {"  LINDQ ", "Ana Lindqvist"}, {"c2a9b7", "Ana Lindqvist"}, {"northwind", "Northwind Trading"}};
        for (const auto& c : cases) {
            picker.setQuery(c.query);
            QCOMPARE(picker.rows().value(0).toMap().value("name").toString(), c.first);
            QCOMPARE(picker.noMatchText(), QString());
        }
        picker.setQuery(QStringLiteral(" Zebra "));
        QVERIFY(picker.rows().isEmpty());
        QCOMPARE(picker.firstMatch(), QString());
        QCOMPARE(picker.noMatchText(), QStringLiteral("No contact matches \"Zebra\"."));
    }

    // A picked contact is paid at its address of a method that is on, by that method.
    void aPickedContactFillsTheRecipient() {
        DeskSettings settings = controller->state().settings;
        settings.payments.murabox = false;
        settings.payments.linkTor = true;
        QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
        Contact both;
        both.id = QStringLiteral("t1");
        both.name = QStringLiteral("Tor and relay");
        both.murabox = test::kRelay;
        both.tor = test::kOnion + QStringLiteral(".onion");
        QVERIFY(QCoro::waitFor(controller->saveContact(both)));
        model->useContact(QStringLiteral("t1"));
        QCOMPARE(model->recipient(), *both.tor);
        QCOMPARE(model->method(), QStringLiteral("tor"));
        settings.payments.linkTor = false;
        QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
        model->useContact(QStringLiteral("t1"));
        QCOMPARE(model->recipient(), test::kRelay);
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        model->useContact(QStringLiteral("nobody"));
        QCOMPARE(model->recipient(), test::kRelay);
    }

    // The field cuts only what an edit inserts; a message set as a whole is
    // kept, shows the error and holds the review back.
    void messageKeptWithinTheByteLimit() {
        const QString body(250, QLatin1Char('m'));
        const auto value = [](const QString& text, qsizetype start, qsizetype end) {
            return QVariantMap{{"text", text}, {"selectionStart", start}, {"selectionEnd", end}};
        };
        // A paste into the middle keeps the text on both sides and the room's worth of the paste.
        const QString pasted = body.left(100) + QStringLiteral("0123456789") + body.mid(100);
        QCOMPARE(model->messageEdit(value(body, 100, 100), value(pasted, 110, 110)),
                 value(body.left(100) + QStringLiteral("012345") + body.mid(100), 106, 106));
        // Within the limit an edit is kept as it is.
        QCOMPARE(model->messageEdit(value("ab", 1, 1), value("aXb", 2, 2)), value("aXb", 2, 2));

        const QString wide(300, QChar(0x00e9));
        model->setMessage(wide);
        QCOMPARE(model->message(), wide);
        QCOMPARE(model->form()->messageCounter(), QStringLiteral("600 / 256 bytes"));
        QCOMPARE(model->form()->messageError(), QStringLiteral("The message is longer than 256 bytes. Shorten it."));
        fillForm();
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
        model->setMessage(wide.left(128));
        QCOMPARE(model->form()->messageError(), QString());
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
    }

    void onlyTheNewestFeeAnswerIsShown() {
        auto gated = std::make_shared<GatedEstimator>();
        model->setEstimator(gated);
        fillForm(test::kRelay, QStringLiteral("1"));
        model->setAmount(QStringLiteral("2"));
        QVERIFY(model->plan()->planning());
        emit gated->released(200'000'000);
        QTRY_VERIFY(!model->plan()->planning());
        QCOMPARE(model->plan()->feeText(), QStringLiteral("0.0200"));
        QCOMPARE(model->plan()->totalText(), QStringLiteral("2.0200"));
        // The answer for the amount typed before arrives last and is dropped.
        emit gated->released(100'000'000);
        QTest::qWait(10);
        QCOMPARE(model->plan()->feeText(), QStringLiteral("0.0200"));
        // A cleared amount drops the plan, and a late answer does not bring it back.
        model->setAmount(QStringLiteral("3"));
        model->setAmount(QString());
        emit gated->released(300'000'000);
        QTest::qWait(10);
        QCOMPARE(model->plan()->feeText(), QString());
        QVERIFY(!model->plan()->planning());
    }

    // The send options change this send only: the choice reaches the plan,
    // sending everything overrides the strategy, and a new send starts
    // from the stored preferences again.
    void sendOptionsAreForThisSendOnly() {
        QVERIFY(QCoro::waitFor(wallet->settings().saveOutputPrefs(OutputPrefs{SelectionStrategy::all, true})));
        QCoro::waitFor(model->plan()->loadPrefsTask());
        QCOMPARE(model->plan()->defaultStrategy(), QStringLiteral("all"));
        QCOMPARE(model->plan()->strategy(), QStringLiteral("all"));
        QCOMPARE(model->plan()->advancedSubtitleText(), QString::fromUtf8("· All outputs"));

        fillForm();
        QTRY_VERIFY(!model->plan()->planning());
        model->plan()->chooseStrategy(QStringLiteral("smallest"));
        QCOMPARE(model->plan()->strategy(), QStringLiteral("smallest"));
        QCOMPARE(model->plan()->defaultStrategy(), QStringLiteral("all"));
        QTRY_VERIFY(!model->plan()->planning());
        QCOMPARE(estimator->lastChoice.strategy, std::optional(SelectionStrategy::smallest));
        model->plan()->chooseSplit(false);
        QCOMPARE(model->plan()->advancedSubtitleText(), QString::fromUtf8("· Smallest outputs, change not split"));
        QTRY_VERIFY(!model->plan()->planning());
        QCOMPARE(estimator->lastChoice, (SendChoice{SelectionStrategy::smallest, false}));
        model->plan()->chooseStrategy(QStringLiteral("random"));
        QCOMPARE(model->plan()->strategy(), QStringLiteral("smallest"));

        QCoro::waitFor(model->plan()->sendAllTask());
        QVERIFY(model->plan()->sendAll());
        QCOMPARE(model->plan()->strategy(), QStringLiteral("all"));
        QCOMPARE(model->plan()->advancedSubtitleText(), QString::fromUtf8("· All outputs, change not split"));
        model->plan()->chooseStrategy(QStringLiteral("smallest"));
        QCOMPARE(model->plan()->strategy(), QStringLiteral("all"));

        model->newSend();
        QCOMPARE(model->plan()->strategy(), QStringLiteral("all"));
        QVERIFY(model->plan()->split());
    }

    // The wallet's estimate sends with the choice over the stored preferences.
    void theChoiceReachesTheWalletsEstimate() {
        QVERIFY(QCoro::waitFor(wallet->settings().saveOutputPrefs(OutputPrefs{SelectionStrategy::all, true})));
        WalletEstimator wallets(controller.get());
        struct Case {
            SendChoice choice;
            bool spendsAll;
        };
        const Case cases[] = {
            {{}, true},
            {{SelectionStrategy::smallest, std::nullopt}, false},
            {{SelectionStrategy::smallest, false}, false},
            {{SelectionStrategy::all, false}, true},
        };
        for (const auto& c : cases) {
            const auto plan = QCoro::waitFor(wallets.estimate(100'000'000, TxMethod::murabox, c.choice));
            QVERIFY(plan);
            QCOMPARE(plan->options.sendAll, c.spendsAll);
        }
    }

    // The review names the strategy only when this send's differs from the default.
    void theReviewNamesAChosenStrategy() {
        model->setEstimator(nullptr);  // the demonstration wallet's estimate
        QCoro::waitFor(model->plan()->loadPrefsTask());
        fillForm();
        model->plan()->chooseStrategy(QStringLiteral("all"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->plan()->reviewStrategy(), QStringLiteral("All outputs, for this send"));
        model->cancelReview();
        model->plan()->chooseStrategy(QStringLiteral("smallest"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->plan()->reviewStrategy(), QString());
    }

    // The review names the way the send travels and repeats its message.
    void theReviewNamesTheWayAndTheMessage_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("via");
        QTest::newRow("relay") << "murabox" << test::kRelay << "Murabox (the recipient can be offline)";
        QTest::newRow("http") << "http"
                              << "http://127.0.0.1:3415"
                              << "Link · HTTP (their wallet must be open)";
        QTest::newRow("onion") << "http" << test::kOnion + ".onion"
                               << "Link · Tor (their wallet must be open)";
    }
    void theReviewNamesTheWayAndTheMessage() {
        QFETCH(QString, method);
        QFETCH(QString, to);
        QFETCH(QString, via);
        // The review opens only for a method that is switched on.
        DeskSettings settings = controller->state().settings;
        settings.payments.linkHttp = true;
        if (to.endsWith(QStringLiteral(".onion"))) {
            settings.payments.linkTor = true;
            settings.tor = true;
        }
        QVERIFY(QCoro::waitFor(controller->saveSettings(settings)));
        model->setMethod(method);
        fillForm(to);
        model->setMessage(QStringLiteral("  for the bikes  "));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->via(), via);
        QCOMPARE(model->review()->message(), QStringLiteral("for the bikes"));
        QVERIFY(!model->reviewPasted());
        model->cancelReview();
        QCOMPARE(model->review()->via(), QString());
    }

    void theReviewMarksAPastedCode() {
        QCOMPARE(model->codes()->pasteCode(QStringLiteral("mura:") + test::kRelay + QStringLiteral("?amount=2.5")),
                 QStringLiteral("request"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QVERIFY(model->reviewPasted());
        model->cancelReview();
        QVERIFY(!model->reviewPasted());
    }

    void theWalletsOwnEstimateFillsTheSummary() {
        model->setEstimator(nullptr);  // the demonstration wallet's estimate
        fillForm(test::kRelay, QStringLiteral("1"));
        QTRY_COMPARE(model->plan()->feeText(), QStringLiteral("0.0060"));
        QCOMPARE(model->plan()->totalText(), QStringLiteral("1.0060"));
        QVERIFY(!model->plan()->spendableAfterText().isEmpty());
        model->setAmount(QStringLiteral("99999999"));
        QTRY_VERIFY(!model->plan()->planError().isEmpty());
        QCOMPARE(model->plan()->feeText(), QString());
        QCOMPARE(model->plan()->planError(), QStringLiteral("Not enough MURA"));
    }

    void fileStepsKeepWalletFailuresApartFromUnreadableFiles() {
        auto steps = std::make_shared<FakeSteps>();
        struct Case {
            const char* what;
            bool finalize;
            std::optional<QString> failWith;
            QString title;
            QString text;
        };
        const Case cases[] = {
            {"wallet refuses", true, QStringLiteral("The slate does not belong to this wallet."),
             QStringLiteral("Finalizing failed"),
             QStringLiteral("The wallet could not finalize this file. It may belong to another transaction or be "
                            "finalized already.")},
            {"node down", true, QStringLiteral("Node not answering"), QStringLiteral("Not posted"),
             QStringLiteral(
                 "The transaction was finalized but the node did not accept it. Check the node, then try again.")},
            {"unreadable", true, QStringLiteral("File not readable"), QStringLiteral("File not readable"),
             QStringLiteral("It may be damaged, cut off or still being copied. Copy it again, or ask for it again.")},
            {"no response", true, QStringLiteral("Not a transaction file"), QStringLiteral("Not a response file"),
             QStringLiteral("Choose the response file the recipient sent back.")},
            // An internal failure is the wallet's, not an unreadable file.
            {"internal, signing", false, QStringLiteral("Something went wrong"), QStringLiteral("Signing failed"),
             QStringLiteral("The wallet could not sign this file. It may be for another wallet or already used. "
                            "Something went wrong.")},
            {"node down, signing", false, QStringLiteral("Node not answering."), QStringLiteral("Signing failed"),
             QStringLiteral("The wallet could not sign this file. It may be for another wallet or already used. Node "
                            "not answering.")},
            {"restore running", false,
             QStringLiteral("Restore not finished. Receiving and sending open when the scan of the chain ends."),
             QStringLiteral("Signing failed"),
             QStringLiteral("Restore not finished. Receiving and sending open when the scan of the chain ends.")},
            {"file no slate", false, QStringLiteral("Not a transaction file"), QStringLiteral("Not a transaction file"),
             QStringLiteral("Choose the .tx file the sender gave.")},
            {"signs", false, std::nullopt, QString(), QString()},
        };
        for (const auto& c : cases) {
            SlateStepModel step;
            step.setSteps(steps);
            step.setFinalize(c.finalize);
            steps->failWith = c.failWith;
            QCoro::waitFor(step.runFile(QStringLiteral("/some/where/file")));
            QCOMPARE(step.errorTitle(), c.title);
            QCOMPARE(step.errorText(), c.text);
            QCOMPARE(step.state(), c.failWith ? QStringLiteral("error") : QStringLiteral("done"));
            QCOMPARE(steps->seen.last(), QStringLiteral("/some/where/file"));  // the wallet reads the file
            if (!c.failWith) QCOMPARE(step.responsePath(), QStringLiteral("/tmp/x.response"));
        }
        // Pasted text that is no slate never reaches the wallet.
        SlateStepModel step;
        step.setSteps(steps);
        step.setFinalize(false);
        const auto calls = steps->seen.size();
        QCoro::waitFor(step.runText(QStringLiteral("hello"), true));
        QCOMPARE(step.errorTitle(), QStringLiteral("Not a transaction file"));
        QCOMPARE(step.errorText(), QStringLiteral("The pasted text is not a transaction. Paste the whole text the "
                                                  "sender gave, or choose their file."));
        QCOMPARE(steps->seen.size(), calls);
        steps->failWith.reset();
        QCoro::waitFor(step.runText(QString::fromUtf8("\xef\xbb\xbf BEGINMURASEALED. abc. ENDMURASEALED.\n"), true));
        QCOMPARE(step.state(), QStringLiteral("done"));
        QCOMPARE(steps->seen.last(), QStringLiteral("BEGINMURASEALED. abc. ENDMURASEALED."));
        // Another file: the result goes, and the page chooses again.
        step.again();
        QCOMPARE(step.state(), QString());
        QCOMPARE(step.responsePath(), QString());
    }

    void fileStepsOverTheDemonstrationWallet() {
        // Pay by file: the send leaves a payment waiting, the finalize posts it.
        model->setMethod(QStringLiteral("file"));
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("file"));
        QVERIFY(model->outcome()->text().endsWith(QStringLiteral(".tx")));

        SlateStepModel fin;
        fin.setController(controller.get());
        QCoro::waitFor(
            fin.runFile(QStringLiteral("/downloads/") + model->outcome()->text() + QStringLiteral(".response")));
        QCOMPARE(fin.state(), QStringLiteral("done"));
        QVERIFY(fin.txId() >= 0);
        auto txs = QCoro::waitFor(wallet->payments().transactions());
        QCOMPARE(txs->front().state, TxState::posted);
        QCOMPARE(txs->front().fallbackId, fin.txId());
        QCoro::waitFor(fin.runFile(QStringLiteral("/downloads/offline.response")));
        QCOMPARE(fin.errorKind(), QStringLiteral("notPosted"));

        SlateStepModel imp;
        imp.setController(controller.get());
        imp.setFinalize(false);
        QCoro::waitFor(imp.runFile(QStringLiteral("/downloads/payment.tx")));
        QCOMPARE(imp.state(), QStringLiteral("done"));
        // The demonstration writes no file: it names its own.
        QCOMPARE(imp.responsePath(), QStringLiteral("invoice_0042.response.slate"));
        QCOMPARE(imp.amountText(), QStringLiteral("1.5000"));
        QCoro::waitFor(imp.runFile(QStringLiteral("/downloads/damaged.tx")));
        QCOMPARE(imp.errorKind(), QStringLiteral("unreadable"));
    }

    // The demonstration opens no chooser: each step takes its fixed file.
    void theDemonstrationsFileStepsTakeFixedFiles() {
        model->setMethod(QStringLiteral("file"));
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("file"));

        SlateStepModel imp;
        imp.setController(controller.get());
        imp.setFinalize(false);
        QVERIFY(!imp.choosesFile());
        QCoro::waitFor(imp.runDemoFile());
        QCOMPARE(imp.state(), QStringLiteral("done"));
        QCOMPARE(imp.responsePath(), QStringLiteral("invoice_0042.response.slate"));

        // Only the demonstration's own files are marked as its own: a pasted
        // transaction text shows the response name the wallet answers with,
        // as the send page shows the name of the file it made.
        QCoro::waitFor(imp.runText(
            QStringLiteral(R"({"ver":"4:2","id":"0436430c-2b02-624c-2032-570501212b00","sta":"S1"})"), true));
        QCOMPARE(imp.state(), QStringLiteral("done"));
        QVERIFY(imp.responsePath().endsWith(QStringLiteral(".response")));
        QCOMPARE(imp.responsePath().size(), 8 + 9);
        QVERIFY(imp.responsePath() != QStringLiteral("invoice_0042.response.slate"));
        imp.again();
        QCoro::waitFor(imp.runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        QCOMPARE(imp.responsePath(), QStringLiteral("invoice_0042.response.slate"));

        SlateStepModel fin;
        fin.setController(controller.get());
        QVERIFY(!fin.choosesFile());
        QCoro::waitFor(fin.runDemoFile());
        QCOMPARE(fin.state(), QStringLiteral("done"));
        auto txs = QCoro::waitFor(wallet->payments().transactions());
        const auto posted =
            std::find_if(txs->begin(), txs->end(), [&](const Tx& t) { return t.fallbackId == fin.txId(); });
        QVERIFY(posted != txs->end());
        QCOMPARE(posted->state, TxState::posted);

        // Any other wallet: the system's chooser, and no fixed file.
        auto steps = std::make_shared<FakeSteps>();
        SlateStepModel real;
        real.setController(controller.get());
        real.setSteps(steps);
        QVERIFY(real.choosesFile());
        QCoro::waitFor(real.runDemoFile());
        QCOMPARE(real.state(), QString());
        QVERIFY(steps->seen.isEmpty());
    }

    void qrPartsOfAFileSendAndOfItsResponse() {
        model->setMethod(QStringLiteral("file"));
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("file"));

        SlateQrModel qr;
        qr.setController(controller.get());
        qr.setPath(model->outcome()->text());
        QCOMPARE(qr.parts(), QStringList());
        QCoro::waitFor(qr.showTask());
        QCOMPARE(qr.parts().size(), 3);
        QCOMPARE(qr.part(), qr.parts().at(0));
        QCOMPARE(qr.partLabel(), QStringLiteral("Part 1 of 3"));
        QCOMPARE(qr.allParts().split(QLatin1Char('\n')), qr.parts());
        // Frames numbered past the count mix pieces: they are not shown as text.
        const QStringList frames{QStringLiteral("UR:MURA-SLATE/1-2/AB"), QStringLiteral("ur:mura-slate/3-2/CD"),
                                 QStringLiteral("UR:MURA-SLATE/2-2/EF"), QStringLiteral("UR:MURA-SLATE/GH")};
        QCOMPARE(plainQrParts(frames), (QStringList{frames[0], frames[2], frames[3]}));
        for (int i = 0; i < 3; ++i) qr.next();
        QCOMPARE(qr.index(), 0);  // after the last frame the first
        qr.next();
        QCOMPARE(qr.partLabel(), QStringLiteral("Part 2 of 3"));
        // Another file drops the parts of the first; one that cannot be read says so.
        qr.setPath(QStringLiteral("/downloads/damaged.tx"));
        QCOMPARE(qr.parts(), QStringList());
        QCoro::waitFor(qr.showTask());
        QCOMPARE(qr.error(), QStringLiteral("The QR code could not be made from this file."));
    }

    void pastedQrPartsAreCollectedUntilTheSlateIsWhole() {
        QCoro::waitFor(wallet->payments().transactions());
        SlateQrModel qr;
        qr.setController(controller.get());
        qr.setPath(QStringLiteral("/downloads/payment.tx"));
        QCoro::waitFor(qr.showTask());
        const QStringList parts = qr.parts();
        QCOMPARE(parts.size(), 3);
        const QString otherCode = QStringLiteral("UR:MURA-SLATE/1-2/LPAHAXCSFTGHKKJL");

        SlateStepModel imp;
        imp.setController(controller.get());
        imp.setFinalize(false);
        const int before = txCount();
        struct Step {
            const char* what;
            QString pasted;
            QString progress;
            QString errorKind;
        };
        const Step steps[] = {
            {"one part, in lower case and padded", QStringLiteral("  ") + parts[1].toLower() + QStringLiteral(" \n"),
             QStringLiteral("1 of 3 parts read. Paste the other parts."), QString()},
            {"the same part again, and another", parts[1] + QStringLiteral("\r\n\r\n") + parts[2],
             QStringLiteral("2 of 3 parts read. Paste the other parts."), QString()},
            // A damaged part loses none of those held.
            {"a damaged part", QStringLiteral("ur:mura-slate/zz"),
             QStringLiteral("2 of 3 parts read. Paste the other parts."), QStringLiteral("qrUnreadable")},
            {"two codes in one paste", parts[0] + QStringLiteral("\n") + otherCode,
             QStringLiteral("2 of 3 parts read. Paste the other parts."), QStringLiteral("qrMixed")},
            // A part of another code starts that code afresh.
            {"a part of another code", otherCode, QStringLiteral("1 of 2 parts read. Paste the other parts."),
             QString()},
            {"back to the first code", parts[2] + QStringLiteral("\n") + parts[1],
             QStringLiteral("2 of 3 parts read. Paste the other parts."), QString()},
        };
        for (const auto& st : steps) {
            QCoro::waitFor(imp.runText(st.pasted, true));
            QVERIFY2(imp.qrProgress() == st.progress, st.what);
            QVERIFY2(imp.errorKind() == st.errorKind, st.what);
            QVERIFY2(imp.state() == (st.errorKind.isEmpty() ? QString() : QStringLiteral("error")), st.what);
        }
        QCOMPARE(imp.errorTitle(), QString());
        QCOMPARE(txCount(), before);  // nothing signed yet
        // A text with anything but parts in it is no QR code: it is read as slate text.
        QCoro::waitFor(imp.runText(QStringLiteral("hello\n") + parts[0], true));
        QCOMPARE(imp.errorKind(), QStringLiteral("wrongType"));
        QCOMPARE(imp.qrProgress(), QStringLiteral("2 of 3 parts read. Paste the other parts."));
        // The last part makes the slate whole: it is signed as pasted text.
        QCoro::waitFor(imp.runText(parts[0], true));
        QCOMPARE(imp.state(), QStringLiteral("done"));
        QCOMPARE(imp.qrProgress(), QString());
        // Pasted, not a file of the demonstration's own: the name it answers with.
        QVERIFY(imp.responsePath().endsWith(QStringLiteral(".response")));
        QVERIFY(imp.responsePath() != kDemoResponseFile);
        QCOMPARE(txCount(), before + 1);

        // The wallet's refusal texts, in the page's words.
        SlateStepModel fin;
        fin.setController(controller.get());
        QCoro::waitFor(fin.runText(QStringLiteral("UR:MURA-SLATE/bad"), true));
        QCOMPARE(fin.errorTitle(), QStringLiteral("QR code not readable"));
        QCOMPARE(fin.errorText(),
                 QStringLiteral("These text parts could not be read. Copy them again from the other wallet."));
        QCoro::waitFor(fin.runText(parts[0] + QStringLiteral("\n") + otherCode, true));
        QCOMPARE(fin.errorText(),
                 QStringLiteral("These parts belong to different QR codes. Paste the parts of one code only."));
    }

    // A contact with no address but a live pairing is suggested, picked and
    // paid through its pairing; with the relay method switched off the
    // payment is queued and the outcome names who it waits for.
    void aPairingOnlyContactIsPaidThroughItsPairing() {
        pairingOn();
        const QString rosa = pairingOnlyContact(QStringLiteral("Rosa Quill"), QStringLiteral("pr-rosa"));
        model->setRecipient(QStringLiteral("rosa"), false);
        QCOMPARE(model->form()->suggestions().size(), 1);
        const QVariantMap row = model->form()->suggestions().front().toMap();
        QVERIFY(row.value("pairing").toBool());
        QCOMPARE(row.value("trust").toMap().value("label").toString(), QStringLiteral("Verified"));
        QCOMPARE(row.value("address").toString(), QString::fromUtf8("Through Rosa Quill’s pairing"));
        ContactPickerModel picker;
        picker.setController(controller.get());
        picker.setQuery(QStringLiteral("rosa"));
        QCOMPARE(picker.rows().size(), 1);
        QVERIFY(picker.rows().front().toMap().value("pairing").toBool());

        model->setMethod(QStringLiteral("http"));
        model->form()->useSuggestion(0);
        QVERIFY(model->form()->pairingShown());
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QCOMPARE(model->recipient(), QString());
        QCOMPARE(model->pairingName(), QStringLiteral("Rosa Quill"));
        QCOMPARE(model->form()->pairingReadoutName(), QStringLiteral("mailbox"));
        QCOMPARE(model->form()->pairingLine1(), QString::fromUtf8("Send through Rosa Quill’s Murabox server"));
        QVERIFY(model->form()->pairingLine2().startsWith(QStringLiteral("Sealed. Delivered via ")));
        QVERIFY(!model->network()->linkEnabled());
        QCOMPARE(model->network()->linkReason(), QStringLiteral("Rosa Quill has no Link address."));
        QVERIFY(!model->queues());

        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->name(), QStringLiteral("Rosa Quill"));
        QCOMPARE(model->review()->pairingLine(), QString::fromUtf8("Through Rosa Quill’s pairing"));
        QVERIFY(model->review()->check().isEmpty());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->title(), QStringLiteral("Sent"));
        QCOMPARE(QCoro::waitFor(wallet->payments().transactions())->front().pairingId,
                 std::optional<QString>(QStringLiteral("pr-rosa")));
        model->newSend();

        // The relay method off: the paired payment waits, and says so everywhere.
        changeSettings([](DeskSettings& s) { s.payments.murabox = false; });
        // The empty form moved on to File; a pairing picked keeps it, and
        // the Murabox segment stays open to a paired contact.
        QCOMPARE(model->method(), QStringLiteral("file"));
        model->useContact(rosa);
        QCOMPARE(model->method(), QStringLiteral("file"));
        QVERIFY(model->network()->muraboxEnabled());
        model->setMethod(QStringLiteral("murabox"));
        QVERIFY(model->queues());
        QCOMPARE(model->form()->pairingReadoutName(), QStringLiteral("paused"));
        QCOMPARE(model->form()->pairingLine2(), QStringLiteral("Paused while Murabox is off"));
        QCOMPARE(model->network()->blockKey(), QString());
        QVERIFY(model->network()->canSend());
        QCOMPARE(model->reviewLabel(), QStringLiteral("Queue payment"));
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->queues());
        QCOMPARE(model->review()->confirmLabel(), QStringLiteral("Queue payment"));
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("sent"));
        QCOMPARE(model->outcome()->queuedName(), QStringLiteral("Rosa Quill"));
        QCOMPARE(model->outcome()->title(), QStringLiteral("Payment queued"));
        QCOMPARE(
            model->outcome()->body(),
            QString::fromUtf8("It goes out when Murabox is back on. Rosa Quill’s answer comes back the same way."));
        QCOMPARE(model->hint(), QStringLiteral("Queued. Enter a new amount and recipient to send again."));
        QVERIFY(!model->network()->canSend());
        model->newSend();
        QCOMPARE(model->outcome()->queuedName(), QString());

        // Clearing the card brings the field back with the next method.
        model->useContact(rosa);
        model->clearRecipient();
        QVERIFY(!model->form()->pairingShown());
        QCOMPARE(model->method(), QStringLiteral("file"));
    }

    // A paired contact whose public relay address was saved too is still paid
    // sealed through its pairing while sealing is on; sealing off, a Link
    // address, or a pairing that cannot carry payments sends to the address.
    void aPairedContactWithASavedRelayAddressIsStillPaidSealed() {
        pairingOn();
        struct Case {
            const char* name;
            QString address;
            FakePairing::Seed seed;
            bool sealed;
        };
        FakePairing::Seed off;
        off.seal = core::SealMode::off;
        FakePairing::Seed asking;
        asking.seal = core::SealMode::degraded;
        FakePairing::Seed removed = FakePairing::Seed::in(core::PairingState::keysChanged);
        const QString http = QStringLiteral("https://pay.example.net:3415");
        int n = 0;
        for (const Case& c :
             {Case{"sealing on", test::kRelay, {}, true}, Case{"sealing asks", test::kRelay, asking, true},
              Case{"sealing off", test::kRelay, off, false}, Case{"a Link address", http, {}, false},
              Case{"keys changed", test::kRelay, removed, false}}) {
            Contact k;
            k.name = QStringLiteral("Paired %1").arg(++n);
            if (c.address.startsWith(QStringLiteral("http")))
                k.http = c.address;
            else
                k.murabox = c.address;
            const auto id = QCoro::waitFor(controller->saveContact(k));
            QVERIFY(id);
            const QString pairingId = QStringLiteral("pr-%1").arg(n);
            wallet->pairingService().seedPaired(*id, pairingId, k.name, c.seed);
            QCoro::waitFor(sendPairingOf(controller.get())->reload());
            model->newSend();
            model->useContact(*id);
            QVERIFY2(model->form()->pairingShown() == c.sealed, c.name);
            QCOMPARE(model->recipient(), c.sealed ? QString() : c.address);
            if (!c.sealed) continue;
            model->setAmount(QStringLiteral("1"));
            QCoro::waitFor(model->reviewTask());
            QVERIFY2(model->review()->active(), c.name);
            QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
            QCOMPARE(model->outcome()->kind(), QStringLiteral("sent"));
            const auto sent = QCoro::waitFor(wallet->payments().transactions())->front();
            QCOMPARE(sent.pairingId, std::optional<QString>(pairingId));
            QVERIFY2(!sent.counterparty || sent.counterparty->isEmpty(), "nothing went to the public address");
        }
    }

    // The trust badge of a pairing in both forms: removal by the other side
    // wins over every live state, a pending pairing has no badge.
    void trustBadgeOfEachPairingState() {
        using core::PairingState;
        struct Case {
            PairingState state;
            bool removedByPeer;
            std::optional<QString> label, name;
            QString compact, full, tone;
        };
        const QString kit = QStringLiteral("Kit");
        const Case cases[] = {
            {PairingState::verified, false, {}, kit, "Verified", "Verified", "ok"},
            {PairingState::paired, false, {}, kit, "Paired", "Paired, not verified", "warn"},
            {PairingState::keysChanged, false, {}, kit, "Keys changed", "Keys changed", "risk"},
            {PairingState::verified, true, {}, kit, "Removed", "Removed by Kit", "risk"},
            {PairingState::keysChanged, true, QStringLiteral("Shop"), kit, "Removed", "Removed by Shop", "risk"},
            {PairingState::paired, true, QString(), {}, "Removed", "Removed", "risk"},
            {PairingState::pendingInvite, false, {}, kit, "", "", ""},
            {PairingState::pendingReply, true, {}, kit, "", "", ""},
        };
        const AppLocalizations& en = AppLocalizations::english();
        for (const auto& c : cases) {
            PairingRecord r;
            r.state = c.state;
            r.removedByPeer = c.removedByPeer;
            r.label = c.label;
            r.name = c.name;
            const QVariantMap compact = trustBadge(en, r, true);
            const QVariantMap full = trustBadge(en, r, false);
            QCOMPARE(compact.value("label").toString(), c.compact);
            QCOMPARE(full.value("label").toString(), c.full);
            QCOMPARE(compact.value("tone").toString(), c.tone);
            QCOMPARE(compact.isEmpty(), c.compact.isEmpty());
        }
    }

    // Pairings that cannot carry a payment say why, and the form refuses them.
    void aPairingThatCannotCarryThePaymentSaysWhy() {
        using core::PairingState;
        struct Case {
            PairingState state;
            bool removedByPeer;
            DeskPairNet net;
            PairingReadout readout;
        };
        const Case cases[] = {
            {PairingState::verified, false, DeskPairNet::online, PairingReadout::mailbox},
            {PairingState::paired, false, DeskPairNet::muraboxOff, PairingReadout::paused},
            {PairingState::keysChanged, false, DeskPairNet::online, PairingReadout::keysChanged},
            {PairingState::verified, true, DeskPairNet::online, PairingReadout::noSealed},
            {PairingState::keysChanged, true, DeskPairNet::online, PairingReadout::noSealed},
            {PairingState::pendingReply, false, DeskPairNet::online, PairingReadout::noSealed},
        };
        for (const auto& c : cases) {
            PairingRecord r;
            r.state = c.state;
            r.removedByPeer = c.removedByPeer;
            QCOMPARE(pairingReadout(r, c.net), c.readout);
            QCOMPARE(pairingUsable(r), c.readout == PairingReadout::mailbox || c.readout == PairingReadout::paused);
        }

        pairingOn();
        const QString id = pairingOnlyContact(QStringLiteral("Kit"), QStringLiteral("pr-kit"),
                                              FakePairing::Seed::in(PairingState::keysChanged));
        model->useContact(id);
        QVERIFY(model->form()->pairingShown());
        QCOMPARE(model->form()->pairingTrust().value("label").toString(), QStringLiteral("Keys changed"));
        QCOMPARE(model->form()->pairingTrust().value("tone").toString(), QStringLiteral("risk"));
        QCOMPARE(model->form()->pairingReadoutName(), QStringLiteral("keysChanged"));
        QCOMPARE(model->form()->pairingLine1(), QStringLiteral("Verify the contact before sending."));
        model->setAmount(QStringLiteral("1"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
        QCOMPARE(model->recipientError(), QStringLiteral("Add an address to send to."));
    }

    // The blocking notice names what holds the send, with the contact whose
    // one kind of address the switched-off method is, and its buttons.
    void theBlockingNoticeSaysWhatHoldsTheSend() {
        changeSettings([](DeskSettings& s) { s.payments.murabox = false; });
        const auto contacts = *controller->state().contacts;
        auto addressOf = [&](const char* name) {
            for (const auto& c : contacts)
                if (c.name == QLatin1String(name)) return c.murabox.value_or(QString());
            return QString();
        };
        model->setMethod(QStringLiteral("murabox"));
        model->setRecipient(addressOf("Corner coffee"), false);
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-murabox-off"));
        QCOMPARE(model->network()->blockTitle(), QString::fromUtf8("Murabox is off in Settings › Transactions."));
        QCOMPARE(model->network()->blockText(), QStringLiteral("Corner coffee has only a Murabox address."));
        QCOMPARE(model->network()->blockActions(), QStringList{QStringLiteral("settings")});
        QVERIFY(!model->network()->canSend());
        // A contact with more kinds of address could be paid another way: no such line.
        model->setRecipient(addressOf("Ana Lindqvist"), false);
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-murabox-off"));
        QCOMPARE(model->network()->blockText(), QString());

        // Tor only, Tor not on: every network method waits, file transfer still works.
        changeSettings([](DeskSettings& s) {
            s.payments.murabox = true;
            s.tor = false;
            s.advanced = s.advanced.withMode(platform::NetworkMode::torOnly);
        });
        net::NetGate::set(net::NetworkMode::torOnly);
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-net-blocked"));
        QCOMPARE(model->network()->blockTitle(), QStringLiteral("Waiting for Tor. Tor only is on in Advanced."));
        QCOMPARE(model->network()->blockText(), QStringLiteral("File Transfer still works."));
        QCOMPARE(model->network()->blockActions(), QStringList{QStringLiteral("advanced")});
        QCOMPARE(model->reviewLabel(), QStringLiteral("Waiting for Tor"));
        model->setMethod(QStringLiteral("file"));
        QCOMPARE(model->network()->blockKey(), QString());
        QVERIFY(model->network()->canSend());
        net::NetGate::set(net::NetworkMode::standard);

        // Offline with the node on the local network: a Link payment waits in
        // the pool of a node without peers.
        changeSettings([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::offline); });
        QVERIFY(QCoro::waitFor(controller->useNode(QStringLiteral("http://192.168.1.20:3413"))));
        DeskNetViews views([](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return 0; });
        views.watch(controller.get());
        model->setNetViews(&views);
        changeSettings([](DeskSettings& s) { s.payments.linkHttp = true; });
        model->setMethod(QStringLiteral("http"));
        model->setRecipient(QStringLiteral("https://pay.example.org:3415"), true);
        QCOMPARE(model->method(), QStringLiteral("http"));
        QTRY_COMPARE(model->network()->blockKey(), QStringLiteral("send-offline-no-peers"));
        QCOMPARE(model->network()->blockTitle(),
                 QStringLiteral("Your node has no peers: the payment waits in its pool until it reconnects."));
        QCOMPARE(model->network()->blockTone(), QStringLiteral("neutral"));
        QVERIFY(model->network()->canSend());
        model->setNetViews(nullptr);
    }

    // The no-peers notice in a run without views given by hand: the page
    // follows its controller's views, which ask the node on this computer
    // for its peer count while offline; the built-in node's secret is only
    // ever meant for the built-in node's own address.
    void theNoPeersNoticeReachesThePageFromTheNode() {
        for (const auto& [url, port, built] :
             std::vector<std::tuple<QString, int, bool>>{{"http://127.0.0.1:3413", 3413, true},
                                                         {"http://localhost:3413/", 3413, true},
                                                         {"http://127.0.0.1:3414", 3413, false},
                                                         {"http://192.168.1.20:3413", 3413, false},
                                                         {"https://127.0.0.1.example.org:3413", 3413, false},
                                                         {"http://127.0.0.1:3413", 0, false}})
            QVERIFY2(builtInNodeAddress(url, port) == built, qPrintable(url));

        // A node on this computer that answers its status with no connections.
        QTcpServer node;
        QVERIFY(node.listen(QHostAddress::LocalHost));
        int asked = 0;
        connect(&node, &QTcpServer::newConnection, &node, [&] {
            QTcpSocket* peer = node.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [peer, &asked] {
                if (!peer->readAll().contains("get_status")) return;
                ++asked;
                const QByteArray body = R"({"jsonrpc":"2.0","id":1,"result":{"Ok":{"protocol_version":1000,)"
                                        R"("user_agent":"MW/Mura 5.3.2","connections":0,"tip":{"height":100,)"
                                        R"("last_block_pushed":"ab","total_difficulty":5},"sync_status":"no_sync"}}})";
                peer->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
                peer->disconnectFromHost();
            });
        });
        SendModel page;
        page.setController(controller.get());
        QCOMPARE(sendNetViewsOf(controller.get()), sendNetViewsOf(controller.get()));
        changeSettings([](DeskSettings& s) {
            s.payments.linkHttp = true;
            s.advanced = s.advanced.withMode(platform::NetworkMode::offline);
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(node.serverPort());
        QVERIFY(QCoro::waitFor(controller->useNode(address)));
        page.setMethod(QStringLiteral("http"));
        page.setRecipient(QStringLiteral("https://pay.example.org:3415"), true);
        QTRY_COMPARE(page.network()->blockKey(), QStringLiteral("send-offline-no-peers"));
        QVERIFY(asked >= 1);
        // Back online nobody asks the node: the notice goes.
        changeSettings([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::standard); });
        QTRY_COMPARE(page.network()->blockKey(), QString());
    }

    // Tor only: an HTTP link is refused with its notice and never sent, also
    // when the mode is switched on while its review is open; an onion
    // address goes over Tor.
    void anHttpLinkInTorOnlyModeNeverLeavesDirectly() {
        changeSettings([](DeskSettings& s) {
            s.payments.linkHttp = true;
            s.payments.linkTor = true;
        });
        QVERIFY(QCoro::waitFor(controller->setTor(true)));
        const int before = txCount();
        fillForm(QStringLiteral("https://pay.example.org:3415"));
        QCOMPARE(model->method(), QStringLiteral("http"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());

        changeSettings([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::torOnly); });
        net::NetGate::set(net::NetworkMode::torOnly);
        QCOMPARE(model->network()->blockKey(), QStringLiteral("send-http-tor-only"));
        QVERIFY(!model->network()->canSend());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QVERIFY(!model->review()->active());
        QCOMPARE(model->outcome()->failureText(), AppLocalizations::english().sendHttpTorOnlyText());
        QCOMPARE(txCount(), before);
        // A new review does not open either.
        QCoro::waitFor(model->reviewTask());
        QVERIFY(!model->review()->active());
        QCOMPARE(model->network()->blockTitle(), QStringLiteral("Tor only is on in Advanced."));
        QCOMPARE(model->network()->blockActions(), QStringList{QStringLiteral("advanced")});

        // An onion address goes over Tor.
        model->setRecipient(test::kOnion + QStringLiteral(".onion"), true);
        QCOMPARE(model->method(), QStringLiteral("tor"));
        QVERIFY(model->network()->canSend());
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->busyText(),
                 QString::fromUtf8("Reaching their wallet over Tor… This can take a while. Keep the app open."));
        net::NetGate::set(net::NetworkMode::standard);
    }

    // The review marks the first and last six characters of the address's
    // key, and warns of a relay this app does not know.
    void theReviewMarksCheckCharactersAndUnknownRelays() {
        struct Case {
            QString address;
            std::optional<CheckCharacters> marks;
        };
        const QString key26 = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        const Case cases[] = {
            {key26 + QStringLiteral("@relay.example"),
             CheckCharacters{"abcdef", "ghijklmnopqrst", "uvwxyz", "@relay.example"}},
            {test::kOnion + QStringLiteral(".onion"),
             CheckCharacters{test::kOnion.left(6), test::kOnion.mid(6, 44), test::kOnion.right(6), ".onion"}},
            {QStringLiteral("http://192.168.1.30:3415"), std::nullopt},
            {QStringLiteral("https://abcdefghijklmnopqrstuvwxyz.example"), std::nullopt},
            {QStringLiteral("abcdefghijklmn@relay.example"), std::nullopt},  // 14: too short to mark
            {QStringLiteral("@abcdefghijklmnopqrstuvwxyz"), CheckCharacters{"@abcde", "fghijklmnopqrst", "uvwxyz", ""}},
        };
        for (const auto& c : cases) {
            const auto got = checkCharacters(c.address);
            QVERIFY2(got.has_value() == c.marks.has_value(), qPrintable(c.address));
            if (!got) continue;
            QCOMPARE(got->first, c.marks->first);
            QCOMPARE(got->middle, c.marks->middle);
            QCOMPARE(got->last, c.marks->last);
            QCOMPARE(got->tail, c.marks->tail);
        }

        fillForm(test::kKey + QStringLiteral("@relay.unknown.example:8443"));
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->unknownRelay(), QStringLiteral("relay.unknown.example:8443"));
        QCOMPARE(model->review()->check().value("first").toString(), test::kKey.left(6));
        QCOMPARE(model->review()->check().value("tail").toString(), QStringLiteral("@relay.unknown.example:8443"));
        model->cancelReview();
        // The relay in use is known.
        const QString own = controller->state().status->relay.host;
        model->setRecipient(test::kKey + QStringLiteral("@") + own, true);
        QCoro::waitFor(model->reviewTask());
        QVERIFY(model->review()->active());
        QCOMPARE(model->review()->unknownRelay(), QString());
        model->cancelReview();
    }

    // An unfinished form comes back once when the page opens again for the
    // same wallet; a contact to pay, a finished send or another wallet drop it.
    void anUnfinishedFormIsKeptOnce() {
        auto reopen = [&](const QVariant& arg = {}) {
            model->leave();
            model = std::make_unique<SendModel>();
            model->setController(controller.get());
            model->setEstimator(estimator);
            model->start(arg);
        };
        model->setMessage(QStringLiteral("for the tickets"));
        reopen();
        QCOMPARE(model->message(), QStringLiteral("for the tickets"));
        model->setMessage(QString());
        reopen();
        reopen();
        QCOMPARE(model->message(), QString());

        // Max is not kept: its amount was the balance of that moment.
        fillForm();
        QCoro::waitFor(model->plan()->sendAllTask());
        QVERIFY(model->plan()->sendAll());
        reopen();
        QCOMPARE(model->recipient(), test::kRelay);
        QCOMPARE(model->amount(), QString());

        // Opened for a contact: the kept form gives way.
        model->setAmount(QStringLiteral("2"));
        const Contact ana = controller->state().contacts->front();
        reopen(ana.id);
        QCOMPARE(model->recipient(), *ana.murabox);
        QCOMPARE(model->amount(), QString());

        // A finished send keeps nothing.
        fillForm();
        QCoro::waitFor(model->reviewTask());
        QCoro::waitFor(model->confirmTask(QStringLiteral("secret")));
        QCOMPARE(model->outcome()->kind(), QStringLiteral("sent"));
        reopen();
        QCOMPARE(model->recipient(), QString());

        // The wallet locked meanwhile: the form belongs to no wallet.
        model->setAmount(QStringLiteral("3"));
        model->leave();
        QVERIFY(QCoro::waitFor(controller->lock()));
        QVERIFY(!controller->state().account);
        QVERIFY(!SendKeeper::of(controller.get())->take());
    }

    // A method switched off under an empty form gives way to the next one;
    // the File segment shows while files are on or the relay cannot carry the
    // payment; the Tor chip follows the method's way.
    void theFormFollowsTheSwitchedMethods() {
        QCOMPARE(model->method(), QStringLiteral("murabox"));
        QVERIFY(model->network()->fileOffered());
        changeSettings([](DeskSettings& s) {
            s.payments.murabox = false;
            s.payments.linkHttp = true;
        });
        QCOMPARE(model->method(), QStringLiteral("http"));
        // A form that holds a recipient keeps its method.
        model->setMethod(QStringLiteral("file"));
        model->setMessage(QStringLiteral("x"));
        model->setRecipient(QStringLiteral("someone"), false);
        changeSettings([](DeskSettings& s) { s.payments.directFile = false; });
        QCOMPARE(model->method(), QStringLiteral("file"));
        QVERIFY(model->network()->fileOffered());
        model->setMethod(QStringLiteral("http"));
        QVERIFY(!model->network()->fileOffered());
        // The relay on but not connected: the file stays offered as the way out.
        changeSettings([](DeskSettings& s) { s.payments.murabox = true; });
        QVERIFY(QCoro::waitFor(controller->setMuraboxListening(false)));
        QVERIFY(model->network()->fileOffered());

        QCOMPARE(model->network()->torChipWay(), -1);
        model->setMethod(QStringLiteral("murabox"));
        QVERIFY(QCoro::waitFor(controller->setTor(true)));
        QCOMPARE(model->network()->torChipWay(), 1);
        QCOMPARE(model->network()->torChipLabel(), QStringLiteral("Over Tor"));
        model->setMethod(QStringLiteral("http"));
        QCOMPARE(model->network()->torChipWay(), -1);  // an HTTP link goes directly
    }

    void cleanup() {
        net::NetGate::set(net::NetworkMode::standard);
        model.reset();
        controller.reset();
        wallet.reset();
        clock.reset();
    }
};

QTEST_GUILESS_MAIN(SendModelTest)
#include "send_model_test.moc"
