#pragma once
// The desktop's light or dark preference, which the "system" theme follows:
// read from the desktop settings portal ("org.freedesktop.appearance",
// "color-scheme") and followed while it changes. Without a portal the
// preference stays unknown.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include "settings_appearance.hpp"

namespace korvo::app::desk {

class DesktopSchemeWatch : public QObject {
    Q_OBJECT
  public:
    /// Asks the session bus's portal once and listens for its changes.
    explicit DesktopSchemeWatch(QObject* parent = nullptr);
    DesktopScheme scheme() const { return scheme_; }

  signals:
    void changed();

  private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void ask(QDBusConnection bus);
    void take(DesktopScheme scheme);
    DesktopScheme scheme_{DesktopScheme::unknown};
};

}  // namespace korvo::app::desk
