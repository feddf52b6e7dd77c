#pragma once
// The import of a wallet data file that the overview opens after a
// restore: the chosen file is read (no more than the size limit), merged
// into the open wallet's history, and the outcome told. When the file has
// other details for payments the user described, nothing is merged until
// the user chooses, per detail, their own value or the file's, or cancels.
#include <QUrl>

#include "history_conflicts.hpp"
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
    /// "N details replaced, the rest kept as yours."; empty when none were.
    Q_PROPERTY(QString replacedText READ replacedText NOTIFY changed)
    /// Pairings of the imported file used on another device; 0 once answered.
    Q_PROPERTY(int pairingsElsewhere READ pairingsElsewhere NOTIFY changed)
    /// The folder the file chooser opens in: where the export saves.
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
    /// The question of the details that differ, one choice per detail.
    Q_PROPERTY(korvo::app::desk::DeskHistoryConflicts* conflicts READ conflicts CONSTANT)
  public:
    explicit HistoryImportModel(QObject* parent = nullptr);

    QString reading() const { return reading_; }
    QString problemTitle() const { return problemTitle_; }
    QString problemText() const { return problemText_; }
    int conflictPayments() const;
    bool done() const { return result_.has_value(); }
    QString doneTitle() const;
    QString doneText() const;
    QString fileName() const { return name_; }
    QString replacedText() const;
    int pairingsElsewhere() const { return pairingsElsewhere_; }
    static QUrl startFolder();
    DeskHistoryConflicts* conflicts() { return &conflicts_; }

    /// Back to the form (each opening starts there unless a file is read).
    Q_INVOKABLE void reset();
    /// Reads the file at `target` (a path or a file URL) and imports it.
    Q_INVOKABLE void openFile(const QVariant& target);
    /// Imports the held file keeping every detail the user wrote.
    Q_INVOKABLE void keepAllMine();
    /// The answer to the question: a map of conflict ids to flags (true
    /// takes the file's value) imports the held file with those choices;
    /// anything else drops it. Ids the question did not ask are ignored,
    /// and a detail left out keeps the wallet's value.
    Q_INVOKABLE void resolve(const QVariant& choices);
    /// Drops the held file: nothing was imported.
    Q_INVOKABLE void dropConflicts();
    /// The answer to the pairings question: yes takes the imported
    /// pairings for this device (the other one should stop using them).
    Q_INVOKABLE void answerPairings(bool useHere);

  signals:
    /// The history was merged: the backup state and the payments changed.
    void imported();
    /// The file has other details: `conflicts` holds the question.
    void conflictsAsked();
    /// The import is done and brought pairings used on another device.
    void pairingsAsked();

  private:
    QCoro::Task<void> read(QString path);
    QCoro::Task<void> merge(QByteArray bytes, std::optional<std::map<QString, bool>> choices);
    void fail(QString title, QString text);

    QString reading_;
    QString name_;
    QString problemTitle_;
    QString problemText_;
    std::optional<QByteArray> held_;
    DeskHistoryConflicts conflicts_;
    std::optional<HistoryImport> result_;
    int pairingsElsewhere_{0};
};

}  // namespace korvo::app::desk::wallet
