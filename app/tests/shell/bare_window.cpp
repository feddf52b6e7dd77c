// The yardstick of the start benchmark: a bare Qt Quick window that prints
// when (milliseconds since the epoch) it showed its first frame, then ends;
// with "--stay" it stays open after the first frame (the idle yardstick).
// "--size WxH" gives it another size than 1280×800 (the size the
// application's window took on the same screen, so both draw as many pixels).
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool stay = false;
    int width = 1280;
    int height = 800;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::fprintf(stderr, "bare_window_bench: --size takes WxH\n");
                return 2;
            }
        }
    }
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        QStringLiteral("import QtQuick\nWindow { width: %1; height: %2; visible: true; color: \"#0b0b0e\" }")
            .arg(width)
            .arg(height)
            .toUtf8());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return 1;
    if (!stay)
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                // Taken on the render thread as the frame is shown, like the application's.
                const qint64 at = QDateTime::currentMSecsSinceEpoch();
                QMetaObject::invokeMethod(qApp, [at] {
                    std::printf("%lld\n", static_cast<long long>(at));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    return QGuiApplication::exec();
}
