/*
 * Turns invoice states, points in time and durations into the translated texts and tones that the
 * invoice screens show. Nothing is stored between calls: the current time comes in as an argument
 * where a countdown needs it, so a caller that passes the book's clock gets texts that agree with
 * its other checks. The two badge functions map a state straight to a word and a tone, while the
 * time functions build on each other, countdownText on invTimeLeft and invWhen on invClock.
 */
#include "invoice_parts.hpp"

#include <QLocale>

#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"

namespace korvo::app::desk::invoices {
namespace {

// The tone is stored as a plain int, so the order of the Tone enumerators is part of the result:
// warn comes out as 2 and risk as 3.
StateWord word(QString text, Tone tone) { return {std::move(text), int(tone)}; }

}  // namespace

// The switch has no default, which lets a compiler warn when a new state gets no word; a value
// outside the enumerators falls through to the waiting word.
StateWord requestStateWord(const AppLocalizations& t, const IssuedRequest& request, int minConfirmations) {
    switch (request.state) {
        case RequestState::waiting: return word(t.deskInvReqWaiting(), Tone::neutral);
        case RequestState::paid: return word(t.deskInvReqPaid(), Tone::info);
        case RequestState::confirming:
            // With 0 confirmations the posted word stands in for a count; with 3 of 6 the next
            // line shows both numbers.
            if (request.confirmations <= 0) return word(t.deskInvReqPosted(), Tone::info);
            return word(t.deskInvConfirming(request.confirmations, minConfirmations), Tone::info);
        case RequestState::completed: return word(t.deskInvCompleted(), Tone::ok);
        case RequestState::notPosted: return word(t.deskInvReqNotPosted(), Tone::risk);
        case RequestState::declined: return word(t.deskInvDeclined(), Tone::warn);
        case RequestState::expired: return word(t.deskInvExpired(), Tone::neutral);
        case RequestState::withdrawn: return word(t.deskInvWithdrawn(), Tone::neutral);
        case RequestState::bounced: return word(t.deskInvReqBounced(), Tone::warn);
        case RequestState::cancelled: return word(t.deskInvPayCancelled(), Tone::neutral);
    }
    return word(t.deskInvReqWaiting(), Tone::neutral);
}

StateWord payStateWord(const AppLocalizations& t, const IncomingInvoice& invoice, int minConfirmations) {
    switch (invoice.state) {
        case PayState::waiting: return word(t.deskInvPayWaiting(), Tone::info);
        case PayState::notDelivered: return word(t.deskInvPayNotDelivered(), Tone::risk);
        case PayState::delivered: return word(t.deskInvPayDelivered(), Tone::neutral);
        case PayState::stalled: return word(t.deskInvPayStalled(), Tone::risk);
        case PayState::posted: return word(t.deskInvPayPosted(), Tone::neutral);
        // The payer counts from 0: a payment in the chain is never "posted by service".
        case PayState::confirming:
            return word(t.deskInvConfirming(invoice.confirmations, minConfirmations), Tone::neutral);
        case PayState::completed: return word(t.deskInvCompleted(), Tone::ok);
        case PayState::withdrawnAfterPay: return word(t.deskInvPayWithdrawnAfterPay(), Tone::warn);
        case PayState::pastTtl: return word(t.deskInvPayPastTtl(), Tone::warn);
        case PayState::cancelled: return word(t.deskInvPayCancelled(), Tone::neutral);
        case PayState::declined: return word(t.deskInvDeclined(), Tone::neutral);
        case PayState::expired: return word(t.deskInvExpired(), Tone::neutral);
        case PayState::withdrawn: return word(t.deskInvWithdrawn(), Tone::neutral);
    }
    return word(t.deskInvPayWaiting(), Tone::info);
}

QString invTimeLeft(const AppLocalizations& t, std::chrono::milliseconds left) {
    // The cast drops the part of a minute: 59,999 ms gives 0 and takes the under-a-minute text, as
    // a negative span does, and 7,500,000 ms gives 125 minutes, shown as 2 hours and 5 minutes.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(left).count();
    if (minutes < 1) return t.invoiceTimeLeftUnderMinute();
    if (minutes >= 60) return t.invoiceTimeLeftHours(minutes / 60, minutes % 60);
    return t.invoiceTimeLeftMinutes(minutes);
}

QString countdownText(const AppLocalizations& t, const QDateTime& expiry, const QDateTime& now) {
    const qint64 leftMs = now.msecsTo(expiry);
    // Counted in milliseconds: an expiry one microsecond past is still before "now" at the same millisecond.
    if (expiry < now) return t.deskInvExpired();
    return invTimeLeft(t, std::chrono::milliseconds(leftMs));
}

bool countdownWarns(const QDateTime& expiry, const QDateTime& now) {
    // Exactly 3,600,000 ms left does not warn yet, 3,599,999 ms does.
    return expiry < now || now.msecsTo(expiry) < 3600 * 1000;
}

QString invWhen(const AppLocalizations& t, const QDateTime& time) {
    return t.deskTxDayAtTime(korvo::l10n::localDayMonth(t, time), invClock(time));
}

QString invClock(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString invoiceEndedText(const AppLocalizations& t, const IncomingInvoice& invoice) {
    switch (invoice.state) {
        case PayState::withdrawn:
            // A name of spaces alone counts as missing, so the sentence never has a blank where
            // the name belongs.
            return invoice.payeeName.trimmed().isEmpty() ? t.invoiceNoticeWithdrawn()
                                                         : t.deskInvNoticeWithdrawn(invoice.payeeName);
        case PayState::expired:
        // A waiting invoice gets the expired text because InvoiceReviewModel::endedText asks about
        // one only after its time has run out, when the state may still say waiting.
        case PayState::waiting: return t.invoiceExpired();
        case PayState::declined: return t.deskInvPayerDeclinedText();
        default: return t.deskInvPayerPaid();
    }
}

QString agoText(const AppLocalizations& t, std::chrono::seconds elapsed) {
    // A negative span, from an earlier payment stamped later than the clock, is held at 0 minutes.
    // 172,740 seconds give 2879 minutes, so 47 hours and 59 minutes; 7200 seconds leave no rest
    // and take the hours-only text.
    const auto minutes = std::max<std::int64_t>(0, elapsed.count() / 60);
    const auto hours = minutes / 60;
    if (hours == 0) return t.deskInvPayerAgoMinutes(minutes);
    const auto rest = minutes % 60;
    return rest == 0 ? t.deskInvPayerAgoHoursOnly(hours) : t.deskInvPayerAgoHours(hours, rest);
}

}  // namespace korvo::app::desk::invoices
