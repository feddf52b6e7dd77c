/*
 * Maps routes to names, shell membership and sidebar sections through one table, and moves the
 * window through places with two stacks. current_ is the place shown, the last entry of back_ is
 * the one before it and the last entry of forward_ the next one; go() clears forward_, while
 * back() and forward() carry places across. changed() is emitted after the members are updated, so
 * its listeners read the new place. The overloads taking names translate them and call the ones
 * taking a DeskRoute.
 */
#include "desk_nav.hpp"

#include <algorithm>

namespace korvo::app::desk {
namespace {

struct RouteInfo {
    std::string_view name;
    bool shell;
    DeskSection section;
};

using S = DeskSection;
// A row is found by the numeric value of its DeskRoute, so the rows must stand in enum order, and
// a new route needs a row at the same position and a higher kDeskRouteCount. A row too few would
// compile and leave an empty name at the end of the table.
constexpr std::array<RouteInfo, kDeskRouteCount> kRoutes{{
    {"welcome", false, S::none},
    {"create", false, S::none},
    {"restore", false, S::none},
    {"setup", false, S::none},
    {"unlock", false, S::none},
    {"importWallets", false, S::none},
    {"resetPassword", false, S::none},
    {"overview", true, S::overview},
    {"activity", true, S::activity},
    {"send", true, S::send},
    {"receive", true, S::receive},
    {"importTx", true, S::receive},
    {"finalize", true, S::receive},
    {"invoices", true, S::invoices},
    {"invoiceIssue", true, S::invoices},
    {"invoiceReview", true, S::invoices},
    {"outputs", true, S::outputs},
    {"contacts", true, S::contacts},
    {"pair", true, S::contacts},
    {"pairPending", true, S::contacts},
    {"settingsNode", true, S::settings},
    {"settingsReceiving", true, S::settings},
    {"settingsPrivacy", true, S::settings},
    {"settingsInvoices", true, S::settings},
    {"settingsAppearance", true, S::settings},
    {"settingsAccount", true, S::settings},
    {"settingsDevices", true, S::settings},
    {"settingsWallets", true, S::settings},
    {"settingsPhrase", true, S::settings},
    {"settingsRescan", true, S::settings},
    {"settingsAdvanced", true, S::settings},
    {"settingsAbout", true, S::settings},
    {"settingsHelp", true, S::settings},
}};

const RouteInfo& info(DeskRoute r) { return kRoutes[static_cast<std::size_t>(r)]; }

// Two absent arguments are equal; an absent and a present one are not, even if the present one
// holds an empty string.
bool sameArg(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    return a == b;
}

}  // namespace

QString deskRouteName(DeskRoute route) {
    auto n = info(route).name;
    return QString::fromLatin1(n.data(), qsizetype(n.size()));
}

std::optional<DeskRoute> deskRouteOf(const QString& name) {
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        auto n = kRoutes[i].name;
        if (name == QLatin1String(n.data(), qsizetype(n.size()))) return static_cast<DeskRoute>(i);
    }
    return std::nullopt;
}

DeskRoute deskRouteNamed(const QString& name) { return deskRouteOf(name).value_or(DeskRoute::unlock); }

bool deskRouteIsShell(DeskRoute route) { return info(route).shell; }
DeskSection deskRouteSection(DeskRoute route) { return info(route).section; }

QString deskSectionName(DeskSection section) {
    switch (section) {
        case S::none: return {};
        case S::overview: return QStringLiteral("overview");
        case S::activity: return QStringLiteral("activity");
        case S::send: return QStringLiteral("send");
        case S::receive: return QStringLiteral("receive");
        case S::invoices: return QStringLiteral("invoices");
        case S::outputs: return QStringLiteral("outputs");
        case S::contacts: return QStringLiteral("contacts");
        case S::settings: return QStringLiteral("settings");
    }
    // Reached only by a value outside the enum; with no default label above, the compiler can warn
    // of a section left out.
    return {};
}

DeskNav::DeskNav(DeskRoute start, QObject* parent) : QObject(parent), current_{start, {}} {}

void DeskNav::go(DeskRoute route, QVariant arg) {
    if (route == current_.route && sameArg(arg, current_.arg)) return;
    // Makes room before the push: with 50 places kept the oldest goes, so the list is 50 long
    // again afterwards.
    if (back_.size() > kBackLimit - 1) back_.pop_front();
    back_.push_back(std::move(current_));
    forward_.clear();
    current_ = DeskLocation{route, std::move(arg)};
    emit changed();
}

void DeskNav::reset(DeskRoute route, QVariant arg) {
    back_.clear();
    forward_.clear();
    current_ = DeskLocation{route, std::move(arg)};
    emit changed();
}

void DeskNav::forgetArgsOn(std::initializer_list<DeskRoute> routes) {
    auto on = [&](DeskRoute r) { return std::find(routes.begin(), routes.end(), r) != routes.end(); };
    bool touched = false;
    for (auto* list : {&back_, &forward_})
        for (auto& l : *list)
            if (l.arg.isValid() && on(l.route)) {
                l.arg = QVariant();
                touched = true;
            }
    if (touched) emit changed();
}

void DeskNav::back() {
    if (!back_.empty()) {
        forward_.push_back(std::move(current_));
        current_ = std::move(back_.back());
        back_.pop_back();
    } else if (deskRouteIsShell(current_.route) && current_.route != DeskRoute::overview) {
        // Without history a shell page still leads to the overview: from settingsNode after a
        // reset, back() shows overview and forward() returns to settingsNode. The overview itself
        // and the bare screens stay put.
        forward_.push_back(std::move(current_));
        current_ = DeskLocation{DeskRoute::overview, {}};
    } else {
        return;
    }
    emit changed();
}

void DeskNav::forward() {
    if (forward_.empty()) return;
    back_.push_back(std::move(current_));
    current_ = std::move(forward_.back());
    forward_.pop_back();
    emit changed();
}

void DeskNav::go(const QString& route, const QVariant& arg) { go(deskRouteNamed(route), arg); }
void DeskNav::reset(const QString& route, const QVariant& arg) { reset(deskRouteNamed(route), arg); }

}  // namespace korvo::app::desk
