#pragma once
// What the tip watch remembers of the wallet's rows between two looks: when
// each row last changed, and since which tip a posted payment waits for a
// block, so a row can tell that blocks came without it or that none came.
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "records/models.hpp"
#include "watch_pace.hpp"

namespace korvo::app::desk::facade {

class BlockWatch {
  public:
    /// Takes in the rows as they are now at tip height `tip`; `now` in whole seconds since the epoch.
    void saw(const std::vector<core::TxEntry>& rows, std::int64_t tip, std::int64_t now);
    /// The rows it saw last, looked at again later: only `watched` (every row
    /// that may still wait for a block, see `transfer::mayBeWatched`) is read.
    void sawAgain(const std::vector<const core::TxEntry*>& watched, std::int64_t tip, std::int64_t now);
    /// Why a posted row is still not in a block: `posting` when blocks came since it began to wait
    /// and it is in none of them, `mining` when no block came since; none while it moved lately.
    BlockWait waitOf(const core::TxEntry& row, std::int64_t now, std::int64_t tip, std::chrono::seconds window) const;
    /// When the row's fingerprint last changed, in whole seconds since the epoch.
    std::optional<std::int64_t> stepAt(const QString& key) const;
    /// `stepAt` as the pacing rules take it.
    transfer::StepAt steps() const {
        return [this](const QString& key) { return stepAt(key); };
    }

  private:
    // Looked at every second over every row of a wallet of tens of thousands
    // of payments, on the UI thread: hashed, and rebuilt in one pass.
    QHash<QString, std::int64_t> tipAtWait_;
    QHash<QString, std::size_t> fingerprint_;
    QHash<QString, std::int64_t> stepAt_;
};

}  // namespace korvo::app::desk::facade
