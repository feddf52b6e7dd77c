// The demonstration's payments over the ledger's transactions and outputs: a send
// with the facade's refusals, a transaction cancelled or sent again, the balance,
// the user's labels, and the estimates of a send.
#include <QDateTime>

#include <algorithm>

#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "payments_api.hpp"
#include "send_checks.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

DeskTask<SendResult> MockDeskWallet::send(SendRequest request) {
    // Counts the sends under way. The guard below lives in the coroutine's frame, so the count
    // drops again on every way out, a refusal included, and not at the first wait.
    ++running_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{running_};
    co_await wait(4);
    // Checked before the ledger is touched, so a refused send uses up no id and leaves no payment
    // behind.
    if (auto refused = sendRefusal(request, SendTor{settings_.tor, settings_.tor})) co_return std::unexpected(*refused);
    const QString recipient = request.address.value_or(QString());
    // A recipient that does not answer: the payment is made and kept, as the core keeps it, and
    // waits in Activity to be sent again or cancelled.
    const bool unanswered = request.method != TxMethod::file && recipient.contains(QLatin1String("offline"));
    ledger_.ensureTransactions();
    Tx t;
    t.fallbackId = ledger_.nextId++;
    slateRandom_ = slateRandom_ * 1103515245u + 12345u;
    // The lowest eight bits are dropped because they repeat soonest in a generator of this kind.
    // The number is padded to six digits so that the last group keeps its twelve characters: 42
    // gives "000042a0b1c2".
    t.slateId =
        QStringLiteral("f0e1d2c3-b4a5-4697-8879-%1a0b1c2").arg((slateRandom_ >> 8) % 999'999, 6, 10, QLatin1Char('0'));
    t.direction = TxDirection::sent;
    // A file or a relay message needs the recipient's answer, so these payments start out waiting;
    // other methods count as posted at once unless the recipient is unanswered.
    const bool waits = request.method == TxMethod::file || request.method == TxMethod::murabox;
    t.state = waits || unanswered ? TxState::waitingRecipient : TxState::posted;
    t.method = request.method;
    t.amount = request.amount;
    t.message = request.message && !request.message->isEmpty() ? request.message : std::nullopt;
    t.fee = kSendFee;
    t.time = clock_->now();
    // Only the stored value: transactions() and transaction() hand out copies that carry the
    // wallet's current minimum instead.
    t.confirmationsNeeded = 6;
    t.counterparty = recipient.isEmpty() ? std::nullopt : std::optional<QString>(recipient);
    t.undelivered = unanswered;
    t.pairingId = request.pairingId;
    // Put at the front so that, among payments with the same time, the stable sort in
    // transactions() still shows the newest first.
    ledger_.transactions->insert(ledger_.transactions->begin(), t);
    // Ties the slate to its pairing. A payment by file keeps the pairing id in its record but is
    // not noted with the service.
    if (request.pairingId && request.method != TxMethod::file)
        pairingService().noteSlate(t.slateId,
                                   PairingSlate{*request.pairingId, core::PairingSlatePurpose::payment, std::nullopt});
    // The ledger gained one payment; the balance is the demonstration's own.
    emit transactionChanged(TxChange::of(t));
    // This error does not mean that nothing happened: the payment is already in the ledger and
    // announced. Calling send() again would add a second one.
    if (unanswered) co_return std::unexpected(sendNotDelivered(request.method));
    // The name takes the first eight characters of the slate id, which are the fixed part, so each
    // file is called "f0e1d2c3.tx".
    if (request.method == TxMethod::file) co_return SendResult(SendFileReady{t, t.slateId.left(8) + ".tx"});
    co_return SendResult(SendDone{t});
}

DeskTask<void> MockDeskWallet::cancelTx(std::int64_t id) {
    co_await wait(1);
    ledger_.ensureTransactions();
    for (auto& t : *ledger_.transactions)
        if (t.fallbackId == id) {
            // Rebuilt from a blank record, not just given a new state, so whatever is not copied
            // here, such as undelivered or pairingId, falls back to its default. A new field of Tx
            // that should survive a cancellation has to be added to this list. An id that matches
            // nothing changes nothing and still succeeds.
            Tx c;
            c.fallbackId = t.fallbackId;
            c.slateId = t.slateId;
            c.direction = t.direction;
            c.method = t.method;
            c.amount = t.amount;
            c.fee = t.fee;
            c.time = t.time;
            c.counterparty = t.counterparty;
            c.contactName = t.contactName;
            c.message = t.message;
            c.state = TxState::cancelled;
            c.confirmationsNeeded = 6;
            t = c;
            break;
        }
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::repostTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::resendTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<std::vector<Tx>> MockDeskWallet::transactions() {
    co_await wait(0.5);
    ledger_.ensureTransactions();
    std::vector<Tx> list;
    // Copies are adjusted, so the ledger's records stay as they are and a changed minimum takes
    // effect at the next read.
    for (const Tx& t : *ledger_.transactions) list.push_back(t.withConfirmationsNeeded(minConfirmations_));
    std::stable_sort(list.begin(), list.end(), [](const Tx& a, const Tx& b) { return a.time > b.time; });
    co_return list;
}

DeskTask<std::optional<Tx>> MockDeskWallet::transaction(TxChange which) {
    co_await wait(0.1);
    ledger_.ensureTransactions();
    for (const Tx& t : *ledger_.transactions)
        if (which.names(t)) co_return std::optional<Tx>(t.withConfirmationsNeeded(minConfirmations_));
    co_return std::optional<Tx>();
}

DeskTask<Balance> MockDeskWallet::balance() {
    co_await wait(0.3);
    // One amount moves between two lines while their sum stays the same. Before the invoice
    // changes, a minimum of 4 gives 130'973'215'000 spendable and 0 awaiting; a minimum of 10
    // gives 128'473'215'000 and 2'500'000'000.
    const std::int64_t c = minConfirmations_ <= 4 ? 2'500'000'000 : 0;
    const InvoiceProto& p = proto();
    Balance b;
    b.spendable = 128'473'215'000 + c + p.spendDelta(minConfirmations_);
    b.awaitingConfirmation = 2'500'000'000 - c + p.confirmingDelta(minConfirmations_);
    b.locked = 1'571'300'000 + p.lockDelta();
    b.awaitingFinalization = 1'250'000'000;
    b.immature = 200'000'000;
    b.minConfirmations = minConfirmations_;
    co_return b;
}

DeskTask<void> MockDeskWallet::setTxLabel(QString key, std::optional<QString> label) {
    co_await wait(0.3);
    const QString text = label.value_or(QString()).trimmed();
    // Measured after trimming, in UTF-16 units: 60 pass and 61 are refused. A missing label is
    // treated as an empty one.
    if (text.size() > 60) co_return std::unexpected(DeskError::of(QStringLiteral("The label is too long")));
    ledger_.ensureTransactions();
    for (auto& t : *ledger_.transactions)
        if (t.key() == key) {
            Tx::Manual m;
            m.label = text;
            m.editedAtUnix = nowUnix();
            t = t.withManual(m);
            co_return DeskResult<void>();
        }
    co_return std::unexpected(DeskError::of(QStringLiteral("No such payment")));
}

DeskTask<void> MockDeskWallet::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    co_await wait(0.3);
    ledger_.ensureTransactions();
    // The key and the restored mark must both fit, so an unknown key and an ordinary payment get
    // the same refusal.
    auto it = std::find_if(ledger_.transactions->begin(), ledger_.transactions->end(),
                           [&](const Tx& t) { return t.key() == key && t.restored; });
    if (it == ledger_.transactions->end())
        co_return std::unexpected(DeskError::of(QStringLiteral("Only a payment found by a scan takes details")));
    const QString word = transport.trimmed();
    // An empty method is allowed and means none was given; any other text must be one that
    // txMethodOf() knows. The test comes before the write, so a refusal leaves the payment
    // unchanged.
    if (!word.isEmpty() && !txMethodOf(word))
        co_return std::unexpected(DeskError::of(QStringLiteral("Unknown method ") + word));
    Tx::Manual m;
    m.counterparty = counterparty.trimmed();
    m.transport = word;
    m.note = note.trimmed();
    m.editedAtUnix = nowUnix();
    *it = it->withManual(m);
    co_return DeskResult<void>();
}

std::vector<Output> MockDeskWallet::counted() const {
    // Works on a copy, so the ledger keeps its own statuses. The ledger's outputs must be filled
    // already: this method is const and does not fill them, so outputs() does it first.
    std::vector<Output> list = *ledger_.outputs;
    for (Output& o : list) {
        o.confirmationsNeeded = minConfirmations_;
        // Only these two statuses depend on the minimum. With 5 confirmations an output is unspent
        // at a minimum of 4 and confirming at 10. Other statuses, and outputs without a height,
        // stay as they are.
        if ((o.status == OutputStatus::unspent || o.status == OutputStatus::confirming) && o.height)
            o.status = o.confirmations < minConfirmations_ ? OutputStatus::confirming : OutputStatus::unspent;
    }
    return list;
}

DeskTask<std::vector<Output>> MockDeskWallet::outputs() {
    co_await wait(0.5);
    ledger_.ensureOutputs();
    co_return counted();
}

DeskTask<SendEstimate> MockDeskWallet::estimateSend(std::int64_t amount, std::optional<SendOptions> options) {
    co_await wait(0.5);
    const std::int64_t spendable = spendableNow();
    SendEstimate e;
    e.fee = kSendFee;
    // When everything is sent, the amount passed in is ignored and the fee comes out of the
    // balance.
    e.amount = options && options->sendAll ? spendable - kSendFee : amount;
    // The first test also catches sending everything from a balance that does not exceed the fee.
    if (e.amount <= 0 || e.amount + e.fee > spendable) {
        DeskError err = DeskError::of(QStringLiteral("Not enough MURA"));
        err.kind = DeskErrorKind::insufficientFunds;
        co_return std::unexpected(err);
    }
    e.inputs = options && options->sendAll ? 7 : 1;
    e.changeOutputs = options && options->sendAll ? 0 : (options ? options->changeOutputs : 1);
    // The demonstration spends one output of a fifth of the balance or more.
    e.locked = options && options->sendAll ? spendable : std::max(spendable / 5, e.amount + e.fee);
    // With 100'000'000'000 spendable, sending 5'000'000'000 locks a fifth, 20'000'000'000, and
    // leaves 14'999'400'000 as change. Sending 30'000'000'000 exceeds the fifth, so exactly amount
    // and fee are locked, the change is 0 and no change output remains.
    e.change = e.locked - e.amount - e.fee;
    if (e.change == 0) e.changeOutputs = 0;
    co_return e;
}

DeskTask<SendEstimate> MockDeskWallet::estimateMax() {
    // The 0 passed as the amount is not used, because the options ask for everything; the largest
    // amount comes back in the estimate.
    auto estimating = estimateSend(0, SendOptions{true, 0});
    co_return co_await estimating;
}

}  // namespace korvo::app::desk
