// Takes one screenshot of each onboarding screen in one theme over the
// demonstration wallet: onboarding_shots <dark|light> <out dir>.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "onb_harness.hpp"
#include "onb_parts.hpp"
#include "support/settled_grab.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("dark") && args[1] != QLatin1String("light"))) {
        std::fprintf(stderr, "usage: onboarding_shots <dark|light> <out dir>\n");
        return 2;
    }
    const bool dark = args[1] == QLatin1String("dark");
    QDir().mkpath(args[2]);
    OnbHarness h;
    if (!h.start(DeskRoute::welcome, 100, dark, QSize(1100, 820))) return 1;
    if (!QTest::qWaitForWindowExposed(h.window)) return 1;
    struct Scene {
        const char* name;
        QString route;
        QVariant arg;
        /// A server list panel whose list is shown open.
        const char* open{nullptr};
    };
    const std::vector<Scene> scenes{
        {"welcome", QStringLiteral("welcome"), {}},
        {"welcome-add", QStringLiteral("welcome"), QStringLiteral("add")},
        {"create", QStringLiteral("create"), {}},
        {"unlock", QStringLiteral("unlock"), unlockAddedArg(QStringLiteral("legacy-mainnet"))},
        {"restore", QStringLiteral("restore"), {}},
        {"setup", QStringLiteral("setup"), setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false)},
        {"setup-node-list", QStringLiteral("setup"), setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false),
         "setup-node-list"},
        {"reset-password", QStringLiteral("resetPassword"), resetPasswordArg(QStringLiteral("legacy-mainnet"), false)},
    };
    QTest::qWait(1000);  // the first frames settle (fonts, the first layout)
    for (const auto& s : scenes) {
        h.nav->reset(s.route, s.arg);
        // The demonstration wallet answers within a few of its 350 ms steps.
        QTest::qWait(2500);
        if (s.open) {
            QObject* panel = h.find(QLatin1String(s.open));
            if (!panel || !QMetaObject::invokeMethod(panel, "openList")) {
                std::fprintf(stderr, "no list %s to open\n", s.open);
                return 1;
            }
            QTest::qWait(500);
        }
        const QImage shot = korvo::app::testing::grabSettled(h.window);
        const QString file = QStringLiteral("%1/onboarding-%2-%3.png").arg(args[2], QLatin1String(s.name), args[1]);
        if (shot.isNull() || !shot.save(file)) {
            std::fprintf(stderr, "no screenshot of %s\n", s.name);
            return 1;
        }
    }
    return 0;
}
