#pragma once
// Before anything reads the Secret Service at start: is its default
// collection there and unlocked? Asked with the system's dbus-send, waiting
// at most a few seconds, so a keyring that hangs cannot block the start.
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace korvo::app::desk {

enum class KeyringProblem { missing, locked };

QString keyringProblemName(KeyringProblem problem);
/// A non-zero exit is `missing`; "boolean true" locked; "boolean false" none; else `missing`.
std::optional<KeyringProblem> keyringProblemOf(int exitCode, const QString& output);

struct KeyringCheckOptions {
    /// Set to false: no check on this system.
    std::optional<bool> linux;
    QString program{QStringLiteral("dbus-send")};
    std::chrono::milliseconds timeout{5000};
};

/// A program that cannot be started skips the check (no problem); one that
/// does not answer in time counts as `missing`.
QCoro::Task<std::optional<KeyringProblem>> checkLinuxKeyring(KeyringCheckOptions options = {});

/// What the keyring screen binds to: the problem shown, Retry and go-on.
class KeyringHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
  public:
    KeyringHost(KeyringProblem problem, KeyringCheckOptions options, QObject* parent = nullptr)
        : QObject(parent), problem_(problem), options_(std::move(options)) {}
    QString problem() const { return keyringProblemName(problem_); }
    bool busy() const { return busy_; }
    /// Checks again; without a problem the start goes on by itself.
    Q_INVOKABLE void retry();
    /// Goes on once; a second call does nothing.
    Q_INVOKABLE void goOn();

  signals:
    void changed();
    void wentOn();

  private:
    KeyringProblem problem_;
    KeyringCheckOptions options_;
    bool busy_{false};
    bool done_{false};
};

}  // namespace korvo::app::desk
