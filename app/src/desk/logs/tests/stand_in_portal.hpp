#pragma once
// A desktop portal of a test's own: a private session bus (dbus-daemon) and
// a stand-in of the portal's file chooser on it, answering from a thread of
// its own (the choosers ask whether it runs with a blocking call).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

namespace korvo::app::desk::testing {

/// The portal's file chooser: it answers each question on the request the
/// caller listens to, with `answer` (none: cancelled by the user).
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
  public:
    explicit StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint version() const { return 3; }
    // Written by the test before a question, read after its answer.
    std::optional<QString> answer;
    QString method, title, currentName;
    QString filters;  // the filters' D-Bus signature

  public slots:
    QDBusObjectPath OpenFile(const QString&, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        return asked(QStringLiteral("OpenFile"), t, options, m);
    }
    QDBusObjectPath SaveFile(const QString&, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        return asked(QStringLiteral("SaveFile"), t, options, m);
    }

  private:
    QDBusObjectPath asked(const QString& how, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        method = how;
        title = t;
        currentName = options.value(QStringLiteral("current_name")).toString();
        filters = options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature();
        QString caller = m.service().mid(1);
        caller.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(caller, options.value(QStringLiteral("handle_token")).toString());
        // The answer comes later, as the user's choice does.
        QTimer::singleShot(0, this, [this, request] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (answer) results.insert(QStringLiteral("uris"), QStringList{*answer});
            response << uint(answer ? 0 : 1) << results;
            bus_.send(response);
        });
        return QDBusObjectPath(request);
    }
    QDBusConnection bus_;
};

/// The private bus and the stand-in on it; `start` fails (false) where
/// dbus-daemon is missing.
struct PortalBus {
    QProcess daemon;
    QString address;
    QThread portalThread;
    StandInPortal* portal{nullptr};

    bool start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return false;
        daemon.start(program,
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted() || !QTest::qWaitFor([this] { return daemon.canReadLine(); }, 20000)) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        if (!bus.isConnected()) return false;
        portal = new StandInPortal(bus);
        portal->moveToThread(&portalThread);
        portalThread.start();
        return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    /// A connection of the caller's to the private bus.
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address, name); }
    void stop() {
        if (portal) {
            QMetaObject::invokeMethod(portal, &QObject::deleteLater);
            portalThread.quit();
            portalThread.wait();
            portal = nullptr;
        }
        daemon.terminate();
        daemon.waitForFinished();
    }
};

}  // namespace korvo::app::desk::testing
