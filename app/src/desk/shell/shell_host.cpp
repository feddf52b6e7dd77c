/*
 * Assembles the object QML reaches the shell through and registers it with the types its
 * properties use. The lock supplies the controller, the navigation and the clock, from which the
 * views and the toasts are built at once; the window and the reactions are set later and announced
 * by signals. Registration belongs before any QML that imports the module is loaded.
 */
#include "shell_host.hpp"

#include <QQmlEngine>

namespace korvo::app::desk {

// Both texts go into one `arg` call, which fills the places in a single pass, so a percent sign
// inside the version is not taken for a place.
QString deskVersion() {
    const BuildFacts build = deskBuildFacts();
    return QStringLiteral("%1 (%2)").arg(build.version, build.commit);
}

DeskShellHost::DeskShellHost(DeskShellLock* lock, DeskAutoLock* autoLock, DeskCloseGuard* closeGuard, bool demo,
                             QObject* parent)
    : QObject(parent), lock_(lock), autoLock_(autoLock), closeGuard_(closeGuard), demo_(demo) {
    // Each part may be null: without a lock the views get no controller and no navigation and run
    // on the system clock, and without a close guard they get an empty sending pointer.
    views_ = std::make_unique<DeskShellViews>(lock ? lock->controller() : nullptr, lock ? lock->nav() : nullptr, lock,
                                              closeGuard ? closeGuard->sending() : std::shared_ptr<DeskSending>(),
                                              lock ? lock->clock() : systemDeskClock());
    toasts_ = std::make_unique<DeskToasts>(lock ? lock->clock() : systemDeskClock());
}

void DeskShellHost::setWindow(DeskWindow* window) {
    // Setting the same window again emits nothing, so bindings on the property are not run for no
    // change.
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
}

void DeskShellHost::setReactions(DeskShellReactions* reactions) {
    if (reactions_ == reactions) return;
    reactions_ = reactions;
    emit reactionsChanged();
}

void DeskShellHost::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    emit titleChanged();
}

QString DeskShellHost::screenUrl(const QString& route) const {
    const DeskRoute r = deskRouteNamed(route);
    return deskScreenBuilt(r) ? deskScreenUrl(r) : QString();
}

void DeskShellHost::reportProblem() {
    if (reportDialog_) {
        reportDialog_();
        return;
    }
    views_->go(DeskRoute::settingsHelp);
}

// Runs on each navigation change, so it has to be connected before the first of these pages is
// opened. `nav` is also the connection's context, so the connection ends with it.
void keepPhrasesOutOfHistory(DeskNav* nav) {
    QObject::connect(nav, &DeskNav::changed, nav, [nav] {
        nav->forgetArgsOn({DeskRoute::create, DeskRoute::restore, DeskRoute::resetPassword, DeskRoute::settingsPhrase});
    });
}

// The uncreatable types let QML name them and use their properties, while an attempt to create one
// reports the `from` text. The singleton is the given object itself, not a copy: it must outlive
// the QML engine and live in the engine's thread.
void registerShellHostQml(DeskShellHost* host) {
    const QString from = QStringLiteral("from DeskHost");
    qmlRegisterUncreatableType<DeskShellLock>(kShellHostUri, 1, 0, "DeskShellLock", from);
    qmlRegisterUncreatableType<DeskAutoLock>(kShellHostUri, 1, 0, "DeskAutoLock", from);
    qmlRegisterUncreatableType<DeskCloseGuard>(kShellHostUri, 1, 0, "DeskCloseGuard", from);
    qmlRegisterUncreatableType<DeskWindow>(kShellHostUri, 1, 0, "DeskWindow", from);
    qmlRegisterUncreatableType<DeskShellViews>(kShellHostUri, 1, 0, "DeskShellViews", from);
    qmlRegisterUncreatableType<DeskShellReactions>(kShellHostUri, 1, 0, "DeskShellReactions", from);
    qmlRegisterUncreatableType<DeskToasts>(kShellHostUri, 1, 0, "DeskToasts", from);
    qmlRegisterUncreatableType<DeskRail>(kShellHostUri, 1, 0, "DeskRail", from);
    qmlRegisterUncreatableType<DeskNowSlot>(kShellHostUri, 1, 0, "DeskNowSlot", from);
    qmlRegisterUncreatableType<DeskTourController>(kShellHostUri, 1, 0, "DeskTourController", from);
    qmlRegisterSingletonInstance(kShellHostUri, 1, 0, "DeskHost", host);
}

void registerKeyringQml(KeyringHost* host) { qmlRegisterSingletonInstance(kShellHostUri, 1, 0, "Keyring", host); }

}  // namespace korvo::app::desk
