#pragma once
// A host for the onboarding screens: the demonstration wallet, the desktop
// state and navigation, the catalogue and the design theme, and a window
// that shows the screen of the current route the way the shell's table does.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "desk_qml.hpp"
#include "l10n/app_localizations.h"

struct OnbHarness {
    std::shared_ptr<korvo::app::desk::DeskProviders> providers;
    /// The demonstration's port when `makeWallet` made the wallet: its node
    /// stays the node of the wallet made in place.
    std::shared_ptr<korvo::app::desk::DeskWalletApi> demo;
    std::unique_ptr<korvo::app::desk::DeskController> controller;
    std::unique_ptr<korvo::app::desk::DeskNav> nav;
    std::unique_ptr<korvo::app::desk::DeskQml> desk;
    std::unique_ptr<AppLocalizations> l10n;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window{nullptr};

    /// Loads the shipped settings and fonts once, then the host window at
    /// `route`; null window when anything failed (the reason is warned).
    /// `makeWallet`, when given, makes the wallet in place of the demonstration's own.
    bool start(korvo::app::desk::DeskRoute route, int percent = 100, bool dark = true, QSize size = {1100, 820},
               const std::function<std::shared_ptr<korvo::app::desk::DeskWalletApi>(korvo::app::desk::DeskClockPtr)>&
                   makeWallet = nullptr);
    QObject* find(const QString& objectName) const;
    /// The screen now shown.
    QQuickItem* screen() const;
    void setDark(bool dark);
};

/// Press, choose or tick a control found by objectName.
bool press(QObject* control);
