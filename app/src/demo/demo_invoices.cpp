/*
 * Plays the invoices this wallet can pay and the requests it has issued, all held in memory.
 * Single edits go through setInv or setReq, which find the entry by id and by default call syncTxs
 * to mirror both lists into the wallet's transactions; reset and sweep change several entries and
 * sync once at the end. Time comes from now(), and a due date takes effect in sweep, which drain
 * runs before it returns the book. The delta methods sum the entries' effect on the balance.
 */
#include "demo_invoices.hpp"

#include <cmath>

#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {
namespace {

constexpr std::int64_t kCoin = 100'000'000;
constexpr std::int64_t kTipHeight = 2'914'414;
constexpr std::int64_t kNeeded = 6;

// Rounds instead of cutting off, because a product such as 0.007 * 100,000,000 may land just
// beside the whole number. coins(12.5) is 1,250,000,000.
std::int64_t coins(double c) { return std::llround(c * double(kCoin)); }

// Seconds, for use with addSecs: span(2, 40) is 7,200 + 2,400 = 9,600.
qint64 span(int hours, int minutes = 0) { return qint64(hours) * 3600 + qint64(minutes) * 60; }

DeskError invoiceFailure(const char* text, DeskErrorKind problem) {
    return DeskError::of(problem, QString::fromUtf8(text));
}

DeskError noSuchInvoice() { return invoiceFailure("No such invoice", DeskErrorKind::invalid); }

DeskError wrongPasswordFailure() { return invoiceFailure("Wrong password", DeskErrorKind::wrongPassword); }

/// The mirror of a request or invoice in the transaction list.
Tx mirror(std::int64_t id, const QString& slate, TxDirection direction, TxState state, std::int64_t amount,
          std::int64_t fee, QDateTime time, int confirmations, std::optional<QString> counterparty,
          std::optional<QString> name, std::optional<QString> message) {
    Tx t;
    t.fallbackId = id;
    t.slateId = slate;
    t.direction = direction;
    t.state = state;
    t.method = TxMethod::murabox;
    t.amount = amount;
    t.fee = fee;
    t.time = std::move(time);
    t.confirmations = confirmations;
    t.confirmationsNeeded = kNeeded;
    // The block that holds the payment counts as its first confirmation, hence the + 1: with 4
    // confirmations the height is 2,914,414 - 4 + 1 = 2,914,411. Without confirmations there is no
    // height.
    if (confirmations >= 1) t.height = kTipHeight - confirmations + 1;
    t.counterparty = std::move(counterparty);
    t.contactName = std::move(name);
    t.message = std::move(message);
    t.messageFromSender = true;
    t.flow = TxFlow::invoice;
    return t;
}

// A payment that is not posted yet still shows as waiting, and a confirming one shows as posted
// until it has its first confirmation. Expired, withdrawn and cancelled requests all end in the
// default as cancelled.
TxState requestMirrorState(const IssuedRequest& r) {
    switch (r.state) {
        case RequestState::waiting:
        case RequestState::notPosted: return TxState::waitingRecipient;
        case RequestState::paid: return TxState::posted;
        case RequestState::confirming: return r.confirmations > 0 ? TxState::confirming : TxState::posted;
        case RequestState::completed: return TxState::confirmed;
        default: return TxState::cancelled;
    }
}

TxState invoiceMirrorState(const IncomingInvoice& i) {
    switch (i.state) {
        case PayState::posted: return TxState::posted;
        case PayState::confirming: return TxState::confirming;
        case PayState::completed: return TxState::confirmed;
        case PayState::cancelled: return TxState::cancelled;
        // Takes in paid invoices that are not posted yet, such as delivered or pastTtl. Invoices
        // that were never paid have no txId, so syncTxs does not ask for their state.
        default: return TxState::waitingRecipient;
    }
}

}  // namespace

// startedMs_ reads the member wall_, since the parameter has been moved from by then; wall_ must
// therefore be declared before it in the class. reset() comes last because it uses the wallet, the
// clock and the parties.
InvoiceProto::InvoiceProto(Wallet wallet, DeskClockPtr wall, QDateTime reference, DemoInvoiceParties parties)
    : wallet_(std::move(wallet)),
      wall_(std::move(wall)),
      reference_(std::move(reference)),
      startedMs_(wall_->now().toMSecsSinceEpoch()),
      parties_(std::move(parties)) {
    reset();
}

// The reference time plus the wall time passed since construction. With a reference of 14:02, five
// minutes later it is 14:07, whatever the wall clock itself shows.
QDateTime InvoiceProto::now() const { return reference_.addMSecs(wall_->now().toMSecsSinceEpoch() - startedMs_); }

// Numbered in decimal and padded to four digits, so the first id starts with 7f3a0001. reset()
// sets the count back, after which the same ids are given out again.
QString InvoiceProto::newSlate() {
    ++slateCount_;
    return QStringLiteral("7f3a%1-1c2d-4e5f-8a9b-0c1d2e3f4a5b").arg(slateCount_, 4, 10, QLatin1Char('0'));
}

// A transaction with an empty slate id counts as not found, so the caller can fall back to a new
// one.
std::optional<QString> InvoiceProto::slateOfTx(std::int64_t id) const {
    for (const auto& t : wallet_.txs())
        if (t.fallbackId == id && !t.slateId.isEmpty()) return t.slateId;
    return std::nullopt;
}

void InvoiceProto::reset() {
    expiry_ = kDefaultExpiry;
    // Read once, so that all the times below are offsets from the same instant.
    const QDateTime at = now();
    checkedAt_ = at.addSecs(-120);
    check_ = InvoiceCheck::ok;
    problem_.reset();
    slateCount_ = 0;
    invoices_.clear();
    requests_.clear();

    // Both ages are in seconds and relative to `at`: receivedAgo is taken back from it and
    // expiresIn added. The entry keeps its default state unless the caller changes it.
    auto invoice = [&](QString id, const QString& address, const QString& name, const QString& pairing,
                       std::optional<QString> reference, std::optional<QString> message, double amount, double fee,
                       qint64 receivedAgo, qint64 expiresIn) {
        IncomingInvoice i;
        i.id = std::move(id);
        i.payeeAddress = address;
        i.payeeName = name;
        i.pairingId = pairing;
        i.reference = std::move(reference);
        i.message = std::move(message);
        i.amount = coins(amount);
        i.fee = coins(fee);
        i.feeKnown = true;
        i.receivedAt = at.addSecs(-receivedAgo);
        i.expiresAt = at.addSecs(expiresIn);
        return i;
    };
    invoices_.push_back(invoice(newSlate(), parties_.exchangeAddress, parties_.exchangeName, parties_.exchangePairing,
                                QStringLiteral("Deposit reference ND-40917"),
                                QStringLiteral("Deposit to your %1 account").arg(parties_.exchangeName), 250, 0.008,
                                span(2, 40), span(14, 55)));
    invoices_.push_back(invoice(newSlate(), parties_.merchantAddress, parties_.merchantName, parties_.merchantPairing,
                                std::nullopt, QStringLiteral("Order #4471: 1 kg Huila, ground"), 12.5, 0.006,
                                span(0, 35), span(3, 10)));
    // Takes over the slate id of transaction 37 if there is one. The argument of value_or is
    // evaluated in either case, so a number is used up anyway and the requests below start with
    // the fourth id.
    IncomingInvoice posted = invoice(slateOfTx(37).value_or(newSlate()), parties_.merchantAddress,
                                     parties_.merchantName, parties_.merchantPairing, std::nullopt,
                                     QStringLiteral("Flat white and croissant"), 3.2, 0.006, span(5, 6), span(18, 54));
    posted.state = PayState::posted;
    // The txId is what gives this invoice a row in the transaction list; the two invoices above
    // have none yet. It was answered five hours ago, six minutes after it arrived.
    posted.txId = 37;
    posted.answeredAt = at.addSecs(-span(5));
    invoices_.push_back(posted);

    // A negative expiresIn puts the due date in the past. The three requests below each run for 24
    // hours in all: 1:50 + 22:10, 0:40 + 23:20, and 27 hours ago until 3 hours ago.
    auto request = [&](QString id, std::int64_t fallback, std::optional<QString> name, const char* message,
                       double amount, qint64 issuedAgo, qint64 expiresIn, RequestState state) {
        IssuedRequest r;
        r.id = std::move(id);
        r.fallbackId = fallback;
        r.payerAddress = parties_.payerAddress;
        r.payerName = std::move(name);
        r.message = QString::fromUtf8(message);
        r.amount = coins(amount);
        r.issuedAt = at.addSecs(-issuedAgo);
        r.expiresAt = at.addSecs(expiresIn);
        r.state = state;
        return r;
    };
    requests_.push_back(request(newSlate(), 141, parties_.friendName, "Logo work, October", 150, span(1, 50),
                                span(22, 10), RequestState::waiting));
    IssuedRequest lunch = request(slateOfTx(39).value_or(newSlate()), 39, parties_.lunchName, "Lunch, thanks", 25,
                                  span(0, 40), span(23, 20), RequestState::confirming);
    // Four of the six needed, so its mirror shows as confirming and gets a height.
    lunch.confirmations = 4;
    lunch.answeredAt = at.addSecs(-span(0, 18));
    requests_.push_back(lunch);
    IssuedRequest table =
        request(newSlate(), 142, std::nullopt, "Table, Saturday market", 40, span(27), -span(3), RequestState::expired);
    table.answeredAt = at.addSecs(-span(3));
    requests_.push_back(table);
    // One sync once both lists are complete. Rows already in the wallet under these ids are
    // replaced, not doubled.
    syncTxs();
}

// Replaces the row with the same fallbackId where it stands, or inserts a new one before the first
// older row, which keeps a newest-first list in order. Among equal times the new row goes last,
// and with no older row it goes to the end. A replaced row is overwritten whole, so a field the
// new one leaves unset falls back to its default, and a changed time does not move it.
void InvoiceProto::putTx(Tx tx) {
    auto& txs = wallet_.txs();
    for (auto& t : txs)
        if (t.fallbackId == tx.fallbackId) {
            t = std::move(tx);
            return;
        }
    auto before = std::find_if(txs.begin(), txs.end(), [&](const Tx& t) { return t.time < tx.time; });
    txs.insert(before, std::move(tx));
}

// Can be called any number of times, since putTx finds the rows by id. Requests are money coming
// in and carry no fee; invoices are money going out.
void InvoiceProto::syncTxs() {
    for (const auto& r : requests_)
        putTx(mirror(r.fallbackId, r.id, TxDirection::received, requestMirrorState(r), r.amount, 0, r.issuedAt,
                     r.confirmations, r.payerAddress, r.payerName, r.message));
    for (const auto& i : invoices_) {
        // Without a txId nothing was paid, so a waiting or declined invoice adds no row.
        if (!i.txId) continue;
        // Dated by the answer, which is when the payment was made, and by the arrival if there is
        // no answer time.
        Tx t = mirror(*i.txId, i.id, TxDirection::sent, invoiceMirrorState(i), i.amount, i.fee,
                      i.answeredAt.value_or(i.receivedAt), i.confirmations, i.payeeAddress, i.payeeName, i.message);
        t.kernel = i.kernelExcess;
        putTx(std::move(t));
    }
}

// Callers name only the fields they change. An unknown id does nothing and reports nothing, so
// callers that need an error look the invoice up first. Passing false for `sync` leaves the
// transaction list as it is until the next syncTxs.
void InvoiceProto::setInv(const QString& id, const IncomingInvoice::Change& change, bool sync) {
    for (auto& i : invoices_)
        if (i.id == id) {
            i = i.copyWith(change);
            if (sync) syncTxs();
            return;
        }
}

// `change` gets the current request and returns the one to store. Returning it unaltered is how
// the callers below refuse a change in the wrong state; the sync then runs all the same.
void InvoiceProto::setReq(const QString& id, const std::function<IssuedRequest(const IssuedRequest&)>& change,
                          bool sync) {
    for (auto& r : requests_)
        if (r.id == id) {
            r = change(r);
            if (sync) syncTxs();
            return;
        }
}

// A snapshot by value, stamped with the current time. It does not sweep, so an entry past its due
// date can still read as waiting here until the next drain().
InvoiceBook InvoiceProto::book() const {
    InvoiceBook b;
    b.now = now();
    b.invoices = invoices_;
    b.requests = requests_;
    b.expiry = expiry_;
    b.checkedAt = checkedAt_;
    b.check = check_;
    b.problem = problem_;
    return b;
}

// The sweep must come before book(), or the snapshot would still show entries that have just run
// out as waiting.
InvoiceBook InvoiceProto::drain() {
    check_ = InvoiceCheck::ok;
    problem_.reset();
    checkedAt_ = now();
    sweep();
    return book();
}

// An entry ends at its due time exactly, not only after it. An expired one is dated by expiresAt
// instead of the sweep: due at 15:00 and swept at 15:07, it reads 15:00. A delivered invoice
// becomes pastTtl instead of expired, because a payment was made for it, and cancelPayment still
// accepts it in that state.
void InvoiceProto::sweep() {
    const QDateTime at = now();
    for (auto& r : requests_)
        if (r.state == RequestState::waiting && r.expiresAt <= at) r = r.copyWith(RequestState::expired, r.expiresAt);
    for (auto& i : invoices_) {
        if (i.state == PayState::waiting && i.expiresAt <= at)
            i = i.copyWith({.state = PayState::expired, .answeredAt = std::optional<QDateTime>(i.expiresAt)});
        else if (i.state == PayState::delivered && i.expiresAt <= at)
            i = i.copyWith({.state = PayState::pastTtl});
    }
    syncTxs();
}

// Checks the invoice, password, state, due date and amount in that order, and the first failure
// decides the error. Nothing is changed before all have passed, so a refused attempt leaves the
// invoice waiting and uses up no transaction id.
DeskResult<IncomingInvoice> InvoiceProto::pay(const QString& id, std::int64_t amount, const QString& password) {
    auto it = std::find_if(invoices_.begin(), invoices_.end(), [&](const IncomingInvoice& i) { return i.id == id; });
    if (it == invoices_.end()) return std::unexpected(noSuchInvoice());
    if (password == QLatin1String(MockDeskWallet::kFailingPassword)) return std::unexpected(wrongPasswordFailure());
    if (it->state != PayState::waiting)
        return std::unexpected(invoiceFailure("This invoice was already answered.", DeskErrorKind::alreadyAnswered));
    // Checked here as well as in sweep, since the invoice may have run out after the last sweep
    // and still read as waiting.
    if (it->expiresAt <= now())
        return std::unexpected(invoiceFailure("This invoice has expired. Nothing was paid.", DeskErrorKind::expired));
    if (amount != it->amount)
        return std::unexpected(invoiceFailure("The amount does not match the invoice.", DeskErrorKind::amountMismatch));
    const std::int64_t tx = wallet_.takeId();
    // Setting the txId makes the sync inside setInv add the payment's row, which shows as waiting
    // for the recipient while the invoice is delivered.
    setInv(id, {.state = PayState::delivered,
                .txId = std::optional<std::int64_t>(tx),
                .answeredAt = std::optional<QDateTime>(now())});
    return *book().invoice(id);
}

// Does nothing for an unknown invoice or one already answered. Unlike pay, it sets no txId, so
// declining leaves no row among the transactions.
void InvoiceProto::decline(const QString& id) {
    const auto i = book().invoice(id);
    if (!i || i->state != PayState::waiting) return;
    setInv(id, {.state = PayState::declined, .answeredAt = std::optional<QDateTime>(now())});
}

// Only an undelivered answer is sent again. In any other state the invoice comes back unchanged
// and as a success.
DeskResult<IncomingInvoice> InvoiceProto::retry(const QString& id) {
    const auto i = book().invoice(id);
    if (!i) return std::unexpected(noSuchInvoice());
    if (i->state == PayState::notDelivered) setInv(id, {.state = PayState::delivered});
    return *book().invoice(id);
}

// Three outcomes: a payment already posted is refused, one that is paid but not posted is
// cancelled, and anything else, such as a waiting or already cancelled invoice, succeeds without a
// change.
DeskResult<void> InvoiceProto::cancelPayment(const QString& id) {
    const auto i = book().invoice(id);
    if (!i) return std::unexpected(noSuchInvoice());
    switch (i->state) {
        case PayState::posted:
        case PayState::confirming:
        case PayState::completed:
            return std::unexpected(
                invoiceFailure("Already on its way: it cannot be cancelled.", DeskErrorKind::onItsWay));
        case PayState::notDelivered:
        case PayState::delivered:
        case PayState::withdrawnAfterPay:
        // spendToSelf marks that the cancelled payment's coins can still be sent back to the
        // wallet; the method of that name uses the mark up.
        case PayState::pastTtl: setInv(id, {.state = PayState::cancelled, .spendToSelf = true}); break;
        default: break;
    }
    return {};
}

DeskResult<IncomingInvoice> InvoiceProto::spendToSelf(const QString& id) {
    for (const auto& i : invoices_)
        if (i.id == id && i.spendToSelf) {
            // Copied before setInv, which overwrites the very element `i` refers to. The caller
            // thus gets the invoice with its mark still set, while a second call finds no mark and
            // fails.
            IncomingInvoice before = i;
            setInv(id, {.spendToSelf = false});
            return before;
        }
    return std::unexpected(DeskError::of(QStringLiteral("Nothing to spend")));
}

DeskResult<IssuedRequest> InvoiceProto::request(const PaymentRequestDraft& draft) {
    // An unset pairing callback counts like an unknown contact. Only a verified pairing can be
    // sent a request, and the payer's address comes from that record, not from the draft.
    const auto record = wallet_.pairing ? wallet_.pairing(draft.pairingId) : std::nullopt;
    if (!record || !record->verified)
        return std::unexpected(invoiceFailure("The contact cannot be sent requests.", DeskErrorKind::invalid));
    IssuedRequest r;
    r.id = newSlate();
    r.fallbackId = wallet_.takeId();
    r.payerAddress = record->paymentsAddress;
    r.payerName = draft.payerName.isEmpty() ? std::nullopt : std::optional<QString>(draft.payerName);
    r.amount = draft.amount;
    r.message = draft.message.isEmpty() ? std::nullopt : std::optional<QString>(draft.message);
    r.issuedAt = now();
    // Fixed when the request is made: a later setExpiry does not move it.
    r.expiresAt = r.issuedAt.addSecs(expiry_.count());
    requests_.insert(requests_.begin(), r);
    syncTxs();
    return r;
}

// Works like request(), but without a contact: no payer address is set, so the mirrored row names
// no counterparty, and asFile marks how it travels.
IssuedRequest InvoiceProto::requestFile(std::int64_t amount, std::optional<QString> message) {
    IssuedRequest r;
    r.id = newSlate();
    r.fallbackId = wallet_.takeId();
    r.amount = amount;
    r.message = message && !message->isEmpty() ? message : std::nullopt;
    r.issuedAt = now();
    r.expiresAt = r.issuedAt.addSecs(expiry_.count());
    r.asFile = true;
    requests_.insert(requests_.begin(), r);
    syncTxs();
    return r;
}

// Only a waiting request can be withdrawn; once paid or expired it stays as it is, and the caller
// is not told.
void InvoiceProto::withdraw(const QString& id) {
    const QDateTime at = now();
    setReq(id, [&](const IssuedRequest& r) {
        return r.state == RequestState::waiting ? r.copyWith(RequestState::withdrawn, at) : r;
    });
}

void InvoiceProto::repost(const QString& id) {
    setReq(id, [](const IssuedRequest& r) {
        return r.state == RequestState::notPosted ? r.copyWith(RequestState::confirming, std::nullopt, 0) : r;
    });
}

// Possible only while the payment has not been posted, the same state from which repost() would
// send it on.
void InvoiceProto::cancelRequestPayment(const QString& id) {
    const QDateTime at = now();
    setReq(id, [&](const IssuedRequest& r) {
        return r.state == RequestState::notPosted ? r.copyWith(RequestState::cancelled, at) : r;
    });
}

// Longer times are cut to the maximum without an error. The value applies to requests made from
// now on.
void InvoiceProto::setExpiry(std::chrono::seconds expiry) { expiry_ = std::min(expiry, InvoiceBook::kMaxExpiry); }

// Amount and fee together, since both leave the wallet's coins while the payment is under way.
std::int64_t InvoiceProto::lockDelta() const {
    std::int64_t sum = 0;
    for (const auto& i : invoices_)
        if (isLocking(i.state)) sum += i.amount + i.fee;
    return sum;
}

// Incoming amounts not yet deep enough to spend. A confirming request counts either here or in
// spendDelta, never in both: the 25 coins with 4 confirmations are here for a minimum of 10 and
// there for a minimum of 4. Both must be asked with the same minimum.
std::int64_t InvoiceProto::confirmingDelta(int minConfirmations) const {
    std::int64_t sum = 0;
    for (const auto& r : requests_)
        if (r.state == RequestState::paid || r.state == RequestState::notPosted ||
            (r.state == RequestState::confirming && r.confirmations < minConfirmations))
            sum += r.amount;
    return sum;
}

// Can be negative: invoices that are locked, confirming or completed take off amount and fee, and
// requests with enough confirmations add their amount. The comparison must stay the exact opposite
// of the one in confirmingDelta, or money would be counted twice or be lost.
std::int64_t InvoiceProto::spendDelta(int minConfirmations) const {
    std::int64_t sum = 0;
    for (const auto& i : invoices_)
        if (isLocking(i.state) || i.state == PayState::confirming || i.state == PayState::completed)
            sum -= i.amount + i.fee;
    for (const auto& r : requests_)
        if (r.state == RequestState::completed ||
            (r.state == RequestState::confirming && r.confirmations >= minConfirmations))
            sum += r.amount;
    return sum;
}

// ---------------------------------------------------------------- request files

RequestFile InvoiceProto::sampleRequest(const QString& path, const QSet<QString>& paid) const {
    // The same request for every path, with a fixed id. Once payRequestFile has put that id into
    // `paid`, opening any file again shows it as already paid.
    RequestFile f;
    f.id = QStringLiteral("9c8d7e6f-1a2b-4c3d-8e9f-0a1b2c3d4e5f");
    f.amount = coins(12.5);
    f.fee = coins(0.007);
    f.feeKnown = true;
    f.message = QStringLiteral("Invoice 2026-118, two bags of beans");
    f.slateText = QStringLiteral("{\"id\":\"%1\",\"sta\":\"I1\"}").arg(f.id);
    f.path = path;
    f.alreadyPaid = paid.contains(f.id);
    return f;
}

// `paid` belongs to the caller and is added to here, which is what refuses a second payment of the
// same file. For the sample request the response is called 9c8d7e6f.response.
DeskResult<SendFileReady> InvoiceProto::payRequestFile(const RequestFile& file, const QString& password,
                                                       QSet<QString>& paid) {
    if (password == QLatin1String(MockDeskWallet::kFailingPassword)) return std::unexpected(wrongPasswordFailure());
    if (paid.contains(file.id))
        return std::unexpected(invoiceFailure("This request is already paid.", DeskErrorKind::alreadyAnswered));
    paid.insert(file.id);
    Tx t;
    t.fallbackId = wallet_.takeId();
    t.slateId = file.id;
    t.direction = TxDirection::sent;
    t.state = TxState::waitingRecipient;
    t.method = TxMethod::file;
    t.amount = file.amount;
    t.fee = file.fee;
    t.time = wall_->now();
    t.confirmationsNeeded = 6;
    t.flow = TxFlow::invoice;
    auto& txs = wallet_.txs();
    // Put at the front without putTx: the id is newly taken, so there is no row to replace. The
    // payment has no entry in invoices_, so later syncs do not update it.
    txs.insert(txs.begin(), t);
    // The response's name: the short slate id and ".response".
    return SendFileReady{t, file.id.left(8) + QStringLiteral(".response")};
}

}  // namespace korvo::app::desk
