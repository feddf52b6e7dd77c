/*
 * Turns values fixed by the build into the texts shown and copied for support. Macros supplied by
 * the build win over the defaults here, and deskBuildFacts() gathers them for the two formatting
 * functions. The system name is split in two: one function reads the machine, the other works on
 * plain text alone.
 */
#include "build_info.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace korvo::app::desk {

#ifndef KORVO_APP_VERSION
#define KORVO_APP_VERSION "0.0.0"
#endif
#ifndef KORVO_APP_REVISION
#define KORVO_APP_REVISION "unknown"
#endif
#ifndef KORVO_APP_REBUILD
#define KORVO_APP_REBUILD "0"
#endif
#ifndef KORVO_CORE_VERSION
#define KORVO_CORE_VERSION KORVO_APP_VERSION
#endif

namespace {
const QString kSep = QStringLiteral(" · ");
}

BuildFacts deskBuildFacts() {
    return {QLatin1String(KORVO_APP_VERSION), QLatin1String(KORVO_APP_REBUILD), QLatin1String(KORVO_APP_REVISION),
            QLatin1String(KORVO_CORE_VERSION)};
}

// A commit shorter than seven characters stays whole. The defaults give "0.0.0 · r0 · unknown".
QString deskBuildLabel(const BuildFacts& facts) {
    return facts.version + kSep + QStringLiteral("r") + facts.rebuild + kSep + facts.commit.left(7);
}

QString deskBuildInfo(const BuildFacts& facts, const QString& systemName) {
    return QStringLiteral("Mura Razo Desktop ") + facts.version + QStringLiteral(" r") + facts.rebuild +
           QStringLiteral(" (") + facts.commit + QStringLiteral(")") + kSep + QStringLiteral("core ") +
           facts.coreVersion + kSep + systemName;
}

QString deskSystemNameOf(const std::optional<QString>& osRelease, const QString& osVersion) {
    std::optional<QString> pretty;
    if (osRelease) {
        // Multiline mode lets ^ match at each line start. The capture skips an opening quote and
        // stops at the next quote or line end, so PRETTY_NAME="Example 12" yields Example 12.
        static const QRegularExpression name(QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)"),
                                             QRegularExpression::MultilineOption);
        const auto m = name.match(*osRelease);
        if (m.hasMatch()) pretty = m.captured(1);
    }
    static const QRegularExpression kernel(QStringLiteral("^\\S+ (\\d+\\.\\d+)"));
    const auto k = kernel.match(osVersion);
    if (pretty) return *pretty;
    // "linux 6.8.0-45-generic" gives "Linux 6.8"; without a version match the trailing space is
    // trimmed, leaving "Linux".
    return (QStringLiteral("Linux ") + (k.hasMatch() ? k.captured(1) : QString())).trimmed();
}

QString deskSystemName() {
    std::optional<QString> release;
    QFile f(QStringLiteral("/etc/os-release"));
    // An absent file is no failure: release stays empty and the kernel version is used. A file
    // that exists but can't be read ends in "linux".
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("linux");
        release = QString::fromUtf8(f.readAll());
        // Checked after readAll(), which can return partial data on an error.
        if (f.error() != QFileDevice::NoError) return QStringLiteral("linux");
    }
    // Only the numbers after the kernel's name are read ("linux 6.8.0-45-generic").
    return deskSystemNameOf(release, QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion());
}

}  // namespace korvo::app::desk
