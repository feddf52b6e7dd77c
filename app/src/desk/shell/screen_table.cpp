/*
 * Turns a page route into the area, name, URL and built state of its screen. Each lookup goes
 * through one constant table indexed by the route's number, so the functions hold no state and can
 * be called in any order. The URL and the built check put the same area and name into the same
 * path pattern, so they speak of the same file.
 */
#include "screen_table.hpp"

#include <QFile>

namespace korvo::app::desk {
namespace {

// A route finds its row by position. A row too many fails to compile, but a row too few leaves
// null names at the end, so a new route needs its row at the matching place.
struct ScreenRow {
    const char* area;
    const char* name;
};

// In the order of DeskRoute.
constexpr ScreenRow kScreens[kDeskRouteCount] = {
    {"Onboarding", "WelcomeScreen"},
    {"Onboarding", "CreateScreen"},
    {"Onboarding", "RestoreScreen"},
    {"Onboarding", "SetupScreen"},
    {"Onboarding", "UnlockScreen"},
    {"Onboarding", "ImportWalletsScreen"},
    {"Onboarding", "ResetPasswordScreen"},
    {"Wallet", "OverviewScreen"},
    {"Wallet", "ActivityScreen"},
    {"Transfer", "SendScreen"},
    {"Transfer", "ReceiveScreen"},
    {"Transfer", "ImportTxScreen"},
    {"Transfer", "FinalizeScreen"},
    {"Invoices", "InvoicesScreen"},
    {"Invoices", "IssueInvoiceScreen"},
    {"Invoices", "InvoiceReviewScreen"},
    {"Wallet", "OutputsScreen"},
    {"Contacts", "ContactsScreen"},
    // The pair screen and the pending pairings live with the pairing screens.
    {"Pairing", "PairScreen"},
    {"Pairing", "PendingScreen"},
    {"Node", "SettingsNodeScreen"},
    {"Settings", "SettingsReceivingScreen"},
    {"Settings", "SettingsPrivacyScreen"},
    {"Settings", "SettingsInvoicesScreen"},
    {"Settings", "SettingsAppearanceScreen"},
    {"Settings", "SettingsAccountScreen"},
    {"Devices", "SettingsDevicesScreen"},
    {"Settings", "SettingsWalletsScreen"},
    {"Settings", "SettingsPhraseScreen"},
    {"Settings", "SettingsRescanScreen"},
    {"Settings", "SettingsAdvancedScreen"},
    {"Settings", "SettingsAboutScreen"},
    {"Help", "SettingsHelpScreen"},
};

const ScreenRow& rowOf(DeskRoute route) {
    const int i = int(route);
    // settingsHelp, the last route, is also the fallback.
    return kScreens[(i >= 0 && i < kDeskRouteCount) ? i : kDeskRouteCount - 1];
}

}  // namespace

QString deskScreenArea(DeskRoute route) { return QLatin1String(rowOf(route).area); }
QString deskScreenName(DeskRoute route) { return QLatin1String(rowOf(route).name); }

QString deskScreenUrl(DeskRoute route) {
    return QStringLiteral("qrc:/qt/qml/Korvo/Screens/%1/%2.qml").arg(deskScreenArea(route), deskScreenName(route));
}

// QFile reads the resource as ":/qt/...", while the URL above names it as "qrc:/qt/..."; a change
// to one path must be made in both.
bool deskScreenBuilt(DeskRoute route) {
    return QFile::exists(
        QStringLiteral(":/qt/qml/Korvo/Screens/%1/%2.qml").arg(deskScreenArea(route), deskScreenName(route)));
}

}  // namespace korvo::app::desk
