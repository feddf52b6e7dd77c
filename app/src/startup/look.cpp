/*
 * Reaches the theme singleton through the QML engine and sets it, with the catalogue's language,
 * from the controller's current settings.
 */
#include "look.hpp"

#include <QQmlComponent>

#include "wallet_app.hpp"

namespace korvo::app::startup {

DeskTheme* themeOf(QQmlApplicationEngine& engine) {
    QQmlComponent probe(&engine);
    probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n", QUrl(QStringLiteral("qrc:/start/probe.qml")));
    // Only the import's effect is wanted, so the object goes at once; deleting the null of a
    // failed create does nothing.
    delete probe.create();
    return engine.singletonInstance<DeskTheme*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
}

void applyLook(WalletApp& app) {
    const auto& s = app.controller->state().settings;
    if (app.theme) {
        // A scale outside these five steps becomes 100: 125 stays 125, 120 gives 100.
        const int scale =
            (s.scale == 90 || s.scale == 100 || s.scale == 110 || s.scale == 125 || s.scale == 150) ? s.scale : 100;
        app.theme->setPercent(scale);
#ifdef KORVO_SCREENS_SETTINGS
        const auto desktop = app.scheme ? app.scheme->scheme() : desk::DesktopScheme::unknown;
        app.theme->setDark(desk::themeIsDark(s.theme, desktop));
#else
        app.theme->setDark(s.theme != desk::ThemeChoice::light);
#endif
    }
    // Outside the theme check, so the language is set even without a theme.
    app.catalogue.setLanguage(
        AppLocalizations::windowLanguage(s.language.value_or(QString()), AppLocalizations::systemLocales()));
}

}  // namespace korvo::app::startup
