#pragma once
// The restore page: the phrase entered in the word grid, a wallet already in
// the list with this phrase offered instead of a copy, name, password and the
// start point of the first scan, then the wallet made and the first setup.
#include <QDateTime>

#include "onb_model.hpp"
#include "phrase_entry.hpp"

namespace korvo::app::desk::onboarding {

class RestoreModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::onboarding::PhraseEntry* entry READ entry CONSTANT)
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool nothingToPaste READ nothingToPaste NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool locking READ locking NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY changed)
    Q_PROPERTY(QString network READ network CONSTANT)
    Q_PROPERTY(bool startOpen READ startOpen WRITE setStartOpen NOTIFY changed)
    Q_PROPERTY(bool byDate READ byDate WRITE setByDate NOTIFY changed)
    Q_PROPERTY(bool datesOk READ datesOk CONSTANT)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY changed)
    Q_PROPERTY(QString heightText READ heightText WRITE setHeightText NOTIFY changed)
    Q_PROPERTY(bool fromHeightOk READ fromHeightOk NOTIFY changed)
    /// The height the date gives, -1 without a date.
    Q_PROPERTY(qint64 dateHeight READ dateHeight NOTIFY changed)
    /// The wallet with this phrase that the same-wallet dialog offers: id, name, folder; empty when none.
    Q_PROPERTY(QVariantMap sameWallet READ sameWallet NOTIFY changed)
  public:
    explicit RestoreModel(QObject* parent = nullptr);
    ~RestoreModel() override;

    PhraseEntry* entry() const { return entry_; }
    QVariant arg() const { return {}; }
    /// A restore sample brings its phrase through the in-memory hand-off.
    void setArg(const QVariant& arg);
    QString step() const { return step_; }
    bool checking() const { return checking_; }
    bool nothingToPaste() const { return nothingToPaste_; }
    QString error() const { return error_; }
    bool locking() const { return locking_; }
    QString name() const { return name_; }
    void setName(const QString& name);
    QString defaultName() const;
    QString network() const;
    bool startOpen() const { return startOpen_; }
    void setStartOpen(bool on);
    bool byDate() const { return byDate_; }
    void setByDate(bool on);
    bool datesOk() const { return network() == QLatin1String("mainnet"); }
    QDateTime startDate() const { return startDate_; }
    void setStartDate(const QDateTime& day);
    QString heightText() const { return heightText_; }
    void setHeightText(const QString& text);
    bool usesDate() const { return byDate_ && datesOk(); }
    bool fromHeightOk() const;
    qint64 dateHeight() const;
    /// What the first scan starts from; absent for the whole chain.
    std::optional<std::int64_t> startHeight() const;
    QVariantMap sameWallet() const { return same_; }

    Q_INVOKABLE bool accountOk(const QString& password, const QString& repeat) const;
    /// The clipboard's text as the page read it.
    Q_INVOKABLE void pasteText(const QString& text);
    Q_INVOKABLE void toAccount();
    Q_INVOKABLE void backToWords();
    Q_INVOKABLE void restore(const QString& password);
    Q_INVOKABLE void backFromFailure();
    /// The same-wallet dialog's answer: "cancel", "newPassword" or "open".
    Q_INVOKABLE void sameWalletChosen(const QString& choice);

  signals:
    void changed();

  protected:
    void ready() override;

  private:
    void namesRead() override { emit changed(); }
    QCoro::Task<void> runToAccount();
    QCoro::Task<void> runRestore(QString password);
    QCoro::Task<void> runOpen(QString id);
    void offer(const WalletEntry& wallet);

    PhraseEntry* entry_;
    QString step_{QStringLiteral("words")};
    bool checking_{false};
    bool nothingToPaste_{false};
    QString error_;
    bool locking_{false};
    QString name_;
    bool startOpen_{false};
    bool byDate_{true};
    QDateTime startDate_;
    QString heightText_;
    QVariantMap same_;
    bool sample_{false};
};

}  // namespace korvo::app::desk::onboarding
