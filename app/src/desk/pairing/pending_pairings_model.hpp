#pragma once
// The pairings that are not finished yet, one row each: invites nobody has
// answered (or that ran out), pairings waiting for the other side's
// confirmation, and made pairings whose words were neither compared nor
// skipped; with the actions that fit each, and the reply pasted from the
// clipboard for one of the invites.
#include <QTimer>
#include <QVariantList>

#include "pairing_opener.hpp"

namespace korvo::app::desk::pairing {

/// "Invited 14:05" today, "Invited yesterday", else "Invited <date>".
QString pairingInvitedLine(const AppLocalizations& t, const QDateTime& created, const QDateTime& now);

/// One row: {id, name, avatar, avatarIcon, status, alert, state ("expired",
/// "invite", "waiting", "paired"), link, words}.
QVariantMap pendingPairingRow(const AppLocalizations& t, const PairingRecord& record, const QString& name,
                              const QDateTime& now);

class PendingPairingsModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    /// Opens a pasted reply (the finish link and the check words follow).
    Q_PROPERTY(korvo::app::desk::pairing::PairingOpener* opener READ opener WRITE setOpener NOTIFY changed)
  public:
    explicit PendingPairingsModel(QObject* parent = nullptr);

    QVariantList rows() const;
    int count() const;
    PairingOpener* opener() const { return opener_; }
    void setOpener(PairingOpener* o);

    /// The page is up: its rows are redrawn every 30 s (times left, expiry).
    Q_INVOKABLE void start() { tick_.start(); }
    /// An expired invite: cancelled, then `goPair` for a fresh one.
    Q_INVOKABLE void inviteAgain(const QString& id);
    Q_INVOKABLE void copyMessage(const QString& id);
    /// The reply on the clipboard, for one of this wallet's invites.
    Q_INVOKABLE void pasteReply();
    /// Cancels an invite, or a pairing waiting for its confirmation.
    Q_INVOKABLE void cancel(const QString& id);
    /// Removes a made pairing (the page has asked).
    Q_INVOKABLE void removePairing(const QString& id);

  signals:
    void goPair();

  protected:
    void rebuild() override { emit changed(); }

  private:
    QPointer<PairingOpener> opener_;
    QTimer tick_;
};

}  // namespace korvo::app::desk::pairing
