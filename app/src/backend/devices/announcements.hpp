#pragma once
// What this installation tells the linked one of its own payments: a send
// once its inputs are locked (with those inputs, so the other side holds
// them), each later state of it once, and each receipt with the outputs it
// made. The announced map of the book remembers what was told, so a step is
// told once and a confirmed payment leaves the map.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "devices/device_book.hpp"
#include "devices/device_notice.hpp"
#include "records/models.hpp"

namespace korvo::app::devices {

using AnnouncedMap = std::vector<std::pair<QString, AnnouncedState>>;

/// Where a send of this wallet stands, and the word a status notice gives it.
std::pair<AnnouncedState, QString> announcedStateOf(const core::TxEntry& row);

struct Announcements {
    /// The notices to broadcast, in order.
    std::vector<std::pair<NoticeType, Json>> notices;
    AnnouncedMap announced;
    /// Whether `announced` differs from the book's.
    bool changed{false};
};

/// The notices this wallet's rows call for now; `tip` is the chain height as the wallet knows it.
Announcements announce(const std::vector<core::TxEntry>& rows, const std::vector<core::WalletOutput>& outputs,
                       const AnnouncedMap& announced, std::optional<std::int64_t> tip);

}  // namespace korvo::app::devices
