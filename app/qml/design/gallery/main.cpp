// design_gallery: every control of the design system in every state.
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

#include "gallery.hpp"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    GalleryOptions opt;
    QString error;
    if (!parseGalleryOptions(app.arguments(), opt, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadGalleryPage(engine, opt);
    if (window == nullptr) return 1;
    if (!opt.shot.isEmpty()) {
        // Grab once the scene has settled: a few frames after the first one.
        auto frames = std::make_shared<int>(0);
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, frames, started, opt] {
            if (++*frames < 3) {
                window->update();
                return;
            }
            if (*frames > 3) return;
            // Hints that estimate after a pause (150 ms) have shown their result by then.
            const qint64 wait = std::max<qint64>(0, 300 - started->elapsed());
            QTimer::singleShot(int(wait), window, [window, opt] {
                const QImage img = window->grabWindow();
                const bool ok = img.save(opt.shot);
                std::fprintf(stderr, "design_gallery: %s %s\n", ok ? "wrote" : "could not write", qPrintable(opt.shot));
                QCoreApplication::exit(ok ? 0 : 1);
            });
        });
        window->update();
    }
    return app.exec();
}
