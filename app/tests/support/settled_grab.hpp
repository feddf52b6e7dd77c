#pragma once
// The picture of a window for the kept images: taken once two grabs a little apart agree, so a fade, a colour
// change or a bar still growing on a loaded machine is never what is kept. A scene that never stands still (a
// spinner) is taken as it is when the limit is reached.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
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
/// size, and at most 0.2 % of the pixels further apart than 4 % in colour
/// (the distance over the four channels, as compare-screenshot measures it).
inline bool looksAlike(const QImage& reviewed, const QImage& shot) {
    if (reviewed.size() != shot.size()) return false;
    const QImage a = reviewed.convertToFormat(QImage::Format_ARGB32);
    const QImage b = shot.convertToFormat(QImage::Format_ARGB32);
    const qint64 limit = qint64(a.width()) * a.height() / 500;
    constexpr int kFar = 104;  // (4 % of 255)^2
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(pa[x]) - qRed(pb[x]), dg = qGreen(pa[x]) - qGreen(pb[x]);
            const int db = qBlue(pa[x]) - qBlue(pb[x]), da = qAlpha(pa[x]) - qAlpha(pb[x]);
            if (dr * dr + dg * dg + db * db + da * da > kFar && ++far > limit) return false;
        }
    }
    return true;
}

/// The picture of a window that is kept as `file`: when the reviewed image of
/// that name lies in KORVO_SCREENSHOT_REFS (the screenshot scripts set it), the
/// window is grabbed until it looks like it, for at most `limitMs` — the data a
/// scene waits for arrives when it arrives on a loaded machine, and a scene
/// that changed on purpose or by fault is taken as it stands at the limit and
/// fails the check. With no reviewed image, or while images are being
/// updated, the first settled picture is taken.
/// The reviewed image the picture kept as `file` is checked against, or a null
/// image when there is none or pictures are being retaken.
inline QImage reviewedImage(const QString& file) {
    const QString refs = qEnvironmentVariable("KORVO_SCREENSHOT_REFS");
    return refs.isEmpty() || qEnvironmentVariable("KORVO_UPDATE_SCREENSHOTS") == QLatin1String("1")
               ? QImage()
               : QImage(refs + QLatin1Char('/') + QFileInfo(file).fileName());
}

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

/// The steps of the scene still waiting for what they act on (whenShown).
inline int& scenePendingSteps() {
    static int pending = 0;
    return pending;
}

/// Calls `then` once the window has drawn no frame for `quietMs` after at
/// least `leastMs`, with no step of the scene still waiting (the scene stopped
/// changing: Qt Quick draws only what changed), or at `limitMs` whatever it
/// does (a spinner never stops). No grab is taken while the scene still
/// changes: a grab in the middle of a layout can end its polish early.
inline void whenQuiet(QQuickWindow* window, int leastMs, int quietMs, int limitMs, std::function<void()> then) {
    struct Watch {
        QTimer quiet;
        QTimer limit;
        QElapsedTimer since;
        QMetaObject::Connection frames;
        bool done{false};
    };
    auto watch = std::make_shared<Watch>();
    watch->since.start();
    watch->quiet.setSingleShot(true);
    watch->limit.setSingleShot(true);
    auto finish = [watch, then = std::move(then)] {
        if (watch->done) return;
        watch->done = true;
        QObject::disconnect(watch->frames);
        watch->quiet.stop();
        watch->limit.stop();
        then();
    };
    auto again = [watch, leastMs, quietMs] {
        const qint64 left = std::max<qint64>(leastMs - watch->since.elapsed(), 0);
        watch->quiet.start(int(std::max<qint64>(left, quietMs)));
    };
    QObject::connect(&watch->quiet, &QTimer::timeout, window, [again, finish] {
        if (scenePendingSteps() > 0)
            again();
        else
            finish();
    });
    QObject::connect(&watch->limit, &QTimer::timeout, window, finish);
    watch->frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, again, Qt::QueuedConnection);
    again();
    watch->limit.start(limitMs);
}

/// Keeps the picture `file` once the scene has arrived and calls `done` with
/// whether it was written. Checked against a reviewed image, the scene is
/// given at least `leastMs` and then taken once it stops changing (at
/// `arriveMs` at the latest; grabExpected then waits for the reviewed look).
/// A picture made or retaken has nothing to look like: the scene is given
/// all of `arriveMs` first.
inline void saveWhenArrived(QQuickWindow* window, const QString& file, int leastMs, int arriveMs,
                            std::function<void(bool)> done) {
    auto save = [window, file, done = std::move(done)] { done(saveExpected(window, file)); };
    if (reviewedImage(file).isNull())
        QTimer::singleShot(arriveMs, window, save);
    else
        whenQuiet(window, leastMs, 300, arriveMs, save);
}

/// saveWhenArrived, then the program ends: 0 when the picture was written.
inline void saveWhenArrivedAndExit(QQuickWindow* window, const QString& file, int leastMs, int arriveMs) {
    saveWhenArrived(window, file, leastMs, arriveMs, [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
}

}  // namespace korvo::app::testing
