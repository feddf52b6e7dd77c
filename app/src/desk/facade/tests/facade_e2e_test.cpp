// The desktop facade over the real core library, the node stand-in on
// loopback and a private Secret Service: making, remembering and locking
// wallets, and two facades paying each other by slate files.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "bridge/core_lib.hpp"
#include "core/platform_secret_store.hpp"
#include "core/wallet_registry.hpp"
#include "core/wallet_service.hpp"
#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "memory_secret_store.hpp"
#include "real_desk_start.hpp"
#include "slate_qr.hpp"
#include "settings/settings_globals.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::asset;
using app_test::wait;

using app_test::kMature;

using test::kPassword;
using test::kPhrase;
using test::readText;
using test::why;

class Facades : public test::FacadeNodeSuite {};

}  // namespace

TEST_F(Facades, CreateLockUnlockRememberedAfterARestartAndForgetAfterFiveWrongPasswords) {
    const QString folder = data->path() + QStringLiteral("/remember");
    auto secrets = std::make_shared<core::PlatformSecretStore>();
    QString id;
    {
        auto w = facadeIn(folder, secrets);
        auto words = wait(w->createWallet(QStringLiteral("Savings"), kPassword));
        ASSERT_TRUE(words) << words.error().message.toStdString();
        EXPECT_EQ(words->size(), 24) << words->join(' ').toStdString();
        // The first wallet of the computer: the first-wallet folder, listed.
        const QString first = core::WalletRegistry::firstWalletDir(folder, core::WalletChain::mainnet);
        EXPECT_TRUE(readText(first + QStringLiteral("/WALLET.txt")).startsWith(
            QStringLiteral("Mura Razo Desktop (Tessel) wallet folder\nLabel:     Savings\n")));
        core::WalletRegistry reg(folder);
        ASSERT_TRUE(wait(reg.load()));
        ASSERT_EQ(reg.list().size(), 1u);
        EXPECT_EQ(reg.list().front().label, QStringLiteral("Savings"));
        id = reg.list().front().id;
        EXPECT_EQ(id, KorvoDeskWallet::kLegacyId);
        auto rows = wait(w->wallets());
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_TRUE(rows->front().current);
        EXPECT_FALSE(rows->front().missing);

        auto opened = wait(w->unlock(kPassword, true));
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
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
        ASSERT_TRUE(right) << right.error().message.toStdString();
        EXPECT_TRUE(*right);
        auto wrong = wait(w->checkPassword(QStringLiteral("not the password")));
        ASSERT_TRUE(wrong);
        EXPECT_FALSE(*wrong);
        ASSERT_TRUE(wait(w->lock()));
        EXPECT_FALSE(w->isOpen());
        auto locked = wait(w->balance());
        ASSERT_FALSE(locked);
        EXPECT_TRUE(locked.error().locked);
    }
    {
        // A restart: a new facade over the same folder and keyring.
        auto w = facadeIn(folder, secrets);
        auto opened = wait(w->unlockRemembered());
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        EXPECT_TRUE(*opened);
        EXPECT_TRUE(w->isOpen());
        ASSERT_TRUE(wait(w->lock()));
        for (int i = 1; i <= RememberedPasswords::kForgetAfterFails; ++i) {
            auto no = wait(w->unlock(QStringLiteral("wrong password %1").arg(i), false));
            ASSERT_TRUE(no) << no.error().message.toStdString();
            EXPECT_FALSE(*no);
            auto still = wait(w->isRemembered(id));
            ASSERT_TRUE(still);
            EXPECT_EQ(*still, i < RememberedPasswords::kForgetAfterFails) << "after " << i << " wrong passwords";
        }
        auto none = wait(w->unlockRemembered());
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
    }
}

TEST_F(Facades, TwoFacadesPayEachOtherBySlateFilesUntilConfirmed) {
    auto payer = facadeIn(data->path() + QStringLiteral("/payer"), std::make_shared<MemorySecretStore>());
    auto payee = facadeIn(data->path() + QStringLiteral("/payee"), std::make_shared<MemorySecretStore>());
    auto restored = wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt));
    ASSERT_TRUE(restored) << restored.error().message.toStdString();
    // The same phrase again is recognised as the wallet already here.
    auto again = wait(payer->restoreWallet(QString(), kPassword, kPhrase, std::nullopt));
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().sameWallet);
    EXPECT_EQ(again.error().message, QStringLiteral("This wallet is already here: Payer"));
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    synced(*payer);
    synced(*payee);
    auto before = wait(payer->balance());
    ASSERT_TRUE(before) << before.error().message.toStdString();
    ASSERT_GT(before->spendable, 0);
    auto txs = wait(payer->transactions());
    ASSERT_TRUE(txs);
    ASSERT_FALSE(txs->empty());
    EXPECT_TRUE(txs->front().restored);

    const std::int64_t amount = 250'000'000;
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = amount;
    request.message = QStringLiteral("rent");
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sent.error().message.toStdString();
    const auto* file = std::get_if<SendFileReady>(&*sent);
    ASSERT_NE(file, nullptr) << (std::holds_alternative<SendFailed>(*sent) ? std::get<SendFailed>(*sent).text.toStdString() : "");
    const QString slatePath = data->path() + QStringLiteral("/payer/Downloads/") + file->tx.slateId.left(8) + ".tx";
    EXPECT_EQ(file->text, slatePath) << "the file-ready answer names the written file";
    EXPECT_TRUE(readText(slatePath).startsWith(QLatin1Char('{'))) << "the slate file is written whole";
    EXPECT_EQ(file->tx.state, TxState::waitingRecipient);
    EXPECT_EQ(file->tx.amount, amount);

    auto answered = wait(payee->receiveFile(slatePath));
    ASSERT_TRUE(answered) << answered.error().message.toStdString();
    const QString responsePath = data->path() + QStringLiteral("/payer/Downloads/") + file->tx.slateId.left(8) + ".response";
    EXPECT_EQ(answered->path, responsePath) << "the response goes beside the slate";
    // A second answer of a copy never replaces the first file.
    auto finalized = wait(payer->finalizeFile(responsePath));
    ASSERT_TRUE(finalized) << finalized.error().message.toStdString();
    EXPECT_EQ(finalized->slateId, file->tx.slateId);
    EXPECT_EQ(finalized->state, TxState::posted);
    const std::int64_t fee = finalized->fee;
    EXPECT_GT(fee, 0);

    auto minConf = wait(payee->minimumConfirmations());
    ASSERT_TRUE(minConf) << minConf.error().message.toStdString();
    ASSERT_TRUE(mine(1));
    synced(*payee);
    auto rows = wait(payee->transactions());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().confirmations, 1);
    EXPECT_EQ(rows->front().state, *minConf > 1 ? TxState::confirming : TxState::confirmed);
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
    ASSERT_TRUE(wait(payee->setTxLabel(key, QStringLiteral("  from the payer "))));
    Contact::Fields fields;
    fields.address = QStringLiteral("http://127.0.0.1:3415");
    fields.favourite = true;
    auto saved = wait(payee->saveContact(Contact::make(QString(), QStringLiteral("Payer"), fields)));
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    ASSERT_TRUE(wait(payee->lock()));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    rows = wait(payee->transactions());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->front().label, QStringLiteral("from the payer"));
    EXPECT_TRUE(rows->front().manualFields.contains(ManualField::label));
    auto book = wait(payee->contacts());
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
    ASSERT_TRUE(restored) << restored.error().message.toStdString();
    ASSERT_TRUE(wait(payee->createWallet(QStringLiteral("Payee"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(payee->unlock(kPassword, false)));
    synced(*payer);
    synced(*payee);
    auto before = wait(payer->balance());
    ASSERT_TRUE(before) << before.error().message.toStdString();

    const std::int64_t amount = 125'000'000;
    SendRequest request;
    request.method = TxMethod::file;
    request.amount = amount;
    auto sent = wait(payer->send(request));
    ASSERT_TRUE(sent) << sent.error().message.toStdString();
    const auto* file = std::get_if<SendFileReady>(&*sent);
    ASSERT_NE(file, nullptr);

    // The send slate as parts; the payee reads them in another order, with
    // a repeat, and knows how many are still missing.
    auto parts = wait(payer->slateQrParts(file->text));
    ASSERT_TRUE(parts) << parts.error().message.toStdString();
    ASSERT_GE(parts->size(), 2) << "a slate takes more than one QR frame";
    for (const auto& p : *parts) EXPECT_LE(p.size(), 1200) << "each part fits one QR code";
    auto partial = wait(payee->readQrParts({parts->first(), parts->first()}));
    ASSERT_TRUE(partial) << partial.error().message.toStdString();
    EXPECT_FALSE(partial->slate);
    EXPECT_EQ(partial->received, 1);
    EXPECT_GE(partial->expected, 2);
    // The parts shown as text are enough, in any order.
    QStringList shuffled = transfer::plainQrParts(*parts);
    EXPECT_EQ(shuffled.size(), partial->expected);
    std::reverse(shuffled.begin(), shuffled.end());
    auto whole = wait(payee->readQrParts(shuffled));
    ASSERT_TRUE(whole) << whole.error().message.toStdString();
    ASSERT_TRUE(whole->slate);
    EXPECT_EQ(*whole->slate, readText(file->text).trimmed());
    auto answered = wait(payee->receiveText(*whole->slate));
    ASSERT_TRUE(answered) << answered.error().message.toStdString();

    // The response goes back the same way; parts of two codes are refused.
    auto back = wait(payee->slateQrParts(answered->path));
    ASSERT_TRUE(back) << back.error().message.toStdString();
    auto mixed = wait(payer->readQrParts({parts->first(), back->first()}));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().walletKind, QStringLiteral("mixedQrCodes"));
    auto foreign = wait(payer->readQrParts({QStringLiteral("ur:bytes/hdcxlkahssqzwfvslofzoxwkrewngotktbmwjkwdcmnefsaaehrlolkskncnktlbaypkrphsmyid")}));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().walletKind, QStringLiteral("foreignQrCode"));
    auto response = wait(payer->readQrParts(*back));
    ASSERT_TRUE(response && response->slate);
    EXPECT_TRUE(*wait(payer->isResponseText(*response->slate)));
    auto finalized = wait(payer->finalizeText(*response->slate));
    ASSERT_TRUE(finalized) << finalized.error().message.toStdString();
    EXPECT_EQ(finalized->slateId, file->tx.slateId);
    EXPECT_EQ(finalized->state, TxState::posted);

    auto minConf = wait(payee->minimumConfirmations());
    ASSERT_TRUE(minConf);
    ASSERT_TRUE(mine(*minConf));
    synced(*payer);
    synced(*payee);
    auto got = wait(payee->balance());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->spendable, amount);
    EXPECT_EQ(got->total(), amount);
    auto left = wait(payer->balance());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->total(), before->total() - amount - finalized->fee);
}

TEST_F(Facades, PasswordsPhraseAndRemoval) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/removal");
    auto w = facadeIn(folder, secrets);
    auto words = wait(w->createWallet(QString(), kPassword));
    ASSERT_TRUE(words) << words.error().message.toStdString();
    auto second = wait(w->createWallet(QStringLiteral("Second"), kPassword));
    ASSERT_TRUE(second) << second.error().message.toStdString();
    auto rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    const auto& made = rows->back();
    EXPECT_EQ(made.name, QStringLiteral("Second"));
    EXPECT_TRUE(made.current) << "the last wallet made is the one an unlock opens";
    auto ofIt = wait(w->phraseIsOf(made.id, *second));
    ASSERT_TRUE(ofIt && *ofIt);
    EXPECT_TRUE(**ofIt);
    auto notOfIt = wait(w->phraseIsOf(made.id, *words));
    ASSERT_TRUE(notOfIt && *notOfIt);
    EXPECT_FALSE(**notOfIt);

    // Delete needs the open wallet and its password.
    auto closed = wait(w->removeWallet(made.id, WalletRemoval::remove, kPassword));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, facade::texts::openToDelete);
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    auto shown = wait(w->revealPhrase(kPassword));
    ASSERT_TRUE(shown) << shown.error().message.toStdString();
    EXPECT_EQ(*shown, *second);
    auto short7 = wait(w->changePassword(kPassword, QStringLiteral("1234567")));
    ASSERT_FALSE(short7);
    EXPECT_EQ(short7.error().message, facade::texts::passwordShort);
    auto badOld = wait(w->changePassword(QStringLiteral("not the password"), QStringLiteral("another-pass-22")));
    ASSERT_FALSE(badOld);
    EXPECT_TRUE(badOld.error().wrongPassword);
    const QString newPassword = QStringLiteral("another-pass-22");
    ASSERT_TRUE(wait(w->changePassword(kPassword, newPassword)));

    // Another node for the session: the wallet reopens there with the new
    // password, sees the node down, and comes back.
    const qint64 opens = w->sessionRevision();
    ASSERT_TRUE(wait(w->useNodeForSession(QStringLiteral("http://127.0.0.1:1"))));
    EXPECT_EQ(w->sessionRevision(), opens + 1);
    synced(*w);
    auto away = wait(w->status());
    ASSERT_TRUE(away);
    EXPECT_EQ(away->node.url, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(away->nodeHealth, ServiceHealth::down);
    ASSERT_TRUE(wait(w->useNode(nodeUrl())));
    synced(*w);
    auto home = wait(w->status());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->nodeHealth, ServiceHealth::ok);
    auto empty = wait(w->removeWallet(made.id, WalletRemoval::remove, QString()));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, facade::texts::enterPassword);
    auto wrong = wait(w->removeWallet(made.id, WalletRemoval::remove, kPassword));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().wrongPassword);
    EXPECT_TRUE(w->isOpen()) << "a wrong password changes nothing";
    const QString madeFolder = made.path;
    ASSERT_TRUE(QFileInfo::exists(madeFolder + QStringLiteral("/WALLET.txt")));
    auto removed = wait(w->removeWallet(made.id, WalletRemoval::remove, newPassword));
    ASSERT_TRUE(removed) << removed.error().message.toStdString();
    EXPECT_FALSE(w->isOpen());
    EXPECT_FALSE(QFileInfo::exists(madeFolder)) << "the wallet's folder is gone";
    rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().id, KorvoDeskWallet::kLegacyId);
    EXPECT_TRUE(QFileInfo::exists(rows->front().path + QStringLiteral("/WALLET.txt")));
}

TEST_F(Facades, TheStartFunctionGivesTheFacadeAndTheBootRecord) {
    RealDeskSetup setup;
    setup.dataFolder = data->path() + QStringLiteral("/start");
    setup.secrets = std::make_shared<MemorySecretStore>();
    auto started = wait(realDeskProviders(setup));
    auto& providers = started.result;
    ASSERT_TRUE(providers) << providers.error().toStdString();
    ASSERT_TRUE((*providers)->api);
    ASSERT_TRUE((*providers)->store);
    EXPECT_NE(dynamic_cast<KorvoDeskWallet*>((*providers)->api.get()), nullptr);
    auto rows = wait((*providers)->api->wallets());
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}

// The four tests below wait for their first run against the built core
// (--gtest_also_run_disabled_tests); they are switched on once they pass.
TEST_F(Facades, SelfSendsConsolidateAndSplitAndACancelOfAMinedOneIsRefused) {
    auto w = facadeIn(data->path() + QStringLiteral("/selfsend"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Coins"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    wallet::DeskSelfSendApi* self = wallet::selfSendOf(*w);
    ASSERT_NE(self, nullptr) << "the outputs screen finds the self-sends on the facade";

    auto estimate = wait(self->estimateConsolidate());
    ASSERT_TRUE(estimate) << estimate.error().message.toStdString();
    EXPECT_GE(estimate->inputs, 2);
    EXPECT_GT(estimate->fee, 0);
    auto merged = wait(self->consolidateOutputs());
    ASSERT_TRUE(merged) << merged.error().message.toStdString();
    EXPECT_EQ(merged->outputs, 1);
    EXPECT_GT(merged->amount, 0);
    auto rows = wait(w->transactions());
    ASSERT_TRUE(rows);
    auto selfRow = std::find_if(rows->begin(), rows->end(), [](const Tx& t) { return t.selfSend; });
    ASSERT_NE(selfRow, rows->end()) << "the consolidation shows in the activity";
    const std::int64_t selfId = selfRow->fallbackId;

    auto minConf = wait(w->minimumConfirmations());
    ASSERT_TRUE(minConf);
    ASSERT_TRUE(mine(*minConf + 1));
    synced(*w);
    auto split = wait(self->estimateSplit(3));
    ASSERT_TRUE(split) << split.error().message.toStdString();
    EXPECT_GT(split->fee, 0);
    auto made = wait(self->splitOutputs(3));
    ASSERT_TRUE(made) << made.error().message.toStdString();
    EXPECT_EQ(made->outputs, 3);
    auto tooFew = wait(self->splitOutputs(1));
    EXPECT_FALSE(tooFew);

    // The network has the consolidation: its cancel is told apart.
    auto cancel = wait(w->cancelTx(selfId));
    ASSERT_FALSE(cancel);
    EXPECT_TRUE(cancel.error().cancelRefused) << cancel.error().message.toStdString();
    EXPECT_EQ(cancel.error().message, QStringLiteral("Not cancelled: the node already has this payment."));
    auto placeholder = wait(w->cancelTx(-1));
    ASSERT_FALSE(placeholder);
    EXPECT_EQ(placeholder.error().message, QStringLiteral("This payment cannot be cancelled"));
    EXPECT_FALSE(placeholder.error().cancelRefused);

    // A wallet without coins: the screens read the flags, not the words.
    auto empty = facadeIn(data->path() + QStringLiteral("/selfsend-empty"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(empty->createWallet(QStringLiteral("Empty"), kPassword)));
    ASSERT_TRUE(*wait(empty->unlock(kPassword, false)));
    synced(*empty);
    auto nothing = wait(empty->estimateConsolidate());
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().nothingToConsolidate) << nothing.error().message.toStdString();
    auto noFunds = wait(empty->estimateSplit(2));
    ASSERT_FALSE(noFunds);
    EXPECT_TRUE(noFunds.error().insufficientFunds || noFunds.error().unbuildable) << noFunds.error().message.toStdString();
    auto notBuilt = wait(empty->consolidateOutputs());
    ASSERT_FALSE(notBuilt);
    EXPECT_FALSE(notBuilt.error().notPostedTx) << "nothing was stored";
    EXPECT_TRUE(notBuilt.error().nothingToConsolidate);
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
    ASSERT_TRUE(wait(home->saveContact(Contact::make(QString(), QStringLiteral("Ann"), fields))));
    auto file = wait(home->exportHistoryFile(history::Json{{"theme", "dark"}}));
    ASSERT_TRUE(file) << file.error().message.toStdString();
    EXPECT_FALSE(file->data.isEmpty());
    EXPECT_FALSE(file->data.contains("first coins")) << "the file is sealed";

    // The same phrase on another computer: the file's details come back.
    auto again = facadeIn(data->path() + QStringLiteral("/history-again"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(again->restoreWallet(QStringLiteral("Home again"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(again->unlock(kPassword, false)));
    synced(*again);
    auto report = wait(again->importHistoryFile(*file, std::nullopt));
    ASSERT_TRUE(report) << report.error().message.toStdString();
    EXPECT_TRUE(report->applied);
    EXPECT_EQ(report->walletName, QStringLiteral("Home"));
    EXPECT_EQ(report->settings, (history::Json{{"theme", "dark"}}));
    EXPECT_EQ(report->contactsAdded, 1);
    auto back = wait(again->transactions());
    ASSERT_TRUE(back);
    auto row = std::find_if(back->begin(), back->end(), [&](const Tx& t) { return t.key() == key; });
    ASSERT_NE(row, back->end());
    EXPECT_EQ(row->label, QStringLiteral("first coins"));
    auto book = wait(again->contacts());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->size(), 1u);
    EXPECT_EQ(book->front().name, QStringLiteral("Ann"));

    // Another wallet's file is refused and changes nothing.
    auto other = facadeIn(data->path() + QStringLiteral("/history-other"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(other->createWallet(QStringLiteral("Other"), kPassword)));
    ASSERT_TRUE(*wait(other->unlock(kPassword, false)));
    auto refused = wait(other->importHistoryFile(*file, std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("This history file belongs to a different wallet"));
    EXPECT_TRUE(wait(other->contacts())->empty());
}

TEST_F(Facades, ARescanReportsItsStepsRunsAloneAndSyncsAfter) {
    auto w = facadeIn(data->path() + QStringLiteral("/rescan"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->restoreWallet(QStringLiteral("Scan"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    synced(*w);
    platform::AppLog::reset();
    std::vector<KorvoDeskWallet::ScanStep> steps;
    auto running = w->rescan(false, std::nullopt, [&steps](const KorvoDeskWallet::ScanStep& s) {
        steps.push_back(s);
        return true;
    });
    auto second = wait(w->rescan(false, std::nullopt, {}));
    ASSERT_FALSE(second) << "one rescan at a time";
    EXPECT_EQ(second.error().message, QStringLiteral("A scan is already running."));
    EXPECT_FALSE(w->busy()) << "a rescan does not make the wallet busy";
    auto done = wait(std::move(running));
    ASSERT_TRUE(done) << done.error().message.toStdString();
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.done; }));
    QStringList infos;
    auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& rec : sink.records()) infos << rec.message;
    EXPECT_TRUE(infos.contains(QStringLiteral("rescan finished"))) << infos.join('\n').toStdString();
    auto balance = wait(w->balance());
    ASSERT_TRUE(balance);
    EXPECT_GT(balance->spendable, 0) << "the wallet still knows its coins after the rescan";
}

namespace {
/// Runs the event loop until `done` holds, at most `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}
ServiceHealth relayHealthOf(KorvoDeskWallet& w) {
    auto s = wait(w.status());
    return s ? s->relayHealth : ServiceHealth::off;
}
}  // namespace

TEST_F(Facades, TheRelayListenerRunsInTheCoreAndReportsARelayThatDoesNotAnswer) {
    auto w = facadeIn(data->path() + QStringLiteral("/listener"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Listens"), kPassword)));
    ASSERT_TRUE(*wait(w->unlock(kPassword, false)));
    // A relay on loopback where nothing listens.
    auto moved = wait(w->useMurabox(QStringLiteral("127.0.0.1:9")));
    ASSERT_TRUE(moved) << moved.error().message.toStdString();
    auto on = wait(w->setMuraboxListening(true));
    ASSERT_TRUE(on) << on.error().message.toStdString();
    EXPECT_NE(relayHealthOf(*w), ServiceHealth::off);
    EXPECT_TRUE(waitUntil([&] { return relayHealthOf(*w) == ServiceHealth::down; }, std::chrono::seconds(60)))
        << "the core's listener reports the relay down";
    ASSERT_TRUE(wait(w->setMuraboxListening(true))) << "a second start while it runs does nothing";
    ASSERT_TRUE(wait(w->setMuraboxListening(false)));
    EXPECT_EQ(relayHealthOf(*w), ServiceHealth::off);
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_EQ(relayHealthOf(*w), ServiceHealth::off);
}
