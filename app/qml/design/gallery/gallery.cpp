/*
 * Turns the command line into options and those options into a running QML page. The parsed scale,
 * theme and motion settings travel two ways: as initial properties of the page's root object and
 * straight into the theme singleton. Both are in place before the page is loaded. Fonts and the
 * password estimator are set up once per process, on the first page load, while the rest is
 * repeated for each engine.
 */
#include "gallery.hpp"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <cstdio>

#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>
#include "fonts.hpp"
#include "password_hint.hpp"
#include "theme.hpp"

// References the statically linked QML module's plugin, so that the linker keeps it and the import
// below can resolve.
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
#include <QJsonDocument>
#include <QJsonObject>

bool parseGalleryOptions(const QStringList& args, GalleryOptions& out, QString& error) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the following argument and moves `i` past it. With nothing left it returns false,
        // so a trailing `--page` matches no branch and ends in the usage error.
        auto value = [&](QString& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--page") && value(v)) {
            out.page = v;
        } else if (a == QLatin1String("--scale") && value(v)) {
            bool ok = false;
            out.percent = v.toInt(&ok);
            // Any whole number from 50 to 300 passes, not just the steps in the usage text: 75 is
            // accepted, 49 and "1.5" are not.
            if (!ok || out.percent < 50 || out.percent > 300) {
                error = QStringLiteral("bad --scale: %1").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--theme") && value(v)) {
            if (v != QLatin1String("dark") && v != QLatin1String("light")) {
                error = QStringLiteral("bad --theme: %1").arg(v);
                return false;
            }
            out.dark = v == QLatin1String("dark");
        } else if (a == QLatin1String("--shot") && value(v)) {
            out.shot = v;
        } else if (a == QLatin1String("--reduced-motion")) {
            out.reducedMotion = true;
        } else {
            error = QStringLiteral(
                "usage: design_gallery [--page Gallery|KeyboardFixture|RowsBench] "
                "[--scale 90|100|110|125|150] [--theme dark|light] [--shot file.png] "
                "[--reduced-motion]");
            // Options parsed before the failure stay written in `out`.
            return false;
        }
    }
    return true;
}

QVariantMap galleryTexts() {
    QFile f(QStringLiteral(":/gallery/gallery/texts.json"));
    // A missing resource gives an empty map, as does JSON that fails to parse.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
}

QQuickWindow* loadGalleryPage(QQmlApplicationEngine& engine, const GalleryOptions& opt, const QVariantMap& extra) {
    static const bool fonts = [] {
        const bool ok = loadDesignFonts();
        if (!ok) std::fprintf(stderr, "design gallery: fonts missing, run scripts/setup\n");
        QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
        return ok;
    }();
    (void)fonts;
    // The password hint's estimate from sample texts (the application's
    // estimator lives with the transfer screens).
    static const bool estimator = [] {
        const QVariantMap hint = galleryTexts().value(QStringLiteral("passwordHint")).toMap();
        auto e = std::make_shared<PasswordHintEstimator>();
        // The password is ignored: each one gets the same sample figure, held by value in the
        // closure.
        e->crackSeconds = [hint](const QString&) { return hint.value(QStringLiteral("crackSeconds")).toDouble(); };
        PasswordHintState::setEstimator(std::move(e));
        return true;
    }();
    (void)estimator;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QVariantMap props{{QStringLiteral("texts"), galleryTexts()},
                      {QStringLiteral("percent"), opt.percent},
                      {QStringLiteral("dark"), opt.dark},
                      {QStringLiteral("reducedMotion"), opt.reducedMotion}};
    // Entries in `extra` replace defaults of the same name, but the theme below still follows
    // `opt`.
    for (auto it = extra.begin(); it != extra.end(); ++it) props.insert(it.key(), it.value());
    // Has to precede load(), since initial properties apply only to root objects created
    // afterwards.
    engine.setInitialProperties(props);
    // The theme starts in the chosen scale and brightness, so the first frame is laid out once.
    {
        // Importing the module registers its types, so the theme can be reached.
        QQmlComponent probe(&engine);
        probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n",
                      QUrl(QStringLiteral("qrc:/gallery/probe.qml")));
        delete probe.create();
    }
    const int themeType = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = engine.singletonInstance<DeskTheme*>(themeType)) {
        theme->setPercent(opt.percent);
        theme->setDark(opt.dark);
        theme->setReducedMotion(opt.reducedMotion);
    }
    engine.load(QUrl(QStringLiteral("qrc:/gallery/gallery/%1.qml").arg(opt.page)));
    if (engine.rootObjects().isEmpty()) return nullptr;
    // Also null when the last root object is not a window.
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constLast());
}
