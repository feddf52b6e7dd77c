// The wallet's life and its operations' count: the constructor takes the
// inputs and the settings' times, the destructor lets timers and session go,
// and every operation is admitted while no lock or switch runs. The class's
// capabilities are in the korvo_desk_wallet_<topic>.cpp files beside this one.
#include "korvo_desk_wallet.hpp"

#include <algorithm>
#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "korvo_desk_wallet_shown.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- gate

void Gate::open() {
    if (open_) return;
    open_ = true;
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiting) h.resume();
}

// ---------------------------------------------------------------- life

KorvoDeskWallet::KorvoDeskWallet(DeskWalletInputs inputs)
    : FacadeContext(std::move(inputs)),
      remembered_(
          in_.secrets, [folder = in_.dataFolder] { return folder + QStringLiteral("/remember"); }, in_.clock) {
    if (auto s = settings::hostSettings()) {
        pollEvery_ = Millis(s->config().seconds(QStringLiteral("node.poll_s")));
        watchFastEvery_ = Millis(s->config().seconds(QStringLiteral("payments.watch_fast_every_s")));
        watchTimes_.fastFor = s->config().seconds(QStringLiteral("payments.watch_fast_for_s"));
        watchTimes_.window = s->config().seconds(QStringLiteral("payments.watch_for_s"));
        if (const auto limit = s->config().seconds(QStringLiteral("node.check_timeout_s")); limit.count() > 0)
            checkTimeout_ = Millis(limit);
    }
}

KorvoDeskWallet::~KorvoDeskWallet() {
    // The token lives in the context, which outlasts the members: it goes first, so no guard or
    // detached work takes the wallet for alive while its members go.
    life_.reset();
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    if (session_) session_->dispose();
    openPassword_.clear();
}

void KorvoDeskWallet::changed() {
    if (disposed_) return;
    receiving_.followTor();
    emit changes();
}

void KorvoDeskWallet::invoiceNoticed(InvoiceNotice notice) {
    if (disposed_) return;
    emit invoiceNotice(notice);
}

QCoro::Task<std::map<QString, std::int64_t>> KorvoDeskWallet::lastPaidAt() {
    std::map<QString, std::int64_t> lastAt;
    if (!entries_) co_return lastAt;
    auto building = shownRows();
    const RowsPtr shown = co_await building;
    for (const auto& e : shown->entries) {
        if (!e.counterparty) continue;
        auto& at = lastAt[*e.counterparty];
        at = std::max(at, e.shownAt);
    }
    co_return lastAt;
}

void KorvoDeskWallet::checkTip() {
    auto checking = runTipCheck(this, life_);
    (void)checking;  // announces what it finds
}

void KorvoDeskWallet::recheckNodeOverTor() {
    if (openConfig_ && openConfig_->nodeUrl && receiving_.nodeOverTor(openConfig_->nodeUrl)) {
        if (nodeHealth_ == ServiceHealth::down) nodeHealth_ = ServiceHealth::checking;
        auto checking = runTipCheck(this, life_);
        (void)checking;
    }
}

QCoro::Task<void> KorvoDeskWallet::dispose() {
    const auto started = in_.clock->elapsedMs();
    auto locking = lockWithin(kDisposeLockLimit);
    (void)co_await locking;
    info(QStringLiteral("closing: wallet locked after %1 ms").arg(in_.clock->elapsedMs() - started));
    disposed_ = true;
    info(QStringLiteral("closing: done after %1 ms").arg(in_.clock->elapsedMs() - started));
}

}  // namespace korvo::app::desk::facade
