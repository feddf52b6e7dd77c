// Resolving local hosts with a scripted lookup.
#include <QTest>

#include <map>

#include <qcoro/qcorotask.h>

#include "local_resolve.hpp"

using namespace korvo::app::net;

namespace {

/// Answers from a table; a host not in it fails.
HostLookup table(std::map<QString, QStringList> answers, QStringList* asked) {
    // The closure copies the table but keeps only a pointer to the list, so the list must outlive
    // the lookup. The host is recorded before the search, so a lookup that fails still counts as
    // asked.
    return [answers, asked](QString host) -> QCoro::Task<std::optional<QStringList>> {
        asked->append(host);
        const auto it = answers.find(host);
        // A failed lookup gives nullopt, while a host listed with no addresses gives an empty
        // list. The rows "lookup fails" and "no answers" need the two kept apart.
        if (it == answers.end()) co_return std::nullopt;
        co_return it->second;
    };
}

}  // namespace

class LocalResolveTest : public QObject {
    Q_OBJECT

  private slots:
    void resolveLocal_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("want");  // empty: none
        QTest::addColumn<bool>("looksUp");
        QTest::newRow("local literal") << " 192.168.1.5 "
                                       << "192.168.1.5" << false;
        QTest::newRow("localhost") << "localhost"
                                   << "localhost" << false;
        QTest::newRow("public literal") << "93.184.216.34" << QString() << false;
        // An onion name is turned down by its form alone, so it must not reach the lookup.
        QTest::newRow("onion") << "abc.onion" << QString() << false;
        QTest::newRow("all answers local") << "nas.lan"
                                           << "192.168.1.7" << true;
        QTest::newRow("one answer public") << "mixed.lan" << QString() << true;
        QTest::newRow("an answer not a literal") << "odd.lan" << QString() << true;
        QTest::newRow("no answers") << "empty.lan" << QString() << true;
        QTest::newRow("lookup fails") << "unknown.lan" << QString() << true;
    }

    void resolveLocal() {
        QFETCH(QString, host);
        QFETCH(QString, want);
        QFETCH(bool, looksUp);
        QStringList asked;
        const HostLookup lookup =
            table({{QStringLiteral("nas.lan"), {QStringLiteral("192.168.1.7"), QStringLiteral("fd00::7")}},
                   {QStringLiteral("mixed.lan"), {QStringLiteral("192.168.1.7"), QStringLiteral("8.8.8.8")}},
                   {QStringLiteral("odd.lan"), {QStringLiteral("192.168.1.7"), QStringLiteral("nas")}},
                   {QStringLiteral("empty.lan"), {}}},
                  &asked);
        // The full qualification is needed because the test slot of the same name hides the free
        // function inside this class.
        const auto got = QCoro::waitFor(korvo::app::net::resolveLocal(host, lookup));
        QCOMPARE(got.value_or(QString()), want);
        // The comparison above turns nullopt into an empty string, so this one makes sure that a
        // refusal is really nullopt.
        QCOMPARE(got.has_value(), !want.isEmpty());
        QCOMPARE(!asked.isEmpty(), looksUp);
    }

    void localUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("want");
        // Only the host is replaced; port, path and query stay as they were.
        QTest::newRow("name resolved") << "http://nas.lan:3415/v2/foreign?x=1"
                                       << "http://192.168.1.7:3415/v2/foreign?x=1";
        // The scripted answer already has its brackets, and the URL must end up with exactly one
        // pair.
        QTest::newRow("IPv6 answer") << "https://box.lan/"
                                     << "https://[fd00::9]/";
        QTest::newRow("local literal unchanged") << " http://10.0.0.2:80/a "
                                                 << "http://10.0.0.2:80/a";
        // The answers decide, not the look of the name: a public-looking name passes when it
        // resolves to 192.168.1.8.
        QTest::newRow("a name of local answers") << "http://node.example.org/"
                                                 << "http://192.168.1.8/";
        QTest::newRow("a name that does not resolve") << "http://www.example.org/" << QString();
        QTest::newRow("public literal") << "http://93.184.216.34/" << QString();
        QTest::newRow("other scheme") << "ftp://nas.lan/" << QString();
        // Without "//" a URL parser takes the text before the colon as a scheme, so no host is
        // left.
        QTest::newRow("no host") << "nas.lan:3415" << QString();
    }

    void localUrl() {
        QFETCH(QString, url);
        QFETCH(QString, want);
        QStringList asked;
        const HostLookup lookup = table({{QStringLiteral("nas.lan"), {QStringLiteral("192.168.1.7")}},
                                         {QStringLiteral("box.lan"), {QStringLiteral("[fd00::9]")}},
                                         {QStringLiteral("node.example.org"), {QStringLiteral("192.168.1.8")}}},
                                        &asked);
        const auto got = QCoro::waitFor(korvo::app::net::localUrl(url, lookup));
        QCOMPARE(got.value_or(QString()), want);
    }
};

QTEST_GUILESS_MAIN(LocalResolveTest)
#include "local_resolve_test.moc"
