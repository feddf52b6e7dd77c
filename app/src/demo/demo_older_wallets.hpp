#pragma once
// The demonstration's older wallets: the canned wallets found and picked,
// checked and imported.
#include <QStringList>

#include "demo_run.hpp"
#include "older_wallets_api.hpp"

namespace korvo::app::desk {

class DemoOlderWallets : public OlderWalletsApi {
  public:
    explicit DemoOlderWallets(DemoRun& run) : run_(run) {}

    DeskTask<std::vector<OldWallet>> findOldWallets() override;
    DeskTask<std::optional<FolderFind>> pickFolder() override;
    DeskTask<OldWalletUse> checkOldWallet(QString id) override;
    DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                             QString oldPassword) override;
    DeskTask<void> cancelImport() override;
    DeskTask<void> keepOldRelay(QString, bool) override { co_return DeskResult<void>(); }

    /// The older wallets on this computer: "sav", "eve" and "cli".
    static const std::vector<OldWallet>& oldWallets();

  private:
    DemoRun& run_;
    /// The wallets this run of imports made.
    QStringList importedNow_;
    /// "cli" was found in use once.
    bool oldInUse_{false};
};

}  // namespace korvo::app::desk
