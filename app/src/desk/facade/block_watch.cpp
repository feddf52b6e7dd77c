/*
 * Keeps, by row key, a hash of the row's state, the second that hash last differed and the tip at
 * which its wait for a block began. `saw` brings all three up to date from the full list, while
 * `sawAgain` renews only the waits. `waitOf` changes nothing, so a row must first pass through one
 * of them with a positive tip to get an answer other than none.
 */
#include "block_watch.hpp"

#include <QHash>

namespace korvo::app::desk::facade {

namespace {

/// The row's status, kernel, posting flag, block height and the sender's posted time, as one value.
std::size_t fingerprintOf(const core::TxEntry& row) {
    std::size_t h = qHash(static_cast<int>(row.status));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Only the kernel's presence counts: one excess replaced by another is no step.
    mix(row.kernelExcess ? 1 : 0);
    mix(row.unposted ? 1 : 0);
    mix(row.confirmedHeight ? qHash(static_cast<quint64>(*row.confirmedHeight) + 1) : 0);
    mix(row.senderPostedAt ? qHash(static_cast<qint64>(*row.senderPostedAt)) + 1 : 0);
    return h;
}

}  // namespace

void BlockWatch::saw(const std::vector<core::TxEntry>& rows, std::int64_t tip, std::int64_t now) {
    // The fingerprints are built anew from the rows, so a row that left the
    // list leaves the watch with them.
    QHash<QString, std::size_t> fingerprints;
    fingerprints.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        const std::size_t fp = fingerprintOf(row);
        const auto it = fingerprint_.constFind(row.key);
        // A row seen for the first time records no step, since there is nothing to compare it
        // with.
        if (it != fingerprint_.constEnd() && it.value() != fp) stepAt_.insert(row.key, now);
        fingerprints.insert(row.key, fp);
    }
    fingerprint_ = std::move(fingerprints);
    // Must follow the move above, as it tests against the new keys.
    stepAt_.removeIf([this](const auto& kv) { return !fingerprint_.contains(kv.key()); });
    if (tip <= 0) return;
    QHash<QString, std::int64_t> waiting;
    // The first tip of a wait is kept: begun at 100, it still reads 100 at tip 103. A row that
    // stops waiting loses it.
    for (const auto& row : rows)
        if (transfer::waitsForBlock(row, now)) waiting.insert(row.key, tipAtWait_.value(row.key, tip));
    tipAtWait_ = std::move(waiting);
}

// A waiting row missing from `watched` loses its starting tip.
void BlockWatch::sawAgain(const std::vector<const core::TxEntry*>& watched, std::int64_t tip, std::int64_t now) {
    // The fingerprints and steps stand: the rows are the same.
    if (tip <= 0) return;
    QHash<QString, std::int64_t> waiting;
    for (const core::TxEntry* row : watched)
        if (transfer::waitsForBlock(*row, now)) waiting.insert(row->key, tipAtWait_.value(row->key, tip));
    tipAtWait_ = std::move(waiting);
}

BlockWait BlockWatch::waitOf(const core::TxEntry& row, std::int64_t now, std::int64_t tip,
                             std::chrono::seconds window) const {
    if (!transfer::waitsForBlock(row, now)) return BlockWait::none;
    if (transfer::sinceLastStep(row, now, steps()) < window.count()) return BlockWait::none;
    const auto at = tipAtWait_.constFind(row.key);
    if (at == tipAtWait_.constEnd() || tip <= 0) return BlockWait::none;
    // With a wait begun at 100, tip 101 gives `posting`; 100, or a lower tip, gives `mining`.
    return tip > at.value() ? BlockWait::posting : BlockWait::mining;
}

std::optional<std::int64_t> BlockWatch::stepAt(const QString& key) const {
    const auto it = stepAt_.constFind(key);
    if (it == stepAt_.constEnd()) return std::nullopt;
    return it.value();
}

}  // namespace korvo::app::desk::facade
