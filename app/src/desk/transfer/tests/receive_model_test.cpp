// The receive page's model: the state line of each method from the service
// status, the methods of the header strip, and the switches over the
// demonstration wallet (one call per method at a time, a failure named).
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "receive_model.hpp"
#include "settings/settings_globals.hpp"
#include "transfer_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer;

namespace {

using korvo::app::desk::transfer::test::asset;

/// The demonstration's receiving, counting the relay switch's calls.
class CountingReceiving : public desk::fakes::ForwardingReceiving {
  public:
    using ForwardingReceiving::ForwardingReceiving;
    int relayCalls{0};
    /// Takes a moment, so a second press can come while it runs.
    DeskTask<void> setMuraboxListening(bool on) override {
        // Counted before the first suspension, so a call shows in the count while it is still
        // running, and a press the model refuses leaves the count as it was.
        ++relayCalls;
        // The timer lives in the coroutine's frame, so it survives the suspension below; the wait
        // needs a running event loop to end.
        QTimer moment;
        moment.setSingleShot(true);
        moment.start(30);
        co_await qCoro(&moment, &QTimer::timeout);
        auto setting = ForwardingReceiving::setMuraboxListening(on);
        co_return co_await std::move(setting);
    }
};

using Tone = MethodLine::Tone;

}  // namespace

// Qt Test runs initTestCase once and init before each test function, so every test starts with a
// new demonstration wallet, controller and model, and no switch or saved setting carries over from
// the test before. The tests act through the controller or the model and keep receiving only to
// read how many relay calls got through.
class ReceiveModelTest : public QObject {
    Q_OBJECT
    std::shared_ptr<CountingReceiving> receiving;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<ReceiveModel> model;

    // Starts from the controller's current settings, so a test names only the fields it changes
    // and the others keep their values. It waits for the save to end and returns whether it
    // succeeded, so callers can wrap it in QVERIFY.
    bool save(const std::function<void(DeskSettings&)>& change) {
        DeskSettings s = controller->state().settings;
        change(s);
        return bool(QCoro::waitFor(controller->saveSettings(s)));
    }

  private slots:
    // The configuration is parsed first because the host settings are read against it. The result
    // is stored globally, and init checks that it is there before each test.
    void initTestCase() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        QVERIFY(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        QVERIFY(host);
        settings::setHostSettings(*host);
    }

    void init() {
        auto clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        auto host = settings::hostSettings();
        QVERIFY(host);
        auto demo = MockDeskWallet::create(clock, Millis(0));
        QVERIFY(demo);
        auto shown = MockDeskWallet::port(std::move(*demo));
        // The counter wraps the wallet's own receiving part, so calls from the controller pass
        // through it and still take effect on the demonstration wallet.
        receiving = std::make_shared<CountingReceiving>(shown->receiving);
        auto own = desk::fakes::overridesOf(shown);
        // The override is a raw pointer, so the shared pointer goes into keep along with it; the
        // port then holds the counter as well as this fixture.
        own.receiving = receiving.get();
        own.keep.push_back(receiving);
        auto providers = std::make_shared<DeskProviders>();
        providers->api = desk::fakes::fakePort(std::move(own));
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // The first refresh must end before the model is attached, so that the model starts on an
        // unlocked wallet with its state already read.
        QVERIFY(QCoro::waitFor(controller->refresh()));
        QVERIFY(controller->unlocked());
        model = std::make_unique<ReceiveModel>();
        model->setController(controller.get());
    }

    // Each method's line from the status, in the service rail's words.
    void stateLinesFromTheStatus() {
        const AppLocalizations& en = AppLocalizations::english();
        DeskSettings settings;
        settings.tor = true;
        // The base every case starts from. Each case changes its own copy, so one case's health
        // values cannot reach the next.
        ServiceStatus s;
        s.relay.host = QStringLiteral("relay.example.org");
        s.relay.port = 443;
        s.torFound = true;
        // The detail flag says only whether the line has a detail text, not what the text is; the
        // port's text is checked after the loop.
        struct Case {
            const char* what;
            TxMethod method;
            std::function<void(ServiceStatus&)> set;
            QString word;
            Tone tone;
            bool retry;
            bool detail;
        };
        const Case cases[] = {
            {"relay on", TxMethod::murabox, [](ServiceStatus& x) { x.relayHealth = ServiceHealth::ok; },
             QStringLiteral("On"), Tone::ok, false, false},
            {"relay slow", TxMethod::murabox, [](ServiceStatus& x) { x.relayHealth = ServiceHealth::slow; },
             QStringLiteral("Slow"), Tone::warn, false, false},
            {"relay down", TxMethod::murabox, [](ServiceStatus& x) { x.relayHealth = ServiceHealth::down; },
             QStringLiteral("Not answering"), Tone::risk, false, true},
            {"relay off", TxMethod::murabox, [](ServiceStatus& x) { x.relayHealth = ServiceHealth::off; },
             QStringLiteral("Off"), Tone::off, false, false},
            {"http on", TxMethod::http, [](ServiceStatus& x) { x.httpHealth = ServiceHealth::ok; },
             QStringLiteral("On"), Tone::ok, false, true},
            {"http port taken", TxMethod::http,
             [](ServiceStatus& x) {
                 x.httpHealth = ServiceHealth::down;
                 x.httpProblem = HttpProblem::portInUse;
                 x.httpProblemPort = 3415;
             },
             QStringLiteral("Not receiving"), Tone::risk, true, true},
            {"http starting", TxMethod::http, [](ServiceStatus& x) { x.httpHealth = ServiceHealth::checking; },
             QStringLiteral("Starting"), Tone::active, false, false},
            {"tor on", TxMethod::tor,
             [](ServiceStatus& x) {
                 x.torHealth = ServiceHealth::ok;
                 x.torConnected = true;
             },
             en.deskKitMethodOn(), Tone::ok, false, false},
            {"tor not published", TxMethod::tor,
             [](ServiceStatus& x) {
                 // Connected but slow is the state in which Tor runs without a published address:
                 // a warning that offers a retry, unlike the same connection with health ok.
                 x.torHealth = ServiceHealth::slow;
                 x.torConnected = true;
             },
             QStringLiteral("Tor address not published"), Tone::warn, true, false},
            {"tor program missing", TxMethod::tor,
             [](ServiceStatus& x) {
                 // A missing program reads as plain Off, with neither a retry nor a detail.
                 x.torHealth = ServiceHealth::off;
                 x.torFound = false;
             },
             QStringLiteral("Off"), Tone::off, false, false},
            {"file", TxMethod::file, [](ServiceStatus&) {}, QStringLiteral("Off"), Tone::off, false, false},
        };
        for (const auto& c : cases) {
            ServiceStatus status = s;
            c.set(status);
            // With Tor on the relay goes over Tor: the Tor cases only.
            settings.tor = c.method == TxMethod::tor;
            const auto line = methodStateLine(en, c.method, status, settings);
            QVERIFY2(line, c.what);
            QVERIFY2(line->word == c.word, qPrintable(QStringLiteral("%1: %2").arg(c.what, line->word)));
            QVERIFY2(line->tone == c.tone, c.what);
            QVERIFY2(line->retry == c.retry, c.what);
            // Passes when the text's presence matches the flag: with detail true, an empty text
            // gives true != true and fails, and a filled one gives false != true and passes.
            QVERIFY2(line->detail.isEmpty() != c.detail,
                     qPrintable(QStringLiteral("%1: %2").arg(c.what, line->detail)));
        }
        // The port problem names the port it tried.
        ServiceStatus taken = s;
        taken.httpHealth = ServiceHealth::down;
        taken.httpProblem = HttpProblem::portInUse;
        taken.httpProblemPort = 3415;
        // The last case of the loop was the file method, so settings.tor is false here and the
        // HTTP line is read without Tor.
        QVERIFY(methodStateLine(en, TxMethod::http, taken, settings)->detail.contains(QStringLiteral("3415")));
        // No status yet: no line (a spinner stands in).
        QVERIFY(!methodStateLine(en, TxMethod::murabox, std::nullopt, settings));
    }

    // Qt Test calls this function first and then runs the slot of the same name once for each row.
    // The rows show that Tor takes the place of HTTP only when both the link preference and Tor
    // itself are on: with linkHttp, linkTor and tor all true the strip is murabox,tor, and with
    // linkTor true but tor false no Tor entry appears.
    void stripMethodsFollowThePreferences_data() {
        QTest::addColumn<bool>("murabox");
        QTest::addColumn<bool>("linkHttp");
        QTest::addColumn<bool>("linkTor");
        QTest::addColumn<bool>("tor");
        QTest::addColumn<QString>("methods");
        QTest::newRow("relay and http") << true << true << false << false << "murabox,http";
        QTest::newRow("tor on and wanted") << true << true << true << true << "murabox,tor";
        QTest::newRow("tor on, not wanted") << true << true << false << true << "murabox,http";
        QTest::newRow("link tor while tor off") << true << false << true << false << "murabox";
        QTest::newRow("relay off") << false << true << false << false << "http";
    }
    void stripMethodsFollowThePreferences() {
        QFETCH(bool, murabox);
        QFETCH(bool, linkHttp);
        QFETCH(bool, linkTor);
        QFETCH(bool, tor);
        QFETCH(QString, methods);
        DeskSettings s;
        s.payments.murabox = murabox;
        s.payments.linkHttp = linkHttp;
        s.payments.linkTor = linkTor;
        s.tor = tor;
        QStringList names;
        // Joining the names checks the order of the strip as well as its content.
        for (TxMethod m : receiveStripMethods(s))
            names << (m == TxMethod::murabox ? "murabox"
                      : m == TxMethod::http  ? "http"
                      : m == TxMethod::tor   ? "tor"
                                             : "file");
        QCOMPARE(names.join(','), methods);
    }

    // Which panels show: a healthy listener shows its panel even with
    // Link · HTTP off, but the strip does not list it.
    void panelsAndStripOverTheWallet() {
        QVERIFY(save([](DeskSettings& s) {
            s.payments.linkHttp = false;
            s.payments.linkTor = false;
            s.tor = false;
        }));
        // The listener is started first and the preference is saved as off again afterwards, so
        // the checks below see a running listener with the preference off, whatever starting it
        // did to the settings.
        QVERIFY(QCoro::waitFor(controller->setHttp(true)));
        // The listener keeps running with the Link · HTTP preference off.
        QVERIFY(save([](DeskSettings& s) { s.payments.linkHttp = false; }));
        QCoro::waitFor(controller->refresh());
        // The model may catch up with the controller only once events are handled, so this polls
        // instead of checking once.
        QTRY_VERIFY(model->httpReachable());
        QVERIFY(model->httpShown());
        QVERIFY(!model->torShown());
        QVERIFY(model->linkOffered());
        const QVariantList strip = model->strip();
        QCOMPARE(strip.size(), 1);
        QCOMPARE(strip.first().toMap().value("method").toString(), QStringLiteral("murabox"));
        QTRY_VERIFY(!model->httpAddress().isEmpty());

        // Offline: every icon of the strip and the relay's line say so, and
        // the relay switch is disabled.
        QVERIFY(save([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::offline); }));
        QCOMPARE(model->notice(), QStringLiteral("offline"));
        QCOMPARE(model->muraboxLine().value("word").toString(), QStringLiteral("Offline"));
        QCOMPARE(model->muraboxLine().value("detail").toString(), QStringLiteral("Receiving paused"));
        // The strip carries a state word of its own, so the same offline state is "off" here and
        // "Offline" on the relay's line.
        QCOMPARE(model->strip().first().toMap().value("word").toString(), QStringLiteral("off"));
        QVERIFY(!model->muraboxSwitchable());
        // Being offline by choice must not be reported as a relay that fails to answer.
        QVERIFY(!model->muraboxDown());
        // Turning on while the network blocks it does nothing.
        const int before = receiving->relayCalls;
        // The task is awaited to its end, so an unchanged count below means that no call was made,
        // not that one is still on its way.
        QCoro::waitFor(model->toggleTask(QStringLiteral("murabox"), true));
        QCOMPARE(receiving->relayCalls, before);
        QVERIFY(save([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::standard); }));
        // The label holds one part for each method, parted by a comma and a space; only the relay
        // is listed, so there is one part.
        QCOMPARE(model->stripLabel().split(QStringLiteral(", ")).size(), 1);
    }

    // The public HTTP address's reach notice: shown while the listener
    // answers in public mode; the read answers the notice with the wallet's
    // reach, and no reach counts as no public address.
    void reachOfThePublicHttpAddress() {
        // Public mode starts off while the listener runs, so the later save of publicMode is the
        // one setting that changes before the notice appears.
        QVERIFY(save([](DeskSettings& s) {
            s.payments.linkHttp = true;
            s.tor = false;
            s.publicMode = false;
        }));
        QVERIFY(QCoro::waitFor(controller->setHttp(true)));
        QCoro::waitFor(controller->refresh());
        QTRY_VERIFY(model->httpReachable());
        QVERIFY(!model->reachShown());
        QVERIFY(save([](DeskSettings& s) { s.publicMode = true; }));
        QCoro::waitFor(controller->refresh());
        QTRY_VERIFY(model->reachShown());

        // A spy records only signals emitted after it was made, so it has to exist before the read
        // starts.
        QSignalSpy read(model.get(), &ReceiveModel::reachRead);
        QCoro::waitFor(model->readReachTask(true));
        QCOMPARE(read.size(), 1);
        const QVariantMap answer = read.front().front().toMap();
        QCOMPARE(answer.value("publicIp").toString(), QStringLiteral("203.0.113.24"));
        // Compared as a QVariant because toBool would also give false for a missing key, and a
        // missing key means that the port's state is not known.
        QCOMPARE(answer.value("open"), QVariant(false));
        QVERIFY(!answer.value("needsTorOff").toBool());
        const QString port = model->httpPort();
        QVERIFY(!port.isEmpty());
        QCOMPARE(model->reachTexts().value("closed").toString(),
                 QStringLiteral("Port %1 is closed from the internet.").arg(port));

        // No reach, a reach that needs Tor off, one whose port is not known.
        QCOMPARE(ReceiveModel::reachAnswer(std::nullopt).value("publicIp").toString(), QString());
        QVERIFY(!ReceiveModel::reachAnswer(std::nullopt).contains("open"));
        HttpReach tor;
        tor.needsTorOff = true;
        QVERIFY(ReceiveModel::reachAnswer(tor).value("needsTorOff").toBool());
        HttpReach unknown;
        unknown.publicIp = QStringLiteral("198.51.100.7");
        // The address is known but the port was never judged, so the key is left out instead of
        // being set to false.
        QVERIFY(!ReceiveModel::reachAnswer(unknown).contains("open"));
    }

    // A second press while the first call runs is refused; a failed switch
    // names the method and the reason.
    void switchesOneCallAtATime() {
        QVERIFY(model->muraboxSwitchable());
        QVERIFY(!model->muraboxBusy());
        const int before = receiving->relayCalls;
        // toggle returns without waiting for the call. The counting wrapper holds the call for 30
        // ms, so the model is still busy when the second press comes.
        model->toggle(QStringLiteral("murabox"), false);
        QVERIFY(model->muraboxBusy());
        // Asks for the opposite state on purpose: if this press got through, the count would rise
        // by two and the relay would not end up paused.
        model->toggle(QStringLiteral("murabox"), true);
        // Polling runs the event loop, which the wrapper's timer needs to fire and let the first
        // call end.
        QTRY_VERIFY(!model->muraboxBusy());
        QCOMPARE(receiving->relayCalls, before + 1);
        QTRY_VERIFY(!model->muraboxListening());
        QCOMPARE(model->muraboxTag(), QStringLiteral("Paused"));

        // With the preference off, turning the relay on has to fail, which gives the failure
        // signal a known reason to carry.
        QVERIFY(save([](DeskSettings& s) { s.payments.murabox = false; }));
        QSignalSpy failed(model.get(), &ReceiveModel::toggleFailed);
        // Waiting for the task means the failure has already been signalled when the spy is read.
        // The first argument names the method and the second gives the reason.
        QCoro::waitFor(model->toggleTask(QStringLiteral("murabox"), true));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Murabox not turned on"));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Murabox is off in Settings › Transactions."));
        // A failed call must release the switch too, or the method could not be pressed again.
        QVERIFY(!model->muraboxBusy());
    }
};

// The application object comes first because the timers and the waits on coroutines need its event
// loop. qExec returns nonzero when a test fails, and that becomes the exit code.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ReceiveModelTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "receive_model_test.moc"
