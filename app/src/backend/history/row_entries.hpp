#pragma once
// What the history service and the import share about one row's stored
// values: its own keys, gathering its entry under the key, the method words.
#include <QSet>
#include <QString>
#include <QStringList>

#include "history/merge.hpp"
#include "history/meta_journal.hpp"

namespace korvo::app::history::detail {

/// The row's key and its aliases that no other row shares, in alias order.
QStringList ownKeysOf(const MergedTx& row, const QSet<QString>& shared);
/// Removes the entries under each key; the first one found, or a new one.
ManualRec takeManual(Meta& m, const QStringList& keys);
/// Stores the entry under the key unless it is empty.
void putManual(Meta& m, const QString& key, const ManualRec& entry);
/// The same two as edits of single entries, for a change that leaves `m` as it is.
ManualRec takeManual(const Meta& m, const QStringList& keys, MetaEdits& edits);
void putManual(MetaEdits& edits, const QString& key, const ManualRec& entry);
/// "murabox", "http", "tor" or "file".
bool isMethodWord(const QString& m);

}  // namespace korvo::app::history::detail
