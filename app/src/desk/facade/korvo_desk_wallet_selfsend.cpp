// Sends of the open wallet's spendable coins to itself: a consolidate into
// one output and a split into several, with their estimates. A self-send
// the core stored but could not post is told apart from one that was never
// built, so the outputs screen can offer to post it again. The coins a
// cancelled invoice payment had locked go to self here too.
#include <algorithm>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");

wallet::SendEstimate estimateOf(const core::FeeEstimate& e) {
    return wallet::SendEstimate{static_cast<std::int64_t>(e.fee), static_cast<int>(e.inputCount),
                                static_cast<std::int64_t>(e.lockedAmount)};
}

}  // namespace

std::optional<std::int64_t> KorvoDeskWallet::storedNotPosted(const std::set<std::int64_t>& before,
                                                             const std::vector<core::TxEntry>& after) {
    std::optional<std::int64_t> smallest;
    for (const auto& e : after) {
        if (!e.txId || before.contains(*e.txId)) continue;
        // A build the core took back is no payment to post again.
        if (e.status == core::TxStatus::cancelled) continue;
        if (!smallest || *e.txId < *smallest) smallest = *e.txId;
    }
    return smallest;
}

DeskTask<wallet::SendEstimate> KorvoDeskWallet::estimateWith(
    std::function<QCoro::Task<core::AppResult<core::FeeEstimate>>(core::SessionPtr, std::uint64_t)> ask) {
    auto opening = open();
    auto session = co_await opening;
    if (!session) co_return std::unexpected(session.error());
    auto asking = ask(*session, static_cast<std::uint64_t>(minConf()));
    auto e = co_await asking;
    if (!e) co_return std::unexpected(deskError(e.error()));
    co_return estimateOf(*e);
}

DeskTask<wallet::SendEstimate> KorvoDeskWallet::estimateSplit(int outputs) {
    const auto n = static_cast<std::uint32_t>(std::max(outputs, 0));
    auto estimating = estimateWith([n](core::SessionPtr s, std::uint64_t confs) { return s->estimateSplit(confs, n); });
    co_return co_await estimating;
}

DeskTask<wallet::SendEstimate> KorvoDeskWallet::estimateConsolidate() {
    auto estimating =
        estimateWith([](core::SessionPtr s, std::uint64_t confs) { return s->estimateConsolidate(confs); });
    co_return co_await estimating;
}

DeskTask<wallet::SelfSend> KorvoDeskWallet::selfSend(SelfSendAct act) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    // The local ids before: a failure that leaves a new one behind was built
    // and stored, and only its post failed.
    std::optional<std::set<std::int64_t>> before;
    std::optional<core::AppError> failure;
    {
        auto listing = (*session)->transactions();
        auto rows = co_await listing;
        if (rows) {
            before.emplace();
            for (const auto& e : *rows)
                if (e.txId) before->insert(*e.txId);
        } else {
            failure = rows.error();
        }
    }
    std::optional<core::SelfSentTx> sent;
    if (!failure) {
        auto acting = act(*session, static_cast<std::uint64_t>(minConf()));
        auto r = co_await acting;
        if (r)
            sent = *r;
        else
            failure = r.error();
    }
    auto reloading = reload();
    co_await reloading;
    if (sent) {
        platform::logInfo(kTag, QStringLiteral("self-send posted: %1 output(s)").arg(sent->outputCount));
        co_return wallet::SelfSend{static_cast<std::int64_t>(sent->amount), static_cast<int>(sent->outputCount)};
    }
    if (failure->what == core::AppError::What::wallet && before) {
        auto listing = (*session)->transactions();
        auto rows = co_await listing;
        if (rows) {
            if (auto id = storedNotPosted(*before, *rows)) {
                platform::logWarn(kTag, QStringLiteral("self-send stored but not posted: ") +
                                            core::walletErrorKindName(failure->wallet.kind));
                DeskError e = deskFailure(refusals::notPosted);
                e.notPostedTx = *id;
                e.walletKind = failure->wallet.kind;
                co_return std::unexpected(e);
            }
        }
    }
    co_return std::unexpected(deskError(*failure));
}

DeskTask<wallet::SelfSend> KorvoDeskWallet::splitOutputs(int outputs) {
    if (outputs < 2) co_return std::unexpected(deskFailure(refusals::tooFewOutputs));
    const auto n = static_cast<std::uint32_t>(outputs);
    auto sending = selfSend([n](core::SessionPtr s, std::uint64_t confs) { return s->splitOutputs(confs, n); });
    co_return co_await sending;
}

DeskTask<wallet::SelfSend> KorvoDeskWallet::consolidateOutputs() {
    auto sending = selfSend([](core::SessionPtr s, std::uint64_t confs) { return s->consolidateOutputs(confs); });
    co_return co_await sending;
}

DeskTask<wallet::SelfSend> KorvoDeskWallet::spendCancelledToSelf(QString invoiceId) {
    const QStringList commitments = invoicesPart_.heldByCancelled(invoiceId);
    if (commitments.isEmpty()) co_return std::unexpected(deskFailure(refusals::nothingToSpend));
    SelfSendAct act = [commitments](core::SessionPtr session, std::uint64_t minConfs) {
        return session->spendOutputsToSelf(commitments, minConfs);
    };
    auto spending = selfSend(std::move(act));
    auto spent = co_await spending;
    // The record stays when the spend failed, so it can be tried again.
    if (spent) invoicesPart_.spentCancelled(invoiceId);
    co_return spent;
}

}  // namespace korvo::app::desk::facade
