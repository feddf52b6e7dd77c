#include "shell_host.hpp"

#include <QQmlEngine>

namespace korvo::app::desk {

#ifndef KORVO_APP_VERSION
#define KORVO_APP_VERSION "0.0.0"
#endif
#ifndef KORVO_APP_REVISION
#define KORVO_APP_REVISION "unknown"
#endif

QString deskVersion() {
    return QStringLiteral("%1 (%2)").arg(QLatin1String(KORVO_APP_VERSION), QLatin1String(KORVO_APP_REVISION));
}

QString deskBuildRevision() { return QLatin1String(KORVO_APP_REVISION); }

DeskShellHost::DeskShellHost(DeskShellLock* lock, DeskAutoLock* autoLock, DeskCloseGuard* closeGuard, bool demo,
                             QObject* parent)
    : QObject(parent), lock_(lock), autoLock_(autoLock), closeGuard_(closeGuard), demo_(demo) {
    views_ = std::make_unique<DeskShellViews>(lock ? lock->controller() : nullptr, lock ? lock->nav() : nullptr, lock,
                                              closeGuard ? closeGuard->sending() : std::shared_ptr<DeskSending>(),
                                              lock ? lock->clock() : systemDeskClock());
}

void DeskShellHost::setWindow(DeskWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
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
    emit views_->closeOverlays();
    if (lock_ && lock_->nav()) lock_->nav()->go(DeskRoute::settingsHelp);
}

void keepPhrasesOutOfHistory(DeskNav* nav) {
    QObject::connect(nav, &DeskNav::changed, nav, [nav] {
        nav->forgetArgsOn({DeskRoute::create, DeskRoute::restore, DeskRoute::resetPassword, DeskRoute::settingsPhrase});
    });
}

void registerShellHostQml(DeskShellHost* host) {
    const QString from = QStringLiteral("from DeskHost");
    qmlRegisterUncreatableType<DeskShellLock>(kShellHostUri, 1, 0, "DeskShellLock", from);
    qmlRegisterUncreatableType<DeskAutoLock>(kShellHostUri, 1, 0, "DeskAutoLock", from);
    qmlRegisterUncreatableType<DeskCloseGuard>(kShellHostUri, 1, 0, "DeskCloseGuard", from);
    qmlRegisterUncreatableType<DeskWindow>(kShellHostUri, 1, 0, "DeskWindow", from);
    qmlRegisterUncreatableType<DeskShellViews>(kShellHostUri, 1, 0, "DeskShellViews", from);
    qmlRegisterUncreatableType<DeskRail>(kShellHostUri, 1, 0, "DeskRail", from);
    qmlRegisterUncreatableType<DeskNowSlot>(kShellHostUri, 1, 0, "DeskNowSlot", from);
    qmlRegisterSingletonInstance(kShellHostUri, 1, 0, "DeskHost", host);
}

void registerKeyringQml(KeyringHost* host) {
    qmlRegisterSingletonInstance(kShellHostUri, 1, 0, "Keyring", host);
}

}  // namespace korvo::app::desk
