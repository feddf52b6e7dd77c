// The facade's invoices: the invoice book of the open wallet, the requests
// it issues as slate text, payment requests read from text or files and
// paid or declined, the drains and the sweep on their timers, and the
// expiry of new requests, which is also what the core's sweep applies.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "desk_errors.hpp"
#include "desk_invoices.hpp"
#include "korvo_desk_wallet.hpp"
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

const QString kTag = QStringLiteral("invoices");

/// One block a minute: how far a slate's time-to-live height lies in time.
constexpr std::int64_t kBlockSeconds = 60;
/// A payer's wallet refuses an invoice this many blocks before its cutoff.
constexpr std::int64_t kExpiryMarginBlocks = 10;
constexpr std::chrono::seconds kDefaultExpiry{86400};
/// Text read for a request at most (the slate file limit of the screens).
constexpr qint64 kMaxRequestBytes = 1 << 20;

template <typename T>
DeskResult<T> fixed(const QString& text, InvoiceProblem problem) {
    return std::unexpected(invoiceFailure(text, problem));
}

bool paidByThisWallet(const TxEntry& e) {
    return e.flow == core::TxFlow::invoice && (e.kind == TxKind::sent || e.kind == TxKind::sentCancelled) && e.slateId;
}

bool issuedByThisWallet(const TxEntry& e) {
    return e.flow == core::TxFlow::invoice && (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled) &&
           e.slateId;
}

std::int64_t confirmationsAt(std::uint64_t height, std::int64_t tip) {
    const auto h = static_cast<std::int64_t>(height);
    return tip < h ? 0 : tip - h + 1;
}

}  // namespace

// ---------------------------------------------------------------- rules

PayState payState(const TxEntry& e, InvoiceStatus status, std::int64_t minConf, std::int64_t tip,
                  std::optional<QDateTime> now, std::optional<QDateTime> overdueAt) {
    if (e.status == TxStatus::cancelled) return PayState::cancelled;
    if (status == InvoiceStatus::replyFailed) return PayState::notDelivered;
    if (e.confirmedHeight)
        return confirmationsAt(*e.confirmedHeight, tip) < minConf ? PayState::confirming : PayState::completed;
    if (e.status == TxStatus::confirmed) return PayState::completed;
    if (status == InvoiceStatus::withdrawn) return PayState::withdrawnAfterPay;
    if (e.ttlExpired || (e.ttlCutoffHeight && static_cast<std::int64_t>(*e.ttlCutoffHeight) < tip))
        return PayState::pastTtl;
    if (status == InvoiceStatus::posted) return PayState::posted;
    if (overdueAt && now && *now >= *overdueAt) return PayState::pastTtl;
    if (now && transfer::invoicePaymentStalled(e, now->toMSecsSinceEpoch() * 1000)) return PayState::stalled;
    return PayState::delivered;
}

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
    if (!entry) return RequestState::paid;
    if (entry->status == TxStatus::cancelled) return RequestState::cancelled;
    if (entry->unposted) return RequestState::notPosted;
    if (entry->confirmedHeight)
        return confirmationsAt(*entry->confirmedHeight, tip) < minConf ? RequestState::confirming
                                                                       : RequestState::completed;
    if (entry->status == TxStatus::confirmed) return RequestState::completed;
    if (entry->status == TxStatus::awaitingConfirmation) return RequestState::confirming;
    return RequestState::paid;
}

std::optional<QString> invoiceLine(const std::optional<QString>& text) {
    const QString t = cleanInvoiceText(text);
    if (t.isEmpty()) return std::nullopt;
    return t;
}

DeskError invoiceFailure(const QString& text, InvoiceProblem problem) {
    DeskError e = DeskError::of(text);
    e.invoiceProblem = problem;
    e.wrongPassword = problem == InvoiceProblem::wrongPassword;
    return e;
}

namespace {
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

InvoiceStatus invoiceStatusNamed(const QString& name) {
    for (const auto& [s, n] : kStatusNames)
        if (name == QLatin1String(n)) return s;
    return InvoiceStatus::replied;
}

DeskError invoiceError(const AppError& error, bool issuing) {
    DeskError e = DeskError::of(deskErrorText(error));
    InvoiceProblem problem = InvoiceProblem::invalid;
    if (error.what == AppError::What::wallet) {
        e.walletKind = core::walletErrorKindName(error.wallet.kind);
        switch (error.wallet.kind) {
            case WalletErrorKind::wrongPassword: problem = InvoiceProblem::wrongPassword; break;
            case WalletErrorKind::transportFailed:
                problem = issuing ? InvoiceProblem::notDelivered : InvoiceProblem::relayDown;
                break;
            case WalletErrorKind::nodeUnreachable: problem = InvoiceProblem::nodeDown; break;
            case WalletErrorKind::paymentExpired: problem = InvoiceProblem::expired; break;
            case WalletErrorKind::invoiceNotFound:
            case WalletErrorKind::invoiceAlreadyPaid: problem = InvoiceProblem::alreadyAnswered; break;
            case WalletErrorKind::invoiceLockedAboveTip: problem = InvoiceProblem::lockedAboveTip; break;
            case WalletErrorKind::amountMismatch: problem = InvoiceProblem::amountMismatch; break;
            default: break;
        }
    }
    e.invoiceProblem = problem;
    e.wrongPassword = problem == InvoiceProblem::wrongPassword;
    return e;
}

// ---------------------------------------------------------------- kept state

/// The invoice caches of the open wallet; all but the expiry are forgotten at a lock.
struct KorvoDeskWallet::Invoices {
    /// A payment request read here, waiting for an answer, with the text it came in.
    struct Pending {
        IncomingInvoice invoice;
        QString slate;
        QString path;
    };
    std::vector<Pending> pending;
    /// Invoices from paired contacts waiting for an answer, as the book last read them.
    std::vector<IncomingInvoice> contacts;
    std::vector<IncomingInvoice> ended;
    std::map<QString, std::int64_t> fees;
    std::map<QString, QStringList> cancelledPayments;
    /// Payments whose issuer reported them posted.
    QSet<QString> posted;
    /// Requests whose notice was raised: a request's end is told once, whichever event tells it first.
    QSet<QString> noticed;
    std::chrono::seconds expiry{kDefaultExpiry};
    std::optional<QDateTime> drainedAt;
    InvoiceCheck check{InvoiceCheck::ok};
    std::optional<QString> checkError;
    std::unique_ptr<InvoiceScheduler> scheduler;
    QMetaObject::Connection events;
    QMetaObject::Connection contactEvents;
    QMetaObject::Connection pairingEvents;
    QMetaObject::Connection issuerEvents;

    std::optional<Pending> take(const QString& id) {
        auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.invoice.id == id; });
        if (it == pending.end()) return std::nullopt;
        auto out = std::move(*it);
        pending.erase(it);
        return out;
    }
    const Pending* find(const QString& id) const {
        auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.invoice.id == id; });
        return it == pending.end() ? nullptr : &*it;
    }
};

KorvoDeskWallet::Invoices& KorvoDeskWallet::inv() {
    if (!invoices_) invoices_ = std::make_shared<Invoices>();
    return *invoices_;
}

std::chrono::seconds KorvoDeskWallet::invoiceExpiry() const { return invoices_ ? invoices_->expiry : kDefaultExpiry; }

// ---------------------------------------------------------------- start and stop

void KorvoDeskWallet::startInvoices() {
    stopInvoices(false);
    if (!session_) return;
    auto session = session_;
    auto& v = inv();
    auto loading = [](KorvoDeskWallet* self, std::weak_ptr<int> life) -> QCoro::Task<void> {
        auto reading = self->loadInvoiceExpiry();
        co_await reading;
        if (!life.expired()) self->changed();
    };
    auto t = loading(this, life_);
    (void)t;
    // Wallet events move payments and requests: the book is read again.
    session->watchEvents();
    v.events =
        connect(session.get(), &core::KorvoWalletSession::walletEvent, this,
                [this, raw = session.get()](const core::WalletEventNote& e) {
                    if (session_.get() != raw) return;
                    if (e.kind == QStringLiteral("invoicePosted") && e.slateId) inv().posted.insert(*e.slateId);
                    onInvoiceNote(session_, e);
                    if (e.kind == QStringLiteral("transaction") || e.kind == QStringLiteral("invoicePosted") ||
                        e.kind == QStringLiteral("invoiceFinalized") || e.kind == QStringLiteral("invoiceExpired")) {
                        auto t = reload();
                        (void)t;  // runs on; reload checks the session after each wait
                    }
                });
    if (net::NetGate::pairingOn) {
        // A contact's answer finalized and posted: the activity is read again.
        v.pairingEvents = connect(&session->pairing(), &core::KorvoPairing::pairingEvent, this,
                                  [this, raw = session.get()](const core::PairingEvent& e) {
                                      if (session_.get() != raw || e.kind != core::PairingEventKind::paymentFinalized)
                                          return;
                                      auto t = reload();
                                      (void)t;
                                      // A contact's payment of a request of this wallet is its paid notice.
                                      if (e.reference) {
                                          auto noticing = issuerNotice(session_, InvoiceNoticeKind::paid, *e.reference);
                                          (void)noticing;
                                      }
                                  });
    }
    v.contactEvents = connect(session.get(), &core::KorvoWalletSession::invoiceEvent, this,
                              [this, raw = session.get()](const core::InvoiceEvent& e) {
                                  if (session_.get() == raw) onContactInvoiceEvent(session_, e);
                              });
    // The session settles this wallet's requests; each end is told here once.
    v.issuerEvents = connect(&session->issuerEvents(), &core::KorvoWalletSession::issuerEvent, this,
                             [this, raw = session.get()](const core::IssuerEvent& e) {
                                 if (session_.get() == raw) onIssuerEvent(session_, e);
                             });
    InvoiceScheduler::Parts parts;
    parts.drain = [this, session]() { return drainInvoices(session); };
    parts.drainPayments = [this, session]() { return drainPayments(session); };
    parts.wanted = [this] { return paymentsWanted(); };
    parts.clock = in_.clock;
    v.scheduler = std::make_unique<InvoiceScheduler>(std::move(parts));
    v.scheduler->start();
}

void KorvoDeskWallet::stopInvoices(bool forget) {
    if (!invoices_) return;
    auto& v = *invoices_;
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

QCoro::Task<void> KorvoDeskWallet::loadInvoiceExpiry() {
    if (!session_ || !openEntry_) co_return;
    auto session = session_;
    const std::weak_ptr<int> life = life_;
    auto reading = meta(metaKeyOf(openEntry_->id));
    auto m = co_await reading;
    if (life.expired() || session_.get() != session.get()) co_return;
    std::chrono::seconds expiry = kDefaultExpiry;
    if (m.value.contains("invoiceExpirySecs") && m.value["invoiceExpirySecs"].is_number_integer()) {
        const auto secs = m.value["invoiceExpirySecs"].get<std::int64_t>();
        if (secs > 0) expiry = std::min(std::chrono::seconds(secs), InvoiceBook::kMaxExpiry);
    }
    inv().expiry = expiry;
}

DeskTask<void> KorvoDeskWallet::setInvoiceExpiry(std::chrono::seconds expiry) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    expiry = std::min(expiry, std::chrono::duration_cast<std::chrono::seconds>(InvoiceBook::kMaxExpiry));
    inv().expiry = expiry;
    if (openEntry_) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["invoiceExpirySecs"] = static_cast<std::int64_t>(expiry.count());
        auto writing = setMeta(metaKeyOf(openEntry_->id), v);
        auto written = co_await writing;
        if (!written) platform::logWarn(kTag, QStringLiteral("expiry not stored"));
    }
    changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- drains

bool KorvoDeskWallet::paymentsWanted() const {
    if (!entries_) return false;
    return std::any_of(entries_->begin(), entries_->end(), [](const TxEntry& e) { return e.awaitingPayer(); });
}

DeskTask<void> KorvoDeskWallet::drainInvoices(core::SessionPtr session) {
    if (net::NetGate::pairingOn && net::NetGate::invoicesOn) {
        // The paired contacts' mailboxes are collected (new invoices, the answers to
        // this wallet's requests, declines), then the sweep runs with this wallet's expiry.
        auto draining = session->drainInvoices(invoiceExpiry());
        auto drained = co_await draining;
        if (session_.get() != session.get()) co_return DeskResult<void>{};
        if (!drained)
            co_return std::unexpected(drained.error().what == AppError::What::wallet ? invoiceError(drained.error())
                                                                                     : deskError(drained.error()));
        inv().drainedAt = in_.clock->now();
        if ((*drained)[0] > 0) {
            auto reloading = reload();
            co_await reloading;
        }
        changed();
        co_return DeskResult<void>{};
    }
    // Without contacts invoices travel as slate text: the drain is the core's
    // sweep, with the expiry this wallet shows for its requests.
    auto sweeping = session->sweepInvoices(invoiceExpiry());
    auto swept = co_await sweeping;
    if (session_.get() != session.get()) co_return DeskResult<void>{};
    if (!swept) {
        if (swept.error().what != AppError::What::wallet) co_return std::unexpected(deskError(swept.error()));
        platform::logWarn(kTag, QStringLiteral("invoice sweep failed: ") + swept.error().wallet.message);
    }
    inv().drainedAt = in_.clock->now();
    if (swept && !swept->expiredIssued.empty()) {
        auto reloading = reload();
        co_await reloading;
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::drainPayments(core::SessionPtr session) {
    auto draining = session->drainPayments();
    auto drained = co_await draining;
    if (!drained) co_return std::unexpected(invoiceError(drained.error()));
    auto sweeping = session->sweepInvoices(invoiceExpiry());
    auto swept = co_await sweeping;
    if (!swept) platform::logWarn(kTag, QStringLiteral("invoice sweep failed: ") + swept.error().text());
    if (session_.get() != session.get()) co_return DeskResult<void>{};
    if (std::any_of(drained->begin(), drained->end(), [](std::int64_t n) { return n > 0; })) {
        auto reloading = reload();
        co_await reloading;
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<InvoiceBook> KorvoDeskWallet::checkInvoices() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto& v = inv();
    v.check = InvoiceCheck::checking;
    auto draining = drainInvoices(*session);
    auto drained = co_await draining;
    if (drained && paymentsWanted()) {
        // The relay is asked for payments only while a request waits for its payer.
        auto paying = drainPayments(*session);
        drained = co_await paying;
    }
    if (!drained) {
        v.check = InvoiceCheck::failed;
        v.checkError = drained.error().message;
        co_return std::unexpected(drained.error());
    }
    v.check = InvoiceCheck::ok;
    v.checkError.reset();
    auto building = invoiceBook(*session);
    co_return co_await building;
}

// ---------------------------------------------------------------- the book

DeskTask<std::vector<TxEntry>> KorvoDeskWallet::invoiceRows(core::SessionPtr session) {
    if (entries_) co_return std::vector<TxEntry>(*entries_);
    auto reading = session->transactions();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(invoiceError(rows.error()));
    co_return *rows;
}

DeskTask<InvoiceBook> KorvoDeskWallet::invoices() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto building = invoiceBook(*session);
    co_return co_await building;
}

DeskTask<std::optional<std::int64_t>> KorvoDeskWallet::waitingFee(core::SessionPtr session, QString id,
                                                                  std::int64_t amount) {
    if (auto it = inv().fees.find(id); it != inv().fees.end()) co_return std::optional<std::int64_t>(it->second);
    auto estimating = session->estimateFee(static_cast<core::Amount>(amount), static_cast<std::uint64_t>(minConf()));
    auto fee = co_await estimating;
    if (session_.get() != session.get()) co_return std::unexpected(deskFailure(texts::walletLocked, true));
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

InvoiceStatus KorvoDeskWallet::paidStatus(const QString& id) const {
    if (historyFile_)
        if (auto rec = historyFile_->paidInvoiceRecord(id)) return invoiceStatusNamed(rec->status);
    return invoices_ && invoices_->posted.contains(id) ? InvoiceStatus::posted : InvoiceStatus::replied;
}

std::optional<IncomingInvoice> KorvoDeskWallet::endIncoming(const QString& id, PayState state) {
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
                                      .answeredAt = std::optional<QDateTime>(in_.clock->now()),
                                      .spendToSelf = std::nullopt}));
    return v.ended.back();
}

void KorvoDeskWallet::notify(InvoiceNotice notice) {
    if (disposed_) return;
    emit invoiceNotice(notice);
}

QCoro::Task<void> KorvoDeskWallet::issuerNotice(core::SessionPtr session, InvoiceNoticeKind kind, QString id) {
    // Started by an event and left to run: a facade gone meanwhile is not touched.
    const std::weak_ptr<int> life = life_;
    auto reading = session->issuedInvoices(invoiceExpiry());
    auto list = co_await reading;
    if (life.expired() || session_.get() != session.get()) co_return;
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
    InvoiceNotice notice{kind, QString(), issued ? static_cast<std::int64_t>(issued->amount) : 0};
    if (issued) {
        auto naming = invoiceNames(session);
        const InvoiceNames names = co_await naming;
        if (life.expired() || session_.get() != session.get()) co_return;
        if (auto n = names.pairedName(issued->contactId))
            notice.party = *n;
        else if (auto c = names.contactFor(issued->counterparty))
            notice.party = c->name;
        else if (!issued->counterparty.isEmpty())
            notice.party = korvo::design::shortAddress(issued->counterparty, true);
    }
    if (session_.get() != session.get() || inv().noticed.contains(id)) co_return;
    inv().noticed.insert(id);
    notify(std::move(notice));
}

std::optional<IncomingInvoice> KorvoDeskWallet::contactInvoice(const QString& id, bool take) {
    auto& v = inv();
    auto it = std::find_if(v.contacts.begin(), v.contacts.end(), [&](const IncomingInvoice& i) { return i.id == id; });
    if (it == v.contacts.end()) return std::nullopt;
    auto out = *it;
    if (take) v.contacts.erase(it);
    return out;
}

DeskTask<InvoiceBook> KorvoDeskWallet::invoiceBook(core::SessionPtr session) {
    const auto now = in_.clock->now();
    auto reading = invoiceRows(session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    auto naming = invoiceNames(session);
    const auto names = co_await naming;
    if (session_.get() != session.get()) co_return std::unexpected(deskFailure(texts::walletLocked, true));
    const auto mc = minConf();
    InvoiceBook book;
    book.now = now;

    // Invoices from paired contacts waiting for an answer, each fee estimated once.
    QSet<QString> pendingIds;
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
        if (!paidByThisWallet(e)) continue;
        const Tx row = deskTx(e, -1, mc);
        IncomingInvoice i;
        i.id = *e.slateId;
        i.payeeAddress = e.counterparty.value_or(QString());
        i.pairingId = e.pairingId;
        i.payeeName = names.pairedName(e.pairingId).value_or(korvo::design::shortAddress(i.payeeAddress, true));
        const auto fee = static_cast<std::int64_t>(e.fee.value_or(0));
        i.amount = static_cast<std::int64_t>(e.amountDebited) - static_cast<std::int64_t>(e.amountCredited) - fee;
        i.fee = fee;
        i.feeKnown = true;
        i.message = invoiceLine(core::messageBy(e.messages, core::SlateRole::receiver));
        i.receivedAt = row.time;
        i.expiresAt = row.time.addSecs(invoiceExpiry().count());
        i.state = payState(e, paidStatus(i.id), mc, tipHeight_, now, i.expiresAt);
        i.confirmations = static_cast<int>(row.confirmations);
        i.txId = e.txId;
        i.answeredAt = row.time;
        i.kernelExcess = e.kernelExcess;
        const auto held = inv().cancelledPayments.find(i.id);
        i.spendToSelf =
            e.status == TxStatus::cancelled && held != inv().cancelledPayments.end() && !held->second.isEmpty();
        book.invoices.push_back(std::move(i));
    }
    for (const auto& e : inv().ended)
        if (!pendingIds.contains(e.id)) book.invoices.push_back(e);

    // Requests this wallet issued; the session records the outcomes its transactions show.
    auto issuing = session->issuedInvoices(invoiceExpiry());
    auto issued = co_await issuing;
    if (!issued) co_return std::unexpected(invoiceError(issued.error()));
    if (session_.get() != session.get()) co_return std::unexpected(deskFailure(texts::walletLocked, true));
    for (const auto& i : *issued) {
        std::optional<TxEntry> entry;
        for (const auto& e : *rows)
            if (i.txId && e.txId == i.txId && issuedByThisWallet(e)) entry = e;
        book.requests.push_back(requestOf(i, entry, names));
    }
    book.expiry = invoiceExpiry();
    book.checkedAt = inv().drainedAt;
    book.check = inv().check;
    book.problem = inv().checkError;
    co_return book;
}

IssuedRequest KorvoDeskWallet::requestOf(const core::IssuedInvoice& i, const std::optional<TxEntry>& entry,
                                         const InvoiceNames& names) const {
    IssuedRequest r;
    r.id = i.id;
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
    if (historyFile_) {
        const auto kept = historyFile_->issuedInvoiceState(i.id);
        if (kept == QStringLiteral("declined")) stored = IssuedInvoiceState::declined;
        if (kept == QStringLiteral("bounced")) stored = IssuedInvoiceState::bounced;
    }
    const auto mc = minConf();
    r.state = requestState(stored, entry, mc, tipHeight_);
    r.confirmations = entry ? static_cast<int>(deskTx(*entry, -1, mc).confirmations) : 0;
    r.asFile = i.counterparty.isEmpty() && !i.contactId;
    return r;
}

// ---------------------------------------------------------------- the payer's side

DeskTask<std::optional<RequestFile>> KorvoDeskWallet::readRequest(QString text, QString path) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    text = text.trimmed();
    if (text.isEmpty() || !text.startsWith(QLatin1Char('{')) || text.toUtf8().size() > kMaxRequestBytes)
        co_return std::unexpected(deskFailure(texts::notTxFile));
    if (!korvo_) co_return std::optional<RequestFile>{};
    auto inspecting = korvo_->inspectSlate(text);
    auto info = co_await inspecting;
    if (!info || info->stage != core::SlateStage::request) co_return std::optional<RequestFile>{};
    RequestFile r;
    r.id = info->slateId;
    r.amount = static_cast<std::int64_t>(info->amount);
    r.slateText = text;
    r.path = path;
    auto msg = core::messageBy(info->messages, core::SlateRole::receiver);
    if (!msg && !info->messages.empty()) msg = info->messages.front().message;
    r.message = invoiceLine(msg);
    auto rowsReading = invoiceRows(*session);
    auto rows = co_await rowsReading;
    if (!rows) co_return std::unexpected(rows.error());
    r.alreadyPaid = std::any_of(rows->begin(), rows->end(), [&](const TxEntry& e) {
        return e.slateId == r.id && (e.kind == TxKind::sent || e.kind == TxKind::sentCancelled);
    });
    auto estimating = (*session)->estimateFee(info->amount, static_cast<std::uint64_t>(minConf()));
    auto fee = co_await estimating;
    if (session_.get() != session->get()) co_return std::unexpected(deskFailure(texts::walletLocked, true));
    if (fee) {
        r.fee = static_cast<std::int64_t>(fee->fee);
        r.feeKnown = true;
        inv().fees[r.id] = r.fee;
    }
    if (!r.alreadyPaid && !inv().find(r.id)) {
        auto cutting = (*session)->slateTtlCutoff(text);
        const auto cutoff = co_await cutting;
        if (session_.get() != session->get()) co_return std::unexpected(deskFailure(texts::walletLocked, true));
        const auto now = in_.clock->now();
        IncomingInvoice i;
        i.id = r.id;
        i.amount = r.amount;
        i.fee = r.fee;
        i.feeKnown = r.feeKnown;
        i.message = r.message;
        i.receivedAt = now;
        // The payer's core refuses the invoice a few blocks before the cutoff its issuer set.
        if (cutoff && *cutoff && tipHeight_ > 0) {
            const auto blocks =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(**cutoff) - kExpiryMarginBlocks - tipHeight_);
            i.expiresAt = now.addSecs(blocks * kBlockSeconds);
        } else {
            i.expiresAt = now.addSecs(kDefaultExpiry.count());
        }
        inv().pending.push_back({i, text, path});
        changed();
    }
    co_return std::optional<RequestFile>(std::move(r));
}

DeskTask<std::optional<RequestFile>> KorvoDeskWallet::readRequestText(QString text) {
    auto reading = readRequest(std::move(text), saveFolder() + QStringLiteral("/pasted"));
    co_return co_await reading;
}

DeskTask<std::optional<RequestFile>> KorvoDeskWallet::readRequestFile(QString path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) co_return std::unexpected(deskFailure(texts::notTxFile));
    const QByteArray bytes = f.read(kMaxRequestBytes + 1);
    if (bytes.size() > kMaxRequestBytes) co_return std::unexpected(deskFailure(texts::notTxFile));
    auto reading = readRequest(QString::fromUtf8(bytes), path);
    co_return co_await reading;
}

/// Pays a request inside the facade's operation count after the password-only check.
DeskTask<core::PaidRequestFile> KorvoDeskWallet::payRequest(const RequestFile& request, QString password) {
    auto checking = checkPassword(password);
    auto right = co_await checking;
    if (!right) co_return std::unexpected(right.error());
    if (!*right) co_return fixed<core::PaidRequestFile>(invoice_texts::wrongPassword, InvoiceProblem::wrongPassword);
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (request.amount <= 0)
        co_return fixed<core::PaidRequestFile>(invoice_texts::noSuchInvoice, InvoiceProblem::invalid);
    auto paying = (*session)->payRequestFile(static_cast<core::Amount>(request.amount), request.slateText);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(invoiceError(paid.error()));
    inv().take(request.id);
    co_return *paid;
}

DeskTask<SendFileReady> KorvoDeskWallet::payRequestFile(RequestFile request, QString password) {
    auto paying = payRequest(request, password);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(paid.error());
    // The response goes beside the request, named after it; pasted text into the slate folder.
    const QFileInfo source(request.path);
    QString name = source.fileName().remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f:/]"))).trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) name = paid->slateId.left(8);
    auto writing = writeSlateFile(source.path(), name + QStringLiteral(".response"), paid->response);
    auto written = co_await writing;
    if (!written) {
        platform::logWarn(kTag, QStringLiteral("response not written beside the request: ") + written.error().message);
        auto again = writeSlateFile(saveFolder(), name + QStringLiteral(".response"), paid->response);
        written = co_await again;
    }
    auto reading = txsAfterReload();
    auto rows = co_await reading;
    Tx tx;
    tx.slateId = paid->slateId;
    if (rows)
        for (const auto& r : *rows)
            if (r.slateId == paid->slateId) tx = r;
    // The payment stays stored when its response could not be written: it shows in Activity.
    if (!written) co_return std::unexpected(written.error());
    co_return SendFileReady{tx, *written};
}

DeskTask<IncomingInvoice> KorvoDeskWallet::payInvoice(QString id, std::int64_t amount, QString password) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const auto* waiting = inv().find(id);
    if (!waiting && net::NetGate::pairingOn) {
        // Not read from text or a file: an invoice of a paired contact.
        auto paying = payContactInvoice(*session, id, amount, password);
        co_return co_await paying;
    }
    if (!waiting) co_return fixed<IncomingInvoice>(invoice_texts::noSuchInvoice, InvoiceProblem::invalid);
    const auto pending = *waiting;
    RequestFile request;
    request.id = id;
    request.amount = amount;
    request.slateText = pending.slate;
    request.path = pending.path;
    auto paying = payRequestFile(request, password);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(paid.error());
    auto answer = pending.invoice;
    answer.txId = paid->tx.fallbackId >= 0 ? std::optional<std::int64_t>(paid->tx.fallbackId) : std::nullopt;
    answer.answeredAt = in_.clock->now();
    answer.state = PayState::delivered;
    if (entries_)
        for (const auto& e : *entries_)
            if (e.slateId == id && paidByThisWallet(e)) {
                answer.txId = e.txId;
                answer.fee = static_cast<std::int64_t>(e.fee.value_or(0));
                answer.state = payState(e, InvoiceStatus::replied, minConf(), tipHeight_);
            }
    co_return answer;
}

DeskTask<void> KorvoDeskWallet::declineInvoice(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // A request that came as text has nobody to tell: it ends here. A contact is told.
    if (!inv().find(id) && net::NetGate::pairingOn) {
        auto declining = declineContactInvoice(*session, id);
        co_return co_await declining;
    }
    endIncoming(id, PayState::declined);
    changed();
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::cancelInvoiceTx(std::int64_t txId) {
    auto admitting = admitOpen();
    auto admitted = co_await admitting;
    if (!admitted) co_return std::unexpected(admitted.error());
    OpGuard guard{this};
    auto cancelling = (*admitted)->cancelTransaction(static_cast<std::uint32_t>(txId));
    auto cancelled = co_await cancelling;
    if (!cancelled) {
        if (cancelled.error().isWallet(WalletErrorKind::invalidArgument))
            co_return fixed<void>(invoice_texts::onItsWay, InvoiceProblem::onItsWay);
        if (cancelled.error().isWallet(WalletErrorKind::nodeUnreachable))
            co_return fixed<void>(invoice_texts::cannotCheck, InvoiceProblem::cannotCheck);
        co_return std::unexpected(invoiceError(cancelled.error()));
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::cancelInvoicePayment(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = invoiceRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    auto row = std::find_if(rows->begin(), rows->end(),
                            [&](const TxEntry& e) { return paidByThisWallet(e) && e.slateId == id; });
    if (row == rows->end() || !row->txId) co_return fixed<void>(invoice_texts::noSuchPayment, InvoiceProblem::invalid);
    const auto txId = *row->txId;
    QStringList locked;
    auto outputsReading = (*session)->outputs();
    auto outs = co_await outputsReading;
    if (!outs) {
        platform::logWarn(
            kTag, QStringLiteral("locked outputs not read: ") +
                      (outs.error().what == AppError::What::wallet ? core::walletErrorKindName(outs.error().wallet.kind)
                                                                   : outs.error().text()));
    } else {
        for (const auto& o : *outs)
            if (o.status == core::WalletOutputStatus::locked && o.txId == txId) locked.push_back(o.commitment);
    }
    auto cancelling = cancelInvoiceTx(txId);
    auto cancelled = co_await cancelling;
    if (!cancelled) co_return std::unexpected(cancelled.error());
    // A second cancel finds nothing locked: the coins the first one freed stay recorded.
    if (!locked.isEmpty()) inv().cancelledPayments[id] = locked;
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

DeskTask<wallet::SelfSend> KorvoDeskWallet::spendCancelledToSelf(QString invoiceId) {
    const auto held = inv().cancelledPayments.find(invoiceId);
    if (held == inv().cancelledPayments.end() || held->second.isEmpty())
        co_return std::unexpected(DeskError::of(texts::nothingToSpend));
    const QStringList commitments = held->second;
    SelfSendAct act = [commitments](core::SessionPtr session, std::uint64_t minConfs) {
        return session->spendOutputsToSelf(commitments, minConfs);
    };
    auto spending = selfSend(std::move(act));
    auto spent = co_await spending;
    // The record stays when the spend failed, so it can be tried again.
    if (spent) inv().cancelledPayments.erase(invoiceId);
    co_return spent;
}

// ---------------------------------------------------------------- the issuer's side

DeskTask<RequestFileMade> KorvoDeskWallet::requestFile(std::int64_t amount, QString message) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    if (amount <= 0)
        co_return std::unexpected(
            invoiceError(AppError::of(core::WalletError{WalletErrorKind::invalidArgument,
                                                        QStringLiteral("the amount must be above zero")}),
                         true));
    auto issuing = (*session)->issueInvoiceSlate(static_cast<core::Amount>(amount), message);
    auto issued = co_await issuing;
    if (!issued) co_return std::unexpected(invoiceError(issued.error(), true));
    auto reloading = reload();
    co_await reloading;
    co_return RequestFileMade{issued->slateId, issued->text};
}

namespace {

std::optional<TxEntry> requestRow(const std::vector<TxEntry>& rows, const QString& id) {
    for (const auto& e : rows)
        if (issuedByThisWallet(e) && e.slateId == id) return e;
    return std::nullopt;
}

}  // namespace

DeskTask<void> KorvoDeskWallet::cancelRequestPayment(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = invoiceRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    const auto row = requestRow(*rows, id);
    if (!row || !row->txId) co_return fixed<void>(invoice_texts::noSuchInvoice, InvoiceProblem::invalid);
    auto cancelling = cancelInvoiceTx(*row->txId);
    auto cancelled = co_await cancelling;
    if (!cancelled) co_return std::unexpected(cancelled.error());
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::repostRequest(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = invoiceRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    const auto row = requestRow(*rows, id);
    if (!row || !row->txId) co_return fixed<void>(invoice_texts::noSuchInvoice, InvoiceProblem::invalid);
    auto posting = repostTx(*row->txId);
    auto posted = co_await posting;
    if (!posted) co_return fixed<void>(posted.error().message, InvoiceProblem::nodeDown);
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::withdrawRequest(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto withdrawing = (*session)->withdrawInvoice(id);
    auto withdrawn = co_await withdrawing;
    if (!withdrawn) co_return std::unexpected(invoiceError(withdrawn.error()));
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
