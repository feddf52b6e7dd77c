// The open wallet's invoices that travel as slate text: issuing and paying
// them, the invoices this wallet issued as its transactions show them, the
// relay drain and the core's invoice sweep.
#include <QPointer>

#include <algorithm>

#include "files/queue_turn.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "session/convert.hpp"
#include "session/session_calls.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::core {

using namespace session_calls;

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

namespace {

const QString kTag = QStringLiteral("invoices");

/// The longest time the core's sweep lets an invoice wait.
constexpr std::chrono::seconds kMaxExpiry{172800};

AppError invalid(QString text) { return AppError::of(WalletError{WalletErrorKind::invalidArgument, std::move(text)}); }

/// The history's name of an issued invoice's state.
QString stateName(IssuedInvoiceState s) {
    // The switch has no default, and `bounced` leaves it for the final return, so each state has a
    // text and a compiler can still warn when a new state is not handled. The history stores these
    // texts, and later comparisons rely on their spelling.
    switch (s) {
        case IssuedInvoiceState::waiting: return QStringLiteral("waiting");
        case IssuedInvoiceState::paid: return QStringLiteral("paid");
        case IssuedInvoiceState::declined: return QStringLiteral("declined");
        case IssuedInvoiceState::withdrawn: return QStringLiteral("withdrawn");
        case IssuedInvoiceState::expired: return QStringLiteral("expired");
        case IssuedInvoiceState::bounced: break;
    }
    return QStringLiteral("bounced");
}

// `waiting` has no event of its own and would come out as `paid`. settleIssued() returns early for
// `waiting`, so callers must keep that check ahead of this mapping.
IssuerEventKind issuerKindOf(IssuedInvoiceState s) {
    switch (s) {
        case IssuedInvoiceState::declined: return IssuerEventKind::declined;
        case IssuedInvoiceState::withdrawn: return IssuerEventKind::withdrawn;
        case IssuedInvoiceState::expired: return IssuerEventKind::expired;
        case IssuedInvoiceState::bounced: return IssuerEventKind::bounced;
        case IssuedInvoiceState::waiting:
        case IssuedInvoiceState::paid: break;
    }
    return IssuerEventKind::paid;
}

// Must equal stateName() of the waiting state, because it is compared with what the history
// stored.
const QString kWaiting = QStringLiteral("waiting");

}  // namespace

// Keeps an expiry between 1 second and two days: 0 becomes 1, 86400 stays 86400, and 604800
// becomes 172800. The listing and the sweep both use it, so the shown deadline and the core's
// sweep follow the same limits.
std::int64_t clampedSeconds(std::chrono::seconds expiry) {
    return std::clamp<std::int64_t>(expiry.count(), 1, kMaxExpiry.count());
}

QCoro::Task<AppResult<Slate>> KorvoWalletSession::issueInvoiceSlate(Amount amount, std::optional<QString> message) {
    // Refused before the core is called, so no slate and no history record come of a zero amount.
    if (amount == 0) co_return std::unexpected(invalid(QStringLiteral("the amount must be above zero")));
    std::optional<std::string> cut;
    if (auto m = cutMessage(message)) cut = m->toStdString();
    auto issuing = bridge::callPort<calls::DodiVoviru_issue_invoice_slate>(wallet_, amount, cut);
    auto issued = guarded(co_await issuing);
    if (!issued) co_return std::unexpected(issued.error());
    // Recording comes after issuing, since the slate id is only known then. It reports no failure
    // to this method: the invoice already exists in the core, and the caller must still get the
    // slate to hand on.
    auto recording = recordIssued(QString::fromStdString(issued->slate_id));
    co_await recording;
    platform::logInfo(kTag, QStringLiteral("invoice issued"));
    co_return Slate{QString::fromStdString(issued->slate_id), QString::fromStdString(issued->slate)};
}

QCoro::Task<void> KorvoWalletSession::recordIssued(QString id) {
    if (!history_) co_return;
    // A local reference keeps the history alive over the wait, even if the session lets go of its
    // own meanwhile.
    auto history = history_;
    auto putting = history->putIssuedInvoice(id);
    auto put = co_await putting;
    if (!put) platform::logWarn(kTag, QStringLiteral("could not record an issued invoice: ") + put.error().message);
}

// Works in three steps, each of which ends the payment on failure: read the minimum confirmations,
// choose the send options for this amount, then let the core pay the file. The same confirmation
// count goes into the choice and the payment, so both judge the same outputs.
QCoro::Task<AppResult<PaidRequestFile>> KorvoWalletSession::payRequestFile(Amount amount, QString path) {
    auto reading = minimumConfirmations();
    auto minConf = co_await reading;
    if (!minConf) co_return std::unexpected(minConf.error());
    auto choosing = optionsFor(amount, *minConf, std::nullopt);
    auto options = co_await choosing;
    if (!options) co_return std::unexpected(options.error());
    auto paying = bridge::callPort<calls::DodiVoviru_pay_invoice_file>(wallet_, path.toStdString(), amount, *minConf,
                                                                       b::Opt<b::Text>{}, *options);
    auto paid = guarded(co_await paying);
    if (!paid) co_return std::unexpected(paid.error());
    platform::logInfo(kTag, QStringLiteral("request file paid"));
    co_return PaidRequestFile{paid->tx_id, QString::fromStdString(paid->slate_id), paid->amount, paid->fee,
                              QString::fromStdString(paid->reply)};
}

// Lists the issued invoices and, on the way, brings the history up to date with outcomes that the
// transactions already show. Reading the list can therefore write to the history and emit issuer
// events.
QCoro::Task<AppResult<std::vector<IssuedInvoice>>> KorvoWalletSession::issuedInvoices(std::chrono::seconds expiry) {
    watchEvents();
    QPointer<KorvoWalletSession> self(this);
    auto waiting = platform::QueueTurn::wait(turnKey_);
    co_await waiting;
    // Held until the coroutine ends. Event handling and withdrawal use the same key, so none of
    // them sees a half-finished change of another.
    const platform::QueueTurn turn(turnKey_);
    if (!self) co_return std::unexpected(AppError::state(QStringLiteral("the wallet is closed")));
    auto reading = requests(expiry);
    auto list = co_await reading;
    // The list belongs to this coroutine, so it can still be returned when the session has gone;
    // only the settling below needs the session.
    if (!self || !list) co_return list;
    // Outcomes the transactions show that the history does not know yet.
    for (const auto& i : *list) {
        if (!i.txId || i.state == IssuedInvoiceState::waiting || !history_) continue;
        // Only an invoice stored as waiting is settled. One with a final state is left alone, and
        // so is one the history has no state for, since an empty state also differs from
        // "waiting".
        if (history_->issuedInvoiceState(i.id) != kWaiting) continue;
        auto settling = settleIssued(i, i.state);
        co_await settling;
        if (!self) break;
    }
    co_return list;
}

// Goes through the full listing, so it takes its turn and settles outcomes too. An unknown id is a
// success with an empty value; an error means that the listing itself failed.
QCoro::Task<AppResult<std::optional<IssuedInvoice>>> KorvoWalletSession::issuedInvoice(QString id,
                                                                                       std::chrono::seconds expiry) {
    auto listing = issuedInvoices(expiry);
    auto list = co_await listing;
    if (!list) co_return std::unexpected(list.error());
    for (auto& invoice : *list)
        if (invoice.id == id) co_return std::optional<IssuedInvoice>(std::move(invoice));
    co_return std::optional<IssuedInvoice>();
}

// Starts watching the wallet's events before handing out the object that emits issuerEvent, so a
// caller who connects through here does not depend on an earlier listing.
KorvoWalletSession& KorvoWalletSession::issuerEvents() {
    watchEvents();
    return *this;
}

// Records a final state and announces it once. The arguments are taken by value because the
// coroutine goes on after a wait, when the caller's own objects may be gone.
QCoro::Task<void> KorvoWalletSession::settleIssued(IssuedInvoice invoice, IssuedInvoiceState state) {
    if (state == IssuedInvoiceState::waiting || !history_) co_return;
    QPointer<KorvoWalletSession> self(this);
    auto history = history_;
    auto settling = history->settleIssuedInvoice(invoice.id, stateName(state));
    auto changed = co_await settling;
    if (!changed) {
        platform::logWarn(kTag, QStringLiteral("could not record an issued invoice: ") + changed.error().message);
        co_return;
    }
    // The event follows only when the history reports a change. An outcome seen both by a wallet
    // event and by a listing is thus announced a single time, and a closed session announces
    // nothing.
    if (!*changed || !self || disposed()) co_return;
    IssuerEvent e;
    e.kind = issuerKindOf(state);
    e.invoiceId = invoice.id;
    if (!invoice.counterparty.isEmpty()) e.counterparty = invoice.counterparty;
    e.contactId = invoice.contactId;
    emit issuerEvent(e);
}

// Turns a core event into an invoice state and starts the handling without waiting for it. Events
// without a slate id, and kinds not listed here, are dropped, because there is no invoice to look
// up.
void KorvoWalletSession::onIssuerWalletEvent(const b::WalletEvent& event) {
    if (!event.slate_id) return;
    std::optional<IssuedInvoiceState> state;
    switch (event.kind) {
        case b::WalletEventKind::invoiceFinalized: state = IssuedInvoiceState::paid; break;
        case b::WalletEventKind::invoiceDeclined: state = IssuedInvoiceState::declined; break;
        // The payer's side of an expiry names no invoice of this wallet: the lookup drops it.
        case b::WalletEventKind::invoiceExpired: state = IssuedInvoiceState::expired; break;
        case b::WalletEventKind::invoiceBounced: state = IssuedInvoiceState::bounced; break;
        default: return;
    }
    auto handling = onIssuerEvent(QString::fromStdString(*event.slate_id), *state);
    (void)handling;  // runs on in turn; it checks the session after each wait
}

QCoro::Task<void> KorvoWalletSession::onIssuerEvent(QString id, IssuedInvoiceState state) {
    QPointer<KorvoWalletSession> self(this);
    auto waiting = platform::QueueTurn::wait(turnKey_);
    co_await waiting;
    // The turn must cover both the cancel and the settling below. Between them a declined invoice
    // has a cancelled transaction, which requests() shows as withdrawn; a listing running then
    // would record "withdrawn" instead of "declined".
    const platform::QueueTurn turn(turnKey_);
    if (!self || disposed() || !history_) co_return;
    // A stored final state wins, so a repeated or late event ends here. An invoice with no stored
    // state passes on to the lookup.
    if (auto stored = history_->issuedInvoiceState(id); stored && *stored != kWaiting) co_return;
    // The expiry only sets `expiresAt`, which nothing below reads, so its value does not affect
    // the outcome.
    auto reading = requests(std::chrono::seconds(86400));
    auto list = co_await reading;
    if (!self) co_return;
    if (!list) {
        platform::logWarn(kTag,
                          QStringLiteral("invoice event failed: ") + walletErrorKindName(list.error().wallet.kind));
        co_return;
    }
    // The iterator points into a list kept in this coroutine's frame and not changed afterwards,
    // so it stays valid over the waits below.
    const auto it = std::find_if(list->begin(), list->end(), [&](const IssuedInvoice& i) { return i.id == id; });
    if (it == list->end()) co_return;
    if (state == IssuedInvoiceState::declined || state == IssuedInvoiceState::bounced) {
        // A declined or bounced event counts only while the transaction is still open. If it shows
        // as paid or cancelled by now, nothing is cancelled or recorded.
        if (it->state != IssuedInvoiceState::waiting || !it->txId) co_return;
        // Nobody pays it any more: its transaction ends.
        auto cancelling = cancelTransaction(static_cast<std::uint32_t>(*it->txId));
        auto cancelled = co_await cancelling;
        if (!self) co_return;
        // A failed cancel is only logged, and the outcome is still settled below, because the
        // payer's answer stands whatever became of the transaction.
        if (!cancelled)
            platform::logWarn(kTag,
                              stateName(state) + QStringLiteral(" invoice not withdrawn: ") +
                                  (cancelled.error().what == AppError::What::wallet ? cancelled.error().wallet.message
                                                                                    : cancelled.error().text()));
    }
    // Settles with the state from the event, not the one in the row: the rows cannot show declined
    // or bounced.
    auto settling = settleIssued(*it, state);
    co_await settling;
}

// Builds the invoices anew from the live transaction rows on each call, without reading the
// history's stored states.
QCoro::Task<AppResult<std::vector<IssuedInvoice>>> KorvoWalletSession::requests(std::chrono::seconds expiry) {
    auto reading = live();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    std::vector<IssuedInvoice> out;
    for (const auto& e : *rows) {
        // An invoice issued by this wallet is one on which it receives, so paid invoices are left
        // out by the kind. Rows without a slate id are skipped too, since that id is the invoice's
        // id.
        const bool issued = e.flow == TxFlow::invoice && e.source == TxSource::wallet &&
                            (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled);
        if (!issued || !e.slateId) continue;
        IssuedInvoice i;
        i.id = *e.slateId;
        i.txId = e.txId;
        i.counterparty = e.counterparty.value_or(QString());
        i.contactId = e.pairingId;
        i.amount = e.amountCredited;
        i.message = messageBy(e.messages, SlateRole::receiver);
        i.createdAt = e.createdAt;
        // With `createdAt` 1000, an expiry of 86400 gives 87400, while 604800 is first cut to
        // 172800 and gives 173800.
        i.expiresAt = e.createdAt + clampedSeconds(expiry);
        // A cancelled row counts as expired if its reason says so or if this session's sweep
        // reported its transaction; any other cancelled row is withdrawn. For the rest, an
        // unfinalized row is waiting and a finalized one is paid.
        if (e.status == TxStatus::cancelled)
            i.state = (e.cancelReason == CancelReason::expiry || (e.txId && sweptInvoices_.contains(*e.txId)))
                          ? IssuedInvoiceState::expired
                          : IssuedInvoiceState::withdrawn;
        else if (e.unfinalized)
            i.state = IssuedInvoiceState::waiting;
        else
            i.state = IssuedInvoiceState::paid;
        out.push_back(std::move(i));
    }
    co_return out;
}

QCoro::Task<AppResult<InvoiceSweepReport>> KorvoWalletSession::sweepInvoices(std::chrono::seconds expiry) {
    auto sweeping = bridge::callPort<calls::DodiVoviru_sweep_invoices>(
        wallet_, b::Opt<b::u64>(static_cast<b::u64>(clampedSeconds(expiry))));
    auto swept = guarded(co_await sweeping);
    if (!swept) co_return std::unexpected(swept.error());
    // The report mixes two sorts of id: `expiredParked` holds slate ids as text, while the other
    // two lists hold the core's numeric ids.
    InvoiceSweepReport r;
    for (const auto& id : swept->slate_ids) r.expiredParked.push_back(QString::fromStdString(id));
    for (auto id : swept->expired) {
        r.expiredIssued.push_back(id);
        // Remembered so that requests() shows the invoice as expired even when its row carries no
        // expiry reason. Without this it would be listed, and then settled, as withdrawn.
        sweptInvoices_.insert(id);
    }
    // These payments are only reported; nothing is cancelled here, and the choice is left to the
    // caller.
    for (auto id : swept->settled) r.cancellable.push_back(id);
    if (!r.cancellable.empty())
        platform::logInfo(
            kTag, QString::number(r.cancellable.size()) + QStringLiteral(" invoice payments past their time to live"));
    co_return r;
}

QCoro::Task<AppResult<PaymentsDrainReport>> KorvoWalletSession::drainPayments() {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("payments drain")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto draining = bridge::callPort<calls::DodiVoviru_drain_murabox>(wallet_);
    auto report = guarded(co_await draining);
    if (!report) co_return std::unexpected(report.error());
    co_return PaymentsDrainReport{report->received, report->finalized, report->invoices_returned};
}

// Cancels the invoice's transaction first and records the withdrawal second, so the history does
// not say "withdrawn" while the core still holds the invoice open.
QCoro::Task<AppResult<void>> KorvoWalletSession::withdrawInvoice(QString id) {
    watchEvents();
    QPointer<KorvoWalletSession> self(this);
    auto waiting = platform::QueueTurn::wait(turnKey_);
    co_await waiting;
    const platform::QueueTurn turn(turnKey_);
    if (!self) co_return std::unexpected(AppError::state(QStringLiteral("the wallet is closed")));
    auto reading = requests(std::chrono::seconds(86400));
    auto issued = co_await reading;
    if (!issued) co_return std::unexpected(issued.error());
    const auto it = std::find_if(issued->begin(), issued->end(), [&](const IssuedInvoice& i) { return i.id == id; });
    if (it == issued->end() || it->state != IssuedInvoiceState::waiting || !it->txId)
        co_return std::unexpected(invalid(QStringLiteral("only a waiting invoice can be withdrawn")));
    // The payer of a contact's invoice is told through the relay, so the
    // withdrawal waits until it can be; a request made as a file tells nobody.
    if (it->contactId)
        if (auto g = net::NetGate::checkMurabox(QStringLiteral("withdraw invoice")); !g)
            co_return std::unexpected(AppError::of(g.error()));
    const IssuedInvoice invoice = *it;
    auto cancelling = cancelTransaction(static_cast<std::uint32_t>(*invoice.txId));
    auto cancelled = co_await cancelling;
    // On a failed cancel the history still says waiting, so the withdrawal can be tried again.
    if (!cancelled) co_return cancelled;
    // The transaction has already ended, so this is a success even though nothing was recorded. A
    // later issuedInvoices() finds the cancelled row against a stored "waiting" and settles it.
    if (!self) co_return AppResult<void>{};
    auto settling = settleIssued(invoice, IssuedInvoiceState::withdrawn);
    co_await settling;
    co_return AppResult<void>{};
}

// Reads the cutoff from the slate text alone, decoded for mainnet, without using the wallet. A
// slate without a cutoff gives an empty value, which differs from the error for one that cannot be
// read.
QCoro::Task<AppResult<std::optional<Amount>>> KorvoWalletSession::slateTtlCutoff(QString slate) {
    auto inspecting = bridge::callPort<calls::inspect_slate>(slate.toStdString(), b::Chain::mainnet);
    auto info = guarded(co_await inspecting);
    if (!info) co_return std::unexpected(info.error());
    co_return info->ttl_cutoff_height ? std::optional<Amount>(*info->ttl_cutoff_height) : std::nullopt;
}

}  // namespace korvo::app::core
