#pragma once
// The picture of a window for the kept images: taken once two grabs a little apart agree, so a fade, a colour
// change or a bar still growing on a loaded machine is never what is kept. A scene that never stands still (a
// spinner) is taken as it is when the limit is reached.
#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <memory>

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

/// Whether two pictures agree as the screenshot check reads them: the same
/// size, and at most 0.2 % of the pixels further apart than 4 % in colour —
/// as ImageMagick's compare -fuzz 4% measures it, channel by channel: a pixel
/// is far when one of its four channels is more than 4 % of 255 apart.
inline bool looksAlike(const QImage& reviewed, const QImage& shot) {
    if (reviewed.size() != shot.size()) return false;
    const QImage a = reviewed.convertToFormat(QImage::Format_ARGB32);
    const QImage b = shot.convertToFormat(QImage::Format_ARGB32);
    const qint64 limit = qint64(a.width()) * a.height() / 500;
    constexpr int kFar = 10;  // 4 % of 255 is 10.2
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
            if (d > kFar && ++far > limit) return false;
        }
    }
    return true;
}

/// Whether the pictures are checked against reviewed images (the screenshot scripts name their folder), not
/// being made or updated.
inline bool checkingImages() {
    return !qEnvironmentVariableIsEmpty("KORVO_SCREENSHOT_REFS") &&
           qEnvironmentVariable("KORVO_UPDATE_SCREENSHOTS") != QLatin1String("1");
}

/// The reviewed image the picture kept as `file` is checked against, or a null image when there is none or
/// images are being updated.
inline QImage reviewedImage(const QString& file) {
    if (!checkingImages()) return {};
    return QImage(qEnvironmentVariable("KORVO_SCREENSHOT_REFS") + QLatin1Char('/') + QFileInfo(file).fileName());
}

/// The picture of a window that is kept as `file`: when the reviewed image of
/// that name lies in KORVO_SCREENSHOT_REFS (the screenshot scripts set it), the
/// window is grabbed until it looks like it, for at most `limitMs` — the data a
/// scene waits for arrives when it arrives on a loaded machine, and a scene
/// that changed on purpose or by fault is taken as it stands at the limit and
/// fails the check. With no reviewed image, or while images are being
/// updated, the first settled picture is taken.
inline QImage grabExpected(QQuickWindow* window, const QString& file, int limitMs = 20000) {
    const QImage reviewed = reviewedImage(file);
    if (reviewed.isNull()) return grabSettled(window);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QImage shot = window->grabWindow();
        if (shot.isNull() || looksAlike(reviewed, shot)) return shot;
        if (waited.elapsed() >= limitMs) return grabSettled(window);
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

/// Takes the picture kept as `file` (see grabExpected) and writes it there.
inline bool saveExpected(QQuickWindow* window, const QString& file) { return grabExpected(window, file).save(file); }

/// The scene's steps scheduled and not yet run (`whenShown`): a picture is not grabbed before they ran.
inline int& pendingSceneSteps() {
    static int pending = 0;
    return pending;
}

/// Runs `save` (which takes the picture kept as `file`) once the scene may be grabbed, without grabbing before
/// (a grab lays the scene out as it stands). Checked against a reviewed image: once the window is on the screen,
/// the scene's steps ran and the window drew no frame for `quietMs` (its entry, its data and its steps drawn; the grab
/// then waits until the picture looks like the reviewed one), or after `latestMs`. While images are being made, after
/// `latestMs`: nothing tells then what the scene is to reach.
inline void whenReadyToGrab(QQuickWindow* window, bool checking, std::function<void()> save, int latestMs = 2000,
                            int quietMs = 300) {
    auto once = std::make_shared<std::function<void()>>(std::move(save));
    auto run = [once] {
        if (!*once) return;
        auto s = std::move(*once);
        *once = nullptr;
        s();
    };
    // The latest moment never comes before the scene's steps ran: a step waits for its item's picture to stand
    // still, which on a loaded machine can outlast `latestMs`, and a grab begun then would keep the step (which
    // runs inside that wait) from running until the grab gave up.
    auto latest = new QTimer(window);
    latest->setSingleShot(true);
    latest->setInterval(latestMs);
    QObject::connect(latest, &QTimer::timeout, window, [latest, run] {
        if (pendingSceneSteps() > 0) return latest->start(50);
        latest->deleteLater();
        run();
    });
    latest->start();
    if (!checking) return;
    auto* quiet = new QTimer(window);
    quiet->setSingleShot(true);
    quiet->setInterval(quietMs);
    auto drawn = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, quiet, [quiet, drawn] {
        *drawn = true;
        quiet->start();
    });
    QObject::connect(quiet, &QTimer::timeout, window, [window, quiet, drawn, run] {
        if (!*drawn || !window->isExposed() || pendingSceneSteps() > 0) return quiet->start();
        quiet->deleteLater();
        run();
    });
    quiet->start();
}

/// The same for the picture kept as `file`: checked when it has a reviewed image.
inline void whenReadyToGrab(QQuickWindow* window, const QString& file, std::function<void()> save,
                            int latestMs = 2000) {
    whenReadyToGrab(window, !reviewedImage(file).isNull(), std::move(save), latestMs);
}

/// Returns once the window may be grabbed (see whenReadyToGrab), for a scene whose steps run in its caller.
inline void waitReadyToGrab(QQuickWindow* window, int latestMs) {
    QEventLoop ready;
    whenReadyToGrab(
        window, checkingImages(), [&ready] { ready.quit(); }, latestMs);
    ready.exec();
}

}  // namespace korvo::app::testing
