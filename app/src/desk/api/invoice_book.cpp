/*
 * Answers questions about a book of incoming invoices and issued requests: which wait, which need
 * the user, which belongs to a transaction and which looks like a second payment. The book is a
 * value, and at and withCheck return changed copies. Questions that depend on time compare with
 * the book's own `now`, not the clock, so at must supply a fresh time before waiting, attention or
 * samePaidBefore is asked. The state predicates sort states into groups that these queries and
 * their callers share, and the remaining functions turn states, notices and failures into fixed
 * names.
 */
#include "invoice_book.hpp"

#include <algorithm>

#include "desk_wallet_api.hpp"
#include "records/models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::desk {

// The switch has no default case, so compilers that check enum switches can warn when a new state
// lacks a name; the empty string is left for values outside the enum.
QString payStateName(PayState s) {
    switch (s) {
        case PayState::waiting: return QStringLiteral("waiting");
        case PayState::notDelivered: return QStringLiteral("notDelivered");
        case PayState::delivered: return QStringLiteral("delivered");
        case PayState::stalled: return QStringLiteral("stalled");
        case PayState::posted: return QStringLiteral("posted");
        case PayState::confirming: return QStringLiteral("confirming");
        case PayState::completed: return QStringLiteral("completed");
        case PayState::withdrawnAfterPay: return QStringLiteral("withdrawnAfterPay");
        case PayState::pastTtl: return QStringLiteral("pastTtl");
        case PayState::cancelled: return QStringLiteral("cancelled");
        case PayState::declined: return QStringLiteral("declined");
        case PayState::expired: return QStringLiteral("expired");
        case PayState::withdrawn: return QStringLiteral("withdrawn");
    }
    return {};
}

// Lists the unpaid states and takes the rest as paid, so a state added later counts as paid unless
// it is named here. `cancelled` is among the paid ones, which samePaidBefore has to allow for.
bool isPaid(PayState s) {
    switch (s) {
        case PayState::waiting:
        case PayState::declined:
        case PayState::expired:
        case PayState::withdrawn: return false;
        default: return true;
    }
}

// Works the other way round from isPaid: a state counts only if it is listed. `confirming`,
// `completed` and `cancelled` are therefore paid but not locking.
bool isLocking(PayState s) {
    switch (s) {
        case PayState::notDelivered:
        case PayState::delivered:
        case PayState::stalled:
        case PayState::posted:
        case PayState::withdrawnAfterPay:
        case PayState::pastTtl: return true;
        default: return false;
    }
}

QString requestStateName(RequestState s) {
    switch (s) {
        case RequestState::waiting: return QStringLiteral("waiting");
        case RequestState::paid: return QStringLiteral("paid");
        case RequestState::confirming: return QStringLiteral("confirming");
        case RequestState::completed: return QStringLiteral("completed");
        case RequestState::notPosted: return QStringLiteral("notPosted");
        case RequestState::declined: return QStringLiteral("declined");
        case RequestState::expired: return QStringLiteral("expired");
        case RequestState::withdrawn: return QStringLiteral("withdrawn");
        case RequestState::bounced: return QStringLiteral("bounced");
        case RequestState::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// `notPosted` is not in this group, although it is no success either; `waiting`, `paid`,
// `confirming` and `completed` also answer false.
bool endedUnpaid(RequestState s) {
    switch (s) {
        case RequestState::declined:
        case RequestState::expired:
        case RequestState::withdrawn:
        case RequestState::bounced:
        case RequestState::cancelled: return true;
        default: return false;
    }
}

IncomingInvoice IncomingInvoice::copyWith(const Change& change) const {
    IncomingInvoice out = *this;
    if (change.state) out.state = *change.state;
    if (change.txId) out.txId = *change.txId;
    if (change.answeredAt) out.answeredAt = *change.answeredAt;
    if (change.spendToSelf) out.spendToSelf = *change.spendToSelf;
    return out;
}

// The state is always replaced, the other two only when given. `answered` has two layers: an outer
// none keeps the stored time, while an outer value holding none clears it.
IssuedRequest IssuedRequest::copyWith(RequestState next, std::optional<std::optional<QDateTime>> answered,
                                      std::optional<int> confirmationCount) const {
    IssuedRequest out = *this;
    out.state = next;
    if (answered) out.answeredAt = *answered;
    if (confirmationCount) out.confirmations = *confirmationCount;
    return out;
}

InvoiceBook InvoiceBook::at(const QDateTime& time) const {
    InvoiceBook out = *this;
    out.now = time;
    return out;
}

// The problem text is replaced together with the outcome, so passing none removes the text of an
// earlier check.
InvoiceBook InvoiceBook::withCheck(InvoiceCheck outcome, std::optional<QString> problemText) const {
    InvoiceBook out = *this;
    out.check = outcome;
    out.problem = std::move(problemText);
    return out;
}

// An invoice whose expiry equals `now` is already left out, though its stored state may still be
// `waiting`. The oldest comes first, and the stable sort keeps the book's order for equal arrival
// times.
std::vector<IncomingInvoice> InvoiceBook::waiting() const {
    std::vector<IncomingInvoice> out;
    for (const auto& i : invoices)
        if (i.state == PayState::waiting && i.expiresAt > now) out.push_back(i);
    std::stable_sort(out.begin(), out.end(),
                     [](const IncomingInvoice& a, const IncomingInvoice& b) { return a.receivedAt < b.receivedAt; });
    return out;
}

// Picks by state alone, without a look at the expiry, and keeps the book's order. `delivered` and
// `posted` are left out although isLocking includes them.
std::vector<IncomingInvoice> InvoiceBook::needsAction() const {
    std::vector<IncomingInvoice> out;
    for (const auto& i : invoices) {
        switch (i.state) {
            case PayState::notDelivered:
            case PayState::stalled:
            case PayState::withdrawnAfterPay:
            case PayState::pastTtl: out.push_back(i); break;
            default: break;
        }
    }
    return out;
}

// The two lists cannot overlap, because needsAction does not take the state `waiting`; two waiting
// invoices and one stalled one give 3.
int InvoiceBook::attention() const { return int(waiting().size() + needsAction().size()); }

// Unlike waiting, this does not compare with `now`: a request stays open until its state is
// changed.
std::vector<IssuedRequest> InvoiceBook::openRequests() const {
    std::vector<IssuedRequest> out;
    for (const auto& r : requests)
        if (r.state == RequestState::waiting) out.push_back(r);
    return out;
}

namespace {
// Returns a copy of the first match, so the result stays valid when the list changes; with several
// matches the book's order decides.
template <typename List, typename Pred>
auto firstOf(const List& list, Pred pred) -> std::optional<typename List::value_type> {
    const auto it = std::find_if(list.begin(), list.end(), pred);
    if (it == list.end()) return std::nullopt;
    return *it;
}
}  // namespace

std::optional<IncomingInvoice> InvoiceBook::invoice(const QString& id) const {
    return firstOf(invoices, [&](const IncomingInvoice& i) { return i.id == id; });
}

std::optional<IssuedRequest> InvoiceBook::request(const QString& id) const {
    return firstOf(requests, [&](const IssuedRequest& r) { return r.id == id; });
}

std::optional<IncomingInvoice> InvoiceBook::invoiceOfTx(std::int64_t txId) const {
    return firstOf(invoices, [&](const IncomingInvoice& i) { return i.txId == txId; });
}

// A request is tied to its transaction through `fallbackId`, not through a field named like the
// one on invoices.
std::optional<IssuedRequest> InvoiceBook::requestOfTx(std::int64_t txId) const {
    return firstOf(requests, [&](const IssuedRequest& r) { return r.fallbackId == txId; });
}

// Finds an earlier paid invoice with the same payee and amount, answered within kTwiceWindow
// before `now`. The first match in the book's order is returned, which need not be the latest.
std::optional<IncomingInvoice> InvoiceBook::samePaidBefore(const IncomingInvoice& invoice) const {
    return firstOf(invoices, [&](const IncomingInvoice& c) {
        // The invoice may itself be in the book and would otherwise match itself once paid.
        if (c.id == invoice.id) return false;
        if (!isPaid(c.state) || c.state == PayState::cancelled) return false;
        // The candidate decides how payees are compared. If it has a pairing id, the other must
        // carry the same one, and equal addresses do not help; only a candidate without one is
        // compared by address key.
        const bool samePayee = c.pairingId ? c.pairingId == invoice.pairingId
                                           : core::muraboxKey(c.payeeAddress) == core::muraboxKey(invoice.payeeAddress);
        if (!samePayee || c.amount != invoice.amount) return false;
        // The time of the answer counts where there is one, else the arrival. An age of exactly
        // kTwiceWindow no longer matches, while a time later than `now` gives a negative age and
        // does.
        const QDateTime when = c.answeredAt.value_or(c.receivedAt);
        return when.secsTo(now) < kTwiceWindow.count();
    });
}

// The order of the tests matters: an invoice problem is named by its desk kind even if a wallet
// kind is also set, but a wrong password with a wallet kind goes to the wallet branch. A detail is
// added in brackets, so kind `wrongPassword` with detail "x" ends in " (x)".
QString deskFailureKind(const DeskError& error) {
    if (isInvoiceProblem(error.kind) || (error.kind == DeskErrorKind::wrongPassword && !error.walletKind)) {
        const QString name = deskErrorKindName(error.kind);
        return error.detail ? name + QStringLiteral(" (") + *error.detail + QLatin1Char(')') : name;
    }
    if (error.walletKind) {
        if (*error.walletKind == core::WalletErrorKind::pairingFailed)
            return QStringLiteral("pairingFailed (") + error.logText() + QLatin1Char(')');  // not shown
        return core::walletErrorKindName(*error.walletKind);
    }
    // Errors with neither an invoice kind nor a wallet kind share this one name, so their message
    // does not appear in the result.
    return QStringLiteral("DeskError");
}

// Only `pairingFailed` carries its message along; for other kinds the name stands alone and the
// message is left out.
QString deskFailureKind(const core::WalletError& error) {
    if (error.kind == core::WalletErrorKind::pairingFailed)
        return QStringLiteral("pairingFailed (") + error.message + QLatin1Char(')');
    return core::walletErrorKindName(error.kind);
}

QString invoiceNoticeKindName(InvoiceNoticeKind k) {
    switch (k) {
        case InvoiceNoticeKind::paid: return QStringLiteral("paid");
        case InvoiceNoticeKind::declined: return QStringLiteral("declined");
        case InvoiceNoticeKind::issuedExpired: return QStringLiteral("issuedExpired");
        case InvoiceNoticeKind::bounced: return QStringLiteral("bounced");
        case InvoiceNoticeKind::withdrawn: return QStringLiteral("withdrawn");
        case InvoiceNoticeKind::expired: return QStringLiteral("expired");
        case InvoiceNoticeKind::unknownPayment: return QStringLiteral("unknownPayment");
        case InvoiceNoticeKind::unknownAnswer: return QStringLiteral("unknownAnswer");
        case InvoiceNoticeKind::receiveSuperseded: return QStringLiteral("receiveSuperseded");
    }
    return QString();
}

}  // namespace korvo::app::desk
