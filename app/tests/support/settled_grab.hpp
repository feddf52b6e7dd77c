#pragma once
// The picture of a window for the kept images: taken once two grabs a little apart agree, so a fade, a colour
// change or a bar still growing on a loaded machine is never what is kept. A scene that never stands still (a
// spinner) is taken as it is when the limit is reached.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>

namespace korvo::app::testing {

inline QImage grabSettled(QQuickWindow* window, int limitMs = 3000, int stepMs = 150) {
    QImage shot = window->grabWindow();
    QElapsedTimer settling;
    settling.start();
    while (!shot.isNull() && settling.elapsed() < limitMs) {
        QEventLoop pause;
        QTimer::singleShot(stepMs, &pause, &QEventLoop::quit);
        pause.exec();
        QImage again = window->grabWindow();
        const bool still = again == shot;
        shot = std::move(again);
        if (still) break;
    }
    return shot;
}

}  // namespace korvo::app::testing
