// The demonstration wallet's invoices: the canned book, paying and its
// refusals, expiry on the protocol's clock, cancelled payments spent to self,
// requests to paired contacts, and the mirrors in the transaction list.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "demo_test_support.hpp"
#include "mock_desk_wallet.hpp"
#include "payments_api.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::testing;

namespace {

// Fixture that gives each test a fresh demonstration wallet on a clock the test moves by hand.
// Tests act through the public port and read back through the helpers below; the wallet itself is
// used only for what the port does not offer here, such as pairing records and the next id.
class DemoInvoices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { useShippedSettings(); }

    void SetUp() override {
        // This is the desk clock's time, not the time the invoice book reports. The first test
        // expects the book to start at 14:30 on the day before, so expiry has to be reasoned from
        // the book's own now.
        clock = std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0)));
        // The zero duration goes with a clock that moves only when told to, so commands finish
        // without the test advancing time.
        auto made = MockDeskWallet::create(clock, Millis(0));
        ASSERT_TRUE(made);
        wallet = std::move(*made);
        api = MockDeskWallet::port(wallet);
    }

    // Reads the book anew at each call, so a copy taken earlier keeps the older state for
    // comparison. It uses EXPECT because ASSERT returns without a value and does not compile in a
    // function that returns one; on failure an empty book is returned instead.
    InvoiceBook book() {
        auto b = await(api->invoices->invoices());
        EXPECT_TRUE(b);
        return b ? *b : InvoiceBook{};
    }
    // The position is the one in the book's list, and at() throws when it is out of range. The
    // tests count on the canned order: 0 and 1 are waiting to be paid, 2 is already posted.
    IncomingInvoice invoice(std::size_t index) { return book().invoices.at(index); }
    // Finds a row by its numeric fallback id. The result is a copy, so it does not change when a
    // later command moves the transaction on.
    std::optional<Tx> tx(std::int64_t id) {
        auto txs = await(api->payments.transactions());
        if (!txs) return std::nullopt;
        for (const auto& t : *txs)
            if (t.fallbackId == id) return t;
        return std::nullopt;
    }
    // Goes from a contact id to its pairing id by trying the canned pairings one by one. A contact
    // with none of them gives an empty string.
    QString pairingOf(const char* contact) {
        for (const char* id :
             {"pr-4a1f93c2d8e7", "pr-8c2e51b7a0f4", "pr-5d9b04e6c3a1", "pr-4e7a2c9f1b05", "pr-9f3c6a8d2e40"})
            if (auto p = wallet->pairingRecord(QString::fromLatin1(id)); p && p->contactId == QLatin1String(contact))
                return p->pairingId;
        return {};
    }

    // The wallet shares this clock, so advancing it here moves the wallet's time as well.
    std::shared_ptr<ManualDeskClock> clock;
    std::shared_ptr<MockDeskWallet> wallet;
    DeskWalletApiPtr api;
};

// Pins the starting book that the other tests build on: three invoices, of which two need an
// answer, and three requests, of which one is open. If the canned data changes, the fixed
// positions and ids used further down have to change with it.
TEST_F(DemoInvoices, AFreshBookHasTwoInvoicesToPayAndOneOpenRequestMirroredInTheActivity) {
    const InvoiceBook b = book();
    ASSERT_EQ(b.invoices.size(), 3u);
    ASSERT_EQ(b.requests.size(), 3u);
    EXPECT_EQ(b.attention(), 2);
    EXPECT_EQ(b.openRequests().size(), 1u);
    EXPECT_EQ(b.invoices[0].id, QStringLiteral("7f3a0001-1c2d-4e5f-8a9b-0c1d2e3f4a5b"));
    // The book runs on the protocol's clock, which starts at another time than the desk clock
    // given in SetUp.
    EXPECT_EQ(b.now, QDateTime(QDate(2026, 10, 21), QTime(14, 30)));

    // The posted invoice and the confirming request take the places of the
    // canned transactions 37 and 39; the other requests get rows of their own.
    const auto posted = tx(37);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->flow, TxFlow::invoice);
    EXPECT_EQ(posted->slateId, b.invoices[2].id);
    EXPECT_EQ(posted->state, TxState::posted);
    const auto lunch = tx(39);
    ASSERT_TRUE(lunch);
    EXPECT_EQ(lunch->flow, TxFlow::invoice);
    EXPECT_EQ(lunch->direction, TxDirection::received);
    EXPECT_EQ(lunch->state, TxState::confirming);
    EXPECT_EQ(lunch->height, 2'914'411);
    const auto expired = tx(142);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->state, TxState::cancelled);
    // Asserted first because the next line dereferences the result of a second lookup.
    ASSERT_TRUE(tx(141));
    EXPECT_EQ(tx(141)->state, TxState::waitingRecipient);
}

// Follows one payment through three places: the result of the call, the transaction row and the
// balance. Id 40 is the next free one in a fresh wallet, so no test step before the payment may
// create a transaction.
TEST_F(DemoInvoices, PayingAnInvoiceDeliversItAsTransaction40AndMovesItsCoinsToLocked) {
    const IncomingInvoice first = invoice(0);
    const auto before = await(api->payments.balance());
    ASSERT_TRUE(before);

    auto paid = await(api->invoices->payInvoice(first.id, first.amount, QStringLiteral("any password")));
    ASSERT_TRUE(paid) << paid.error().logText().toStdString();
    EXPECT_EQ(paid->state, PayState::delivered);
    EXPECT_EQ(paid->txId, 40);
    const auto row = tx(40);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->direction, TxDirection::sent);
    EXPECT_EQ(row->method, TxMethod::murabox);
    EXPECT_EQ(row->state, TxState::waitingRecipient);
    EXPECT_EQ(row->amount, first.amount);

    const auto after = await(api->payments.balance());
    ASSERT_TRUE(after);
    // The fee leaves the spendable balance together with the amount, and the same sum turns up as
    // locked below. Nothing has left the wallet yet; the value has only changed sides.
    EXPECT_EQ(before->spendable - after->spendable, first.amount + first.fee);
    EXPECT_EQ(after->locked - before->locked, first.amount + first.fee);

    // The same arguments now fail because of the invoice's state, not because of the amount or the
    // password.
    auto again = await(api->invoices->payInvoice(first.id, first.amount, QStringLiteral("any password")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().logText(), QStringLiteral("This invoice was already answered."));
    EXPECT_EQ(again.error().kind, DeskErrorKind::alreadyAnswered);
}

// Each case breaks one condition and keeps the other arguments acceptable, so the error kind shows
// which check refused it. The message and the kind are both compared, since callers can rely on
// either.
TEST_F(DemoInvoices, RefusedPaymentsChangeNothing) {
    const IncomingInvoice first = invoice(0);
    struct Case {
        const char* name;
        QString id;
        std::int64_t amount;
        QString password;
        const char* message;
        DeskErrorKind problem;
    } cases[] = {
        {"unknown id", QStringLiteral("nope"), first.amount, QStringLiteral("pw"), "No such invoice",
         DeskErrorKind::invalid},
        {"the failing password", first.id, first.amount, QString::fromLatin1(MockDeskWallet::kFailingPassword),
         "Wrong password", DeskErrorKind::wrongPassword},
        {"one atomic unit off", first.id, first.amount - 1, QStringLiteral("pw"),
         "The amount does not match the invoice.", DeskErrorKind::amountMismatch},
        {"already posted", invoice(2).id, invoice(2).amount, QStringLiteral("pw"), "This invoice was already answered.",
         DeskErrorKind::alreadyAnswered},
    };
    // Taken before the first refusal and compared as a whole list at the end, so a change to any
    // compared field of any invoice would show, not only a change of state.
    const InvoiceBook was = book();
    for (const auto& c : cases) {
        auto r = await(api->invoices->payInvoice(c.id, c.amount, c.password));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().logText(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(r.error().kind, c.problem) << c.name;
    }
    EXPECT_EQ(book().invoices, was.invoices);
    // No refused attempt may leave a row behind under the id that the next payment would take.
    EXPECT_FALSE(tx(40));
}

// Shows the two ways time ends an invoice. One that was paid and delivered goes to pastTtl, while
// one still waiting goes to expired. The merchant invoice is paid first so that both kinds are in
// the book when the clock moves.
TEST_F(DemoInvoices, TheProtocolClockExpiresWaitingInvoicesAndDeliveredOnesPastTheirTime) {
    const IncomingInvoice merchant = invoice(1);  // expires in 3 h 10 min
    ASSERT_TRUE(await(api->invoices->payInvoice(merchant.id, merchant.amount, QStringLiteral("pw"))));

    // Moves 3 h 11 min, which is 11,460 seconds and one minute past the merchant invoice's limit.
    // The first invoice has longer to run and must still be waiting.
    clock->advance(Millis(qint64(3 * 3600 + 11 * 60) * 1000));
    // The states are read from the book that this check returns, so the check has to come after
    // the clock has moved.
    auto checked = await(api->invoices->checkInvoices());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->invoice(merchant.id)->state, PayState::pastTtl);
    EXPECT_EQ(checked->invoices[0].state, PayState::waiting);

    clock->advance(Millis(qint64(11 * 3600 + 45 * 60) * 1000));  // 14 h 56 min in all
    checked = await(api->invoices->checkInvoices());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->invoices[0].state, PayState::expired);
    // The closing time recorded is the moment the invoice ran out, not the later moment at which
    // the check noticed it.
    EXPECT_EQ(checked->invoices[0].answeredAt, checked->invoices[0].expiresAt);
    // An expired invoice counts as answered, so paying it late gives the same error kind as paying
    // one twice.
    auto late =
        await(api->invoices->payInvoice(checked->invoices[0].id, checked->invoices[0].amount, QStringLiteral("pw")));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, DeskErrorKind::alreadyAnswered);
}

// Runs pay, cancel and spend in the order they depend on: only the cancelled payment carries the
// spendToSelf mark, and the spend uses that mark up.
TEST_F(DemoInvoices, ACancelledPaymentCanBeSpentToSelfOnce) {
    const IncomingInvoice first = invoice(0);
    ASSERT_TRUE(await(api->invoices->payInvoice(first.id, first.amount, QStringLiteral("pw"))));
    ASSERT_TRUE(await(api->invoices->cancelInvoicePayment(first.id)));
    const IncomingInvoice cancelled = *book().invoice(first.id);
    EXPECT_EQ(cancelled.state, PayState::cancelled);
    EXPECT_TRUE(cancelled.spendToSelf);
    EXPECT_EQ(tx(40)->state, TxState::cancelled);

    const std::int64_t idBefore = wallet->nextId();
    auto spent = await(api->payments.spendCancelledToSelf(first.id));
    ASSERT_TRUE(spent) << spent.error().logText().toStdString();
    // The payment had set aside the amount and its fee. All of that comes back in one output, less
    // 700,000 for the new transaction.
    EXPECT_EQ(spent->amount, first.amount + first.fee - 700'000);
    EXPECT_EQ(spent->outputs, 1);
    // A successful spend moves the next id on by two, while the refused one further down must
    // leave it where it is.
    EXPECT_EQ(wallet->nextId(), idBefore + 2);
    EXPECT_FALSE(book().invoice(first.id)->spendToSelf);
    auto twice = await(api->payments.spendCancelledToSelf(first.id));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().logText(), QStringLiteral("Nothing to spend"));
    EXPECT_EQ(wallet->nextId(), idBefore + 2) << "a refused spend changes nothing";

    // The third invoice is already posted, so its payment can no longer be called back.
    auto onItsWay = await(api->invoices->cancelInvoicePayment(invoice(2).id));
    ASSERT_FALSE(onItsWay);
    EXPECT_EQ(onItsWay.error().kind, DeskErrorKind::onItsWay);
}

// Covers who can be asked and what an issued request looks like. The pairing of c4 is refused and
// that of c1 is accepted, and the new request is expected at the front of the book with a matching
// incoming row in the activity.
TEST_F(DemoInvoices, RequestsGoOnlyToVerifiedContactsAndComeFirst) {
    auto refused =
        await(api->invoices->requestPayment(PaymentRequestDraft{pairingOf("c4"), QStringLiteral("Jonas"), 5, {}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().logText(), QStringLiteral("The contact cannot be sent requests."));

    auto issued = await(api->invoices->requestPayment(
        PaymentRequestDraft{pairingOf("c1"), QStringLiteral("Ana"), 700'000'000, QStringLiteral("Concert tickets")}));
    ASSERT_TRUE(issued) << issued.error().logText().toStdString();
    const InvoiceBook b = book();
    EXPECT_EQ(b.requests.front().id, issued->id);
    // With no expiry set beforehand, a new request runs for 24 hours from its issue.
    EXPECT_EQ(b.requests.front().expiresAt, b.requests.front().issuedAt.addSecs(24 * 3600));
    EXPECT_FALSE(b.requests.front().payerAddress.isEmpty());
    const auto row = tx(issued->fallbackId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->direction, TxDirection::received);
    EXPECT_EQ(row->state, TxState::waitingRecipient);
    EXPECT_EQ(row->message, QStringLiteral("Concert tickets"));

    auto file = await(api->requestFiles->requestFile(100, QStringLiteral("Bike")));
    ASSERT_TRUE(file);
    // The amount is written as a string of digits inside quotes, and the id in the text is the
    // same one the call returns.
    EXPECT_EQ(file->text, QStringLiteral("{\"id\":\"%1\",\"sta\":\"I1\",\"amt\":\"100\"}").arg(file->id));
    // A request made as a file joins the same book, again at the front, and is told apart by its
    // asFile mark.
    EXPECT_TRUE(book().requests.front().asFile);
}

// A command that does not fit a request's state still succeeds but does nothing. Withdrawing the
// confirming request, and reposting or cancelling the waiting one, therefore all pass the
// assertion and leave the list equal to the one read at the start.
TEST_F(DemoInvoices, RequestCommandsMoveOnlyTheStatesTheyApplyTo) {
    const InvoiceBook b = book();
    const QString waiting = b.requests[0].id;
    const QString confirming = b.requests[1].id;
    ASSERT_TRUE(await(api->invoices->withdrawRequest(confirming)));
    ASSERT_TRUE(await(api->invoices->repostRequest(waiting)));
    ASSERT_TRUE(await(api->invoices->cancelRequestPayment(waiting)));
    EXPECT_EQ(book().requests, b.requests);
    // Withdrawing is the command that fits a waiting request, and its mirrored row 141 becomes
    // cancelled along with it.
    ASSERT_TRUE(await(api->invoices->withdrawRequest(waiting)));
    EXPECT_EQ(book().request(waiting)->state, RequestState::withdrawn);
    EXPECT_EQ(tx(141)->state, TxState::cancelled);
}

// A longer time is cut down without an error: 3 days, or 259,200 seconds, is stored as 172,800.
// One hour is under the limit and is kept as given.
TEST_F(DemoInvoices, TheExpiryOfNewRequestsIsAtMostTwoDays) {
    ASSERT_TRUE(await(api->invoices->setInvoiceExpiry(std::chrono::seconds(3 * 86'400))));
    EXPECT_EQ(book().expiry, std::chrono::seconds(2 * 86'400));
    ASSERT_TRUE(await(api->invoices->setInvoiceExpiry(std::chrono::seconds(3600))));
    EXPECT_EQ(book().expiry, std::chrono::seconds(3600));
}

// Text that is not a payable request is a successful read with an empty result, so each read needs
// two checks: one for the call and one for the value inside.
TEST_F(DemoInvoices, TheSampleRequestIsReadFromTextOrFileAndPaidOnce) {
    auto none = await(api->requestFiles->readRequestText(QStringLiteral("{\"sta\":\"S1\"}")));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The spaces and the tab around the colon show that the state marker is found however the text
    // is spaced.
    auto pasted = await(api->requestFiles->readRequestText(QStringLiteral("{ \"id\": \"x\", \"sta\" :\t\"I1\" }")));
    ASSERT_TRUE(pasted && *pasted);
    const RequestFile request = **pasted;
    EXPECT_EQ(request.path, QStringLiteral("pasted"));
    // The pasted text holds no amount; the figure belongs to the canned sample request.
    EXPECT_EQ(request.amount, 1'250'000'000);
    EXPECT_FALSE(request.alreadyPaid);
    // The star unwraps the call's result, and what is tested is the empty value inside: this file
    // name is not taken for a request.
    EXPECT_FALSE(*await(api->requestFiles->readRequestFile(QStringLiteral("/home/u/lunch.slate"))));

    auto refused =
        await(api->requestFiles->payRequestFile(request, QString::fromLatin1(MockDeskWallet::kFailingPassword)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DeskErrorKind::wrongPassword);
    auto paid = await(api->requestFiles->payRequestFile(request, QStringLiteral("pw")));
    ASSERT_TRUE(paid) << paid.error().logText().toStdString();
    EXPECT_EQ(paid->text, QStringLiteral("9c8d7e6f.response"));
    // Id 40 is still free here, so the refused attempt above did not use one up.
    EXPECT_EQ(paid->tx.fallbackId, 40);
    const auto row = tx(40);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->method, TxMethod::file);
    EXPECT_EQ(row->state, TxState::waitingRecipient);
    EXPECT_EQ(row->flow, TxFlow::invoice);
    // Compares the sums of amount and fee, so it holds whichever way the total is divided between
    // the two fields.
    EXPECT_EQ(row->amount + row->fee, request.amount + request.fee);

    // The sample request comes back through the file reader, now marked as paid, although it was
    // first read from pasted text. The mark follows the request and not the way it was read.
    auto file = await(api->requestFiles->readRequestFile(QStringLiteral("/home/u/request-118.slate")));
    ASSERT_TRUE(file && *file);
    EXPECT_TRUE((*file)->alreadyPaid);
    auto again = await(api->requestFiles->payRequestFile(**file, QStringLiteral("pw")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().logText(), QStringLiteral("This request is already paid."));
    EXPECT_EQ(again.error().kind, DeskErrorKind::alreadyAnswered);
}

}  // namespace
