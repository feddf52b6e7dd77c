#pragma once
// Settings › Appearance: theme, interface scale, language and hidden
// amounts, each saved the moment it is chosen; and the rule by which the
// window's theme follows the choice and the desktop's colour scheme.
#include <QObject>
#include <QPointer>
#include <QString>

#include "desk_controller.hpp"

namespace korvo::app::desk {

/// The colour scheme the desktop asks applications for.
enum class DesktopScheme { unknown, dark, light };
/// Whether the window is dark: "system" follows the desktop (dark when the
/// desktop states no preference, the application's own look), the others force one.
bool themeIsDark(ThemeChoice choice, DesktopScheme desktop);
/// The desktop's scheme as the settings portal's "color-scheme" value gives it (1 dark, 2 light).
DesktopScheme desktopSchemeOfPortal(uint value);

class SettingsAppearanceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    /// "system", "dark" or "light".
    Q_PROPERTY(QString theme READ theme NOTIFY changed)
    Q_PROPERTY(int scale READ scale NOTIFY changed)
    /// The language code, empty for the system's language.
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(bool hideAmounts READ hideAmounts NOTIFY changed)
  public:
    using QObject::QObject;
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QString theme() const;
    int scale() const;
    QString language() const;
    bool hideAmounts() const;

    Q_INVOKABLE void pickTheme(const QString& name);
    Q_INVOKABLE void pickScale(int percent);
    /// The empty text follows the system's language again.
    Q_INVOKABLE void pickLanguage(const QString& code);
    Q_INVOKABLE void setHidden(bool on);

  signals:
    void changed();

  private:
    void save(DeskSettings next);
    QPointer<DeskController> controller_;
    QMetaObject::Connection stateWatch_;
};

}  // namespace korvo::app::desk
