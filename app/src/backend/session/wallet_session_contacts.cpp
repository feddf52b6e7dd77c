// The open wallet's dealings with paired contacts: its pairing service,
// payments through a contact's mailbox, invoices asked of and paid to
// contacts, the contact behind each transaction and the contact outboxes.
#include <QDateTime>
#include <QPointer>

#include <algorithm>

#include "files/queue_turn.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "session/contact_convert.hpp"
#include "session/convert.hpp"
#include "session/session_calls.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::core {

using namespace session_calls;

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

namespace {

const QString kInvoices = QStringLiteral("invoices");

AppError invalid(QString text) { return AppError::of(WalletError{WalletErrorKind::invalidArgument, std::move(text)}); }
// These three statuses are the ones treated as settled. pairingOfTx and pairingsOfRows hand the
// result to pairings_, where it decides whether a contact answer is kept for good or stays open to
// being forgotten.
bool finished(b::TxStatus s) {
    return s == b::TxStatus::confirmed || s == b::TxStatus::cancelled || s == b::TxStatus::expired;
}

/// The invoice a row of this wallet paid, or none.
std::optional<PaidInvoice> paidInvoiceOf(const TxEntry& e) {
    // Only rows on the paying side qualify, and a cancelled payment still counts, so a paid
    // invoice can be found after its transaction was cancelled. Without a slate id there is
    // nothing to match the invoice by.
    if (e.flow != TxFlow::invoice || (e.kind != TxKind::sent && e.kind != TxKind::sentCancelled) || !e.slateId)
        return std::nullopt;
    PaidInvoice p;
    p.id = *e.slateId;
    p.counterparty = e.counterparty.value_or(QString());
    // What left the wallet, less the change that came back and the fee. With 100 debited, 37
    // credited and a fee of 3 the invoice was for 60. A missing fee counts as zero.
    p.amount = e.amountDebited - e.amountCredited - e.fee.value_or(0);
    // The issuer of an invoice is the side that receives the money, so the invoice's text is the
    // receiver's message.
    p.message = messageBy(e.messages, SlateRole::receiver);
    // A row alone cannot tell more than that the invoice was answered. The later states (posted,
    // withdrawn, replyFailed) are kept in the history's record, which is not read here.
    p.status = InvoiceStatus::replied;
    if (e.source == TxSource::wallet) p.txId = e.txId;
    p.contactId = e.pairingId;
    return p;
}

/// The history's name of a paid invoice's status.
QString statusName(InvoiceStatus s) {
    // These names are both written to the history and compared with what is read back in
    // noteReply, so changing one would leave existing records unrecognised there.
    switch (s) {
        case InvoiceStatus::replyFailed: return QStringLiteral("replyFailed");
        case InvoiceStatus::posted: return QStringLiteral("posted");
        case InvoiceStatus::withdrawn: return QStringLiteral("withdrawn");
        case InvoiceStatus::replied: break;
    }
    return QStringLiteral("replied");
}

// Only a wallet error carries a kind. For the others a fixed word is logged, and the error's
// message is left out in both cases.
QString errorKind(const bridge::BridgeError& e) {
    return e.isWallet() ? bridge::enumName(e.wallet.kind) : QStringLiteral("BridgeError");
}

}  // namespace

// Built on first use and kept in pairing_, so the events, sends and drains of this session all
// work with the same service.
KorvoPairing& KorvoWalletSession::pairing() {
    if (!pairing_) pairing_ = std::make_shared<KorvoPairing>(this, wallet_);
    return *pairing_;
}

void KorvoWalletSession::onContactEvent(const b::WalletEvent& event) {
    using K = b::WalletEventKind;
    // The pairing service gets each event first, even one without a slate id. The invoice handling
    // below needs the id and stops without it.
    pairing().onWalletEvent(event);
    if (!event.slate_id) return;
    const auto id = QString::fromStdString(*event.slate_id);
    if (event.kind == K::invoiceFromContact) {
        // Entered before the signal goes out. onInvoiceEvent later relies on this set: the
        // withdrawal of an invoice that was never paid is announced only if its id was pending
        // here.
        pendingInvoices_.insert(id);
        emit invoiceEvent(InvoiceEvent{InvoiceEventKind::received, id, std::nullopt});
        return;
    }
    if (event.kind == K::outboxDelivered || event.kind == K::outboxStuck) {
        // The id goes in by value, because the coroutine may still be running after this function
        // has returned and its local id is gone.
        auto noting = noteReply(id, event.kind == K::outboxDelivered);
        (void)noting;  // runs on in turn; it checks the session after each wait
        return;
    }
    if (auto e = korvoInvoiceEvent(event)) {
        auto handling = onInvoiceEvent(std::move(*e));
        (void)handling;  // the same
    }
}

QCoro::Task<void> KorvoWalletSession::markPaid(QString slateId, InvoiceStatus status,
                                               std::optional<QString> kernelExcess) {
    // Only an existing record is changed; a notice never creates one. An invoice paid without a
    // record, or a session without history, passes through here with no effect.
    if (!history_ || !history_->paidInvoiceRecord(slateId)) co_return;
    // The local copy holds the history through the wait even if the session lets go of its own.
    // Nothing of the session is touched after the wait.
    auto history = history_;
    auto marking = history->setPaidInvoiceStatus(slateId, statusName(status), std::move(kernelExcess));
    auto marked = co_await marking;
    if (!marked)
        platform::logWarn(kInvoices, QStringLiteral("could not record an invoice notice: ") + marked.error().message);
}

// Applies the outbox's news to the record of a paid invoice, after waiting for its turn under the
// same key as onInvoiceEvent. An invoice with no record is ignored.
QCoro::Task<void> KorvoWalletSession::noteReply(QString slateId, bool delivered) {
    QPointer<KorvoWalletSession> self(this);
    auto waiting = platform::QueueTurn::wait(turnKey_);
    co_await waiting;
    const platform::QueueTurn turn(turnKey_);
    if (!self || disposed() || !history_) co_return;
    const auto rec = history_->paidInvoiceRecord(slateId);
    if (!rec) co_return;
    // Only the answer's own news moves the record: an invoice its issuer
    // posted, or withdrew, stays so whatever the outbox says later.
    const QString now = rec->status;
    if (now != statusName(InvoiceStatus::replied) && now != statusName(InvoiceStatus::replyFailed)) co_return;
    if (!delivered) platform::logWarn(kInvoices, QStringLiteral("invoice reply not delivered: the outbox gave up"));
    // This works in both directions: a reply marked replyFailed goes back to replied once the
    // outbox reports it delivered, for instance after resendInvoiceReply.
    auto marking = markPaid(slateId, delivered ? InvoiceStatus::replied : InvoiceStatus::replyFailed, std::nullopt);
    co_await marking;
}

QCoro::Task<void> KorvoWalletSession::onInvoiceEvent(InvoiceEvent event) {
    using K = InvoiceEventKind;
    QPointer<KorvoWalletSession> self(this);
    auto waiting = platform::QueueTurn::wait(turnKey_);
    co_await waiting;
    const platform::QueueTurn turn(turnKey_);
    if (!self || disposed()) co_return;
    // The reference stays valid over the waits below, since event is a by-value parameter and
    // lives as long as the coroutine.
    const QString& id = event.slateId;
    switch (event.kind) {
        case K::posted: {
            auto marking = markPaid(id, InvoiceStatus::posted, event.kernelExcess);
            co_await marking;
            break;
        }
        case K::withdrawn: {
            // Removed whatever follows, but remembered: a paid invoice is marked and announced, an
            // unpaid one that was pending is only announced, and one that was neither ends here
            // without a signal.
            const bool wasPending = pendingInvoices_.remove(id);
            // The history's record is looked at first; the wallet's whole list is read only when
            // there is none.
            bool paid = history_ && history_->paidInvoiceRecord(id).has_value();
            if (!paid) {
                auto finding = paidInvoice(id);
                auto found = co_await finding;
                if (!self || disposed()) co_return;
                // A failed read leaves paid false, so the event is then judged only by whether the
                // invoice was pending.
                if (!found)
                    platform::logWarn(kInvoices, QStringLiteral("invoice event failed: ") +
                                                     walletErrorKindName(found.error().wallet.kind));
                paid = found && found->has_value();
            }
            if (paid) {
                // For an invoice found among the rows but without a record, markPaid changes
                // nothing, yet the signal below still goes out.
                auto marking = markPaid(id, InvoiceStatus::withdrawn, std::nullopt);
                co_await marking;
            } else if (!wasPending) {
                co_return;
            }
            break;
        }
        case K::received: pendingInvoices_.insert(id); break;
        case K::declined:
        case K::expired: pendingInvoices_.remove(id); break;
        case K::unknownInvoicePayment:
        case K::unknownSendAnswer:
        case K::receiveSuperseded:
            // Each slate id is announced once, and the three kinds share one set: after
            // unknownSendAnswer for an id, a receiveSuperseded for the same id is dropped too.
            if (announcedUnknowns_.contains(id)) co_return;
            announcedUnknowns_.insert(id);
            break;
        case K::paymentPosted:
        case K::paymentCancelled: break;
    }
    // Checked again because some branches have waited since the last check, and the session may
    // have been closed meanwhile.
    if (self && !disposed()) emit invoiceEvent(event);
}

// Runs delivery for the outboxes of all contacts, then reads this contact's outbox to learn what
// became of the one reply. The answer is only true or false; failures are logged, never thrown
// back to payInvoice as an error.
QCoro::Task<bool> KorvoWalletSession::deliverReply(QString contactId, QString slateId) {
    auto delivering = bridge::callPort<calls::DodiVoviru_contacts_outbox_deliver>(wallet_, korvoRelayMode());
    auto report = co_await delivering;
    if (!report) {
        platform::logWarn(kInvoices, QStringLiteral("invoice reply not delivered: ") + errorKind(report.error()));
        co_return false;
    }
    auto reading = bridge::callPort<calls::DodiVoviru_contact_outbox>(wallet_, contactId.toStdString());
    auto outbox = co_await reading;
    if (!outbox) {
        // The run's own count tells it when the outbox cannot be read.
        if (report->failed == 0 && report->stuck == 0) co_return true;
        platform::logWarn(kInvoices, QStringLiteral("invoice reply not delivered: the relay did not take it"));
        co_return false;
    }
    // Only an entry for this slate in a state other than delivered counts against the reply. A
    // slate the outbox does not list is taken as delivered.
    for (const auto& o : *outbox)
        if (QString::fromStdString(o.slate_id) == slateId && o.state != b::OutboxState::delivered) {
            platform::logWarn(kInvoices, QStringLiteral("invoice reply not delivered: the relay did not take it"));
            co_return false;
        }
    co_return true;
}

void KorvoWalletSession::deliverOutbox() {
    // With the network off, murabox switched off or the session disposed this does nothing and
    // reports nothing; callers cannot tell whether a delivery was started.
    if (net::NetGate::offline() || !net::NetGate::murabox() || disposed()) return;
    // Runs on by itself; the handle it holds keeps the wallet's count for the call.
    [](bridge::WalletRef wallet, b::ContactRelayMode mode) -> QCoro::Task<> {
        // The wallet and mode come in as parameters, not captures: parameters are held in the
        // coroutine's own frame, while captures would vanish with the temporary lambda at the end
        // of the statement.
        auto delivering = bridge::callPort<calls::DodiVoviru_contacts_outbox_deliver>(wallet, mode);
        auto r = co_await delivering;
        if (!r)
            platform::logWarn(
                QStringLiteral("pairing"),
                QStringLiteral("outbox not delivered: ") +
                    (r.error().isWallet() ? bridge::enumName(r.error().wallet.kind) : QStringLiteral("BridgeError")));
    }(wallet_, korvoRelayMode());
}

// ---------------------------------------------------------------- the contact of a transaction

QCoro::Task<AppResult<std::optional<QString>>> KorvoWalletSession::contactOfTx(std::uint32_t txId) {
    // The status is not known on this path, so the answer is kept as an unfinished one and later
    // wallet events can drop it.
    auto asking = contactOfTx(txId, false);
    co_return co_await asking;
}

QCoro::Task<AppResult<std::optional<QString>>> KorvoWalletSession::contactOfTx(std::uint32_t txId, bool done) {
    // A kept answer may itself be "no contact", which is returned here without asking the core
    // again.
    if (auto known = pairings_.find(txId)) co_return std::move(*known);
    // Taken before the wait and handed to keep with the answer, so that the answer is tied to the
    // moment of the question rather than to its arrival.
    const std::uint64_t asked = pairings_.asking();
    ++contactReads_;
    auto asking = bridge::callPort<calls::DodiVoviru_contact_of_transaction>(wallet_, txId);
    auto r = co_await asking;
    if (!r) {
        // The core's refusal means no contact for this conversion only.
        pairings_.unanswered();
        // A wallet error becomes a successful "no contact", but it is not kept, so the next call
        // asks again. Any other bridge error is passed on as a failure.
        if (r.error().isWallet()) co_return std::optional<QString>();
        co_return std::unexpected(AppError::of(r.error()));
    }
    std::optional<QString> contact;
    if (*r) contact = QString::fromStdString(**r);
    pairings_.keep(txId, contact, done, asked);
    co_return contact;
}

void KorvoWalletSession::onContactLinkEvent(const b::WalletEvent& event) {
    using K = b::WalletEventKind;
    // Balance, sync and transport news link nothing; a transaction's own
    // change may, and anything else (the contacts' and invoices' news, missed
    // events) may have linked any transaction.
    const bool linksNothing = event.kind == K::balance || event.kind == K::sync || event.kind == K::transport;
    if (linksNothing && !event.tx_id) return;
    // Traced by example: a balance event without a transaction id has already returned above; a
    // balance or transaction event for transaction 7 drops only the answer for 7; a transaction
    // event without an id, or contact news with one, goes on to forgetOpen.
    if ((linksNothing || event.kind == K::transaction) && event.tx_id) {
        pairings_.forgetOne(*event.tx_id);
        return;
    }
    pairings_.forgetOpen();
}

// Rows that fail this test get no contact and cost no call to the core. An invoice row is asked
// about even when it already has a counterparty; other rows only when they have none.
bool KorvoWalletSession::mayHavePairing(const b::TransactionDetails& d) {
    return d.origin == b::TxOrigin::wallet && (!d.counterparty || d.flow == b::TxFlow::invoice);
}

QCoro::Task<std::optional<QString>> KorvoWalletSession::pairingOfTx(const b::TransactionDetails& d) {
    if (!mayHavePairing(d)) co_return std::nullopt;
    // Copied before the wait, because d belongs to the caller and is not read after it.
    const auto id = d.tx_id;
    const auto status = d.status;
    const bool done = finished(status);
    auto asking = contactOfTx(id, done);
    auto contact = co_await asking;
    // A failure to learn the contact is not passed on; the row simply shows none.
    if (!contact) co_return std::nullopt;
    // An answer kept while the transaction was unfinished now holds for good.
    if (done) pairings_.finished(id);
    co_return *contact;
}

// The result has one place for each row, in the same order. Kept answers are filled in first and
// the remaining rows go to the core in a single call. The rows are held by reference and read
// again after the wait, so the caller must keep them alive and unchanged until the task ends.
QCoro::Task<std::vector<std::optional<QString>>> KorvoWalletSession::pairingsOfRows(
    const std::vector<b::TransactionDetails>& rows) {
    std::vector<std::optional<QString>> out(rows.size());
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& d = rows[i];
        if (!mayHavePairing(d)) continue;
        if (auto known = pairings_.find(d.tx_id)) {
            out[i] = std::move(*known);
            if (finished(d.status)) pairings_.finished(d.tx_id);
        } else {
            unknown.push_back(i);
        }
    }
    if (unknown.empty()) co_return out;
    std::vector<b::u32> ids;
    ids.reserve(unknown.size());
    for (const std::size_t i : unknown) ids.push_back(rows[i].tx_id);
    const std::uint64_t asked = pairings_.asking();
    ++contactReads_;
    auto asking = bridge::callPort<calls::DodiVoviru_contacts_of_transactions>(wallet_, std::move(ids));
    auto r = co_await asking;
    // Without the core's answer the rows show no contact this time and are asked again.
    if (!r || r->size() != unknown.size()) {
        pairings_.unanswered();
        co_return out;
    }
    std::vector<TxPairings::Answer> answers;
    answers.reserve(unknown.size());
    // The index k counts the asked rows, and unknown[k] leads back to the full list. If rows 1 and
    // 3 of four were unknown, answer 0 goes to row 1 and answer 1 to row 3.
    for (std::size_t k = 0; k < unknown.size(); ++k) {
        const auto& d = rows[unknown[k]];
        if ((*r)[k]) out[unknown[k]] = QString::fromStdString(*(*r)[k]);
        answers.push_back({d.tx_id, out[unknown[k]], finished(d.status)});
    }
    pairings_.keepAll(std::move(answers), asked);
    co_return out;
}

QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::liveOne(std::uint32_t txId) {
    auto readingTransaction = bridge::callPort<calls::DodiVoviru_transaction>(wallet_, txId);
    auto one = guarded(co_await readingTransaction);
    if (!one) co_return std::unexpected(one.error());
    // The contact is an extra: if it cannot be learned the entry is still returned. Only a failed
    // read of the transaction itself fails the call.
    std::optional<QString> pairing;
    if (mayHavePairing(*one)) {
        auto finding = pairingOfTx(*one);
        pairing = co_await finding;
    }
    co_return korvoTxEntry(*one, sending(), pairing);
}

void KorvoWalletSession::watchEvents() {
    // Repeated calls are harmless while events_ is set, which is why the invoice methods can each
    // call this before they talk to the core.
    if (events_ || disposed()) return;
    events_ = bridge::Stream<b::WalletEvent>::make();
    bridge::openStream<calls::DodiVoviru_events>(events_, wallet_, events_);
    pairings_.setHearing(true);
    events_->listen([this](const bridge::StreamMessage<b::WalletEvent>& m) {
        if (!m.isItem()) {
            // Without the events no open row's kept answer can be trusted.
            pairings_.setHearing(false);
            // An ordinary end of the stream gives an empty text and is not logged, but
            // walletEventsEnded is emitted in both cases.
            const QString why =
                m.what == bridge::StreamMessage<b::WalletEvent>::What::error ? AppError::of(m.error).text() : QString();
            if (!why.isEmpty())
                platform::logWarn(QStringLiteral("invoices"), QStringLiteral("wallet events ended: ") + why);
            emit walletEventsEnded(why);
            return;
        }
        // Goes first, so that outdated contact answers are dropped before the handlers and signals
        // below lead anyone to look a contact up again.
        onContactLinkEvent(m.item);
        onContactEvent(m.item);
        onIssuerWalletEvent(m.item);
        WalletEventNote note;
        note.kind = bridge::enumName(m.item.kind);
        if (m.item.slate_id) note.slateId = QString::fromStdString(*m.item.slate_id);
        if (m.item.tx_id) note.txId = *m.item.tx_id;
        if (m.item.summary) note.summary = korvoSummary(*m.item.summary);
        emit walletEvent(note);
    });
}

// ---------------------------------------------------------------- payments

QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::sendToContact(Amount amount, QString contactId,
                                                                  std::optional<QString> message, std::uint64_t minConf,
                                                                  std::optional<SendOptions> options) {
    std::uint32_t id = 0;
    {
        // The send is counted from the choice of its options until the core has answered. The
        // block ends before the entry is read, so that read is no longer counted; each early
        // return also ends the count.
        Counted counted(sendsInFlight_);
        auto choosing = optionsFor(amount, minConf, options);
        auto o = co_await choosing;
        if (!o) co_return std::unexpected(o.error());
        auto sending = bridge::callPort<calls::DodiVoviru_contact_send>(
            wallet_, contactId.toStdString(), amount, minConf, trimmedMessage(message), *o,
            b::Opt<b::SlatePurpose>(b::SlatePurpose::payment), korvoRelayMode());
        auto sent = guarded(co_await sending);
        if (!sent) co_return std::unexpected(sent.error());
        id = sent->tx_id;
        // The pairing service learns at once which contact the slate belongs to and that it is a
        // payment, and pairings_ gets the contact below without having to ask the core for it.
        pairing().noteSlate(QString::fromStdString(sent->slate_id),
                            PairingSlate{contactId, PairingSlatePurpose::payment, std::nullopt});
        pairings_.made(id, contactId);
    }
    auto reading = entry(id);
    co_return co_await reading;
}

QCoro::Task<AppResult<SelfSentTx>> KorvoWalletSession::spendOutputsToSelf(QStringList commitments,
                                                                          std::uint64_t minConf) {
    // Held outputs matter only when the caller names one of them. Even then the spend stops only
    // if heldRefusal gives a reason; otherwise it goes on.
    const bool touchesHeld =
        std::any_of(commitments.begin(), commitments.end(), [&](const QString& c) { return heldOutputs_.contains(c); });
    if (touchesHeld)
        if (auto refused = heldRefusal("spend to self")) co_return std::unexpected(*refused);
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(commitments.size()));
    for (const auto& c : commitments) list.push_back(c.toStdString());
    Counted counted(sendsInFlight_);
    auto spending = bridge::callPort<calls::DodiVoviru_spend_outputs_to_self>(wallet_, list, minConf);
    auto t = guarded(co_await spending);
    if (!t) co_return std::unexpected(t.error());
    co_return korvoSelfSentTx(*t);
}

// ---------------------------------------------------------------- invoices with contacts

QCoro::Task<AppResult<IssuedInvoice>> KorvoWalletSession::issueToContact(Amount amount, QString contactId,
                                                                         std::optional<QString> message,
                                                                         std::chrono::seconds lifetime) {
    // Refused before anything is sent or recorded.
    if (amount == 0) co_return std::unexpected(invalid(QStringLiteral("the amount must be above zero")));
    // The shortened text is both what the contact receives and what the returned invoice shows.
    const auto cut = cutMessage(message);
    const std::int64_t created = QDateTime::currentSecsSinceEpoch();
    // The contact is told the same expiry that the sweep applies here.
    const std::int64_t expires = created + clampedSeconds(lifetime);
    std::optional<std::string> text;
    if (cut) text = cut->toStdString();
    // Listening starts before the request leaves, so that news of its answer is not missed.
    watchEvents();
    auto issuing = bridge::callPort<calls::DodiVoviru_contact_issue_invoice>(
        wallet_, contactId.toStdString(), amount, text, b::SlatePurpose::request, b::Opt<b::Text>(),
        b::Opt<b::u64>(static_cast<b::u64>(expires)), korvoRelayMode());
    auto issued = guarded(co_await issuing);
    if (!issued) co_return std::unexpected(issued.error());
    pairings_.made(issued->tx_id, contactId);
    // Delivery runs on by itself. Its failure is logged there and does not undo or fail the issued
    // invoice.
    deliverOutbox();
    IssuedInvoice out;
    out.id = QString::fromStdString(issued->slate_id);
    out.txId = issued->tx_id;
    out.contactId = contactId;
    out.amount = issued->amount;
    out.message = cut;
    out.createdAt = created;
    out.expiresAt = expires;
    out.state = IssuedInvoiceState::waiting;
    auto recording = recordIssued(out.id);
    co_await recording;
    platform::logInfo(kInvoices, QStringLiteral("request sent to a paired contact"));
    co_return out;
}

QCoro::Task<AppResult<std::vector<PendingInvoice>>> KorvoWalletSession::pendingInvoices() {
    watchEvents();
    auto listing = bridge::callPort<calls::DodiVoviru_contact_invoices>(wallet_);
    auto views = guarded(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    std::vector<PendingInvoice> out;
    out.reserve(views->size());
    for (const auto& v : *views) {
        out.push_back(korvoPendingInvoice(v));
        // Listing also fills the pending set, so the withdrawal of an invoice that came in before
        // the events were watched is still announced. Ids missing from the list are not removed
        // here.
        pendingInvoices_.insert(out.back().id);
    }
    co_return out;
}

QCoro::Task<AppResult<PaidInvoice>> KorvoWalletSession::payInvoice(Amount amount, QString invoiceId) {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("pay invoice")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    watchEvents();
    // Read afresh from the core: the invoice may have gone since the caller saw it, and its
    // contact, amount and message for the result come from this listing.
    auto listing = bridge::callPort<calls::DodiVoviru_contact_invoices>(wallet_);
    auto views = guarded(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    const auto it = std::find_if(views->begin(), views->end(), [&](const b::ContactInvoiceView& v) {
        return QString::fromStdString(v.slate_id) == invoiceId;
    });
    if (it == views->end())
        co_return std::unexpected(AppError::of(
            WalletError{WalletErrorKind::invoiceNotFound, QStringLiteral("no pending invoice with that id")}));
    const auto invoice = korvoPendingInvoice(*it);
    auto reading = minimumConfirmations();
    auto minConf = co_await reading;
    if (!minConf) co_return std::unexpected(minConf.error());
    // Options are passed only when there are held outputs; otherwise the argument stays empty.
    std::optional<b::SendOptions> heldOnly;
    if (!heldOutputs_.isEmpty()) heldOnly = korvoSendOptions(SendOptions{}, heldOutputs_);
    std::uint32_t txId = 0;
    {
        Counted counted(sendsInFlight_);
        auto paying = bridge::callPort<calls::DodiVoviru_contact_pay_invoice>(
            wallet_, invoiceId.toStdString(), amount, *minConf, b::Opt<b::Text>(), heldOnly, korvoRelayMode());
        auto paid = guarded(co_await paying);
        if (!paid) co_return std::unexpected(paid.error());
        txId = paid->tx_id;
    }
    // Reached only after the core has accepted the payment, so a refused one leaves the invoice
    // pending and it can be tried again.
    pendingInvoices_.remove(invoiceId);
    pairings_.made(txId, invoice.contactId);
    QPointer<KorvoWalletSession> self(this);
    // Recorded before the answer goes out, so that what the outbox tells of it always finds the record.
    if (history_) {
        auto history = history_;
        auto putting = history->putPaidInvoice(invoiceId, statusName(InvoiceStatus::replied));
        if (auto put = co_await putting; !put)
            platform::logWarn(kInvoices, QStringLiteral("could not record a paid invoice: ") + put.error().message);
    }
    // From here on the call succeeds whatever else happens: the payment exists, and trouble with
    // its record or delivery must not look like a failed payment. The amount is the invoice's own,
    // not the argument.
    PaidInvoice out;
    out.id = invoiceId;
    out.contactId = invoice.contactId;
    out.amount = invoice.amount;
    out.message = invoice.message;
    out.status = InvoiceStatus::replied;
    out.txId = txId;
    platform::logInfo(kInvoices, QStringLiteral("invoice of a paired contact paid"));
    if (!self || disposed()) co_return out;
    // The payment is signed; whether its answer reached the issuer's relay is told with it.
    auto delivering = deliverReply(invoice.contactId, invoiceId);
    const bool delivered = co_await delivering;
    if (!self || disposed() || delivered) co_return out;
    // A failed delivery is told by the status, with txId still set. The same status goes to the
    // history, and resendInvoiceReply can send the answer again.
    out.status = InvoiceStatus::replyFailed;
    auto marking = markPaid(invoiceId, InvoiceStatus::replyFailed, std::nullopt);
    co_await marking;
    co_return out;
}

QCoro::Task<AppResult<void>> KorvoWalletSession::declineInvoice(QString invoiceId) {
    watchEvents();
    auto declining = bridge::callPort<calls::DodiVoviru_contact_decline_invoice>(wallet_, invoiceId.toStdString());
    // The pending set and the signal change only after the core has accepted; on a refusal the
    // invoice stays pending.
    if (auto r = guarded(co_await declining); !r) co_return std::unexpected(r.error());
    deliverOutbox();
    pendingInvoices_.remove(invoiceId);
    emit invoiceEvent(InvoiceEvent{InvoiceEventKind::declined, invoiceId, std::nullopt});
    co_return AppResult<void>{};
}

QCoro::Task<AppResult<InvoiceDrainReport>> KorvoWalletSession::drainInvoices(std::chrono::seconds expiry) {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("invoice drain")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    // Only the first count is ever filled in here; the other three stay zero.
    InvoiceDrainReport report{0, 0, 0, 0};
    // Invoices or pairing being switched off is no error: the caller gets a report of zeros and
    // the core is not asked.
    if (!net::NetGate::invoicesOn || !net::NetGate::pairingOn) co_return report;
    watchEvents();
    auto countingBefore = bridge::callPort<calls::DodiVoviru_contact_invoices>(wallet_);
    auto before = guarded(co_await countingBefore);
    if (!before) co_return std::unexpected(before.error());
    auto collecting = pairing().collectOrFail(PairingCollectTrigger::open);
    if (auto c = co_await collecting; !c) co_return std::unexpected(c.error());
    auto sweeping = sweepInvoices(expiry);
    // A failed sweep is only logged and the drain goes on, unlike a failed collect, which ends it.
    if (auto swept = co_await sweeping; !swept)
        platform::logWarn(kInvoices, QStringLiteral("invoice sweep failed: ") +
                                         (swept.error().what == AppError::What::wallet ? swept.error().wallet.message
                                                                                       : swept.error().text()));
    auto countingAfter = bridge::callPort<calls::DodiVoviru_contact_invoices>(wallet_);
    auto after = guarded(co_await countingAfter);
    if (!after) co_return std::unexpected(after.error());
    // This is net growth: 2 before and 5 after give 3, while 3 before and 2 after leave 0. The
    // comparison comes first because the sizes are unsigned and a negative difference would wrap
    // to a huge number.
    if (after->size() > before->size()) report[0] = static_cast<std::int64_t>(after->size() - before->size());
    co_return report;
}

// Searches the wallet's whole list and gives the first row with this slate that is a payment by
// this wallet. Finding none is a success with an empty value; only an unreadable list is an error.
QCoro::Task<AppResult<std::optional<PaidInvoice>>> KorvoWalletSession::paidInvoice(QString slateId) {
    auto reading = live();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    for (const auto& e : *rows)
        if (e.slateId == slateId)
            if (auto p = paidInvoiceOf(e)) co_return std::optional<PaidInvoice>(std::move(*p));
    co_return std::optional<PaidInvoice>();
}

QCoro::Task<AppResult<PaidInvoice>> KorvoWalletSession::resendInvoiceReply(QString slateId) {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("invoice reply")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto finding = paidInvoice(slateId);
    auto paid = co_await finding;
    if (!paid) co_return std::unexpected(paid.error());
    // The outer result says whether the list could be read, the inner one whether the invoice is
    // in it.
    if (!*paid) co_return std::unexpected(invalid(QStringLiteral("no paid invoice with that id")));
    auto listing = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto contacts = guarded(co_await listing);
    if (!contacts) co_return std::unexpected(contacts.error());
    // The core resends by outbox entry, not by slate, and each contact has its own outbox, so they
    // are searched one after another up to the first match.
    std::optional<std::uint64_t> entryId;
    for (const auto& c : *contacts) {
        auto reading = bridge::callPort<calls::DodiVoviru_contact_outbox>(wallet_, c.contact_id);
        auto outbox = guarded(co_await reading);
        // An outbox that cannot be read ends the search, since the entry might be in that very
        // one.
        if (!outbox) co_return std::unexpected(outbox.error());
        const auto it = std::find_if(outbox->begin(), outbox->end(), [&](const b::OutboxEntryView& o) {
            return QString::fromStdString(o.slate_id) == slateId;
        });
        if (it != outbox->end()) {
            entryId = it->id;
            break;
        }
    }
    if (!entryId) co_return std::unexpected(invalid(QStringLiteral("nothing to send again for this invoice")));
    auto resending = bridge::callPort<calls::DodiVoviru_contact_outbox_resend>(wallet_, *entryId, korvoRelayMode());
    if (auto r = guarded(co_await resending); !r) co_return std::unexpected(r.error());
    PaidInvoice out = **paid;
    // Only the returned copy is set to replied. The history's record follows when the outbox
    // reports the delivery and noteReply handles it.
    out.status = InvoiceStatus::replied;
    co_return out;
}

}  // namespace korvo::app::core
