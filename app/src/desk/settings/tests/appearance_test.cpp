// Settings › Appearance over the demonstration's settings: each choice is
// stored at once, the system language is stored as no language, only the
// offered scales are taken; and the window's theme follows the desktop's
// colour scheme under "system".
#include <QtTest>

#include "desk_controller.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "settings_appearance.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace settings = korvo::app::settings;

// Makes choices on a SettingsAppearanceModel and reads back what the DeskController it is bound to
// holds. Before each test init builds a new controller over a mock wallet made from the host
// settings, which initTestCase therefore has to load first. A pick is stored through the event
// loop, so settle has to run between the picks and the checks. The theme test needs neither model
// nor controller, as it calls plain functions.
class AppearanceTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::unique_ptr<DeskController> controller;

    static void settle() {
        // Ten passes, because handling one event can queue the next step of a save.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() { useShippedSettings(); }
    void init() {
        auto providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        QVERIFY(QCoro::waitFor(controller->refresh()));
    }

    void theSystemThemeFollowsTheDesktop() {
        struct Case {
            ThemeChoice choice;
            DesktopScheme desktop;
            bool dark;
        };
        // An explicit choice wins over the desktop: dark on a light desktop stays dark. Under
        // system an unknown scheme counts as dark.
        const std::vector<Case> cases{
            {ThemeChoice::system, DesktopScheme::light, false},  {ThemeChoice::system, DesktopScheme::dark, true},
            {ThemeChoice::system, DesktopScheme::unknown, true}, {ThemeChoice::dark, DesktopScheme::light, true},
            {ThemeChoice::light, DesktopScheme::dark, false},
        };
        for (const auto& c : cases) QCOMPARE(themeIsDark(c.choice, c.desktop), c.dark);
        QCOMPARE(desktopSchemeOfPortal(0), DesktopScheme::unknown);
        QCOMPARE(desktopSchemeOfPortal(1), DesktopScheme::dark);
        QCOMPARE(desktopSchemeOfPortal(2), DesktopScheme::light);
        // A number outside the known ones reads as unknown, just as 0 does, so under system it
        // gives the dark theme.
        QCOMPARE(desktopSchemeOfPortal(7), DesktopScheme::unknown);
    }

    void eachChoiceIsStoredAtOnce() {
        SettingsAppearanceModel m;
        m.setController(controller.get());
        m.pickTheme(QStringLiteral("light"));
        m.pickScale(125);
        // 120 is not on offer: the pick is dropped and the 125 from the line above stays.
        m.pickScale(120);
        m.pickLanguage(QStringLiteral("de"));
        m.setHidden(true);
        settle();
        const auto& s = controller->state().settings;
        QCOMPARE(s.theme, ThemeChoice::light);
        QCOMPARE(m.theme(), QStringLiteral("light"));
        QCOMPARE(s.scale, 125);
        QCOMPARE(s.language, std::optional<QString>(QStringLiteral("de")));
        QVERIFY(s.hideAmounts);
        // Asks the settings port itself, since the controller's state alone would not show that
        // the choice was stored.
        auto stored = QCoro::waitFor(controller->api().settings.settings());
        QVERIFY(stored);
        QCOMPARE(stored->scale, 125);

        // The system language is no language at all, not an empty one.
        m.pickLanguage(QString());
        settle();
        QCOMPARE(controller->state().settings.language, std::nullopt);
        QCOMPARE(m.language(), QString());
    }
};

QTEST_GUILESS_MAIN(AppearanceTest)
#include "appearance_test.moc"
