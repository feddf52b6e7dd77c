#pragma once
// The check-words dialog of a pairing: the four words both wallets derive
// from the pairing, the user's verdict on them and what follows it (a toast,
// the offer to save the pairing as a contact, or nothing after a mismatch).
#include <QSet>
#include <QVariantList>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::pairing {

/// The check words as the word tiles show them: [{emoji, word}].
QVariantList wordTilesOf(const std::vector<core::SasWord>& words);

class CheckWordsModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QString pairingId READ pairingId WRITE setPairingId NOTIFY changed)
    /// Asked again from a contact's page, its invoice settings or the send page.
    Q_PROPERTY(bool recheck READ recheck WRITE setRecheck NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString lead READ lead NOTIFY changed)
    Q_PROPERTY(QVariantList words READ words NOTIFY changed)
    /// The "Allow invoices" row shows.
    Q_PROPERTY(bool allowRow READ allowRow NOTIFY changed)
    Q_PROPERTY(bool allowInvoices READ allowInvoices WRITE setAllowInvoices NOTIFY changed)
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// "They do not match" asks before the pairing is dropped.
    Q_PROPERTY(bool confirmingMismatch READ confirmingMismatch NOTIFY changed)
    /// This side said the words match; the other side's answer is awaited.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
  public:
    using WalletViewModel::WalletViewModel;
    ~CheckWordsModel() override;

    QString pairingId() const { return id_; }
    void setPairingId(const QString& id);
    bool recheck() const { return recheck_; }
    void setRecheck(bool on);
    bool known() const { return record().has_value(); }
    QString name() const;
    QString title() const;
    QString lead() const;
    QVariantList words() const;
    bool allowRow() const;
    bool allowInvoices() const { return allowInvoices_; }
    void setAllowInvoices(bool on);
    QString skipLabel() const { return recheck_ ? texts().sasLater() : texts().sasSkip(); }
    bool busy() const { return busy_; }
    bool confirmingMismatch() const { return confirmingMismatch_; }
    bool waiting() const { return waiting_; }

    /// Holds the pairing's dialog: false when one is open for it already.
    Q_INVOKABLE bool claim();
    /// "match", "skip", or "mismatch" (which asks first).
    Q_INVOKABLE void answer(const QString& check);
    /// The answer to "The words do not match": stop the pairing, or go back.
    Q_INVOKABLE void stopPairing();
    Q_INVOKABLE void back();

    /// The pairings whose dialog is open.
    static const QSet<QString>& open() { return open_; }

  signals:
    /// The verdict is recorded: the dialog closes.
    void closed();
    /// The pairing is in no contact: offer to save it, verified or only paired.
    void offerSave(const QString& pairingId, bool verified);
    /// While waiting, the other side ended the pairing: its outcome to show.
    void failed(const QString& failure, const QString& name);

  protected:
    /// While waiting: the other side's answer shows in the pairing's record.
    void rebuild() override;

  private:
    std::optional<PairingRecord> record() const;
    QCoro::Task<void> run(core::PairingCheck check);
    /// After the verdict is recorded (for a match, once both sides said so).
    QCoro::Task<void> finish(core::PairingCheck check, AppResult<std::optional<PairingRecord>> recorded, bool allow);
    void release();
    void onEvent(const core::PairingEvent& e);

    QString id_;
    bool recheck_{false};
    bool allowInvoices_{false};
    bool busy_{false};
    bool confirmingMismatch_{false};
    bool waiting_{false};
    /// The pairing went while this side waited; its failure may still come.
    bool gone_{false};
    bool allowOnceVerified_{false};
    bool claimed_{false};
    QMetaObject::Connection ended_;
    static inline QSet<QString> open_;
};

}  // namespace korvo::app::desk::pairing
