// Settings › Invoices over the demonstration's wallet and pairing service:
// each paired wallet's line (its status, and a switch that only a verified
// pairing may turn, never while relay payments are off), the toast of
// switching a pairing's invoices off, and the time to pay.
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "send_pairing.hpp"
#include "settings/settings_globals.hpp"
#include "settings_invoices.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

/// The demonstration's pairing service, with the number of open invoices a
/// switch-off declines set by the test and the switches it was asked for.
class DecliningPairing : public PairingApi {
  public:
    // Shares ownership of the given service and forwards to it. Pairings seeded through wallet_
    // turn up in what it reads, so a test can add them behind the wrapper.
    explicit DecliningPairing(std::shared_ptr<PairingApi> inner) : inner_(std::move(inner)) {}
    // Handed back as the number of invoices a switch-off declined; the inner service's own number
    // is dropped.
    int declines{0};
    QStringList asked;

    bool supported() const override { return true; }
    /// Pairings the other side removed.
    QSet<QString> removedByPeer;
    // Adds the removed mark to the records being returned and leaves the inner service as it was.
    // A test that changes removedByPeer therefore has to reload before a model can see it. A mark
    // the inner service already set stays.
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override {
        auto reading = inner_->pairings();
        auto records = co_await reading;
        if (records)
            for (PairingRecord& r : *records) r.removedByPeer = r.removedByPeer || removedByPeer.contains(r.id);
        co_return records;
    }
    QCoro::Task<AppResult<core::PairingCard>> showCard(QString name) override { return inner_->showCard(name); }
    QCoro::Task<AppResult<std::optional<core::PairingSlate>>> slateOf(QString id) override {
        return inner_->slateOf(id);
    }
    void setConnectionServers(std::optional<QStringList> servers) override { inner_->setConnectionServers(servers); }
    QCoro::Task<int> collect(core::PairingCollectTrigger trigger) override { return inner_->collect(trigger); }
    QCoro::Task<AppResult<void>> removePairing(QString id) override { return inner_->removePairing(id); }
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow) override {
        // Noted before the inner service answers, so an empty list proves that nothing was asked,
        // not merely that nothing succeeded.
        asked << id + (allow ? QStringLiteral(" on") : QStringLiteral(" off"));
        // The switch is passed on to the inner service, so later reads show it; a failure is
        // handed back as it is.
        auto setting = inner_->setAllowInvoices(id, allow);
        auto set = co_await setting;
        if (!set) co_return set;
        co_return allow ? 0 : declines;
    }

  private:
    std::shared_ptr<PairingApi> inner_;
};

}  // namespace

class SettingsInvoicesTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock_;
    // Kept beside the port because pairings are seeded through it, past the API.
    std::shared_ptr<MockDeskWallet> wallet_;
    std::shared_ptr<DecliningPairing> pairing_;
    std::unique_ptr<DeskController> controller_;
    std::unique_ptr<DeskInvoices> invoices_;

    // Edits a copy of the current settings and waits until it is saved, so other settings keep
    // their values. qFatal ends the run: a QVERIFY would return from this helper alone and the
    // test would go on.
    void change(const std::function<void(DeskSettings&)>& edit) {
        DeskSettings s = controller_->state().settings;
        edit(s);
        if (!QCoro::waitFor(controller_->saveSettings(s))) qFatal("settings not saved");
    }
    /// A pairing `id` in `state`, held by a saved contact `name` unless `contact` is false (then by no contact).
    void paired(const QString& name, const QString& id, core::PairingState state, bool contact = true,
                bool allow = false) {
        QString contactId;
        if (contact) {
            Contact c;
            c.name = name;
            const auto saved = QCoro::waitFor(controller_->saveContact(c));
            if (!saved) qFatal("contact not saved");
            contactId = *saved;
        }
        FakePairing::Seed seed = FakePairing::Seed::in(state);
        // Stored whatever the state, so a test can seed an allowed pairing that is not verified.
        seed.allowInvoices = allow;
        wallet_->pairingService().seedPaired(contactId, id, name, seed);
        // The controller's pairing records are read anew, or a model would not list the new one.
        QCoro::waitFor(transfer::sendPairingOf(controller_.get())->reload());
    }
    // Finds a row by id, so tests do not depend on the order. An unknown id gives an empty map,
    // whose values read as false or as empty text; where a test expects false, check first that
    // the row is there, as the count in eachPairingsLine does.
    QVariantMap rowOf(const SettingsInvoicesModel& m, const QString& id) const {
        for (const QVariant& r : m.rows())
            if (r.toMap().value(QStringLiteral("id")).toString() == id) return r.toMap();
        return {};
    }

  private slots:
    void initTestCase() { useShippedSettings(); }
    void init() {
        clock_ = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
        wallet_ = MockDeskWallet::over(clock_, Millis(0), *settings::hostSettings());
        auto demo = MockDeskWallet::port(wallet_);
        // The demonstration's service goes inside the wrapper; below, the wrapper takes its place
        // while the other parts stay the mock wallet's.
        pairing_ = std::make_shared<DecliningPairing>(demo->pairing());
        auto parts = fakes::overridesOf(demo);
        parts.pairing = [p = pairing_] { return p; };
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(std::move(parts));
        providers->clock = clock_;
        controller_ = std::make_unique<DeskController>(providers);
        QVERIFY(QCoro::waitFor(controller_->refresh()));
        // The second call builds on the result of the first, so both features end up on.
        change([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(platform::AdvancedFeature::pairing, true)
                             .withExperimental(platform::AdvancedFeature::invoices, true);
        });
        // Only the test's own pairings.
        DeskPairing* p = transfer::sendPairingOf(controller_.get());
        QCoro::waitFor(p->reload());
        // Runs over a copy, because removing waits in the event loop and the records may change
        // meanwhile.
        for (const PairingRecord& r : std::vector<PairingRecord>(p->records()))
            QVERIFY(QCoro::waitFor(p->api()->removePairing(r.id)));
        // After the removals, so that a test starts from an empty list and can compare row counts
        // exactly.
        QCoro::waitFor(p->reload());
        // Not yet following the controller: no book is loaded until a test calls follow.
        invoices_ =
            std::make_unique<DeskInvoices>(DeskInvoices::Parts{.api = providers->api, .clock = clock_, .refresh = {}});
    }
    void cleanup() {
        // Users go before what they use: the invoices and the controller first, then the pairing
        // service and the wallet.
        invoices_.reset();
        controller_.reset();
        pairing_.reset();
        wallet_.reset();
    }

    void eachPairingsLine() {
        paired(QStringLiteral("Ana Shop"), QStringLiteral("pr-ana"), core::PairingState::verified, true, true);
        paired(QStringLiteral("Ben Roe"), QStringLiteral("pr-ben"), core::PairingState::verified);
        // A pairing not yet verified shows off and cannot be switched, whatever it stored.
        paired(QStringLiteral("Cal Dee"), QStringLiteral("pr-cal"), core::PairingState::paired, true, true);
        // Stored as allowed, yet changed keys suspend it: the row shows off and offers the check
        // words again.
        paired(QStringLiteral("Dora Exchange"), QStringLiteral("pr-dora"), core::PairingState::keysChanged, true, true);
        // No contact holds this pairing; its line says so, and the switch still works because the
        // pairing is verified.
        paired(QStringLiteral("Eli Mart"), QStringLiteral("pr-eli"), core::PairingState::verified, false);
        // A pairing the other side removed carries no invoices, whatever it stored.
        paired(QStringLiteral("Fay Roe"), QStringLiteral("pr-fay"), core::PairingState::verified, true, true);
        pairing_->removedByPeer.insert(QStringLiteral("pr-fay"));
        QCoro::waitFor(transfer::sendPairingOf(controller_.get())->reload());
        SettingsInvoicesModel m;
        m.setClock(clock_);
        m.setController(controller_.get());
        struct Row {
            const char* id;
            QString status;
            bool allowed;
            bool switchable;
            bool verify;  // the check words are offered
            bool recheck;
        };
        const std::vector<Row> rows{
            {"pr-ana", QStringLiteral("Verified · allowed"), true, true, false, false},
            {"pr-ben", QStringLiteral("Verified · off"), false, true, false, false},
            {"pr-cal", QStringLiteral("Paired, not verified · verify first"), false, false, true, false},
            {"pr-dora", QStringLiteral("Sealing and invoices paused"), false, false, true, true},
            {"pr-eli", QStringLiteral("Verified · off · Not in contacts"), false, true, false, false},
            {"pr-fay", QStringLiteral("Removed by Fay Roe"), false, false, false, false},
        };
        // Compared first, so a row too many is noticed and a missing one does not pass as all
        // false.
        QCOMPARE(m.rows().size(), qsizetype(rows.size()));
        for (const Row& r : rows) {
            const QVariantMap row = rowOf(m, QString::fromLatin1(r.id));
            QCOMPARE(row.value("status").toString(), r.status);
            QCOMPARE(row.value("allowed").toBool(), r.allowed);
            QCOMPARE(row.value("switchable").toBool(), r.switchable);
            QCOMPARE(row.value("verify").toBool(), r.verify);
            QCOMPARE(row.value("recheck").toBool(), r.recheck);
        }
        QCOMPARE(rowOf(m, "pr-ana").value("allowLabel").toString(), QStringLiteral("Allow invoices from Ana Shop"));
        QVERIFY(rowOf(m, "pr-eli").value("noContact").toBool());
        // A removed pairing offers no switch at all; every other row does.
        QVERIFY(!rowOf(m, "pr-fay").value("offered").toBool());
        QVERIFY(rowOf(m, "pr-cal").value("offered").toBool());
        // Only the pairing whose keys changed carries the trust badge.
        QVERIFY(!rowOf(m, "pr-dora").value("trust").toMap().value("label").toString().isEmpty());
        QVERIFY(rowOf(m, "pr-ben").value("trust").toMap().isEmpty());
        // A switch that may not turn asks nothing of the pairing service (refused before any wait).
        m.setAllow(QStringLiteral("pr-cal"), true);
        m.setAllow(QStringLiteral("pr-fay"), false);
        QVERIFY(pairing_->asked.isEmpty());

        // With relay payments off every switch stands still, showing what is stored.
        change([](DeskSettings& s) { s.payments.murabox = false; });
        QVERIFY(m.relayOff());
        QVERIFY(!rowOf(m, "pr-ana").value("switchable").toBool());
        // The stored choice stays visible here, unlike that of pr-cal above, which is shown as
        // off.
        QVERIFY(rowOf(m, "pr-ana").value("allowed").toBool());
        m.setAllow(QStringLiteral("pr-ana"), false);
        QVERIFY(pairing_->asked.isEmpty());
    }

    // A contact paired again after the other side removed the first pairing
    // is listed once, by its new pairing.
    void aContactPairedAgainIsListedOnce() {
        Contact c;
        c.name = QStringLiteral("Ana Shop");
        const auto id = QCoro::waitFor(controller_->saveContact(c));
        QVERIFY(id);
        // Both pairings belong to one contact id. The removed mark is set before the single
        // reload, so the records do not show two working pairings for the contact in between.
        wallet_->pairingService().seedPaired(*id, QStringLiteral("pr-old"), c.name);
        wallet_->pairingService().seedPaired(*id, QStringLiteral("pr-new"), c.name);
        pairing_->removedByPeer.insert(QStringLiteral("pr-old"));
        QCoro::waitFor(transfer::sendPairingOf(controller_.get())->reload());
        SettingsInvoicesModel m;
        m.setClock(clock_);
        m.setController(controller_.get());
        // One row, though two pairings were seeded: the one marked removed gives way to the other.
        QCOMPARE(m.rows().size(), qsizetype(1));
        QCOMPARE(m.rows().front().toMap().value("id").toString(), QStringLiteral("pr-new"));
    }

    void switchingOffTellsWhatItDeclined_data() {
        QTest::addColumn<int>("declines");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("two") << 2 << QStringLiteral("2 open invoices were declined.");
    }
    void switchingOffTellsWhatItDeclined() {
        QFETCH(int, declines);
        QFETCH(QString, text);
        paired(QStringLiteral("Ana Shop"), QStringLiteral("pr-ana"), core::PairingState::verified, true, true);
        pairing_->declines = declines;
        SettingsInvoicesModel m;
        m.setClock(clock_);
        m.setController(controller_.get());
        // In place before the switch so that no toast is missed; argument 1 of the signal is the
        // heading and argument 2 the text.
        QSignalSpy toasts(&m, &SettingsInvoicesModel::toast);
        m.setAllow(QStringLiteral("pr-ana"), false);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Invoices from Ana Shop are off."));
        QCOMPARE(toasts[0][2].toString(), text);
        QTRY_VERIFY(!rowOf(m, "pr-ana").value("allowed").toBool());
        // Switching on again tells nothing.
        m.setAllow(QStringLiteral("pr-ana"), true);
        QTRY_COMPARE(pairing_->asked, (QStringList{"pr-ana off", "pr-ana on"}));
        // Waits until the second switch has taken effect; the toast count below would otherwise be
        // read too early to show that none came.
        QTRY_VERIFY(rowOf(m, "pr-ana").value("allowed").toBool());
        QCOMPARE(toasts.size(), 1);
    }

    void timeToPayFollowsTheBook() {
        SettingsInvoicesModel m;
        m.setClock(clock_);
        m.setController(controller_.get());
        m.setInvoices(invoices_.get());
        QVERIFY2(!m.expiryShown(), "no time to pay before the book is loaded");
        // follow starts loading the book and does not wait for it, which is why expiryShown is
        // polled.
        invoices_->follow(controller_->state());
        QTRY_VERIFY(m.expiryShown());
        QCOMPARE(m.expiryHours(), 24);
        m.pickExpiryHours(48);
        QTRY_COMPARE(m.expiryHours(), 48);
        // The pick reached the book itself: 48 hours times 3600 are 172800 seconds.
        QCOMPARE(invoices_->book()->expiry, std::chrono::seconds(172800));
    }
};

QTEST_GUILESS_MAIN(SettingsInvoicesTest)
#include "settings_invoices_test.moc"
