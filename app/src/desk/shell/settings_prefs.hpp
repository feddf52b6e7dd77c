#pragma once
// The settings pages' remembered choices as far as the shell reads them,
// and the jump into the settings page that holds a service: the target is
// kept (with a counter, so the same jump twice still moves the page) and
// the page is opened.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

#include "desk_nav.hpp"

namespace korvo::app::desk {

enum class SettingsJump { node, tor, murabox, http, experimental, confirmations };
QString settingsJumpName(SettingsJump j);
std::optional<SettingsJump> settingsJumpOf(const QString& name);
/// The page that holds the target.
DeskRoute settingsJumpRoute(SettingsJump j);

struct SettingsPrefs {
    /// The built-in node is the chosen node.
    bool builtin{false};
    /// The node typed in the node settings.
    std::optional<QString> typedNode;
    /// Addresses the user marked as own nodes.
    QSet<QString> mineNodes;
    /// The wallet label shown when no open wallet id is known.
    std::optional<QString> walletLabel;
    std::optional<SettingsJump> jump;
    int jumpCount{0};
    bool operator==(const SettingsPrefs&) const = default;
};

class SettingsPrefsController : public QObject {
    Q_OBJECT
  public:
    /// The controller made last is the one the settings pages find.
    explicit SettingsPrefsController(DeskNav* nav, QObject* parent = nullptr);
    /// The preferences of this run; none before the shell made them.
    static SettingsPrefsController* installed();
    const SettingsPrefs& prefs() const { return prefs_; }
    void set(SettingsPrefs prefs);
    /// Keeps the jump, then opens its page.
    void jumpTo(SettingsJump target);

  signals:
    void changed();

  private:
    QPointer<DeskNav> nav_;
    SettingsPrefs prefs_;
};

}  // namespace korvo::app::desk
