// The open wallet's Tor through the desktop facade over the real core: the
// switch and its refusals, a Tor program that is not there, restarts along
// the configured back-off, and two facades on the private loopback Tor
// network of tools/tor-testnet (KORVO_TOR_TESTNET names its folder): the
// payee publishes its onion service, the payer pays it over Tor.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "secrets/memory_secret_store.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::wait;
using test::kPassword;
using test::kPhrase;
using test::why;

// Gives an empty string when the variable is unset, which networkRunning takes as no network.
QString testnet() {
    const char* d = std::getenv("KORVO_TOR_TESTNET");
    return d ? QString::fromLocal8Bit(d) : QString();
}

/// The network runs while its "network.json" is there.
bool networkRunning() {
    const QString d = testnet();
    // The empty check comes first: without it an unset variable would make the paths
    // "/network.json" and "/tor-client" at the root of the file system. The second file is needed
    // too, because the payment test runs it as the Tor program.
    return !d.isEmpty() && std::filesystem::exists((d + QStringLiteral("/network.json")).toStdString()) &&
           std::filesystem::exists((d + QStringLiteral("/tor-client")).toStdString());
}

/// The shipped configuration with another Tor program and back-off.
QString configWith(const QString& program, const QString& backoff) {
    QString text = app_test::asset("app-config.toml");
    // Both replacements match the shipped file's text to the letter, and a replace that finds
    // nothing changes nothing and reports nothing. If the spelling or spacing of these two entries
    // changes in app-config.toml, the literals here must change with it. The program is put inside
    // quotes, while the back-off goes in as it stands, so it must be a whole list such as "[1,
    // 1]".
    text.replace(QStringLiteral("program = \"\""), QStringLiteral("program = \"%1\"").arg(program));
    text.replace(QStringLiteral("start_backoff_s = [5, 15, 60, 300]"),
                 QStringLiteral("start_backoff_s = %1").arg(backoff));
    return text;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return app_test::until(done, limit);
}

// A status that cannot be read comes back as a default ServiceStatus, so a caller compares fields
// and does not see the read's error.
ServiceStatus statusOf(KorvoDeskWallet& w) {
    auto s = wait(w.nodes().status());
    return s ? *s : ServiceStatus{};
}

QStringList logMessages() {
    QStringList out;
    // The cast to a reference throws std::bad_cast when the log's sink is of another type, so
    // these tests need the memory sink in place.
    auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& rec : sink.records()) out << rec.message;
    return out;
}

// Every test puts in its own Tor program and back-off, and one also changes the network mode; both
// are put back after each test.
class FacadeTor : public test::FacadeNodeSuite {
  protected:
    // GoogleTest runs this also when an ASSERT ended the test early, so a test that stops while
    // the gate is offline does not leave the next one offline.
    void TearDown() override {
        net::NetGate::set(net::NetworkMode::standard);
        useConfig(app_test::asset("app-config.toml"));
    }
    // Makes a wallet in a folder of its own and unlocks it. The checks are EXPECT because an
    // ASSERT needs a function that returns void; after a failure here the caller still gets the
    // facade and goes on.
    std::unique_ptr<KorvoDeskWallet> openWallet(const QString& name) {
        auto w = facadeIn(data->path() + QLatin1Char('/') + name);
        EXPECT_TRUE(wait(w->createWallet(name, kPassword)));
        EXPECT_TRUE(*wait(w->unlock(kPassword, false)));
        return w;
    }
};

}  // namespace

// Goes through the refusals in order: a locked wallet, the offline mode, then the Tor-only mode.
// After them the switch is accepted with a program path that does not exist.
TEST_F(FacadeTor, TheSwitchRefusesWhatTheModeForbidsAndAMissingProgramIsSearchedForOnce) {
    useConfig(configWith(data->path() + QStringLiteral("/no-such-tor"), QStringLiteral("[1]")));
    // A fatal failure inside a helper returns from that helper alone, so the test has to ask for
    // it and stop itself.
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    auto w = facadeIn(data->path() + QStringLiteral("/tor-missing"));
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("No Tor"), kPassword)));
    // Creating the wallet does not open it, so the switch is refused as locked until the unlock
    // below.
    auto locked = wait(w->receiving().setTor(true));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, DeskErrorKind::locked);
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));

    net::NetGate::set(net::NetworkMode::offline);
    auto offline = wait(w->receiving().setTor(true));
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().logText(), texts::offline);
    net::NetGate::set(net::NetworkMode::torOnly);
    // The two modes forbid opposite directions: offline refuses switching on, Tor-only refuses
    // switching off.
    auto torOnly = wait(w->receiving().setTor(false));
    ASSERT_FALSE(torOnly);
    EXPECT_EQ(torOnly.error().logText(), texts::torOnlyNeedsTor);
    net::NetGate::set(net::NetworkMode::standard);
    EXPECT_EQ(statusOf(*w).torHealth, ServiceHealth::off) << "a refused switch changes nothing";

    // The call succeeds even though no program is found; the failure shows in the status, as
    // health down with an error text.
    ASSERT_TRUE(wait(w->receiving().setTor(true)));
    auto s = statusOf(*w);
    EXPECT_EQ(s.torHealth, ServiceHealth::down);
    ASSERT_TRUE(s.torError);
    EXPECT_EQ(s.torError->logText(), texts::torMissing);
    EXPECT_FALSE(s.torFound);
    EXPECT_FALSE(w->receiving().torRunning()) << "no restart without a program";
    auto settings = wait(w->settings().settings());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->tor) << "the wallet's switch stays on";

    // A program that appears later is not looked for again in this run.
    useConfig(configWith(QStringLiteral("/bin/true"), QStringLiteral("[1]")));
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    ASSERT_TRUE(wait(w->receiving().setTor(true)));
    // An absent error becomes an empty text here, so the comparison fails cleanly where reading an
    // empty optional would be undefined.
    EXPECT_EQ(statusOf(*w).torError.value_or(DeskText()).logText(), texts::torMissing);
    ASSERT_TRUE(wait(w->receiving().setTor(false)));
    s = statusOf(*w);
    EXPECT_EQ(s.torHealth, ServiceHealth::off);
    EXPECT_FALSE(s.torError);
    settings = wait(w->settings().settings());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->tor);
}

// With the back-off [1, 1] the program runs three times: the first start, one after the wait
// logged as (1/2) and one after (2/2). When the third run ends no wait is left, and the health
// goes to down.
TEST_F(FacadeTor, ATorThatEndsAtOnceStartsAgainAlongTheBackOffThenStaysDown) {
    // A program that ends at once, and two waits of one second.
    useConfig(configWith(QStringLiteral("/bin/false"), QStringLiteral("[1, 1]")));
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    auto w = openWallet(QStringLiteral("tor-restarts"));
    // Emptied after the wallet is open and before the switch, so the lines counted below come from
    // this series of starts.
    platform::AppLog::reset();
    ASSERT_TRUE(wait(w->receiving().setTor(true)));
    EXPECT_TRUE(w->receiving().torRunning());
    EXPECT_NE(statusOf(*w).torHealth, ServiceHealth::off);
    // Down together with no running Tor marks the end of the series; the log is read after that,
    // when both restart lines must be in it.
    ASSERT_TRUE(waitUntil([&] { return statusOf(*w).torHealth == ServiceHealth::down && !w->receiving().torRunning(); },
                          std::chrono::seconds(120)))
        << logMessages().join('\n').toStdString();
    const QStringList log = logMessages();
    const auto restarts = log.filter(QStringLiteral("; starting it again in 1 s ("));
    ASSERT_EQ(restarts.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(restarts[0].endsWith(QStringLiteral("(1/2)"))) << restarts[0].toStdString();
    EXPECT_TRUE(restarts[1].endsWith(QStringLiteral("(2/2)"))) << restarts[1].toStdString();
    const auto s = statusOf(*w);
    // This string hides the helper function of the same name for the rest of the test. Either of
    // the two texts is accepted, as the test does not fix which one a program that ends at once
    // leads to.
    const QString why = s.torError ? s.torError->logText() : QStringLiteral("none");
    EXPECT_TRUE(why == texts::torStart || why == texts::torStopped) << why.toStdString();
    EXPECT_FALSE(s.torConnected);

    // The switch on again starts a new series; a lock ends the run without a trace.
    ASSERT_TRUE(wait(w->receiving().setTor(true)));
    EXPECT_TRUE(w->receiving().torRunning());
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_FALSE(w->receiving().torRunning());
    EXPECT_EQ(statusOf(*w).torHealth, ServiceHealth::off);
}

// Covers the time between two runs, where the reason stands in torRestartReason and torError is
// still empty. Once the back-off is used up, as in the restart test, the reason is in torError.
TEST_F(FacadeTor, WhileATorThatEndedStartsAgainTheStatusKeepsWhyItEnded) {
    // One long wait: the restart is still ahead when the status is read.
    useConfig(configWith(QStringLiteral("/bin/false"), QStringLiteral("[600]")));
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    auto w = openWallet(QStringLiteral("tor-restart-why"));
    platform::AppLog::reset();
    ASSERT_TRUE(wait(w->receiving().setTor(true)));
    EXPECT_FALSE(statusOf(*w).torRestartReason) << "no failure before the first run ended";
    ASSERT_TRUE(
        waitUntil([&] { return !logMessages().filter(QStringLiteral("; starting it again in 600 s (1/1)")).isEmpty(); },
                  std::chrono::seconds(120)))
        << logMessages().join('\n').toStdString();
    // The log line shows that the 600 s wait was set. The poll above gives up after 120 s, so the
    // restart cannot come before this read.
    const auto s = statusOf(*w);
    EXPECT_EQ(s.torHealth, ServiceHealth::checking) << "still starting, not failed for good";
    EXPECT_FALSE(s.torError) << "not failed yet";
    ASSERT_TRUE(s.torRestartReason) << "the reason of the run that ended";
    EXPECT_TRUE(s.torRestartReason->logText() == texts::torStart || s.torRestartReason->logText() == texts::torStopped)
        << s.torRestartReason->logText().toStdString();

    // Off ends the wait and forgets the reason.
    ASSERT_TRUE(wait(w->receiving().setTor(false)));
    EXPECT_EQ(statusOf(*w).torHealth, ServiceHealth::off);
    EXPECT_FALSE(statusOf(*w).torRestartReason);
}

// Needs the loopback network and fails, not skips, without it. The payer is restored from the
// suite's phrase, while the payee is a new wallet, so its balance at the end can be compared with
// this one payment.
TEST_F(FacadeTor, APaysBsOnionOverTorAndBothSwitchTorOff) {
    ASSERT_TRUE(networkRunning()) << "the loopback Tor network is not running";
    useConfig(configWith(testnet() + QStringLiteral("/tor-client"), QStringLiteral("[5]")));
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    ASSERT_TRUE(mine(1));  // nothing of an earlier test waits in the pool
    auto payer = facadeIn(data->path() + QStringLiteral("/tor-payer"));
    ASSERT_TRUE(wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    auto payee = openWallet(QStringLiteral("tor-payee"));
    synced(*payer);
    synced(*payee);

    ASSERT_TRUE(wait(payee->receiving().setTor(true)));
    EXPECT_EQ(statusOf(*payee).torHealth, ServiceHealth::checking);
    // The payee has to reach ok, not just connected, because the payer needs a published service
    // to pay to.
    ASSERT_TRUE(waitUntil([&] { return statusOf(*payee).torHealth == ServiceHealth::ok; }, std::chrono::seconds(300)))
        << "the payee's onion service is published: "
        << statusOf(*payee).torError.value_or(DeskText()).logText().toStdString();
    auto s = statusOf(*payee);
    EXPECT_TRUE(s.torConnected);
    EXPECT_TRUE(s.torFound);
    EXPECT_FALSE(s.torError);
    EXPECT_EQ(net::TorNet::mode(), net::TorNetMode::tor) << "the application's traffic follows Tor";
    ASSERT_TRUE(net::TorNet::proxy());
    EXPECT_GT(net::TorNet::proxy()->port, 0);
    auto onion = wait(payee->receiving().torAddress());
    ASSERT_TRUE(onion) << why(onion);
    EXPECT_TRUE(onion->startsWith(QStringLiteral("http://")) && onion->endsWith(QStringLiteral(".onion")))
        << onion->toStdString();
    EXPECT_EQ(onion->size(), 7 + 56 + 6);

    // Refused before anything is stored: Tor off, and an address that is no onion.
    auto refusedWith = [&](const QString& address, TxMethod method) {
        SendRequest r;
        r.method = method;
        r.amount = 1000;
        r.address = address;
        auto sent = wait(payer->send(r));
        EXPECT_FALSE(sent) << "refused";
        if (sent) return QString();
        EXPECT_TRUE(isSendFailure(sent.error().kind) && sent.error().kind != DeskErrorKind::sendNotDelivered)
            << why(sent);
        return sent.error().logText();
    };
    // The payee's Tor already runs in this process and carries the application's traffic, yet the
    // payer is refused: the wallet's own switch decides.
    EXPECT_EQ(refusedWith(*onion, TxMethod::http), texts::torOffSend) << "a web address that is an onion goes by Tor";
    ASSERT_TRUE(wait(payer->receiving().setTor(true)));
    // The switch must be on first, or the refusal could be for Tor being off. The connection is
    // not waited for yet, as the address is refused by its form: "notanonion" has 10 characters,
    // not 56.
    EXPECT_EQ(refusedWith(QStringLiteral("http://notanonion.onion"), TxMethod::tor), texts::notOnion);
    ASSERT_TRUE(waitUntil([&] { return statusOf(*payer).torConnected; }, std::chrono::seconds(300)))
        << statusOf(*payer).torError.value_or(DeskText()).logText().toStdString();

    const std::int64_t amount = 270'000'000;
    SendRequest request;
    request.method = TxMethod::tor;
    request.amount = amount;
    request.address = *onion;
    request.message = QStringLiteral("over tor");
    std::optional<Tx> sent;
    std::string lastFailure;
    // Up to six tries with 10 s after each one that did not finish, so at most 60 s of sleep
    // besides the sends themselves. A failure that is not a send failure ends the test at once,
    // and a result other than SendDone counts as not sent.
    for (int attempt = 0; attempt < 6 && !sent; ++attempt) {
        // A fresh onion service may not be reachable at the first circuit.
        auto r = wait(payer->send(request));
        ASSERT_TRUE(r || isSendFailure(r.error().kind)) << why(r);
        if (!r)
            lastFailure = r.error().logText().toStdString();
        else if (const auto* done = std::get_if<SendDone>(&*r))
            sent = done->tx;
        if (!sent) QThread::sleep(10);
    }
    ASSERT_TRUE(sent) << lastFailure;
    EXPECT_EQ(sent->amount, amount);
    EXPECT_EQ(sent->state, TxState::posted);
    // The payee is deliberately not synced before this: the row has to appear through the receipt
    // itself. The slate id is what both wallets' rows of one payment share.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto rows = wait(payee->transactions());
            return rows &&
                   std::any_of(rows->begin(), rows->end(), [&](const Tx& t) { return t.slateId == sent->slateId; });
        },
        std::chrono::seconds(60)))
        << "the onion service's receipt reloads the payee's activity";
    // The number of blocks comes from the payee's own setting, so the amount is spendable after
    // the sync whatever that minimum is.
    auto minConf = wait(payee->settings().minimumConfirmations());
    ASSERT_TRUE(minConf);
    ASSERT_TRUE(mine(static_cast<int>(*minConf)));
    synced(*payee);
    auto balance = wait(payee->balance());
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->spendable, amount);
    // Total equal to spendable means that no part of the payment is still waiting.
    EXPECT_EQ(balance->total(), amount);

    for (auto* w : {payer.get(), payee.get()}) {
        ASSERT_TRUE(wait(w->receiving().setTor(false)));
        const auto off = statusOf(*w);
        EXPECT_EQ(off.torHealth, ServiceHealth::off);
        EXPECT_FALSE(off.torConnected);
        EXPECT_FALSE(w->receiving().torRunning());
    }
    // The mode is shared by both facades in the process, so it is checked after both switches are
    // off.
    EXPECT_EQ(net::TorNet::mode(), net::TorNetMode::direct);
    ASSERT_TRUE(wait(payer->lock()));
    ASSERT_TRUE(wait(payee->lock()));
}

// Two settings are kept apart here: tor is the open wallet's running switch, torAutostart the
// stored one that the next start goes by.
TEST_F(FacadeTor, TheApplicationWideSwitchStartsTorWithTheWalletAndSavingSettingsKeepsTheLiveSwitch) {
    useConfig(configWith(QStringLiteral("/bin/false"), QStringLiteral("[1]")));
    ASSERT_FALSE(HasFatalFailure()) << "the configuration with a Tor of the test's own";
    auto secrets = std::make_shared<MemorySecretStore>();
    // Written before the facade exists, and into the store that the facade is given, so the test
    // can read back below what the facade saved.
    ASSERT_TRUE(wait(secrets->write(QStringLiteral("desk.tor_switch"), QStringLiteral("{\"on\": true}"))));
    auto w = facadeIn(data->path() + QStringLiteral("/tor-autostart"), secrets);
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Autostart"), kPassword)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    auto s = wait(w->settings().settings());
    ASSERT_TRUE(s) << why(s);
    EXPECT_TRUE(s->torAutostart);
    EXPECT_FALSE(s->tor) << "Tor starts with the autostart, not with the open";
    // Unlocking alone leaves Tor off; this separate call after it reads the autostart and starts
    // Tor.
    ASSERT_TRUE(wait(w->settings().startAutostart()));
    EXPECT_TRUE(w->receiving().torRunning());
    s = wait(w->settings().settings());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->tor);

    // A screen's copy with Tor off changes the autostart, not the running switch.
    DeskSettings copy = *s;
    copy.tor = false;
    copy.torAutostart = false;
    ASSERT_TRUE(wait(w->settings().saveSettings(copy)));
    s = wait(w->settings().settings());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->tor);
    EXPECT_FALSE(s->torAutostart);
    auto stored = wait(secrets->read(QStringLiteral("desk.tor_switch")));
    // Two levels are checked: that the read worked, and that there is a value under the key.
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE((*stored)->contains(QStringLiteral("false"))) << (*stored)->toStdString();
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_FALSE(w->receiving().torRunning());
    // The next open does not start Tor.
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // The call still succeeds with the autostart off; it just starts nothing.
    ASSERT_TRUE(wait(w->settings().startAutostart()));
    EXPECT_FALSE(w->receiving().torRunning());
}
