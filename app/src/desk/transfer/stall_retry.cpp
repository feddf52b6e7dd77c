/*
 * Each run forgets the schedule of rows that no longer qualify, then walks the list and, where a
 * row's wait has passed, asks the wallet to post it again or to resend the invoice answer.
 * Predicates over one TxEntry choose between the two paths, the chain path first. Counts and times
 * sit in maps under the row's key, so a schedule lasts no longer than the object. An attempt is
 * recorded before the wallet is awaited, so a failed one uses up a wait too.
 */
#include "stall_retry.hpp"

#include <set>

#include "log/app_log.hpp"

namespace korvo::app::desk::transfer {

using core::TxEntry;
using core::TxFlow;
using core::TxKind;
using core::TxSource;
using core::TxStatus;

std::expected<StallWaits, QString> stallWaits(std::vector<std::chrono::minutes> repost,
                                              std::vector<std::chrono::minutes> answer) {
    if (repost.empty()) return std::unexpected(QStringLiteral("payments.repost_waits_min needs at least one wait"));
    return StallWaits{std::move(repost), std::move(answer)};
}

std::expected<StallWaits, QString> stallWaitsOf(const settings::AppConfig& config) {
    return stallWaits(config.repostWaits(), config.answerResendWaits());
}

bool awaitsChain(const TxEntry& tx) {
    if (tx.source != TxSource::wallet || tx.status != TxStatus::awaitingConfirmation || tx.confirmedHeight)
        return false;
    const bool kindOk =
        tx.kind == TxKind::sent ||
        (tx.flow == TxFlow::invoice && (tx.kind == TxKind::received || tx.kind == TxKind::receivedCancelled));
    if (!kindOk) return false;
    // An unposted row qualifies without a kernel excess; a posted one needs the excess and must
    // not be marked unfinalized.
    return tx.unposted || (tx.kernelExcess && !tx.unfinalized);
}

namespace {
bool sentInvoiceAwaiting(const TxEntry& tx) {
    return tx.flow == TxFlow::invoice && tx.kind == TxKind::sent && tx.status == TxStatus::awaitingRecipient &&
           tx.slateId && !tx.slateId->isEmpty();
}
}  // namespace

bool mayStall(const TxEntry& tx) { return awaitsChain(tx) || sentInvoiceAwaiting(tx); }

bool invoicePaymentStalled(const TxEntry& tx, std::int64_t nowMicros) {
    // createdAt is in seconds and nowMicros in microseconds. Being above 1'199'999'999 is the same
    // as reaching 1'200'000'000, so the row counts from exactly 20 minutes on.
    return sentInvoiceAwaiting(tx) && nowMicros - tx.createdAt * 1'000'000LL > 1'199'999'999LL;
}

StallRetry::StallRetry(StallWaits waits) : waits_(std::move(waits)) {}

bool StallRetry::due(const QString& key, std::int64_t since, std::int64_t now,
                     const std::vector<std::chrono::minutes>& waits, bool keepLast) const {
    const auto it = tries_.find(key);
    const int count = it == tries_.end() ? 0 : it->second.count;
    if (waits.empty()) return false;
    if (count >= static_cast<int>(waits.size()) && !keepLast) return false;
    // Waits of 5, 10 and 30 minutes give 5, 10, 30, 30 and so on with keepLast, and end after the
    // third attempt without it. The first is counted from since, each later one from the attempt
    // before.
    const auto wait = waits[std::min<std::size_t>(count, waits.size() - 1)];
    const std::int64_t from = it == tries_.end() ? since : it->second.last;
    return now >= from + std::chrono::duration_cast<std::chrono::seconds>(wait).count();
}

QCoro::Task<bool> StallRetry::run(StallActions& actions, std::vector<TxEntry> txs, std::int64_t now) {
    if (busy_) co_return false;
    busy_ = true;
    // Clears the flag on every way out of the coroutine, an exception from an action included; a
    // flag left set would turn away each later run.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{busy_};

    std::set<QString> keys;
    for (const auto& tx : txs)
        if (mayStall(tx)) keys.insert(tx.key);
    std::erase_if(firstSeen_, [&](const auto& e) { return !keys.contains(e.first); });
    std::erase_if(tries_, [&](const auto& e) { return !keys.contains(e.first); });
    // Taken once, before the first await, so a nodeBack() call made while this run is suspended is
    // kept for the next one.
    const bool nodeBack = std::exchange(nodeBack_, false);

    bool any = false;
    for (const auto& tx : txs) {
        std::optional<QString> failure;
        bool acted = false;
        bool repost = false;
        if (awaitsChain(tx)) {
            // The wait runs from the first run that saw the row, not from createdAt; try_emplace
            // leaves an earlier time as it is.
            const std::int64_t seen = firstSeen_.try_emplace(tx.key, now).first->second;
            const bool now_ = tx.unposted && (nodeBack || !tries_.contains(tx.key));
            if (now_ || due(tx.key, seen, now, waits_.repost, true)) {
                auto& t = tries_[tx.key];
                t = {t.count + 1, now};
                // The wallet posts by its own id: the list's key of a
                // payment is its slate's or kernel's, which it does not know.
                const QString local = tx.txId ? QStringLiteral("l:") + QString::number(*tx.txId) : tx.key;
                auto reposting = actions.repost(local);
                failure = co_await reposting;
                acted = repost = true;
            }
        } else if (sentInvoiceAwaiting(tx)) {
            if (due(tx.key, tx.createdAt, now, waits_.answer, false)) {
                auto& t = tries_[tx.key];
                t = {t.count + 1, now};
                failure = co_await actions.resendAnswer(*tx.slateId);
                acted = true;
            }
        }
        if (!acted) continue;
        if (!failure) {
            any = true;
            platform::logInfo(QStringLiteral("stall"), repost ? QStringLiteral("payment posted again")
                                                              : QStringLiteral("invoice answer sent again"));
        } else {
            platform::logWarn(
                QStringLiteral("stall"),
                (repost ? QStringLiteral("repost failed: ") : QStringLiteral("answer resend failed: ")) + *failure);
        }
    }
    co_return any;
}

}  // namespace korvo::app::desk::transfer
