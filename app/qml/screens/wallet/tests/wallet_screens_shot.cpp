// Shows one wallet screen on the demonstration wallet and writes its first
// settled frame to a PNG file: wallet_screens_shot <screen> <dark|light> <file> [arg [button]];
// with a button's object name, that button is pressed first (a dialog it opens is in the image)
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "wallet_screens_harness.hpp"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: wallet_screens_shot <screen> <dark|light> <file.png> [payment id]\n");
        return 2;
    }
    korvo::app::desk::wallet::testing::ScreensHarness h;
    const QVariant arg = args.size() > 4 ? QVariant(args[4].toLongLong()) : QVariant();
    auto window = h.show(args[1], QSize(1280, 1200), args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    const QString file = args[3];
    if (args.size() > 5) {
        const QString button = args[5];
        QTimer::singleShot(1000, [w, button] {
            QQuickItem* b = nullptr;
            for (auto* i : w->findChildren<QQuickItem*>(button))
                if (i->isVisible()) b = i;
            if (!b || !QMetaObject::invokeMethod(b, "clicked")) std::fprintf(stderr, "no button %s\n", qPrintable(button));
        });
    }
    // Two seconds of the event loop settle the layout and the loaded data.
    QTimer::singleShot(2000, [w, file] {
        const bool ok = w->grabWindow().save(file);
        QCoreApplication::exit(ok ? 0 : 1);
    });
    return app.exec();
}
