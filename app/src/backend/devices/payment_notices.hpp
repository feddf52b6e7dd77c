#pragma once
// What the linked installation's payment notices do to the device book: a
// send notice holds the coins it names (within the limits a device has), a
// status notice moves its hold on by the hold rules, a receipt notice records
// the outputs the other installation's answer made; and the holds' round on
// every sync. Pure steps on values; the service reads the wallet's outputs
// and rows and stores the book.
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "devices/coin_holds.hpp"
#include "devices/device_book.hpp"
#include "records/models.hpp"

namespace korvo::app::devices {

inline constexpr int kOpenHoldsPerDevice = 16;
inline constexpr int kTheirReceivesKept = 200;

/// The book after a notice, and why the notice was dropped when it was.
struct NoticeEffect {
    DeviceBook book;
    std::optional<QString> dropped;
};

/// A send notice of `deviceId` (its body checked): a hold of the coins it
/// names that this wallet has unspent or locked.
NoticeEffect onSendNotice(const DeviceBook& book, const QString& deviceId, const Json& body, Millis now,
                          const std::vector<core::WalletOutput>& outputs);
/// A status notice of `deviceId`: its hold moved on; `spent` is every coin known spent.
NoticeEffect onStatusNotice(const DeviceBook& book, const QString& deviceId, const Json& body, Millis now,
                            const QSet<QString>& spent);
/// A receipt notice: the outputs the other installation's answer made, the last 200 payments kept.
DeviceBook onRecvNotice(const DeviceBook& book, const Json& body);
/// The user frees the coins of one payment here; a later send notice naming them is refused.
DeviceBook releaseByHand(const DeviceBook& book, const QString& deviceId, const QString& slateId, Millis now);
/// Coins known spent: outputs the wallet reports spent and the inputs of the other installation's rows.
QSet<QString> spentCommitments(const std::vector<core::WalletOutput>& outputs, const std::vector<core::TxEntry>& rows);
/// The holds' round of a sync pass: every rule that ends a hold, then the old ended ones dropped.
DeviceBook sweepBook(const DeviceBook& book, Millis now, const QSet<QString>& spent, std::optional<std::int64_t> tip);

}  // namespace korvo::app::devices
