#pragma once
// The wallets an older program left on this computer, brought into the
// application: found and described, checked for a running older program,
// imported from their seed file (with their history, contacts and nodes)
// and taken back again. The readers of the old folders run on a worker
// thread; the wallet is made through the wallet service like any other.
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "legacy/legacy_gui_profile.hpp"
#include "legacy/legacy_wallets.hpp"
#include "older_wallets_api.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::desk::facade {

class KorvoDeskWallet;

/// One node an older wallet knew, as the import would add it.
struct OldNodeCandidate {
    QString url;
    QString label;
    bool operator==(const OldNodeCandidate&) const = default;
};

/// The nodes to add of an older wallet: its profile's node first, then its
/// list; only http(s) addresses with a host that is neither localhost nor a
/// loopback address, and none already in `known` (compared as written).
std::vector<OldNodeCandidate> oldNodesToAdd(const std::optional<QString>& profileNode,
                                            const std::vector<legacy::LegacyNode>& list, std::set<QString> known);

/// The proof line of the history import's outcome (none: it did not run).
ImportProof historyProofOf(const std::optional<core::LegacyHistoryImport>& result);

/// What the import of an older wallet's address book did. The book is
/// written in one change: a failed write saves none of the old contacts.
struct ContactImport {
    int added{0};            // new contacts saved
    int merged{0};           // old contacts merged into contacts already saved
    int already{0};          // old contacts already saved with the same details
    int skipped{0};          // old contacts without a valid address
    int leftOut{0};          // addresses left out: other saved contacts have them
    bool unreadable{false};  // part of the old address book could not be read
    bool failed{false};      // the address book could not be read or written
    /// "ContactImport(added: 2, merged: 0, …, failed: false)", for the log.
    QString text() const;
    /// The import report's lines, in that order; none for an outcome of nothing.
    std::vector<ImportProof> proof() const;
    bool operator==(const ContactImport&) const = default;
};

class FacadeOlderWallets : public OlderWalletsApi {
  public:
    explicit FacadeOlderWallets(KorvoDeskWallet& wallet) : w_(wallet) {}

    DeskTask<std::vector<OldWallet>> findOldWallets() override;
    DeskTask<std::optional<FolderFind>> pickFolder() override;
    DeskTask<OldWalletUse> checkOldWallet(QString id) override;
    DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                             QString oldPassword) override;
    DeskTask<void> cancelImport() override;
    DeskTask<void> keepOldRelay(QString walletId, bool keep) override;
    bool picksFolders() const override { return static_cast<bool>(chooseFolder_); }

    /// Where the older programs' folders are looked for (tests); unset, `LegacyRoots::current()`.
    void setRoots(std::optional<legacy::LegacyRoots> roots) { roots_ = std::move(roots); }
    /// Lets the user choose a folder; unset, `pickFolder` answers none.
    void setFolderChooser(std::function<QCoro::Task<std::optional<QString>>()> choose) {
        chooseFolder_ = std::move(choose);
    }
    /// The process table `checkOldWallet` reads (tests); "/proc" unless set.
    void setProcRoot(QString root) { procRoot_ = std::move(root); }

  private:
    legacy::LegacyRoots roots() const;
    /// The application's own data, where no older wallet is looked for.
    QString appRoot() const;
    QCoro::Task<std::map<std::string, std::string>> inAppSeeds();
    QCoro::Task<std::vector<OldWallet>> describe(std::vector<legacy::LegacyWallet> found);
    DeskResult<legacy::LegacyWallet> oldWallet(const QString& id) const;
    QCoro::Task<ContactImport> importContacts(legacy::LegacyGuiImport profile);
    QCoro::Task<std::vector<ImportProof>> importNodes(const std::optional<std::string>& profileNode,
                                                      const std::vector<legacy::LegacyNode>& list);
    DeskTask<void> writeRelayList(std::function<QStringList(QStringList)> change);

    KorvoDeskWallet& w_;
    std::optional<legacy::LegacyRoots> roots_;
    std::function<QCoro::Task<std::optional<QString>>()> chooseFolder_;
    QString procRoot_{QStringLiteral("/proc")};
    std::map<QString, legacy::LegacyWallet> oldWallets_;
    std::vector<QString> importedOld_;
    std::map<QString, QString> oldRelays_;
    std::map<QString, QString> appRelays_;
    std::set<QString> addedOldRelays_;
};

}  // namespace korvo::app::desk::facade
