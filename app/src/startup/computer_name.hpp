#pragma once
// The name this installation gives itself among the linked copies of a
// wallet until the user names it: the kind of computer it runs on where
// the firmware tells it, else the computer's host name.
#include <QString>

#include <optional>

class AppLocalizations;

namespace korvo::app::startup {

enum class ComputerKind { laptop, desktop, unknown };

/// What the system tells of the computer.
struct ComputerFacts {
    /// The firmware's chassis type, a number as text (none: not told).
    std::optional<QString> chassisType;
    QString hostName;
};

/// The kind of computer a chassis type names: portable ones are laptops,
/// those standing on or under a desk desktops; servers, tablets and the
/// rest are of no kind a user would call the computer by.
ComputerKind computerKindOf(const QString& chassisType);

/// The facts of this computer: the chassis type from the firmware's folder
/// Linux shows (`KORVO_DMI_DIR` in its place, for the window tests, else
/// /sys/class/dmi/id) and the host name.
ComputerFacts systemComputerFacts();

/// The catalogue's word for a laptop or a desktop, else the host name,
/// else the catalogue's word for a desktop.
QString thisComputerName(const AppLocalizations& texts, const ComputerFacts& facts);

}  // namespace korvo::app::startup
