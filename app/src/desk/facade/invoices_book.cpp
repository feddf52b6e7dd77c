// The facade's invoices: the invoice book of the open wallet, the drains and
// the sweep on their timers, and the expiry of new requests, which is also
// what the core's sweep applies. Paying and issuing requests is in
// invoices_requests.cpp.
#include <algorithm>

#include "desk_errors.hpp"
#include "desk_invoices.hpp"
#include "facade_invoices.hpp"
#include "invoices_local.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "log/app_log.hpp"
#include "peer_text.hpp"
#include "stall_retry.hpp"
#include "text.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::IssuedInvoiceState;
using core::TxEntry;
using core::TxKind;
using core::TxStatus;
using core::WalletErrorKind;

namespace {

// Counts the confirming block itself: height 100 gives 1 at tip 100 and 3 at tip 102. A tip still
// below the height, as 99 here, gives 0 and not a negative number.
std::int64_t confirmationsAt(std::uint64_t height, std::int64_t tip) {
    const auto h = static_cast<std::int64_t>(height);
    return tip < h ? 0 : tip - h + 1;
}

}  // namespace

// ---------------------------------------------------------------- rules

PayState payState(const TxEntry& e, InvoiceStatus status, std::int64_t minConf, std::int64_t tip,
                  std::optional<QDateTime> now, std::optional<QDateTime> overdueAt) {
    // The first match wins, so the order of these tests is the rule: cancellation first, then a
    // failed reply, then what the chain shows, and the clock last.
    if (e.status == TxStatus::cancelled) return PayState::cancelled;
    if (status == InvoiceStatus::replyFailed) return PayState::notDelivered;
    // With minConf 10 and a payment confirmed at height 100, tip 108 makes 9 confirmations and is
    // still confirming; tip 109 makes 10 and is completed.
    if (e.confirmedHeight)
        return confirmationsAt(*e.confirmedHeight, tip) < minConf ? PayState::confirming : PayState::completed;
    // Confirmed but without a known height: no depth can be counted, so it is taken as completed.
    if (e.status == TxStatus::confirmed) return PayState::completed;
    if (status == InvoiceStatus::withdrawn) return PayState::withdrawnAfterPay;
    // The cutoff height itself is still in time: with a cutoff of 200, tip 200 passes and tip 201
    // is past.
    if (e.ttlExpired || (e.ttlCutoffHeight && static_cast<std::int64_t>(*e.ttlCutoffHeight) < tip))
        return PayState::pastTtl;
    // Tested before the clock, so a payment known to be posted is shown neither as overdue nor as
    // stalled while it waits for its block.
    if (status == InvoiceStatus::posted) return PayState::posted;
    // Needs both times; without either one the payment cannot become overdue by the clock. The
    // exact moment of overdueAt already counts as overdue.
    if (overdueAt && now && *now >= *overdueAt) return PayState::pastTtl;
    // The stall test is given microseconds, hence the factor on the milliseconds.
    if (now && transfer::invoicePaymentStalled(e, now->toMSecsSinceEpoch() * 1000)) return PayState::stalled;
    return PayState::delivered;
}

// A stored state other than paid is returned as it is, and the transaction is not looked at. Only
// a paid request is refined further by its entry, the confirmation depth and the tip.
RequestState requestState(IssuedInvoiceState stored, const std::optional<TxEntry>& entry, std::int64_t minConf,
                          std::int64_t tip) {
    switch (stored) {
        case IssuedInvoiceState::waiting: return RequestState::waiting;
        case IssuedInvoiceState::declined: return RequestState::declined;
        case IssuedInvoiceState::withdrawn: return RequestState::withdrawn;
        case IssuedInvoiceState::expired: return RequestState::expired;
        case IssuedInvoiceState::bounced: return RequestState::bounced;
        case IssuedInvoiceState::paid: break;
    }
    // Paid according to the record but with no matching row at hand: nothing more exact can be
    // said.
    if (!entry) return RequestState::paid;
    if (entry->status == TxStatus::cancelled) return RequestState::cancelled;
    if (entry->unposted) return RequestState::notPosted;
    if (entry->confirmedHeight)
        return confirmationsAt(*entry->confirmedHeight, tip) < minConf ? RequestState::confirming
                                                                       : RequestState::completed;
    if (entry->status == TxStatus::confirmed) return RequestState::completed;
    // Reached only without a confirmed height, so this reads as confirming whatever minConf is.
    if (entry->status == TxStatus::awaitingConfirmation) return RequestState::confirming;
    return RequestState::paid;
}

// Text that is empty once cleaned becomes nullopt, so callers have one form for "no message" and
// need not test for an empty string.
std::optional<QString> invoiceLine(const std::optional<QString>& text) {
    const QString t = cleanInvoiceText(text);
    if (t.isEmpty()) return std::nullopt;
    return t;
}

DeskError invoiceFailure(const QString& text, DeskErrorKind problem) {
    DeskError e = DeskError::of(text);
    e.kind = problem;
    return e;
}

namespace {
// Read in both directions, by invoiceStatusName and invoiceStatusNamed. The names are matched
// against the status kept in the history's records, so renaming one makes older records read as
// replied.
constexpr std::pair<InvoiceStatus, const char*> kStatusNames[] = {{InvoiceStatus::replyFailed, "replyFailed"},
                                                                  {InvoiceStatus::replied, "replied"},
                                                                  {InvoiceStatus::posted, "posted"},
                                                                  {InvoiceStatus::withdrawn, "withdrawn"}};
}  // namespace

QString invoiceStatusName(InvoiceStatus status) {
    for (const auto& [s, name] : kStatusNames)
        if (s == status) return QString::fromLatin1(name);
    return QStringLiteral("replied");
}

// An unknown name falls back to replied, the status that claims least: payState then decides from
// the transaction and the clock.
InvoiceStatus invoiceStatusNamed(const QString& name) {
    for (const auto& [s, n] : kStatusNames)
        if (name == QLatin1String(n)) return s;
    return InvoiceStatus::replied;
}

// The text is built later, when the localizations are at hand, so the lambda keeps its own copy of
// the error. The kind starts as invalid and is refined only for wallet errors; any other error
// stays invalid.
DeskError invoiceError(const AppError& error, bool issuing) {
    DeskError e = DeskError::l10n([error](const ::AppLocalizations& c) { return deskErrorText(error, c); });
    DeskErrorKind problem = DeskErrorKind::invalid;
    if (error.what == AppError::What::wallet) {
        e.walletKind = error.wallet.kind;
        switch (error.wallet.kind) {
            case WalletErrorKind::wrongPassword: problem = DeskErrorKind::wrongPassword; break;
            case WalletErrorKind::transportFailed:
                // The same transport failure reads differently by direction: while issuing, the
                // request did not reach its payer; otherwise the relay is reported as down.
                problem = issuing ? DeskErrorKind::notDelivered : DeskErrorKind::relayDown;
                break;
            case WalletErrorKind::nodeUnreachable: problem = DeskErrorKind::nodeDown; break;
            case WalletErrorKind::paymentExpired: problem = DeskErrorKind::expired; break;
            // Both mean that there is nothing left to answer, so they share one kind.
            case WalletErrorKind::invoiceNotFound:
            case WalletErrorKind::invoiceAlreadyPaid: problem = DeskErrorKind::alreadyAnswered; break;
            case WalletErrorKind::invoiceLockedAboveTip: problem = DeskErrorKind::lockedAboveTip; break;
            case WalletErrorKind::amountMismatch: problem = DeskErrorKind::amountMismatch; break;
            default: break;
        }
    }
    e.kind = problem;
    return e;
}

// ---------------------------------------------------------------- kept state

FacadeInvoices::FacadeInvoices(FacadeContext& context, WalletsApi& wallets, PaymentsApi& payments,
                               ContactsApi& contactBook)
    : c_(context), wallets_(wallets), payments_(payments), contactBook_(contactBook) {}

FacadeInvoices::~FacadeInvoices() {
    // Detached work sees this part gone before its caches and their connections go.
    life_.reset();
}

// Creates the kept state on first use. The const methods cannot call this, so they test invoices_
// themselves and answer with an empty list or a default while nothing is kept.
FacadeInvoices::Invoices& FacadeInvoices::inv() {
    if (!invoices_) invoices_ = std::make_shared<Invoices>();
    return *invoices_;
}

// The list kept for an invoice whose payment was cancelled. An unknown id gives an empty list,
// which invoiceBook also treats as nothing held.
QStringList FacadeInvoices::heldByCancelled(const QString& invoiceId) const {
    if (!invoices_) return {};
    const auto held = invoices_->cancelledPayments.find(invoiceId);
    return held == invoices_->cancelledPayments.end() ? QStringList() : held->second;
}

void FacadeInvoices::spentCancelled(const QString& invoiceId) {
    if (invoices_) invoices_->cancelledPayments.erase(invoiceId);
}

std::chrono::seconds FacadeInvoices::invoiceExpiry() const { return invoices_ ? invoices_->expiry : kDefaultExpiry; }

// ---------------------------------------------------------------- start and stop

void FacadeInvoices::startInvoices() {
    // Drops the connections and scheduler of an earlier start, so a second start does not handle
    // each event twice. Passing false keeps the caches.
    stopInvoices(false);
    if (!c_.session_) return;
    auto session = c_.session_;
    auto& v = inv();
    // The lambda captures nothing and takes its values as parameters: they are copied into the
    // coroutine's frame, while captures would go with the lambda itself when startInvoices
    // returns. life is tested before self is touched again.
    auto loading = [](FacadeInvoices* self, std::weak_ptr<int> life) -> QCoro::Task<void> {
        auto reading = self->loadInvoiceExpiry();
        co_await reading;
        if (!life.expired()) self->c_.changed();
    };
    auto t = loading(this, life_);
    (void)t;
    // Wallet events move payments and requests: the book is read again.
    session->watchEvents();
    // The raw pointer only serves to compare: an event from a session that is no longer the open
    // one is dropped. Capturing the session pointer itself would let the connection hold on to the
    // session.
    v.events = connect(session.get(), &core::KorvoWalletSession::walletEvent, this,
                       [this, raw = session.get()](const core::WalletEventNote& e) {
                           if (c_.session_.get() != raw) return;
                           // Remembered for paidStatus, which falls back on this set when the
                           // history has no record of the invoice.
                           if (e.kind == QStringLiteral("invoicePosted") && e.slateId) inv().posted.insert(*e.slateId);
                           c_.tellWalletEvent(e);
                       });
    // With pairing off this connection stays empty, and stopInvoices may still disconnect it: Qt
    // ignores an empty connection.
    if (net::NetGate::pairingOn) {
        // A contact's answer finalized and posted: the activity is read again.
        v.pairingEvents =
            connect(&session->pairing(), &core::KorvoPairing::pairingEvent, this,
                    [this, raw = session.get()](const core::PairingEvent& e) {
                        if (c_.session_.get() != raw || e.kind != core::PairingEventKind::paymentFinalized) return;
                        auto t = c_.reload();
                        (void)t;
                        // A contact's payment of a request of this wallet is its paid notice.
                        if (e.reference) {
                            // The reference may belong to another wallet's invoice. issuerNotice
                            // looks it up among the issued requests and stays silent if it is not
                            // there.
                            auto noticing = issuerNotice(c_.session_, InvoiceNoticeKind::paid, *e.reference);
                            (void)noticing;
                        }
                    });
    }
    v.contactEvents = connect(session.get(), &core::KorvoWalletSession::invoiceEvent, this,
                              [this, raw = session.get()](const core::InvoiceEvent& e) {
                                  if (c_.session_.get() == raw) onContactInvoiceEvent(c_.session_, e);
                              });
    // The session settles this wallet's requests; each end is told here once.
    v.issuerEvents = connect(&session->issuerEvents(), &core::KorvoWalletSession::issuerEvent, this,
                             [this, raw = session.get()](const core::IssuerEvent& e) {
                                 if (c_.session_.get() == raw) onIssuerEvent(c_.session_, e);
                             });
    // The drains are bound to the session of this start, not to whichever is open when a timer
    // fires. Each compares the two after waiting, so a drain that outlives a switch does not write
    // into the next wallet's state.
    InvoiceScheduler::Parts parts;
    parts.drain = [this, session]() { return drainInvoices(session); };
    parts.drainPayments = [this, session]() { return drainPayments(session); };
    parts.wanted = [this] { return paymentsWanted(); };
    parts.clock = c_.in_.clock;
    v.scheduler = std::make_unique<InvoiceScheduler>(std::move(parts));
    v.scheduler->start();
}

// Without forget only the timers and connections go, as a restart for the same wallet needs. With
// forget everything learned about the wallet goes too, so that its invoices, fees and notices do
// not show up under another one.
void FacadeInvoices::stopInvoices(bool forget) {
    if (!invoices_) return;
    auto& v = *invoices_;
    // The timers are stopped before the connections are cut and the caches cleared, so no new
    // drain is started from here on.
    if (v.scheduler) v.scheduler->stop();
    v.scheduler.reset();
    disconnect(v.events);
    v.events = {};
    disconnect(v.contactEvents);
    v.contactEvents = {};
    disconnect(v.pairingEvents);
    v.pairingEvents = {};
    disconnect(v.issuerEvents);
    v.issuerEvents = {};
    if (!forget) return;
    v.drainedAt.reset();
    v.checkError.reset();
    v.check = InvoiceCheck::ok;
    v.pending.clear();
    v.contacts.clear();
    v.ended.clear();
    v.fees.clear();
    v.cancelledPayments.clear();
    v.posted.clear();
    v.noticed.clear();
}

QCoro::Task<void> FacadeInvoices::loadInvoiceExpiry() {
    if (!c_.session_ || !c_.openEntry_) co_return;
    auto session = c_.session_;
    const std::weak_ptr<int> life = life_;
    auto reading = c_.store_.readJson(c_.metaKeyOf(c_.openEntry_->id));
    auto read = co_await reading;
    // The read can outlast the facade or the wallet. Without this test one wallet's expiry would
    // be applied to another.
    if (life.expired() || c_.session_.get() != session.get()) co_return;
    // A record that does not read keeps the expiry in use: the default is for a wallet that never chose one.
    if (!read) {
        platform::logWarn(kTag, QStringLiteral("expiry not read: ") + read.error().message);
        co_return;
    }
    // The default holds when the record is absent, is not an object, or has no whole number under
    // the key.
    std::chrono::seconds expiry = kDefaultExpiry;
    if (*read && (*read)->value.is_object()) {
        const auto& record = (*read)->value;
        const auto it = record.find("invoiceExpirySecs");
        if (it != record.end() && it->is_number_integer()) {
            const auto secs = it->get<std::int64_t>();
            // Zero and negative values leave the default in place, and a value above kMaxExpiry is
            // cut to it. So a stored 0 gives kDefaultExpiry, and 3600 gives an hour as long as the
            // maximum allows it.
            if (secs > 0) expiry = std::min(std::chrono::seconds(secs), InvoiceBook::kMaxExpiry);
        }
    }
    inv().expiry = expiry;
}

DeskTask<void> FacadeInvoices::setInvoiceExpiry(std::chrono::seconds expiry) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    expiry = std::min(expiry, std::chrono::duration_cast<std::chrono::seconds>(InvoiceBook::kMaxExpiry));
    // In force at once, before it is written: the next sweep and the next book use it. If the
    // write fails, that is logged and the call still succeeds, with the new value kept in memory.
    inv().expiry = expiry;
    if (c_.openEntry_) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["invoiceExpirySecs"] = static_cast<std::int64_t>(expiry.count());
        auto writing = c_.setMeta(c_.metaKeyOf(c_.openEntry_->id), v, false);
        auto written = co_await writing;
        if (!written) platform::logWarn(kTag, QStringLiteral("expiry not stored"));
    }
    c_.changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- drains

bool FacadeInvoices::paymentsWanted() const {
    // No entries held means no: this is a cheap test for the scheduler and does not read the
    // wallet itself.
    if (!c_.heldEntries()) return false;
    return std::any_of(c_.heldEntries()->begin(), c_.heldEntries()->end(),
                       [](const TxEntry& e) { return e.awaitingPayer(); });
}

// Ends in one of two ways: collecting the contacts' mailboxes when pairing and invoices are both
// on, otherwise the sweep alone. Both pass the expiry in use, and both set drainedAt, which the
// book shows as its time of checking.
DeskTask<void> FacadeInvoices::drainInvoices(core::SessionPtr session) {
    if (net::NetGate::pairingOn && net::NetGate::invoicesOn) {
        // The paired contacts' mailboxes are collected (new invoices, the answers to
        // this wallet's requests, declines), then the sweep runs with this wallet's expiry.
        auto draining = session->drainInvoices(invoiceExpiry());
        auto drained = co_await draining;
        // The wallet changed while waiting: the result belongs to the old one and is dropped. This
        // counts as success, since nothing failed for the wallet now open.
        if (c_.session_.get() != session.get()) co_return DeskResult<void>{};
        if (!drained)
            co_return std::unexpected(drained.error().what == AppError::What::wallet ? invoiceError(drained.error())
                                                                                     : deskError(drained.error()));
        inv().drainedAt = c_.in_.clock->now();
        // The activity is read again only when the first count is above zero. Views are told
        // either way, because drainedAt has moved.
        if ((*drained)[0] > 0) {
            auto reloading = c_.reload();
            co_await reloading;
        }
        c_.changed();
        co_return DeskResult<void>{};
    }
    // Without contacts invoices travel as slate text: the drain is the core's
    // sweep, with the expiry this wallet shows for its requests.
    auto sweeping = session->sweepInvoices(invoiceExpiry());
    auto swept = co_await sweeping;
    if (c_.session_.get() != session.get()) co_return DeskResult<void>{};
    // A wallet error in the sweep is logged and the drain still counts as done, with drainedAt
    // set. Other errors are returned.
    if (!swept) {
        if (swept.error().what != AppError::What::wallet) co_return std::unexpected(deskError(swept.error()));
        platform::logWarn(kTag, QStringLiteral("invoice sweep failed: ") + swept.error().wallet.message);
    }
    inv().drainedAt = c_.in_.clock->now();
    // swept may hold an error here, so it is tested before its list is read. Only requests that
    // have just expired make a new read of the activity worthwhile.
    if (swept && !swept->expiredIssued.empty()) {
        auto reloading = c_.reload();
        co_await reloading;
    }
    c_.changed();
    co_return DeskResult<void>{};
}

// Payments are collected first and the sweep follows, so a payment that has just arrived is taken
// in before old requests are expired. A failed sweep is logged and does not undo the collected
// payments.
DeskTask<void> FacadeInvoices::drainPayments(core::SessionPtr session) {
    auto draining = session->drainPayments();
    auto drained = co_await draining;
    if (!drained) co_return std::unexpected(invoiceError(drained.error()));
    auto sweeping = session->sweepInvoices(invoiceExpiry());
    auto swept = co_await sweeping;
    if (!swept) platform::logWarn(kTag, QStringLiteral("invoice sweep failed: ") + swept.error().text());
    if (c_.session_.get() != session.get()) co_return DeskResult<void>{};
    if (std::any_of(drained->begin(), drained->end(), [](std::int64_t n) { return n > 0; })) {
        auto reloading = c_.reload();
        co_await reloading;
    }
    c_.changed();
    co_return DeskResult<void>{};
}

// The user's check: drain, then payments if some are awaited, then the book. The first failure is
// returned in place of a book, but is also kept, so a later invoices() still reports the check as
// failed.
DeskTask<InvoiceBook> FacadeInvoices::checkInvoices() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto& v = inv();
    // Set before the first wait on the network, so a book built meanwhile says that a check is
    // running.
    v.check = InvoiceCheck::checking;
    auto draining = drainInvoices(*session);
    auto drained = co_await draining;
    if (drained && paymentsWanted()) {
        // The relay is asked for payments only while a request waits for its payer.
        auto paying = drainPayments(*session);
        // Replaces the first result, so one test below covers both drains.
        drained = co_await paying;
    }
    if (!drained) {
        v.check = InvoiceCheck::failed;
        v.checkError = drained.error().logText();  // not shown: the book's problem is read by no view
        co_return std::unexpected(drained.error());
    }
    v.check = InvoiceCheck::ok;
    v.checkError.reset();
    auto building = invoiceBook(*session);
    co_return co_await building;
}

// ---------------------------------------------------------------- the book

DeskTask<std::vector<TxEntry>> FacadeInvoices::invoiceRows(core::SessionPtr session) {
    // A copy, because the held entries can be replaced by a reload while the caller waits. Only
    // when none are held is the session asked.
    if (c_.heldEntries()) co_return std::vector<TxEntry>(*c_.heldEntries());
    auto reading = session->transactions();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(invoiceError(rows.error()));
    co_return *rows;
}

DeskTask<InvoiceBook> FacadeInvoices::invoices() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto building = invoiceBook(*session);
    co_return co_await building;
}

// Has three outcomes: a fee, an empty value when the wallet could not estimate one, and an error
// for anything else. An empty value lets the book show the invoice without its fee, while an error
// ends the whole book.
DeskTask<std::optional<std::int64_t>> FacadeInvoices::waitingFee(core::SessionPtr session, QString id,
                                                                 std::int64_t amount) {
    // Kept by id alone: the amount is not compared, so a known id is answered without a new
    // estimate until the caches are forgotten.
    if (auto it = inv().fees.find(id); it != inv().fees.end()) co_return std::optional<std::int64_t>(it->second);
    auto estimating = session->estimateFee(static_cast<core::Amount>(amount), static_cast<std::uint64_t>(c_.minConf()));
    auto fee = co_await estimating;
    // Tested before the fee is kept, or an estimate from the old wallet would land in the next
    // one's cache.
    if (c_.session_.get() != session.get()) co_return std::unexpected(deskFailure(refusals::walletLocked));
    if (fee) {
        inv().fees[id] = static_cast<std::int64_t>(fee->fee);
        co_return std::optional<std::int64_t>(static_cast<std::int64_t>(fee->fee));
    }
    // Not kept: the next book asks again.
    if (fee.error().what != AppError::What::wallet) co_return std::unexpected(invoiceError(fee.error()));
    platform::logDebug(kTag,
                       QStringLiteral("fee not estimated: ") + core::walletErrorKindName(fee.error().wallet.kind));
    co_return std::optional<std::int64_t>();
}

// The history's record decides if there is one. Without it, a posted event seen during this
// session gives posted, and everything else replied.
InvoiceStatus FacadeInvoices::paidStatus(const QString& id) const {
    if (c_.sessionHistory())
        if (auto rec = c_.sessionHistory()->paidInvoiceRecord(id)) return invoiceStatusNamed(rec->status);
    return invoices_ && invoices_->posted.contains(id) ? InvoiceStatus::posted : InvoiceStatus::replied;
}

// Moves an invoice from the waiting lists to the ended ones, stamped with the time of the answer.
// It is looked for among the locally read ones and the contacts' ones, and removed from both. An
// id found in neither gives nullopt and adds nothing.
std::optional<IncomingInvoice> FacadeInvoices::endIncoming(const QString& id, PayState state) {
    auto& v = inv();
    std::optional<IncomingInvoice> last;
    if (auto p = v.take(id)) last = p->invoice;
    auto it = std::find_if(v.contacts.begin(), v.contacts.end(), [&](const IncomingInvoice& i) { return i.id == id; });
    if (it != v.contacts.end()) {
        last = *it;
        v.contacts.erase(it);
    }
    if (!last) return std::nullopt;
    v.ended.push_back(last->copyWith({.state = state,
                                      .txId = std::nullopt,
                                      .answeredAt = std::optional<QDateTime>(c_.in_.clock->now()),
                                      .spendToSelf = std::nullopt}));
    return v.ended.back();
}

void FacadeInvoices::notify(InvoiceNotice notice) { c_.invoiceNoticed(std::move(notice)); }

// Gives at most one notice per id while the noticed set is kept. The arguments are taken by value,
// because the caller drops the task and returns before this has finished.
QCoro::Task<void> FacadeInvoices::issuerNotice(core::SessionPtr session, InvoiceNoticeKind kind, QString id) {
    // Started by an event and left to run: a facade gone meanwhile is not touched.
    const std::weak_ptr<int> life = life_;
    auto reading = session->issuedInvoices(invoiceExpiry());
    auto list = co_await reading;
    if (life.expired() || c_.session_.get() != session.get()) co_return;
    std::optional<core::IssuedInvoice> issued;
    if (list) {
        for (const auto& i : *list)
            if (i.id == id) issued = i;
        // The event was about another wallet's invoice, not a request of this one.
        if (!issued) co_return;
    } else {
        platform::logWarn(QStringLiteral("invoices"), QStringLiteral("issued invoice not read for a notice: ") +
                                                          core::walletErrorKindName(list.error().wallet.kind));
    }
    if (inv().noticed.contains(id)) co_return;
    // If the list could not be read, the notice still goes out, with no party and amount 0, rather
    // than being lost.
    InvoiceNotice notice{kind, QString(), issued ? static_cast<std::int64_t>(issued->amount) : 0};
    if (issued) {
        auto naming = invoiceNames(session);
        const InvoiceNames names = co_await naming;
        if (life.expired() || c_.session_.get() != session.get()) co_return;
        // The name is chosen in order: the paired contact, then a contact with the same address,
        // then the shortened address. With none of these the party stays empty.
        if (auto n = names.pairedName(issued->contactId))
            notice.party = *n;
        else if (auto c = names.contactFor(issued->counterparty))
            notice.party = c->name;
        else if (!issued->counterparty.isEmpty())
            notice.party = korvo::design::shortAddress(issued->counterparty, true);
    }
    // Tested a second time because two events for one id can both pass the first test while the
    // names are being read. No wait separates this test from the insert, so only one of them gets
    // through.
    if (c_.session_.get() != session.get() || inv().noticed.contains(id)) co_return;
    inv().noticed.insert(id);
    notify(std::move(notice));
}

// With take the invoice also leaves the list; the copy is made first, because erasing ends the
// iterator. Without take this is a plain lookup.
std::optional<IncomingInvoice> FacadeInvoices::contactInvoice(const QString& id, bool take) {
    auto& v = inv();
    auto it = std::find_if(v.contacts.begin(), v.contacts.end(), [&](const IncomingInvoice& i) { return i.id == id; });
    if (it == v.contacts.end()) return std::nullopt;
    auto out = *it;
    if (take) v.contacts.erase(it);
    return out;
}

// Builds the book in a fixed order: contacts' invoices, those read locally, paid ones, ended ones,
// then the issued requests. A failed read on the way returns an error instead of a partial book.
DeskTask<InvoiceBook> FacadeInvoices::invoiceBook(core::SessionPtr session) {
    // Read once, so all paid rows are judged against the same moment however long the reads below
    // take.
    const auto now = c_.in_.clock->now();
    auto reading = invoiceRows(session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    auto naming = invoiceNames(session);
    const auto names = co_await naming;
    if (c_.session_.get() != session.get()) co_return std::unexpected(deskFailure(refusals::walletLocked));
    const auto mc = c_.minConf();
    InvoiceBook book;
    book.now = now;

    // Invoices from paired contacts waiting for an answer, each fee estimated once.
    QSet<QString> pendingIds;
    // Gathered apart and put in place of the kept list at the end, so a failure halfway leaves the
    // list that contactInvoice and endIncoming use as it was.
    std::vector<IncomingInvoice> fromContacts;
    if (net::NetGate::pairingOn) {
        auto listing = session->pendingInvoices();
        auto listed = co_await listing;
        if (!listed) co_return std::unexpected(invoiceError(listed.error()));
        for (const auto& p : *listed) {
            IncomingInvoice i;
            i.id = p.id;
            i.payeeName = names.pairedName(p.contactId).value_or(QString());
            i.pairingId = p.contactId;
            i.reference = invoiceLine(p.reference);
            i.amount = static_cast<std::int64_t>(p.amount);
            auto estimating = waitingFee(session, i.id, i.amount);
            auto fee = co_await estimating;
            if (!fee) co_return std::unexpected(fee.error());
            // An unknown fee is written as 0, so a reader must look at feeKnown before showing it.
            i.fee = fee->value_or(0);
            i.feeKnown = fee->has_value();
            i.message = invoiceLine(p.message);
            i.receivedAt = QDateTime::fromSecsSinceEpoch(p.receivedAt);
            i.expiresAt = QDateTime::fromSecsSinceEpoch(p.expiresAt);
            pendingIds.insert(i.id);
            fromContacts.push_back(i);
            book.invoices.push_back(std::move(i));
        }
        inv().contacts = std::move(fromContacts);
    }

    // Requests read here from text or files and not yet answered.
    for (std::size_t i = 0; i < inv().pending.size(); ++i) {
        // The fee estimate below suspends, and the pending list can change meanwhile. Hence the
        // copy and the loop by index, with the size read anew each round; a reference or an
        // iterator could dangle.
        auto invoice = inv().pending[i].invoice;
        pendingIds.insert(invoice.id);
        auto estimating = waitingFee(session, invoice.id, invoice.amount);
        auto fee = co_await estimating;
        if (!fee) co_return std::unexpected(fee.error());
        if (*fee) {
            invoice.fee = **fee;
            invoice.feeKnown = true;
        }
        book.invoices.push_back(std::move(invoice));
    }

    // Invoices this wallet paid, from its payment rows.
    for (const auto& e : *rows) {
        // Rows let through must carry a slateId, since the invoice's id is read straight from it.
        if (!paidByThisWallet(e)) continue;
        const Tx row = c_.deskTx(e, -1, mc);
        IncomingInvoice i;
        i.id = *e.slateId;
        i.payeeAddress = e.counterparty.value_or(QString());
        i.pairingId = e.pairingId;
        i.payeeName = names.pairedName(e.pairingId).value_or(korvo::design::shortAddress(i.payeeAddress, true));
        const auto fee = static_cast<std::int64_t>(e.fee.value_or(0));
        // What left the wallet, less the change that came back and the fee: debited 100, credited
        // 35 and fee 5 make an invoice of 60. The terms are made signed before subtracting.
        i.amount = static_cast<std::int64_t>(e.amountDebited) - static_cast<std::int64_t>(e.amountCredited) - fee;
        i.fee = fee;
        i.feeKnown = true;
        i.message = invoiceLine(core::messageBy(e.messages, core::SlateRole::receiver));
        i.receivedAt = row.time;
        // Counted from the payment row with the expiry now set, not one stored with the invoice,
        // so a new setting moves it for older rows too. payState takes it as overdueAt: with 3600
        // seconds, a row of 12:00 is overdue from 13:00.
        i.expiresAt = row.time.addSecs(invoiceExpiry().count());
        i.state = payState(e, paidStatus(i.id), mc, c_.tipHeight_, now, i.expiresAt);
        i.confirmations = static_cast<int>(row.confirmations);
        i.txId = e.txId;
        i.answeredAt = row.time;
        i.kernelExcess = e.kernelExcess;
        // The issuer's posted notice names the kernel before this wallet's own row knows it.
        if (!i.kernelExcess && c_.sessionHistory())
            if (auto rec = c_.sessionHistory()->paidInvoiceRecord(i.id)) i.kernelExcess = rec->kernelExcess;
        // True only for a cancelled payment with a list that is not empty. Once spentCancelled has
        // erased the entry, the next book shows false.
        const auto held = inv().cancelledPayments.find(i.id);
        i.spendToSelf =
            e.status == TxStatus::cancelled && held != inv().cancelledPayments.end() && !held->second.isEmpty();
        book.invoices.push_back(std::move(i));
    }
    // An ended invoice that is waiting again under the same id is left out, so it is not listed
    // both as ended and as open.
    for (const auto& e : inv().ended)
        if (!pendingIds.contains(e.id)) book.invoices.push_back(e);

    // Requests this wallet issued; the session records the outcomes its transactions show.
    auto issuing = session->issuedInvoices(invoiceExpiry());
    auto issued = co_await issuing;
    if (!issued) co_return std::unexpected(invoiceError(issued.error()));
    if (c_.session_.get() != session.get()) co_return std::unexpected(deskFailure(refusals::walletLocked));
    for (const auto& i : *issued) {
        // Stays empty for a request without a txId or without a row of this wallet's own issuing;
        // requestState then has only the stored state to go by.
        std::optional<TxEntry> entry;
        for (const auto& e : *rows)
            if (i.txId && e.txId == i.txId && issuedByThisWallet(e)) entry = e;
        book.requests.push_back(requestOf(i, entry, names));
    }
    // The expiry and the outcome of the last check are read at the end, after all the waits, so
    // the book carries the latest of them.
    book.expiry = invoiceExpiry();
    book.checkedAt = inv().drainedAt;
    book.check = inv().check;
    book.problem = inv().checkError;
    co_return book;
}

IssuedRequest FacadeInvoices::requestOf(const core::IssuedInvoice& i, const std::optional<TxEntry>& entry,
                                        const InvoiceNames& names) const {
    IssuedRequest r;
    r.id = i.id;
    // -1 stands for a request that has no transaction yet.
    r.fallbackId = i.txId.value_or(-1);
    r.payerAddress = i.counterparty;
    r.payerName = names.pairedName(i.contactId);
    if (!r.payerName)
        if (auto c = names.contactFor(i.counterparty)) r.payerName = c->name;
    r.amount = static_cast<std::int64_t>(i.amount);
    r.message = invoiceLine(i.message);
    r.issuedAt = QDateTime::fromSecsSinceEpoch(i.createdAt);
    // The expiry the core's sweep applies to this request.
    r.expiresAt = QDateTime::fromSecsSinceEpoch(i.expiresAt);
    auto stored = i.state;
    // A decline or a bounce leaves no trace in the transaction: the history keeps it.
    if (c_.sessionHistory()) {
        // Only these two values override the session's state, and they do so before requestState,
        // which then returns them without looking at the entry. Any other value leaves the stored
        // state alone.
        const auto kept = c_.sessionHistory()->issuedInvoiceState(i.id);
        if (kept == QStringLiteral("declined")) stored = IssuedInvoiceState::declined;
        if (kept == QStringLiteral("bounced")) stored = IssuedInvoiceState::bounced;
    }
    const auto mc = c_.minConf();
    r.state = requestState(stored, entry, mc, c_.tipHeight_);
    r.confirmations = entry ? static_cast<int>(c_.deskTx(*entry, -1, mc).confirmations) : 0;
    // With neither an address nor a contact there is nobody to send it to, so the request is one
    // handed over by the user.
    r.asFile = i.counterparty.isEmpty() && !i.contactId;
    return r;
}

}  // namespace korvo::app::desk::facade
