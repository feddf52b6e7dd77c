#pragma once
// Settings › Help: the help topics of the help language in their sections,
// searched as the user types with the words marked in every text, the places
// the texts name drawn as links, and the help language of its own. The page
// opens at its top, with a search (a text argument), or at a topic, a block
// of it or a section (a HelpAt argument). A topic's open state is kept by
// its key, so a rebuild keeps what the user opened and a new search starts
// afresh.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

#include "desk_controller.hpp"
#include "help_content.hpp"
#include "help_places.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::help {

/// "Show the tour again": starts the window's guided tour from its first
/// step. Set at start where the window has a tour; without it the page
/// shows no such button.
void setHelpTourStart(std::function<void()> start);

class SettingsHelpModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskNav* nav READ nav WRITE setNav NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    /// The theme's colours the marks use: highlight, strong, accent.
    Q_PROPERTY(QVariantMap colors READ colors WRITE setColors NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString resultLine READ resultLine NOTIFY changed)
    /// Browsing: { id, title, lede, art, count, topics } per section with shown topics.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    /// Browsing: { id, title } per section, for the chips.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    /// Searching: one topic per result, in rank order.
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    /// { value, label } per help language.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(int confirmations READ confirmations NOTIFY changed)
    /// Where the page scrolls after its first frame: a section id, then the target block or topic.
    Q_PROPERTY(QString startSection READ startSection NOTIFY changed)
    Q_PROPERTY(bool startAnchor READ startAnchor NOTIFY changed)
    Q_PROPERTY(bool startTopic READ startTopic NOTIFY changed)
    /// A page opened at a place scrolls without animation.
    Q_PROPERTY(bool instant READ instant NOTIFY changed)
    /// The window has a guided tour the page can start again.
    Q_PROPERTY(bool tourShown READ tourShown CONSTANT)
    /// The support address of the application's configuration ("support.email"); empty when it gives none.
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    /// The maker's donation address, which the donation bar copies; empty
    /// (and the bar not shown) when the configuration gives none.
    Q_PROPERTY(QString donationAddress READ donationAddress NOTIFY changed)
  public:
    explicit SettingsHelpModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    DeskNav* nav() const { return nav_; }
    void setNav(DeskNav* nav) {
        if (nav_ == nav) return;
        nav_ = nav;
        emit changed();
    }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QVariant arg() const { return arg_; }
    void setArg(const QVariant& arg);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QVariantMap colors() const { return colors_; }
    void setColors(const QVariantMap& colors);
    /// Which pages exist (the shell's screen table unless a test gives its own).
    void setBuilt(std::function<bool(DeskRoute)> built);
    /// The locales the system prefers (QLocale's unless a test gives its own).
    void setSystemLocales(QStringList locales);

    bool searching() const { return !words_.isEmpty(); }
    QString resultLine() const { return resultLine_; }
    QVariantList sections() const { return sections_; }
    QVariantList chips() const { return chips_; }
    QVariantList results() const { return results_; }
    QString language() const { return language_; }
    QVariantList languages() const;
    int confirmations() const;
    QString startSection() const;
    bool startAnchor() const;
    bool startTopic() const;
    bool instant() const { return at().has_value(); }

    /// The shown topics of the help language, for tests.
    const std::vector<HelpTopic>& shownTopics() const { return topics_; }
    /// Whether the user opened the topic view of that key (false when untouched).
    Q_INVOKABLE bool isOpen(const QString& key) const { return open_.value(key); }
    /// The user opened or closed a topic view.
    Q_INVOKABLE void setOpen(const QString& key, bool open) { open_.insert(key, open); }
    /// A place link was pressed (its href as the page made it).
    Q_INVOKABLE void openLink(const QString& href);
    Q_INVOKABLE void openPlace(const QString& path);
    /// A block's text while the pointer is over the link `href`: that link's
    /// underline drawn in the link's full colour instead of its faint one.
    Q_INVOKABLE QString hovered(const QString& html, const QString& href) const;
    /// Stores the help language; the interface language's code clears it.
    Q_INVOKABLE void setHelpLanguage(const QString& code);
    Q_INVOKABLE void clear() { setQuery(QString()); }
    bool tourShown() const;
    /// The tour reset and opened from its first step.
    Q_INVOKABLE void startTour();
    QString supportEmail() const;
    QString donationAddress() const;

  signals:
    void changed();

  private:
    std::optional<HelpAt> at() const { return HelpAt::of(arg_); }
    bool built(DeskRoute route) const;
    platform::AdvancedPrefs prefs() const;
    bool pairingShown() const;
    /// Builds everything again when what it is built from changed.
    void refresh();
    void rebuild();
    QVariantMap topicView(const HelpTopic& topic, bool first, const QString& key, bool openAtStart, bool target);
    QString marked(const QString& text) const;
    QString rich(const QString& text, QVariantList& links) const;
    bool openAtStart(const HelpTopic& topic, int position) const;

    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection stateWatch_, textsWatch_;
    QVariant arg_;
    bool argSeen_{false};
    QString query_;
    QVariantMap colors_;
    std::function<bool(DeskRoute)> built_;
    std::optional<QStringList> systemLocales_;
    QString signature_;

    QStringList words_;
    QString language_{QStringLiteral("en")};
    std::vector<HelpTopic> topics_;
    QVariantList sections_, chips_, results_;
    QString resultLine_;
    QHash<QString, bool> open_;
};

}  // namespace korvo::app::desk::help
