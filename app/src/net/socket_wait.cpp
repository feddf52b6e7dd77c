/*
 * Resumes a suspended coroutine through the application's event queue at the first socket signal
 * or at the deadline, leaving the caller to test the socket's state.
 */
#include "socket_wait.hpp"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace korvo::app::net {

void SocketNews::await_suspend(std::coroutine_handle<> h) {
    // One context object holds every connection and the timer; the first
    // event deletes it, so the coroutine is resumed exactly once.
    auto* ctx = new QObject();
    // deleteLater drops the connections only when the event loop gets to it, so errorOccurred and
    // disconnected from one failure can both reach `fire`; the flag lets the first through.
    auto fired = std::make_shared<bool>(false);
    auto fire = [ctx, fired, h] {
        if (*fired) return;
        *fired = true;
        ctx->deleteLater();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    };
    QObject::connect(&socket, &QAbstractSocket::connected, ctx, fire);
    QObject::connect(&socket, &QIODevice::readyRead, ctx, fire);
    QObject::connect(&socket, &QAbstractSocket::disconnected, ctx, fire);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, ctx, fire);
    QObject::connect(&socket, &QObject::destroyed, ctx, fire);
    if (auto* ssl = qobject_cast<QSslSocket*>(&socket)) QObject::connect(ssl, &QSslSocket::encrypted, ctx, fire);
    // A deadline that never ends gets no timer, so only the socket can then resume the coroutine.
    if (!deadline.isForever()) {
        auto* timer = new QTimer(ctx);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, ctx, fire);
        timer->start(std::max<qint64>(0, deadline.remainingTime()));
    }
}

}  // namespace korvo::app::net
