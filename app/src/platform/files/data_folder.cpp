/*
 * Builds the data and cache paths from HOME afresh on each call and keeps neither.
 * settleDataFolder is the step that creates the folder; until it has run, lanNodesFile is empty
 * and calling it throws std::bad_function_call.
 */
#include "files/data_folder.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include "files/owner_files.hpp"

namespace korvo::app::platform {

std::function<QString()> lanNodesFile;

std::optional<QString> desktopDataFolder(const QProcessEnvironment& env) {
    QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty()) return std::nullopt;
    // Drops one closing slash, so "/home/u/" and "/home/u" both give "/home/u/.mura_cash_desktop".
    if (home.endsWith(QLatin1Char('/'))) home.chop(1);
    return home + QStringLiteral("/.mura_cash_desktop");
}

QString appDataDirectory() {
    if (auto folder = desktopDataFolder(QProcessEnvironment::systemEnvironment())) return *folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString appCacheDirectory() {
    if (auto folder = desktopDataFolder(QProcessEnvironment::systemEnvironment()))
        return *folder + QStringLiteral("/cache");
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

void ownerOnly(const QString& folder) {
    // The mode is set by the system call itself; no program is run for it.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

void settleDataFolder() {
    lanNodesFile = [] { return QDir(appDataDirectory()).filePath(QStringLiteral("lan_nodes.json")); };
    const QString folder = appDataDirectory();
    // makeOwnerFolder also succeeds for a folder that already exists, and mkdir leaves that one's
    // mode alone.
    if (makeOwnerFolder(folder)) ownerOnly(folder);
}

}  // namespace korvo::app::platform
