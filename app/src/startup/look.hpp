#pragma once
// The window's look and language: the theme, the scale and the catalogue's
// language as the settings and the desktop choose them.
#include <QQmlApplicationEngine>

#include "theme.hpp"

namespace korvo::app::startup {

struct WalletApp;

/// Importing the design module registers its types, so the theme is reachable before the window.
DeskTheme* themeOf(QQmlApplicationEngine& engine);

/// Theme, scale and language of the settings; followed while running.
void applyLook(WalletApp& app);

}  // namespace korvo::app::startup
