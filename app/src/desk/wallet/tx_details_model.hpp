#pragma once
// The details a user records by hand for a payment a scan found on the
// chain: who paid, by which method, and a private note. They are kept in the
// wallet's history beside the payment, shown as typed by hand and never used
// for payment proofs.
#include <QString>
#include <QVariantList>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

/// Any field other than the label typed by hand.
bool txHasDetails(const Tx& tx);

class TxDetailsModel : public WalletViewModel {
    Q_OBJECT
    /// Setting it starts the texts from the payment as it is now.
    Q_PROPERTY(qint64 txId READ txId WRITE setTxId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sender READ sender WRITE setSender NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    /// "", "murabox", "http", "tor" or "file".
    Q_PROPERTY(QString via READ via WRITE setVia NOTIFY changed)
    /// The method segments: value and label.
    Q_PROPERTY(QVariantList methods READ methods NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool badSender READ badSender NOTIFY changed)
    Q_PROPERTY(int noteLimit READ noteLimit CONSTANT)
  public:
    static constexpr int kNoteLimit = 500;
    explicit TxDetailsModel(QObject* parent = nullptr);

    qint64 txId() const { return id_; }
    void setTxId(qint64 id);
    QString title() const;
    QString sender() const { return sender_; }
    void setSender(const QString& text);
    QString note() const { return note_; }
    void setNote(const QString& text);
    QString via() const { return via_; }
    void setVia(const QString& via);
    QVariantList methods() const;
    bool busy() const { return busy_; }
    bool badSender() const { return badSender_; }
    int noteLimit() const { return kNoteLimit; }
    bool had() const { return had_; }

    /// The sender becomes the chosen contact's relay address, else its Tor
    /// address, else its HTTP address, else empty, and its error clears; an
    /// id the book does not hold changes nothing, nor does any while busy.
    Q_INVOKABLE void useContact(const QString& contactId);
    /// Stores what was typed; an address that is none of the three kinds
    /// stays in the field with its error, and nothing unchanged is stored.
    Q_INVOKABLE void save();

  signals:
    /// The dialog closes.
    void done();

  private:
    const Tx* tx() const;

    qint64 id_{-1};
    QString key_;
    QString sender_, note_, via_;
    QString wasSender_, wasNote_, wasVia_;
    bool had_{false};
    bool busy_{false};
    bool badSender_{false};
};

}  // namespace korvo::app::desk::wallet
