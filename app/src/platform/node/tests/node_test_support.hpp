#pragma once
// Small helpers shared by the node tests.
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <functional>

/// A loopback port that was free a moment ago.
inline int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

/// A file's text, or "<missing>".
inline QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

/// Runs the event loop until the condition holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > limit.count()) return false;
        QTest::qWait(20);
    }
    return true;
}
