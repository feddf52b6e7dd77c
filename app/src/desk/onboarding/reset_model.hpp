/*
 * Holds the state a page binds to during a password reset, with one changed signal for every
 * property except the constant entry. The invokable calls check their preconditions and hand
 * longer work to private coroutines, which report back through step_, error_ and the note fields.
 * Passwords pass through as arguments and are not kept in a member.
 */
#pragma once
// The reset-password page: the wallet's recovery phrase proves the wallet is
// the user's, then a new password replaces the forgotten one. When the
// wallet's files cannot confirm the phrase, restoring from it is offered.
#include "onb_model.hpp"
#include "phrase_entry.hpp"

namespace korvo::app::desk::onboarding {

class ResetModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::onboarding::PhraseEntry* entry READ entry CONSTANT)
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString walletName READ walletName NOTIFY changed)
    /// "" none, "otherWallet" or "text" (phraseNoteText), for the phrase as it is now.
    Q_PROPERTY(QString phraseNote READ phraseNote NOTIFY changed)
    Q_PROPERTY(QString phraseNoteText READ phraseNoteText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool nothingToPaste READ nothingToPaste NOTIFY changed)
    Q_PROPERTY(bool locking READ locking NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
  public:
    explicit ResetModel(QObject* parent = nullptr);
    ~ResetModel() override;

    PhraseEntry* entry() const { return entry_; }
    // Reads as empty on purpose of the binding: the argument is taken apart in setArg() and not
    // stored whole.
    QVariant arg() const { return {}; }
    void setArg(const QVariant& arg);
    QString step() const { return step_; }
    QString walletName() const { return name_; }
    QString phraseNote() const;
    QString phraseNoteText() const { return phraseNote().isEmpty() ? QString() : noteText_; }
    QString error() const { return error_; }
    bool nothingToPaste() const { return nothingToPaste_; }
    bool locking() const { return locking_; }
    bool busy() const { return busy_; }

    Q_INVOKABLE bool passwordOk(const QString& password, const QString& repeat) const;
    Q_INVOKABLE void pasteText(const QString& text);
    Q_INVOKABLE void toPassword();
    Q_INVOKABLE void backToWords();
    Q_INVOKABLE void backToPassword();
    Q_INVOKABLE void reset(const QString& password, const QString& repeat);
    Q_INVOKABLE void restoreInstead();
    Q_INVOKABLE void toUnlock();

  signals:
    void changed();

  protected:
    void ready() override;

  private:
    QCoro::Task<void> loadWallet();
    QCoro::Task<void> runToPassword();
    QCoro::Task<void> runReset(QString password);
    QCoro::Task<void> runRestoreInstead();
    void leave(const std::optional<QString>& notice);

    // Created with the model as its parent and wiped in the destructor.
    PhraseEntry* entry_;
    QString walletId_;
    // One of "words", "password", "working", "failed" or "unverifiable".
    QString step_{QStringLiteral("words")};
    QString name_;
    QString noteKind_;
    QString noteText_;
    // The phrase the note belongs to, joined with single spaces; phraseNote() compares it with the
    // grid.
    QString noteFor_;
    QString error_;
    bool nothingToPaste_{false};
    bool locking_{false};
    // Covers the phrase check and the removal before a restore. A running reset is marked by the
    // "working" step instead.
    bool busy_{false};
    bool withPhrase_{false};
};

}  // namespace korvo::app::desk::onboarding
