#pragma once
// The relay stand-in (tools/murabox-relay) on loopback for the application's
// tests: plain WebSocket on an ephemeral port, speaking the main chain's
// addresses. KORVO_RELAY_BIN names the program.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

namespace app_test {

class RelayStandIn {
public:
    explicit RelayStandIn(const QString& dir) : dir_(dir) {
        proc_.setProgram(QStringLiteral(KORVO_RELAY_BIN));
        proc_.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                            dir + QStringLiteral("/relay.sqlite3"), QStringLiteral("--network"), QStringLiteral("mainnet"),
                            QStringLiteral("--ports-file"), dir + QStringLiteral("/ports")});
        proc_.setStandardErrorFile(dir + QStringLiteral("/relay.err"));
        proc_.start();
        if (!proc_.waitForStarted(10000)) return;
        // The program writes its ports file once it listens.
        for (int i = 0; i < 3000 && port_ == 0; ++i) {
            QFile ports(dir + QStringLiteral("/ports"));
            if (ports.open(QIODevice::ReadOnly))
                for (const auto& line : QString::fromUtf8(ports.readAll()).split(QLatin1Char('\n')))
                    if (line.startsWith(QStringLiteral("plain="))) port_ = line.mid(6).toInt();
            if (port_ == 0) QThread::msleep(10);
        }
    }
    ~RelayStandIn() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished(5000);
    }
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;
    int port() const { return port_; }
    QString log() const {
        QFile f(dir_ + QStringLiteral("/relay.err"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString dir_;
    QProcess proc_;
    int port_{0};
};

}  // namespace app_test
