#pragma once
// Small helpers shared by the node tests.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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

/// The node stand-in on loopback with a folder of its own. It binds ports
/// the system hands out and tells its API port on its output, so no other
/// program can take a port between the choice and the bind; a restart gets
/// a new port (read `url()` again).
class NodeStandIn {
  public:
    QTemporaryDir dir;
    QProcess proc;
    int api{0};

    explicit NodeStandIn(QString program) : program_(std::move(program)) {}
    NodeStandIn(const NodeStandIn&) = delete;
    NodeStandIn& operator=(const NodeStandIn&) = delete;
    ~NodeStandIn() { kill(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(api); }

    /// Starts it and waits until it listens: empty, or what went wrong.
    QString start(std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        QFile f(dir.path() + "/mura-server.toml");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QStringLiteral("no configuration written");
        f.write(QStringLiteral("[server]\ndb_root = \"%1/chain_data\"\napi_http_addr = \"127.0.0.1:0\"\n"
                               "chain_type = \"UserChain\"\n[server.p2p_config]\nport = 0\n"
                               "[logging]\nlog_to_stdout = true\nstdout_log_level = \"Info\"\nlog_to_file = false\n")
                    .arg(dir.path())
                    .toUtf8());
        f.close();
        api = 0;
        proc.setWorkingDirectory(dir.path());
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(program_, {"--usernet", "server", "--config_file", dir.path() + "/mura-server.toml", "run"});
        if (!proc.waitForStarted()) return QStringLiteral("the node did not start: ") + proc.errorString();
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray shown;
        const QDeadlineTimer until(limit);
        for (;;) {
            while (proc.canReadLine()) {
                const auto line = proc.readLine();
                shown += line;
                if (const auto m = listening.match(QString::fromUtf8(line)); m.hasMatch()) {
                    api = m.captured(1).toInt();
                    return {};
                }
            }
            if (proc.state() == QProcess::NotRunning || until.hasExpired() ||
                !proc.waitForReadyRead(static_cast<int>(std::max<qint64>(1, until.remainingTime())))) {
                shown += proc.readAll();
                return (proc.state() == QProcess::NotRunning ? QStringLiteral("the node ended: ")
                                                             : QStringLiteral("the node did not listen: ")) +
                       QString::fromUtf8(shown);
            }
        }
    }
    void kill() {
        if (proc.state() == QProcess::NotRunning) return;
        proc.kill();
        proc.waitForFinished();
    }

  private:
    QString program_;
};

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
