#pragma once
// The guided tour of an open wallet: one step a page, each pointing at the
// part of the page it is about. `DeskTourController` holds whether the tour
// is open and whether it counts as seen (kept in the desktop settings and
// in the store's "desk.settings"); the step table is a plain function.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_nav.hpp"
#include "desk_store.hpp"
#include "l10n/app_localizations.h"
#include "tour_target.hpp"

namespace korvo::app::desk {

class DeskController;

struct DeskTourState {
    bool open{false};
    int step{0};
    bool seen{false};
    bool operator==(const DeskTourState&) const = default;
};

struct TourStep {
    DeskRoute route{DeskRoute::overview};
    QStringList targets;
    std::function<QString(const AppLocalizations&)> title;
    std::function<QString(const AppLocalizations&)> body;
    std::optional<DeskRoute> sub;

    /// "nav-" and the route's section ("nav-settings"), or the route's name without one.
    QString navId() const;
    /// "subnav-" and the name of `sub`; empty without one.
    QString subId() const;
};

/// The first route named "invoices", if this program has one.
std::optional<DeskRoute> deskInvoicesRoute();
/// The steps in order; the invoices step only when asked for.
std::vector<TourStep> tourStepsFor(bool withInvoices);
/// The steps for the sidebar as it is: with invoices when they are shown and the route exists.
std::vector<TourStep> deskTourStepsFor(bool invoicesShown);

/// Whether the tour opens by itself: not in a run driven by the UI tests.
bool deskTourAuto();
/// Tests that drive the shell in-process switch the automatic opening off.
void setDeskTourAuto(bool on);

class DeskTourController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool seen READ seen NOTIFY changed)
  public:
    static constexpr Millis kAutoOpenAfter{900};

    DeskTourController(DeskController* controller, DeskNav* nav, DeskClockPtr clock, QObject* parent = nullptr);
    ~DeskTourController() override;

    /// The store "seen" is kept in; none in the demonstration.
    void setStore(std::shared_ptr<DeskStore> store) { store_ = std::move(store); }

    const DeskTourState& state() const { return state_; }
    bool isOpen() const { return state_.open; }
    int step() const { return state_.step; }
    bool seen() const { return state_.seen; }

    /// Opens the tour unless it counts as seen here or in the store; true when it opened.
    QCoro::Task<bool> openIfUnseen();
    Q_INVOKABLE void open();
    QCoro::Task<void> markSeen();
    Q_INVOKABLE void close();
    Q_INVOKABLE void reset();
    /// "Show the tour again": from the first step, even when seen.
    Q_INVOKABLE void startTour();

    /// The steps of this sidebar, as the overlay reads them once: route,
    /// targets, title, body, navId, subId.
    Q_INVOKABLE QVariantList steps() const;
    /// Ends the tour and shows the overview.
    Q_INVOKABLE void end();
    /// Opens that step's page unless it is the current one: a step of the
    /// list the overlay read, also when the sidebar changed since.
    Q_INVOKABLE void goTo(int index);
    Q_INVOKABLE void setTexts(AppLocalizations* texts) { texts_ = texts; }

  signals:
    void changed();

  private:
    void set(DeskTourState next);
    void followNav();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    DeskClockPtr clock_;
    QPointer<AppLocalizations> texts_;
    std::shared_ptr<DeskStore> store_;
    DeskTourState state_;
    /// The routes of the steps the overlay read, in order; empty until it reads them.
    mutable std::vector<DeskRoute> shown_;
    bool onOverview_{false};
    int timer_{0};
};

}  // namespace korvo::app::desk
