// A wallet closed underneath the desktop: its folder removed while it is open
// (the wallet deleted from outside the application), or the core's session of
// it ended. The facade locks the wallet and tells the desktop why, once.
#include <QFileInfo>

#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::facade {

namespace {

/// The core's words for a call on a wallet it no longer holds open.
const QString kCoreLocked = QStringLiteral("wallet is locked");

}  // namespace

void KorvoDeskWallet::checkStillOpen() {
    if (!session_ || locking_ || closingUnderneath_ || disposed_) return;
    const QString folder = session_->folder();
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return;
    closeUnderneath(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletFolderGone),
                    QStringLiteral("the wallet's folder is gone: ") + folder);
}

void KorvoDeskWallet::watchSessionEnd(const core::SessionPtr& session) {
    std::weak_ptr<int> life = life_;
    connect(session.get(), &core::KorvoWalletSession::walletEventsEnded, this,
            [this, life, raw = session.get()](const QString&) {
                if (life.expired() || session_.get() != raw || locking_ || closingUnderneath_) return;
                // The events end with a lock of the core's and with some
                // failures of the stream alone: a read tells which.
                auto probing = probeSession(this, life, session_);
                (void)probing;
            });
}

QCoro::Task<void> KorvoDeskWallet::probeSession(KorvoDeskWallet* self, std::weak_ptr<int> life,
                                                core::SessionPtr session) {
    auto asking = session->minimumConfirmations();
    auto answer = co_await asking;
    if (life.expired() || self->session_.get() != session.get() || self->locking_) co_return;
    if (answer && !session->disposed()) {
        info(QStringLiteral("wallet events ended; the wallet is still open"));
        co_return;
    }
    if (!answer && !session->disposed() && !answer.error().text().contains(kCoreLocked)) {
        info(QStringLiteral("wallet events ended; a read failed: ") + errorKindName(answer.error()));
        co_return;
    }
    self->closeUnderneath(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletSessionEnded),
                          QStringLiteral("the core no longer holds the wallet open"));
}

void KorvoDeskWallet::closeUnderneath(DeskError why, const QString& logged) {
    if (closingUnderneath_) return;
    closingUnderneath_ = true;
    warn(QStringLiteral("the open wallet was closed underneath: ") + logged);
    auto closing = [](KorvoDeskWallet* self, std::weak_ptr<int> life, DeskError error) -> QCoro::Task<void> {
        auto locking = self->lockWithin(kDisposeLockLimit);
        (void)co_await locking;
        if (life.expired()) co_return;
        self->closingUnderneath_ = false;
        emit self->walletClosed(error);
    };
    auto t = closing(this, life_, std::move(why));
    (void)t;  // runs on; it checks the facade is still there after the lock
}

}  // namespace korvo::app::desk::facade
