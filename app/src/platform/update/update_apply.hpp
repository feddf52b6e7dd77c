#pragma once
// The offered update's file once it is on this computer: whether a file is
// the one the signed manifest names, and the replacement of the AppImage this
// copy runs from. The replacement never leaves a half-written program: the
// copy is verified and made executable under another name and then put over
// the program by one rename. A small shell script, started detached, waits
// for this process to end and then starts the new file.
//
// Everything here reads or writes whole files: run it off the UI thread.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

#include "manifest/update_manifest.hpp"

namespace korvo::app::platform {

/// The download's file name: the last path segment of the file's address.
QString deskUpdateFileName(const WalletDesktopFile& file);
/// The file exists, has the announced size and its SHA-256 (lower-case hex)
/// is the announced one.
bool deskFileMatches(const QString& path, const WalletDesktopFile& file);

/// A file-system step that failed, with what it was about.
struct UpdateFileError {
    QString message;
    QString path;
    QString text() const { return path.isEmpty() ? message : message + QStringLiteral(": ") + path; }
};

/// What the restart script is started with.
struct DetachedStart {
    QString program;
    QStringList arguments;
    QString workingFolder;
    QProcessEnvironment environment;
};

/// Replaces the AppImage file named by the environment's "APPIMAGE".
class AppImageApplier {
  public:
    using StartDetached = std::function<bool(const DetachedStart&)>;
    /// `start` none: the system's detached start.
    AppImageApplier(QProcessEnvironment environment, qint64 pid, StartDetached start = {});

    /// "APPIMAGE" with every link resolved; none when unset, empty or unresolvable.
    std::optional<QString> target() const;
    /// The target exists and its folder takes a new file.
    bool canApply() const;
    /// Puts `download` in place of the target and starts the script that
    /// starts it once this process has ended. The target stays as it was
    /// when any step before the rename fails.
    std::expected<void, UpdateFileError> apply(const QString& download) const;

    /// The restart script as the shell gets it ($1 this process, $2 the program).
    static const QString kRestartScript;

  private:
    QProcessEnvironment env_;
    qint64 pid_;
    StartDetached start_;
};

}  // namespace korvo::app::platform
