/*
 * Builds the guided tour's steps and decides when the tour opens. Navigation changes arm a timer
 * on arrival at the overview; when it fires, the saved flag is read and the tour opens if it is
 * still unseen. steps() hands the texts to the overlay and records the routes, which goTo() later
 * uses to turn an index into a page. Opening marks the tour as seen at once, in memory first and
 * then in the store.
 */
#include "desk_tour.hpp"

#include <QProcessEnvironment>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "desk_controller.hpp"
#include "desk_invoices.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {

const QString kTag = QStringLiteral("tour");

// Empty until setDeskTourAuto() is called; a function-local static is created on first use, so the
// order of static initialization doesn't matter.
std::optional<bool>& autoOverride() {
    static std::optional<bool> on;
    return on;
}

}  // namespace

// A route outside any section is identified by its own name, the others by their section's name.
QString TourStep::navId() const {
    const DeskSection section = deskRouteSection(route);
    return QStringLiteral("nav-") + (section == DeskSection::none ? deskRouteName(route) : deskSectionName(section));
}

QString TourStep::subId() const { return sub ? QStringLiteral("subnav-") + deskRouteName(*sub) : QString(); }

// Looked up by name, so the result is empty when there is no such route.
std::optional<DeskRoute> deskInvoicesRoute() { return deskRouteOf(QStringLiteral("invoices")); }

// The order here is the order of the tour, and a step's position is the index goTo() receives.
// There are nine steps with invoices and eight without. Titles and texts are functions, so the
// language is chosen when steps() calls them.
std::vector<TourStep> tourStepsFor(bool withInvoices) {
    using L = const AppLocalizations&;
    std::vector<TourStep> steps;
    steps.push_back({DeskRoute::overview,
                     {QStringLiteral("balance")},
                     [](L l) { return l.deskTourOverviewTitle(); },
                     [](L l) { return l.deskTourOverviewText(); },
                     std::nullopt});
    steps.push_back({DeskRoute::send,
                     {QStringLiteral("send-methods")},
                     [](L l) { return l.deskTourSendTitle(); },
                     [](L l) { return l.deskTourSendText(); },
                     std::nullopt});
    steps.push_back({DeskRoute::receive,
                     {QStringLiteral("receive-murabox"), QStringLiteral("receive-files")},
                     [](L l) { return l.deskTourReceiveTitle(); },
                     [](L l) { return l.deskTourReceiveText(); },
                     std::nullopt});
    // Both conditions count: invoices must be wanted and the route must exist.
    if (const auto invoices = deskInvoicesRoute(); withInvoices && invoices)
        steps.push_back({*invoices,
                         {QStringLiteral("invoices-tabs")},
                         [](L l) { return l.deskTourInvoicesTitle(); },
                         [](L l) { return l.deskTourInvoicesText(); },
                         std::nullopt});
    steps.push_back({DeskRoute::activity,
                     {QStringLiteral("activity-list")},
                     [](L l) { return l.deskTourActivityTitle(); },
                     [](L l) { return l.deskTourActivityText(); },
                     std::nullopt});
    steps.push_back({DeskRoute::contacts,
                     {QStringLiteral("contacts-list")},
                     [](L l) { return l.deskTourContactsTitle(); },
                     [](L l) { return l.deskTourContactsText(); },
                     std::nullopt});
    steps.push_back({DeskRoute::settingsNode,
                     {QStringLiteral("node-server")},
                     [](L l) { return l.deskTourNodeTitle(); },
                     [](L l) { return l.deskTourNodeText(); },
                     DeskRoute::settingsNode});
    steps.push_back({DeskRoute::settingsAdvanced,
                     {QStringLiteral("advanced-top")},
                     [](L l) { return l.deskTourAdvancedTitle(); },
                     [](L l) { return l.deskTourAdvancedText(); },
                     DeskRoute::settingsAdvanced});
    steps.push_back({DeskRoute::settingsHelp,
                     {QStringLiteral("help-top")},
                     [](L l) { return l.deskTourHelpTitle(); },
                     [](L l) { return l.deskTourHelpText(); },
                     DeskRoute::settingsHelp});
    return steps;
}

std::vector<TourStep> deskTourStepsFor(bool invoicesShown) { return tourStepsFor(invoicesShown); }

bool deskTourAuto() {
    // Tested before the environment, which is read once, so an override still takes effect after
    // that reading.
    if (autoOverride()) return *autoOverride();
    // The UI tests drive the window through the probe; a tour would cover it.
    static const bool on = !QProcessEnvironment::systemEnvironment().contains(QStringLiteral("KORVO_UI_PROBE"));
    return on;
}

void setDeskTourAuto(bool on) { autoOverride() = on; }

// ---------------------------------------------------------------- controller

DeskTourController::DeskTourController(DeskController* controller, DeskNav* nav, DeskClockPtr clock, QObject* parent)
    : QObject(parent), controller_(controller), nav_(nav), clock_(std::move(clock)) {
    // The settings read before the first frame are the state's first settings.
    state_.seen = controller_ && controller_->state().settings.tourSeen;
    platform::logDebug(kTag, QStringLiteral("seen=") +
                                 (state_.seen ? QStringLiteral("true") : QStringLiteral("false")) +
                                 QStringLiteral(" at start"));
    if (nav_) {
        connect(nav_, &DeskNav::changed, this, &DeskTourController::followNav);
        // Called once by hand because the page already showing sends no changed() signal.
        followNav();
    }
}

DeskTourController::~DeskTourController() {
    if (timer_ && clock_) clock_->cancel(timer_);
}

// Equal states are dropped, so changed() is emitted only for a real difference.
void DeskTourController::set(DeskTourState next) {
    if (next == state_) return;
    state_ = next;
    emit changed();
}

void DeskTourController::followNav() {
    // Leaving the wallet's pages (a lock, a wallet closed underneath) ends
    // the tour: it never waits on the unlock page for the next wallet.
    if (state_.open && nav_ && !nav_->shell()) close();
    const bool now = nav_ && nav_->current() == DeskRoute::overview;
    // Only the step from another page to the overview counts as arriving. Further navigation
    // signals while the overview stays current neither arm the timer nor start it over.
    const bool arrived = now && !onOverview_;
    onOverview_ = now;
    // Leaving before the delay is over cancels the opening; coming back starts a full new delay.
    if (!now && timer_) {
        clock_->cancel(timer_);
        timer_ = 0;
    }
    if (!arrived || !deskTourAuto() || state_.seen || !clock_) return;
    if (timer_) clock_->cancel(timer_);
    QPointer<DeskTourController> self = this;
    timer_ = clock_->callAfter(kAutoOpenAfter, [self] {
        if (!self) return;
        self->timer_ = 0;
        // Only when the overview of an open wallet is still the page shown.
        if (!self->nav_ || self->nav_->current() != DeskRoute::overview) return;
        if (!self->controller_ || !self->controller_->unlocked()) return;
        self->openIfUnseen();
    });
}

// Returns true only when this call opened the tour. Without a store the in-memory flag alone
// decides.
QCoro::Task<bool> DeskTourController::openIfUnseen() {
    if (state_.seen) co_return false;
    QPointer<DeskTourController> self = this;
    if (auto store = store_) {
        auto reading = store->settings();
        const auto read = co_await std::move(reading);
        if (!self) co_return false;
        if (read && read->tourSeen) {
            platform::logDebug(kTag, QStringLiteral("saved as seen; not opened"));
            set({state_.open, 0, true});
            co_return false;
        }
        // A failed read doesn't block the tour: it is logged and the tour opens as unseen.
        if (!read) platform::logWarn(kTag, QStringLiteral("seen flag not read: SecretStoreError"));
    }
    // Checked again because the tour may have been opened or marked as seen during the read.
    if (state_.seen || state_.open) co_return false;
    open();
    co_return true;
}

// Seen is set on opening, not on finishing, so a tour broken off early doesn't open by itself
// again.
void DeskTourController::open() {
    platform::logDebug(kTag, QStringLiteral("open at step 0"));
    set({true, 0, true});
    markSeen();
}

// Runs on opening and again on closing, which gives a failed save a second try. The state and the
// controller's settings are updated before the wait, so the flag holds for this run even when
// saving fails.
QCoro::Task<void> DeskTourController::markSeen() {
    set({state_.open, 0, true});
    if (controller_ && !controller_->state().settings.tourSeen) controller_->holdTourSeen();
    auto store = store_;
    if (!store) co_return;
    auto saving = store->saveTourSeen();
    // No member is used after this wait, so no check that the object still exists is needed.
    const auto saved = co_await std::move(saving);
    if (saved)
        platform::logDebug(kTag, QStringLiteral("seen saved"));
    else
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("tour seen not saved: SecretStoreError"));
}

void DeskTourController::close() {
    // Read before set() clears it: closing a tour that wasn't open must not mark it as seen.
    const bool wasOpen = state_.open;
    shown_.clear();
    set({false, 0, state_.seen});
    if (wasOpen) markSeen();
}

// Forgets the flag in memory only; the stored one is left alone.
void DeskTourController::reset() {
    shown_.clear();
    set({false, 0, false});
}

// Opens whatever the seen flag says. The reset comes first so that a running tour passes through
// the closed state; otherwise open() would set an equal state and changed() would not be emitted.
void DeskTourController::startTour() {
    reset();
    open();
}

QVariantList DeskTourController::steps() const {
    const bool invoices = controller_ && deskInvoicesShown(controller_->state(), controller_->api());
    QVariantList out;
    // Refilled together with the result, so position i in both lists is the same step.
    shown_.clear();
    for (const TourStep& s : deskTourStepsFor(invoices)) {
        shown_.push_back(s.route);
        out << QVariantMap{{QStringLiteral("route"), deskRouteName(s.route)},
                           {QStringLiteral("targets"), s.targets},
                           {QStringLiteral("title"), s.title(l10n())},
                           {QStringLiteral("body"), s.body(l10n())},
                           {QStringLiteral("navId"), s.navId()},
                           {QStringLiteral("subId"), s.subId()}};
    }
    return out;
}

// With invoices shown, index 4 is activity. If the entry disappeared and the list were built anew,
// index 4 would be contacts, which wouldn't match the text on screen.
void DeskTourController::goTo(int index) {
    // The overlay's counter, title and text come from the steps it read
    // once; the page must be that step's, even if the invoices entry came or
    // went since.
    std::vector<DeskRoute> routes = shown_;
    // Nothing recorded, as after close() or reset(): the list is built from the current state.
    if (routes.empty()) {
        const bool invoices = controller_ && deskInvoicesShown(controller_->state(), controller_->api());
        for (const TourStep& s : deskTourStepsFor(invoices)) routes.push_back(s.route);
    }
    // An index outside the list is ignored; with nine routes, 0 to 8 are valid.
    if (index < 0 || index >= int(routes.size()) || !nav_) return;
    const DeskRoute route = routes[std::size_t(index)];
    if (nav_->current() != route) nav_->go(route);
}

// Closing comes before navigating: an open tour has then been marked as seen, so arriving at the
// overview doesn't arm the timer again.
void DeskTourController::end() {
    close();
    if (nav_ && nav_->current() != DeskRoute::overview) nav_->go(DeskRoute::overview);
}

}  // namespace korvo::app::desk
