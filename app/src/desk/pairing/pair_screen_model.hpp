#pragma once
// The pair screen: the three ways to pair (five words read out, an invite
// sent by message, cards shown in person), the name the other side will
// see, and the field where the words or the message the other side sent
// are typed or pasted. What that field opens goes through the shared
// opener; replies to this screen's invites continue there too.
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include "pairing_opener.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::pairing {

class PairScreenModel : public wallet::WalletViewModel {
    Q_OBJECT
    /// The route's argument: a way ("words", "message", "inPerson") or {contactId}.
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(PairingOpener* opener READ opener WRITE setOpener NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString contactId READ contactId NOTIFY changed)
    /// "online", "offline" or "muraboxOff".
    Q_PROPERTY(QString net READ net NOTIFY changed)
    Q_PROPERTY(QString way READ way NOTIFY changed)
    Q_PROPERTY(QString seenAs READ seenAs NOTIFY changed)
    Q_PROPERTY(bool nameMissing READ nameMissing NOTIFY changed)
    // By message.
    Q_PROPERTY(int ttlSeconds READ ttlSeconds WRITE setTtlSeconds NOTIFY changed)
    Q_PROPERTY(QString sampleMessage READ sampleMessage NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    Q_PROPERTY(QString answeredText READ answeredText NOTIFY changed)
    Q_PROPERTY(QString sentExpiry READ sentExpiry NOTIFY changed)
    Q_PROPERTY(QString relayDown READ relayDown NOTIFY changed)
    // By words.
    Q_PROPERTY(QVariantList words READ words NOTIFY changed)
    Q_PROPERTY(QString wordsLeft READ wordsLeft NOTIFY changed)
    Q_PROPERTY(bool wordsExpired READ wordsExpired NOTIFY changed)
    Q_PROPERTY(QString wordsError READ wordsError NOTIFY changed)
    Q_PROPERTY(bool relayTrouble READ relayTrouble NOTIFY changed)
    /// What became of the words: "" while nobody answered, "replied" once
    /// their wallet answered, "verified" once the check words matched.
    Q_PROPERTY(QString wordsAnswer READ wordsAnswer NOTIFY changed)
    Q_PROPERTY(QString wordsAnswerText READ wordsAnswerText NOTIFY changed)
    // In person.
    Q_PROPERTY(QString card READ card NOTIFY changed)
    // "Got words or a link?"
    Q_PROPERTY(QString enterError READ enterError NOTIFY changed)
    Q_PROPERTY(bool going READ going NOTIFY changed)
  public:
    explicit PairScreenModel(QObject* parent = nullptr);
    ~PairScreenModel() override;

    QVariant arg() const { return arg_; }
    void setArg(const QVariant& arg);
    PairingOpener* opener() const { return opener_; }
    void setOpener(PairingOpener* opener);
    QString title() const;
    QString contactId() const { return contactId_; }
    QString net() const;
    QString way() const { return way_; }
    QString seenAs() const;
    bool nameMissing() const { return nameMissing_ && seenAs().isEmpty(); }
    int ttlSeconds() const { return ttl_; }
    void setTtlSeconds(int seconds);
    QString sampleMessage() const { return texts().pairInviteMessage(QStringLiteral("ravideri://pair/1/…")); }
    bool sent() const { return sent_.has_value(); }
    bool answered() const;
    QString answeredText() const;
    QString sentExpiry() const;
    QString relayDown() const;
    QVariantList words() const;
    QString wordsLeft() const;
    bool wordsExpired() const;
    QString wordsError() const { return wordsError_; }
    bool relayTrouble() const { return relayTrouble_; }
    QString wordsAnswer() const;
    QString wordsAnswerText() const;
    QString card() const { return card_ ? card_->card : QString(); }
    QString enterError() const { return enterError_; }
    bool going() const { return going_; }

    /// The screen is up: opens the route's way, else words when Murabox
    /// carries them, else the message way.
    Q_INVOKABLE void start();
    /// Opens a way: the in-person way makes the card, the words way the words.
    Q_INVOKABLE void open(const QString& way);
    /// The name the other side sees; stored 600 ms after the last change.
    Q_INVOKABLE void setName(const QString& name);
    /// Enter in the name field: asks for the name, or makes what the way shows.
    Q_INVOKABLE void submitName();
    Q_INVOKABLE void copyInvite();
    Q_INVOKABLE void copySentAgain();
    Q_INVOKABLE void cancelSent();
    Q_INVOKABLE void pasteReply();
    Q_INVOKABLE void verifySent();
    Q_INVOKABLE void makeWords(bool fresh = false);
    Q_INVOKABLE void copyWords();
    /// The check words of the pairing the words made.
    Q_INVOKABLE void verifyWords();
    Q_INVOKABLE void copyCard();
    /// The field holds a link or five check words.
    Q_INVOKABLE bool ready(const QString& text) const;
    Q_INVOKABLE void clearEnterError();
    /// "Pair": opens the field's text; `entered` tells the field to clear itself.
    Q_INVOKABLE void go(const QString& text);

    QCoro::Task<void> makeWordsTask(bool fresh);
    QCoro::Task<void> makeCardTask();
    QCoro::Task<void> copyInviteTask();
    QCoro::Task<void> goTask(QString text);

  signals:
    void entered();
    void outcome(const QString& failure, const QString& name);

  protected:
    void rebuild() override { emit changed(); }

  private:
    std::optional<PairingRecord> current(const std::optional<PairingRecord>& r) const;
    std::int64_t nowMs() const { return now().toMSecsSinceEpoch(); }
    void copy(const QString& text, const QString& toastText);
    void onEvent(const core::PairingEvent& event);
    void follow();
    void ownCardChanged();

    QVariant arg_;
    QPointer<PairingOpener> opener_;
    QString contactId_;
    QString way_;
    std::optional<QString> name_;  ///< typed, before the settings have it
    bool nameMissing_{false};
    int ttl_{86400};
    std::optional<PairingRecord> sent_;
    bool gotReply_{false};
    std::optional<PairingRecord> wordsInvite_;
    bool wordsReplied_{false};
    QString wordsError_;
    bool relayTrouble_{false};
    std::optional<PairingCard> card_;
    QString cardFor_;
    QString enterError_;
    bool going_{false};
    QTimer tick_;
    QTimer collect_;
    QTimer nameTimer_;
    QTimer saveTimer_;
    QMetaObject::Connection events_;
    QMetaObject::Connection cardKept_;
};

}  // namespace korvo::app::desk::pairing
