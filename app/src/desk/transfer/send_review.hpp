#pragma once
// The send page's review: the plan the wallet made for the form, to whom and
// how it goes, the consents it still asks for, and the password's answer.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "desk_wallet_api.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The characters of an address the user compares with what the recipient
/// gave: the first and last six of its key, the middle and the rest plain.
struct CheckCharacters {
    QString first, middle, last, tail;
};
/// None when the address is shown plainly (a short key, an http address).
std::optional<CheckCharacters> checkCharacters(const QString& address);

/// What a review shows and a confirm sends.
struct SendDraft {
    TxMethod method{TxMethod::murabox};
    std::optional<QString> address;
    std::optional<QString> pairing;
    bool verified{true};
    bool plainHttp{false};
    QString name;
    bool queues{false};
    std::optional<QString> unknownRelay;
    std::int64_t amount{0};
    std::int64_t fee{0};
    SendOptions options;
    QString message;
    SendEstimate estimate;
    std::int64_t splitFee{0};
};

class SendReview : public QObject {
    Q_OBJECT
    /// The wallet's estimate for the review is running.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    /// A review is open (the plain-HTTP consent may still stand before it).
    Q_PROPERTY(bool active READ active NOTIFY changed)
    /// The review dialog is shown: open, and no consent to plain HTTP outstanding.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// The confirm runs.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString amount READ amount NOTIFY changed)
    Q_PROPERTY(QString fee READ fee NOTIFY changed)
    Q_PROPERTY(QString total READ total NOTIFY changed)
    Q_PROPERTY(QString to READ to NOTIFY changed)
    Q_PROPERTY(QString via READ via NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString pairingLine READ pairingLine NOTIFY changed)
    Q_PROPERTY(QVariantMap check READ check NOTIFY changed)
    Q_PROPERTY(QString unknownRelay READ unknownRelay NOTIFY changed)
    Q_PROPERTY(bool queues READ queues NOTIFY changed)
    Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString feeChangedText READ feeChangedText NOTIFY changed)
    Q_PROPERTY(bool needsUnverifiedConsent READ needsUnverifiedConsent NOTIFY changed)
    Q_PROPERTY(bool needsPlainHttpConsent READ needsPlainHttpConsent NOTIFY changed)
  public:
    explicit SendReview(QObject* parent = nullptr) : QObject(parent) {}
    /// The catalogue texts are shown in; English until set.
    void setL10n(AppLocalizations* catalogue);

    const std::optional<SendDraft>& draft() const { return draft_; }
    bool checking() const { return checking_; }
    bool active() const { return draft_.has_value(); }
    bool shown() const { return draft_ && !needsPlainHttpConsent(); }
    bool busy() const { return busy_; }
    QString amount() const;
    QString fee() const;
    QString total() const;
    /// The paired wallet's name, else the address.
    QString to() const;
    QString via() const;
    QString message() const { return draft_ ? draft_->message.trimmed() : QString(); }
    /// The reviewed recipient's name: the paired wallet's, or the saved contact's of the address.
    QString name() const { return draft_ ? draft_->name : QString(); }
    /// "Through …’s pairing" for a paired send.
    QString pairingLine() const;
    /// The reviewed address with its check characters: first, middle, last, tail
    /// and marked (false: shown plainly as first).
    QVariantMap check() const;
    /// The label of the recipient's relay when it is none this app knows.
    QString unknownRelay() const { return draft_ && draft_->unknownRelay ? *draft_->unknownRelay : QString(); }
    bool queues() const { return draft_ && draft_->queues; }
    QString busyText() const;
    QString confirmLabel() const;
    QString passwordError() const { return passwordError_; }
    /// "The wallet’s outputs changed since this review …" after a confirm planned another fee.
    QString feeChangedText() const;
    /// A paired contact whose check words were never compared, not accepted yet.
    bool needsUnverifiedConsent() const {
        return draft_ && draft_->pairing && !draft_->verified && !unverifiedAccepted_;
    }
    /// Plain HTTP to another computer, not accepted yet.
    bool needsPlainHttpConsent() const { return draft_ && draft_->plainHttp && !plainHttpAccepted_; }
    bool plainHttpAccepted() const { return plainHttpAccepted_; }

    void setChecking(bool on);
    /// A review opens on this plan: no consent given, no password error.
    void open(SendDraft draft);
    /// The review ends; the form stays as it was.
    void close();
    void acceptUnverified();
    void acceptPlainHttp();
    void clearPasswordError();
    /// A confirm starts.
    void setBusy(bool on);
    /// The confirm planned another send than the one shown: the review shows it with the fee it had.
    void replanned(SendDraft draft, std::int64_t earlierFee);
    /// The password was wrong: the review stays with the error.
    void rejectPassword(QString error);
    /// The confirm ended (sent, refused or failed): the review closes.
    void end();

  signals:
    void changed();

  private:
    const AppLocalizations& l10n() const;

    std::optional<SendDraft> draft_;
    bool checking_{false};
    bool busy_{false};
    QString passwordError_;
    std::optional<std::int64_t> earlierFee_;
    bool unverifiedAccepted_{false};
    bool plainHttpAccepted_{false};
    QPointer<AppLocalizations> l10n_;
};

}  // namespace korvo::app::desk::transfer
