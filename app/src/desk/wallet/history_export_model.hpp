#pragma once
// The export of the wallet data file that the backup reminder opens: what
// the file holds, the name it is proposed under, and the save itself (the
// sealed bytes from the wallet, written beside the chosen place and renamed
// into it, then recorded as the last export).
#include <QUrl>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

/// A wallet's name cut down for file names: lower case, every run of other
/// characters than a-z and 0-9 one "-", at most 12 characters, cut at a "-".
QString deskWalletFileLabel(const QString& walletName);
/// "mura-wallet-data-" [label "-"] [chain "-" unless mainnet] yyyyMMdd "." extension.
QString deskHistoryFileName(const QString& chain, const QDateTime& now, const QString& extension,
                            const QString& walletName);
/// Why an export file was not written, in `l`'s language: the folder of
/// `path` and the system's message, the message alone when there is no
/// folder, and the plain words when the system said nothing.
QString exportNotWritten(const AppLocalizations& l, const QString& path, const QString& why);
/// The open wallet's name in the names of saved files: the label typed on the
/// account page while the open wallet has no registry id (or none is open),
/// else the wallet's own name; empty with no wallet and no label.
QString openWalletName(const DeskState* state, const std::optional<QString>& walletLabel);
/// The same with the label of this run's settings preferences.
QString openWalletName(const DeskState* state);

class HistoryExportModel : public WalletViewModel {
    Q_OBJECT
    /// "12 payments, 3 contacts", or "…" while the backup state is read.
    Q_PROPERTY(QString inFile READ inFile NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    /// The proposed file in the home folder, for the chooser.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    /// Why the last save failed; empty when it did not.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// Where the file went; empty until it was saved.
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY changed)
  public:
    explicit HistoryExportModel(QObject* parent = nullptr) : WalletViewModel(parent) {}

    QString inFile() const;
    QString fileName() const;
    QUrl suggestedFile() const;
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    QString savedPath() const { return saved_; }
    const std::optional<HistoryBackupState>& backupState() const { return backup_; }

    /// Reads the backup state for the counts and the chain's name; back to the form.
    Q_INVOKABLE void load();
    /// Exports the wallet data and writes it to `target` (a path or a file URL).
    Q_INVOKABLE void saveTo(const QVariant& target);
    /// Opens the folder that holds the saved file.
    Q_INVOKABLE void openFolder() const;

  signals:
    /// An export was written and recorded: the backup state has changed.
    void exported();

  private:
    QString walletName() const;
    QCoro::Task<void> write(QString path);

    std::optional<HistoryBackupState> backup_;
    bool saving_{false};
    QString error_;
    QString saved_;
    std::uint64_t ask_{0};
};

}  // namespace korvo::app::desk::wallet
