#pragma once
// Where the window stands: one page at a time, a place being a route and an
// optional argument, with a back and a forward history like a browser's.
// Screens move with go(); flows that must not be undone (unlock, lock,
// removing wallets, first setup) reset the history.
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace korvo::app::desk {

/// The pages of the application; the order is the route's index.
enum class DeskRoute {
    welcome,
    create,
    restore,
    setup,
    unlock,
    importWallets,
    resetPassword,
    overview,
    activity,
    send,
    receive,
    importTx,
    finalize,
    invoices,
    invoiceIssue,
    invoiceReview,
    outputs,
    contacts,
    pair,
    pairPending,
    settingsNode,
    settingsReceiving,
    settingsPrivacy,
    settingsInvoices,
    settingsAppearance,
    settingsAccount,
    settingsDevices,
    settingsWallets,
    settingsPhrase,
    settingsRescan,
    settingsAdvanced,
    settingsAbout,
    settingsHelp,
};
inline constexpr int kDeskRouteCount = 33;

/// The sidebar entries; `none` for bare full-window screens.
enum class DeskSection { none, overview, activity, send, receive, invoices, outputs, contacts, settings };

/// The route's name ("settingsNode").
QString deskRouteName(DeskRoute route);
/// The first route of that exact name, `unlock` when none has it.
DeskRoute deskRouteNamed(const QString& name);
/// A route whose name is exactly `name`, if any.
std::optional<DeskRoute> deskRouteOf(const QString& name);
/// Whether the page stands inside the wallet shell.
bool deskRouteIsShell(DeskRoute route);
DeskSection deskRouteSection(DeskRoute route);
/// The section's name ("overview"), empty for none.
QString deskSectionName(DeskSection section);

struct DeskLocation {
    DeskRoute route{DeskRoute::unlock};
    QVariant arg;
};

class DeskNav : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString route READ routeName NOTIFY changed)
    Q_PROPERTY(QVariant arg READ arg NOTIFY changed)
    Q_PROPERTY(bool shell READ shell NOTIFY changed)
    Q_PROPERTY(QString section READ sectionName NOTIFY changed)
    Q_PROPERTY(bool canBack READ canBack NOTIFY changed)
    Q_PROPERTY(bool canForward READ canForward NOTIFY changed)
  public:
    static constexpr int kBackLimit = 50;

    explicit DeskNav(DeskRoute start = DeskRoute::unlock, QObject* parent = nullptr);

    const DeskLocation& location() const { return current_; }
    DeskRoute current() const { return current_.route; }
    QString routeName() const { return deskRouteName(current_.route); }
    QVariant arg() const { return current_.arg; }
    bool shell() const { return deskRouteIsShell(current_.route); }
    QString sectionName() const { return deskSectionName(deskRouteSection(current_.route)); }
    /// A place lies behind; the shell's fallback to the overview does not count.
    bool canBack() const { return !back_.empty(); }
    bool canForward() const { return !forward_.empty(); }
    std::size_t backSize() const { return back_.size(); }
    std::size_t forwardSize() const { return forward_.size(); }

    /// Goes to a place; the same route with an equal argument changes nothing.
    void go(DeskRoute route, QVariant arg = {});
    /// Empties both histories and makes the place current, always.
    void reset(DeskRoute route, QVariant arg = {});
    /// Drops every argument, current or kept, for which `secret` holds (a
    /// recovery phrase must not outlive its screen in the history).
    template <typename Pred>
    void forgetArgs(Pred secret) {
        bool touched = false;
        auto scrub = [&](DeskLocation& l) {
            if (l.arg.isValid() && secret(l.arg)) {
                l.arg = QVariant();
                touched = true;
            }
        };
        scrub(current_);
        for (auto& l : back_) scrub(l);
        for (auto& l : forward_) scrub(l);
        if (touched) emit changed();
    }

    /// Drops the argument of every place kept in the back and forward
    /// history whose route is one of `routes`; the current place keeps its
    /// own. Called when such a screen closes, so what it was handed (a
    /// recovery phrase) goes with it.
    void forgetArgsOn(std::initializer_list<DeskRoute> routes);

    /// Screens and QML move by route name; an unknown name goes to `unlock`.
    Q_INVOKABLE void go(const QString& route, const QVariant& arg = {});
    Q_INVOKABLE void reset(const QString& route, const QVariant& arg = {});
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();

  signals:
    void changed();

  private:
    DeskLocation current_;
    std::deque<DeskLocation> back_;
    std::deque<DeskLocation> forward_;
};

}  // namespace korvo::app::desk
