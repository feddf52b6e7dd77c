/*
 * Runs the onboarding screens in a real QML window over demonstration providers and a mock node,
 * so that tests can drive them. The start method builds the providers, controller, navigation and
 * engine in that order, then loads a host page whose Loader follows the current route. After that,
 * find and screen look into the live window, and press fires a control's own signal. Settings,
 * fonts and the password estimator are set up once per process and shared by later harnesses.
 */
#include "onb_harness.hpp"

#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>

#include "desk_start.hpp"
#include "fonts.hpp"
#include "mock_desk_node.hpp"
#include "password_estimate.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "theme.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)

using namespace korvo::app;

namespace {

// A missing asset ends the process through qFatal, so callers never see an empty result for it.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

// The route picks the file: "create" loads CreateScreen.qml from the onboarding module, and a
// route not in the map empties the Loader. A screen that fails to load only logs a warning, so
// start can still return true.
const char kHost[] = R"(
import QtQuick
import QtQuick.Window
import Korvo.Desk
Window {
    id: w
    visible: true
    color: "black"
    readonly property var files: ({ welcome: "WelcomeScreen", create: "CreateScreen", restore: "RestoreScreen",
        setup: "SetupScreen", unlock: "UnlockScreen", resetPassword: "ResetPasswordScreen",
        importWallets: "ImportWalletsScreen" })
    function show() {
        const f = files[Desk.nav.route]
        host.setSource(f ? "qrc:/qt/qml/Korvo/Screens/Onboarding/" + f + ".qml" : "", { arg: Desk.nav.arg })
    }
    Loader {
        id: host; objectName: "host"; anchors.fill: parent
        onStatusChanged: if (status === Loader.Error) console.warn("screen not loaded: " + source)
    }
    Connections { target: Desk.nav; function onChanged() { w.show() } }
    Component.onCompleted: show()
}
)";

}  // namespace

// Returns false when there are no providers, no root object, or a root that is not a window.
bool OnbHarness::start(desk::DeskRoute route, int percent, bool dark, QSize size,
                       const std::function<std::shared_ptr<desk::DeskWalletApi>(desk::DeskClockPtr)>& makeWallet) {
    // The static initialiser runs on the first start only. The app config is parsed first because
    // the host settings are read against it.
    static const bool once = [] {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        if (!config) qFatal("app-config.toml does not load");
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        if (!host) qFatal("settings.toml does not load");
        settings::setHostSettings(*host);
        loadDesignFonts();
        QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
        // The password hint estimates with the built-in dictionaries alone.
        if (auto estimator = desk::transfer::buildPasswordEstimator({}))
            PasswordHintState::setEstimator(desk::transfer::passwordHintEstimator(*estimator));
        return true;
    }();
    (void)once;
    auto p = desk::demoDeskProviders();
    if (!p) return false;
    providers = *p;
    desk::withMockNode(*providers->api);
    if (makeWallet) {
        // The wallet made in place keeps the demonstration's node.
        auto* node = providers->api->node;
        // Holds on to the demonstration's wallet after it is replaced, since its node pointer may
        // be handed to the new one. A wallet that brings its own node keeps it.
        demo = providers->api;
        providers->api = makeWallet(providers->clock);
        if (!providers->api->node) providers->api->node = node;
    }
    controller = std::make_unique<desk::DeskController>(providers);
    nav = std::make_unique<desk::DeskNav>(route);
    desk = std::make_unique<desk::DeskQml>(controller.get(), nav.get(), providers->sending.get());
    // Registered before the engine loads the host page, which imports Korvo.Desk and reads
    // Desk.nav at once.
    desk::registerDeskQml(desk.get());
    l10n = std::make_unique<AppLocalizations>();
    AppLocalizations::registerForQml(l10n.get());
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    {
        // Creating this throwaway object makes the engine load Korvo.Design, so that the type
        // lookup below can find DeskTheme.
        QQmlComponent probe(engine.get());
        probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n", QUrl(QStringLiteral("qrc:/onb/probe.qml")));
        delete probe.create();
    }
    const int themeType = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = engine->singletonInstance<DeskTheme*>(themeType)) {
        // Set before the host page loads, so the first screen is already built with this scale and
        // colour scheme.
        theme->setPercent(percent);
        theme->setDark(dark);
        theme->setReducedMotion(true);
    }
    engine->loadData(kHost, QUrl(QStringLiteral("qrc:/onb/host.qml")));
    if (engine->rootObjects().isEmpty()) return false;
    window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    if (!window) return false;
    window->resize(size);
    return true;
}

// Needs the engine that start creates.
void OnbHarness::setDark(bool dark) {
    const int themeType = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = engine->singletonInstance<DeskTheme*>(themeType)) theme->setDark(dark);
}

namespace {
// The visual tree as well as the object tree: delegates and dialog contents
// hang from their visual parents.
void collectNamed(QObject* o, const QString& name, QList<QObject*>& out, QSet<QObject*>& seen) {
    // An item can be reached both as a child and as a visual child; the seen set lists it once and
    // ends the recursion.
    if (!o || seen.contains(o)) return;
    seen.insert(o);
    if (o->objectName() == name) out.append(o);
    for (QObject* c : o->children()) collectNamed(c, name, out, seen);
    if (auto* item = qobject_cast<QQuickItem*>(o))
        for (QQuickItem* c : item->childItems()) collectNamed(c, name, out, seen);
}
}  // namespace

QObject* OnbHarness::find(const QString& objectName) const {
    if (!window) return nullptr;
    QList<QObject*> all;
    QSet<QObject*> seen;
    collectNamed(window, objectName, all, seen);
    collectNamed(window->contentItem(), objectName, all, seen);
    // Visible items first: a hidden step may hold a control of the same name.
    for (QObject* o : all)
        if (auto* item = qobject_cast<QQuickItem*>(o); item && item->isVisible()) return o;
    // With no visible match, falls back to the first one found, which may be hidden or not an item
    // at all.
    return all.isEmpty() ? nullptr : all.first();
}

// Null until the Loader holds a loaded screen.
QQuickItem* OnbHarness::screen() const {
    auto* host = window ? window->findChild<QObject*>(QStringLiteral("host")) : nullptr;
    return host ? host->property("item").value<QQuickItem*>() : nullptr;
}

// Emits the signal by name instead of sending a mouse event, so position and visibility play no
// part. The first signal the control has wins, in the order clicked, chosen, toggled; a null
// control gives false.
bool press(QObject* control) {
    if (!control) return false;
    const QMetaObject* mo = control->metaObject();
    if (mo->indexOfSignal("clicked()") >= 0) return QMetaObject::invokeMethod(control, "clicked");
    if (mo->indexOfSignal("chosen()") >= 0) return QMetaObject::invokeMethod(control, "chosen");
    // Passes the opposite of the current value: a control at false emits toggled(true). The value
    // itself is not written here.
    if (mo->indexOfSignal("toggled(bool)") >= 0)
        return QMetaObject::invokeMethod(control, "toggled", Q_ARG(bool, !control->property("value").toBool()));
    return false;
}
