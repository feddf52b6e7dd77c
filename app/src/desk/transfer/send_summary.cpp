/*
 * Turns a wallet estimate and the spendable amount into the figures of a planned send, and those
 * figures into localized sentences for the summary and the review. The balance arithmetic is done
 * once, in SendSummary::of; the functions after it work from its fields, so the lines shown
 * together rest on the same numbers. Which sentence is picked depends mostly on whether the
 * estimate named its lock, whether there is change, and whether anything spendable remains.
 */
#include "send_summary.hpp"

#include <algorithm>

#include "amount.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

namespace {

QString money(const AppLocalizations& l10n, std::int64_t amount) { return localDecimal(displayMura(amount), l10n); }

}  // namespace

SendSummary SendSummary::of(const SendEstimate& chosen, std::int64_t spendable) {
    SendSummary s;
    // A lock below 1 means the estimate named none, and amount plus fee stands in: amount 500 and
    // fee 20 give locked 520 with exactLock false.
    s.exactLock = chosen.locked >= 1;
    s.locked = s.exactLock ? chosen.locked : chosen.amount + chosen.fee;
    // From what can be spent, as the page shows it beside "Available": coins
    // still maturing or awaiting confirmation are not in it.
    s.balanceAfter = std::max<std::int64_t>(0, spendable - (chosen.amount + chosen.fee));
    s.inputs = chosen.inputs;
    // The lock can exceed amount plus fee. With spendable 1000, amount 300, fee 10 and locked 800,
    // balanceAfter is 690 while only 200 stays spendable.
    s.spendableAfter = std::max<std::int64_t>(0, spendable - s.locked);
    s.change = chosen.change;
    s.changeOutputs = chosen.change < 1 ? 0 : chosen.changeOutputs;
    return s;
}

QString strategyWord(const AppLocalizations& l10n, SelectionStrategy strategy) {
    return strategy == SelectionStrategy::all ? l10n.deskSendStrategyAll() : l10n.deskSendStrategySmallest();
}

std::pair<QString, bool> lockCaption(const AppLocalizations& l10n, const SendSummary& s, int minConfirmations) {
    // Tested before the others, so a send that uses up everything without leaving change is not
    // flagged as locking it all.
    if (s.exactLock && s.change == 0) return {l10n.deskSendLockNoChange(s.inputs), false};
    if (s.spendableAfter != 0) return {l10n.deskSendLockSome(s.inputs, money(l10n, s.locked), minConfirmations), false};
    return {l10n.deskSendLockAll(s.inputs, money(l10n, s.locked), minConfirmations), true};
}

QString reviewLocks(const AppLocalizations& l10n, const SendSummary& s, SelectionStrategy strategy,
                    int minConfirmations) {
    const QString locked = money(l10n, s.locked);
    if (s.exactLock && s.change == 0) return l10n.deskSendReviewLocksNone(s.inputs, locked);
    // The last return below is left for another strategy that happens to take everything.
    if (strategy == SelectionStrategy::all && s.spendableAfter == 0)
        return l10n.deskSendReviewLocksAll(s.inputs, locked, minConfirmations);
    if (s.spendableAfter != 0)
        return l10n.deskSendReviewLocksSome(s.inputs, locked, money(l10n, s.spendableAfter), minConfirmations);
    return l10n.deskSendReviewLocksEverything(s.inputs, locked, minConfirmations);
}

std::pair<std::vector<ReviewRow>, std::optional<QString>> reviewOutputLines(const AppLocalizations& l10n,
                                                                            const SendSummary& s, int minConfirmations,
                                                                            SelectionStrategy defaultStrategy,
                                                                            std::int64_t splitFee,
                                                                            SelectionStrategy strategy) {
    std::optional<QString> note;
    // Using all inputs takes precedence: a split of the change goes unmentioned here when both
    // apply.
    if (strategy == SelectionStrategy::all && s.change > 0)
        note = l10n.deskSendUsesAll(s.inputs);
    else if (s.changeOutputs >= 2)
        note = l10n.deskSendReviewSplit(s.changeOutputs, money(l10n, splitFee));
    std::vector<ReviewRow> rows{{l10n.deskSendFactLocks(), reviewLocks(l10n, s, strategy, minConfirmations)}};
    if (strategy != defaultStrategy)
        rows.push_back({l10n.deskSendFactStrategy(), l10n.deskSendFactStrategyValue(strategyWord(l10n, strategy))});
    return {rows, note};
}

std::optional<QString> splitLine(const AppLocalizations& l10n, const SendSummary& s, std::int64_t splitFee) {
    if (s.changeOutputs < 2) return std::nullopt;
    return l10n.deskSendSplitLine(s.changeOutputs, money(l10n, splitFee));
}

QString splitWhy(const AppLocalizations& l10n, const SendSummary& s) {
    // At least 1, so a summary without change outputs does not divide by zero. The division drops
    // the remainder: 1000 over 3 outputs gives 333.
    const int n = std::max(1, s.changeOutputs);
    return l10n.deskSendSplitWhy(n, localDecimal(cutMura(s.change / n, 4), l10n));
}

std::optional<QString> strategyLine(const AppLocalizations& l10n, const SendSummary& s, SelectionStrategy strategy,
                                    SelectionStrategy defaultStrategy) {
    if (strategy == defaultStrategy) return std::nullopt;
    return l10n.deskSendStrategyLine(s.inputs, strategyWord(l10n, strategy));
}

}  // namespace korvo::app::desk::transfer
