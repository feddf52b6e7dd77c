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
#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

// The folder comes from the compile-time definition KORVO_APP_ASSETS, so the tests find the files
// whatever the working directory is. qFatal ends the whole test program, so callers never have to
// handle an empty text from a missing file.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

// The app config has to be read first because HostSettings::fromText takes it as its second
// argument. The result goes into process-wide state, so a test that resets the host settings has
// to call this again before the next init(), which dereferences them.
void loadShippedSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    settings::setHostSettings(*host);
}

/// Counters, delays and failures a test sets, shared by the capabilities
/// that stand in front of the demonstration's.
struct Probe {
    // The sleeping overrides wait on this clock. It is read only when the matching delay is not
    // zero, but init() sets it for each test so that a test can set a delay at any moment.
    DeskClockPtr clock;
    // Counts attempts by method name, including those that then fail or are still waiting. Looking
    // up a name with [] creates it with 0, so a method that was never called compares equal to 0,
    // and so does a misspelt name.
    std::map<QString, int> calls;
    // Zero means no sleep at all: the call goes straight on, and ok() can finish it without the
    // clock being moved. A delay is read when the call starts, so a later change does not shorten
    // a wait already under way.
    Millis balanceDelay{0};
    Millis sendDelay{0};
    bool failHttp{false};
    bool failRemove{false};
    /// The wallet refuses a lock with this and stays open.
    std::optional<DeskError> failLock;
    bool failSend{false};
    bool failRowRead{false};
    Millis rowDelay{0};
    /// A node change fails with the wallet closed, for this reason.
    std::optional<DeskError> lockedOnUseNode;
    // The zero-based number of the saveContact call that is refused; a negative value refuses
    // none. It is compared with a count that runs only while this is not negative.
    int failContactAt{-1};
    bool failSavePrefs{false};
    Millis prefsDelay{0};
};
using ProbePtr = std::shared_ptr<Probe>;

// Like the other Probe classes, this one overrides only the calls a test has to count, delay or
// refuse, and passes them on to the demonstration's capability. The Probe is shared with the test,
// so a field set in the middle of a test holds from the next call on.
class ProbeWallets : public fakes::ForwardingWallets {
  public:
    ProbeWallets(WalletsApi& to, ProbePtr p) : ForwardingWallets(to), p_(std::move(p)) {}
    DeskTask<void> removeWallet(QString id, WalletRemoval r, QString password) override {
        ++p_->calls["removeWallet"];
        if (p_->failRemove) co_return std::unexpected(toldAs("folder is busy"));
        auto removing = ForwardingWallets::removeWallet(id, r, password);
        co_return co_await removing;
    }
    DeskTask<bool> checkPassword(QString password) override {
        ++p_->calls["checkPassword"];
        auto checking = ForwardingWallets::checkPassword(password);
        co_return co_await checking;
    }
    DeskTask<void> lock() override {
        ++p_->calls["lock"];
        // The refusal comes before the forwarded call, so the demonstration's wallet is not
        // locked. The error is copied and stays set, so each later lock is refused too until the
        // test resets it.
        if (p_->failLock) co_return std::unexpected(*p_->failLock);
        auto locking = ForwardingWallets::lock();
        co_return co_await locking;
    }
    DeskTask<std::vector<WalletEntry>> wallets() override {
        ++p_->calls["wallets"];
        auto listing = ForwardingWallets::wallets();
        co_return co_await listing;
    }

  private:
    ProbePtr p_;
};

class ProbePayments : public fakes::ForwardingPayments {
  public:
    ProbePayments(PaymentsApi& to, ProbePtr p) : ForwardingPayments(to), p_(std::move(p)) {}
    DeskTask<Balance> balance() override {
        ++p_->calls["balance"];
        // The coroutine's own copy of the shared pointer keeps the clock alive for as long as this
        // call is suspended on it.
        const DeskClockPtr deskClock = p_->clock;
        if (p_->balanceDelay.count()) co_await deskClock->sleep(p_->balanceDelay);
        auto reading = ForwardingPayments::balance();
        co_return co_await reading;
    }
    DeskTask<std::vector<Tx>> transactions() override {
        ++p_->calls["transactions"];
        auto listing = ForwardingPayments::transactions();
        co_return co_await listing;
    }
    DeskTask<std::optional<Tx>> transaction(TxChange which) override {
        ++p_->calls["transaction"];
        // The failure is checked before the delay, so a refused row read answers at once even when
        // rowDelay is set.
        if (p_->failRowRead) co_return std::unexpected(toldAs("core busy"));
        const DeskClockPtr deskClock = p_->clock;
        if (p_->rowDelay.count()) co_await deskClock->sleep(p_->rowDelay);
        auto reading = ForwardingPayments::transaction(std::move(which));
        co_return co_await reading;
    }
    DeskTask<SendResult> send(SendRequest request) override {
        const DeskClockPtr deskClock = p_->clock;
        if (p_->sendDelay.count()) co_await deskClock->sleep(p_->sendDelay);
        // Checked after the sleep, unlike the refusal of a row read: a send that is going to fail
        // still runs for sendDelay first, which lets a test see it counted as running before it
        // fails.
        if (p_->failSend) co_return std::unexpected(toldAs("relay unreachable"));
        auto sending = ForwardingPayments::send(request);
        co_return co_await sending;
    }

  private:
    ProbePtr p_;
};

class ProbeReceiving : public fakes::ForwardingReceiving {
  public:
    ProbeReceiving(ReceivingApi& to, ProbePtr p) : ForwardingReceiving(to), p_(std::move(p)) {}
    DeskTask<void> setHttpListening(bool on) override {
        if (p_->failHttp) co_return std::unexpected(toldAs("port 3415 is in use"));
        auto switching = ForwardingReceiving::setHttpListening(on);
        co_return co_await switching;
    }

  private:
    ProbePtr p_;
};

class ProbeNodes : public fakes::ForwardingNodes {
  public:
    ProbeNodes(NodesApi& to, ProbePtr p) : ForwardingNodes(to), p_(std::move(p)) {}
    DeskTask<ServiceStatus> status() override {
        ++p_->calls["status"];
        auto reading = ForwardingNodes::status();
        co_return co_await reading;
    }
    DeskTask<void> useNode(QString url) override {
        // The demonstration never hears of the refused change, so its own node and wallet stay as
        // they were. What the test then sees closed is the controller's doing, in answer to the
        // error.
        if (p_->lockedOnUseNode) co_return std::unexpected(*p_->lockedOnUseNode);
        auto using_ = ForwardingNodes::useNode(url);
        co_return co_await using_;
    }

  private:
    ProbePtr p_;
};

class ProbeSettings : public fakes::ForwardingSettings {
  public:
    ProbeSettings(SettingsApi& to, ProbePtr p) : ForwardingSettings(to), p_(std::move(p)) {}
    DeskTask<OutputPrefs> outputPrefs() override {
        ++p_->calls["outputPrefs"];
        const DeskClockPtr deskClock = p_->clock;
        if (p_->prefsDelay.count()) co_await deskClock->sleep(p_->prefsDelay);
        auto reading = ForwardingSettings::outputPrefs();
        co_return co_await reading;
    }
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override {
        const DeskClockPtr deskClock = p_->clock;
        // Loads and saves share this delay, so a load and a save started at the same moment come
        // due in the same advance of the clock. A refused save waits as well, leaving time to look
        // at what is shown before the refusal arrives.
        if (p_->prefsDelay.count()) co_await deskClock->sleep(p_->prefsDelay);
        if (p_->failSavePrefs) co_return std::unexpected(toldAs("keyring locked"));
        auto saving = ForwardingSettings::saveOutputPrefs(prefs);
        co_return co_await saving;
    }

  private:
    ProbePtr p_;
};

class ProbeContacts : public fakes::ForwardingContacts {
  public:
    ProbeContacts(ContactsApi& to, ProbePtr p) : ForwardingContacts(to), p_(std::move(p)) {}
    DeskTask<QString> saveContact(Contact c) override {
        // The count is raised only while a failure is asked for, because && stops at a negative
        // failContactAt. With failContactAt = 1, the first call compares 0 and is saved, the
        // second compares 1 and is refused, and a third would compare 2 and go through.
        if (p_->failContactAt >= 0 && p_->calls["saveContact"]++ == p_->failContactAt)
            co_return std::unexpected(toldAs("name taken"));
        auto saving = ForwardingContacts::saveContact(c);
        co_return co_await saving;
    }

  private:
    ProbePtr p_;
};

/// The demonstration's port with the probe's capabilities in front of its own.
DeskWalletApiPtr probedPort(const DeskWalletApiPtr& demo, const ProbePtr& probe) {
    // Starts from the demonstration's own capabilities and replaces six of them; the rest stay as
    // they are. The slots hold plain addresses, so each wrapper goes through kept() together with
    // its shared pointer, and the wrapped capabilities belong to demo, which has to outlive the
    // calls. Tests that call demo directly pass by the probe: those calls are neither counted,
    // delayed nor refused.
    auto own = fakes::overridesOf(demo);
    own.wallets = &fakes::kept(own, std::make_shared<ProbeWallets>(demo->wallets, probe));
    own.payments = &fakes::kept(own, std::make_shared<ProbePayments>(demo->payments, probe));
    own.receiving = &fakes::kept(own, std::make_shared<ProbeReceiving>(demo->receiving, probe));
    own.nodes = &fakes::kept(own, std::make_shared<ProbeNodes>(demo->nodes, probe));
    own.settings = &fakes::kept(own, std::make_shared<ProbeSettings>(demo->settings, probe));
    own.contacts = &fakes::kept(own, std::make_shared<ProbeContacts>(demo->contacts, probe));
    return fakes::fakePort(std::move(own));
}

/// The settings file's status-site choice, kept in memory.
struct FileStatusSite : DeskHostSettings {
    bool on{false};
    std::vector<bool> written;
    bool statusSite() const override { return on; }
    // The value is stored before the signal goes out, so a slot that asks statusSite() gets the
    // new choice. Nothing is awaited, so the write is complete when the call returns. The signal
    // is emitted even when the value stays the same.
    QCoro::Task<void> setStatusSite(bool value) override {
        written.push_back(value);
        on = value;
        emit statusSiteChanged(value);
        co_return;
    }
};

// Stands in for the device service and counts the announcements. beforeSend() finishes at once, so
// it adds no wait to a send, and the timing in the tests comes from sendDelay alone.
struct Devices : DeskDeviceService {
    int announced{0};
    QCoro::Task<void> beforeSend() override { co_return; }
    void announceNow() override { ++announced; }
    void sync() override {}
};

// Runs an operation to its end and gives its value, ending the program on an error. The wait turns
// the event loop but does not move the manual clock, so an operation that sleeps on that clock
// would never return from here. Such operations are started with then() and finished by
// clock->advance().
template <typename T>
T ok(DeskTask<T>&& task) {
    auto r = QCoro::waitFor(std::move(task));
    if (!r) qFatal("operation failed: %s", qPrintable(r.error().logText()));
    // A DeskTask<void> has no value to hand back; without the compile-time branch the return would
    // not compile for it.
    if constexpr (!std::is_void_v<T>) return *r;
}

}  // namespace

// Qt Test calls init() before each test function, and again for each data row, so every test gets
// its own clock, probe, demonstration and controller. Only the process-wide host settings carry
// over from one test to the next.
class DeskControllerTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock;
    std::shared_ptr<Probe> probe;
    /// The demonstration's own port, behind the probe's.
    DeskWalletApiPtr demo;
    // Kept by the fixture because tests change it later: some set the device service under an
    // existing controller, others fill it and then build a new controller from it.
    std::shared_ptr<DeskProviders> providers;
    std::unique_ptr<DeskController> controller;

    // The usual start: refresh() fills the state, startLive() begins the updates, and the counts
    // are cleared last so that a test's numbers hold only what it caused itself. Delays and
    // failures are not cleared, so tests set them after this call.
    void unlockAndGoLive() {
        ok(controller->refresh());
        QCoro::waitFor(controller->startLive());
        probe->calls.clear();
    }

  private slots:
    void initTestCase() { loadShippedSettings(); }

    void init() {
        // After the canned history, so new payments come first.
        clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        probe = std::make_shared<Probe>();
        probe->clock = clock;
        // With no simulated wait in the demonstration, ok(controller->refresh()) finishes while
        // the clock stands still. The port is built from the host settings that initTestCase()
        // loaded, which therefore have to be in place here.
        demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        providers = std::make_shared<DeskProviders>();
        providers->api = probedPort(demo, probe);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
    }

    void refreshFillsTheStateInOneStep() {
        QVERIFY(!controller->unlocked());
        // Asked while the wallet is still locked: the controller answers with a number even before
        // it has read a balance.
        QCOMPARE(controller->minConfirmations(), 6);
        int changes = 0;
        connect(controller.get(), &DeskController::stateChanged, [&] { ++changes; });
        ok(controller->refresh());
        // A single signal for the whole refresh means that no listener is shown a state with, say,
        // a balance but no payments yet.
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
        // The signals go out at 0, 100, 200, 300 and 400 ms, and the clock stands at 500 ms after
        // the loop. Each signal puts the reload off again, so it falls due 400 ms after the last
        // one, at 800 ms. All of this lies before the first five-second poll, so the poll adds
        // nothing to the status count.
        for (int i = 0; i < 5; ++i) {
            emit demo->events.changes();
            clock->advance(100ms);
        }
        QCOMPARE(probe->calls["status"], 5);
        QCOMPARE(probe->calls["balance"], 0);
        clock->advance(299ms);  // 399 ms after the fifth signal
        QCOMPARE(probe->calls["balance"], 0);
        clock->advance(1ms);
        QCOMPARE(probe->calls["balance"], 1);
        QCOMPARE(probe->calls["transactions"], 1);
        QCOMPARE(probe->calls["status"], 6);  // the quiet reload reads it too
        // The clock ends at 4800 ms, well past another quiet period, which shows that the reload
        // does not repeat itself.
        clock->advance(4000ms);
        QCOMPARE(probe->calls["balance"], 1);
    }

    void aPaymentsChangeReadsThatRowAloneAndUpdatesItInPlace() {
        unlockAndGoLive();
        // A copy, because the controller's list changes below. It serves for the comparison row by
        // row, and target refers into it.
        const std::vector<Tx> before = *controller->state().txs;
        // A payment of the wallet's own (with a local id) in the list's middle.
        std::size_t at = 3;
        while (before.at(at).fallbackId <= 0) ++at;
        const Tx& target = before.at(at);
        // The ledger changes behind the controller's back, then tells it.
        ok(demo->payments.setTxLabel(target.key(), QStringLiteral("Rent")));
        // changedRow() names the row only while the signal is being delivered and is empty again
        // afterwards, so it has to be noted inside the slot.
        std::vector<std::optional<QString>> told;
        connect(controller.get(), &DeskController::stateChanged, [&] { told.push_back(controller->changedRow()); });
        emit demo->events.transactionChanged(TxChange{std::nullopt, target.key(), std::nullopt});
        clock->advance(1s);
        QCOMPARE(probe->calls["transaction"], 1);
        QCOMPARE(probe->calls["transactions"], 0);
        QCOMPARE(probe->calls["balance"], 0);
        QCOMPARE(told.size(), std::size_t(1));
        QCOMPARE(told.front(), std::optional<QString>(target.key()));
        QVERIFY(!controller->changedRow());
        const std::vector<Tx>& after = *controller->state().txs;
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[at].labelText(), std::optional<QString>(QStringLiteral("Rent")));
        for (std::size_t i = 0; i < after.size(); ++i)
            if (i != at) QVERIFY(after[i] == before[i]);
        // The same again changes nothing and tells nothing.
        emit demo->events.transactionChanged(TxChange{target.fallbackId, std::nullopt, std::nullopt});
        clock->advance(1s);
        // The row was read a second time, but it equals the one shown, so stateChanged is not
        // emitted and told keeps its one entry.
        QCOMPARE(probe->calls["transaction"], 2);
        QCOMPARE(told.size(), std::size_t(1));
    }

    void aRowThatCannotBeReadAloneComesWithTheList() {
        unlockAndGoLive();
        // The single read is tried once and refused; the controller then falls back to reading the
        // whole list together with the balance, so the change is not lost.
        probe->failRowRead = true;
        emit demo->events.transactionChanged(TxChange{std::int64_t(40), std::nullopt, std::nullopt});
        clock->advance(1s);
        QCOMPARE(probe->calls["transaction"], 1);
        QCOMPARE(probe->calls["transactions"], 1);
        QCOMPARE(probe->calls["balance"], 1);
    }

    void aBurstOfPaymentChangesReadsTheListOnce() {
        unlockAndGoLive();
        // The delay keeps the first row read running while the other 39 signals arrive. Without it
        // each read could finish before the next signal, and no burst would build up.
        probe->rowDelay = 1s;
        for (int id = 1; id <= 40; ++id)
            emit demo->events.transactionChanged(TxChange{std::int64_t(id), std::nullopt, std::nullopt});
        clock->advance(2s);
        QCOMPARE(probe->calls["transaction"], 1);  // the first, read before the burst was seen
        QCOMPARE(probe->calls["transactions"], 1);
        // Without a burst each payment is read alone, once while it waits
        // however often it is told; told while its read runs, once more.
        probe->calls.clear();
        // The first signal starts reading 40. Then 39 waits, and 40 told again waits behind it,
        // since the running read may have missed the newer change. The remaining signals name rows
        // that already wait and add nothing. The three reads take one second each, which is why
        // the clock moves by three.
        for (int i = 0; i < 3; ++i) {
            emit demo->events.transactionChanged(TxChange{std::int64_t(40), std::nullopt, std::nullopt});
            emit demo->events.transactionChanged(TxChange{std::int64_t(39), std::nullopt, std::nullopt});
        }
        clock->advance(3s);
        QCOMPARE(probe->calls["transaction"], 3);  // 40, 39, and 40 told again during its read
        QCOMPARE(probe->calls["transactions"], 0);
    }

    // Each row gives the signal and the reads of the balance and the status expected from it. A
    // change of invoices is expected to cause neither.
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
        if (signal == QLatin1String("balance")) emit demo->events.balanceChanged();
        if (signal == QLatin1String("node")) emit demo->events.nodeStatusChanged();
        if (signal == QLatin1String("listeners")) emit demo->events.listenersChanged();
        if (signal == QLatin1String("invoices")) emit demo->events.invoicesChanged();
        // Long enough for the reads to happen, but short of the five-second status poll, which
        // would otherwise be counted as an answer to the signal.
        clock->advance(1s);
        QCOMPARE(probe->calls["balance"], balance);
        QCOMPARE(probe->calls["status"], status);
        QCOMPARE(probe->calls["transactions"], 0);
        QCOMPARE(probe->calls["transaction"], 0);
        QVERIFY(*controller->state().txs == rows);
    }

    void aBalanceChangedDuringItsReadIsReadOnceMore() {
        unlockAndGoLive();
        probe->balanceDelay = 1s;
        // The first signal starts a read that ends after one second. The other four arrive while
        // it runs and are gathered into a single further read, which ends at two seconds. The
        // third second shows that no more follow.
        for (int i = 0; i < 5; ++i) emit demo->events.balanceChanged();
        clock->advance(1s);
        clock->advance(1s);
        clock->advance(1s);
        QCOMPARE(probe->calls["balance"], 2);
        QVERIFY(controller->state().balance);
    }

    // The controller is refreshed but not live, so no poll or change signal takes part: the one
    // balance read comes from the send itself. The new row is taken from the send's result and put
    // at the front, without asking the wallet for it.
    void aSendPlacesItsRowAndReadsOnlyTheBalance() {
        ok(controller->refresh());
        probe->calls.clear();
        const std::size_t before = controller->state().txs->size();
        SendRequest req;
        req.amount = 100'000'000;
        req.address = QStringLiteral("es1234@relay.example");
        auto sent = ok(controller->send(req));
        const auto* done = std::get_if<SendDone>(&sent);
        QVERIFY(done);
        QCOMPARE(probe->calls["transactions"], 0);
        QCOMPARE(probe->calls["transaction"], 0);
        QCOMPARE(probe->calls["balance"], 1);
        QCOMPARE(controller->state().txs->size(), before + 1);
        QVERIFY(controller->state().txs->front() == done->tx);
    }

    void theStatusIsPolledEveryFiveSecondsWhileLive() {
        unlockAndGoLive();
        // The polls fall at 5, 10 and 15 seconds. After the lock the same stretch of time adds
        // none, and neither does a change signal, though a full second passes for it to take
        // effect.
        clock->advance(15s);
        QCOMPARE(probe->calls["status"], 3);
        ok(controller->lock());
        clock->advance(15s);
        QCOMPARE(probe->calls["status"], 3);
        emit demo->events.changes();
        clock->advance(1s);
        QCOMPARE(probe->calls["status"], 3);
    }

    // A lock the wallet refuses leaves it open, and the desktop with it: the refusal is told in the window's
    // language, the wallet stays shown and its updates go on; the next lock that goes through locks.
    void aRefusedLockKeepsTheOpenWalletShownAndLive() {
        DeskSettings s = controller->state().settings;
        s.language = QStringLiteral("de");
        ok(controller->saveSettings(s));
        unlockAndGoLive();
        // A keyed error carries the catalogue's method rather than a finished text, so the words
        // are chosen when text() is given a catalogue. That is how the same refusal can be
        // compared with the German message below.
        probe->failLock = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrLockFailed);
        auto refused = QCoro::waitFor(controller->lock());
        QVERIFY(!refused);
        auto german = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(german.has_value());
        QCOMPARE(refused.error().text(**german), (*german)->deskErrLockFailed());
        QVERIFY(controller->unlocked());
        QVERIFY(controller->live());
        QVERIFY(controller->state().balance && controller->state().txs);
        emit demo->events.balanceChanged();
        // The balance signal proves that the connections to the wallet's events survived the
        // refused lock; the five seconds after it prove the same for the status poll.
        clock->advance(1ms);
        QCOMPARE(probe->calls["balance"], 1);
        clock->advance(5s);
        QVERIFY(probe->calls["status"] >= 1);

        probe->failLock.reset();
        ok(controller->lock());
        QVERIFY(!controller->unlocked());
        QVERIFY(!controller->live());
    }

    void aLockDuringAPendingReloadStaysLocked() {
        unlockAndGoLive();
        // Set after going live, so that only the reload is held up. It starts its balance read at
        // 400 ms and gets the answer at 1400 ms; the lock falls in between, and the clock then
        // runs to 2400 ms, so the late answer does arrive and has to be dropped.
        probe->balanceDelay = 1s;
        emit demo->events.changes();
        clock->advance(400ms);  // the quiet reload now waits for the balance
        QCOMPARE(probe->calls["balance"], 1);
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
        probe->balanceDelay = 1s;
        emit demo->events.changes();
        clock->advance(400ms);
        ok(controller->lock());
        // Unlocked again before the old reload's balance arrives.
        probe->balanceDelay = 0ms;
        QCoro::waitFor(controller->startLive());
        QVERIFY(controller->live());
        clock->advance(1s);
        QVERIFY(!controller->state().balance);  // the old reload wrote nothing
        QVERIFY(!controller->state().txs);
    }

    void writesKeepWhatOthersSetDuringTheirAwait() {
        ok(controller->refresh());
        probe->balanceDelay = 1s;
        bool done = false;
        // The task runs up to its first wait and stays there while the settings are saved below.
        // If it wrote back a copy of the state taken before the wait, the scale of 125 would be
        // lost; it has to start from the state as it is afterwards.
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

    // The status site is the settings file's choice: the wallet's settings
    // do not put it back to its default, and the switch writes it there.
    void theStatusSiteFollowsTheSettingsFile() {
        auto file = std::make_shared<FileStatusSite>();
        std::vector<bool> switched;
        providers->hostSettings = file;
        providers->statusSiteSwitch = [&](bool on) { switched.push_back(on); };
        // Built anew because the controller takes the file's choice and tells the switch already
        // in its constructor: switched holds its first false before anything is read from the
        // wallet.
        controller = std::make_unique<DeskController>(providers);
        QVERIFY(!controller->state().settings.useStatusSite);
        QCOMPARE(switched, std::vector<bool>{false});
        ok(controller->refresh());
        QVERIFY(!controller->state().settings.useStatusSite);
        DeskSettings s = controller->state().settings;
        s.useStatusSite = true;
        ok(controller->saveSettings(s));
        QCOMPARE(file->written, std::vector<bool>{true});
        QVERIFY(controller->state().settings.useStatusSite);
        QCOMPARE(switched.back(), true);
        ok(controller->refresh());
        QVERIFY(controller->state().settings.useStatusSite);
        // Changed in the file itself: the state follows.
        file->on = false;
        emit file->statusSiteChanged(false);
        QVERIFY(!controller->state().settings.useStatusSite);
        QCOMPARE(switched.back(), false);
    }

    void aSeenFlagSurvivesAStaleSave() {
        // This copy still has tourSeen unset, and it is saved after the flag was raised. The save
        // must not take the flag back, neither in the state nor in the settings the demonstration
        // keeps, which are read past the controller.
        DeskSettings stale = controller->state().settings;
        controller->holdTourSeen();
        ok(controller->saveSettings(stale));
        QVERIFY(controller->state().settings.tourSeen);
        auto api = QCoro::waitFor(demo->settings.settings());
        QVERIFY(api->tourSeen);
    }

    void removingTheOpenWallet() {
        ok(controller->refresh());
        auto empty = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove, QString()));
        QVERIFY(!empty);
        QCOMPARE(empty.error().logText(), QStringLiteral("Enter the password"));
        // An empty password is turned away by the controller itself, without asking the wallet. A
        // wrong one, tried next, is refused before any removal is attempted, and the wallet stays
        // open.
        QCOMPARE(probe->calls["removeWallet"] + probe->calls["checkPassword"], 0);
        auto wrong = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove,
                                                             QString(MockDeskWallet::kFailingPassword)));
        QVERIFY(!wrong && wrong.error().kind == DeskErrorKind::wrongPassword);
        QCOMPARE(wrong.error().logText(), QStringLiteral("Wrong password"));
        QCOMPARE(probe->calls["removeWallet"], 0);
        QVERIFY(controller->unlocked());

        probe->failRemove = true;
        auto failed = QCoro::waitFor(controller->removeWallet("legacy-mainnet", WalletRemoval::remove, "secret pass"));
        QVERIFY(!failed);
        QCOMPARE(failed.error().logText(), QStringLiteral("folder is busy"));
        // The wallet is locked even though its removal then fails, so a failure leaves the desktop
        // locked. The list of wallets is read again so that there is still something to choose
        // from.
        QCOMPARE(probe->calls["lock"], 1);
        QCOMPARE(probe->calls["wallets"], 2);  // refresh, then the reload after the failure
        QVERIFY(!controller->unlocked());
        QVERIFY(controller->state().wallets);
    }

    void anHttpListenerThatCannotStartLeavesTheSettingsAsBefore() {
        ok(controller->refresh());
        const DeskSettings before = controller->state().settings;
        probe->failHttp = true;
        auto r = QCoro::waitFor(controller->setHttp(true));
        QVERIFY(!r);
        // A refused listener must leave both copies of the settings alone: the one the controller
        // shows and the one the demonstration stores. When it starts, linkHttp and directHttp are
        // switched on together.
        QCOMPARE(controller->state().settings, before);
        QCOMPARE(*QCoro::waitFor(demo->settings.settings()), before);
        probe->failHttp = false;
        ok(controller->setHttp(true));
        QVERIFY(controller->state().settings.payments.linkHttp && controller->state().settings.directHttp);
    }

    void sendsAreCountedWhileTheyRun() {
        ok(controller->refresh());
        auto devices = std::make_shared<Devices>();
        // Set after the controller was built, so the controller has to look the service up through
        // the handle when it sends, not keep what it found at construction.
        providers->deviceHandle->service = devices;
        probe->sendDelay = 1s;
        SendRequest req;
        req.amount = 100'000'000;
        req.address = QStringLiteral("es1234@relay.example");
        int finished = 0;
        // then() lets both sends run side by side, which ok() could not do. Each adds 1 to
        // finished on success and 0 on failure, and one advance of a second ends both, since they
        // sleep on the same clock.
        controller->send(req).then([&](auto r) { finished += r.has_value(); });
        controller->send(req).then([&](auto r) { finished += r.has_value(); });
        QCOMPARE(controller->sending(), 2);
        clock->advance(1s);
        QCOMPARE(finished, 2);
        QCOMPARE(controller->sending(), 0);
        QCOMPARE(devices->announced, 2);
        QCOMPARE(controller->state().txs->front().fallbackId, std::int64_t(41));

        probe->failSend = true;
        bool failed = false;
        controller->send(req).then([&](auto r) { failed = !r.has_value(); });
        QCOMPARE(controller->sending(), 1);
        // A failed send has to lower the running count as well, or it would stay at 1 for good. It
        // is not announced to the devices, so that number stays at 2.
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
        // One message placed inside another, both taken from the catalogue handed in, so the two
        // parts cannot end up in different languages. The same function gives the expected text at
        // the end.
        const auto why = [](const AppLocalizations& c) { return c.deskErrWalletClosed(c.deskErrNodeNotAnswering()); };
        probe->lockedOnUseNode = DeskError::l10n(DeskErrorKind::locked, why);
        auto r = QCoro::waitFor(controller->useNode("https://other.example.org"));
        // The error still reaches the caller, and its kind, locked, goes with the controller
        // ending its live updates and locking the desktop. The successful change before it kept
        // the wallet open and raised the session to 1.
        QVERIFY(!r && r.error().kind == DeskErrorKind::locked);
        QVERIFY(!controller->live());
        QVERIFY(!controller->unlocked());
        QCOMPARE(closedWith, why(AppLocalizations::english()));
    }

    void aWalletClosedUnderneathLocksTheDesktopWithTheBackendsReason() {
        unlockAndGoLive();
        QString closedWith;
        connect(providers->closed.get(), &DeskClosed::valueChanged,
                [&] { closedWith = providers->closed->value().value_or(QString()); });
        QVERIFY(controller->live());
        emit demo->events.walletClosed(
            DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletFolderGone));
        QVERIFY(!controller->live());
        QVERIFY(!controller->unlocked());
        QCOMPARE(closedWith, AppLocalizations::english().deskErrWalletFolderGone());
        // Not live any more: a second word of the backend changes nothing.
        closedWith.clear();
        emit demo->events.walletClosed(toldAs(DeskErrorKind::locked, QStringLiteral("again")));
        QVERIFY(closedWith.isEmpty());
    }

    void aClosedWalletsReasonIsToldInTheDesktopsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("closed underneath, German") << QStringLiteral("de") << false;
        QTest::newRow("reopen failed, German") << QStringLiteral("de") << true;
        QTest::newRow("closed underneath, Polish") << QStringLiteral("pl") << false;
        QTest::newRow("closed underneath, English") << QStringLiteral("en") << false;
    }

    void aClosedWalletsReasonIsToldInTheDesktopsLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, reopen);
        DeskSettings s = controller->state().settings;
        s.language = language;
        ok(controller->saveSettings(s));
        unlockAndGoLive();
        QString closedWith;
        connect(providers->closed.get(), &DeskClosed::valueChanged,
                [&] { closedWith = providers->closed->value().value_or(QString()); });
        const DeskError why = DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletSessionEnded);
        // The reason can come by two ways, as the error of a node change or as the wallet's own
        // signal. Both have to end with the same text in the language chosen in the settings.
        if (reopen) {
            probe->lockedOnUseNode = why;
            QVERIFY(!QCoro::waitFor(controller->useNode("https://other.example.org")));
        } else {
            emit demo->events.walletClosed(why);
        }
        QVERIFY(!controller->unlocked());
        auto catalogue = AppLocalizations::lookup(language);
        QVERIFY(catalogue.has_value());
        QCOMPARE(closedWith, (*catalogue)->deskErrWalletSessionEnded());
        // Without this check, a message left in English in another catalogue would pass the
        // comparison above, because it would only be compared with itself.
        if (language != QLatin1String("en")) QVERIFY(closedWith != why.logText());
    }

    void theDemonstrationIsChosenAtStart() {
        QProcessEnvironment none;
        QProcessEnvironment demo;
        demo.insert("KORVO_DEMO", "1");
        QCOMPARE(deskBackendFrom({"wallet_app"}, none), DeskBackend::real);
        QCOMPARE(deskBackendFrom({"wallet_app", "--demo"}, none), DeskBackend::demo);
        QCOMPARE(deskBackendFrom({"--demo"}, none), DeskBackend::real);  // the program's own name
        QCOMPARE(deskBackendFrom({"wallet_app"}, demo), DeskBackend::demo);
        // These providers are separate from the fixture's and have simulated waits, so the refresh
        // below is started with then() and carried on by the clock; ok() would wait for ever.
        auto providers = demoDeskProviders(clock);
        QVERIFY(providers.has_value());
        QVERIFY(!(*providers)->store);
        DeskController demoController(*providers);
        bool refreshed = false;
        demoController.refresh().then([&](auto r) { refreshed = r.has_value(); });
        clock->advance(5s);  // the demonstration's simulated waits
        QVERIFY(refreshed);
        QCOMPARE(demoController.state().txs->size(), std::size_t(36));
        // The demonstration cannot be set up without host settings and reports that instead of
        // starting. They are loaded again at the end because init() of the next test needs them.
        settings::resetHostSettings();
        QVERIFY(!demoDeskProviders(clock).has_value());
        loadShippedSettings();
    }

    void contactsSavedBeforeAFailureStayShown() {
        ok(controller->refresh());
        ok(controller->refresh());  // reading twice gives the same book
        const auto before = controller->state().contacts->size();
        // The first contact is saved, the second is refused and the third is not saved either, so
        // the book grows by exactly one. The wallet and the state have to agree on that, although
        // the call as a whole reports a failure.
        probe->failContactAt = 1;
        std::vector<Contact> list{Contact::make("", "First", Contact::Fields{}),
                                  Contact::make("", "Second", Contact::Fields{}),
                                  Contact::make("", "Third", Contact::Fields{})};
        auto r = QCoro::waitFor(controller->saveContacts(list));
        QVERIFY(!r);
        QCOMPARE(r.error().logText(), QStringLiteral("name taken"));
        QCOMPARE(QCoro::waitFor(demo->contacts.contacts())->size(), before + 1);
        QCOMPARE(controller->state().contacts->size(), before + 1);
    }

    void theOutputPreferencesFollowTheOpenWalletAndShowASaveAtOnce() {
        DeskOutputPrefs prefs(controller.get());
        int changes = 0;
        connect(&prefs, &DeskOutputPrefs::changed, &prefs, [&changes] { ++changes; });
        QVERIFY(!prefs.value());
        QCOMPARE(probe->calls["outputPrefs"], 0);  // nothing is read while locked
        ok(controller->refresh());
        QCoro::waitFor(prefs.load());
        QVERIFY(prefs.value());
        QCOMPARE(prefs.value()->strategy, SelectionStrategy::smallest);
        QCOMPARE(changes, 1);

        // A save shows at once, before the wallet answers.
        probe->prefsDelay = 100ms;
        OutputPrefs all{SelectionStrategy::all, false};
        bool saved = false;
        prefs.save(all).then([&saved](DeskResult<void> r) { saved = bool(r); });
        QCOMPARE(*prefs.value(), all);
        QVERIFY(!saved);
        clock->advance(100ms);
        QVERIFY(saved);
        // Asked of the demonstration directly, which avoids the probe's 100 ms; the same question
        // through the probed port would wait for the clock.
        QCOMPARE(ok(demo->settings.outputPrefs()), all);

        // A failed save brings back what was shown and reaches the caller.
        probe->failSavePrefs = true;
        // The outer optional tells a save that has not answered yet from one that answered with an
        // error; the check below needs both to be known.
        std::optional<DeskResult<void>> failed;
        prefs.save(OutputPrefs{SelectionStrategy::smallest, true}).then([&failed](DeskResult<void> r) { failed = r; });
        clock->advance(100ms);
        QVERIFY(failed && !*failed);
        QCOMPARE(*prefs.value(), all);

        // A read started before a save never overwrites it.
        probe->failSavePrefs = false;
        // The load and the save both come due at 100 ms. The load could only bring the preferences
        // saved earlier, with strategy all, so the final comparison would fail if its answer
        // replaced the newer choice.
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
        QCOMPARE(refused.error().logText(), QStringLiteral("Minimum confirmations must be 1–30"));
        QCOMPARE(setting.value(), std::optional<int>(3));
        // Setting 3 shows 3 and it stays. Setting 31, one above the limit, is shown first and
        // replaced by 3 when the refusal comes, so the listener hears of three changes for two
        // calls.
        QCOMPARE(shown, (std::vector<int>{3, 31, 3}));
        ok(controller->lock());
        QVERIFY(!setting.value());
    }
};

QTEST_GUILESS_MAIN(DeskControllerTest)
#include "desk_controller_test.moc"
