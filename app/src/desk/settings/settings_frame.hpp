#pragma once
// The frame every settings page stands in: the sub-navigation between the
// settings pages (with separators between groups), the item a route
// selects, and the width classes of the pages' content.
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "l10n/app_localizations.h"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

enum class SettingsWidth { form, wide };

struct SettingsNavItem {
    DeskRoute route{DeskRoute::settingsNode};
    QString label;
    QString icon;
    bool operator==(const SettingsNavItem&) const = default;
};

/// Whether the program holds a route's page.
using SettingsPageBuilt = std::function<bool(DeskRoute)>;
/// The pages the sub-navigation offers in this run: the application sets its
/// screen files (`deskScreenBuilt`) at start; unset, every page is offered (a
/// test program holds only some areas' screens).
void setSettingsProgramPages(SettingsPageBuilt built);
/// Whether this run's program holds the page (every page while none was set).
bool settingsPageOffered(DeskRoute page);

/// The sub-navigation in its order; none stands for a separator. The
/// invoices page is listed only while invoices are shown; with `built`,
/// only the pages it holds, without a separator at either end or two in a row.
std::vector<std::optional<SettingsNavItem>> settingsNavItems(const AppLocalizations& l, bool invoices,
                                                             const SettingsPageBuilt& built = {});
/// The item a page selects: the devices page belongs to "This wallet".
DeskRoute settingsNavSelected(DeskRoute page);

/// The frame's items for QML, in the catalogue's words.
class SettingsFrameModel : public QObject {
    Q_OBJECT
    /// { route, label, icon } per item, {} for a separator.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    /// Whether the invoices page is listed: from the controller's state when one is given.
    Q_PROPERTY(bool invoices READ invoices WRITE setInvoices NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
  public:
    using QObject::QObject;
    QVariantList items() const;
    bool invoices() const { return invoices_; }
    void setInvoices(bool on);
    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    /// The route name of the item `page` selects.
    Q_INVOKABLE QString selected(const QString& page) const;
    /// For tests: which pages count as built (the run's, `setSettingsProgramPages`, by default).
    void setBuilt(SettingsPageBuilt built);

  signals:
    void changed();

  private:
    void follow();
    bool invoices_{false};
    SettingsPageBuilt built_;
    QPointer<DeskController> controller_;
    QMetaObject::Connection stateWatch_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection textsWatch_;
};

/// What a section of a settings page needs to answer a settings jump: the
/// jump arrives (the page opens, or the jump names a section of the page
/// already open) and the first shown section with that target takes it. The
/// number handled last is shared by every section of the run and only grows,
/// so each jump is taken once: returning to a page does not replay it.
/// Puts a link's text on the clipboard for the pages that offer links to
/// copy. The caller makes the second attempt 150 ms after a refused first
/// one; each refusal is logged.
class SettingsLinkCopier : public QObject {
    Q_OBJECT
  public:
    using Put = std::function<bool(const QString& text)>;
    explicit SettingsLinkCopier(QObject* parent = nullptr);
    /// Attempt `attempt` (1 or 2): true when the clipboard took the text.
    Q_INVOKABLE bool copy(const QString& text, int attempt);
    /// For tests: a clipboard of their own.
    void setPut(Put put) { put_ = std::move(put); }

  private:
    Put put_;
};

class SettingsJumpWatch : public QObject {
    Q_OBJECT
    /// The target's name ("tor", "confirmations", ...).
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
  public:
    explicit SettingsJumpWatch(QObject* parent = nullptr);
    QString section() const { return section_ ? settingsJumpName(*section_) : QString(); }
    void setSection(const QString& name);
    /// For tests: preferences of their own in place of the run's.
    void setPrefs(SettingsPrefsController* prefs);
    /// True once per jump for this section: the caller scrolls, focuses and outlines.
    Q_INVOKABLE bool take();
    /// The number handled last in this run.
    static int lastHandled();

  signals:
    void sectionChanged();
    /// A new jump was recorded; the section looks at it after the next frame.
    void jumped();

  private:
    QPointer<SettingsPrefsController> prefs_;
    QMetaObject::Connection watch_;
    std::optional<SettingsJump> section_;
    int seen_{0};
};

}  // namespace korvo::app::desk
