#pragma once
// The linked installation's payments in this wallet's history. The chain
// shows a payment made on the other installation only once it is mined, and
// then without its recipient, message or state; the holds of the device book
// know them. The merge lays each hold over the chain row it belongs to (or
// gives it a row of its own), names the linked device on the receives it
// took, and hides this wallet's answers that lost to the other's.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "devices/device_book.hpp"
#include "records/models.hpp"

namespace korvo::app::devices {

/// "d:" + the hold's device id + ":" + its slate id; never a wallet row's id.
QString deviceRowKey(const HeldPayment& hold);
/// The row of what another installation received while its spend was open,
/// split off that spend's chain row: keyed by the spend's transaction id
/// (`history::receiptKeyOf`), so what the user writes on it outlasts an import.
QString receiptRowKey(const core::TxEntry& chain);
/// The history row of a hold, over the chain row of its payment when there is one.
core::TxEntry deviceRow(const HeldPayment& hold, const QString& deviceName, const core::TxEntry* chain = nullptr);
/// This wallet's unconfirmed answers to payments the other installation
/// answered too, when the chain shows the other's answer.
std::vector<core::TxEntry> answersTakenThere(const std::vector<core::TxEntry>& rows, const DeviceBook& book);
/// What the user wrote on a row the merge makes of others' parts, laid over it.
using OwnFields = std::function<core::TxEntry(core::TxEntry)>;
/// The wallet's rows with the book's holds and the linked device's names laid
/// in, newest first; the rows come back untouched when the book holds nothing.
/// A receipt split off a spend's row takes its own fields from `own`.
std::vector<core::TxEntry> mergeDeviceHistory(std::vector<core::TxEntry> rows, const DeviceBook& book,
                                              const OwnFields& own = {});

}  // namespace korvo::app::devices
