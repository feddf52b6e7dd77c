#pragma once
// Small helpers shared by the node tests.
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include <qcoro/qcorotask.h>

#include "secrets/secret_store.hpp"

/// A loopback port that was free a moment ago.
inline int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

/// Two loopback ports free a moment ago and different from each other: the
/// first is held while the second is drawn, since a port let go of at once
/// can be handed out again by the next listen on port 0.
inline std::pair<int, int> freePortPair() {
    QTcpServer first, second;
    first.listen(QHostAddress::LocalHost, 0);
    second.listen(QHostAddress::LocalHost, 0);
    return {first.serverPort(), second.serverPort()};
}

/// A file's text, or "<missing>".
inline QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

/// Runs the event loop until the condition holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > limit.count()) return false;
        QTest::qWait(20);
    }
    return true;
}

/// Keys in a map the test reads and fills; `failing` makes every call fail like a locked keyring.
class MapStore : public korvo::app::core::SecretStore {
  public:
    std::map<QString, QString> values;
    bool failing{false};
    QCoro::Task<korvo::app::core::SecretResult<std::optional<QString>>> read(QString key) override {
        if (failing) co_return std::unexpected(korvo::app::core::SecretStoreError{QStringLiteral("locked")});
        auto it = values.find(key);
        if (it == values.end()) co_return std::optional<QString>{};
        co_return std::optional<QString>{it->second};
    }
    QCoro::Task<korvo::app::core::SecretResult<void>> write(QString key, QString value) override {
        if (failing) co_return std::unexpected(korvo::app::core::SecretStoreError{QStringLiteral("locked")});
        values[key] = value;
        co_return {};
    }
    QCoro::Task<korvo::app::core::SecretResult<void>> remove(QString key) override {
        if (failing) co_return std::unexpected(korvo::app::core::SecretStoreError{QStringLiteral("locked")});
        values.erase(key);
        co_return {};
    }
};
