#include "computer_name.hpp"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <array>

#include "l10n/app_localizations.h"

namespace korvo::app::startup {

namespace {

// SMBIOS chassis types (the numbers the firmware gives).
constexpr std::array kLaptops{8,  9,  10,
                              14, 31, 32};  // portable, laptop, notebook, sub notebook, convertible, detachable
constexpr std::array kDesktops{3,  4,  5,  6,  7,
                               13, 15, 16, 35, 36};  // desktop, low profile, pizza box, mini tower, tower, all in one,
                                                     // space-saving, lunch box, mini PC, stick PC

}  // namespace

ComputerKind computerKindOf(const QString& chassisType) {
    bool ok = false;
    const int type = chassisType.trimmed().toInt(&ok);
    if (!ok) return ComputerKind::unknown;
    if (std::ranges::find(kLaptops, type) != kLaptops.end()) return ComputerKind::laptop;
    if (std::ranges::find(kDesktops, type) != kDesktops.end()) return ComputerKind::desktop;
    return ComputerKind::unknown;
}

ComputerFacts systemComputerFacts() {
    const QString dir = qEnvironmentVariable("KORVO_DMI_DIR", QStringLiteral("/sys/class/dmi/id"));
    ComputerFacts facts;
    QFile file(QDir(dir).filePath(QStringLiteral("chassis_type")));
    // A short number: a read of more is no chassis type.
    if (file.open(QIODevice::ReadOnly)) facts.chassisType = QString::fromLatin1(file.read(16));
    facts.hostName = QSysInfo::machineHostName();
    return facts;
}

QString thisComputerName(const AppLocalizations& texts, const ComputerFacts& facts) {
    switch (facts.chassisType ? computerKindOf(*facts.chassisType) : ComputerKind::unknown) {
        case ComputerKind::laptop: return texts.devicesThisLaptop();
        case ComputerKind::desktop: return texts.devicesThisComputer();
        case ComputerKind::unknown: break;
    }
    const QString host = facts.hostName.trimmed();
    // "localhost" names every computer alike.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive))
        return texts.devicesThisComputer();
    return host.left(32);
}

}  // namespace korvo::app::startup
