#pragma once
// The wallets of a backend: the wallet list, making and restoring wallets,
// the open wallet's account, and its passwords and locking.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class WalletsApi {
  public:
    virtual ~WalletsApi() = default;

    virtual DeskTask<std::vector<WalletEntry>> wallets() = 0;
    virtual DeskTask<void> selectWallet(QString id) = 0;
    virtual DeskTask<QStringList> createWallet(QString name, QString password) = 0;
    virtual DeskTask<QStringList> newPhrase() = 0;
    virtual DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                         std::optional<std::int64_t> scanFrom) = 0;
    /// A restore whose first scan starts at a picked day: `estimate` is the
    /// day's height on the mainnet schedule, `day` its first moment. A wallet
    /// that reaches the chain may start lower, where that chain reached the
    /// day; one that does not starts at the estimate.
    virtual DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words,
                                                std::int64_t estimate, QDateTime day) = 0;
    virtual DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) = 0;
    virtual DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) = 0;
    virtual bool checkPhrase(const QStringList& words) const = 0;
    virtual DeskTask<void> renameWallet(QString id, QString name) = 0;
    virtual DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) = 0;
    /// Wallets whose files are on this computer but that were removed from the list.
    virtual DeskTask<std::vector<WalletEntry>> findRemoved() = 0;
    /// Lists a removed wallet again under the name it had.
    virtual DeskTask<void> addBack(QString id) = 0;
    virtual DeskTask<WalletAccount> account() = 0;
    virtual QString network() const = 0;
    virtual qint64 sessionRevision() const = 0;
    virtual bool busy() const = 0;

    // Passwords and locking
    virtual DeskTask<bool> unlock(QString password, bool remember) = 0;
    virtual DeskTask<void> lock() = 0;
    virtual DeskTask<bool> checkPassword(QString password) = 0;
    virtual DeskTask<void> changePassword(QString oldPassword, QString newPassword) = 0;
    virtual DeskTask<QStringList> revealPhrase(QString password) = 0;
    virtual DeskTask<bool> isRemembered(QString id) = 0;
    virtual DeskTask<void> forgetRemembered(QString id) = 0;
};

}  // namespace korvo::app::desk
