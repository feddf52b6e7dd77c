#pragma once
// Who holds which of this wallet's coins: the names the outputs show.
#include <QString>

#include <map>

#include "devices/device_book.hpp"

namespace korvo::app::devices {

/// Commitment → the name of the linked device whose open hold keeps it; a
/// device no longer linked is named as the hold stored it.
inline std::map<QString, QString> holderNames(const DeviceBook& book) {
    std::map<QString, QString> out;
    for (const auto& h : book.holds) {
        if (!h.open()) continue;
        const auto* d = book.device(h.deviceId);
        const QString name = d ? d->name : h.deviceName.value_or(QString());
        for (const auto& c : h.commits) out[c] = name;
    }
    return out;
}

}  // namespace korvo::app::devices
