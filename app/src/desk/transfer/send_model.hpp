#pragma once
// The send page's face: the form's fields (method, recipient, amount,
// message) and their errors, the hint, and the steps that review and send.
// Its parts are sub-objects with signals of their own: the network, the
// plan, the review, the outcome, the pasted codes and what the form shows
// beside its fields. Every payment goes out through DeskController::send.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "desk_controller.hpp"
#include "scan_code.hpp"
#include "send_codes.hpp"
#include "send_form_view.hpp"
#include "send_network.hpp"
#include "send_notice.hpp"
#include "send_outcome.hpp"
#include "send_pairing.hpp"
#include "send_plan.hpp"
#include "send_review.hpp"
#include "send_summary.hpp"
#include "utf8_limit.hpp"

namespace korvo::app::desk {
class DeskNetViews;
}

namespace korvo::app::desk::transfer {

/// An unfinished send form while the send page is closed.
struct KeptSend {
    QString wallet;
    QString recipient, amount, message;
    TxMethod method{TxMethod::murabox};
    std::optional<QString> pairing;
    QString pairingName;
    bool pairingVerified{true};
    std::optional<PaymentRequest> code;
    bool codeMessageFilled{false};
    bool codeBanner{false};
};

/// One kept form for the open wallet, in memory only: a fresh, empty slot
/// whenever another wallet opens or the wallet locks.
class SendKeeper : public QObject {
    Q_OBJECT
  public:
    /// The keeper that follows `controller`, made at the first call.
    static SendKeeper* of(DeskController* controller);
    void keep(KeptSend form) { slot_ = std::move(form); }
    /// The kept form, emptying the slot: a kept form is offered once.
    std::optional<KeptSend> take() { return std::exchange(slot_, std::nullopt); }

  private:
    explicit SendKeeper(DeskController* controller);
    std::optional<QString> wallet_;
    std::optional<KeptSend> slot_;
};

class SendModel : public QObject {
    Q_OBJECT
    friend class SendNetwork;
    friend class SendPlanner;
    friend class SendCodes;
    friend class SendFormView;
    /// How the last confirm ended; its own notify signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendOutcome* outcome READ outcome CONSTANT)
    /// The review and its confirm; its own notify signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendReview* review READ review CONSTANT)
    /// What the network lets the page do; its own notify signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendNetwork* network READ network CONSTANT)
    /// What the send would cost and how its outputs are chosen; its own notify signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendPlanner* plan READ plan CONSTANT)
    /// A pasted or scanned code: the payment code's lines and claims, a pairing invite; its own notify signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendCodes* codes READ codes CONSTANT)
    /// What the form shows beside its fields (suggestions, the pairing card, the message counter); its own notify
    /// signal.
    Q_PROPERTY(korvo::app::desk::transfer::SendFormView* form READ form CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskSending* sending READ sending WRITE setSending NOTIFY changed)
    Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY changed)
    Q_PROPERTY(QString recipient READ recipient NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(int messageBytes READ messageBytes NOTIFY changed)
    Q_PROPERTY(QString recipientError READ recipientError NOTIFY changed)
    Q_PROPERTY(QString amountError READ amountError NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool hintRisk READ hintRisk NOTIFY changed)
    Q_PROPERTY(QString switchedTo READ switchedTo NOTIFY changed)
    Q_PROPERTY(bool reviewPasted READ reviewPasted NOTIFY changed)
    Q_PROPERTY(bool reviewPlainHttp READ reviewPlainHttp NOTIFY changed)
    Q_PROPERTY(bool reviewable READ reviewable NOTIFY changed)
    Q_PROPERTY(bool queues READ queues NOTIFY changed)
    Q_PROPERTY(QString reviewLabel READ reviewLabel NOTIFY changed)
    Q_PROPERTY(QString reviewHost READ reviewHost NOTIFY changed)
  public:
    static constexpr std::chrono::milliseconds kTagFor{3000};

    explicit SendModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    /// The catalogue texts are shown in; English until set.
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    void setL10n(AppLocalizations* catalogue);
    DeskSending* sending() const { return sending_; }
    void setSending(DeskSending* s) {
        sending_ = s;
        emit changed();
    }
    /// Replaces the planner (tests); the wallet's own estimate by default.
    void setEstimator(std::shared_ptr<SendEstimator> estimator) { estimator_ = std::move(estimator); }

    QString method() const { return txMethodName(method_); }
    void setMethod(const QString& name);
    QString recipient() const { return recipient_; }
    Q_INVOKABLE void setRecipient(const QString& text, bool pasted = false);
    QString amount() const { return amount_; }
    void setAmount(const QString& text);
    QString message() const { return message_; }
    void setMessage(const QString& text);
    int messageBytes() const;
    /// What the message field keeps of an edit, values as {text,
    /// selectionStart, selectionEnd}: only as much of the inserted part as
    /// the byte limit leaves room for. A message set by the program is never cut.
    Q_INVOKABLE QVariantMap messageEdit(const QVariantMap& before, const QVariantMap& after) const;
    /// What the amount field keeps of an edit: digits, "." and "," only.
    Q_INVOKABLE QVariantMap amountEdit(const QVariantMap& after) const;

    QString recipientError() const;
    QString amountError() const;
    /// The summary's one line: why sending is not possible yet, or what happens next.
    QString hint() const;
    bool hintRisk() const { return !planError_.isEmpty() && hint() == planError_; }
    QString switchedTo() const { return tagVisible_ ? txMethodName(switchedTo_) : QString(); }
    /// The page opens: with a contact's id the form pays that contact, without
    /// one an unfinished form kept for this wallet comes back (once).
    Q_INVOKABLE void start(const QVariant& arg);
    /// The page closes: an unfinished form is kept for this wallet until it opens again.
    Q_INVOKABLE void leave();
    /// Opens the settings page with the experimental switches (pairing, invoices).
    Q_INVOKABLE void openExperimental();
    /// A contact chosen in the picker: its address for the methods that are
    /// on becomes the recipient, with that address's method.
    Q_INVOKABLE void useContact(const QString& contactId);
    /// Sending to a paired contact's mailbox; `verified` when its check words were compared.
    Q_INVOKABLE void setPairing(const QString& pairingId, const QString& name, bool verified);

    SendReview* review() { return &review_; }
    const SendReview* review() const { return &review_; }
    /// The reviewed send pays a pasted code.
    bool reviewPasted() const { return review_.active() && codes_.codeNow().has_value(); }
    /// The reviewed send pays a code's plain-http address: the via row's warning badge.
    bool reviewPlainHttp() const {
        return review_.draft() && review_.draft()->plainHttp && codes_.codeNow().has_value();
    }
    /// "Send anyway" in the consent dialog: the review opens.
    Q_INVOKABLE void acceptPlainHttp();
    /// Anything but "Send anyway": the review ends, the form stays as it was.
    Q_INVOKABLE void declinePlainHttp();

    SendFormView* form() { return &form_; }
    const SendFormView* form() const { return &form_; }

    SendCodes* codes() { return &codes_; }
    const SendCodes* codes() const { return &codes_; }

    SendPlanner* plan() { return &planner_; }
    const SendPlanner* plan() const { return &planner_; }

    SendNetwork* network() { return &network_; }
    const SendNetwork* network() const { return &network_; }

    SendOutcome* outcome() { return &outcome_; }
    const SendOutcome* outcome() const { return &outcome_; }

    /// Checks the form and the fee and opens the review.
    Q_INVOKABLE void openReview();
    Q_INVOKABLE void cancelReview();
    /// The user accepts paying a contact whose check words were never compared.
    Q_INVOKABLE void acceptUnverified();
    Q_INVOKABLE void confirm(const QString& password);
    Q_INVOKABLE void clearPasswordError();
    Q_INVOKABLE void newSend();

    /// The message is longer than the byte limit (a value put in by the program).
    bool messageTooLong() const { return messageBytes() > messageByteLimit; }
    /// Empties the recipient; the method goes back to the next one of the preferences.
    Q_INVOKABLE void clearRecipient();
    /// Review can be pressed: the send can go and the amount fits the balance
    /// (the page's, and the wallet's last answer for it); the amount field says why not.
    bool reviewable() const { return network_.canSend() && !planner_.overSpendable() && !planShort_; }
    /// The local node's peer count while offline (the no-peers notice) comes
    /// from these views; without a call, from the views of the controller
    /// (`sendNetViewsOf`).
    void setNetViews(DeskNetViews* views);

    /// The paired contact's name: its pairing's, else the name it was chosen with.
    QString pairingName() const;
    /// A paired send that can only wait while the relay mailbox method is off.
    bool queues() const;
    /// The review button's label: "Queue payment", "Waiting for Tor", "Tor not connected" or "Review".
    QString reviewLabel() const;
    /// For a code's Link address: its host when it says more than the address as typed.
    QString reviewHost() const;
    /// The running review or confirm, for tests.
    QCoro::Task<void> reviewTask();
    QCoro::Task<void> confirmTask(QString password);

  signals:
    void changed();
    /// A pasted slate belongs to this page.
    void slateRoute(const QString& route, const QString& text);
    /// A pasted or typed slate text: the page asks where it goes.
    void slateOffered(const QString& text);
    /// A pairing link while pairing is switched off: the page says so.
    void pairingOffShown();
    /// A pairing link of no kind this wallet reads: shown in the code dialog.
    void pairingCode(const QString& link);
    /// A pairing link, the words of a spoken invite or a device-link code,
    /// for the shared opener of pairing texts.
    void pairingText(const QString& text);
    /// A short message for the window's toast; tone "ok", "info" or "risk".
    void toast(const QString& text, const QString& tone);
    /// The review asks for a new password (wrong one): select the field's text.
    void passwordRejected();

  private:
    QCoro::Task<void> confirmSteps(QString password);
    std::optional<std::int64_t> parsedAmount() const;
    /// The typed amount cannot be an amount (empty, malformed, zero), whatever the balance.
    bool amountFormError() const;
    const AppLocalizations& l10n() const;
    void edited();
    void showTag(TxMethod m);
    SendDraft draftOf(const SendPlan& e) const;
    QString fieldMessage(const QString& text, QString (AppLocalizations::*message)() const);
    /// Follows the payment methods switched on elsewhere (the settings).
    void followPrefs();
    /// The chosen pairing's record, none while unknown.
    std::optional<PairingRecord> pairingRecord() const;
    /// A contact reached only through its pairing: that pairing's id.
    std::optional<QString> pairingOf(const Contact& contact) const;
    /// The recipient's relay when no list of this app knows it.
    std::optional<QString> unknownRelayOf(const QString& address) const;
    /// The first contact one of whose addresses equals the trimmed recipient.
    const Contact* matchedContact() const;

    QPointer<DeskController> controller_;
    std::shared_ptr<SendEstimator> estimator_;
    TxMethod method_{TxMethod::murabox};
    QString recipient_, amount_, message_;
    qsizetype previousLength_{0};
    bool tried_{false}, recipientEdited_{false}, amountEdited_{false};
    std::optional<std::int64_t> fee_;
    std::optional<SendPlan> plan_;
    SendChoice choice_;
    std::optional<OutputPrefs> prefs_;
    bool planning_{false};
    bool maxRunning_{false};
    bool sendAll_{false};
    /// An amount error of Max's own (nothing spendable, no estimate).
    QString (AppLocalizations::*amountOverride_)() const {nullptr};
    QString planError_;
    /// The wallet's last plan of the typed amount said its coins do not cover it and the fee.
    bool planShort_{false};
    /// What a pasted text that cannot be paid is, shown under the field until it is edited.
    QString (AppLocalizations::*recipientMessage_)() const {nullptr};
    /// Numbers the plan requests: an answer is taken only while its number is the newest.
    quint64 planSerial_{0};
    /// The balance the plan was made for.
    std::optional<Balance> planBalance_;
    /// The coins linked devices' payments hold, read with each new balance.
    std::vector<HeldByDevice> held_;
    TxMethod switchedTo_{TxMethod::murabox};
    bool tagVisible_{false};
    QTimer tagTimer_;
    QPointer<AppLocalizations> l10n_;
    QPointer<DeskSending> sending_;
    std::optional<PaymentRequest> code_;
    bool codeBannerShown_{false};
    /// The code's message was put into the message field.
    bool codeMessageFilled_{false};
    std::optional<QString> pairing_;
    QString pairingName_;
    bool pairingVerified_{true};
    SendReview review_{this};
    SendOutcome outcome_{this};
    SendNetwork network_{*this};
    SendPlanner planner_{*this};
    SendCodes codes_{*this};
    SendFormView form_{*this};
    /// The suggestions stay away after a contact or a code filled the field, until it is edited.
    bool suggestionsHidden_{false};
    QPointer<DeskPairing> pairingState_;
    /// The payment methods switched on when the page last looked.
    std::optional<PaymentPrefs> seenPrefs_;
};

}  // namespace korvo::app::desk::transfer
