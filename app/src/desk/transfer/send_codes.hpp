#pragma once
// What a pasted or scanned text does on the send page: a payment code fills
// the form and shows its lines and claims, a pairing link offers an invite,
// a slate goes to the page of its step.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

#include "desk_controller.hpp"
#include "desk_pairing.hpp"
#include "scan_code.hpp"

namespace korvo::app::desk::transfer {

class SendModel;

/// The name a payment code gives its payee, unless the contact it pays is
/// called that already (compared trimmed, without regard to case).
std::optional<QString> labelBeside(const QString& label, const std::optional<QString>& contactName);

/// A view of the page's code; its own state is the offered invite.
class SendCodes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList codeLines READ codeLines NOTIFY changed)
    Q_PROPERTY(bool codeBanner READ codeBanner NOTIFY changed)
    Q_PROPERTY(QString amountHelp READ amountHelp NOTIFY changed)
    Q_PROPERTY(QString messageHelp READ messageHelp NOTIFY changed)
    Q_PROPERTY(QString claimName READ claimName NOTIFY changed)
    Q_PROPERTY(QString claimNote READ claimNote NOTIFY changed)
    Q_PROPERTY(bool pairingOffered READ pairingOffered NOTIFY changed)
    Q_PROPERTY(QString pairingOfferName READ pairingOfferName NOTIFY changed)
    Q_PROPERTY(QString pairingSeenAs READ pairingSeenAs NOTIFY changed)
    Q_PROPERTY(QString pairingOfferError READ pairingOfferError NOTIFY changed)
    Q_PROPERTY(bool pairingBusy READ pairingBusy NOTIFY changed)
  public:
    explicit SendCodes(SendModel& face);

    QStringList codeLines() const;
    bool codeBanner() const;
    Q_INVOKABLE void dismissCode();
    /// The code while the recipient is still the one it filled in.
    std::optional<PaymentRequest> codeNow() const;
    /// "Requested by the code", or what the code asked for once the amount differs.
    QString amountHelp() const;
    /// Whether the message is the code's, else the usual help.
    QString messageHelp() const;
    /// The name and the note the code's maker wrote into it (not verified).
    QString claimName() const;
    QString claimNote() const;
    /// A text without the characters untrusted text must not carry, cut to 80 characters.
    Q_INVOKABLE QString previewOf(const QString& text) const { return scanPreview(text); }
    /// A pasted or scanned text: a payment code fills the form, an address
    /// the recipient; a text the page cannot pay stays in the field with a
    /// message under it saying what it is. Answers what it was: "request",
    /// "address", "slate" (`slateOffered`), "message", "pairingOff" (pairing
    /// is switched off: `pairingOffShown`), "pairing" (a pairing link,
    /// opened with `openPairingLink`) or "unknown" (ordinary text, kept as
    /// typed).
    Q_INVOKABLE QString pasteCode(const QString& text);
    /// A pairing link starts pairing from here while paired contacts are
    /// enabled: an invite is offered (`pairingOffered`), the answer to an
    /// invite of this wallet and its finish link are opened at once. A link
    /// the page cannot pair from is shown in the code dialog (`pairingCode`);
    /// a failure is said in a toast.
    Q_INVOKABLE void openPairingLink(const QString& link) {
        openPairingLinkTask(link).then([] {});
    }
    QCoro::Task<void> openPairingLinkTask(QString link);
    /// An opened invite waits for the user's answer.
    bool pairingOffered() const { return pairingOffer_.has_value(); }
    /// The name the inviter chose (not checked yet).
    QString pairingOfferName() const { return pairingOffer_ ? pairingOffer_->name : QString(); }
    /// The name the other side was last shown.
    QString pairingSeenAs() const;
    QString pairingOfferError() const { return pairingOfferError_; }
    bool pairingBusy() const { return pairingBusy_; }
    /// "Pair": answers the offered invite under `seenAs` (trimmed, 1 to 48 bytes).
    Q_INVOKABLE void acceptPairing(const QString& seenAs) {
        acceptPairingTask(seenAs).then([] {});
    }
    QCoro::Task<void> acceptPairingTask(QString seenAs);
    /// "Not now": the invite is left unanswered.
    Q_INVOKABLE void declinePairing();
    /// Pasted slate text goes to the page of its step: "finalize" for a
    /// response, else "importTx" (signalled with the text as the argument).
    Q_INVOKABLE void openSlate(const QString& text);
    QCoro::Task<void> openSlateTask(QString text);
    /// A text that reached the field in one piece; `pasted` puts an address or
    /// ordinary text into the field itself, a typed one leaves it to the caller.
    QString takeText(const QString& text, bool pasted);
    /// A payment code fills recipient, amount and message; an earlier code lets go first.
    void fillFromCode(const PaymentRequest& request);
    /// The code goes when the recipient is no longer its own; answers whether the amount was emptied.
    bool leaveCode();
    /// Empties what the code filled and the user left as it was; drops the code.
    bool codeValuesGo();

  signals:
    void changed();

  private:
    SendModel& face_;
    /// The page's controller and pairing state.
    const QPointer<DeskController>& controller_;
    const QPointer<DeskPairing>& pairingState_;
    std::optional<PairingInvitePreview> pairingOffer_;
    QString pairingOfferError_;
    bool pairingBusy_{false};
};

}  // namespace korvo::app::desk::transfer
