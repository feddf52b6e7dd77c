#pragma once
// Settings › Advanced: which optional parts of the wallet are shown, the
// network mode, node failover, the minimum confirmations and the
// experimental features. Every switch saves the desktop settings at once;
// the confirmations go through the run's minimum-confirmations setting and
// come back to the old count (with a notice) when the wallet refuses.
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include "desk_controller.hpp"
#include "desk_min_confirmations.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

using platform::AdvancedFeature;
using platform::AdvancedPrefs;
using platform::NetworkMode;

/// A feature's name for the user.
QString advancedFeatureLabel(const AppLocalizations& l, AdvancedFeature f);
/// A network mode's name for the user.
QString networkModeLabel(const AppLocalizations& l, NetworkMode m);
/// The stored names ("outputs", "torOnly") back to the values; none for another name.
std::optional<AdvancedFeature> advancedFeatureOf(const QString& name);
std::optional<NetworkMode> networkModeOf(const QString& name);

/// What the confirmations row shows for a count.
struct ConfirmationsView {
    int count{6};
    /// The neutral badge at 6; the reset button at any other count.
    bool atDefault{true};
    /// The note on less protection, from 5 down.
    bool low{false};
    bool operator==(const ConfirmationsView&) const = default;
};
ConfirmationsView confirmationsView(std::optional<int> setting, std::optional<std::int64_t> balanceCount);

class SettingsAdvancedModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// The shown parts switched on; "Hide everything again" only when above 0.
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    /// { feature, name, hint, on } per "Shows more" row.
    Q_PROPERTY(QVariantList shows READ shows NOTIFY changed)
    /// { mode, name, text, selected, enabled, note } per network mode.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY changed)
    /// "torOnly" or "offline" when the mode has its warning line.
    Q_PROPERTY(QString modeNote READ modeNote NOTIFY changed)
    Q_PROPERTY(bool failover READ failover NOTIFY changed)
    Q_PROPERTY(int confirmations READ confirmations NOTIFY changed)
    Q_PROPERTY(bool confirmationsDefault READ confirmationsDefault NOTIFY changed)
    Q_PROPERTY(bool confirmationsLow READ confirmationsLow NOTIFY changed)
    /// { feature, name, hint, on } per experimental row.
    Q_PROPERTY(QVariantList experimental READ experimental NOTIFY changed)
  public:
    static constexpr int kDefaultConfirmations = 6;
    static constexpr int kMinConfirmations = 1;
    static constexpr int kMaxConfirmations = 30;

    explicit SettingsAdvancedModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    /// For tests: a setting of their own in place of the run's.
    void setMinConfirmations(DeskMinConfirmationsSetting* setting);

    int shownCount() const;
    QVariantList shows() const;
    QVariantList modes() const;
    QString modeNote() const;
    bool failover() const { return prefs().nodeFailover(); }
    int confirmations() const { return confirmationsNow().count; }
    bool confirmationsDefault() const { return confirmationsNow().atDefault; }
    bool confirmationsLow() const { return confirmationsNow().low; }
    QVariantList experimental() const;

    Q_INVOKABLE void setShown(const QString& feature, bool on);
    Q_INVOKABLE void hideEverything();
    Q_INVOKABLE void setMode(const QString& mode);
    Q_INVOKABLE void setFailover(bool on);
    Q_INVOKABLE void setExperimental(const QString& feature, bool on);
    /// Nothing for the count shown; else the setting, with a notice when it fails.
    Q_INVOKABLE void setConfirmations(int count);

  signals:
    void changed();
    /// A failed change: its title and the error's text.
    void failed(const QString& title, const QString& text);

  private:
    AdvancedPrefs prefs() const;
    ConfirmationsView confirmationsNow() const;
    void save(AdvancedPrefs next);
    QCoro::Task<void> applyConfirmations(int count);
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    QPointer<DeskMinConfirmationsSetting> setting_;
    /// Made by the page when the run has none.
    std::unique_ptr<DeskMinConfirmationsSetting> own_;
    QMetaObject::Connection stateWatch_, textsWatch_, settingWatch_;
};

}  // namespace korvo::app::desk
