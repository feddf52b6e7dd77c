#pragma once
// The one place that acts on a pairing text the user brings in: an invite,
// a reply or a finish link, a contact card, five typed words, or (handed on
// untouched) a device-link code. It makes the pairing service's call the
// text needs and says which dialog continues the pairing; the dialogs
// themselves are QML's. It also runs the two steps those dialogs end in:
// answering an opened invite and, after a reply, the finish link.
#include <QVariantMap>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::pairing {

/// A pairing failure of reaching the relays: none reachable, blocked, or the one needed unreachable.
bool isRelayFailure(const core::AppError& e);

class PairingOpener : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// The name the other side sees, as last stored.
    Q_PROPERTY(QString seenAs READ seenAs NOTIFY changed)
  public:
    using WalletViewModel::WalletViewModel;

    bool busy() const { return running_ > 0; }
    QString seenAs() const { return state() ? state()->settings.pairingSeenAs : QString(); }

    /// Acts on the whole text; a new pairing is meant for `contactId` (may be
    /// empty). Ends with `opened`, with the error text the caller shows.
    Q_INVOKABLE void open(const QString& text, const QString& contactId = {});
    /// The error text, empty when the flow went on (a dialog, a toast or an
    /// outcome). With `relayAdvice` a failure to reach the relays is not an
    /// outcome: it comes back as its text followed by the advice to ask for
    /// an invite by message.
    QCoro::Task<QString> run(QString text, QString contactId, bool relayAdvice = false);

    /// Why `name` cannot be the name the other side sees (empty, or over 48
    /// UTF-8 bytes once trimmed); empty when it can.
    Q_INVOKABLE QString seenAsError(const QString& name) const;
    /// Answers an opened invite: `accepted` with the new pairing, or
    /// `acceptFailed` (also for a name `seenAsError` refuses, before any call).
    /// A usable name is remembered as the one the other side sees first.
    Q_INVOKABLE void accept(const QString& link, const QString& name, bool allowInvoices, const QString& contactId);
    QCoro::Task<void> runAccept(QString link, QString seenAs, bool allowInvoices, QString contactId);
    /// A reply came for `id`: the finish link to send back, else the check words.
    Q_INVOKABLE void afterReply(const QString& id);
    QCoro::Task<void> runAfterReply(QString id);
    /// The pairing's shown name; empty for an unknown one.
    Q_INVOKABLE QString nameOf(const QString& id) const { return pairing() ? pairing()->name(id) : QString(); }
    /// Copies the finish message of `link`, remembered as seen first.
    Q_INVOKABLE void copyFinish(const QString& link);
    /// The finish dialog and the check words that follow a reply are done.
    Q_INVOKABLE void replyFinished(const QString& id);

  signals:
    /// A device-link code, for the linked devices' own dialog.
    void deviceLink(const QString& text);
    /// An invite to answer: {link, name, expiresAtMs, invoices}.
    void incoming(const QVariantMap& invite, const QString& contactId, bool viaLink);
    void accepted(const QString& pairingId);
    void acceptFailed(const QString& error);
    /// The finish link of a replied invite, to be sent back by hand.
    void finishLink(const QString& pairingId, const QString& link);
    void checkWords(const QString& pairingId);
    /// Paired in person from a card made just now: show this wallet's card back.
    void cardBack(const QString& pairingId, const QString& name, const QString& link);
    /// A pairing failure for the outcome dialog.
    void outcome(const QString& failure, const QString& name);
    void opened(const QString& error);

  private:
    /// After an answered invite: the finish of `id` leads to its check words.
    void waitFor(const QString& id);
    void onEvent(const core::PairingEvent& event);
    QCoro::Task<QString> step(QString text, QString contactId, bool relayAdvice);
    void runStarted();
    void runEnded();
    int running_{0};
    QSet<QString> waiting_;
    QPointer<DeskPairing> listened_;
};

}  // namespace korvo::app::desk::pairing
