#pragma once
// The "Wallet data" group of This wallet: the export of the wallet data
// file with the line of when it was last exported, the import of one, and
// which of the group's actions runs (only one at a time).
#include "wallet_view_model.hpp"

namespace korvo::app::desk {

/// "today, 09:05", "yesterday, 18:40", "3 Oct 2026, 09:05" (local time).
QString backupWhen(const AppLocalizations& l, const QDateTime& when, const QDateTime& now);
/// "Never exported.", "Last export … · 3 payments since." or "… · nothing new since."
QString backupStateLine(const AppLocalizations& l, const HistoryBackupState& state, const QDateTime& now);

class BackupGroupModel : public wallet::WalletViewModel {
    Q_OBJECT
    /// "busy" draws the group as if an export ran (help pictures); anything else is none.
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    /// "export", "import", "csv" while that action runs; empty while none does.
    Q_PROPERTY(QString busy READ busy NOTIFY changed)
    /// Under the export row; a single space while the backup state is read.
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed)
  public:
    explicit BackupGroupModel(QObject* parent = nullptr);

    QVariant demo() const { return demo_ ? QVariant(QStringLiteral("busy")) : QVariant(); }
    void setDemo(const QVariant& demo);
    QString busy() const { return busy_; }
    QString stateLine() const;
    const std::optional<HistoryBackupState>& backupState() const { return backup_; }

    /// An action starts: the group is busy with it until `idle`.
    Q_INVOKABLE void start(const QString& action);
    Q_INVOKABLE void idle();
    /// Reads the backup state again (after an export or an import).
    Q_INVOKABLE void reload();

  protected:
    void rebuild() override;

  private:
    bool demo_{false};
    QString busy_;
    std::optional<HistoryBackupState> backup_;
    /// The payments the state was read for: a new or changed list reads it again.
    std::optional<std::vector<Tx>> readFor_;
    bool read_{false};
    std::uint64_t ask_{0};
};

}  // namespace korvo::app::desk
