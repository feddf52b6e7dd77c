#pragma once
// One run of the wallet screens on the demonstration wallet: the shipped
// settings, a clock that moves only when told (so dates and screenshots stay
// the same), the controller with the wallet open, navigation, the Desk and
// L10n singletons, and a window that loads one screen by its URL.
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "desk_qml.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::wallet::testing {

/// From the first call on, every warning and error the program logs is
/// kept here (and still passed on); screen tests fail on any.
QStringList& qmlWarnings();

class ScreensHarness {
  public:
    /// Loads settings and fonts, opens the demonstration wallet and registers
    /// the singletons; once per process.
    ScreensHarness();
    /// The same with a wallet of its own, made once the settings are loaded.
    explicit ScreensHarness(const std::function<std::shared_ptr<DeskWalletApi>(DeskClockPtr)>& makeWallet);
    ~ScreensHarness();

    /// The screen ("OverviewScreen", or "Area/Name" of another area) in a window of the given size, in the given theme;
    /// none (with the engine's errors reported) when it does not load. The singletons belong to one engine, so every
    /// window is made in it.
    std::unique_ptr<QQuickWindow> show(const QString& screen, QSize size, bool dark, const QVariant& arg = {});

    std::shared_ptr<ManualDeskClock> clock;
    std::shared_ptr<DeskProviders> providers;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav;
    std::unique_ptr<DeskQml> desk;
    std::unique_ptr<AppLocalizations> texts;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

}  // namespace korvo::app::desk::wallet::testing
