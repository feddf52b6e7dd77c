// The facade's dealings with paired contacts: the open wallet's pairing
// service for the pairing screens, the names of contacts in pairing events
// and invoices, requests sent to a contact, a contact's invoices paid or
// declined, the answer of a paid invoice sent again, and what the session's
// invoice events change.
#include <algorithm>

#include "desk_errors.hpp"
#include "desk_pairing.hpp"
#include "facade_invoices.hpp"
#include "invoices_local.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "log/app_log.hpp"
#include "session/korvo_pairing.hpp"
#include "text.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::InvoiceEventKind;
using core::TxEntry;
using core::WalletErrorKind;

namespace {

const QString kDesk = QStringLiteral("desk");

QString kindOf(const AppError& e) {
    return e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text();
}

}  // namespace

// ---------------------------------------------------------------- the pairing service

std::shared_ptr<core::KorvoPairing> FacadeInvoices::pairingService() const {
    if (!c_.session_ || !net::NetGate::pairingOn) return nullptr;
    return c_.session_->pairing().shared_from_this();
}

std::shared_ptr<PairingApi> FacadeInvoices::pairingApi() const {
    auto service = pairingService();
    if (!service) return nullptr;
    return std::make_shared<KorvoPairingApi>(std::move(service));
}

void FacadeInvoices::usePairing() {
    if (!c_.session_) return;
    // The address book lives in the wallet's history; once the wallet is locked nothing is named.
    std::weak_ptr<history::WalletHistory> file = c_.sessionHistory();
    c_.session_->pairing().contactName = [file](const QString& id) -> std::optional<QString> {
        const auto h = file.lock();
        if (!h) return std::nullopt;
        for (const auto& c : h->contacts())
            if (c.id == id && !c.name.trimmed().isEmpty()) return c.name;
        return std::nullopt;
    };
}

// ---------------------------------------------------------------- names

std::optional<QString> InvoiceNames::pairedName(const std::optional<QString>& pairingId) const {
    if (!pairingId) return std::nullopt;
    const auto it = std::find_if(pairings.begin(), pairings.end(),
                                 [&](const core::PairingRecord& r) { return r.id == *pairingId; });
    if (it == pairings.end()) return std::nullopt;
    const QString name = deskPairingName(*it, contacts);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<Contact> InvoiceNames::contactFor(const QString& address) const {
    const QString key = core::muraboxKey(address);
    if (key.isEmpty()) return std::nullopt;
    for (const auto& c : contacts)
        for (const auto* a : {&c.murabox, &c.http, &c.tor})
            if (*a && !(*a)->trimmed().isEmpty() && core::muraboxKey(**a) == key) return c;
    return std::nullopt;
}

QCoro::Task<InvoiceNames> FacadeInvoices::invoiceNames(core::SessionPtr session) {
    InvoiceNames names;
    const std::weak_ptr<int> life = life_;
    // Names fall back when the contacts or the pairings cannot be read.
    auto reading = contactBook_.contacts();
    auto saved = co_await reading;
    if (life.expired()) co_return names;
    if (saved) names.contacts = std::move(*saved);
    if (net::NetGate::pairingOn && session && c_.session_.get() == session.get()) {
        auto listing = session->pairing().pairings();
        auto listed = co_await listing;
        if (listed)
            names.pairings = std::move(*listed);
        else
            platform::logDebug(kTag, QStringLiteral("pairings not read for names: ") + kindOf(listed.error()));
    }
    co_return names;
}

// ---------------------------------------------------------------- the issuer's side

DeskTask<IssuedRequest> FacadeInvoices::requestPayment(PaymentRequestDraft draft) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto pairing = pairingService();
    if (!pairing) co_return std::unexpected(invoiceError(NoPairing::refusal(QStringLiteral("requestPayment")), true));
    // The core takes amounts unsigned: a negative one never reaches it.
    if (draft.amount <= 0)
        co_return std::unexpected(
            invoiceError(AppError::of(core::WalletError{WalletErrorKind::invalidArgument,
                                                        QStringLiteral("the amount must be above zero")}),
                         true));
    auto issuing = pairing->requestPayment(static_cast<core::Amount>(draft.amount), draft.pairingId, draft.message,
                                           invoiceExpiry());
    auto issued = co_await issuing;
    if (!issued) co_return std::unexpected(invoiceError(issued.error(), true));
    auto reloading = c_.reload();
    co_await reloading;
    std::optional<TxEntry> entry;
    if (c_.heldEntries() && issued->txId)
        for (const auto& e : *c_.heldEntries())
            if (e.txId == issued->txId) entry = e;
    auto naming = invoiceNames(*session);
    const auto names = co_await naming;
    auto request = requestOf(*issued, entry, names);
    if (!request.payerName && !draft.payerName.trimmed().isEmpty()) request.payerName = draft.payerName;
    request.confirmations = 0;
    request.asFile = false;
    co_return request;
}

void FacadeInvoices::onIssuerEvent(core::SessionPtr session, const core::IssuerEvent& event) {
    std::optional<InvoiceNoticeKind> kind;
    switch (event.kind) {
        case core::IssuerEventKind::paid: kind = InvoiceNoticeKind::paid; break;
        case core::IssuerEventKind::declined: kind = InvoiceNoticeKind::declined; break;
        case core::IssuerEventKind::bounced: kind = InvoiceNoticeKind::bounced; break;
        case core::IssuerEventKind::expired: kind = InvoiceNoticeKind::issuedExpired; break;
        case core::IssuerEventKind::withdrawn: break;
    }
    if (kind) {
        auto noticing = issuerNotice(session, *kind, event.invoiceId);
        (void)noticing;  // runs on; it checks the session after each wait
    }
    // A decline or a bounce ended the request's transaction.
    auto reloading = c_.reload();
    (void)reloading;
    if (event.kind == core::IssuerEventKind::paid) {
        // The paid request's transaction goes on to the node after the event: read again a moment later.
        auto rereading = [](FacadeInvoices* self, std::weak_ptr<int> life, core::SessionPtr s) -> QCoro::Task<void> {
            const DeskClockPtr clock = self->c_.in_.clock;
            auto pausing = clock->sleep(kPaidReread);
            co_await pausing;
            if (life.expired() || self->c_.session_.get() != s.get()) co_return;
            auto again = self->c_.reload();
            co_await again;
        }(this, life_, session);
        (void)rereading;
    }
}

// ---------------------------------------------------------------- the payer's side

DeskTask<IncomingInvoice> FacadeInvoices::payContactInvoice(core::SessionPtr session, QString id, std::int64_t amount,
                                                            QString password) {
    auto checking = wallets_.checkPassword(password);
    auto right = co_await checking;
    if (!right) co_return std::unexpected(right.error());
    if (!*right) co_return std::unexpected(invoiceFailure(invoice_texts::wrongPassword, DeskErrorKind::wrongPassword));
    if (amount <= 0) co_return std::unexpected(invoiceFailure(invoice_texts::noSuchInvoice, DeskErrorKind::invalid));
    auto admitting = c_.admitOpen();
    auto admitted = co_await admitting;
    if (!admitted) co_return std::unexpected(admitted.error());
    FacadeContext::OpGuard guard{&c_};
    const auto waiting = contactInvoice(id);
    auto paying = (*admitted)->payInvoice(static_cast<core::Amount>(amount), id);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(invoiceError(paid.error()));
    if (c_.session_.get() == session.get()) contactInvoice(id, true);
    // The session recorded the payment, and whether its answer reached the issuer's relay.
    const InvoiceStatus status =
        paid->status == core::InvoiceStatus::replyFailed ? InvoiceStatus::replyFailed : paidStatus(id);
    auto reloading = c_.reload();
    co_await reloading;
    const auto now = c_.in_.clock->now();
    IncomingInvoice answer;
    answer.id = id;
    answer.payeeAddress = waiting ? waiting->payeeAddress : paid->counterparty;
    answer.payeeName = waiting ? waiting->payeeName : korvo::design::shortAddress(paid->counterparty, true);
    answer.amount = static_cast<std::int64_t>(paid->amount);
    answer.fee = waiting ? waiting->fee : 0;
    answer.feeKnown = true;
    answer.message = invoiceLine(paid->message);
    answer.receivedAt = waiting ? waiting->receivedAt : now;
    answer.expiresAt = waiting ? waiting->expiresAt : now;
    answer.txId = paid->txId;
    answer.answeredAt = now;
    answer.state = status == InvoiceStatus::replyFailed ? PayState::notDelivered : PayState::delivered;
    if (c_.heldEntries() && paid->txId)
        for (const auto& e : *c_.heldEntries())
            if (e.txId == paid->txId) {
                answer.fee = static_cast<std::int64_t>(e.fee.value_or(0));
                answer.state = payState(e, status, c_.minConf(), c_.tipHeight_);
            }
    co_return answer;
}

DeskTask<void> FacadeInvoices::declineContactInvoice(core::SessionPtr session, QString id) {
    auto declining = session->declineInvoice(id);
    auto declined = co_await declining;
    if (!declined) co_return std::unexpected(invoiceError(declined.error()));
    // The session's declined event has usually moved it already.
    if (c_.session_.get() == session.get()) endIncoming(id, PayState::declined);
    c_.changed();
    co_return DeskResult<void>{};
}

QCoro::Task<void> FacadeInvoices::recordAnswerDelivered(QString id) {
    auto file = c_.sessionHistory();
    if (!file) co_return;
    auto marking = file->setPaidInvoiceStatus(id, invoiceStatusName(InvoiceStatus::replied), std::nullopt);
    auto marked = co_await marking;
    if (!marked) platform::logWarn(kTag, QStringLiteral("paid invoice not recorded: ") + marked.error().message);
}

DeskTask<IncomingInvoice> FacadeInvoices::retryInvoiceReply(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto resending = (*session)->resendInvoiceReply(id);
    auto resent = co_await resending;
    if (!resent) {
        if (resent.error().isWallet(WalletErrorKind::transportFailed))
            co_return std::unexpected(invoiceFailure(deskErrorText(resent.error()), DeskErrorKind::relayDown));
        co_return std::unexpected(invoiceError(resent.error()));
    }
    auto recording = recordAnswerDelivered(id);
    co_await recording;
    auto reloading = c_.reload();
    co_await reloading;
    auto building = invoiceBook(*session);
    auto book = co_await building;
    if (!book) co_return std::unexpected(book.error());
    if (auto i = book->invoice(id)) co_return *i;
    co_return std::unexpected(invoiceFailure(invoice_texts::noSuchInvoice, DeskErrorKind::invalid));
}

// ---------------------------------------------------------------- events

void FacadeInvoices::onContactInvoiceEvent(core::SessionPtr session, const core::InvoiceEvent& event) {
    using K = InvoiceEventKind;
    const QString& id = event.slateId;
    switch (event.kind) {
        case K::declined: endIncoming(id, PayState::declined); break;
        case K::withdrawn:
            if (auto ended = endIncoming(id, PayState::withdrawn))
                notify({InvoiceNoticeKind::withdrawn, ended->payeeName, 0});
            break;
        case K::expired:
            if (auto ended = endIncoming(id, PayState::expired))
                notify({InvoiceNoticeKind::expired, ended->payeeName, 0});
            break;
        case K::unknownInvoicePayment: notify({InvoiceNoticeKind::unknownPayment, QString(), 0}); return;
        case K::unknownSendAnswer: notify({InvoiceNoticeKind::unknownAnswer, QString(), 0}); return;
        case K::receiveSuperseded: {
            notify({InvoiceNoticeKind::receiveSuperseded, QString(), 0});
            auto reloading = c_.reload();
            (void)reloading;
            return;
        }
        case K::paymentPosted: {
            platform::logInfo(kDesk, QStringLiteral("sender reports a payment posted"));
            // The payment is on its way to a block: the list, then the chain.
            [](FacadeInvoices* self, std::weak_ptr<int> life, core::SessionPtr s) -> QCoro::Task<void> {
                auto reloading = self->c_.reload();
                co_await reloading;
                if (life.expired() || self->c_.session_.get() != s.get()) co_return;
                self->c_.startSync();
            }(this, life_, session);
            return;
        }
        case K::paymentCancelled:
            platform::logInfo(kDesk, QStringLiteral("sender reports a payment cancelled"));
            c_.releaseSenderCancelled();
            return;
        case K::posted: inv().posted.insert(id); break;
        case K::received: break;
    }
    // An answered invoice waits no more; one that arrived stays until it is answered.
    if (event.kind != K::received) contactInvoice(id, true);
    auto reloading = c_.reload();
    (void)reloading;  // runs on; reload checks the session after each wait
}

}  // namespace korvo::app::desk::facade
