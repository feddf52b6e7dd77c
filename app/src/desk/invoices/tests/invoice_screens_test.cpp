// The invoice screens' words (state badges, countdowns, ended sentences,
// elapsed times), the Invoices page's tab choice and Pay tab lists, and the
// review of an incoming invoice with its approve and decline, over the
// demonstration's port with the invoices, balance and node a test sets.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "activity_model.hpp"
#include "address_display.hpp"
#include "fake_pairing.hpp"
#include "fake_wallet.hpp"
#include "invoice_review_model.hpp"
#include "invoices_model.hpp"
#include "issue_invoice_model.hpp"
#include "l10n/app_localizations.h"
#include "send_pairing.hpp"
#include "tx_invoice_block_model.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::invoices;
using namespace std::chrono_literals;

namespace {

// The manual clock starts here and open() stamps the book with the same instant, so expiries and
// ages in these tests are exact offsets and do not depend on when the tests run.
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const AppLocalizations& en() { return AppLocalizations::english(); }

// The defaults are what later figures rest on: 100'000'000 plus the fee of 2'000'000 makes a total
// of 102'000'000, shown as 1.02 MURA. The invoice came an hour before kNoon and runs out an hour
// after it, so it is still open.
IncomingInvoice invoiceOf(QString id, PayState state, std::int64_t amount = 100'000'000) {
    IncomingInvoice i;
    i.id = std::move(id);
    i.state = state;
    i.amount = amount;
    i.fee = 2'000'000;
    i.feeKnown = true;
    i.payeeName = QStringLiteral("Ana Shop");
    i.payeeAddress = QStringLiteral("KeyOfPayee@relay.one");
    i.receivedAt = kNoon.addSecs(-3600);
    i.expiresAt = kNoon.addSecs(3600);
    return i;
}

// Payer, message, amount and confirmations keep their defaults; a test that reads one of them sets
// it itself.
IssuedRequest requestOf(QString id, RequestState state = RequestState::waiting) {
    IssuedRequest r;
    r.id = std::move(id);
    r.state = state;
    r.expiresAt = kNoon.addSecs(3600);
    return r;
}

/// The invoices a test sets, with the answers it asked for and what the wallet was asked.
class SetInvoices : public fakes::ForwardingInvoices {
  public:
    using ForwardingInvoices::ForwardingInvoices;
    // The calls below hand out copies of this. A change made here after open() reaches the models
    // only once desk_->load() has run, which lets a test choose the moment at which the wallet's
    // answer changes.
    InvoiceBook book;
    std::vector<std::pair<QString, std::int64_t>> paid;
    std::vector<QString> declined;
    // Set, it makes payInvoice fail with this kind. It stays set until a test changes it, so
    // several attempts can fail in a row.
    std::optional<DeskErrorKind> payError;
    PayState paidState{PayState::delivered};

    DeskTask<InvoiceBook> invoices() override { co_return InvoiceBook(book); }
    DeskTask<InvoiceBook> checkInvoices() override { co_return InvoiceBook(book); }
    // The password is ignored: a wrong one is played by setting payError. The call is recorded
    // before the failure is decided, so `paid` also holds refused attempts, and an empty `paid`
    // proves that the model never asked.
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString) override {
        paid.emplace_back(id, amount);
        if (payError) {
            // toldAs gives the error its words and the next line replaces its kind, so a test can
            // tell a text chosen by kind from the failure's own "refused".
            DeskError e = toldAs(QStringLiteral("refused"));
            e.kind = *payError;
            co_return std::unexpected(e);
        }
        // The id must be in the book, since the result is dereferenced at once. Only the returned
        // copy takes the new state; the book keeps the old one until a test changes it.
        IncomingInvoice i = *book.invoice(id);
        i.state = paidState;
        co_return i;
    }
    // Succeeds without touching the book, so the invoice still reads as waiting after a reload.
    DeskTask<void> declineInvoice(QString id) override {
        declined.push_back(id);
        co_return {};
    }
    std::vector<QString> cancelledPayments;
    DeskTask<void> cancelInvoicePayment(QString id) override {
        cancelledPayments.push_back(id);
        co_return {};
    }

    // The issuer's side: what was asked, and the failure a test set.
    std::vector<PaymentRequestDraft> requested;
    // One list for the issuer's calls, as "withdraw r" or "repost r", so a comparison checks the
    // action, the id and that nothing else was called.
    std::vector<QString> issuerCalls;
    std::optional<DeskErrorKind> issuerError;
    // The common answer of the issuer's calls. It records first and fails afterwards, so a refused
    // action is still seen as asked.
    DeskResult<void> issuerAnswer(QString call) {
        issuerCalls.push_back(std::move(call));
        if (!issuerError) return {};
        DeskError e = toldAs(QStringLiteral("refused"));
        e.kind = *issuerError;
        return std::unexpected(e);
    }
    // The draft is kept even when the answer is a failure. A success always has the id "new",
    // which the form's test looks for in the `sent` signal.
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) override {
        requested.push_back(draft);
        const auto answer = issuerAnswer(QStringLiteral("request"));
        if (!answer) co_return std::unexpected(answer.error());
        co_return requestOf(QStringLiteral("new"));
    }
    DeskTask<void> withdrawRequest(QString id) override { co_return issuerAnswer(QStringLiteral("withdraw ") + id); }
    DeskTask<void> repostRequest(QString id) override { co_return issuerAnswer(QStringLiteral("repost ") + id); }
    DeskTask<void> cancelRequestPayment(QString id) override { co_return issuerAnswer(QStringLiteral("cancel ") + id); }
};

/// The payments of the port with the coins of cancelled invoice payments
/// moved back as a test says, and what was asked.
class SpendPayments : public fakes::ForwardingPayments {
  public:
    using ForwardingPayments::ForwardingPayments;
    std::vector<QString> spent;
    bool fails{false};
    // Records the id before failing, so a test can show that the move was tried although it did
    // not work.
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString id) override {
        spent.push_back(id);
        if (fails) co_return std::unexpected(toldAs(QStringLiteral("Nothing to spend")));
        co_return wallet::SelfSend{100'000'000, 1};
    }
};

/// A payment of the invoice flow (or a plain one) with local id `id`.
Tx txOf(std::int64_t id, TxDirection direction, TxFlow flow = TxFlow::invoice) {
    // The local id is what ties a payment to the book: it is compared with an invoice's txId for a
    // sent payment and with a request's fallbackId for a received one. The amount equals
    // invoiceOf's default.
    Tx t;
    t.fallbackId = id;
    t.direction = direction;
    t.flow = flow;
    t.state = TxState::waitingRecipient;
    t.amount = 100'000'000;
    t.time = kNoon;
    return t;
}

}  // namespace

// The fixture works in three steps. init() makes the clock and the fake wallet, open() builds the
// port, the controller and the invoices desk on them, and attach() gives all three to a model. A
// test may set the wallet's payments before open(), and changes the book, the errors or the
// service status afterwards through the shared fakes.
class InvoiceScreensTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ManualDeskClock> clock_;
    // Shared with the port that open() builds, so a test can still change the balance, the status
    // or the payments while the controller runs.
    std::shared_ptr<wallet::testing::FakeWallet> wallet_;
    // Kept beside the port so that a test can change the answers and read back what was asked. It
    // exists only after open().
    std::shared_ptr<SetInvoices> invoices_;
    std::shared_ptr<SpendPayments> spends_;
    // Owned here and handed to the models as plain pointers; both are null until open() has run.
    std::unique_ptr<DeskController> controller_;
    std::unique_ptr<DeskInvoices> desk_;

    /// Opens the wallet with invoices on and `book` as its invoices.
    void open(InvoiceBook book, std::optional<std::int64_t> spendable = 500'000'000,
              ServiceHealth node = ServiceHealth::ok, std::int64_t tip = 100) {
        // Overrides whatever time the test gave its book, so the book and the clock agree.
        book.now = kNoon;
        // With no value the fake wallet keeps the balance it came with.
        if (spendable) {
            Balance b;
            b.spendable = *spendable;
            // Differs from the default of 6 in RequestView on purpose of the checks: texts such as
            // "Confirming 3 of 10" show that the wallet's own number was used.
            b.minConfirmations = 10;
            wallet_->bal = b;
        }
        // Replaces the whole status. A test that needs the relay down changes wallet_->stat
        // afterwards and refreshes the controller.
        ServiceStatus s;
        s.nodeHealth = node;
        s.tipHeight = tip;
        wallet_->stat = s;
        // Wraps the demonstration's invoices, and stands in for them in the port built below.
        invoices_ = std::make_shared<SetInvoices>(*wallet_->demoPort->invoices);
        invoices_->book = book;
        // The port is made in two layers. The payments fake wraps the payments of the first layer,
        // so that layer has to exist before the second replaces them.
        auto base = fakes::portWith(wallet::testing::portOf(wallet_), &fakes::Overrides::invoices, invoices_);
        spends_ = std::make_shared<SpendPayments>(base->payments);
        auto port = fakes::portWith(base, &fakes::Overrides::payments, spends_);
        auto providers = std::make_shared<DeskProviders>();
        providers->api = port;
        providers->clock = clock_;
        controller_ = std::make_unique<DeskController>(providers);
        // The settings are read from the controller's state just below, so the first refresh has
        // to be finished by then.
        QVERIFY(QCoro::waitFor(controller_->refresh()));
        // Changes a copy and saves it through the controller. The desk follows that state further
        // down, so the switch must be saved before follow() is called.
        DeskSettings on = controller_->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        QVERIFY(QCoro::waitFor(controller_->saveSettings(on)));
        // No refresh callback is given; the tests bring in a changed book by calling desk_->load()
        // themselves.
        desk_ = std::make_unique<DeskInvoices>(DeskInvoices::Parts{.api = port, .clock = clock_, .refresh = {}});
        desk_->follow(controller_->state());
        // The book arrives after follow() has returned. Waiting here means that a model attached
        // later finds a book at once and need not be waited for.
        QTRY_VERIFY(desk_->book().has_value());
    }
    /// A saved contact `name` paired as `pairingId` in `state`; pairing switched on.
    QString pairedWith(const QString& name, const QString& pairingId, core::PairingState state) {
        // Starts from the current settings, so the invoices switch set in open() stays on. That is
        // also why open() has to come first.
        DeskSettings on = controller_->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        // qFatal takes the place of QVERIFY because the check macros leave with a bare return,
        // which a function that returns a value does not allow.
        if (!QCoro::waitFor(controller_->saveSettings(on))) qFatal("settings not saved");
        Contact c;
        c.name = name;
        // The contact is saved before the pairing is seeded, because the pairing is tied to the id
        // that the save returns.
        const auto id = QCoro::waitFor(controller_->saveContact(c));
        if (!id) qFatal("contact not saved");
        wallet_->demo->pairingService().seedPaired(*id, pairingId, name, FakePairing::Seed::in(state));
        // The pairing was seeded behind the controller's back, straight into the demonstration's
        // service; without the reload its record list would not have it.
        QCoro::waitFor(transfer::sendPairingOf(controller_.get())->reload());
        return *id;
    }
    /// Pairing switched on without any pairing (the demonstration's own removed).
    void noPairings() {
        // Called for its side effects: it switches pairing on and leaves a pairing of its own,
        // which the loop below removes with the demonstration's.
        pairedWith(QStringLiteral("Gone"), QStringLiteral("pr-gone"), core::PairingState::verified);
        DeskPairing* p = transfer::sendPairingOf(controller_.get());
        // Walks a copy, so that the list held by the desk can change while its records are being
        // removed.
        for (const PairingRecord& r : std::vector<PairingRecord>(p->records()))
            if (!QCoro::waitFor(p->api()->removePairing(r.id))) qFatal("pairing not removed");
        // The removals went to the service directly, so the list is read again before it is
        // checked to be empty.
        QCoro::waitFor(p->reload());
        if (!p->records().empty()) qFatal("pairings left");
    }
    // Takes any model with these three setters. Call it after open(), since before that the
    // controller and the desk are null. The model gets plain pointers and the fixture stays the
    // owner.
    template <typename M>
    void attach(M& m) {
        m.setClock(clock_);
        m.setController(controller_.get());
        m.setInvoices(desk_.get());
    }

  private slots:
    void initTestCase() { wallet::testing::loadShippedSettings(); }
    // Qt Test runs this before each test function and, in a test with data, before each row, so
    // rows never share a wallet or a clock. A test that loops over its own cases has to call
    // init() and cleanup() itself if it wants the same.
    void init() {
        clock_ = std::make_shared<ManualDeskClock>(kNoon);
        wallet_ = std::make_shared<wallet::testing::FakeWallet>(clock_, *settings::hostSettings());
    }
    // The desk and the controller go first, because they work on the port that holds the fakes.
    // The clock is simply replaced by the next init().
    void cleanup() {
        desk_.reset();
        controller_.reset();
        invoices_.reset();
        spends_.reset();
        wallet_.reset();
    }

    // --- words ---------------------------------------------------------

    void stateWordsDifferByTheSide() {
        // With no confirmation yet the issuer reads "Posted", and from the first one a count such
        // as 2 of 6. The payer's side of the same stage counts from the start.
        IssuedRequest r = requestOf(QStringLiteral("r"), RequestState::confirming);
        QCOMPARE(requestStateWord(en(), r, 6), (StateWord{QStringLiteral("Posted"), int(Tone::info)}));
        r.confirmations = 2;
        QCOMPARE(requestStateWord(en(), r, 6), (StateWord{QStringLiteral("Confirming 2 of 6"), int(Tone::info)}));
        IncomingInvoice i = invoiceOf(QStringLiteral("i"), PayState::confirming);
        // The payer counts from 0 and never says "Posted by service" for a payment in the chain.
        QCOMPARE(payStateWord(en(), i, 6), (StateWord{QStringLiteral("Confirming 0 of 6"), int(Tone::neutral)}));
        // A refusal is bad news for the issuer, so it warns there; the payer declined it
        // personally and gets a neutral tone.
        r.state = RequestState::declined;
        i.state = PayState::declined;
        QCOMPARE(requestStateWord(en(), r, 6).tone, int(Tone::warn));
        QCOMPARE(payStateWord(en(), i, 6).tone, int(Tone::neutral));
    }

    // The rows sit on the edges. 59 min 59 s is cut down to 59 min and warns, while exactly one
    // hour does not. Below a minute the number gives way to words, one millisecond past the time
    // is already expired, and 25 h 30 min stays in hours.
    void countdown_data() {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warns");
        // The cast is needed: a value streamed into a row must have exactly the column's type, and
        // a plain int does not match qint64.
        QTest::newRow("59 min 59 s") << qint64((59 * 60 + 59) * 1000) << "59 min left" << true;
        QTest::newRow("exactly 1 h") << qint64(3600 * 1000) << "1 h 0 min left" << false;
        QTest::newRow("59 s") << qint64(59 * 1000) << "Less than a minute left" << true;
        QTest::newRow("just past") << qint64(-1) << "Expired" << true;
        QTest::newRow("25 h 30 min, no days") << qint64((25 * 60 + 30) * 60 * 1000) << "25 h 30 min left" << false;
    }
    void countdown() {
        QFETCH(qint64, leftMs);
        const QDateTime expiry = kNoon.addMSecs(leftMs);
        QTEST(countdownText(en(), expiry, kNoon), "text");
        QTEST(countdownWarns(expiry, kNoon), "warns");
    }

    void endedAndAgoTexts() {
        IncomingInvoice i = invoiceOf(QStringLiteral("w"), PayState::withdrawn);
        // An invoice without a payee name gets the sentence about "A service" and not one with a
        // gap where the name belongs.
        i.payeeName.clear();
        QCOMPARE(invoiceEndedText(en(), i), QStringLiteral("A service withdrew an invoice before you answered it."));
        i.payeeName = QStringLiteral("Ana");
        QCOMPARE(invoiceEndedText(en(), i), QStringLiteral("Ana withdrew an invoice before you answered it."));
        i.state = PayState::cancelled;  // a cancelled payment counts as paid
        QCOMPARE(invoiceEndedText(en(), i), QStringLiteral("This invoice is paid. Nothing more can be paid on it."));
        // Ages are cut down to whole minutes and never turned into days. Whole hours drop the
        // minutes, "2 h", unlike the countdown, which writes "1 h 0 min left".
        QCOMPARE(agoText(en(), 47h + 59min), QStringLiteral("47 h 59 min"));
        QCOMPARE(agoText(en(), 2h), QStringLiteral("2 h"));
        QCOMPARE(agoText(en(), 59min + 59s), QStringLiteral("59 min"));
    }

    // --- the invoice block of a payment's detail -------------------------

    void invoiceBlockOfAPayment_data() {
        // The enums travel as int, which lets one column hold a PayState or a RequestState
        // depending on the direction. An empty sentence means that the block is not shown at all.
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("state");  // a PayState for a sent payment, a RequestState for a received one
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("spendToSelf");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("note");
        const int sent = int(TxDirection::sent);
        const int received = int(TxDirection::received);
        const int invoice = int(TxFlow::invoice);
        const QString paidNote = en().cancelNoteRequestPaid();
        // The book does hold an invoice for local id 7 here, in a state that would offer actions.
        // Only the payment's flow keeps the block hidden.
        QTest::newRow("plain payment, whatever the book holds")
            << sent << int(TxFlow::payment) << int(PayState::notDelivered) << true << false << QString()
            << QStringList() << QString();
        // Both actions are offered, since the reply never reached the issuer, and the note under
        // the cancel says what cancelling means for the request.
        QTest::newRow("not delivered") << sent << invoice << int(PayState::notDelivered) << true << false
                                       << en().invoiceDetailsReplyFailed(QStringLiteral("Ana Shop"))
                                       << QStringList{"retry", "cancel"} << paidNote;
        // Once the reply is delivered it can be sent again but not cancelled from here, so there
        // is no cancel note either.
        QTest::newRow("delivered") << sent << invoice << int(PayState::delivered) << true << false
                                   << QStringLiteral("Waiting for Ana Shop to post the payment.")
                                   << QStringList{"sendAgain"} << QString();
        QTest::newRow("withdrawn after paying")
            << sent << invoice << int(PayState::withdrawnAfterPay) << true << false
            << en().invoiceDetailsWithdrawn(QStringLiteral("Ana Shop")) << QStringList{"cancel"} << paidNote;
        QTest::newRow("past its time") << sent << invoice << int(PayState::pastTtl) << true << false
                                       << QStringLiteral("Not on chain") << QStringList{"cancel"} << paidNote;
        // Nothing is left to cancel; the one action moves the coins back, and it depends on the
        // invoice's spendToSelf flag, which this row alone sets.
        QTest::newRow("cancelled, coins can come back")
            << sent << invoice << int(PayState::cancelled) << true << true << en().deskInvPayerCancelText()
            << QStringList{"spendToSelf"} << QString();
        QTest::newRow("completed") << sent << invoice << int(PayState::completed) << true << false
                                   << en().invoiceDetailsPosted(QStringLiteral("Ana Shop")) << QStringList()
                                   << QString();
        QTest::newRow("request waiting, payer named")
            << received << invoice << int(RequestState::waiting) << true << false
            << QStringLiteral("Delivered to Bob’s Murabox server. Nothing is paid until they approve it.")
            << QStringList{"withdraw"} << en().cancelNoteRequestWithdraw();
        // The fallback of payerOf seen from the payment's side: no name, so the sentence carries
        // the short form of the address.
        QTest::newRow("request waiting, payer by its short address")
            << received << invoice << int(RequestState::waiting) << false << false
            << en().deskInvIssuerWaitingText(korvo::design::shortAddress(QStringLiteral("PayerKey@relay.two"), true))
            << QStringList{"withdraw"} << en().cancelNoteRequestWithdraw();
        QTest::newRow("request not posted") << received << invoice << int(RequestState::notPosted) << true << false
                                            << en().deskInvIssuerNotPostedText() << QStringList{"repost"} << QString();
        QTest::newRow("request declined")
            << received << invoice << int(RequestState::declined) << true << false
            << QStringLiteral("This invoice ended unpaid. Nothing arrived.") << QStringList() << QString();
    }
    void invoiceBlockOfAPayment() {
        QFETCH(int, direction);
        QFETCH(int, flow);
        QFETCH(int, state);
        QFETCH(bool, named);
        QFETCH(bool, spendToSelf);
        QFETCH(QString, sentence);
        QFETCH(QStringList, actions);
        QFETCH(QString, note);
        InvoiceBook b;
        // Both sides hold a payment of local id 7; only the one of the payment's direction is read.
        IncomingInvoice paid =
            invoiceOf(QStringLiteral("inv"), PayState(direction == int(TxDirection::sent) ? state : 0));
        // The same local id goes on the invoice and, below, on the request, so a lookup on the
        // wrong side would find something and give a wrong sentence. The side not under test gets
        // the enum's value 0.
        paid.txId = 7;
        paid.spendToSelf = spendToSelf;
        IssuedRequest asked =
            requestOf(QStringLiteral("req"), RequestState(direction == int(TxDirection::received) ? state : 0));
        asked.fallbackId = 7;
        asked.payerAddress = QStringLiteral("PayerKey@relay.two");
        if (named) asked.payerName = QStringLiteral("Bob");
        b.invoices = {paid};
        b.requests = {asked};
        wallet_->txs = std::vector<Tx>{txOf(7, TxDirection(direction), TxFlow(flow))};
        open(b);
        TxInvoiceBlockModel m;
        attach(m);
        m.setTxId(7);
        // The sentence column doubles as the expected visibility, so a row with an empty one
        // checks that the block is hidden.
        QCOMPARE(m.shown(), !sentence.isEmpty());
        QCOMPARE(m.sentence(), sentence);
        QCOMPARE(m.actions(), actions);
        QCOMPARE(m.cancelNote(), note);
        // The checks below hold only for a block that is shown.
        if (!m.shown()) return;
        QCOMPARE(m.incomingInvoice(), direction == int(TxDirection::sent));
        QCOMPARE(m.targetId(), m.incomingInvoice() ? QStringLiteral("inv") : QStringLiteral("req"));
        // Help is expected in exactly one case: an invoice this wallet paid whose reply was
        // delivered but not yet posted.
        QCOMPARE(m.help().isEmpty(), !(m.incomingInvoice() && state == int(PayState::delivered)));
        // "Billed by" names the issuer of an invoice this wallet paid, never for a request.
        QCOMPARE(m.billedBy(), m.incomingInvoice() ? QStringLiteral("Ana Shop") : QString());
    }

    void invoiceBlockFollowsTheBook() {
        InvoiceBook b;
        IncomingInvoice paid = invoiceOf(QStringLiteral("inv"), PayState::delivered);
        paid.txId = 7;
        // Padded with spaces and a line break to show that the block trims the message to "table
        // 4".
        paid.message = QStringLiteral("  table 4 \n");
        b.invoices = {paid};
        // Payment 8 is of the invoice flow but has no request in the book, which is the case
        // checked first.
        wallet_->txs = std::vector<Tx>{txOf(7, TxDirection::sent), txOf(8, TxDirection::received)};
        open(b);
        TxInvoiceBlockModel m;
        attach(m);
        m.setTxId(8);
        QVERIFY2(!m.shown(), "a received payment whose request is not in the book shows nothing");
        m.setTxId(7);
        QVERIFY(m.shown());
        QCOMPARE(m.message(), QStringLiteral("table 4"));
        QCOMPARE(m.messageLabel(), QStringLiteral("Message from Ana Shop"));
        // The issuer withdrew it after the payment: the block changes in place.
        invoices_->book.invoices[0].state = PayState::withdrawnAfterPay;
        invoices_->book.invoices[0].message.reset();
        // The spy is made after the fake's book was changed and before the load, so what it
        // catches comes from the load and not from setTxId.
        QSignalSpy changed(&m, &TxInvoiceBlockModel::changed);
        QCoro::waitFor(desk_->load());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(m.actions(), QStringList{QStringLiteral("cancel")});
        QCOMPARE(m.message(), QString());
        // Compared with payStateWord for the changed invoice, with the 10 confirmations that
        // open() sets.
        QCOMPARE(m.badge().value("word").toString(), payStateWord(en(), invoices_->book.invoices[0], 10).word);
    }

    void cancelThenSendBack_data() {
        // The three outcomes differ in tone and text. A cancel whose transfer back fails is still
        // a cancel, so it warns and does not report an error.
        QTest::addColumn<bool>("sendBack");
        QTest::addColumn<bool>("spendFails");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("text");
        QTest::newRow("cancel only") << false << false << int(Tone::ok) << en().deskInvPayerCancelledText();
        QTest::newRow("and back") << true << false << int(Tone::ok) << en().deskInvPayerSpentText();
        // The cancel stands: the dialog closes, and the toast says it is not final.
        QTest::newRow("back fails") << true << true << int(Tone::warn) << en().deskInvPayerSpendFailedText();
    }
    void cancelThenSendBack() {
        QFETCH(bool, sendBack);
        QFETCH(bool, spendFails);
        QFETCH(int, tone);
        QFETCH(QString, text);
        InvoiceBook b;
        IncomingInvoice paid = invoiceOf(QStringLiteral("inv"), PayState::notDelivered);
        paid.txId = 7;
        b.invoices = {paid};
        open(b);
        spends_->fails = spendFails;
        TxInvoiceBlockModel m;
        attach(m);
        QSignalSpy toasts(&m, &TxInvoiceBlockModel::toast);
        QSignalSpy closed(&m, &TxInvoiceBlockModel::cancelled);
        m.openCancel();
        m.cancelPayment(QStringLiteral("inv"), sendBack);
        QTRY_COMPARE(toasts.size(), 1);
        // The dialog closes once in all three rows, even when moving the coins back fails, because
        // the cancel itself went through.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(invoices_->cancelledPayments, std::vector<QString>{QStringLiteral("inv")});
        // The move back is asked only if the user chose it, and for the invoice's id, not for the
        // payment's local id.
        QCOMPARE(spends_->spent, sendBack ? std::vector<QString>{QStringLiteral("inv")} : std::vector<QString>{});
        QCOMPARE(toasts[0][0].toInt(), tone);
        // The toast carries tone, title and text in this order. The title is the same in all rows;
        // the text tells what became of the coins.
        QCOMPARE(toasts[0][1].toString(), en().deskInvPayerCancelled());
        QCOMPARE(toasts[0][2].toString(), text);
        QVERIFY(!m.cancelBusy());
    }

    // Moves the coins back for a payment cancelled earlier, first with success and then with a
    // refusal, on the same model. The second toast shows that the first attempt left the model
    // ready for another.
    void spendBackAloneTellsByToast() {
        InvoiceBook b;
        IncomingInvoice paid = invoiceOf(QStringLiteral("inv"), PayState::cancelled);
        paid.txId = 7;
        paid.spendToSelf = true;
        b.invoices = {paid};
        open(b);
        TxInvoiceBlockModel m;
        attach(m);
        QSignalSpy toasts(&m, &TxInvoiceBlockModel::toast);
        m.spendBack(QStringLiteral("inv"));
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toInt(), int(Tone::ok));
        spends_->fails = true;
        m.spendBack(QStringLiteral("inv"));
        QTRY_COMPARE(toasts.size(), 2);
        QCOMPARE(toasts[1][0].toInt(), int(Tone::warn));
        QCOMPARE(toasts[1][2].toString(), en().deskInvPayerSpendFailedText());
        // Both attempts are counted, as the fake records a call before it refuses it.
        QCOMPARE(spends_->spent.size(), std::size_t(2));
    }

    // --- the page and its Pay tab -----------------------------------------

    void tabFor_data() {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("tab");
        // A waiting invoice outweighs any number of requests: one against three still opens the
        // Pay tab.
        QTest::newRow("invoice waits") << 1 << 3 << QString() << int(InvoicesTab::pay);
        QTest::newRow("requests only") << 0 << 1 << QString() << int(InvoicesTab::issue);
        QTest::newRow("neither") << 0 << 0 << QString() << int(InvoicesTab::pay);
        // The id beats the waiting invoice, which alone would have chosen the Pay tab.
        QTest::newRow("request id wins") << 1 << 1 << QStringLiteral("r0") << int(InvoicesTab::issue);
        // An id found nowhere falls back to the plain rule; with no invoice waiting and one
        // request that gives the Issue tab.
        QTest::newRow("unknown id") << 0 << 1 << QStringLiteral("nope") << int(InvoicesTab::issue);
    }
    void tabFor() {
        QFETCH(int, waiting);
        QFETCH(int, requests);
        QFETCH(QString, focus);
        QFETCH(int, tab);
        InvoiceBook b;
        b.now = kNoon;
        for (int n = 0; n < waiting; ++n)
            b.invoices.push_back(invoiceOf(QStringLiteral("i%1").arg(n), PayState::waiting));
        for (int n = 0; n < requests; ++n) b.requests.push_back(requestOf(QStringLiteral("r%1").arg(n)));
        // The data rows write "no focus" as an empty string, which becomes nullopt here, so the
        // function is never asked to look up an empty id.
        QCOMPARE(int(invoicesTabFor(b, focus.isEmpty() ? std::nullopt : std::optional<QString>(focus))), tab);
    }

    void argumentChoosesAndKeepsTheTab() {
        InvoiceBook b;
        b.invoices = {invoiceOf(QStringLiteral("i"), PayState::waiting)};
        b.requests = {requestOf(QStringLiteral("r"))};
        open(b);
        InvoicesModel m;
        attach(m);
        // The argument can be a tab's own name or the id of an invoice or request; this is the
        // first kind.
        m.setArgument(QStringLiteral("issue"));
        QCOMPARE(m.tab(), QStringLiteral("issue"));
        m.setArgument(QStringLiteral("i"));  // an id: the tab that holds it
        QCOMPARE(m.tab(), QStringLiteral("pay"));
        m.chooseTab(QStringLiteral("issue"));
        m.setArgument(QVariant());  // no argument keeps the user's choice
        QCOMPARE(m.tab(), QStringLiteral("issue"));
    }

    // Five invoices sort into the tab's sections: talky waits, stalled and lost need the user,
    // done is finished, and gone still has the waiting state but ran out a second ago.
    void payTabLists() {
        IncomingInvoice stalled = invoiceOf(QStringLiteral("s"), PayState::stalled);
        stalled.txId = 7;
        IncomingInvoice lost = invoiceOf(QStringLiteral("n"), PayState::notDelivered);
        IncomingInvoice done = invoiceOf(QStringLiteral("c"), PayState::completed);
        IncomingInvoice gone = invoiceOf(QStringLiteral("x"), PayState::waiting);
        gone.expiresAt = kNoon.addSecs(-1);
        IncomingInvoice talky = invoiceOf(QStringLiteral("t"), PayState::waiting);
        talky.message = QString(300, QLatin1Char('m'));
        InvoiceBook b;
        b.invoices = {stalled, lost, done, gone, talky};
        open(b);
        InvoicesModel m;
        attach(m);
        // Waiting plus payments to settle; the expired one counts in neither.
        QCOMPARE(m.payBadge(), 3);
        QCOMPARE(m.waiting().size(), 1);
        const QVariantMap row = m.waiting().front().toMap();
        // The row's message is cut to 120 characters in all: 119 of the text and the ellipsis.
        QCOMPARE(row.value("message").toString(), QString(119, QLatin1Char('m')) + QStringLiteral("…"));
        QCOMPARE(m.needs().size(), 2);
        const QVariantMap s = m.needs()[0].toMap();
        // A stalled payment did reach the issuer, so it is sent again and cannot be cancelled
        // here. One that was not delivered, checked below, offers a retry and a cancel.
        QCOMPARE(s.value("retryLabel").toString(), QStringLiteral("Send again"));
        QVERIFY(!s.value("canCancel").toBool());
        QCOMPARE(s.value("txId").toLongLong(), 7);
        const QVariantMap n = m.needs()[1].toMap();
        QCOMPARE(n.value("retryLabel").toString(), QStringLiteral("Retry"));
        QVERIFY(n.value("canCancel").toBool());
        QVERIFY(!n.value("txId").isValid());  // "View" only once there is a transaction
        QVERIFY(m.paid().isEmpty());
        // A finished invoice opened by id shows in its own section; a listed one is highlighted in place.
        m.setArgument(QStringLiteral("c"));
        // The completed invoice is in neither list above, so opening it by id is what makes this
        // section appear.
        QCOMPARE(m.paid().value("word").toString(), QStringLiteral("Completed"));
        m.setArgument(QStringLiteral("s"));
        QVERIFY(m.paid().isEmpty());
        QVERIFY(m.needs()[0].toMap().value("focused").toBool());
    }

    // --- the review -------------------------------------------------------

    void approveIsBlockedByBalanceAndNode_data() {
        QTest::addColumn<qint64>("spendable");
        QTest::addColumn<int>("health");
        QTest::addColumn<qint64>("tip");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("tipText");
        // The total of invoiceOf's defaults, 100'000'000 plus 2'000'000. The rows sit on this
        // limit and one unit below it.
        const qint64 need = 102'000'000;
        QTest::newRow("exactly enough") << need << int(ServiceHealth::ok) << qint64(10) << "0.0000 MURA"
                                        << "";
        QTest::newRow("one short") << need - 1 << int(ServiceHealth::ok) << qint64(10) << "Not enough spendable MURA"
                                   << "Not enough spendable MURA";
        // Two reasons apply at once, and the tip names the node first, while the balance line
        // still speaks of the missing coins. A slow node counts as not answering only while its
        // tip is 0.
        QTest::newRow("slow at tip 0 wins")
            << need - 1 << int(ServiceHealth::slow) << qint64(0) << "Not enough spendable MURA"
            << "The node is not answering";
        // A slow node that reports a tip does not block the approval.
        QTest::newRow("slow with a tip") << need << int(ServiceHealth::slow) << qint64(5) << "0.0000 MURA"
                                         << "";
    }
    void approveIsBlockedByBalanceAndNode() {
        QFETCH(qint64, spendable);
        QFETCH(int, health);
        QFETCH(qint64, tip);
        InvoiceBook b;
        b.invoices = {invoiceOf(QStringLiteral("i"), PayState::waiting)};
        // The spendable balance and the node's state come from the row; the invoice is the same in
        // all of them.
        open(b, spendable, ServiceHealth(health), tip);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        QVERIFY(m.open());
        QTEST(m.invoiceMap().value("balanceAfter").toString(), "after");
        QTEST(m.blockedTip(), "tipText");
    }

    // A fee of 0 that is not known must not read as free. The fee and the total show a dash, and
    // the balance afterwards is left empty, since it can't be worked out without the fee.
    void unknownFeeLeavesBalanceAfterOut() {
        IncomingInvoice i = invoiceOf(QStringLiteral("i"), PayState::waiting);
        i.feeKnown = false;
        i.fee = 0;
        InvoiceBook b;
        b.invoices = {i};
        open(b, 500'000'000);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        QCOMPARE(m.invoiceMap().value("fee").toString(), QStringLiteral("—"));
        QCOMPARE(m.invoiceMap().value("total").toString(), QStringLiteral("—"));
        QVERIFY(m.invoiceMap().value("balanceAfter").toString().isEmpty());
    }

    // The wallet's invoice changes between the review and the press. A change of the amount or of
    // the fee alone must stop the payment.
    void approvePaysOnlyWhatWasReviewed_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("fee");
        QTest::addColumn<bool>("pays");
        QTest::newRow("unchanged") << qint64(100'000'000) << qint64(2'000'000) << true;
        QTest::newRow("amount changed") << qint64(900'000'000) << qint64(2'000'000) << false;
        QTest::newRow("fee changed") << qint64(100'000'000) << qint64(9'000'000) << false;
    }
    void approvePaysOnlyWhatWasReviewed() {
        QFETCH(qint64, amount);
        QFETCH(qint64, fee);
        QFETCH(bool, pays);
        InvoiceBook b;
        b.invoices = {invoiceOf(QStringLiteral("i"), PayState::waiting)};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        // Without the review's dialog nothing is paid.
        m.pay(QStringLiteral("secret"));
        QVERIFY(invoices_->paid.empty());
        m.openApprove();
        QCOMPARE(m.approveTitle(), QStringLiteral("Pay 1.00000000 MURA + 0.02000000 fee to Ana Shop?"));
        // The last figure is what stays: 500'000'000 less 102'000'000 is 398'000'000, shown as
        // 3.9800 MURA.
        QCOMPARE(m.approveFigures().back().toMap().value("value").toString(), QStringLiteral("3.9800 MURA"));
        // The invoice as the wallet now has it.
        invoices_->book.invoices[0].amount = amount;
        // Changed and loaded after openApprove(), so the dialog still stands for the old figures
        // while the desk already holds the new ones.
        invoices_->book.invoices[0].fee = fee;
        QCoro::waitFor(desk_->load());
        QSignalSpy paid(&m, &InvoiceReviewModel::paid);
        m.pay(QStringLiteral("secret"));
        // Only the unchanged invoice is paid, once and with the reviewed amount. In the other rows
        // the wallet is not asked at all, and the dialog ends with the reason.
        if (pays) {
            QTRY_COMPARE(paid.count(), 1);
            QCOMPARE(invoices_->paid.size(), 1u);
            QCOMPARE(invoices_->paid[0].second, amount);
        } else {
            QVERIFY(invoices_->paid.empty());
            QCOMPARE(m.payEnded(), en().deskInvPayerChanged());
        }
    }

    void approveFailuresAndAnswersElsewhere() {
        InvoiceBook b;
        b.invoices = {invoiceOf(QStringLiteral("i"), PayState::waiting)};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        m.openApprove();
        // An empty password is caught by the model itself; the empty `paid` below proves that the
        // wallet was not asked.
        m.pay(QString());
        QCOMPARE(m.passwordError(), QStringLiteral("Enter the wallet password."));
        QVERIFY(invoices_->paid.empty());
        // A wrong password shows at the password field, while the relay's failure below shows as
        // the form's problem. Neither ends the dialog.
        invoices_->payError = DeskErrorKind::wrongPassword;
        m.pay(QStringLiteral("bad"));
        QTRY_COMPARE(m.passwordError(), QStringLiteral("Wrong password. Nothing was paid."));
        // Without this the next attempt would start with the old message still at the field.
        m.clearPasswordError();
        invoices_->payError = DeskErrorKind::relayDown;
        m.pay(QStringLiteral("pw"));
        QTRY_COMPARE(m.payProblem(), QStringLiteral("The Murabox server is not answering. Nothing was paid."));
        QVERIFY(m.payEnded().isEmpty());  // the form stays for another attempt
        // Answered on another device: the dialog ends without an action.
        invoices_->book.invoices[0].state = PayState::declined;
        QCoro::waitFor(desk_->load());
        QCOMPARE(m.payEnded(), QStringLiteral("You declined this invoice. Nothing was paid."));
        QVERIFY(!m.open());
    }

    void anEarlierPaymentOfTheSameBillWarns() {
        // Name, address and amount come from invoiceOf's defaults and so match the waiting
        // invoice; only the id, the state and the answer time differ.
        IncomingInvoice earlier = invoiceOf(QStringLiteral("e"), PayState::completed);
        earlier.answeredAt = kNoon.addSecs(-2 * 3600);
        InvoiceBook b;
        b.invoices = {earlier, invoiceOf(QStringLiteral("i"), PayState::waiting)};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        // The age is counted from answeredAt, two hours before the clock's time, and not from when
        // the invoice was received.
        QCOMPARE(m.sameBillTitle(), QStringLiteral("You paid Ana Shop the same amount 2 h ago"));
        // A cancelled payment never counts.
        invoices_->book.invoices[0].state = PayState::cancelled;
        QCoro::waitFor(desk_->load());
        QVERIFY(m.sameBillTitle().isEmpty());
    }

    void unverifiedSenderIsMarked() {
        IncomingInvoice i = invoiceOf(QStringLiteral("i"), PayState::waiting);
        // No pairing with this id was seeded, so the sender can't be vouched for. The mark has to
        // show in the review and in the Pay tab's list alike.
        i.pairingId = QStringLiteral("pair-unknown");
        InvoiceBook b;
        b.invoices = {i};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        QVERIFY(m.invoiceMap().value("unverified").toBool());
        InvoicesModel list;
        attach(list);
        QVERIFY(list.waiting().front().toMap().value("unverified").toBool());
    }

    // A waiting invoice carries its sender's pairing as it stands, and the
    // review says under "Pays to" who sealed and signed it.
    void aPairedSenderShowsItsTrust() {
        struct Case {
            PairingState state;
            QString badge;
        };
        const Case cases[] = {
            {PairingState::verified, QStringLiteral("Verified")},
            {PairingState::paired, QStringLiteral("Paired")},
            {PairingState::keysChanged, QStringLiteral("Keys changed")},
        };
        for (const Case& c : cases) {
            // Qt Test calls init() once for the whole function, so the loop makes a new wallet for
            // each case; otherwise the pairings of the earlier cases would still be there.
            init();
            IncomingInvoice i = invoiceOf(QStringLiteral("i"), PayState::waiting);
            i.pairingId = QStringLiteral("pair-ana");
            InvoiceBook b;
            b.invoices = {i};
            open(b);
            // After open(), because it saves through the controller. The id is the one the invoice
            // carries, which is how the record is found.
            pairedWith(QStringLiteral("Ana Shop"), QStringLiteral("pair-ana"), c.state);
            InvoicesModel list;
            attach(list);
            QCOMPARE(list.waiting().front().toMap().value("trust").toMap().value("label").toString(), c.badge);
            InvoiceReviewModel m;
            attach(m);
            m.setInvoiceId(QStringLiteral("i"));
            const QVariantMap paysTo = m.invoiceMap().value("paysTo").toMap();
            QVERIFY(paysTo.value("line").toString().startsWith(
                QStringLiteral("Sealed to this wallet and signed by Ana Shop")));
            QVERIFY(!paysTo.value("trust").toMap().value("label").toString().isEmpty());
            // The line names the sender in all three states, but the verified part is added only
            // where the pairing is verified.
            if (c.state == PairingState::verified)
                QVERIFY2(paysTo.value("line").toString().contains(QString::fromUtf8(" · Verified ")),
                         qPrintable(paysTo.value("line").toString()));
            // The pairing belongs to a saved contact: the name is no mere claim.
            QVERIFY(!paysTo.value("claimed").toBool());
            // Ends the case by hand, as the loop began it by hand with init().
            cleanup();
        }
        // Without a pairing record nothing stands under the address.
        init();
        IncomingInvoice i = invoiceOf(QStringLiteral("i"), PayState::waiting);
        // invoiceOf sets no pairing id, so there is nothing to look up and the whole "paysTo" map
        // stays empty.
        InvoiceBook b;
        b.invoices = {i};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        QVERIFY(m.invoiceMap().value("paysTo").toMap().isEmpty());
    }

    void declineTellsAndGone() {
        InvoiceBook b;
        b.invoices = {invoiceOf(QStringLiteral("i"), PayState::waiting)};
        open(b);
        InvoiceReviewModel m;
        attach(m);
        m.setInvoiceId(QStringLiteral("i"));
        QSignalSpy declined(&m, &InvoiceReviewModel::declined);
        // The fake accepts the decline, and the signal then carries true as its first argument.
        m.decline();
        QTRY_COMPARE(declined.count(), 1);
        QVERIFY(declined.front().front().toBool());
        QCOMPARE(invoices_->declined, std::vector<QString>{QStringLiteral("i")});
        // The same model is pointed at an id the book does not hold, and reports it as gone.
        m.setInvoiceId(QStringLiteral("missing"));
        QVERIFY(m.gone());
    }
    // --- issuing ----------------------------------------------------------------

    // The amount and the message are checked before anything is asked of the wallet.
    void issueFormChecksBeforeAsking() {
        open(InvoiceBook{});
        pairedWith(QStringLiteral("Ana"), QStringLiteral("pr-ana"), core::PairingState::verified);
        struct Case {
            QString amount;
            QString message;
            QString amountError;
            QString messageError;
        };
        // The limit counts UTF-8 bytes, not characters: 256 letters x are exactly 256 bytes and
        // fit, while the 86 euro signs below take 3 bytes each and exceed it with 258.
        const QString fits(256, QLatin1Char('x'));
        const QString tooLong(86, QChar(0x20AC));  // 258 bytes
        // The amounts sit just past their limits: nine decimals where eight are allowed, zero, and
        // one smallest unit above kMaxAmount. In the last case the amount is good and only the
        // message stops the send.
        const std::vector<Case> cases{
            {"", "", "Enter an amount.", ""},
            {"0.000000001", "", "MURA has at most 8 decimals.", ""},
            {"0", "", "The amount must be more than 0.", ""},
            {"21000000.00000001", "", "More than all the MURA there will ever be.", ""},
            {"1", tooLong, "", "The message is too long."},
        };
        for (const Case& c : cases) {
            IssueInvoiceModel m;
            attach(m);
            m.pick(QStringLiteral("pr-ana"));
            m.setAmount(c.amount);
            m.setMessage(c.message);
            QCOMPARE(m.messageError(), c.messageError);  // at once, before any press
            // The amount's error waits for the first press, so an untouched form does not open
            // with a complaint; send() sets the flag that reveals it.
            QCOMPARE(m.shownAmountError(), QString());
            m.send();
            QCOMPARE(m.shownAmountError(), c.amountError);
            // The models of all cases share one fake, so this also proves that no earlier case got
            // through; the amount names the case that did.
            QVERIFY2(invoices_->requested.empty(), qPrintable(c.amount));
        }
        // The largest amount and a message of exactly 256 bytes go out; spaces alone are no message.
        for (const QString& message : {fits, QStringLiteral("   ")}) {
            IssueInvoiceModel m;
            attach(m);
            QSignalSpy sent(&m, &IssueInvoiceModel::sent);
            m.pick(QStringLiteral("pr-ana"));
            m.setAmount(QStringLiteral("21000000"));
            m.setMessage(message);
            m.send();
            QTRY_COMPARE(sent.count(), 1);
            QCOMPARE(sent.front().front().toString(), QStringLiteral("Ana"));
            QCOMPARE(sent.front().at(1).toString(), QStringLiteral("new"));  // the Issue tab opens on it
            QVERIFY(m.busy());                                               // the page is left
        }
        QCOMPARE(invoices_->requested.size(), std::size_t(2));
        // 21000000 MURA with eight decimals is 2'100'000'000'000'000 units, which is exactly
        // kMaxAmount, so the upper limit itself is allowed.
        QCOMPARE(invoices_->requested[0].amount, IssueInvoiceModel::kMaxAmount);
        QCOMPARE(invoices_->requested[0].pairingId, QStringLiteral("pr-ana"));
        QCOMPARE(invoices_->requested[0].message, fits);
        QCOMPARE(invoices_->requested[1].message, QString());
    }

    // Only verified pairings are offered; with them the page asks for a pick first.
    void payersAreTheVerifiedPairings() {
        open(InvoiceBook{});
        // The demonstration has pairings of its own, which would add to the payer list and upset
        // the count below.
        noPairings();
        using core::PairingState;
        pairedWith(QStringLiteral("Ana"), QStringLiteral("pr-ana"), PairingState::verified);
        pairedWith(QStringLiteral("Ben"), QStringLiteral("pr-ben"), PairingState::paired);
        pairedWith(QStringLiteral("Cy"), QStringLiteral("pr-cy"), PairingState::keysChanged);
        // The contact's id is kept, because the preselection further down starts from the contact
        // and not from the pairing.
        const QString contact = pairedWith(QStringLiteral("Dee"), QStringLiteral("pr-dee"), PairingState::verified);
        IssueInvoiceModel m;
        attach(m);
        QStringList values;
        for (const QVariant& item : m.payerItems()) values << item.toMap().value("value").toString();
        // The placeholder, the verified ones in the list's order, the file.
        QCOMPARE(values.size(), 4);
        QCOMPARE(values.front(), QString());
        QCOMPARE(values.back(), issueFileMarker());
        // Leaves out the placeholder and the file entry, then sorts, so the check does not depend
        // on the order in which the pairings are listed.
        QStringList payers = values.mid(1, 2);
        payers.sort();
        QCOMPARE(payers, (QStringList{"pr-ana", "pr-dee"}));
        QVERIFY(!m.fileChoice());
        QCOMPARE(m.payerValue(), QString());
        m.setAmount(QStringLiteral("1.5"));
        // The amount is valid here, so the missing payer is the only thing that stops the send.
        m.send();
        QCOMPARE(m.payerError(), QStringLiteral("Choose a contact"));
        QVERIFY(invoices_->requested.empty());
        // Ben is paired but not verified, so picking his id must not make him the payer, and the
        // send below still asks nothing of the wallet.
        m.pick(QStringLiteral("pr-ben"));  // not a payer
        m.send();
        QVERIFY(invoices_->requested.empty());
        // A contact as the argument preselects its verified pairing.
        IssueInvoiceModel byContact;
        attach(byContact);
        // The map names a contact, and the model has to find that contact's verified pairing from
        // it.
        byContact.setArgument(QVariantMap{{QStringLiteral("contactId"), contact}});
        QCOMPARE(byContact.payerValue(), QStringLiteral("pr-dee"));
        // The explicit choice of the file replaces the preselected payer, and a file needs none,
        // so the payer error stays empty.
        byContact.pick(issueFileMarker());
        QVERIFY(byContact.fileChoice());
        QCOMPARE(byContact.payerError(), QString());
    }

    void withoutPayersTheFileIsTheChoice() {
        open(InvoiceBook{});
        noPairings();
        // Changed after open(), which sets the whole status; the refresh below brings it to the
        // controller and so to the model.
        wallet_->stat->relayHealth = ServiceHealth::down;
        QVERIFY(QCoro::waitFor(controller_->refresh()));
        IssueInvoiceModel m;
        attach(m);
        // With no verified pairing there is neither a placeholder nor a payer to pick, only the
        // file.
        QCOMPARE(m.payerItems().size(), 1);
        QCOMPARE(m.payerItems().front().toMap().value("value").toString(), issueFileMarker());
        QVERIFY(m.fileChoice());
        QVERIFY(m.relayDown());
        // The relay is down, but the notice stays away because a request file does not go over the
        // relay.
        QVERIFY(!m.relayDownShown());
        QVERIFY(!m.canSend());
        QCOMPARE(m.payerHint(), en().reqNoPayers());
    }

    // A refused send keeps the form and says why; the button works again.
    void aRefusedSendKeepsTheForm() {
        open(InvoiceBook{});
        pairedWith(QStringLiteral("Ana"), QStringLiteral("pr-ana"), core::PairingState::verified);
        // The first two kinds share one text: either way the request did not reach the payer.
        // "refused" in the last row is what the fake's error says, so it shows the failure's words
        // passed through.
        const std::vector<std::pair<DeskErrorKind, QString>> cases{
            {DeskErrorKind::notDelivered, en().deskInvIssuerNotDelivered()},
            {DeskErrorKind::relayDown, en().deskInvIssuerNotDelivered()},
            {DeskErrorKind::other, en().deskInvFailed()},
            // A refused node is named by the failure's own words.
            {DeskErrorKind::nodeDown, QStringLiteral("refused")},
        };
        for (const auto& [kind, text] : cases) {
            invoices_->issuerError = kind;
            IssueInvoiceModel m;
            attach(m);
            m.pick(QStringLiteral("pr-ana"));
            m.setAmount(QStringLiteral("2"));
            m.send();
            // The error appears only after the wallet's answer, so it is waited for; the form has
            // to be usable again by then, with the amount still in it.
            QTRY_COMPARE(m.error(), text);
            QVERIFY(!m.busy());
            QCOMPARE(m.amount(), QStringLiteral("2"));
            // Editing the amount takes the old error away, so it can't be read as the verdict on
            // the new amount.
            m.setAmount(QStringLiteral("3"));
            QCOMPARE(m.error(), QString());
        }
    }

    void aRequestFileIsMadeThenWrittenWhereChosen() {
        open(InvoiceBook{});
        // Without payers the file is chosen by itself, so the test needs no pick().
        noPairings();
        IssueInvoiceModel m;
        attach(m);
        QVERIFY(m.fileChoice());
        QSignalSpy asked(&m, &IssueInvoiceModel::saveAsked);
        m.setAmount(QStringLiteral("0.25"));
        m.saveFile();
        // The signal comes once the file's content has been made. The page asks for a place only
        // then, and nothing has been written yet.
        QTRY_COMPARE(asked.count(), 1);
        QVERIFY(m.made());
        QVERIFY(m.fileName().endsWith(QStringLiteral(".tx")));
        QTemporaryDir dir;
        const QString path = dir.filePath(m.fileName());
        // Passed as a file URL, and savedPath() gives back the plain local path.
        m.writeTo(QUrl::fromLocalFile(path));
        QTRY_COMPARE(m.savedPath(), path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().isEmpty());
        m.another();
        QVERIFY(!m.made());
        QCOMPARE(m.amount(), QString());
        // The amount is empty again, which is an error in itself; that it does not show means that
        // the flag set by the first press was cleared too.
        QCOMPARE(m.shownAmountError(), QString());
        QVERIFY(m.fileChoice());
    }

    // --- the Issue tab ------------------------------------------------------------

    void issueTabShowsTheChosenRequest() {
        // The requests cover the detail's branches: waiting, not posted, bounced, confirming and
        // by file. The waiting one comes first, because the tab falls back to the first.
        IssuedRequest waiting = requestOf(QStringLiteral("w"));
        waiting.payerName = QStringLiteral("Ana");
        waiting.message = QString(300, QLatin1Char('m'));
        IssuedRequest notPosted = requestOf(QStringLiteral("np"), RequestState::notPosted);
        notPosted.payerName = QStringLiteral("Ana");
        IssuedRequest bounced = requestOf(QStringLiteral("b"), RequestState::bounced);
        bounced.payerName = QStringLiteral("Ben");
        IssuedRequest confirming = requestOf(QStringLiteral("c"), RequestState::confirming);
        confirming.confirmations = 3;
        IssuedRequest file = requestOf(QStringLiteral("f"));
        file.asFile = true;
        InvoiceBook b;
        b.requests = {waiting, notPosted, bounced, confirming, file};
        open(b);
        InvoicesModel m;
        attach(m);
        // Reads the map anew at each call, so a check after selectRequest() sees the new choice
        // and not an old copy.
        auto detail = [&] { return m.requestDetail(); };
        // No choice: the first request, its row highlighted, the message cut in the row and whole in the detail.
        QCOMPARE(detail().value("id").toString(), QStringLiteral("w"));
        QVERIFY(m.requests().front().toMap().value("highlighted").toBool());
        QVERIFY(m.requests().front().toMap().value("line").toString().startsWith(QString(119, 'm') + QChar(0x2026)));
        QCOMPARE(detail().value("message").toString(), QString(300, 'm'));
        QVERIFY(detail().value("withdraw").toBool());
        QCOMPARE(detail().value("stage").toInt(), 0);
        m.selectRequest(QStringLiteral("np"));
        QCOMPARE(detail().value("stage").toInt(), 1);
        QVERIFY(detail().value("repost").toBool());
        QVERIFY(detail().value("details").toBool());  // technical details off, still there for the cancel
        QVERIFY(detail().value("cancel").toBool());
        QCOMPARE(detail().value("slateId").toString(), QString());
        QCOMPARE(detail().value("noticeTone").toInt(), int(Tone::risk));
        m.selectRequest(QStringLiteral("b"));
        // -1 marks a request that ended unpaid, so none of the four steps is reached.
        QCOMPARE(detail().value("stage").toInt(), -1);
        QVERIFY(detail().value("useFile").toBool());
        QCOMPARE(detail().value("notice").toString(), en().deskInvIssuerBounced(QStringLiteral("Ben")));
        m.selectRequest(QStringLiteral("c"));
        // The third step counts because the request is at stage 2; the 10 comes from the balance
        // that open() sets.
        QCOMPARE(detail().value("steps").toStringList().at(2), en().deskInvConfirming(3, 10));
        QVERIFY(detail().value("plus").toBool());
        QCOMPARE(detail().value("amountTone").toString(), QStringLiteral("ok"));
        m.selectRequest(QStringLiteral("f"));
        QCOMPARE(m.requests().back().toMap().value("payer").toString(), QStringLiteral("By file"));
        QCOMPARE(detail().value("title").toString(), QStringLiteral("Invoice for anyone with the file"));
        // The file request has no payer name, so the line about the file stands alone.
        QCOMPARE(detail().value("payerLines").toStringList(), QStringList{QStringLiteral("Anyone with the file")});
        // A chosen request gone from the book leaves the first in its place.
        m.selectRequest(QStringLiteral("gone"));
        QCOMPARE(detail().value("id").toString(), QStringLiteral("w"));
        // An id as the page's argument opens the Issue tab on that request.
        InvoicesModel byId;
        attach(byId);
        byId.setArgument(QStringLiteral("c"));
        QCOMPARE(byId.tab(), QStringLiteral("issue"));
        QCOMPARE(byId.requestDetail().value("id").toString(), QStringLiteral("c"));
    }

    // Each issuer action calls the wallet with the request's id and tells by toast.
    void issuerActionsTellByToast() {
        InvoiceBook b;
        b.requests = {requestOf(QStringLiteral("r"))};
        open(b);
        struct Case {
            const char* action;
            std::optional<DeskErrorKind> error;
            QString toast;
            int tone;
        };
        // A success and failures for each of the three actions. For the cancel, an unreachable
        // node and a payment that can't be checked give the same text, while a payment already on
        // its way has its own.
        const std::vector<Case> cases{
            {"withdraw", std::nullopt, en().deskInvIssuerWithdrawn(), int(Tone::neutral)},
            {"withdraw", DeskErrorKind::other, en().deskInvFailed(), int(Tone::risk)},
            {"repost", std::nullopt, en().deskInvIssuerReposted(), int(Tone::ok)},
            {"repost", DeskErrorKind::nodeDown, en().deskInvIssuerNodeDown(), int(Tone::risk)},
            {"cancel", std::nullopt, en().deskInvPayerCancelled(), int(Tone::neutral)},
            {"cancel", DeskErrorKind::onItsWay, en().deskInvPayerOnItsWay(), int(Tone::risk)},
            {"cancel", DeskErrorKind::cannotCheck, en().deskInvPayerCannotCheck(), int(Tone::risk)},
            {"cancel", DeskErrorKind::nodeDown, en().deskInvPayerCannotCheck(), int(Tone::risk)},
        };
        for (const Case& c : cases) {
            invoices_->issuerError = c.error;
            // Cleared for each case, so that the comparison below proves exactly one call with the
            // right id.
            invoices_->issuerCalls.clear();
            InvoicesModel m;
            attach(m);
            QSignalSpy toast(&m, &wallet::WalletViewModel::toast);
            const QString action = QLatin1String(c.action);
            // The action's name picks the method and is also the start of the expected record, for
            // example "withdraw r".
            if (action == QLatin1String("withdraw")) m.withdrawRequest(QStringLiteral("r"));
            if (action == QLatin1String("repost")) m.repostRequest(QStringLiteral("r"));
            if (action == QLatin1String("cancel")) m.cancelRequestPayment(QStringLiteral("r"));
            QTRY_COMPARE(toast.count(), 1);
            // Holds for the failing cases too, since the fake records before it answers.
            QCOMPARE(invoices_->issuerCalls, std::vector<QString>{action + QStringLiteral(" r")});
            QCOMPARE(toast.front().at(0).toInt(), c.tone);
            QCOMPARE(toast.front().at(1).toString(), c.toast);
        }
    }
    // --- the invoice's word in payment rows -------------------------------------

    void paymentRowsReadTheirInvoicesWord() {
        // The invoice is tied to the sent payment by id 41 and the request to the received one by
        // id 42, each through its own field.
        IncomingInvoice paid = invoiceOf(QStringLiteral("i"), PayState::confirming);
        paid.txId = 41;
        paid.confirmations = 0;
        IssuedRequest req = requestOf(QStringLiteral("r"), RequestState::notPosted);
        req.fallbackId = 42;
        InvoiceBook b;
        b.now = kNoon;
        b.invoices = {paid};
        b.requests = {req};
        Tx sent;
        sent.fallbackId = 41;
        sent.flow = TxFlow::invoice;
        sent.direction = TxDirection::sent;
        sent.state = TxState::confirming;
        sent.confirmationsNeeded = 10;
        sent.time = kNoon;
        // The payment's own state is confirming as well, but its own word differs, as checked
        // below; this one can only come from the invoice in the book.
        QCOMPARE(wallet::txRowMap(en(), sent, kNoon, false, {}, &b).value("status").toString(),
                 QStringLiteral("Confirming 0 of 10"));
        // The spoken text has to agree with the word on the screen.
        QVERIFY(wallet::txRowMap(en(), sent, kNoon, false, {}, &b)
                    .value("spoken")
                    .toString()
                    .contains("Confirming 0 of 10"));
        // A copy with only the id and the direction changed. Its own state still says confirming,
        // so "Not posted" must come from the request.
        Tx received = sent;
        received.fallbackId = 42;
        received.direction = TxDirection::received;
        QCOMPARE(wallet::txRowMap(en(), received, kNoon, false, {}, &b).value("status").toString(),
                 QStringLiteral("Not posted"));
        // A plain payment, a payment of no invoice in the book and no book at all keep their own words.
        const QString own = wallet::txRowMap(en(), sent, kNoon, false).value("status").toString();
        QVERIFY(own != QStringLiteral("Confirming 0 of 10"));
        // Keeps id 41, which the invoice in the book matches, so the flow alone makes the row
        // ignore the book.
        Tx plain = sent;
        plain.flow = TxFlow::payment;
        QCOMPARE(wallet::txRowMap(en(), plain, kNoon, false, {}, &b).value("status").toString(),
                 wallet::txRowMap(en(), plain, kNoon, false).value("status").toString());
        // No request in the book has this id, so the row falls back to the payment's own word.
        received.fallbackId = 99;
        QCOMPARE(wallet::txRowMap(en(), received, kNoon, false, {}, &b).value("status").toString(),
                 wallet::txRowMap(en(), received, kNoon, false).value("status").toString());
    }
};

// Runs the tests with an event loop but no GUI, which the waiting checks need and the models can
// do with.
QTEST_GUILESS_MAIN(InvoiceScreensTest)
#include "invoice_screens_test.moc"
