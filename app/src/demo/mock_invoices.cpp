// The demonstration's invoices and pairing: the pairing service with its five pairings,
// the canned invoice book, and invoices and requests paid, declined, issued and
// withdrawn.
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

namespace {

// The fixed ids of the demonstration's five pairings.
const QString kPairC1 = QStringLiteral("pr-4a1f93c2d8e7");
const QString kPairC8 = QStringLiteral("pr-8c2e51b7a0f4");
const QString kPairC5 = QStringLiteral("pr-5d9b04e6c3a1");
const QString kPairC4 = QStringLiteral("pr-4e7a2c9f1b05");
const QString kPairC9 = QStringLiteral("pr-9f3c6a8d2e40");

}  // namespace

// ---------------------------------------------------------------- invoices

FakePairing& MockDeskWallet::pairingService() {
    // The service is built and seeded once; later calls return the same one with whatever has
    // changed in it since.
    if (pairing_) return *pairing_;
    // Stored before the seeding below, so a call that comes back here meanwhile, such as one
    // through the clock and proto(), finds it set and does not build a second.
    pairing_ = std::make_shared<FakePairing>(host_.muraboxUse());
    // The invoice protocol's clock: pairings are stamped on the demonstration's
    // time. The pairing state may hold the service longer than the wallet lives.
    pairing_->setClock([self = QPointer<MockDeskWallet>(this)] {
        return self ? self->proto().now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    });
    pairing_->setDefaultRelay(ledger_.relayDomain);
    auto contact = [this](const char* id) { return ledger_.contactById(id); };
    // The day comes first, then the month: on(20, 10) is 20 October 2026 at 18:05 local time, in
    // milliseconds since 1970.
    auto on = [](int day, int month) { return QDateTime(QDate(2026, month, day), QTime(18, 5)).toMSecsSinceEpoch(); };
    // Switches on the leading capabilities and leaves the rest off: caps(3) sets indexes 0 to 2
    // and clears 3 and 4, while caps(5) sets all five.
    auto caps = [](int first) {
        core::PairingCaps c;
        for (int i = 0; i < 5; ++i) c.caps[i] = i < first;
        return c;
    };
    const Contact ana = contact("c1"), northwind = contact("c8"), coffee = contact("c5"), jonas = contact("c4"),
                  leo = contact("c9");
    FakePairing::Seed seed;
    seed.paymentsAddress = ana.murabox;
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c1"), kPairC1, ana.name, seed);

    // Reset before each further pairing, so that values set for the one before, such as its
    // capabilities or address, do not carry over. Fields left alone keep the defaults of Seed.
    seed = {};
    seed.kind = core::PairingParty::exchange;
    seed.caps = caps(5);
    seed.allowInvoices = true;
    seed.paymentsAddress = northwind.murabox;
    // The relay is what follows the "@" of the address: "name@relay" gives "relay". A contact
    // without an address gives an empty relay.
    seed.relay = northwind.murabox.value_or(QString()).section(QLatin1Char('@'), 1);
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c8"), kPairC8, northwind.name, seed);

    seed = {};
    seed.kind = core::PairingParty::shop;
    seed.caps = caps(3);
    seed.allowInvoices = true;
    seed.paymentsAddress = coffee.murabox;
    seed.relay = mockBoxAt(host_, 1);
    seed.verifiedAtMs = on(2, 9);
    pairing_->seedPaired(QStringLiteral("c5"), kPairC5, coffee.name, seed);

    seed = {};
    seed.paymentsAddress = jonas.murabox;
    seed.state = core::PairingState::paired;
    seed.seal = core::SealMode::degraded;
    // This pairing was made without the check, so it gets no verification time, and its state is
    // paired and not verified; pairingRecord() therefore reports it as unverified.
    seed.checkSkipped = true;
    pairing_->seedPaired(QStringLiteral("c4"), kPairC4, jonas.name, seed);

    seed = {};
    seed.state = core::PairingState::keysChanged;
    pairing_->seedPaired(QStringLiteral("c9"), kPairC9, leo.name, seed);
    return *pairing_;
}

std::shared_ptr<PairingApi> MockDeskWallet::pairing() {
    // Called for its effect: it makes sure pairing_ is filled before the shared pointer is handed
    // out.
    pairingService();
    return pairing_;
}

std::optional<DemoPairing> MockDeskWallet::pairingRecord(const QString& pairingId) {
    const auto r = pairingService().record(pairingId);
    if (!r) return std::nullopt;
    // Only the verified state counts as verified; paired and keysChanged both give false. A
    // missing contact or address becomes an empty string, while an unknown id has already returned
    // nothing above.
    return DemoPairing{r->id, r->contactId.value_or(QString()), r->state == core::PairingState::verified,
                       r->paymentsAddress.value_or(QString())};
}

InvoiceProto& MockDeskWallet::proto() {
    // The invoice book lives in the ledger and is built at first use, so all the methods below
    // work on the same one.
    if (ledger_.invoices) return *ledger_.invoices;
    auto contactOf = [this](const char* id) { return ledger_.contactById(id); };
    DemoInvoiceParties parties;
    parties.exchangeAddress = contactOf("c8").murabox.value_or(QString());
    parties.exchangeName = contactOf("c8").name;
    parties.exchangePairing = kPairC8;
    parties.merchantAddress = contactOf("c5").murabox.value_or(QString());
    parties.merchantName = contactOf("c5").name;
    parties.merchantPairing = kPairC5;
    parties.friendName = contactOf("c6").name;
    parties.lunchName = contactOf("c1").name;
    parties.payerAddress = QStringLiteral("es2b4d6f8a0c2e4a6c8e0b2d4f6a8c0e2b4d6f8a0c2e4a6c@") + host_.muraboxUse();
    InvoiceProto::Wallet hooks;
    // The hook returns the ledger's own list and not a copy, so what the protocol writes shows up
    // in transactions(). The list has to be filled first, because it is dereferenced right after.
    hooks.txs = [this]() -> std::vector<Tx>& {
        ledger_.ensureTransactions();
        return *ledger_.transactions;
    };
    // Hands out the current id and then moves on: at 40 it returns 40 and leaves 41. send() draws
    // from the same counter, so the two do not give out the same number.
    hooks.takeId = [this] { return ledger_.nextId++; };
    hooks.pairing = [this](const QString& id) { return pairingRecord(id); };
    ledger_.invoices = std::make_unique<InvoiceProto>(std::move(hooks), clock_, reference(), std::move(parties));
    return *ledger_.invoices;
}

DeskTask<InvoiceBook> MockDeskWallet::invoices() {
    co_await wait(0.2);
    co_return proto().book();
}

DeskTask<InvoiceBook> MockDeskWallet::checkInvoices() {
    co_await wait(1.2);
    // The book is drained before the event goes out, so a listener that reads the invoices again
    // in response sees the new state.
    InvoiceBook book = proto().drain();
    emit changes();
    co_return book;
}

DeskTask<IncomingInvoice> MockDeskWallet::payInvoice(QString id, std::int64_t amount, QString password) {
    co_await wait(2.0);
    auto paid = proto().pay(id, amount, password);
    // Emitted without looking at the outcome, so listeners are told even when the payment was
    // refused; the outcome itself goes back to the caller.
    emit changes();
    co_return paid;
}

DeskTask<void> MockDeskWallet::declineInvoice(QString id) {
    co_await wait(0.8);
    proto().decline(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::cancelInvoicePayment(QString id) {
    co_await wait(1.5);
    auto cancelled = proto().cancelPayment(id);
    emit changes();
    co_return cancelled;
}

DeskTask<IncomingInvoice> MockDeskWallet::retryInvoiceReply(QString id) {
    co_await wait(1.2);
    auto retried = proto().retry(id);
    emit changes();
    co_return retried;
}

DeskTask<IssuedRequest> MockDeskWallet::requestPayment(PaymentRequestDraft draft) {
    co_await wait(1.6);
    auto issued = proto().request(draft);
    emit changes();
    co_return issued;
}

DeskTask<RequestFileMade> MockDeskWallet::requestFile(std::int64_t amount, QString message) {
    co_await wait(0.8);
    const IssuedRequest r = proto().requestFile(amount, message);
    emit changes();
    // The text carries the "sta":"I1" mark that readRequestText() looks for, so it is recognised
    // when pasted back. The amount is written as a quoted string, 1500 as "1500"; the message goes
    // to the protocol only.
    co_return RequestFileMade{r.id,
                              QStringLiteral("{\"id\":\"%1\",\"sta\":\"I1\",\"amt\":\"%2\"}").arg(r.id).arg(amount)};
}

DeskTask<void> MockDeskWallet::withdrawRequest(QString id) {
    co_await wait(0.8);
    proto().withdraw(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::repostRequest(QString id) {
    co_await wait(1.2);
    proto().repost(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::cancelRequestPayment(QString id) {
    co_await wait(1.2);
    proto().cancelRequestPayment(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::setInvoiceExpiry(std::chrono::seconds expiry) {
    co_await wait(0.2);
    proto().setExpiry(expiry);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<std::optional<RequestFile>> MockDeskWallet::readRequestText(QString text) {
    // Spaces around the colon are allowed, so both "sta":"I1" and "sta" : "I1" match. The pattern
    // is static and compiled once.
    static const QRegularExpression request(QStringLiteral("\"sta\"\\s*:\\s*\"I1\""));
    // Text that is no request is a successful answer with nothing in it, not an error. For a match
    // the text's own id and amount are not read: the caller gets the sample request.
    if (!request.match(text).hasMatch()) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(proto().sampleRequest(QStringLiteral("pasted"), ledger_.paidRequests));
}

DeskTask<std::optional<RequestFile>> MockDeskWallet::readRequestFile(QString path) {
    co_await wait(0.4);
    // The path alone decides and the file is not opened. The comparison is case-sensitive and
    // covers the folders too: "request-1.json" gives the sample, "Request.json" gives nothing.
    if (!path.contains(QLatin1String("request"))) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(proto().sampleRequest(path, ledger_.paidRequests));
}

DeskTask<SendFileReady> MockDeskWallet::payRequestFile(RequestFile request, QString password) {
    co_await wait(1.5);
    // The same paidRequests goes to both readers above, so paying and reading refer to one record.
    co_return proto().payRequestFile(request, password, ledger_.paidRequests);
}

DeskTask<wallet::SelfSend> MockDeskWallet::spendCancelledToSelf(QString invoiceId) {
    co_await wait(2);
    auto spent = proto().spendToSelf(invoiceId);
    // A refusal leaves before the event and before any ids are used up.
    if (!spent) co_return std::unexpected(spent.error());
    emit changes();
    ledger_.nextId += 2;
    // The invoice's amount and fee come back less a fixed 700'000: an amount of 1'000'000'000 with
    // a fee of 600'000 returns 999'900'000.
    co_return wallet::SelfSend{spent->amount + spent->fee - 700'000, 1};
}

}  // namespace korvo::app::desk
