#pragma once
// The create page: name and password, the new wallet made by the wallet, its
// recovery phrase shown once to be written down, then the first setup. The
// phrase lives only in this model while its step is shown.
#include <QStringList>

#include "onb_model.hpp"

namespace korvo::app::desk::onboarding {

class CreateModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY changed)
    Q_PROPERTY(QStringList words READ words NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed WRITE setRevealed NOTIFY changed)
    Q_PROPERTY(bool written READ written WRITE setWritten NOTIFY changed)
    Q_PROPERTY(bool qrShown READ qrShown WRITE setQrShown NOTIFY changed)
    Q_PROPERTY(bool finishing READ finishing NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    Q_PROPERTY(QString network READ network NOTIFY changed)
  public:
    explicit CreateModel(QObject* parent = nullptr);
    ~CreateModel() override;

    QString step() const { return step_; }
    QString stage() const { return stage_; }
    QString error() const { return error_; }
    QString name() const { return name_; }
    /// A name of blanks only falls back to the default name.
    void setName(const QString& name);
    QString defaultName() const;
    QStringList words() const { return words_; }
    bool revealed() const { return revealed_; }
    void setRevealed(bool on);
    bool written() const { return written_; }
    void setWritten(bool on);
    bool qrShown() const { return qrShown_; }
    void setQrShown(bool on);
    bool finishing() const { return finishing_; }
    bool canContinue() const { return revealed_ && written_ && !finishing_; }
    QString network() const;

    Q_INVOKABLE bool accountOk(const QString& password, const QString& repeat) const;
    /// "short" or "" for the password; "differs" or "" for the repeat.
    Q_INVOKABLE QString passwordError(const QString& password) const;
    Q_INVOKABLE QString repeatError(const QString& password, const QString& repeat) const;
    Q_INVOKABLE void create(const QString& password);
    /// From the failure view: back to the form, which keeps its texts.
    Q_INVOKABLE void backToAccount();
    /// Covers the phrase again and unticks the box.
    Q_INVOKABLE void hide();
    Q_INVOKABLE QString phraseText() const { return words_.join(QLatin1Char(' ')); }
    Q_INVOKABLE void finish();

  signals:
    void changed();

  protected:
    void ready() override;

  private:
    void namesRead() override { emit changed(); }
    QCoro::Task<void> run(QString password);
    QCoro::Task<void> runFinish();
    void forgetWords();

    QString step_{QStringLiteral("account")};
    QString stage_{QStringLiteral("create")};
    QString error_;
    QString name_;
    QStringList words_;
    bool revealed_{false};
    bool written_{false};
    bool qrShown_{false};
    bool finishing_{false};
    QSet<QString> before_;
};

}  // namespace korvo::app::desk::onboarding
