#pragma once
// The wallet's transaction list as CSV for spreadsheets and bookkeeping:
// a fixed header, exact decimal amounts, UTC times, fixed English words, and
// every text cell guarded so a spreadsheet never reads it as a formula.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "records/models.hpp"

namespace korvo::app::history {

/// A signed amount in atomic units, wide enough for any difference of two
/// unsigned 64-bit amounts and a fee.
__extension__ typedef __int128 NetAmount;
__extension__ typedef unsigned __int128 NetMagnitude;

/// The CSV text of the rows, in their order; "\n" after every line.
QString historyCsv(const std::vector<core::TxEntry>& rows, std::optional<std::uint64_t> tipHeight,
                   int minConfirmations);

/// One field: an apostrophe before a formula start when guarded, then
/// quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text, bool guard);
/// "1970-01-01T00:00:00Z"; negative seconds allowed.
QString isoUtc(std::int64_t unixSeconds);
QString typeWord(core::TxKind kind);
QString statusWords(const core::TxEntry& row, std::optional<std::uint64_t> tipHeight, int minConfirmations);
/// "-0.00000005", "1.50000000".
QString muraDecimal(NetAmount atomic);
/// What the row moved, without the fee: negative for a sent row.
NetAmount netAmount(const core::TxEntry& row);
/// `netAmount` held within a signed 64-bit number (the far ends stand for anything beyond).
std::int64_t netAmountClamped(const core::TxEntry& row);
/// The CSV word of a row's method ("Murabox", "Link · HTTP", ...).
QString methodWord(const core::TxEntry& row);

}  // namespace korvo::app::history
