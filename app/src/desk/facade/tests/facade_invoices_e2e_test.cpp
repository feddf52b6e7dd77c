// Invoices between two desktop facades over the real core library and the
// node stand-in on loopback: a request made as slate text is read, paid and
// finalized until the issuer sees it completed with its amount; another is
// declined by the payer and withdrawn by its issuer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "bridge/core_lib.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "log/app_log.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::asset;
using app_test::wait;

using test::kPassword;
using test::kPhrase;
using test::readText;
using test::why;

using test::invoiceOf;
using test::requestOf;

class Invoices : public test::FacadeNodeSuite {};

}  // namespace

TEST_F(Invoices, RequestPaidDeclinedAndWithdrawnBetweenTwoFacades) {
    auto payer = facadeIn(data->path() + QStringLiteral("/payer"));
    auto issuer = facadeIn(data->path() + QStringLiteral("/issuer"));
    ASSERT_TRUE(wait(payer->restoreWallet(QStringLiteral("Payer"), kPassword, kPhrase, std::nullopt)));
    ASSERT_TRUE(wait(issuer->createWallet(QStringLiteral("Issuer"), kPassword)));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    ASSERT_TRUE(*wait(issuer->unlock(kPassword, false)));
    synced(*payer);
    synced(*issuer);

    // Nothing is asked for nothing.
    auto zero = wait(issuer->invoicing().requestFile(0, QString()));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, DeskErrorKind::invalid);

    // The expiry setting is kept at two days at most and is what the request shows.
    ASSERT_TRUE(wait(issuer->invoicing().setInvoiceExpiry(std::chrono::hours(72))));
    EXPECT_EQ(issuer->invoicing().invoiceExpiry(), std::chrono::seconds(172800));
    const std::int64_t amount = 180'000'000;
    auto made = wait(issuer->invoicing().requestFile(amount, QStringLiteral("  lunch \n")));
    ASSERT_TRUE(made) << why(made);
    auto waiting = requestOf(*issuer, made->id);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->state, RequestState::waiting);
    EXPECT_EQ(waiting->amount, amount);
    EXPECT_TRUE(waiting->asFile);
    EXPECT_EQ(waiting->message, std::optional<QString>(QStringLiteral("lunch")));
    EXPECT_EQ(waiting->issuedAt.secsTo(waiting->expiresAt), 172800);

    // The payer reviews the request: it waits among its incoming invoices.
    auto read = wait(payer->invoicing().readRequestText(made->text));
    ASSERT_TRUE(read) << why(read);
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->id, made->id);
    EXPECT_EQ((*read)->amount, amount);
    EXPECT_FALSE((*read)->alreadyPaid);
    auto incoming = invoiceOf(*payer, made->id);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->state, PayState::waiting);
    EXPECT_GT(incoming->expiresAt, incoming->receivedAt) << "the cutoff the issuer's core set lies ahead";

    auto wrong = wait(payer->invoicing().payInvoice(made->id, amount, QStringLiteral("not the password")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, DeskErrorKind::wrongPassword);
    EXPECT_EQ(wrong.error().kind, DeskErrorKind::wrongPassword);
    EXPECT_EQ(invoiceOf(*payer, made->id)->state, PayState::waiting) << "nothing was paid";
    auto mismatch = wait(payer->invoicing().payInvoice(made->id, amount - 1, kPassword));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, DeskErrorKind::amountMismatch);

    auto paid = wait(payer->invoicing().payInvoice(made->id, amount, kPassword));
    ASSERT_TRUE(paid) << why(paid);
    EXPECT_TRUE(paid->txId);
    EXPECT_EQ(paid->state, PayState::delivered);
    const QString response = data->path() + QStringLiteral("/payer/Downloads/pasted.response");
    ASSERT_TRUE(QFile::exists(response));
    auto twice = wait(payer->invoicing().payInvoice(made->id, amount, kPassword));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().logText(), invoice_texts::noSuchInvoice);
    auto again = wait(payer->invoicing().readRequestText(made->text));
    ASSERT_TRUE(again && *again);
    EXPECT_TRUE((*again)->alreadyPaid);

    // The issuer finalizes the answer: paid, then completed once confirmed.
    auto finalized = wait(issuer->slates().finalizeFile(response));
    ASSERT_TRUE(finalized) << why(finalized);
    EXPECT_EQ(finalized->slateId, made->id);
    EXPECT_EQ(requestOf(*issuer, made->id)->state, RequestState::confirming);
    // An answer to a request that no longer waits is refused before the wallet finalizes anything: paid here, and
    // unknown to a wallet that never issued it.
    const auto& en = ::AppLocalizations::english();
    auto finalizedTwice = wait(issuer->slates().finalizeFile(response));
    ASSERT_FALSE(finalizedTwice);
    EXPECT_EQ(finalizedTwice.error().text(en), QStringLiteral("This invoice is already paid."));
    auto notIssued = wait(payer->slates().finalizeFile(response));
    ASSERT_FALSE(notIssued);
    EXPECT_EQ(notIssued.error().text(en), QStringLiteral("This answers an invoice this wallet no longer has."));
    auto minConf = wait(issuer->settings().minimumConfirmations());
    ASSERT_TRUE(minConf);
    ASSERT_TRUE(mine(*minConf));
    synced(*issuer);
    synced(*payer);
    auto done = requestOf(*issuer, made->id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, RequestState::completed);
    EXPECT_EQ(done->amount, amount);
    auto balance = wait(issuer->balance());
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->spendable, amount);
    auto settled = invoiceOf(*payer, made->id);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->state, PayState::completed);
    EXPECT_EQ(settled->amount, amount);
    EXPECT_GT(settled->fee, 0);

    // A second request: the payer declines it, the issuer withdraws it; both ended.
    auto second = wait(issuer->invoicing().requestFile(5'000'000, QString()));
    ASSERT_TRUE(second) << why(second);
    ASSERT_TRUE(*wait(payer->invoicing().readRequestText(second->text)));
    ASSERT_TRUE(wait(payer->invoicing().declineInvoice(second->id)));
    auto declined = invoiceOf(*payer, second->id);
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->state, PayState::declined);
    EXPECT_TRUE(declined->answeredAt);
    auto gone = wait(payer->invoicing().payInvoice(second->id, 5'000'000, kPassword));
    ASSERT_FALSE(gone) << "a declined request is not paid";
    ASSERT_TRUE(wait(issuer->invoicing().withdrawRequest(second->id)));
    EXPECT_EQ(requestOf(*issuer, second->id)->state, RequestState::withdrawn);
    auto twiceWithdrawn = wait(issuer->invoicing().withdrawRequest(second->id));
    ASSERT_FALSE(twiceWithdrawn);
    EXPECT_EQ(twiceWithdrawn.error().kind, DeskErrorKind::invalid);
    auto paidOne = wait(issuer->invoicing().withdrawRequest(made->id));
    ASSERT_FALSE(paidOne) << "a paid request cannot be withdrawn";

    // A third request paid and then cancelled by both sides before it is
    // finalized: the payer's outputs come back, nobody can cancel twice, and
    // a completed payment cannot be cancelled at all.
    auto before = wait(payer->balance());
    ASSERT_TRUE(before);
    auto third = wait(issuer->invoicing().requestFile(7'000'000, QString()));
    ASSERT_TRUE(third) << why(third);
    ASSERT_TRUE(*wait(payer->invoicing().readRequestText(third->text)));
    auto paidThird = wait(payer->invoicing().payInvoice(third->id, 7'000'000, kPassword));
    ASSERT_TRUE(paidThird) << why(paidThird);
    // The issuer withdrew it meanwhile: its answer ends there.
    ASSERT_TRUE(wait(issuer->invoicing().withdrawRequest(third->id)));
    const QString thirdResponse = data->path() + QStringLiteral("/payer/Downloads/pasted-2.response");
    ASSERT_TRUE(QFile::exists(thirdResponse));
    auto ended = wait(issuer->slates().finalizeFile(thirdResponse));
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().text(en), QStringLiteral("This invoice has ended."));
    auto unknown =
        wait(payer->invoicing().cancelInvoicePayment(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().logText(), invoice_texts::noSuchPayment);
    auto cancelled = wait(payer->invoicing().cancelInvoicePayment(third->id));
    ASSERT_TRUE(cancelled) << why(cancelled);
    auto withdrawnPay = invoiceOf(*payer, third->id);
    ASSERT_TRUE(withdrawnPay);
    EXPECT_EQ(withdrawnPay->state, PayState::cancelled);
    auto after = wait(payer->balance());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->spendable, before->spendable) << "the locked outputs are spendable again";
    // Cancelling again changes nothing: no output is counted twice.
    ASSERT_TRUE(wait(payer->invoicing().cancelInvoicePayment(third->id)));
    EXPECT_EQ(wait(payer->balance())->spendable, before->spendable);
    // The coins the cancelled payment had locked go back to this wallet once.
    auto toSelf = wait(payer->spendCancelledToSelf(third->id));
    ASSERT_TRUE(toSelf) << why(toSelf);
    EXPECT_GT(toSelf->amount, 0);
    auto spentTwice = wait(payer->spendCancelledToSelf(third->id));
    ASSERT_FALSE(spentTwice);
    EXPECT_EQ(spentTwice.error().logText(), QStringLiteral("Nothing to spend"));
    auto unknownSpend = wait(payer->spendCancelledToSelf(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    ASSERT_FALSE(unknownSpend);
    EXPECT_EQ(unknownSpend.error().logText(), QStringLiteral("Nothing to spend"));
    auto completedCancel = wait(payer->invoicing().cancelInvoicePayment(made->id));
    ASSERT_FALSE(completedCancel) << "a confirmed payment stays";
    auto noRequestTx =
        wait(issuer->invoicing().cancelRequestPayment(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    ASSERT_FALSE(noRequestTx);
    EXPECT_EQ(noRequestTx.error().logText(), invoice_texts::noSuchInvoice);

    // A lock forgets the payer's caches: the declined request is gone after the next open.
    ASSERT_TRUE(wait(payer->lock()));
    ASSERT_TRUE(*wait(payer->unlock(kPassword, false)));
    EXPECT_FALSE(invoiceOf(*payer, second->id));
    EXPECT_TRUE(invoiceOf(*payer, made->id)) << "the paid one comes from the wallet's own rows";
}

// The wallet's record cannot be read when it opens again (a keyring that
// stayed locked): new requests keep the expiry chosen, and the log says why.
TEST_F(Invoices, AnExpiryThatDoesNotReadKeepsTheOneInUse) {
    struct Store : MemorySecretStore {
        bool refuseRecords = false;
        QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override {
            if (refuseRecords && key.startsWith(QStringLiteral("desk.wallet.")))
                co_return std::unexpected(core::SecretStoreError{QStringLiteral("the keyring stayed locked")});
            co_return co_await MemorySecretStore::read(key);
        }
    };
    auto secrets = std::make_shared<Store>();
    auto issuer = facadeIn(data->path() + QStringLiteral("/expiry"), secrets);
    ASSERT_TRUE(wait(issuer->createWallet(QStringLiteral("Issuer"), kPassword)));
    ASSERT_TRUE(*wait(issuer->unlock(kPassword, false)));
    ASSERT_TRUE(wait(issuer->invoicing().setInvoiceExpiry(std::chrono::hours(36))));
    ASSERT_TRUE(wait(issuer->lock()));
    // Read back at the next open.
    ASSERT_TRUE(*wait(issuer->unlock(kPassword, false)));
    app_test::until([&] { return issuer->invoicing().invoiceExpiry() == std::chrono::hours(36); },
                    std::chrono::seconds(30));
    ASSERT_EQ(issuer->invoicing().invoiceExpiry(), std::chrono::hours(36));
    ASSERT_TRUE(wait(issuer->lock()));

    platform::AppLog::reset();
    secrets->refuseRecords = true;
    ASSERT_TRUE(*wait(issuer->unlock(kPassword, false)));
    app_test::until([] { return platform::AppLog::sink().tail(1 << 20).contains(QStringLiteral("expiry not read: ")); },
                    std::chrono::seconds(30));
    const QString log = platform::AppLog::sink().tail(1 << 20);
    EXPECT_TRUE(log.contains(QStringLiteral("expiry not read: the keyring stayed locked"))) << log.toStdString();
    EXPECT_EQ(issuer->invoicing().invoiceExpiry(), std::chrono::hours(36));
}
