#pragma once
// The installations linked to the open wallet, as the devices page lists
// them. A backend without linked devices leaves the capability null.
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "desk_records.hpp"

namespace korvo::app::desk {

/// One installation linked to this wallet.
struct LinkedDevice {
    /// The other installation's device id.
    QString id;
    QString name;
    /// The link server of the other installation's wallet relay; none when unknown.
    std::optional<QString> relay;
    QDateTime linkedAt;
    /// When the last notice from it arrived; none when none did.
    std::optional<QDateTime> lastSeen;

    bool operator==(const LinkedDevice&) const = default;
};

class DevicesApi {
  public:
    virtual ~DevicesApi() = default;

    /// The devices linked now (at most one is linked at a time).
    virtual DeskTask<std::vector<LinkedDevice>> linkedDevices() = 0;
};

}  // namespace korvo::app::desk
