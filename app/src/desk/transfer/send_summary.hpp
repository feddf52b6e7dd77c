#pragma once
// What a planned send does to the balance, from the wallet's own estimate:
// the figures of the send page's summary and the lines of the review that
// say what the send locks and how its change comes back.
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "desk_settings.hpp"
#include "desk_wallet_api.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

struct SendSummary {
    std::int64_t balanceAfter{0};
    /// Locked until the change confirms: the estimate's, else amount and fee.
    std::int64_t locked{0};
    int inputs{0};
    std::int64_t spendableAfter{0};
    std::int64_t change{0};
    /// 0 while the change is nothing.
    int changeOutputs{0};
    /// The estimate named what it locks.
    bool exactLock{false};

    /// `balanceAfter` is the spendable amount less amount and fee.
    static SendSummary of(const SendEstimate& chosen, std::int64_t spendable);
    bool operator==(const SendSummary&) const = default;
};

/// "All" or "Smallest".
QString strategyWord(const AppLocalizations& l10n, SelectionStrategy strategy);
/// The summary's line under the spendable row, and whether everything is locked.
std::pair<QString, bool> lockCaption(const AppLocalizations& l10n, const SendSummary& summary, int minConfirmations);
/// The review's "Locks" text.
QString reviewLocks(const AppLocalizations& l10n, const SendSummary& summary, SelectionStrategy strategy,
                    int minConfirmations);

struct ReviewRow {
    QString label;
    QString value;
    bool operator==(const ReviewRow&) const = default;
};
/// The review's rows about outputs ("Locks", and "Strategy" when it is not
/// the default) and its note about the change, when there is one.
std::pair<std::vector<ReviewRow>, std::optional<QString>> reviewOutputLines(
    const AppLocalizations& l10n, const SendSummary& summary, int minConfirmations, SelectionStrategy defaultStrategy,
    std::int64_t splitFee, SelectionStrategy strategy);
/// The split line of the summary, none with fewer than two change outputs.
std::optional<QString> splitLine(const AppLocalizations& l10n, const SendSummary& summary, std::int64_t splitFee);
/// Why the change is split: the size of each change output, with 4 decimals.
QString splitWhy(const AppLocalizations& l10n, const SendSummary& summary);
/// "Strategy for this send: …" when the strategy is not the default, else none.
std::optional<QString> strategyLine(const AppLocalizations& l10n, const SendSummary& summary,
                                    SelectionStrategy strategy, SelectionStrategy defaultStrategy);

}  // namespace korvo::app::desk::transfer
