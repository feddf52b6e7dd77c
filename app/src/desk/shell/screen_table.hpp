#pragma once
// The one table from a page to its screen: each route's screen file in the
// QML module of its area. A screen area not built into the program gives
// an empty page.
#include <QString>

#include "desk_nav.hpp"

namespace korvo::app::desk {

/// The area module's folder under Korvo/Screens ("Onboarding", "Wallet", ...).
QString deskScreenArea(DeskRoute route);
/// "WelcomeScreen" ...
QString deskScreenName(DeskRoute route);
/// "qrc:/qt/qml/Korvo/Screens/Onboarding/WelcomeScreen.qml"
QString deskScreenUrl(DeskRoute route);
/// Whether the program holds the route's screen file.
bool deskScreenBuilt(DeskRoute route);

}  // namespace korvo::app::desk
