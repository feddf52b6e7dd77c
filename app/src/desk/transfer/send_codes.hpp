#pragma once
// What a pasted or scanned text does on the send page: a payment code fills
// the form and shows its lines and claims, a pairing text goes to the shared
// opener, a slate goes to the page of its step.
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

/// A view of the page's code.
class SendCodes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList codeLines READ codeLines NOTIFY changed)
    Q_PROPERTY(bool codeBanner READ codeBanner NOTIFY changed)
    Q_PROPERTY(QString amountHelp READ amountHelp NOTIFY changed)
    Q_PROPERTY(QString messageHelp READ messageHelp NOTIFY changed)
    Q_PROPERTY(QString claimName READ claimName NOTIFY changed)
    Q_PROPERTY(QString claimNote READ claimNote NOTIFY changed)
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
    /// "address", "slate" (`slateOffered`), "message", "pairingOff" (a
    /// pairing link while pairing is switched off: `pairingOffShown`),
    /// "pairing" (a pairing link, the five words of a spoken invite or a
    /// device-link code, handed to the shared opener by `pairingText`; a
    /// link of no kind the opener reads goes to `pairingCode`) or "unknown"
    /// (ordinary text, kept as typed).
    Q_INVOKABLE QString pasteCode(const QString& text);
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
};

}  // namespace korvo::app::desk::transfer
