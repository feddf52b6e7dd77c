#pragma once
// Importing the wallets an older program left on this computer. A backend
// that cannot leaves the capability null.
#include <QString>

#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class OlderWalletsApi {
  public:
    virtual ~OlderWalletsApi() = default;

    virtual DeskTask<std::vector<OldWallet>> findOldWallets() = 0;
    /// The older wallets of a folder the user picks; none when no folder was picked.
    virtual DeskTask<std::optional<FolderFind>> pickFolder() = 0;
    /// Whether `pickFolder` can let the user choose a folder at all.
    virtual bool picksFolders() const { return true; }
    virtual DeskTask<OldWalletUse> checkOldWallet(QString id) = 0;
    /// Without a new password the old one stays the wallet's password.
    virtual DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                                     QString oldPassword) = 0;
    /// Takes back the wallets this run of imports made.
    virtual DeskTask<void> cancelImport() = 0;
    /// Whether an imported wallet keeps its older relay.
    virtual DeskTask<void> keepOldRelay(QString walletId, bool keep) = 0;
};

}  // namespace korvo::app::desk
