// wallet_app: the desktop wallet. main sets up the toolkit, hands a second
// start over to the running application and runs the start
// (startup/wallet_start.hpp); the start's pieces live in app/src/startup.
#include <QtQml/qqmlextensionplugin.h>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>

#include <cstdio>
#include <memory>

#include "app_quit.hpp"
#include "cursor_blink.hpp"
#include "files/data_folder.hpp"
#include "fonts.hpp"
#include "single_instance.hpp"
#include "startup.hpp"
#include "wallet_app.hpp"
#include "wallet_start.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_ShellPlugin)
#ifdef KORVO_SCREENS_ONBOARDING
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)
#endif
#ifdef KORVO_SCREENS_WALLET
Q_IMPORT_QML_PLUGIN(Korvo_Screens_WalletPlugin)
#endif
#ifdef KORVO_SCREENS_TRANSFER
Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
#endif
#ifdef KORVO_SCREENS_PAIRING
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)
#endif
#ifdef KORVO_SCREENS_CONTACTS
Q_IMPORT_QML_PLUGIN(Korvo_Screens_ContactsPlugin)
#endif
#ifdef KORVO_SCREENS_INVOICES
Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)
#endif
#ifdef KORVO_SCREENS_NODE
Q_IMPORT_QML_PLUGIN(Korvo_Screens_NodePlugin)
#endif
#ifdef KORVO_SCREENS_SETTINGS
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
#endif
#ifdef KORVO_SCREENS_DEVICES
Q_IMPORT_QML_PLUGIN(Korvo_Screens_DevicesPlugin)
#endif
#ifdef KORVO_SCREENS_HELP
Q_IMPORT_QML_PLUGIN(Korvo_Screens_HelpPlugin)
#endif

using namespace korvo::app;
using namespace korvo::app::startup;

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("wallet_app"));
    // The installation's desktop entry (which the desktop portal and a Wayland
    // compositor match the window with; on X11 its StartupWMClass names the
    // class "wallet_app") and the window's icon, built into the program.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.murarazo.Korvo"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.murarazo.Korvo.svg")));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    startup::installToolkitLogHook();
    if (!loadDesignFonts())
        std::fprintf(stderr, "wallet_app: this program was built without its faces; the system's faces stand in\n");
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));

    // A second start hands over to the running application before it reads
    // or starts anything.
    platform::settleDataFolder();
    auto [claim, instance] = startup::SingleInstance::claim(platform::appDataDirectory());
    if (claim == startup::SingleInstance::Claim::handedOver) {
        std::fprintf(stderr, "wallet_app: already running; its window was raised\n");
        return 0;
    }
    auto app = std::make_unique<WalletApp>();
    if (instance) raiseOnSecondStart(instance.get());
    closeOnStopSignals(*app);
    new CursorBlinkRest(qApp);
    start(*app).then([] {});
    return QGuiApplication::exec();
}
