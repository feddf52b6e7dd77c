// The automatic repairs of the open wallet: a received payment its sender
// reported cancelled is released once the tip check has run, and relay
// payments whose slate never reached the relay are sent again when a
// wallet opens outside offline mode. None of them throws to the screens:
// they log and go on, and a repair that outlives a lock changes nothing.
#include <algorithm>
#include <functional>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node/public_servers.hpp"
#include "settings/settings_globals.hpp"

#include <QUrl>

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");
const QString kCancelTag = QStringLiteral("sender-cancel");

QString kindOf(const core::AppError& e) {
    return e.what == core::AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind)
                                                  : QStringLiteral("AppError");
}

}  // namespace

namespace {

/// What a stall retry does, through the session it started with.
class SessionStallActions : public transfer::StallActions {
  public:
    /// `delivered` records an answer the retry got to the issuer's relay.
    SessionStallActions(core::SessionPtr session, std::function<QCoro::Task<void>(QString)> delivered)
        : session_(std::move(session)), delivered_(std::move(delivered)) {}
    QCoro::Task<std::optional<QString>> repost(QString key) override {
        auto posting = session_->repostTransaction(key);
        auto r = co_await posting;
        if (r) co_return std::nullopt;
        co_return kindOf(r.error());
    }
    QCoro::Task<std::optional<QString>> resendAnswer(QString slateId) override {
        auto sending = session_->resendInvoiceReply(slateId);
        auto r = co_await sending;
        if (!r) co_return kindOf(r.error());
        // The book reads the history: unrecorded, the answer would stay "Not delivered".
        if (delivered_) {
            auto recording = delivered_(slateId);
            co_await recording;
        }
        co_return std::nullopt;
    }

  private:
    core::SessionPtr session_;
    std::function<QCoro::Task<void>(QString)> delivered_;
};

/// An answer the retry delivered goes into the history of the wallet it was
/// sent from; after a lock that history is closed and nothing is written.
QCoro::Task<void> recordDelivered(KorvoDeskWallet* self, std::weak_ptr<int> life, int lockCount, QString slateId) {
    if (life.expired() || lockCount != self->lockCount()) co_return;
    auto recording = self->invoicing().recordAnswerDelivered(std::move(slateId));
    co_await recording;
}

}  // namespace

std::shared_ptr<transfer::StallRetry> KorvoDeskWallet::stallRetry() {
    if (!stallRetry_) {
        transfer::StallWaits waits{{std::chrono::minutes(5), std::chrono::minutes(15), std::chrono::minutes(60)},
                                   {std::chrono::minutes(20), std::chrono::minutes(60)}};
        if (auto s = settings::hostSettings()) {
            if (auto configured = transfer::stallWaitsOf(s->config()))
                waits = *configured;
            else
                platform::logWarn(kTag, QStringLiteral("automatic retry: ") + configured.error());
        }
        stallRetry_ = std::make_shared<transfer::StallRetry>(std::move(waits));
    }
    return stallRetry_;
}

void KorvoDeskWallet::startRepairsAfterTip() {
    auto retrying = runRetryStalled(this, life_);
    (void)retrying;
    auto releasing = runReleaseSenderCancelled(this, life_);
    (void)releasing;  // runs on; it checks the facade and the session after each wait
}

QCoro::Task<void> KorvoDeskWallet::runRetryStalled(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    if (!self->session_ || !self->entries_) co_return;
    auto session = self->session_;
    const int lockCount = self->lockCount_;
    // The retrier is made anew at each lock; this run keeps the one it began with.
    const auto retry = self->stallRetry();
    auto actions = std::make_shared<SessionStallActions>(session, [self, life, lockCount](QString slateId) {
        return recordDelivered(self, life, lockCount, std::move(slateId));
    });
    // Only the rows a retry may act on are handed over: a large wallet's list
    // is neither copied nor indexed on the UI thread at every tip.
    std::vector<core::TxEntry> stalled;
    for (const auto& e : *self->entries_)
        if (transfer::mayStall(e)) stalled.push_back(e);
    auto running = retry->run(*actions, std::move(stalled), self->in_.clock->now().toSecsSinceEpoch());
    const bool any = co_await running;
    if (life.expired() || lockCount != self->lockCount_ || self->session_.get() != session.get()) co_return;
    if (any) {
        auto reloading = self->reload();
        co_await reloading;
    }
}

QCoro::Task<void> KorvoDeskWallet::runReleaseSenderCancelled(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    if (!self->session_ || !self->entries_ || self->senderCancelRunning_) co_return;
    self->senderCancelRunning_ = true;
    auto session = self->session_;
    const int lockCount = self->lockCount_;
    // Only the rows to release are kept across the waits, not a copy of the whole list.
    std::vector<std::pair<QString, std::int64_t>> cancelled;
    for (const auto& e : *self->entries_)
        if (e.txId && e.senderCancelledAt && e.kind == core::TxKind::received &&
            e.status == core::TxStatus::awaitingConfirmation && !self->senderCancelOnNetwork_.contains(e.key))
            cancelled.emplace_back(e.key, *e.txId);
    bool released = false;
    for (const auto& row : cancelled) {
        const QString& key = row.first;
        auto cancelling = session->cancelTransaction(static_cast<std::uint32_t>(row.second));
        auto r = co_await cancelling;
        // A lock made the state anew: this run has nothing more to do there.
        if (life.expired() || lockCount != self->lockCount_) co_return;
        if (r) {
            platform::logInfo(kCancelTag, QStringLiteral("payment the sender cancelled released"));
            released = true;
        } else if (r.error().isWallet(core::WalletErrorKind::invalidArgument)) {
            self->senderCancelOnNetwork_.insert(key);
            platform::logInfo(kCancelTag,
                              QStringLiteral("sender cancelled, but the network has the payment: left to confirm"));
        } else if (r.error().what == core::AppError::What::wallet) {
            platform::logWarn(kCancelTag, QStringLiteral("release failed, tried again later: ") + kindOf(r.error()));
        } else {
            platform::logWarn(kTag, QStringLiteral("release of a cancelled payment: ") + kindOf(r.error()));
            break;
        }
    }
    self->senderCancelRunning_ = false;
    if (released && self->session_.get() == session.get()) {
        auto reloading = self->reload();
        co_await reloading;
    }
}

void KorvoDeskWallet::resendUndelivered() {
    auto resending = runResendUndelivered(this, life_);
    (void)resending;  // nobody waits for it
}

QCoro::Task<void> KorvoDeskWallet::runResendUndelivered(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    auto session = self->session_;
    if (!session) co_return;
    auto listing = session->transactions();
    auto rows = co_await listing;
    if (life.expired()) co_return;
    if (!rows) {
        platform::logWarn(kTag, QStringLiteral("resend at unlock: ") + kindOf(rows.error()));
        co_return;
    }
    bool resent = false;
    for (const auto& e : *rows) {
        if (!e.txId || !e.resendable || e.transport != QStringLiteral("murabox")) continue;
        if (self->session_.get() != session.get()) co_return;
        auto resending = session->resendMurabox(QStringLiteral("l:") + QString::number(*e.txId));
        auto r = co_await resending;
        if (life.expired()) co_return;
        if (r)
            resent = true;
        else
            platform::logWarn(kTag, QStringLiteral("resend at unlock: ") + kindOf(r.error()));
    }
    if (resent && self->session_.get() == session.get()) {
        auto reloading = self->reload();
        co_await reloading;
    }
}

DeskTask<void> KorvoDeskWallet::resendBy(std::int64_t id) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    auto listing = (*session)->transactions();
    auto rows = co_await listing;
    if (!rows) co_return std::unexpected(deskError(rows.error()));
    auto it =
        std::find_if(rows->begin(), rows->end(), [id](const core::TxEntry& e) { return e.txId && *e.txId == id; });
    if (it == rows->end() || id < 0) co_return std::unexpected(deskFailure(refusals::txNotFound));
    const core::TxEntry entry = *it;
    const QString address = entry.counterparty.value_or(QString());
    const QString word = entry.transport.value_or(QString());
    const auto txId = static_cast<std::uint32_t>(id);
    std::optional<core::AppError> failure;
    if (word == QStringLiteral("http") || word == QStringLiteral("tor")) {
        if (word == QStringLiteral("tor") && !settings_.tor)
            co_return std::unexpected(deskFailure(refusals::torOffSend));
        bool plainConsent = false;
        if (word == QStringLiteral("http")) {
            const QUrl url(address.trimmed());
            // Plain HTTP to another computer was agreed to when the payment was sent.
            plainConsent = url.scheme() == QStringLiteral("http") && !net::isLoopbackUrl(url);
        }
        auto resending = word == QStringLiteral("http") ? (*session)->resendHttp(txId, address, plainConsent)
                                                        : (*session)->resendTor(txId, address);
        auto posted = co_await resending;
        if (!posted) {
            failure = posted.error();
        } else if (!*posted) {
            auto reposting = (*session)->repostTransaction(QStringLiteral("l:") + QString::number(id));
            auto reposted = co_await reposting;
            if (!reposted) {
                auto reloading = reload();
                co_await reloading;
                co_return std::unexpected(deskFailure(refusals::repostRefused));
            }
        }
    } else {
        auto resending = (*session)->resendMurabox(QStringLiteral("l:") + QString::number(id));
        auto r = co_await resending;
        if (!r) {
            if (r.error().isWallet(core::WalletErrorKind::transportFailed)) {
                if (auto relay = node::recipientRelay(address)) {
                    platform::logWarn(kTag,
                                      QStringLiteral("resend: transportFailed (") + relay->label() + QLatin1Char(')'));
                    const QString label = relay->label();
                    co_return std::unexpected(DeskError::l10n(
                        [label](const ::AppLocalizations& c) { return c.deskErrRelayNoAnswer(label); }));
                }
            }
            failure = r.error();
        }
    }
    if (failure) {
        platform::logWarn(kTag, QStringLiteral("resend: ") + kindOf(*failure));
        co_return std::unexpected(deskError(*failure));
    }
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
