#pragma once
// The import of a wallet data file that the overview opens after a
// restore: the chosen file is read (no more than the size limit), merged
// into the open wallet's history, and the outcome told. When the file has
// other details for payments the user described, nothing is merged until
// the user keeps their own details or cancels.
#include <QUrl>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

/// The import brought anything into the wallet.
bool historyImportBrought(const HistoryImport& result);

class HistoryImportModel : public WalletViewModel {
    Q_OBJECT
    /// The file being read and merged; empty while none is.
    Q_PROPERTY(QString reading READ reading NOTIFY changed)
    /// The last failure: its title and text; empty when none.
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY changed)
    Q_PROPERTY(QString problemText READ problemText NOTIFY changed)
    /// The file differs from the wallet's own details for this many payments.
    Q_PROPERTY(int conflictPayments READ conflictPayments NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    /// The folder the file chooser opens in: where the export saves.
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
  public:
    explicit HistoryImportModel(QObject* parent = nullptr) : WalletViewModel(parent) {}

    QString reading() const { return reading_; }
    QString problemTitle() const { return problemTitle_; }
    QString problemText() const { return problemText_; }
    int conflictPayments() const;
    bool done() const { return result_.has_value(); }
    QString doneTitle() const;
    QString doneText() const;
    QString fileName() const { return name_; }
    static QUrl startFolder();

    /// Back to the form (each opening starts there unless a file is read).
    Q_INVOKABLE void reset();
    /// Reads the file at `target` (a path or a file URL) and imports it.
    Q_INVOKABLE void openFile(const QVariant& target);
    /// Imports the held file keeping every detail the user wrote.
    Q_INVOKABLE void keepAllMine();
    /// Drops the held file: nothing was imported.
    Q_INVOKABLE void dropConflicts();

  signals:
    /// The history was merged: the backup state and the payments changed.
    void imported();

  private:
    QCoro::Task<void> read(QString path);
    QCoro::Task<void> merge(QByteArray bytes, std::optional<std::map<QString, bool>> choices);
    void fail(QString title, QString text);

    QString reading_;
    QString name_;
    QString problemTitle_;
    QString problemText_;
    std::optional<QByteArray> held_;
    std::vector<ImportConflict> conflicts_;
    std::optional<HistoryImport> result_;
};

}  // namespace korvo::app::desk::wallet
