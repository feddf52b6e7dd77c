#pragma once
// Settings › All wallets: every wallet on this computer's list with its
// folder, the wallets removed from the list whose files are still here
// (each can be added back), and the ways to add a wallet.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

#include "desk_controller.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// A folder path short enough for a row: as it is up to 40 characters,
/// else its first and last parts around "/…/" (39 characters and "…" when
/// it has fewer than four parts).
QString shortPath(const QString& path);

class SettingsWalletsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    /// { id, name, folder, shortFolder, open, missing } per listed wallet.
    Q_PROPERTY(QVariantList wallets READ wallets NOTIFY changed)
    /// { id, name, folder, shortFolder } per removed wallet.
    Q_PROPERTY(QVariantList removed READ removed NOTIFY changed)
    /// The wallet being added back, empty when none.
    Q_PROPERTY(QString addingBack READ addingBack NOTIFY changed)
  public:
    using QObject::QObject;
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* t);
    bool loading() const { return !controller_ || !controller_->state().wallets; }
    QVariantList wallets() const;
    QVariantList removed() const;
    QString addingBack() const { return addingBack_.value_or(QString()); }

    /// Asks again which wallets were removed (after a removal, say).
    Q_INVOKABLE void findRemoved();
    Q_INVOKABLE void addBack(const QString& id);
    Q_INVOKABLE void openFolder(const QString& path);

  signals:
    void changed();
    void notice(const QString& tone, const QString& title, const QString& text);

  private:
    QString errorOf(const DeskError& e) const;
    QCoro::Task<void> runFind();
    QCoro::Task<void> runAddBack(WalletEntry entry);
    QCoro::Task<void> runOpen(QString path);

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection stateWatch_;
    std::vector<WalletEntry> removed_;
    std::optional<QString> addingBack_;
};

}  // namespace korvo::app::desk
