// The demonstration's payments over the ledger's transactions and outputs: a send
// with the facade's refusals, a transaction cancelled or sent again, the balance,
// the user's labels, the estimates of a send, and a cancelled invoice payment
// spent back to the wallet. The other sends to self are in demo_self_send.cpp.
#include "demo_payments.hpp"

#include <QDateTime>

#include <algorithm>

#include "demo_devices.hpp"
#include "fake_pairing.hpp"
#include "l10n/app_localizations.h"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "payments_api.hpp"
#include "send_checks.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// Carries out payments by editing the ledger's transactions and reading its outputs, with fixed
// figures for fees and the base of the balance. A send waits, is checked for refusal, and only
// then is written to the ledger, tied to its pairing and announced through the run's events. Reads
// give out copies adjusted to the confirmations in force and to the coins linked devices hold, so
// the ledger keeps its stored values. Transactions and outputs are made lazily: each method calls
// the matching ensure method before it dereferences them.
DeskTask<SendResult> DemoPayments::send(SendRequest request) {
    ++run_.running;
    // Lowers the count of running sends however the coroutine ends, refusals included. It holds a
    // reference into the run, which must therefore outlive the send.
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{run_.running};
    co_await run_.wait(4);
    // Refusals come before the first change to the ledger, so a refused send leaves no row and
    // uses no id.
    if (auto refused = sendRefusal(request, SendTor{run_.settings.tor, run_.settings.tor}))
        co_return std::unexpected(*refused);
    // A paired contact is paid through its mailbox; a pairing the wallet
    // does not have is refused as the core refuses it, and nothing is kept.
    const bool paired = request.pairingId && request.method == TxMethod::murabox;
    // The pairing is looked up only for a mailbox send.
    if (paired && !run_.pairingService().record(*request.pairingId))
        co_return std::unexpected(DeskError::l10n(DeskErrorKind::sendFailed, [](const ::AppLocalizations& c) {
            return c.deskErrNotAcceptedDetail(QStringLiteral("no such contact"));
        }));
    // Left empty for a paired contact, so the row gets no counterparty text and the "offline" test
    // below cannot match.
    const QString recipient = paired ? QString() : request.address.value_or(QString());
    // A recipient that does not answer: the payment is made and kept, as the core keeps it, and
    // waits in Activity to be sent again or cancelled.
    const bool unanswered = request.method != TxMethod::file && recipient.contains(QLatin1String("offline"));
    run_.ledger.ensureTransactions();
    Tx t;
    t.fallbackId = run_.ledger.nextId++;
    // Six digits from slateDigits() and the six fixed characters after them fill the last group of
    // twelve, which keeps the id in the shape of a UUID.
    t.slateId = QStringLiteral("f0e1d2c3-b4a5-4697-8879-%1a0b1c2").arg(run_.slateDigits());
    t.direction = TxDirection::sent;
    // A file or a mailbox payment needs the recipient's answer first; the other methods count as
    // posted at once, unless the recipient is unanswered.
    const bool waits = request.method == TxMethod::file || request.method == TxMethod::murabox;
    t.state = waits || unanswered ? TxState::waitingRecipient : TxState::posted;
    t.method = request.method;
    t.amount = request.amount;
    // An empty message is stored as none.
    t.message = request.message && !request.message->isEmpty() ? request.message : std::nullopt;
    t.fee = MockDeskWallet::kSendFee;
    t.time = run_.clock->now();
    t.confirmationsNeeded = 6;
    t.counterparty = recipient.isEmpty() ? std::nullopt : std::optional<QString>(recipient);
    t.undelivered = unanswered;
    t.pairingId = request.pairingId;
    // Put first, so that the stable sort in transactions() keeps the newer of two payments with
    // the same time ahead.
    run_.ledger.transactions->insert(run_.ledger.transactions->begin(), t);
    // Noted before the event goes out, so a listener that looks up the slate already finds its
    // pairing.
    if (request.pairingId && request.method != TxMethod::file)
        run_.pairingService().noteSlate(
            t.slateId, PairingSlate{*request.pairingId, core::PairingSlatePurpose::payment, std::nullopt});
    // The ledger gained one payment; the balance is the demonstration's own.
    emit run_.events.transactionChanged(TxChange::of(t));
    // The caller gets an error although the payment is in the ledger and has been announced; an
    // error from send() therefore doesn't always mean that nothing was kept.
    if (unanswered) co_return std::unexpected(sendNotDelivered(request.method));
    // The file is named after the first eight characters of the slate id, here "f0e1d2c3.tx".
    if (request.method == TxMethod::file) co_return SendResult(SendFileReady{t, t.slateId.left(8) + ".tx"});
    co_return SendResult(SendDone{t});
}

DeskTask<void> DemoPayments::cancelTx(std::int64_t id) {
    co_await run_.wait(1);
    run_.ledger.ensureTransactions();
    for (auto& t : *run_.ledger.transactions)
        if (t.fallbackId == id) {
            // Built afresh rather than edited: what is not copied returns to its default, such as
            // the undelivered mark. Assigning over the old row keeps its place and id.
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

// Succeeds after the wait and changes nothing, as resendTx() does; the payment keeps its state.
DeskTask<void> DemoPayments::repostTx(std::int64_t) {
    co_await run_.wait(1);
    co_return DeskResult<void>();
}

DeskTask<void> DemoPayments::resendTx(std::int64_t) {
    co_await run_.wait(1);
    co_return DeskResult<void>();
}

DeskTask<std::vector<Tx>> DemoPayments::transactions() {
    co_await run_.wait(0.5);
    run_.ledger.ensureTransactions();
    std::vector<Tx> list;
    // The count of confirmations needed is set on the copy, so a change of the setting shows at
    // the next read without touching the ledger.
    for (const Tx& t : *run_.ledger.transactions) list.push_back(t.withConfirmationsNeeded(run_.minConfirmations));
    // The payments of the linked devices' holds.
    if (const auto book = run_.devicesNow())
        for (Tx& t : demoDeviceRows(*book)) list.push_back(std::move(t));
    // Sorted after the device rows are added, since those come from the book and not in the
    // ledger's order.
    std::stable_sort(list.begin(), list.end(), [](const Tx& a, const Tx& b) { return a.time > b.time; });
    co_return list;
}

DeskTask<std::optional<Tx>> DemoPayments::transaction(TxChange which) {
    co_await run_.wait(0.1);
    run_.ledger.ensureTransactions();
    for (const Tx& t : *run_.ledger.transactions)
        if (which.names(t)) co_return std::optional<Tx>(t.withConfirmationsNeeded(run_.minConfirmations));
    // A payment not found is an empty result, not an error.
    co_return std::optional<Tx>();
}

DeskTask<Balance> DemoPayments::balance() {
    co_await run_.wait(0.3);
    // One amount that changes sides with the setting. At 4 confirmations or fewer it is in the
    // spendable base, 130'973'220'000, and the awaiting base is 0; at 5 or more the bases are
    // 128'473'220'000 and 2'500'000'000.
    const std::int64_t c = run_.minConfirmations <= 4 ? 2'500'000'000 : 0;
    const InvoiceProto& p = run_.proto();
    Balance b;
    // Coins held by linked devices move from spendable to locked, so the sum of the two is
    // unchanged.
    const std::int64_t held = run_.heldValue();
    b.spendable = 128'473'220'000 + c + p.spendDelta(run_.minConfirmations) - held;
    b.awaitingConfirmation = 2'500'000'000 - c + p.confirmingDelta(run_.minConfirmations);
    b.locked = 1'571'300'000 + p.lockDelta() + held;
    b.awaitingFinalization = 1'250'000'000;
    b.immature = 200'000'000;
    b.minConfirmations = run_.minConfirmations;
    co_return b;
}

DeskTask<void> DemoPayments::setTxLabel(QString key, std::optional<QString> label) {
    co_await run_.wait(0.3);
    // No label and a blank one both become empty text. The limit applies after trimming: 60
    // characters pass, 61 are refused.
    const QString text = label.value_or(QString()).trimmed();
    if (text.size() > 60) co_return std::unexpected(DeskError::of(QStringLiteral("The label is too long")));
    run_.ledger.ensureTransactions();
    for (auto& t : *run_.ledger.transactions)
        if (t.key() == key) {
            Tx::Manual m;
            m.label = text;
            m.editedAtUnix = nowUnix();
            t = t.withManual(m);
            co_return DeskResult<void>();
        }
    co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrTxNotFound));
}

DeskTask<void> DemoPayments::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    co_await run_.wait(0.3);
    run_.ledger.ensureTransactions();
    // The key must match and the payment must be a restored one; an unknown key gives the same
    // refusal as an ordinary payment.
    auto it = std::find_if(run_.ledger.transactions->begin(), run_.ledger.transactions->end(),
                           [&](const Tx& t) { return t.key() == key && t.restored; });
    if (it == run_.ledger.transactions->end())
        co_return std::unexpected(DeskError::of(QStringLiteral("Only a payment found by a scan takes details")));
    const QString word = transport.trimmed();
    // An empty method is accepted as not given. The check comes before the row is written, so a
    // refused edit changes nothing.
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

DeskTask<std::vector<Output>> DemoPayments::outputs() {
    co_await run_.wait(0.5);
    run_.ledger.ensureOutputs();
    // A copy, so the locks set below vanish by themselves once a device no longer holds the coin.
    std::vector<Output> list = run_.counted();
    // A coin a linked device holds shows as locked, with its holder.
    const auto held = run_.heldBy();
    for (Output& o : list) {
        const auto it = held.find(o.commitment);
        // Only coins that count as unspent are turned to locked; a held coin still confirming
        // keeps that status.
        if (it == held.end() || o.status != OutputStatus::unspent) continue;
        o.status = OutputStatus::locked;
        o.heldBy = it->second;
    }
    co_return list;
}

DeskTask<SendEstimate> DemoPayments::estimateSend(std::int64_t amount, std::optional<SendOptions> options) {
    co_await run_.wait(0.5);
    const std::int64_t spendable = run_.spendableNow();
    SendEstimate e;
    e.fee = MockDeskWallet::kSendFee;
    // For a send of everything the given amount is ignored and the fee is taken out of the
    // spendable sum.
    e.amount = options && options->sendAll ? spendable - MockDeskWallet::kSendFee : amount;
    // Spending exactly the whole sum passes. A send of everything fails here when the funds don't
    // exceed the fee, as the amount is then zero or less.
    if (e.amount <= 0 || e.amount + e.fee > spendable) {
        DeskError err = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotEnoughFunds);
        err.kind = DeskErrorKind::insufficientFunds;
        co_return std::unexpected(err);
    }
    e.inputs = options && options->sendAll ? 7 : 1;
    e.changeOutputs = options && options->sendAll ? 0 : (options ? options->changeOutputs : 1);
    // The demonstration spends one output of a fifth of the balance or more.
    e.locked = options && options->sendAll ? spendable : std::max(spendable / 5, e.amount + e.fee);
    // With 100 spendable, an amount of 10 and a fee of 1, max(20, 11) locks 20 and the change is
    // 9. An amount of 30 locks 31, which leaves no change and so no change outputs.
    e.change = e.locked - e.amount - e.fee;
    if (e.change == 0) e.changeOutputs = 0;
    co_return e;
}

DeskTask<SendEstimate> DemoPayments::estimateMax() {
    // The amount of 0 is not refused, because sendAll replaces it before the test.
    auto estimating = estimateSend(0, SendOptions{true, 0});
    co_return co_await estimating;
}

DeskTask<wallet::SelfSend> DemoPayments::spendCancelledToSelf(QString invoiceId) {
    co_await run_.wait(2);
    // The protocol decides whether the invoice can be spent back; its error is passed on before
    // any event or id is used.
    auto spent = run_.proto().spendToSelf(invoiceId);
    if (!spent) co_return std::unexpected(spent.error());
    emit run_.events.changes();
    run_.ledger.nextId += 2;
    co_return wallet::SelfSend{spent->amount + spent->fee - 700'000, 1};
}

}  // namespace korvo::app::desk
