/*
 * Builds the environment the wallet screens are tested in and opens windows on it. The constructor
 * loads settings and fonts, makes a wallet on a fixed clock, unlocks and reads it, and registers
 * the desk and text singletons for QML; show() then loads a screen by its URL into a host window.
 * All windows share one engine, kept between calls. Warnings take their own path: a message
 * handler appends them to one process-wide list that tests clear and check. The constructor's
 * steps keep their order, as later ones use what earlier ones set.
 */
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>

#include <qcoro/qcorotask.h>

#include "fonts.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "theme.hpp"
#include "wallet_view_model.hpp"

// Statically linked QML plugins have to be named like this, or the linker may drop them and their
// import fails at run time.
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_WalletPlugin)
// The payment details dialog chooses a sender among the contacts with the send page's picker.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
// The payment detail offers to put a pairing no contact holds into the contacts.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)

namespace korvo::app::desk::wallet::testing {
namespace {

// Ends the process when the file cannot be opened, so callers need no check for a missing asset.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

QtMessageHandler g_previous = nullptr;

// Keeps warnings and worse, and passes messages of every type on to the handler that was installed
// before.
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) qmlWarnings().append(msg);
    if (g_previous) g_previous(type, ctx, msg);
}

}  // namespace

QStringList& qmlWarnings() {
    static QStringList warnings;
    // A static initializer runs once. A second installation would store collect itself in
    // g_previous, and it would then call itself without end.
    static const bool installed = [] {
        g_previous = qInstallMessageHandler(collect);
        return true;
    }();
    (void)installed;
    return warnings;
}

ScreensHarness::ScreensHarness() : ScreensHarness(nullptr) {}

ScreensHarness::ScreensHarness(const std::function<std::shared_ptr<DeskWalletApi>(DeskClockPtr)>& makeWallet) {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    // Set before the wallet is made, since a makeWallet function may read the global settings.
    settings::setHostSettings(*host);
    if (!loadDesignFonts()) qWarning("fonts missing, run scripts/setup");
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));

    // After the canned history, so its days read the same on every run.
    clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0), Qt::UTC));
    WalletViewModel::setDefaultClock(clock);
    providers = std::make_shared<DeskProviders>();
    if (makeWallet) {
        providers->api = makeWallet(clock);
    } else {
        auto wallet = MockDeskWallet::create(clock, Millis(0));
        if (!wallet) qFatal("no demonstration wallet");
        providers->api = MockDeskWallet::port(std::move(*wallet));
    }
    providers->clock = clock;
    controller = std::make_unique<DeskController>(providers);
    // waitFor runs an event loop until the task ends. The wallet is unlocked first, so that
    // refresh() reads an open one.
    if (!QCoro::waitFor(providers->api->wallets.unlock(QStringLiteral("demo-password"), false)))
        qFatal("the demonstration wallet does not open");
    if (!QCoro::waitFor(controller->refresh())) qFatal("the demonstration wallet does not load");
    nav = std::make_unique<DeskNav>(DeskRoute::overview);
    desk = std::make_unique<DeskQml>(controller.get(), nav.get(), providers->sending.get());
    registerDeskQml(desk.get());
    texts = std::make_unique<AppLocalizations>();
    AppLocalizations::registerForQml(texts.get());
}

ScreensHarness::~ScreensHarness() = default;

std::unique_ptr<QQuickWindow> ScreensHarness::show(const QString& screen, QSize size, bool dark, const QVariant& arg) {
    if (!engine) engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine& eng = *engine;
    eng.addImportPath(QStringLiteral("qrc:/qt/qml"));
    {
        // Creating an object that imports Korvo.Design loads the module; until then qmlTypeId may
        // not know DeskTheme.
        QQmlComponent probe(&eng);
        probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n",
                      QUrl(QStringLiteral("qrc:/wallet/probe.qml")));
        delete probe.create();
    }
    const int themeType = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = eng.singletonInstance<DeskTheme*>(themeType)) {
        theme->setDark(dark);
        theme->setReducedMotion(true);
    }
    QQmlComponent host(&eng);
    host.setData(R"(import QtQuick
import QtQuick.Window
import Korvo.Design
Window {
    id: w
    property string screenUrl
    property var screenArg
    visible: true
    color: Theme.background
    Loader {
        objectName: "screen-loader"
        anchors.fill: parent
        source: w.screenUrl
        onLoaded: item.arg = w.screenArg
    }
}
)",
                 QUrl(QStringLiteral("qrc:/wallet/host.qml")));
    // A name without a slash gets the wallet's folder: "OverviewScreen" becomes
    // qrc:/qt/qml/Korvo/Screens/Wallet/OverviewScreen.qml. URL and argument are initial
    // properties, so both are set when the Loader finishes and hands the argument on.
    QObject* o = host.createWithInitialProperties(
        {{QStringLiteral("screenUrl"),
          QStringLiteral("qrc:/qt/qml/Korvo/Screens/%1.qml")
              .arg(screen.contains(QLatin1Char('/')) ? screen : QStringLiteral("Wallet/") + screen)},
         {QStringLiteral("screenArg"), arg},
         {QStringLiteral("width"), size.width()},
         {QStringLiteral("height"), size.height()}});
    if (!o) {
        qWarning("%s", qPrintable(host.errorString()));
        return {};
    }
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow*>(o));
}

}  // namespace korvo::app::desk::wallet::testing
