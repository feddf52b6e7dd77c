/*
 * Tracks the desktop's colour preference over D-Bus. A worker opens the session bus, then ask
 * subscribes to changes and requests the current value. Both answers are unwrapped by schemeValue
 * and end in take, which announces only real changes.
 */
#include "desktop_scheme.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace korvo::app::desk {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

/// The portal wraps the value in one variant more than it says.
uint schemeValue(QVariant v) {
    // Unwraps any depth, so a bare 1 and a 1 inside two variants both give 1. A value that is not
    // a number gives 0.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}

}  // namespace

DesktopSchemeWatch::DesktopSchemeWatch(QObject* parent) : QObject(parent) {
    // Connecting to the session bus can take a while (a bus started on demand
    // first): it is done on a worker, and the window starts meanwhile.
    auto* connecting = new QFutureWatcher<QDBusConnection>(this);
    // Connected before setFuture, so that the finish cannot be missed; with this as context,
    // nothing runs after the object is gone.
    connect(connecting, &QFutureWatcher<QDBusConnection>::finished, this, [this, connecting] {
        const QDBusConnection bus = connecting->result();
        connecting->deleteLater();
        ask(bus);
    });
    connecting->setFuture(QtConcurrent::run([] { return QDBusConnection::sessionBus(); }));
}

void DesktopSchemeWatch::ask(QDBusConnection bus) {
    if (!bus.isConnected()) return;
    // Subscribing before the read keeps a change made in between from being lost. The slot is
    // found by its signature text, which must match the declaration.
    bus.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage ask = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
    ask << kGroup << kKey;
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // An error reply, for example without a portal, leaves the scheme as it was.
        if (!reply.isError()) take(desktopSchemeOfPortal(schemeValue(QVariant::fromValue(reply.value()))));
        w->deleteLater();
    });
}

void DesktopSchemeWatch::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal covers other settings too, so group and key are both compared.
    if (group == kGroup && key == kKey) take(desktopSchemeOfPortal(schemeValue(value.variant())));
}

void DesktopSchemeWatch::take(DesktopScheme scheme) {
    // The read and the signal may report the same value; listeners hear of it once.
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

}  // namespace korvo::app::desk
