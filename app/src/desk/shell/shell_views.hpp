#pragma once
// What the title bar and the sidebar show beyond the page: the wallet chip
// and its menu, the connection status cluster built from the service rail,
// the build label, and the now slot. The rules are plain functions; the
// `DeskShellViews` object keeps them current for QML.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "build_info.hpp"
#include "desk_state.hpp"
#include "desk_tour.hpp"
#include "l10n/app_localizations.h"
#include "now_slot.hpp"
#include "service_rail.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

class DeskController;
class DeskShellLock;

/// The chip's name: the remembered label while no open wallet id is known, else the open wallet's name.
QString chipName(const std::optional<WalletAccount>& account, const std::optional<QString>& walletLabel);

struct ChipRow {
    QString id;
    QString label;
    bool current{false};
    bool operator==(const ChipRow&) const = default;
};
/// The wallet menu's rows; with an empty list one row of the open wallet.
std::vector<ChipRow> chipRows(const DeskState& state, const std::optional<QString>& walletLabel);

/// "Node Synced": the name, a space and the status.
QString statusShortLine(const RailItem& item);
/// "Node: Synced", with the turn-on hint for a service that is off.
QString statusLongLine(const AppLocalizations& l, const RailItem& item);
/// The cluster button's label: "Connection status: " and the short lines.
QString statusClusterLabel(const AppLocalizations& l, const std::vector<RailItem>& items);
/// The cluster's tooltip: the long lines, one a line.
QString statusClusterTip(const AppLocalizations& l, const std::vector<RailItem>& items);

/// The width of the three window buttons with their gaps, each term scaled and rounded.
int windowControlsWidth(double scale);

class DeskShellViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString chipName READ chipNameValue NOTIFY changed)
    /// id, label, current.
    Q_PROPERTY(QVariantList chipRows READ chipRowsValue NOTIFY changed)
    Q_PROPERTY(int walletCount READ walletCount NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusTip READ statusTip NOTIFY changed)
    /// icon, state, longLine, name, status, line, mono, showLine, jump.
    Q_PROPERTY(QVariantList statusItems READ statusItems NOTIFY changed)
    Q_PROPERTY(QString buildLabel READ buildLabel CONSTANT)
    /// The build label's separator and the mark of a cluster without services.
    Q_PROPERTY(QString buildSeparator READ buildSeparator CONSTANT)
    Q_PROPERTY(QString emptyMark READ emptyMark CONSTANT)
    Q_PROPERTY(QString buildTip READ buildTip NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskRail* rail READ rail CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskNowSlot* now READ now CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskTourController* tour READ tour CONSTANT)
  public:
    DeskShellViews(DeskController* controller, DeskNav* nav, DeskShellLock* lock, std::shared_ptr<DeskSending> sending,
                   DeskClockPtr clock, QObject* parent = nullptr);
    ~DeskShellViews() override;

    /// The texts of the window's language.
    Q_INVOKABLE void setTexts(AppLocalizations* texts);
    SettingsPrefsController* prefs() const { return prefs_.get(); }
    DeskRail* rail() const { return rail_.get(); }
    DeskNowSlot* now() const { return now_.get(); }
    DeskTourController* tour() const { return tour_.get(); }
    void setBuild(BuildFacts facts, std::function<QString()> systemName);

    QString chipNameValue() const;
    QVariantList chipRowsValue() const;
    int walletCount() const;
    QString statusLabel() const;
    QString statusTip() const;
    QVariantList statusItems() const;
    QString buildLabel() const { return deskBuildLabel(build_); }
    static QString buildSeparator() { return QStringLiteral(" · "); }
    static QString emptyMark() { return QStringLiteral("–"); }
    QString buildTip() const;
    Q_INVOKABLE QString buildInfo() const;
    Q_INVOKABLE int controlsWidth(double scale) const { return windowControlsWidth(scale); }

    /// A row of the wallet menu: the current wallet does nothing; another
    /// locks and opens the unlock page with that wallet picked.
    Q_INVOKABLE void chooseWallet(const QString& id);
    /// A row of the status menu: every dialog closes, then the settings page of the service opens.
    Q_INVOKABLE void openStatus(const QString& jump);
    /// A menu entry outside the page: every dialog closes, then the page of that route opens.
    Q_INVOKABLE void go(const QString& route);
    void go(DeskRoute route);
    /// Puts the build information on the clipboard.
    Q_INVOKABLE void copyBuildInfo();

  signals:
    void changed();
    /// Every dialog closes (the page is about to move).
    void closeOverlays();
    /// The build information went to the clipboard.
    void buildCopied(const QString& title, const QString& text);

  private:
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<DeskShellLock> lock_;
    QPointer<AppLocalizations> texts_;
    std::unique_ptr<SettingsPrefsController> prefs_;
    std::unique_ptr<DeskRail> rail_;
    std::unique_ptr<DeskNowSlot> now_;
    std::unique_ptr<DeskTourController> tour_;
    BuildFacts build_;
    std::function<QString()> systemName_;
    mutable std::optional<QString> system_;
};

}  // namespace korvo::app::desk
