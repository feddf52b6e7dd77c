#pragma once
// The unlock page: the wallets on this computer, the chosen one opened with
// its password or the remembered one, the wallet core's hold on an attempt
// after wrong passwords counted down while it lasts, and a wallet whose first
// setup is unfinished sent back to the setup.
#include <QVariantList>

#include "onb_model.hpp"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

class UnlockModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    /// Rows: id, name, folder, shortFolder, inWallets, ageUnit ("" none,
    /// "justNow", "minutes", "hours", "days"), ageCount, missing.
    Q_PROPERTY(QVariantList wallets READ wallets NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY changed)
    Q_PROPERTY(QString selectedFolder READ selectedFolder NOTIFY changed)
    /// "" none, "text" (errorText), "enterPassword", "wrong", "rememberedForgotten",
    /// "rememberedUnavailable".
    Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /// While the "unlock" stage runs: the seconds the wallet core still holds
    /// the attempt back after wrong passwords in a row (0: no hold).
    Q_PROPERTY(int waitSeconds READ waitSeconds NOTIFY changed)
    Q_PROPERTY(bool missing READ missing NOTIFY changed)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString failedStage READ failedStage NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
    /// The demonstration wallet runs: any password but its one failing
    /// password unlocks it, and the page says so.
    Q_PROPERTY(bool demonstration READ demonstration NOTIFY wired)
    /// The page cleared the typed password (after a good unlock).
    Q_PROPERTY(int clearRevision READ clearRevision NOTIFY clearRevisionChanged)
  public:
    static constexpr Millis kPace{350};

    explicit UnlockModel(QObject* parent = nullptr);

    QVariant arg() const { return arg_; }
    void setArg(const QVariant& arg);
    bool loaded() const { return loaded_; }
    QVariantList wallets() const;
    QString selectedId() const { return selected_; }
    QString selectedName() const;
    QString selectedFolder() const;
    QString errorKind() const { return errorKind_; }
    QString errorText() const { return errorText_; }
    int waitSeconds() const { return waitSeconds_; }
    bool missing() const { return missing_; }
    bool remember() const { return remember_; }
    void setRemember(bool on);
    QString stage() const { return stage_; }
    QString failure() const { return failure_; }
    QString failedStage() const { return failedStage_; }
    QString notice() const;
    bool hasNotice() const { return argKind(arg_) == QLatin1String("unlockAdded"); }
    int clearRevision() const { return clearRevision_; }
    bool demonstration() const { return api() && api()->demonstration; }

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void unlock(const QString& password);
    Q_INVOKABLE void unlockRemembered();
    Q_INVOKABLE void backToForm();
    Q_INVOKABLE void tryAgainMissing();
    /// Typing clears a shown error (a back-off stays until it ends).
    Q_INVOKABLE void typed();
    Q_INVOKABLE void load();

    /// For tests: the home folder the rows shorten folders with.
    void setHome(QString home) { home_ = std::move(home); }

  signals:
    void changed();
    /// The password field takes focus (and its text is selected after an error).
    void focusPassword(bool selectAll);
    /// Its own signal: the page empties the password field on it, which a
    /// change of anything else (the error cleared by a key typed) must not do.
    void clearRevisionChanged();

  protected:
    void ready() override;

  private:
    QCoro::Task<void> runLoad();
    QCoro::Task<void> runSelect(QString id);
    QCoro::Task<void> runUnlock(QString password, bool remembered);
    QCoro::Task<bool> toSetup(WalletEntry entry, bool otherWallets);
    /// The wallet's count of wrong passwords, from the services when this run
    /// does not know it yet.
    QCoro::Task<std::uint32_t> failuresOf(QString id);
    /// A wrong password (or none) counted and kept.
    QCoro::Task<void> keepFailures(QString id, bool wrong);
    void toForm(QString kind, QString text = {});
    void holdFor(std::chrono::seconds hold);
    void endHold();
    void tick();
    const WalletEntry* entry(const QString& id) const;
    QString wantedId() const;

    QVariant arg_;
    std::optional<std::vector<WalletEntry>> wallets_;
    QString selected_;
    QString errorKind_;
    QString errorText_;
    int waitSeconds_{0};
    bool missing_{false};
    bool remember_{false};
    bool rememberChosen_{false};
    bool loaded_{false};
    QString stage_;
    QString failure_;
    QString failedStage_;
    QString home_{qEnvironmentVariable("HOME")};
    int clearRevision_{0};
    int tickTimer_{0};
    qint64 holdEndMs_{0};
};

}  // namespace korvo::app::desk::onboarding
