#pragma once
// Which build runs, for support: the title bar's build label, the one line
// of build information the label and the app menu copy, and the name of the
// system it runs on.
#include <QString>

#include <functional>
#include <optional>

namespace korvo::app::desk {

/// The values fixed when the program is built.
struct BuildFacts {
    QString version;      ///< three dot-separated numbers
    QString rebuild;      ///< a whole number
    QString commit;       ///< the short source revision
    QString coreVersion;  ///< the wallet core's version
};
/// This program's build.
BuildFacts deskBuildFacts();

/// "26.10.24 · r2 · abcdef0" (the commit cut to 7 characters).
QString deskBuildLabel(const BuildFacts& facts);
/// "Mura Razo Desktop 26.10.24 r2 (abcdef0) · core 0.1.0 · " followed by the system name.
QString deskBuildInfo(const BuildFacts& facts, const QString& systemName);

/// The system name from the text of "/etc/os-release" (none when the file
/// is absent) and the operating system's version text ("Linux 6.8.0-45 ...").
/// A PRETTY_NAME is taken as it stands, also when empty; otherwise "Linux"
/// with the kernel's major and minor version.
QString deskSystemNameOf(const std::optional<QString>& osRelease, const QString& osVersion);
/// The same read from this system; "linux" when reading fails.
QString deskSystemName();

}  // namespace korvo::app::desk
