#pragma once
// Helpers shared by the settings tests: the shipped files, another process
// holding a lock file.
#include <QFile>
#include <QProcess>
#include <QString>

#include <memory>

inline QString shippedAsset(const char* name) {
    QFile f(QStringLiteral(KORVO_APP_ASSETS "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

/// Another process holding the lock file for `seconds`; returns once it has it.
inline std::unique_ptr<QProcess> holdLock(const QString& path, double seconds) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import fcntl,sys,time\n"
                             "f=open(sys.argv[1],'a')\n"
                             "fcntl.lockf(f,fcntl.LOCK_EX)\n"
                             "print('held',flush=True)\n"
                             "time.sleep(float(sys.argv[2]))\n"),
              path, QString::number(seconds)});
    if (!p->waitForReadyRead(10000)) qFatal("lock holder did not start");
    return p;
}
