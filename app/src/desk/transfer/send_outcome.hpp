#pragma once
// How the send page's last confirm ended: a payment sent or queued, a file
// written, or a failure told in the page's language; empty before the first.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

#include "desk_records.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

class SendOutcome : public QObject {
    Q_OBJECT
    /// "sent", "file" or "" while the form is shown.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    /// The sent amount, or the written file's path.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// The failure's kind (a `DeskErrorKind` name, "" without a failure) and its text in the page's language.
    Q_PROPERTY(QString failureKind READ failureKind NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(bool failureInActivity READ failureInActivity NOTIFY changed)
    /// The sent panel: "Payment queued" or "Sent", and its line.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    /// The sent or written payment's id, for its place in Activity.
    Q_PROPERTY(QVariant txId READ txId NOTIFY changed)
    Q_PROPERTY(QString queuedName READ queuedName NOTIFY changed)
  public:
    /// A failure text of the page's own: a catalogue entry.
    using Key = QString (AppLocalizations::*)() const;

    explicit SendOutcome(QObject* parent = nullptr) : QObject(parent) {}
    /// The catalogue texts are shown in; English until set.
    void setL10n(AppLocalizations* catalogue);

    QString kind() const { return kind_; }
    bool isSent() const { return kind_ == QLatin1String("sent"); }
    QString text() const { return text_; }
    QString failureKind() const { return failure_ ? deskErrorKindName(failure_->kind) : QString(); }
    QString failureText() const;
    /// The payment was made and waits in Activity: it must not be sent again.
    bool failureInActivity() const { return failure_ && failure_->kind == DeskErrorKind::sendNotDelivered; }
    QString title() const;
    QString body() const;
    QVariant txId() const { return txId_ ? QVariant(*txId_) : QVariant(); }
    QString queuedName() const { return queuedName_; }

    /// A payment went out (queued for `queuedName` when it waits in a mailbox).
    void sent(QString amountText, std::optional<qint64> txId, TxMethod method, QString queuedName);
    /// A payment by file was written to `path`.
    void fileWritten(QString path, std::optional<qint64> txId);
    /// The send failed: the failure's text, or a catalogue entry of the page's own.
    void failed(DeskError failure, Key key = nullptr);
    /// The form was edited: the failure goes, and a sent panel gives way to the form.
    void edited();
    void clearFailure();
    /// Another send starts: nothing is left.
    void clear();

  signals:
    void changed();

  private:
    const AppLocalizations& l10n() const;

    QString kind_, text_;
    std::optional<DeskError> failure_;
    Key failureKey_{nullptr};
    std::optional<qint64> txId_;
    TxMethod method_{TxMethod::murabox};
    QString queuedName_;
    QPointer<AppLocalizations> l10n_;
};

}  // namespace korvo::app::desk::transfer
