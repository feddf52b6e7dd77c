// The desktop controller over the demonstration wallet with a clock driven
// by hand: live updates, locks that stay locked, writes made from the state
// after their await, the running-sends count and the wallet operations'
// own checks.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "desk_min_confirmations.hpp"
#include "desk_output_prefs.hpp"
#include "desk_start.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

void loadShippedSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    settings::setHostSettings(*host);
}

/// The demonstration wallet with counters, delays and failures a test sets.
class ProbeWallet : public MockDeskWallet {
  public:
    ProbeWallet(DeskClockPtr clock, const settings::HostSettings& host)
        : MockDeskWallet(std::move(clock), Millis(0), host) {}
    std::map<QString, int> calls;
    Millis balanceDelay{0};
    Millis sendDelay{0};
    bool failHttp{false};
    bool failRemove{false};
    bool failSend{false};
    bool failRowRead{false};
    Millis rowDelay{0};
    bool lockedOnUseNode{false};
    int failContactAt{-1};
    bool failSavePrefs{false};
    Millis prefsDelay{0};

    DeskTask<ServiceStatus> status() override {
        ++calls["status"];
        co_return co_await MockDeskWallet::status();
    }
    DeskTask<Balance> balance() override {
        ++calls["balance"];
        const DeskClockPtr deskClock = clock();
        if (balanceDelay.count()) co_await deskClock->sleep(balanceDelay);
        co_return co_await MockDeskWallet::balance();
    }
    DeskTask<std::vector<Tx>> transactions() override {
        ++calls["transactions"];
        auto listing = MockDeskWallet::transactions();
        co_return co_await listing;
    }
    DeskTask<std::optional<Tx>> transaction(TxChange which) override {
        ++calls["transaction"];
        if (failRowRead) co_return std::unexpected(DeskError::of("core busy"));
        const DeskClockPtr deskClock = clock();
        if (rowDelay.count()) co_await deskClock->sleep(rowDelay);
        auto reading = MockDeskWallet::transaction(std::move(which));
        co_return co_await reading;
    }
    DeskTask<void> setHttpListening(bool on) override {
        if (failHttp) co_return std::unexpected(DeskError::of("port 3415 is in use"));
        co_return co_await MockDeskWallet::setHttpListening(on);
    }
    DeskTask<void> removeWallet(QString id, WalletRemoval r, QString password) override {
        ++calls["removeWallet"];
        if (failRemove) co_return std::unexpected(DeskError::of("folder is busy"));
        co_return co_await MockDeskWallet::removeWallet(id, r, password);
    }
    DeskTask<bool> checkPassword(QString password) override {
        ++calls["checkPassword"];
        co_return co_await MockDeskWallet::checkPassword(password);
    }
    DeskTask<void> lock() override {
        ++calls["lock"];
        co_return co_await MockDeskWallet::lock();
    }
    DeskTask<std::vector<WalletEntry>> wallets() override {
        ++calls["wallets"];
        co_return co_await MockDeskWallet::wallets();
    }
    DeskTask<SendResult> send(SendRequest request) override {
        const DeskClockPtr deskClock = clock();
        if (sendDelay.count()) co_await deskClock->sleep(sendDelay);
        if (failSend) co_return std::unexpected(DeskError::of("relay unreachable"));
        co_return co_await MockDeskWallet::send(request);
    }
    DeskTask<void> useNode(QString url) override {
        if (lockedOnUseNode) {
            DeskError e = DeskError::of("The wallet could not reopen on that node.");
            e.kind = DeskErrorKind::locked;
            co_return std::unexpected(e);
        }
        co_return co_await MockDeskWallet::useNode(url);
    }
    DeskTask<OutputPrefs> outputPrefs() override {
        ++calls["outputPrefs"];
        const DeskClockPtr deskClock = clock();
        if (prefsDelay.count()) co_await deskClock->sleep(prefsDelay);
        co_return co_await MockDeskWallet::outputPrefs();
    }
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override {
        const DeskClockPtr deskClock = clock();
        if (prefsDelay.count()) co_await deskClock->sleep(prefsDelay);
        if (failSavePrefs) co_return std::unexpected(DeskError::of("keyring locked"));
        co_return co_await MockDeskWallet::saveOutputPrefs(prefs);
    }
    DeskTask<QString> saveContact(Contact c) override {
        if (failContactAt >= 0 && calls["saveContact"]++ == failContactAt)
            co_return std::unexpected(DeskError::of("name taken"));
        co_return co_await MockDeskWallet::saveContact(c);
    }
};

struct Devices : DeskDeviceService {
    int announced{0};
    QCoro::Task<void> beforeSend() override { co_return; }
    void announceNow() override { ++announced; }
    void sync() override {}
};

template <typename T>
T ok(DeskTask<T>&& task) {
    auto r = QCoro::waitFor(std::move(task));
    if (!r) qFatal("operation failed: %s", qPrintable(r.error().message));
    if constexpr (!std::is_void_v<T>) return *r;
}

}  // namespace

class DeskControllerTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock;
    std::shared_ptr<ProbeWallet> wallet;
    std::shared_ptr<DeskProviders> providers;
    std::unique_ptr<DeskController> controller;

    void unlockAndGoLive() {
        ok(controller->refresh());
        QCoro::waitFor(controller->startLive());
        wallet->calls.clear();
    }

  private slots:
    void initTestCase() { loadShippedSettings(); }

    void init() {
        // After the canned history, so new payments come first.
        clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        wallet = std::make_shared<ProbeWallet>(clock, *settings::hostSettings());
        providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
    }

    void refreshFillsTheStateInOneStep() {
        QVERIFY(!controller->unlocked());
        QCOMPARE(controller->minConfirmations(), 6);
        int changes = 0;
        connect(controller.get(), &DeskController::stateChanged, [&] { ++changes; });
        ok(controller->refresh());
        QCOMPARE(changes, 1);
        const DeskState& s = controller->state();
        QVERIFY(s.account && s.balance && s.txs && s.contacts && s.status && s.nodes && s.muraboxes && s.wallets);
        // 34 canned payments and the two issued requests that have no payment of their own.
        QCOMPARE(s.txs->size(), std::size_t(36));
        QCOMPARE(s.pendingFiles(), 1);  // the file send 38 waits for its answer
        QCOMPARE(controller->walletName(), QStringLiteral("Main wallet"));
    }

    void changeSignalsGiveAStatusReadEachAndOneQuietReload() {
        unlockAndGoLive();
        for (int i = 0; i < 5; ++i) {
            emit wallet->changes();
            clock->advance(100ms);
        }
        QCOMPARE(wallet->calls["status"], 5);
        QCOMPARE(wallet->calls["balance"], 0);
        clock->advance(299ms);  // 399 ms after the fifth signal
        QCOMPARE(wallet->calls["balance"], 0);
        clock->advance(1ms);
        QCOMPARE(wallet->calls["balance"], 1);
        QCOMPARE(wallet->calls["transactions"], 1);
        QCOMPARE(wallet->calls["status"], 6);  // the quiet reload reads it too
        clock->advance(4000ms);
        QCOMPARE(wallet->calls["balance"], 1);
    }

    void aPaymentsChangeReadsThatRowAloneAndUpdatesItInPlace() {
        unlockAndGoLive();
        const std::vector<Tx> before = *controller->state().txs;
        // A payment of the wallet's own (with a local id) in the list's middle.
        std::size_t at = 3;
        while (before.at(at).fallbackId <= 0) ++at;
        const Tx& target = before.at(at);
        // The ledger changes behind the controller's back, then tells it.
        ok(wallet->MockDeskWallet::setTxLabel(target.key(), QStringLiteral("Rent")));
        std::vector<std::optional<QString>> told;
        connect(controller.get(), &DeskController::stateChanged, [&] { told.push_back(controller->changedRow()); });
        emit wallet->transactionChanged(TxChange{std::nullopt, target.key(), std::nullopt});
        clock->advance(1s);
        QCOMPARE(wallet->calls["transaction"], 1);
        QCOMPARE(wallet->calls["transactions"], 0);
        QCOMPARE(wallet->calls["balance"], 0);
        QCOMPARE(told.size(), std::size_t(1));
        QCOMPARE(told.front(), std::optional<QString>(target.key()));
        QVERIFY(!controller->changedRow());
        const std::vector<Tx>& after = *controller->state().txs;
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[at].labelText(), std::optional<QString>(QStringLiteral("Rent")));
        for (std::size_t i = 0; i < after.size(); ++i)
            if (i != at) QVERIFY(after[i] == before[i]);
        // The same again changes nothing and tells nothing.
        emit wallet->transactionChanged(TxChange{target.fallbackId, std::nullopt, std::nullopt});
        clock->advance(1s);
        QCOMPARE(wallet->calls["transaction"], 2);
        QCOMPARE(told.size(), std::size_t(1));
    }

    void aRowThatCannotBeReadAloneComesWithTheList() {
        unlockAndGoLive();
        wallet->failRowRead = true;
        emit wallet->transactionChanged(TxChange{std::int64_t(40), std::nullopt, std::nullopt});
        clock->advance(1s);
        QCOMPARE(wallet->calls["transaction"], 1);
        QCOMPARE(wallet->calls["transactions"], 1);
        QCOMPARE(wallet->calls["balance"], 1);
    }

    void aBurstOfPaymentChangesReadsTheListOnce() {
        unlockAndGoLive();
        wallet->rowDelay = 1s;
        for (int id = 1; id <= 40; ++id)
            emit wallet->transactionChanged(TxChange{std::int64_t(id), std::nullopt, std::nullopt});
        clock->advance(2s);
        QCOMPARE(wallet->calls["transaction"], 1);  // the first, read before the burst was seen
        QCOMPARE(wallet->calls["transactions"], 1);
        // Without a burst each payment is read alone, once while it waits
        // however often it is told; told while its read runs, once more.
        wallet->calls.clear();
        for (int i = 0; i < 3; ++i) {
            emit wallet->transactionChanged(TxChange{std::int64_t(40), std::nullopt, std::nullopt});
            emit wallet->transactionChanged(TxChange{std::int64_t(39), std::nullopt, std::nullopt});
        }
        clock->advance(3s);
        QCOMPARE(wallet->calls["transaction"], 3);  // 40, 39, and 40 told again during its read
        QCOMPARE(wallet->calls["transactions"], 0);
    }

    void eachTypedChangeReadsItsSliceAlone_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("balance");
        QTest::addColumn<int>("status");
        QTest::newRow("balance") << "balance" << 1 << 0;
        QTest::newRow("node") << "node" << 0 << 1;
        QTest::newRow("listeners") << "listeners" << 0 << 1;
        QTest::newRow("invoices") << "invoices" << 0 << 0;
    }
    void eachTypedChangeReadsItsSliceAlone() {
        QFETCH(QString, signal);
        QFETCH(int, balance);
        QFETCH(int, status);
        unlockAndGoLive();
        const std::vector<Tx> rows = *controller->state().txs;
        if (signal == QLatin1String("balance")) emit wallet->balanceChanged();
        if (signal == QLatin1String("node")) emit wallet->nodeStatusChanged();
        if (signal == QLatin1String("listeners")) emit wallet->listenersChanged();
        if (signal == QLatin1String("invoices")) emit wallet->invoicesChanged();
        clock->advance(1s);
        QCOMPARE(wallet->calls["balance"], balance);
        QCOMPARE(wallet->calls["status"], status);
        QCOMPARE(wallet->calls["transactions"], 0);
        QCOMPARE(wallet->calls["transaction"], 0);
        QVERIFY(*controller->state().txs == rows);
    }

    void aBalanceChangedDuringItsReadIsReadOnceMore() {
        unlockAndGoLive();
        wallet->balanceDelay = 1s;
        for (int i = 0; i < 5; ++i) emit wallet->balanceChanged();
        clock->advance(1s);
        clock->advance(1s);
        clock->advance(1s);
        QCOMPARE(wallet->calls["balance"], 2);
        QVERIFY(controller->state().balance);
    }

    void aSendPlacesItsRowAndReadsOnlyTheBalance() {
        ok(controller->refresh());
        wallet->calls.clear();
        const std::size_t before = controller->state().txs->size();
        SendRequest req;
        req.amount = 100'000'000;
        req.address = QStringLiteral("es1234@relay.example");
        auto sent = ok(controller->send(req));
        const auto* done = std::get_if<SendDone>(&sent);
        QVERIFY(done);
        QCOMPARE(wallet->calls["transactions"], 0);
        QCOMPARE(wallet->calls["transaction"], 0);
        QCOMPARE(wallet->calls["balance"], 1);
        QCOMPARE(controller->state().txs->size(), before + 1);
        QVERIFY(controller->state().txs->front() == done->tx);
    }

    void theStatusIsPolledEveryFiveSecondsWhileLive() {
        unlockAndGoLive();
        clock->advance(15s);
        QCOMPARE(wallet->calls["status"], 3);
        ok(controller->lock());
        clock->advance(15s);
        QCOMPARE(wallet->calls["status"], 3);
        emit wallet->changes();
        clock->advance(1s);
        QCOMPARE(wallet->calls["status"], 3);
    }

    void aLockDuringAPendingReloadStaysLocked() {
        unlockAndGoLive();
        wallet->balanceDelay = 1s;
        emit wallet->changes();
        clock->advance(400ms);  // the quiet reload now waits for the balance
        QCOMPARE(wallet->calls["balance"], 1);
        ok(controller->lock());
        QVERIFY(!controller->state().balance && !controller->state().txs && !controller->state().account);
        clock->advance(2s);
        QVERIFY(!controller->state().balance);
        QVERIFY(!controller->state().txs);
        QVERIFY(controller->state().nodes);  // the server lists stay
        QCOMPARE(controller->state().session, 0);
    }

    void lateResultsNeverReachTheNextLivePeriod() {
        unlockAndGoLive();
        wallet->balanceDelay = 1s;
        emit wallet->changes();
        clock->advance(400ms);
        ok(controller->lock());
        // Unlocked again before the old reload's balance arrives.
        wallet->balanceDelay = 0ms;
        QCoro::waitFor(controller->startLive());
        QVERIFY(controller->live());
        clock->advance(1s);
        QVERIFY(!controller->state().balance);  // the old reload wrote nothing
        QVERIFY(!controller->state().txs);
    }

    void writesKeepWhatOthersSetDuringTheirAwait() {
        ok(controller->refresh());
        wallet->balanceDelay = 1s;
        bool done = false;
        controller->setMinConfirmations(3).then([&](auto r) { done = r.has_value(); });
        // While it waits for the balance, a settings change lands.
        DeskSettings s = controller->state().settings;
        s.scale = 125;
        ok(controller->saveSettings(s));
        clock->advance(1s);
        QVERIFY(done);
        QCOMPARE(controller->state().settings.scale, 125);
        QCOMPARE(controller->state().balance->minConfirmations, 3);
    }

    void aSeenFlagSurvivesAStaleSave() {
        DeskSettings stale = controller->state().settings;
        controller->holdTourSeen();
        ok(controller->saveSettings(stale));
        QVERIFY(controller->state().settings.tourSeen);
        auto api = QCoro::waitFor(wallet->settings());
        QVERIFY(api->tourSeen);
    }

    void removingTheOpenWallet() {
        ok(controller->refresh());
        auto empty = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove, QString()));
        QVERIFY(!empty);
        QCOMPARE(empty.error().message, QStringLiteral("Enter the password"));
        QCOMPARE(wallet->calls["removeWallet"] + wallet->calls["checkPassword"], 0);
        auto wrong = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove,
                                                             QString(MockDeskWallet::kFailingPassword)));
        QVERIFY(!wrong && wrong.error().kind == DeskErrorKind::wrongPassword);
        QCOMPARE(wrong.error().message, QStringLiteral("Wrong password"));
        QCOMPARE(wallet->calls["removeWallet"], 0);
        QVERIFY(controller->unlocked());

        wallet->failRemove = true;
        auto failed = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove, "secret pass"));
        QVERIFY(!failed);
        QCOMPARE(failed.error().message, QStringLiteral("folder is busy"));
        QCOMPARE(wallet->calls["lock"], 1);
        QCOMPARE(wallet->calls["wallets"], 2);  // refresh, then the reload after the failure
        QVERIFY(!controller->unlocked());
        QVERIFY(controller->state().wallets);
    }

    void anHttpListenerThatCannotStartLeavesTheSettingsAsBefore() {
        ok(controller->refresh());
        const DeskSettings before = controller->state().settings;
        wallet->failHttp = true;
        auto r = QCoro::waitFor(controller->setHttp(true));
        QVERIFY(!r);
        QCOMPARE(controller->state().settings, before);
        QCOMPARE(*QCoro::waitFor(wallet->settings()), before);
        wallet->failHttp = false;
        ok(controller->setHttp(true));
        QVERIFY(controller->state().settings.payments.linkHttp && controller->state().settings.directHttp);
    }

    void sendsAreCountedWhileTheyRun() {
        ok(controller->refresh());
        auto devices = std::make_shared<Devices>();
        providers->deviceHandle->service = devices;
        wallet->sendDelay = 1s;
        SendRequest req;
        req.amount = 100'000'000;
        req.address = QStringLiteral("es1234@relay.example");
        int finished = 0;
        controller->send(req).then([&](auto r) { finished += r.has_value(); });
        controller->send(req).then([&](auto r) { finished += r.has_value(); });
        QCOMPARE(controller->sending(), 2);
        clock->advance(1s);
        QCOMPARE(finished, 2);
        QCOMPARE(controller->sending(), 0);
        QCOMPARE(devices->announced, 2);
        QCOMPARE(controller->state().txs->front().fallbackId, std::int64_t(41));

        wallet->failSend = true;
        bool failed = false;
        controller->send(req).then([&](auto r) { failed = !r.has_value(); });
        QCOMPARE(controller->sending(), 1);
        clock->advance(1s);
        QVERIFY(failed);
        QCOMPARE(controller->sending(), 0);
        QCOMPARE(devices->announced, 2);
    }

    void aFailedReopenClosesTheWallet() {
        unlockAndGoLive();
        QString closedWith;
        connect(providers->closed.get(), &DeskClosed::valueChanged,
                [&] { closedWith = providers->closed->value().value_or(QString()); });
        ok(controller->useNode("https://node.example.org"));
        QCOMPARE(controller->state().session, 1);
        wallet->lockedOnUseNode = true;
        auto r = QCoro::waitFor(controller->useNode("https://other.example.org"));
        QVERIFY(!r && r.error().kind == DeskErrorKind::locked);
        QVERIFY(!controller->live());
        QVERIFY(!controller->unlocked());
        QCOMPARE(closedWith, QStringLiteral("The wallet could not reopen on that node."));
    }

    void theDemonstrationIsChosenAtStart() {
        QProcessEnvironment none;
        QProcessEnvironment demo;
        demo.insert("KORVO_DEMO", "1");
        QCOMPARE(deskBackendFrom({"wallet_app"}, none), DeskBackend::real);
        QCOMPARE(deskBackendFrom({"wallet_app", "--demo"}, none), DeskBackend::demo);
        QCOMPARE(deskBackendFrom({"--demo"}, none), DeskBackend::real);  // the program's own name
        QCOMPARE(deskBackendFrom({"wallet_app"}, demo), DeskBackend::demo);
        auto providers = demoDeskProviders(clock);
        QVERIFY(providers.has_value());
        QVERIFY(!(*providers)->store);
        DeskController demoController(*providers);
        bool refreshed = false;
        demoController.refresh().then([&](auto r) { refreshed = r.has_value(); });
        clock->advance(5s);  // the demonstration's simulated waits
        QVERIFY(refreshed);
        QCOMPARE(demoController.state().txs->size(), std::size_t(36));
        settings::resetHostSettings();
        QVERIFY(!demoDeskProviders(clock).has_value());
        loadShippedSettings();
    }

    void contactsSavedBeforeAFailureStayShown() {
        ok(controller->refresh());
        ok(controller->refresh());  // reading twice gives the same book
        const auto before = controller->state().contacts->size();
        wallet->failContactAt = 1;
        std::vector<Contact> list{Contact::make("", "First", Contact::Fields{}),
                                  Contact::make("", "Second", Contact::Fields{}),
                                  Contact::make("", "Third", Contact::Fields{})};
        auto r = QCoro::waitFor(controller->saveContacts(list));
        QVERIFY(!r);
        QCOMPARE(r.error().message, QStringLiteral("name taken"));
        QCOMPARE(QCoro::waitFor(wallet->contacts())->size(), before + 1);
        QCOMPARE(controller->state().contacts->size(), before + 1);
    }

    void theOutputPreferencesFollowTheOpenWalletAndShowASaveAtOnce() {
        DeskOutputPrefs prefs(controller.get());
        int changes = 0;
        connect(&prefs, &DeskOutputPrefs::changed, &prefs, [&changes] { ++changes; });
        QVERIFY(!prefs.value());
        QCOMPARE(wallet->calls["outputPrefs"], 0);  // nothing is read while locked
        ok(controller->refresh());
        QCoro::waitFor(prefs.load());
        QVERIFY(prefs.value());
        QCOMPARE(prefs.value()->strategy, SelectionStrategy::smallest);
        QCOMPARE(changes, 1);

        // A save shows at once, before the wallet answers.
        wallet->prefsDelay = 100ms;
        OutputPrefs all{SelectionStrategy::all, false};
        bool saved = false;
        prefs.save(all).then([&saved](DeskResult<void> r) { saved = bool(r); });
        QCOMPARE(*prefs.value(), all);
        QVERIFY(!saved);
        clock->advance(100ms);
        QVERIFY(saved);
        QCOMPARE(ok(wallet->MockDeskWallet::outputPrefs()), all);

        // A failed save brings back what was shown and reaches the caller.
        wallet->failSavePrefs = true;
        std::optional<DeskResult<void>> failed;
        prefs.save(OutputPrefs{SelectionStrategy::smallest, true}).then([&failed](DeskResult<void> r) { failed = r; });
        clock->advance(100ms);
        QVERIFY(failed && !*failed);
        QCOMPARE(*prefs.value(), all);

        // A read started before a save never overwrites it.
        wallet->failSavePrefs = false;
        prefs.load().then([] {});
        OutputPrefs again{SelectionStrategy::smallest, false};
        prefs.save(again).then([](DeskResult<void>) {});
        clock->advance(100ms);
        QCOMPARE(*prefs.value(), again);

        // Locked: nothing of the wallet stays shown.
        ok(controller->lock());
        QVERIFY(!prefs.value());
    }

    void theMinimumConfirmationsSettingShowsAtOnceAndComesBackWhenRefused() {
        DeskMinConfirmationsSetting setting(controller.get());
        QVERIFY(!setting.value());
        ok(controller->refresh());
        QCOMPARE(setting.value(), std::optional<int>(6));
        std::vector<int> shown;
        connect(&setting, &DeskMinConfirmationsSetting::changed, &setting,
                [&] { shown.push_back(setting.value().value_or(-1)); });
        ok(setting.set(3));
        QCOMPARE(setting.value(), std::optional<int>(3));
        QCOMPARE(controller->minConfirmations(), 3);
        auto refused = QCoro::waitFor(setting.set(31));
        QVERIFY(!refused);
        QCOMPARE(refused.error().message, QStringLiteral("Minimum confirmations must be 1–30"));
        QCOMPARE(setting.value(), std::optional<int>(3));
        QCOMPARE(shown, (std::vector<int>{3, 31, 3}));
        ok(controller->lock());
        QVERIFY(!setting.value());
    }
};

QTEST_GUILESS_MAIN(DeskControllerTest)
#include "desk_controller_test.moc"
