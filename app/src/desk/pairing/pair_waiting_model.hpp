#pragma once
// The invited wallet's wait after it answered an invite: by link, the reply
// to send back in the same chat and then the finish link to bring back (by
// pasting it, from the clipboard when the user comes back, or by the relay
// itself); by words, the wait for the other wallet with the answer to send
// by hand when the relay cannot carry it. The wait ends once: in the check
// words, in the outcome of a failure, or closed by the user.
#include <QTimer>

#include <memory>

#include "pairing_clip_watch.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::pairing {

class PairWaitingModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QString pairingId READ pairingId WRITE setPairingId NOTIFY changed)
    /// The invite came as a link by message (else it was found from five words).
    Q_PROPERTY(bool viaLink READ viaLink WRITE setViaLink NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    /// "online", "offline" or "muraboxOff".
    Q_PROPERTY(QString net READ net NOTIFY changed)
    /// The other side's relay was out of reach when the answer went.
    Q_PROPERTY(bool relayDown READ relayDown NOTIFY changed)
    /// The reply to send back; empty until known.
    Q_PROPERTY(QString reply READ reply NOTIFY changed)
    Q_PROPERTY(QString replyMessage READ replyMessage NOTIFY changed)
    /// The reply was copied: waiting for the finish link.
    Q_PROPERTY(bool awaitingFinish READ awaitingFinish NOTIFY changed)
    /// A finish link of this pairing is on the clipboard.
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
  public:
    explicit PairWaitingModel(QObject* parent = nullptr);
    /// A model over another clipboard, the application's state told by hand.
    PairWaitingModel(std::shared_ptr<ClipboardProbe> probe, bool followApplication, QObject* parent = nullptr);
    ~PairWaitingModel() override;

    QString pairingId() const { return id_; }
    void setPairingId(const QString& id);
    bool viaLink() const { return viaLink_; }
    void setViaLink(bool on);
    QString name() const;
    QString net() const;
    bool relayDown() const;
    QString reply() const { return reply_; }
    QString replyMessage() const { return reply_.isEmpty() ? QString() : texts().pairReplyMessage(reply_); }
    bool awaitingFinish() const { return awaitingFinish_; }
    bool found() const { return !found_.isEmpty(); }
    bool done() const { return done_; }

    /// The dialog is up: it takes its pairing's events and steps, collects
    /// mail every 5 s and, by link, fetches the reply.
    Q_INVOKABLE void start();
    /// The dialog closed: undoes what `start` did.
    Q_INVOKABLE void stop();
    /// Copies the reply message (remembered as seen first); then the finish link is awaited.
    Q_INVOKABLE void copyReply();
    /// The finish link from the clipboard.
    Q_INVOKABLE void pasteFinish();
    /// "Use it" on the found link: read again and used while it is still there.
    Q_INVOKABLE void useFound();
    Q_INVOKABLE void dismissFound();
    /// By words: the answer to send by hand.
    Q_INVOKABLE void byHand();
    /// By link, after copying the reply: one look at the clipboard for the finish link.
    void look();
    /// The window came back (active after inactive): one look 300 ms later.
    void applicationStateChanged(Qt::ApplicationState state);

  signals:
    /// The wait is over: the check words of the pairing follow.
    void finished(const QString& pairingId);
    /// The pairing failed: its outcome follows.
    void failed(const QString& failure, const QString& name);

  protected:
    void rebuild() override;

  private:
    std::optional<PairingRecord> record() const;
    void onEvent(const core::PairingEvent& e);
    void finish();
    void openFinish(const QString& link);

    QString id_;
    bool viaLink_{false};
    QString reply_;
    bool awaitingFinish_{false};
    bool done_{false};
    bool started_{false};
    bool away_{false};
    /// The fingerprint of the finish link found on the clipboard.
    QString found_;
    std::shared_ptr<ClipboardProbe> probe_;
    PairingClipReader reader_;
    QTimer collect_;
    QMetaObject::Connection events_;
};

}  // namespace korvo::app::desk::pairing
