/*
 * Replaces the AppImage this process runs from and arranges the restart. `apply` compares its copy
 * only with the download, so `deskFileMatches` has to have tied that download to the manifest
 * beforehand. The copy is made in the target's own folder, because a rename replaces a file in one
 * step only within one file system. The process id marks the temporary names and tells the restart
 * script whom to wait for.
 */
#include "update_apply.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include "log/app_log.hpp"
#include "process/child_descriptors.hpp"

namespace korvo::app::platform {

namespace {

// None when the file cannot be opened or read to its end. `toHex` gives lower case, the form the
// manifest's digest is compared in.
std::optional<QByteArray> sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return std::nullopt;
    return hash.result().toHex();
}

bool systemStart(const DetachedStart& s) {
    QProcess p;
    p.setProgram(s.program);
    p.setArguments(s.arguments);
    p.setWorkingDirectory(s.workingFolder);
    p.setProcessEnvironment(s.environment);
    // The new program binds the ports this one holds.
    return startDetachedWithOwnDescriptorsOnly(p);
}

}  // namespace

// `kill -0` sends no signal, it only asks whether the process exists. 600 rounds of 0.2 s wait
// about two minutes; after that the script gives up, so that two copies never run side by side.
const QString AppImageApplier::kRestartScript = QStringLiteral(
    "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 600 ]; do sleep 0.2; i=$((i+1)); done; "
    "if kill -0 \"$1\" 2>/dev/null; then echo \"mura-cash-desktop-update: $1 is still running; not starting $2\" >&2; "
    "exit 1; fi; exec \"$2\"");

QString deskUpdateFileName(const WalletDesktopFile& file) { return file.url.path().section(QLatin1Char('/'), -1); }

bool deskFileMatches(const QString& path, const WalletDesktopFile& file) {
    const QFileInfo info(path);
    // The size is compared first, which spares hashing a file of the wrong length.
    if (!info.isFile() || info.size() != file.size) return false;
    const auto digest = sha256Of(path);
    return digest && QString::fromLatin1(*digest) == file.sha256;
}

AppImageApplier::AppImageApplier(QProcessEnvironment environment, qint64 pid, StartDetached start)
    : env_(std::move(environment)), pid_(pid), start_(start ? std::move(start) : StartDetached(systemStart)) {}

std::optional<QString> AppImageApplier::target() const {
    const QString named = env_.value(QStringLiteral("APPIMAGE"));
    if (named.isEmpty()) return std::nullopt;
    // Empty when the file does not exist. With links resolved, the rename replaces the program
    // itself and not a link to it.
    const QString resolved = QFileInfo(named).canonicalFilePath();
    if (resolved.isEmpty()) return std::nullopt;
    return resolved;
}

bool AppImageApplier::canApply() const {
    const auto t = target();
    if (!t || !QFileInfo(*t).isFile()) return false;
    const QString probe = QFileInfo(*t).absoluteDir().filePath(QStringLiteral(".mura-cash-desktop-check-%1").arg(pid_));
    QFile f(probe);
    // Creating a file tests the folder directly, and NewOnly keeps an existing file of that name
    // from being emptied.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    f.close();
    return QFile::remove(probe);
}

std::expected<void, UpdateFileError> AppImageApplier::apply(const QString& download) const {
    const auto t = target();
    if (!t) return std::unexpected(UpdateFileError{QStringLiteral("not an AppImage"), {}});
    const QFileInfo targetInfo(*t);
    const QString fresh =
        targetInfo.absoluteDir().filePath(QStringLiteral(".%1.new-%2").arg(targetInfo.fileName()).arg(pid_));
    // Failures after this point go through here, so the copy does not stay behind.
    auto fail = [&](QString message, QString path) -> std::expected<void, UpdateFileError> {
        QFile::remove(fresh);
        return std::unexpected(UpdateFileError{std::move(message), std::move(path)});
    };
    QFile::remove(fresh);  // a copy left by a run that was cut short
    // QFile::copy does not overwrite, hence the removal before it.
    if (!QFile::copy(download, fresh)) return fail(QStringLiteral("the download could not be copied"), fresh);
    const auto a = sha256Of(download);
    const auto b = sha256Of(fresh);
    if (!a || !b || *a != *b) return fail(QStringLiteral("the copy differs from the download"), fresh);
    QProcess chmod;
    startWithOwnDescriptorsOnly(chmod);
    chmod.start(QStringLiteral("chmod"), {QStringLiteral("755"), fresh});
    // Also false when `chmod` could not be started.
    if (!chmod.waitForFinished(30000) || chmod.exitStatus() != QProcess::NormalExit || chmod.exitCode() != 0)
        return fail(QStringLiteral("chmod failed: ") + QString::fromLocal8Bit(chmod.readAllStandardError()).trimmed(),
                    fresh);
    // One rename within one folder: the program is the old file or the new one, never a mix.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(*t).constData()) != 0)
        return fail(QStringLiteral("the program could not be replaced"), *t);
    logInfo(QStringLiteral("update"),
            QStringLiteral("desktop: the AppImage is replaced; it starts again once this app has closed"));

    QProcessEnvironment env = env_;
    // The AppImage runtime set these for the run now ending; the new file's runtime sets its own.
    for (const char* name : {"APPIMAGE", "APPDIR", "ARGV0", "OWD", "APPIMAGE_UUID"}) env.remove(QLatin1String(name));
    DetachedStart restart{
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kRestartScript, QStringLiteral("mura-cash-desktop-update"), QString::number(pid_), *t},
        targetInfo.absolutePath(),
        env};
    // Only a warning: the program is already replaced, so the update itself succeeded.
    if (!start_(restart))
        logWarn(QStringLiteral("update"),
                QStringLiteral("desktop: the restart after the update did not start; start the app again"));
    return {};
}

}  // namespace korvo::app::platform
