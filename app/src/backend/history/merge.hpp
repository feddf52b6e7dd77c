#pragma once
// The activity list of an open wallet: the core's rows of now joined with
// what the wallet's sidecar remembers (stored records, annotations, notes,
// the user's own values, cached block times). Pure: it reads one sidecar
// value and the rows it is given, and builds fresh rows every call.
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "history/meta.hpp"
#include "records/models.hpp"

namespace korvo::app::history {

using core::TxEntry;

/// One working row of the merge. The fields the merge shares with the
/// core's row live in `row` under the row's own names: the shown time is
/// `row.shownAt`, the block height `row.confirmedHeight`, its time
/// `row.confirmedAt`, the method `row.transport`, the manual fields
/// `row.userFields` and the slate messages `row.messages`.
struct MergedTx {
    TxEntry row;
    QStringList aliases;
    std::optional<std::uint64_t> kernelLookupMinHeight;
    std::optional<Json> messages;
    std::optional<Json> paymentProof;
    /// Whether the row came from the core (false for a stored record's row).
    bool live{false};

    const QString& key() const { return row.key; }
    /// The row as the screens see it: linked-device fields empty; the core's
    /// found-during marker kept; the block-time flag set only when the shown
    /// time is a block's time.
    TxEntry tx() const&;
    TxEntry tx() &&;
};

/// The core's rows (in its order) merged with the sidecar, newest first.
std::vector<MergedTx> mergeHistory(const std::vector<TxEntry>& live, const Meta& meta);
/// The same projected to the rows the screens show.
std::vector<TxEntry> mergedEntries(const std::vector<TxEntry>& live, const Meta& meta);

/// A row made after the merge of parts of others (what a linked copy's
/// spend credits beyond its change) with what the user wrote on it: the
/// note and the entry kept under the row's own key.
TxEntry withOwnFields(TxEntry row, const Meta& meta);

/// The key of the row of a receipt another installation's spend took in as
/// its change, made of the spend's transaction id: it stays when an import
/// brings the spend's record (and with it another key for the spend), and
/// the receipt's own record, once imported, is found under it too.
QString receiptKeyOf(const TxEntry& spend);

/// Aliases that occur in more than one of the rows.
QSet<QString> sharedAliases(const std::vector<MergedTx>& rows);
/// The user's entry that applies to a row: under its key, else under its
/// first alias that is not shared and has one.
std::optional<ManualRec> manualOf(const Meta& meta, const MergedTx& row, const QSet<QString>& shared);
/// 8 lowercase hex digits identifying a row without a transaction id.
QString identityHash(const MergedTx& row);
/// Lowercase hex SHA-256 of the text's UTF-8 bytes.
QString declinedHash(const QString& text);

core::TxKind kindFrom(const QString& word);
core::TxFlow flowFrom(const std::optional<QString>& word);
std::optional<core::CancelReason> cancelReasonFrom(const std::optional<QString>& word);
std::vector<core::SlateMessage> slateMessagesOf(const Record& record);

QString kindWord(core::TxKind kind);
QString statusWord(core::TxStatus status);
QString cancelReasonWord(core::CancelReason reason);
/// A manual field's name as a record writes it ("label", "counterparty", "method", "note").
QString recordFieldName(core::ManualField field);
/// A manual field's identifier ("label", "counterparty", "transport", "note").
QString manualFieldName(core::ManualField field);
/// The manual fields in their fixed order: label, counterparty, transport, note.
const std::vector<core::ManualField>& manualFieldOrder();

/// The stored record that describes a merged row.
Record toRecord(const MergedTx& row);
/// Whether a record describes the same transaction as a row.
bool recordMatches(const Record& record, const MergedTx& row);

/// The text trimmed, or none when nothing is left.
std::optional<QString> trimmedText(const std::optional<QString>& text);

}  // namespace korvo::app::history
