// What watching the built-in node costs the application, and what the
// network gate adds to a request.
//
//   BM_BuiltInNodePoll: one poll of a running node program (ready_for_txs,
//     get_status; the version is learnt once), CPU time of this process per
//     poll, and that cost as a share of one CPU at the 5 s poll interval.
//   BM_GateRequest / BM_BareRequest: one GET on loopback through the
//     application's HTTP client (gate, route, bounded reading) and the same
//     bytes over a bare socket, in the same run.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <ctime>

#include "built_in_node.hpp"
#include "http_client.hpp"

using namespace korvo::app;
using namespace std::chrono_literals;

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

/// Two loopback ports free a moment ago, different from each other: the first
/// is held while the second is drawn.
node::NodePorts freePorts() {
    QTcpServer first, second;
    first.listen(QHostAddress::LocalHost, 0);
    second.listen(QHostAddress::LocalHost, 0);
    return node::NodePorts{first.serverPort(), second.serverPort()};
}

/// Answers every request with a two-byte body and closes.
class TinyServer : public QObject {
  public:
    TinyServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
};

QCoro::Task<bool> bareGet(quint16 port) {
    QTcpSocket s;
    auto io = qCoro(s);
    s.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = co_await io.waitForConnected(5s);
    if (!connected) co_return false;
    s.write("GET / HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n\r\n");
    QByteArray got;
    while (!got.endsWith("ok")) {
        const bool more = co_await io.waitForReadyRead(5s);
        if (!more) break;
        got += s.readAll();
    }
    s.abort();
    co_return got.endsWith("ok");
}

void BM_BareRequest(benchmark::State& state) {
    TinyServer server;
    for (auto _ : state)
        if (!QCoro::waitFor(bareGet(server.port()))) state.SkipWithError("bare request failed");
}
BENCHMARK(BM_BareRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GateRequest(benchmark::State& state) {
    TinyServer server;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    for (auto _ : state) {
        auto r = QCoro::waitFor(net::httpGet(url, {}, 5s, 1024));
        if (!r || r->status != 200) state.SkipWithError("gated request failed");
    }
}
BENCHMARK(BM_GateRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BuiltInNodePoll(benchmark::State& state) {
    QTemporaryDir dir;
    node::BuiltInNode n(QString::fromUtf8(KORVO_MURA_PROGRAM), net::Chain::daridoz, dir.path());
    const node::NodePorts ports = freePorts();
    n.ports = [ports]() -> std::expected<node::NodePorts, settings::SettingsStateError> { return ports; };
    n.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    n.pollBase = 3600s;  // the benchmark polls by itself
    n.log = [](const QString&) {};
    if (!QCoro::waitFor(n.start())) {
        state.SkipWithError("the node did not start");
        return;
    }
    for (int i = 0; i < 200 && n.state().kind != node::NodeStatusKind::running; ++i) {
        QCoro::waitFor(n.poll());
        if (n.state().kind != node::NodeStatusKind::running) QCoro::waitFor(QCoro::sleepFor(50ms));
    }
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) QCoro::waitFor(n.poll());
    const double perPoll = (processCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
    state.counters["app_cpu_us_per_poll"] = perPoll * 1e6;
    // Polls come every 5 s while the node answers: the share of one CPU.
    state.counters["app_cpu_share_at_5s_pct"] = perPoll / 5.0 * 100.0;
    QCoro::waitFor(n.stop());
}
BENCHMARK(BM_BuiltInNodePoll)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
