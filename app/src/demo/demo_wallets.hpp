#pragma once
// The demonstration's wallets: the list, making and restoring, renaming and
// removing, unlocking and locking, and the password and phrase checks.
#include <QSet>

#include "demo_run.hpp"
#include "wallets_api.hpp"

namespace korvo::app::desk {

class DemoWallets : public WalletsApi {
  public:
    explicit DemoWallets(DemoRun& run) : run_(run) {}

    DeskTask<std::vector<WalletEntry>> wallets() override;
    DeskTask<void> selectWallet(QString id) override;
    DeskTask<QStringList> createWallet(QString name, QString password) override;
    DeskTask<QStringList> newPhrase() override;
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> scanFrom) override;
    /// The estimate is the start: the demonstration reaches no chain.
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime day) override;
    DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) override;
    DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) override;
    bool checkPhrase(const QStringList& words) const override;
    DeskTask<void> renameWallet(QString id, QString name) override;
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) override;
    DeskTask<std::vector<WalletEntry>> findRemoved() override;
    DeskTask<void> addBack(QString id) override;
    DeskTask<WalletAccount> account() override;
    QString network() const override { return QStringLiteral("mainnet"); }
    qint64 sessionRevision() const override { return run_.sessionRevision; }
    bool busy() const override { return run_.running > 0; }

    DeskTask<bool> unlock(QString password, bool remember) override;
    DeskTask<void> lock() override;
    DeskTask<bool> checkPassword(QString password) override;
    DeskTask<void> changePassword(QString oldPassword, QString newPassword) override;
    DeskTask<QStringList> revealPhrase(QString password) override;
    DeskTask<bool> isRemembered(QString id) override;
    DeskTask<void> forgetRemembered(QString id) override;
    bool notRemembered() const { return notRemembered_; }

  private:
    DemoRun& run_;
    void addWallet(const QString& name);

    QSet<QString> remembered_;
    /// The wallets taken off the list with their files kept.
    std::vector<WalletEntry> removed_;
    int failedUnlocks_{0};
    bool notRemembered_{false};
    /// Whether the list was read before (the start's read is the first).
    bool listed_{false};
};

}  // namespace korvo::app::desk
