// The yardstick of the start benchmark: a bare Qt Quick window that prints
// when (milliseconds since the epoch) it showed its first frame, then ends;
// with "--stay" it stays open after the first frame (the idle yardstick).
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1280; height: 800; visible: true; color: \"#0b0b0e\" }");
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
