#pragma once
// What the application's test programs share: waiting for a task on the
// test's event loop, the shipped asset files, the stand-in's phrase.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace app_test {

// The node stand-in pays its coinbase to this phrase.
inline const QString kStandInPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
// A main-chain coinbase matures after 1,440 blocks.
inline constexpr int kMature = 1445;

template <typename T>
T wait(QCoro::Task<T> t) {
    return QCoro::waitFor(std::move(t));
}

/// Runs the test's event loop until `done` holds, for at most `limit` of real time.
inline bool until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

/// A file of app/assets (KORVO_APP_ASSETS), empty when unreadable.
inline QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace app_test
