#include "single_instance.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace korvo::app::startup {

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");

/// Asks the running application to raise its window; true once it was told.
bool askToRaise(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(5000)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

}  // namespace

QString SingleInstance::serverName(const QString& dataFolder) {
    const QByteArray folder = QDir(dataFolder).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("korvo-wallet-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock) : lock_(std::move(lock)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::listen(const QString& name) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is held: a socket of that name is one a crashed run left.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one request is known; anything else is dropped.
                const QByteArray line = socket->readLine(64);
                if (line == kRaise) emit raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

std::pair<SingleInstance::Claim, std::unique_ptr<SingleInstance>> SingleInstance::claim(const QString& dataFolder) {
    const QString name = serverName(dataFolder);
    auto lock = std::make_unique<QLockFile>(QDir(dataFolder).filePath(QStringLiteral("wallet_app.lock")));
    // A lock whose process is gone is taken over at once; a live one never goes stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) return {Claim::unavailable, nullptr};
        // The running application may still be starting and not yet listening: ask for a while.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (askToRaise(name)) return {Claim::handedOver, nullptr};
            if (lock->tryLock(250)) break;  // it ended meanwhile: this one runs
        }
        if (!lock->isLocked()) return {Claim::handedOver, nullptr};
    }
    std::unique_ptr<SingleInstance> guard(new SingleInstance(std::move(lock)));
    guard->listen(name);
    return {Claim::first, std::move(guard)};
}

}  // namespace korvo::app::startup
