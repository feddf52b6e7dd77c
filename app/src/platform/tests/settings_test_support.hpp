#pragma once
// Helpers shared by the settings tests: the shipped files, another process
// holding a lock file.
#include <QFile>
#include <QProcess>
#include <QString>

#include <memory>

#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"

inline QString shippedAsset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

/// Makes the shipped settings the settings in use.
inline void useShippedSettings() {
    using namespace korvo::app::settings;
    auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    if (!host) qFatal("settings.default.toml does not load");
    setHostSettings(*host);
}

/// Another process holding the lock file for `seconds`; returns once it has it.
inline std::unique_ptr<QProcess> holdLock(const QString& path, double seconds) {
    auto p = std::make_unique<QProcess>();
    // The system's interpreter when there is one: a version manager's shim in
    // front of it can take seconds to start on a busy machine.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    p->start(python, {QStringLiteral("-c"),
                      QStringLiteral("import fcntl,sys,time\n"
                                     "f=open(sys.argv[1],'a')\n"
                                     "fcntl.lockf(f,fcntl.LOCK_EX)\n"
                                     "print('held',flush=True)\n"
                                     "time.sleep(float(sys.argv[2]))\n"),
                      path, QString::number(seconds)});
    if (!p->waitForReadyRead(60000)) qFatal("lock holder did not start");
    return p;
}
