#include "block_watch.hpp"

#include <QHash>

#include <set>

namespace korvo::app::desk::facade {

namespace {

/// The row's status, kernel, posting flag, block height and the sender's posted time, as one value.
std::size_t fingerprintOf(const core::TxEntry& row) {
    std::size_t h = qHash(static_cast<int>(row.status));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(row.kernelExcess ? 1 : 0);
    mix(row.unposted ? 1 : 0);
    mix(row.confirmedHeight ? qHash(static_cast<quint64>(*row.confirmedHeight) + 1) : 0);
    mix(row.senderPostedAt ? qHash(static_cast<qint64>(*row.senderPostedAt)) + 1 : 0);
    return h;
}

}  // namespace

void BlockWatch::saw(const std::vector<core::TxEntry>& rows, std::int64_t tip, std::int64_t now) {
    std::set<QString> seen;
    for (const auto& row : rows) {
        seen.insert(row.key);
        const std::size_t fp = fingerprintOf(row);
        const auto it = fingerprint_.find(row.key);
        if (it != fingerprint_.end() && it->second != fp) stepAt_[row.key] = now;
        fingerprint_[row.key] = fp;
    }
    // Rows that left the list leave the watch.
    std::erase_if(fingerprint_, [&](const auto& kv) { return !seen.contains(kv.first); });
    std::erase_if(stepAt_, [&](const auto& kv) { return !seen.contains(kv.first); });
    if (tip <= 0) return;
    std::set<QString> waiting;
    for (const auto& row : rows)
        if (transfer::waitsForBlock(row, now)) waiting.insert(row.key);
    std::erase_if(tipAtWait_, [&](const auto& kv) { return !waiting.contains(kv.first); });
    for (const auto& key : waiting) tipAtWait_.try_emplace(key, tip);
}

BlockWait BlockWatch::waitOf(const core::TxEntry& row, std::int64_t now, std::int64_t tip,
                             std::chrono::seconds window) const {
    if (!transfer::waitsForBlock(row, now)) return BlockWait::none;
    if (transfer::sinceLastStep(row, now, steps()) < window.count()) return BlockWait::none;
    const auto at = tipAtWait_.find(row.key);
    if (at == tipAtWait_.end() || tip <= 0) return BlockWait::none;
    return tip > at->second ? BlockWait::posting : BlockWait::mining;
}

std::optional<std::int64_t> BlockWatch::stepAt(const QString& key) const {
    const auto it = stepAt_.find(key);
    if (it == stepAt_.end()) return std::nullopt;
    return it->second;
}

}  // namespace korvo::app::desk::facade
