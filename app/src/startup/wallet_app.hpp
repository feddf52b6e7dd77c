#pragma once
// What one run of wallet_app holds, from the first step of the start to the
// end of the process; the start's pieces fill it in and reach each other
// through it.
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

#include "desk_controller.hpp"
#include "desk_devices.hpp"
#include "desk_failover.hpp"
#include "desk_min_confirmations.hpp"
#include "desk_output_prefs.hpp"
#include "desk_pairing.hpp"
#include "desk_qml.hpp"
#include "l10n/app_localizations.h"
#include "logs_view.hpp"
#include "quick_file_dialogs.hpp"
#include "settings_watch.hpp"
#include "shell_host.hpp"
#include "shell_reactions.hpp"
#include "shell_sources.hpp"
#include "startup.hpp"
#include "theme.hpp"
#include "ui_probe.hpp"
#ifdef KORVO_SCREENS_SETTINGS
#include "desktop_scheme.hpp"
#endif

namespace korvo::app::startup {

/// The log tag of the start and the close-down.
inline const QString kApp = QStringLiteral("app");

/// Everything one run of the application holds, alive until the process ends.
struct WalletApp {
    AppLocalizations catalogue;
    startup::DeskRun run;
    std::unique_ptr<desk::DeskNav> nav;
    std::unique_ptr<desk::DeskController> controller;
    /// The open wallet's linked-devices service, while linked devices are on.
    std::unique_ptr<desk::DeskDeviceRun> devices;
    /// The open wallet's output preferences the screens listen to.
    std::unique_ptr<desk::DeskOutputPrefs> outputPrefs;
    std::unique_ptr<desk::DeskMinConfirmationsSetting> minConfirmations;
    /// The log level the help page's logs group switches, kept in the run's store.
    std::unique_ptr<desk::LogsController> logs;
    /// Dialogs the shell opens for views outside their page.
    std::unique_ptr<desk::DeskDialogs> dialogs;
    std::unique_ptr<desk::DeskQml> deskQml;
    std::unique_ptr<desk::DeskShellLock> lock;
    std::unique_ptr<desk::DeskAutoLock> autoLock;
    std::unique_ptr<desk::DeskCloseGuard> closeGuard;
    std::unique_ptr<desk::DeskShellHost> host;
    std::unique_ptr<desk::DeskWindow> window;
    std::unique_ptr<desk::DeskWindowKeeper> keeper;
    std::unique_ptr<desk::KeyringHost> keyring;
    std::unique_ptr<desk::UiProbe> probe;
    std::unique_ptr<desk::DeskSettingsFileWatch> settingsWatch;
    std::unique_ptr<desk::DeskFailoverWatch> failover;
    std::unique_ptr<desk::DeskInvoices> invoices;
    /// The open wallet's pairing service as the shell and the contact screens follow it.
    std::unique_ptr<desk::DeskPairing> pairing;
    std::unique_ptr<desk::DeskShellReactions> reactions;
    /// Made only when the maker's keyring is configured.
    std::unique_ptr<desk::DeskUpdateController> updates;
    /// After the views and the sources it joins to them, so it goes first.
    std::unique_ptr<desk::DeskShellSources> shellSources;
    /// The system file choosers behind the desktop's files.
    std::unique_ptr<desk::QuickFileDialogs> fileDialogs;
    /// The desktop portal's chooser, which the screens' choosers ask first.
    std::unique_ptr<desk::QuickFilePortal> filePortal;
    DeskTheme* theme{nullptr};
#ifdef KORVO_SCREENS_SETTINGS
    /// The desktop's light or dark preference, which the "system" theme follows.
    std::unique_ptr<desk::DesktopSchemeWatch> scheme;
#endif
    /// Set once the close-down has begun.
    bool quitting{false};
    /// Last, so the window goes before the objects it binds to.
    QQmlApplicationEngine engine;
};

}  // namespace korvo::app::startup
