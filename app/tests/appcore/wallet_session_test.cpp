// The wallet service and session over the real core library, the node
// stand-in on loopback and a private Secret Service: the way the desktop
// facade uses them, without any screen.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "qt_gtest_main.hpp"
#include "qt_print.hpp"
#include "relay_stand_in.hpp"

#include "bridge/core_lib.hpp"
#include "legacy_db_fixture.hpp"
#include "net_gate.hpp"
#include "secrets/platform_secret_store.hpp"
#include "session/contact_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"
#include "settings/settings_globals.hpp"

// Drives the real core through the wallet service and its sessions, against one node that the
// suite starts once. Tests keep their wallets in subfolders of one data folder and their secrets
// in a store of their own, while the chain and the network switches belong to the whole process:
// blocks mined by one test stay for the next, and a switch that is changed has to be put back.
// Payments follow one path: send, answer, finalize, mine, refresh both wallets, and then read
// balances. The define stands above the headers that follow so that they see it.
#define MURA_PROGRAM KORVO_MURA_MAINNET
#include "kept_chain.hpp"
#include "mura_process.hpp"

using namespace korvo::app::core;
namespace history = korvo::app::history;
namespace settings = korvo::app::settings;

namespace {

using app_test::asset;
using app_test::wait;

// The node's coinbase is paid to this phrase. A wallet restored from it finds the mined coins with
// a scan, while one created without it starts empty, which is why payers are made with it and
// payees without.
const QString kPhrase = app_test::kStandInPhrase;
const QString kPasswordA = QStringLiteral("correct-horse-A-91");
// Differs from the first so that a vault stored in the wrong place shows up as an open that fails.
const QString kPasswordB = QStringLiteral("battery-staple-B-37");
using app_test::kMature;

// Tells a core that lacks an operation from one that fails at it, by the wording of the refusal.
// Callers then skip or print a line instead of failing, so a change of that wording turns the
// skips into failures.
bool notBuilt(const AppError& e) { return e.text().contains(QStringLiteral("is not built into this library yet")); }

// The node process on a config folder that the caller owns and must keep for as long as the node
// runs. The constructor reports no failure itself: a port of 0 means the node did not come up, so
// port() is checked before anything else is asked.
class Node {
  public:
    // The order counts: the config is written first, then the kept chain is copied in, and the
    // process starts last, because it has to find both in its folder. It gets up to 60 seconds to
    // listen.
    explicit Node(const std::filesystem::path& dir) {
        ::setenv("KORVO_MURA_REAL", KORVO_MURA_BIN, 1);
        mura_test::NodeOptions o;
        o.chain_type = "Mainnet";
        o.phrase = kPhrase.toStdString();
        o.chain_flag = "--mainnet";
        mura_test::write_config(dir, o);
        kept_ = app_test::copyKeptChain(dir, o, kMature);
        proc_.emplace(dir, "--mainnet");
        port_ = proc_->wait_listening(std::chrono::seconds(60));
    }
    int port() const { return port_; }
    /// Whether the node started on the build folder's kept matured chain.
    bool kept() const { return kept_; }
    int tip() const { return app_test::standInTip(*proc_); }
    QString url() const { return QString::fromStdString(proc_->url()); }
    std::string log() const { return proc_->stderr_text(); }
    // Asks the node's owner interface for n more blocks. An error reply, or a result without Ok,
    // gives false, so the caller fails here and not at some later balance.
    bool mine(int n) const {
        const auto r = mura_test::owner_call(*proc_, "mine_blocks", {n});
        return r.contains("result") && r["result"].contains("Ok");
    }

  private:
    // Optional because the process may start only after the constructor's body has prepared the
    // folder.
    std::optional<mura_test::MuraProcess> proc_;
    int port_{0};
    bool kept_{false};
};

using app_test::RelayStandIn;

/// One node, one core and one keyring for the whole program.
class Wallets : public ::testing::Test {
  protected:
    // Static, since gtest makes a new fixture object for each test and ordinary members could not
    // carry the node from one to the next. SetUpTestSuite makes these objects and
    // TearDownTestSuite deletes them.
    static inline mura_test::TempDir* nodeDir = nullptr;
    static inline Node* node = nullptr;
    static inline QTemporaryDir* data = nullptr;

    static void SetUpTestSuite() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        ASSERT_TRUE(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        ASSERT_TRUE(host);
        // The host settings are in place before the core starts, and the core runs before the node
        // and the first wallet are made.
        settings::setHostSettings(*host);
        auto init = wait(korvo::app::bridge::initKorvo());
        ASSERT_TRUE(init) << init.error().message.toStdString();
        // Registered as soon as the core is up, so the core is also shut down when a later
        // assertion ends this setup. It is left to the end of the program, after this suite's own
        // objects have been deleted.
        app_test::atTestsEnd([] { korvo::app::bridge::CoreLib::instance().shutdown(); });
        nodeDir = new mura_test::TempDir;
        node = new Node(nodeDir->path);
        // Without a node no test here can work, so the setup stops with what the node wrote to
        // stderr in the message.
        ASSERT_NE(node->port(), 0) << node->log();
        // The matured chain is mined once per build folder and copied (see app_test::copyKeptChain).
        if (node->kept())
            ASSERT_EQ(node->tip(), kMature) << "the kept chain in KORVO_TEST_CHAIN_CACHE is damaged";
        else
            ASSERT_TRUE(node->mine(kMature));
        data = new QTemporaryDir;
    }
    static void TearDownTestSuite() {
        // The node goes before the folder it works in.
        delete node;
        delete nodeDir;
        delete data;
    }

    WalletConfig configFor(const WalletEntry& e) const {
        return WalletConfig{e.dataDir,   QStringLiteral("mainnet"), node->url(), QStringLiteral("relay.invalid"), 443,
                            e.walletId()};
    }
    // Success does not prove that the node answered: refresh also succeeds with the node down and
    // then leaves the stored balances. What is checked after a sync therefore has to be the new
    // balances or rows themselves.
    static void sync(KorvoWalletSession& s) {
        auto r = wait(s.refresh());
        ASSERT_TRUE(r) << r.error().text().toStdString();
    }
};

}  // namespace

TEST_F(Wallets, CreateLockOpenReadPayBySlateAndSeeEventsOnTheUiThread) {
    // The other tests keep their secrets in memory; this one goes through the platform's store.
    auto store = std::make_shared<PlatformSecretStore>();
    KorvoWalletService service(store);
    WalletRegistry registry(data->path() + QStringLiteral("/acceptance"));
    ASSERT_TRUE(wait(registry.load()));
    auto entryA = wait(registry.add(QStringLiteral("Savings")));
    auto entryB = wait(registry.add());
    ASSERT_TRUE(entryA && entryB);

    // A, restored from the phrase the node pays; its vault lies under its own id prefix.
    auto created = wait(service.create(configFor(*entryA), kPasswordA, kPhrase));
    ASSERT_TRUE(created) << created.error().text().toStdString();
    // Reads the store directly, past the service, to see the exact key: the wallet's id prefix
    // followed by korvo.vault. A read can work and still find nothing, so success and value are
    // checked apart.
    auto vault = wait(store->read(idPrefix(entryA->id) + QStringLiteral("korvo.vault")));
    ASSERT_TRUE(vault) << vault.error().message.toStdString();
    EXPECT_TRUE(vault->has_value());
    (*created)->dispose();

    // A wrong password has an error kind of its own, and the failed try must not harm the wallet:
    // the right password opens it straight after.
    auto wrong = wait(service.open(configFor(*entryA), QStringLiteral("not it")));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().isWallet(WalletErrorKind::wrongPassword)) << wrong.error().text().toStdString();
    auto opened = wait(service.open(configFor(*entryA), kPasswordA));
    ASSERT_TRUE(opened) << opened.error().text().toStdString();
    auto a = *opened;
    ASSERT_TRUE(wait(registry.markOpened(entryA->id)));

    std::vector<WalletEventNote> events;
    bool offThread = false;
    QObject::connect(a.get(), &KorvoWalletSession::walletEvent, [&](const WalletEventNote& e) {
        // The connection names no receiver object, so this runs on whichever thread emits the
        // signal, which is what makes the check meaningful. Once true the flag stays true, however
        // many events follow on the right thread.
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        events.push_back(e);
    });
    // Stays empty for as long as the event stream has not ended.
    QString eventsEnded;
    QObject::connect(a.get(), &KorvoWalletSession::walletEventsEnded, [&](const QString& why) { eventsEnded = why; });
    // Started after both connections, so that no early event is missed.
    a->watchEvents();

    std::vector<int> scanned;
    // A step that reports no percentage is noted as -1, so the list shows progress even when no
    // numbers came with it.
    auto scan = wait(a->scan(std::nullopt, [&](const ScanProgress& p) { scanned.push_back(p.percent.value_or(-1)); }));
    ASSERT_TRUE(scan) << scan.error().text().toStdString();
    ASSERT_FALSE(scanned.empty());
    std::vector<RefreshProgress> refreshed;
    auto ref = wait(a->refresh([&](const RefreshProgress& p) { refreshed.push_back(p); }));
    ASSERT_TRUE(ref) << ref.error().text().toStdString();
    auto before = wait(a->summary());
    ASSERT_TRUE(before) << before.error().text().toStdString();
    // An exact height, so this holds while nothing has been mined on top of the matured chain. The
    // blocks mined further down raise the tip for the tests that come later.
    EXPECT_EQ(before->lastConfirmedHeight, static_cast<Amount>(kMature));
    EXPECT_TRUE(before->refreshed);
    EXPECT_GE(before->minimumConfirmations, 1u);
    ASSERT_GT(before->currentlySpendable, 0u);
    auto outs = wait(a->outputs());
    // A core without this call is let through with a line on stdout; any other error still fails
    // the test.
    if (!outs && notBuilt(outs.error())) {
        std::cout << "outputs: " << outs.error().text().toStdString() << "\n";
    } else {
        ASSERT_TRUE(outs) << outs.error().text().toStdString();
        EXPECT_FALSE(outs->empty());
    }
    auto rows = wait(a->transactions());
    ASSERT_TRUE(rows) << rows.error().text().toStdString();
    ASSERT_FALSE(rows->empty());
    // A was restored from its phrase, so its payments are known from the chain alone and marked as
    // found by a scan.
    EXPECT_EQ(rows->front().source, TxSource::restored);

    // B, a new wallet, paid by slate text.
    auto madeB = wait(service.create(configFor(*entryB), kPasswordB));
    ASSERT_TRUE(madeB) << madeB.error().text().toStdString();
    auto b = *madeB;
    ASSERT_TRUE(wait(b->scan(std::nullopt)));
    const Amount amount = 150'000'000;
    auto estimate = wait(a->estimateFee(amount, 1));
    ASSERT_TRUE(estimate) << estimate.error().text().toStdString();
    EXPECT_GT(estimate->fee, 0u);
    // The second option is out of range, which has to come back as an invalid argument and not as
    // a fee.
    auto bad = wait(a->estimateFee(amount, 1, SendOptions{SelectionStrategy::smallest, 11}));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().isWallet(WalletErrorKind::invalidArgument)) << bad.error().text().toStdString();

    // The payment travels as text in three steps: A writes the slate, B answers it, A finalizes
    // and posts. The slate's id stays the same throughout and later finds the row in A's list. The
    // blanks round the message are cut, so it ends up as "for B".
    auto s1 = wait(a->createSendSlate(amount, QStringLiteral("  for B  "), 1));
    ASSERT_TRUE(s1) << s1.error().text().toStdString();
    auto s2 = wait(b->receiveSlate(s1->text));
    ASSERT_TRUE(s2) << s2.error().text().toStdString();
    EXPECT_EQ(s2->slateId, s1->slateId);
    auto done = wait(a->finalizeAndPost(s2->text));
    ASSERT_TRUE(done) << done.error().text().toStdString();
    EXPECT_EQ(done->slateId, s1->slateId);
    EXPECT_EQ(done->kind, TxKind::sent);
    // Posted is not confirmed: the row stays in this state until a block holds the transaction and
    // the wallet has refreshed.
    EXPECT_EQ(done->status, TxStatus::awaitingConfirmation);
    EXPECT_EQ(messageBy(done->messages, SlateRole::sender), QStringLiteral("for B"));

    // Enough blocks for B's coins to be spendable and not just confirmed. Neither wallet sees them
    // before its own refresh.
    ASSERT_TRUE(node->mine(10));
    sync(*a);
    sync(*b);
    auto afterB = wait(b->summary());
    ASSERT_TRUE(afterB);
    // The fee falls on the sender, so B holds the full 150,000,000.
    EXPECT_EQ(afterB->total, amount);
    EXPECT_EQ(afterB->currentlySpendable, amount);
    auto rowsA = wait(a->transactions());
    ASSERT_TRUE(rowsA);
    auto sentRow =
        std::find_if(rowsA->begin(), rowsA->end(), [&](const TxEntry& e) { return e.slateId == s1->slateId; });
    ASSERT_NE(sentRow, rowsA->end());
    EXPECT_EQ(sentRow->status, TxStatus::confirmed);
    // The debit counts the spent coins whole and the credit is the change that came back, so the
    // difference is what A really lost: 150,000,000 plus the fee.
    EXPECT_EQ(sentRow->amountDebited - sentRow->amountCredited, amount + sentRow->fee.value_or(0));
    auto rowsB = wait(b->transactions());
    ASSERT_TRUE(rowsB);
    ASSERT_EQ(rowsB->size(), 1u);
    EXPECT_EQ(rowsB->front().kind, TxKind::received);
    EXPECT_EQ(rowsB->front().status, TxStatus::confirmed);
    EXPECT_EQ(rowsB->front().amountCredited, amount);

    // The events came in on the UI thread, the balance among them (unless
    // this core has no event stream yet: then it ended with that refusal).
    QCoreApplication::processEvents();
    // The events still queued for this thread were delivered by the call above; without it the
    // list could be read too early.
    EXPECT_FALSE(offThread);
    if (eventsEnded.contains(QStringLiteral("is not built into this library yet"))) {
        std::cout << "events: " << eventsEnded.toStdString() << "\n";
    } else {
        EXPECT_TRUE(eventsEnded.isEmpty()) << eventsEnded.toStdString();
        EXPECT_FALSE(events.empty());
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const WalletEventNote& e) {
            return e.kind == QStringLiteral("balance") || e.kind == QStringLiteral("transaction");
        }));
    }

    a->dispose();
    a->dispose();  // once only
    b->dispose();
    EXPECT_TRUE(a->disposed());
}

TEST_F(Wallets, PasswordOnlyCheckPhraseAndPasswordChange) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/secrets"));
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto s = wait(service.create(configFor(*entry), kPasswordA, kPhrase));
    ASSERT_TRUE(s) << s.error().text().toStdString();
    auto session = *s;

    auto check = wait(session->checkPassword(kPasswordA));
    // Each call that the core may lack ends the test as skipped rather than failed. That is why
    // this check and the two further down look at the error's wording before they assert.
    if (!check && notBuilt(check.error())) GTEST_SKIP() << check.error().text().toStdString();
    ASSERT_TRUE(check) << check.error().text().toStdString();
    EXPECT_TRUE(*check);
    // A password that does not fit is an answer and not an error: the call succeeds and holds
    // false.
    auto no = wait(session->checkPassword(QStringLiteral("nope")));
    ASSERT_TRUE(no);
    EXPECT_FALSE(*no);

    // The phrase asks for the password again although the session is open, and gives back the
    // words the wallet was restored from.
    auto phrase = wait(session->mnemonic(kPasswordA));
    if (!phrase && notBuilt(phrase.error())) GTEST_SKIP() << phrase.error().text().toStdString();
    ASSERT_TRUE(phrase) << phrase.error().text().toStdString();
    EXPECT_EQ(*phrase, kPhrase);
    auto changed = wait(session->changePassword(kPasswordA, kPasswordB));
    if (!changed && notBuilt(changed.error())) GTEST_SKIP() << changed.error().text().toStdString();
    ASSERT_TRUE(changed) << changed.error().text().toStdString();
    // Ends the session first, so that both opens below depend on what is stored: the old password
    // has to fail and the new one to work.
    session->dispose();
    EXPECT_FALSE(wait(service.open(configFor(*entry), kPasswordA)));
    auto again = wait(service.open(configFor(*entry), kPasswordB));
    ASSERT_TRUE(again) << again.error().text().toStdString();
}

TEST_F(Wallets, TheRelayKeySignsAndTheOnionRoutesAndTheRelaysTorWayReachTheCore) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/signing"));
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto s = wait(service.create(configFor(*entry), kPasswordA, kPhrase));
    ASSERT_TRUE(s) << s.error().text().toStdString();
    auto session = *s;

    const QByteArray message("korvo-proof\n12345");
    auto signature = wait(session->signWithAddressKey(message));
    ASSERT_TRUE(signature) << signature.error().text().toStdString();
    auto address = wait(session->muraboxAddress());
    ASSERT_TRUE(address) << address.error().text().toStdString();
    // Verifying is a static call on address, message and signature. It needs no open wallet, so
    // anyone who has the three can do it.
    auto good = KorvoWalletSession::verifyAddressSignature(*address, message, *signature);
    ASSERT_TRUE(good) << good.error().text().toStdString();
    EXPECT_TRUE(*good);
    // One byte more and the signature no longer fits. That is a success holding false; an error
    // would mean that the check could not be made.
    auto otherMessage = KorvoWalletSession::verifyAddressSignature(*address, message + "!", *signature);
    ASSERT_TRUE(otherMessage);
    EXPECT_FALSE(*otherMessage);
    // 1 << 20 is 1,048,576 bytes, more than is signed as one message.
    auto tooLong = wait(session->signWithAddressKey(QByteArray(1 << 20, 'x')));
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().isWallet(WalletErrorKind::invalidArgument)) << tooLong.error().text().toStdString();

    EXPECT_TRUE(session->setMuraboxOverTor());
    auto own = wait(session->onionAddress());
    ASSERT_TRUE(own) << own.error().text().toStdString();
    // The wallet's own onion address serves as a well-formed target, because the form is checked:
    // the web host in the next call is refused.
    const QString onion = *own;
    auto taken = session->setOnionRoutes({{QStringLiteral("relay.example.org"), 443, onion, 443}});
    EXPECT_TRUE(taken) << taken.error().text().toStdString();
    auto refused =
        session->setOnionRoutes({{QStringLiteral("relay.example.org"), 443, QStringLiteral("relay.example.net"), 443}});
    EXPECT_FALSE(refused) << "a route's onion must be an onion address";
    EXPECT_TRUE(session->setOnionRoutes({}));

    session->dispose();
    EXPECT_TRUE(session->setMuraboxOverTor()) << "nothing to do once disposed";
    // An open session would refuse x, which is no onion address. That it is taken here shows that
    // a disposed session returns success without looking at the routes.
    EXPECT_TRUE(session->setOnionRoutes({{QStringLiteral("relay.example.org"), 443, QStringLiteral("x"), 443}}));
}

TEST_F(Wallets, RelayPayments) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/relay"));
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto s = wait(service.create(configFor(*entry), kPasswordA, kPhrase));
    ASSERT_TRUE(s) << s.error().text().toStdString();
    auto session = *s;
    ASSERT_TRUE(wait(session->scan(std::nullopt)));

    // Relay payments switched off are refused before any call.
    auto prefs = korvo::app::net::NetGate::payments();
    auto off = prefs;
    off.murabox = false;
    // The switches belong to the whole process. They are put back right after the one call and
    // before the first assertion, since an assertion that ends the test would leave relay payments
    // off for those that follow.
    korvo::app::net::NetGate::setPayments(off);
    // The address is no real key. That the refusal speaks of the gate and not of the address shows
    // which of them is asked first.
    auto refused = wait(session->send(SendRoute::relay, QStringLiteral("somekey"), 1000, {}, 1));
    korvo::app::net::NetGate::setPayments(prefs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what, AppError::What::blocked);
    EXPECT_EQ(refused.error().blocked.action, QStringLiteral("send over Murabox"));

    // Each route asks the network's rule of its own way before any call: a
    // web address leaves directly, an onion address goes by Tor, and a
    // payment to this computer is never held back by the offline mode.
    using korvo::app::net::NetGate;
    using korvo::app::net::NetworkMode;
    // 56 characters before .onion is the length of a version 3 onion address, so the row is judged
    // by its route and not by a malformed host.
    const QString onion = QStringLiteral("http://") + QString(56, QLatin1Char('a')) + QStringLiteral(".onion");
    const struct {
        SendRoute route;
        NetworkMode mode;
        QString address;
        std::optional<QString> blockedAs;  ///< none: the gate lets the payment through to the core
    } routes[] = {
        {SendRoute::relay, NetworkMode::offline, QStringLiteral("somekey"), QStringLiteral("send over Murabox")},
        {SendRoute::http, NetworkMode::offline, QStringLiteral("http://203.0.113.5:3415"),
         QStringLiteral("send over HTTP")},
        {SendRoute::http, NetworkMode::torOnly, QStringLiteral("https://203.0.113.5"),
         QStringLiteral("send over HTTP")},
        {SendRoute::tor, NetworkMode::offline, onion, QStringLiteral("send over Tor")},
        {SendRoute::http, NetworkMode::offline, QStringLiteral("http://127.0.0.1:1"), std::nullopt},
        {SendRoute::http, NetworkMode::torOnly, QStringLiteral("http://127.0.0.1:1"), std::nullopt},
    };
    for (const auto& c : routes) {
        // The mode holds for this one call and is back to standard before anything is checked, so
        // a failing row cannot change the mode of the rows and tests after it.
        NetGate::set(c.mode);
        auto sent = wait(session->send(c.route, c.address, 1000, {}, 1, {}, true));
        NetGate::set(NetworkMode::standard);
        const auto label = c.address.toStdString();
        ASSERT_FALSE(sent) << label << ": the wallet has nothing to send";
        if (c.blockedAs) {
            EXPECT_EQ(sent.error().what, AppError::What::blocked) << label;
            EXPECT_EQ(sent.error().blocked.action, *c.blockedAs) << label;
        } else {
            // This payment fails as well, but past the gate. What counts is that the reason is not
            // a blocked network.
            EXPECT_NE(sent.error().what, AppError::What::blocked) << label;
        }
    }

    session->dispose();

    // A pays B over the relay stand-in: B's drain takes the payment and
    // answers it by relay, A's drain finalizes and posts it.
    QTemporaryDir relayDir;
    RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    auto relayed = [&](const WalletEntry& e) {
        auto c = configFor(e);
        c.muraboxDomain = QStringLiteral("127.0.0.1");
        c.muraboxPort = relay.port();
        return c;
    };
    auto a = wait(service.open(relayed(*entry), kPasswordA));
    ASSERT_TRUE(a) << a.error().text().toStdString();
    auto entryB = wait(registry.add());
    ASSERT_TRUE(entryB);
    auto b = wait(service.create(relayed(*entryB), kPasswordB));
    ASSERT_TRUE(b) << b.error().text().toStdString();
    ASSERT_TRUE(wait((*b)->scan(std::nullopt)));
    auto addressB = wait((*b)->muraboxAddress());
    ASSERT_TRUE(addressB) << addressB.error().text().toStdString();
    EXPECT_TRUE(addressB->endsWith(QStringLiteral("@127.0.0.1:%1").arg(relay.port()))) << addressB->toStdString();

    const Amount amount = 2'500'000'000;
    auto sent = wait((*a)->send(SendRoute::relay, *addressB, amount, QStringLiteral("by relay"), 1));
    ASSERT_TRUE(sent) << sent.error().text().toStdString();
    EXPECT_EQ(sent->kind, TxKind::sent);
    auto drainedB = wait((*b)->drainPayments());
    ASSERT_TRUE(drainedB) << drainedB.error().text().toStdString();
    auto drainedA = wait((*a)->drainPayments());
    ASSERT_TRUE(drainedA) << drainedA.error().text().toStdString();
    auto minConf = wait((*b)->minimumConfirmations());
    ASSERT_TRUE(minConf);
    // Takes the number of blocks from B's own setting instead of a fixed one, so that the coins
    // are spendable at the check below whatever that setting is.
    ASSERT_TRUE(node->mine(static_cast<int>(*minConf)));
    sync(**a);
    sync(**b);
    auto summaryB = wait((*b)->summary());
    ASSERT_TRUE(summaryB);
    EXPECT_EQ(summaryB->total, amount);
    EXPECT_EQ(summaryB->currentlySpendable, amount);
    auto rowsA = wait((*a)->transactions());
    ASSERT_TRUE(rowsA);
    auto paid =
        std::find_if(rowsA->begin(), rowsA->end(), [&](const TxEntry& e) { return e.slateId == sent->slateId; });
    ASSERT_NE(paid, rowsA->end());
    EXPECT_TRUE(paid->confirmed);
    // Debit less change less fee is what reached B. If A spent coins of 60,000,000,000, got
    // 57,492,000,000 back and paid a fee of 8,000,000, then 2,500,000,000 is left.
    EXPECT_EQ(paid->amountDebited - paid->amountCredited - paid->fee.value_or(0), amount);

    // A drain with nothing waiting finds nothing and changes nothing.
    auto idle = wait((*b)->drainPayments());
    ASSERT_TRUE(idle) << idle.error().text().toStdString();
    EXPECT_EQ((*idle)[0], 0);
    (*a)->dispose();
    (*b)->dispose();
}

TEST_F(Wallets, EveryWalletWithoutAnIdKeepsItsSecretsUnderAPrefixOfItsOwn) {
    auto memory = std::make_shared<MemorySecretStore>();
    KorvoWalletService service(memory);
    const QString root = data->path() + QStringLiteral("/older");
    // The empty last field means that the wallet has no id. The service then takes the prefix for
    // its secrets from the data folder, so the two wallets here differ by their folders alone.
    const WalletConfig one{
        root + "/one", QStringLiteral("mainnet"), node->url(), QStringLiteral("relay.invalid"), 443, {}};
    auto two = one;
    two.dataDir = root + "/two";
    auto s1 = wait(service.create(one, kPasswordA, kPhrase));
    ASSERT_TRUE(s1) << s1.error().text().toStdString();
    auto s2 = wait(service.create(two, kPasswordB));
    ASSERT_TRUE(s2) << s2.error().text().toStdString();
    (*s1)->dispose();
    (*s2)->dispose();
    EXPECT_TRUE(memory->items.contains(folderPrefix(one.dataDir) + QStringLiteral("korvo.vault")));
    EXPECT_TRUE(memory->items.contains(folderPrefix(two.dataDir) + QStringLiteral("korvo.vault")));
    // One pinned prefix for both would have let the second vault take the place of the first.
    EXPECT_FALSE(memory->items.contains(KorvoWalletService::storePrefixKey)) << "nothing shared is pinned";
    // Each opens with its own password: neither vault replaced the other.
    auto o1 = wait(service.open(one, kPasswordA));
    ASSERT_TRUE(o1) << o1.error().text().toStdString();
    auto o2 = wait(service.open(two, kPasswordB));
    ASSERT_TRUE(o2) << o2.error().text().toStdString();
    (*o1)->dispose();
    (*o2)->dispose();

    // A wallet stored by an earlier version under the shared pinned prefix still opens.
    const WalletConfig pinned{root + "/pinned",
                              QStringLiteral("mainnet"),
                              node->url(),
                              QStringLiteral("relay.invalid"),
                              443,
                              QStringLiteral("0123456789abcdef0123456789abcdef")};
    // Made with an id, so its vault is stored under that id's prefix; the lines below then turn
    // the store into the older state.
    auto made = wait(service.create(pinned, kPasswordA));
    ASSERT_TRUE(made) << made.error().text().toStdString();
    (*made)->dispose();
    // The pin names the prefix under which the vault lies, and the config loses its id. With the
    // id gone, and the folder's prefix leading to no vault, the pin is the one way left to find
    // it.
    memory->items.insert(KorvoWalletService::storePrefixKey, idPrefix(*pinned.walletId));
    auto older = pinned;
    older.walletId.reset();
    // A new service over the same store, so that nothing the first one remembers can help it find
    // the prefix.
    KorvoWalletService later(memory);
    auto reopened = wait(later.open(older, kPasswordA));
    ASSERT_TRUE(reopened) << reopened.error().text().toStdString();
    (*reopened)->dispose();
    // The service keeps the pinned prefix it read: a second open finds it too.
    auto again = wait(later.open(older, kPasswordA));
    ASSERT_TRUE(again) << again.error().text().toStdString();
    (*again)->dispose();

    // A registry folder without its id is refused before any store access.
    WalletConfig registryFolder = one;
    // The folder has the registry's shape, wallets, then an id, then the chain. Such a wallet has
    // its secrets under its id, so a config without one is refused rather than given a folder
    // prefix that leads to no vault.
    registryFolder.dataDir = root + "/wallets/0123456789abcdef0123456789abcdef/mainnet";
    auto refused = wait(service.open(registryFolder, kPasswordA));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), QStringLiteral("a registry wallet config needs its walletId"));
}

TEST_F(Wallets, ALockedKeyringFailsTheOperationAsIo) {
    auto memory = std::make_shared<MemorySecretStore>();
    // The store refuses from the start, so create meets the failure when it turns to the wallet's
    // secrets.
    memory->refusing = true;
    KorvoWalletService service(memory);
    WalletRegistry registry(data->path() + QStringLiteral("/locked"));
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto r = wait(service.create(configFor(*entry), kPasswordA));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isWallet(WalletErrorKind::io)) << r.error().text().toStdString();
    // The error has the kind io and a fixed text, so a caller can tell a keyring that does not
    // answer from a wrong password.
    EXPECT_EQ(r.error().wallet.message, QStringLiteral("app secret store failed"));
}

TEST_F(Wallets, TheNodeDownEndsARefreshWithTheStoredBalances) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/down"));
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto cfg = configFor(*entry);
    // Nothing is expected to listen on this port, so the connection fails at once and the test
    // waits for no timeout. Creating the wallet works all the same, as the assertion below shows.
    cfg.nodeUrl = QStringLiteral("http://127.0.0.1:1");
    auto s = wait(service.create(cfg, kPasswordA));
    ASSERT_TRUE(s) << s.error().text().toStdString();
    std::vector<RefreshProgress> seen;
    auto r = wait((*s)->refresh([&](const RefreshProgress& p) { seen.push_back(p); }));
    ASSERT_TRUE(r) << r.error().text().toStdString();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().percent, 100);
    EXPECT_EQ(seen.back().step, QStringLiteral("Could not reach the node"));
    ASSERT_TRUE(seen.back().summary);
    // The refresh as a whole succeeded and reached 100 percent, so this flag is how a caller tells
    // stored balances from fresh ones.
    EXPECT_FALSE(seen.back().summary->refreshed);
    (*s)->dispose();
}

namespace {

/// Serves the event loop until `done` holds, at most 30 seconds.
template <typename F>
bool until(F done) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time, so one that holds already returns true without
    // serving any event. The limit is looked at between two tests only: some conditions below wait
    // for calls of their own, and such a pass can run past the 30 seconds.
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents comes back at once when nothing is queued; the short sleep keeps the loop
        // from taking a whole processor core meanwhile.
        QThread::msleep(5);
    }
    return true;
}

// Kind and id must both fit the same event, so one about another pairing does not count.
bool has(const std::vector<PairingEvent>& events, PairingEventKind kind, const QString& id) {
    return std::any_of(events.begin(), events.end(),
                       [&](const PairingEvent& e) { return e.kind == kind && e.pairingId == id; });
}

}  // namespace

// Two wallets pair through the relay stand-in the way the pairing screens do
// it (A invites, B answers, both collect their mailboxes), compare the same
// short words, then A pays its contact B and asks B for a payment, which B
// pays; a second request B declines.
TEST_F(Wallets, ContactsPairThroughTheRelayPayEachOtherAndAnswerInvoices) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/contacts"));
    ASSERT_TRUE(wait(registry.load()));
    auto entryA = wait(registry.add());
    auto entryB = wait(registry.add());
    ASSERT_TRUE(entryA && entryB);
    QTemporaryDir relayDir;
    RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    auto relayed = [&](const WalletEntry& e) {
        auto c = configFor(e);
        c.muraboxDomain = QStringLiteral("127.0.0.1");
        c.muraboxPort = relay.port();
        return c;
    };
    using korvo::app::net::NetGate;
    const bool pairingWas = NetGate::pairingOn;
    NetGate::pairingOn = true;
    // Puts the process-wide switch back in its destructor, and so also when an assertion leaves
    // the test early.
    struct Restore {
        bool was;
        ~Restore() { NetGate::pairingOn = was; }
    } restore{pairingWas};

    auto madeA = wait(service.create(relayed(*entryA), kPasswordA, kPhrase));
    ASSERT_TRUE(madeA) << madeA.error().text().toStdString();
    auto madeB = wait(service.create(relayed(*entryB), kPasswordB));
    ASSERT_TRUE(madeB) << madeB.error().text().toStdString();
    auto a = *madeA;
    auto b = *madeB;
    // Both listen to their wallets' events before anything happens to them.
    a->watchEvents();
    b->watchEvents();
    std::vector<IssuerEvent> issuerA;
    // What happens to requests A has issued is told by the object that issuerEvents() hands out,
    // whereas B hears of requests sent to it from its session, connected further down.
    QObject::connect(&a->issuerEvents(), &KorvoWalletSession::issuerEvent,
                     [&](const IssuerEvent& e) { issuerA.push_back(e); });
    // Counts instead of searching, because the checks below want exactly one event for a request,
    // not at least one.
    auto issuerCount = [&](IssuerEventKind kind, const QString& id) {
        return std::count_if(issuerA.begin(), issuerA.end(),
                             [&](const IssuerEvent& e) { return e.kind == kind && e.invoiceId == id; });
    };
    ASSERT_TRUE(wait(a->scan(std::nullopt)));
    ASSERT_TRUE(wait(b->scan(std::nullopt)));
    // References into the two sessions. They are still used after dispose at the end of the test,
    // which works because a and b keep the session objects alive until then.
    auto& pa = a->pairing();
    auto& pb = b->pairing();
    const QStringList meeting{QStringLiteral("127.0.0.1:%1").arg(relay.port())};
    pa.setConnectionServers(meeting);
    pb.setConnectionServers(meeting);
    std::vector<PairingEvent> eventsA, eventsB;
    QObject::connect(&pa, &KorvoPairing::pairingEvent, [&](const PairingEvent& e) { eventsA.push_back(e); });
    QObject::connect(&pb, &KorvoPairing::pairingEvent, [&](const PairingEvent& e) { eventsB.push_back(e); });
    std::vector<InvoiceEvent> invoicesB;
    QObject::connect(b.get(), &KorvoWalletSession::invoiceEvent,
                     [&](const InvoiceEvent& e) { invoicesB.push_back(e); });

    // A invites; its own invite does not open on A.
    auto invite = wait(pa.makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("  Ann ")));
    ASSERT_TRUE(invite) << invite.error().text().toStdString();
    EXPECT_EQ(invite->state, PairingState::pendingInvite);
    EXPECT_TRUE(invite->inviter);
    ASSERT_TRUE(invite->inviteLink);
    ASSERT_TRUE(invite->expiresAtMs);
    const QString link = *invite->inviteLink;
    auto own = wait(pa.openInvite(link));
    ASSERT_FALSE(own);
    EXPECT_EQ(pairingFailureOf(own.error()), PairingFailure::ownCard) << own.error().text().toStdString();

    // B opens and accepts it; the reply goes to A's pairing mailbox on the relay.
    auto preview = wait(pb.openInvite(QStringLiteral("  ") + link + QStringLiteral("\n")));
    ASSERT_TRUE(preview) << preview.error().text().toStdString();
    // The name went in with blanks round it and arrives without them. The link was also pasted
    // with blanks and a line break, which do not keep it from opening.
    EXPECT_EQ(preview->name, QStringLiteral("Ann"));
    EXPECT_EQ(preview->expiresAtMs, *invite->expiresAtMs);
    EXPECT_EQ(preview->party, PairingParty::person);
    // The first flag agrees to A's invoices, but not at once: it shows as invoicesOnVerify and
    // becomes allowInvoices when the words match. The second would keep the reply off the relay,
    // to be handed over by hand, as the test with the words does.
    auto accepted = wait(pb.acceptInvite(true, false, std::nullopt, QStringLiteral("Bea"), link));
    ASSERT_TRUE(accepted) << accepted.error().text().toStdString();
    EXPECT_EQ(accepted->state, PairingState::pendingReply);
    EXPECT_FALSE(accepted->inviter);
    EXPECT_FALSE(accepted->relayDown) << "the reply reached the relay";
    // B made the reply and can show its link; A, asked for the same id, has none.
    EXPECT_TRUE(pb.replyLink(accepted->id));
    EXPECT_FALSE(pa.replyLink(accepted->id));
    // An invite is good for one acceptance, even when the same wallet tries again with other
    // flags.
    auto again = wait(pb.acceptInvite(false, false, std::nullopt, QStringLiteral("Bea"), link));
    ASSERT_FALSE(again);
    EXPECT_EQ(pairingFailureOf(again.error()), PairingFailure::alreadyUsed) << again.error().text().toStdString();

    // A's collection takes the reply and sends the confirmation; B's takes that.
    wait(pa.collect());
    // Has to come after A's collection: before that there is no confirmation on the relay for B to
    // take.
    wait(pb.collect());
    auto listedA = wait(pa.pairings());
    auto listedB = wait(pb.pairings());
    ASSERT_TRUE(listedA && listedB);
    ASSERT_EQ(listedA->size(), 1u);
    ASSERT_EQ(listedB->size(), 1u);
    const PairingRecord atA = listedA->front();
    const PairingRecord atB = listedB->front();
    EXPECT_EQ(atA.id, invite->id);
    EXPECT_EQ(atB.id, accepted->id);
    EXPECT_EQ(atA.state, PairingState::paired);
    EXPECT_EQ(atB.state, PairingState::paired);
    EXPECT_EQ(atA.name, QStringLiteral("Bea"));
    EXPECT_EQ(atB.name, QStringLiteral("Ann"));
    EXPECT_FALSE(atA.sas.empty());
    EXPECT_EQ(atA.sas, atB.sas) << "both wallets show the same short words";
    EXPECT_TRUE(atB.invoicesOnVerify);
    EXPECT_EQ(atA.homeRelay, QStringLiteral("127.0.0.1:%1").arg(relay.port()));
    // The records are complete here, but the signals come through the event loop and may arrive
    // later, so they are waited for.
    ASSERT_TRUE(until([&] {
        return has(eventsA, PairingEventKind::replied, atA.id) && has(eventsB, PairingEventKind::confirmed, atB.id);
    }));
    // Cannot be the end of the list: the wait above ended because such an event was there.
    const auto replied = std::find_if(eventsA.begin(), eventsA.end(),
                                      [](const PairingEvent& e) { return e.kind == PairingEventKind::replied; });
    EXPECT_EQ(replied->name, QStringLiteral("Bea"));

    // Both compare the words; B lets A's invoices in once they matched. A,
    // first, waits for B's answer; B finds A's waiting and is verified.
    auto checkedA = wait(pa.checkWords(atA.id, PairingCheck::match));
    ASSERT_TRUE(checkedA) << checkedA.error().text().toStdString();
    ASSERT_TRUE(*checkedA);
    EXPECT_EQ((*checkedA)->state, PairingState::paired);
    auto checkedB = wait(pb.checkWords(atB.id, PairingCheck::match));
    ASSERT_TRUE(checkedB && *checkedB);
    EXPECT_EQ((*checkedB)->state, PairingState::verified);
    EXPECT_TRUE((*checkedB)->allowInvoices);
    EXPECT_FALSE((*checkedB)->invoicesOnVerify);
    ASSERT_TRUE(until([&] {
        // Collects again on each pass, since one collection could run before B's answer lies in
        // A's mailbox, and then reads the record anew, as `atA` is an older copy.
        wait(pa.collect());
        auto r = wait(pa.pairing(atA.id));
        return r && *r && (*r)->state == PairingState::verified && (*r)->verifiedAtMs;
    })) << "A hears B's match";

    // A pays its contact B: B's collection answers, A's finalizes and posts.
    const Amount amount = 330'000'000;
    // An id of full length that belongs to no contact. The refusal must also leave the session
    // free again: were sending() still true, the wallet would look busy with a payment that does
    // not exist.
    auto unknown = wait(a->sendToContact(1000, QString(32, QLatin1Char('7')), {}, 1));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().isWallet(WalletErrorKind::invalidArgument)) << unknown.error().text().toStdString();
    EXPECT_FALSE(a->sending());
    auto sent = wait(a->sendToContact(amount, atA.id, QStringLiteral(" for the bike "), 1));
    ASSERT_TRUE(sent) << sent.error().text().toStdString();
    EXPECT_EQ(sent->kind, TxKind::sent);
    EXPECT_EQ(sent->pairingId, atA.id);
    EXPECT_EQ(messageBy(sent->messages, SlateRole::sender), QStringLiteral("for the bike"));
    // The slate's id ties a payment to the contact. The pairing side finds the contact by it here,
    // and A's row further down carries the same pairing id.
    auto slate = wait(pa.slateOf(*sent->slateId));
    ASSERT_TRUE(slate && *slate);
    EXPECT_EQ((*slate)->contactId, atA.id);
    wait(pb.collect());
    wait(pa.collect());
    ASSERT_TRUE(until([&] { return has(eventsA, PairingEventKind::paymentFinalized, atA.id); }));
    auto minConf = wait(b->minimumConfirmations());
    ASSERT_TRUE(minConf);
    ASSERT_TRUE(node->mine(static_cast<int>(*minConf)));
    sync(*a);
    sync(*b);
    auto summaryB = wait(b->summary());
    ASSERT_TRUE(summaryB);
    EXPECT_EQ(summaryB->total, amount);
    EXPECT_EQ(summaryB->currentlySpendable, amount);
    auto rowsA = wait(a->transactions());
    ASSERT_TRUE(rowsA);
    auto paidRow =
        std::find_if(rowsA->begin(), rowsA->end(), [&](const TxEntry& e) { return e.slateId == sent->slateId; });
    ASSERT_NE(paidRow, rowsA->end());
    EXPECT_TRUE(paidRow->confirmed);
    EXPECT_EQ(paidRow->pairingId, atA.id);
    auto rowsB = wait(b->transactions());
    ASSERT_TRUE(rowsB);
    ASSERT_EQ(rowsB->size(), 1u);
    EXPECT_EQ(rowsB->front().kind, TxKind::received);
    EXPECT_EQ(rowsB->front().amountCredited, amount);
    EXPECT_EQ(rowsB->front().pairingId, atB.id) << "B's list asked the core who paid";

    // A asks B for a payment; B finds it waiting and pays it.
    auto zero = wait(a->issueToContact(0, atA.id, {}));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().wallet.message, QStringLiteral("the amount must be above zero"));
    const Amount asked = 120'000'000;
    auto issued = wait(a->issueToContact(asked, atA.id, QStringLiteral("  rent  ")));
    ASSERT_TRUE(issued) << issued.error().text().toStdString();
    EXPECT_EQ(issued->state, IssuedInvoiceState::waiting);
    EXPECT_EQ(issued->message, QStringLiteral("rent"));
    EXPECT_EQ(issued->contactId, atA.id);
    // No lifetime was passed, so the default applies: 86,400 seconds, one day.
    EXPECT_EQ(issued->expiresAt - issued->createdAt, 86400);
    // With invoices switched off the drain asks nothing; offline it is refused.
    const bool invoicesWere = NetGate::invoicesOn;
    NetGate::invoicesOn = false;
    // Switched off, the drain is a success with a count of 0 and not an error, so a regular poll
    // needs no special case for it.
    auto idle = wait(b->drainInvoices());
    ASSERT_TRUE(idle);
    EXPECT_EQ((*idle)[0], 0);
    // Switched on again before going offline, so that the refusals below come from the network
    // mode and not from this switch.
    NetGate::invoicesOn = true;
    NetGate::set(korvo::app::net::NetworkMode::offline);
    auto offline = wait(b->drainInvoices());
    auto offlinePay = wait(b->payInvoice(asked, issued->id));
    EXPECT_EQ(wait(pb.collect()), 0) << "offline, nothing is collected";
    // The three offline calls are made first and judged later, so an assertion that ends the test
    // cannot leave the process offline.
    NetGate::set(korvo::app::net::NetworkMode::standard);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().what, AppError::What::blocked);
    EXPECT_EQ(offline.error().blocked.action, QStringLiteral("invoice drain"));
    ASSERT_FALSE(offlinePay);
    EXPECT_EQ(offlinePay.error().blocked.action, QStringLiteral("pay invoice"));
    auto drained = wait(b->drainInvoices());
    NetGate::invoicesOn = invoicesWere;
    ASSERT_TRUE(drained) << drained.error().text().toStdString();
    EXPECT_EQ((*drained)[0], 1) << "one new invoice from a contact";
    ASSERT_TRUE(until([&] {
        return std::any_of(invoicesB.begin(), invoicesB.end(), [&](const InvoiceEvent& e) {
            return e.kind == InvoiceEventKind::received && e.slateId == issued->id;
        });
    }));
    auto waiting = wait(b->pendingInvoices());
    ASSERT_TRUE(waiting) << waiting.error().text().toStdString();
    ASSERT_EQ(waiting->size(), 1u);
    EXPECT_EQ(waiting->front().id, issued->id);
    EXPECT_EQ(waiting->front().contactId, atB.id);
    EXPECT_EQ(waiting->front().amount, asked);
    EXPECT_EQ(waiting->front().message, QStringLiteral("rent"));
    EXPECT_EQ(waiting->front().expiresAt, issued->expiresAt);
    // Well formed but unknown, so the lookup refuses it and not a check of the id's form.
    auto missing = wait(b->payInvoice(asked, QStringLiteral("0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a")));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isWallet(WalletErrorKind::invoiceNotFound));
    // The caller names the amount along with the id, and the two must agree: 120,000,001 against
    // an invoice of 120,000,000 is refused, so a payment cannot go out at another sum than the one
    // the caller was shown.
    auto differs = wait(b->payInvoice(asked + 1, issued->id));
    ASSERT_FALSE(differs);
    EXPECT_TRUE(differs.error().isWallet(WalletErrorKind::amountMismatch)) << differs.error().text().toStdString();
    auto paid = wait(b->payInvoice(asked, issued->id));
    ASSERT_TRUE(paid) << paid.error().text().toStdString();
    EXPECT_EQ(paid->amount, asked);
    EXPECT_EQ(paid->contactId, atB.id);
    // For the payer, paid means answered: the issuer still has to finish the transaction, and
    // until then the answer can be sent again.
    EXPECT_EQ(paid->status, InvoiceStatus::replied);
    // The answer can be sent again while the issuer has not finished it.
    auto resent = wait(b->resendInvoiceReply(issued->id));
    ASSERT_TRUE(resent) << resent.error().text().toStdString();
    EXPECT_EQ(resent->status, InvoiceStatus::replied);
    EXPECT_EQ(resent->amount, asked);
    auto unknownReply = wait(b->resendInvoiceReply(QStringLiteral("0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a")));
    ASSERT_FALSE(unknownReply);
    EXPECT_EQ(unknownReply.error().wallet.message, QStringLiteral("no paid invoice with that id"));
    // An answered request leaves the waiting list at once, before the chain has its transaction.
    auto none = wait(b->pendingInvoices());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // A, as the issuer, takes B's answer and finishes the transaction. This has to come before the
    // blocks that are to hold it.
    wait(pa.collect());
    ASSERT_TRUE(node->mine(static_cast<int>(*minConf)));
    sync(*a);
    sync(*b);
    auto issuedA = wait(a->issuedInvoices(std::chrono::seconds(86400)));
    ASSERT_TRUE(issuedA);
    auto asRequest =
        std::find_if(issuedA->begin(), issuedA->end(), [&](const IssuedInvoice& i) { return i.id == issued->id; });
    ASSERT_NE(asRequest, issuedA->end());
    EXPECT_EQ(asRequest->state, IssuedInvoiceState::paid);
    EXPECT_EQ(asRequest->contactId, atA.id);
    // The request's end is recorded and told once, however often the list is read.
    ASSERT_TRUE(wait(a->issuedInvoices(std::chrono::seconds(86400))));
    // One invoice by its id, after the same reconciliation; an unknown id is none.
    auto one = wait(a->issuedInvoice(issued->id, std::chrono::seconds(86400)));
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->state, IssuedInvoiceState::paid);
    auto noSuch = wait(a->issuedInvoice(QStringLiteral("no-such-invoice"), std::chrono::seconds(86400)));
    ASSERT_TRUE(noSuch);
    EXPECT_FALSE(*noSuch);
    ASSERT_TRUE(until([&] { return issuerCount(IssuerEventKind::paid, issued->id) > 0; }));
    // The wait above ends with the first event; the exact count shows that reading the list and
    // the single invoice again did not tell it twice.
    EXPECT_EQ(issuerCount(IssuerEventKind::paid, issued->id), 1);
    EXPECT_EQ(a->history()->issuedInvoiceState(issued->id), QStringLiteral("paid"));
    const auto paidEvent =
        std::find_if(issuerA.begin(), issuerA.end(), [&](const IssuerEvent& e) { return e.invoiceId == issued->id; });
    EXPECT_EQ(paidEvent->contactId, atA.id);
    auto afterB = wait(b->summary());
    ASSERT_TRUE(afterB);
    auto rowsB2 = wait(b->transactions());
    ASSERT_TRUE(rowsB2);
    auto payRow =
        std::find_if(rowsB2->begin(), rowsB2->end(), [&](const TxEntry& e) { return e.slateId == issued->id; });
    ASSERT_NE(payRow, rowsB2->end());
    // B had received 330,000,000 and paid 120,000,000. The payer bears the fee here too, so
    // 210,000,000 less the fee is left.
    EXPECT_EQ(afterB->total, amount - asked - payRow->fee.value_or(0));
    // Once the payment is on chain there is nothing to send again.
    auto late = wait(b->resendInvoiceReply(issued->id));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().isWallet(WalletErrorKind::invalidArgument)) << late.error().text().toStdString();

    // A second request B declines: it waits no longer.
    auto second = wait(a->issueToContact(50'000'000, atA.id, {}));
    ASSERT_TRUE(second) << second.error().text().toStdString();
    // Collecting brings requests in as well as pairing messages, so no separate drain is needed
    // here.
    wait(pb.collect());
    auto two = wait(b->pendingInvoices());
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 1u);
    ASSERT_TRUE(wait(b->declineInvoice(second->id)));
    auto after = wait(b->pendingInvoices());
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty());
    EXPECT_TRUE(std::any_of(invoicesB.begin(), invoicesB.end(), [&](const InvoiceEvent& e) {
        return e.kind == InvoiceEventKind::declined && e.slateId == second->id;
    }));
    // A hears of the decline: the request is settled as declined and its transaction ends.
    EXPECT_EQ(a->history()->issuedInvoiceState(second->id), QStringLiteral("waiting"));
    // B has declined, but A still has the request as waiting; it learns of the decline from its
    // own mailbox, so it collects until the event comes.
    ASSERT_TRUE(until([&] {
        wait(pa.collect());
        return issuerCount(IssuerEventKind::declined, second->id) > 0;
    }));
    EXPECT_EQ(a->history()->issuedInvoiceState(second->id), QStringLiteral("declined"));
    auto rowsAfterDecline = wait(a->transactions());
    ASSERT_TRUE(rowsAfterDecline);
    auto declinedRow = std::find_if(rowsAfterDecline->begin(), rowsAfterDecline->end(),
                                    [&](const TxEntry& e) { return e.slateId == second->id; });
    ASSERT_NE(declinedRow, rowsAfterDecline->end());
    EXPECT_EQ(declinedRow->status, TxStatus::cancelled);
    ASSERT_TRUE(wait(a->issuedInvoices(std::chrono::seconds(86400))));
    EXPECT_EQ(issuerCount(IssuerEventKind::declined, second->id), 1);
    // One paid and one declined request make two events, although the list has been read several
    // times in between.
    EXPECT_EQ(issuerA.size(), 2u) << "one event per request";

    a->dispose();
    b->dispose();
    EXPECT_TRUE(pa.closed());
    EXPECT_EQ(wait(pa.collect()), 0) << "a closed wallet collects nothing";
}

// An invite by words found on the meeting relay, completed with the reply and
// confirm links handed over by hand; the accepting wallet's contact is
// attached once the pairing completes. A mismatch of the short words ends
// the pairing on both sides.
TEST_F(Wallets, ContactsPairByWordsAndLinksAndAMismatchEndsThePairing) {
    KorvoWalletService service(std::make_shared<MemorySecretStore>());
    WalletRegistry registry(data->path() + QStringLiteral("/words"));
    ASSERT_TRUE(wait(registry.load()));
    auto entryA = wait(registry.add());
    auto entryB = wait(registry.add());
    ASSERT_TRUE(entryA && entryB);
    QTemporaryDir relayDir;
    RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    auto relayed = [&](const WalletEntry& e) {
        auto c = configFor(e);
        c.muraboxDomain = QStringLiteral("127.0.0.1");
        c.muraboxPort = relay.port();
        return c;
    };
    using korvo::app::net::NetGate;
    const bool pairingWas = NetGate::pairingOn;
    NetGate::pairingOn = true;
    struct Restore {
        bool was;
        ~Restore() { NetGate::pairingOn = was; }
    } restore{pairingWas};
    // Neither wallet gets the phrase, as pairing needs no coins.
    auto madeA = wait(service.create(relayed(*entryA), kPasswordA));
    auto madeB = wait(service.create(relayed(*entryB), kPasswordB));
    ASSERT_TRUE(madeA && madeB);
    auto a = *madeA;
    auto b = *madeB;
    a->watchEvents();
    b->watchEvents();
    auto& pa = a->pairing();
    auto& pb = b->pairing();
    const QStringList meeting{QStringLiteral("127.0.0.1:%1").arg(relay.port())};
    pa.setConnectionServers(meeting);
    pb.setConnectionServers(meeting);
    std::vector<PairingEvent> eventsA;
    QObject::connect(&pa, &KorvoPairing::pairingEvent, [&](const PairingEvent& e) { eventsA.push_back(e); });

    // The last argument asks for an invite by words. It still has a link, which the words lead to.
    auto invite =
        wait(pa.makeInvite(std::nullopt, std::chrono::hours(24 * 7), std::nullopt, QStringLiteral("Ann"), true));
    ASSERT_TRUE(invite) << invite.error().text().toStdString();
    EXPECT_EQ(invite->way, PairingWay::words);
    ASSERT_EQ(invite->words.size(), 5u);
    QStringList words;
    // Blanks on both sides of each word, as typed text may have them; openWords has to take the
    // words without them.
    for (const auto& w : invite->words) words << QStringLiteral(" ") + w.word + QStringLiteral(" ");
    // Leaves out the fifth word. Too few words are refused as invalid.
    auto four = wait(pb.openWords(words.mid(0, 4)));
    ASSERT_FALSE(four);
    EXPECT_EQ(pairingFailureOf(four.error()), PairingFailure::invalid) << four.error().text().toStdString();
    auto found = wait(pb.openWords(words));
    ASSERT_TRUE(found) << found.error().text().toStdString();
    EXPECT_EQ(found->name, QStringLiteral("Ann"));
    // The words give the same link as the invite itself, so everything after this step is the same
    // as for an invite opened by its link.
    EXPECT_EQ(found->link, invite->inviteLink.value_or(QString()));

    // Offline: the reply is handed over by hand, so nothing waits on the relay.
    const QString appContact = QStringLiteral("contact-ann");
    // The flags are the other way round from the test above: no invoices, and the reply goes by
    // hand. The app's contact is just noted with the pairing for now, since there is no finished
    // pairing to attach it to.
    auto accepted = wait(pb.acceptInvite(false, true, appContact, QStringLiteral("Bea"), found->link));
    ASSERT_TRUE(accepted) << accepted.error().text().toStdString();
    // Nothing was sent, so there is no relay failure to report.
    EXPECT_FALSE(accepted->relayDown);
    EXPECT_EQ(accepted->contactId, appContact) << "waits to be attached";
    auto reply = pb.replyLink(accepted->id);
    ASSERT_TRUE(reply);
    auto atA = wait(pa.openReply(*reply));
    ASSERT_TRUE(atA) << atA.error().text().toStdString();
    EXPECT_EQ(atA->id, invite->id);
    EXPECT_TRUE(atA->inviter) << "a confirm link is known for it";
    // Known only after A has opened the reply: the confirmation answers it.
    auto confirm = pa.confirmLink(atA->id);
    ASSERT_TRUE(confirm);
    // A pairing step's event met before the pairing is there fails to attach
    // and leaves the attach waiting; and the confirm's own event may be
    // handled while the link's call runs, taking the waiting attach first:
    // the pairing read after the confirm still sees the attach.
    std::vector<PairingEvent> eventsB;
    QObject::connect(&pb, &KorvoPairing::pairingEvent, [&](const PairingEvent& e) { eventsB.push_back(e); });
    // The event the core would send, built by hand so that the test picks its moment: once before
    // the confirm link is opened and once while that call runs. Its contact_id carries the
    // pairing's id.
    korvo::bridge::WalletEvent early;
    early.kind = korvo::bridge::WalletEventKind::pairingConfirmed;
    early.contact_id = accepted->id.toStdString();
    pb.onWalletEvent(early);
    // Waits until the first, early event has been dealt with, so that its failed attach lies
    // behind us when the link is opened.
    ASSERT_TRUE(until([&] { return has(eventsB, PairingEventKind::confirmed, accepted->id); }));
    // Not waited for yet. A QCoro task starts running when it is called, so the event on the next
    // line meets a call already under way.
    auto confirming = pb.openConfirm(*confirm);
    pb.onWalletEvent(early);
    auto atB = wait(std::move(confirming));
    ASSERT_TRUE(atB) << atB.error().text().toStdString();
    EXPECT_EQ(atB->state, PairingState::paired);
    EXPECT_EQ(atB->contactId, appContact) << "attached once paired";
    EXPECT_EQ(atB->sas, atA->sas);
    EXPECT_FALSE(atB->sas.empty());
    auto stray = wait(pb.openConfirm(QStringLiteral("not a link")));
    ASSERT_FALSE(stray);
    EXPECT_TRUE(stray.error().isWallet(WalletErrorKind::pairingFailed)) << stray.error().text().toStdString();

    // B's words differ: the pairing ends on B at once and on A with its next collection.
    auto mismatch = wait(pb.checkWords(atB->id, PairingCheck::mismatch));
    ASSERT_TRUE(mismatch) << mismatch.error().text().toStdString();
    // A mismatch is a success without a record, because the pairing it would describe is gone.
    EXPECT_FALSE(*mismatch);
    auto leftB = wait(pb.pairings());
    ASSERT_TRUE(leftB);
    EXPECT_TRUE(leftB->empty());
    wait(pa.collect(PairingCollectTrigger::pull));
    ASSERT_TRUE(until([&] { return has(eventsA, PairingEventKind::failed, atA->id); }));
    const auto failed = std::find_if(eventsA.begin(), eventsA.end(),
                                     [](const PairingEvent& e) { return e.kind == PairingEventKind::failed; });
    EXPECT_EQ(failed->failure, PairingFailure::changedOnTheWay) << "told the words did not match, not a used invite";
    auto leftA = wait(pa.pairings());
    ASSERT_TRUE(leftA);
    EXPECT_TRUE(leftA->empty());
    a->dispose();
    b->dispose();
}

namespace {

/// The older wallet's records of the given outputs, each one a payment
/// received from the same address, with the account they lie in, and one
/// send to that address whose kernel the chain never saw.
std::vector<korvo::store::testing::LegacyRow> olderRecords(const std::vector<WalletOutput>& outs) {
    using korvo::store::testing::LegacyRow;
    // Gives an account row, a transaction row and an output row for each output, and the send at
    // the end. For two outputs that makes one account, three transactions and two outputs.
    std::vector<LegacyRow> rows;
    rows.push_back(
        {"a", "a0",
         nlohmann::json{{"label", "Everyday"}, {"path", korvo::store::testing::key_hex(2, {0, 0, 0, 0})}}.dump()});
    // Counts on from the receives to the send: with two outputs the receives are 1 and 2 and the
    // send is 3. The same number ties an output to its transaction and makes the row keys unique.
    std::uint32_t id = 1;
    for (const auto& o : outs) {
        auto t = korvo::store::testing::wire_tx(0, id, "TxReceived", o.value, 0);
        t["confirmed"] = true;
        t["confirmation_ts"] = "2020-01-01T00:00:00Z";
        t["public_addr"] = "http://127.0.0.1:3415";
        rows.push_back({"t", "t" + std::to_string(id), t.dump()});
        // The commitment is that of a real output of the open wallet. By it the import can match
        // this record with the payment the scan has already found, instead of listing the payment
        // twice.
        auto w = korvo::store::testing::wire_output(0, static_cast<std::uint32_t>(o.height), o.value, "Unspent",
                                                    o.commitment.toStdString());
        w["height"] = o.height;
        w["tx_log_entry"] = id;
        rows.push_back({"o", "o" + std::to_string(id), w.dump()});
        ++id;
    }
    auto sent = korvo::store::testing::wire_tx(0, id, "TxSent", 0, 5);
    // 08 and 64 more hex digits make 33 bytes, the length of a real excess, so the record reads as
    // well formed although no block holds it.
    sent["kernel_excess"] = "08" + std::string(64, '1');
    sent["public_addr"] = "http://127.0.0.1:3415";
    rows.push_back({"t", "t" + std::to_string(id), sent.dump()});
    return rows;
}

}  // namespace

// The open wallet asks any node's tip itself, keeps its history in its own
// sidecar and its contacts in the book every wallet shares, and takes an older
// wallet's history in; a clash with the user's own details waits for the
// user's choice and changes nothing until then.
TEST_F(Wallets, TheOpenWalletsTipsItsOwnHistoryAndAnOlderWalletsHistory) {
    const QString root = data->path() + QStringLiteral("/older");
    // The second argument tells the service which folder holds the shared address book;
    // contacts.json is looked for there below.
    KorvoWalletService service(std::make_shared<MemorySecretStore>(),
                               [root]() -> QCoro::Task<QString> { co_return QString(root); });
    WalletRegistry registry(root);
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    auto other = wait(registry.add());
    ASSERT_TRUE(entry && other);
    // Restored from the phrase, because the import further down needs outputs that a scan can
    // find.
    auto made = wait(service.create(configFor(*entry), kPasswordA, kPhrase));
    ASSERT_TRUE(made) << made.error().text().toStdString();
    auto s = *made;
    ASSERT_TRUE(s->history());

    // The tip through the open wallet is the tip the service reads.
    auto tip = wait(s->nodeTipFor(configFor(*entry)));
    ASSERT_TRUE(tip) << tip.error().text().toStdString();
    auto serviceTip = wait(service.nodeTip(configFor(*entry)));
    ASSERT_TRUE(serviceTip) << serviceTip.error().text().toStdString();
    EXPECT_GT(tip->height, 0u);
    // Nothing mines between the two reads, so the heights have to be equal and not just close.
    EXPECT_EQ(tip->height, serviceTip->height);
    {
        // Offline, only a node on this computer is asked.
        using korvo::app::net::NetGate;
        NetGate::set(korvo::app::net::NetworkMode::offline);
        auto remote = configFor(*entry);
        remote.nodeUrl = QStringLiteral("https://node.example.org");
        auto refused = wait(s->nodeTipFor(remote));
        auto local = wait(s->nodeTipFor(configFor(*entry)));
        NetGate::set(korvo::app::net::NetworkMode::standard);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().what, AppError::What::blocked);
        EXPECT_EQ(refused.error().blocked.action, QStringLiteral("node tip"));
        EXPECT_TRUE(local) << local.error().text().toStdString();
    }

    // Contacts live in the address book of the data folder, which every
    // wallet shares; the stars are each wallet's own, in its sidecar, which
    // closes with the session.
    history::ContactRec friendly;
    friendly.name = QStringLiteral(" Ana ");
    // A contact as it is made by default has no name, and a name is the one thing it cannot do
    // without.
    auto blank = wait(s->saveContact(history::ContactRec{}));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().wallet,
              (WalletError{WalletErrorKind::invalidArgument, QStringLiteral("the contact needs a name")}));
    auto saved = wait(s->saveContact(friendly));
    ASSERT_TRUE(saved) << saved.error().text().toStdString();
    EXPECT_EQ(saved->name, QStringLiteral("Ana"));
    ASSERT_TRUE(wait(s->setFavouriteContact(saved->id, true)));
    EXPECT_EQ(s->favouriteContacts(), std::vector<QString>{saved->id});
    EXPECT_TRUE(s->history()->meta().contacts.empty()) << "not in the wallet's own sidecar";
    {
        QFile shared(root + QStringLiteral("/contacts.json"));
        ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
        EXPECT_TRUE(shared.readAll().contains("\"Ana\""));
    }
    auto madeOther = wait(service.create(configFor(*other), kPasswordB));
    ASSERT_TRUE(madeOther) << madeOther.error().text().toStdString();
    const auto otherSession = *madeOther;
    ASSERT_EQ(otherSession->contacts().size(), 1u) << "both wallets see one book";
    EXPECT_EQ(otherSession->contacts().front().id, saved->id);
    EXPECT_TRUE(otherSession->favouriteContacts().empty()) << "the star is the first wallet's";
    history::ContactRec renamed = otherSession->contacts().front();
    renamed.name = QStringLiteral("Ana B.");
    ASSERT_TRUE(wait(otherSession->saveContact(renamed)));
    EXPECT_EQ(s->contacts().front().name, QStringLiteral("Ana B.")) << "a change in one wallet shows in the other";
    // Taken before the dispose, so that the history can still be looked at once the session has
    // let go of it.
    const auto otherHistory = otherSession->history();
    otherSession->dispose();
    EXPECT_TRUE(otherHistory->sidecar().closed());
    ASSERT_TRUE(wait(s->deleteContact(saved->id)));
    EXPECT_TRUE(s->contacts().empty());
    EXPECT_TRUE(s->favouriteContacts().empty()) << "the star goes with the contact";

    // No older wallet in the folder: nothing to import, nothing waits.
    auto none = wait(s->importLegacyHistory(root + QStringLiteral("/no-such-folder")));
    ASSERT_TRUE(none) << none.error().text().toStdString();
    EXPECT_EQ(none->status, LegacyHistoryStatus::noHistory);
    EXPECT_TRUE(none->applied);
    EXPECT_TRUE(none->conflicts.empty());

    ASSERT_TRUE(wait(s->scan(std::nullopt)));
    sync(*s);
    auto outs = wait(s->outputs());
    ASSERT_TRUE(outs);
    ASSERT_GE(outs->size(), 2u);
    // Exactly two, which fixes the counts below: two receives and one send are the 3 imported
    // records, and the two receives are the 2 updated ones.
    outs->resize(2);
    const QString older = root + QStringLiteral("/older-wallet");
    korvo::store::testing::write_legacy_db(korvo::store::testing::legacy_db_path(older.toStdString()),
                                           olderRecords(*outs));
    auto first = wait(s->importLegacyHistory(older));
    ASSERT_TRUE(first) << first.error().text().toStdString();
    EXPECT_EQ(first->status, LegacyHistoryStatus::imported);
    EXPECT_EQ(first->imported, 3);
    EXPECT_EQ(first->updated, 2) << "the scan's receives of those outputs moved over";
    EXPECT_TRUE(first->applied);
    EXPECT_TRUE(first->conflicts.empty());

    // The user had typed another recipient for the imported send (the
    // received payments read as found by a scan and take no details).
    auto live = wait(s->transactions());
    ASSERT_TRUE(live);
    const auto rows = s->history()->merged(*live);
    // The received payments carry the same address, so the source is what singles out the send:
    // they count as found by a scan and it does not.
    const auto imported = std::find_if(rows.begin(), rows.end(), [](const history::MergedTx& r) {
        return r.row.source != TxSource::restored && r.row.counterparty == QStringLiteral("http://127.0.0.1:3415");
    });
    ASSERT_NE(imported, rows.end());
    const QString key = imported->key();
    // Writes straight into the sidecar what the user would have typed. The type is spelled out
    // because a bare lambda would not match the template's parameter, and the int is there just to
    // give the update a result.
    std::function<std::expected<int, history::MetaStoreError>(history::Meta&)> typed =
        [&key](history::Meta& m) -> std::expected<int, history::MetaStoreError> {
        m.manual[key].counterparty = QStringLiteral("typed");
        return 0;
    };
    ASSERT_TRUE(wait(s->history()->sidecar().update<int>(typed)));

    // The same import once more. Nothing new comes in, but the typed name now differs from the
    // older wallet's, so one clash is reported and applied stays false until it is answered.
    auto asked = wait(s->importLegacyHistory(older));
    ASSERT_TRUE(asked) << asked.error().text().toStdString();
    EXPECT_EQ(asked->status, LegacyHistoryStatus::alreadyImported);
    EXPECT_FALSE(asked->applied);
    EXPECT_EQ(asked->updated, 0);
    ASSERT_EQ(asked->conflicts.size(), 1u);
    const auto clash = asked->conflicts.front();
    // The id is the row's key and the field's name joined by a bar. The choice below is filed
    // under it, so it has to be the same on each import for an answer to find its clash.
    EXPECT_EQ(clash.id(), key + QStringLiteral("|counterparty"));
    EXPECT_EQ(clash.kept, QStringLiteral("typed"));
    EXPECT_EQ(clash.offered, QStringLiteral("http://127.0.0.1:3415"));
    EXPECT_EQ(s->history()->meta().manual.at(key).counterparty, QStringLiteral("typed")) << "nothing written yet";

    // True takes the offered value, false would keep the user's own.
    auto answered = wait(s->importLegacyHistory(older, history::Choices{{clash.id(), true}}));
    ASSERT_TRUE(answered) << answered.error().text().toStdString();
    EXPECT_TRUE(answered->applied);
    EXPECT_EQ(answered->resolved, 1);
    EXPECT_TRUE(answered->conflicts.empty());
    const auto after = s->history()->transactions(*live);
    const auto row = std::find_if(after.begin(), after.end(), [&](const TxEntry& e) { return e.key == key; });
    ASSERT_NE(row, after.end());
    EXPECT_EQ(row->counterparty, QStringLiteral("http://127.0.0.1:3415")) << "the older wallet's value now";
    // Both sides agree after the choice, so a further import has nothing left to ask.
    auto again = wait(s->importLegacyHistory(older));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->applied);
    EXPECT_TRUE(again->conflicts.empty());
    s->dispose();
}

namespace {

// The pointer leads into `rows` and holds as long as that vector is neither changed nor destroyed;
// null when no row has the key.
const TxEntry* rowWithKey(const std::vector<TxEntry>& rows, const QString& key) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const TxEntry& e) { return e.key == key; });
    return it == rows.end() ? nullptr : &*it;
}

// The contact behind each of the wallet's own unfinished rows is asked of the
// core once, not at every list read, and the rows not asked yet all in one
// call: a read of many open invoices asks nothing again while nothing
// changes, a row that changes is asked anew, and a wallet opened again asks
// for all its rows at once.
TEST_F(Wallets, AListReadAsksTheCoreForARowsContactOnceWhileNothingChanges) {
    const QString root = data->path() + QStringLiteral("/contact-reads");
    KorvoWalletService service(std::make_shared<MemorySecretStore>(),
                               [root]() -> QCoro::Task<QString> { co_return QString(root); });
    WalletRegistry registry(root);
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto made = wait(service.create(configFor(*entry), kPasswordB));
    ASSERT_TRUE(made) << made.error().text().toStdString();
    auto s = *made;

    std::size_t issued = 0;
    for (const std::size_t open : {3u, 12u}) {
        SCOPED_TRACE(open);
        // The count runs on over both rounds: the first issues 3 invoices, the second 9 more to
        // reach 12.
        for (; issued < open; ++issued)
            ASSERT_TRUE(wait(s->issueInvoiceSlate(Amount{1'000'000 + issued}, std::nullopt)));
        // A static count for the whole process, so differences are compared and not the values
        // themselves.
        const std::uint64_t unasked = KorvoWalletSession::contactReads();
        auto first = wait(s->transactions());
        ASSERT_TRUE(first) << first.error().text().toStdString();
        ASSERT_EQ(first->size(), open);
        // One call whatever the number: it covers 3 new rows in the first round and 9 in the
        // second.
        EXPECT_EQ(KorvoWalletSession::contactReads() - unasked, 1u) << "the new rows in one call";
        const std::uint64_t before = KorvoWalletSession::contactReads();
        for (int again = 0; again < 2; ++again) {
            auto rows = wait(s->transactions());
            ASSERT_TRUE(rows) << rows.error().text().toStdString();
            EXPECT_EQ(rows->size(), open);
        }
        EXPECT_EQ(KorvoWalletSession::contactReads(), before) << "no row was asked again";
    }

    // A cancelled invoice reads cancelled; finished, it is not asked again.
    auto rows = wait(s->transactions());
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->front().txId);
    const auto id = static_cast<std::uint32_t>(*rows->front().txId);
    ASSERT_TRUE(wait(s->cancelTransaction(id)));
    auto changed = wait(s->transaction(id));
    ASSERT_TRUE(changed) << changed.error().text().toStdString();
    EXPECT_EQ(changed->status, TxStatus::cancelled);
    // This read may still ask about the row that has changed. The count is taken after it, so what
    // is checked is that the next read asks nothing.
    auto after = wait(s->transactions());
    ASSERT_TRUE(after);
    const std::uint64_t settled = KorvoWalletSession::contactReads();
    ASSERT_TRUE(wait(s->transactions()));
    EXPECT_EQ(KorvoWalletSession::contactReads(), settled);

    // Opened again, the session knows no row's contact: one call asks for all.
    s->dispose();
    auto reopened = wait(service.open(configFor(*entry), kPasswordB));
    ASSERT_TRUE(reopened) << reopened.error().text().toStdString();
    s = *reopened;
    const std::uint64_t fresh = KorvoWalletSession::contactReads();
    auto again = wait(s->transactions());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    // All 12, the cancelled one included: cancelling ends an invoice but does not take its row
    // away.
    EXPECT_EQ(again->size(), issued);
    EXPECT_EQ(KorvoWalletSession::contactReads() - fresh, 1u);
    for (const auto& row : *again) EXPECT_FALSE(row.pairingId) << "no invoice here was issued to a contact";
    s->dispose();
}
}  // namespace

// The user's words on a row go through the session into the wallet's
// history: its rows carry them, also once the wallet is locked and opened
// again; two labels written at once both land; details are taken only for
// a payment a scan found, with one of the known methods.
TEST_F(Wallets, TheSessionsRowsCarryTheUsersLabelsAndDetailsAcrossARelock) {
    const QString root = data->path() + QStringLiteral("/labels");
    KorvoWalletService service(std::make_shared<MemorySecretStore>(),
                               [root]() -> QCoro::Task<QString> { co_return QString(root); });
    WalletRegistry registry(root);
    ASSERT_TRUE(wait(registry.load()));
    auto entry = wait(registry.add());
    ASSERT_TRUE(entry);
    auto made = wait(service.create(configFor(*entry), kPasswordA, kPhrase));
    ASSERT_TRUE(made) << made.error().text().toStdString();
    auto s = *made;
    ASSERT_TRUE(wait(s->scan(std::nullopt)));
    sync(*s);
    auto rows = wait(s->transactions());
    ASSERT_TRUE(rows) << rows.error().text().toStdString();
    ASSERT_GE(rows->size(), 2u);
    const QString first = rows->at(0).key;
    const QString second = rows->at(1).key;
    // Needed for the details below, which are taken only for a payment that a scan found.
    ASSERT_EQ(rows->at(0).source, TxSource::restored) << "a scan found it";

    // Both edits start before either ends: each takes its turn in the history's queue.
    auto labelling = s->setTxLabel(first, QStringLiteral("  rent \t for   March "));
    // The first edit is under way and not waited for. If both read the old state and then wrote,
    // the later one would drop the other's label.
    auto other = s->setTxLabel(second, QStringLiteral("gift"));
    auto one = wait(std::move(labelling));
    auto two = wait(std::move(other));
    ASSERT_TRUE(one) << one.error().text().toStdString();
    ASSERT_TRUE(two) << two.error().text().toStdString();
    // The other party comes first and the row's key second, unlike setTxLabel, where the key is
    // first; then follow the note and the method.
    auto details = wait(s->setTxDetails(QStringLiteral(" http://127.0.0.1:3415 "), first,
                                        QStringLiteral("paid in cash"), QStringLiteral("http")));
    ASSERT_TRUE(details) << details.error().text().toStdString();

    // Refused edits change nothing.
    const struct {
        const char* what;
        QString key;
        QString method;
        QString message;
    } refusals[] = {
        {"a method of another spelling", first, QStringLiteral("Tor"), QStringLiteral("unknown method Tor")},
        {"a key no row has", QStringLiteral("l:999999"), QStringLiteral("tor"),
         QStringLiteral("only a payment found by a scan takes details")},
    };
    // The method is compared with its case: Tor is unknown, while the tor of the second refusal
    // passes and fails at the key instead. A message of its own for each tells the two apart.
    for (const auto& r : refusals) {
        auto refused = wait(s->setTxDetails(QStringLiteral("someone"), r.key, QString(), r.method));
        ASSERT_FALSE(refused) << r.what;
        EXPECT_EQ(refused.error().wallet, (WalletError{WalletErrorKind::invalidArgument, r.message})) << r.what;
    }

    // The same checks serve before and after the relock. The ASSERT_TRUE leaves the lambda when a
    // row is missing, before its null pointer is read.
    auto check = [&](const std::vector<TxEntry>& shown, const char* when) {
        const TxEntry* a = rowWithKey(shown, first);
        const TxEntry* b = rowWithKey(shown, second);
        ASSERT_TRUE(a && b) << when;
        // The ends are cut and each run of blanks and tabs inside becomes one blank.
        EXPECT_EQ(a->label, QStringLiteral("rent for March")) << when;
        // Tells a label the user wrote from a value that came with the row.
        EXPECT_TRUE(a->userFields.contains(static_cast<int>(ManualField::label))) << when;
        EXPECT_EQ(a->counterparty, QStringLiteral("http://127.0.0.1:3415")) << when;
        EXPECT_EQ(a->transport, QStringLiteral("http")) << when;
        EXPECT_EQ(a->note, QStringLiteral("paid in cash")) << when;
        EXPECT_EQ(b->label, QStringLiteral("gift")) << when;
    };
    auto labelled = wait(s->transactions());
    ASSERT_TRUE(labelled);
    check(*labelled, "before the lock");

    s->dispose();
    auto reopened = wait(service.open(configFor(*entry), kPasswordA));
    ASSERT_TRUE(reopened) << reopened.error().text().toStdString();
    s = *reopened;
    auto after = wait(s->transactions());
    ASSERT_TRUE(after) << after.error().text().toStdString();
    check(*after, "after the relock");

    // A blank label clears it, and the row's other details stay.
    ASSERT_TRUE(wait(s->setTxLabel(second, QStringLiteral("   "))));
    auto cleared = wait(s->transactions());
    ASSERT_TRUE(cleared);
    // Points into `cleared`, which stays unchanged while it is used.
    const TxEntry* b = rowWithKey(*cleared, second);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->label);
    EXPECT_FALSE(s->history()->meta().manual.contains(second)) << "nothing left to keep for it";
    s->dispose();

    // Deleting the wallet takes its history with it: nothing of it is left
    // for a wallet made later in the same folder, and the folder goes.
    const auto historyFiles = [&] {
        // Takes any ending after the common name, so a leftover beside the main file counts too.
        return QDir(entry->dataDir).entryList({QStringLiteral("qvk_meta.*")}, QDir::Files | QDir::Hidden);
    };
    // Without this the empty list after the delete would prove nothing, as a pattern that fits no
    // file gives one as well.
    ASSERT_FALSE(historyFiles().isEmpty());
    // This goes through the real service, so the core's files, the history and the registry's
    // folder all have to go in one call.
    auto removed = wait(registry.remove(entry->id, configFor(*entry), service));
    ASSERT_TRUE(removed) << removed.error().text().toStdString();
    EXPECT_EQ(historyFiles(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(entry->dataDir)) << "the wallet's folder is left behind";
}
