// The built-in node's side of the operating system: the node's process
// with its output and exit, the processes seen under /proc, whether a port
// is in use, the free disk of a folder, and a call of the node's API.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>

#include <csignal>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "built_in_node.hpp"
#include "http_client.hpp"
#include "process/child_descriptors.hpp"

namespace korvo::app::node {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class IoNodeProcess : public NodeProcess {
  public:
    IoNodeProcess() : proc_(new QProcess) {}
    ~IoNodeProcess() override {
        // A process that has not ended is left to itself rather than waited for here.
        if (proc_->state() != QProcess::NotRunning) {
            proc_->disconnect();
            proc_->setParent(nullptr);
            proc_.release();
        }
    }

    std::expected<void, QString> start(const QString& program, const QStringList& args, const QString& workDir) {
        proc_->setProgram(program);
        proc_->setArguments(args);
        proc_->setWorkingDirectory(workDir);
        proc_->setProcessChannelMode(QProcess::SeparateChannels);
        proc_->setStandardInputFile(QProcess::nullDevice());
        // The node keeps none of the application's sockets: a listener it
        // held would stay bound after the wallet closed it.
        platform::startWithOwnDescriptorsOnly(*proc_);
        QObject::connect(proc_.get(), &QProcess::readyReadStandardOutput, proc_.get(),
                         [this] { drain(QProcess::StandardOutput); });
        QObject::connect(proc_.get(), &QProcess::readyReadStandardError, proc_.get(),
                         [this] { drain(QProcess::StandardError); });
        QObject::connect(proc_.get(), &QProcess::finished, proc_.get(), [this](int code, QProcess::ExitStatus status) {
            drain(QProcess::StandardOutput);
            drain(QProcess::StandardError);
            code_ = status == QProcess::CrashExit ? -1 : code;
            if (onExit) onExit(*code_);
        });
        proc_->start();
        if (!proc_->waitForStarted(10000)) return std::unexpected(proc_->errorString());
        return {};
    }

    qint64 pid() const override { return proc_->processId(); }
    void terminate() override {
        if (const qint64 p = pid(); p > 0 && !code_) ::kill(static_cast<pid_t>(p), SIGINT);
    }
    void kill() override {
        if (!code_) proc_->kill();
    }
    QCoro::Task<bool> waitExit(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!code_ && std::chrono::steady_clock::now() < deadline) co_await QCoro::sleepFor(20ms);
        co_return code_.has_value();
    }
    std::optional<int> exitCode() const override { return code_; }
    QStringList recentOutput() const override { return QStringList(lines_.begin(), lines_.end()); }

  private:
    struct Stream {
        QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
        QString partial;
        bool broken{false};
    };

    /// Reads everything the pipe holds, so the node never stalls on a full pipe.
    void drain(QProcess::ProcessChannel channel) {
        proc_->setReadChannel(channel);
        const QByteArray bytes = proc_->readAll();
        Stream& s = channel == QProcess::StandardOutput ? out_ : err_;
        if (s.broken || bytes.isEmpty()) return;
        QString text = s.decoder.decode(bytes);
        if (s.decoder.hasError()) {
            s.broken = true;  // malformed output ends collection from this stream
            return;
        }
        s.partial += text;
        qsizetype nl;
        while ((nl = s.partial.indexOf(QLatin1Char('\n'))) >= 0) {
            QString line = s.partial.left(nl);
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            s.partial.remove(0, nl + 1);
            lines_.push_back(line);
            if (lines_.size() > 20) lines_.pop_front();
            if (onLine) onLine(line);
        }
        // A line without its end is held to a sane length.
        if (s.partial.size() > 65536) s.partial = s.partial.right(65536);
    }

    std::unique_ptr<QProcess> proc_;
    Stream out_, err_;
    std::deque<QString> lines_;
    std::optional<int> code_;
};

}  // namespace

ProcessInspector ProcessInspector::real() {
    ProcessInspector i;
    i.isAlive = [](qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); };
    i.executable = [](qint64 pid) -> std::optional<QString> {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (target.isEmpty()) return std::nullopt;
        QString t = target;
        if (t.endsWith(QLatin1String(" (deleted)"))) t.chop(10);
        return t;
    };
    i.commandLine = [](qint64 pid) -> std::optional<QStringList> {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        QStringList out;
        for (const QByteArray& part : f.readAll().split('\0'))
            if (!part.isEmpty()) out << QString::fromUtf8(part);
        return out;
    };
    i.signal = [](qint64 pid, int sig) { ::kill(static_cast<pid_t>(pid), sig); };
    return i;
}

namespace {

/// Whether binding the port on loopback fails the way a node's bind would.
/// Address reuse is on, as for a server, so a connection of an earlier run
/// lingering in TIME_WAIT leaves the port free; a socket that holds the port
/// takes it whether or not it ever accepts.
bool loopbackBindFails(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool fails = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return fails;
}

}  // namespace

QCoro::Task<bool> realPortInUse(int port) {
    if (port <= 0 || port > 65535 || loopbackBindFails(port)) co_return true;
    // A holder that shares the port (SO_REUSEPORT) lets the bind through:
    // a connection tells it. One that neither answers nor refuses within
    // the limit holds the port too.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (s.state() != QAbstractSocket::ConnectedState && s.state() != QAbstractSocket::UnconnectedState) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        const auto moved = co_await qCoro(&s, &QAbstractSocket::stateChanged, left);
        if (!moved) break;
    }
    const bool refused = s.state() == QAbstractSocket::UnconnectedState;
    s.abort();
    co_return !refused;
}

QString existingFolder(const QString& path) {
    QString p = QDir::cleanPath(path);
    for (;;) {
        QFileInfo fi(p);
        if (fi.isDir()) return p;
        QString parent = fi.dir().path();
        if (parent == p || parent.isEmpty()) return p;
        p = parent;
    }
}

QCoro::Task<std::optional<std::int64_t>> realFreeBytes(QString path) {
    QProcess df;
    // "--" ends the options, so a path that starts with "-" is read as a path.
    df.start(QStringLiteral("df"), {QStringLiteral("-Pk"), QStringLiteral("--"), path});
    auto d = qCoro(df);
    const bool started = co_await d.waitForStarted(5s);
    if (!started) co_return std::nullopt;
    const bool finished = co_await d.waitForFinished(30s);
    if (!finished) {
        df.kill();
        df.waitForFinished(1000);
        co_return std::nullopt;
    }
    if (df.exitStatus() != QProcess::NormalExit || df.exitCode() != 0) co_return std::nullopt;
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    if (lines.size() < 2) co_return std::nullopt;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList fields = lines.last().trimmed().split(space);
    if (fields.size() < 4) co_return std::nullopt;
    bool ok = false;
    const qlonglong blocks = fields[3].toLongLong(&ok);
    if (!ok || blocks < 0) co_return std::nullopt;
    co_return static_cast<std::int64_t>(blocks) * 1024;
}

std::expected<std::shared_ptr<NodeProcess>, QString> startRealProcess(const QString& program, const QStringList& args,
                                                                      const QString& workDir) {
    auto p = std::make_shared<IoNodeProcess>();
    if (auto r = p->start(program, args, workDir); !r) return std::unexpected(r.error());
    return p;
}

QCoro::Task<std::optional<NodeJson>> realNodeApi(int port, QString method, bool owner, std::optional<QString> secret) {
    net::HttpHeaders headers{{QStringLiteral("content-type"), QStringLiteral("application/json; charset=utf-8")}};
    if (owner && secret)
        headers.emplace_back(
            QStringLiteral("authorization"),
            QStringLiteral("Basic ") + QString::fromLatin1((QStringLiteral("mura:") + *secret).toUtf8().toBase64()));
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":)" +
                            QByteArray::fromStdString(json(method.toStdString()).dump()) + R"(,"params":[]})";
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/v2/%2")
                       .arg(port)
                       .arg(owner ? QStringLiteral("owner") : QStringLiteral("foreign")));
    const QByteArray httpMethod = "POST";
    auto r = co_await net::httpSendRaw(httpMethod, url, headers, body, 10s, kMaxNodeReply, net::Redirects::refuse);
    if (!r || r->status != 200) co_return std::nullopt;
    // Read as the node client reads a reply: whatever listens on the port may
    // answer, a reply nested too deep included.
    auto reading = readReplyJsonAside(QString::fromUtf8(r->bytes));
    const auto v = co_await std::move(reading);
    if (!v) co_return std::nullopt;
    auto ok = rpcOutcome(v->value, method);
    if (!ok || !ok->is_object()) co_return std::nullopt;
    co_return NodeJson{std::move(*ok)};
}
}  // namespace korvo::app::node
