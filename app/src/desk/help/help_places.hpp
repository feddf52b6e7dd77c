#pragma once
// Places of the application as help texts name them, by their English path
// ("Settings › Privacy › Tor"): the page (and argument) or the settings
// section each path opens, whether it is drawn as a link (its page exists
// and its feature is on) and opening it. Also the argument that opens the
// help page at a topic, a block of it or a section.
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "desk_nav.hpp"
#include "prefs/advanced_prefs.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk::help {

struct HelpPlace {
    QVariant arg;
    std::optional<SettingsJump> jump;
    DeskRoute route{DeskRoute::overview};
};

/// The place of a path; pieces are trimmed and joined with " › " first, and
/// the lookup is exact and case-sensitive.
std::optional<HelpPlace> deskHelpPlace(const QString& path);
/// The feature a place's page needs, if any.
std::optional<platform::AdvancedFeature> helpPlaceFeature(const HelpPlace& place);
/// Whether a path is drawn as a link: it names a place whose page is built
/// (`built` of its route) and whose feature is on.
bool deskHelpPlaceShown(const platform::AdvancedPrefs& prefs, const QString& path,
                        const std::function<bool(DeskRoute)>& built);
/// Opens the place: a settings jump through the preferences, else the route
/// with its argument; nothing for an unknown path.
void openDeskHelpPlace(DeskNav& nav, SettingsPrefsController* prefs, const QString& path);

/// Where the help page opens: a topic (and a block of it by anchor), or the
/// index-th topic of a section.
struct HelpAt {
    int index{-1};
    QString section;
    QString topic;
    QString anchor;
    bool operator==(const HelpAt&) const = default;
    /// The page argument's form: a map of the four fields.
    QVariantMap toMap() const;
    /// A map (or a script object) with at least one of the fields; none for
    /// any other argument.
    static std::optional<HelpAt> of(const QVariant& arg);
};

}  // namespace korvo::app::desk::help
