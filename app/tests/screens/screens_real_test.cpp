// The main screens' models over both backends through the port, one table
// of cases: the send page (review, password, confirm, the outcome, refusals,
// a relay send delivered to another wallet), the receive page (addresses,
// listeners, a transaction text signed), the finalize page and the unlock
// page. One backend is the demonstration over its canned data, the other the
// facade over the real core, the node stand-in and the relay stand-in, with
// a second real wallet on the relay that answers and pays it. Where the
// demonstration's canned data differ from a real wallet's, a case holds both
// to what the screens must share: states, refusals and kinds of outcome.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "korvo_desk_wallet.hpp"
#include "mock_desk_wallet.hpp"
#include "onb_parts.hpp"
#include "real_desk_start.hpp"
#include "receive_model.hpp"
#include "relay_stand_in.hpp"
#include "secrets/memory_secret_store.hpp"
#include "send_checks.hpp"
#include "send_model.hpp"
#include "slate_step_model.hpp"
#include "unlock_model.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;
using namespace korvo::app::desk::transfer;
using namespace std::chrono_literals;

namespace {

using app_test::wait;
using test::kPassword;
using test::why;

/// Both backends turn this password away and take `kPassword`.
const QString kWrongPassword = QStringLiteral("wrong");
/// A relay address the demonstration takes; the real wallet pays its peer on the relay stand-in instead.
const QString kDemoRelayAddress = QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.example.org");
/// A transaction text the demonstration signs; the real wallet signs one its peer made.
const QString kDemoSlateText =
    QStringLiteral(R"({"ver":"4:2","id":"0436430c-2b02-624c-2032-570501212b00","sta":"S1"})");

enum class Backend { demonstration, facade };

std::string nameOf(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::demonstration ? "Demonstration" : "Facade";
}

/// Runs the event loop until `done` holds, at most `limit`.
bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    return app_test::until(done, limit);
}

std::optional<Tx> rowOf(DeskWalletApi& api, const std::function<bool(const Tx&)>& which) {
    auto rows = wait(api.payments.transactions());
    if (!rows) return std::nullopt;
    for (const Tx& t : *rows)
        if (which(t)) return t;
    return std::nullopt;
}

std::string sendText(const DeskResult<SendResult>& r) { return r ? std::string() : r.error().logText().toStdString(); }

class Screens : public test::FacadeNodeSuite, public ::testing::WithParamInterface<Backend> {
  protected:
    // The real backend's other wallet: on the relay stand-in, listening,
    // with coins of its own from one payment of the stand-in's wallet.
    static inline QTemporaryDir* relayDir = nullptr;
    static inline app_test::RelayStandIn* relay = nullptr;
    static inline KorvoDeskWallet* peer = nullptr;
    /// The suite's set-up went through: the stand-ins run and the peer has its coins.
    static inline bool ready = false;
    static inline std::vector<std::shared_ptr<KorvoDeskWallet>>* closed = nullptr;

    static QString relayAt() { return QStringLiteral("127.0.0.1:%1").arg(relay->port()); }

    static void SetUpTestSuite() {
        FacadeNodeSuite::SetUpTestSuite();
        if (::testing::Test::HasFatalFailure()) return;
        closed = new std::vector<std::shared_ptr<KorvoDeskWallet>>;
        relayDir = new QTemporaryDir;
        relay = new app_test::RelayStandIn(relayDir->path());
        ASSERT_NE(relay->port(), 0) << relay->log().toStdString();
        peer = facadeIn(data->path() + QStringLiteral("/peer")).release();
        ASSERT_TRUE(wait(peer->createWallet(QStringLiteral("Peer"), kPassword)));
        ASSERT_TRUE(*wait(peer->unlock(kPassword, false)));
        auto moved = wait(peer->receiving().useMurabox(relayAt()));
        ASSERT_TRUE(moved) << why(moved);
        auto on = wait(peer->receiving().setMuraboxListening(true));
        ASSERT_TRUE(on) << why(on);
        ASSERT_TRUE(until([] {
            auto s = wait(peer->nodes().status());
            return s && s->relayHealth == ServiceHealth::ok;
        })) << "the peer's relay listener connects\n"
            << relay->log().toStdString();

        // Coins for the peer, by file from the stand-in's wallet, confirmed.
        auto funder = facadeIn(data->path() + QStringLiteral("/funder"));
        ASSERT_TRUE(wait(funder->restoreWallet(QStringLiteral("Funder"), kPassword, test::kPhrase, std::nullopt)));
        ASSERT_TRUE(*wait(funder->unlock(kPassword, false)));
        synced(*funder);
        SendRequest request;
        request.method = TxMethod::file;
        request.amount = 2'000'000'000;
        auto sent = wait(funder->send(request));
        ASSERT_TRUE(sent) << sendText(sent);
        const auto* file = std::get_if<SendFileReady>(&*sent);
        ASSERT_NE(file, nullptr) << sendText(sent);
        auto answered = wait(peer->slates().receiveFile(file->text));
        ASSERT_TRUE(answered) << why(answered);
        auto posted = wait(funder->slates().finalizeFile(answered->path));
        ASSERT_TRUE(posted) << why(posted);
        wait(funder->dispose());
        auto minConf = wait(peer->settings().minimumConfirmations());
        ASSERT_TRUE(minConf) << why(minConf);
        ASSERT_TRUE(mine(static_cast<int>(*minConf) + 1));
        synced(*peer);
        auto funds = wait(peer->balance());
        ASSERT_TRUE(funds) << why(funds);
        ASSERT_EQ(funds->spendable, request.amount);
        ready = true;
    }
    static void TearDownTestSuite() {
        if (peer) wait(peer->dispose());
        delete peer;
        delete closed;
        peer = nullptr;
        delete relay;
        delete relayDir;
        FacadeNodeSuite::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_TRUE(ready) << "the suite's set-up failed";
        // The shipped settings again: the facade keeps the relay it moves to
        // in the program's settings, and the demonstration starts from them.
        useConfig(app_test::asset("app-config.toml"));
        clock = systemDeskClock();
        if (GetParam() == Backend::demonstration) {
            auto made = MockDeskWallet::create(clock, Millis(0));
            ASSERT_TRUE(made);
            port = MockDeskWallet::port(std::move(*made));
        } else {
            // Payments an earlier case left in the node's pool are mined
            // first: the wallet restores the same phrase and must not spend
            // their inputs again.
            ASSERT_TRUE(mine(1));
            const QString folder = data->path() + QLatin1Char('/') +
                                   QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                       .replace(QLatin1Char('/'), QLatin1Char('-'));
            // The HTTP listener on a port of its own, not the shipped one other programs may hold.
            auto secrets = std::make_shared<MemorySecretStore>();
            ASSERT_TRUE(wait(
                secrets->write(QStringLiteral("desk.settings"), QStringLiteral("{\"httpPort\": %1}").arg(freePort()))));
            std::shared_ptr<KorvoDeskWallet> wallet = facadeIn(folder, secrets);
            ASSERT_TRUE(wait(wallet->restoreWallet(QStringLiteral("Screens"), kPassword, test::kPhrase, std::nullopt)));
            ASSERT_TRUE(*wait(wallet->unlock(kPassword, false)));
            auto moved = wait(wallet->receiving().useMurabox(relayAt()));
            ASSERT_TRUE(moved) << why(moved);
            synced(*wallet);
            port = facadePort(wallet);
            facade = std::move(wallet);
        }
        // The onboarding pages' services are the port's.
        services = std::shared_ptr<OnbServices>(port, &port->onboarding);
        auto providers = std::make_shared<DeskProviders>();
        providers->api = port;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        auto read = wait(controller->refresh());
        ASSERT_TRUE(read) << why(read);
        ASSERT_TRUE(controller->unlocked());
        ASSERT_GT(controller->spendable(), 1'000'000'000);
        // Receiving by relay, as a wallet opens: the demonstration on its
        // own relay, the real wallet on the relay stand-in.
        auto listening = wait(controller->setMuraboxListening(true));
        ASSERT_TRUE(listening) << why(listening);
        ASSERT_TRUE(readUntil([&] {
            const auto& status = controller->state().status;
            return status && status->relayHealth == ServiceHealth::ok;
        })) << "the relay listener connects\n"
            << (real() ? relay->log().toStdString() : std::string());
        onboarding::UnlockThrottle::shared() = onboarding::UnlockThrottle{};
    }
    void TearDown() override {
        controller.reset();
        services.reset();
        port.reset();
        // As the application closes: the facade is locked first. A read a
        // page started (a send's plan reads the outputs) may still resume on
        // it after that, so the closed facades stay until the suite ends.
        if (facade) {
            wait(facade->dispose());
            closed->push_back(std::move(facade));
        }
    }

    bool real() const { return GetParam() == Backend::facade; }
    std::size_t txCount() {
        auto rows = wait(port->payments.transactions());
        return rows ? rows->size() : 0;
    }
    /// Reads the wallet again until `done` holds (a listener's state comes with the status).
    bool readUntil(const std::function<bool()>& done) {
        return until([&] {
            if (done()) return true;
            wait(controller->refresh());
            return done();
        });
    }
    std::unique_ptr<SendModel> sendPage() {
        auto page = std::make_unique<SendModel>();
        page->setController(controller.get());
        return page;
    }
    /// The relay address of a wallet that answers: the peer's on the relay stand-in, or the demonstration's own.
    QString payee() {
        if (!real()) return kDemoRelayAddress;
        auto address = wait(peer->receiving().muraboxAddress());
        EXPECT_TRUE(address) << why(address);
        return address ? *address : QString();
    }
    /// The response to the payment file `path` this wallet wrote: the peer
    /// signs it, the demonstration names its own.
    QString answerOf(const QString& path) {
        if (!real()) return QStringLiteral("/downloads/") + path + QStringLiteral(".response");
        auto answered = wait(peer->slates().receiveFile(path));
        EXPECT_TRUE(answered) << why(answered);
        return answered ? answered->path : QString();
    }
    /// A transaction text for this wallet to sign: made by the peer, or the demonstration's own.
    QString slateToSign(std::int64_t amount) {
        if (!real()) return kDemoSlateText;
        SendRequest request;
        request.method = TxMethod::file;
        request.amount = amount;
        auto sent = wait(peer->send(request));
        EXPECT_TRUE(sent) << sendText(sent);
        const auto* file = sent ? std::get_if<SendFileReady>(&*sent) : nullptr;
        EXPECT_NE(file, nullptr) << sendText(sent);
        return file ? test::readText(file->text) : QString();
    }

    DeskClockPtr clock;
    std::shared_ptr<KorvoDeskWallet> facade;
    DeskWalletApiPtr port;
    std::shared_ptr<OnbServices> services;
    std::unique_ptr<DeskController> controller;
};

}  // namespace

// Review, a wrong password that sends nothing, the right one that sends: by
// relay to a wallet that answers, which the real peer receives.
TEST_P(Screens, ARelaySendIsReviewedConfirmedWithThePasswordAndDelivered) {
    auto page = sendPage();
    EXPECT_TRUE(page->reviewable());
    const QString to = payee();
    page->setRecipient(to, true);
    page->setAmount(QStringLiteral("1"));
    EXPECT_EQ(page->recipientError(), QString());
    wait(page->reviewTask());
    ASSERT_TRUE(page->review()->active()) << page->hint().toStdString();
    EXPECT_FALSE(page->review()->fee().isEmpty());
    const std::size_t before = txCount();

    wait(page->confirmTask(kWrongPassword));
    EXPECT_EQ(page->review()->passwordError(), QStringLiteral("Wrong password."));
    EXPECT_TRUE(page->review()->active());
    EXPECT_EQ(page->outcome()->kind(), QString());
    EXPECT_EQ(txCount(), before) << "a wrong password sends nothing";

    wait(page->confirmTask(kPassword));
    EXPECT_FALSE(page->review()->active());
    ASSERT_EQ(page->outcome()->kind(), QStringLiteral("sent")) << page->outcome()->failureText().toStdString();
    EXPECT_EQ(page->outcome()->failureText(), QString());
    EXPECT_EQ(page->outcome()->title(), QStringLiteral("Sent"));
    EXPECT_EQ(page->outcome()->body(), QStringLiteral("Handed to Murabox. Completes when the recipient answers."));
    EXPECT_EQ(page->outcome()->text(), QStringLiteral("1.00000000"));
    ASSERT_TRUE(page->outcome()->txId().isValid());
    const qint64 id = page->outcome()->txId().toLongLong();
    const auto row = rowOf(*port, [&](const Tx& t) { return t.fallbackId == id; });
    ASSERT_TRUE(row) << "the sent payment is in Activity";
    EXPECT_EQ(txCount(), before + 1);
    EXPECT_EQ(row->direction, TxDirection::sent);
    EXPECT_EQ(row->amount, 100'000'000);
    EXPECT_EQ(page->recipient(), QString()) << "the form is empty for the next send";
    if (!real()) return;
    const QString slate = row->slateId;
    EXPECT_TRUE(until([&] {
        auto rows = wait(peer->transactions());
        return rows && std::any_of(rows->begin(), rows->end(), [&](const Tx& t) { return t.slateId == slate; });
    })) << "the peer receives the payment through the relay\n"
        << relay->log().toStdString();
    EXPECT_TRUE(until([&] {
        auto sent = rowOf(*port, [&](const Tx& t) { return t.slateId == slate; });
        return sent && sent->state != TxState::waitingRecipient;
    })) << "the peer's answer comes back and the payment is posted";
}

// What the page refuses before a review, in the same words over both backends.
TEST_P(Screens, TheSendPageRefusesWhatCannotBePaidAndSendsNothing) {
    const QString beyond = QString::number(controller->spendable() / 100'000'000 + 5);
    const struct {
        const char* what;
        QString recipient;
        QString amount;
        QString recipientError;
        QString amountError;
    } cases[] = {
        {"not an address", QStringLiteral("not an address"), QStringLiteral("1"),
         QStringLiteral("This is not a valid Murabox address."), QString()},
        {"more than the balance", payee(), beyond, QString(), QStringLiteral("More than the available balance.")},
        {"nothing", payee(), QStringLiteral("0"), QString(), QStringLiteral("The amount must be more than 0.")},
    };
    const std::size_t before = txCount();
    for (const auto& c : cases) {
        auto page = sendPage();
        page->setRecipient(c.recipient, true);
        page->setAmount(c.amount);
        wait(page->reviewTask());
        EXPECT_FALSE(page->review()->active()) << c.what;
        EXPECT_EQ(page->hint(), QStringLiteral("Fix the fields marked in red.")) << c.what;
        EXPECT_EQ(page->recipientError(), c.recipientError) << c.what;
        EXPECT_EQ(page->amountError(), c.amountError) << c.what;
        EXPECT_EQ(page->outcome()->kind(), QString()) << c.what;
    }
    EXPECT_EQ(txCount(), before);
}

// A payment the recipient does not take is no failed send: it is made and
// waits for the recipient in Activity, and the page says so.
TEST_P(Screens, AnHttpSendTheRecipientDoesNotTakeWaitsInActivity) {
    DeskSettings settings = controller->state().settings;
    settings.payments.linkHttp = true;
    auto saved = wait(controller->saveSettings(settings));
    ASSERT_TRUE(saved) << why(saved);
    auto page = sendPage();
    page->setMethod(QStringLiteral("http"));
    page->setRecipient(QStringLiteral("http://127.0.0.1:%1/offline").arg(freePort()), true);
    page->setAmount(QStringLiteral("1.25"));
    wait(page->reviewTask());
    ASSERT_TRUE(page->review()->active()) << page->hint().toStdString();
    const std::size_t before = txCount();
    wait(page->confirmTask(kPassword));
    EXPECT_FALSE(page->review()->active());
    EXPECT_NE(page->outcome()->kind(), QStringLiteral("sent"));
    EXPECT_TRUE(page->outcome()->failureInActivity());
    EXPECT_EQ(page->outcome()->failureText(), sendTexts::recipientNoAnswerWaits);
    EXPECT_EQ(txCount(), before + 1) << "the one payment made is kept";
    const auto kept = rowOf(*port, [](const Tx& t) { return t.state == TxState::waitingRecipient; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->direction, TxDirection::sent);
    EXPECT_EQ(kept->amount, 125'000'000);
}

// The receive page shows the wallet's relay and HTTP addresses and follows
// its listeners as they are switched.
TEST_P(Screens, TheReceivePageShowsTheAddressesAndFollowsTheListeners) {
    ReceiveModel page;
    page.setController(controller.get());
    ASSERT_TRUE(wait(controller->setHttp(true)));
    ASSERT_TRUE(readUntil([&] { return page.muraboxListening() && !page.muraboxBusy() && page.httpReachable(); }))
        << page.muraboxTag().toStdString() << " " << page.httpTag().toStdString();
    auto relayAddress = wait(port->receiving.muraboxAddress());
    ASSERT_TRUE(relayAddress) << why(relayAddress);
    EXPECT_TRUE(page.muraboxAddressRead());
    EXPECT_EQ(page.muraboxAddress(), *relayAddress);
    EXPECT_TRUE(port->receiving.isMuraboxAddress(page.muraboxAddress()));
    EXPECT_TRUE(readUntil([&] { return !page.httpAddress().isEmpty(); }));
    auto httpAddress = wait(port->receiving.httpAddress());
    ASSERT_TRUE(httpAddress) << why(httpAddress);
    EXPECT_EQ(page.httpAddress(), *httpAddress);
    EXPECT_EQ(page.muraboxTag(), QString());
    EXPECT_FALSE(page.muraboxDown());

    wait(page.toggleTask(QStringLiteral("murabox"), false));
    EXPECT_TRUE(readUntil([&] { return !page.muraboxListening(); }));
    EXPECT_EQ(page.muraboxTag(), QStringLiteral("Paused"));
    wait(page.toggleTask(QStringLiteral("murabox"), true));
    EXPECT_TRUE(readUntil([&] { return page.muraboxListening() && page.muraboxTag().isEmpty(); }))
        << page.muraboxTag().toStdString();
    EXPECT_FALSE(page.muraboxBusy());
}

// A pasted transaction text is signed on the receive side's file page; the
// real peer finalizes the answer and posts it.
TEST_P(Screens, APastedTransactionTextIsSigned) {
    const QString text = slateToSign(150'000'000);
    ASSERT_FALSE(text.isEmpty());
    SlateStepModel page;
    page.setController(controller.get());
    page.setFinalize(false);
    wait(page.runText(text, true));
    ASSERT_EQ(page.state(), QStringLiteral("done")) << page.errorText().toStdString();
    EXPECT_EQ(page.errorKind(), QString());
    const QString response = page.responsePath();
    EXPECT_TRUE(response.endsWith(QStringLiteral(".response"))) << response.toStdString();
    EXPECT_EQ(page.doneTitle(), QStringLiteral("Response saved"));
    EXPECT_EQ(page.amountText(), QStringLiteral("1.5000"));
    // A damaged text never reaches the wallet as a transaction.
    page.again();
    wait(page.runText(QStringLiteral("hello"), true));
    EXPECT_EQ(page.state(), QStringLiteral("error"));
    EXPECT_EQ(page.errorKind(), QStringLiteral("wrongType"));
    EXPECT_EQ(page.errorTitle(), QStringLiteral("Not a transaction file"));
    if (!real()) return;
    auto posted = wait(peer->slates().finalizeFile(response));
    ASSERT_TRUE(posted) << why(posted) << " " << response.toStdString();
    EXPECT_EQ(posted->state, TxState::posted);
}

// Pay by file: the send page writes the payment, the other side answers it,
// and the finalize page finalizes and posts the answer.
TEST_P(Screens, AResponseFileIsFinalizedAndPosted) {
    auto send = sendPage();
    send->setMethod(QStringLiteral("file"));
    send->setAmount(QStringLiteral("1"));
    wait(send->reviewTask());
    ASSERT_TRUE(send->review()->active()) << send->hint().toStdString();
    wait(send->confirmTask(kPassword));
    ASSERT_EQ(send->outcome()->kind(), QStringLiteral("file")) << send->outcome()->failureText().toStdString();
    EXPECT_TRUE(send->outcome()->text().endsWith(QStringLiteral(".tx"))) << send->outcome()->text().toStdString();
    const QString response = answerOf(send->outcome()->text());
    ASSERT_FALSE(response.isEmpty());

    SlateStepModel page;
    page.setController(controller.get());
    ASSERT_TRUE(page.finalize());
    wait(page.runFile(response));
    ASSERT_EQ(page.state(), QStringLiteral("done")) << page.errorText().toStdString();
    EXPECT_EQ(page.errorKind(), QString());
    EXPECT_EQ(page.doneTitle(), QStringLiteral("Payment posted"));
    EXPECT_EQ(page.amountText(), QStringLiteral("1.0000"));
    ASSERT_GE(page.txId(), 0);
    const auto row = rowOf(*port, [&](const Tx& t) { return t.fallbackId == page.txId(); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, TxState::posted);
    EXPECT_EQ(row->direction, TxDirection::sent);
    EXPECT_EQ(row->amount, 100'000'000);
}

// The unlock page turns a wrong password away with the form kept, then the
// right one opens the wallet and moves on to the overview.
TEST_P(Screens, TheUnlockPageTurnsAWrongPasswordAwayThenOpens) {
    ASSERT_TRUE(wait(controller->lock()));
    ASSERT_FALSE(controller->unlocked());
    DeskNav nav(DeskRoute::unlock);
    onboarding::UnlockModel page;
    page.setClock(clock);
    page.setServices(services);
    page.setController(controller.get());
    page.setNav(&nav);
    ASSERT_TRUE(until([&] { return page.loaded(); }));
    ASSERT_FALSE(page.selectedId().isEmpty());
    EXPECT_FALSE(page.missing());

    page.unlock(QString());
    EXPECT_EQ(page.errorKind(), QStringLiteral("enterPassword"));
    page.unlock(kWrongPassword);
    ASSERT_TRUE(until([&] { return page.stage().isEmpty() && !page.errorKind().isEmpty(); }))
        << page.stage().toStdString();
    EXPECT_EQ(page.errorKind(), QStringLiteral("wrong")) << page.failure().toStdString();
    EXPECT_EQ(page.errorText(), QString());
    EXPECT_EQ(page.failure(), QString());
    EXPECT_FALSE(controller->unlocked());
    EXPECT_EQ(nav.current(), DeskRoute::unlock);

    page.typed();
    EXPECT_EQ(page.errorKind(), QString());
    const int cleared = page.clearRevision();
    page.unlock(kPassword);
    ASSERT_TRUE(until([&] { return nav.current() != DeskRoute::unlock || !page.failure().isEmpty(); }));
    EXPECT_EQ(page.failure(), QString());
    EXPECT_EQ(nav.current(), DeskRoute::overview);
    EXPECT_TRUE(controller->unlocked());
    EXPECT_EQ(page.clearRevision(), cleared + 1) << "the password field is emptied once the wallet opens";
    EXPECT_GT(controller->spendable(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Screens, ::testing::Values(Backend::demonstration, Backend::facade), nameOf);
