#include "ui_probe.hpp"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name, bool wantVisible) {
    if (!item) return nullptr;
    if (item->objectName() == name && (!wantVisible || item->isVisible())) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* hit = findIn(child, name, wantVisible)) return hit;
    return nullptr;
}

bool editable(const QQuickItem* item) {
    const char* cls = item->metaObject()->className();
    for (const QMetaObject* m = item->metaObject(); m; m = m->superClass()) {
        const QByteArray n(m->className());
        if (n == "QQuickTextInput" || n == "QQuickTextEdit") return true;
    }
    (void)cls;
    return false;
}

}  // namespace

UiProbe::UiProbe(QString path, std::function<QString()> route) : path_(std::move(path)), route_(std::move(route)) {}

UiProbe::~UiProbe() {
    if (server_) server_->close();
}

std::unique_ptr<UiProbe> UiProbe::fromEnvironment(std::function<QString()> route) {
    const QByteArray path = qgetenv(kUiProbeVariable);
    if (path.isEmpty()) return nullptr;
    std::unique_ptr<UiProbe> probe(new UiProbe(QString::fromLocal8Bit(path), std::move(route)));
    if (!probe->listen()) return nullptr;
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("ui probe listening"));
    return probe;
}

bool UiProbe::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) return false;
    connect(server_, &QLocalServer::newConnection, this, &UiProbe::serve);
    return true;
}

void UiProbe::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(65536);
                const auto doc = QJsonDocument::fromJson(line);
                const QJsonObject reply = doc.isObject()
                                              ? answer(doc.object())
                                              : QJsonObject{{QStringLiteral("error"), QStringLiteral("bad request")}};
                socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
            }
        });
    }
}

QJsonObject UiProbe::answer(const QJsonObject& request) const {
    if (request.contains(QStringLiteral("find"))) return describe(request.value(QStringLiteral("find")).toString());
    if (request.contains(QStringLiteral("route"))) return {{QStringLiteral("route"), route_ ? route_() : QString()}};
    if (request.contains(QStringLiteral("demoUnlock")) && demoUnlock_) {
        demoUnlock_();
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown request")}};
}

QJsonObject UiProbe::describe(const QString& objectName) {
    QQuickItem* hit = nullptr;
    QQuickWindow* in = nullptr;
    for (bool wantVisible : {true, false}) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* qw = qobject_cast<QQuickWindow*>(w);
            if (!qw) continue;
            if ((hit = findIn(qw->contentItem(), objectName, wantVisible))) {
                in = qw;
                break;
            }
        }
        if (hit) break;
    }
    if (!hit) return {{QStringLiteral("found"), false}};
    const QPointF topLeft = hit->mapToGlobal(QPointF(0, 0));
    QJsonObject out{{QStringLiteral("found"), true},
                    {QStringLiteral("x"), topLeft.x()},
                    {QStringLiteral("y"), topLeft.y()},
                    {QStringLiteral("w"), hit->width()},
                    {QStringLiteral("h"), hit->height()},
                    {QStringLiteral("visible"), hit->isVisible() && in->isVisible()},
                    {QStringLiteral("enabled"), hit->isEnabled()}};
    const QVariant text = hit->property("text");
    if (!editable(hit) && text.isValid()) out.insert(QStringLiteral("text"), text.toString());
    // An address block shows its address in its own property.
    const QVariant address = hit->property("address");
    if (address.isValid() && address.canConvert<QString>()) out.insert(QStringLiteral("address"), address.toString());
    return out;
}

}  // namespace korvo::app::desk
