// The invoice book's derived lists and twice-paid warning, the failure word
// of the logs, the invoice state over a demonstration wallet with a hand
// driven clock, and the drain scheduler.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "invoice_parts.hpp"
#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "records/wallet_error.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

// Fixture times are offsets from this instant and the manual clock starts at it, so expectations
// do not depend on the day or hour of the run.
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Received at 11:00 and expiring at 13:00 UTC, so a waiting invoice built here is still open in a
// book whose now is kNoon. Payee and default amount are shared, so two of these count as the same
// bill unless a test changes a field.
IncomingInvoice invoiceOf(QString id, PayState state, std::int64_t amount = 1000) {
    IncomingInvoice i;
    i.id = std::move(id);
    i.state = state;
    i.amount = amount;
    i.payeeAddress = QStringLiteral("KeyOfPayee@relay.one");
    i.receivedAt = kNoon.addSecs(-3600);
    i.expiresAt = kNoon.addSecs(3600);
    return i;
}

InvoiceBook bookOf(std::vector<IncomingInvoice> invoices) {
    InvoiceBook b;
    b.now = kNoon;
    b.invoices = std::move(invoices);
    return b;
}

QString asset(const char* name) {
    // A missing asset ends the run through qFatal, since no settings could be parsed without it.
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

settings::HostSettings shippedSettings() {
    // The host settings parser takes the app config, so that file has to be parsed first. The
    // result is both handed to setHostSettings and returned, which gives code reading the global
    // and the wallet built from the return value the same settings.
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    settings::setHostSettings(*host);
    return *host;
}

/// The demonstration's invoices with an invoice book a test sets, counters and failures.
class BookInvoices : public fakes::ForwardingInvoices {
  public:
    using ForwardingInvoices::ForwardingInvoices;
    // One waiting invoice, still open at kNoon; it is what makes the badge 1 once the book has
    // loaded.
    InvoiceBook stored = bookOf({invoiceOf(QStringLiteral("a"), PayState::waiting)});
    // Keyed by "invoices", "check" and "pay". Reading a key with operator[] inserts it at zero, so
    // calls.empty() proves that nothing was called only before a test has indexed the map.
    std::map<QString, int> calls;
    bool failCheck{false};
    bool failPay{false};

    DeskTask<InvoiceBook> invoices() override {
        ++calls["invoices"];
        InvoiceBook copy = stored;  // a returned member would be moved from
        co_return copy;
    }
    DeskTask<InvoiceBook> checkInvoices() override {
        ++calls["check"];
        // The call is counted before it fails, so a test can wait for the attempt itself and then
        // for its effect.
        if (failCheck) co_return std::unexpected(toldAs(QStringLiteral("relay down")));
        InvoiceBook copy = stored;
        co_return copy;
    }
    // Amount and password are ignored; failPay alone decides the outcome. Success returns a new
    // delivered invoice with the given id and leaves stored as it was, so a later reload still
    // shows the invoice as waiting.
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t, QString) override {
        ++calls["pay"];
        if (failPay) {
            DeskError e = toldAs(QStringLiteral("Wrong password"));
            e.kind = DeskErrorKind::wrongPassword;
            e.kind = DeskErrorKind::wrongPassword;
            co_return std::unexpected(e);
        }
        co_return invoiceOf(id, PayState::delivered);
    }
};

// An account is present, which stands for an unlocked wallet; a test that wants a locked one
// resets it afterwards. The relay address is left empty unless given.
DeskState openState(bool invoicesOn, std::optional<QString> relay = std::nullopt) {
    DeskState s;
    s.account = WalletAccount{};
    s.settings.advanced = s.settings.advanced.withExperimental(platform::AdvancedFeature::invoices, invoicesOn);
    s.muraboxAddress = std::move(relay);
    return s;
}

// QCoro tasks start eagerly and this one never suspends, so it has already finished when the call
// returns.
QCoro::Task<DeskResult<void>> ok() { co_return {}; }

}  // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test slot. Only host_ carries
// over from one test to the next; the clock, wallet and invoice state are built anew.
class InvoicesTest : public QObject {
    Q_OBJECT

    settings::HostSettings host_;
    // Time moves only through advance(). The demonstration wallet, the invoice state and the
    // schedulers share this one clock, so a single advance drives them all.
    std::shared_ptr<ManualDeskClock> clock_;
    /// The demonstration's port; the invoices are the test's.
    DeskWalletApiPtr demo_;
    std::shared_ptr<BookInvoices> wallet_;
    std::unique_ptr<DeskInvoices> invoices_;
    int refreshes_{0};

  private slots:
    void initTestCase() { host_ = shippedSettings(); }

    void init() {
        // Clears lines logged by an earlier test, which could otherwise satisfy a search for a
        // failure message.
        platform::AppLog::reset();
        clock_ = std::make_shared<ManualDeskClock>(kNoon);
        demo_ = MockDeskWallet::port(MockDeskWallet::over(clock_, Millis(0), host_));
        wallet_ = std::make_shared<BookInvoices>(*demo_->invoices);
        refreshes_ = 0;
        // Only the invoices capability is replaced. Events and request files still come from
        // demo_, which is why tests can emit on demo_->events and see invoices_ react.
        invoices_ = std::make_unique<DeskInvoices>(DeskInvoices::Parts{
            .api = fakes::portWith(demo_, &fakes::Overrides::invoices, wallet_), .clock = clock_, .refresh = [this] {
                ++refreshes_;
            }});
    }
    void cleanup() {
        // Torn down from user to used: the invoice state first, then the invoices it calls, then
        // the demonstration port those were built on.
        invoices_.reset();
        wallet_.reset();
        demo_.reset();
    }

    void invoiceTimesJoinDayAndTimeAsTheLanguageDoes() {
        // "1 Mar, 13:00" in English; Thai and Chinese join the two without a comma.
        const QDateTime at = kNoon.addSecs(3600);
        // Taken from the same helper invWhen is compared against, so the expectation holds
        // whatever time zone or clock format the machine uses.
        const QString clock = invoices::invClock(at);
        QCOMPARE(invoices::invWhen(AppLocalizations::english(), at),
                 korvo::l10n::localDayMonth(AppLocalizations::english(), at) + QStringLiteral(", ") + clock);
        for (const char* code : {"th", "zh"}) {
            const auto l = AppLocalizations::lookup(QString::fromLatin1(code));
            QVERIFY(l);
            const QString when = invoices::invWhen(**l, at);
            QVERIFY2(!when.contains(QLatin1Char(',')) && when.endsWith(QLatin1Char(' ') + clock), qPrintable(when));
        }
    }

    void waitingAndAttention() {
        auto onTime = invoiceOf(QStringLiteral("late-expiry"), PayState::waiting);
        auto older = invoiceOf(QStringLiteral("older"), PayState::waiting);
        older.receivedAt = kNoon.addSecs(-7200);
        auto atNow = invoiceOf(QStringLiteral("expires-now"), PayState::waiting);
        // Expiry equal to now already counts as expired: this invoice is absent from waiting() and
        // does not add to attention().
        atNow.expiresAt = kNoon;
        const auto book = bookOf({onTime, atNow, invoiceOf(QStringLiteral("stalled"), PayState::stalled), older,
                                  invoiceOf(QStringLiteral("done"), PayState::completed)});
        const auto waiting = book.waiting();
        QCOMPARE(waiting.size(), std::size_t(2));
        // Waiting invoices come oldest received first, whatever their place in the book: "older"
        // arrived at 10:00 and precedes the one from 11:00 although it was inserted later.
        QCOMPARE(waiting[0].id, QStringLiteral("older"));
        QCOMPARE(waiting[1].id, QStringLiteral("late-expiry"));
        QCOMPARE(book.needsAction().size(), std::size_t(1));
        // Two open waiting invoices plus the stalled one make 3; the expired and completed ones
        // add nothing.
        QCOMPARE(book.attention(), 3);
        QVERIFY(!endedUnpaid(RequestState::notPosted) && !endedUnpaid(RequestState::paid));
        QVERIFY(endedUnpaid(RequestState::bounced));
    }

    void samePaidBeforeWarnsOnlyOfTheSameBill() {
        struct Case {
            const char* name;
            IncomingInvoice earlier;
            bool warns;
        };
        // Sets only the answer time relative to kNoon. The received time stays at 11:00, so the
        // age of a payment comes from answeredAt wherever that is present.
        auto paid = [](std::int64_t amount, qint64 secondsAgo, PayState state = PayState::delivered) {
            auto i = invoiceOf(QStringLiteral("earlier"), state, amount);
            i.answeredAt = kNoon.addSecs(-secondsAgo);
            return i;
        };
        auto otherHost = paid(1000, 60);
        // Only the part before the @ identifies the payee, so the same key on another relay still
        // warns.
        otherHost.payeeAddress = QStringLiteral("KeyOfPayee@relay.two");
        auto noAnswerTime = paid(1000, 0);
        // Without an answer time the age is taken from receivedAt, 11:00, which is one hour back
        // and inside the 48 hour window.
        noAnswerTime.answeredAt.reset();
        const Case cases[] = {
            {"paid an hour ago", paid(1000, 3600), true},
            {"relay host differs after the @", otherHost, true},
            {"received time stands in for the answer", noAnswerTime, true},
            {"cancelled payment", paid(1000, 60, PayState::cancelled), false},
            {"different amount", paid(999, 60), false},
            {"exactly 48 hours ago", paid(1000, 48 * 3600), false},
            {"declined, never paid", paid(1000, 60, PayState::declined), false},
        };
        const auto now = invoiceOf(QStringLiteral("new"), PayState::waiting);
        for (const auto& c : cases) {
            const auto book = bookOf({c.earlier, now});
            // The window excludes its far edge: an answer exactly 172800 seconds old no longer
            // warns. The case name is passed as the message so that a failure tells which row
            // broke.
            QVERIFY2(book.samePaidBefore(now).has_value() == c.warns, c.name);
        }
        // Itself is never an earlier payment.
        auto self = paid(1000, 60);
        QVERIFY(!bookOf({self}).samePaidBefore(self));
        // With a pairing, the pairing decides.
        auto paired = paid(1000, 60);
        paired.pairingId = QStringLiteral("p1");
        auto other = now;
        other.pairingId = QStringLiteral("p2");
        // Payee and amount match and the payment is a minute old, so this would warn without
        // pairings; p1 against p2 suppresses it.
        QVERIFY(!bookOf({paired, other}).samePaidBefore(other));
    }

    void failureWords() {
        DeskError invoice = DeskError::of(QStringLiteral("x"));
        invoice.kind = DeskErrorKind::expired;
        QCOMPARE(deskFailureKind(invoice), QStringLiteral("expired"));
        invoice.detail = QStringLiteral("tip 120");
        QCOMPARE(deskFailureKind(invoice), QStringLiteral("expired (tip 120)"));
        DeskError pairing = DeskError::of(QStringLiteral("no answer"));
        // A failed pairing is the wallet kind whose message is added in parentheses. The
        // unreachable node below has the same message, yet its log word is the bare kind.
        pairing.walletKind = core::WalletErrorKind::pairingFailed;
        QCOMPARE(deskFailureKind(pairing), QStringLiteral("pairingFailed (no answer)"));
        DeskError other = DeskError::of(QStringLiteral("no answer"));
        other.walletKind = core::WalletErrorKind::nodeUnreachable;
        QCOMPARE(deskFailureKind(other), QStringLiteral("nodeUnreachable"));
        // With neither kind set, the word falls back to the type name and the message stays out of
        // the log.
        QCOMPARE(deskFailureKind(DeskError::of(QStringLiteral("?"))), QStringLiteral("DeskError"));
        QCOMPARE(deskFailureKind(core::WalletError{core::WalletErrorKind::pairingFailed, QStringLiteral("gone")}),
                 QStringLiteral("pairingFailed (gone)"));
        QCOMPARE(deskFailureKind(core::WalletError{core::WalletErrorKind::wrongPassword, QStringLiteral("x")}),
                 QStringLiteral("wrongPassword"));
    }

    void offOrLockedHoldsNoBook() {
        invoices_->follow(openState(false));
        clock_->advance(60s);
        QVERIFY(!invoices_->active());
        QCOMPARE(invoices_->badge(), 0);
        // Checked before any key is indexed, so an empty map really means that a minute passed
        // without one call to the wallet.
        QVERIFY(wallet_->calls.empty());
        DeskState locked = openState(true);
        // The feature is on but there is no account, which must have the same effect as switching
        // it off: no book and no pending timer.
        locked.account.reset();
        invoices_->follow(locked);
        QVERIFY(!invoices_->book());
        QCOMPARE(clock_->pendingTimers(), std::size_t(0));
    }

    void loadsChecksAndKeepsTheClockRunning() {
        invoices_->follow(openState(true));
        // Following starts the load asynchronously, so the QTRY macros spin the event loop until
        // the book and then the check have come through.
        QTRY_VERIFY(invoices_->book().has_value());
        QTRY_COMPARE(wallet_->calls["check"], 1);
        QCOMPARE(invoices_->book()->now, kNoon);
        QCOMPARE(invoices_->badge(), 1);
        const int reads = wallet_->calls["invoices"];
        clock_->advance(20s);
        // The held book's now moves with the clock, so expiry can be judged afresh. The unchanged
        // read count below shows that this needs no new read from the wallet.
        QCOMPARE(invoices_->book()->now, kNoon.addSecs(20));
        clock_->advance(20s);
        QCOMPARE(invoices_->book()->now, kNoon.addSecs(40));
        QCOMPARE(wallet_->calls["invoices"], reads);

        // Switching invoices off drops the book and the timer.
        invoices_->follow(openState(false));
        QVERIFY(!invoices_->book());
        QCOMPARE(invoices_->badge(), 0);
        QCOMPARE(clock_->pendingTimers(), std::size_t(0));
    }

    void relayAddressChangeReloads() {
        invoices_->follow(openState(true));
        QTRY_COMPARE(wallet_->calls["check"], 1);
        const int reads = wallet_->calls["invoices"];
        invoices_->follow(openState(true, QStringLiteral("first")));
        // Gives a wrongly queued reload time to run before the count is compared. Learning the
        // first address is not a change, so no read is expected; going from "first" to "second" is
        // one, and causes exactly one.
        QTest::qWait(5);
        QCOMPARE(wallet_->calls["invoices"], reads);
        invoices_->follow(openState(true, QStringLiteral("second")));
        QTRY_COMPARE(wallet_->calls["invoices"], reads + 1);
        // A change reported by the wallet reloads the book as well, without a new state being
        // followed.
        emit demo_->events.changes();
        QTRY_COMPARE(wallet_->calls["invoices"], reads + 2);
    }

    void failedPayIsLoggedReloadedAndPassedOn() {
        invoices_->follow(openState(true));
        QTRY_COMPARE(wallet_->calls["check"], 1);
        const int reads = wallet_->calls["invoices"];
        wallet_->failPay = true;
        const auto result = QCoro::waitFor(invoices_->pay(QStringLiteral("a"), 1000, QStringLiteral("wrong")));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, DeskErrorKind::wrongPassword);
        // A failed payment still reloads the book once and asks the owner for one refresh, while
        // the error kind reaches the caller unchanged.
        QCOMPARE(wallet_->calls["invoices"], reads + 1);
        QCOMPARE(refreshes_, 1);
        auto* sink = dynamic_cast<platform::MemoryLogSink*>(&platform::AppLog::sink());
        QVERIFY(sink);
        QVERIFY(sink->lines().join('\n').contains(QStringLiteral("pay failed: wrongPassword")));
    }

    void noticesPassOnlyWhileInvoicesAreOn() {
        QList<InvoiceNotice> seen;
        connect(invoices_.get(), &DeskInvoices::notice, this, [&](const InvoiceNotice& n) { seen << n; });
        const InvoiceNotice paid{InvoiceNoticeKind::paid, QStringLiteral("Ana"), 125000000};
        // Emitted before any state was followed, so it must be dropped. The last one comes after
        // the feature is switched off; only the declined notice in between may pass.
        emit demo_->events.invoiceNotice(paid);
        invoices_->follow(openState(true));
        const InvoiceNotice declined{InvoiceNoticeKind::declined, QStringLiteral("Northwind"), 0};
        emit demo_->events.invoiceNotice(declined);
        invoices_->follow(openState(false));
        emit demo_->events.invoiceNotice(paid);
        QCOMPARE(seen, QList<InvoiceNotice>{declined});
        QCOMPARE(invoiceNoticeKindName(InvoiceNoticeKind::receiveSuperseded), QStringLiteral("receiveSuperseded"));
    }

    void aRequestFileIsPaidThroughTheWrapper() {
        invoices_->follow(openState(true));
        QTRY_COMPARE(wallet_->calls["check"], 1);
        const int reads = wallet_->calls["invoices"];
        auto request = QCoro::waitFor(demo_->requestFiles->readRequestFile(QStringLiteral("/tmp/payment-request.txt")));
        // Two levels are checked: that the read succeeded, and that it yielded a request.
        QVERIFY(request && *request);
        // BookInvoices does not override this kind of payment, so the demonstration wallet answers
        // it and remembers the request, which makes the second attempt fail.
        QVERIFY(QCoro::waitFor(invoices_->payFile(**request, QStringLiteral("pw"))));
        QCOMPARE(wallet_->calls["invoices"], reads + 1);
        QCOMPARE(refreshes_, 1);
        // The same request a second time is refused, logged and still reloads.
        QVERIFY(!QCoro::waitFor(invoices_->payFile(**request, QStringLiteral("pw"))));
        QCOMPARE(wallet_->calls["invoices"], reads + 2);
        auto* sink = dynamic_cast<platform::MemoryLogSink*>(&platform::AppLog::sink());
        QVERIFY(sink && sink->lines().join('\n').contains(QStringLiteral("payRequestFile failed: ")));
    }

    void failedCheckWithoutABookShowsOneAsFailed() {
        wallet_->failCheck = true;
        wallet_->stored.problem.reset();
        invoices_->follow(openState(true));
        QTRY_COMPARE(wallet_->calls["check"], 1);
        // A separate wait is needed because the call is counted before its failure has been
        // handled. The failure has to end up in a book marked failed, not leave the state without
        // one.
        QTRY_VERIFY(invoices_->book() && invoices_->book()->check == InvoiceCheck::failed);
        QCOMPARE(invoices_->book()->problem, std::optional<QString>(QStringLiteral("relay")));
    }

    void schedulerDrainsOnceAtATime() {
        int drains = 0;
        int paymentDrains = 0;
        bool wanted = false;
        std::shared_ptr<ManualDeskClock> clock = clock_;
        // Suspends for 10 seconds of manual time, so the drain stays running until the test
        // advances the clock. Locals are captured by reference; the scheduler is declared after
        // them and so is destroyed first.
        InvoiceScheduler scheduler({.drain = [&]() -> QCoro::Task<DeskResult<void>> {
                                        ++drains;
                                        co_await clock->sleep(10s);
                                        co_return {};
                                    },
                                    .drainPayments = [&]() -> QCoro::Task<DeskResult<void>> {
                                        ++paymentDrains;
                                        return ok();
                                    },
                                    .wanted = [&] { return wanted; },
                                    .clock = clock_});
        scheduler.start();
        const auto timers = clock_->pendingTimers();
        // A second start must not add timers, or every period would fire twice.
        scheduler.start();
        QCOMPARE(clock_->pendingTimers(), timers);

        clock_->advance(60s);
        // The 60 second tick found wanted false and was skipped, not put off: at 120 seconds the
        // payment count is 1, not 2. The predicate is therefore asked at each tick rather than
        // once at the start.
        QCOMPARE(paymentDrains, 0);
        wanted = true;
        clock_->advance(60s);  // 120 s: the invoice drain starts, and a payment drain
        QCOMPARE(drains, 1);
        QCOMPARE(paymentDrains, 1);
        QVERIFY(scheduler.running());
        scheduler.applicationStateChanged(Qt::ApplicationActive);  // during the drain: nothing
        QCOMPARE(drains, 1);
        clock_->advance(10s);
        QVERIFY(!scheduler.running());
        // Becoming active starts a drain at once, without waiting for the next period, provided
        // none is running. The first one ended at 130 seconds.
        scheduler.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(drains, 2);
        // Lets the second drain finish, so that its sleep is not among the timers counted after
        // the stop.
        clock_->advance(10s);

        scheduler.stop();
        scheduler.applicationStateChanged(Qt::ApplicationActive);
        clock_->advance(600s);
        QCOMPARE(drains, 2);
        QCOMPARE(clock_->pendingTimers(), std::size_t(0));
    }

    // A payments drain slower than its period is not joined by a second one.
    void paymentDrainsNeverOverlap() {
        int running = 0;
        int most = 0;
        int started = 0;
        std::shared_ptr<ManualDeskClock> clock = clock_;
        InvoiceScheduler scheduler({.drain = [&]() -> QCoro::Task<DeskResult<void>> { return ok(); },
                                    .drainPayments = [&]() -> QCoro::Task<DeskResult<void>> {
                                        ++started;
                                        // Keeps the highest number of drains running at once; an
                                        // overlap would raise it to 2.
                                        most = std::max(most, ++running);
                                        // Longer than two 60 second periods: started at 60
                                        // seconds, it lasts until 210, so the ticks at 120 and 180
                                        // both find it running.
                                        co_await clock->sleep(150s);
                                        --running;
                                        co_return {};
                                    },
                                    .wanted = [] { return true; },
                                    .clock = clock_});
        scheduler.start();
        clock_->advance(60s);
        QCOMPARE(started, 1);
        QVERIFY(scheduler.paymentsRunning());
        clock_->advance(60s);
        clock_->advance(60s);  // two more periods pass while the first drain runs
        QCOMPARE(started, 1);
        clock_->advance(60s);  // it ended at 210 s; the tick at 240 s starts the next
        QCOMPARE(started, 2);
        QCOMPARE(most, 1);
        scheduler.stop();
        // The second drain began at 240 seconds and sleeps until 390. Advancing past that lets it
        // finish while the locals it changes by reference still exist.
        clock_->advance(600s);
    }
};

// Runs on a core application without a display; the event loop that QTRY and QCoro::waitFor depend
// on is still there.
QTEST_GUILESS_MAIN(InvoicesTest)
#include "invoices_test.moc"
