#pragma once
// The import of older wallets: the search of the known folders, the list to
// choose from (and folders chosen by hand), the check whether another
// program has a chosen wallet open, the import one wallet at a time with its
// old password, and the report with the relay choice. Stopping takes back
// what this run imported. The old folders are only read.
#include <QDateTime>
#include <QSet>
#include <QVariantList>

#include <map>
#include <vector>

#include "desk_models.hpp"
#include "onb_model.hpp"

class AppLocalizations;

namespace korvo::app::desk::onboarding {

class ImportWalletsModel : public OnbModel {
    Q_OBJECT
    /// "find", "found", "none", "choose", "check", "import" or "done".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(int railIndex READ railIndex NOTIFY changed)
    /// One map per wallet in list order: id, name, folder, group ("gui", "cli", "picked"), lastUsed, size (bytes),
    /// sameAs, inApp, note, ticked, use ("", "checking", "free", "inUse", "skipped", "unknown"),
    /// state ("imported", "skipped", "current", "waiting" or "" when not to import), proofs, newPassword,
    /// oldRelay, appRelay, keepRelay, walletId.
    Q_PROPERTY(QVariantList wallets READ wallets NOTIFY changed)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY changed)
    Q_PROPERTY(int toImportCount READ toImportCount NOTIFY changed)
    Q_PROPERTY(int importedCount READ importedCount NOTIFY changed)
    /// Some chosen wallet is not checked yet or in use.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool inUse READ inUse NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    Q_PROPERTY(bool canBack READ canBack NOTIFY changed)
    Q_PROPERTY(QString currentId READ currentId NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(bool needNew READ needNew NOTIFY changed)
    /// The page's own refusal of the passwords typed: a catalogue key, or "".
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    /// An error is shown: the page's own or the import's (`errorIn`).
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(QString pickMessage READ pickMessage NOTIFY changed)
    /// The backend lets the user choose a folder; without, no pick button is shown.
    Q_PROPERTY(bool pickable READ pickable NOTIFY changed)
    Q_PROPERTY(bool canPick READ canPick NOTIFY changed)
  public:
    enum class Use { none, checking, free, inUse, skipped, unknown };
    static constexpr int kPasswordMin = 8;

    explicit ImportWalletsModel(QObject* parent = nullptr);

    QString step() const { return step_; }
    int railIndex() const;
    QVariantList wallets() const;
    int chosenCount() const { return int(chosen().size()); }
    int toImportCount() const { return int(toImport().size()); }
    int importedCount() const { return int(imported_.size()); }
    bool checking() const;
    bool inUse() const;
    bool canContinue() const;
    bool canBack() const;
    QString currentId() const;
    QString currentName() const;
    bool needNew() const { return needNew_; }
    QString errorKey() const { return errorKey_; }
    bool hasError() const { return !errorKey_.isEmpty() || failure_.has_value(); }
    /// The import's failure in the page's catalogue; "" without one.
    Q_INVOKABLE QString errorIn(AppLocalizations* catalogue) const;
    /// A wallet's size in the page's catalogue ("12 MB", "1.2 GB"), counted in
    /// thousands as every size of the application is.
    Q_INVOKABLE QString sizeIn(AppLocalizations* catalogue, qint64 bytes) const;
    bool busy() const { return busy_; }
    bool picking() const { return picking_; }
    QString pickMessage() const { return pickMessage_; }
    bool canPick() const;
    bool pickable() const;

    /// Whether the old password asks for a new one: the API asked, or it has 1 to 7 characters.
    Q_INVOKABLE bool shortOld(const QString& oldPassword) const;
    Q_INVOKABLE void setTicked(const QString& id, bool ticked);
    Q_INVOKABLE void pickFolder();
    /// The primary button of the step (in `done` it opens the last wallet imported, with `notice`).
    Q_INVOKABLE void next(const QString& notice = {});
    Q_INVOKABLE void back();
    Q_INVOKABLE void checkOne(const QString& id);
    Q_INVOKABLE void skipInUse(const QString& id);
    Q_INVOKABLE void importCurrent(const QString& oldPassword, const QString& newPassword, const QString& repeat);
    Q_INVOKABLE void skipCurrent();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void chooseRelay(const QString& walletId, bool keep);
    /// Stops the import: at once when nothing was imported, else after `stopImport`.
    Q_INVOKABLE void cancel();
    /// The answer of the stop dialog: the run's imports are taken back and the page left.
    Q_INVOKABLE void stopImport();

  signals:
    void changed();
    /// Something was imported: the page asks whether to stop.
    void askStop();

  protected:
    void ready() override;

  private:
    std::vector<OldWallet> chosen() const;
    std::vector<OldWallet> toImport() const;
    const OldWallet* current() const;
    void add(const std::vector<OldWallet>& found);
    void clearPasswords();
    void leave();
    QCoro::Task<void> runFind();
    QCoro::Task<void> runPick();
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runCheckOne(QString id);
    QCoro::Task<void> runImport(QString id, std::optional<QString> newPassword, QString oldPassword);
    QCoro::Task<void> runChooseRelay(QString walletId, bool keep);
    QCoro::Task<void> runOpen(QString notice);
    QCoro::Task<void> runStop();

    QString step_{QStringLiteral("find")};
    std::vector<OldWallet> wallets_;
    std::map<QString, bool> ticked_;
    std::map<QString, Use> useOf_;
    /// The results in import order.
    std::vector<std::pair<QString, ImportedWallet>> imported_;
    QSet<QString> skipped_;
    std::map<QString, bool> keepRelay_;
    bool needNew_{false};
    QString errorKey_;
    std::optional<DeskError> failure_;
    bool busy_{false};
    bool picking_{false};
    QString pickMessage_;
};

}  // namespace korvo::app::desk::onboarding
