/*
 * Prepares one process-wide demonstration wallet and puts single screens on show over it.
 * `stage()` hands out the shared state, which is empty until `start()` has filled it. The switch
 * functions save changed settings through its controller, so they need `start()` first, while
 * `setTheme` and `show` work on the engine they are given. Work that returns a task is waited for
 * in place, so callers stay plain sequential code.
 */
#pragma once
// The stage the transfer screens' test and benchmark share: the
// demonstration wallet unlocked, the Desk singleton and the catalogue
// registered, one QML engine, and windows that show one screen.
#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include <qcoro/qcorotask.h>

#include "desk_qml.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "send_model.hpp"
#include "settings/settings_globals.hpp"
#include "theme.hpp"

namespace korvo::app::desk::transfer::test {

// A missing file ends the process through `qFatal`, so callers never get an empty text in place of
// an absent asset.
inline QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

// Each name is a QML type that `show` can take as its `screen` argument.
inline const QStringList kScreens{QStringLiteral("SendScreen"), QStringLiteral("ReceiveScreen"),
                                  QStringLiteral("FinalizeScreen"), QStringLiteral("ImportTxScreen")};

/// The demonstration wallet, unlocked, with the Desk singleton and the catalogue registered.
struct Stage {
    // Members are destroyed in reverse order: the engine goes first, then the objects registered
    // with it, then the controller and navigation that `desk` holds by raw pointer. Keep the
    // engine last and `desk` after what it points to.
    std::shared_ptr<DeskProviders> providers;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav;
    std::unique_ptr<DeskQml> desk;
    AppLocalizations l10n;
    // The same wallet that `providers->api` is a port of, so a change made here is seen by the
    // screens.
    std::shared_ptr<MockDeskWallet> wallet;
    /// One engine for the run: the singletons are instances of one engine.
    std::unique_ptr<QQmlEngine> engine;

    // Every failure is fatal, so after a return all members are set. The host settings are
    // installed before the wallet is created, and the controller is refreshed before anything QML
    // is built on it.
    void start() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        if (!config) qFatal("app-config.toml does not load");
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        if (!host) qFatal("settings.toml does not load");
        settings::setHostSettings(*host);
        auto clock = systemDeskClock();
        auto made = MockDeskWallet::create(clock, Millis(0));
        if (!made) qFatal("demonstration wallet does not start");
        wallet = std::shared_ptr<MockDeskWallet>(std::move(*made));
        providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // `waitFor` spins an event loop until the refresh ends, so an application object must
        // already exist.
        if (!QCoro::waitFor(controller->refresh())) qFatal("demonstration wallet does not open");
        nav = std::make_unique<DeskNav>(DeskRoute::send);
        desk = std::make_unique<DeskQml>(controller.get(), nav.get(), providers->sending.get());
        registerDeskQml(desk.get());
        AppLocalizations::registerForQml(&l10n);
        engine = std::make_unique<QQmlEngine>();
    }
};

// Built on the first call and kept until the process exits; every caller gets the same instance.
inline Stage& stage() {
    static Stage s;
    return s;
}

/// Switches the advanced send options block on or off.
inline bool setSendOptions(bool on) {
    // Works on a copy of the current settings, so the save changes this one feature and keeps the
    // rest. The result tells whether the save succeeded.
    DeskSettings settings = stage().controller->state().settings;
    settings.advanced = settings.advanced.withFeature(platform::AdvancedFeature::sendOptions, on);
    return bool(QCoro::waitFor(stage().controller->saveSettings(settings)));
}

inline bool setTechnicalDetails(bool on) {
    DeskSettings settings = stage().controller->state().settings;
    settings.advanced = settings.advanced.withFeature(platform::AdvancedFeature::technicalDetails, on);
    return bool(QCoro::waitFor(stage().controller->saveSettings(settings)));
}

/// Switches invoices (and the pairing they need) on or off.
inline bool setInvoices(bool on) {
    DeskSettings settings = stage().controller->state().settings;
    // Both features change in one save, so no state with only one of them switched is ever saved.
    settings.advanced = settings.advanced.withFeature(platform::AdvancedFeature::pairing, on)
                            .withFeature(platform::AdvancedFeature::invoices, on);
    return bool(QCoro::waitFor(stage().controller->saveSettings(settings)));
}

// The theme is a singleton of one engine, so pass the engine that will show the screens. If the
// type is not found, the theme stays as it was and nothing is reported.
inline void setTheme(QQmlEngine& engine, bool dark) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent probe(&engine);
    // Loading a component that imports the module gets its types registered, which the lookup by
    // `qmlTypeId` below depends on. The object itself is not needed and is deleted at once.
    probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n", QUrl(QStringLiteral("qrc:/test/probe.qml")));
    delete probe.create();
    const int themeType = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = engine.singletonInstance<DeskTheme*>(themeType)) {
        theme->setDark(dark);
        theme->setReducedMotion(true);
    }
}

// Returns null after a warning with the QML errors when the screen does not load, so callers must
// check it. For `SendScreen` the window holds one `SendScreen` item named "screen", which `find`
// can then look up.
inline std::unique_ptr<QQuickWindow> show(QQmlEngine& engine, const QString& screen) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Every window starts with an empty send form, whatever an earlier one left.
    if (stage().controller) (void)SendKeeper::of(stage().controller.get())->take();
    QQmlComponent c(&engine);
    c.setData(QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
                             "import Korvo.Screens.Transfer\n"
                             "Window { width: 1100; height: 820; visible: true; color: Theme.background\n"
                             "  %1 { objectName: \"screen\"; anchors.fill: parent } }\n")
                  .arg(screen)
                  .toUtf8(),
              QUrl(QStringLiteral("qrc:/test/%1.qml").arg(screen)));
    std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
    if (!w) qWarning("%s", qPrintable(c.errorString()));
    return w;
}

// Searches the QObject tree, not the visual one, and gives null when no child has both the type
// and the name.
template <typename T>
T* find(QQuickWindow* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace korvo::app::desk::transfer::test
