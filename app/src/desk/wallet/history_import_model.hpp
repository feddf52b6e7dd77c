#pragma once
// The import of a wallet data file that the overview opens after a
// restore: the chosen file is read (no more than the size limit), merged
// into the open wallet's history, and the outcome told. When the file has
// other details for payments the user described, nothing is merged until
// the user chooses, per detail, their own value or the file's, or cancels.
// Once merged, the settings the file carries are taken where they match
// this computer's, and two questions decide the server lists and the
// settings that differ.
#include <QUrl>

#include <functional>
#include <memory>

#include "backup/backup_plan.hpp"
#include "history_conflicts.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::settings {
class HostSettingsNotifier;
}

namespace korvo::app::desk {
struct DeskError;
enum class HistoryFileProblem;
}  // namespace korvo::app::desk

namespace korvo::app::desk::wallet {

/// The import brought anything into the wallet (its settings aside).
bool historyImportBrought(const HistoryImport& result);

/// The problem of a file the import refused; none for any other failure.
std::optional<HistoryFileProblem> historyImportProblem(const DeskError& error);
/// The title the import dialog gives a failure: the problem's, else "Not imported".
QString historyImportFailureTitle(const AppLocalizations& texts, const DeskError& error);

/// How the import plans and applies the settings a file carries. Without
/// them (pictures, tests of other things) the settings are left alone.
struct HistoryImportSettings {
    std::function<DeskTask<backup::BackupSettingsPlan>(DeskController*, HistoryImport)> plan;
    std::function<DeskTask<int>(DeskController*, backup::BackupSettingsPlan, bool takeConflicts, bool takeServers)>
        apply;
    explicit operator bool() const { return plan && apply; }
};
/// The desktop's own planning and applying over the settings file `host`;
/// `serverListsChanged` runs once the server lists were written.
HistoryImportSettings historyImportSettingsOver(std::shared_ptr<settings::HostSettingsNotifier> host,
                                                std::function<void()> serverListsChanged);
/// The run's settings step, set at start.
void setHistoryImportSettings(HistoryImportSettings settings);
const HistoryImportSettings& historyImportSettings();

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
    /// What came in, one sentence; empty until an import brought something.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    /// The settings question waiting for an answer: "servers", "settings" or "".
    Q_PROPERTY(QString settingsQuestion READ settingsQuestion NOTIFY changed)
    /// The number of settings here that differ from the file's.
    Q_PROPERTY(int settingsDiffering READ settingsDiffering NOTIFY changed)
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
    QString summaryText() const;
    QString settingsQuestion() const;
    int settingsDiffering() const { return plan_ ? int(plan_->conflicts.size()) : 0; }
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
    /// The answers to the settings questions: yes takes the file's server
    /// lists, or its settings that differ; closing a question counts as no.
    Q_INVOKABLE void answerServers(bool useFile);
    Q_INVOKABLE void answerSettings(bool useFile);

  signals:
    /// The history was merged: the backup state and the payments changed.
    void imported();
    /// The file has other details: `conflicts` holds the question.
    void conflictsAsked();
    /// The import is done and brought pairings used on another device.
    void pairingsAsked();
    /// The file's settings differ from this computer's: `settingsQuestion` names the question.
    void settingsAsked();

  private:
    QCoro::Task<void> read(QString path);
    QCoro::Task<void> merge(QByteArray bytes, std::optional<std::map<QString, bool>> choices);
    void fail(QString title, QString text);
    /// Something came in: a record, a setting or the wallet's name.
    bool brought() const;
    /// After the merge: plans the file's settings and asks what differs.
    QCoro::Task<void> settle(HistoryImport result);
    /// The next question, else the settings applied and the import told.
    void ask();
    QCoro::Task<void> applySettings();
    QCoro::Task<void> finish(HistoryImport result, int settingsChanged, bool nameTaken);

    QString reading_;
    QString name_;
    QString problemTitle_;
    QString problemText_;
    std::optional<QByteArray> held_;
    DeskHistoryConflicts conflicts_;
    std::optional<HistoryImport> result_;
    /// The merged import while its settings are planned and asked about.
    std::optional<HistoryImport> merged_;
    std::optional<backup::BackupSettingsPlan> plan_;
    enum class Question { none, servers, settings };
    Question question_{Question::none};
    bool serversAsked_{false};
    bool conflictsAsked_{false};
    bool takeServers_{false};
    bool takeConflicts_{false};
    int settingsChanged_{0};
    bool nameTaken_{false};
    int pairingsElsewhere_{0};
};

}  // namespace korvo::app::desk::wallet
