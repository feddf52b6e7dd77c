/*
 * Asks the desktop's Secret Service over the session bus whether its default collection is locked,
 * and lets the host go on when no problem is found. `checkLinuxKeyring` runs an external program,
 * and `keyringProblemOf` turns its exit code and output into a problem or none.
 * `KeyringHost::retry` starts that check and then either calls `goOn` or publishes the problem.
 */
#include "keyring_check.hpp"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include <qcoro/qcoroprocess.h>

#include "log/app_log.hpp"

namespace korvo::app::desk {

QString keyringProblemName(KeyringProblem problem) {
    return problem == KeyringProblem::locked ? QStringLiteral("locked") : QStringLiteral("missing");
}

// An answer that cannot be read counts as missing too: only exit code 0 with "boolean false" in
// the output means no problem.
std::optional<KeyringProblem> keyringProblemOf(int exitCode, const QString& output) {
    if (exitCode != 0) return KeyringProblem::missing;
    if (output.contains(QLatin1String("boolean true"))) return KeyringProblem::locked;
    if (output.contains(QLatin1String("boolean false"))) return std::nullopt;
    return KeyringProblem::missing;
}

QCoro::Task<std::optional<KeyringProblem>> checkLinuxKeyring(KeyringCheckOptions options) {
    // An unset option lets the check run; only an explicit false skips it.
    if (options.linux && !*options.linux) co_return std::nullopt;
    // No such program: the check is skipped at once.
    if (QStandardPaths::findExecutable(options.program).isEmpty() &&
        !(QFileInfo(options.program).isAbsolute() && QFileInfo(options.program).isExecutable()))
        co_return std::nullopt;
    auto process = std::make_unique<QProcess>();
    process->setProgram(options.program);
    process->setArguments(
        {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"), QStringLiteral("--reply-timeout=3000"),
         QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
    auto watched = qCoro(*process);
    const bool started = co_await watched.start(QIODevice::ReadOnly, options.timeout);
    if (!started) {
        // A program that cannot be started says nothing about the keyring, so no problem is
        // reported; a start that ran out of time counts as missing.
        if (process->error() == QProcess::FailedToStart) co_return std::nullopt;
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("keyring: the Secret Service did not answer in time"));
        process->kill();
        co_return KeyringProblem::missing;
    }
    const bool finished = co_await watched.waitForFinished(options.timeout);
    if (!finished) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("keyring: the Secret Service did not answer in time"));
        process->kill();
        // Gives the killed process up to a second to end before `process` is destroyed with the
        // coroutine.
        process->waitForFinished(1000);
        co_return KeyringProblem::missing;
    }
    // The exit code means nothing after a crash, so -1 is passed on and the result is missing.
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    const QString out = QString::fromUtf8(process->readAllStandardOutput());
    const QString err = QString::fromUtf8(process->readAllStandardError());
    const auto problem = keyringProblemOf(code, out);
    if (problem)
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("keyring %1: %2")
                                                      .arg(keyringProblemName(*problem),
                                                           (err.section(QLatin1Char('\n'), 0, 0) + out).trimmed()));
    co_return problem;
}

void KeyringHost::retry() {
    if (busy_ || done_) return;
    busy_ = true;
    emit changed();
    // The host can be destroyed while the check runs; with the weak pointer a late result is then
    // dropped.
    QPointer<KeyringHost> self(this);
    checkLinuxKeyring(options_).then([self](std::optional<KeyringProblem> problem) {
        if (!self) return;
        if (!problem) {
            self->goOn();
            return;
        }
        // Cleared before the signal, so a handler can call `retry` again at once.
        self->busy_ = false;
        self->problem_ = *problem;
        emit self->changed();
    });
}

void KeyringHost::goOn() {
    if (done_) return;
    // Set before the signal, so `wentOn` is not emitted twice, even if a handler or a check still
    // running calls in again.
    done_ = true;
    emit wentOn();
}

}  // namespace korvo::app::desk
