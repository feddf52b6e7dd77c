#pragma once
// Settings › About: which version runs (the application, its wallet core and
// the node), the community and support links of the settings, the update
// check when this installation has update manifests, and the licences of the
// software inside the wallet with the page of all licence texts. Every link
// target comes from the settings; a build without them shows no such row.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "build_info.hpp"
#include "desk_controller.hpp"
#include "desk_update.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// What the About page reads and acts through; start-up sets the
/// application's, tests their own.
struct AboutServices {
    /// The update notifier; none: this installation has no update check.
    QPointer<DeskUpdateController> updates;
    /// The update notice's action (download, restart, open the release page).
    std::function<void()> act;
    /// Opens a link in the browser or mail program; false when nothing opened.
    std::function<bool(const QUrl&)> openUrl;
    /// A text setting ("links.community", "support.email", ...); empty when unset.
    std::function<QString(const QString& key)> setting;
    /// The running build: its version, the wallet core's and the revision.
    std::function<BuildFacts()> build;
    std::function<QDateTime()> now;
    /// Where Tor's source can be had; empty when unknown.
    std::function<QString()> torSourceNote;
    /// The registered licence texts: package names and their texts.
    std::function<QStringList()> licencePackages;
    std::function<QString(const QString& package)> licenceText;
};

/// The settings, the system's opener, the registered licences; no updates.
AboutServices defaultAboutServices();
/// Start-up gives the run's update notifier and its action here.
void setAboutServices(AboutServices services);
const AboutServices& aboutServices();

/// "just now", "12 min ago", "5 h ago", "3 d ago" for a duration in microseconds.
QString aboutAgo(const AppLocalizations& l, qint64 micros);

/// The update row of the About page in one state.
struct AboutUpdateRow {
    QString title;
    QString detail;
    bool checkBusy{false};
    bool checkEnabled{false};
    /// The check button stands beside the action button.
    bool checkShown{true};
    bool actShown{false};
    QString actLabel;
    bool actEnabled{false};
    bool actBusy{false};
    /// The action opens a page in the browser.
    bool actOpensPage{false};
    bool operator==(const AboutUpdateRow&) const = default;
};
/// `blocked` is the reason the network is blocked, none while it is not.
AboutUpdateRow aboutUpdateRow(const AppLocalizations& l, const DeskUpdateState& state, const QDateTime& now,
                              const std::optional<QString>& blocked);

/// One link row: { label, shown, target, copy }.
struct AboutLink {
    QString label;
    QString shown;
    QString target;
    QString copy;
    bool operator==(const AboutLink&) const = default;
};
/// The community rows of the settings: community, website, support address.
std::vector<AboutLink> aboutCommunityLinks(const AppLocalizations& l,
                                           const std::function<QString(const QString&)>& setting);
/// The application's own licence, the toolkit's, the core's, Tor's, the fonts' and the flags'.
QStringList aboutLicenceLines(const AppLocalizations& l);

class SettingsAboutModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString node READ node NOTIFY changed)
    /// { label, shown, target, copy } per row.
    Q_PROPERTY(QVariantList community READ community NOTIFY changed)
    Q_PROPERTY(bool updatesShown READ updatesShown NOTIFY changed)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
    Q_PROPERTY(QString updateDetail READ updateDetail NOTIFY changed)
    Q_PROPERTY(bool checkBusy READ checkBusy NOTIFY changed)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
    Q_PROPERTY(bool checkShown READ checkShown NOTIFY changed)
    Q_PROPERTY(bool actShown READ actShown NOTIFY changed)
    Q_PROPERTY(QString actLabel READ actLabel NOTIFY changed)
    Q_PROPERTY(bool actEnabled READ actEnabled NOTIFY changed)
    Q_PROPERTY(bool actBusy READ actBusy NOTIFY changed)
    Q_PROPERTY(bool actOpensPage READ actOpensPage NOTIFY changed)
    /// The release page's row; an empty map when the setting is empty.
    Q_PROPERTY(QVariantMap releases READ releases NOTIFY changed)
    Q_PROPERTY(QStringList licenceLines READ licenceLines NOTIFY changed)
    Q_PROPERTY(QString torNote READ torNote NOTIFY changed)
    /// The source code's and the privacy policy's rows; empty maps when unset.
    Q_PROPERTY(QVariantMap source READ source NOTIFY changed)
    Q_PROPERTY(QVariantMap privacy READ privacy NOTIFY changed)
    /// { name, text } of every registered licence, for the licence texts page.
    Q_PROPERTY(QVariantList licences READ licences NOTIFY changed)
  public:
    explicit SettingsAboutModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    /// Replaces the services of the process (tests); before the page opens.
    void setServices(AboutServices services);

    QString version() const;
    QString node() const;
    QVariantList community() const;
    bool updatesShown() const;
    QString updateTitle() const { return row().title; }
    QString updateDetail() const { return row().detail; }
    bool checkBusy() const { return row().checkBusy; }
    bool checkEnabled() const { return row().checkEnabled; }
    bool checkShown() const { return row().checkShown; }
    bool actShown() const { return row().actShown; }
    QString actLabel() const { return row().actLabel; }
    bool actEnabled() const { return row().actEnabled; }
    bool actBusy() const { return row().actBusy; }
    bool actOpensPage() const { return row().actOpensPage; }
    QVariantMap releases() const;
    QStringList licenceLines() const { return aboutLicenceLines(l()); }
    QString torNote() const;
    QVariantMap source() const;
    QVariantMap privacy() const;
    QVariantList licences() const;
    AboutUpdateRow row() const;

    /// The page's first frame: checks once when updates are supported and nothing was checked.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void check();
    Q_INVOKABLE void act();
    /// Opens a link row's target; a target that does not open is told by `notOpened`.
    Q_INVOKABLE void open(const QString& target);

  signals:
    void changed();
    void notOpened(const QString& title, const QString& target);

  private:
    const AppLocalizations& l() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    const AboutServices& services() const { return own_ ? *own_ : aboutServices(); }
    QString setting(const QString& key) const;
    void follow();

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    std::optional<AboutServices> own_;
    QMetaObject::Connection stateWatch_;
    QMetaObject::Connection updateWatch_;
    QMetaObject::Connection textsWatch_;
    /// The "Checked … ago" line moves on while the page is shown.
    QTimer tick_;
};

}  // namespace korvo::app::desk
