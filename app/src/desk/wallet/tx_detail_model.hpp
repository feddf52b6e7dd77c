#pragma once
// One payment in full: where it stands and why, its timeline, facts and
// technical details, its label, and the actions that still apply (cancel,
// send again, post again, finalize). The payment is looked up by id in the
// desktop state on every change; the model keeps no copy of it.
#include <QVariantList>

#include "wallet_view_model.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

/// Whose the slate message of a payment is, seen from this wallet: "Sent
/// to the recipient", "From the recipient", "From the sender" or "Sent to
/// the sender".
QString messageHintOf(const AppLocalizations& t, const Tx& tx);

/// Which actions a payment offers, worked out from the record and "now".
struct TxActions {
    bool cancel{false};
    bool sendAgain{false};
    bool postAgain{false};
    bool finalize{false};
    /// The cancel hold of an incoming payment, when it has one.
    std::optional<IncomingCancel> hold;
    /// The hold counts down: the detail redraws every minute.
    bool holdRunning{false};
};
TxActions txActionsOf(const Tx& tx, const QDateTime& now, std::optional<std::int64_t> refusedId);

/// What the detail knows of the pairing behind a payment.
struct TxPairing {
    /// The paired contact whose mailbox carries it.
    TxMailbox mailbox;
    /// The record of that pairing, when it is loaded.
    std::optional<PairingRecord> record;
    /// The state of the invoice, sent through a pairing, that this payment paid.
    std::optional<PayState> paidInvoice;
    /// An incoming withdrawal answered through a pairing.
    bool withdrawal{false};
    /// The name of the paid invoice's or the withdrawal's pairing; empty when none.
    QString counterpart;
};

/// The progress steps the detail shows: a paid invoice's, a withdrawal's,
/// an outgoing mailbox payment's, else the plain ones.
std::vector<TimelineStep> detailTimelineOf(const AppLocalizations& t, const Tx& tx, const TxPairing& pairing);

struct TxNotice {
    QString title;
    QString text;
    bool operator==(const TxNotice&) const = default;
};
/// The warning over an outgoing mailbox payment that waits: the contact's
/// keys changed, else its relay does not answer; none otherwise.
std::optional<TxNotice> mailboxNoticeOf(const AppLocalizations& t, const Tx& tx, const TxPairing& pairing);

/// The line under the detail's amount that says who the payment is with,
/// cut around the party so that the party can be drawn apart: "to " + party,
/// "from " + party, or a line without a party (`party` empty, all in `before`).
struct TxHeadWho {
    QString before;
    QString party;
    QString after;
    /// The party is a bare address: drawn in the monospace face.
    bool address{false};
    QString text() const { return before + party + after; }
};
TxHeadWho headWhoOf(const AppLocalizations& t, const Tx& tx, const TxPairing& pairing);

/// The payment's address may be offered for the contacts: known, of a
/// plausible shape, not a self-send, reward or file, and no contact has it.
bool txContactOffered(const Tx& tx, const std::vector<Contact>& contacts);

class TxDetailModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(qint64 txId READ txId WRITE setTxId NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QVariantMap row READ row NOTIFY changed)
    Q_PROPERTY(QString fallbackTitle READ fallbackTitle NOTIFY changed)
    Q_PROPERTY(QString whoLine READ whoLine NOTIFY changed)
    /// The who line in parts: before, party, after (texts) and address (the
    /// party is a bare address).
    Q_PROPERTY(QVariantMap whoParts READ whoParts NOTIFY changed)
    /// The tooltip text of the who, shown under it; empty without one.
    Q_PROPERTY(QString whoTip READ whoTip NOTIFY changed)
    /// "Unpaid" under the amount of an invoice this wallet asked for while it
    /// waits; empty otherwise.
    Q_PROPERTY(QString unpaidCaption READ unpaidCaption NOTIFY changed)
    Q_PROPERTY(QString nowText READ nowText NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    /// The badge's tone: neutral for a sender's cancel, info for a sender's post.
    Q_PROPERTY(int badgeTone READ badgeTone NOTIFY changed)
    Q_PROPERTY(QString holdLine READ holdLine NOTIFY changed)
    Q_PROPERTY(bool showTimeline READ showTimeline NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QVariantList techFacts READ techFacts NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(bool canSendAgain READ canSendAgain NOTIFY changed)
    Q_PROPERTY(bool canPostAgain READ canPostAgain NOTIFY changed)
    Q_PROPERTY(bool canFinalize READ canFinalize NOTIFY changed)
    Q_PROPERTY(bool cancelDanger READ cancelDanger NOTIFY changed)
    Q_PROPERTY(QString cancelNote READ cancelNote NOTIFY changed)
    Q_PROPERTY(QString cancelQuestion READ cancelQuestion NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool labelEditable READ labelEditable NOTIFY changed)
    /// A payment a scan found: its sender, method and note may be typed by hand.
    Q_PROPERTY(bool detailsOffered READ detailsOffered NOTIFY changed)
    /// Some of them were typed already.
    Q_PROPERTY(bool detailsHad READ detailsHad NOTIFY changed)
    /// The block explorer's page of a confirmed payment's block; empty without one.
    Q_PROPERTY(QString explorerLink READ explorerLink NOTIFY changed)
    /// Technical details are switched on in Advanced: they fold out under
    /// their title; otherwise a More/Less link shows them.
    Q_PROPERTY(bool techFoldOut READ techFoldOut NOTIFY changed)
    /// The counterparty's address may be added to the contacts.
    Q_PROPERTY(bool contactOffered READ contactOffered NOTIFY changed)
    /// The contacts screen's argument that opens it adding this address.
    Q_PROPERTY(QVariantMap contactArgs READ contactArgs NOTIFY changed)
    /// Another installation of this wallet made or took the payment: the
    /// offer to link that device (while linked devices can be linked).
    Q_PROPERTY(bool otherWalletOffer READ otherWalletOffer NOTIFY changed)
    Q_PROPERTY(bool incoming READ incoming NOTIFY changed)
    /// Made on a linked device: the note that says so, empty otherwise.
    Q_PROPERTY(QString deviceNote READ deviceNote NOTIFY changed)
    /// Its coins are held here until the chain or the device ends it.
    Q_PROPERTY(QString deviceHeld READ deviceHeld NOTIFY changed)
    /// The status box is left out while a withdrawal waits for its poster.
    Q_PROPERTY(bool showStatus READ showStatus NOTIFY changed)
    /// The warning of the mailbox's pairing; empty title without one.
    Q_PROPERTY(QString mailboxNoticeTitle READ mailboxNoticeTitle NOTIFY changed)
    Q_PROPERTY(QString mailboxNoticeText READ mailboxNoticeText NOTIFY changed)
    /// The title of the notice of a withdrawal not yet posted; empty otherwise.
    Q_PROPERTY(QString withdrawalNotice READ withdrawalNotice NOTIFY changed)
  public:
    explicit TxDetailModel(QObject* parent = nullptr);
    ~TxDetailModel() override;

    qint64 txId() const { return id_; }
    void setTxId(qint64 id);
    bool exists() const { return tx() != nullptr; }
    QVariantMap row() const;
    QString fallbackTitle() const;
    QString whoLine() const;
    QVariantMap whoParts() const;
    QString whoTip() const;
    QString unpaidCaption() const;
    QString nowText() const;
    QString badge() const;
    int badgeTone() const;
    QString holdLine() const;
    bool showTimeline() const;
    QVariantList steps() const;
    QVariantList facts() const;
    QVariantList techFacts() const;
    bool canCancel() const { return actions().cancel; }
    bool canSendAgain() const { return actions().sendAgain; }
    bool canPostAgain() const { return actions().postAgain; }
    bool canFinalize() const { return actions().finalize; }
    bool cancelDanger() const;
    QString cancelNote() const;
    QString cancelQuestion() const;
    bool busy() const { return busy_; }
    bool labelEditable() const;
    bool detailsOffered() const { return tx() && tx()->restored; }
    bool detailsHad() const;
    QString explorerLink() const;
    bool techFoldOut() const;
    bool contactOffered() const;
    QVariantMap contactArgs() const;
    bool otherWalletOffer() const;
    bool incoming() const { return tx() && tx()->direction == TxDirection::received; }
    QString deviceNote() const;
    QString deviceHeld() const;
    bool showStatus() const;
    QString mailboxNoticeTitle() const;
    QString mailboxNoticeText() const;
    QString withdrawalNotice() const;

    /// Cancels the payment (after the screen's confirmation).
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void sendAgain();
    Q_INVOKABLE void postAgain();
    /// Stores the trimmed label; an unchanged label does nothing.
    Q_INVOKABLE void saveLabel(const QString& text);

    const Tx* tx() const;
    TxActions actions() const;
    TxPairing pairingOf(const Tx& tx) const;

  protected:
    void rebuild() override;
    void pairingRecordsChanged() override { slateStale_ = true; }

  private:
    void armTick();
    void askSlate();
    void run(DeskTask<void> task, QString okTitle, QString okText, QString failTitle);

    qint64 id_{-1};
    bool busy_{false};
    std::optional<std::int64_t> refused_;
    int tick_{0};
    /// The slate whose pairing slate was asked for, and the answer.
    QString slateAsked_;
    std::optional<PairingSlate> slate_;
    /// The pairing records changed since the slate was asked: it is asked again.
    bool slateStale_{false};
    QMetaObject::Connection bookConn_;
};

}  // namespace korvo::app::desk::wallet
