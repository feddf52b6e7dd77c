// What a started program inherits of the application: a listening socket
// and a pipe end opened without close-on-exec (as the socket library opens
// its own) reach a program started plainly, and none of them reaches one
// started through the helper, whether waited for or detached.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/child_descriptors.hpp"

using namespace korvo::app::platform;

namespace {

/// The shell's own descriptors, one link target a line.
const QString kListFds = QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\" || true; done");

/// A descriptor's link target as /proc shows it ("socket:[123]").
QString targetOf(int fd, const char* kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return QStringLiteral("%1:[%2]").arg(QLatin1String(kind)).arg(quint64(st.st_ino));
}

/// A listener on a free loopback port and a pipe, neither close-on-exec.
struct Inheritable {
    int listener{-1};
    int pipe[2]{-1, -1};
    Inheritable() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0) {
            ::close(listener);
            listener = -1;
        }
        if (::pipe(pipe) != 0) pipe[0] = pipe[1] = -1;
    }
    ~Inheritable() {
        for (int fd : {listener, pipe[0], pipe[1]})
            if (fd >= 0) ::close(fd);
    }
    QStringList targets() const { return {targetOf(listener, "socket"), targetOf(pipe[1], "pipe")}; }
};

}  // namespace

class ChildDescriptorsTest : public QObject {
    Q_OBJECT

  private slots:
    void aStartedProgramHoldsNoneOfTheApplicationsDescriptors_data() {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("detached");
        QTest::addRow("plain start (the fault shows)") << false << false;
        QTest::addRow("through the helper") << true << false;
        QTest::addRow("detached through the helper") << true << true;
    }
    void aStartedProgramHoldsNoneOfTheApplicationsDescriptors() {
        QFETCH(bool, guarded);
        QFETCH(bool, detached);
        Inheritable held;
        QVERIFY(held.listener >= 0 && held.pipe[1] >= 0);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("fds"));
        QProcess p;
        p.setProgram(QStringLiteral("/bin/sh"));
        p.setArguments(
            {QStringLiteral("-c"), QStringLiteral("{ %1; } > '%2.part' && mv '%2.part' '%2'").arg(kListFds, out)});
        if (guarded && !detached) startWithOwnDescriptorsOnly(p);
        if (detached) {
            QVERIFY(guarded ? startDetachedWithOwnDescriptorsOnly(p) : p.startDetached());
        } else {
            p.start();
            QVERIFY(p.waitForFinished(30000));
        }
        // The list appears whole (renamed into place); a generous limit.
        QDeadlineTimer limit(30000);
        while (!QFile::exists(out) && !limit.hasExpired()) QThread::msleep(10);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString listed = QString::fromUtf8(f.readAll());
        QVERIFY2(listed.contains(QLatin1String("/dev/")) || listed.contains(QLatin1String("pipe:")),
                 qPrintable(listed));
        for (const QString& t : held.targets()) QCOMPARE(listed.contains(t), !guarded);
    }

    void markingTheOwnProcessKeepsItsDescriptorsOpen() {
        Inheritable held;
        markDescriptorsCloseOnExec();
        QVERIFY(::fcntl(held.listener, F_GETFD) & FD_CLOEXEC);
        QVERIFY(::fcntl(held.pipe[0], F_GETFD) & FD_CLOEXEC);
        // Standard input, output and error are left as they are.
        QVERIFY(!(::fcntl(2, F_GETFD) & FD_CLOEXEC));
    }
};

QTEST_GUILESS_MAIN(ChildDescriptorsTest)
#include "child_descriptors_test.moc"
