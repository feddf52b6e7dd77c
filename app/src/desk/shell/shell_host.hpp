#pragma once
// What QML's shell sees of its C++: the singleton `DeskHost` of module
// "Korvo.ShellHost" with the lock path, the auto-lock, the close guard, the
// window, the title bar's and sidebar's views, the window's toasts and the
// settings notices to show.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

#include "auto_lock.hpp"
#include "close_guard.hpp"
#include "desk_window.hpp"
#include "keyring_check.hpp"
#include "screen_table.hpp"
#include "shell_lock.hpp"
#include "shell_reactions.hpp"
#include "shell_views.hpp"
#include "toast_queue.hpp"

namespace korvo::app::desk {

inline constexpr const char* kShellHostUri = "Korvo.ShellHost";

/// "26.10.24 (abc1234)": the release and the short source revision, fixed at build time.
QString deskVersion();

class DeskShellHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskShellLock* lock READ lock CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskAutoLock* autoLock READ autoLock CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskCloseGuard* closeGuard READ closeGuard CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskWindow* window READ window NOTIFY windowChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool demo READ demo CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(korvo::app::desk::DeskShellViews* views READ views CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskShellReactions* reactions READ reactions NOTIFY reactionsChanged)
    /// The window's toasts, one after another.
    Q_PROPERTY(korvo::app::desk::DeskToasts* toasts READ toasts CONSTANT)
  public:
    DeskShellHost(DeskShellLock* lock, DeskAutoLock* autoLock, DeskCloseGuard* closeGuard, bool demo,
                  QObject* parent = nullptr);

    DeskShellLock* lock() const { return lock_; }
    DeskAutoLock* autoLock() const { return autoLock_; }
    DeskCloseGuard* closeGuard() const { return closeGuard_; }
    DeskWindow* window() const { return window_; }
    DeskShellViews* views() const { return views_.get(); }
    DeskToasts* toasts() const { return toasts_.get(); }
    void setWindow(DeskWindow* window);
    DeskShellReactions* reactions() const { return reactions_; }
    void setReactions(DeskShellReactions* reactions);
    QString version() const { return deskVersion(); }
    bool demo() const { return demo_; }
    QString title() const { return title_; }
    /// The window title the shell computed (tests and the probe read it).
    Q_INVOKABLE void setTitle(const QString& title);
    /// The screen file of a route by name, empty when this program lacks it.
    Q_INVOKABLE QString screenUrl(const QString& route) const;
    /// The "?" key: the shortcuts list opens (unless a dialog is open).
    Q_INVOKABLE void showDeskShortcuts() { emit showShortcuts(); }
    /// The now slot's "Report a problem": the report dialog when one is
    /// set, else the help page that holds the report.
    Q_INVOKABLE void reportProblem();
    void setReportDialog(std::function<void()> open) { reportDialog_ = std::move(open); }
    /// The ready dialog's restart: installs the download and quits.
    Q_INVOKABLE void restartToUpdate() {
        if (restart_) restart_();
    }
    void setRestart(std::function<void()> restart) { restart_ = std::move(restart); }

  signals:
    void windowChanged();
    void reactionsChanged();
    void titleChanged();
    /// A settings-file notice to show: tone "risk" or "warn", its text.
    void settingsNotice(const QString& tone, const QString& text);
    void showShortcuts();
    /// A downloaded update is ready: the restart is offered.
    void updateReady();

  private:
    QPointer<DeskShellLock> lock_;
    QPointer<DeskAutoLock> autoLock_;
    QPointer<DeskCloseGuard> closeGuard_;
    QPointer<DeskWindow> window_;
    QPointer<DeskShellReactions> reactions_;
    bool demo_{false};
    QString title_;
    std::unique_ptr<DeskShellViews> views_;
    std::unique_ptr<DeskToasts> toasts_;
    std::function<void()> reportDialog_;
    std::function<void()> restart_;
};

/// Screens that are handed a recovery phrase (restore, password reset, new
/// wallet, the phrase page): once the window moves on, no place kept in the
/// history holds their argument any more.
void keepPhrasesOutOfHistory(DeskNav* nav);

/// Registers `host` as the singleton `DeskHost` with the types it names.
void registerShellHostQml(DeskShellHost* host);
/// Registers the keyring screen's `KeyringHost` as the singleton `Keyring`.
void registerKeyringQml(KeyringHost* host);

}  // namespace korvo::app::desk
