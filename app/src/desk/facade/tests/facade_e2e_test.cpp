// The desktop facade over the real core library, the node stand-in on
// loopback, the relay stand-in and a private Secret Service: making,
// remembering and locking wallets, and two facades paying each other by slate
// files, through the relay and at the other's HTTP listener.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "backup_settings.hpp"
#include "bridge/core_lib.hpp"
#include "built_in_node.hpp"
#include "desk_controller.hpp"
#include "desk_errors.hpp"
#include "desk_pairing.hpp"
#include "devices/device_service.hpp"
#include "devices/device_store.hpp"
#include "devices/link_code.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "real_desk_start.hpp"
#include "relay_stand_in.hpp"
#include "secrets/memory_secret_store.hpp"
#include "secrets/platform_secret_store.hpp"
#include "session/korvo_pairing.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"
#include "slate_qr.hpp"
#include "status_directory.hpp"

#include "facade_node_suite.hpp"
#include "legacy_db_fixture.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::asset;
using app_test::wait;

using app_test::kMature;

using test::invoiceOf;
using test::kPassword;
using test::kPhrase;
using test::readText;
using test::requestOf;
using test::why;

// The helpers that use ASSERT return void, as gtest demands, and hand their results back through
// reference parameters. An ASSERT in a helper ends the helper only, so callers wrap these calls in
// ASSERT_NO_FATAL_FAILURE or check the result. The chain outlives a single test: blocks and pool
// entries of one are there for the next.
class Facades : public test::FacadeNodeSuite {
  protected:
    /// Moves the unlocked `w` to the relay stand-in at `relayAt`, syncs it and
    /// starts its relay listener, until the listener reads the relay as answering.
    static void listenAtRelay(KorvoDeskWallet& w, const QString& relayAt, app_test::RelayStandIn& relay);
    /// A payer restored from the chain's phrase and a new payee, in the folders
    /// `name`-payer and `name`-payee, both unlocked and listening at the relay stand-in.
    static void payerAndPayeeAtRelay(const QString& name, const QString& relayAt, app_test::RelayStandIn& relay,
                                     std::unique_ptr<KorvoDeskWallet>& payer, std::unique_ptr<KorvoDeskWallet>& payee);
    /// A payer in `folder` restored from the chain's phrase, unlocked and synced, whose slate folder is `*save`:
    /// at first a folder nobody may create files in (the kernel's own, closed to the superuser too).
    static std::unique_ptr<KorvoDeskWallet> payerSavingTo(const QString& folder, std::shared_ptr<QString>& save) {
        // The folder sits behind a shared pointer that the facade's callback reads each time it is
        // asked. A test can therefore change `*save` after the wallet is open, and the next send
        // goes to the new folder.
        save = std::make_shared<QString>(QStringLiteral("/sys/kernel"));
        auto secrets = std::make_shared<MemorySecretStore>();
        auto w = std::make_unique<KorvoDeskWallet>(DeskWalletInputs{
            test::serviceIn(folder, secrets), folder, secrets, [save] { return *save; }, systemDeskClock(), {}});
        auto restored = wait(w->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt));
        // EXPECT and an early `return nullptr` take the place of ASSERT, which cannot be used in a
        // function that returns a value. The caller has to test the pointer.
        EXPECT_TRUE(restored) << why(restored);
        if (!restored) return nullptr;
        auto unlocked = wait(w->unlock(kPassword, false));
        EXPECT_TRUE(unlocked && *unlocked);
        // Two different failures are covered: the unlock itself failing, and an unlock that ran
        // but did not accept the password.
        if (!unlocked || !*unlocked) return nullptr;
        synced(*w);
        return w;
    }
    /// The linked-devices services of two unlocked installations at the relay
    /// stand-in `relayAt`, each over its facade's device host and book and
    /// named as given, linked by the passes a run makes: the first shows its
    /// code, the second answers it, both take the check words.
    static void linkOnRelay(const std::vector<std::pair<KorvoDeskWallet*, QString>>& sides, const QString& relayAt,
                            app_test::RelayStandIn& relay, std::vector<std::shared_ptr<devices::DeviceService>>& out) {
        // The code below takes `out[0]` as the side that shows the code and `out[1]` as the side
        // that scans it, so the order of `sides` decides the roles.
        ASSERT_EQ(sides.size(), 2U);
        for (const auto& [w, name] : sides) {
            // Both stores use the same key name. They do not mix because each gets a secret store
            // of its own, just as two computers have separate keyrings.
            auto store = std::make_shared<devices::DeviceStore>(std::make_shared<MemorySecretStore>(),
                                                                QStringLiteral("devices.mainnet.legacy"),
                                                                [] { return QDateTime::currentMSecsSinceEpoch(); });
            auto service = std::make_shared<devices::DeviceService>(w->deviceHost([] { return true; }), store, name);
            // The facade keeps the callback it is given. With a weak pointer the callback does not
            // keep the service alive, and after the service is gone it answers that there is no
            // book.
            std::weak_ptr<devices::DeviceService> weak = service;
            w->useDevices([weak]() -> std::optional<devices::DeviceBook> {
                auto s = weak.lock();
                // Until the service has loaded its book the facade is told that there is none,
                // which is a different answer from a book without devices.
                if (!s || !s->loaded()) return std::nullopt;
                return s->book();
            });
            QCoro::waitFor(service->load());
            out.push_back(service);
        }
        auto& a = *out[0];
        auto& b = *out[1];
        // Either flow may be missing, so both are checked before their phases are read. The two
        // sides move on at different times; only both in the same phase counts.
        auto both = [&](devices::LinkPhase phase) {
            return a.flow() && b.flow() && a.flow()->phase == phase && b.flow()->phase == phase;
        };
        // One round of exchange over the relay: A first, then B. What B posts in a round is seen
        // by A in the next one, which is why the callers repeat this until a phase is reached.
        auto syncBoth = [&] {
            QCoro::waitFor(a.sync());
            QCoro::waitFor(b.sync());
        };
        // The showing side has to come first: the code that B scans exists only in A's flow, and
        // the next line checks for it before it is dereferenced.
        QCoro::waitFor(a.startShowing(QStringList{relayAt}));
        ASSERT_TRUE(a.flow() && a.flow()->code);
        QCoro::waitFor(b.startScanned(*a.flow()->code));
        ASSERT_TRUE(app_test::until(
            [&] {
                syncBoth();
                return both(devices::LinkPhase::checking);
            },
            std::chrono::minutes(2)))
            << "the link reached its check words\n"
            << relay.log().toStdString();
        // Each side confirms the words for itself. The loop below then waits until both
        // confirmations have crossed the relay; one side alone does not finish the link.
        QCoro::waitFor(a.answerCheck(true));
        QCoro::waitFor(b.answerCheck(true));
        ASSERT_TRUE(app_test::until(
            [&] {
                syncBoth();
                return both(devices::LinkPhase::done);
            },
            std::chrono::minutes(2)))
            << "both linked";
        a.closeLink();
        b.closeLink();
    }
    /// Two wallets on one relay stand-in, pairing and invoices switched on:
    /// an issuer made new and a payer restored from the chain's phrase, in the
    /// folders `name`-issuer and `name`-payer.
    struct PairedOnRelay {
        QTemporaryDir relayDir;
        app_test::RelayStandIn relay{relayDir.path()};
        QString relayAt;
        std::unique_ptr<KorvoDeskWallet> issuer, payer;
        std::shared_ptr<core::KorvoPairing> pa, pb;
        /// The pairing at the issuer (its invite) and at the payer.
        QString atA, atB;
        // The gates are process-wide flags. Their values are copied when the struct is made,
        // before openOnRelay turns them on, and the destructor puts them back even when an ASSERT
        // leaves the test early.
        bool pairingWas{net::NetGate::pairingOn}, invoicesWas{net::NetGate::invoicesOn};
        ~PairedOnRelay() {
            net::NetGate::pairingOn = pairingWas;
            net::NetGate::invoicesOn = invoicesWas;
        }
    };
    /// Opens both wallets of `p` and moves them to its relay.
    static void openOnRelay(PairedOnRelay& p, const QString& name) {
        ASSERT_NE(p.relay.port(), 0) << p.relay.log().toStdString();
        p.relayAt = QStringLiteral("127.0.0.1:%1").arg(p.relay.port());
        net::NetGate::pairingOn = true;
        net::NetGate::invoicesOn = true;
        p.issuer = facadeIn(data->path() + QStringLiteral("/%1-issuer").arg(name));
        p.payer = facadeIn(data->path() + QStringLiteral("/%1-payer").arg(name));
        ASSERT_TRUE(wait(p.issuer->createWallet(QStringLiteral("Issuer"), kPassword)));
        ASSERT_TRUE(wait(p.payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
        // unlock answers with a result that holds a bool. The star takes the bool, so this line
        // fails for a password that was not accepted.
        ASSERT_TRUE(*wait(p.issuer->unlock(kPassword, false)));
        ASSERT_TRUE(*wait(p.payer->unlock(kPassword, false)));
        for (auto* w : {p.issuer.get(), p.payer.get()}) {
            auto moved = wait(w->receiving().useMurabox(p.relayAt));
            ASSERT_TRUE(moved) << why(moved);
            synced(*w);
        }
        // The pairing service belongs to an open wallet, so it is fetched after the unlock; a test
        // further down shows that it is gone again after a lock.
        p.pa = p.issuer->invoicing().pairingService();
        p.pb = p.payer->invoicing().pairingService();
        ASSERT_TRUE(p.pa && p.pb);
        p.pa->setConnectionServers(QStringList{p.relayAt});
        p.pb->setConnectionServers(QStringList{p.relayAt});
    }
    /// Pairs the two wallets of `p` through the pairing service's own calls
    /// ("Ann" invites "Bea"), their words checked on both sides; the payer
    /// allows the issuer's invoices or not.
    static void pairOnRelay(PairedOnRelay& p, bool allowInvoices) {
        // The steps build on each other: the link of the invite is what B accepts, A's collect
        // takes B's answer, and B's collect takes what A sent back. Only then do both sides hold
        // words that can be checked.
        auto invite = wait(p.pa->makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("Ann")));
        ASSERT_TRUE(invite) << invite.error().text().toStdString();
        auto accepted =
            wait(p.pb->acceptInvite(allowInvoices, false, std::nullopt, QStringLiteral("Bea"), *invite->inviteLink));
        ASSERT_TRUE(accepted) << accepted.error().text().toStdString();
        wait(p.pa->collect());
        wait(p.pb->collect());
        // Each side has an id of its own for the same pairing. Calls on the issuer need atA and
        // calls on the payer atB; the two are not interchangeable.
        p.atA = invite->id;
        p.atB = accepted->id;
        auto checkedA = wait(p.pa->checkWords(p.atA, core::PairingCheck::match));
        auto checkedB = wait(p.pb->checkWords(p.atB, core::PairingCheck::match));
        // Two layers are tested: the call went through, and it still returned a pairing. An answer
        // without a record is what checkWords gives after a mismatch.
        ASSERT_TRUE(checkedA && *checkedA) << (checkedA ? "" : checkedA.error().text().toStdString());
        ASSERT_TRUE(checkedB && *checkedB) << (checkedB ? "" : checkedB.error().text().toStdString());
        // The permission is asked for in acceptInvite and read back from the payer's record,
        // because tests that need a refusal depend on it being off.
        ASSERT_EQ((*checkedB)->allowInvoices, allowInvoices);
    }
};

}  // namespace

TEST_F(Facades, CreateLockUnlockRememberedAfterARestartAndForgetAfterFiveWrongPasswords) {
    const QString folder = data->path() + QStringLiteral("/remember");
    // This test uses the platform's secret store, here the private Secret Service, and not one in
    // memory. The remembered password has to survive the facade that stored it.
    auto secrets = std::make_shared<core::PlatformSecretStore>();
    // Declared outside the two blocks because the second facade asks about the wallet that the
    // first one made.
    QString id;
    {
        auto w = facadeIn(folder, secrets);
        auto words = wait(w->createWallet(QStringLiteral("Savings"), kPassword));
        ASSERT_TRUE(words) << words.error().logText().toStdString();
        EXPECT_EQ(words->size(), 24) << words->join(' ').toStdString();
        // The first wallet of the computer: the first-wallet folder, listed.
        const QString first = core::WalletRegistry::firstWalletDir(folder, core::WalletChain::mainnet);
        EXPECT_TRUE(readText(first + QStringLiteral("/WALLET.txt"))
                        .startsWith(QStringLiteral("Mura Razo Desktop (Tessel) wallet folder\nLabel:     Savings\n")));
        // A registry of the test's own reads the list from the folder. It shows that the new
        // wallet reached the disk and is not just known to the facade that made it.
        core::WalletRegistry reg(folder);
        ASSERT_TRUE(wait(reg.load()));
        ASSERT_EQ(reg.list().size(), 1u);
        EXPECT_EQ(reg.list().front().label, QStringLiteral("Savings"));
        id = reg.list().front().id;
        // The first wallet of a data folder gets a fixed id instead of a random one, so its record
        // and folder can be found without looking it up.
        EXPECT_EQ(id, KorvoDeskWallet::kLegacyId);
        auto rows = wait(w->wallets());
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_TRUE(rows->front().current);
        EXPECT_FALSE(rows->front().missing);

        // The second argument asks for the password to be remembered. The call can succeed while
        // the remembering fails, which is what notRemembered reports, so that is checked on its
        // own.
        auto opened = wait(w->unlock(kPassword, true));
        ASSERT_TRUE(opened) << opened.error().logText().toStdString();
        ASSERT_TRUE(*opened);
        EXPECT_FALSE(w->notRemembered());
        auto remembered = wait(w->isRemembered(id));
        ASSERT_TRUE(remembered);
        EXPECT_TRUE(*remembered);
        auto account = wait(w->account());
        ASSERT_TRUE(account);
        EXPECT_EQ(account->name, QStringLiteral("Savings"));
        // The password-only check.
        auto right = wait(w->checkPassword(kPassword));
        ASSERT_TRUE(right) << right.error().logText().toStdString();
        EXPECT_TRUE(*right);
        // A wrong password is an answer, not an error: the call succeeds and holds false. Code
        // that tests only whether the call succeeded would take a wrong password for a right one.
        auto wrong = wait(w->checkPassword(QStringLiteral("not the password")));
        ASSERT_TRUE(wrong);
        EXPECT_FALSE(*wrong);
        ASSERT_TRUE(wait(w->lock()));
        EXPECT_FALSE(w->isOpen());
        // After the lock a read gives an error of kind `locked` and not a balance of zero, so a
        // view cannot mistake a locked wallet for an empty one.
        auto locked = wait(w->balance());
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().kind, DeskErrorKind::locked);
    }
    {
        // A restart: a new facade over the same folder and keyring.
        auto w = facadeIn(folder, secrets);
        // The first facade ended with its block, so nothing in memory can help here: the password
        // comes from the keyring, and the wallet it belongs to from the folder.
        auto opened = wait(w->unlockRemembered());
        ASSERT_TRUE(opened) << opened.error().logText().toStdString();
        EXPECT_TRUE(*opened);
        EXPECT_TRUE(w->isOpen());
        ASSERT_TRUE(wait(w->lock()));
        // After wrong try i the password is still remembered as long as i is below
        // kForgetAfterFails; the try that reaches the limit removes it. A right password is not
        // entered in between, so the tries add up.
        for (int i = 1; i <= RememberedPasswords::kForgetAfterFails; ++i) {
            auto no = wait(w->unlock(QStringLiteral("wrong password %1").arg(i), false));
            ASSERT_TRUE(no) << no.error().logText().toStdString();
            EXPECT_FALSE(*no);
            auto still = wait(w->isRemembered(id));
            ASSERT_TRUE(still);
            EXPECT_EQ(*still, i < RememberedPasswords::kForgetAfterFails) << "after " << i << " wrong passwords";
        }
        auto none = wait(w->unlockRemembered());
        // With nothing remembered the call succeeds and holds false. Having no stored password is
        // a normal state and not a failure.
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
    }
}

// A file send whose file cannot be written records no send: the core writes the file before it stores the send,
// so a stop between the two can never leave a send without its file. A folder nobody may create files in (the
// kernel's own, closed to the superuser too) stands for the stop; the next send into a writable folder is stored
// with its file under the slate's name and leaves no file under the first name.
TEST_F(Facades, AFileSendWhoseFileCannotBeWrittenIsNotRecorded) {
    const QString folder = data->path() + QStringLiteral("/unwritable");
    std::shared_ptr<QString> save;
    auto payer = payerSavingTo(folder, save);
    ASSERT_TRUE(payer);
    KorvoDeskWallet& w = *payer;
    // Rows and balance are noted before the send. The refused send has to leave both exactly as
    // they were, which is how the test sees that the core stored nothing.
    auto before = wait(w.transactions());
    ASSERT_TRUE(before) << why(before);
    auto funds = wait(w.balance());
    ASSERT_TRUE(funds) << why(funds);
    ASSERT_GT(funds->spendable, 0);

    SendRequest request;
    // Without an address: a file send writes the slate to the slate folder, and it is for the user
    // to bring it to the recipient.
    request.method = TxMethod::file;
    request.amount = 250'000'000;
    auto refused = wait(w.send(request));
    ASSERT_FALSE(refused) << "a send into a folder that cannot be written";
    // sendFailed is the kind for a send that left nothing behind. A payment that was stored but
    // did not reach the other side has the kind sendNotDelivered, and its row stays in the list.
    EXPECT_EQ(refused.error().kind, DeskErrorKind::sendFailed) << refused.error().logText().toStdString();
    auto after = wait(w.transactions());
    ASSERT_TRUE(after) << why(after);
    EXPECT_EQ(after->size(), before->size()) << "the send without its file was recorded";
    auto unchanged = wait(w.balance());
    ASSERT_TRUE(unchanged) << why(unchanged);
    EXPECT_EQ(unchanged->spendable, funds->spendable) << "coins stay locked for a send that has no file";
    EXPECT_EQ(unchanged->locked, funds->locked);

    *save = folder + QStringLiteral("/Downloads");
    // The same request again, now with a folder that can be written. Its success shows that the
    // refused try left no lock on the coins and nothing else in the way.
    auto sent = wait(w.send(request));
    ASSERT_TRUE(sent) << sent.error().logText().toStdString();
    const auto* file = std::get_if<SendFileReady>(&*sent);
    ASSERT_NE(file, nullptr);
    // The name is the first eight characters of the slate id with ".tx" after them. The id is
    // known only once the slate exists, so the file is written under another name first and then
    // renamed.
    EXPECT_EQ(file->text, *save + QStringLiteral("/") + file->tx.slateId.left(8) + QStringLiteral(".tx"));
    EXPECT_TRUE(readText(file->text).startsWith(QLatin1Char('{')));
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also
    // show up. One entry means that the rename left nothing behind.
    EXPECT_EQ(QDir(*save).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file->text).fileName()})
        << "a file is left under its first name";
    // A stored payment has an id of 0 or more from the core. A row that is just a placeholder has
    // a negative one.
    EXPECT_GE(file->tx.fallbackId, 0) << "the send is stored";
}

// A paid request whose response cannot be written records no payment: the core writes the response before it
// stores the payment. The request read as text lies in the slate folder; while that is a folder nobody may create
// files in, nothing is paid and no coins are locked. Once the slate folder can be written, the response beside the
// request still cannot be, and it goes to the slate folder: the payment is stored with its response there, the
// request's staged copy is gone and the issuer finalizes the response.
TEST_F(Facades, ARequestPaymentWhoseResponseCannotBeWrittenIsNotRecorded) {
    const QString folder = data->path() + QStringLiteral("/unwritable-request");
    std::shared_ptr<QString> save;
    auto payer = payerSavingTo(folder, save);
    ASSERT_TRUE(payer);
    KorvoDeskWallet& w = *payer;
    // The payee gets a secret store of its own. Two facades over one store would share settings
    // and wallet records.
    auto payee = facadeIn(data->path() + QStringLiteral("/request-payee"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    const std::int64_t amount = 120'000'000;
    auto asked = wait(payee->invoicing().requestFile(amount, QStringLiteral("rent")));
    ASSERT_TRUE(asked) << why(asked);
    // Two layers again: the read went through, and the text really was a request. Text of another
    // kind would give a result without a value.
    auto read = wait(w.invoicing().readRequestText(asked->text));
    ASSERT_TRUE(read && *read) << "the payee's request reads here";
    // Copied out, because the same request is paid twice below, first into the closed folder and
    // then into the open one.
    const RequestFile request = **read;
    auto before = wait(w.transactions());
    ASSERT_TRUE(before) << why(before);
    auto funds = wait(w.balance());
    ASSERT_TRUE(funds) << why(funds);
    ASSERT_GE(funds->spendable, amount);

    auto refused = wait(w.invoicing().payRequestFile(request, kPassword));
    ASSERT_FALSE(refused) << "a request paid into a folder that cannot be written";
    auto after = wait(w.transactions());
    ASSERT_TRUE(after) << why(after);
    EXPECT_EQ(after->size(), before->size()) << "the payment without its response was recorded";
    auto unchanged = wait(w.balance());
    ASSERT_TRUE(unchanged) << why(unchanged);
    // The coins are chosen before the response is written. If the failed write did not undo that
    // choice, the spendable amount would be lower here, although there is no payment the user
    // could cancel.
    EXPECT_EQ(unchanged->spendable, funds->spendable) << "coins stay locked for a payment that has no response";
    EXPECT_EQ(unchanged->locked, funds->locked);

    *save = folder + QStringLiteral("/Downloads");
    auto paid = wait(w.invoicing().payRequestFile(request, kPassword));
    ASSERT_TRUE(paid) << paid.error().logText().toStdString();
    // The request came as text and so has no file name of its own; its response gets the name
    // "pasted.response".
    EXPECT_EQ(paid->text, *save + QStringLiteral("/pasted.response"));
    EXPECT_EQ(QDir(*save).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pasted.response")})
        << "a staged file is left";
    EXPECT_EQ(paid->tx.slateId, asked->id);
    EXPECT_GE(paid->tx.fallbackId, 0) << "the payment is stored";
    auto holding = wait(w.balance());
    ASSERT_TRUE(holding) << why(holding);
    // The payment waits for the issuer to finalize it. Until then its coins count as locked, in
    // contrast to the unchanged amount after the refused try.
    EXPECT_GT(holding->locked, funds->locked) << "the stored payment locks its coins";
    // The issuer finalizes the very file that was written in the second try. This shows that the
    // response is complete and fits the request, and not merely that a file is there.
    auto finalized = wait(payee->slates().finalizeFile(paid->text));
    ASSERT_TRUE(finalized) << why(finalized);
    EXPECT_EQ(finalized->slateId, asked->id);
}

TEST_F(Facades, TwoFacadesPayEachOtherBySlateFilesUntilConfirmed) {
    auto payer = facadeIn(data->path() + QStringLiteral("/payer"), std::make_shared<MemorySecretStore>());
    auto payee = facadeIn(data->path() + QStringLiteral("/payee"), std::make_shared<MemorySecretStore>());
    auto restored = wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt));
    ASSERT_TRUE(restored) << restored.error().logText().toStdString();
    // The same phrase again is recognised as the wallet already here.
    auto again = wait(payer->restoreWallet(QString(), kPassword, kPhrase, std::nullopt));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, DeskErrorKind::sameWallet);
    EXPECT_EQ(again.error().logText(), QStringLiteral("This wallet is already here: Payer"));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    synced(*payer);
    synced(*payee);
    auto before = wait(payer->balance());
    ASSERT_TRUE(before) << before.error().logText().toStdString();
    ASSERT_GT(before->spendable, 0);
    auto txs = wait(payer->transactions());
    ASSERT_TRUE(txs);
    ASSERT_FALSE(txs->empty());
    // Payments found by the scan of a restored wallet are marked as restored: the chain shows
    // their coins, but no details of who sent them.
    EXPECT_TRUE(txs->front().restored);

    // The signals are connected after the first sync, so the changes of the restore are not among
    // those collected.
    std::vector<TxChange> paymentsTold;
    QObject::connect(payer.get(), &DeskEvents::transactionChanged,
                     [&](const TxChange& c) { paymentsTold.push_back(c); });
    int balanceTold = 0;
    QObject::connect(payer.get(), &DeskEvents::balanceChanged, [&] { ++balanceTold; });

    const std::int64_t amount = 250'000'000;
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = amount;
    request.message = QStringLiteral("rent");
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sent.error().logText().toStdString();
    const auto* file = std::get_if<SendFileReady>(&*sent);
    ASSERT_NE(file, nullptr);
    // The path is put together here from the folder and the slate id and then compared with the
    // answer, so a change of the naming rule shows up in this test.
    const QString slatePath = data->path() + QStringLiteral("/payer/Downloads/") + file->tx.slateId.left(8) + ".tx";
    EXPECT_EQ(file->text, slatePath) << "the file-ready answer names the written file";
    EXPECT_TRUE(readText(slatePath).startsWith(QLatin1Char('{'))) << "the slate file is written whole";
    EXPECT_EQ(file->tx.state, TxState::waitingRecipient);
    EXPECT_EQ(file->tx.amount, amount);

    // Both wallets run on the same disk, so the payee reads the file where the payer wrote it. In
    // use the user carries the file across.
    auto answered = wait(payee->slates().receiveFile(slatePath));
    ASSERT_TRUE(answered) << answered.error().logText().toStdString();
    const QString responsePath =
        data->path() + QStringLiteral("/payer/Downloads/") + file->tx.slateId.left(8) + ".response";
    EXPECT_EQ(answered->path, responsePath) << "the response goes beside the slate";
    // A second answer of a copy never replaces the first file.
    auto finalized = wait(payer->slates().finalizeFile(responsePath));
    ASSERT_TRUE(finalized) << finalized.error().logText().toStdString();
    EXPECT_EQ(finalized->slateId, file->tx.slateId);
    // Finalizing also posts: the payment is with the node when the call returns, without a second
    // step for the user.
    EXPECT_EQ(finalized->state, TxState::posted);
    const std::int64_t fee = finalized->fee;
    EXPECT_GT(fee, 0);

    // The core's event of the payment's new status comes as the change of
    // that one payment (and of the balance); the row read alone is the
    // list's row.
    const auto toldOfIt = [&] {
        return std::any_of(paymentsTold.begin(), paymentsTold.end(),
                           [&](const TxChange& c) { return c.txId && *c.txId == finalized->fallbackId; });
    };
    QElapsedTimer telling;
    // The event is delivered through Qt's event loop, so the wait has to run that loop, in slices
    // of 50 ms for up to 60 s. A plain sleep would hold up the very signal it waits for.
    telling.start();
    while (!toldOfIt() && telling.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(toldOfIt());
    EXPECT_GT(balanceTold, 0);
    // The change names the payment by its id alone and leaves the other ways empty. Further down a
    // label edit names its payment by key, and both have to find one row.
    auto alone = wait(payer->transaction(TxChange{finalized->fallbackId, std::nullopt, std::nullopt}));
    ASSERT_TRUE(alone) << alone.error().logText().toStdString();
    ASSERT_TRUE(alone->has_value());
    auto listedNow = wait(payer->transactions());
    ASSERT_TRUE(listedNow);
    // The same payment is taken from the whole list and compared field by field with the row read
    // alone. The activity list replaces single rows by such reads, so a difference would show as a
    // row that changes after a reload.
    const auto inList =
        std::find_if(listedNow->begin(), listedNow->end(), [&](const Tx& t) { return t.slateId == file->tx.slateId; });
    ASSERT_NE(inList, listedNow->end());
    const Tx& one = **alone;
    EXPECT_EQ(one.key(), inList->key());
    EXPECT_EQ(one.state, inList->state);
    EXPECT_EQ(one.amount, inList->amount);
    EXPECT_EQ(one.fee, inList->fee);
    EXPECT_EQ(one.message, inList->message);
    EXPECT_EQ(one.method, inList->method);
    EXPECT_EQ(one.direction, TxDirection::sent);

    auto minConf = wait(payee->settings().minimumConfirmations());
    ASSERT_TRUE(minConf) << minConf.error().logText().toStdString();
    ASSERT_TRUE(mine(1));
    synced(*payee);
    auto rows = wait(payee->transactions());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().confirmations, 1);
    // After one block the state depends on the setting. With a minimum of 10 the payment is still
    // confirming; with a minimum of 1 it is confirmed at once.
    EXPECT_EQ(rows->front().state, *minConf > 1 ? TxState::confirming : TxState::confirmed);
    // One block is already there, so minConf - 1 more make up the minimum: with a setting of 10
    // that is 1 + 9 blocks.
    ASSERT_TRUE(mine(*minConf - 1));
    synced(*payer);
    synced(*payee);
    rows = wait(payee->transactions());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->front().state, TxState::confirmed);
    EXPECT_EQ(rows->front().amount, amount);
    EXPECT_EQ(rows->front().message, QStringLiteral("rent"));
    auto got = wait(payee->balance());
    ASSERT_TRUE(got);
    // The payee gets the full amount, because the payer bears the fee on top of it. Both the
    // spendable amount and the total match, so nothing is left waiting.
    EXPECT_EQ(got->spendable, amount);
    EXPECT_EQ(got->total(), amount);
    auto paid = wait(payer->transactions());
    ASSERT_TRUE(paid);
    auto row = std::find_if(paid->begin(), paid->end(), [&](const Tx& t) { return t.slateId == file->tx.slateId; });
    ASSERT_NE(row, paid->end());
    EXPECT_EQ(row->state, TxState::confirmed);
    EXPECT_EQ(row->amount, amount);
    EXPECT_EQ(row->direction, TxDirection::sent);

    // A label and a contact live in the wallet's history file and come back
    // after a lock.
    const QString key = rows->front().key();
    // A separate list for the payee's signals. The one above belongs to the payer, and the two
    // facades do not hear of each other's edits.
    std::vector<TxChange> payeeTold;
    QObject::connect(payee.get(), &DeskEvents::transactionChanged, [&](const TxChange& c) { payeeTold.push_back(c); });
    // The label is given with blanks at both ends and reads back without them, so the comparison
    // below uses the trimmed text.
    ASSERT_TRUE(wait(payee->setTxLabel(key, QStringLiteral("  from the payer "))));
    const auto labelTold = std::find_if(payeeTold.begin(), payeeTold.end(),
                                        [&](const TxChange& c) { return c.key == std::optional<QString>(key); });
    ASSERT_NE(labelTold, payeeTold.end()) << "the label edit is told as the change of its payment";
    auto labelled = wait(payee->transaction(*labelTold));
    ASSERT_TRUE(labelled && labelled->has_value());
    EXPECT_EQ((*labelled)->label, QStringLiteral("from the payer"));
    Contact::Fields fields;
    fields.address = QStringLiteral("http://127.0.0.1:3415");
    fields.favourite = true;
    // An empty id asks for a new contact, and the result holds the id it was given. The test
    // compares with that id after the lock.
    auto saved = wait(payee->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Payer"), fields)));
    ASSERT_TRUE(saved) << saved.error().logText().toStdString();
    // Lock and unlock make the facade read the label and the contact again from what was stored.
    // Without that the checks below could be met from memory.
    ASSERT_TRUE(wait(payee->lock()));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    rows = wait(payee->transactions());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->front().label, QStringLiteral("from the payer"));
    // The label is recorded as entered by hand, which sets it apart from a value that came with
    // the payment.
    EXPECT_TRUE(rows->front().manualFields.contains(ManualField::label));
    auto book = wait(payee->contactBook().contacts());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->size(), 1u);
    EXPECT_EQ(book->front().id, *saved);
    EXPECT_TRUE(book->front().favourite);
    EXPECT_EQ(book->front().http, QStringLiteral("http://127.0.0.1:3415"));
}

TEST_F(Facades, TwoFacadesPayEachOtherByQrTextParts) {
    auto payer = facadeIn(data->path() + QStringLiteral("/qr-payer"), std::make_shared<MemorySecretStore>());
    auto payee = facadeIn(data->path() + QStringLiteral("/qr-payee"), std::make_shared<MemorySecretStore>());
    auto restored = wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt));
    ASSERT_TRUE(restored) << restored.error().logText().toStdString();
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    synced(*payer);
    synced(*payee);
    auto before = wait(payer->balance());
    ASSERT_TRUE(before) << before.error().logText().toStdString();

    const std::int64_t amount = 125'000'000;
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = amount;
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sent.error().logText().toStdString();
    const auto* file = std::get_if<SendFileReady>(&*sent);
    ASSERT_NE(file, nullptr);

    // The send slate as parts; the payee reads them in another order, with
    // a repeat, and knows how many are still missing.
    auto parts = wait(payer->slates().slateQrParts(file->text));
    ASSERT_TRUE(parts) << parts.error().logText().toStdString();
    // With a single part the checks below for missing, repeated and reordered parts would prove
    // nothing.
    ASSERT_GE(parts->size(), 2) << "a slate takes more than one QR frame";
    for (const auto& p : *parts) EXPECT_LE(p.size(), 1200) << "each part fits one QR code";
    // The same part twice counts once: received stays 1 and there is no slate yet. The call still
    // succeeds, since an incomplete set is the normal state while a camera is reading.
    auto partial = wait(payee->slates().readQrParts({parts->first(), parts->first()}));
    ASSERT_TRUE(partial) << partial.error().logText().toStdString();
    EXPECT_FALSE(partial->slate);
    EXPECT_EQ(partial->received, 1);
    EXPECT_GE(partial->expected, 2);
    // The parts shown as text are enough, in any order.
    QStringList shuffled = transfer::plainQrParts(*parts);
    EXPECT_EQ(shuffled.size(), partial->expected);
    std::reverse(shuffled.begin(), shuffled.end());
    auto whole = wait(payee->slates().readQrParts(shuffled));
    ASSERT_TRUE(whole) << whole.error().logText().toStdString();
    ASSERT_TRUE(whole->slate);
    // The text is compared with the file's content without surrounding blanks, so the way over the
    // QR code must not alter a character of the slate itself.
    EXPECT_EQ(*whole->slate, readText(file->text).trimmed());
    auto answered = wait(payee->slates().receiveText(*whole->slate));
    ASSERT_TRUE(answered) << answered.error().logText().toStdString();

    // The response goes back the same way; parts of two codes are refused.
    auto back = wait(payee->slates().slateQrParts(answered->path));
    ASSERT_TRUE(back) << back.error().logText().toStdString();
    // One part of the send and one of the response belong to different slates. They get an error
    // kind of their own, because reading more parts would not help here.
    auto mixed = wait(payer->slates().readQrParts({parts->first(), back->first()}));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().walletKind, core::WalletErrorKind::mixedQrCodes);
    // A code of the same general format that does not come from this app is told apart from mixed
    // parts, so the window can say that the wrong code was scanned.
    auto foreign = wait(payer->slates().readQrParts(
        {QStringLiteral("ur:bytes/hdcxlkahssqzwfvslofzoxwkrewngotktbmwjkwdcmnefsaaehrlolkskncnktlbaypkrphsmyid")}));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().walletKind, core::WalletErrorKind::foreignQrCode);
    // The response is read from all parts as they are shown, not from the reduced set used for the
    // first slate, so both forms are covered.
    auto response = wait(payer->slates().readQrParts(*back));
    ASSERT_TRUE(response && response->slate);
    // The payer asks whether the text is a response before finalizing it. A send slate and a
    // response are both text, and each goes to a different call.
    EXPECT_TRUE(*wait(payer->slates().isResponseText(*response->slate)));
    auto finalized = wait(payer->slates().finalizeText(*response->slate));
    ASSERT_TRUE(finalized) << finalized.error().logText().toStdString();
    EXPECT_EQ(finalized->slateId, file->tx.slateId);
    EXPECT_EQ(finalized->state, TxState::posted);

    auto minConf = wait(payee->settings().minimumConfirmations());
    ASSERT_TRUE(minConf);
    // All blocks are mined in one go here; the state after the first block is covered by the slate
    // file test.
    ASSERT_TRUE(mine(*minConf));
    synced(*payer);
    synced(*payee);
    auto got = wait(payee->balance());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->spendable, amount);
    EXPECT_EQ(got->total(), amount);
    auto left = wait(payer->balance());
    ASSERT_TRUE(left);
    // The stand-in mines to the payer's phrase: the scan after the refresh
    // finds the new blocks' rewards, one of which holds the payment's fee.
    constexpr std::int64_t kStandInReward = 6'000'000'000;
    const std::int64_t mined = *minConf * kStandInReward + finalized->fee;
    // The fee is paid and comes back: the payer mines the block that holds the payment. With a
    // minimum of 10 confirmations the total changes by 10 x 6'000'000'000 - 125'000'000, whatever
    // the fee was. The full sum is written out so that each part can be checked.
    EXPECT_EQ(left->total(), before->total() - amount - finalized->fee + mined);
}

TEST_F(Facades, PasswordsPhraseAndRemoval) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/removal");
    auto w = facadeIn(folder, secrets);
    // The first wallet is made without a name, the second with one. The unnamed one has to be
    // listed all the same, as the count of two below shows.
    auto words = wait(w->createWallet(QString(), kPassword));
    ASSERT_TRUE(words) << words.error().logText().toStdString();
    auto second = wait(w->createWallet(QStringLiteral("Second"), kPassword));
    ASSERT_TRUE(second) << second.error().logText().toStdString();
    auto rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // `made` refers into `rows`, so it is valid only until `rows` is assigned again near the end
    // of this test.
    const auto& made = rows->back();
    EXPECT_EQ(made.name, QStringLiteral("Second"));
    EXPECT_TRUE(made.current) << "the last wallet made is the one an unlock opens";
    // The answer has three layers: the call worked, the wallet could be asked, and the phrase is
    // its own. The phrase of the other wallet gives false in the innermost one.
    auto ofIt = wait(w->phraseIsOf(made.id, *second));
    ASSERT_TRUE(ofIt && *ofIt);
    EXPECT_TRUE(**ofIt);
    auto notOfIt = wait(w->phraseIsOf(made.id, *words));
    ASSERT_TRUE(notOfIt && *notOfIt);
    EXPECT_FALSE(**notOfIt);

    // Delete needs the open wallet and its password.
    auto closed = wait(w->removeWallet(made.id, WalletRemoval::remove, kPassword));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().logText(), facade::texts::openToDelete);
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    auto shown = wait(w->revealPhrase(kPassword));
    ASSERT_TRUE(shown) << shown.error().logText().toStdString();
    EXPECT_EQ(*shown, *second);
    // Seven characters are too short. The old password given here is the right one, so the refusal
    // is about the new one alone.
    auto short7 = wait(w->changePassword(kPassword, QStringLiteral("1234567")));
    ASSERT_FALSE(short7);
    EXPECT_EQ(short7.error().logText(), facade::texts::passwordShort);
    auto badOld = wait(w->changePassword(QStringLiteral("not the password"), QStringLiteral("another-pass-22")));
    ASSERT_FALSE(badOld);
    EXPECT_EQ(badOld.error().kind, DeskErrorKind::wrongPassword);
    const QString newPassword = QStringLiteral("another-pass-22");
    // From here on the old password is wrong. That is used further down, where the removal is
    // tried with it.
    ASSERT_TRUE(wait(w->changePassword(kPassword, newPassword)));

    // Another node for the session: the wallet reopens there with the new
    // password, sees the node down, and comes back.
    const qint64 opens = w->sessionRevision();
    // Port 1 on this computer has no node behind it. The switch itself still succeeds, because the
    // wallet opens without a node; the failure shows only in the node's health after the sync.
    ASSERT_TRUE(wait(w->nodes().useNodeForSession(QStringLiteral("http://127.0.0.1:1"))));
    EXPECT_EQ(w->sessionRevision(), opens + 1);
    synced(*w);
    auto away = wait(w->nodes().status());
    ASSERT_TRUE(away);
    EXPECT_EQ(away->node.url, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(away->nodeHealth, ServiceHealth::down);
    // useNode stores the choice, unlike the session-only change above, and the wallet opens with
    // the changed password both times without asking the user for it.
    ASSERT_TRUE(wait(w->nodes().useNode(nodeUrl())));
    synced(*w);
    auto home = wait(w->nodes().status());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->nodeHealth, ServiceHealth::ok);
    // The password is checked in two steps: an empty one is refused with a text that asks for it,
    // a wrong one with the kind wrongPassword. Neither closes the wallet.
    auto empty = wait(w->removeWallet(made.id, WalletRemoval::remove, QString()));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().logText(), facade::texts::enterPassword);
    auto wrong = wait(w->removeWallet(made.id, WalletRemoval::remove, kPassword));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, DeskErrorKind::wrongPassword);
    EXPECT_TRUE(w->isOpen()) << "a wrong password changes nothing";
    // The path is copied because the check comes after the removal, when the entry that held it is
    // no longer of use.
    const QString madeFolder = made.path;
    ASSERT_TRUE(QFileInfo::exists(madeFolder + QStringLiteral("/WALLET.txt")));
    auto removed = wait(w->removeWallet(made.id, WalletRemoval::remove, newPassword));
    ASSERT_TRUE(removed) << removed.error().logText().toStdString();
    EXPECT_FALSE(w->isOpen());
    EXPECT_FALSE(QFileInfo::exists(madeFolder)) << "the wallet's folder is gone";
    rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // The first wallet is left, and its folder is checked as well: removing one wallet must not
    // touch the folder of another.
    EXPECT_EQ(rows->front().id, KorvoDeskWallet::kLegacyId);
    EXPECT_TRUE(QFileInfo::exists(rows->front().path + QStringLiteral("/WALLET.txt")));
}

TEST_F(Facades, TheStartFunctionGivesTheFacadeAndTheBootRecord) {
    RealDeskSetup setup;
    setup.dataFolder = data->path() + QStringLiteral("/start");
    setup.secrets = std::make_shared<MemorySecretStore>();
    // The start gives two things: the providers for the window, and the facade itself. The
    // reference keeps the long expressions below readable; `started` has to live as long as it is
    // used.
    auto started = wait(realDeskProviders(setup));
    auto& providers = started.result;
    ASSERT_TRUE(providers) << providers.error().toStdString();
    ASSERT_TRUE((*providers)->api);
    ASSERT_TRUE((*providers)->store);
    ASSERT_NE(started.facade, nullptr);
    // The addresses are compared, not the values. The window has to listen to the same object that
    // sends the signals, or it would never hear of a change.
    EXPECT_EQ(&(*providers)->api->events, static_cast<DeskEvents*>(started.facade.get())) << "the port is the facade's";
    auto rows = wait((*providers)->api->wallets.wallets());
    ASSERT_TRUE(rows);
    // A new data folder has no wallets. That is an empty list and not an error, so the window can
    // offer to make the first one.
    EXPECT_TRUE(rows->empty());
}

// The status site is read while the settings file says so: the desktop
// shows that choice, and its switch writes the file and turns the reading.
TEST_F(Facades, TheStatusSiteChoiceIsTheSettingsFiles) {
    RealDeskSetup setup;
    setup.dataFolder = data->path() + QStringLiteral("/site");
    setup.secrets = std::make_shared<MemorySecretStore>();
    auto started = wait(realDeskProviders(setup));
    auto& providers = started.result;
    ASSERT_TRUE(providers) << providers.error().toStdString();
    ASSERT_TRUE((*providers)->hostSettings);
    // What the file says is read first and not assumed, so the test holds for either default.
    const bool fileSays = settings::hostSettings()->statusEnabled();
    DeskController controller(*providers);
    EXPECT_EQ(controller.state().settings.useStatusSite, fileSays);
    // Three places hold the choice: the settings file, the controller's state and this
    // process-wide switch, which decides whether the site is read. They have to agree at the start
    // and after each save.
    EXPECT_EQ(node::StatusSiteSwitch::instance().on(), fileSays);
    DeskSettings s = controller.state().settings;
    // Saved as the opposite and later set back. The second save shows the way back, and it also
    // leaves the process-wide switch as the other tests expect it.
    s.useStatusSite = !fileSays;
    (void)wait(controller.saveSettings(s));
    EXPECT_EQ((*providers)->hostSettings->statusSite(), !fileSays) << "the choice reaches the settings file";
    EXPECT_EQ(node::StatusSiteSwitch::instance().on(), !fileSays);
    s.useStatusSite = fileSays;
    (void)wait(controller.saveSettings(s));
    EXPECT_EQ((*providers)->hostSettings->statusSite(), fileSays);
}

// A store that cannot be read at start (a keyring whose unlock prompt was
// dismissed) ends no start: the window opens with the default settings and
// the log says why.
TEST_F(Facades, AnUnreadableStoreStartsWithTheDefaultSettings) {
    // Only reading is blocked, and only while `locked` is set; every other call goes to the memory
    // store. The flag lets the test open the keyring in the middle of a run.
    struct LockedStore : MemorySecretStore {
        bool locked = true;
        QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override {
            // An error, not an empty value. "Nothing stored" and "could not be read" look alike to
            // a careless caller, but only the first one allows the defaults to be saved.
            if (locked) co_return std::unexpected(core::SecretStoreError{QStringLiteral("the keyring stayed locked")});
            co_return co_await MemorySecretStore::read(key);
        }
    };
    // The log is shared by the whole process. Emptied here, it can hold the expected line only
    // because of this start.
    platform::AppLog::reset();
    RealDeskSetup setup;
    setup.dataFolder = data->path() + QStringLiteral("/locked");
    auto secrets = std::make_shared<LockedStore>();
    setup.secrets = secrets;
    auto started = wait(realDeskProviders(setup));
    auto& providers = started.result;
    ASSERT_TRUE(providers) << providers.error().toStdString();
    ASSERT_NE(started.facade, nullptr);
    EXPECT_EQ((*providers)->boot.settings, DeskSettings{});
    // The preferences are missing and not filled with defaults, so the window can tell that they
    // were not read.
    EXPECT_FALSE((*providers)->boot.prefs.has_value());
    const QString log = platform::AppLog::sink().tail(1 << 20);
    EXPECT_TRUE(log.contains(QStringLiteral("settings not read: the keyring stayed locked"))) << log.toStdString();

    // The keyring opens later in the run: a save of the defaults shown does
    // not go over the settings stored before.
    secrets->locked = false;
    const QString before = QStringLiteral("{\"themeMode\":\"dark\"}");
    // Written straight into the store, past the DeskStore that failed to read it. This is the
    // user's real choice, which the window does not know of.
    ASSERT_TRUE(wait(secrets->write(QStringLiteral("desk.settings"), before)));
    // The save is refused because the settings on screen are defaults and not what was stored.
    // Otherwise the dark theme here would be replaced by a default that the user never chose.
    EXPECT_FALSE(wait((*providers)->store->saveSettings(DeskSettings{})));
    EXPECT_EQ(wait(secrets->read(QStringLiteral("desk.settings"))).value_or(std::nullopt), before);
}

// The four tests below wait for their first run against the built core
// (--gtest_also_run_disabled_tests); they are switched on once they pass.
TEST_F(Facades, SelfSendsConsolidateAndSplitAndACancelOfAMinedOneIsRefused) {
    // Payments an earlier test posted from the same phrase are mined first:
    // the node refuses a self-send of inputs its pool already spends.
    ASSERT_TRUE(mine(1));
    auto w = facadeIn(data->path() + QStringLiteral("/selfsend"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Coins"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    // The self-sends are called through the payments interface, the way the screens reach them,
    // and not through the facade's own type.
    PaymentsApi* self = w.get();

    auto estimate = wait(self->estimateConsolidate());
    ASSERT_TRUE(estimate) << estimate.error().logText().toStdString();
    // A consolidation needs at least two coins to merge. The restored wallet has several from the
    // chain, while the empty wallet at the end of this test has none and is refused.
    EXPECT_GE(estimate->inputs, 2);
    EXPECT_GT(estimate->fee, 0);
    auto merged = wait(self->consolidateOutputs());
    ASSERT_TRUE(merged) << merged.error().logText().toStdString();
    EXPECT_EQ(merged->outputs, 1);
    EXPECT_GT(merged->amount, 0);
    auto rows = wait(w->transactions());
    ASSERT_TRUE(rows);
    auto selfRow = std::find_if(rows->begin(), rows->end(), [](const Tx& t) { return t.selfSend; });
    ASSERT_NE(selfRow, rows->end()) << "the consolidation shows in the activity";
    // The id is copied now, because the list is not read again before the cancel further down.
    const std::int64_t selfId = selfRow->fallbackId;

    auto minConf = wait(w->settings().minimumConfirmations());
    ASSERT_TRUE(minConf);
    // The merged coin is new and becomes spendable after the minimum number of confirmations; the
    // split below needs it. The blocks also put the consolidation on the chain, which its cancel
    // relies on.
    ASSERT_TRUE(mine(*minConf + 1));
    synced(*w);
    auto split = wait(self->estimateSplit(3));
    ASSERT_TRUE(split) << split.error().logText().toStdString();
    EXPECT_GT(split->fee, 0);
    auto made = wait(self->splitOutputs(3));
    ASSERT_TRUE(made) << made.error().logText().toStdString();
    EXPECT_EQ(made->outputs, 3);
    // Splitting into one part is no split and is refused. The three parts made just before show
    // that the wallet itself is able to split.
    auto tooFew = wait(self->splitOutputs(1));
    EXPECT_FALSE(tooFew);

    // The network has the consolidation: its cancel is told apart.
    auto cancel = wait(w->cancelTx(selfId));
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().kind, DeskErrorKind::cancelRefused) << cancel.error().logText().toStdString();
    EXPECT_EQ(cancel.error().logText(), QStringLiteral("Not cancelled: the node already has this payment."));
    // A negative id belongs to a row that the core has not stored. It is refused too, but with
    // another text and kind, since the node has no part in it.
    auto placeholder = wait(w->cancelTx(-1));
    ASSERT_FALSE(placeholder);
    EXPECT_EQ(placeholder.error().logText(), QStringLiteral("This payment cannot be cancelled"));
    EXPECT_NE(placeholder.error().kind, DeskErrorKind::cancelRefused);

    // A wallet without coins: the screens read the flags, not the words.
    auto empty = facadeIn(data->path() + QStringLiteral("/selfsend-empty"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(empty->createWallet(QStringLiteral("Empty"), kPassword)));
    ASSERT_TRUE(*wait(empty->unlock(kPassword, false)));
    synced(*empty);
    auto nothing = wait(empty->estimateConsolidate());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, DeskErrorKind::nothingToConsolidate) << nothing.error().logText().toStdString();
    auto noFunds = wait(empty->estimateSplit(2));
    ASSERT_FALSE(noFunds);
    // Two kinds are accepted: with no coins at all the split may be told as missing funds or as a
    // transaction that cannot be built.
    EXPECT_TRUE(noFunds.error().kind == DeskErrorKind::insufficientFunds ||
                noFunds.error().kind == DeskErrorKind::unbuildable)
        << noFunds.error().logText().toStdString();
    auto notBuilt = wait(empty->consolidateOutputs());
    ASSERT_FALSE(notBuilt);
    // An error can carry a payment that was stored but not posted. Here there must be none, or the
    // user would be pointed to a row that does not exist.
    EXPECT_FALSE(notBuilt.error().notPostedTx) << "nothing was stored";
    EXPECT_EQ(notBuilt.error().kind, DeskErrorKind::nothingToConsolidate);
}

// Coins a linked installation holds are left out of everything this one
// spends: every path that picks coins (the estimates, sends by file, relay,
// HTTP and Tor, a request file and an invoice paid, the sends to self, a
// cancelled invoice payment's coins sent again to self) picks other coins
// or refuses; a lock forgets the holds.
TEST_F(Facades, CoinsHeldForALinkedInstallationAreLeftOutOfEverySend) {
    auto w = facadeIn(data->path() + QStringLiteral("/held"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Held"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    PaymentsApi* p = w.get();
    auto outputs = wait(p->outputs());
    ASSERT_TRUE(outputs) << outputs.error().logText().toStdString();
    // Copies of the spendable coins, taken before anything is held. Both the set of all coins and
    // the oldest one are drawn from this list.
    std::vector<Output> unspent;
    for (const auto& o : *outputs)
        if (o.status == OutputStatus::unspent) unspent.push_back(o);
    ASSERT_GE(unspent.size(), 3U) << "the chain's wallet has several spendable coins";
    // The oldest coin, found in place: moving whole outputs around (a sort)
    // trips a false "maybe uninitialized" of g++ 12.
    const Output& oldest = *std::max_element(unspent.begin(), unspent.end(), [](const Output& a, const Output& b) {
        return a.confirmations < b.confirmations;
    });
    // Coins are named by their commitment, which stays the same when the outputs are read again,
    // unlike a position in the list.
    QSet<QString> everyCoin;
    for (const auto& o : unspent) everyCoin.insert(o.commitment);
    auto fullMax = wait(p->estimateMax());
    ASSERT_TRUE(fullMax) << fullMax.error().logText().toStdString();

    const std::int64_t amount = 1'000'000;
    auto payee = facadeIn(data->path() + QStringLiteral("/held-payee"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    // An invoice paid and cancelled before the coins are held: its coins
    // wait to be sent again to self.
    auto cancelledAsk = wait(payee->invoicing().requestFile(amount, QStringLiteral("cancelled")));
    ASSERT_TRUE(cancelledAsk) << cancelledAsk.error().logText().toStdString();
    // The request is read first so that the wallet knows it; payInvoice then finds it by its id.
    // Paying it before any coin is held gives the cancelled payment that the last path in the
    // table needs.
    ASSERT_TRUE(*wait(w->invoicing().readRequestText(cancelledAsk->text)));
    auto paidThenCancelled = wait(w->invoicing().payInvoice(cancelledAsk->id, amount, kPassword));
    ASSERT_TRUE(paidThenCancelled) << paidThenCancelled.error().logText().toStdString();
    auto cancelled = wait(w->invoicing().cancelInvoicePayment(cancelledAsk->id));
    ASSERT_TRUE(cancelled) << cancelled.error().logText().toStdString();

    // Every coin held: no path that picks coins finds one, and none of them
    // is locked or spent after it.
    w->setHeldOutputs(everyCoin);
    auto asked = wait(payee->invoicing().requestFile(amount, QStringLiteral("held")));
    ASSERT_TRUE(asked) << asked.error().logText().toStdString();
    auto asking = wait(w->invoicing().readRequestText(asked->text));
    ASSERT_TRUE(asking && *asking) << "the payee's request reads here";
    const RequestFile payeeRequest = **asking;
    auto ownAddress = wait(w->receiving().muraboxAddress());
    ASSERT_TRUE(ownAddress) << ownAddress.error().logText().toStdString();
    auto sendBy = [&](TxMethod method, std::optional<QString> address) {
        SendRequest r;
        r.method = method;
        r.amount = amount;
        r.address = std::move(address);
        // Consent is given from the start. Otherwise the HTTP path could be refused for lack of
        // consent, and the test would pass without the held coins having played a part.
        r.plainHttpConsent = true;
        return wait(p->send(r)).has_value();
    };
    struct Path {
        const char* name;
        std::function<bool()> spends;  // whether it went through
    };
    // Each entry runs one path and tells whether it went through. The requests are valid apart
    // from the coins, and the addresses lead to this computer or to a made-up onion name of 56
    // letters, so a path that did find coins would show itself.
    const std::vector<Path> paths = {
        {"estimate", [&] { return wait(p->estimateSend(amount, std::nullopt)).has_value(); }},
        {"file", [&] { return sendBy(TxMethod::file, std::nullopt); }},
        {"relay", [&] { return sendBy(TxMethod::murabox, *ownAddress); }},
        {"http", [&] { return sendBy(TxMethod::http, QStringLiteral("http://127.0.0.1:9")); }},
        {"tor",
         [&] {
             return sendBy(TxMethod::tor,
                           QStringLiteral("http://") + QString(56, QLatin1Char('a')) + QStringLiteral(".onion"));
         }},
        {"request file", [&] { return wait(w->invoicing().payRequestFile(payeeRequest, kPassword)).has_value(); }},
        {"invoice", [&] { return wait(w->invoicing().payInvoice(payeeRequest.id, amount, kPassword)).has_value(); }},
        {"consolidate estimate", [&] { return wait(p->estimateConsolidate()).has_value(); }},
        {"consolidate", [&] { return wait(p->consolidateOutputs()).has_value(); }},
        {"split estimate", [&] { return wait(p->estimateSplit(2)).has_value(); }},
        {"split", [&] { return wait(p->splitOutputs(2)).has_value(); }},
        {"cancelled payment to self", [&] { return wait(w->spendCancelledToSelf(cancelledAsk->id)).has_value(); }},
    };
    for (const auto& path : paths) {
        EXPECT_FALSE(path.spends()) << path.name << " found coins";
        // The outputs are read after every path, not once at the end. A refused path could still
        // have locked a coin, and this way the message names the path that did it.
        auto now = wait(p->outputs());
        ASSERT_TRUE(now) << path.name;
        for (const auto& o : *now) {
            if (everyCoin.contains(o.commitment)) {
                EXPECT_EQ(o.status, OutputStatus::unspent) << path.name << " took a held coin";
            }
        }
    }
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = amount;

    // All but the oldest coin held: a send spends that one alone.
    QSet<QString> held = everyCoin;
    // One coin is left free, the oldest. The sends that follow have a single possible choice, so
    // the test knows beforehand which coin is spent.
    held.remove(oldest.commitment);
    w->setHeldOutputs(held);
    auto someMax = wait(p->estimateMax());
    ASSERT_TRUE(someMax) << someMax.error().logText().toStdString();
    // The largest possible send is at most the value of the free coin, since the fee comes out of
    // it as well, and it has one input. Before the holds the same call could draw on all coins.
    EXPECT_LE(someMax->amount, oldest.value);
    EXPECT_EQ(someMax->inputs, 1);
    auto sent = wait(p->send(request));
    ASSERT_TRUE(sent) << sent.error().logText().toStdString();
    auto after = wait(p->outputs());
    ASSERT_TRUE(after);
    for (const auto& o : *after) {
        if (held.contains(o.commitment)) {
            EXPECT_EQ(o.status, OutputStatus::unspent) << "a held coin was spent: " << o.commitment.toStdString();
        }
        if (o.commitment == oldest.commitment) {
            // The free coin is now locked by the payment. Together with the held coins that stay
            // unspent, this shows that the send took this one and no other.
            EXPECT_EQ(o.status, OutputStatus::locked);
        }
    }

    // A lock forgets the holds: the linked-devices service sets them again after the next open.
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_TRUE(w->heldOutputs().isEmpty());
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // The same estimate that failed while every coin was held works again, and nobody has cleared
    // the holds by hand in between.
    auto estimateAgain = wait(p->estimateSend(amount, std::nullopt));
    EXPECT_TRUE(estimateAgain) << estimateAgain.error().logText().toStdString();
}

// A linked installation's hold of one coin, through the device host and the
// book the facade is given: the coin counts as locked in the balance, shows
// locked with the device's name among the outputs, its payment has a row of
// its own; the host answers for its wallet only, and none is made while no
// wallet is open.
TEST_F(Facades, TwoInstallationsOfOneWalletProveItWithTheirAddressKey) {
    // What linking relies on: the same key on both, the same proof every time, and each checks the other's.
    auto first = facadeIn(data->path() + QStringLiteral("/proof-a"), std::make_shared<MemorySecretStore>());
    auto second = facadeIn(data->path() + QStringLiteral("/proof-b"), std::make_shared<MemorySecretStore>());
    for (auto* w : {first.get(), second.get()}) {
        ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Proof"), kPassword, kPhrase, std::nullopt)));
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    }
    // The host takes a callback from its caller; the tests pass one that says yes. A host is given
    // only while a wallet is open, so the pointers are checked before use.
    auto a = first->deviceHost([] { return true; });
    auto b = second->deviceHost([] { return true; });
    ASSERT_TRUE(a && b);
    const auto keyA = wait(a->walletKey());
    const auto keyB = wait(b->walletKey());
    ASSERT_TRUE(keyA && keyB) << (keyA ? keyB.error().message : keyA.error().message).toStdString();
    // Both installations were restored from one phrase, and the key follows from it. Equal keys
    // are how two installations know that they belong to the same wallet.
    EXPECT_EQ(*keyA, *keyB);
    // The key comes without the "@relay" part of an address. With it the keys would differ as soon
    // as the two installations used different relays.
    EXPECT_FALSE(keyA->contains(QLatin1Char('@')));
    const QByteArray message = devices::deviceLinkFingerprintMessage(QStringLiteral("mura-pair:private/x"));
    const auto proofA = wait(a->signProof(message));
    const auto again = wait(a->signProof(message));
    const auto proofB = wait(b->signProof(message));
    ASSERT_TRUE(proofA && again && proofB);
    // Signing the same message twice gives the same bytes. The fingerprint is made from the proof,
    // so a signature with a random part would give another fingerprint each time.
    EXPECT_EQ(*proofA, *again);
    EXPECT_EQ(devices::deviceLinkFingerprint(*proofA), devices::deviceLinkFingerprint(*proofB));
    const auto checked = b->verifyProof(*keyB, message, *proofA);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(*checked);
    // One more character in the message and the same proof no longer holds. The call itself
    // succeeds and answers false: a proof that does not fit is an answer, not an error.
    const auto tampered = b->verifyProof(*keyB, message + "!", *proofA);
    ASSERT_TRUE(tampered);
    EXPECT_FALSE(*tampered);
}

// The device host tells the relay the wallet uses now: before any link was
// made in this run, and after the wallet moved to another relay (what the
// other installation is told, and what its relay clash compares).
TEST_F(Facades, TheDeviceHostFollowsTheRelayTheWalletMovesTo) {
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    auto w = facadeIn(data->path() + QStringLiteral("/relay-moves"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Moves"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // The host is made before the move and used after it. It must not keep the relay it saw at
    // first, since the service holds on to one host for a long time.
    auto host = w->deviceHost([] { return true; });
    ASSERT_TRUE(host);
    auto address = wait(w->receiving().muraboxAddress());
    ASSERT_TRUE(address) << why(address);
    ASSERT_TRUE(devices::relayOfAddress(*address));
    EXPECT_EQ(host->walletRelay(), devices::relayOfAddress(*address)) << "known without a link made";
    ASSERT_NE(devices::relayOfAddress(*address), std::optional(relayAt));

    auto moved = wait(w->receiving().useMurabox(relayAt));
    ASSERT_TRUE(moved) << why(moved);
    EXPECT_EQ(host->walletRelay(), std::optional(relayAt));
    // Reading the key has the host look at the wallet's address again. The relay it reports must
    // stay the same afterwards.
    auto key = wait(host->walletKey());
    ASSERT_TRUE(key) << key.error().message.toStdString();
    EXPECT_EQ(host->walletRelay(), std::optional(relayAt)) << "the address reads the same relay";
}

// Linked devices on and contact pairing off for one test; the gates as they
// were afterwards.
struct LinkedDevicesOnly {
    // The members are set from the current gates before the body of the constructor changes them,
    // so they hold the values to put back.
    bool pairing{net::NetGate::pairingOn};
    bool linked{net::NetGate::linkedDevicesOn};
    LinkedDevicesOnly() {
        net::NetGate::pairingOn = false;
        net::NetGate::linkedDevicesOn = true;
    }
    ~LinkedDevicesOnly() {
        net::NetGate::pairingOn = pairing;
        net::NetGate::linkedDevicesOn = linked;
    }
    // A copy would put the gates back a second time when it ends, perhaps while the first one is
    // still meant to hold them. Copying is therefore ruled out.
    LinkedDevicesOnly(const LinkedDevicesOnly&) = delete;
    LinkedDevicesOnly& operator=(const LinkedDevicesOnly&) = delete;
};

// Two installations of one wallet link through the relay stand-in with the
// calls the linked-devices pass makes: the side that showed its code takes
// the other's answer with the pass's collect, which names the pairing, while
// contact pairing is off; both then hold the same check words.
TEST_F(Facades, TheShowingInstallationCollectsTheAnswerToItsCodeWithContactPairingOff) {
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    const LinkedDevicesOnly gate;

    auto first = facadeIn(data->path() + QStringLiteral("/link-a"), std::make_shared<MemorySecretStore>());
    auto second = facadeIn(data->path() + QStringLiteral("/link-b"), std::make_shared<MemorySecretStore>());
    for (auto* w : {first.get(), second.get()}) {
        ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Link"), kPassword, kPhrase, std::nullopt)));
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
        // The relay is changed on both wallets before the invite is made, because the invite names
        // the relay on which the answer is expected.
        auto moved = wait(w->receiving().useMurabox(relayAt));
        ASSERT_TRUE(moved) << why(moved);
    }
    auto a = first->deviceHost([] { return true; });
    auto b = second->deviceHost([] { return true; });
    ASSERT_TRUE(a && b);
    auto carrierA = a->pairing();
    auto carrierB = b->pairing();

    auto invite = wait(carrierA->makePrivateInvite(relayAt, QStringLiteral("Laptop A")));
    ASSERT_TRUE(invite) << invite.error().text().toStdString();
    ASSERT_TRUE(invite->inviteLink);
    auto accepted = wait(carrierB->acceptPrivateInvite(*invite->inviteLink, QStringLiteral("Laptop B")));
    ASSERT_TRUE(accepted) << accepted.error().text().toStdString();
    // Takes the whole result by value and looks for one pairing in it. A failed call and a missing
    // pairing both come back empty; the ASSERT after the two calls then stops the test.
    auto wordsOf = [](core::AppResult<std::vector<core::PairingRecord>> all,
                      const QString& id) -> std::optional<core::PairingRecord> {
        if (!all) return std::nullopt;
        for (auto& r : *all)
            if (r.id == id) return r;
        return std::nullopt;
    };
    // Each side collects the way the pass does, naming its pairing; each
    // pairing is still in progress when its side collects.
    wait(carrierA->collectPrivate(QStringList{invite->id}));
    wait(carrierB->collectPrivate(QStringList{accepted->id}));
    auto atA = wordsOf(wait(carrierA->privatePairings()), invite->id);
    auto atB = wordsOf(wait(carrierB->privatePairings()), accepted->id);
    ASSERT_TRUE(atA && atB);
    EXPECT_EQ(atA->state, core::PairingState::paired) << "the answer to the code was collected\n"
                                                      << relay.log().toStdString();
    EXPECT_EQ(atB->state, core::PairingState::paired);
    // The words a pairing shows: its check words once paired, else the invite's.
    auto shown = [](const core::PairingRecord& r) { return r.sas.empty() ? r.words : r.sas; };
    EXPECT_EQ(shown(*atA).size(), 4U);
    // Four equal words on both sides. Users compare them by eye, so a difference would mean that
    // the two sides do not hold the same pairing.
    EXPECT_EQ(shown(*atA), shown(*atB));
}

// Two copies of one wallet, the laptop restored after the chain moved on
// faster than the clock: each has a first chain point of its own, and once
// linked both bound node tips from the desktop's earlier one.
TEST_F(Facades, LinkedCopiesShareTheEarlierFirstChainPoint) {
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    const LinkedDevicesOnly gate;

    auto desktop = facadeIn(data->path() + QStringLiteral("/anchor-desktop"), std::make_shared<MemorySecretStore>());
    auto laptop = facadeIn(data->path() + QStringLiteral("/anchor-laptop"), std::make_shared<MemorySecretStore>());
    // Asks a new host each time, so the answer comes from the wallet and not from something an
    // earlier host kept. Two layers are flattened: a failed call and a wallet without a first
    // point both give nothing.
    const auto firstAt = [](KorvoDeskWallet& w) -> std::optional<core::ChainPoint> {
        auto first = wait(w.deviceHost([] { return true; })->chainFirst());
        EXPECT_TRUE(first) << first.error().message.toStdString();
        return first ? *first : std::nullopt;
    };
    std::vector<core::ChainPoint> firsts;
    for (auto* w : {desktop.get(), laptop.get()}) {
        ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Anchor"), kPassword, kPhrase, std::nullopt)));
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
        synced(*w);
        auto moved = wait(w->receiving().useMurabox(relayAt));
        ASSERT_TRUE(moved) << why(moved);
        const auto first = firstAt(*w);
        ASSERT_TRUE(first) << "a synced wallet has a first chain point";
        firsts.push_back(*first);
        // Between the two, 20 blocks in far less than the 20 minutes the clock
        // allows them: the laptop's point bounds tips higher than the desktop's.
        if (w == desktop.get()) {
            // The blocks are mined after the desktop noted its point and before the laptop is
            // restored. That is what makes the two points differ; in the second round of the loop
            // nothing is mined.
            ASSERT_TRUE(mine(20));
        }
    }
    // Makes sure that the two points are really apart, by the 20 blocks at least. If they were
    // equal, the laptop could not be seen to take over the desktop's.
    ASSERT_GE(firsts[1].height, firsts[0].height + 20);
    std::vector<std::shared_ptr<devices::DeviceService>> services;
    linkOnRelay({{desktop.get(), QStringLiteral("Desktop")}, {laptop.get(), QStringLiteral("Laptop")}}, relayAt, relay,
                services);
    ASSERT_EQ(services.size(), 2U);
    // Both services are run by hand in each round, since nothing else drives them here. The
    // laptop's point is compared after both have synced, so one round may already be enough.
    const bool shared = app_test::until(
        [&] {
            QCoro::waitFor(services[0]->sync());
            QCoro::waitFor(services[1]->sync());
            return firstAt(*laptop) == std::optional(firsts[0]);
        },
        std::chrono::minutes(2));
    EXPECT_TRUE(shared) << "the laptop took the desktop's first chain point";
    // The rule is that the earlier point wins. It has to hold in both directions: the laptop
    // changes, and the desktop must not take the laptop's later one.
    EXPECT_EQ(firstAt(*desktop), std::optional(firsts[0])) << "the desktop kept its own";
    // The laptop still refreshes on the chain it took.
    synced(*laptop);
}

// Two installations of one wallet linked by their linked-devices services
// over the relay stand-in, each through its facade's device host and book:
// A pays by file, and B, once it has collected A's notice, lists the coins
// A's payment spends as held by A among its outputs, counts them as locked
// and leaves them out of its own send of everything it may spend.
TEST_F(Facades, ALinkedInstallationHoldsTheCoinsTheOthersPaymentSpends) {
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    const LinkedDevicesOnly gate;

    auto first = facadeIn(data->path() + QStringLiteral("/held-a"), std::make_shared<MemorySecretStore>());
    auto second = facadeIn(data->path() + QStringLiteral("/held-b"), std::make_shared<MemorySecretStore>());
    for (auto* w : {first.get(), second.get()}) {
        ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Held"), kPassword, kPhrase, std::nullopt)));
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
        synced(*w);
        auto moved = wait(w->receiving().useMurabox(relayAt));
        ASSERT_TRUE(moved) << why(moved);
    }
    std::vector<std::shared_ptr<devices::DeviceService>> services;
    linkOnRelay({{first.get(), QStringLiteral("Laptop A")}, {second.get(), QStringLiteral("Desktop")}}, relayAt, relay,
                services);
    ASSERT_EQ(services.size(), 2U);
    auto& a = *services[0];
    auto& b = *services[1];

    PaymentsApi* atA = first.get();
    PaymentsApi* atB = second.get();
    // B's balance before A pays. The check on it further down works on the differences, so the
    // test does not depend on how many coins the chain has given the wallet.
    auto before = wait(atB->balance());
    ASSERT_TRUE(before) << before.error().logText().toStdString();
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = 250'000'000;
    auto sent = wait(atA->send(request));
    ASSERT_TRUE(sent) << sent.error().logText().toStdString();
    // The coins of A's payment are found by their status, since the send's answer does not list
    // them. They are the coins that B has to leave alone.
    QSet<QString> spentByA;
    auto outputsOfA = wait(atA->outputs());
    ASSERT_TRUE(outputsOfA);
    for (const auto& o : *outputsOfA)
        if (o.status == OutputStatus::locked) spentByA.insert(o.commitment);
    ASSERT_FALSE(spentByA.isEmpty()) << "A's payment locks its inputs";

    // B collects A's notice and marks those coins held by A's payment.
    std::vector<Output> atBNow;
    const bool marked = app_test::until(
        [&] {
            QCoro::waitFor(a.sync());
            QCoro::waitFor(b.sync());
            auto read = wait(atB->outputs());
            if (!read) return false;
            atBNow = *read;
            // Every coin that A spends has to show three things in B's list: the same commitment,
            // the status locked and A's name. A single coin without them means that the notice has
            // not been fully taken in.
            return std::all_of(spentByA.begin(), spentByA.end(), [&](const QString& c) {
                return std::any_of(atBNow.begin(), atBNow.end(), [&](const Output& o) {
                    return o.commitment == c && o.status == OutputStatus::locked &&
                           o.heldBy == std::optional(QStringLiteral("Laptop A"));
                });
            });
        },
        std::chrono::minutes(2));
    // Written for the failure message only: which holds B has, in which state and with how many
    // coins. With the length of A's queue this tells whether the notice was not sent or not taken.
    std::string holds;
    for (const auto& h : b.book().holds)
        holds += h.slateId.toStdString() + " " + devices::holdStateName(h.state).toStdString() + " " +
                 std::to_string(h.commits.size()) + " coins; ";
    ASSERT_TRUE(marked) << "B's holds: " << holds << " A's queue " << a.book().outbox.size();
    // The sets have to be equal. Too few coins would let B spend one of A's, too many would keep
    // coins from the user for no reason.
    EXPECT_EQ(second->heldOutputs(), spentByA);
    auto rowsOfB = wait(atB->transactions());
    ASSERT_TRUE(rowsOfB);
    EXPECT_TRUE(std::any_of(rowsOfB->begin(), rowsOfB->end(), [](const Tx& t) {
        // The row has no height, because A's payment is not on the chain yet: the slate file has
        // not been answered. B knows of it from A's notice alone.
        return t.deviceName == std::optional(QStringLiteral("Laptop A")) && !t.height;
    })) << "A's payment is listed on B as sent from A";
    // Whole coins are held, not the amount of the payment. If A pays 250'000'000 from one coin of
    // 6'000'000'000, B's spendable balance falls by the full 6'000'000'000 and its locked balance
    // rises by the same.
    std::int64_t heldValue = 0;
    for (const auto& o : atBNow)
        if (spentByA.contains(o.commitment)) heldValue += o.value;
    auto after = wait(atB->balance());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->spendable, before->spendable - heldValue);
    EXPECT_EQ(after->locked, before->locked + heldValue);

    // B's send of everything it may spend leaves A's coins alone.
    auto most = wait(atB->estimateMax());
    ASSERT_TRUE(most) << most.error().logText().toStdString();
    // Amount and fee together have to fit into what is left after the holds. The send after this
    // uses that amount, so it is the hardest case: it needs every coin that B may spend.
    EXPECT_LE(most->amount + most->fee, after->spendable);
    SendRequest all;
    all.method = TxMethod::file;
    all.amount = most->amount;
    auto sentAll = wait(atB->send(all));
    ASSERT_TRUE(sentAll) << sentAll.error().logText().toStdString();
    auto afterAll = wait(atB->outputs());
    ASSERT_TRUE(afterAll);
    for (const auto& o : *afterAll)
        if (spentByA.contains(o.commitment)) {
            EXPECT_EQ(o.heldBy, std::optional(QStringLiteral("Laptop A"))) << o.commitment.toStdString();
        }
    // The wallet's own view: the coins B's send locked are none of A's.
    auto coreOfB = wait(second->deviceHost([] { return true; })->outputs());
    ASSERT_TRUE(coreOfB);
    int lockedHere = 0;
    for (const auto& o : *coreOfB)
        if (o.status == core::WalletOutputStatus::locked) {
            ++lockedHere;
            EXPECT_FALSE(spentByA.contains(o.commitment)) << "B spent a coin A's payment holds";
        }
    // Without this the loop above would also pass if nothing had been locked, that is, if B's send
    // had not taken any coin.
    EXPECT_GT(lockedHere, 0) << "B's send locked its inputs";
    // The services are ended before the facades they work on go out of scope.
    for (auto& s : services) s->dispose();
}
// Works without a relay and without a second wallet: the book with the other device and its hold
// is made by hand and given to the facade. This keeps the view of a hold apart from how the notice
// arrives.
TEST_F(Facades, ALinkedInstallationsHoldShowsInTheBalanceOutputsAndRows) {
    auto w = facadeIn(data->path() + QStringLiteral("/linked"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Linked"), kPassword, kPhrase, std::nullopt)));
    // The facade gives no host for a closed wallet. Callers get a null pointer and have to check
    // for it.
    EXPECT_EQ(w->deviceHost([] { return true; }), nullptr) << "no wallet open";
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    PaymentsApi* p = w.get();
    auto before = wait(p->balance());
    ASSERT_TRUE(before) << before.error().logText().toStdString();
    auto outputs = wait(p->outputs());
    ASSERT_TRUE(outputs);
    auto coin = std::find_if(outputs->begin(), outputs->end(),
                             [](const Output& o) { return o.status == OutputStatus::unspent; });
    ASSERT_NE(coin, outputs->end());
    // A copy, because the outputs are read again later and the value of this coin is needed to the
    // end of the test.
    const Output held = *coin;

    devices::DeviceBook book = devices::DeviceBook::fresh(QStringLiteral("Desktop"));
    devices::LinkedDevice laptop;
    laptop.id = QString(32, QLatin1Char('b'));
    laptop.name = QStringLiteral("Laptop");
    book.devices = {laptop};
    devices::HeldPayment hold;
    // The hold names the device by its id, not by its name. The name "Laptop" that shows up later
    // is looked up among the book's devices.
    hold.deviceId = laptop.id;
    hold.slateId = QStringLiteral("0f6c3f8e-2b1a-4c8e-9f3e-1d2c3b4a5e6f");
    hold.commits = {held.commitment};
    // A little less than the coin's value, as a payment with a fee would be. The balance check
    // below expects the whole value to be locked, so it would notice if the amount were used
    // instead.
    hold.amount = static_cast<devices::Amount>(held.value) - 1000;
    hold.lockedAt = QDateTime::currentMSecsSinceEpoch();
    hold.createdAt = hold.lockedAt;
    book.holds = {hold};

    auto host = w->deviceHost([] { return true; });
    ASSERT_NE(host, nullptr);
    // The coins reach the facade in two ways: this set keeps them out of sends, while the book
    // given further down is what the balance, the outputs and the rows are marked from. A change
    // to holds has to serve both.
    host->setHeldOutputs(book.heldCommitments());
    EXPECT_EQ(w->heldOutputs(), book.heldCommitments());
    auto tip = wait(host->tipHeight());
    ASSERT_TRUE(tip);
    EXPECT_GT(tip->value_or(0), 0);
    DevicesApi* linked = w.get();
    EXPECT_EQ(wait(linked->linkedDevices())->size(), 0U) << "no book yet";
    // The function holds a copy of the book, so later changes to the local one would not be seen.
    // The answer before this line was an empty list: having no book is not an error.
    w->useDevices([book] { return std::optional(book); });
    auto listed = wait(linked->linkedDevices());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ(listed->front().name, QStringLiteral("Laptop"));
    EXPECT_EQ(listed->front().id, laptop.id);

    // The balance is read again without a sync. The book alone changes it, because the held coin
    // is moved from spendable to locked when the balance is put together.
    auto after = wait(p->balance());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->spendable, before->spendable - held.value);
    EXPECT_EQ(after->locked, before->locked + held.value);
    auto marked = wait(p->outputs());
    ASSERT_TRUE(marked);
    for (const auto& o : *marked) {
        if (o.commitment != held.commitment) continue;
        EXPECT_EQ(o.status, OutputStatus::locked);
        EXPECT_EQ(o.heldBy, QStringLiteral("Laptop"));
    }
    auto rows = wait(p->transactions());
    ASSERT_TRUE(rows);
    EXPECT_TRUE(std::any_of(rows->begin(), rows->end(), [&](const Tx& t) {
        return t.slateId == hold.slateId && t.deviceName == QStringLiteral("Laptop");
    })) << "the linked device's payment has a row";

    // Without the book the balance is the wallet's own again.
    w->useDevices({});
    auto own = wait(p->balance());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->spendable, before->spendable);

    // Locked: the host's coins reach no wallet, and no host is made.
    ASSERT_TRUE(wait(w->lock()));
    // The host was made while the wallet was open and is still there after the lock. Its call must
    // not put coins into a facade that has just forgotten them, or the next wallet to open would
    // start with foreign holds.
    host->setHeldOutputs(book.heldCommitments());
    EXPECT_TRUE(w->heldOutputs().isEmpty());
    EXPECT_EQ(w->deviceHost([] { return true; }), nullptr);
}

// A label or details edit of a large wallet's row reads that row from the
// core, not the whole list, and so do the row and the list read after it:
// they show the edit, on that row alone. A change of the history the facade
// did not make itself brings the whole list at the next read.
TEST_F(Facades, AnEditReadsItsRowNotTheListAndAnOutsideChangeReadsTheList) {
    auto w = facadeIn(data->path() + QStringLiteral("/label-one-row"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Rows"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    auto rows = wait(w->transactions());
    ASSERT_TRUE(rows);
    // At least two rows are needed: one for the edits, and another one to show that it stays
    // untouched and to be changed past the facade.
    ASSERT_GE(rows->size(), 2u);
    const Tx edited = rows->front();
    const QString key = edited.key();
    const QString other = rows->back().key();
    // Gives a pointer into the list it was handed, so that list has to live as long as the pointer
    // is used. A null pointer means that no row has this key.
    auto rowOf = [](const std::vector<Tx>& list, const QString& k) -> const Tx* {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Tx& t) { return t.key() == k; });
        return it == list.end() ? nullptr : &*it;
    };

    // Each edit comes with the check of what it should show. The edits build on each other: the
    // details in the last one must leave the label of the second in place.
    const struct {
        const char* what;
        std::function<DeskTask<void>()> edit;
        std::function<void(const Tx&)> shows;
    } edits[] = {
        {"a label", [&] { return w->setTxLabel(key, QStringLiteral("rent in March")); },
         [](const Tx& t) { EXPECT_EQ(t.labelText(), std::optional<QString>(QStringLiteral("rent in March"))); }},
        {"a second label", [&] { return w->setTxLabel(key, QStringLiteral("rent in April")); },
         [](const Tx& t) { EXPECT_EQ(t.labelText(), std::optional<QString>(QStringLiteral("rent in April"))); }},
        {"details",
         [&] {
             return w->setTxDetails(key, QStringLiteral("http://127.0.0.1:3415"), QStringLiteral("paid in cash"),
                                    QStringLiteral("http"));
         },
         [](const Tx& t) {
             EXPECT_EQ(t.counterparty, std::optional<QString>(QStringLiteral("http://127.0.0.1:3415")));
             EXPECT_EQ(t.note, std::optional<QString>(QStringLiteral("paid in cash")));
             EXPECT_EQ(t.labelText(), std::optional<QString>(QStringLiteral("rent in April")));
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        // The counter belongs to the class and counts the list reads of all sessions in the
        // process. Only the difference around an edit tells anything, and no other wallet may be
        // open meanwhile.
        const std::uint64_t before = core::KorvoWalletSession::listReads();
        auto made = wait(e.edit());
        ASSERT_TRUE(made) << made.error().logText().toStdString();
        // As the activity list reads the row again after the edit, and the list after that.
        auto row = wait(w->transaction(TxChange::of(edited)));
        ASSERT_TRUE(row && *row);
        e.shows(**row);
        auto after = wait(w->transactions());
        ASSERT_TRUE(after);
        EXPECT_EQ(core::KorvoWalletSession::listReads(), before) << "the edit read its row alone";
        const Tx* shown = rowOf(*after, key);
        ASSERT_NE(shown, nullptr);
        e.shows(*shown);
        // A restored wallet starts without labels, so exactly one labelled row means that the edit
        // did not spill over to another one.
        const auto labelled =
            std::count_if(after->begin(), after->end(), [](const Tx& t) { return t.labelText().has_value(); });
        EXPECT_EQ(labelled, 1) << "the edit is that row's alone";
    }

    // The same history changed past the facade: the rows held are not the
    // history's any more, and the next read asks the core for the whole list.
    auto wallets = wait(w->wallets());
    ASSERT_TRUE(wallets && !wallets->empty());
    // The session is the layer below the facade. A label set there reaches the same history, but
    // the facade has not made the change itself and cannot patch its rows.
    const core::SessionPtr session = w->sessionOf(wallets->front().id);
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait(session->setTxLabel(other, QStringLiteral("gift"))));
    const std::uint64_t outside = core::KorvoWalletSession::listReads();
    auto after = wait(w->transactions());
    ASSERT_TRUE(after);
    // Exactly one more read: the list is fetched once, not once for each row, and not kept from
    // before.
    EXPECT_EQ(core::KorvoWalletSession::listReads(), outside + 1) << "the list was read again";
    const Tx* gift = rowOf(*after, other);
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->labelText(), std::optional<QString>(QStringLiteral("gift")));
    // The edit made earlier through the facade is still there after the full read, so it was
    // stored and not just patched into the rows in memory.
    const Tx* rent = rowOf(*after, key);
    ASSERT_NE(rent, nullptr);
    EXPECT_EQ(rent->labelText(), std::optional<QString>(QStringLiteral("rent in April")));
}

TEST_F(Facades, TheHistoryFileComesBackIntoTheWalletRestoredFromItsPhrase) {
    auto home = facadeIn(data->path() + QStringLiteral("/history-home"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(home->restoreWallet(QStringLiteral("Home"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(home->unlock(kPassword, false)));
    synced(*home);
    auto rows = wait(home->transactions());
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    const QString key = rows->front().key();
    ASSERT_TRUE(wait(home->setTxLabel(key, QStringLiteral("first coins"))));
    Contact::Fields fields;
    fields.address = QStringLiteral("http://127.0.0.1:3415");
    fields.favourite = true;
    ASSERT_TRUE(wait(home->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Ann"), fields))));
    Contact::Fields plain;
    plain.address = QStringLiteral("http://127.0.0.1:3416");
    ASSERT_TRUE(wait(home->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Bob"), plain))));
    // A payment names Ann's address: she was last used then; Bob never was.
    ASSERT_TRUE(wait(home->setTxDetails(key, fields.address.value(), QString(), QStringLiteral("http"))));
    auto homeBook = wait(home->contactBook().contacts());
    ASSERT_TRUE(homeBook);
    ASSERT_EQ(homeBook->size(), 2u);
    EXPECT_EQ(homeBook->at(0).name, QStringLiteral("Ann")) << "in the history store's order";
    EXPECT_EQ(homeBook->at(0).lastUsed, std::optional<QDateTime>(rows->front().time));
    EXPECT_FALSE(homeBook->at(1).lastUsed);
    // The settings travel inside the file.
    DeskSettings look = *wait(home->settings().settings());
    look.theme = ThemeChoice::light;
    // The theme is changed so that the file holds a setting that differs from the default. An
    // import on another computer can then be seen to bring it.
    ASSERT_TRUE(wait(home->settings().saveSettings(look)));
    auto file = wait(home->history().exportHistory());
    ASSERT_TRUE(file) << file.error().logText().toStdString();
    EXPECT_FALSE(file->bytes.isEmpty());
    // The label is searched in the raw bytes. If it were found, anyone who has the file could read
    // the history without the wallet.
    EXPECT_FALSE(file->bytes.contains("first coins")) << "the file is sealed";

    // The screen records the export: the reminder's state keeps its time and counts the book.
    const QDateTime exportedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(wait(home->history().markHistoryExported(exportedAt)));
    auto state = wait(home->history().historyBackupState());
    ASSERT_TRUE(state) << state.error().logText().toStdString();
    EXPECT_EQ(state->exportedAt, std::optional<QDateTime>(exportedAt));
    EXPECT_EQ(state->unbacked, 0) << "a restored wallet's payments were found by the scan";
    EXPECT_FALSE(state->reminder);
    EXPECT_TRUE(state->importOffer) << "restored from its phrase, it still offers an import";
    EXPECT_EQ(state->contacts, 2);
    EXPECT_EQ(state->chain, QStringLiteral("mainnet"));

    // CSV of every row, of the first row's local day, and of a day before any row.
    auto csv = wait(home->history().exportHistoryCsv(std::nullopt, std::nullopt));
    ASSERT_TRUE(csv) << csv.error().logText().toStdString();
    EXPECT_TRUE(csv->startsWith(QStringLiteral("date,type,status,"))) << csv->toStdString();
    // One line for each payment and one for the header. This count relies on no field containing a
    // line break.
    EXPECT_EQ(csv->count(QLatin1Char('\n')), static_cast<qsizetype>(rows->size()) + 1);
    EXPECT_TRUE(csv->contains(QStringLiteral("first coins")));
    // The day is taken in local time, since the filter works on the user's calendar days. In UTC a
    // payment shortly after midnight could fall on the day before.
    const QDate day = rows->front().time.toLocalTime().date();
    auto ofDay = wait(home->history().exportHistoryCsv(day, day));
    ASSERT_TRUE(ofDay);
    EXPECT_TRUE(ofDay->contains(QStringLiteral("first coins"))) << "the whole local day is kept";
    QDate earliest = day;
    // The day before the earliest payment is found from all rows. The first row in the list need
    // not be the oldest one.
    for (const auto& t : *rows) earliest = std::min(earliest, t.time.toLocalTime().date());
    auto before = wait(home->history().exportHistoryCsv(std::nullopt, earliest.addDays(-1)));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->count(QLatin1Char('\n')), 1) << "the header alone";

    // The same phrase on another computer: the file's details come back.
    auto againSecrets = std::make_shared<MemorySecretStore>();
    // A shared pointer here, because the controller further down gets a port to this facade that
    // has to share its ownership.
    std::shared_ptr<KorvoDeskWallet> again = facadeIn(data->path() + QStringLiteral("/history-again"), againSecrets);
    ASSERT_TRUE(wait(again->restoreWallet(QStringLiteral("Home again"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(again->unlock(kPassword, false)));
    synced(*again);
    DeskStore againStore(againSecrets);
    // Reads the offer from the stored record and not from the facade, so it shows what the next
    // start would find. A missing record counts as no offer.
    auto offer = [&] {
        auto r = wait(againStore.readJson(DeskStore::walletKey(QStringLiteral("mainnet"))));
        return r && *r ? (*r)->value.value("historyOffer", false) : false;
    };
    EXPECT_TRUE(offer()) << "a wallet restored from its phrase offers the import";
    auto offered = wait(again->history().historyBackupState());
    ASSERT_TRUE(offered) << offered.error().logText().toStdString();
    EXPECT_TRUE(offered->importOffer);
    EXPECT_FALSE(offered->exportedAt);
    // The import gets the bytes as they came from the export. The wallet has the same phrase, and
    // that is what lets it open the sealed file.
    auto report = wait(again->history().importHistory(file->bytes, std::nullopt));
    ASSERT_TRUE(report) << report.error().logText().toStdString();
    EXPECT_FALSE(offer()) << "a finished import closes the offer";
    EXPECT_TRUE(report->done);
    EXPECT_TRUE(report->choices.empty());
    EXPECT_EQ(report->walletName, QStringLiteral("Home"));
    // The import only hands the settings over; it does not apply them. That happens below in two
    // steps, a plan and its application, so the user can decide on the conflicts.
    ASSERT_TRUE(report->settings);
    EXPECT_EQ((*report->settings)["from"], "desktop");
    EXPECT_EQ((*report->settings)["theme"], "light");
    EXPECT_EQ(report->contactsAdded, 2);
    auto back = wait(again->transactions());
    ASSERT_TRUE(back);
    // The payment is found by the key it had in the first wallet. Both wallets come from one
    // phrase and one chain, and the key is the same in both, or the label could not be matched.
    auto row = std::find_if(back->begin(), back->end(), [&](const Tx& t) { return t.key() == key; });
    ASSERT_NE(row, back->end());
    EXPECT_EQ(row->label, QStringLiteral("first coins"));
    auto book = wait(again->contactBook().contacts());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->size(), 2u);
    EXPECT_EQ(book->at(0).name, QStringLiteral("Ann"));
    EXPECT_TRUE(book->at(0).favourite) << "the favourite came back";
    EXPECT_FALSE(book->at(1).favourite);

    // The import offers the file's settings: the look chosen there is taken,
    // the other wallet name clashes with the one given here.
    auto providers = std::make_shared<DeskProviders>();
    providers->api = facadePort(again);
    DeskController controller(providers);
    auto fileSettings = settings::HostSettingsNotifier::create();
    ASSERT_TRUE(fileSettings);
    auto plan = wait(planDeskBackupSettings(DeskBackupView{&controller, fileSettings->get(), {}}, *report));
    ASSERT_TRUE(plan) << plan.error().logText().toStdString();
    EXPECT_EQ(plan->values(false).count(QStringLiteral("theme")), 1u) << plan->text().toStdString();
    // One conflict is expected, the wallet's name: it was set here and is different in the file.
    // The theme is no conflict, because this computer has not changed it from its default.
    ASSERT_EQ(plan->conflicts.size(), 1u) << plan->text().toStdString();
    EXPECT_EQ(plan->conflicts[0].key, QStringLiteral("walletName"));
    EXPECT_EQ(plan->conflicts[0].to, "Home");
    auto applied =
        wait(applyDeskBackupSettings(DeskBackupView{&controller, fileSettings->get(), {}}, *plan, false, false));
    ASSERT_TRUE(applied) << applied.error().logText().toStdString();
    // At least the theme is applied. The exact number would change with every setting that the
    // backup learns to carry.
    EXPECT_GE(*applied, 1);
    EXPECT_EQ(wait(again->settings().settings())->theme, ThemeChoice::light);
    EXPECT_EQ(wait(again->account())->name, QStringLiteral("Home again")) << "the clash was not taken";

    // Another wallet's file is refused and changes nothing.
    auto other = facadeIn(data->path() + QStringLiteral("/history-other"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(other->createWallet(QStringLiteral("Other"), kPassword)));
    ASSERT_TRUE(*wait(other->unlock(kPassword, false)));
    // The log is emptied right before the refused import, so the one line that is looked for below
    // comes from it.
    platform::AppLog::reset();
    auto refused = wait(other->history().importHistory(file->bytes, std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().logText(),
              QStringLiteral("The file was exported from a wallet with a different recovery phrase."));
    // The log names the refusal's kind, not the history's own words.
    QStringList refusals;
    // The cast is to a reference, so a log that is not kept in memory ends the test with an
    // exception instead of being read as empty.
    for (const auto& rec : dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink()).records())
        if (rec.message.startsWith(QStringLiteral("history import refused: "))) refusals << rec.message;
    EXPECT_EQ(refusals, QStringList{QStringLiteral("history import refused: invalidArgument")});
    // The refused import has left no contacts behind. The file holds two, and either would show
    // here if the import had started before the check.
    EXPECT_TRUE(wait(other->contactBook().contacts())->empty());
}

TEST_F(Facades, ARemovedBuiltInContactStaysRemovedAndTravelsInTheBackup) {
    auto secrets = std::make_shared<MemorySecretStore>();
    auto w = facadeIn(data->path() + QStringLiteral("/seeds"), secrets);
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Seeds"), kPassword)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    auto address = wait(w->receiving().muraboxAddress());
    ASSERT_TRUE(address) << why(address);
    // The settings name a donation address: the maker's contact is known.
    const settings::HostSettings shipped = *settings::hostSettings();
    // The donation address is the wallet's own relay address. It is a valid one for this network,
    // which a made-up text might not be.
    auto config =
        shipped.config().withValues({{QStringLiteral("support.donation"), settings::SettingsValue(*address)}});
    ASSERT_TRUE(config) << config.error().message.toStdString();
    settings::setHostSettings(settings::HostSettings::fromChecked(shipped.values(), *config));
    struct Restore {
        settings::HostSettings s;
        ~Restore() { settings::setHostSettings(s); }
    } restore{shipped};

    DeskStore store(secrets);
    const QString key = DeskStore::walletKey(QStringLiteral("mainnet"));  // the first wallet's record
    // Reads the record anew on every call, because the facade writes to it between the checks. A
    // missing record gives an empty object.
    auto record = [&] {
        auto r = wait(store.readJson(key));
        return r && *r ? nlohmann::ordered_json((*r)->value) : nlohmann::ordered_json::object();
    };
    // Writes the seed entry by hand, with or without a contact's id, in the form the app itself
    // keeps. It replaces all seeds, so each part of the test starts from the same state, with
    // `deleted` off.
    auto putSeed = [&](std::optional<QString> contact) {
        auto m = record();
        m["seeds"] = {
            {"tessel",
             {{"contact", contact ? nlohmann::ordered_json(contact->toStdString()) : nlohmann::ordered_json()},
              {"name", "Tessel"},
              {"address", address->toStdString()},
              {"note", "Donations support development of this wallet."},
              {"deleted", false}}}};
        ASSERT_TRUE(wait(store.writeJson(key, m)));
    };
    auto seed = [&] { return record()["seeds"]["tessel"]; };
    // Saves a contact like the one the app would add, with a name to choose, and gives its id. A
    // contact with the seed's name counts as untouched, one with another name as edited by the
    // user.
    auto seeded = [&](const QString& name) {
        Contact::Fields f;
        f.murabox = *address;
        f.note = QStringLiteral("Donations support development of this wallet.");
        f.favourite = true;
        return *wait(w->contactBook().saveContact(Contact::make(QString(), name, f)));
    };

    // Deleting an ordinary contact leaves the seed alone; deleting the seeded one locks it.
    Contact::Fields plain;
    plain.address = QStringLiteral("http://127.0.0.1:3415");
    const QString ann = *wait(w->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Ann"), plain)));
    // The contact is saved first and its id then goes into the seed's entry. That id is the link
    // by which the facade knows which contact belongs to the seed.
    putSeed(seeded(QStringLiteral("Tessel")));
    ASSERT_TRUE(wait(w->contactBook().deleteContact(ann)));
    // Ann is not the seed's contact, so the flag stays off. It would otherwise be set by any
    // deletion and keep the built-in contact away for good.
    EXPECT_EQ(seed()["deleted"], false);
    const QString tessel = wait(w->contactBook().contacts())->front().id;
    ASSERT_TRUE(wait(w->contactBook().deleteContact(tessel)));
    EXPECT_EQ(seed()["deleted"], true);
    EXPECT_TRUE(wait(w->contactBook().contacts())->empty());
    auto backed = wait(w->settings().backupSettings());
    ASSERT_TRUE(backed) << why(backed);
    EXPECT_EQ(backed->current["desktop"]["seedsDeleted"], nlohmann::ordered_json{"tessel"});

    // A restore removes the seeded contact left as it came, favourite and all ...
    putSeed(seeded(QStringLiteral("Tessel")));
    // A name that this version does not know is passed over. It must not fail the restore, and the
    // check below shows that it leaves no entry either.
    ASSERT_TRUE(wait(w->settings().restoreBackupItems({QStringLiteral("tessel"), QStringLiteral("unknown")})));
    EXPECT_TRUE(wait(w->contactBook().contacts())->empty());
    EXPECT_EQ(seed()["deleted"], true);
    EXPECT_FALSE(record()["seeds"].contains("unknown"));
    // ... keeps one the user renamed, and locks its seed all the same ...
    putSeed(seeded(QStringLiteral("My donations")));
    // The list says that the contact was removed elsewhere, but the user has made it their own
    // here. The contact stays, while the flag is set so that the app does not add the built-in one
    // again.
    ASSERT_TRUE(wait(w->settings().restoreBackupItems({QStringLiteral("tessel")})));
    auto kept = wait(w->contactBook().contacts());
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(kept->front().name, QStringLiteral("My donations"));
    EXPECT_EQ(seed()["deleted"], true);
    // ... and without a record makes one from the seed, locked.
    auto m = record();
    // Without any entry, as in a wallet that has never had the built-in contact. The restore has
    // to write a full entry with the flag set, or the contact would be added at a later opening.
    m.erase("seeds");
    ASSERT_TRUE(wait(store.writeJson(key, m)));
    ASSERT_TRUE(wait(w->settings().restoreBackupItems({QStringLiteral("tessel")})));
    EXPECT_TRUE(seed()["contact"].is_null());
    EXPECT_EQ(seed()["address"].get<std::string>(), address->toStdString());
    EXPECT_EQ(seed()["deleted"], true);
    EXPECT_EQ(wait(w->contactBook().contacts())->size(), 1u) << "a contact no record names stays";
}

TEST_F(Facades, ContactsLiveInTheDataFoldersBookThroughLocksAndForEveryWallet) {
    const QString root = data->path() + QStringLiteral("/book");
    auto w = facadeIn(root, std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("First"), kPassword)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    Contact::Fields fields;
    fields.address = QStringLiteral("http://127.0.0.1:3415");
    fields.note = QStringLiteral("lunch money");
    fields.favourite = true;
    // The name has a blank at each end and is stored as "Ann". The next save shows the limit of
    // that: a name of blanks alone is empty after trimming and is refused.
    auto saved = wait(w->contactBook().saveContact(Contact::make(QString(), QStringLiteral(" Ann "), fields)));
    ASSERT_TRUE(saved) << why(saved);
    auto nameless = wait(w->contactBook().saveContact(Contact::make(QString(), QStringLiteral("  "), fields)));
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().logText(), QStringLiteral("Not accepted: the contact needs a name"));
    auto stranger =
        wait(w->contactBook().saveContact(Contact::make(QStringLiteral("feed"), QStringLiteral("Nobody"), fields)));
    ASSERT_FALSE(stranger) << "an id the book does not hold is refused, not added";

    // The contact is in the data folder's book; the wallet's history file keeps only its star.
    auto json = [](const QString& path) { return nlohmann::json::parse(readText(path).toStdString(), nullptr, false); };
    auto book = json(root + QStringLiteral("/contacts.json"));
    ASSERT_TRUE(book.is_object()) << readText(root + QStringLiteral("/contacts.json")).toStdString();
    ASSERT_EQ(book["contacts"].size(), 1u);
    EXPECT_EQ(book["contacts"][0]["id"], saved->toStdString());
    EXPECT_EQ(book["contacts"][0]["name"], "Ann");
    EXPECT_EQ(book["contacts"][0]["http"], "http://127.0.0.1:3415");
    const QString firstDir = core::WalletRegistry::firstWalletDir(root, core::WalletChain::mainnet);
    auto sidecar = json(firstDir + QStringLiteral("/qvk_meta.json"));
    ASSERT_TRUE(sidecar.is_object());
    // Either the entry is missing or it is empty; both mean that the wallet's own file does not
    // hold a second copy of the contacts.
    EXPECT_TRUE(!sidecar.contains("contacts") || sidecar["contacts"].empty()) << sidecar.dump();
    // The star is kept by the contact's id in the wallet's file. This is why it can differ between
    // wallets that share one book.
    EXPECT_EQ(sidecar["favourites"], nlohmann::json::array({saved->toStdString()}));

    // A lock and an unlock find it as it was.
    ASSERT_TRUE(wait(w->lock()));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    auto listed = wait(w->contactBook().contacts());
    ASSERT_TRUE(listed) << why(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, *saved);
    EXPECT_EQ(listed->front().name, QStringLiteral("Ann"));
    EXPECT_EQ(listed->front().note, QStringLiteral("lunch money"));
    EXPECT_TRUE(listed->front().favourite);

    // Another wallet of the same data folder sees the same book, with stars of its own.
    auto secondSecrets = std::make_shared<MemorySecretStore>();
    const QString secondFolder = root + QStringLiteral("/second");
    // The service works in the first facade's data folder, while the facade itself has a folder
    // and secrets of its own. The book belongs to the folder of the service, so the two share it.
    auto second = std::make_unique<KorvoDeskWallet>(
        DeskWalletInputs{test::serviceIn(root, secondSecrets),
                         secondFolder,
                         secondSecrets,
                         [secondFolder] { return secondFolder + QStringLiteral("/Downloads"); },
                         systemDeskClock(),
                         {}});
    ASSERT_TRUE(wait(second->createWallet(QStringLiteral("Second"), kPassword)));
    ASSERT_TRUE(*wait(second->unlock(kPassword, false)));
    auto seen = wait(second->contactBook().contacts());
    ASSERT_TRUE(seen) << why(seen);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().id, *saved);
    EXPECT_FALSE(seen->front().favourite) << "the star is the first wallet's";
    Contact::Fields bob;
    bob.address = QStringLiteral("http://127.0.0.1:3416");
    auto bobId = wait(second->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Bob"), bob)));
    ASSERT_TRUE(bobId) << why(bobId);
    // The second wallet deletes a contact that the first one has starred. The first wallet then
    // has a star for an id that is gone, and its list must simply leave it out.
    ASSERT_TRUE(wait(second->contactBook().deleteContact(*saved)));
    listed = wait(w->contactBook().contacts());
    ASSERT_TRUE(listed) << why(listed);
    ASSERT_EQ(listed->size(), 1u) << "a change in one wallet shows in the other";
    EXPECT_EQ(listed->front().id, *bobId);
    EXPECT_FALSE(listed->front().favourite);
    // Both are locked, and reading the book then gives an error, although the book itself does not
    // belong to a single wallet.
    ASSERT_TRUE(wait(second->lock()));
    ASSERT_TRUE(wait(w->lock()));
    auto locked = wait(w->contactBook().contacts());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, DeskErrorKind::locked);
}

TEST_F(Facades, ARescanReportsItsStepsRunsAloneAndSyncsAfter) {
    auto w = facadeIn(data->path() + QStringLiteral("/rescan"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Scan"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    platform::AppLog::reset();
    std::vector<KorvoDeskWallet::ScanStep> steps;
    // The task is not awaited yet: it has started and is running while the next lines are carried
    // out. `steps` is filled from the callback and has to outlive the task.
    auto running = w->history().rescan(false, std::nullopt, [&steps](const KorvoDeskWallet::ScanStep& s) {
        steps.push_back(s);
        return true;
    });
    // Asked for while the first one runs. It is refused at once instead of being queued, so the
    // user does not get a second scan after the first.
    auto second = wait(w->history().rescan(false, std::nullopt, {}));
    ASSERT_FALSE(second) << "one rescan at a time";
    EXPECT_EQ(second.error().logText(), QStringLiteral("A scan is already running."));
    EXPECT_FALSE(w->busy()) << "a rescan does not make the wallet busy";
    // The running scan is awaited at last. The task can be awaited only once, so it is moved into
    // the call.
    auto done = wait(std::move(running));
    ASSERT_TRUE(done) << done.error().logText().toStdString();
    ASSERT_FALSE(steps.empty());
    // One of the steps has to say that the scan is done; it need not be the last one that was
    // reported.
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.done; }));
    QStringList infos;
    auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& rec : sink.records()) infos << rec.message;
    EXPECT_TRUE(infos.contains(QStringLiteral("rescan finished"))) << infos.join('\n').toStdString();
    auto balance = wait(w->balance());
    ASSERT_TRUE(balance);
    EXPECT_GT(balance->spendable, 0) << "the wallet still knows its coins after the rescan";
}

// Moving the wallet to another relay or node while the user's rescan runs:
// the rescan is stopped first, instead of holding the switch until it ends.
TEST_F(Facades, ARelayOrNodeSwitchStopsTheUsersRescanFirst) {
    auto w = facadeIn(data->path() + QStringLiteral("/rescan-switch"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Scan"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    // Collects the messages of the log in the order they were written. The log is emptied at the
    // start of each round, so the list covers one switch.
    auto messages = [] {
        QStringList out;
        auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
        for (const auto& rec : sink.records()) out << rec.message;
        return out;
    };
    for (const bool relay : {true, false}) {
        SCOPED_TRACE(relay ? "relay" : "node");
        platform::AppLog::reset();
        // The callback lets the scan go on each time. If the scan stops, it is because of the
        // switch and not because its caller asked for it.
        auto running = w->history().rescan(false, std::nullopt, [](const KorvoDeskWallet::ScanStep&) { return true; });
        QString node;
        if (!relay) {
            // The wallet is moved to the node it already has, read from the status. The move still
            // has to go through the full change and stop the scan, and the wallet keeps a node
            // that works.
            auto st = wait(w->nodes().status());
            ASSERT_TRUE(st);
            node = st->node.url;
        }
        auto moved = relay ? wait(w->receiving().useMurabox(QStringLiteral("relay-two.example")))
                           : wait(w->nodes().useNode(node));
        ASSERT_TRUE(moved) << why(moved);
        (void)wait(std::move(running));
        const QStringList said = messages();
        // The log is the witness here: the result of the move alone would not tell whether the
        // scan was stopped or had simply ended in time.
        EXPECT_TRUE(said.contains(QStringLiteral("rescan stop asked"))) << said.join('\n').toStdString();
        if (relay) {
            EXPECT_TRUE(said.contains(QStringLiteral("murabox relay-two.example")));
        }
    }
}

namespace {
/// Runs the event loop until `done` holds, at most `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // A thin wrapper that gives the tests below a limit in any unit of time. The condition is
    // called again and again, so it has to be one that can be repeated.
    return app_test::until(done, limit);
}
ServiceHealth relayHealthOf(KorvoDeskWallet& w) {
    auto s = wait(w.nodes().status());
    // A status that could not be read is reported as `off`. Tests that wait for `ok` or `down`
    // therefore go on waiting instead of ending on a failed read.
    return s ? s->relayHealth : ServiceHealth::off;
}
}  // namespace

// The order is fixed: first the relay, then a sync, then the listener. Started earlier, the
// listener would connect to the old relay. The wait at the end matters to the callers, since
// starting the listener does not mean that it is connected.
void Facades::listenAtRelay(KorvoDeskWallet& w, const QString& relayAt, app_test::RelayStandIn& relay) {
    auto moved = wait(w.receiving().useMurabox(relayAt));
    ASSERT_TRUE(moved) << why(moved);
    synced(w);
    auto on = wait(w.receiving().setMuraboxListening(true));
    ASSERT_TRUE(on) << why(on);
    ASSERT_TRUE(waitUntil([&] { return relayHealthOf(w) == ServiceHealth::ok; }, std::chrono::seconds(60)))
        << "the relay listener connects to the stand-in\n"
        << relay.log().toStdString();
}

void Facades::payerAndPayeeAtRelay(const QString& name, const QString& relayAt, app_test::RelayStandIn& relay,
                                   std::unique_ptr<KorvoDeskWallet>& payer, std::unique_ptr<KorvoDeskWallet>& payee) {
    payer = facadeIn(data->path() + QStringLiteral("/%1-payer").arg(name));
    payee = facadeIn(data->path() + QStringLiteral("/%1-payee").arg(name));
    ASSERT_TRUE(wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    for (auto* w : {payer.get(), payee.get()}) {
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
        // The macro passes a failure of the helper on. Without it this loop would go on with a
        // wallet that does not listen, and the test would fail much later for no visible reason.
        ASSERT_NO_FATAL_FAILURE(listenAtRelay(*w, relayAt, relay));
    }
}

TEST_F(Facades, TheRelayListenerRunsInTheCoreAndReportsARelayThatDoesNotAnswer) {
    auto w = facadeIn(data->path() + QStringLiteral("/listener"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Listens"), kPassword)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // Relay addresses as the send page checks them: this network's, the other
    // network's (a wrong network, not a wrong address), and neither.
    auto own = wait(w->receiving().muraboxAddress());
    ASSERT_TRUE(own) << why(own);
    // The two questions are asked separately: whether an address is valid here, and whether it
    // would be valid on the other network. For the wallet's own address the answers are yes and
    // no, for the other network's no and yes.
    EXPECT_TRUE(w->receiving().isMuraboxAddress(*own));
    EXPECT_FALSE(w->receiving().muraboxAddressOtherChain(*own));
    const QString zevadev = QStringLiteral("zzNzEPzvDbAwQdERJTBaVT76iEjow1MopVnkWP9Usqf4BgFp1uva@relay.example.org");
    EXPECT_FALSE(w->receiving().isMuraboxAddress(zevadev));
    EXPECT_TRUE(w->receiving().muraboxAddressOtherChain(zevadev));
    EXPECT_FALSE(w->receiving().isMuraboxAddress(QStringLiteral("es12345@relay.example.org")));
    // Text that is no address at all gets no from both questions, so the send page does not blame
    // the network for a typing error.
    EXPECT_FALSE(w->receiving().muraboxAddressOtherChain(QStringLiteral("not an address")));
    // A relay on loopback where nothing listens.
    auto moved = wait(w->receiving().useMurabox(QStringLiteral("127.0.0.1:9")));
    ASSERT_TRUE(moved) << moved.error().logText().toStdString();
    auto on = wait(w->receiving().setMuraboxListening(true));
    // Starting succeeds although the relay does not answer. The listener runs in the background,
    // and its trouble is told by the status and not by this call.
    ASSERT_TRUE(on) << on.error().logText().toStdString();
    EXPECT_NE(relayHealthOf(*w), ServiceHealth::off);
    EXPECT_TRUE(waitUntil([&] { return relayHealthOf(*w) == ServiceHealth::down; }, std::chrono::seconds(60)))
        << "the core's listener reports the relay down";
    ASSERT_TRUE(wait(w->receiving().setMuraboxListening(true))) << "a second start while it runs does nothing";
    ASSERT_TRUE(wait(w->receiving().setMuraboxListening(false)));
    // Off and down are different states: off means that nobody asked for a listener, down that it
    // was asked for and does not reach its relay.
    EXPECT_EQ(relayHealthOf(*w), ServiceHealth::off);
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_EQ(relayHealthOf(*w), ServiceHealth::off);
}

namespace {

ServiceHealth httpHealthOf(KorvoDeskWallet& w) {
    auto s = wait(w.nodes().status());
    return s ? s->httpHealth : ServiceHealth::off;
}

// Returns a copy, so the row stays valid after the list it came from is gone. A failed read and a
// missing row look the same, which suits the waiting loops that call this.
std::optional<Tx> rowOf(KorvoDeskWallet& w, const QString& slateId) {
    auto rows = wait(w.transactions());
    if (!rows) return std::nullopt;
    auto it = std::find_if(rows->begin(), rows->end(), [&](const Tx& t) { return t.slateId == slateId; });
    return it == rows->end() ? std::nullopt : std::optional<Tx>(*it);
}

// Gives the error's text, or nothing if the send succeeded. Some checks use it after a success of
// the wrong kind; the message is then empty and the line number has to tell.
std::string sendText(const DeskResult<SendResult>& r) {
    if (!r) return r.error().logText().toStdString();
    return {};
}

}  // namespace

TEST_F(Facades, TwoFacadesPayEachOtherThroughTheRelayAndAtTheOthersHttpListener) {
    // Payments an earlier test left in the node's pool are mined first: the
    // payer below restores the same phrase and must not spend their inputs.
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());

    // The payer's store is kept in a variable because the test changes the HTTP port in it later
    // on.
    auto payerSecrets = std::make_shared<MemorySecretStore>();
    auto payer = facadeIn(data->path() + QStringLiteral("/relay-payer"), payerSecrets);
    auto payee = facadeIn(data->path() + QStringLiteral("/relay-payee"));
    ASSERT_TRUE(wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    for (auto* w : {payer.get(), payee.get()}) ASSERT_NO_FATAL_FAILURE(listenAtRelay(*w, relayAt, relay));
    auto minConf = wait(payee->settings().minimumConfirmations());
    ASSERT_TRUE(minConf) << why(minConf);

    // By relay: the payee's listener answers, the payer's listener finalizes and posts.
    auto address = wait(payee->receiving().muraboxAddress());
    ASSERT_TRUE(address) << why(address);
    EXPECT_TRUE(address->endsWith(QLatin1Char('@') + relayAt)) << address->toStdString();
    const std::int64_t byRelay = 420'000'000;
    SendRequest request;
    request.method = TxMethod::murabox;
    request.amount = byRelay;
    request.address = *address;
    request.message = QStringLiteral("by relay");
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sendText(sent);
    // A send has several forms of answer. By relay it is SendDone, by file SendFileReady; a null
    // pointer here means that the payment went another way than the one asked for.
    const auto* done = std::get_if<SendDone>(&*sent);
    ASSERT_NE(done, nullptr) << sendText(sent);
    const QString relaySlate = done->tx.slateId;
    ASSERT_FALSE(relaySlate.isEmpty());
    EXPECT_EQ(done->tx.amount, byRelay);
    // Nobody calls finalize in this test. The state moves on only if the payee's listener answers
    // and the payer's listener takes that answer, finalizes it and posts it.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto row = rowOf(*payer, relaySlate);
            return row && row->state != TxState::waitingRecipient;
        },
        std::chrono::seconds(90)))
        << "the answer comes back through the relay and the payment is posted\n"
        << relay.log().toStdString();
    // The payee's row comes from a reload that its listener sets off, so it may appear a little
    // later than the payer's change.
    EXPECT_TRUE(waitUntil([&] { return rowOf(*payee, relaySlate).has_value(); }, std::chrono::seconds(30)))
        << "the payee's activity shows the payment";
    ASSERT_TRUE(mine(static_cast<int>(*minConf)));
    synced(*payer);
    synced(*payee);
    auto paid = rowOf(*payer, relaySlate);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->state, TxState::confirmed);
    EXPECT_EQ(paid->direction, TxDirection::sent);
    EXPECT_EQ(paid->amount, byRelay);
    EXPECT_GT(paid->fee, 0);
    auto got = rowOf(*payee, relaySlate);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state, TxState::confirmed);
    EXPECT_EQ(got->direction, TxDirection::received);
    EXPECT_EQ(got->message, QStringLiteral("by relay"));
    auto received = wait(payee->balance());
    ASSERT_TRUE(received);
    // The payee had no coins before, so its balance is exactly the amount. This is the base for
    // the sum at the end of the test.
    EXPECT_EQ(received->spendable, byRelay);
    EXPECT_EQ(received->total(), byRelay);

    // Back by HTTP: the payer's listener on a port of its own takes the payee's payment.
    const int port = freePort();
    ASSERT_NE(port, 0);
    // The setting is written straight into the store. It is read back in the next lines, which
    // shows that the facade takes it from there and does not keep an older value.
    ASSERT_TRUE(
        wait(payerSecrets->write(QStringLiteral("desk.settings"), QStringLiteral("{\"httpPort\": %1}").arg(port))));
    auto read = wait(payer->settings().settings());
    ASSERT_TRUE(read) << why(read);
    ASSERT_EQ(read->httpPort(), port);
    auto listening = wait(payer->receiving().setHttpListening(true));
    ASSERT_TRUE(listening) << why(listening);
    ASSERT_TRUE(waitUntil([&] { return httpHealthOf(*payer) == ServiceHealth::ok; }, std::chrono::seconds(30)))
        << "the HTTP listener starts on the port asked for";
    auto given = wait(payer->receiving().httpAddress());
    ASSERT_TRUE(given) << why(given);
    EXPECT_EQ(*given, QStringLiteral("http://127.0.0.1:%1").arg(port)) << "a listener for this computer only";
    auto noReach = wait(payer->receiving().httpReach());
    ASSERT_TRUE(noReach);
    EXPECT_FALSE(*noReach) << "nothing to ask of the outside";
    const std::int64_t byHttp = 130'000'000;
    SendRequest back;
    back.method = TxMethod::http;
    back.amount = byHttp;
    back.address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    back.message = QStringLiteral("by http");
    // Plain HTTP to this computer needs no consent.
    auto returned = wait(payee->send(back));
    ASSERT_TRUE(returned) << sendText(returned);
    const auto* httpDone = std::get_if<SendDone>(&*returned);
    ASSERT_NE(httpDone, nullptr) << sendText(returned);
    const QString httpSlate = httpDone->tx.slateId;
    // Over HTTP the payee's wallet sends the slate and gets the answer in one request. The payment
    // is posted when the call returns, with no wait as for the relay.
    EXPECT_EQ(httpDone->tx.state, TxState::posted) << "the answer comes in the same exchange";
    EXPECT_EQ(httpDone->tx.amount, byHttp);
    const std::int64_t httpFee = httpDone->tx.fee;
    EXPECT_GT(httpFee, 0);
    EXPECT_TRUE(waitUntil([&] { return rowOf(*payer, httpSlate).has_value(); }, std::chrono::seconds(30)))
        << "the listener's receipt reloads the payer's activity";
    ASSERT_TRUE(mine(static_cast<int>(*minConf)));
    synced(*payer);
    synced(*payee);
    auto gotBack = rowOf(*payer, httpSlate);
    ASSERT_TRUE(gotBack);
    EXPECT_EQ(gotBack->state, TxState::confirmed);
    EXPECT_EQ(gotBack->direction, TxDirection::received);
    EXPECT_EQ(gotBack->amount, byHttp);
    auto sentBack = rowOf(*payee, httpSlate);
    ASSERT_TRUE(sentBack);
    EXPECT_EQ(sentBack->state, TxState::confirmed);
    auto left = wait(payee->balance());
    ASSERT_TRUE(left);
    // The payee received 420'000'000 and sent 130'000'000 back, so 290'000'000 less the fee is
    // left. The fee is read from the send's own answer, and any unit that went astray would show
    // here.
    EXPECT_EQ(left->total(), byRelay - byHttp - httpFee) << "exact to the atomic unit";
    EXPECT_EQ(left->spendable, byRelay - byHttp - httpFee);

    ASSERT_TRUE(wait(payer->receiving().setHttpListening(false)));
    EXPECT_EQ(httpHealthOf(*payer), ServiceHealth::off);
    // The address of a listener that is off is empty, not an error. A view can show the field
    // without treating it as a failure.
    EXPECT_EQ(*wait(payer->receiving().httpAddress()), QString()) << "no address without a listener";
    ASSERT_TRUE(wait(payer->lock()));
    ASSERT_TRUE(wait(payee->lock()));
    EXPECT_EQ(relayHealthOf(*payee), ServiceHealth::off);
}

// Two facades pair through the relay stand-in with the pairing service's own
// calls, then A asks its contact B for a payment: B's book shows it waiting,
// B pays it, A's check collects the answer and its book shows the request
// paid, then completed with the amount. A second request B declines: it ends
// declined in both books.
TEST_F(Facades, TwoPairedFacadesInvoiceEachOtherThroughTheRelay) {
    ASSERT_TRUE(mine(1));
    PairedOnRelay p;
    // The payer is restored from the chain's phrase and has coins; the issuer is new and has none.
    // Whatever the issuer holds at the end comes from the invoice.
    ASSERT_NO_FATAL_FAILURE(openOnRelay(p, QStringLiteral("invoice")));
    auto& issuer = p.issuer;
    auto& payer = p.payer;
    auto& pa = p.pa;
    auto& relay = p.relay;
    std::vector<InvoiceNotice> noticesA, noticesB;
    // The signals are connected before the pairing, so no notice or event can be missed. The
    // counts at the end rely on that.
    QObject::connect(issuer.get(), &KorvoDeskWallet::invoiceNotice,
                     [&](const InvoiceNotice& n) { noticesA.push_back(n); });
    QObject::connect(payer.get(), &KorvoDeskWallet::invoiceNotice,
                     [&](const InvoiceNotice& n) { noticesB.push_back(n); });
    std::vector<core::PairingEvent> eventsA;
    QObject::connect(pa.get(), &core::KorvoPairing::pairingEvent,
                     [&](const core::PairingEvent& e) { eventsA.push_back(e); });
    ASSERT_NO_FATAL_FAILURE(pairOnRelay(p, true));
    const QString atA = p.atA;
    const QString atB = p.atB;
    // The issuer keeps the payer in its address book under a name of its own.
    Contact bea;
    bea.name = QStringLiteral("Beatrice");
    auto saved = wait(issuer->contactBook().saveContact(bea));
    ASSERT_TRUE(saved) << why(saved);
    auto attached = wait(pa->attach(atA, *saved));
    ASSERT_TRUE(attached) << attached.error().text().toStdString();

    // The desktop's pairing state over the issuer's facade lists the pairing.
    DeskPairing pairing([&](const DeskState&) { return issuer->invoicing().pairingApi(); });
    DeskState state;
    // Two things have to be in the state: the experimental feature switched on, and the revision
    // of the open session. The first makes the state show pairings, the second tells it which
    // opening they belong to.
    state.settings.advanced = state.settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
    state.session = issuer->sessionRevision();
    pairing.follow(state);
    EXPECT_TRUE(pairing.pairs());
    wait(pairing.reload());
    ASSERT_TRUE(pairing.byId(atA)) << "the pairing state reads the wallet's pairings";
    EXPECT_EQ(pairing.byId(atA)->contactId, *saved);

    // Refusals before anything is sent.
    const std::int64_t asked = 120'000'000;
    struct Refused {
        PaymentRequestDraft draft;
        const char* why;
    };
    // Each draft has one thing wrong: no amount, a negative one, or a pairing that the wallet does
    // not have. All are refused with a kind that isInvoiceProblem knows, so the window can treat
    // them alike.
    for (const auto& r : {Refused{{atA, QString(), 0, QString()}, "no amount"},
                          Refused{{atA, QString(), -5, QString()}, "a negative amount"},
                          Refused{{QString(32, QLatin1Char('7')), QString(), asked, QString()}, "no such pairing"}}) {
        auto refused = wait(issuer->invoicing().requestPayment(r.draft));
        ASSERT_FALSE(refused) << r.why;
        EXPECT_TRUE(isInvoiceProblem(refused.error().kind)) << r.why;
    }

    // A asks B; B's check finds it waiting and pays it.
    auto request =
        wait(issuer->invoicing().requestPayment({atA, QStringLiteral("Bea"), asked, QStringLiteral("  rent  ")}));
    ASSERT_TRUE(request) << why(request);
    EXPECT_EQ(request->state, RequestState::waiting);
    EXPECT_EQ(request->payerName, QStringLiteral("Beatrice")) << "the address book's name of the pairing";
    EXPECT_EQ(request->amount, asked);
    EXPECT_EQ(request->message, QStringLiteral("rent"));
    EXPECT_FALSE(request->asFile);
    // The time between issue and expiry is exactly the setting. Both times are stored in the
    // request, so a later change of the setting does not move the expiry of this one.
    EXPECT_EQ(request->issuedAt.secsTo(request->expiresAt), issuer->invoicing().invoiceExpiry().count());
    auto listed = requestOf(*issuer, request->id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->state, RequestState::waiting);

    // The invoice is not pushed into the payer's book: the check fetches it from the relay. The
    // answer holds the book after the fetch, so no second call is needed.
    auto checked = wait(payer->invoicing().checkInvoices());
    ASSERT_TRUE(checked) << why(checked);
    EXPECT_EQ(checked->check, InvoiceCheck::ok);
    auto waiting = checked->invoice(request->id);
    ASSERT_TRUE(waiting) << "the payer's book shows the contact's invoice";
    EXPECT_EQ(waiting->state, PayState::waiting);
    EXPECT_EQ(waiting->payeeName, QStringLiteral("Ann"));
    // In the payer's book the invoice hangs on the payer's own id of the pairing, not on the one
    // the issuer used.
    EXPECT_EQ(waiting->pairingId, atB);
    EXPECT_EQ(waiting->amount, asked);
    EXPECT_EQ(waiting->message, QStringLiteral("rent"));
    EXPECT_TRUE(waiting->feeKnown);
    EXPECT_GT(waiting->fee, 0);
    // The two wallets may round the time differently on its way through the relay, so two seconds
    // of difference are allowed.
    EXPECT_LE(std::abs(waiting->expiresAt.secsTo(request->expiresAt)), 2) << "the payer sees the expiry the issuer set";

    // The password is asked for again at each payment, although the wallet is open. A wrong one
    // changes nothing: the invoice still waits and can be paid.
    auto wrong = wait(payer->invoicing().payInvoice(request->id, asked, QStringLiteral("not the password")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, DeskErrorKind::wrongPassword);
    auto still = invoiceOf(*payer, request->id);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->state, PayState::waiting) << "a refused payment leaves it waiting";
    auto paid = wait(payer->invoicing().payInvoice(request->id, asked, kPassword));
    ASSERT_TRUE(paid) << why(paid);
    EXPECT_EQ(paid->state, PayState::delivered);
    EXPECT_EQ(paid->amount, asked);
    EXPECT_EQ(paid->payeeName, QStringLiteral("Ann"));
    ASSERT_TRUE(paid->txId);
    // The answer is already delivered, and sending it again must not pay twice. The same payment
    // id shows that the retry repeats the answer and does not build a new payment.
    auto again = wait(payer->invoicing().retryInvoiceReply(request->id));
    ASSERT_TRUE(again) << why(again);
    EXPECT_EQ(again->txId, paid->txId);
    EXPECT_EQ(again->payeeName, QStringLiteral("Ann"));

    // A's check collects the answer: the payment is finalized and posted.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto c = wait(issuer->invoicing().checkInvoices());
            auto r = c ? c->request(request->id) : std::nullopt;
            return r && r->state != RequestState::waiting;
        },
        std::chrono::seconds(60)))
        << relay.log().toStdString();
    EXPECT_TRUE(std::any_of(eventsA.begin(), eventsA.end(), [&](const core::PairingEvent& e) {
        return e.kind == core::PairingEventKind::outboxDelivered && e.name == QStringLiteral("Beatrice");
    })) << "the pairing's events name the address book's contact";
    auto minConf = wait(payer->settings().minimumConfirmations());
    ASSERT_TRUE(minConf) << why(minConf);
    ASSERT_TRUE(mine(*minConf));
    synced(*issuer);
    synced(*payer);
    auto done = requestOf(*issuer, request->id);
    ASSERT_TRUE(done);
    // The issuer's request is completed once the payment has its confirmations. The payer's book,
    // checked below, has to reach the same end by its own sync.
    EXPECT_EQ(done->state, RequestState::completed);
    EXPECT_EQ(done->amount, asked);
    auto got = wait(issuer->balance());
    ASSERT_TRUE(got) << why(got);
    EXPECT_EQ(got->spendable, asked);
    auto settledAtPayer = invoiceOf(*payer, request->id);
    ASSERT_TRUE(settledAtPayer);
    EXPECT_EQ(settledAtPayer->state, PayState::completed);
    EXPECT_EQ(settledAtPayer->amount, asked);
    EXPECT_EQ(settledAtPayer->payeeName, QStringLiteral("Ann"));

    // A second request B declines: ended on both sides.
    auto second = wait(issuer->invoicing().requestPayment({atA, QString(), 50'000'000, QString()}));
    ASSERT_TRUE(second) << why(second);
    ASSERT_TRUE(wait(payer->invoicing().checkInvoices()));
    ASSERT_TRUE(invoiceOf(*payer, second->id));
    ASSERT_TRUE(wait(payer->invoicing().declineInvoice(second->id)));
    auto declined = invoiceOf(*payer, second->id);
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->state, PayState::declined);
    // The time of the answer is kept for a declined invoice too, so the book can tell when it
    // ended.
    EXPECT_TRUE(declined->answeredAt);
    EXPECT_TRUE(waitUntil(
        [&] {
            auto c = wait(issuer->invoicing().checkInvoices());
            auto r = c ? c->request(second->id) : std::nullopt;
            return r && r->state == RequestState::declined;
        },
        std::chrono::seconds(60)))
        << "the issuer's book shows the decline\n"
        << relay.log().toStdString();

    // The issuer was told of both ends once, with the amounts and the payer's name; the payer of none.
    auto noticed = [&](InvoiceNoticeKind kind) {
        return std::count_if(noticesA.begin(), noticesA.end(), [&](const InvoiceNotice& n) { return n.kind == kind; });
    };
    // The notices may arrive after the books have changed. The wait is for at least one of each
    // kind; the two checks after it then make sure that there is exactly one.
    EXPECT_TRUE(waitUntil([&] { return noticed(InvoiceNoticeKind::paid) && noticed(InvoiceNoticeKind::declined); },
                          std::chrono::seconds(30)));
    ASSERT_EQ(noticed(InvoiceNoticeKind::paid), 1);
    ASSERT_EQ(noticed(InvoiceNoticeKind::declined), 1);
    for (const auto& n : noticesA) {
        EXPECT_EQ(n.party, QStringLiteral("Beatrice")) << "the address book's name of the pairing";
        // The kind decides which amount is expected: 120'000'000 for the paid request and
        // 50'000'000 for the declined one.
        EXPECT_EQ(n.amount, n.kind == InvoiceNoticeKind::paid ? asked : 50'000'000);
    }
    EXPECT_TRUE(std::none_of(noticesB.begin(), noticesB.end(), [](const InvoiceNotice& n) {
        return n.kind == InvoiceNoticeKind::paid || n.kind == InvoiceNoticeKind::declined;
    }));

    // The wallets' histories keep both invoices: the issuer's states, the payer's answer.
    auto historyOf = [&](const char* folder) {
        const QString dir = core::WalletRegistry::firstWalletDir(
            data->path() + QLatin1Char('/') + QLatin1String(folder), core::WalletChain::mainnet);
        return nlohmann::json::parse(readText(dir + QStringLiteral("/qvk_meta.json")).toStdString(), nullptr, false);
    };
    auto issuedBook = historyOf("invoice-issuer");
    ASSERT_TRUE(issuedBook.is_object());
    // The two sides use words of their own for one payment: the issuer's entry says "paid", and
    // the payer's says "posted" because the issuer has told it so.
    EXPECT_EQ(issuedBook["issued_invoices"][request->id.toStdString()]["state"], "paid");
    EXPECT_EQ(issuedBook["issued_invoices"][second->id.toStdString()]["state"], "declined");
    auto paidBook = historyOf("invoice-payer");
    ASSERT_TRUE(paidBook.is_object());
    EXPECT_EQ(paidBook["paid_invoices"][request->id.toStdString()]["status"], "posted")
        << "the issuer said it posted it";
    // A declined invoice has no entry among the paid ones, since no payment was made for it.
    EXPECT_FALSE(paidBook["paid_invoices"].contains(second->id.toStdString()));

    ASSERT_TRUE(wait(issuer->lock()));
    ASSERT_TRUE(wait(payer->lock()));
    EXPECT_FALSE(issuer->invoicing().pairingService()) << "no pairing service without an open wallet";
}

// B pays A's invoice while the relay does not answer: the payment is signed
// but its answer stays in B's outbox, and B's answer, book and history say
// it was not delivered. Once the relay answers again the retry delivers it,
// A posts the payment, and B keeps the kernel A's notice named.
TEST_F(Facades, AnInvoiceAnswerTheRelayDoesNotTakeIsNotDeliveredUntilItsRetry) {
    ASSERT_TRUE(mine(1));
    PairedOnRelay p;
    ASSERT_NO_FATAL_FAILURE(openOnRelay(p, QStringLiteral("undelivered")));
    ASSERT_NO_FATAL_FAILURE(pairOnRelay(p, true));
    const std::int64_t asked = 40'000'000;
    auto request = wait(p.issuer->invoicing().requestPayment({p.atA, QString(), asked, QString()}));
    ASSERT_TRUE(request) << why(request);
    ASSERT_TRUE(wait(p.payer->invoicing().checkInvoices()));
    ASSERT_TRUE(invoiceOf(*p.payer, request->id)) << "the payer's book shows the invoice";
    // Reads the payer's entry for this invoice from the file on each call, so it shows every step
    // as it is stored. If the file or the entry is missing the result is an empty object, and
    // value() then gives its default.
    const auto paidRecord = [&] {
        const QString dir = core::WalletRegistry::firstWalletDir(data->path() + QStringLiteral("/undelivered-payer"),
                                                                 core::WalletChain::mainnet);
        auto meta =
            nlohmann::json::parse(readText(dir + QStringLiteral("/qvk_meta.json")).toStdString(), nullptr, false);
        const auto key = request->id.toStdString();
        return meta.is_object() && meta["paid_invoices"].contains(key) ? meta["paid_invoices"][key]
                                                                       : nlohmann::json::object();
    };

    // The relay goes down after the payer has the invoice and before it is paid. The payment can
    // be signed without the relay, and only the delivery of the answer fails.
    p.relay.stop();
    auto paid = wait(p.payer->invoicing().payInvoice(request->id, asked, kPassword));
    ASSERT_TRUE(paid) << why(paid);
    // The call succeeds, because the payment exists and its coins are locked. A failure here would
    // lead the user to pay again; the state tells that the answer is still to be delivered.
    EXPECT_EQ(paid->state, PayState::notDelivered) << "signed, not delivered";
    auto shown = invoiceOf(*p.payer, request->id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->state, PayState::notDelivered);
    EXPECT_EQ(paidRecord().value("status", ""), "replyFailed");

    p.relay.start();
    // The retry sends the stored answer once more. It asks for no password, since nothing new is
    // signed.
    auto again = wait(p.payer->invoicing().retryInvoiceReply(request->id));
    ASSERT_TRUE(again) << why(again);
    EXPECT_EQ(again->state, PayState::delivered);
    // The stored status goes through three steps in this test: "replyFailed" while the relay is
    // down, "replied" after the retry, and "posted" when the issuer's notice has come.
    EXPECT_EQ(paidRecord().value("status", ""), "replied");
    EXPECT_TRUE(waitUntil(
        [&] {
            auto c = wait(p.issuer->invoicing().checkInvoices());
            auto r = c ? c->request(request->id) : std::nullopt;
            return r && r->state != RequestState::waiting;
        },
        std::chrono::seconds(60)))
        << "the issuer finalizes the answer the retry delivered\n"
        << p.relay.log().toStdString();
    // The issuer's posted notice reaches the payer's mailbox: the record keeps its kernel.
    EXPECT_TRUE(waitUntil(
        [&] {
            wait(p.payer->invoicing().checkInvoices());
            return paidRecord().value("status", "") == "posted";
        },
        std::chrono::seconds(60)))
        << p.relay.log().toStdString();
    // The kernel excess is 33 bytes written as hex, which makes 66 characters. The payer keeps it
    // as the mark by which the payment can be found on the chain.
    const std::string kernel = paidRecord().value("kernel_excess", "");
    EXPECT_EQ(kernel.size(), 66u) << "the kernel excess of the posted payment";
    auto posted = invoiceOf(*p.payer, request->id);
    ASSERT_TRUE(posted);
    ASSERT_TRUE(posted->kernelExcess);
    EXPECT_EQ(posted->kernelExcess->toStdString(), kernel);
    ASSERT_TRUE(wait(p.issuer->lock()));
    ASSERT_TRUE(wait(p.payer->lock()));
}

// A request to a paired contact is withdrawn only when the contact can be
// told: offline, or with relay payments off, the withdrawal is refused and
// the request still waits; back online it is withdrawn.
TEST_F(Facades, ARequestToAContactIsWithdrawnOnlyWhileTheRelayCanTellIt) {
    PairedOnRelay p;
    ASSERT_NO_FATAL_FAILURE(openOnRelay(p, QStringLiteral("withdraw-gate")));
    ASSERT_NO_FATAL_FAILURE(pairOnRelay(p, true));
    auto request = wait(p.issuer->invoicing().requestPayment({p.atA, QString(), 20'000'000, QString()}));
    ASSERT_TRUE(request) << why(request);
    const auto& en = AppLocalizations::english();
    // The current payment settings are copied, and the second case changes just the relay entry of
    // its copy. The same copy is used to put the settings back.
    const auto prefs = net::NetGate::payments();
    auto relayOff = prefs;
    relayOff.murabox = false;
    // Each case sets one obstacle and names the text expected for it. The two obstacles are told
    // differently: one as being offline, the other with the operation that was blocked.
    struct Case {
        const char* name;
        std::function<void()> set;
        QString says;
    };
    const Case cases[] = {
        {"offline", [] { net::NetGate::set(net::NetworkMode::offline); }, en.deskShellOffline()},
        {"relay payments off", [&] { net::NetGate::setPayments(relayOff); },
         en.deskErrNotAcceptedDetail(QStringLiteral("NetBlocked(murabox off): withdraw invoice"))},
    };
    for (const auto& c : cases) {
        c.set();
        auto refused = wait(p.issuer->invoicing().withdrawRequest(request->id));
        // The gates are set back right after the call and before the first check. An ASSERT that
        // fails below would otherwise leave the process offline for the tests that follow.
        net::NetGate::set(net::NetworkMode::standard);
        net::NetGate::setPayments(prefs);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().text(en), c.says) << c.name;
        // The request still waits on the issuer's side. Had it been marked as withdrawn while the
        // contact was not told, the contact could go on and pay it.
        auto still = requestOf(*p.issuer, request->id);
        ASSERT_TRUE(still) << c.name;
        EXPECT_EQ(still->state, RequestState::waiting) << c.name;
    }
    auto withdrawn = wait(p.issuer->invoicing().withdrawRequest(request->id));
    ASSERT_TRUE(withdrawn) << why(withdrawn);
    auto ended = requestOf(*p.issuer, request->id);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, RequestState::withdrawn);
    ASSERT_TRUE(wait(p.issuer->lock()));
    ASSERT_TRUE(wait(p.payer->lock()));
}

// One wallet in two installations on one relay: the first pays a third
// wallet through the relay while only the second listens there, so the
// third's answer reaches the second. The second is told once that the
// answer of a payment it did not send came; the answer stays on the relay,
// and the first, listening once the second stopped, finishes its payment.
TEST_F(Facades, ASendsAnswerMeantForTheOtherInstallationIsToldThereOnce) {
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    // The first two facades hold the same wallet in different folders. They share the relay
    // address, since that follows from the phrase, but neither knows what the other has sent.
    auto first = facadeIn(data->path() + QStringLiteral("/twice-first"));
    auto second = facadeIn(data->path() + QStringLiteral("/twice-second"));
    auto payee = facadeIn(data->path() + QStringLiteral("/twice-payee"));
    ASSERT_TRUE(wait(first->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(second->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    for (auto* w : {first.get(), second.get(), payee.get()}) ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // The first wallet uses the relay but does not listen there yet. If it did, it could take the
    // answer itself and the second one would have nothing to report.
    auto moved = wait(first->receiving().useMurabox(relayAt));
    ASSERT_TRUE(moved) << why(moved);
    synced(*first);
    ASSERT_NO_FATAL_FAILURE(listenAtRelay(*second, relayAt, relay));
    ASSERT_NO_FATAL_FAILURE(listenAtRelay(*payee, relayAt, relay));
    std::vector<InvoiceNotice> atFirst, atSecond;
    QObject::connect(first.get(), &KorvoDeskWallet::invoiceNotice,
                     [&](const InvoiceNotice& n) { atFirst.push_back(n); });
    QObject::connect(second.get(), &KorvoDeskWallet::invoiceNotice,
                     [&](const InvoiceNotice& n) { atSecond.push_back(n); });
    // Counts one kind of notice only. Other notices may arrive at either installation and have no
    // bearing on this test.
    const auto told = [](const std::vector<InvoiceNotice>& list) {
        return std::count_if(list.begin(), list.end(),
                             [](const InvoiceNotice& n) { return n.kind == InvoiceNoticeKind::unknownAnswer; });
    };

    auto address = wait(payee->receiving().muraboxAddress());
    ASSERT_TRUE(address) << why(address);
    SendRequest request;
    request.method = TxMethod::murabox;
    request.amount = 110'000'000;
    request.address = *address;
    auto sent = wait(first->send(request));
    ASSERT_TRUE(sent) << sendText(sent);
    const auto* done = std::get_if<SendDone>(&*sent);
    ASSERT_NE(done, nullptr) << sendText(sent);
    const QString slate = done->tx.slateId;
    EXPECT_TRUE(waitUntil([&] { return told(atSecond) > 0; }, std::chrono::seconds(90)))
        << "the second installation's listener hears of the answer it cannot use\n"
        << relay.log().toStdString();
    // The second one stops listening before its notices are counted, so the number can no longer
    // change. It also clears the way for the first one.
    auto off = wait(second->receiving().setMuraboxListening(false));
    ASSERT_TRUE(off) << why(off);
    EXPECT_EQ(told(atSecond), 1) << "told once";
    // The answer has been on the relay all the while, although the second installation has seen
    // it. If it had been taken off the relay there, the payment could not be finished any more.
    ASSERT_NO_FATAL_FAILURE(listenAtRelay(*first, relayAt, relay));
    EXPECT_TRUE(waitUntil(
        [&] {
            auto row = rowOf(*first, slate);
            return row && row->state != TxState::waitingRecipient;
        },
        std::chrono::seconds(90)))
        << "the first installation finishes its payment with the answer kept for it\n"
        << relay.log().toStdString();
    // For the first installation the answer belongs to a payment of its own, so it must not be
    // reported as unknown.
    EXPECT_EQ(told(atFirst), 0);
    for (auto* w : {first.get(), second.get(), payee.get()}) ASSERT_TRUE(wait(w->lock()));
}

// B paired with A without allowing A's invoices: A's request never waits in
// B's book; B is told the invoice was declined, and A's request reads declined.
TEST_F(Facades, AnInvoiceBeforeInvoicesAreAllowedIsToldOnBothSides) {
    PairedOnRelay p;
    ASSERT_NO_FATAL_FAILURE(openOnRelay(p, QStringLiteral("refused")));
    auto& issuer = p.issuer;
    auto& payer = p.payer;
    auto& pb = p.pb;
    auto& relay = p.relay;
    std::vector<core::PairingEvent> eventsB;
    QObject::connect(pb.get(), &core::KorvoPairing::pairingEvent,
                     [&](const core::PairingEvent& e) { eventsB.push_back(e); });
    // The false is the permission for invoices. Everything else is as in the test where the
    // invoice is paid, so the refusal can only come from this.
    ASSERT_NO_FATAL_FAILURE(pairOnRelay(p, false));

    auto request = wait(issuer->invoicing().requestPayment({p.atA, QString(), 30'000'000, QString()}));
    ASSERT_TRUE(request) << why(request);
    // The issuer cannot know of the missing permission, so the request is accepted and waits. The
    // refusal comes back later through the relay.
    EXPECT_EQ(request->state, RequestState::waiting);
    const auto refused = [&] {
        return std::count_if(eventsB.begin(), eventsB.end(), [](const core::PairingEvent& e) {
            return e.kind == core::PairingEventKind::invoiceRefused;
        });
    };
    // The payer's collect does two things here: it refuses the invoice that it finds and reports
    // the refusal as an event. The issuer learns of it at its own next check.
    EXPECT_TRUE(waitUntil(
        [&] {
            wait(pb->collect());
            return refused() > 0;
        },
        std::chrono::seconds(60)))
        << relay.log().toStdString();
    ASSERT_EQ(refused(), 1);
    const auto told = std::find_if(eventsB.begin(), eventsB.end(), [](const core::PairingEvent& e) {
        return e.kind == core::PairingEventKind::invoiceRefused;
    });
    // The event names the pairing by the payer's id, the issuer by the name from the invite, and
    // the request by the issuer's reference. With these the window can tell which invoice was
    // refused.
    EXPECT_EQ(told->pairingId, p.atB);
    EXPECT_EQ(told->name, QStringLiteral("Ann"));
    EXPECT_EQ(told->reference, std::optional<QString>(request->id));
    ASSERT_TRUE(told->amount);
    EXPECT_EQ(static_cast<std::int64_t>(*told->amount), 30'000'000);
    auto book = wait(payer->invoicing().checkInvoices());
    ASSERT_TRUE(book) << why(book);
    EXPECT_FALSE(book->invoice(request->id)) << "nothing waits in the payer's book";

    // The issuer's book ends in the same state as for an invoice that was declined by hand. The
    // request does not tell whether a person or a setting said no.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto c = wait(issuer->invoicing().checkInvoices());
            auto r = c ? c->request(request->id) : std::nullopt;
            return r && r->state == RequestState::declined;
        },
        std::chrono::seconds(60)))
        << "the issuer's book shows the decline\n"
        << relay.log().toStdString();
}

// B's Murabox server stops answering: every collect names it again, but B is
// told once while it stays down. An invoice A sends once the server answers
// again is told after every event before it, so the count is final then.
TEST_F(Facades, AMuraboxServerThatStaysDownIsToldOnce) {
    PairedOnRelay p;
    ASSERT_NO_FATAL_FAILURE(openOnRelay(p, QStringLiteral("down-once")));
    ASSERT_NO_FATAL_FAILURE(pairOnRelay(p, false));
    // Connected after the pairing is done, so events of the pairing itself are not in the list.
    std::vector<core::PairingEvent> eventsB;
    QObject::connect(p.pb.get(), &core::KorvoPairing::pairingEvent,
                     [&](const core::PairingEvent& e) { eventsB.push_back(e); });
    const auto told = [&](core::PairingEventKind kind) {
        return std::count_if(eventsB.begin(), eventsB.end(),
                             [&](const core::PairingEvent& e) { return e.kind == kind; });
    };
    p.relay.stop();
    // Three collects while the relay is down. Each of them succeeds as a call; the relay that does
    // not answer is reported as an event and not as an error.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wait(p.pb->collectOrFail(core::PairingCollectTrigger::foreground)));
    p.relay.start();
    auto request = wait(p.issuer->invoicing().requestPayment({p.atA, QString(), 30'000'000, QString()}));
    ASSERT_TRUE(request) << why(request);
    EXPECT_TRUE(waitUntil(
        [&] {
            wait(p.pb->collect());
            return told(core::PairingEventKind::invoiceRefused) > 0;
        },
        std::chrono::seconds(60)))
        << p.relay.log().toStdString();
    // Counted at the end, when the refused invoice has been reported. Events come in order, so a
    // second report of the relay would already be in the list.
    EXPECT_EQ(told(core::PairingEventKind::homeRelayUnreachable), 1);
    ASSERT_TRUE(wait(p.issuer->lock()));
    ASSERT_TRUE(wait(p.payer->lock()));
}

// Two facades pair in person (each scans the other's card) and compare the
// words. A says they match first: A waits for B. Then either B says they
// match too, and both are verified (B at once, A when it collects B's
// answer), or B says they do not match: the pairing is gone on both, A is
// told that it may have been changed on the way, and A's "they match"
// afterwards saves nothing.
TEST_F(Facades, InPersonTheWordsVerifyOnlyWhenBothMatchAndAMismatchEndsBoth) {
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    using net::NetGate;
    // The old value is taken when the struct is made, which has to be before the next statement
    // switches the gate on.
    struct Restore {
        bool pairing{NetGate::pairingOn};
        ~Restore() { NetGate::pairingOn = pairing; }
    } restore;
    NetGate::pairingOn = true;

    for (const bool bMatches : {true, false}) {
        SCOPED_TRACE(bMatches ? "B matches too" : "B does not match");
        // Each round gets folders of its own through this tag. A pairing left over from the first
        // round would otherwise be met in the second.
        const QString tag = bMatches ? QStringLiteral("match") : QStringLiteral("mismatch");
        auto ann = facadeIn(data->path() + QStringLiteral("/in-person-ann-") + tag);
        auto bea = facadeIn(data->path() + QStringLiteral("/in-person-bea-") + tag);
        for (auto* w : {ann.get(), bea.get()}) {
            ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Wallet"), kPassword)));
            ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
            ASSERT_NO_FATAL_FAILURE(listenAtRelay(*w, relayAt, relay));
        }
        auto pa = ann->invoicing().pairingService();
        auto pb = bea->invoicing().pairingService();
        ASSERT_TRUE(pa && pb);
        std::vector<core::PairingEvent> eventsA;
        QObject::connect(pa.get(), &core::KorvoPairing::pairingEvent,
                         [&](const core::PairingEvent& e) { eventsA.push_back(e); });
        auto cardA = wait(pa->showCard(QStringLiteral("Ann")));
        auto cardB = wait(pb->showCard(QStringLiteral("Bea")));
        ASSERT_TRUE(cardA && cardB);
        // Each side scans the other's card and names its own, which it has shown before. The two
        // calls are independent, and no relay is needed to reach the same words.
        auto atA = wait(pa->scanCard(cardA->id, cardB->card));
        auto atB = wait(pb->scanCard(cardB->id, cardA->card));
        ASSERT_TRUE(atA) << atA.error().text().toStdString();
        ASSERT_TRUE(atB) << atB.error().text().toStdString();
        // Both sides work the words out from the two cards. They are equal here because nobody has
        // changed a card on the way; if a card were replaced, the words would differ.
        ASSERT_EQ(atA->sas, atB->sas);

        auto first = wait(pa->checkWords(atA->id, core::PairingCheck::match));
        ASSERT_TRUE(first && *first) << (first ? "" : first.error().text().toStdString());
        // A's own yes is not enough: the pairing stays `paired` until B's answer is known. The
        // state `verified` therefore means that both people have looked.
        EXPECT_EQ((*first)->state, core::PairingState::paired) << "A waits for B's answer";

        if (bMatches) {
            auto second = wait(pb->checkWords(atB->id, core::PairingCheck::match));
            ASSERT_TRUE(second && *second) << (second ? "" : second.error().text().toStdString());
            EXPECT_EQ((*second)->state, core::PairingState::verified) << "A's answer was waiting for B";
            const bool verified = waitUntil(
                [&] {
                    wait(pa->collect());
                    auto r = wait(pa->pairing(atA->id));
                    return r && *r && (*r)->state == core::PairingState::verified;
                },
                std::chrono::seconds(60));
            EXPECT_TRUE(verified) << "A hears B's match\n" << relay.log().toStdString();
            // The rest of the loop's body is the mismatch. The round with two matches ends here.
            continue;
        }
        // A mismatch is a valid answer: the call succeeds and holds no record, because the pairing
        // has been dropped. This is the case that the two-layer checks elsewhere guard against.
        auto refused = wait(pb->checkWords(atB->id, core::PairingCheck::mismatch));
        ASSERT_TRUE(refused) << refused.error().text().toStdString();
        EXPECT_FALSE(*refused) << "the mismatch drops the pairing on B";
        EXPECT_FALSE(*wait(pb->pairing(atB->id)));
        // A is told the words did not match, not that the invite was used.
        const auto toldA = [&] {
            return std::any_of(eventsA.begin(), eventsA.end(), [&](const core::PairingEvent& e) {
                // Kind, pairing and reason all have to fit. A failure with another reason would
                // tell the user something harmless, while this one says that the exchange may have
                // been changed.
                return e.kind == core::PairingEventKind::failed && e.pairingId == atA->id &&
                       e.failure == core::PairingFailure::changedOnTheWay;
            });
        };
        const bool told = waitUntil(
            [&] {
                wait(pa->collect());
                auto r = wait(pa->pairing(atA->id));
                // Two conditions are needed: the pairing is gone and the event has come. With one
                // of them alone the user would see a contact vanish without a word, or be warned
                // of one that is still listed.
                return r && !*r && toldA();
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(told) << "A hears of B's mismatch\n" << relay.log().toStdString();
        // A had already said that the words match, and says so again after the pairing has gone.
        // The late yes must not bring anything back.
        auto matched = wait(pa->checkWords(atA->id, core::PairingCheck::match));
        EXPECT_FALSE(matched) << "nothing is left to verify";
        EXPECT_FALSE(*wait(pa->pairing(atA->id))) << "nothing of the pairing is kept on A";
    }
}

// A pays its paired contact B: the payment goes sealed to a mailbox of the
// pairing at the relay, never to B's public address, B's wallet answers
// through the pairing and A posts it; the row carries the pairing. A send to
// a pairing the wallet does not have is refused in the core's words and
// leaves nothing in Activity.
TEST_F(Facades, APaymentToAPairedContactTravelsThroughItsMailbox) {
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    using net::NetGate;
    struct Restore {
        bool pairing{NetGate::pairingOn};
        ~Restore() { NetGate::pairingOn = pairing; }
    } restore;
    NetGate::pairingOn = true;

    auto payer = facadeIn(data->path() + QStringLiteral("/mailbox-payer"));
    auto payee = facadeIn(data->path() + QStringLiteral("/mailbox-payee"));
    ASSERT_TRUE(wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    for (auto* w : {payer.get(), payee.get()}) {
        auto moved = wait(w->receiving().useMurabox(relayAt));
        ASSERT_TRUE(moved) << why(moved);
        synced(*w);
    }
    auto pa = payer->invoicing().pairingService();
    auto pb = payee->invoicing().pairingService();
    ASSERT_TRUE(pa && pb);
    pa->setConnectionServers(QStringList{relayAt});
    pb->setConnectionServers(QStringList{relayAt});
    auto invite = wait(pa->makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("Ann")));
    ASSERT_TRUE(invite) << invite.error().text().toStdString();
    auto accepted = wait(pb->acceptInvite(true, false, std::nullopt, QStringLiteral("Bea"), *invite->inviteLink));
    ASSERT_TRUE(accepted) << accepted.error().text().toStdString();
    wait(pa->collect());
    wait(pb->collect());
    const QString atA = invite->id;
    auto checkedA = wait(pa->checkWords(atA, core::PairingCheck::match));
    auto checkedB = wait(pb->checkWords(accepted->id, core::PairingCheck::match));
    ASSERT_TRUE(checkedA && *checkedA) << (checkedA ? "" : checkedA.error().text().toStdString());
    ASSERT_TRUE(checkedB && *checkedB) << (checkedB ? "" : checkedB.error().text().toStdString());
    // The payer's book knows the payee by the pairing alone: no address of any kind.
    Contact bea;
    bea.name = QStringLiteral("Beatrice");
    auto saved = wait(payer->contactBook().saveContact(bea));
    ASSERT_TRUE(saved) << why(saved);
    ASSERT_TRUE(wait(pa->attach(atA, *saved)));
    auto minConf = wait(payer->settings().minimumConfirmations());
    ASSERT_TRUE(minConf) << why(minConf);

    // A pairing the wallet does not have: the core's refusal, nothing stored.
    const auto rowsBefore = wait(payer->transactions());
    ASSERT_TRUE(rowsBefore) << why(rowsBefore);
    SendRequest unknown;
    unknown.method = TxMethod::murabox;
    unknown.amount = 10'000'000;
    // An id of the right length that belongs to no pairing. The refusal is therefore about the
    // missing contact and not about the form of the id.
    unknown.pairingId = QString(32, QLatin1Char('7'));
    auto refused = wait(payer->send(unknown));
    ASSERT_FALSE(refused) << "no such pairing";
    EXPECT_EQ(refused.error().kind, DeskErrorKind::sendFailed) << "not in Activity";
    EXPECT_EQ(refused.error().logText(), QStringLiteral("Not accepted: no such contact")) << "the core's words";
    const auto rowsAfter = wait(payer->transactions());
    ASSERT_TRUE(rowsAfter) << why(rowsAfter);
    EXPECT_EQ(rowsAfter->size(), rowsBefore->size()) << "the refused send left no payment behind";

    auto publicB = wait(payee->receiving().muraboxAddress());
    ASSERT_TRUE(publicB) << why(publicB);
    const QJsonObject postsBefore = relay.postsTo(*publicB);
    ASSERT_TRUE(postsBefore.contains(QStringLiteral("posts"))) << "the relay stand-in tells what it took";
    const std::int64_t amount = 210'000'000;
    SendRequest request;
    request.method = TxMethod::murabox;
    request.amount = amount;
    // The request names the pairing and gives no address. Where the payment goes is then worked
    // out from the pairing.
    request.pairingId = atA;
    request.message = QStringLiteral("through the mailbox");
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sendText(sent);
    const auto* done = std::get_if<SendDone>(&*sent);
    ASSERT_NE(done, nullptr) << sendText(sent);
    EXPECT_EQ(done->tx.pairingId, atA) << "the row is the pairing's";
    EXPECT_EQ(done->tx.amount, amount);
    EXPECT_EQ(done->tx.method, TxMethod::murabox);
    const QString slate = done->tx.slateId;
    ASSERT_FALSE(slate.isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            // The payee collects first and answers, then the payer collects that answer. In the
            // other order the payer would see it one round later.
            wait(pb->collect());
            wait(pa->collect());
            auto row = rowOf(*payer, slate);
            return row && row->state != TxState::waitingRecipient;
        },
        std::chrono::seconds(90)))
        << "the payee answers through the pairing and the payer posts it\n"
        << relay.log().toStdString();
    const QJsonObject postsAfter = relay.postsTo(*publicB);
    EXPECT_EQ(postsAfter.value(QStringLiteral("posts")).toInteger(),
              postsBefore.value(QStringLiteral("posts")).toInteger())
        << "nothing went to the payee's public address";
    // At least two more posts in all: the payment and the answer to it. There may be more, as the
    // wallets can exchange notices; none of them went to the public address, as the check above
    // shows.
    EXPECT_GE(postsAfter.value(QStringLiteral("all")).toInteger(),
              postsBefore.value(QStringLiteral("all")).toInteger() + 2)
        << "the payment and its answer went through the pairing's mailboxes";

    ASSERT_TRUE(mine(static_cast<int>(*minConf)));
    synced(*payer);
    synced(*payee);
    auto paid = rowOf(*payer, slate);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->state, TxState::confirmed);
    EXPECT_EQ(paid->direction, TxDirection::sent);
    EXPECT_EQ(paid->pairingId, atA);
    // The row has no address by which a contact could be found. The name comes from the pairing,
    // which has the contact attached to it.
    EXPECT_EQ(paid->contactName, QStringLiteral("Beatrice")) << "named by the book's contact of the pairing";
    EXPECT_GT(paid->fee, 0);
    auto got = rowOf(*payee, slate);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state, TxState::confirmed);
    EXPECT_EQ(got->direction, TxDirection::received);
    EXPECT_EQ(got->message, QStringLiteral("through the mailbox"));
    auto received = wait(payee->balance());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->spendable, amount) << "exact to the atomic unit";
    EXPECT_EQ(received->total(), amount);
    ASSERT_TRUE(wait(payer->lock()));
    ASSERT_TRUE(wait(payee->lock()));
}

namespace {

/// The shipped configuration with a donation address (none for empty).
QString configWithDonation(const QString& address) {
    // Starts from the shipped file and changes one line in it. The search is for the exact text of
    // that line; if the shipped file wrote it differently, the text would come back unchanged.
    QString text = asset("app-config.toml");
    text.replace(QStringLiteral("donation = \"\""), QStringLiteral("donation = \"%1\"").arg(address));
    return text;
}

// EXPECT and an empty list are used because a function with a return value cannot contain an
// ASSERT. The callers check the size before they look at a contact.
std::vector<Contact> contactsOf(KorvoDeskWallet& w) {
    auto book = wait(w.contactBook().contacts());
    EXPECT_TRUE(book) << why(book);
    return book ? *book : std::vector<Contact>{};
}

}  // namespace

TEST_F(Facades, TheDonationContactComesOnceFollowsTheSettingsUntilTouchedAndStaysDeleted) {
    // The configuration is shared by the whole process. The destructor brings the shipped one
    // back, also when an ASSERT ends the test early.
    struct Restore {
        ~Restore() { useConfig(asset("app-config.toml")); }
    } restore;
    const QString a = QStringLiteral("es1111111111111111111111111111111111AAAA@relay.example"),
                  b = QStringLiteral("es1111111111111111111111111111111111BBBB@relay.example");
    auto w = facadeIn(data->path() + QStringLiteral("/seeds-donation"));
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Seeds"), kPassword)));
    // The configuration is changed before the wallet is locked and opened again, because the
    // built-in contact is brought up to date when a wallet opens. A change in an open wallet would
    // not be seen by this test.
    auto reopen = [&](const QString& donation) {
        useConfig(configWithDonation(donation));
        ASSERT_TRUE(wait(w->lock()));
        ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    };

    reopen(a);
    auto book = contactsOf(*w);
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.front().name, QStringLiteral("Tessel"));
    EXPECT_EQ(book.front().murabox, a);
    EXPECT_EQ(book.front().note, QStringLiteral("Donations support development of this wallet."));
    // The id is kept to show later that the contact was changed in place. A contact that was
    // removed and added again would have a new id.
    const QString seedId = book.front().id;
    reopen(a);
    ASSERT_EQ(contactsOf(*w).size(), 1u) << "a second open adds no second one";

    // Untouched, it follows a new address; once the user renamed it, it stays as it is.
    reopen(b);
    book = contactsOf(*w);
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.front().id, seedId);
    EXPECT_EQ(book.front().murabox, b);
    Contact::Fields fields;
    fields.murabox = b;
    fields.note = book.front().note;
    // Saved under the same id, so this is an edit. Only the name differs, and that is enough to
    // make the contact the user's own: the address is no longer followed.
    ASSERT_TRUE(wait(w->contactBook().saveContact(Contact::make(seedId, QStringLiteral("Dev fund"), fields))));
    reopen(a);
    book = contactsOf(*w);
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.front().name, QStringLiteral("Dev fund"));
    EXPECT_EQ(book.front().murabox, b);

    // Deleted, it never comes back.
    ASSERT_TRUE(wait(w->contactBook().deleteContact(seedId)));
    // Tried with the old address and then with the new one. A deletion is remembered for the
    // contact as such, so a changed address is no reason to add it again.
    reopen(a);
    EXPECT_TRUE(contactsOf(*w).empty());
    reopen(b);
    EXPECT_TRUE(contactsOf(*w).empty());

    // A wallet that already holds a contact with the address takes it as the seed's.
    auto other = facadeIn(data->path() + QStringLiteral("/seeds-known"));
    useConfig(configWithDonation(QString()));
    ASSERT_TRUE(wait(other->createWallet(QStringLiteral("Known"), kPassword)));
    ASSERT_TRUE(*wait(other->unlock(kPassword, false)));
    EXPECT_TRUE(contactsOf(*other).empty()) << "no donation address, no seed contact";
    Contact::Fields mine;
    mine.murabox = a;
    // The user has saved this address under another name, before the app had any reason to add it.
    // The app has to find it by the address and must not add a second contact.
    ASSERT_TRUE(wait(other->contactBook().saveContact(Contact::make(QString(), QStringLiteral("Mine"), mine))));
    // Two openings: the first has to recognise the contact, the second to remember that it did. An
    // app that forgot would add its own contact the second time.
    for (int open = 0; open < 2; ++open) {
        useConfig(configWithDonation(a));
        ASSERT_TRUE(wait(other->lock()));
        ASSERT_TRUE(*wait(other->unlock(kPassword, false)));
        book = contactsOf(*other);
        ASSERT_EQ(book.size(), 1u) << "open " << open;
        EXPECT_EQ(book.front().name, QStringLiteral("Mine"));
    }
}

TEST_F(Facades, TheBuiltInNodeBecomesTheWalletsNodeUntilAnotherNodeIsChosen) {
    QTemporaryDir root;
    // The node is declared before the facade and so outlives it. The facade reaches it through a
    // function that holds a reference, so this order must be kept.
    node::BuiltInNode builtIn(QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    const auto ports = freePorts<2>();
    const int api = ports[0], p2p = ports[1];
    // The choice of ports is replaced by two that were free a moment ago. The fixed default ports
    // could be in use on the machine that runs the test.
    builtIn.ports = [api, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{api, p2p};
    };
    // The check of free space is real elsewhere; this machine's disk may be small.
    builtIn.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/built-in");
    KorvoDeskWallet w(DeskWalletInputs{test::serviceIn(folder, secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Local"), kPassword)));
    ASSERT_TRUE(*wait(w.unlock(kPassword, false)));

    // The wallet moves to the node that runs on this computer: the node is started, attached, and
    // its address on the chosen port becomes the wallet's node.
    auto used = wait(w.nodes().useBuiltInNode(true));
    ASSERT_TRUE(used) << why(used);
    EXPECT_TRUE(builtIn.attached());
    auto status = wait(w.nodes().status());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->node.url, QStringLiteral("http://127.0.0.1:%1").arg(api));
    // The choice is kept as the text "true" or "false" under a key that ends in the network's
    // name, so it belongs to the computer and not to one wallet.
    auto chosen = wait(secrets->read(QStringLiteral("node.builtin.mainnet")));
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ(**chosen, QStringLiteral("true"));

    // While it is the wallet's node the failover watch moves nothing.
    const qint64 opens = w.sessionRevision();
    ASSERT_TRUE(wait(w.nodes().useNodeForSession(nodeUrl())));
    // The call succeeds but the wallet is not opened anew: the revision has not moved. A node that
    // was chosen by the user is not replaced by a change that is meant for the session only.
    EXPECT_EQ(w.sessionRevision(), opens);

    // Another node chosen: the wallet moves, the choice is stored and the built-in node stops.
    ASSERT_TRUE(wait(w.nodes().useNode(nodeUrl())));
    status = wait(w.nodes().status());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->node.url, nodeUrl());
    // The stored choice has to change together with the move. If it stayed "true", the next start
    // would go back to the built-in node against the user's wish.
    chosen = wait(secrets->read(QStringLiteral("node.builtin.mainnet")));
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ(**chosen, QStringLiteral("false"));
    EXPECT_FALSE(builtIn.attached());
    EXPECT_EQ(builtIn.state().kind, node::NodeStatusKind::stopped);

    // Offline, it is not started at all.
    net::NetGate::set(net::NetworkMode::offline);
    auto offline = wait(w.nodes().useBuiltInNode(true));
    // The network mode is set back before the answer is looked at, so a failed check does not
    // leave the process offline.
    net::NetGate::set(net::NetworkMode::standard);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().logText(), facade::texts::offline);
    ASSERT_TRUE(wait(w.lock()));
    // The node has to be stopped before its folder is removed at the end of the test. It may
    // already be stopped; the call is made in any case and awaited.
    app_test::wait(builtIn.stop());
}

// An imported wallet whose older history waits is given it at the next sync,
// once: the wallet's record then names the import's outcome, a later sync
// asks nothing, and no clash waits for the user.
TEST_F(Facades, AnImportedWalletsOlderHistoryComesInAtTheNextSyncOnce) {
    const QString folder = data->path() + QStringLiteral("/older-history");
    auto secrets = std::make_shared<MemorySecretStore>();
    auto w = facadeIn(folder, secrets);
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Older"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    auto outs = wait(w->outputs());
    ASSERT_TRUE(outs) << why(outs);
    ASSERT_GE(outs->size(), 2u);

    // The older wallet's records of two of those outputs, received from one address.
    using korvo::store::testing::LegacyRow;
    // Rows in the form of the older wallet's database: "a" for an account, "t" for a payment, "o"
    // for an output. The account comes first, as the payments and outputs belong to it.
    std::vector<LegacyRow> rows{
        {"a", "a0",
         nlohmann::json{{"label", "Everyday"}, {"path", korvo::store::testing::key_hex(2, {0, 0, 0, 0})}}.dump()}};
    // Ids start at 1 and the list at 0, so payment 1 uses output 0 and payment 2 uses output 1.
    // Real outputs are taken because the import has to find them in the wallet.
    for (std::uint32_t id = 1; id <= 2; ++id) {
        const auto& o = (*outs)[id - 1];
        auto t = korvo::store::testing::wire_tx(0, id, "TxReceived", static_cast<std::uint64_t>(o.value), 0);
        t["confirmed"] = true;
        t["confirmation_ts"] = "2020-01-01T00:00:00Z";
        t["public_addr"] = "http://127.0.0.1:3415";
        rows.push_back({"t", "t" + std::to_string(id), t.dump()});
        auto out = korvo::store::testing::wire_output(0, static_cast<std::uint32_t>(o.height.value_or(0)),
                                                      static_cast<std::uint64_t>(o.value), "Unspent",
                                                      o.commitment.toStdString());
        out["height"] = o.height.value_or(0);
        // Ties the output to the payment with the same id. Through this link and the commitment
        // the details of the older record reach the right payment of the new wallet.
        out["tx_log_entry"] = id;
        rows.push_back({"o", "o" + std::to_string(id), out.dump()});
    }
    const QString older = folder + QStringLiteral("/older-wallet");
    korvo::store::testing::write_legacy_db(korvo::store::testing::legacy_db_path(older.toStdString()), rows);

    DeskStore store(secrets);
    const QString key = DeskStore::walletKey(QStringLiteral("mainnet"));  // the first wallet's record
    auto record = [&] {
        auto r = wait(store.readJson(key));
        return r && *r ? nlohmann::ordered_json((*r)->value) : nlohmann::ordered_json::object();
    };
    auto m = record();
    // This entry is what tells the facade that an older history waits. It is written by hand, in
    // the place where an import of a wallet folder would leave it.
    m["importedFrom"] = older.toStdString();
    ASSERT_TRUE(wait(store.writeJson(key, m)));

    // The import is not called by the test: the sync finds the entry and carries it out. The
    // outcome is then written into the same record.
    synced(*w);
    EXPECT_EQ(record()["historyImport"], "imported");
    EXPECT_TRUE(w->history().oldHistoryConflicts().empty());
    auto txs = wait(w->transactions());
    ASSERT_TRUE(txs) << why(txs);
    const auto fromOlder = std::count_if(txs->begin(), txs->end(), [](const Tx& t) {
        return t.counterparty == QStringLiteral("http://127.0.0.1:3415");
    });
    // Both payments have got the sender's address, which the chain does not hold. It can only have
    // come from the older records.
    EXPECT_EQ(fromOlder, 2);

    // Done once: with the record naming the outcome, a later sync imports nothing.
    auto again = record();
    // Another valid outcome is written over the first one. If the next sync imported again it
    // would write "imported" once more; a value left as it is shows that the record was respected.
    again["historyImport"] = "kept";
    ASSERT_TRUE(wait(store.writeJson(key, again)));
    synced(*w);
    EXPECT_EQ(record()["historyImport"], "kept");
    // No clash waits: putting the question aside changes nothing.
    EXPECT_TRUE(wait(w->history().resolveOldHistory(std::nullopt)));
    ASSERT_TRUE(wait(w->lock()));
}

namespace {

/// A socket holding `port` on every address of this computer, so a listener cannot bind it.
struct TakenPort {
    // The socket holds the port for as long as this struct lives. The port stays 0 if any of the
    // steps failed, and the test checks for that.
    int fd{-1};
    int port{0};
    TakenPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // The address is filled with no port, so the system picks a free one; getsockname then
        // tells which. The length is passed by pointer because the call writes to it.
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~TakenPort() { ::close(fd); }
};

/// Starts `task` and keeps its answer when it comes.
template <typename T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
    // The answer is shared by the caller and the callback, so it stays valid whichever of the two
    // is done first. It is empty until the task has finished, and the tests wait for it to be
    // filled.
    auto answer = std::make_shared<std::optional<T>>();
    std::move(task).then([answer](T r) { *answer = std::move(r); });
    return answer;
}

}  // namespace

// The HTTP listener's port is taken by another program: the start is reported
// (down, port in use, that port), and nothing else waits for it: a fee
// estimate and another listener start still answer at once.
TEST_F(Facades, AListenerWhosePortIsTakenIsReportedAndHoldsUpNothingElse) {
    auto secrets = std::make_shared<MemorySecretStore>();
    auto w = facadeIn(data->path() + QStringLiteral("/taken-port"), secrets);
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Taken"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    // The port is taken before the listener is started, and stays taken to the end of the test.
    TakenPort taken;
    ASSERT_NE(taken.port, 0);
    ASSERT_TRUE(
        wait(secrets->write(QStringLiteral("desk.settings"), QStringLiteral("{\"httpPort\": %1}").arg(taken.port))));
    auto read = wait(w->settings().settings());
    ASSERT_TRUE(read) << why(read);
    ASSERT_EQ(read->httpPort(), taken.port);

    // Asked while the start runs, and after it failed.
    auto listening = started(w->receiving().setHttpListening(true));
    auto during = started(w->estimateSend(100'000'000, std::nullopt));
    // The event loop runs inside this wait, and both tasks move on in it. 30 seconds is the limit
    // for both together.
    ASSERT_TRUE(waitUntil([&] { return listening->has_value() && during->has_value(); }, std::chrono::seconds(30)))
        << "the start and the estimate beside it both answer";
    EXPECT_TRUE(**listening) << "a start whose port is taken is no failure of the call: the status tells";
    EXPECT_TRUE(**during) << (**during ? std::string() : (**during).error().logText().toStdString());
    ASSERT_TRUE(waitUntil([&] { return httpHealthOf(*w) == ServiceHealth::down; }, std::chrono::seconds(30)));
    auto status = wait(w->nodes().status());
    ASSERT_TRUE(status);
    // The status names the reason and the port as well, so the window can say which port is taken
    // and not just that the listener is down.
    EXPECT_EQ(status->httpProblem, HttpProblem::portInUse);
    EXPECT_EQ(status->httpProblemPort, taken.port);
    auto after = started(w->estimateSend(100'000'000, std::nullopt));
    auto again = started(w->receiving().setHttpListening(true));
    // The relay listener is started too. It has nothing to do with the HTTP port and must not
    // suffer from its failure.
    auto relay = started(w->receiving().setMuraboxListening(true));
    ASSERT_TRUE(waitUntil([&] { return after->has_value() && again->has_value() && relay->has_value(); },
                          std::chrono::seconds(30)))
        << "after the failed start the estimate, a second start and the relay listener answer";
    ASSERT_TRUE(**after) << (**after).error().logText().toStdString();
    EXPECT_GT((**after)->fee, 0);
    EXPECT_TRUE(**again);
    ASSERT_TRUE(waitUntil([&] { return httpHealthOf(*w) == ServiceHealth::down; }, std::chrono::seconds(30)))
        << "the port is still taken";

    // The same through the desktop controller, as the send page turns link payments over HTTP on.
    std::shared_ptr<KorvoDeskWallet> shared(std::move(w));
    auto providers = std::make_shared<DeskProviders>();
    providers->api = facadePort(shared);
    // The controller gets a store over the same secrets, so it reads the same settings, with the
    // port that is taken.
    providers->store = std::make_shared<DeskStore>(secrets);
    DeskController controller(providers);
    auto turned = started(controller.setHttp(true));
    ASSERT_TRUE(waitUntil([&] { return turned->has_value(); }, std::chrono::seconds(30))) << "the switch answers";
    auto estimate = started(shared->estimateSend(100'000'000, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return estimate->has_value(); }, std::chrono::seconds(30)))
        << "the estimate after the switch answers";
    EXPECT_TRUE(**estimate);
    ASSERT_TRUE(wait(shared->lock()));
}

// The tip watch of an open wallet, its clock moved by hand and the node's tip
// answered by the test: while a payment has just moved the tip is read at the
// fast interval; each failed answer doubles it up to the ordinary interval,
// and an answer brings the fast interval back. The node shows down after a
// failure and ok after the answer.
TEST_F(Facades, TheTipWatchReadsFastWhilePaymentsMoveAndBacksOffWhileTheNodeFails) {
    const QString folder = data->path() + QStringLiteral("/tip-watch");
    // The payment stays watched fast for the whole test: ten minutes after its last step.
    QString config = asset("app-config.toml");
    // The replacement works on the text of the file. If the line were worded differently, nothing
    // would be replaced and the test would fail later by its timing; this check says so at once.
    ASSERT_TRUE(config.contains(QStringLiteral("watch_fast_for_s = 120")));
    useConfig(config.replace(QStringLiteral("watch_fast_for_s = 120"), QStringLiteral("watch_fast_for_s = 600")));
    struct Shipped {
        ~Shipped() { useConfig(asset("app-config.toml")); }
    } shipped;
    auto secrets = std::make_shared<MemorySecretStore>();
    auto clock = std::make_shared<ManualDeskClock>(QDateTime::currentDateTimeUtc());
    auto service = std::make_shared<core::KorvoWalletService>(secrets);
    // The real node is asked once for its tip. The test hands out this answer from then on, so the
    // height fits the wallet's chain and the number of requests is exact.
    auto real = wait(service->nodeTip(core::WalletConfig{folder, QStringLiteral("mainnet"), nodeUrl(), {}, 443, {}}));
    ASSERT_TRUE(real) << real.error().text().toStdString();
    struct Node {
        // What the test controls and what it sees: whether the node fails, the tip it gives, and
        // how often it was asked. It is shared with the facade's function, which may be called for
        // as long as the facade lives.
        int asked{0};
        bool failing{false};
        core::NodeTip tip;
    };
    auto node = std::make_shared<Node>();
    node->tip = *real;
    DeskWalletInputs in{service, folder, secrets, [folder] { return folder + QStringLiteral("/Downloads"); },
                        clock,   {}};
    // Takes the place of the request to the node for the tip only. Syncs and sends still go to the
    // real node, so the wallet works while its tip appears to fail.
    in.nodeTip = [node](core::WalletConfig) -> QCoro::Task<core::AppResult<core::NodeTip>> {
        ++node->asked;
        if (node->failing)
            co_return std::unexpected(
                core::AppError::of(core::WalletError{core::WalletErrorKind::nodeUnreachable, "down"}));
        co_return node->tip;
    };
    auto w = std::make_unique<KorvoDeskWallet>(std::move(in));
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Watch"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    // A payment by file that has just been made: it waits for its answer and is watched fast.
    SendRequest request;
    // A payment that waits for an answer is what makes the watch read fast. The file is never
    // answered in this test, so the state does not change.
    request.method = TxMethod::file;
    request.amount = 50'000'000;
    auto sent = wait(w->send(request));
    ASSERT_TRUE(sent && std::holds_alternative<SendFileReady>(*sent)) << sendText(sent);
    // The watch paces itself by the rows the facade holds: they come from a
    // read of the core that may still be on its way on a loaded machine.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto rows = wait(w->transactions());
            return rows && !rows->empty();
        },
        std::chrono::seconds(60)))
        << "the payment reaches the facade's rows";
    // The hand-moved clock catches up with the time the core stamped the payment with.
    clock->advance(Millis(std::max<qint64>(0, clock->now().msecsTo(QDateTime::currentDateTimeUtc()))));
    // Moving the clock makes timers due; they run when the event loop is processed. Every move of
    // the clock in this test is followed by such a call.
    QCoreApplication::processEvents();
    // Steps of 5 s (the fast interval); after each step: whether the tip was read.
    auto step = [&] {
        const int before = node->asked;
        clock->advance(Millis(5'000));
        QCoreApplication::processEvents();
        return node->asked - before;
    };
    // Counts the steps up to the next read, so the result times 5 s is the interval. It gives up
    // after 12 steps, a full minute, and then gives 0, which none of the checks accept.
    auto stepsUntilRead = [&] {
        for (int n = 1; n <= 12; ++n)
            if (step() > 0) return n;
        return 0;
    };
    (void)stepsUntilRead();  // the step the last check was made in
    EXPECT_EQ(stepsUntilRead(), 1) << "fast: every 5 s";
    EXPECT_EQ(stepsUntilRead(), 1);
    node->failing = true;
    EXPECT_EQ(stepsUntilRead(), 1) << "the first failed read";
    EXPECT_EQ(wait(w->nodes().status())->nodeHealth, ServiceHealth::down);
    // The interval is 5 s doubled for each failure in a row: 5, 10, 20, 40. In steps that is 1, 2
    // and 4, and the fourth would be 8 but is held at 6, the ordinary 30 s.
    EXPECT_EQ(stepsUntilRead(), 2) << "one failure: 10 s";
    EXPECT_EQ(stepsUntilRead(), 4) << "two failures: 20 s";
    EXPECT_EQ(stepsUntilRead(), 6) << "three failures: 40 s, held at the ordinary 30 s";
    node->failing = false;
    // The node is well again, but the watch does not know that yet. The interval set by the last
    // failure has to run out first, and the answer then resets it.
    EXPECT_EQ(stepsUntilRead(), 6) << "the answer comes at the interval in force";
    EXPECT_EQ(wait(w->nodes().status())->nodeHealth, ServiceHealth::ok);
    EXPECT_EQ(stepsUntilRead(), 1) << "an answer clears the back-off";
    ASSERT_TRUE(wait(w->lock()));
    const int locked = node->asked;
    // A full minute is twice the ordinary interval, so a watch that was still running would have
    // read the tip by then.
    clock->advance(Millis(60'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(node->asked, locked) << "a locked wallet's tip is not read";
}

// A relay payment made while the relay is down waits in Activity, marked as
// not delivered; the next unlock sends it again by itself, and it goes the
// whole way: the payee answers and the payer posts it.
TEST_F(Facades, ARelayPaymentTheRelayDidNotTakeIsSentAgainAtTheNextUnlock) {
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    std::unique_ptr<KorvoDeskWallet> payer, payee;
    // Both wallets listen at the relay before it goes down, so the payee's address is known and
    // the payment has somewhere to go.
    ASSERT_NO_FATAL_FAILURE(payerAndPayeeAtRelay(QStringLiteral("resend"), relayAt, relay, payer, payee));
    auto address = wait(payee->receiving().muraboxAddress());
    ASSERT_TRUE(address) << why(address);

    relay.stop();
    SendRequest request;
    request.method = TxMethod::murabox;
    request.amount = 210'000'000;
    request.address = *address;
    auto sent = wait(payer->send(request));
    ASSERT_FALSE(sent) << "the relay is down";
    // This kind says that the payment exists. The window has to send the user to Activity and not
    // offer to try again, as that would make a second payment.
    EXPECT_EQ(sent.error().kind, DeskErrorKind::sendNotDelivered);
    EXPECT_EQ(sent.error().logText(), QStringLiteral("Not delivered: %1 did not answer. The payment waits in Activity; "
                                                     "cancel it there to free the coins.")
                                          .arg(relayAt));
    auto rows = wait(payer->transactions());
    ASSERT_TRUE(rows);
    // The payment is found by its mark, because the failed send gives no slate id to look for.
    const auto kept = std::find_if(rows->begin(), rows->end(), [](const Tx& t) { return t.undelivered; });
    ASSERT_NE(kept, rows->end()) << "the payment waits, marked as not delivered";
    const QString slate = kept->slateId;
    EXPECT_EQ(kept->state, TxState::waitingRecipient);

    // The wallet is locked while the relay is still down. The relay comes back before the unlock,
    // so the sending that follows can only be the one set off by the unlock.
    ASSERT_TRUE(wait(payer->lock()));
    relay.start();
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    // The payee's listener was not restarted by the test. It has to find the relay again by itself
    // before the payment can reach it.
    EXPECT_TRUE(waitUntil([&] { return rowOf(*payee, slate).has_value(); }, std::chrono::seconds(120)))
        << "sent again at unlock: the payee takes it\n"
        << relay.log().toStdString();
    // The payer listens again, as the desktop starts it after an unlock: the answer comes back and is posted.
    auto again = wait(payer->receiving().setMuraboxListening(true));
    ASSERT_TRUE(again) << why(again);
    EXPECT_TRUE(waitUntil(
        [&] {
            auto row = rowOf(*payer, slate);
            // Two things have to change: the payment has been answered, and the mark for not
            // delivered is gone. The mark would otherwise stay on a payment that has arrived.
            return row && row->state != TxState::waitingRecipient && !row->undelivered;
        },
        std::chrono::seconds(120)))
        << "answered through the relay and posted\n"
        << relay.log().toStdString();
    ASSERT_TRUE(wait(payer->lock()));
    ASSERT_TRUE(wait(payee->lock()));
}

TEST_F(Facades, AWalletWhoseFolderIsRemovedWhileOpenLocksAndTellsWhy) {
    const QString folder = data->path() + QStringLiteral("/removed");
    auto w = facadeIn(folder);
    auto words = wait(w->createWallet(QStringLiteral("Removed"), kPassword));
    ASSERT_TRUE(words) << words.error().logText().toStdString();
    auto opened = wait(w->unlock(kPassword, false));
    ASSERT_TRUE(opened && *opened);
    std::vector<DeskError> told;
    QObject::connect(w.get(), &DeskEvents::walletClosed, [&](const DeskError& e) { told.push_back(e); });
    // Still there: the watch leaves an open wallet alone.
    ASSERT_TRUE(waitUntil([&] { return wait(w->balance()).has_value(); }, std::chrono::seconds(30)));

    const QString walletDir = core::WalletRegistry::firstWalletDir(folder, core::WalletChain::mainnet);
    ASSERT_TRUE(QDir(walletDir).exists());
    // The folder is deleted under the open wallet, as a file manager could do it. No call of the
    // facade is involved, so it has to notice by itself.
    ASSERT_TRUE(QDir(walletDir).removeRecursively());
    // The watch looks at intervals, so the notice may take a while; the wait allows 90 seconds for
    // it. The signal carries the reason as an error that a view can show in its language.
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }, std::chrono::seconds(90)))
        << "the facade never noticed that the open wallet's folder is gone";
    EXPECT_FALSE(w->isOpen());
    // Counted here and again at the end, after another call has been refused. A view that shows a
    // message for each signal would otherwise show it twice.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().kind, DeskErrorKind::locked);
    EXPECT_EQ(told.front().logText(), QStringLiteral("Wallet closed: its folder was moved or deleted."));
    auto german = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(german);
    EXPECT_EQ(told.front().text(**german),
              QStringLiteral("Wallet geschlossen: Ihr Ordner wurde verschoben oder gelöscht."));
    auto locked = wait(w->balance());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, DeskErrorKind::locked);
    EXPECT_EQ(told.size(), 1u) << "told once: the watch ends with the lock";
}

TEST_F(Facades, APaymentItsSenderCancelledIsReleasedByThePayeeWithoutItsUser) {
    ASSERT_TRUE(mine(1));
    QTemporaryDir relayDir;
    app_test::RelayStandIn relay(relayDir.path());
    ASSERT_NE(relay.port(), 0) << relay.log().toStdString();
    const QString relayAt = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    // The node refuses the finished payment: the payer holds it, finalized and not posted.
    auto refusing = [](bool on) {
        const auto r = mura_test::owner_call(**node, "refuse_transactions", {on});
        return r.contains("result");
    };
    // Lets the node take transactions again when the test ends, even if an ASSERT ends it in the
    // middle of a round.
    struct Accept {
        std::function<bool(bool)> set;
        ~Accept() { set(false); }
    } accept{refusing};
    struct Case {
        const char* name;
        bool payeeLockedWhileCancelled;  // the notice waits at the relay until the next unlock
    };
    // The two rounds differ in one thing: whether the payee is open when the payment is cancelled.
    // The names are used for the folders as well, so the rounds do not meet.
    for (const Case& c : {Case{"cancel", false}, Case{"cancel-locked", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KorvoDeskWallet> payer, payee;
        ASSERT_NO_FATAL_FAILURE(payerAndPayeeAtRelay(QString::fromLatin1(c.name), relayAt, relay, payer, payee));
        auto address = wait(payee->receiving().muraboxAddress());
        ASSERT_TRUE(address) << why(address);
        // Switched on after both wallets have synced and listen, and before the payment is sent.
        // The exchange over the relay works as usual, and only the posting at the end fails.
        ASSERT_TRUE(refusing(true));
        SendRequest request;
        request.method = TxMethod::murabox;
        request.amount = 210'000'000;
        request.address = *address;
        auto sent = wait(payer->send(request));
        ASSERT_TRUE(sent) << sendText(sent);
        const auto* done = std::get_if<SendDone>(&*sent);
        ASSERT_NE(done, nullptr) << sendText(sent);
        const QString slate = done->tx.slateId;
        // The payer has the answer and has finalized the payment, but the node did not take it.
        // This is the state in which a cancel can still be done, since nothing has reached the
        // chain.
        ASSERT_TRUE(waitUntil(
            [&] {
                auto row = rowOf(*payer, slate);
                return row && row->notPosted;
            },
            std::chrono::seconds(120)))
            << "answered through the relay, finalized, refused by the node\n"
            << relay.log().toStdString();
        ASSERT_TRUE(waitUntil([&] { return rowOf(*payee, slate).has_value(); }, std::chrono::seconds(30)));
        auto waiting = rowOf(*payee, slate);
        ASSERT_TRUE(waiting);
        EXPECT_NE(waiting->state, TxState::cancelled);
        const auto awaitingFinalization = [&] {
            auto b = wait(payee->balance());
            // A failed read gives -1, which equals neither of the values that are waited for. With
            // 0 a failed read would pass for a released payment.
            return b ? b->awaitingFinalization : std::int64_t{-1};
        };
        EXPECT_TRUE(waitUntil([&] { return awaitingFinalization() == 210'000'000; }, std::chrono::seconds(30)))
            << "the receipt waits for finalization: " << awaitingFinalization();

        const auto postsToPayee = [&] { return relay.postsTo(*address).value(QStringLiteral("posts")).toInteger(); };
        // The number of posts to the payee is noted before the cancel. In the round with the
        // locked payee, a higher number is the only sign that the notice has been left at the
        // relay.
        const auto postedBefore = postsToPayee();
        if (c.payeeLockedWhileCancelled) {
            ASSERT_TRUE(wait(payee->lock()));
        }

        // The payer cancels: the payee's wallet hears it and frees the payment by itself.
        auto row = rowOf(*payer, slate);
        ASSERT_TRUE(row);
        // The cancel is done by the payer with the row's stored id. The payer's wallet also tells
        // the payee, and no call on the payee's side is made by this test.
        auto cancelled = wait(payer->cancelTx(row->fallbackId));
        ASSERT_TRUE(cancelled) << why(cancelled);
        if (c.payeeLockedWhileCancelled) {
            ASSERT_TRUE(waitUntil([&] { return postsToPayee() > postedBefore; }, std::chrono::seconds(60)))
                << "the cancel notice reached the payee's mailbox\n"
                << relay.log().toStdString();
            // The notice has been waiting at the relay. The unlock and the start of the listener
            // are what the desktop does in any case, so this still counts as without the user.
            auto opened = wait(payee->unlock(kPassword, false));
            ASSERT_TRUE(opened && *opened);
            ASSERT_TRUE(wait(payee->receiving().setMuraboxListening(true)));
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                auto r = rowOf(*payee, slate);
                return r && r->state == TxState::cancelled;
            },
            std::chrono::seconds(120)))
            << "the payee released the payment its sender cancelled; the payee's row: " <<
            [&] {
                auto r = rowOf(*payee, slate);
                return r ? txStateName(r->state).toStdString() + (r->senderCancelled ? ", sender cancelled" : "")
                         : std::string("none");
            }()
            << "\n"
            << relay.log().toStdString();
        // The amount leaves the balance as soon as the receipt is cancelled. It would otherwise
        // stay there as money that is still expected but can no longer come.
        EXPECT_TRUE(waitUntil([&] { return awaitingFinalization() == 0; }, std::chrono::seconds(30)))
            << "nothing waits for finalization once the receipt is released: " << awaitingFinalization();
        // The node takes transactions again before the next round, whose payer and payee first
        // have to be set up as usual.
        ASSERT_TRUE(refusing(false));
        ASSERT_TRUE(wait(payer->lock()));
        ASSERT_TRUE(wait(payee->lock()));
    }
}
